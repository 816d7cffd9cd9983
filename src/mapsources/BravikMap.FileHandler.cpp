#include "BravikMap.FileHandler.h"

#include <QRegularExpression>

#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

// Diagnosis of single tile jobs; off unless enabled with QT_LOGGING_RULES="wachtafel.tiles=true".
Q_LOGGING_CATEGORY(lcTiles, "wachtafel.tiles", QtInfoMsg)

using namespace BravikMapFileHandler;

namespace {

// The calling thread's nice value raised by 10 (Linux keeps one per thread): under load it gets
// about a tenth of a normal thread's share, and all the CPU when nothing else wants it.
void LowerThreadPriority() {
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  if (errno == 0)
    setpriority(PRIO_PROCESS, 0, std::min(now + 10, 19));
}

bool EndsWithPng(const QString &fileName) {
  return fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}

// Access keys of tile services travel in the query ("apikey=", "access_token=", "app_code=",
// ...): their values are replaced by "***" in the debug output.
QString MaskQuerySecrets(const QString &uri) {
  static const QRegularExpression secret(
      QStringLiteral("([?&;][^=&#]*(?:key|token|code|secret|pass|auth|sig)[^=&#]*=)[^&#]*"),
      QRegularExpression::CaseInsensitiveOption);
  QString masked = uri;
  return masked.replace(secret, QStringLiteral("\\1***"));
}

// Info text for the debug output: a password in the URL and access keys in its query are
// replaced by "***".
QString InfoWithoutPassword(const TFileInfo &fi) {
  TFileInfo masked = fi;
  QString user, password;
  const QString rest = SplitURLCredentials(fi.URI, user, password);
  if (!password.isEmpty()) {
    const int at = rest.indexOf(QStringLiteral("//")) + 2;
    masked.URI = rest.left(at) + user + QStringLiteral(":***@") + rest.mid(at);
  }
  masked.URI = MaskQuerySecrets(masked.URI);
  return masked.ToInfoString();
}

// Reads a whole cache file of at most maxBytes: Missing when it does not exist, Failed with
// `error` when it cannot be read or is larger. May block for as long as the file system does
// (a hung network share); the handler does not wait for it.
enum class TRead { Ok, Missing, Failed };
TRead ReadCacheFile(const QString &fileName, qint64 maxBytes, QByteArray &data, QString &error) {
  data.clear();
  const QByteArray path = QFile::encodeName(fileName);
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return TRead::Missing;
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(fileName, qt_error_string(errno));
    return TRead::Failed;
  }
  int code = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      code = errno;
    if (n <= 0)
      break;
    if (data.size() + n > maxBytes) {
      ::close(fd);
      data.clear();
      error = QStringLiteral("Datei %1 ist größer als %2 Bytes, keine Kachel").arg(fileName).arg(maxBytes);
      return TRead::Failed;
    }
    data.append(chunk, n);
  }
  ::close(fd);
  if (code != 0) {
    data.clear();
    error = QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(fileName, qt_error_string(code));
    return TRead::Failed;
  }
  return TRead::Ok;
}

// The reader format of a tile by its first bytes; null for anything but PNG, JPEG and WebP, so
// that no other image reader (SVG, XPM, ...) ever sees data from the internet.
const char *TileFormat(const QByteArray &data) {
  if (data.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
    return "png";
  if (data.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
    return "jpeg";
  if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
    return "webp";
  return nullptr;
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
      // "%n:d" takes argument n (0, 1 or 2); plain "%d" after it go on with n + 1.
      if (n >= QLatin1Char('0') && n <= QLatin1Char('2') && i + 3 < tmpl.size() &&
          tmpl.at(i + 2) == QLatin1Char(':') && tmpl.at(i + 3) == QLatin1Char('d')) {
        next = n.unicode() - '0';
        out += QString::number(args[next++]);
        i += 3;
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

QImage BravikMapFileHandler::DecodePicture(const QByteArray &data, int maxSide, QString *error) {
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return QImage();
  };
  const char *format = TileFormat(data);
  if (!format)
    return fail(QStringLiteral("Bilddaten sind kein PNG, JPEG oder WebP"));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  // Twice the largest allowed picture as 64-bit pixels, in MiB (16 for a tile); anything that
  // wants more is refused before it is allocated.
  reader.setAllocationLimit(int(std::max<qint64>(1, qint64(maxSide) * maxSide * 16 / (1 << 20))));
  auto tooLarge = [&](QSize sz) {
    return fail(QStringLiteral("Bild %1 x %2 ist größer als %3 Pixel je Seite")
                    .arg(sz.width())
                    .arg(sz.height())
                    .arg(maxSide));
  };
  const QSize size = reader.size();
  if (!size.isValid())
    return fail(QStringLiteral("Bildgröße nicht lesbar"));
  if (size.width() > maxSide || size.height() > maxSide)
    return tooLarge(size);
  QImage image;
  if (!reader.read(&image))
    return fail(QStringLiteral("Bilddaten nicht lesbar: %1").arg(reader.errorString()));
  // The header may have told another size than the data holds.
  if (image.width() > maxSide || image.height() > maxSide)
    return tooLarge(image.size());
  return image;
}

QImage BravikMapFileHandler::DecodeTile(const QByteArray &data, QString *error) {
  return DecodePicture(data, MaxTileSide, error);
}

bool BravikMapFileHandler::SaveFileAtomic(const QString &fileName, const QByteArray &data,
                                          QString *error) {
  // A reader sees the old file or the complete new one, never a part.
  auto fail = [&](const QString &text) {
    if (error)
      *error = text;
    return false;
  };
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    // The folder usually exists already; it is created only when it is missing.
    const QString folder = QFileInfo(fileName).absolutePath();
    if (QFileInfo(folder).isDir())
      return fail(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, file.errorString()));
    if (!QDir().mkpath(folder))
      return fail(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(folder));
    if (!file.open(QIODevice::WriteOnly))
      return fail(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, file.errorString()));
  }
  if (file.write(data) != data.size() || !file.commit())
    return fail(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(fileName, file.errorString()));
  return true;
}

void BravikMapFileHandler::RunGuarded(const std::function<void()> &work,
                                      const std::function<void(const QString &)> &failed) noexcept {
  QString error;
  try {
    work();
    return;
  } catch (const std::exception &e) {
    error = ErrorMessage(e);
  } catch (...) {
    error = QStringLiteral("unbekannter Fehler");
  }
  try {
    failed(error);
  } catch (...) {
    // nothing may leave the slot
  }
}

// ---------------------------------------------------------------------------------------------
// Worker: lives in its own thread with its own HTTP client and takes one job at a time.

// Shared by the handler and its workers. A worker hands its result over only while `handler`
// is set; the handler clears it when it goes, so a worker that outlives it (blocked in a cache
// read) finds no one to report to and never touches freed memory.
struct TBravikMap_FileHandler::TChannel {
  std::mutex lock;
  TBravikMap_FileHandler *handler = nullptr;
  std::atomic<bool> stopping{false}; // cancels running downloads
};

class TBravikMap_FileHandlerWorker : public QObject {
public:
  explicit TBravikMap_FileHandlerWorker(std::shared_ptr<TBravikMap_FileHandler::TChannel> channel)
      : pChannel(std::move(channel)) {}
  ~TBravikMap_FileHandlerWorker() override {
    if (pEasy)
      curl_easy_cleanup(pEasy);
  }

  // One job; `cancel` is set by the handler when the host no longer wants the tile. Nothing
  // leaves this slot: an error ends the job as failed, and the job is reported in every case.
  void Run(const TTileFileInfo &job, const TBravikMapHttpSettings &settings,
           const std::shared_ptr<std::atomic<bool>> &cancel);

private:
  void RunJob(TBravikMap_FileHandlerJobResult &r, const TBravikMapHttpSettings &settings);
  // local and server: the cache files of the job, as Run resolved them.
  void Fetch(TBravikMap_FileHandlerJobResult r, const TBravikMapHttpSettings &s,
             const QString &local, const QString &server);
  // One blocking GET with the worker's HTTP client; false with `error` set when it failed.
  bool Get(const QByteArray &url, const QString &user, const QString &password,
           const TBravikMapHttpSettings &s, QByteArray &body, int &code, QString &error);
  void Downloaded(TBravikMap_FileHandlerJobResult r, QByteArray data, const QString &local,
                  const QString &server);
  // Hands the result to the GUI thread; `image` is `data` decoded (null when it is no picture).
  void Complete(TBravikMap_FileHandlerJobResult r, const QByteArray &data = QByteArray(),
                const QImage &image = QImage());

  std::shared_ptr<TBravikMap_FileHandler::TChannel> pChannel;
  std::shared_ptr<std::atomic<bool>> pCancel; // of the job under way
  bool bCompleted = false;                    // its result was handed over
  // The HTTP client, kept from tile to tile so that connections are reused. Made anew when the
  // extra CA file changes, since open connections keep the trust they were made with.
  CURL *pEasy = nullptr;
  QByteArray baCAFile;
};

void TBravikMap_FileHandlerWorker::Run(const TTileFileInfo &job,
                                       const TBravikMapHttpSettings &settings,
                                       const std::shared_ptr<std::atomic<bool>> &cancel) {
  if (pChannel->stopping.load())
    return; // the handler went before this job began
  pCancel = cancel;
  bCompleted = false;
  TBravikMap_FileHandlerJobResult r;
  r.Job = job;
  RunGuarded([&] { RunJob(r, settings); },
             [&](const QString &error) {
               if (bCompleted)
                 return;
               TBravikMap_FileHandlerJobResult failed;
               failed.Job = job;
               failed.FileSource = r.FileSource;
               failed.Error = QStringLiteral("Kachel-Job fehlgeschlagen: ") + error;
               RunGuarded([&] { Complete(failed); }, [](const QString &) {});
             });
  pCancel.reset();
}

void TBravikMap_FileHandlerWorker::RunJob(TBravikMap_FileHandlerJobResult &r,
                                          const TBravikMapHttpSettings &settings) {
  if (pCancel && pCancel->load()) {
    r.Error = QStringLiteral("Abgebrochen");
    Complete(r);
    return;
  }
  const TFileInfo &fi = r.Job.FileInfo;
  const QString local = LocalPath(fi.FileLocal);
  const QString server = LocalPath(fi.FileServer);
  QByteArray data;

  // A cache file that cannot be read as a tile (cut off by a power failure, written by another
  // program) counts as missing, so the next source replaces it instead of it being served for
  // ever.
  auto readCached = [&](const QString &file, QImage &image) {
    if (file.isEmpty())
      return false;
    QString error;
    const TRead read = ReadCacheFile(file, settings.MaxTileBytes, data, error);
    if (read != TRead::Ok) {
      if (read == TRead::Failed)
        r.Error = error;
      return false;
    }
    image = DecodeTile(data, &error);
    if (image.isNull()) {
      qCDebug(lcTiles).noquote() << "Cache-Datei unbrauchbar, wird ersetzt: " + file + " (" + error + ")";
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
                                         const TBravikMapHttpSettings &s,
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
// The body of one download, bounded; and the flag that cancels it.
struct TTransfer {
  QByteArray body;
  qint64 maxBytes = 0;
  bool tooLarge = false;
  const std::atomic<bool> *stopping = nullptr;
  const std::atomic<bool> *cancel = nullptr; // of this job; may be null
};

size_t AppendBody(char *ptr, size_t size, size_t nmemb, void *userdata) {
  auto *t = static_cast<TTransfer *>(userdata);
  const size_t n = size * nmemb;
  // Answers without a Content-Length are only known to be too large while they arrive.
  if (t->body.size() + qint64(n) > t->maxBytes) {
    t->tooLarge = true;
    return 0; // any other count than n ends the transfer
  }
  t->body.append(ptr, qsizetype(n));
  return n;
}

int CancelWhenStopping(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto *t = static_cast<TTransfer *>(clientp);
  return t->stopping->load() || (t->cancel && t->cancel->load()) ? 1 : 0;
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

bool TBravikMap_FileHandlerWorker::Get(const QByteArray &url, const QString &user,
                                       const QString &password,
                                       const TBravikMapHttpSettings &s, QByteArray &body,
                                       int &code, QString &error) {
  code = -1;
  const QByteArray caFile = QFile::encodeName(s.CAFile);
  if (pEasy && caFile != baCAFile) {
    curl_easy_cleanup(pEasy);
    pEasy = nullptr;
  }
  baCAFile = caFile;
  if (pEasy)
    curl_easy_reset(pEasy); // keeps open connections for the next tile
  else if (!(pEasy = curl_easy_init())) {
    error = QStringLiteral("HTTP-Client kann nicht angelegt werden");
    return false;
  }
  CURL *e = pEasy;
  TTransfer transfer;
  transfer.maxBytes = s.MaxTileBytes;
  transfer.stopping = &pChannel->stopping;
  transfer.cancel = pCancel.get();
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
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, CancelWhenStopping);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.constData());
  // Time limits: connecting; the whole download; and a stall, i.e. less than one byte a second
  // over the response time-out (libcurl counts it in whole seconds).
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, s.TimeoutConnect)));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::max(1, s.TimeoutTotal)));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (s.TimeoutResponse + 999) / 1000)));
  // Answers that announce more than the limit are refused before their body comes.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(s.MaxTileBytes));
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

  const CURLcode result = curl_easy_perform(e);
  long status = 0;
  curl_off_t connectMicros = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectMicros);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  if (result != CURLE_OK) {
    const bool stalled = QByteArray(errorText).contains("too slow"); // only libcurl's text tells
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
      error = QStringLiteral("Antwort größer als %1 Bytes, verworfen").arg(s.MaxTileBytes);
    else if (result == CURLE_ABORTED_BY_CALLBACK)
      error = QStringLiteral("Abgebrochen");
    else if (result == CURLE_OPERATION_TIMEDOUT && stalled)
      error = QStringLiteral("Zeitüberschreitung beim Warten auf Daten");
    else if (result == CURLE_OPERATION_TIMEDOUT && connectMicros == 0)
      error = QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau");
    else if (result == CURLE_OPERATION_TIMEDOUT)
      error = QStringLiteral("Zeitüberschreitung: Kachel nicht innerhalb von %1 ms geladen").arg(s.TimeoutTotal);
    else
      error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
    return false;
  }
  body = std::move(transfer.body);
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
  QString decodeError;
  QImage image = DecodeTile(data, &decodeError);
  if (EndsWithPng(fi.FileLocal) && r.Job.TileInfo.IsValidTile()) {
    if (image.isNull()) {
      qCDebug(lcTiles).noquote() << "### RESIZE TILE-ERROR " + decodeError;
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
  // Only bytes that decode as a tile are cached: an error page, a cut-off body or a picture of
  // another kind would otherwise be served from the cache forever.
  if (!image.isNull()) {
    if (!local.isEmpty())
      SaveFileAtomic(local, data, &r.Error);
    if (!server.isEmpty())
      SaveFileAtomic(server, data, &r.Error);
  } else {
    r.Error = QStringLiteral("Antwort ist keine Kachel, nicht zwischengespeichert: ") + decodeError;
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
  std::lock_guard<std::mutex> guard(pChannel->lock);
  bCompleted = true;
  if (TBravikMap_FileHandler *handler = pChannel->handler)
    QMetaObject::invokeMethod(
        handler, [handler, worker = this, r] { handler->JobFinished(worker, r); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Handler (GUI thread)

struct TBravikMap_FileHandler::WorkerSlot {
  QThread *thread = nullptr;                      // owned by the slot while it is in `workers`
  TBravikMap_FileHandlerWorker *worker = nullptr; // deleted in its thread when that ends
  bool busy = false;
  TTileInfo tile;                            // of the job under way
  std::shared_ptr<std::atomic<bool>> cancel; // set when the host no longer wants that tile
};

TBravikMap_FileHandler::TBravikMap_FileHandler(QObject *AOwner)
    : QObject(AOwner), pChannel(std::make_shared<TChannel>()) {
  pChannel->handler = this;
  // The HTTP library's process-wide set-up must run before any worker thread uses it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TBravikMap_FileHandler::~TBravikMap_FileHandler() {
  // From here on no result reaches this object (results already posted go with it), and
  // downloads under way are cancelled.
  {
    std::lock_guard<std::mutex> guard(pChannel->lock);
    pChannel->handler = nullptr;
  }
  pChannel->stopping.store(true);
  for (auto &slot : workers) {
    if (slot->busy) {
      // Possibly blocked in a read from a hung share: not waited for. The thread ends when its
      // job does and then frees itself; the worker keeps the channel alive meanwhile.
      QThread *thread = slot->thread;
      connect(thread, &QThread::finished, thread, &QObject::deleteLater);
      thread->quit();
      slot->thread = nullptr;
    } else {
      slot->thread->quit();
    }
  }
  for (auto &slot : workers)
    if (slot->thread) {
      slot->thread->wait();
      delete slot->thread;
    }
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

TBravikMap_FileHandler::WorkerSlot &TBravikMap_FileHandler::IdleWorker() {
  for (auto &slot : workers)
    if (!slot->busy) {
      slot->busy = true;
      return *slot;
    }
  auto slot = std::make_unique<WorkerSlot>();
  slot->thread = new QThread;
  slot->thread->setObjectName(QStringLiteral("Kachel-Worker"));
  slot->worker = new TBravikMap_FileHandlerWorker(pChannel);
  slot->worker->moveToThread(slot->thread);
  connect(slot->thread, &QThread::finished, slot->worker, &QObject::deleteLater);
  // Reading and decoding tiles gives way to the viewer and the window: at an alarm the page
  // and the map share a station PC's few cores, and the page must not wait for map tiles.
  connect(slot->thread, &QThread::started, [] { LowerThreadPriority(); });
  slot->thread->start();
  slot->busy = true;
  workers.push_back(std::move(slot));
  return *workers.back();
}

bool TBravikMap_FileHandler::Wanted(const TTileInfo &tile) const {
  if (!TileWanted)
    return true;
  try {
    return TileWanted(tile);
  } catch (...) {
    return true; // a host that cannot tell keeps its tiles
  }
}

void TBravikMap_FileHandler::DropUnwanted() {
  if (!TileWanted)
    return;
  std::erase_if(queue, [this](const TTileFileInfo &job) { return !Wanted(job.TileInfo); });
  for (auto &slot : workers)
    if (slot->busy && slot->cancel && !slot->cancel->load() && !Wanted(slot->tile))
      slot->cancel->store(true);
}

void TBravikMap_FileHandler::Dispatch() {
  DropUnwanted();
  while (iSessionsAktiv < SessionsMax && !queue.empty()) {
    const TTileFileInfo job = queue.front();
    queue.pop_front();
    const TBravikMapHttpSettings s = HttpSettings();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    WorkerSlot &slot = IdleWorker();
    slot.tile = job.TileInfo;
    slot.cancel = cancel;
    TBravikMap_FileHandlerWorker *w = slot.worker;
    QMetaObject::invokeMethod(w, [w, job, s, cancel] { w->Run(job, s, cancel); }, Qt::QueuedConnection);
    ++iSessionsAktiv;
    FireStatusUpdate();
  }
  FireStatusUpdate();
}

void TBravikMap_FileHandler::JobFinished(TBravikMap_FileHandlerWorker *worker,
                                         const TBravikMap_FileHandlerJobResult &result) {
  for (auto &slot : workers)
    if (slot->worker == worker) {
      slot->busy = false;
      slot->cancel.reset();
    }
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
