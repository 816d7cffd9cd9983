#include "BravikMap.FileHandler.h"

#include "BravikMap.MapMath.h"
#include "BravikMap.TilePng.h"
#include "BravikSys.Exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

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

// Reads a whole cache file with plain system calls (this runs for every tile): Missing when it
// does not exist, Failed with `error` when it exists but cannot be read.
enum class TRead { Ok, Missing, Failed };
TRead ReadWholeFile(const QString &fileName, QByteArray &data, QString &error) {
  const QByteArray path = QFile::encodeName(fileName);
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return TRead::Missing;
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(fileName, qt_error_string(errno));
    return TRead::Failed;
  }
  // The file is replaced only by renaming, so the size of the open file stays as it is.
  int code = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    code = errno;
  else if (!S_ISREG(st.st_mode))
    code = EISDIR;
  data.resize(code ? 0 : qsizetype(st.st_size));
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      code = n < 0 ? errno : 0;
      break;
    }
    done += n;
  }
  data.truncate(done);
  ::close(fd);
  if (code != 0) {
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(fileName, qt_error_string(code));
    return TRead::Failed;
  }
  return TRead::Ok;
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
  // Plain system calls: this runs for every downloaded tile.
  const QByteArray target = QFile::encodeName(fileName);
  const QByteArray temp =
      target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return false;
  };
  auto writeError = [&](int code) {
    return QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, qt_error_string(code));
  };
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // The folder usually exists already; it is created only when it is missing.
  if (fd < 0 && errno == ENOENT) {
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
      return fail(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(folder));
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int code = errno;
    const QString folder = QFileInfo(fileName).absolutePath();
    return fail(code == ENOTDIR ? QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(folder)
                                : writeError(code));
  }
  qsizetype done = 0;
  int code = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      code = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  if (::close(fd) != 0 && code == 0)
    code = errno;
  if (code == 0 && std::rename(temp.constData(), target.constData()) != 0)
    code = errno;
  if (code != 0) {
    ::unlink(temp.constData());
    return fail(writeError(code));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Worker: lives in its own thread with its own HTTP client and takes one job at a time.

class TBravikMap_FileHandlerWorker : public QObject {
public:
  TBravikMap_FileHandlerWorker(TBravikMap_FileHandler *handler,
                               std::shared_ptr<const std::atomic<bool>> stopping)
      : oHandler(handler), pStopping(std::move(stopping)) {}
  ~TBravikMap_FileHandlerWorker() override { CloseHttp(); }

  void Run(const TTileFileInfo &job, const TBravikMap_FileHandlerJobSettings &settings);

private:
  // local and server: the cache files of the job, as Run resolved them.
  void Fetch(TBravikMap_FileHandlerJobResult r, const TBravikMap_FileHandlerJobSettings &s,
             const QString &local, const QString &server);
  // One blocking GET with the worker's HTTP client; false with `error` set when it failed.
  bool Get(const QByteArray &url, const QString &user, const QString &password,
           const TBravikMap_FileHandlerJobSettings &s, QByteArray &body, int &code, QString &error);
  void CloseHttp();
  void Downloaded(TBravikMap_FileHandlerJobResult r, QByteArray data, const QString &local,
                  const QString &server);
  // Hands the result to the GUI thread; `image` is `data` decoded (null when it is no picture).
  void Complete(TBravikMap_FileHandlerJobResult r, const QByteArray &data = QByteArray(),
                const QImage &image = QImage());

  TBravikMap_FileHandler *oHandler;
  std::shared_ptr<const std::atomic<bool>> pStopping; // set when the handler goes
  // The HTTP client: one transfer at a time; the multi handle keeps connections open for the
  // next tile. Rebuilt when the extra CA file changes, since open connections keep the trust
  // they were made with.
  CURLM *pMulti = nullptr;
  CURL *pEasy = nullptr;
  QByteArray baCAFile;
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
    if (file.isEmpty())
      return false;
    QString error;
    const TRead read = ReadWholeFile(file, data, error);
    if (read != TRead::Ok) {
      if (read == TRead::Failed)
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
  if (readCached(local, image)) {
    qCDebug(lcTiles).noquote() << "Source = LOKAL " + InfoWithoutPassword(fi);
    r.FileSource = srcLokal;
    Complete(r, data, image);
    return;
  }
  if (readCached(server, image)) {
    qCDebug(lcTiles).noquote() << "Source = SERVER " + InfoWithoutPassword(fi);
    r.FileSource = srcServer;
    if (!local.isEmpty())
      SaveFileAtomic(local, data, &r.Error);
    Complete(r, data, image);
    return;
  }
  if (fi.URI.isEmpty()) {
    r.Error = QStringLiteral("Quelldatei konnte in keiner Quelle gefunden werden");
    Complete(r);
    return;
  }
  qCDebug(lcTiles).noquote() << "Source = INTERNET " + InfoWithoutPassword(fi);
  r.FileSource = srcInternet;
  Fetch(r, settings, local, server);
}

void TBravikMap_FileHandlerWorker::Fetch(TBravikMap_FileHandlerJobResult r,
                                         const TBravikMap_FileHandlerJobSettings &s,
                                         const QString &local, const QString &server) {
  QString url = r.Job.FileInfo.URI;
  QString user, password;
  if (url.contains(QStringLiteral("{bbox"))) {
    try {
      url = ReplaceTileBBox(url);
    } catch (const std::exception &e) {
      r.Error = ErrorMessage(e);
      Complete(r);
      return;
    }
    url = SplitURLCredentials(url, user, password);
  }
  // Only web addresses are fetched; the URL is normalised (blanks and the like percent-encoded).
  const QUrl parsed(url);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    r.Error = QStringLiteral("Ungültige Kachel-Adresse");
    Complete(r);
    return;
  }
  QByteArray data;
  QString error;
  Get(parsed.toEncoded(), user, password, s, data, r.ResponseCodeHTTP, error);
  qCDebug(lcTiles).noquote() << "### DOWNLOAD Result -> " + QString::number(r.ResponseCodeHTTP);
  if (r.ResponseCodeHTTP != 200) {
    r.Error = error.isEmpty() ? QStringLiteral("HTTP-Status %1").arg(r.ResponseCodeHTTP) : error;
    data.clear();
  }
  Downloaded(r, data, local, server);
}

namespace {
size_t AppendBody(char *ptr, size_t size, size_t nmemb, void *userdata) {
  static_cast<QByteArray *>(userdata)->append(ptr, qsizetype(size * nmemb));
  return size * nmemb;
}

// Adds the certificates of the extra CA file to the system store of a new TLS connection. A
// file that cannot be read adds nothing: the connection then trusts the system store only.
CURLcode AddCaFile(CURL *, void *sslctx, void *path) {
  X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslctx));
  if (store && !X509_STORE_load_file(store, static_cast<const char *>(path)))
    ERR_clear_error();
  return CURLE_OK;
}
} // namespace

void TBravikMap_FileHandlerWorker::CloseHttp() {
  if (pEasy && pMulti)
    curl_multi_remove_handle(pMulti, pEasy);
  if (pEasy)
    curl_easy_cleanup(pEasy);
  if (pMulti)
    curl_multi_cleanup(pMulti);
  pEasy = nullptr;
  pMulti = nullptr;
}

bool TBravikMap_FileHandlerWorker::Get(const QByteArray &url, const QString &user,
                                       const QString &password,
                                       const TBravikMap_FileHandlerJobSettings &s, QByteArray &body,
                                       int &code, QString &error) {
  code = -1;
  const QByteArray caFile = QFile::encodeName(s.CAFile);
  if (pEasy && caFile != baCAFile)
    CloseHttp();
  baCAFile = caFile;
  if (!pEasy) {
    pMulti = curl_multi_init();
    pEasy = curl_easy_init();
    if (!pMulti || !pEasy) {
      CloseHttp();
      error = QStringLiteral("HTTP-Client kann nicht angelegt werden");
      return false;
    }
  } else {
    curl_easy_reset(pEasy);
  }
  CURL *e = pEasy;
  char errorText[CURL_ERROR_SIZE] = {};
  const QByteArray userAgent = s.UserAgent.toUtf8();
  const QByteArray proxy = s.ProxyServer.toUtf8();
  const QByteArray proxyUser = s.ProxyUsername.toUtf8(), proxyPassword = s.ProxyPassword.toUtf8();
  const QByteArray basicUser = user.toUtf8(), basicPassword = password.toUtf8();
  const bool https = url.startsWith("https:");
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.constData());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, s.TimeoutConnect)));
  // Redirects are followed, but never from https to http.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  if (!basicUser.isEmpty() || !basicPassword.isEmpty()) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, basicUser.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, basicPassword.constData());
  }
  // An empty proxy means a direct connection, whatever the environment says.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
  if (!proxy.isEmpty()) {
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    curl_easy_setopt(e, CURLOPT_PROXYPORT, long(s.ProxyPort));
    if (!proxyUser.isEmpty()) {
      curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
  }
  // Certificates are checked against the system store (and the extra CA file), TLS 1.2 or newer.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  if (!baCAFile.isEmpty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, baCAFile.data());
  }

  // Until the request is out the connect time-out applies (curl's own), afterwards the
  // response time-out between any two signs of life; the loop also ends when the handler goes.
  curl_multi_add_handle(pMulti, e);
  QElapsedTimer clock;
  clock.start();
  bool sent = false, timedOut = false, stopped = false;
  qint64 lastActivity = 0;
  curl_off_t lastBytes = -1;
  int running = 1;
  CURLcode result = CURLE_OK;
  while (running) {
    if (curl_multi_perform(pMulti, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!running)
      break;
    if (pStopping->load()) {
      stopped = true;
      break;
    }
    curl_off_t pretransfer = 0, downloaded = 0;
    long headerBytes = 0;
    curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_getinfo(e, CURLINFO_HEADER_SIZE, &headerBytes);
    const qint64 now = clock.elapsed();
    if (!sent && pretransfer > 0) {
      sent = true;
      lastActivity = now;
    }
    if (sent) {
      if (downloaded + headerBytes != lastBytes) {
        lastBytes = downloaded + headerBytes;
        lastActivity = now;
      } else if (now - lastActivity > s.TimeoutResponse) {
        timedOut = true;
        break;
      }
    }
    // Wakes up on socket activity; the limit keeps the time-out and the stop flag checked.
    curl_multi_poll(pMulti, nullptr, 0, 50, nullptr);
  }
  int pending = 0;
  while (CURLMsg *msg = curl_multi_info_read(pMulti, &pending))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e)
      result = msg->data.result;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(pMulti, e);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);

  if (stopped || timedOut) {
    // An unfinished transfer leaves its connection in an unknown state: start afresh.
    CloseHttp();
    error = stopped ? QStringLiteral("Abgebrochen") : QStringLiteral("Zeitüberschreitung beim Warten auf Daten");
    return false;
  }
  if (result != CURLE_OK) {
    error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
    return false;
  }
  code = status > 0 ? int(status) : -1;
  return true;
}

void TBravikMap_FileHandlerWorker::Downloaded(TBravikMap_FileHandlerJobResult r, QByteArray data,
                                              const QString &local, const QString &server) {
  if (data.isEmpty()) {
    Complete(r);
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
    if (!local.isEmpty())
      SaveFileAtomic(local, data, &r.Error);
    if (!server.isEmpty())
      SaveFileAtomic(server, data, &r.Error);
  } else {
    r.Error = QStringLiteral("Antwort ist kein Bild, nicht zwischengespeichert");
  }
  Complete(r, data, image);
}

void TBravikMap_FileHandlerWorker::Complete(TBravikMap_FileHandlerJobResult r,
                                            const QByteArray &data, const QImage &image) {
  r.DataSize = data.size();
  // Decoded off the GUI thread (when read or downloaded); the picture is only handed over.
  if (!data.isEmpty() && EndsWithPng(r.Job.FileInfo.FileLocal)) {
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

TBravikMap_FileHandler::TBravikMap_FileHandler(QObject *AOwner)
    : QObject(AOwner), pStopping(std::make_shared<std::atomic<bool>>(false)) {
  // The HTTP library's process-wide set-up must run before any worker thread uses it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TBravikMap_FileHandler::~TBravikMap_FileHandler() {
  // Stop every worker before the QObject base goes: a running download ends at its next check,
  // results posted meanwhile are discarded with this object, and no callback runs against a
  // destroyed handler.
  pStopping->store(true);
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
  slot->worker = new TBravikMap_FileHandlerWorker(this, pStopping);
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
