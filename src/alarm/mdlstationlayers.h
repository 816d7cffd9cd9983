#pragma once
// The station's own layers on the map: the hydrants of the area (filled each time the database
// opens) and the road closures in force (refreshed at each check while a deployment is shown).
// Both lock the map while they fill it, so thousands of elements give one redraw.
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

// Replaces the layer "Hydranten" with the rows of HYDRANTEN; pictures "hydrant.png",
// "hydrant_uf.png" (TYP 1) and "hydrant_üf.png" (TYP 2) of the installation folder.
// Throws the driver's error; a failed load leaves no half layer.
void LoadHydranten(TBravikMap &map, const QSqlDatabase &db, const QString &installDir);

// Fills the layer "Sperrungen" (made when missing) with the closures of EREIGNISSE in force now.
// Throws the driver's error.
void RefreshLayer_Sperrungen(TBravikMap &map, const QSqlDatabase &db);
