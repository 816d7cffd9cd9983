// The window's map set and the station's own map layers: the hydrants of the area (each time
// the database opens) and the road closures in force (on each new deployment).
#include "ufrmmain.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QSqlRecord>

#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "PlatformServices.h"
#include "mdlkartensatz.h"
#include "opxmapcomponent.h"

namespace {

// Keeps the map from redrawing while a layer is filled (thousands of elements, one redraw at
// the end); a map locked by the caller stays locked.
class TMapLockGuard {
public:
  explicit TMapLockGuard(TBravikMap *map) : oMap(map), bWasLocked(map->Locked()) { oMap->Lock(); }
  ~TMapLockGuard() {
    if (bWasLocked)
      return;
    try {
      oMap->UnLock();
    } catch (...) {
      // the map's drawing swallows its own errors; nothing may leave a destructor
    }
  }
  TMapLockGuard(const TMapLockGuard &) = delete;
  TMapLockGuard &operator=(const TMapLockGuard &) = delete;

private:
  TBravikMap *oMap;
  bool bWasLocked;
};

// Column index of a result, raising the driver's usual kind of error when it is missing.
int Column(TOPXQuery &q, const QString &name) {
  const int i = q.Query().record().indexOf(name);
  if (i < 0)
    throw EOPXDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
  return i;
}

QString ClosurePicture(const QString &bezeichnung) {
  if (bezeichnung == QLatin1String("Teilsperrung"))
    return QStringLiteral("sperrung_Halb.png");
  if (bezeichnung == QLatin1String("Behinderungen"))
    return QStringLiteral("sperrung_Behinderung.png");
  return QStringLiteral("sperrung.png");
}

} // namespace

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
    Platform::ShowMessage(QStringLiteral("Speicherpfad des Kartencaches (") + auswahl.CacheOrdner +
                          QStringLiteral(") kann nicht erstellt werden. Bitte starten sie das Programm mit Adminrechten."));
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
}

void Tfrmmain::LoadHydranten() {
  try {
    if (TBravikMapLayer *old = mapMain->getLayer(QStringLiteral("Hydranten"))) {
      mapMain->DelLayer(old);
      delete old; // the map would keep a removed layer (and its elements) until it ends
    }
    auto q = OpenQuery(database(), QStringLiteral("SELECT * FROM HYDRANTEN"));
    // The pictures are looked up once per load; the map's image cache then loads each file once.
    const QString plain = sInstallDir + QStringLiteral("hydrant.png");
    auto pictureIfPresent = [&](const QString &file) {
      const QString path = sInstallDir + file;
      return QFileInfo(path).isFile() ? path : plain;
    };
    const QString typ1 = pictureIfPresent(QStringLiteral("hydrant_uf.png"));
    const QString typ2 = pictureIfPresent(QStringLiteral("hydrant_üf.png"));
    const int cTyp = Column(*q, QStringLiteral("TYP"));
    const int cLat = Column(*q, QStringLiteral("koordy"));
    const int cLon = Column(*q, QStringLiteral("koordx"));

    TMapLockGuard lock(mapMain);
    auto layer = std::make_unique<TBravikMapLayer>(mapMain, 0, QStringLiteral("Hydranten"));
    layer->SetFullRedrawOnly(true); // thousands of pictures: not while tiles arrive
    // Values straight from the result: the columns were checked above, and thousands of rows
    // should not rebuild the record description for every field.
    const QSqlQuery &rows = q->Query();
    for (; !q->Eof(); q->Next()) {
      const QString typ = rows.value(cTyp).toString();
      const QString &picture = typ == QLatin1String("2") ? typ2 : typ == QLatin1String("1") ? typ1 : plain;
      const TMapPosition pos(rows.value(cLat).toDouble(), rows.value(cLon).toDouble());
      layer->AddElement(new TBravikMapElement_Image(mapMain, pos, picture));
    }
    TBravikMapLayer *added = layer.release();
    mapMain->AddLayer(added);
    mapMain->SetActiveLayer(added);
  } catch (const std::exception &e) {
    LogQuietly(logFehler, QStringLiteral("Fehler bei loadhydranten: ") + ErrorMessage(e));
  }
}

void Tfrmmain::RefreshLayer_Sperrungen() {
  if (mappanel->isHidden())
    return;
  TBravikMapLayer *layer = mapMain->getLayer(QStringLiteral("Sperrungen"));
  if (!layer) {
    layer = new TBravikMapLayer(mapMain, -2, QStringLiteral("Sperrungen"));
    mapMain->AddLayer(layer);
    mapMain->SetActiveLayer(layer);
  }
  TMapLockGuard lock(mapMain);
  layer->ClearLayer();
  auto q = OpenQuery(database(), QStringLiteral("SELECT * FROM EREIGNISSE WHERE CURRENT_TIMESTAMP BETWEEN BEGINN AND "
                                                "ENDE AND ((koordx IS NOT NULL) AND (koordy IS NOT NULL));"));
  const int cName = Column(*q, QStringLiteral("BEZEICHNUNG"));
  const int cLat = Column(*q, QStringLiteral("koordy"));
  const int cLon = Column(*q, QStringLiteral("koordx"));
  for (; !q->Eof(); q->Next()) {
    const QString bezeichnung = q->Field(cName).toString();
    auto *e = new TBravikMapElement_Image(mapMain, TMapPosition(q->Field(cLat).toDouble(), q->Field(cLon).toDouble()),
                                          ClosurePicture(bezeichnung));
    e->SetCaption(bezeichnung);
    layer->AddElement(e);
  }
}
