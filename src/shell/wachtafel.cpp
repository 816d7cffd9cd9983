// The station display program: one window, configured entirely in "monitor.ini" of the
// installation folder. The arguments "--karte-vorladen" (offline tile cache seeding, KarteVorladen.h),
// "--pruefen" (installation check, mdlpruefen.h) and "--probealarm" (test alarm to the running
// display, Probealarm.h) run that instead of the display (no window) and end.
#include <QApplication>

#include "KarteVorladen.h"
#include "Probealarm.h"
#include "mdlpruefen.h"
#include "Startpruefung.h"
#include "WachtafelResources.h"
#include "ufrmmain.h"

int main(int argc, char **argv) {
  if (IstKarteVorladenAufruf(argc, argv)) return KarteVorladenMain(argc, argv); // offline map cache, no window
  if (IstPruefenAufruf(argc, argv)) return PruefenMain(argc, argv);           // installation check, no window
  if (IstProbealarmAufruf(argc, argv)) return ProbealarmMain(argc, argv);     // test alarm to the running display
  if (const int rc = Startpruefung::PruefeStart(argc, argv)) return rc; // no screen, unreadable monitor.ini
  QApplication app(argc, argv);
  WachtafelInitResources();
  QApplication::setApplicationName(QStringLiteral("OPX Wachtafel"));
  QApplication::setApplicationDisplayName(QStringLiteral("OPX Wachtafel"));
  // Must precede the window: pages take the program's default formats.
  const QString localeNote = Tfrmmain::UseGermanFormatsOnPosixLocale();
  Tfrmmain frmmain;
  if (!localeNote.isEmpty())
    frmmain.NoteAtStart(logHinweis, localeNote);
  frmmain.ShowMain();
  return QApplication::exec();
}
