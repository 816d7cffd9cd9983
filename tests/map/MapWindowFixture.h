#pragma once
// A shown map of a chosen size on the offscreen platform whose tiles come from a loopback
// server ("/404/": every tile answers 404 and the map shows its placeholder; "/tiles/": the
// server's coloured tiles), so nothing leaves the machine. Helpers place elements at exact
// window pixels and paint a layer through the drawing interface onto a picture of the test's.
#include "BravikMap.CustomLayer.h"
#include "BravikMap.MapElements.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

template <class Map = TBravikMap> class MapWindowFixtureT : public ::testing::Test {
protected:
  // The map of w x h, shown and idle; adjust changes its tile source before it is set.
  void ShowMapOnly(int w, int h, const char *tilePath = "404",
                   const std::function<void(TBravikMapSource &)> &adjust = {}) {
    ASSERT_TRUE(dir.isValid());
    map = std::make_unique<Map>();
    map->SetAppDir(dir.path());
    TBravikMapSource src = map->MapSource();
    src.CachePathLokal = dir.filePath("cache");
    src.OSMServer = server.BaseUrl() + "/" + tilePath + "/%d/%d/%d.png";
    if (adjust)
      adjust(src);
    map->SetMapSource(src);
    map->resize(w, h);
    map->show();
    ASSERT_TRUE(WaitIdle());
  }

  // The map, plus one visible layer with a user right for the test's elements.
  void ShowMap(int w, int h, const char *layerName = "Einsatzmittel") {
    ShowMapOnly(w, h);
    layer = AddTestLayer(layerName);
  }

  TBravikMapLayer *AddTestLayer(const char *name, int id = 1) {
    auto *l = new TBravikMapLayer(map.get(), id, QString::fromUtf8(name));
    l->SetVisible(true);
    l->SetBenutzerrechte({urREAD});
    map->AddLayer(l);
    return l;
  }

  // No tile request and no resize pending; more() may add a condition of the test's.
  bool WaitIdle(int ms = 15000, const std::function<bool()> &more = {}) {
    return testutil::WaitUntil(
        [this, &more] {
          const auto *fh = map->FileHandler();
          return !map->ResizeTimer()->isActive() && fh->SessionsAktiv() == 0 &&
                 fh->SessionsQueue() == 0 && (!more || more());
        },
        ms);
  }

  // Idle, and no WMS layer of the map loading.
  bool WaitIdleWithWMS(int ms = 30000) {
    return WaitIdle(ms, [this] {
      for (auto *l : map->Layers())
        if (auto *w = qobject_cast<TBravikMapLayerFromWMS *>(l); w && w->Loading())
          return false;
      return true;
    });
  }

  // The geographic position at the middle of window pixel (x, y).
  TMapPosition Pos(int x, int y) const {
    const QPoint g = map->GetMapTilePixelPos().topLeft() + QPoint(x, y);
    const double n = 256.0 * std::pow(2.0, map->ZoomLevel());
    const double lon = (g.x() + 0.5) / n * 360.0 - 180.0;
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (g.y() + 0.5) / n))) * 180.0 / M_PI;
    return TMapPosition(lat, lon);
  }

  // The layer alone, painted through the drawing interface in the map's view onto a picture of
  // the map's size (white unless prepare paints it first; the map's own font, as its canvas).
  void Paint(const std::function<void(QPainter &)> &prepare = {}) {
    frame = QImage(map->size(), QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    p.setFont(map->font());
    if (prepare)
      prepare(p);
    TBravikMapPainter painter(p, map->View(), map->DrawSettings());
    layer->Draw(painter);
  }
  QRgb Px(int x, int y) const { return frame.pixel(x, y); }

  QTemporaryDir dir;
  TileServer server;
  std::unique_ptr<Map> map;
  TBravikMapLayer *layer = nullptr;
  QImage frame; // what Paint drew
};

using MapWindowFixture = MapWindowFixtureT<>;
