#pragma once
// HTTP settings of the map's downloads: the tile workers, the downloader of the WMS layer and
// pictures, and the display's own HTTP client all take them from here. The defaults are the tile
// handler's; the display fills the proxy, CA file and User-Agent from "monitor.ini".
#include <QString>

struct TBravikMapHttpSettings {
  QString UserAgent = QStringLiteral("Wachtafel/" WACHTAFEL_VERSION);
  int TimeoutConnect = 10000;  // ms until the connection (and TLS) is up
  // ms without data (less than a byte a second) before a download counts as stalled; whole
  // seconds, rounded up. libcurl averages the rate over the last few seconds, so after a burst
  // of data a stall is noticed up to about five seconds later.
  int TimeoutResponse = 2000;
  int TimeoutTotal = 30000;      // ms for a whole tile download, however steadily data comes
  qint64 MaxTileBytes = 1 << 20; // larger answers and cache files are no tile
  QString ProxyServer;           // empty: no proxy
  int ProxyPort = 8080;
  QString ProxyUsername;         // proxy authentication only when not empty
  QString ProxyPassword;         // never logged
  QString CAFile;                // extra CA certificates (PEM); empty: the system store only

  bool HasProxy() const { return !ProxyServer.isEmpty(); }
};
