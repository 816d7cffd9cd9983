#pragma once
// A shown map of a chosen size on the offscreen platform whose tiles come from a loopback
// server answering 404 (placeholder tiles, nothing leaves the machine), with one visible layer
// for the test's elements and helpers to place elements at exact window pixels.
#include "BravikMap.MapElements.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

class MapWindowFixture : public ::testing::Test {
protected:
  void ShowMap(int w, int h) {
    ASSERT_TRUE(dir.isValid());
    map = std::make_unique<TBravikMap>();
    map->SetAppDir(dir.path());
    TBravikMapSource src = map->MapSource();
    src.CachePathLokal = dir.filePath("cache");
    src.OSMServer = server.BaseUrl() + "/404/%d/%d/%d.png";
    map->SetMapSource(src);
    map->resize(w, h);
    map->show();
    ASSERT_TRUE(testutil::WaitUntil(
        [this] {
          const auto *fh = map->FileHandler();
          return !map->ResizeTimer()->isActive() && fh->SessionsAktiv() == 0 &&
                 fh->SessionsQueue() == 0;
        },
        15000));
    layer = new TBravikMapLayer(map.get(), 1, "Einsatzmittel");
    layer->SetVisible(true);
    layer->SetBenutzerrechte({urREAD});
    map->AddLayer(layer);
  }

  // The geographic position at the middle of window pixel (x, y).
  TMapPosition Pos(int x, int y) const {
    const QPoint g = map->GetMapTilePixelPos().topLeft() + QPoint(x, y);
    const double n = 256.0 * std::pow(2.0, map->ZoomLevel());
    const double lon = (g.x() + 0.5) / n * 360.0 - 180.0;
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (g.y() + 0.5) / n))) * 180.0 / M_PI;
    return TMapPosition(lat, lon);
  }

  // The layer alone on a white canvas.
  void Paint() {
    map->Canvas()->fillRect(QRect(QPoint(0, 0), map->size()), Qt::white);
    layer->Draw();
  }
  QRgb Px(int x, int y) const { return map->CanvasImage().pixel(x, y); }

  QTemporaryDir dir;
  TileServer server;
  std::unique_ptr<TBravikMap> map;
  TBravikMapLayer *layer = nullptr;
};
