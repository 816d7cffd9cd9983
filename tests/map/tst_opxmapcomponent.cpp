// The map control with its tile buffer, against a real loopback tile server, on the offscreen
// platform.
#include "BravikSys.Exceptions.h"
#include "TestUtil.h"
#include "MapWindowFixture.h"
#include "TileServer.h"
#include "opxmapcomponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

int JobsDone(const TBravikMap_FileHandler &h) {
  const auto &s = h.Statistics();
  return s.numSrcLokal + s.numSrcServer + s.numSrcInternet + s.numSrcUnknown;
}

QImage Solid(const QColor &c) {
  QImage img(256, 256, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// A layer that records what the map asks of it.
class RecordingLayer : public TBravikMapLayer {
public:
  RecordingLayer(TBravikMap *map, int id, const QString &name, QStringList *drawLog = nullptr)
      : TBravikMapLayer(map, id, name), log(drawLog) {}
  void Draw(TBravikMapPainter &) override {
    if (log)
      log->append(NAME());
  }
  void FileHandlerFinished(const TTileInfo &t, const QImage &img) override {
    tiles.append({t, img.copy()});
  }
  void MainMapMoved() override { ++moves; }
  QStringList *log;
  QList<QPair<TTileInfo, QImage>> tiles;
  int moves = 0;
};

// Collects the warnings logged on the GUI thread while it lives.
class WarningCapture {
public:
  WarningCapture() : previous(qInstallMessageHandler(Handler)) { sLines = &lines; }
  ~WarningCapture() {
    qInstallMessageHandler(previous);
    sLines = nullptr;
  }
  QStringList lines;

private:
  static void Handler(QtMsgType type, const QMessageLogContext &, const QString &msg) {
    if (type == QtWarningMsg && sLines && QThread::currentThread() == qApp->thread())
      sLines->append(msg);
  }
  static inline QStringList *sLines = nullptr;
  QtMessageHandler previous;
};

// Threads of this process (the map's download workers among them).
int ThreadCount() {
  return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

class MapTest : public MapWindowFixture {
protected:
  void SetUp() override { ShowMapOnly(500, 400, "tiles"); }

  bool WaitMapIdle() { return WaitIdle(); }

  // Expected request paths of tile columns xs and rows ys, columns outer.
  QStringList Paths(int zoom, QList<int> xs, QList<int> ys) const {
    QStringList out;
    for (int x : xs)
      for (int y : ys)
        out << QStringLiteral("/tiles/%1/%2/%3.png").arg(zoom).arg(x).arg(y);
    return out;
  }

  // A mouse event delivered the way Qt delivers it to the control.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
    QMouseEvent e(type, at, map->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(map.get(), &e);
  }

  void BreakPlaceholder() {
    ASSERT_TRUE(testutil::WriteAll(dir.filePath("custom/vivida_loading.png"), "kaputt"));
  }

  QImage Cell(int i, int j) const {
    return map->BufferImage().copy(QRect(256 * i, 256 * j, 256, 256));
  }

  // Delivers a picture through the map's own file handler as a tile answer.
  void Answer(const TTileInfo &t, const QImage &img) {
    const QString file = dir.filePath(QStringLiteral("answers/%1_%2_%3_%4.png")
                                          .arg(t.LayerID)
                                          .arg(t.ZoomLevel)
                                          .arg(t.PosX)
                                          .arg(t.PosY));
    QDir().mkpath(QFileInfo(file).absolutePath());
    img.save(file, "PNG");
    map->FileHandler()->StartLoadFile(TFileInfo(file, QString(), QString()), t);
    ASSERT_TRUE(WaitMapIdle());
  }
};

} // namespace

struct BufferCase {
  int w, h;
  QSize buffer;
  QPoint margin;
};

class MapBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(MapBuffer, SizeAndMargin) {
  const BufferCase &c = GetParam();
  TBravikMap map;
  map.SetWidth(c.w);
  map.SetHeight(c.h);
  EXPECT_EQ(map.BufferImage().size(), c.buffer);
  EXPECT_EQ(map.GetBufferMargin(), c.margin);
}

// (ceil(W / 256) + 2) * 256 by (ceil(H / 256) + 2) * 256; margin = (buffer - window) div 2
INSTANTIATE_TEST_SUITE_P(Map, MapBuffer,
                         ::testing::Values(BufferCase{500, 400, {1024, 1024}, {262, 312}},
                                           BufferCase{512, 512, {1024, 1024}, {256, 256}},
                                           BufferCase{1920, 1080, {2560, 1792}, {320, 356}}),
                         [](const auto &info) {
                           return "W" + std::to_string(info.param.w) + "H" +
                                  std::to_string(info.param.h);
                         });

TEST(Map, CreationDefaults) {
  TBravikMap map;
  EXPECT_EQ(map.ZoomLevel(), 18);
  EXPECT_EQ(map.TempMapIndex(), QPoint(137270, 88700));
  EXPECT_EQ(map.Offset(), map.GetBufferMargin());
  EXPECT_EQ(map.ImageBufferSize(), 1);
  EXPECT_EQ(map.ExportSignature(), QStringLiteral("VIVida"));
  EXPECT_EQ(map.MapSource().ZoomMin, 1);
  EXPECT_EQ(map.MapSource().ZoomMax, 19);
  EXPECT_TRUE(map.MapSource().CachePathLokal.endsWith(QStringLiteral("cache/")));
  EXPECT_EQ(map.MapSource().Copyright, QStringLiteral("OpenStreetMap contributors"));
  ASSERT_NE(map.TargetLayer(), nullptr);
  EXPECT_EQ(map.TargetLayer()->NAME(), QStringLiteral("#target"));
  EXPECT_EQ(map.TargetLayer()->LayerID(), -1);
  EXPECT_TRUE(map.TargetLayer()->Visible());
  EXPECT_TRUE(map.Layers().isEmpty());
  EXPECT_EQ(map.FileHandler()->SessionsMax, 10);
  EXPECT_EQ(map.FileHandler()->SessionsAktiv(), 0); // nothing is requested before it is shown
  EXPECT_EQ(map.GetScale(), QStringLiteral("1:2.000"));
}

TEST_F(MapTest, LoadAllTilesRequestsColumnByColumn) {
  const QPoint t0 = map->TempMapIndex();
  // the first load after showing went through the same path
  EXPECT_EQ(server.RequestCount(), 16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(Cell(i, j), TileServer::TileImage(18, t0.x() + i, t0.y() + j)) << i << "," << j;

  // one worker at a time makes the request order visible at the server
  server.ClearRequests();
  map->FileHandler()->SessionsMax = 1;
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache2");
  map->SetMapSource(src);
  ASSERT_TRUE(WaitMapIdle());
  EXPECT_EQ(server.RequestPaths(),
            Paths(18, {t0.x(), t0.x() + 1, t0.x() + 2, t0.x() + 3},
                  {t0.y(), t0.y() + 1, t0.y() + 2, t0.y() + 3}));
  EXPECT_EQ(map->GetVisibleTilesLocalCacheFileNames().value(1),
            QDir::cleanPath(dir.filePath(
                QStringLiteral("cache2/18/%1/%2.png").arg(t0.x()).arg(t0.y() + 1))));
  EXPECT_EQ(map->GetVisibleTilesLocalCacheFileNames().size(), 16);
}

TEST_F(MapTest, AnswersOfAnotherZoomOrOutsideTheBufferAreDropped) {
  const QPoint t0 = map->TempMapIndex();
  const QImage red = Solid(Qt::red);
  const QImage before = map->BufferImage();
  Answer(TTileInfo(-10, 17, t0.x() + 1, t0.y() + 1), red); // previous zoom
  Answer(TTileInfo(-10, 18, t0.x() + 4, t0.y()), red);     // column c, one past the last
  Answer(TTileInfo(-10, 18, t0.x() - 1, t0.y()), red);     // column -1
  Answer(TTileInfo(-10, 18, t0.x(), t0.y() + 4), red);     // row r
  map->Lock();
  Answer(TTileInfo(-10, 18, t0.x() + 1, t0.y() + 1), red); // while locked
  map->UnLock();
  EXPECT_EQ(map->BufferImage(), before);

  Answer(TTileInfo(-10, 18, t0.x() + 3, t0.y() + 2), red);
  EXPECT_EQ(Cell(3, 2), red);
  // the window shows a cell at its place: with the view at the margin, cell (2, 2) starts at
  // window point (512 - 262, 512 - 312)
  map->LoadMap(18, t0 * 256 + QPoint(250, 200) + QPoint(262, 312));
  ASSERT_TRUE(WaitMapIdle());
  ASSERT_EQ(map->Offset(), QPoint(262, 312));
  Answer(TTileInfo(-10, 18, t0.x() + 2, t0.y() + 2), red);
  EXPECT_EQ(map->CanvasImage().pixel(250 + 5, 200 + 5), qRgb(255, 0, 0));
  EXPECT_NE(map->CanvasImage().pixel(250 - 5, 200 + 5), qRgb(255, 0, 0));
}

TEST_F(MapTest, GreyBaseTilesButNotLayerTiles) {
  auto *layer = new RecordingLayer(map.get(), 7, "Overlay");
  map->AddLayer(layer);
  map->SetGrayscale(true);
  ASSERT_TRUE(WaitMapIdle());
  const QPoint t0 = map->TempMapIndex();
  Answer(TTileInfo(-10, 18, t0.x() + 1, t0.y() + 1), Solid(Qt::red));
  EXPECT_EQ(Cell(1, 1).pixel(100, 100), qRgb(76, 76, 76));
  // the reloaded server tiles are grey as well: their green background becomes one grey value
  const QRgb bg = Cell(0, 0).pixel(20, 20);
  EXPECT_EQ(qRed(bg), qGreen(bg));
  EXPECT_EQ(qGreen(bg), qBlue(bg));

  Answer(TTileInfo(7, 18, t0.x(), t0.y()), Solid(Qt::red));
  ASSERT_EQ(layer->tiles.size(), 1);
  EXPECT_EQ(layer->tiles[0].second.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_NE(Cell(0, 0).pixel(100, 100), qRgb(255, 0, 0)); // layer tiles do not go to the buffer
}

TEST_F(MapTest, DragAcrossTheMarginShiftsOnceAndRequestsOneColumn) {
  QStringList drawn;
  auto *layer = new RecordingLayer(map.get(), 3, "L", &drawn);
  map->AddLayer(layer);
  const QPoint t0 = map->TempMapIndex();
  // view at the margin: centre = 256 * t0 + M + (W div 2, H div 2)
  map->LoadMap(18, t0 * 256 + QPoint(262, 312) + QPoint(250, 200));
  ASSERT_TRUE(WaitMapIdle());
  ASSERT_EQ(map->TempMapIndex(), t0);
  ASSERT_EQ(map->Offset(), QPoint(262, 312));
  const QImage column1 = Cell(1, 0);
  server.ClearRequests();
  const int jobs0 = JobsDone(*map->FileHandler());

  map->Translate(QPoint(-10, 0)); // the picture moves 10 px to the left
  EXPECT_EQ(map->Offset(), QPoint(272, 312));
  EXPECT_EQ(map->TempMapIndex(), t0);
  ASSERT_TRUE(WaitMapIdle());
  EXPECT_EQ(JobsDone(*map->FileHandler()), jobs0);

  drawn.clear();
  map->Translate(QPoint(-252, 0)); // offset reaches 2 * 262
  EXPECT_EQ(map->TempMapIndex(), t0 + QPoint(1, 0));
  EXPECT_EQ(map->Offset(), QPoint(524 - 256, 312));
  EXPECT_EQ(Cell(0, 0), column1); // the content moved by one tile
  const QStringList byTheDrag = drawn;
  ASSERT_TRUE(WaitMapIdle());
  EXPECT_EQ(drawn, byTheDrag) << "the new column lies in the margin: its tiles change nothing on the screen";
  QStringList requested = server.RequestPaths(); // ten workers: any order
  requested.sort();
  EXPECT_EQ(requested, Paths(18, {t0.x() + 4}, {t0.y(), t0.y() + 1, t0.y() + 2, t0.y() + 3}));
  EXPECT_EQ(Cell(3, 1), TileServer::TileImage(18, t0.x() + 4, t0.y() + 1));
  EXPECT_EQ(layer->moves, 2);

  // more than M + 256 in one step still shifts once; the offset stays beyond the margin
  map->Translate(QPoint(0, 312 + 256 + 20));
  EXPECT_EQ(map->TempMapIndex(), t0 + QPoint(1, -1));
  EXPECT_EQ(map->Offset(), QPoint(268, 312 - 588 + 256));
  ASSERT_TRUE(WaitMapIdle());
}

TEST_F(MapTest, ResizeReloadsOnceAfterTheLastStep) {
  const QPoint t0 = map->TempMapIndex(), o0 = map->Offset();
  map->FileHandler()->ResetStatistics();
  map->resize(600, 400);
  QCoreApplication::processEvents();
  map->resize(700, 450);
  QCoreApplication::processEvents();
  map->resize(800, 500);
  EXPECT_EQ(JobsDone(*map->FileHandler()), 0);
  ASSERT_TRUE(WaitMapIdle());
  // one load of the final buffer: (4 + 2) x (2 + 2) cells
  EXPECT_EQ(map->BufferImage().size(), QSize(1536, 1024));
  EXPECT_EQ(JobsDone(*map->FileHandler()), 24);
  EXPECT_EQ(map->TempMapIndex(), t0);
  EXPECT_EQ(map->Offset(), o0);
}

TEST_F(MapTest, ShowMapWithinTheMarginKeepsTheView) {
  int zoomEvents = 0;
  QString scale;
  map->OnMapZoomChanged = [&](TBravikMap *, int, const QString &s) {
    ++zoomEvents;
    scale = s;
  };
  const QPoint centre = map->GetMapCenterAbsolut();
  const QPoint t0 = map->TempMapIndex(), o0 = map->Offset();
  const int jobs0 = JobsDone(*map->FileHandler());

  map->ShowMap(18, PixelToMapPosition(centre, 18), false);
  map->ShowMap(18, PixelToMapPosition(centre + QPoint(100, 0), 18), false);
  map->ShowMap(18, PixelToMapPosition(centre + QPoint(0, -300), 18), false); // within M.y = 312
  EXPECT_EQ(map->TempMapIndex(), t0);
  EXPECT_EQ(map->Offset(), o0);
  ASSERT_TRUE(WaitMapIdle());
  EXPECT_EQ(JobsDone(*map->FileHandler()), jobs0);

  // beyond the margin the view is centred on the position
  const QPoint far = centre + QPoint(300, 0);
  map->ShowMap(18, PixelToMapPosition(far, 18), false);
  EXPECT_LE((map->GetMapCenterAbsolut() - far).manhattanLength(), 2);
  EXPECT_EQ(zoomEvents, 0);

  map->ShowMap(19, map->GetMapCenter(), false);
  EXPECT_EQ(map->ZoomLevel(), 19);
  EXPECT_EQ(zoomEvents, 1);
  EXPECT_EQ(scale, QStringLiteral("1:1.000"));
  ASSERT_TRUE(WaitMapIdle());
}

TEST_F(MapTest, LoadMapNearTheWorldCornerKeepsTheInvariant) {
  map->LoadMap(2, QPoint(10, 10));
  // top-left = (10, 10) - (250, 200) = (-240, -190); c = top-left - M = (-502, -502)
  EXPECT_EQ(map->TempMapIndex(), QPoint(-1, -1));
  EXPECT_EQ(map->Offset(), QPoint(-246 + 262, -246 + 312));
  EXPECT_EQ(map->TempMapIndex() * 256 + map->Offset(), QPoint(-240, -190));
  EXPECT_EQ(map->GetMapTilePixelPos(), QRect(-240, -190, 500, 400));
  EXPECT_EQ(map->GetDisplayPosition(QPoint(0, 0)), QPoint(240, 190));
  ASSERT_TRUE(WaitMapIdle()); // tiles outside the world are asked for and simply not found
}

TEST_F(MapTest, ZoomRangeAndDoubleClick) {
  int dbl = 0;
  map->OnDblClickA = [&](TBravikMap *) { ++dbl; };
  map->Zoom(20); // ZoomMax is 19
  EXPECT_EQ(map->ZoomLevel(), 18);
  map->Zoom(18);
  EXPECT_EQ(map->ZoomLevel(), 18);

  const QPoint clicked = map->TempMapIndex() * 256 + map->Offset() + QPoint(400, 100);
  map->MyMouseDblClick(400, 100);
  EXPECT_EQ(map->ZoomLevel(), 19);
  // the clicked point is the new centre (twice its global pixel at the next zoom)
  EXPECT_LE((map->GetMapCenterAbsolut() - clicked * 2).manhattanLength(), 2);
  ASSERT_TRUE(WaitMapIdle());

  // at ZoomMax the double-click re-centres with a forced reload
  const int jobs0 = JobsDone(*map->FileHandler());
  const QPoint clicked2 = map->TempMapIndex() * 256 + map->Offset() + QPoint(260, 210);
  map->MyMouseDblClick(260, 210); // only 10 px from the centre: no reload without force
  EXPECT_EQ(map->ZoomLevel(), 19);
  EXPECT_LE((map->GetMapCenterAbsolut() - clicked2).manhattanLength(), 2);
  ASSERT_TRUE(WaitMapIdle());
  EXPECT_EQ(JobsDone(*map->FileHandler()), jobs0 + 16);
  EXPECT_EQ(dbl, 2);

  map->ShowMap(3, map->GetMapCenter(), false); // ShowMap takes any zoom
  EXPECT_EQ(map->ZoomLevel(), 3);
  ASSERT_TRUE(WaitMapIdle());
}

TEST_F(MapTest, MapSourceIsTakenOnlyWhenItsPlacesChange) {
  int changes = 0;
  map->OnMapSourceChanged = [&](TBravikMap *) { ++changes; };
  TBravikMapSource same = map->MapSource();
  same.Name = "Andere";
  same.Copyright = "x";
  same.ZoomMax = 12;
  map->SetMapSource(same);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(map->MapSource().ZoomMax, 19);
  EXPECT_TRUE(map->MapSource().Name.isEmpty());

  TBravikMapSource other = same;
  other.CachePathLokal = dir.filePath("cache3");
  other.CachePathServer = dir.filePath("shared");
  map->SetMapSource(other);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(map->MapSource().Name, QStringLiteral("Andere"));
  EXPECT_EQ(map->MapSource().CachePathLokal, dir.filePath("cache3") + "/");
  EXPECT_EQ(map->MapSource().CachePathServer, dir.filePath("shared") + "/");
  EXPECT_EQ(map->ZoomLevel(), 12); // zoomed into the new range
  ASSERT_TRUE(WaitMapIdle());
  // the server cache was filled as well
  EXPECT_TRUE(QFileInfo::exists(map->GetVisibleTilesLocalCacheFileNames().first().replace(
      dir.filePath("cache3"), dir.filePath("shared"))));
}

// Both forms of ShowMapPoint centre the map and move the one target cross there (the form
// with separate coordinates used to leave the cross where it was).
TEST_F(MapTest, ShowMapPointFormsBothSetTheTarget) {
  const TMapPosition first(50.70, 7.00), second(50.75, 7.10);
  const std::function<void(const TMapPosition &)> forms[] = {
      [this](const TMapPosition &p) { map->ShowMapPoint(16, p); },
      [this](const TMapPosition &p) { map->ShowMapPoint(16, p.lat, p.lon); },
  };
  for (const auto &show : forms) {
    map->ClearTarget();
    show(first);
    show(second);
    EXPECT_EQ(map->ZoomLevel(), 16);
    EXPECT_EQ(map->TargetPosition(), second);
    ASSERT_EQ(map->TargetLayer()->CountElements(), 1);
    EXPECT_EQ(map->TargetLayer()->Elemente().first()->Koordinaten(), QList<TMapPosition>{second});
    EXPECT_EQ(map->GetMapCenterAbsolut(), MapPositionToPixel(second, 16));
  }
}

// A layer whose drawing fails is reported through the error event, naming the layer; the map
// is not blanked: the layers under and over it and the target cross are still drawn.
TEST_F(MapTest, FailingLayerIsReportedAndTheOthersAreDrawn) {
  class FailingLayer : public TBravikMapLayer {
  public:
    using TBravikMapLayer::TBravikMapLayer;
    void Draw(TBravikMapPainter &) override { throw EOPXError(QStringLiteral("kaputt")); }
  };
  QStringList drawn, errors;
  map->OnMapError = [&](TBravikMap *, int level, const QString &text) {
    EXPECT_EQ(level, 2);
    errors << text;
  };
  auto *top = new RecordingLayer(map.get(), 1, "Oben", &drawn);
  auto *bad = new FailingLayer(map.get(), 2, "Defekt");
  auto *bottom = new RecordingLayer(map.get(), 3, "Unten", &drawn);
  for (auto *l : std::initializer_list<TBravikMapLayer *>{top, bad, bottom}) {
    l->SetVisible(true);
    map->AddLayer(l);
  }
  map->AddTarget(map->GetMapCenter());
  errors.clear();
  drawn.clear();
  map->ReDraw(true);
  EXPECT_EQ(drawn, (QStringList{"Unten", "Oben"}));
  EXPECT_EQ(errors, QStringList{QStringLiteral("Layer \"Defekt\" konnte nicht gezeichnet werden: kaputt")});
  const QPoint c = map->GetDisplayPosition(map->GetMapCenter());
  EXPECT_EQ(map->CanvasImage().pixel(c), qRgb(0, 0, 0)); // the cross's centre
}

TEST_F(MapTest, LayerListAndRedrawRules) {
  QStringList drawn;
  QList<TBravikMapLayer *> activated;
  map->OnMapLayerChange = [&](TBravikMap *, TBravikMapLayer *l) { activated.append(l); };
  auto *a = new RecordingLayer(map.get(), 1, "A", &drawn);
  auto *b = new RecordingLayer(map.get(), 2, "Hydranten", &drawn);
  auto *c = new RecordingLayer(map.get(), 3, "C", &drawn);
  a->SetLayerTyp(-1);
  b->SetLayerTyp(-1);
  b->SetFullRedrawOnly(true); // as the station display marks its hydrants
  a->SetSortID(5);
  b->SetSortID(1);
  c->SetSortID(3);
  for (auto *l : {a, b, c})
    map->AddLayer(l);
  EXPECT_FALSE(a->Visible());
  EXPECT_EQ(map->getLayer("Hydranten"), b);
  EXPECT_EQ(map->getLayer("hydranten"), nullptr);
  EXPECT_EQ(map->getLayer(3), c);

  map->SetActiveLayer("C");
  EXPECT_EQ(map->AktiverLayer(), c);
  EXPECT_TRUE(c->Visible());
  map->SetActiveLayer(99);
  EXPECT_EQ(map->AktiverLayer(), nullptr);

  drawn.clear();
  map->ReDraw(false); // only unlocked layers of type -1, never a full-redraw-only one
  EXPECT_EQ(drawn, QStringList{"A"});
  drawn.clear();
  map->ReDraw(true); // all, the layer at index 0 last (on top)
  EXPECT_EQ(drawn, (QStringList{"C", "Hydranten", "A"}));
  map->ReorderLayer(); // smallest SortID on top
  EXPECT_EQ(map->Layers(), (QList<TBravikMapLayer *>{b, c, a}));
  drawn.clear();
  a->Lock();
  map->ReDraw(false);
  EXPECT_TRUE(drawn.isEmpty());
  a->UnLock();

  map->SetActiveLayer(c);
  activated.clear();
  map->DelLayer("C");
  EXPECT_EQ(map->AktiverLayer(), nullptr);
  EXPECT_EQ(activated, QList<TBravikMapLayer *>{nullptr});
  EXPECT_EQ(map->Layers(), (QList<TBravikMapLayer *>{b, a}));

  struct Err {
    std::function<void()> call;
    QString message;
  } errors[] = {
      {[&] { map->DelLayer(c); }, "Layer konnte nicht gefunden werden."},
      {[&] { map->DelLayer(42); }, "Layer mit der ID \"42\" konnte nicht gefunden werden."},
      {[&] { map->DelLayer(QString("X")); },
       "Layer mit dem Namen \"X\" konnte nicht gefunden werden."},
  };
  for (const Err &e : errors) {
    try {
      e.call();
      ADD_FAILURE() << e.message.toStdString();
    } catch (const EOPXError &ex) {
      EXPECT_EQ(ex.Message(), e.message);
    }
  }
  map->ClearLayer();
  EXPECT_TRUE(map->Layers().isEmpty());
  EXPECT_EQ(map->getLayer(1), nullptr);
  EXPECT_EQ(a->OwnerMap(), map.get()); // the layers stay alive with the map

  // a layer destroyed while listed and active leaves neither the list nor the active slot
  // pointing at it, and is not drawn again
  map->AddLayer(b);
  map->AddLayer(a);
  map->SetActiveLayer(a);
  activated.clear();
  delete a;
  EXPECT_EQ(map->Layers(), QList<TBravikMapLayer *>{b});
  EXPECT_EQ(map->AktiverLayer(), nullptr);
  EXPECT_EQ(map->getLayer(1), nullptr);
  drawn.clear();
  map->ReDraw(true);
  EXPECT_EQ(drawn, QStringList{"Hydranten"});
}

TEST_F(MapTest, BatchEndsWithOneFullRedraw) {
  QStringList drawn;
  auto *plain = new RecordingLayer(map.get(), 1, "Sperrungen", &drawn);
  map->AddLayer(plain);
  plain->SetVisible(true);
  drawn.clear();
  QList<QPair<int, int>> progress;
  map->OnDownloadUpdate = [&](TBravikMap *, int active, int waiting) {
    progress.append({active, waiting});
  };
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache4");
  map->SetMapSource(src);
  ASSERT_TRUE(WaitMapIdle());
  // sixteen partial redraws skip the layer of type 0; the idle report draws it once
  EXPECT_EQ(drawn, QStringList{"Sperrungen"});
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_TRUE(progress.contains(qMakePair(10, 6))); // ten running, six waiting
  EXPECT_EQ(progress.last(), qMakePair(0, 0));
}

// The map owns its file handler and layers: destroying it while ten downloads run destroys
// them, stops and joins the download threads, and the answers under way reach nobody.
TEST_F(MapTest, DestroyingTheMapWhileTilesLoadIsSafe) {
  const QPointer<TBravikMap_FileHandler> handler = map->FileHandler();
  const QPointer<TBravikMapLayer> layer = new RecordingLayer(map.get(), 7, "L");
  map->AddLayer(layer);
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache5");
  src.OSMServer = server.BaseUrl() + "/slow/300/%d/%d/%d.png";
  map->SetMapSource(src);
  ASSERT_EQ(map->FileHandler()->SessionsAktiv(), 10);
  const int threads = ThreadCount();
  map.reset();
  EXPECT_TRUE(handler.isNull());
  EXPECT_TRUE(layer.isNull());
  // joined threads leave the process's task list a moment later; running ones never would
  EXPECT_TRUE(testutil::WaitUntil([&] { return ThreadCount() <= threads - 10; }, 5000))
      << ThreadCount() << " of " << threads << " threads left";
  // past the server's delay: had a worker lived on, its answer would arrive now
  testutil::Spin(500);
}

TEST_F(MapTest, PlaceholderPictureAndCustomFolder) {
  QImage img;
  map->LadeImagePNG(img, "ViViDa_LoAdInG");
  EXPECT_EQ(img.size(), QSize(256, 256));
  try {
    map->LadeImagePNG(img, "gibtsnicht");
    ADD_FAILURE();
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Bildresource gibtsnicht konnte nicht gefunden werden."));
  }

  QDir(dir.path()).mkpath("custom");
  Solid(Qt::blue).save(dir.filePath("custom/vivida_loading.png"), "PNG");
  map->LadeImagePNG(img, "vivida_loading");
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255));
  // a fresh load shows the replacement in every waiting cell
  map->FileHandler()->SessionsMax = 0; // keep the requests waiting
  map->ForceReDraw();
  EXPECT_EQ(Cell(2, 3).pixel(128, 128), qRgb(0, 0, 255));
  map->CancelDownloads();
  EXPECT_EQ(map->FileHandler()->SessionsQueue(), 0);

  // a broken replacement is reported through OnMapError and ends the load
  QFile broken(dir.filePath("custom/vivida_loading.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("kaputt");
  broken.close();
  QList<QPair<int, QString>> errors;
  map->OnMapError = [&](TBravikMap *, int level, const QString &text) {
    errors.append({level, text});
  };
  map->ForceReDraw();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].first, 2);
  EXPECT_EQ(map->FileHandler()->SessionsQueue(), 0);
  map->OnMapError = nullptr;
  EXPECT_THROW(map->LoadAllTiles(), EOPXError);
}

// An error inside a Qt event handler or timer slot of the map must never reach Qt's event loop
// (it would end the program): it is reported through OnMapError, or logged as a warning when no
// one listens, and the map goes on working.
TEST_F(MapTest, ErrorsInEventHandlersAreReportedAndTheMapGoesOn) {
  const QString unreadable = QStringLiteral("konnte nicht gelesen werden");
  struct Case {
    const char *name;
    std::function<void()> run;
    QString expected;
  };
  const QList<Case> cases = {
      {"resize with a broken custom placeholder", [&] {
         BreakPlaceholder();
         map->resize(map->width() == 600 ? 640 : 600, 400);
         ASSERT_TRUE(WaitMapIdle()); // the reload timer fires meanwhile
       }, unreadable},
      {"drag across the margin with a broken placeholder", [&] {
         BreakPlaceholder();
         // 890 pixels: beyond the margin wherever the view sits in the buffer
         Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(590, 200));
         Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(-300, 200));
         Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(-300, 200));
       }, unreadable},
      {"double-click zoom with a broken placeholder", [&] {
         BreakPlaceholder();
         Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(250, 200));
       }, unreadable},
      {"the host's popup handler fails", [&] {
         map->OnMapPopup = [](TBravikMap *, const QPoint &, const QList<TBravikMapElement *> &) {
           throw EOPXError(QStringLiteral("Menü kaputt"));
         };
         Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(10, 10));
       }, QStringLiteral("Fehler bei MyMouseDown: Menü kaputt")},
      {"a layer fails on its tile answer", [&] {
         class FailingLayer : public TBravikMapLayer {
         public:
           using TBravikMapLayer::TBravikMapLayer;
           void FileHandlerFinished(const TTileInfo &, const QImage &) override {
             throw std::runtime_error("Layerkachel kaputt");
           }
         };
         auto *layer = new FailingLayer(map.get(), 7, QStringLiteral("WMS"));
         map->AddLayer(layer);
         const QPoint t0 = map->TempMapIndex();
         Answer(TTileInfo(7, map->ZoomLevel(), t0.x(), t0.y()), Solid(Qt::red));
         delete layer;
       }, QStringLiteral("Fehler bei FileHandlerOnTileImage: Layerkachel kaputt")},
      {"the host's download report fails", [&] {
         map->OnDownloadUpdate = [](TBravikMap *, int, int) { throw 42; };
         TBravikMapSource src = map->MapSource();
         src.CachePathLokal = dir.filePath("cache-report");
         map->SetMapSource(src); // reports from the handler's result slot fail in the event loop
         ASSERT_TRUE(WaitMapIdle());
         map->OnDownloadUpdate = nullptr;
       }, QStringLiteral("Fehler bei FileHandlerOnStatusUpdate: unbekannter Fehler")},
  };
  for (const bool listening : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (listening ? ", OnMapError set" : ", logged"));
      QList<QPair<int, QString>> reported;
      if (listening)
        map->OnMapError = [&](TBravikMap *, int level, const QString &text) {
          reported.append({level, text});
        };
      {
        WarningCapture warnings;
        c.run();
        map->OnMapPopup = nullptr;
        QStringList seen = warnings.lines;
        for (const auto &r : reported) {
          EXPECT_EQ(r.first, 2);
          seen.append(r.second);
        }
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [&](const QString &t) { return t.contains(c.expected); }))
            << seen.join(" | ").toStdString();
        if (listening) {
          EXPECT_TRUE(warnings.lines.isEmpty()) << warnings.lines.join(" | ").toStdString();
        }
      }
      map->OnMapError = nullptr;
      // the map goes on: with the fault gone, a reload fills the buffer from the server again
      QFile::remove(dir.filePath("custom/vivida_loading.png"));
      map->ForceReDraw();
      ASSERT_TRUE(WaitMapIdle());
      const QPoint t0 = map->TempMapIndex();
      EXPECT_EQ(Cell(1, 1), TileServer::TileImage(map->ZoomLevel(), t0.x() + 1, t0.y() + 1));
    }
  }
}

TEST_F(MapTest, WindowQueries) {
  const QPoint tl = map->TempMapIndex() * 256 + map->Offset();
  EXPECT_EQ(map->GetMapCenterAbsolut(), tl + QPoint(250, 200));
  EXPECT_EQ(map->GetDisplayPosition(tl + QPoint(7, 9)), QPoint(7, 9));
  EXPECT_TRUE(map->DisplayPositionInWindow(QPoint(500, 400)));
  EXPECT_TRUE(map->DisplayPositionInWindow(QPoint(0, 0)));
  EXPECT_FALSE(map->DisplayPositionInWindow(QPoint(501, 0)));
  EXPECT_FALSE(map->DisplayPositionInWindow(QPoint(0, -1)));
  const TMapPositionBox box = map->GetMapBoundingBox();
  EXPECT_EQ(box.mapPos1, PixelToMapPosition(tl + QPoint(0, 400), 18));
  EXPECT_EQ(box.mapPos2, PixelToMapPosition(tl + QPoint(500, 0), 18));
  EXPECT_LT(box.mapPos1.lat, box.mapPos2.lat);
  // 100 m at 0.38385 m per pixel: 260.52 -> 261
  EXPECT_EQ(map->MetersToPixel(100.0), 261);
}
