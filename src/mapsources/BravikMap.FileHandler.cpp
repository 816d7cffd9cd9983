#include "BravikMap.FileHandler.h"

#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// Diagnosis of single tile jobs; off unless enabled with QT_LOGGING_RULES="wachtafel.tiles=true".
Q_LOGGING_CATEGORY(lcTiles, "wachtafel.tiles", QtInfoMsg)

using namespace BravikMapFileHandler;

namespace {

bool EndsWithPng(const QString &fileName) {
  return fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

// Info text for the debug output: a password in the URL is replaced by "***".
QString InfoWithoutPassword(const TFileInfo &fi) {
  TFileInfo masked = fi;
  QString user, password;
  const QString rest = SplitURLCredentials(fi.URI, user, password);
  if (!password.isEmpty()) {
    const int at = rest.indexOf(QStringLiteral("//")) + 2;
    masked.URI = rest.left(at) + user + QStringLiteral(":***@") + rest.mid(at);
  }
  return masked.ToInfoString();
}

// Tiles are nearly always PNG: naming the format skips probing every image reader; anything
// else is still recognised by its content.
QImage DecodePicture(const QByteArray &data) {
  static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
  return QImage::fromData(data, data.startsWith(pngSignature) ? "PNG" : nullptr);
}

bool ReadWholeFile(const QString &fileName, QByteArray &data, QString &error) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(fileName, f.errorString());
    return false;
  }
  data = f.readAll();
  return true;
}

} // namespace

QString TFileInfo::ToInfoString() const {
  QString s;
  if (!URI.isEmpty())
    s += QStringLiteral("URL: ") + URI;
  if (!FileServer.isEmpty())
    s += QStringLiteral(" CacheServer: ") + FileServer;
  if (!FileLocal.isEmpty())
    s += QStringLiteral(" CacheLokal: ") + FileLocal;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Helpers

QString BravikMapFileHandler::FormatTileTemplate(const QString &tmpl, int zoom, int x, int y) {
  const int args[3] = {zoom, x, y};
  int next = 0;
  QString out;
  out.reserve(tmpl.size() + 16);
  for (int i = 0; i < tmpl.size(); ++i) {
    const QChar ch = tmpl.at(i);
    if (ch == QLatin1Char('%') && i + 1 < tmpl.size()) {
      const QChar n = tmpl.at(i + 1);
      if (n == QLatin1Char('d') && next < 3) {
        out += QString::number(args[next++]);
        ++i;
        continue;
      }
      if (n == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
    }
    out += ch;
  }
  return out;
}

QString BravikMapFileHandler::LocalPath(const QString &path) {
  if (path.isEmpty())
    return path;
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QDir::cleanPath(p);
}

QString BravikMapFileHandler::SplitURLCredentials(const QString &url, QString &user,
                                                  QString &password) {
  user.clear();
  password.clear();
  const int slashes = url.indexOf(QStringLiteral("//"));
  if (slashes < 0)
    return url;
  const int start = slashes + 2;
  // Only the authority may carry credentials; an "@" further on belongs to path or query.
  int end = url.size();
  for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const int p = url.indexOf(c, start);
    if (p >= 0 && p < end)
      end = p;
  }
  const int at = url.indexOf(QLatin1Char('@'), start);
  if (at < 0 || at >= end)
    return url;
  const QString userInfo = url.mid(start, at - start);
  const int colon = userInfo.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    user = userInfo;
  } else {
    user = userInfo.left(colon);
    password = userInfo.mid(colon + 1);
  }
  return url.left(start) + url.mid(at + 1);
}

QImage BravikMapFileHandler::ResizeTile(const QImage &tile) {
  QImage bitmap(256, 256, QImage::Format_ARGB32_Premultiplied);
  bitmap.fill(Qt::transparent);
  {
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, 256, 256), tile);
  }
  // Straight colours (channel / alpha * 255); pure white becomes fully transparent.
  QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
        line[x] = 0x00FFFFFFu;
  }
  return out;
}

bool BravikMapFileHandler::SaveFileAtomic(const QString &fileName, const QByteArray &data,
                                          QString *error) {
  // Written under a temporary name beside the target and renamed over it, so a reader sees
  // the old file or the complete new one, never a part. No flush to disk: a tile can be
  // fetched again, and a file cut off by a power failure does not decode and is replaced.
  const QString temp = fileName + QStringLiteral(".tmp-") +
                       QString::number(QRandomGenerator::global()->generate64(), 36);
  QFile f(temp);
  // The folder usually exists already; it is created only when the file cannot be opened.
  if (!f.open(QIODevice::WriteOnly)) {
    const QString folder = QFileInfo(fileName).absolutePath();
    const bool created = !QFileInfo::exists(folder) && QDir().mkpath(folder);
    if (!created || !f.open(QIODevice::WriteOnly)) {
      if (error)
        *error = QFileInfo::exists(folder)
                     ? QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, f.errorString())
                     : QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(folder);
      return false;
    }
  }
  bool ok = f.write(data) == data.size() && f.flush();
  const QString writeError = f.errorString();
  f.close();
  ok = ok && f.error() == QFileDevice::NoError;
  if (ok)
    ok = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fileName).constData()) == 0;
  if (!ok) {
    QFile::remove(temp);
    if (error)
      *error = QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, writeError);
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Worker: lives in its own thread with its own HTTP client and takes one job at a time.

class TBravikMap_FileHandlerWorker : public QObject {
public:
  explicit TBravikMap_FileHandlerWorker(TBravikMap_FileHandler *handler) : oHandler(handler) {}

  void Run(const TTileFileInfo &job, const TBravikMap_FileHandlerJobSettings &settings);

private:
  void Fetch(TBravikMap_FileHandlerJobResult r, const TBravikMap_FileHandlerJobSettings &s);
  void Downloaded(TBravikMap_FileHandlerJobResult r, QByteArray data);
  void Complete(TBravikMap_FileHandlerJobResult r, const QByteArray &data, QImage image,
                bool decoded);

  TBravikMap_FileHandler *oHandler;
  QNetworkAccessManager *oHttp = nullptr;
  QString sLastCAFile; // open connections keep the trust they were made with
};

void TBravikMap_FileHandlerWorker::Run(const TTileFileInfo &job,
                                       const TBravikMap_FileHandlerJobSettings &settings) {
  TBravikMap_FileHandlerJobResult r;
  r.Job = job;
  const TFileInfo &fi = job.FileInfo;
  const QString local = LocalPath(fi.FileLocal);
  const QString server = LocalPath(fi.FileServer);
  QByteArray data;

  // A cache file that cannot be read as a picture (cut off by a power failure, written by
  // another program) counts as missing, so the next source replaces it instead of it being
  // served for ever.
  auto readCached = [&](const QString &file, QImage &image) {
    QString error;
    if (!ReadWholeFile(file, data, error)) {
      r.Error = error;
      return false;
    }
    image = DecodePicture(data);
    if (image.isNull()) {
      qCDebug(lcTiles).noquote() << "Cache-Datei unbrauchbar, wird ersetzt: " + file;
      return false;
    }
    return true;
  };

  QImage image;
  if (!local.isEmpty() && QFileInfo::exists(local) && readCached(local, image)) {
    qCDebug(lcTiles).noquote() << "Source = LOKAL " + InfoWithoutPassword(fi);
    r.FileSource = srcLokal;
    Complete(r, data, image, true);
    return;
  }
  if (!server.isEmpty() && QFileInfo::exists(server) && readCached(server, image)) {
    qCDebug(lcTiles).noquote() << "Source = SERVER " + InfoWithoutPassword(fi);
    r.FileSource = srcServer;
    if (!local.isEmpty())
      SaveFileAtomic(local, data, &r.Error);
    Complete(r, data, image, true);
    return;
  }
  if (fi.URI.isEmpty()) {
    r.Error = QStringLiteral("Quelldatei konnte in keiner Quelle gefunden werden");
    Complete(r, QByteArray(), QImage(), false);
    return;
  }
  qCDebug(lcTiles).noquote() << "Source = INTERNET " + InfoWithoutPassword(fi);
  r.FileSource = srcInternet;
  Fetch(r, settings);
}

void TBravikMap_FileHandlerWorker::Fetch(TBravikMap_FileHandlerJobResult r,
                                         const TBravikMap_FileHandlerJobSettings &s) {
  QString url = r.Job.FileInfo.URI;
  QString user, password;
  if (url.contains(QStringLiteral("{bbox"))) {
    try {
      url = ReplaceTileBBox(url);
    } catch (const std::exception &e) {
      r.Error = ErrorMessage(e);
      Complete(r, QByteArray(), QImage(), false);
      return;
    }
    url = SplitURLCredentials(url, user, password);
  }

  if (!oHttp)
    oHttp = new QNetworkAccessManager(this);
  if (s.CAFile != sLastCAFile) {
    oHttp->clearConnectionCache();
    sLastCAFile = s.CAFile;
  }
  QNetworkProxy proxy(QNetworkProxy::NoProxy);
  if (!s.ProxyServer.isEmpty()) {
    proxy = QNetworkProxy(QNetworkProxy::HttpProxy, s.ProxyServer, static_cast<quint16>(s.ProxyPort));
    if (!s.ProxyUsername.isEmpty()) {
      proxy.setUser(s.ProxyUsername);
      proxy.setPassword(s.ProxyPassword);
    }
  }
  // Only a changed proxy is set, so that open connections are kept for the next tile.
  if (oHttp->proxy() != proxy)
    oHttp->setProxy(proxy);

  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::UserAgentHeader, s.UserAgent);
  if (!user.isEmpty() || !password.isEmpty())
    request.setRawHeader("Authorization",
                         "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
  if (request.url().scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!s.CAFile.isEmpty())
      tls.addCaCertificates(QSslCertificate::fromPath(s.CAFile));
    request.setSslConfiguration(tls);
  }

  QNetworkReply *reply = oHttp->get(request);
  // Until the request is out the connect time-out applies, afterwards the response time-out
  // between any two signs of life.
  auto *timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
  QObject::connect(reply, &QNetworkReply::requestSent, timer,
                   [timer, ms = s.TimeoutResponse] { timer->start(ms); });
  QObject::connect(reply, &QNetworkReply::downloadProgress, timer,
                   [timer, ms = s.TimeoutResponse] { timer->start(ms); });
  timer->start(s.TimeoutConnect);
  QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, r]() mutable {
    reply->deleteLater();
    r.ResponseCodeHTTP = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (r.ResponseCodeHTTP == 0)
      r.ResponseCodeHTTP = -1;
    qCDebug(lcTiles).noquote() << "### DOWNLOAD Result -> " + QString::number(r.ResponseCodeHTTP);
    QByteArray data;
    if (reply->error() == QNetworkReply::NoError && r.ResponseCodeHTTP == 200)
      data = reply->readAll();
    else
      r.Error = reply->errorString();
    Downloaded(r, data);
  });
}

void TBravikMap_FileHandlerWorker::Downloaded(TBravikMap_FileHandlerJobResult r, QByteArray data) {
  if (data.isEmpty()) {
    Complete(r, QByteArray(), QImage(), false);
    return;
  }
  const TFileInfo &fi = r.Job.FileInfo;
  QImage image = DecodePicture(data);
  if (EndsWithPng(fi.FileLocal) && r.Job.TileInfo.IsValidTile()) {
    if (image.isNull()) {
      qCDebug(lcTiles).noquote() << "### RESIZE TILE-ERROR Bilddaten nicht lesbar";
    } else {
      qCDebug(lcTiles).noquote() << QStringLiteral("### TILE -> %1 x %2")
                                        .arg(image.width())
                                        .arg(image.height());
      if (image.width() != 256 && image.height() == image.width()) {
        qCDebug(lcTiles).noquote() << "### RESIZE TILE -> " + fi.URI;
        const QImage resized = ResizeTile(image);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (resized.save(&buf, "PNG")) {
          r.TileResized = true;
          data = png;
          image = resized;
        } else {
          qCDebug(lcTiles).noquote() << "### RESIZE TILE-ERROR PNG nicht erzeugt";
        }
      }
    }
  }
  // Only bytes that decode as a picture are cached: an error page or a cut-off body would
  // otherwise be served from the cache forever.
  if (!image.isNull()) {
    const QString local = LocalPath(fi.FileLocal);
    const QString server = LocalPath(fi.FileServer);
    if (!local.isEmpty())
      SaveFileAtomic(local, data, &r.Error);
    if (!server.isEmpty())
      SaveFileAtomic(server, data, &r.Error);
  } else {
    r.Error = QStringLiteral("Antwort ist kein Bild, nicht zwischengespeichert");
  }
  Complete(r, data, image, true);
}

void TBravikMap_FileHandlerWorker::Complete(TBravikMap_FileHandlerJobResult r,
                                            const QByteArray &data, QImage image, bool decoded) {
  r.DataSize = data.size();
  // The picture is decoded here, off the GUI thread, and only handed over.
  if (!data.isEmpty() && EndsWithPng(r.Job.FileInfo.FileLocal)) {
    if (!decoded)
      image = DecodePicture(data);
    if (image.isNull())
      r.DecodeError = QStringLiteral("Bilddaten von %1 nicht lesbar").arg(r.Job.FileInfo.FileLocal);
    else
      r.Image = image;
  }
  if (!r.Error.isEmpty())
    qCDebug(lcTiles).noquote() << "### Job: " + r.Error;
  TBravikMap_FileHandler *handler = oHandler;
  QMetaObject::invokeMethod(
      handler, [handler, worker = this, r] { handler->JobFinished(worker, r); },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Handler (GUI thread)

struct TBravikMap_FileHandler::WorkerSlot {
  QThread thread;
  TBravikMap_FileHandlerWorker *worker = nullptr; // deleted in its thread when that ends
  bool busy = false;
};

TBravikMap_FileHandler::TBravikMap_FileHandler(QObject *AOwner) : QObject(AOwner) {}

TBravikMap_FileHandler::~TBravikMap_FileHandler() {
  // Stop every worker before the QObject base goes: results posted meanwhile are discarded
  // with this object, and no callback runs against a destroyed handler.
  for (auto &slot : workers)
    slot->thread.quit();
  for (auto &slot : workers)
    slot->thread.wait();
  workers.clear();
}

void TBravikMap_FileHandler::StartLoadFile(const TFileInfo &FileInfo) {
  StartLoadFile(TTileFileInfo{TTileInfo(), FileInfo});
}

void TBravikMap_FileHandler::StartLoadFile(const TFileInfo &FileInfo, const TTileInfo &TileInfo) {
  StartLoadFile(TTileFileInfo{TileInfo, FileInfo});
}

void TBravikMap_FileHandler::StartLoadFile(const TTileFileInfo &TileFileInfo) {
  queue.push_back(TileFileInfo);
  Dispatch();
}

void TBravikMap_FileHandler::CancelAll() {
  queue.clear();
  FireStatusUpdate();
}

void TBravikMap_FileHandler::FireStatusUpdate() {
  if (!OnStatusUpdate)
    return;
  try {
    OnStatusUpdate(this);
  } catch (...) {
    // a receiver's failure must not stop the queue
  }
}

TBravikMap_FileHandlerWorker *TBravikMap_FileHandler::IdleWorker() {
  for (auto &slot : workers)
    if (!slot->busy) {
      slot->busy = true;
      return slot->worker;
    }
  auto slot = std::make_unique<WorkerSlot>();
  slot->thread.setObjectName(QStringLiteral("Kachel-Worker"));
  slot->worker = new TBravikMap_FileHandlerWorker(this);
  slot->worker->moveToThread(&slot->thread);
  connect(&slot->thread, &QThread::finished, slot->worker, &QObject::deleteLater);
  slot->thread.start();
  slot->busy = true;
  auto *w = slot->worker;
  workers.push_back(std::move(slot));
  return w;
}

void TBravikMap_FileHandler::Dispatch() {
  while (iSessionsAktiv < SessionsMax && !queue.empty()) {
    const TTileFileInfo job = queue.front();
    queue.pop_front();
    TBravikMap_FileHandlerJobSettings s;
    s.UserAgent = UserAgent;
    s.TimeoutConnect = TimeoutConnect;
    s.TimeoutResponse = TimeoutResponse;
    s.ProxyServer = ProxyServer;
    s.ProxyPort = ProxyPort;
    s.ProxyUsername = ProxyUsername;
    s.ProxyPassword = ProxyPassword;
    s.CAFile = CAFile;
    TBravikMap_FileHandlerWorker *w = IdleWorker();
    QMetaObject::invokeMethod(w, [w, job, s] { w->Run(job, s); }, Qt::QueuedConnection);
    ++iSessionsAktiv;
    FireStatusUpdate();
  }
  FireStatusUpdate();
}

void TBravikMap_FileHandler::JobFinished(TBravikMap_FileHandlerWorker *worker,
                                         const TBravikMap_FileHandlerJobResult &result) {
  for (auto &slot : workers)
    if (slot->worker == worker)
      slot->busy = false;
  --iSessionsAktiv;

  const TFileInfo &fi = result.Job.FileInfo;
  const TTileInfo &ti = result.Job.TileInfo;
  if (OnFinished) {
    try {
      OnFinished(this, fi, ti);
    } catch (...) {
    }
  }
  if (OnFinishedPNGImage && EndsWithPng(fi.FileLocal) && result.DataSize > 0) {
    if (result.Image.isNull()) {
      qCDebug(lcTiles).noquote() << "### DownloadJob-ERROR " + result.DecodeError;
    } else {
      qCDebug(lcTiles).noquote() << QStringLiteral("### PNG-Size %1: %2x%3")
                                        .arg(fi.FileLocal)
                                        .arg(result.Image.width())
                                        .arg(result.Image.height());
      try {
        OnFinishedPNGImage(this, ti, result.Image);
      } catch (const std::exception &e) {
        qCDebug(lcTiles).noquote() << "### DownloadJob-ERROR " + ErrorMessage(e);
      } catch (...) {
        qCDebug(lcTiles).noquote() << "### DownloadJob-ERROR";
      }
    }
  }
  // 32-bit counters as the statistics record has them; they wrap instead of overflowing.
  auto count = [size = static_cast<quint32>(result.DataSize)](qint32 &num, qint32 &bytes) {
    num = static_cast<qint32>(static_cast<quint32>(num) + 1u);
    bytes = static_cast<qint32>(static_cast<quint32>(bytes) + size);
  };
  auto &st = recStatistics;
  switch (result.FileSource) {
  case srcLokal:
    count(st.numSrcLokal, st.sizeSrcLokal);
    break;
  case srcServer:
    count(st.numSrcServer, st.sizeSrcServer);
    break;
  case srcInternet:
    count(st.numSrcInternet, st.sizeSrcInternet);
    break;
  default:
    count(st.numSrcUnknown, st.sizeSrcUnknown);
    break;
  }
  Dispatch();
}
