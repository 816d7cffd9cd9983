#pragma once
// One HTTP configuration for both HTTP clients of the window: its own client (page images,
// external page sections) and the map's tile workers. Read once at start from "monitor.ini":
// proxy ("Proxy"), extra CA certificates ("Allgemein"/"CADatei") and the User-Agent
// ("Karte"/"UserAgent", default "Wachtafel/<version>").
//
// THttpClient puts the configuration on every request it sends, whoever builds the request:
// TLS 1.2 or newer with the certificate checked against the system store plus the extra CA
// file, the User-Agent and Accept header, and no redirect from https to http.
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

#include "BravikMap.HttpSettings.h"

class TMonitorSettings;
class TBravikMap_FileHandler;

// The map's HTTP settings as "monitor.ini" gives them. With a proxy the tile time-outs are
// 2000 ms; without one they keep their defaults.
struct THttpConfig : TBravikMapHttpSettings {
  static THttpConfig FromSettings(TMonitorSettings &ini);
};

class THttpClient : public QNetworkAccessManager {
  Q_OBJECT
public:
  explicit THttpClient(QObject *parent = nullptr);

  // Proxy (only when one is configured), TLS and User-Agent of the configuration.
  void Apply(const TBravikMapHttpSettings &config);
  const QSslConfiguration &Tls() const { return oTls; }
  const QByteArray &UserAgent() const { return baUserAgent; }

protected:
  QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
  QSslConfiguration oTls;
  QByteArray baUserAgent;
};

// The same configuration on the map's tile workers; with a proxy also at most 10 workers.
void ApplyHttpConfig(TBravikMap_FileHandler &tiles, const THttpConfig &config);
