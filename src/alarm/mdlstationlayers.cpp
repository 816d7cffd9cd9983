#include "mdlstationlayers.h"

#include <QFileInfo>
#include <QSqlRecord>
#include <memory>

#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "opxmapcomponent.h"

namespace {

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

TStationPoints ReadHydranten(const QSqlDatabase &db) {
  auto q = OpenQuery(db, QStringLiteral("SELECT * FROM HYDRANTEN"));
  const int cTyp = Column(*q, QStringLiteral("TYP"));
  const int cLat = Column(*q, QStringLiteral("koordy"));
  const int cLon = Column(*q, QStringLiteral("koordx"));
  // Values straight from the result: the columns were checked above, and thousands of rows
  // should not rebuild the record description for every field.
  const QSqlQuery &rows = q->Query();
  TStationPoints result;
  for (; !q->Eof(); q->Next())
    result.append({rows.value(cTyp).toString(), rows.value(cLat).toDouble(), rows.value(cLon).toDouble()});
  return result;
}

void ShowHydranten(TBravikMap &map, const TStationPoints &rows, const QString &installDir) {
  // The pictures are looked up once per load; the map's image cache then loads each file once.
  const QString plain = installDir + QStringLiteral("hydrant.png");
  auto pictureIfPresent = [&](const QString &file) {
    const QString path = installDir + file;
    return QFileInfo(path).isFile() ? path : plain;
  };
  const QString typ1 = pictureIfPresent(QStringLiteral("hydrant_uf.png"));
  const QString typ2 = pictureIfPresent(QStringLiteral("hydrant_üf.png"));

  TMapLockGuard lock(&map);
  if (TBravikMapLayer *old = map.getLayer(QStringLiteral("Hydranten"))) {
    map.DelLayer(old);
    delete old; // the map would keep a removed layer (and its elements) until it ends
  }
  auto layer = std::make_unique<TBravikMapLayer>(&map, 0, QStringLiteral("Hydranten"));
  layer->SetFullRedrawOnly(true); // thousands of pictures: not while tiles arrive
  for (const TStationPoint &r : rows) {
    const QString &picture = r.text == QLatin1String("2") ? typ2 : r.text == QLatin1String("1") ? typ1 : plain;
    layer->AddElement(new TBravikMapElement_Image(&map, TMapPosition(r.lat, r.lon), picture));
  }
  TBravikMapLayer *added = layer.release();
  map.AddLayer(added);
  map.SetActiveLayer(added);
}

void LoadHydranten(TBravikMap &map, const QSqlDatabase &db, const QString &installDir) {
  ShowHydranten(map, ReadHydranten(db), installDir);
}

TStationPoints ReadSperrungen(const QSqlDatabase &db) {
  auto q = OpenQuery(db, QStringLiteral("SELECT * FROM EREIGNISSE WHERE CURRENT_TIMESTAMP BETWEEN BEGINN AND "
                                        "ENDE AND ((koordx IS NOT NULL) AND (koordy IS NOT NULL));"));
  const int cName = Column(*q, QStringLiteral("BEZEICHNUNG"));
  const int cLat = Column(*q, QStringLiteral("koordy"));
  const int cLon = Column(*q, QStringLiteral("koordx"));
  TStationPoints result;
  for (; !q->Eof(); q->Next())
    result.append({q->Field(cName).toString(), q->Field(cLat).toDouble(), q->Field(cLon).toDouble()});
  return result;
}

void ShowSperrungen(TBravikMap &map, const TStationPoints &rows) {
  TBravikMapLayer *layer = map.getLayer(QStringLiteral("Sperrungen"));
  if (!layer) {
    layer = new TBravikMapLayer(&map, -2, QStringLiteral("Sperrungen"));
    map.AddLayer(layer);
    map.SetActiveLayer(layer);
  }
  TMapLockGuard lock(&map);
  layer->ClearLayer();
  for (const TStationPoint &r : rows) {
    auto *e = new TBravikMapElement_Image(&map, TMapPosition(r.lat, r.lon), ClosurePicture(r.text));
    e->SetCaption(r.text);
    layer->AddElement(e);
  }
}

void RefreshLayer_Sperrungen(TBravikMap &map, const QSqlDatabase &db) { ShowSperrungen(map, ReadSperrungen(db)); }
