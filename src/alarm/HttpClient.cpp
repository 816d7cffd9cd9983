#include "HttpClient.h"

#include <QNetworkProxy>
#include <QSslCertificate>

#include "BravikMap.FileHandler.h"
#include "MonitorSettings.h"

THttpConfig THttpConfig::FromSettings(TMonitorSettings &ini) {
  THttpConfig c;
  c.proxyServer = ini.String(TSetting::ProxyServer).trimmed();
  c.proxyPort = ini.Integer(TSetting::ProxyPort);
  c.proxyUser = ini.String(TSetting::ProxyUser);
  c.proxyPassword = ini.String(TSetting::ProxyPasswort);
  c.caFile = ini.String(TSetting::AllgemeinCADatei).trimmed();
  c.userAgent = ini.String(TSetting::KarteUserAgent);
  return c;
}

THttpClient::THttpClient(QObject *parent) : QNetworkAccessManager(parent) {
  Apply(THttpConfig());
}

void THttpClient::Apply(const THttpConfig &config) {
  oTls = QSslConfiguration::defaultConfiguration();
  oTls.setProtocol(QSsl::TlsV1_2OrLater);
  oTls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!config.caFile.isEmpty())
    oTls.addCaCertificates(QSslCertificate::fromPath(config.caFile));
  baUserAgent = config.userAgent.toUtf8();
  if (config.HasProxy()) {
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, config.proxyServer, quint16(config.proxyPort));
    if (!config.proxyUser.isEmpty()) {
      proxy.setUser(config.proxyUser);
      proxy.setPassword(config.proxyPassword);
    }
    setProxy(proxy);
  } else {
    // A proxy taken out of the settings no longer applies.
    setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  }
  setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QNetworkReply *THttpClient::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
  QNetworkRequest r(request);
  r.setSslConfiguration(oTls);
  // Callers may loosen nothing: https never redirects to http.
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!baUserAgent.isEmpty())
    r.setRawHeader("User-Agent", baUserAgent);
  if (!r.hasRawHeader("Accept"))
    r.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  return QNetworkAccessManager::createRequest(op, r, outgoingData);
}

void ApplyHttpConfig(TBravikMap_FileHandler &tiles, const THttpConfig &config) {
  tiles.UserAgent = config.userAgent;
  tiles.CAFile = config.caFile;
  if (!config.HasProxy())
    return;
  tiles.SessionsMax = 10;
  tiles.ProxyServer = config.proxyServer;
  tiles.ProxyPort = config.proxyPort;
  tiles.ProxyUsername = config.proxyUser;
  tiles.ProxyPassword = config.proxyPassword;
  tiles.TimeoutConnect = 2000;
  tiles.TimeoutResponse = 2000;
}
