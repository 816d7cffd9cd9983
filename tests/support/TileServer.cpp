/*
 * A loopback HTTP server for tile tests. TileServerImpl lives in its own thread, accepts
 * connections, splits each byte stream into request heads and answers each head by its path, while
 * TileServer is the handle the test thread uses. The two share the request log, the expected
 * credentials and the served bodies. All of these are guarded by TileServer::mutex, because the
 * server thread reads them while the test thread sets or reads them. The constructor starts the
 * thread and blocks until the port is known; the destructor blocks until the server and its
 * sockets are deleted in that thread, then stops it.
 */
#include "TileServer.h"

#include <QBuffer>
#include <QHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class TileServerImpl : public QObject {
public:
  explicit TileServerImpl(TileServer *owner) : owner(owner) {}

  // Port 0 lets the system pick a free port. Accepted sockets are reparented from the server to
  // this object, so deleting the server in Stop leaves them for Stop to delete itself; a
  // disconnected socket deletes itself later.
  quint16 Listen() {
    server = new QTcpServer(this);
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = server->nextPendingConnection()) {
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Process(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    return server->serverPort();
  }

  void Stop() {
    delete server;
    server = nullptr;
    const auto sockets = findChildren<QTcpSocket *>();
    for (QTcpSocket *s : sockets)
      delete s;
  }

private:
  // Bytes of a head that has not fully arrived are kept in the socket's "buf" property between
  // readyRead calls. While "busy" is set nothing is read, so pipelined requests wait in the socket
  // until a delayed answer is done.
  void Process(QTcpSocket *s) {
    if (s->property("busy").toBool())
      return;
    QByteArray buf = s->property("buf").toByteArray() + s->readAll();
    while (true) {
      const int end = buf.indexOf("\r\n\r\n");
      if (end < 0)
        break;
      const QByteArray head = buf.left(end);
      buf.remove(0, end + 4);
      // The remainder is stored before Handle runs, so a delayed answer that later calls Process
      // resumes from the right place.
      s->setProperty("buf", buf);
      if (!Handle(s, head))
        return; // answer is delayed; the rest is processed afterwards
    }
    s->setProperty("buf", buf);
  }

  // Returns false when the answer comes later.
  bool Handle(QTcpSocket *s, const QByteArray &head) {
    // Only the request line and headers are parsed; header names are lowercased, so matching
    // ignores their case.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    TileServer::Request req;
    req.path = QString::fromUtf8(requestLine.value(1));
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray l = lines.at(i).trimmed();
      const int colon = l.indexOf(':');
      if (colon < 0)
        continue;
      const QByteArray name = l.left(colon).trimmed().toLower();
      const QByteArray value = l.mid(colon + 1).trimmed();
      if (name == "authorization")
        req.authorization = value;
      else if (name == "user-agent")
        req.userAgent = value;
      else if (name == "proxy-authorization")
        req.proxyAuthorization = value;
    }
    // The request is logged before any routing, so requests answered with 404, 401 or 407 are
    // counted too.
    owner->Log(req);

    // As a proxy: the request names the whole URL; serve its path.
    QString path = req.path;
    if (path.startsWith(QLatin1String("http://"))) {
      QByteArray expected;
      {
        QMutexLocker lock(&owner->mutex);
        expected = owner->expectedProxyAuth;
      }
      if (!expected.isEmpty() && req.proxyAuthorization != expected) {
        Send(s, 407, "proxy authentication required");
        return true;
      }
      const int slash = path.indexOf(QLatin1Char('/'), 7);
      path = slash < 0 ? QStringLiteral("/") : path.mid(slash);
    }
    {
      TileServer::Body body;
      bool found = false;
      {
        QMutexLocker lock(&owner->mutex);
        const auto it = owner->bodies.constFind(path);
        // Paths given to ServeBody take precedence over all built-in routes and are matched
        // exactly, query included.
        if ((found = it != owner->bodies.constEnd()))
          body = *it;
      }
      if (found) {
        if (body.chunked)
          SendChunked(s, body.bytes);
        else
          Send(s, 200, body.bytes);
        return true;
      }
    }
    // Any path beginning with /wms, whatever its query, gets the same tile drawn for 18/0/0.
    if (path.startsWith(QLatin1String("/wms"))) {
      if (Authorized(req))
        Send(s, 200, Tile(18, 0, 0, 256, 256));
      else
        Send(s, 401, "unauthorized");
      return true;
    }
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString kind = parts.value(0);
    int delay = 0;
    if (kind == QLatin1String("slow") || kind == QLatin1String("trickle")) {
      // The delay is the second segment: "/slow/250/15/3/4.png" gives delay 250 and leaves slow,
      // 15, 3, 4.png, which passes the four-part check with z 15, x 3, y 4. A segment that is not
      // a number becomes 0 through toInt.
      delay = parts.value(1).toInt();
      parts.removeAt(1);
    }
    if (parts.size() != 4 || !parts.at(3).endsWith(QLatin1String(".png"))) {
      Send(s, 404, "not found");
      return true;
    }
    const int z = parts.at(1).toInt(), x = parts.at(2).toInt();
    const int y = parts.at(3).chopped(4).toInt();
    if (kind == QLatin1String("tiles")) {
      Send(s, 200, Tile(z, x, y, 256, 256));
    } else if (kind == QLatin1String("palette")) {
      Send(s, 200, Tile(z, x, y, 256, 256, true));
    } else if (kind == QLatin1String("big")) {
      Send(s, 200, Tile(z, x, y, 512, 512));
    } else if (kind == QLatin1String("wide")) {
      Send(s, 200, Tile(z, x, y, 256, 512));
    } else if (kind == QLatin1String("404")) {
      Send(s, 404, "not found");
    } else if (kind == QLatin1String("garbage")) {
      Send(s, 200, QByteArray("<html>this is no picture</html>"));
    } else if (kind == QLatin1String("trickle")) {
      // The connection is not used for anything else afterwards.
      s->setProperty("busy", true);
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 500000\r\n\r\n");
      auto *timer = new QTimer(s);
      connect(timer, &QTimer::timeout, s, [s] { s->write("x"); });
      // The timer is a child of the socket and dies with it; a delay of 0 still ticks every 1 ms.
      // busy is never cleared, so later requests on this connection stay unanswered.
      timer->start(std::max(1, delay));
      return false;
    } else if (kind == QLatin1String("stall")) {
      s->setProperty("busy", true);
      const QByteArray body = Tile(z, x, y, 256, 256);
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body.left(1));
      // busy stays set here as well, so this connection answers nothing further.
      return false;
    } else if (kind == QLatin1String("slow")) {
      s->setProperty("busy", true);
      const QByteArray body = Tile(z, x, y, 256, 256);
      // The guard covers a socket that disconnected and was deleted before the timer fires. On
      // success busy is cleared, and Process picks up requests that arrived in the meantime.
      QPointer<QTcpSocket> guard(s);
      QTimer::singleShot(delay, this, [this, guard, body] {
        if (!guard)
          return;
        Send(guard, 200, body);
        guard->setProperty("busy", false);
        Process(guard);
      });
      return false;
    } else {
      Send(s, 404, "not found");
    }
    return true;
  }

  // Without SetBasicAuth every request passes.
  bool Authorized(const TileServer::Request &req) {
    QMutexLocker lock(&owner->mutex);
    return owner->expectedAuth.isEmpty() || req.authorization == owner->expectedAuth;
  }

  void Send(QTcpSocket *s, int code, const QByteArray &body) {
    // Any code other than 200, 401 and 407 gets the reason "Not Found"; 200 answers are labelled
    // image/png even when the bytes are no picture, as for /garbage.
    const char *text = code == 200   ? "OK"
                       : code == 401 ? "Unauthorized"
                       : code == 407 ? "Proxy Authentication Required"
                                     : "Not Found";
    QByteArray h = "HTTP/1.1 " + QByteArray::number(code) + ' ' + text + "\r\n";
    h += code == 200 ? "Content-Type: image/png\r\n" : "Content-Type: text/plain\r\n";
    if (code == 401)
      h += "WWW-Authenticate: Basic realm=\"tiles\"\r\n";
    if (code == 407)
      h += "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
    h += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    h += "Connection: keep-alive\r\n\r\n";
    s->write(h + body);
  }

  // A 100000-byte body goes out as a chunk announced as 10000 (hex for 65536 bytes), then one
  // announced as 86a0 (34464 bytes), then the closing zero-size chunk. An empty body sends only
  // the closing chunk.
  void SendChunked(QTcpSocket *s, const QByteArray &body) {
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n"
                     "Connection: keep-alive\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 65536) {
      const QByteArray piece = body.mid(at, 65536);
      out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    s->write(out + "0\r\n\r\n");
  }

  QByteArray Tile(int z, int x, int y, int w, int h, bool palette = false) {
    // The key holds all six arguments, so plain and palette forms and different sizes of one tile
    // are cached apart; the cache is only used in the server thread.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6").arg(z).arg(x).arg(y).arg(w).arg(h).arg(palette);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
      return *it;
    const QImage image = TileServer::TileImage(z, x, y, w, h);
    // The tile has fewer than 256 colours, so the palette form is exact.
    const QByteArray png =
        TileServer::PngBytes(palette ? image.convertToFormat(QImage::Format_Indexed8) : image);
    cache.insert(key, png);
    return png;
  }

  TileServer *owner;
  QTcpServer *server = nullptr;
  QHash<QString, QByteArray> cache;
};

TileServer::TileServer() {
  thread.setObjectName(QStringLiteral("TileServer"));
  // impl is created here and moved to the thread; the deleteLater on finished deletes it in that
  // thread once quit has ended the loop.
  impl = new TileServerImpl(this);
  impl->moveToThread(&thread);
  QObject::connect(&thread, &QThread::finished, impl, &QObject::deleteLater);
  thread.start();
  // Blocking until Listen has run makes Port and BaseUrl valid as soon as the constructor returns.
  QMetaObject::invokeMethod(impl, [this] { port = impl->Listen(); }, Qt::BlockingQueuedConnection);
}

TileServer::~TileServer() {
  QMetaObject::invokeMethod(impl, [this] { impl->Stop(); }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

QString TileServer::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

void TileServer::SetBasicAuth(const QString &user, const QString &password) {
  QMutexLocker lock(&mutex);
  // The whole header value is stored: user "a" with password "b" gives "Basic YTpi". It is
  // compared byte for byte with the trimmed Authorization header.
  expectedAuth = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void TileServer::ServeBody(const QString &path, const QByteArray &body, bool chunked) {
  QMutexLocker lock(&mutex);
  bodies.insert(path, Body{body, chunked});
}

void TileServer::Log(const Request &r) {
  QMutexLocker lock(&mutex);
  log.append(r);
}

void TileServer::SetProxyAuth(const QString &user, const QString &password) {
  QMutexLocker lock(&mutex);
  expectedProxyAuth = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QList<TileServer::Request> TileServer::Requests() const {
  QMutexLocker lock(&mutex);
  return log;
}

QStringList TileServer::RequestPaths() const {
  QMutexLocker lock(&mutex);
  QStringList out;
  for (const Request &r : log)
    out.append(r.path);
  return out;
}

int TileServer::RequestCount() const {
  QMutexLocker lock(&mutex);
  return static_cast<int>(log.size());
}

void TileServer::ClearRequests() {
  QMutexLocker lock(&mutex);
  log.clear();
}

QByteArray TileServer::PngBytes(const QImage &image) {
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return png;
}

QImage TileServer::TileImage(int z, int x, int y, int size, int height) {
  // A height below zero means a square tile. For 256 x 256 the white box spans 32..224 across and
  // 96..160 down, with text 16 px high; at 512 wide the text is 32 px.
  const int w = size, h = height < 0 ? size : height;
  QImage img(w, h, QImage::Format_RGB32);
  // A negative odd x + y leaves a remainder of -1, which also takes the second colour.
  img.fill((x + y) % 2 == 0 ? QColor(0xCF, 0xE8, 0xC8) : QColor(0xC8, 0xDC, 0xF0));
  QPainter p(&img);
  const QRect box(w / 8, h / 2 - h / 8, w - w / 4, h / 4);
  p.fillRect(box, Qt::white);
  p.setPen(QPen(QColor(0x80, 0x10, 0x10), 2));
  p.drawRect(QRect(1, 1, w - 2, h - 2));
  QFont f = p.font();
  f.setPixelSize(std::max(10, w / 16));
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
  return img;
}
