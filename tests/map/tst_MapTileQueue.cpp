// The map's tile requests against a tile server that hangs: a new view does not wait for the
// cells the map has left.
#include "BravikMap.MapMath.h"
#include "TestUtil.h"
#include "TileServer.h"
#include "opxmapcomponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A shown map whose tiles come from the server's path, cached in the folder, once its resize
// has settled.
std::unique_ptr<TBravikMap> ShownMap(const QTemporaryDir &dir, const TileServer &server, const QString &path) {
  auto map = std::make_unique<TBravikMap>();
  map->SetAppDir(dir.path());
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache/");
  src.OSMServer = server.BaseUrl() + path;
  map->SetMapSource(src);
  map->resize(1000, 800); // 6 x 6 buffer cells
  map->show();
  EXPECT_TRUE(testutil::WaitUntil([&] { return !map->ResizeTimer()->isActive(); }));
  return map;
}

// Waits until the handler has no job left.
bool Idle(const TBravikMap_FileHandler *handler) {
  return testutil::WaitUntil([&] { return handler->SessionsAktiv() == 0 && handler->SessionsQueue() == 0; }, 30000);
}

// Regression: a new deployment's map whose tiles were all in the local cache took 19 s to show,
// behind the jobs of the previous view, while the tile server hung.
TEST(MapTileQueue, ARecentredMapShowsItsCachedTilesWhileTheServerHangs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TileServer server;
  // answers after five minutes
  auto map = ShownMap(dir, server, QStringLiteral("/slow/300000/%d/%d/%d.png"));
  const TBravikMapSource src = map->MapSource();
  TBravikMap_FileHandler *handler = map->FileHandler();
  handler->TimeoutResponse = 300000;
  handler->TimeoutTotal = 300000;

  // The second view's tiles (and their neighbours) are in the local cache.
  const int zoom = 15;
  const TMapPosition first(50.10, 8.60), second(50.90, 7.20);
  int bx, by;
  LatLonToTile(second.lat, second.lon, zoom, bx, by);
  for (int x = bx - 4; x <= bx + 4; ++x)
    for (int y = by - 4; y <= by + 4; ++y) {
      const QString file = src.CachePathLokal + QStringLiteral("%1/%2/%3.png").arg(zoom).arg(x).arg(y);
      QDir().mkpath(QFileInfo(file).absolutePath());
      ASSERT_TRUE(testutil::WriteAll(file, TileServer::PngBytes(TileServer::TileImage(zoom, x, y))));
    }

  QList<TTileInfo> delivered;
  const auto mapsOwn = handler->OnFinishedPNGImage;
  handler->OnFinishedPNGImage = [&, mapsOwn](TBravikMap_FileHandler *s, const TTileInfo &t, const QImage &img) {
    delivered << t;
    mapsOwn(s, t, img);
  };

  map->ShowMap(zoom, first, true);
  ASSERT_TRUE(testutil::WaitUntil([&] { return server.RequestCount() >= 10; }));
  const int hanging = server.RequestCount();
  ASSERT_GT(handler->SessionsQueue(), 10);

  map->ShowMap(zoom, second, true);
  const QList<QString> cells = map->GetVisibleTilesLocalCacheFileNames();
  ASSERT_EQ(cells.size(), 36);
  // A generous cap: behind the first view's jobs the tiles would wait for the hanging server.
  ASSERT_TRUE(testutil::WaitUntil([&] { return delivered.size() >= 36; }, 30000)) << delivered.size();
  for (const TTileInfo &t : delivered) {
    EXPECT_EQ(t.ZoomLevel, zoom);
    EXPECT_LE(std::abs(t.PosX - bx), 4);
    EXPECT_LE(std::abs(t.PosY - by), 4);
  }
  // The first view's queued jobs never reached the server; its hanging downloads were cancelled.
  ASSERT_TRUE(Idle(handler));
  EXPECT_EQ(server.RequestCount(), hanging);
  EXPECT_EQ(delivered.size(), 36);
  // The window shows the cached tile under its centre.
  const QPoint centre(map->width() / 2, map->height() / 2);
  const QPoint g = map->GetMapTilePixelPos().topLeft() + centre;
  const QImage tile = TileServer::TileImage(zoom, g.x() / 256, g.y() / 256);
  EXPECT_EQ(map->CanvasImage().pixel(centre) & 0xFFFFFF, tile.pixel(g.x() % 256, g.y() % 256) & 0xFFFFFF);
}

} // namespace

// A new centre asks for its tiles from the middle outwards: with one download at a time the
// server sees the tile under the target first, its neighbours next. The window's tiles are
// asked for at once, the margin's (in the same order) after the redraw, on the next turn of the
// event loop.
TEST(MapTileQueue, ANewCentreAsksForTheTilesAroundItsMiddleFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TileServer server;
  auto map = ShownMap(dir, server, QStringLiteral("/tiles/%d/%d/%d.png"));
  TBravikMap_FileHandler *handler = map->FileHandler();
  handler->SessionsMax = 1;
  ASSERT_TRUE(Idle(handler));
  server.ClearRequests();

  const int zoom = 15;
  const TMapPosition target(50.11, 8.68);
  map->ShowMapPoint(zoom, target);
  map->repaint();
  const int atOnce = handler->SessionsAktiv() + handler->SessionsQueue();
  const QRect shown = map->TileWindow().ViewRect();
  QCoreApplication::processEvents();
  ASSERT_TRUE(Idle(handler));
  const QStringList paths = server.RequestPaths();
  ASSERT_EQ(paths.size(), 36);
  const QPoint centre = MapPositionToPixel(target, zoom);
  int inWindow = 0;
  qint64 last = -1;
  for (int i = 0; i < paths.size(); ++i) {
    const QStringList p = paths[i].split(u'/'); // "", "tiles", z, x, "y.png"
    ASSERT_EQ(p.size(), 5) << paths[i].toStdString();
    const QPoint tile(p[3].toInt(), p[4].section(u'.', 0, 0).toInt());
    const bool window = QRect(tile * 256, QSize(256, 256)).intersects(shown);
    if (window) {
      EXPECT_EQ(i, inWindow++) << "a tile of the window after one of the margin: " << paths[i].toStdString();
    } else if (i == inWindow) {
      last = -1; // the margin starts again from the middle
    }
    const QPoint d = tile * 256 + QPoint(128, 128) - centre;
    const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    EXPECT_GE(distance, last) << "request " << i << ": " << paths[i].toStdString();
    last = distance;
    if (i == 0) {
      EXPECT_TRUE(std::abs(d.x()) <= 128 && std::abs(d.y()) <= 128) << "the tile under the target comes first";
    }
  }
  EXPECT_EQ(atOnce, inWindow) << "the window's tiles at once, the margin's after the redraw";
  EXPECT_GT(inWindow, 4);
  EXPECT_LT(inWindow, 36);
}

// Tiles read ahead of a new centre are on the map with the centre's own redraw (no placeholder
// first), and none of them is asked for again; ahead means the window's tiles, not the margin.
TEST(MapTileQueue, TilesReadAheadAreDrawnWithTheirCentre) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TileServer server;
  auto map = ShownMap(dir, server, QStringLiteral("/tiles/%d/%d/%d.png"));
  auto idle = [&] { return Idle(map->FileHandler()); };
  ASSERT_TRUE(idle());
  server.ClearRequests();

  const int zoom = 15;
  const TMapPosition target(50.11, 8.68);
  map->PrepareMapPoint(zoom, target);
  ASSERT_TRUE(idle());
  const int ahead = server.RequestCount();
  EXPECT_GE(ahead, 12);
  EXPECT_LT(ahead, 36);

  map->ShowMapPoint(zoom, target);
  const QImage shown = map->CanvasImage(); // before any tile answer could come
  QCoreApplication::processEvents();
  const TTileWindow window = map->TileWindow();
  for (const QPoint p : {QPoint(300, 250), QPoint(700, 250), QPoint(300, 600), QPoint(700, 600)}) {
    const QPoint g = window.ToGlobal(p);
    const QPoint tile(g.x() / 256, g.y() / 256);
    EXPECT_EQ(shown.pixel(p), TileServer::TileImage(zoom, tile.x(), tile.y()).pixel(g.x() % 256, g.y() % 256))
        << "window pixel " << p.x() << "," << p.y();
  }
  ASSERT_TRUE(idle());
  EXPECT_EQ(server.RequestCount(), 36) << "each of the 36 cells' tiles asked for once";
}

// A load made while the margin's requests wait for the turn of the event loop joins them: each
// margin tile is asked for once. A map that ends before the turn goes without them.
TEST(MapTileQueue, MarginTilesWaitingForTheTurnAreAskedForOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TileServer server;
  auto map = ShownMap(dir, server, QStringLiteral("/slow/1000/%d/%d/%d.png"));
  TBravikMap_FileHandler *handler = map->FileHandler();
  handler->SessionsMax = 100; // every job runs at once and none ends during the test's steps
  ASSERT_TRUE(Idle(handler));
  auto jobs = [&] { return handler->SessionsAktiv() + handler->SessionsQueue(); };

  const int zoom = 15;
  const TMapPosition target(50.90, 7.20);
  map->ShowMapPoint(zoom, target);
  const int window = jobs();
  ASSERT_GT(window, 4);
  ASSERT_LT(window, 36);
  map->ShowMap(zoom, target, true); // the same centre loaded anew before the turn
  EXPECT_EQ(jobs(), 2 * window) << "a forced reload asks for the window's tiles again";
  QCoreApplication::processEvents();
  EXPECT_EQ(jobs(), 2 * window + (36 - window)) << "the margin's tiles once";

  const TMapPosition other(50.11, 8.68);
  map->ShowMapPoint(zoom, other);
  const QRect shown = map->TileWindow().ViewRect();
  map.reset(); // ends before the turn: its posted requests go nowhere
  QCoreApplication::processEvents();
  testutil::Spin(300); // time for any request under way to reach the server
  int ox, oy;
  LatLonToTile(other.lat, other.lon, zoom, ox, oy);
  for (const QString &path : server.RequestPaths()) {
    const QStringList p = path.split(u'/'); // "", "slow", "1000", z, x, "y.png"
    ASSERT_EQ(p.size(), 6) << path.toStdString();
    const QPoint tile(p[4].toInt(), p[5].section(u'.', 0, 0).toInt());
    if (std::abs(tile.x() - ox) > 4 || std::abs(tile.y() - oy) > 4)
      continue; // the first centre's
    EXPECT_TRUE(QRect(tile * 256, QSize(256, 256)).intersects(shown)) << "a margin tile asked for: " << path.toStdString();
  }
}
