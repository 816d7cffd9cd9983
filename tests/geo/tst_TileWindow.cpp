// The map's tile window: buffer geometry, centring, drag shifts and the tiles they expose, and
// the ring that keeps every other tile's picture in place. No widget, no server.
#include "BravikMap.TileWindow.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

const QPoint T0(137270, 88700);

// The window of a 500 x 400 control with one tile of margin, centred in its buffer.
TTileWindow Window500x400(int margin = 1) { return TTileWindow(QSize(500, 400), margin, T0); }

QList<QPoint> Tiles(const TTileLoad &load) {
  QList<QPoint> out;
  for (const TTileCell &c : load)
    out.append(c.Tile);
  return out;
}

QList<QPoint> Column(int x, int y0, int rows) {
  QList<QPoint> out;
  for (int j = 0; j < rows; ++j)
    out.append(QPoint(x, y0 + j));
  return out;
}

QList<QPoint> Row(int x0, int y, int columns) {
  QList<QPoint> out;
  for (int i = 0; i < columns; ++i)
    out.append(QPoint(x0 + i, y));
  return out;
}

} // namespace

struct SizeCase {
  const char *name;
  QSize view;
  int margin;
  QSize cells;
  QPoint M;
};

class TileWindowSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TileWindowSize, CellsAndMargin) {
  const SizeCase &c = GetParam();
  const TTileWindow w(c.view, c.margin, T0);
  EXPECT_EQ(w.Cells(), c.cells);
  EXPECT_EQ(w.BufferSize(), c.cells * 256);
  EXPECT_EQ(w.Margin(), c.M);
  EXPECT_EQ(w.Offset(), c.M); // a new window sits centred in its buffer
  EXPECT_EQ(w.Index(), T0);
}

// cells = ceil(W / 256) + 2B by ceil(H / 256) + 2B; M = (buffer - view) div 2
INSTANTIATE_TEST_SUITE_P(
    TileWindow, TileWindowSize,
    ::testing::Values(SizeCase{"W500H400", {500, 400}, 1, {4, 4}, {262, 312}},
                      SizeCase{"W512H512", {512, 512}, 1, {4, 4}, {256, 256}},
                      SizeCase{"W1920H1080", {1920, 1080}, 1, {10, 7}, {320, 356}},
                      SizeCase{"MarginTwo", {500, 400}, 2, {6, 6}, {518, 568}},
                      SizeCase{"NoMargin", {500, 400}, 0, {2, 2}, {6, 56}},
                      SizeCase{"EmptyView", {0, 0}, 1, {2, 2}, {256, 256}},
                      SizeCase{"NegativeMarginCountsAsNone", {256, 256}, -3, {1, 1}, {0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TileWindow, CenteredOnKeepsTheInvariantAlsoBelowZero) {
  const TTileWindow w = Window500x400();
  for (const QPoint g : {T0 * 256 + QPoint(777, 555), QPoint(10, 10), QPoint(0, 0),
                         QPoint(-5000, 300), QPoint(1, -1)}) {
    const TTileWindow c = w.CenteredOn(g);
    EXPECT_EQ(c.Center(), g) << g.x() << "," << g.y();
    EXPECT_EQ(c.TopLeft(), g - QPoint(250, 200));
    // the rest stays within one tile of the margin, with the sign of c
    EXPECT_LT(std::abs(c.Offset().x() - 262), 256);
    EXPECT_LT(std::abs(c.Offset().y() - 312), 256);
  }
  // close to the world's top-left corner: c = (10, 10) - (250, 200) - M = (-502, -502)
  const TTileWindow corner = w.CenteredOn(QPoint(10, 10));
  EXPECT_EQ(corner.Index(), QPoint(-1, -1));
  EXPECT_EQ(corner.Offset(), QPoint(-246 + 262, -246 + 312));
  EXPECT_EQ(corner.ViewRect(), QRect(-240, -190, 500, 400));
  // x -240..259 and y -190..209: tiles -1..1 across, -1..0 down, a pixel's overlap counts
  for (const auto &[tile, in] : {std::pair{QPoint(-1, -1), true}, {QPoint(1, 0), true}, {QPoint(0, 0), true},
                                 {QPoint(1, 1), false}, {QPoint(-2, 0), false}, {QPoint(0, -2), false}})
    EXPECT_EQ(corner.TileInView(tile), in) << tile.x() << "," << tile.y();
  EXPECT_EQ(corner.ToWindow(QPoint(0, 0)), QPoint(240, 190));
  EXPECT_EQ(corner.ToGlobal(QPoint(240, 190)), QPoint(0, 0));
}

TEST(TileWindow, AllCellsColumnByColumnAndCellOfTile) {
  const TTileWindow w = Window500x400();
  const TTileLoad all = w.AllCells();
  ASSERT_EQ(all.size(), 16);
  EXPECT_EQ(Tiles(all).mid(0, 5),
            (QList<QPoint>{T0, T0 + QPoint(0, 1), T0 + QPoint(0, 2), T0 + QPoint(0, 3),
                           T0 + QPoint(1, 0)}));
  EXPECT_EQ(all[5].Slot, QPoint(1, 1)); // no shift yet: slots are the cells

  QPoint cell(-9, -9);
  EXPECT_TRUE(w.CellOfTile(T0 + QPoint(3, 2), cell));
  EXPECT_EQ(cell, QPoint(3, 2));
  for (const QPoint outside : {QPoint(4, 0), QPoint(-1, 0), QPoint(0, 4), QPoint(0, -1)})
    EXPECT_FALSE(w.CellOfTile(T0 + outside, cell)) << outside.x() << "," << outside.y();
}

struct DragCase {
  const char *name;
  int margin; // B at the time of the drag; the buffer was sized with B = 1
  QPoint delta;
  QPoint index; // relative to T0
  QPoint offset;
  QList<QList<QPoint>> loads; // tiles of each load, in order
};

class TileWindowDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(TileWindowDrag, ShiftsAndExposedTiles) {
  const DragCase &c = GetParam();
  const TTileDrag d = Window500x400().WithMarginTiles(c.margin).Dragged(c.delta);
  EXPECT_EQ(d.Window.Index(), T0 + c.index);
  EXPECT_EQ(d.Window.Offset(), c.offset);
  QList<QList<QPoint>> loads;
  for (const TTileLoad &l : d.Loads)
    loads.append(Tiles(l));
  EXPECT_EQ(loads, c.loads);
  // the view's top-left corner moved by exactly delta, shifted or not
  EXPECT_EQ(d.Window.TopLeft(), Window500x400().TopLeft() + c.delta);
}

// From a view at the margin M = (262, 312) of a 4 x 4 buffer.
INSTANTIATE_TEST_SUITE_P(
    TileWindow, TileWindowDrag,
    ::testing::Values(
        DragCase{"SmallDragMovesNoTiles", 1, {10, 0}, {0, 0}, {272, 312}, {}},
        // offset reaches 2 * M.x: one shift, the new last column is requested top to bottom
        DragCase{"LeftAcrossTheMargin", 1, {262, 0}, {1, 0}, {268, 312},
                 {Column(T0.x() + 4, T0.y(), 4)}},
        DragCase{"RightAcrossTheMargin", 1, {-262, 0}, {-1, 0}, {256, 312},
                 {Column(T0.x() - 1, T0.y(), 4)}},
        // more than M + 256 in one step: still one shift, the offset stays beyond the margin
        DragCase{"FarDownShiftsOnce", 1, {0, -588}, {0, -1}, {262, -20},
                 {Row(T0.x(), T0.y() - 1, 4)}},
        // horizontal first; the row then uses the new column index
        DragCase{"Diagonal", 1, {262, -312}, {1, -1}, {268, 256},
                 {Column(T0.x() + 4, T0.y(), 4), Row(T0.x() + 1, T0.y() - 1, 4)}},
        // B raised without a resize: the shift is two tiles at once, last column first
        DragCase{"MarginRaisedBeforeTheResize", 2, {262, 0}, {2, 0}, {12, 312},
                 {Column(T0.x() + 5, T0.y(), 4), Column(T0.x() + 4, T0.y(), 4)}},
        DragCase{"NoMarginNeverShifts", 0, {-400, 900}, {0, 0}, {-138, 1212}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Every drag turns the ring instead of moving pixels: after any sequence of drags, each cell's
// slot must hold the picture of the cell's tile, whether it was loaded anew or kept.
TEST(TileWindow, RingKeepsEveryTileInItsSlot) {
  for (int margin : {1, 2}) {
    SCOPED_TRACE(margin);
    TTileWindow w = TTileWindow(QSize(700, 300), margin, T0);
    QHash<QPoint, QPoint> picture; // slot -> tile painted there
    for (const TTileCell &c : w.AllCells())
      picture[c.Slot] = c.Tile;
    const QList<QPoint> steps = {{300, 0},   {300, 0},    {0, 400},  {-900, -20}, {0, -700},
                                 {1000, 1000}, {-1, 1},   {-600, 0}, {0, 600},    {255, -255}};
    int loads = 0;
    for (const QPoint step : steps) {
      const TTileDrag d = w.Dragged(step);
      for (const TTileLoad &l : d.Loads)
        for (const TTileCell &c : l)
          picture[c.Slot] = c.Tile;
      loads += d.Loads.size();
      w = d.Window;
      for (int i = 0; i < w.Cells().width(); ++i)
        for (int j = 0; j < w.Cells().height(); ++j)
          ASSERT_EQ(picture.value(w.SlotOfCell(QPoint(i, j))), w.Index() + QPoint(i, j))
              << "cell " << i << "," << j << " after step " << step.x() << "," << step.y();
    }
    EXPECT_GT(loads, 8); // the steps did cross the margin on both axes, both ways
    EXPECT_NE(w.Ring(), QPoint(0, 0));
  }
}

// A logical rectangle comes back as picture pieces that cover it exactly once, each logical
// pixel at its ring position.
TEST(TileWindow, PiecesMapEveryLogicalPixel) {
  TTileWindow w = Window500x400();
  w = w.Dragged(QPoint(262, 0)).Window.Dragged(QPoint(0, -312)).Window; // ring turned both ways
  ASSERT_NE(w.Ring().x(), 0);
  ASSERT_NE(w.Ring().y(), 0);
  for (const QRect r : {QRect(QPoint(0, 0), w.BufferSize()), QRect(w.Offset(), QSize(500, 400)),
                        QRect(700, 10, 50, 1000), QRect(5, 5, 10, 10)}) {
    const QList<TBufferPiece> pieces = w.Pieces(r);
    qint64 area = 0;
    for (const TBufferPiece &p : pieces) {
      area += qint64(p.Source.width()) * p.Source.height();
      EXPECT_TRUE(QRect(QPoint(0, 0), w.BufferSize()).contains(p.Source));
      // both corners of the piece land where the ring puts them
      const QPoint last(p.Source.width() - 1, p.Source.height() - 1);
      for (const QPoint corner : {QPoint(0, 0), last})
        EXPECT_EQ(p.Source.topLeft() + corner, w.PicturePixel(r.topLeft() + p.At + corner));
    }
    EXPECT_EQ(area, qint64(r.width()) * r.height());
  }
  EXPECT_TRUE(w.Pieces(QRect()).isEmpty());
}

TEST(TileWindow, ResizeKeepsTheCornerAndDropsTheContent) {
  const TTileWindow dragged = Window500x400().Dragged(QPoint(262, 40)).Window;
  ASSERT_NE(dragged.Ring(), QPoint(0, 0));
  const TTileWindow r = dragged.Resized(QSize(800, 500));
  EXPECT_EQ(r.Cells(), QSize(6, 4));
  EXPECT_EQ(r.Index(), dragged.Index());
  EXPECT_EQ(r.Offset(), dragged.Offset());
  EXPECT_EQ(r.Ring(), QPoint(0, 0)); // the new buffer holds no tiles yet
  EXPECT_EQ(r.Margin(), QPoint((1536 - 800) / 2, (1024 - 500) / 2));

  // the view alone may change before the buffer follows (a control resized while hidden)
  const TTileWindow v = dragged.WithView(QSize(600, 400));
  EXPECT_EQ(v.Cells(), dragged.Cells());
  EXPECT_EQ(v.Margin(), QPoint((1024 - 600) / 2, 312));
  EXPECT_EQ(v.WithMarginTiles(3).Resized(QSize(600, 400)).Cells(), QSize(9, 8));
}
