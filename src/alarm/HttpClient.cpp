/*
 * Builds the HTTP configuration from the monitor settings and applies it both to the window's own
 * network manager and to the map's tile workers. FromSettings reads the values once, Apply turns
 * them into TLS settings, a User-Agent and a proxy on THttpClient, and createRequest stamps these
 * onto every request whoever built it. ApplyHttpConfig hands the same configuration to the tile
 * handler.
 */
#include "HttpClient.h"

#include <QNetworkProxy>
#include <QSslCertificate>

#include "BravikMap.FileHandler.h"
#include "MonitorSettings.h"

THttpConfig THttpConfig::FromSettings(TMonitorSettings &ini) {
  THttpConfig c;
  c.CAFile = ini.String(TSetting::AllgemeinCADatei).trimmed();
  c.UserAgent = ini.String(TSetting::KarteUserAgent);
  // A proxy user without a proxy server has no effect.
  c.ProxyServer = ini.String(TSetting::ProxyServer).trimmed();
  // Port, credentials and the tighter 2000 ms time-outs are read only with a proxy; otherwise they
  // keep the defaults of TBravikMapHttpSettings.
  if (c.HasProxy()) {
    c.ProxyPort = ini.Integer(TSetting::ProxyPort);
    c.ProxyUsername = ini.String(TSetting::ProxyUser);
    c.ProxyPassword = ini.String(TSetting::ProxyPasswort);
    c.TimeoutConnect = 2000;
    c.TimeoutResponse = 2000;
  }
  return c;
}

THttpClient::THttpClient(QObject *parent) : QNetworkAccessManager(parent) {
  Apply(TBravikMapHttpSettings());
}

void THttpClient::Apply(const TBravikMapHttpSettings &config) {
  // Starting from the default configuration on each call means a second Apply replaces earlier CA
  // certificates instead of adding to them.
  oTls = QSslConfiguration::defaultConfiguration();
  oTls.setProtocol(QSsl::TlsV1_2OrLater);
  oTls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!config.CAFile.isEmpty())
    oTls.addCaCertificates(QSslCertificate::fromPath(config.CAFile));
  baUserAgent = config.UserAgent.toUtf8();
  if (config.HasProxy()) {
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, config.ProxyServer, quint16(config.ProxyPort));
    if (!config.ProxyUsername.isEmpty()) {
      proxy.setUser(config.ProxyUsername);
      proxy.setPassword(config.ProxyPassword);
    }
    setProxy(proxy);
  } else {
    // A proxy taken out of the settings no longer applies.
    setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  }
  setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QNetworkReply *THttpClient::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
  // The incoming request is const, so a copy carries the changes.
  QNetworkRequest r(request);
  r.setSslConfiguration(oTls);
  // Callers may loosen nothing: https never redirects to http.
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!baUserAgent.isEmpty())
    r.setRawHeader("User-Agent", baUserAgent);
  // A caller's own Accept header is kept; the browser-like default is only a fallback.
  if (!r.hasRawHeader("Accept"))
    r.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  return QNetworkAccessManager::createRequest(op, r, outgoingData);
}

void ApplyHttpConfig(TBravikMap_FileHandler &tiles, const THttpConfig &config) {
  tiles.SetHttpSettings(config);
  // Without a proxy the tile handler keeps its own worker count.
  if (config.HasProxy())
    tiles.SessionsMax = 10;
}
