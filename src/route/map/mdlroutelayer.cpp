/*
 * Puts a route onto a map as one thick, rounded, semi-transparent blue polyline in its own layer,
 * which is reused from call to call.
 */
#include "mdlroutelayer.h"

#include <QPen>

#include "BravikMap.MapElements.h"
#include "opxmapcomponent.h"

TBravikMapLayer *ShowRouteLayer(TBravikMap *map, const TRoute *route) {
  const QString name = QString::fromLatin1(RouteLayerName);
  TBravikMapLayer *layer = map->getLayer(name);
  // The map stays locked from moving the layer until the line is in place, so no single step
  // redraws on its own.
  map->Lock();
  if (layer) {
    map->DelLayer(layer); // taken out, not destroyed; appended again below
  } else {
    layer = new TBravikMapLayer(map, RouteLayerID, name);
    layer->SetVisible(true);
  }
  map->AddLayer(layer);
  layer->ClearLayer();
  if (route && route->Gefunden && route->Punkte.size() >= 2) {
    auto *line = new TBravikMapElement_Polyline(map);
    QPen pen(QColor(0, 90, 220, 190), 6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    line->SetPen(pen); // no redraw: the map is locked
    line->SetKoordinaten(route->Punkte);
    layer->AddElement(line);
  }
  map->UnLock();
  return layer;
}
