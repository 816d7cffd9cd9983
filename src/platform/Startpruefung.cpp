/*
 * Implements the start checks declared in the header. PruefeStart finds the installation folder
 * and checks its settings file. Only when that passes does it derive the screen setup from the
 * environment and arguments and probe it. The first reason found goes to MeldeStartfehler. Probing
 * connects for real: to the Wayland socket through a Unix stream socket, or to the X server
 * through Xlib, whose connections stay open in a static table for the rest of the process.
 */
#include "Startpruefung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "BravikSys.IniFile.h"
#include "OPXLogFile.h"

namespace Startpruefung {

// Declared static here so the helpers in the anonymous namespace can call it before the definition
// at the end.
static bool XServerErreichbar(const QString &display); // at the end of the file, beside the X11 headers

namespace {

bool WaylandErreichbar(const TBildschirm &b) {
  if (b.waylandDisplay.isEmpty())
    return false;
  // A relative WAYLAND_DISPLAY needs XDG_RUNTIME_DIR to resolve; an absolute one, starting with
  // '/', is used as it stands.
  if (b.runtimeDir.isEmpty() && !b.waylandDisplay.startsWith(u'/'))
    return false;
  const QString path = b.waylandDisplay.startsWith(u'/') ? b.waylandDisplay
                                                         : QDir(b.runtimeDir).filePath(b.waylandDisplay);
  const QByteArray p = QFile::encodeName(path);
  sockaddr_un addr{};
  // The path must leave at least one byte of sun_path free, since addr was zeroed and that zero
  // ends the path; a longer path is reported as unreachable instead of being cut short.
  if (p.size() >= qsizetype(sizeof addr.sun_path))
    return false;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, p.constData(), size_t(p.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // Only whether connect succeeds matters; the socket is closed at once, so the probe leaves no
  // connection behind.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

QString XFehler(const TBildschirm &b) {
  if (b.display.isEmpty())
    return QStringLiteral("kein Bildschirm (DISPLAY ist leer; die Anzeige braucht eine grafische Sitzung)");
  if (!XServerErreichbar(b.display))
    return QStringLiteral("kein Bildschirm (der X-Server „%1“ ist nicht erreichbar)").arg(b.display);
  return {};
}

QString WaylandFehler(const TBildschirm &b) {
  if (b.waylandDisplay.isEmpty())
    return QStringLiteral("kein Bildschirm (WAYLAND_DISPLAY ist leer; die Anzeige braucht eine grafische Sitzung)");
  if (!WaylandErreichbar(b))
    return QStringLiteral("kein Bildschirm (der Wayland-Server „%1“ ist nicht erreichbar)").arg(b.waylandDisplay);
  return {};
}

} // namespace

QString InstallDir() {
  const QString env = qEnvironmentVariable("WACHTAFEL_INSTALLDIR");
  if (!env.isEmpty())
    return env;
  // Follows the /proc link to the real program file, so a start through a symbolic link still
  // yields the folder the program sits in.
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString EinstellungenFehler(const QString &installDir) {
  const QFileInfo dir(installDir);
  if (!dir.exists())
    return QStringLiteral("der Installationsordner %1 existiert nicht (WACHTAFEL_INSTALLDIR)").arg(installDir);
  if (!dir.isDir())
    return QStringLiteral("der Installationsordner %1 ist kein Ordner (WACHTAFEL_INSTALLDIR)").arg(installDir);

  const QString iniPath = QDir(installDir).filePath(QStringLiteral("monitor.ini"));
  const QFileInfo ini(iniPath);
  // QFileInfo::exists follows links, so a dangling link would look like a missing file and pass as
  // all defaults; this check comes first to catch it.
  if (ini.isSymLink() && !ini.exists())
    return QStringLiteral("die Einstellungsdatei %1 verweist auf eine Datei, die es nicht gibt").arg(iniPath);
  if (!ini.exists())
    return {}; // all defaults
  if (ini.isDir())
    return QStringLiteral("die Einstellungsdatei %1 ist ein Ordner").arg(iniPath);
  QFile f(iniPath);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("die Einstellungsdatei %1 lässt sich nicht lesen (%2)").arg(iniPath, f.errorString());
  // Opening can succeed where reading fails, so the file is read once in full only to see whether
  // an error occurs; its contents are not kept.
  f.readAll();
  if (f.error() != QFileDevice::NoError)
    return QStringLiteral("die Einstellungsdatei %1 lässt sich nicht lesen (%2)").arg(iniPath, f.errorString());
  return {};
}

TBildschirm TBildschirm::AusUmgebung(int argc, char **argv) {
  TBildschirm b;
  b.platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  b.display = qEnvironmentVariable("DISPLAY");
  b.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  b.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // QGuiApplication takes these arguments before the environment.
  for (int i = 1; i + 1 < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "-platform" || arg == "--platform")
      b.platform = QString::fromLocal8Bit(argv[i + 1]);
    else if (arg == "-display" || arg == "--display")
      b.display = QString::fromLocal8Bit(argv[i + 1]);
  }
  return b;
}

QString BildschirmFehler(const TBildschirm &b) {
  if (b.platform.isEmpty()) {
    // Qt takes Wayland when a Wayland session is there, else X.
    if (!b.waylandDisplay.isEmpty() && WaylandErreichbar(b))
      return {};
    // Also reached when a Wayland session is named but its socket does not answer: Qt then falls
    // back to X, so X decides.
    return XFehler(b);
  }
  // "name:options", several separated by ";" as fallbacks: one that finds a screen is enough.
  QString erster;
  // Example: with QT_QPA_PLATFORM=wayland;xcb, an unreachable Wayland socket and a reachable X
  // server, the first entry sets erster and the second returns empty, so the start goes on. When
  // every entry fails, the first entry's reason is reported.
  for (const QString &eintrag : b.platform.split(u';', Qt::SkipEmptyParts)) {
    const QString name = eintrag.section(u':', 0, 0).trimmed();
    QString fehler;
    if (name == QLatin1String("xcb"))
      fehler = XFehler(b);
    else if (name.startsWith(QLatin1String("wayland")))
      fehler = WaylandFehler(b);
    if (fehler.isEmpty())
      return {}; // found, or a plugin that needs no display server
    if (erster.isEmpty())
      erster = fehler;
  }
  return erster;
}

int MeldeStartfehler(const QString &installDir, const QString &grund) {
  const QString line = QStringLiteral("Die Anzeige kann nicht starten: %1.").arg(grund);
  std::fputs((line + u'\n').toUtf8().constData(), stderr);
  std::fflush(stderr);
  if (QFileInfo(installDir).isDir()) {
    try {
      const QString iniPath = QDir(installDir).filePath(QStringLiteral("monitor.ini"));
      // Without a readable settings file the log level falls back to 5, the same default
      // ReadInteger is given.
      const int level = QFileInfo(iniPath).isReadable()
                            ? TIniFile(iniPath).ReadInteger(QStringLiteral("Logging"), QStringLiteral("Level"), 5)
                            : 5;
      TLogFile log;
      log.SetRotateLogFileAtStart(false);
      log.Open(QDir(installDir).filePath(QStringLiteral("Monitor.log")), level);
      log.Add(logCritical, line);
    } catch (...) {
      // The line is on stderr, which the service manager keeps in its journal.
    }
  }
  return kStartFehler;
}

int PruefeStart(int argc, char **argv) {
  const QString dir = InstallDir();
  QString grund = EinstellungenFehler(dir);
  // The screen is probed only when the settings pass, so exactly one reason is reported, settings
  // first.
  if (grund.isEmpty())
    grund = BildschirmFehler(TBildschirm::AusUmgebung(argc, argv));
  return grund.isEmpty() ? 0 : MeldeStartfehler(dir, grund);
}

} // namespace Startpruefung

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names, so it comes last.
#ifdef WACHTAFEL_HAVE_XTEST
#include <X11/Xlib.h>
#endif

bool Startpruefung::XServerErreichbar(const QString &display) {
#ifdef WACHTAFEL_HAVE_XTEST
  // The connection stays open for the whole run: an X server whose last client leaves resets
  // itself (Xvfb, a bare xinit) and refuses the toolkit's connection that follows at once.
  static QHash<QString, Display *> offen;
  // A display opened earlier counts as reachable without a second connection.
  if (offen.contains(display))
    return true;
  Display *d = XOpenDisplay(display.toLocal8Bit().constData());
  if (d)
    offen.insert(display, d);
  return d != nullptr;
#else
  Q_UNUSED(display);
  return true; // without Xlib the toolkit finds out itself
#endif
}
