// Tile file handler against a real loopback tile server and real cache folders.
#include "BravikMap.FileHandler.h"
#include "BravikSys.Exceptions.h"
#include "PngForge.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace BravikMapFileHandler;

namespace {

void WriteFile(const QString &name, const QByteArray &data) {
  QDir().mkpath(QFileInfo(name).absolutePath());
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}


bool WaitIdle(TBravikMap_FileHandler &h, int ms = 10000) {
  return testutil::WaitUntil([&] { return h.SessionsAktiv() == 0 && h.SessionsQueue() == 0; }, ms);
}

// Collects the handler's diagnostic lines (written from the worker threads) while it lives.
class DiagnosticsCapture {
public:
  DiagnosticsCapture() {
    Lines().clear();
    QLoggingCategory::setFilterRules("wachtafel.tiles.debug=true");
    previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
      QMutexLocker lock(&Lock());
      Lines().append(m);
    });
  }
  ~DiagnosticsCapture() {
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
  }
  QStringList Filter(const QString &part) const {
    QMutexLocker lock(&Lock());
    return Lines().filter(part);
  }

private:
  static QStringList &Lines() {
    static QStringList lines;
    return lines;
  }
  static QMutex &Lock() {
    static QMutex m;
    return m;
  }
  QtMessageHandler previous = nullptr;
};

QByteArray Encoded(const QImage &image, const char *format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A handler whose delivered tiles are collected.
class FileHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    handler = std::make_unique<TBravikMap_FileHandler>();
    handler->OnFinishedPNGImage = [this](TBravikMap_FileHandler *, const TTileInfo &t,
                                         const QImage &img) {
      delivered.append({t, img.copy()});
    };
    handler->OnFinished = [this](TBravikMap_FileHandler *, const TFileInfo &, const TTileInfo &) {
      ++finished;
    };
  }

  QString Local(int z, int x, int y) const {
    return dir.filePath(QStringLiteral("lokal/%1/%2/%3.png").arg(z).arg(x).arg(y));
  }
  QString Server(int z, int x, int y) const {
    return dir.filePath(QStringLiteral("server/%1/%2/%3.png").arg(z).arg(x).arg(y));
  }
  QString Url(const QString &kind, int z, int x, int y) const {
    return server.BaseUrl() + QStringLiteral("/%1/%2/%3/%4.png").arg(kind).arg(z).arg(x).arg(y);
  }
  void Load(const QString &kind, int z, int x, int y, bool withServerCache = false) {
    handler->StartLoadFile(TFileInfo(Local(z, x, y), withServerCache ? Server(z, x, y) : QString(),
                                     kind.isEmpty() ? QString() : Url(kind, z, x, y)),
                           TTileInfo(-10, z, x, y));
  }

  struct Delivery {
    TTileInfo tile;
    QImage image;
  };
  QTemporaryDir dir;
  TileServer server;
  std::unique_ptr<TBravikMap_FileHandler> handler;
  QList<Delivery> delivered;
  int finished = 0;
};

} // namespace

TEST(FileHandlerParts, FormatTileTemplate) {
  struct Case {
    const char *tmpl, *expected;
  } cases[] = {
      {"%d/%d/%d.png", "18/137270/88700.png"},
      {"%d\\%d\\%d.png", "18\\137270\\88700.png"},
      {"https://h/%d/%d/%d.png?k=%%", "https://h/18/137270/88700.png?k=%"},
      // other "%" sequences (URL escapes of a WMS template) stay as they are
      {"https://h/wms?srs=EPSG%3A3857&bbox={bbox}/%d/%d/%d.png",
       "https://h/wms?srs=EPSG%3A3857&bbox={bbox}/18/137270/88700.png"},
      {"%s%d%d%d%d%", "%s1813727088700%d%"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FormatTileTemplate(QString::fromLatin1(c.tmpl), 18, 137270, 88700),
              QString::fromLatin1(c.expected))
        << c.tmpl;
}

TEST(FileHandlerParts, SplitURLCredentials) {
  struct Case {
    const char *url, *rest, *user, *password;
  } cases[] = {
      {"https://karte:geheim@wms.example/wms?x=1", "https://wms.example/wms?x=1", "karte", "geheim"},
      {"http://u:p:q@h:8080/a", "http://h:8080/a", "u", "p:q"},
      {"http://nur@h/a", "http://h/a", "nur", ""},
      {"http://h/wms?mail=a@b", "http://h/wms?mail=a@b", "", ""}, // "@" of the query
      {"http://h", "http://h", "", ""},
      {"ohne-schema@h/x", "ohne-schema@h/x", "", ""},
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    QString user = "x", password = "y";
    EXPECT_EQ(SplitURLCredentials(QString::fromLatin1(c.url), user, password),
              QString::fromLatin1(c.rest))
        << c.url;
    EXPECT_EQ(user, QString::fromLatin1(c.user)) << c.url;
    EXPECT_EQ(password, QString::fromLatin1(c.password)) << c.url;
  }
}

TEST(FileHandlerParts, SaveFileAtomicWritesWholeFilesOrReportsWhy) {
  QTemporaryDir dir;
  // Missing folders are created; an existing file is replaced as a whole.
  const QString tile = dir.filePath(QStringLiteral("15/17300/11000.png"));
  QString error;
  ASSERT_TRUE(SaveFileAtomic(tile, QByteArray(5000, 'a'), &error)) << error.toStdString();
  ASSERT_TRUE(SaveFileAtomic(tile, QByteArrayLiteral("neu"), &error)) << error.toStdString();
  EXPECT_EQ(testutil::ReadAll(tile), QByteArrayLiteral("neu"));
  // A folder that cannot be created (a file stands in its place): error, nothing written.
  WriteFile(dir.filePath(QStringLiteral("blockiert")), "x");
  const QString blocked = dir.filePath(QStringLiteral("blockiert/1/2.png"));
  EXPECT_FALSE(SaveFileAtomic(blocked, QByteArrayLiteral("png"), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Ordner ")) && error.endsWith(QStringLiteral(" kann nicht angelegt werden")))
      << error.toStdString();
  // A target that is a folder: the rename fails and the temporary file is removed.
  QDir().mkpath(dir.filePath(QStringLiteral("ordner.png")));
  EXPECT_FALSE(SaveFileAtomic(dir.filePath(QStringLiteral("ordner.png")), QByteArrayLiteral("png"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("kann nicht geschrieben werden"))) << error.toStdString();
  // no temporary file is left anywhere
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"blockiert"});
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("15/17300"))).entryList(QDir::Files), QStringList{"11000.png"});
}

TEST(FileHandlerParts, ToInfoStringAndTileIdentity) {
  EXPECT_EQ(TFileInfo("/c/1.png", "/s/1.png", "http://h/1.png").ToInfoString(),
            QStringLiteral("URL: http://h/1.png CacheServer: /s/1.png CacheLokal: /c/1.png"));
  EXPECT_EQ(TFileInfo("/c/1.png", "", "").ToInfoString(), QStringLiteral(" CacheLokal: /c/1.png"));
  EXPECT_FALSE(TTileInfo().IsValidTile());
  EXPECT_FALSE(TTileInfo(-10, 3, -1, 2).IsValidTile());
  EXPECT_TRUE(TTileInfo(-10, 3, 0, 2).IsValidTile());
}

TEST_F(FileHandlerTest, LocalHitNeverTouchesTheNetwork) {
  const QByteArray png = TileServer::PngBytes(TileServer::TileImage(5, 1, 2));
  WriteFile(Local(5, 1, 2), png);
  // even a server cache and a URL are there, the local file wins
  WriteFile(Server(5, 1, 2), TileServer::PngBytes(TileServer::TileImage(5, 9, 9)));
  Load("tiles", 5, 1, 2, true);
  ASSERT_TRUE(WaitIdle(*handler));

  EXPECT_EQ(server.RequestCount(), 0);
  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].tile, TTileInfo(-10, 5, 1, 2));
  EXPECT_EQ(delivered[0].image.convertToFormat(QImage::Format_RGB32),
            TileServer::TileImage(5, 1, 2));
  EXPECT_EQ(handler->Statistics().numSrcLokal, 1);
  EXPECT_EQ(handler->Statistics().sizeSrcLokal, png.size());
}

TEST_F(FileHandlerTest, ServerCacheHitIsCopiedToTheLocalCache) {
  const QByteArray png = TileServer::PngBytes(TileServer::TileImage(6, 3, 4));
  WriteFile(Server(6, 3, 4), png);
  Load("tiles", 6, 3, 4, true);
  ASSERT_TRUE(WaitIdle(*handler));

  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_EQ(testutil::ReadAll(Local(6, 3, 4)), png);
  EXPECT_EQ(delivered.size(), 1);
  EXPECT_EQ(handler->Statistics().numSrcServer, 1);
  EXPECT_EQ(handler->Statistics().sizeSrcServer, png.size());
}

TEST_F(FileHandlerTest, DownloadFillsBothCachesAndNamesTheProduct) {
  Load("tiles", 7, 10, 20, true);
  ASSERT_TRUE(WaitIdle(*handler));

  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(server.Requests()[0].path, QStringLiteral("/tiles/7/10/20.png"));
  EXPECT_TRUE(server.Requests()[0].userAgent.startsWith("Wachtafel/"));
  const QImage expected = TileServer::TileImage(7, 10, 20);
  EXPECT_EQ(QImage(Local(7, 10, 20)).convertToFormat(QImage::Format_RGB32), expected);
  EXPECT_EQ(QImage(Server(7, 10, 20)).convertToFormat(QImage::Format_RGB32), expected);
  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].image.convertToFormat(QImage::Format_RGB32), expected);
  EXPECT_EQ(handler->Statistics().numSrcInternet, 1);
  EXPECT_EQ(handler->Statistics().sizeSrcInternet, testutil::ReadAll(Local(7, 10, 20)).size());
  // no temporary files are left beside the tile
  EXPECT_EQ(QDir(QFileInfo(Local(7, 10, 20)).absolutePath()).entryList(QDir::Files),
            QStringList{"20.png"});
}

TEST_F(FileHandlerTest, BrokenCacheFilesAreReplacedNotServed) {
  // a file cut off by a power failure and an error page saved by some other program
  WriteFile(Local(8, 1, 1), QByteArray());
  WriteFile(Local(8, 2, 2), "<html>Fehler</html>");
  WriteFile(Server(8, 2, 2), TileServer::PngBytes(TileServer::TileImage(8, 2, 2)).left(100));
  // and a picture far larger than any tile
  QImage huge(2048, 2048, QImage::Format_RGB32);
  huge.fill(Qt::gray);
  WriteFile(Local(8, 3, 3), TileServer::PngBytes(huge));
  Load("tiles", 8, 1, 1, true);
  Load("tiles", 8, 2, 2, true);
  Load("tiles", 8, 3, 3, true);
  ASSERT_TRUE(WaitIdle(*handler));

  EXPECT_EQ(server.RequestCount(), 3);
  EXPECT_EQ(handler->Statistics().numSrcInternet, 3);
  EXPECT_EQ(delivered.size(), 3);
  for (const QPoint t : {QPoint(1, 1), QPoint(2, 2), QPoint(3, 3)}) {
    const QImage expected = TileServer::TileImage(8, t.x(), t.y());
    EXPECT_EQ(QImage(Local(8, t.x(), t.y())).convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_EQ(QImage(Server(8, t.x(), t.y())).convertToFormat(QImage::Format_RGB32), expected);
  }
}

TEST_F(FileHandlerTest, EleventhTileStartsWhenTheFirstFinishes) {
  int finishedWhenEleventhStarted = -1;
  handler->OnStatusUpdate = [&](TBravikMap_FileHandler *h) {
    if (finishedWhenEleventhStarted < 0 && h->SessionsQueue() == 0 && finished + h->SessionsAktiv() == 11)
      finishedWhenEleventhStarted = finished;
  };
  for (int i = 0; i < 11; ++i)
    Load("slow/300", 10, i, 0);
  EXPECT_EQ(handler->SessionsAktiv(), 10);
  EXPECT_EQ(handler->SessionsQueue(), 1);
  ASSERT_TRUE(WaitIdle(*handler));
  EXPECT_EQ(finishedWhenEleventhStarted, 1);
  EXPECT_EQ(delivered.size(), 11);
  EXPECT_EQ(server.RequestCount(), 11);
}

TEST_F(FileHandlerTest, CancelAllDropsQueuedAndReportsRunningJobs) {
  QList<QPair<int, int>> states;
  handler->OnStatusUpdate = [&](TBravikMap_FileHandler *h) {
    states.append({h->SessionsAktiv(), h->SessionsQueue()});
  };
  for (int i = 0; i < 15; ++i)
    Load("slow/300", 11, i, 0);
  ASSERT_EQ(handler->SessionsQueue(), 5);
  states.clear();
  handler->CancelAll();
  EXPECT_EQ(handler->SessionsQueue(), 0);
  EXPECT_EQ(handler->SessionsAktiv(), 10);
  ASSERT_EQ(states.size(), 1); // CancelAll reports the new state
  EXPECT_EQ(states[0], qMakePair(10, 0));

  ASSERT_TRUE(WaitIdle(*handler));
  EXPECT_EQ(delivered.size(), 10);
  EXPECT_EQ(finished, 10);
  EXPECT_EQ(server.RequestCount(), 10);
  EXPECT_EQ(states.last(), qMakePair(0, 0));
}

// Regression: with a hanging tile server the tiles of a new view, all in the local cache, waited
// behind every job of the views before it (first in, first out).
TEST_F(FileHandlerTest, ANewViewsCachedTilesDoNotWaitBehindCellsThatLeftTheView) {
  // The server hangs far longer than the test may take, and so would every stale job.
  handler->TimeoutResponse = 300000;
  handler->TimeoutTotal = 300000;
  bool firstView = true; // first view: columns 0..39; second view: columns 1000..1015
  handler->TileWanted = [&](const TTileInfo &t) { return firstView == (t.PosX < 1000); };
  for (int x = 0; x < 40; ++x)
    Load("slow/300000", 14, x, 0);
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.RequestCount() == 10; }));
  ASSERT_EQ(handler->SessionsQueue(), 30);
  for (int x = 1000; x < 1016; ++x)
    WriteFile(Local(14, x, 0), TileServer::PngBytes(TileServer::TileImage(14, x, 0)));

  firstView = false;
  for (int x = 1000; x < 1016; ++x)
    Load("slow/300000", 14, x, 0);
  // A generous cap: behind the stale jobs the cached tiles would wait for the hanging server.
  ASSERT_TRUE(testutil::WaitUntil([&] { return delivered.size() == 16; }, 30000)) << delivered.size();
  for (const Delivery &d : delivered)
    EXPECT_GE(d.tile.PosX, 1000);
  // The queued stale jobs were dropped unstarted, the running ones cancelled and reported.
  ASSERT_TRUE(WaitIdle(*handler, 30000));
  EXPECT_EQ(finished, 10 + 16);
  EXPECT_EQ(server.RequestCount(), 10);
  EXPECT_EQ(handler->Statistics().numSrcLokal, 16);
  EXPECT_EQ(delivered.size(), 16);
}

// Regression: an error escaping a worker's job left Qt's event loop to deal with it (the program
// ended) and the job was never reported, so its worker stayed taken for good.
TEST(FileHandlerParts, AWorkersJobErrorIsReportedAndGoesNoFurther) {
  const struct {
    const char *name;
    std::function<void()> work;
    QString reported; // empty: the work succeeded, nothing reported
  } cases[] = {
      {"ok", [] {}, QString()},
      {"own error", [] { throw EOPXError(QStringLiteral("Kachel kaputt")); }, QStringLiteral("Kachel kaputt")},
      {"no memory", [] { throw std::bad_alloc(); }, QString::fromLatin1(std::bad_alloc().what())},
      {"not an exception class", [] { throw 42; }, QStringLiteral("unbekannter Fehler")},
  };
  for (const auto &c : cases) {
    QStringList reported;
    EXPECT_NO_THROW(RunGuarded(c.work, [&](const QString &e) { reported << e; })) << c.name;
    EXPECT_EQ(reported, c.reported.isEmpty() ? QStringList() : QStringList{c.reported}) << c.name;
    // a failing report does not escape either
    EXPECT_NO_THROW(RunGuarded(c.work, [](const QString &) { throw std::runtime_error("x"); })) << c.name;
  }
}

struct ResizeCase {
  const char *name;
  const char *kind;
  bool withIdentity;
  int width, height; // of the cached and delivered tile
};

class FileHandlerResize : public FileHandlerTest,
                          public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(FileHandlerResize, SquareTilesBecome256) {
  const ResizeCase &c = GetParam();
  const TFileInfo fi(Local(12, 5, 6), QString(), Url(c.kind, 12, 5, 6));
  if (c.withIdentity)
    handler->StartLoadFile(fi, TTileInfo(-10, 12, 5, 6));
  else
    handler->StartLoadFile(fi);
  ASSERT_TRUE(WaitIdle(*handler));

  const QImage cached(Local(12, 5, 6));
  ASSERT_FALSE(cached.isNull());
  EXPECT_EQ(cached.size(), QSize(c.width, c.height));
  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].image.size(), QSize(c.width, c.height));
  if (c.width == 256 && QByteArray(c.kind) == "big") {
    // the white box in the middle turned transparent, the coloured background did not
    const QRgb white = cached.pixel(70, 128);
    EXPECT_EQ(qAlpha(white), 0);
    const QRgb background = cached.pixel(20, 20);
    EXPECT_EQ(qAlpha(background), 255);
    EXPECT_NEAR(qRed(background), 0xC8, 2); // 5 + 6 is odd: the blue-grey background
    EXPECT_NEAR(qBlue(background), 0xF0, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileHandler, FileHandlerResize,
    ::testing::Values(ResizeCase{"Square512", "big", true, 256, 256},
                      ResizeCase{"NonSquare", "wide", true, 256, 512},
                      ResizeCase{"WithoutTileIdentity", "big", false, 512, 512},
                      ResizeCase{"Already256", "tiles", true, 256, 256}),
    [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
  const char *name;
  const char *kind; // empty: no URL at all
  TFileSource source;
};

class FileHandlerFailure : public FileHandlerTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileHandlerFailure, DeliversNothingAndFreesTheSlot) {
  const FailureCase &c = GetParam();
  handler->SessionsMax = 1;
  handler->TimeoutResponse = 300;
  Load(QString::fromLatin1(c.kind), 13, 1, 1, true);
  Load("tiles", 13, 2, 2); // waits for the only slot
  ASSERT_TRUE(WaitIdle(*handler));

  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].tile, TTileInfo(-10, 13, 2, 2));
  EXPECT_EQ(finished, 2);
  EXPECT_FALSE(QFileInfo::exists(Local(13, 1, 1)));
  EXPECT_FALSE(QFileInfo::exists(Server(13, 1, 1)));
  const auto &s = handler->Statistics();
  EXPECT_EQ(s.numSrcInternet, c.source == srcInternet ? 2 : 1);
  EXPECT_EQ(s.numSrcUnknown, c.source == srcUnknown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    FileHandler, FileHandlerFailure,
    ::testing::Values(FailureCase{"NotFound", "404", srcInternet},
                      FailureCase{"ErrorPageIsNotCached", "garbage", srcInternet},
                      FailureCase{"ResponseTimeout", "slow/1500", srcInternet},
                      FailureCase{"NoSourceAtAll", "", srcUnknown}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileHandlerTest, WmsUrlGetsBoxAndBasicAuthentication) {
  // the password never shows in the diagnostic output
  DiagnosticsCapture diagnostics;
  server.SetBasicAuth("karte", "geh:eim");
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  const QString uri = "http://karte:geh:eim@" + host + "/wms?SERVICE=WMS&BBOX={bbox}&/12/2200/1343.png";
  handler->StartLoadFile(TFileInfo(Local(12, 2200, 1343), QString(), uri),
                         TTileInfo(-10, 12, 2200, 1343));
  // the same without credentials is refused by the server
  handler->StartLoadFile(
      TFileInfo(Local(12, 2201, 1343), QString(),
                "http://" + host + "/wms?SERVICE=WMS&BBOX={bbox}&/12/2201/1343.png"),
      TTileInfo(-10, 12, 2201, 1343));
  ASSERT_TRUE(WaitIdle(*handler));

  ASSERT_EQ(server.RequestCount(), 2);
  const auto requests = server.Requests();
  const auto withAuth = requests[0].authorization.isEmpty() ? requests[1] : requests[0];
  EXPECT_EQ(withAuth.path, QStringLiteral("/wms?SERVICE=WMS&BBOX=13.359375,52.4827802220782,"
                                          "13.447265625,52.5362730414595&"));
  EXPECT_EQ(withAuth.authorization, "Basic " + QByteArray("karte:geh:eim").toBase64());
  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].tile.PosX, 2200);
  EXPECT_FALSE(QFileInfo::exists(Local(12, 2201, 1343)));

  ASSERT_FALSE(diagnostics.Filter("Source = INTERNET").isEmpty());
  EXPECT_FALSE(diagnostics.Filter("karte:***@").isEmpty());
  EXPECT_TRUE(diagnostics.Filter("geh:eim").isEmpty());
}

TEST_F(FileHandlerTest, AccessKeysInTheQueryNeverShowInTheDiagnostics) {
  DiagnosticsCapture diagnostics;
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  handler->StartLoadFile(
      TFileInfo(Local(12, 2200, 1343), QString(),
                "http://" + host + "/12/2200/1343.png?apikey=Geheim1&Access_Token=Geheim2&app_code=Geheim3&lang=de"),
      TTileInfo(-10, 12, 2200, 1343));
  ASSERT_TRUE(WaitIdle(*handler));
  ASSERT_EQ(server.RequestCount(), 1);
  // the server gets the keys, the diagnostics only their names
  EXPECT_TRUE(server.Requests()[0].path.contains("app_code=Geheim3"));
  const QStringList lines = diagnostics.Filter("Source = INTERNET");
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.join('\n').contains("apikey=***&Access_Token=***&app_code=***&lang=de"));
  EXPECT_TRUE(diagnostics.Filter("Geheim").isEmpty());
}

TEST_F(FileHandlerTest, DownloadsGoThroughTheProxyWithItsLogin) {
  server.SetProxyAuth("wache", "pr0xy");
  handler->ProxyServer = "127.0.0.1";
  handler->ProxyPort = server.Port();
  handler->ProxyUsername = "wache";
  handler->ProxyPassword = "pr0xy";
  handler->StartLoadFile(TFileInfo(Local(9, 4, 4), QString(), "http://kacheln.invalid/tiles/9/4/4.png"),
                         TTileInfo(-10, 9, 4, 4));
  ASSERT_TRUE(WaitIdle(*handler));

  ASSERT_EQ(delivered.size(), 1);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.isEmpty());
  EXPECT_EQ(requests.last().path, QStringLiteral("http://kacheln.invalid/tiles/9/4/4.png"));
  EXPECT_EQ(requests.last().proxyAuthorization, "Basic " + QByteArray("wache:pr0xy").toBase64());
}

// HTTPS on loopback with a self-signed certificate for 127.0.0.1: every GET gets a tile.
class TlsTileServer {
public:
  bool Start(const QString &dir) {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
      return false;
    certFile = dir + "/cert.pem";
    const QString keyFile = dir + "/key.pem";
    if (QProcess::execute(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                    keyFile, "-out", certFile, "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0)
      return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(certFile).value(0));
    QFile key(keyFile);
    key.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    server.setSslConfiguration(tls);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket *s = server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
          if (!s->readAll().contains("\r\n\r\n"))
            return;
          const QByteArray png = TileServer::PngBytes(TileServer::TileImage(1, 0, 0));
          s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                   QByteArray::number(png.size()) + "\r\n\r\n" + png);
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    return server.listen(QHostAddress::LocalHost, 0);
  }
  QString Url(int x) const {
    return QStringLiteral("https://127.0.0.1:%1/tiles/1/%2/0.png").arg(server.serverPort()).arg(x);
  }
  QSslServer server;
  QString certFile;
};

TEST_F(FileHandlerTest, TileServerCertificatesAreChecked) {
  TlsTileServer tls;
  if (!QSslSocket::supportsSsl() || !tls.Start(dir.path()))
    GTEST_SKIP() << "no TLS or no openssl";
  // unknown issuer: refused, nothing delivered or cached
  handler->StartLoadFile(TFileInfo(Local(1, 0, 0), QString(), tls.Url(0)), TTileInfo(-10, 1, 0, 0));
  ASSERT_TRUE(WaitIdle(*handler));
  EXPECT_TRUE(delivered.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Local(1, 0, 0)));

  // the same server once its certificate is named as a trusted CA file
  handler->CAFile = tls.certFile;
  handler->StartLoadFile(TFileInfo(Local(1, 1, 0), QString(), tls.Url(1)), TTileInfo(-10, 1, 1, 0));
  ASSERT_TRUE(WaitIdle(*handler));
  EXPECT_EQ(delivered.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(Local(1, 1, 0)));
}

TEST_F(FileHandlerTest, StatisticsPerSource) {
  const QByteArray local = TileServer::PngBytes(TileServer::TileImage(3, 0, 0));
  const QByteArray shared = TileServer::PngBytes(TileServer::TileImage(3, 1, 0));
  WriteFile(Local(3, 0, 0), local);
  WriteFile(Server(3, 1, 0), shared);
  Load("tiles", 3, 0, 0, true);
  Load("tiles", 3, 1, 0, true);
  Load("tiles", 3, 2, 0, true);
  Load("", 3, 3, 0, true);
  ASSERT_TRUE(WaitIdle(*handler));

  const auto &s = handler->Statistics();
  EXPECT_EQ(s.numSrcLokal, 1);
  EXPECT_EQ(s.sizeSrcLokal, local.size());
  EXPECT_EQ(s.numSrcServer, 1);
  EXPECT_EQ(s.sizeSrcServer, shared.size());
  EXPECT_EQ(s.numSrcInternet, 1);
  EXPECT_EQ(s.sizeSrcInternet, testutil::ReadAll(Local(3, 2, 0)).size());
  EXPECT_EQ(s.numSrcUnknown, 1);
  EXPECT_EQ(s.sizeSrcUnknown, 0);
  handler->ResetStatistics();
  EXPECT_EQ(handler->Statistics().numSrcLokal, 0);
}

TEST_F(FileHandlerTest, DestroyingWhileWorkersRunIsSafe) {
  for (int i = 0; i < 12; ++i)
    Load("slow/2000", 14, i, 0);
  ASSERT_EQ(handler->SessionsAktiv(), 10);
  handler.reset();
  // answers that were under way reach nobody
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered.size(), 0);
  EXPECT_EQ(finished, 0);
}

// What a tile server may answer: only PNG, JPEG and WebP of tile size become tiles. Other
// pictures (which Qt could decode, some of them with whole renderers behind them) and pictures
// too large for a tile are neither delivered nor cached.
struct FormatCase {
  const char *name;
  std::function<QByteArray()> body;
  bool isTile;
};

class FileHandlerFormats : public FileHandlerTest,
                           public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FileHandlerFormats, OnlyTilePicturesAreDeliveredAndCached) {
  const FormatCase &c = GetParam();
  const QByteArray body = c.body();
  ASSERT_FALSE(body.isEmpty());
  server.ServeBody(QStringLiteral("/antwort/16/1/2.png"), body);
  Load("antwort", 16, 1, 2, true);
  ASSERT_TRUE(WaitIdle(*handler));

  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(finished, 1);
  if (c.isTile) {
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].image.size(), QSize(256, 256));
    EXPECT_EQ(testutil::ReadAll(Local(16, 1, 2)), body);
    EXPECT_EQ(testutil::ReadAll(Server(16, 1, 2)), body);
  } else {
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Local(16, 1, 2)));
    EXPECT_FALSE(QFileInfo::exists(Server(16, 1, 2)));
  }
}

namespace {
QImage Tile() { return TileServer::TileImage(16, 1, 2); }
// A PNG whose header claims 60000 x 60000 pixels, with one row of data: a decoder that trusted
// the header would ask for gigabytes.
QByteArray PngClaimingHugeSize() {
  using namespace pngforge;
  return Signature() + Ihdr(60000, 60000, 2) + Idat(Zlib(QByteArray(1 + 3 * 60000, '\0'))) + Iend();
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    FileHandler, FileHandlerFormats,
    ::testing::Values(
        FormatCase{"Png", [] { return Encoded(Tile(), "PNG"); }, true},
        FormatCase{"PalettePng", [] { return Encoded(Tile().convertToFormat(QImage::Format_Indexed8), "PNG"); }, true},
        FormatCase{"Jpeg", [] { return Encoded(Tile(), "JPEG", 90); }, true},
        FormatCase{"WebP", [] { return Encoded(Tile(), "WEBP", 90); }, true},
        FormatCase{"Svg",
                   [] {
                     return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" "
                                       "height=\"256\"><rect width=\"256\" height=\"256\" "
                                       "fill=\"red\"/></svg>");
                   },
                   false},
        FormatCase{"Xpm", [] { return Encoded(Tile().convertToFormat(QImage::Format_Indexed8), "XPM"); }, false},
        FormatCase{"Bmp", [] { return Encoded(Tile(), "BMP"); }, false},
        FormatCase{"OversizedPng",
                   [] {
                     QImage big(2048, 2048, QImage::Format_RGB32);
                     big.fill(Qt::darkGreen);
                     return Encoded(big, "PNG");
                   },
                   false},
        FormatCase{"PngClaimingHugeSize", PngClaimingHugeSize, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Downloads that would never end or never fit: each ends by its own limit, delivers nothing,
// caches nothing and frees its slot for the next tile.
struct LimitCase {
  const char *name;
  const char *kind;
  int timeoutResponse, timeoutTotal; // ms; each case is ended by one of the limits only
  const char *reason;                // in the diagnostic line of the job
};
void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class FileHandlerLimits : public FileHandlerTest,
                          public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FileHandlerLimits, DownloadEndsByItsLimit) {
  const LimitCase &c = GetParam();
  // A valid tile followed by padding: only the size limit keeps it out of the cache.
  const QByteArray oversized = [] {
    QByteArray b = TileServer::PngBytes(TileServer::TileImage(17, 1, 1));
    return b + QByteArray(1024 * 1024 + 1 - b.size(), '\0');
  }();
  server.ServeBody(QStringLiteral("/gross/17/1/1.png"), oversized);
  server.ServeBody(QStringLiteral("/grossstueckweise/17/1/1.png"), oversized, true);
  DiagnosticsCapture diagnostics;
  handler->SessionsMax = 1;
  handler->TimeoutResponse = c.timeoutResponse;
  handler->TimeoutTotal = c.timeoutTotal;
  Load(QString::fromLatin1(c.kind), 17, 1, 1, true);
  Load("tiles", 17, 2, 2); // waits for the only slot
  ASSERT_TRUE(WaitIdle(*handler, 30000));

  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered[0].tile, TTileInfo(-10, 17, 2, 2));
  EXPECT_EQ(finished, 2);
  EXPECT_FALSE(QFileInfo::exists(Local(17, 1, 1)));
  EXPECT_FALSE(QFileInfo::exists(Server(17, 1, 1)));
  EXPECT_EQ(diagnostics.Filter(QString::fromUtf8(c.reason)).size(), 1)
      << diagnostics.Filter("### Job").join('\n').toStdString();
  EXPECT_EQ(diagnostics.Filter("### Job").size(), 1) << diagnostics.Filter("### Job").join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    FileHandler, FileHandlerLimits,
    ::testing::Values(
        LimitCase{"BodyOverCap", "gross", 5000, 60000, "Antwort größer als 1048576 Bytes"},
        LimitCase{"ChunkedBodyOverCap", "grossstueckweise", 5000, 60000, "Antwort größer als 1048576 Bytes"},
        // ten bytes a second never look like a stall
        LimitCase{"TrickleEndsAtDeadline", "trickle/100", 5000, 1500, "Kachel nicht innerhalb von 1500 ms geladen"},
        LimitCase{"StallEndsAtStallTimeout", "stall", 1000, 60000, "Zeitüberschreitung beim Warten auf Daten"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileHandlerTest, DestroyingDoesNotWaitForAWorkerBlockedInACacheRead) {
  // A FIFO as server cache file blocks the worker's read as a hung network share would.
  const QString fifo = Server(18, 5, 5);
  QDir().mkpath(QFileInfo(fifo).absolutePath());
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Load("", 18, 5, 5, true);
  // The write end opens only once the worker holds the read end; it then waits in read().
  int writer = -1;
  ASSERT_TRUE(testutil::WaitUntil([&] {
    writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  }));
  // Should the destructor wait for the worker, this releases it after a while, and says so.
  std::atomic<bool> released{false}, destroyed{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !destroyed; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!destroyed && !released.exchange(true))
      ::close(writer);
  });
  handler.reset();
  destroyed = true;
  watchdog.join();
  EXPECT_FALSE(released.load()) << "the destructor waited for the blocked worker";

  // The worker, released now, still finishes its job safely; its result reaches nobody.
  if (!released.exchange(true)) {
    const QByteArray png = TileServer::PngBytes(TileServer::TileImage(18, 5, 5));
    EXPECT_EQ(::write(writer, png.constData(), size_t(png.size())), png.size());
    ::close(writer);
  }
  EXPECT_TRUE(testutil::WaitUntil([&] { return QFileInfo::exists(Local(18, 5, 5)); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(delivered.isEmpty());
  EXPECT_EQ(finished, 0);
}
