/*
 * Keeps a ring buffer of map tiles: a grid of cells somewhat larger than the view, with the
 * geometry that maps it to tile indices and to the stored picture. Each method returns a changed
 * copy. CenteredOn places the view, and Dragged moves it; at the margin, Dragged turns the ring by
 * the margin width and lists the cells to reload. Resized recomputes the grid. Cells are logical
 * positions counted from ptIndex, which SlotOfCell and PicturePixel rotate by ptRing into the
 * picture. Pieces splits a logical rectangle at the seam where that rotation wraps.
 */
#include "BravikMap.TileWindow.h"

#include <algorithm>

namespace {

constexpr int TileEdge = TTileWindow::TileEdge;

// Whole tiles needed to cover v pixels; zero or negative gives 0.
int CeilDiv(int v, int d) { return v <= 0 ? 0 : (v + d - 1) / d; }

// Remainder in 0 ... d-1 also for negative v; 0 for an empty ring.
int PosMod(int v, int d) { return d <= 0 ? 0 : ((v % d) + d) % d; }

// View tiles plus B on each side, with a negative margin counted as none. With TileEdge 256, a
// 1000-pixel width and B = 1 give 4 + 2 = 6 columns.
QSize CellsFor(QSize view, int margin) {
  const int B = std::max(margin, 0);
  return QSize(CeilDiv(view.width(), TileEdge) + 2 * B, CeilDiv(view.height(), TileEdge) + 2 * B);
}

// Splits [start, start + len) at the logical coordinate that is picture coordinate 0.
QList<QPair<int, int>> SplitAt(int start, int len, int seam) {
  // A seam on or outside the edges needs no split, because the whole span then maps without
  // wrapping.
  if (seam > start && seam < start + len)
    return {{start, seam - start}, {seam, start + len - seam}};
  return {{start, len}};
}

} // namespace

// A negative view size is clamped to 0 before the cells are computed, and the view starts centred
// in the buffer.
TTileWindow::TTileWindow(QSize view, int margin, QPoint index)
    : szView(view.expandedTo(QSize(0, 0))), iMargin(margin), szCells(CellsFor(szView, margin)),
      ptIndex(index) {
  ptOffset = Margin();
}

QPoint TTileWindow::Margin() const {
  const QSize b = BufferSize();
  // Half the slack on each axis, which is the offset at which the view is centred.
  return QPoint((b.width() - szView.width()) / 2, (b.height() - szView.height()) / 2);
}

TTileWindow TTileWindow::WithView(QSize view) const {
  TTileWindow w = *this;
  // Only the view changes. szCells stays, so the buffer may not cover the new view until Resized.
  w.szView = view.expandedTo(QSize(0, 0));
  return w;
}

TTileWindow TTileWindow::WithMarginTiles(int margin) const {
  TTileWindow w = *this;
  // szCells is not recomputed, so the grid follows the new margin only at the next Resized.
  // Dragged, however, shifts by the new margin at once.
  w.iMargin = margin;
  return w;
}

TTileWindow TTileWindow::Resized(QSize view) const {
  TTileWindow w = WithView(view);
  w.szCells = CellsFor(w.szView, iMargin);
  // The cell count changed, so the old rotation no longer applies; resetting it makes every slot
  // equal its cell.
  w.ptRing = QPoint(0, 0);
  return w;
}

TTileWindow TTileWindow::CenteredOn(QPoint globalPixel) const {
  TTileWindow w = *this;
  const QPoint M = Margin();
  // c is the global pixel of the buffer's top-left corner.
  const QPoint c = globalPixel - QPoint(szView.width() / 2, szView.height() / 2) - M;
  // C++ division truncates and % keeps the dividend's sign: 256 * index + rest == c.
  w.ptIndex = QPoint(c.x() / TileEdge, c.y() / TileEdge);
  // With TileEdge 256, c.x = 472 gives index 1 and offset 216 + M.x. A negative c leaves a
  // negative remainder and an offset below M. ptRing is kept.
  w.ptOffset = QPoint(c.x() % TileEdge, c.y() % TileEdge) + M;
  return w;
}

TTileDrag TTileWindow::Dragged(QPoint delta) const {
  TTileDrag d{*this, {}};
  TTileWindow &w = d.Window;
  w.ptOffset += delta;
  const int B = iMargin;
  // Without a margin the window never shifts and no loads are produced.
  if (B <= 0)
    return d;
  const QPoint M = Margin();
  const int c = szCells.width(), r = szCells.height();
  const int shift = TileEdge * B;
  // A shift towards the right or bottom exposes the first B columns or rows, one towards the
  // left or top the last B; the ring turns so that every other cell keeps its picture.
  if (w.ptOffset.x() < 1) {
    // The ring turns before ColumnLoad so that the loads use the new rotation. With 6 columns,
    // ring 0 and B = 1, the ring becomes 5, and cell 0 gets slot 5, the slot of the column that
    // just left the window. Tile x is passed explicitly because ptIndex changes afterwards.
    w.ptRing.rx() = PosMod(w.ptRing.x() - B, c);
    for (int k = 0; k < B && k < c; ++k)
      d.Loads.append(w.ColumnLoad(k, w.ptIndex.x() - B + k));
    w.ptIndex.rx() -= B;
    w.ptOffset.rx() += shift;
  } else if (w.ptOffset.x() >= 2 * M.x()) {
    w.ptRing.rx() = PosMod(w.ptRing.x() + B, c);
    for (int k = 0; k < B && k < c; ++k)
      d.Loads.append(w.ColumnLoad(c - 1 - k, w.ptIndex.x() + B + c - 1 - k));
    w.ptIndex.rx() += B;
    w.ptOffset.rx() -= shift;
  }
  // Rows come after columns, so RowLoad sees the already shifted ptIndex.x, and a diagonal shift
  // reloads the corner cells in both passes. Each axis shifts at most once per call.
  if (w.ptOffset.y() < 1) {
    w.ptRing.ry() = PosMod(w.ptRing.y() - B, r);
    for (int k = 0; k < B && k < r; ++k)
      d.Loads.append(w.RowLoad(k, w.ptIndex.y() - B + k));
    w.ptIndex.ry() -= B;
    w.ptOffset.ry() += shift;
  } else if (w.ptOffset.y() >= 2 * M.y()) {
    w.ptRing.ry() = PosMod(w.ptRing.y() + B, r);
    for (int k = 0; k < B && k < r; ++k)
      d.Loads.append(w.RowLoad(r - 1 - k, w.ptIndex.y() + B + r - 1 - k));
    w.ptIndex.ry() += B;
    w.ptOffset.ry() -= shift;
  }
  return d;
}

TTileLoad TTileWindow::AllCells() const {
  TTileLoad load;
  // Every cell, column by column, with its slot and tile index.
  load.reserve(szCells.width() * szCells.height());
  for (int i = 0; i < szCells.width(); ++i)
    for (int j = 0; j < szCells.height(); ++j)
      load.append({SlotOfCell(QPoint(i, j)), ptIndex + QPoint(i, j)});
  return load;
}

TTileLoad TTileWindow::ColumnLoad(int i, int x) const {
  TTileLoad load;
  for (int j = 0; j < szCells.height(); ++j)
    load.append({SlotOfCell(QPoint(i, j)), QPoint(x, ptIndex.y() + j)});
  return load;
}

TTileLoad TTileWindow::RowLoad(int j, int y) const {
  TTileLoad load;
  for (int i = 0; i < szCells.width(); ++i)
    load.append({SlotOfCell(QPoint(i, j)), QPoint(ptIndex.x() + i, y)});
  return load;
}

QPoint TTileWindow::Center() const {
  return TopLeft() + QPoint(szView.width() / 2, szView.height() / 2);
}

bool TTileWindow::CellOfTile(QPoint tile, QPoint &cell) const {
  // cell stays untouched when the tile lies outside the window.
  const QPoint c = tile - ptIndex;
  if (c.x() < 0 || c.x() >= szCells.width() || c.y() < 0 || c.y() >= szCells.height())
    return false;
  cell = c;
  return true;
}

QPoint TTileWindow::SlotOfCell(QPoint cell) const {
  return QPoint(PosMod(cell.x() + ptRing.x(), szCells.width()),
                PosMod(cell.y() + ptRing.y(), szCells.height()));
}

QPoint TTileWindow::PicturePixel(QPoint logical) const {
  const QSize b = BufferSize();
  // Same rotation in pixels; the result lies inside the buffer for any logical point.
  return QPoint(PosMod(logical.x() + ptRing.x() * TileEdge, b.width()),
                PosMod(logical.y() + ptRing.y() * TileEdge, b.height()));
}

QRect TTileWindow::ViewInBuffer() const {
  // Clipped to the buffer, so an offset outside the buffer gives a partial or empty rectangle.
  return QRect(ptOffset, szView).intersected(QRect(QPoint(0, 0), BufferSize()));
}

QList<TBufferPiece> TTileWindow::Pieces(QRect logical) const {
  QList<TBufferPiece> out;
  if (logical.isEmpty())
    return out;
  const QSize b = BufferSize();
  // The seam is the logical coordinate whose picture coordinate wraps to 0. With a 1536-pixel
  // buffer and ring.x 2 it is 1024, and logical x 900 with width 300 splits into 124 pixels at
  // picture 1412 and 176 at picture 0.
  const auto xs = SplitAt(logical.x(), logical.width(), b.width() - ptRing.x() * TileEdge);
  const auto ys = SplitAt(logical.y(), logical.height(), b.height() - ptRing.y() * TileEdge);
  // Up to four pieces. Each holds its picture rectangle and its offset inside the requested
  // rectangle.
  for (const auto &x : xs)
    for (const auto &y : ys)
      out.append({QRect(PicturePixel(QPoint(x.first, y.first)), QSize(x.second, y.second)),
                  QPoint(x.first - logical.x(), y.first - logical.y())});
  return out;
}
