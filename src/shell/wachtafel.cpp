// The station display program: one window, no arguments; everything else is configured in
// "monitor.ini" of the installation folder.
#include <QApplication>

#include "WachtafelResources.h"
#include "ufrmmain.h"

int main(int argc, char **argv) {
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
