#pragma once
// The map control's tile buffer: the off-screen picture of whole tiles behind the window, the
// tile window that says which tile each cell holds (BravikMap.TileWindow.h), the zoom and the
// tile source those tiles come from, and the requests for them through the tile file handler.
//
// Why a part of its own: which cells to request after a move, which answers still fit and how a
// tile reaches the picture are rules of their own; apart from the widget they are checked
// without one, and the control keeps only the wiring (mouse, layers, events) and the painting.
//
// Life of a cell: a load (all cells after a new centre or zoom, the exposed column or row after
// a shift) gets the placeholder painted into its slots, then its tiles are requested in order.
// The answer is taken only while its zoom is the buffer's and its tile is still held by a
// cell; the picture is painted into that cell (grey when Grayscale is set) and OnCellPainted
// tells the host (with whether the cell lies in the window). Answers of other zooms or of tiles
// that left the buffer are dropped.
//
// The buffer neither owns nor destroys the file handler; without one nothing is requested.
// GUI thread only (the handler answers there).
#include "BravikMap.FileHandler.h"
#include "BravikMap.TileWindow.h"
#include "BravikMap.Types.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <functional>

class QPainter;

class TBravikMapTileBuffer {
public:
  // Colour of cells that have no picture yet (matches the placeholder's background) and of
  // window parts outside the buffer.
  static const QColor EmptyCellColor;

  // A buffer for the view with a margin of one tile, its cell (0, 0) at tile index, the window
  // centred in it, at zoom 18; the picture is empty.
  TBravikMapTileBuffer(TBravikMap_FileHandler *Handler, QSize view, QPoint index);

  // --- What the buffer holds ----------------------------------------------------------------
  int Zoom() const { return iZoom; }
  const TTileWindow &Window() const { return oTiles; }
  const TBravikMapSource &Source() const { return oSource; }
  // Taken as it is (cache paths with their trailing delimiter); tiles already in the buffer
  // stay until the next load.
  void SetSource(const TBravikMapSource &Value) { oSource = Value; }
  // Tiles taken from now on are painted grey; the cells already painted stay.
  bool Grayscale() const { return bGrayscale; }
  void SetGrayscale(bool Value) { bGrayscale = Value; }
  TBravikMap_FileHandler *FileHandler() const { return oFileHandler; }
  void SetFileHandler(TBravikMap_FileHandler *Value) { oFileHandler = Value; }

  // --- Moving the window (each answers the cells to load) ----------------------------------
  // The buffer sized for view and the present margin, emptied (the window keeps its global
  // pixel); nothing to load until the next centre.
  void Resize(QSize view);
  // Drags use the margin at once, the buffer's size follows at the next Resize.
  void SetMarginTiles(int Value) { oTiles = oTiles.WithMarginTiles(Value); }
  // The window of size view centred on a global pixel of ZoomLevel: every cell is to load, from
  // the window's middle outwards.
  TTileLoad CenterOn(int ZoomLevel, QPoint globalPixel, QSize view);
  // The window of size view moved by delta; the cells kept by a shift keep their pictures, the
  // loads of the exposed columns and rows come back in request order.
  QList<TTileLoad> Drag(QPoint delta, QSize view);

  // --- Loading ------------------------------------------------------------------------------
  // Paints the placeholder into every slot of the load.
  void PaintPlaceholder(const TTileLoad &load, const QImage &placeholder);
  // Asks the file handler for every tile of the load in list order, as base-map tiles of the
  // present zoom from the present source.
  void Request(const TTileLoad &load);
  // Whether an answer still fits: its zoom is the buffer's and a cell holds its tile (any
  // layer id).
  bool Holds(const TTileInfo &TileInfo) const;
  // A base-map answer that fits is painted into its cell (grey when set) and true comes back;
  // any other is dropped with false. A painted cell fires OnCellPainted.
  bool TakeTile(const TTileInfo &TileInfo, const QImage &PngImage);
  // The cell that was painted, (i, j) from the buffer's top-left corner, and whether it lies in
  // the window.
  std::function<void(QPoint Cell, bool InWindow)> OnCellPainted;

  // --- Tiles asked for ahead of a centre ------------------------------------------------------
  // A host may know the next centre before it may spend the UI thread on it (an alarm's map
  // waits for its page): the tiles of the window that a CenterOn(ZoomLevel, globalPixel, view)
  // would show are requested now (from the middle outwards) and kept as they arrive, though no
  // cell holds them yet. The next TakePrepared hands them over and ends the set; a new Prepare
  // replaces it.
  void Prepare(int ZoomLevel, QPoint globalPixel, QSize view);
  // Asked for ahead and not yet handed over (kept or still on its way).
  bool Prepared(const TTileInfo &TileInfo) const;
  // The file handler's job for a tile ended (it says so before it hands over the picture, if
  // any). A tile asked for ahead whose job brings no picture (not found, broken) is not waited
  // for: its centre asks for it again.
  void PreparedEnded(const TTileInfo &TileInfo);
  // Keeps the answer of a tile asked for ahead; false for any other.
  bool KeepPrepared(const TTileInfo &TileInfo, const QImage &PngImage);
  // For a load of the present zoom (after CenterOn): the cells whose tiles were kept are
  // painted now (without OnCellPainted: the caller redraws) and leave the load, which then
  // holds the cells to request; the cells whose tiles are still on their way leave it too and
  // come back (they want the placeholder; their answers find them). Ends the set.
  TTileLoad TakePrepared(TTileLoad &load);

  // --- Output -------------------------------------------------------------------------------
  // The window's part of the buffer onto p with the window's top-left corner at (0, 0), for a
  // window of size view; what lies outside the buffer gets EmptyCellColor. Uses composition
  // mode Source and leaves SourceOver set.
  void DrawWindow(QPainter &p, QSize view) const;
  // The picture as cells (0, 0) ... (c-1, r-1) from the top left (a copy when shifted).
  QImage BufferImage() const;
  // Local cache file names of every cell, columns outer, rows inner.
  QStringList LocalCacheFileNames() const;
  // Cache file name of a tile of the present zoom, relative to a cache folder, and its three
  // places.
  QString TileFileName(int x, int y) const;
  TFileInfo TileFileInfo(int x, int y) const;

private:
  QString TileFileNameAt(int zoom, int x, int y) const;
  TFileInfo TileFileInfoAt(int zoom, int x, int y) const;
  // The cell holding the answer's tile at the present zoom.
  bool CellOf(const TTileInfo &TileInfo, QPoint &cell) const;
  void DrawBufferPart(QPainter &p, const QPoint &target, const QRect &logical) const;
  // The picture into the cell holding tile (grey when set); false when none holds it.
  bool PaintCell(QPoint tile, const QImage &PngImage);
  // x, y: logical buffer pixel of the cell's top-left corner.
  void DrawTileToBuffer(const QImage &PngImage, int x, int y);
  // Paints a picture into the buffer picture with its top-left corner at picture pixel at.
  void PaintIntoBuffer(const QImage &PngImage, const QPoint &at);

  TBravikMap_FileHandler *oFileHandler;
  TTileWindow oTiles;
  QImage imgTemp; // the picture, oTiles.BufferSize()
  int iZoom = 18;
  TBravikMapSource oSource;
  bool bGrayscale = false;
  QImage imgPlaceholder; // the last placeholder flattened onto white, and its source's key
  qint64 iPlaceholderKey = 0;
  // Tiles asked for ahead (Prepare): their zoom, the tiles on their way, the ones whose job
  // ended (with their picture; a null picture when none came).
  int iPreparedZoom = -1;
  QList<QPoint> lstPreparedPending;
  QHash<QPoint, QImage> hPrepared;
};
