// The map's tile buffer without a widget: which cells it requests after a move, which answers it
// takes, and what it paints, with the real file handler against a loopback tile server.
#include "BravikMap.TileBuffer.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int Zoom = 12;
const QSize View(500, 400);           // 4 x 4 cells, window centred at M = (262, 312)
const QPoint Margin(262, 312);
const QPoint T0(1000, 2000);          // tile of cell (0, 0) after SetUp

QImage Solid(const QColor &c, QImage::Format format = QImage::Format_RGB32) {
  QImage img(256, 256, format);
  img.fill(c);
  return img;
}

QList<QPoint> Sorted(QList<QPoint> tiles) {
  std::sort(tiles.begin(), tiles.end(),
            [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
  return tiles;
}

QList<QPoint> Tiles(const QList<TTileInfo> &infos) {
  QList<QPoint> out;
  for (const TTileInfo &t : infos)
    out << QPoint(t.PosX, t.PosY);
  return Sorted(out);
}

class TileBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    buffer = std::make_unique<TBravikMapTileBuffer>(&handler, View, QPoint(0, 0));
    UseServerPath("tiles");
    handler.OnFinishedPNGImage = [this](TBravikMap_FileHandler *, const TTileInfo &t,
                                        const QImage &img) {
      answered << t;
      if (buffer->TakeTile(t, img))
        taken << t;
    };
    buffer->OnCellPainted = [this](QPoint cell, bool inWindow) {
      if (inWindow)
        changed << cell;
    };
    // the window at the margin with cell (0, 0) on tile T0, every tile in the buffer
    Load(buffer->CenterOn(Zoom, T0 * 256 + Margin + QPoint(250, 200), View));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(buffer->Window().Index(), T0);
    ASSERT_EQ(buffer->Window().Offset(), Margin);
    Forget();
  }

  // Tiles from "/<path>/..." of the server, cached in a folder of their own.
  void UseServerPath(const QString &path) {
    TBravikMapSource src;
    src.CachePathLokal = dir.filePath(path) + QLatin1Char('/');
    src.OSMServer = server.BaseUrl() + QLatin1Char('/') + path + QStringLiteral("/%d/%d/%d.png");
    buffer->SetSource(src);
  }

  // As the map does it: placeholders first, then the requests.
  void Load(const TTileLoad &load) {
    buffer->PaintPlaceholder(load, placeholder);
    buffer->Request(load);
  }
  void Load(const QList<TTileLoad> &loads) {
    for (const TTileLoad &l : loads)
      Load(l);
  }

  bool WaitIdle() {
    return testutil::WaitUntil(
        [this] { return handler.SessionsAktiv() == 0 && handler.SessionsQueue() == 0; }, 15000);
  }

  void Forget() {
    answered.clear();
    taken.clear();
    changed.clear();
  }

  QImage Cell(int i, int j) const {
    return buffer->BufferImage().copy(QRect(256 * i, 256 * j, 256, 256));
  }

  // Every cell shows the tile it holds at zoom z (or, for the cells in `waiting`, the
  // placeholder).
  void ExpectCells(int z, const QList<QPoint> &waiting = {}) const {
    const QPoint index = buffer->Window().Index();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const QPoint tile = index + QPoint(i, j);
        EXPECT_EQ(Cell(i, j), waiting.contains(tile) ? placeholder
                                                      : TileServer::TileImage(z, tile.x(), tile.y()))
            << "cell " << i << "," << j;
      }
  }

  // Delivers a picture through the file handler as the answer for a tile.
  void Answer(const TTileInfo &t, const QImage &img) {
    const QString file = dir.filePath(
        QStringLiteral("answers/%1_%2_%3_%4.png").arg(t.LayerID).arg(t.ZoomLevel).arg(t.PosX).arg(t.PosY));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(img.save(file, "PNG"));
    handler.StartLoadFile(TFileInfo(file, QString(), QString()), t);
    ASSERT_TRUE(WaitIdle());
  }

  QTemporaryDir dir;
  TileServer server;
  TBravikMap_FileHandler handler;
  std::unique_ptr<TBravikMapTileBuffer> buffer;
  const QImage placeholder = Solid(Qt::magenta);
  QList<TTileInfo> answered, taken;
  QList<QPoint> changed;
};

} // namespace

// A drag within the margin moves nothing; one across it shifts the buffer by a whole tile, the
// other cells keep their pictures, and only the exposed column or row is requested.
TEST_F(TileBufferTest, ShiftKeepsTheCellsAndRequestsOnlyTheExposedTiles) {
  struct Case {
    const char *name;
    QPoint delta;
    QPoint indexShift;
    QList<QPoint> exposed; // tiles, relative to T0
  };
  const QList<Case> cases = {
      {"within the margin", {100, -100}, {0, 0}, {}},
      {"right", {Margin.x(), 0}, {1, 0}, {{4, 0}, {4, 1}, {4, 2}, {4, 3}}},
      {"left", {-Margin.x(), 0}, {-1, 0}, {{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}}},
      {"down", {0, Margin.y()}, {0, 1}, {{0, 4}, {1, 4}, {2, 4}, {3, 4}}},
      {"up", {0, -Margin.y()}, {0, -1}, {{0, -1}, {1, -1}, {2, -1}, {3, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(buffer->CenterOn(Zoom, T0 * 256 + Margin + QPoint(250, 200), View));
    ASSERT_TRUE(WaitIdle());
    Forget();

    QList<QPoint> exposed;
    for (const QPoint &d : c.exposed)
      exposed << T0 + d;
    const QList<TTileLoad> loads = buffer->Drag(c.delta, View);
    QList<TTileInfo> loaded;
    for (const TTileLoad &load : loads)
      for (const TTileCell &cell : load)
        loaded << TTileInfo(BaseMapLayerID, Zoom, cell.Tile.x(), cell.Tile.y());
    EXPECT_EQ(buffer->Window().Index(), T0 + c.indexShift);
    EXPECT_EQ(Tiles(loaded), exposed);

    Load(loads);
    ExpectCells(Zoom, exposed); // kept cells moved with their tiles, no pixel was reloaded
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Tiles(answered), exposed);
    EXPECT_EQ(Tiles(taken), exposed);
    ExpectCells(Zoom);
  }
}

// Answers that no longer fit the buffer are dropped: a tile whose column left the buffer while
// it loaded must not be painted into the slot that now holds another column.
TEST_F(TileBufferTest, AnswersForTilesThatLeftTheBufferAreDropped) {
  UseServerPath(QStringLiteral("slow/400"));
  const QList<TTileLoad> left = buffer->Drag(QPoint(-Margin.x(), 0), View);
  ASSERT_EQ(left.size(), 1);
  Load(left); // column T0.x - 1 in slot 3 of the ring, still loading
  // back to the right before the answers come: the slot now holds column T0.x + 3 again
  const QList<TTileLoad> right = buffer->Drag(QPoint(Margin.x() + 6, 0), View);
  ASSERT_EQ(right.size(), 1);
  ASSERT_EQ(buffer->Window().Index(), T0);
  UseServerPath(QStringLiteral("tiles"));
  Load(right);
  ASSERT_TRUE(WaitIdle());

  ASSERT_EQ(answered.size(), 8);
  for (const TTileInfo &t : taken)
    EXPECT_EQ(t.PosX, T0.x() + 3);
  EXPECT_EQ(taken.size(), 4);
  ExpectCells(Zoom);

  // a layer's tile is never the buffer's, even for a cell it holds
  const QImage before = buffer->BufferImage();
  Forget();
  Answer(TTileInfo(7, Zoom, T0.x() + 1, T0.y() + 1), Solid(Qt::red));
  EXPECT_EQ(answered.size(), 1);
  EXPECT_TRUE(taken.isEmpty());
  EXPECT_TRUE(buffer->Holds(answered[0]));
  EXPECT_EQ(buffer->BufferImage(), before);
  EXPECT_TRUE(changed.isEmpty());
}

// A new zoom asks for every cell; answers of the old zoom still under way are dropped.
TEST_F(TileBufferTest, ZoomChangeRequestsEveryCellAndDropsTheOldZoom) {
  UseServerPath(QStringLiteral("slow/400"));
  Load(buffer->Window().AllCells()); // a reload of zoom 12, answers still to come
  UseServerPath(QStringLiteral("tiles"));
  // the same tile numbers one zoom deeper, so an old answer would fit a cell by its numbers
  const TTileLoad all = buffer->CenterOn(Zoom + 1, T0 * 256 + Margin + QPoint(250, 200), View);
  ASSERT_EQ(buffer->Window().Index(), T0);
  ASSERT_EQ(all.size(), 16);
  Load(all);
  EXPECT_EQ(buffer->Zoom(), Zoom + 1);
  ASSERT_TRUE(WaitIdle());

  EXPECT_EQ(answered.size(), 32);
  QList<TTileInfo> expected;
  for (const TTileCell &cell : all)
    expected << TTileInfo(BaseMapLayerID, Zoom + 1, cell.Tile.x(), cell.Tile.y());
  EXPECT_EQ(taken.size(), 16);
  for (const TTileInfo &t : taken)
    EXPECT_EQ(t.ZoomLevel, Zoom + 1);
  EXPECT_EQ(Tiles(taken), Tiles(expected));
  ExpectCells(Zoom + 1);
}

// Base-map tiles are painted grey while Grayscale is set; transparent parts show white.
TEST_F(TileBufferTest, GreyAndTransparentTiles) {
  struct Case {
    const char *name;
    bool grey;
    QImage tile;
    QRgb expected;
  };
  const QList<Case> cases = {
      {"colour", false, Solid(Qt::red), qRgb(255, 0, 0)},
      {"grey", true, Solid(Qt::red), qRgb(76, 76, 76)},
      {"transparent", false, Solid(Qt::transparent, QImage::Format_ARGB32), qRgb(255, 255, 255)},
      {"grey and transparent", true, Solid(QColor(0, 0, 255, 0), QImage::Format_ARGB32),
       qRgb(255, 255, 255)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    buffer->SetGrayscale(c.grey);
    Answer(TTileInfo(BaseMapLayerID, Zoom, T0.x() + 2, T0.y() + 1), c.tile);
    EXPECT_EQ(Cell(2, 1).pixel(100, 100), c.expected);
    EXPECT_EQ(Cell(1, 1), TileServer::TileImage(Zoom, T0.x() + 1, T0.y() + 1)); // untouched
  }
}

// Only a cell in the window asks for a repaint, and the window part is drawn from the ring's
// slots in cell order, with what lies outside the buffer in the empty colour.
TEST_F(TileBufferTest, VisibleCellsAndTheWindowPart) {
  Answer(TTileInfo(BaseMapLayerID, Zoom, T0.x(), T0.y()), Solid(Qt::red)); // margin only
  EXPECT_EQ(Cell(0, 0).pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_TRUE(changed.isEmpty());
  Answer(TTileInfo(BaseMapLayerID, Zoom, T0.x() + 1, T0.y() + 2), Solid(Qt::red));
  EXPECT_EQ(changed, QList<QPoint>{QPoint(1, 2)});

  auto window = [this] {
    QImage out(View, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    buffer->DrawWindow(p, View);
    return out;
  };
  // shifted twice: the ring's seam runs through the window
  Load(buffer->Drag(QPoint(Margin.x(), Margin.y()), View));
  ASSERT_NE(buffer->Window().Ring(), QPoint(0, 0));
  ASSERT_TRUE(WaitIdle());
  const QPoint offset = buffer->Window().Offset();
  EXPECT_EQ(window(), buffer->BufferImage().copy(QRect(offset, View)));

  // one step past the margin and a tile more: the window reaches beyond the buffer's bottom
  buffer->Drag(QPoint(0, Margin.y() + 256 + 300), View);
  const int inside = 1024 - buffer->Window().Offset().y();
  ASSERT_GT(inside, 0);
  ASSERT_LT(inside, View.height());
  const QImage shown = window();
  EXPECT_EQ(shown.copy(0, 0, View.width(), inside),
            buffer->BufferImage().copy(QRect(buffer->Window().Offset(), QSize(View.width(), inside))));
  EXPECT_EQ(shown.pixel(10, inside), TBravikMapTileBuffer::EmptyCellColor.rgb());
  EXPECT_EQ(shown.pixel(View.width() - 1, View.height() - 1),
            TBravikMapTileBuffer::EmptyCellColor.rgb());
}

// The placeholder in every cell of a new centre looks as a transparent picture painted onto
// white; another picture (an installation's own placeholder) replaces the one kept.
TEST_F(TileBufferTest, PlaceholderShowsOnWhiteInEveryCell) {
  QImage half = Solid(QColor(255, 0, 0, 128), QImage::Format_ARGB32);
  half.setPixelColor(0, 0, QColor(0, 0, 255, 0));
  QImage expected = Solid(Qt::white);
  QPainter(&expected).drawImage(0, 0, half);

  const TTileLoad load = buffer->CenterOn(Zoom, (T0 + QPoint(7, 7)) * 256 + Margin + QPoint(250, 200), View);
  buffer->PaintPlaceholder(load, half);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(Cell(i, j), expected) << "cell " << i << "," << j;
  EXPECT_EQ(Cell(2, 3).pixel(0, 0), qRgb(255, 255, 255));

  buffer->PaintPlaceholder(load, Solid(Qt::green));
  EXPECT_EQ(Cell(1, 2), Solid(Qt::green));
}

// Tiles asked for ahead of a new centre are kept though no cell holds them; the centre then
// paints the ones that came, leaves the ones still on their way to their own answers, and
// requests only the rest: no tile is asked for twice. A tile whose job ended without a picture
// is asked for again by the centre. Another zoom takes nothing.
TEST_F(TileBufferTest, TilesAskedForAheadArePaintedByTheirCentre) {
  // Wired as the map wires it: the end of every job first, then its picture if there is one.
  handler.OnFinished = [this](TBravikMap_FileHandler *, const TFileInfo &, const TTileInfo &t) {
    buffer->PreparedEnded(t);
  };
  handler.OnFinishedPNGImage = [this](TBravikMap_FileHandler *, const TTileInfo &t, const QImage &img) {
    answered << t;
    buffer->KeepPrepared(t, img);
    if (buffer->TakeTile(t, img))
      taken << t;
  };
  const QPoint T1 = T0 + QPoint(100, 100);
  const QPoint centre = T1 * 256 + Margin + QPoint(250, 200);
  // the window covers cells (1..2, 1..2) of the buffer it would get
  const QList<QPoint> ahead = {T1 + QPoint(1, 1), T1 + QPoint(1, 2), T1 + QPoint(2, 1), T1 + QPoint(2, 2)};
  enum TAnswers { Arrived, OnTheirWay, Failed };
  struct Case {
    const char *name;
    QString path;
    TAnswers answers; // how the tiles asked for ahead stand when the centre comes
    int aheadZoom;
  };
  const QList<Case> cases = {
      {"answers in before the centre", QStringLiteral("tiles"), Arrived, Zoom},
      {"answers still on their way", QStringLiteral("slow/400"), OnTheirWay, Zoom},
      {"answers failed (404)", QStringLiteral("404"), Failed, Zoom},
      {"asked for at another zoom", QStringLiteral("tiles"), Arrived, Zoom + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(buffer->CenterOn(Zoom, T0 * 256 + Margin + QPoint(250, 200), View));
    ASSERT_TRUE(WaitIdle());
    Forget();
    UseServerPath(c.path);
    buffer->Prepare(c.aheadZoom, centre, View);
    QList<TTileInfo> wanted;
    for (const QPoint &t : ahead) {
      wanted << TTileInfo(BaseMapLayerID, c.aheadZoom, t.x(), t.y());
      EXPECT_TRUE(buffer->Prepared(wanted.last()));
    }
    if (c.answers != OnTheirWay) {
      ASSERT_TRUE(WaitIdle());
    }
    if (c.answers == Arrived) {
      EXPECT_EQ(Tiles(answered), ahead);
      EXPECT_TRUE(taken.isEmpty()); // the present buffer does not hold them
    }
    UseServerPath(QStringLiteral("tiles"));

    TTileLoad load = buffer->CenterOn(Zoom, centre, View);
    ASSERT_EQ(buffer->Window().Index(), T1);
    const TTileLoad coming = buffer->TakePrepared(load);
    for (const TTileInfo &t : wanted)
      EXPECT_FALSE(buffer->Prepared(t)) << "the set ends with its centre";
    QList<QPoint> left, waiting;
    for (const TTileCell &cell : load)
      left << cell.Tile;
    for (const TTileCell &cell : coming)
      waiting << cell.Tile;
    // What the centre still requests: all 16 cells but the tiles that came or are coming.
    const bool kept = c.aheadZoom == Zoom && c.answers != Failed;
    EXPECT_EQ(load.size(), kept ? 12 : 16);
    for (const QPoint &t : ahead)
      EXPECT_EQ(left.contains(t), !kept);
    EXPECT_EQ(Sorted(waiting), kept && c.answers == OnTheirWay ? ahead : QList<QPoint>());
    if (kept && c.answers == Arrived) {
      for (const QPoint &t : ahead)
        EXPECT_EQ(Cell(t.x() - T1.x(), t.y() - T1.y()), TileServer::TileImage(Zoom, t.x(), t.y()));
    }
    Load(load);
    buffer->PaintPlaceholder(coming, placeholder);
    ASSERT_TRUE(WaitIdle());
    if (c.aheadZoom == Zoom) {
      EXPECT_EQ(answered.size(), 16) << "every tile asked for once, a failed one once more";
    }
    ExpectCells(Zoom);
  }
}
