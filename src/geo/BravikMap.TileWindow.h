#pragma once
// The tile window of the map control: which tiles its off-screen buffer holds and where the
// control's window sits in that buffer. A plain value, every operation pure, so the buffer rules
// (sizes, margins, drag shifts and the tiles they expose) are checked without a widget.
//
// Glossary (pixels are integers; global pixels are those of the map's current zoom, see
// BravikMap.MapMath.h):
//   view    W x H, the size of the control's window
//   margin  B whole tiles on every side of the view (the map's ImageBufferSize)
//   buffer  c x r cells of 256 x 256 pixels, c = ceil(W / 256) + 2B and r = ceil(H / 256) + 2B,
//           fixed when the window is Resized; B may change in between, drags use it at once
//   cell    (i, j) counted from the buffer's top-left corner, holds tile index + (i, j)
//   offset  buffer pixel of the view's top-left corner; that corner is global pixel
//           256 * index + offset
//   slot    where a cell is stored in the buffer picture: a shift by whole tiles moves no
//           pixels, it turns a ring, so cell (i, j) lives in slot ((i + ring.x) mod c,
//           (j + ring.y) mod r); "logical" buffer pixels count by cells, "picture" pixels by slots
//
// Stateless apart from the value itself; any thread.
#include "BravikMap.MapMath.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// One tile of a load: the slot that shows the placeholder until the tile arrives.
struct TTileCell {
  QPoint Slot;
  QPoint Tile;
  bool operator==(const TTileCell &) const = default;
};

// One batch of the map's tile loading: every slot gets the placeholder, then the tiles are
// requested in list order.
using TTileLoad = QList<TTileCell>;

// A rectangle of the buffer picture and where it goes, relative to the logical rectangle asked
// for; see TTileWindow::Pieces.
struct TBufferPiece {
  QRect Source;
  QPoint At;
  bool operator==(const TBufferPiece &) const = default;
};

struct TTileDrag;

class TTileWindow {
public:
  static constexpr int TileEdge = BravikMapMath::TileSize;

  TTileWindow() = default;
  // A buffer sized for the view with margin B, its cell (0, 0) at tile index and the view
  // centred in it (offset = Margin()).
  TTileWindow(QSize view, int margin, QPoint index);

  QSize View() const { return szView; }
  int MarginTiles() const { return iMargin; }
  QPoint Index() const { return ptIndex; }
  QPoint Offset() const { return ptOffset; }
  QPoint Ring() const { return ptRing; }
  // Buffer cells (c, r) and the buffer in pixels.
  QSize Cells() const { return szCells; }
  QSize BufferSize() const {
    return QSize(szCells.width() * TileEdge, szCells.height() * TileEdge);
  }
  // M: the offset at which the view sits centred in the buffer, ((c * 256 - W) div 2, ...).
  QPoint Margin() const;

  // --- New windows --------------------------------------------------------------------------
  // The view's size changed, the buffer did not (yet).
  TTileWindow WithView(QSize view) const;
  // B changed: drags use it at once, the buffer follows at the next Resized.
  TTileWindow WithMarginTiles(int margin) const;
  // The buffer sized for the view and the present B; its content is not kept (ring back to 0),
  // index and offset are: the view's top-left corner stays on the same global pixel.
  TTileWindow Resized(QSize view) const;
  // The view centred on a global pixel: c = pixel - (W div 2, H div 2) - M,
  // index = c / 256 and offset = c % 256 + M, truncating (also for negative c).
  TTileWindow CenteredOn(QPoint globalPixel) const;
  // The view moved by delta inside the buffer (offset += delta). When the offset leaves the
  // margin, the buffer shifts once per axis by B tiles (horizontal first, the vertical step
  // with its result) and the loads of the exposed columns and rows are returned in order.
  TTileDrag Dragged(QPoint delta) const;

  // --- Loads --------------------------------------------------------------------------------
  // Every cell, columns outer (left to right), rows inner (top to bottom).
  TTileLoad AllCells() const;
  // Buffer column i (top to bottom) with tile column x; buffer row j (left to right) with tile
  // row y.
  TTileLoad ColumnLoad(int i, int x) const;
  TTileLoad RowLoad(int j, int y) const;

  // --- Pixel mapping ------------------------------------------------------------------------
  QPoint TopLeft() const { return ptIndex * TileEdge + ptOffset; }
  // Global pixel of the view centre: top-left + (W div 2, H div 2).
  QPoint Center() const;
  // Global pixel rectangle of the view.
  QRect ViewRect() const { return QRect(TopLeft(), szView); }
  // Whether a tile (global tile index) lies in the view, also in part.
  bool TileInView(QPoint tile) const {
    return ViewRect().intersects(QRect(tile * TileEdge, QSize(TileEdge, TileEdge)));
  }
  QPoint ToWindow(QPoint globalPixel) const { return globalPixel - TopLeft(); }
  QPoint ToGlobal(QPoint windowPoint) const { return TopLeft() + windowPoint; }
  // Cell of a tile, or false when the tile lies outside the buffer.
  bool CellOfTile(QPoint tile, QPoint &cell) const;
  QPoint SlotOfCell(QPoint cell) const;
  // Picture pixel of a logical buffer pixel.
  QPoint PicturePixel(QPoint logical) const;
  // A logical rectangle inside the buffer as picture rectangles: it may wrap at the ring's
  // seam, so up to four pieces; each goes to At relative to the rectangle's top-left corner.
  QList<TBufferPiece> Pieces(QRect logical) const;

  bool operator==(const TTileWindow &) const = default;

private:
  QSize szView;
  int iMargin = 1;
  QSize szCells;
  QPoint ptIndex;
  QPoint ptOffset;
  QPoint ptRing;
};

struct TTileDrag {
  TTileWindow Window;
  QList<TTileLoad> Loads; // one per exposed column or row, in request order
};
