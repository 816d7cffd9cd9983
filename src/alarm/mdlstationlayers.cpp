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

void LoadHydranten(TBravikMap &map, const QSqlDatabase &db, const QString &installDir) {
  if (TBravikMapLayer *old = map.getLayer(QStringLiteral("Hydranten"))) {
    map.DelLayer(old);
    delete old; // the map would keep a removed layer (and its elements) until it ends
  }
  auto q = OpenQuery(db, QStringLiteral("SELECT * FROM HYDRANTEN"));
  // The pictures are looked up once per load; the map's image cache then loads each file once.
  const QString plain = installDir + QStringLiteral("hydrant.png");
  auto pictureIfPresent = [&](const QString &file) {
    const QString path = installDir + file;
    return QFileInfo(path).isFile() ? path : plain;
  };
  const QString typ1 = pictureIfPresent(QStringLiteral("hydrant_uf.png"));
  const QString typ2 = pictureIfPresent(QStringLiteral("hydrant_üf.png"));
  const int cTyp = Column(*q, QStringLiteral("TYP"));
  const int cLat = Column(*q, QStringLiteral("koordy"));
  const int cLon = Column(*q, QStringLiteral("koordx"));

  TMapLockGuard lock(&map);
  auto layer = std::make_unique<TBravikMapLayer>(&map, 0, QStringLiteral("Hydranten"));
  layer->SetFullRedrawOnly(true); // thousands of pictures: not while tiles arrive
  // Values straight from the result: the columns were checked above, and thousands of rows
  // should not rebuild the record description for every field.
  const QSqlQuery &rows = q->Query();
  for (; !q->Eof(); q->Next()) {
    const QString typ = rows.value(cTyp).toString();
    const QString &picture = typ == QLatin1String("2") ? typ2 : typ == QLatin1String("1") ? typ1 : plain;
    const TMapPosition pos(rows.value(cLat).toDouble(), rows.value(cLon).toDouble());
    layer->AddElement(new TBravikMapElement_Image(&map, pos, picture));
  }
  TBravikMapLayer *added = layer.release();
  map.AddLayer(added);
  map.SetActiveLayer(added);
}

void RefreshLayer_Sperrungen(TBravikMap &map, const QSqlDatabase &db) {
  TBravikMapLayer *layer = map.getLayer(QStringLiteral("Sperrungen"));
  if (!layer) {
    layer = new TBravikMapLayer(&map, -2, QStringLiteral("Sperrungen"));
    map.AddLayer(layer);
    map.SetActiveLayer(layer);
  }
  TMapLockGuard lock(&map);
  layer->ClearLayer();
  auto q = OpenQuery(db, QStringLiteral("SELECT * FROM EREIGNISSE WHERE CURRENT_TIMESTAMP BETWEEN BEGINN AND "
                                                "ENDE AND ((koordx IS NOT NULL) AND (koordy IS NOT NULL));"));
  const int cName = Column(*q, QStringLiteral("BEZEICHNUNG"));
  const int cLat = Column(*q, QStringLiteral("koordy"));
  const int cLon = Column(*q, QStringLiteral("koordx"));
  for (; !q->Eof(); q->Next()) {
    const QString bezeichnung = q->Field(cName).toString();
    auto *e = new TBravikMapElement_Image(&map, TMapPosition(q->Field(cLat).toDouble(), q->Field(cLon).toDouble()),
                                          ClosurePicture(bezeichnung));
    e->SetCaption(bezeichnung);
    layer->AddElement(e);
  }
}
