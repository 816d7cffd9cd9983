// The checks before the display starts, against real folders, a real X server (Xvfb) and a real
// Unix socket where a Wayland server would listen. The program's exit code and its line on
// stderr and in the log are tested on the program itself (tests/package).
#include "Startpruefung.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Startpruefung::BildschirmFehler;
using Startpruefung::EinstellungenFehler;
using Startpruefung::TBildschirm;

// Each case builds a temporary installation folder and its monitor.ini, then compares the result
// of EinstellungenFehler with the expected line; an empty expected string means the check reports
// nothing.
TEST(Startpruefung, SettingsThatCannotBeReadStopTheStartAMissingFileDoesNot) {
  const struct {
    const char *name;
    std::function<void(const QString &dir)> setup;
    // Only "inst" is created before setup runs. "fehlt" stays absent, and "datei" becomes a plain
    // file through its own setup.
    QString subdir;   // the installation folder below the temporary folder
    // Example: for "monitor.ini is a folder" in <tmp>/inst, the expected line is "die
    // Einstellungsdatei <tmp>/inst/monitor.ini ist ein Ordner".
    QString expected; // "%1" = the installation folder
  } cases[] = {
      {"no monitor.ini: all defaults", [](const QString &) {}, QStringLiteral("inst"), QString()},
      {"readable monitor.ini",
       [](const QString &d) { testutil::WriteAll(d + QStringLiteral("/monitor.ini"), "[Logging]\nLevel=5\n"); },
       QStringLiteral("inst"), QString()},
      {"monitor.ini is a folder", [](const QString &d) { QDir().mkpath(d + QStringLiteral("/monitor.ini")); },
       QStringLiteral("inst"), QStringLiteral("die Einstellungsdatei %1/monitor.ini ist ein Ordner")},
      {"monitor.ini links to nothing",
       [](const QString &d) { QFile::link(d + QStringLiteral("/weg.ini"), d + QStringLiteral("/monitor.ini")); },
       QStringLiteral("inst"), QStringLiteral("die Einstellungsdatei %1/monitor.ini verweist auf eine Datei, die es nicht gibt")},
      {"installation folder missing", [](const QString &) {}, QStringLiteral("fehlt"),
       QStringLiteral("der Installationsordner %1 existiert nicht (WACHTAFEL_INSTALLDIR)")},
      {"installation folder is a file", [](const QString &d) { testutil::WriteAll(d, "x"); },
       QStringLiteral("datei"), QStringLiteral("der Installationsordner %1 ist kein Ordner (WACHTAFEL_INSTALLDIR)")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(c.subdir);
    if (c.subdir == QLatin1String("inst"))
      QDir().mkpath(dir);
    c.setup(dir);
    // An empty expectation compares against a null QString, so the check must return nothing at
    // all for these cases, not an empty message.
    EXPECT_EQ(EinstellungenFehler(dir), c.expected.isEmpty() ? QString() : c.expected.arg(dir));
  }
}

// A private X server on a display number it picks itself.
class TXvfb {
public:
  // With -displayfd 1, Xvfb picks a free display number itself and writes it to its stdout. The
  // first line, e.g. "5", becomes ":5". If Xvfb does not start, or prints nothing within 30 s,
  // display stays empty and the test that uses it stops at its assertion.
  TXvfb() {
    proc.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("320x240x24")});
    if (proc.waitForStarted(10000) && testutil::WaitUntil([&] { return proc.canReadLine(); }, 30000))
      display = QLatin1Char(':') + QString::fromLatin1(proc.readLine().trimmed());
  }
  // Xvfb gets 10 s to end on SIGTERM before it is killed, so no X server outlives the test.
  ~TXvfb() {
    proc.terminate();
    if (!proc.waitForFinished(10000))
      proc.kill();
  }
  QProcess proc;
  QString display; // empty when it did not start
};

// A Unix socket that accepts connections, where a Wayland compositor's would be.
class TListeningSocket {
public:
  // Binds and listens on a stream socket at path, so a connection to it succeeds. ok is false if
  // any of socket, bind or listen fails. The path must not exist yet, or bind fails.
  explicit TListeningSocket(const QString &path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0;
  }
  ~TListeningSocket() {
    if (fd >= 0)
      ::close(fd);
  }
  int fd = -1;
  bool ok = false;
};

// Returns the first display from :71 to :99 whose socket file in /tmp/.X11-unix is absent, so no
// local X server listens there. If every one of them exists, it returns :99 anyway.
QString FreeDisplay() {
  for (int n = 71; n < 100; ++n)
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      return QStringLiteral(":%1").arg(n);
  return QStringLiteral(":99");
}

TEST(Startpruefung, AScreenIsThereExactlyWhenTheChosenPlatformFindsItsServer) {
  TXvfb xvfb;
  ASSERT_FALSE(xvfb.display.isEmpty()) << "Xvfb did not start (package xvfb)";
  QTemporaryDir runtime;
  // The socket is named wayland-test in the runtime folder. Cases that give that name together
  // with rt find a listening server; "wayland-9" has no socket there.
  TListeningSocket wayland(runtime.filePath(QStringLiteral("wayland-test")));
  ASSERT_TRUE(wayland.ok);
  const QString rt = runtime.path();
  const QString noX = FreeDisplay();
  const QString kein = QStringLiteral("kein Bildschirm (DISPLAY ist leer; die Anzeige braucht eine grafische Sitzung)");

  // The cases pass platform and display first, then a Wayland socket name and the runtime folder.
  // The fallback list "xcb;wayland" with nothing reachable expects xcb's message, because it is
  // the first in the list.
  const struct {
    const char *name;
    TBildschirm b;
    QString expected;
  } cases[] = {
      {"offscreen needs no server", {QStringLiteral("offscreen"), {}, {}, {}}, {}},
      {"vnc needs no server", {QStringLiteral("vnc"), {}, {}, {}}, {}},
      {"xcb without DISPLAY", {QStringLiteral("xcb"), {}, {}, {}}, kein},
      {"xcb, nothing listens", {QStringLiteral("xcb"), noX, {}, {}},
       QStringLiteral("kein Bildschirm (der X-Server „%1“ ist nicht erreichbar)").arg(noX)},
      {"xcb, Xvfb", {QStringLiteral("xcb"), xvfb.display, {}, {}}, {}},
      {"xcb with plugin options, Xvfb", {QStringLiteral("xcb:nograb"), xvfb.display, {}, {}}, {}},
      {"Qt's choice, no session", {{}, {}, {}, rt}, kein},
      {"Qt's choice, X", {{}, xvfb.display, {}, rt}, {}},
      {"Qt's choice, Wayland", {{}, {}, QStringLiteral("wayland-test"), rt}, {}},
      {"Qt's choice, Wayland gone, X there", {{}, xvfb.display, QStringLiteral("wayland-9"), rt}, {}},
      {"wayland, socket missing", {QStringLiteral("wayland"), {}, QStringLiteral("wayland-9"), rt},
       QStringLiteral("kein Bildschirm (der Wayland-Server „wayland-9“ ist nicht erreichbar)")},
      {"wayland, absolute socket path", {QStringLiteral("wayland"), {}, runtime.filePath(QStringLiteral("wayland-test")), {}},
       {}},
      {"wayland without runtime folder", {QStringLiteral("wayland"), {}, QStringLiteral("wayland-test"), {}},
       QStringLiteral("kein Bildschirm (der Wayland-Server „wayland-test“ ist nicht erreichbar)")},
      {"fallbacks, the second finds X", {QStringLiteral("wayland;xcb"), xvfb.display, {}, rt}, {}},
      {"fallbacks, none finds a server: the first reason", {QStringLiteral("xcb;wayland"), {}, {}, rt}, kein},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BildschirmFehler(c.b), c.expected);
  }
}

// argc is 5 and argv ends in nullptr, as main receives them. The test expects both values to be
// taken from the -platform and -display arguments.
TEST(Startpruefung, PlatformAndDisplayArgumentsComeBeforeTheEnvironment) {
  char a0[] = "wachtafel", a1[] = "-platform", a2[] = "xcb", a3[] = "-display", a4[] = ":42";
  char *argv[] = {a0, a1, a2, a3, a4, nullptr};
  const TBildschirm b = TBildschirm::AusUmgebung(5, argv);
  EXPECT_EQ(b.platform, QStringLiteral("xcb"));
  EXPECT_EQ(b.display, QStringLiteral(":42"));
}

} // namespace
