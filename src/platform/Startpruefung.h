#pragma once
// Checks before the display starts, for a service manager: a start that cannot succeed ends at
// once with a non-zero exit code and one German line on stderr and in "Monitor.log", instead of
// a crash in the window toolkit (no screen) or a display that runs on defaults it was never given
// (a settings file that exists but cannot be read). A missing "monitor.ini" is no error: the
// display then runs with all defaults.
//
// Everything here works before QApplication exists; main() calls PruefeStart() first.
#include <QString>

namespace Startpruefung {

// Exit code of a failed start.
constexpr int kStartFehler = 1;

// The installation folder as the display takes it: WACHTAFEL_INSTALLDIR, else the folder of the
// running program.
QString InstallDir();

// Why the display cannot start with the settings of this installation folder; empty when it can.
QString EinstellungenFehler(const QString &installDir);

// What decides whether Qt finds a screen: the platform plugin ("-platform" argument or
// QT_QPA_PLATFORM; empty = Qt's choice), the X display ("-display" argument or DISPLAY) and the
// Wayland socket (WAYLAND_DISPLAY, relative to XDG_RUNTIME_DIR).
struct TBildschirm {
  QString platform;
  QString display;
  QString waylandDisplay;
  QString runtimeDir;
  static TBildschirm AusUmgebung(int argc, char **argv);
};
// Why the platform plugin would find no screen; empty when it would, or when the plugin is one
// that needs no display server (offscreen, vnc, eglfs, linuxfb, ...). Connects to the X server
// or the Wayland socket to find out.
QString BildschirmFehler(const TBildschirm &b);

// Writes "Die Anzeige kann nicht starten: <grund>" to stderr and, when the installation folder
// exists, as a CRITICAL line to its "Monitor.log" (appended; no rotation, so a service that is
// restarted again and again does not fill "Logs"). Returns kStartFehler.
int MeldeStartfehler(const QString &installDir, const QString &grund);

// All checks; 0 = go on, else the exit code (the line is written).
int PruefeStart(int argc, char **argv);

} // namespace Startpruefung
