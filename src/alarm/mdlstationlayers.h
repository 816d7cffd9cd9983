#pragma once
// The station's own layers on the map: the hydrants of the area (filled each time the database
// opens) and the road closures in force (refreshed at each check while a deployment is shown).
// Reading the rows (any thread, with that thread's session) and filling the layer (UI thread) are
// separate steps, so the rows can be read off the UI thread. Filling locks the map, so thousands
// of elements give one redraw.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "opxmapcomponent.h"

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

// One row of a station layer: the text (TYP of a hydrant, BEZEICHNUNG of a closure) and where.
struct TStationPoint {
  QString text;
  double lat = 0, lon = 0;
};
using TStationPoints = QList<TStationPoint>;

// The rows of HYDRANTEN. Throws the driver's error.
TStationPoints ReadHydranten(const QSqlDatabase &db);
// Replaces the layer "Hydranten" with `rows`; pictures "hydrant.png", "hydrant_uf.png" (TYP 1) and
// "hydrant_üf.png" (TYP 2) of the installation folder.
void ShowHydranten(TBravikMap &map, const TStationPoints &rows, const QString &installDir);
// Both in one (a failed read leaves the old layer in place).
void LoadHydranten(TBravikMap &map, const QSqlDatabase &db, const QString &installDir);

// The closures of EREIGNISSE in force now, with coordinates. Throws the driver's error.
TStationPoints ReadSperrungen(const QSqlDatabase &db);
// Fills the layer "Sperrungen" (made when missing) with `rows`.
void ShowSperrungen(TBravikMap &map, const TStationPoints &rows);
// Both in one.
void RefreshLayer_Sperrungen(TBravikMap &map, const QSqlDatabase &db);
