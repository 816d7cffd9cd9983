// The downloader against the loopback tile server (HTTP, also as proxy) and a small HTTPS
// server with a throw-away certificate made here: progress events, HTTP errors, a slow server,
// size cap, credentials, proxy, certificate check and redirects.
#include "BravikMap.Downloader.h"
#include "BravikSys.Exceptions.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <memory>

namespace {

// HTTPS on loopback, answering in the GUI thread (the downloader's blocking form runs an event
// loop, so it is served while the test waits):
//   /ok                 200 "sicher"
//   /to-http?<url>      302 to <url>
constexpr const char *Body = "sicher";

class HttpsServer {
public:
  bool Start(const QString &certFile, const QString &keyFile) {
    QFile c(certFile), k(keyFile);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
      return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
    conf.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(conf);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
      while (QTcpSocket *s = server.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, buf] {
          buf->append(s->readAll());
          const int end = int(buf->indexOf("\r\n\r\n"));
          if (end < 0)
            return;
          const QByteArray path = buf->split(' ').value(1);
          QByteArray resp;
          if (path == "/ok")
            resp = QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n") + Body;
          else if (path.startsWith("/to-"))
            resp = "HTTP/1.1 302 Found\r\nLocation: " + path.mid(path.indexOf('?') + 1) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          else
            resp = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          s->write(resp);
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    return server.listen(QHostAddress::LocalHost, 0);
  }
  QString BaseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()); }

private:
  QSslServer server;
};

class DownloaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    certDir = new QTemporaryDir();
    // A throw-away self-signed certificate for 127.0.0.1.
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", certDir->filePath("key.pem"), "-out",
         certDir->filePath("cert.pem")});
    certOk = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
  }
  static void TearDownTestSuite() {
    delete certDir;
    certDir = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(certOk) << "openssl could not make a test certificate";
    ASSERT_TRUE(https.Start(certDir->filePath("cert.pem"), certDir->filePath("key.pem")));
    ASSERT_TRUE(tmp.isValid());
    dl = std::make_unique<TBravikMapDownloader>();
    dl->Deadline = 10000;
  }

  // The German message of a download that must fail.
  QString FailureOf(const QString &url) {
    QByteArray data;
    try {
      dl->StartDownload(url, &data);
    } catch (const EOPXError &e) {
      return e.Message();
    }
    return QStringLiteral("(kein Fehler)");
  }

  static inline QTemporaryDir *certDir = nullptr;
  static inline bool certOk = false;
  TileServer server;
  HttpsServer https;
  QTemporaryDir tmp;
  std::unique_ptr<TBravikMapDownloader> dl;
};

} // namespace

TEST_F(DownloaderTest, BodyWithProgressEvents) {
  TBravikMap_FileHandler handler;
  handler.UserAgent = QStringLiteral("Wachtafel-Test/1");
  dl->AssignSettings(handler);
  QList<qint64> begin, work;
  int ends = 0;
  dl->OnWorkBegin = [&](TBravikMapDownloader *s, TWorkMode m, qint64 max) {
    EXPECT_EQ(s, dl.get());
    EXPECT_EQ(m, wmRead);
    begin << max;
  };
  dl->OnWork = [&](TBravikMapDownloader *, TWorkMode, qint64 count, qint64 max) {
    work << count;
    EXPECT_EQ(max, begin.value(0));
  };
  dl->OnWorkEnd = [&](TBravikMapDownloader *, TWorkMode m) {
    EXPECT_EQ(m, wmRead);
    ++ends;
  };
  EXPECT_EQ(dl->DownloadStatus(), dlIdle);
  QByteArray data;
  ASSERT_TRUE(dl->StartDownload(server.BaseUrl() + "/tiles/3/1/2.png", &data));
  const QByteArray expected = TileServer::PngBytes(TileServer::TileImage(3, 1, 2));
  EXPECT_EQ(data, expected);
  EXPECT_EQ(begin, QList<qint64>{expected.size()});
  ASSERT_FALSE(work.isEmpty());
  EXPECT_EQ(work.last(), expected.size());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(dl->DownloadStatus(), dlFinished);
  EXPECT_EQ(server.Requests().last().userAgent, QByteArray("Wachtafel-Test/1"));
}

TEST_F(DownloaderTest, Failures) {
  struct Case {
    QString url;
    const char *message; // part of the error
    std::function<void()> setup;
  } cases[] = {
      {server.BaseUrl() + "/404/1/0/0.png", "HTTP-Fehler 404", {}},
      {server.BaseUrl() + "/slow/3000/1/0/0.png", "Zeitüberschreitung", [&] { dl->Deadline = 300; }},
      {server.BaseUrl() + "/tiles/1/0/0.png", "zu groß", [&] { dl->MaxSize = 100; }},
      {"file:///etc/passwd", "nur http und https", {}},
      {"ftp://127.0.0.1/x", "nur http und https", {}},
      {https.BaseUrl() + "/ok", "fehlgeschlagen", {}}, // self-signed: refused
      // a caller's progress callback that fails ends the download, it never reaches Qt
      {server.BaseUrl() + "/tiles/1/0/0.png", "Anzeige kaputt",
       [&] { dl->OnWork = [](TBravikMapDownloader *, TWorkMode, qint64, qint64) { throw std::runtime_error("Anzeige kaputt"); }; }},
  };
  for (const Case &c : cases) {
    dl->OnWork = nullptr;
    dl->Deadline = 10000;
    dl->MaxSize = 1 << 20;
    if (c.setup)
      c.setup();
    const QString msg = FailureOf(c.url);
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << c.url.toStdString() << ": " << msg.toStdString();
    EXPECT_NE(dl->DownloadStatus(), dlFinished);
    EXPECT_FALSE(dl->Running());
  }
}

TEST_F(DownloaderTest, CertificatesAndRedirects) {
  // With the certificate as extra CA file the server is trusted.
  dl->Settings.CAFile = certDir->filePath("cert.pem");
  QByteArray data;
  ASSERT_TRUE(dl->StartDownload(https.BaseUrl() + "/ok", &data));
  EXPECT_EQ(data, QByteArray(Body));
  // https -> https is followed; https -> http is refused before the http server sees anything.
  data.clear();
  ASSERT_TRUE(dl->StartDownload(https.BaseUrl() + "/to-https?" + https.BaseUrl() + "/ok", &data));
  EXPECT_EQ(data, QByteArray(Body));
  server.ClearRequests();
  EXPECT_TRUE(FailureOf(https.BaseUrl() + "/to-http?" + server.BaseUrl() + "/tiles/1/0/0.png")
                  .contains(QStringLiteral("von https auf http abgelehnt")));
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(DownloaderTest, CredentialsProxyAndFiles) {
  server.SetBasicAuth(QStringLiteral("karte"), QStringLiteral("geheim"));
  QByteArray data;
  const QString url = server.BaseUrl().replace("http://", "http://karte:geheim@") + "/wms?a=1";
  ASSERT_TRUE(dl->StartDownload(url, &data));
  EXPECT_EQ(server.Requests().last().path, QStringLiteral("/wms?a=1"));
  EXPECT_EQ(server.Requests().last().authorization, "Basic " + QByteArray("karte:geheim").toBase64());

  // Through the proxy settings of the tile handler.
  dl->Settings.ProxyServer = QStringLiteral("127.0.0.1");
  dl->Settings.ProxyPort = server.Port();
  data.clear();
  ASSERT_TRUE(dl->StartDownload(QStringLiteral("http://karten.example/tiles/2/1/1.png"), &data));
  EXPECT_EQ(server.Requests().last().path, QStringLiteral("http://karten.example/tiles/2/1/1.png"));
  dl->Settings.ProxyServer.clear();

  // Into a file: argument errors come before any network access.
  const QString existing = tmp.filePath("da.png");
  ASSERT_TRUE(testutil::WriteAll(existing, "x"));
  const int before = server.RequestCount();
  struct Case {
    QString src, dst;
    const char *message;
  } cases[] = {{"  ", tmp.filePath("a.png"), "Kein Quelldateiname angegeben"},
               {server.BaseUrl() + "/tiles/1/0/0.png", " ", "Kein Zieldateiname angegeben"},
               {server.BaseUrl() + "/tiles/1/0/0.png", existing, "Kein Zieldatei bereits vorhanden"}};
  for (const Case &c : cases) {
    try {
      dl->StartDownload(c.src, c.dst);
      ADD_FAILURE() << c.message;
    } catch (const EOPXError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
  }
  EXPECT_EQ(server.RequestCount(), before);
  EXPECT_THROW(dl->StartDownload(server.BaseUrl() + "/tiles/1/0/0.png", static_cast<QByteArray *>(nullptr)),
               EOPXError);
  const QString target = tmp.filePath("neu/ordner/kachel.png");
  ASSERT_TRUE(dl->StartDownload(server.BaseUrl() + "/tiles/1/0/0.png", target));
  EXPECT_EQ(testutil::ReadAll(target), TileServer::PngBytes(TileServer::TileImage(1, 0, 0)));
  // A failed download leaves no file.
  EXPECT_THROW(dl->StartDownload(server.BaseUrl() + "/404/1/0/0.png", tmp.filePath("nichts.png")), EOPXError);
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("nichts.png")));
}

TEST_F(DownloaderTest, AsynchronousFormReentryAndCancel) {
  // Asynchronous: returns at once, Finished carries the body.
  bool done = false;
  QByteArray got;
  QObject::connect(dl.get(), &TBravikMapDownloader::Finished, dl.get(),
                   [&](bool ok, const QByteArray &d, const QString &, bool) {
                     done = ok;
                     got = d;
                   });
  dl->Start(server.BaseUrl() + "/slow/200/1/0/0.png");
  EXPECT_TRUE(dl->Running());
  // A second download on the same downloader is refused while one runs, also from inside the
  // blocking form's event loop.
  QByteArray data;
  EXPECT_THROW(dl->StartDownload(server.BaseUrl() + "/tiles/1/0/0.png", &data), EOPXError);
  ASSERT_TRUE(testutil::WaitUntil([&] { return done; }, 10000));
  EXPECT_EQ(got, TileServer::PngBytes(TileServer::TileImage(1, 0, 0)));
  QObject::disconnect(dl.get(), &TBravikMapDownloader::Finished, dl.get(), nullptr);

  bool nestedRefused = false;
  dl->OnWorkBegin = [&](TBravikMapDownloader *s, TWorkMode, qint64) {
    QByteArray inner;
    try {
      s->StartDownload(server.BaseUrl() + "/tiles/1/0/0.png", &inner);
    } catch (const EOPXError &) {
      nestedRefused = true;
    }
  };
  ASSERT_TRUE(dl->StartDownload(server.BaseUrl() + "/tiles/2/0/0.png", &data));
  EXPECT_TRUE(nestedRefused);
  dl->OnWorkBegin = nullptr;

  // Cancelled: false, no error.
  QTimer::singleShot(100, dl.get(), [&] { dl->CancelDownload(); });
  data.clear();
  EXPECT_FALSE(dl->StartDownload(server.BaseUrl() + "/slow/3000/1/0/0.png", &data));
  EXPECT_TRUE(data.isEmpty());
}
