/*
 * Tests for the display's main window, each starting a real display in its own temporary
 * installation folder: the start state, keys, mouse and timers, settings from the settings file,
 * the view menu, the proxy, page images fetched from loopback servers, markup that must not run,
 * errors kept out of the event loop, interval limits, large pages, doctypes and views produced
 * against the connected test installation. The WindowTest fixture collects every message box text
 * through the platform hook, so tests can require that none opened. Evaluate and PlainTextOf turn
 * the web page's asynchronous callbacks into waits that give up after a deadline.
 */
#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "BravikMap.FileHandler.h"
#include "PlatformServices.h"
#include "opxmapcomponent.h"
#include "TestUtil.h"
#include "ConnectedInstall.h"
#include "OPXTestServer.h"
#include "TestDatabase.h"
#include "TileServer.h"
#include "ViewerSchemes.h"
#include "mdlwachtafel.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

using testutil::ReadAll;
using testutil::WaitUntil;

// The page's answers arrive later through callbacks, possibly only when the page is destroyed:
// each callback owns the holder of its answer, so a late answer never writes into a variable
// of a test that has moved on.
QVariant Evaluate(QWebEnginePage &page, const QString &script, int ms = 5000) {
  // On timeout the holder stays empty and value_or yields an invalid QVariant, which callers check
  // with isValid or read as 0.
  auto answer = std::make_shared<std::optional<QVariant>>();
  // ApplicationWorld runs the check in a script world of its own, apart from the page's scripts
  // but on the same DOM, so it shares no globals with the page.
  page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant &v) { *answer = v; });
  // The result of WaitUntil is ignored; a timeout shows up only as the empty holder below.
  WaitUntil([&] { return answer->has_value(); }, ms);
  return answer->value_or(QVariant());
}

// Same pattern for the page's visible text: an empty QString comes back when the text does not
// arrive within ms, 10 s by default.
QString PlainTextOf(QWebEnginePage &page, int ms = 10000) {
  auto answer = std::make_shared<std::optional<QString>>();
  page.toPlainText([answer](const QString &t) { *answer = t; });
  WaitUntil([&] { return answer->has_value(); }, ms);
  return answer->value_or(QString());
}

namespace {

// The exact HTML the window shows while there is no connection; two tests compare ShownHtml
// against it character for character.
const char *const kConnectingPage =
    "<h1>Verbinde zum OPX-Server</h1><p>Es besteht aktuell keine Verbindung zum OPX-Server.</p>";

// Fixture with a fresh temporary installation folder per test; the display is started only by
// StartWindow, so a test can write the settings file first.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Installed before any display starts, so message boxes opened during start are caught too.
    Platform::SetMessageHook([this](const QString &text) { messages << text; });
  }
  // Cleared at the end, so a display of a later test never appends to this fixture's list after it
  // is gone.
  void TearDown() override { Platform::SetMessageHook({}); }

  // Starts the display in dir; returns its window (the display is `app`).
  Tfrmmain *StartWindow() {
    // make_unique builds the new display before the assignment destroys the old one, so in loops
    // two displays briefly exist on the same folder.
    app = std::make_unique<TWachtafelApp>(dir.Path());
    app->ShowMain();
    return &app->Window();
  }
  // Reads the whole log afresh on each call, which lets tests poll it inside WaitUntil.
  QString Log() const { return QString::fromUtf8(ReadAll(dir.File(QStringLiteral("Monitor.log")))); }
  QString PlainText(Tfrmmain &w) { return PlainTextOf(*w.mainviewer->page()); }

  testutil::TempInstallDir dir;
  QStringList messages;
  std::unique_ptr<TWachtafelApp> app; // goes before the folder it runs in
};

// Without a database connection the display starts with no deployment ("-1"), the standard page
// main.txt and the connecting page; the 30 s check runs, the print timer is set to 10 s but idle,
// and the map panel has its default width of 450.
TEST_F(WindowTest, HeadlessStartWritesTheStartNoteAndShowsTheConnectingPage) {
  auto w = StartWindow();
  // The start note ends in "\r\n": log lines use CRLF endings.
  EXPECT_TRUE(Log().contains(QStringLiteral("| Hinweis   | Monitor wird gestartet, bitte warten...\r\n")));
  EXPECT_EQ(app->einsatznummer, QStringLiteral("-1"));
  EXPECT_EQ(w->main_name, dir.Path() + QStringLiteral("main.txt"));
  EXPECT_EQ(w->ShownHtml(), QString::fromUtf8(kConnectingPage));
  // ShownHtml is set at once, but the viewer renders asynchronously, hence the wait for its text.
  EXPECT_TRUE(WaitUntil([&] { return PlainText(*w).contains(QStringLiteral("Verbinde zum OPX-Server")); }, 20000));
  EXPECT_TRUE(QDir(dir.File(QStringLiteral("Logs"))).exists());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(w->toppanel->isVisible());
  EXPECT_FALSE(w->mappanel->isVisible());
  EXPECT_TRUE(app->Workflow().timer30->isActive());
  EXPECT_EQ(app->Workflow().timer30->interval(), 30000);
  EXPECT_TRUE(w->tastentimer->isActive());
  EXPECT_EQ(app->Workflow().printtimer->interval(), 10000);
  EXPECT_FALSE(app->Workflow().printtimer->isActive());
  EXPECT_EQ(w->mappanel->width(), 450);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("OPX Monitor"));
}

// The map takes its replacement pictures from the installation folder, and an error in one of
// its handlers lands in the display's log instead of only on the console.
TEST_F(WindowTest, MapErrorsGoIntoTheDisplaysLog) {
  // A file that is not a PNG, named like the map's loading picture under custom/, makes loading
  // that picture fail.
  ASSERT_TRUE(testutil::WriteAll(dir.File(QStringLiteral("custom/vivida_loading.png")), "kaputt"));
  auto w = StartWindow();
  w->mappanel->show();
  // Growing the shown map makes it draw, and the draw loads the replacement picture; the test then
  // waits for its name in Monitor.log.
  w->mapMain->resize(w->mapMain->width() + 300, w->mapMain->height() + 300);
  EXPECT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("vivida_loading")); }, 10000)) << Log().toStdString();
  EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowTest, EscapeClosesTheWindowAndStopsTheTimers) {
  auto w = StartWindow();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // A QWebEngineView takes keys through its focus proxy when it has one, so the Escape press goes
  // there; without one it goes to the window.
  QCoreApplication::sendEvent(w->mainviewer->focusProxy() ? w->mainviewer->focusProxy() : w, &esc);
  EXPECT_TRUE(w->bclose);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(app->Workflow().timer30->isActive());
  EXPECT_FALSE(w->tastentimer->isActive());
}

TEST_F(WindowTest, BeendenClosesTheWindow) {
  auto w = StartWindow();
  w->btn_opxweb_stop->click();
  EXPECT_TRUE(w->bclose);
  EXPECT_FALSE(w->isVisible());
}

// Monitorid=9 names a screen that does not exist: the window stays on the primary screen, a
// warning is logged and the display is not closed.
TEST_F(WindowTest, AScreenBeyondTheListStaysOnThePrimaryScreenWithAWarning) {
  dir.WriteIni("[Monitor]\r\nMonitorid=9\r\n");
  // The test needs exactly one screen; with more, the expected fallback could not be told apart.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  auto w = StartWindow();
  EXPECT_EQ(w->ScreenName(), QGuiApplication::primaryScreen()->name());
  EXPECT_TRUE(Log().contains(QStringLiteral("| Warnung   | Monitor 9 ist nicht vorhanden")));
  EXPECT_FALSE(w->bclose);
}

TEST_F(WindowTest, ALogThatCannotBeCreatedIsReportedAndTheDisplayGoesOn) {
  // The installation folder lies below a plain file, so no folder or file can be made there.
  testutil::WriteAll(dir.File(QStringLiteral("blocker")), "x");
  TWachtafelApp display(dir.File(QStringLiteral("blocker/wachtafel")));
  display.ShowMain();
  Tfrmmain *w = &display.Window();
  // The map's cache folder cannot be made there either. Neither opens a message box (a wall
  // display waited for a click on it): the status line says what matters most, and it starts.
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u' ').toStdString();
  // Both the log and the cache folder fail here; the status line names the log.
  EXPECT_EQ(w->StatusText(), QStringLiteral("Fehler: Das Logfile konnte nicht angelegt werden. Bitte starten Sie "
                                            "den Monitor mit Admin-Rechten."));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->ShownHtml(), QString::fromUtf8(kConnectingPage));
  EXPECT_FALSE(w->bclose);
}

// Titlecolor=255 as a colour value has 255 in its red part only, giving pure red; Breite=600 sets
// the panel width; Karte Interval=3 counts seconds (3000 ms); Defaultinterval=5000 is taken as
// milliseconds.
TEST_F(WindowTest, SettingsOfTheWindowAreApplied) {
  dir.WriteIni("[Left]\nTitlecolor=255\n[Karte]\nBreite=600\nInterval=3\n[Monitor]\nDefaultinterval=5000\n");
  auto w = StartWindow();
  EXPECT_EQ(w->statuslabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(w->mappanel->width(), 600);
  EXPECT_EQ(app->Workflow().printtimer->interval(), 3000);
  EXPECT_EQ(app->Workflow().timer30->interval(), 5000);
}

TEST_F(WindowTest, OnlyExactlyOneSwitchesTheMapToGreyScale) {
  const struct {
    const char *value;
    bool grey;
  } cases[] = {{"1", true}, {"true", false}, {"0", false}, {" 1 ", true}, {"01", false}};
  for (const auto &c : cases) {
    dir.WriteIni(QByteArray("[Karte]\nGraustufen=") + c.value + "\n");
    // A display per case, destroyed at the end of each pass; ShowMain is not needed to read the
    // setting.
    TWachtafelApp display(dir.Path());
    EXPECT_EQ(display.Window().mapMain->Grayscale(), c.grey) << c.value;
  }
}

// The title bar needs two moves near the top: the first only starts ausblendtimer, the second
// shows the bar; when the timer fires the bar hides and the timer stops, unless the bar is pinned.
TEST_F(WindowTest, TitleBarShowsNearTheTopHidesAfterTheTimerUnlessPinned) {
  auto w = StartWindow();
  auto move = [&](int y) {
    QMouseEvent ev(QEvent::MouseMove, QPointF(10, y), QPointF(10, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
  };
  move(50); // starts the timer only
  EXPECT_TRUE(w->ausblendtimer->isActive());
  EXPECT_FALSE(w->toppanel->isVisible());
  // At y=500 the pointer is too far down to show the bar.
  move(500); // too far down
  EXPECT_FALSE(w->toppanel->isVisible());
  move(50);
  EXPECT_TRUE(w->toppanel->isVisible());
  // Up to 6 s for ausblendtimer to fire and hide the bar.
  EXPECT_TRUE(WaitUntil([&] { return !w->toppanel->isVisible(); }, 6000));
  EXPECT_FALSE(w->ausblendtimer->isActive());

  move(10);
  move(10);
  // Pinning swaps btndown for btnup.
  w->btndown->click();
  EXPECT_TRUE(w->btnup->isVisible());
  EXPECT_FALSE(w->btndown->isVisible());
  // The handler is then called directly, as a timeout would, instead of waiting for the timer.
  w->ausblendtimer->setInterval(10);
  w->OnAusblendTimer();
  EXPECT_TRUE(w->toppanel->isVisible()) << "a pinned bar stays";
  w->btnup->click();
  EXPECT_TRUE(w->btndown->isVisible());
}

// Traced from the cases: Supress=1 presses NumLock once per tick; Onlyalarm=1 presses once only
// while a deployment is shown (not "-1"); both together with a deployment give two presses.
TEST_F(WindowTest, KeepAwakePressesNumLockAsConfigured) {
  struct Case {
    const char *ini;
    const char *einsatz;
    int presses;
  } cases[] = {
      {"", "-1", 0},
      {"[Screensaver]\nSupress=1\n", "-1", 1},
      {"[Screensaver]\nOnlyalarm=1\n", "-1", 0},
      {"[Screensaver]\nOnlyalarm=1\n", "4711", 1},
      {"[Screensaver]\nSupress=1\nOnlyalarm=1\n", "4711", 2},
  };
  for (const Case &c : cases) {
    dir.WriteIni(c.ini);
    auto w = StartWindow();
    // Set after start, so the next tick sees a deployment without a database.
    app->einsatznummer = QString::fromLatin1(c.einsatz);
    // The platform's press counter runs on across cases, so only the difference is compared.
    const int before = Platform::NumLockPressCount();
    // Called directly for one tick instead of waiting for tastentimer.
    w->OnTastenTimer();
    EXPECT_EQ(Platform::NumLockPressCount() - before, c.presses) << c.ini << " " << c.einsatz;
  }
}

// The view menu's entries, in order, with captions and visibility; hidden entries stay in the menu
// and still react to ChooseView.
TEST_F(WindowTest, ViewMenuEntriesCaptionsAndVisibility) {
  auto w = StartWindow();
  struct Entry {
    const char *name;
    const char *caption;
    bool visible;
  } expected[] = {
      {"StandardAnsicht1", "Standard-Ansicht", true},
      {"Dashboard1", "Dashboard", false},
      {"Infomonitorallgemein1", "Infomonitor Allgemein", false},
      {"KEZAnsicht1", "Infomonitor Einsätze nach Ortsteilen", true},
      {"InfomonitorKEZmitOrtsteilen1", "Infomonitor Einsätze nach Orten", true},
      {"InfomonitorSandienst1", "Infomonitor Sandienst", true},
      {"InfomonitorUnwetterlage1", "Infomonitor Unwetterlage", true},
      {"Letzte7Einstze1", "Letzte 8 Einsätze", true},
      {"StatusbersichtZOVidoduzu1", "Statusübersicht ZOVidoduzu", true},
      {"Karteausblenden1", "Karte ausblenden", false},
      {"Probealarm1", "Probealarm", true},
      {"LetzteAlarme1", "Letzte Alarme", true},
  };
  QStringList order;
  for (QAction *a : w->PopupMenu1->actions())
    order << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  QStringList want;
  for (const Entry &e : expected) {
    want << QString::fromLatin1(e.name);
    auto *a = w->PopupMenu1->findChild<QAction *>(QString::fromLatin1(e.name));
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(e.caption));
    EXPECT_EQ(a->isVisible(), e.visible) << e.name;
  }
  // Each index counts the separators inserted before it: after the first insert, 10 falls before
  // "Karteausblenden1" and then 12 before "Probealarm1", giving separators after the standard
  // view, before "Karte ausblenden" and after it.
  want.insert(1, QStringLiteral("-"));
  want.insert(10, QStringLiteral("-"));
  want.insert(12, QStringLiteral("-"));
  EXPECT_EQ(order, want);
  EXPECT_EQ(w->AdvMetroButton2->text(), QStringLiteral("Ansicht wählen"));

  for (const char *entry : {"Letzte7Einstze1", "StandardAnsicht1"})
    ASSERT_TRUE(w->ChooseView(QString::fromLatin1(entry)));
  EXPECT_EQ(w->main_name, dir.Path() + QStringLiteral("main.txt"));
  // Per the expected message, this hidden entry does nothing; the page stays main.txt.
  w->ChooseView(QStringLiteral("Infomonitorallgemein1"));
  EXPECT_EQ(w->main_name, dir.Path() + QStringLiteral("main.txt")) << "no action";
  w->mappanel->show();
  // "Karteausblenden1" hides a shown map panel although its menu entry is hidden.
  w->ChooseView(QStringLiteral("Karteausblenden1"));
  EXPECT_FALSE(w->mappanel->isVisible());
}

// A proxy user without a server changes nothing, neither for the window's https client nor for the
// tile handler; with a server both get the same HTTP proxy with its credentials, the tile
// handler's limits are set, and the password never reaches the log.
TEST_F(WindowTest, ProxySettings) {
  {
    dir.WriteIni("[Proxy]\nUser=hans\nPasswort=geheim\n");
    auto w = StartWindow();
    EXPECT_EQ(app->https()->proxy().type(), QNetworkProxy::DefaultProxy) << "a user without a server has no effect";
    const TBravikMap_FileHandler *tiles = w->mapMain->FileHandler();
    EXPECT_TRUE(tiles->ProxyServer.isEmpty());
    EXPECT_TRUE(tiles->ProxyUsername.isEmpty());
    // A default-constructed handler gives the values the tile handler must keep.
    EXPECT_EQ(tiles->TimeoutConnect, TBravikMap_FileHandler().TimeoutConnect) << "handler keeps its own defaults";
    EXPECT_TRUE(tiles->UserAgent.startsWith(QStringLiteral("Wachtafel/")));
  }
  {
    dir.WriteIni("[Proxy]\nServer=proxy.wache.local\nPort=3128\nUser=hans\nPasswort=geheim\n");
    // StartWindow replaces the display of the first block with one reading the new settings.
    auto w = StartWindow();
    const QNetworkProxy p = app->https()->proxy();
    EXPECT_EQ(p.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(p.hostName(), QStringLiteral("proxy.wache.local"));
    EXPECT_EQ(p.port(), 3128);
    EXPECT_EQ(p.user(), QStringLiteral("hans"));
    EXPECT_EQ(p.password(), QStringLiteral("geheim"));
    const TBravikMap_FileHandler *tiles = w->mapMain->FileHandler();
    EXPECT_EQ(tiles->SessionsMax, 10);
    EXPECT_EQ(tiles->ProxyServer, QStringLiteral("proxy.wache.local"));
    EXPECT_EQ(tiles->ProxyPort, 3128);
    EXPECT_EQ(tiles->ProxyUsername, QStringLiteral("hans"));
    EXPECT_EQ(tiles->ProxyPassword, QStringLiteral("geheim"));
    EXPECT_EQ(tiles->TimeoutConnect, 2000);
    EXPECT_EQ(tiles->TimeoutResponse, 2000);
    EXPECT_FALSE(Log().contains(QStringLiteral("geheim")));
  }
}

// An HTTP server on loopback for page images, or with a TLS configuration an HTTPS server.
// "/gross.png" sends a body above the image cap, "/langsam.png" one byte every 100 ms for ever,
// "/umleitung.png" redirects to `redirectTo`, everything else is a 2 x 3 PNG. Records the path and
// User-Agent of every request.
class PngServer : public QObject {
public:
  // The scheme follows from whether a TLS configuration is given; QSslServer derives from
  // QTcpServer, so one pointer holds either kind.
  explicit PngServer(const QSslConfiguration &tls = QSslConfiguration(), const QString &host = QStringLiteral("127.0.0.1"))
      : sScheme(tls.isNull() ? QStringLiteral("http") : QStringLiteral("https")), sHost(host) {
    if (tls.isNull()) {
      server = std::make_unique<QTcpServer>();
    } else {
      auto ssl = std::make_unique<QSslServer>();
      ssl->setSslConfiguration(tls);
      server = std::move(ssl);
    }
    // listen without a port lets the system pick a free one, which serverPort reports.
    server->listen(QHostAddress(host));
    // Connected through the QTcpServer base, so the same code serves plain and TLS sockets.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket *s = server->nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // One buffer shared by all sockets collects bytes until the blank line that ends the
          // request head; earlier chunks just return.
          head += s->readAll();
          if (!head.contains("\r\n\r\n"))
            return;
          const QList<QByteArray> lines = head.split('\n');
          head.clear();
          // A request line such as "GET /bild.png HTTP/1.1" gives "/bild.png"; value returns an
          // empty array when a part is missing.
          const QByteArray path = lines.value(0).split(' ').value(1);
          paths << QString::fromLatin1(path);
          for (const QByteArray &l : lines)
            if (l.toLower().startsWith("user-agent:"))
              userAgent = QString::fromLatin1(l.mid(11).trimmed());
          Answer(s, path);
        });
      }
    });
  }
  quint16 serverPort() const { return server->serverPort(); }
  QString Url(const char *path) const {
    // The first arg fills %1 and %2, the next ones %3 and %4: scheme, host, port and path joined
    // into one address.
    return QStringLiteral("%1://%2:%3%4").arg(sScheme, sHost).arg(serverPort()).arg(QLatin1String(path));
  }
  int Requests() const { return int(paths.size()); }

  // The paths of all requests in order of arrival; userAgent keeps only the last one seen.
  QStringList paths;
  QString userAgent;
  QString redirectTo;

private:
  void Answer(QTcpSocket *s, const QByteArray &path) {
    if (path == "/umleitung.png") {
      // The Location header is whatever redirectTo holds when the request arrives.
      s->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo.toLatin1() +
               "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      s->disconnectFromHost();
      return;
    }
    if (path == "/gross.png") {
      // 3 MiB of body, above the 2097152-byte cap the size test expects in its error line.
      const QByteArray body(3 * 1024 * 1024, 'x');
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body);
      s->disconnectFromHost();
      return;
    }
    if (path == "/langsam.png") {
      // 100000 bytes are announced, but at one byte every 100 ms the body would take 10000 s;
      // without "Connection: close" the socket stays open, and the timer, a child of the socket,
      // ends with it.
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
      auto *drip = new QTimer(s);
      connect(drip, &QTimer::timeout, s, [s] { s->write("x"); });
      drip->start(100);
      return;
    }
    // A 2 x 3 picture, so a shown image has a naturalWidth of 2.
    QImage img(2, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QByteArray png = TileServer::PngBytes(img);
    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(png.size()) + "\r\n\r\n" + png);
    s->disconnectFromHost();
  }
  QString sScheme;
  QString sHost;
  std::unique_ptr<QTcpServer> server;
  QByteArray head;
};

// The throw-away server certificate of the test database (made for its loopback address by
// scripts/db.sh), used by the HTTPS image server.
QSslConfiguration TestServerTls() {
  // The certificate folder comes from WACHTAFEL_DB_STATE; the first certificate in the file is
  // used.
  const QString tls = qEnvironmentVariable("WACHTAFEL_DB_STATE") + QStringLiteral("/tls/");
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  c.setLocalCertificate(QSslCertificate::fromPath(tls + QStringLiteral("server-cert.pem")).value(0));
  QFile key(tls + QStringLiteral("server-key.pem"));
  if (key.open(QIODevice::ReadOnly))
    c.setPrivateKey(QSslKey(&key, QSsl::Rsa));
  // VerifyNone: the server asks clients for no certificate of their own.
  c.setPeerVerifyMode(QSslSocket::VerifyNone);
  return c;
}

// One image from the loopback server and one from a port that was bound and closed again, so its
// download fails and is logged.
TEST_F(WindowTest, HttpImagesOfPagesComeThroughTheWindowsClient) {
  PngServer server;
  auto w = StartWindow();
  const QString good = QStringLiteral("http://127.0.0.1:%1/bild.png").arg(server.serverPort());
  // A closed port: the download fails.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost);
  const QString bad = QStringLiteral("http://127.0.0.1:%1/fehlt.png").arg(closed.serverPort());
  closed.close();
  bool loaded = false;
  QObject::connect(w->mainviewer, &QWebEngineView::loadFinished, [&] { loaded = true; });
  w->ShowHtml(QStringLiteral("<img id=a src=\"%1\"><img id=b src=\"%2\">").arg(good, bad));
  ASSERT_TRUE(WaitUntil([&] { return loaded; }, 20000));
  // A failed download is logged as "Fehler beim Download von <address>: <reason>".
  EXPECT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("Fehler beim Download von ") + bad + QStringLiteral(": ")); }, 15000))
      << Log().toStdString();
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Spinning the event loop between checks lets the download and the page's image loading
        // move on.
        testutil::Spin(50);
        return Evaluate(*w->mainviewer->page(), QStringLiteral("document.getElementById('a').naturalWidth")).toInt() == 2;
      },
      15000));
  // The good image is fetched once, and only through the window's client.
  EXPECT_EQ(server.Requests(), 1);
  // The window's client sends the configured User-Agent, as the tile workers do.
  EXPECT_EQ(server.userAgent, w->mapMain->FileHandler()->UserAgent);
  EXPECT_TRUE(server.userAgent.startsWith(QStringLiteral("Wachtafel/")));
}

// Page images are limited: a body above the cap and a server that never finishes end with the
// download error line, and the viewer gets no picture.
TEST_F(WindowTest, PageImagesHaveASizeCapAndAnOverallDeadline) {
  PngServer server;
  auto w = StartWindow();
  // A short deadline keeps the endless download brief; the expected reason quotes the same 1500
  // ms.
  w->ImageHandler()->DeadlineMs = 1500;
  const struct {
    const char *path;
    const char *reason;
  } cases[] = {
      {"/gross.png", "das Bild ist größer als 2097152 Bytes"},
      {"/langsam.png", "keine vollständige Antwort innerhalb von 1500 ms"},
  };
  for (const auto &c : cases) {
    const QString url = server.Url(c.path);
    w->ShowHtml(QStringLiteral("<img id=a src=\"%1\">").arg(url));
    const QString line = QStringLiteral("Fehler beim Download von ") + url + QStringLiteral(": ") + QString::fromUtf8(c.reason);
    EXPECT_TRUE(WaitUntil([&] { return Log().contains(line); }, 15000)) << c.path << "\n" << Log().toStdString();
    // An invalid answer would mean the page did not reply; a width of 0 means the image stayed
    // without a picture.
    const QVariant width = Evaluate(*w->mainviewer->page(), QStringLiteral("document.getElementById('a').naturalWidth"));
    EXPECT_TRUE(width.isValid()) << c.path;
    EXPECT_EQ(width.toInt(), 0) << c.path;
  }
}

// Page images over https: the certificate is checked (trusted only with the CA file of
// "Allgemein"/"CADatei", which the window's client shares with the tile workers), and an https
// address that redirects to http is not followed.
TEST_F(WindowTest, HttpsImagesAreCheckedAndNeverRedirectedToHttp) {
  // The https server listens on the database host, the address its certificate was made for.
  const testdb::Params params = testdb::FromEnv();
  const QSslConfiguration tls = TestServerTls();
  ASSERT_FALSE(tls.localCertificate().isNull()) << "certificate of the test database";
  PngServer https(tls, params.host);
  PngServer http;
  // The redirect points to the plain server, whose paths must stay empty through all cases.
  https.redirectTo = http.Url("/bild.png");
  const struct {
    const char *ini;
    const char *path;
    bool shown;
    const char *reason; // part of the download error line
  } cases[] = {
      {"", "/bild.png", false, "certificate"},
      {"[Allgemein]\nCADatei=%1\n", "/bild.png", true, ""},
      {"[Allgemein]\nCADatei=%1\n", "/umleitung.png", false, "redirect"},
  };
  for (const auto &c : cases) {
    // %1 becomes the test CA file; the first case has no settings, so the certificate cannot be
    // trusted and the download fails with a certificate error.
    dir.WriteIni(QString::fromLatin1(c.ini).replace(QStringLiteral("%1"), params.caFile).toUtf8());
    auto w = StartWindow();
    const QString url = https.Url(c.path);
    w->ShowHtml(QStringLiteral("<img id=a src=\"%1\">").arg(url));
    int width = -1;
    const bool settled = WaitUntil(
        [&] {
          testutil::Spin(50);
          // -1 until the image element exists and is complete; then its naturalWidth.
          const QVariant v = Evaluate(*w->mainviewer->page(), QStringLiteral("document.getElementById('a') && document.getElementById('a').complete ? document.getElementById('a').naturalWidth : -1"));
          width = v.isValid() ? v.toInt() : -1;
          // Shown cases wait for the 2-pixel width, the others for the download error line of this
          // address.
          return width >= 0 && (c.shown ? width == 2 : Log().contains(QStringLiteral("Fehler beim Download von ") + url));
        },
        15000);
    EXPECT_TRUE(settled) << c.ini << c.path << "\n" << Log().toStdString();
    EXPECT_EQ(width, c.shown ? 2 : 0) << c.ini << c.path;
    if (!c.shown) {
      // The text after the address up to the end of its line holds the reason, compared
      // case-insensitively with "certificate" or "redirect".
      const QString line = Log().section(QStringLiteral("Fehler beim Download von ") + url, 1).section(u'\n', 0, 0);
      EXPECT_TRUE(line.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive)) << line.toStdString();
    }
  }
  EXPECT_TRUE(http.paths.isEmpty()) << "followed from https to http";
}

// Markup that reached a page (say a unit name or a database value that escaped escaping) runs no
// script and cannot lead the viewer away: no handler, no script element, no refresh.
TEST_F(WindowTest, MarkupInAPageRunsNoScriptAndNavigatesNowhere) {
  // Every request the markup could make (the onerror fetch, the script's image, the refresh
  // target) goes to this server under /js, so any of them would show in paths.
  PngServer server;
  auto w = StartWindow();
  bool loaded = false;
  QObject::connect(w->mainviewer, &QWebEngineView::loadFinished, [&] { loaded = true; });
  const QString js = server.Url("/js");
  w->ShowHtml(QStringLiteral("<html><head><title>Einsatz</title>"
                             "<meta http-equiv=\"refresh\" content=\"0; url=%1/weg\"></head><body>"
                             "<p>Florian 1<img src=x onerror=\"document.title='onerror';fetch('%1/onerror')\"></p>"
                             "<script>document.title='script';new Image().src='%1/script.png';</script>"
                             "<svg><image href=x onerror=\"document.title='svg'\"/></svg>"
                             "<p id=ende>Ende</p></body></html>")
                  .arg(js));
  ASSERT_TRUE(WaitUntil([&] { return loaded; }, 20000));
  // Success is the absence of effects, so the test waits a fixed time instead of for an event.
  testutil::Spin(1500); // time for handlers, the refresh and requests that must not happen
  // Each of the three handlers would change the title; "Einsatz" means none ran.
  EXPECT_EQ(w->mainviewer->title(), QStringLiteral("Einsatz"));
  EXPECT_TRUE(server.paths.isEmpty()) << server.paths.join(u' ').toStdString();
  EXPECT_TRUE(PlainText(*w).contains(QStringLiteral("Ende")));
  EXPECT_FALSE(w->mainviewer->url().toString().contains(QStringLiteral("/weg")));
}

// An error in a window routine never reaches Qt's event loop, not even when the log cannot be
// written either (the help button's handler let it escape then); with a log it is written with
// the routine's prefix.
TEST_F(WindowTest, ErrorsOfWindowRoutinesAreLoggedAndNeverEscape) {
  // The open hook throws a std::exception; the workflow observer throws an int for
  // checksqleinsatzdaten, logged as "unbekannter Fehler", and a std::runtime_error for the other
  // routines.
  Platform::SetOpenHook([](const QString &) -> bool { throw std::runtime_error("kein Browser"); });
  SetWorkflowObserver([](const QString &routine, bool) {
    if (routine == QLatin1String("checksqleinsatzdaten"))
      throw 42; // not even a std::exception
    throw std::runtime_error("Drucker weg");
  });
  struct Routine {
    const char *name;
    std::function<void(TWachtafelApp &)> run;
    const char *line; // with a writable log
  };
  // Each routine: how to trigger it and the error line expected with a writable log.
  const Routine routines[] = {
      {"Hilfe", [](TWachtafelApp &app) { app.Window().AdvMetroButton3->click(); }, "Fehler beim Öffnen der Hilfe: kein Browser"},
      {"timer30", [](TWachtafelApp &app) { app.Workflow().OnTimer30(); }, "Fehler checksqleinsatzdaten: unbekannter Fehler"},
      {"printtimer", [](TWachtafelApp &app) { app.Workflow().OnPrintTimer(); }, "Fehler MakePrint: Drucker weg"},
  };
  testutil::WriteAll(dir.File(QStringLiteral("blocker")), "x");
  // The second pass runs the display below the plain file, where no log can be written; only the
  // absence of an escaping exception is checked there.
  for (bool writableLog : {true, false}) {
    TWachtafelApp app(writableLog ? dir.Path() : dir.File(QStringLiteral("blocker/wachtafel")));
    Tfrmmain &w = app.Window();
    w.ShowMain();
    for (const Routine &r : routines) {
      EXPECT_NO_THROW(r.run(app)) << r.name << (writableLog ? "" : " (log not writable)");
      if (writableLog) {
        EXPECT_TRUE(Log().contains(QStringLiteral("| FEHLER    | ") + QString::fromUtf8(r.line))) << r.name;
      }
    }
    // A caught error leaves the window open.
    EXPECT_FALSE(w.bclose);
  }
  // Reset so later tests run without throwing hooks.
  SetWorkflowObserver({});
  Platform::SetOpenHook({});
}

// Defaultinterval=500 lies below 1000 and is raised to 1000 ms; Karte Interval=-3 falls back to
// its default of 10 s, which gives 10000 ms; each correction is logged once.
TEST_F(WindowTest, IntervalsBelowTheirMinimumAreRaisedAndTheCorrectionLoggedOnce) {
  dir.WriteIni("[Monitor]\nDefaultinterval=500\n[Karte]\nInterval=-3\n");
  StartWindow();
  EXPECT_EQ(app->Workflow().timer30->interval(), 1000);
  EXPECT_EQ(app->Workflow().printtimer->interval(), 10000) << "a negative print delay gives the default";
  // Reading the setting again must not log its correction a second time.
  app->ini().Integer(TSetting::MonitorDefaultinterval); // read again: no second note
  EXPECT_EQ(Log().count(QStringLiteral("| Warnung   | Einstellung [Monitor] Defaultinterval=500 liegt unter dem Mindestwert und wird als 1000 verwendet.")), 1);
  EXPECT_EQ(Log().count(QStringLiteral("| Warnung   | Einstellung [Karte] Interval=-3 ist negativ und wird als 10 verwendet (Standardwert).")), 1);
}

// Existing settings files with "Defaultinterval=0" meant no periodic check (a timer of interval 0
// never fired); the check ran every second instead. "Karte"/"Interval" 0 prints at once.
TEST_F(WindowTest, IntervalZeroSwitchesThePeriodicCheckOff) {
  // Defaultinterval=0 stops the periodic check; Interval=0 gives a print delay of 0 ms.
  dir.WriteIni("[Monitor]\nDefaultinterval=0\n[Karte]\nInterval=0\n");
  StartWindow();
  EXPECT_FALSE(app->Workflow().timer30->isActive());
  EXPECT_EQ(app->Workflow().printtimer->interval(), 0);
  EXPECT_EQ(Log().count(QStringLiteral("Einstellung [Monitor] Defaultinterval=0 wird als 0 verwendet: die regelmäßige "
                                       "Einsatzprüfung ist ausgeschaltet.")),
            1);
}

} // namespace

namespace {
// Each paragraph such as "<p>Zeile 12345 der Einsatzliste</p>" has about 35 bytes, so 70000 of
// them give about 2.4 MB, above 2 MiB.
TEST_F(WindowTest, PagesLargerThanTheDirectLimitAreShownToo) {
  testutil::WriteAll(dir.File(QStringLiteral("main.css")), "p.ende { color: rgb(1, 2, 3); }");
  auto w = StartWindow();
  // The relative stylesheet link shows that a page of this size still resolves addresses against
  // the installation folder.
  QString html = QStringLiteral("<link rel=stylesheet href=\"main.css\">");
  for (int i = 0; i < 70000; ++i)
    html += QStringLiteral("<p>Zeile %1 der Einsatzliste</p>").arg(i);
  html += QStringLiteral("<p class=ende>Ende der Seite</p>");
  ASSERT_GT(html.toUtf8().size(), 2 * 1024 * 1024);
  w->ShowHtml(html);
  QString color;
  EXPECT_TRUE(WaitUntil(
      [&] {
        testutil::Spin(50);
        color = Evaluate(*w->mainviewer->page(),
                         QStringLiteral("getComputedStyle(document.querySelector('p.ende')).color"))
                    .toString();
        // The computed colour of the last paragraph proves both that the page loaded to its end
        // and that main.css was found.
        return color == QLatin1String("rgb(1, 2, 3)");
      },
      20000))
      << color.toStdString();
}

// Pages reach the viewer through the page handler with a base element for their relative
// addresses; the element must not push a leading doctype aside (the page would be drawn in
// quirks mode, with other box sizes and fonts than the template asks for).
TEST_F(WindowTest, PagesKeepTheirDoctypeAndTheirRelativeAddresses) {
  testutil::WriteAll(dir.File(QStringLiteral("main.css")), "p.ende { color: rgb(1, 2, 3); }");
  auto w = StartWindow();
  const struct {
    const char *head;
    const char *mode;
  } cases[] = {
      {"<!DOCTYPE html>\n<html><head>", "CSS1Compat"},
      {"\r\n  <!doctype html><html><head>", "CSS1Compat"},
      {"<html><head>", "BackCompat"},
  };
  // Traced from the cases: a doctype after leading blank lines and in lower case still gives
  // standards mode (CSS1Compat); without a doctype the page is drawn in quirks mode (BackCompat).
  int n = 0;
  for (const auto &c : cases) {
    // Each page differs, so the check cannot see the page before it.
    const QString marker = QStringLiteral("Seite %1").arg(++n);
    w->ShowHtml(QString::fromLatin1(c.head) +
                QStringLiteral("<link rel=stylesheet href=\"main.css\"></head><body><p class=ende>%1</p></body></html>").arg(marker));
    QString mode, color;
    EXPECT_TRUE(WaitUntil(
        [&] {
          testutil::Spin(50);
          const QString text = Evaluate(*w->mainviewer->page(), QStringLiteral("document.body ? document.body.innerText : ''")).toString();
          // Mode and colour are read only once this page's marker is shown, never from the page
          // before.
          if (!text.contains(marker))
            return false;
          mode = Evaluate(*w->mainviewer->page(), QStringLiteral("document.compatMode")).toString();
          color = Evaluate(*w->mainviewer->page(),
                           QStringLiteral("getComputedStyle(document.querySelector('p.ende')).color"))
                      .toString();
          return color == QLatin1String("rgb(1, 2, 3)");
        },
        20000))
        << c.head << ": " << color.toStdString();
    EXPECT_EQ(mode, QLatin1String(c.mode)) << c.head;
  }
}
} // namespace

namespace {
// A chosen view is produced and loaded into the viewer at once: connected to the OPX test
// server and the database, the viewer ends up showing a text of each view in turn (each differs
// from the page before it).
TEST(WindowViews, ChoosingAViewProducesItAndLoadsItIntoTheViewer) {
  TConnectedInstall install;
  ASSERT_TRUE(install.Start());
  testutil::TempInstallDir &dir = install.dir;
  // {EINSATZ} in the template becomes the current deployment number, "-1" while none is shown,
  // giving "Standardseite -1".
  testutil::WriteAll(dir.File(QStringLiteral("main.txt")), "<p>Standardseite {EINSATZ}</p>");
  TWachtafelApp display(dir.Path());
  TWachtafelApp *app = &display;
  Tfrmmain *w = &display.Window();
  w->ShowMain();
  // The views are produced from the database and the OPX link, so both must be up first.
  ASSERT_TRUE(WaitUntil([&] { return app->database().isOpen() && app->LinkConnected(); }, 20000));
  auto plainText = [&] { return PlainTextOf(*w->mainviewer->page()); };
  const struct {
    const char *entry;
    // Built-in views name their page by a resource name such as "res_dashboard"; the standard view
    // names the installation's main.txt.
    QString page;
    const char *shown;
  } choices[] = {
      {"Letzte7Einstze1", QStringLiteral("res_letzteeinsaetze"), "Letzte Einsätze"},
      {"Dashboard1", QStringLiteral("res_dashboard"), "Wachen-Dashboard"},
      {"InfomonitorSandienst1", QStringLiteral("res_uhs"), "Sanitätsdienst"},
      {"KEZAnsicht1", QStringLiteral("res_kez"), "Laufend"},
      {"StandardAnsicht1", dir.Path() + QStringLiteral("main.txt"), "Standardseite -1"},
  };
  // The order matters: each view's text differs from the page shown before it, so the wait cannot
  // succeed on the previous page.
  for (const auto &c : choices) {
    ASSERT_TRUE(w->ChooseView(QString::fromLatin1(c.entry)));
    EXPECT_EQ(w->main_name, c.page) << c.entry;
    const QString shown = QString::fromUtf8(c.shown);
    EXPECT_TRUE(WaitUntil([&] { return plainText().contains(shown); }, 20000))
        << c.entry << "\n" << plainText().left(300).toStdString();
  }
}
} // namespace
