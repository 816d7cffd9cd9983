// The station display program: one window, configured entirely in "monitor.ini" of the
// installation folder. The one argument, "--karte-vorladen", runs the offline tile cache seeding
// of KarteVorladen.h instead (no window) and ends.
#include <QApplication>

#include "KarteVorladen.h"
#include "Startpruefung.h"
#include "WachtafelResources.h"
#include "ufrmmain.h"

int main(int argc, char **argv) {
  if (IstKarteVorladenAufruf(argc, argv)) return KarteVorladenMain(argc, argv); // offline map cache, no window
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
