#pragma once
// The route on the map: one line along the roads, in the layer "Route" (id -3), drawn below the
// station's other layers and the target cross.
#include "mdlroute.h"

class TBravikMap;
class TBravikMapLayer;

inline constexpr int RouteLayerID = -3;
inline constexpr const char *RouteLayerName = "Route";

// Shows the route as the layer's only element; without a route (null or not found) the layer
// is emptied. The layer is created on first use and moved to the bottom of the layer list each
// time, so hydrants, closures and the target cross stay on top of the line.
TBravikMapLayer *ShowRouteLayer(TBravikMap *map, const TRoute *route);
