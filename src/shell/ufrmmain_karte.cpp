// The window's map set: the source chosen by "Karte"/"Quelle" and its attribution.
#include "ufrmmain.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "KarteVorladen.h"
#include "PlatformServices.h"
#include "mdlkartensatz.h"
#include "mdlstationlayers.h"
#include "opxmapcomponent.h"

void Tfrmmain::KarteHinweis(TLogLevel level, const QString &text) {
  // changeMap runs while the window is created, before the log is open.
  if (LogFileSys())
    LogQuietly(level, text);
  else
    lstKarteHinweise.append({level, text});
}

void Tfrmmain::WriteKarteHinweise() {
  const auto notes = std::exchange(lstKarteHinweise, {});
  for (const auto &n : notes)
    LogQuietly(n.first, n.second);
}

void Tfrmmain::changeMap(const QString &quelle) {
  TKarteHinweise notes;
  QString name;
  TKartensatzAuswahl auswahl;
  auto mapSetError = [&](const QString &message) {
    KarteHinweis(logFehler, QStringLiteral("Der Kartensatz \"") + name +
                                QStringLiteral("\" ist aktuell fehlerhaft konfiguriert: \r\n\"") + message +
                                QStringLiteral("\"\r\nDer Start von VIVida wird fortgesetzt."));
  };
  try {
    auswahl = KartensatzWaehlen(quelle, *oIni, sInstallDir, notes, name);
  } catch (const std::exception &e) {
    for (const auto &n : notes)
      KarteHinweis(n.first, n.second);
    mapSetError(ErrorMessage(e));
    return;
  }
  for (const auto &n : notes)
    KarteHinweis(n.first, n.second);

  bool made = false;
  try {
    made = QDir().mkpath(auswahl.CacheOrdner);
  } catch (...) {
  }
  if (!made) {
    // Never a message box: nobody clicks it on a wall display. The log and the status line say
    // it, and the display starts without the map set.
    const QString text = QStringLiteral("Speicherpfad des Kartencaches (") + auswahl.CacheOrdner +
                         QStringLiteral(") kann nicht erstellt werden. Bitte starten sie das Programm mit Adminrechten.");
    KarteHinweis(logFehler, text);
    SetStatus(text);
    return;
  }

  try {
    // Attribution in the map's top-left corner, over the map.
    Label2->setText(QStringLiteral("© ") + auswahl.Kartensatz.Lizenz);
    if (QLayout *layout = mappanel->layout())
      layout->removeWidget(Label2);
    Label2->setStyleSheet(QStringLiteral("QLabel#Label2 { background-color: rgba(255, 255, 255, 190); color: black;"
                                         " padding: 1px 4px; font: 8pt 'Tahoma'; }"));
    Label2->adjustSize();
    Label2->move(mapMain->geometry().topLeft());
    Label2->raise();

    TMapLockGuard lock(mapMain);
    mapMain->SetMapSource(auswahl.Source);
    mapMain->ForceReDraw();
  } catch (const std::exception &e) {
    mapSetError(ErrorMessage(e));
    return;
  }
  sKartenQuelle = auswahl.Key;
  KartenCachePflegeStarten(mapMain, auswahl.Source, *oIni,
                           [this](TLogLevel level, const QString &text) { KarteHinweis(level, text); });
}

