// The route line on a real map: one polyline in the layer "Route", drawn, and kept below the
// other layers.
#include <gtest/gtest.h>

#include "../map/MapWindowFixture.h"
#include "mdlroutelayer.h"

namespace {

class RouteLayer : public MapWindowFixture {};

TEST_F(RouteLayer, ShowsTheRouteAsALineBelowTheOtherLayersAndClearsIt) {
  ShowMap(400, 300);
  TRoute r;
  r.Gefunden = true;
  r.Punkte = {Pos(50, 150), Pos(200, 150), Pos(200, 60)};
  TBravikMapLayer *route = ShowRouteLayer(map.get(), &r);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->LayerID(), -3);
  EXPECT_EQ(route->NAME(), QStringLiteral("Route"));
  ASSERT_EQ(route->CountElements(), 1);
  auto *line = dynamic_cast<TBravikMapElement_Polyline *>(route->Elemente().first());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Koordinaten(), r.Punkte);
  EXPECT_EQ(map->Layers().last(), route); // drawn first, so under everything else

  layer = route;
  Paint();
  const QColor on = QColor(Px(120, 150)), off = QColor(Px(120, 100));
  EXPECT_GT(on.blue(), 150);
  EXPECT_LT(on.red(), 150);
  EXPECT_EQ(off, QColor(Qt::white));

  // A layer added later (the closures of the next alarm) stays on top after the next route.
  auto *later = new TBravikMapLayer(map.get(), -2, QStringLiteral("Sperrungen"));
  map->AddLayer(later);
  EXPECT_EQ(ShowRouteLayer(map.get(), &r), route);
  EXPECT_EQ(map->Layers().last(), route);
  EXPECT_EQ(map->Layers().count(route), 1);

  // No route: the line goes, the layer stays empty.
  TRoute none;
  ShowRouteLayer(map.get(), &none);
  EXPECT_EQ(route->CountElements(), 0);
  ShowRouteLayer(map.get(), nullptr);
  EXPECT_EQ(route->CountElements(), 0);
}

} // namespace
