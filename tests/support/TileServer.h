#pragma once
// Loopback HTTP tile server for map tests and benchmarks. Runs in its own thread, so tests may
// block the GUI thread while workers download. Paths (z, x, y are integers):
//   /tiles/z/x/y.png        256 x 256 PNG with "z/x/y" written on it
//   /palette/z/x/y.png      the same picture as an 8-bit palette PNG, the form public tile
//                           servers send
//   /big/z/x/y.png          the same as 512 x 512
//   /wide/z/x/y.png         256 wide, 512 high
//   /slow/ms/z/x/y.png      the 256 x 256 tile after a delay of ms milliseconds
//   /404/z/x/y.png          404 Not Found
//   /garbage/z/x/y.png      200 with bytes that are no picture
//   /trickle/ms/z/x/y.png   200 announcing a large body, then one byte every ms milliseconds for
//                           as long as the client listens
//   /stall/z/x/y.png        200 with the first byte of the tile, then nothing more
//   any path given to ServeBody: that body as it is (Content-Length, or chunked without one)
//   /wms?...                a 256 x 256 tile for any query (the request is logged in full); once
//                           SetBasicAuth was called only with that user and password (basic
//                           authentication), else 401
// It also acts as an HTTP proxy: a request for "http://any.host/<path>" is answered as <path>,
// once SetProxyAuth was called only with that proxy user and password, else 407.
// Every request is logged with its path (including query; the whole URL when proxied) and its
// Authorization, Proxy-Authorization and User-Agent headers.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class TileServerImpl;

class TileServer {
public:
  struct Request {
    QString path;
    QByteArray authorization;
    QByteArray proxyAuthorization;
    QByteArray userAgent;
  };

  TileServer();
  ~TileServer();
  TileServer(const TileServer &) = delete;
  TileServer &operator=(const TileServer &) = delete;

  quint16 Port() const { return port; }
  // "http://127.0.0.1:<port>"
  QString BaseUrl() const;
  void SetBasicAuth(const QString &user, const QString &password);
  void SetProxyAuth(const QString &user, const QString &password);
  // Serves `body` with status 200 for exactly this path (query included); chunked: without a
  // Content-Length, in pieces of 64 KiB.
  void ServeBody(const QString &path, const QByteArray &body, bool chunked = false);

  QList<Request> Requests() const;
  QStringList RequestPaths() const;
  int RequestCount() const;
  void ClearRequests();

  // The picture served for a tile: background by the parity of x + y, a white box in the
  // middle with "z/x/y" on it, a dark red frame.
  static QImage TileImage(int z, int x, int y, int size = 256, int height = -1);
  // A picture as PNG bytes, as tile servers and caches hold it.
  static QByteArray PngBytes(const QImage &image);

private:
  friend class TileServerImpl;
  void Log(const Request &r);

  QThread thread;
  TileServerImpl *impl = nullptr;
  quint16 port = 0;
  mutable QMutex mutex;
  QList<Request> log;
  QByteArray expectedAuth;
  QByteArray expectedProxyAuth;
  struct Body {
    QByteArray bytes;
    bool chunked = false;
  };
  QHash<QString, Body> bodies;
};
