// The station display program: one window, configured entirely in "monitor.ini" of the
// installation folder. The arguments "--karte-vorladen" (offline tile cache seeding, KarteVorladen.h),
// "--pruefen" (installation check, mdlpruefen.h) and "--probealarm" (test alarm to the running
// display, Probealarm.h) run that instead of the display (no window) and end.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

#include "KarteVorladen.h"
#include "Probealarm.h"
#include "mdlpruefen.h"
#include "ServiceNotify.h"
#include "Startpruefung.h"
#include "WachtafelResources.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char **argv) {
  if (IstKarteVorladenAufruf(argc, argv)) return KarteVorladenMain(argc, argv); // offline map cache, no window
  if (IstPruefenAufruf(argc, argv)) return PruefenMain(argc, argv);           // installation check, no window
  if (IstProbealarmAufruf(argc, argv)) return ProbealarmMain(argc, argv);     // test alarm to the running display
  if (const int rc = Startpruefung::PruefeStart(argc, argv)) return rc; // no screen, unreadable monitor.ini
#if defined(__GLIBC__)
  // Painting without OpenGL, blocks of 128 KiB and more (map tiles of 256 KiB, page pictures)
  // come straight from the system and go back when freed: an alarm's tiles are decoded on the
  // tile threads while the map waits for the page, and the allocator's pools of those threads
  // otherwise kept some 15 MB of them resident. Not with OpenGL: there a software rasteriser
  // takes such blocks for every frame, and mapping each from the system made the alarm's page
  // slower.
  if (Tfrmmain::PaintsWithoutOpenGL())
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  QApplication app(argc, argv);
  // Under systemd (Type=notify) the watchdog pings start with the process, from this thread's
  // event loop; outside a service this does nothing.
  TServiceNotify service;
  WachtafelInitResources();
  QApplication::setApplicationName(QStringLiteral("OPX Wachtafel"));
  QApplication::setApplicationDisplayName(QStringLiteral("OPX Wachtafel"));
  // Must precede the window: pages take the program's default formats.
  const QString localeNote = TWachtafelApp::UseGermanFormatsOnPosixLocale();
  TWachtafelApp wachtafel;
  if (!localeNote.isEmpty())
    wachtafel.NoteAtStart(logHinweis, localeNote);
  if (service.Active()) {
    // Ready once the first page is on the screen; the status follows the link, the database
    // and the deployment shown.
    QObject::connect(wachtafel.Window().mainviewer, &QWebEngineView::loadFinished, &service, [&service](bool ok) {
      if (ok)
        service.Ready();
    });
    auto *status = new QTimer(&service);
    QObject::connect(status, &QTimer::timeout, &service, [&service, &wachtafel] {
      if (wachtafel.einsatznummer != QLatin1String("-1"))
        service.Status(QStringLiteral("Einsatz ") + wachtafel.einsatznummer);
      else if (wachtafel.database().isOpen())
        service.Status(QStringLiteral("Verbunden (DB)"));
      else if (wachtafel.LinkConnected())
        service.Status(QStringLiteral("Verbunden, Datenbank wird geöffnet …"));
      else
        service.Status(QStringLiteral("Verbinde …"));
    });
    status->start(1000);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &service, &TServiceNotify::Stopping);
  }
  wachtafel.ShowMain();
  return QApplication::exec();
}
