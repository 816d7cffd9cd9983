/*
 * Keeps the base-map tiles around the view in one off-screen picture, imgTemp, whose cells are
 * found through the tile window oTiles. CenterOn and Drag move the window and hand back the cells
 * to load, and Request asks the file handler for them. TakeTile paints a delivered tile into its
 * cell and reports it through OnCellPainted. Prepare, KeepPrepared and PreparedEnded collect the
 * tiles of a coming centre ahead of time, and TakePrepared paints the kept ones right after
 * CenterOn. DrawWindow and BufferImage read the buffer out piece by piece.
 */
#include "BravikMap.TileBuffer.h"

#include "BravikMap.PngFunctions.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace {
constexpr int TileEdge = TTileWindow::TileEdge;

// Cells ordered from the window's middle outwards: the target's surroundings come first, the
// margin last.
void FromTheMiddle(TTileLoad &load, QPoint centre) {
  // Squared distance from the tile's middle to centre, in qint64 so that squares of large pixel
  // coordinates cannot overflow int.
  auto distance = [&centre](const TTileCell &c) {
    const QPoint d = c.Tile * TileEdge + QPoint(TileEdge / 2, TileEdge / 2) - centre;
    return qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
  };
  // stable_sort keeps the order from AllCells among cells at equal distance.
  std::stable_sort(load.begin(), load.end(),
                   [&](const TTileCell &a, const TTileCell &b) { return distance(a) < distance(b); });
}
} // namespace

const QColor TBravikMapTileBuffer::EmptyCellColor(0xE6, 0xE6, 0xE6);

TBravikMapTileBuffer::TBravikMapTileBuffer(TBravikMap_FileHandler *Handler, QSize view,
                                           QPoint index)
    : oFileHandler(Handler), oTiles(view, 1, index) {
  imgTemp = QImage(oTiles.BufferSize(), QImage::Format_RGB32);
  imgTemp.fill(EmptyCellColor);
}

// =============================================================================================
// Moving the window

void TBravikMapTileBuffer::Resize(QSize view) {
  // The new buffer starts empty grey; every cell shows EmptyCellColor until it is loaded again.
  oTiles = oTiles.Resized(view);
  imgTemp = QImage(oTiles.BufferSize(), QImage::Format_RGB32);
  imgTemp.fill(EmptyCellColor);
}

TTileLoad TBravikMapTileBuffer::CenterOn(int ZoomLevel, QPoint globalPixel, QSize view) {
  // iZoom must be set here before Request, which builds file names from it.
  iZoom = ZoomLevel;
  oTiles = oTiles.WithView(view).CenteredOn(globalPixel);
  TTileLoad load = oTiles.AllCells();
  FromTheMiddle(load, oTiles.Center());
  return load;
}

QList<TTileLoad> TBravikMapTileBuffer::Drag(QPoint delta, QSize view) {
  const TTileDrag drag = oTiles.WithView(view).Dragged(delta);
  oTiles = drag.Window;
  return drag.Loads;
}

// =============================================================================================
// Loading

void TBravikMapTileBuffer::PaintPlaceholder(const TTileLoad &load, const QImage &placeholder) {
  if (imgTemp.isNull() || placeholder.isNull())
    return;
  // The same picture goes into every cell of a new centre (some forty): flattened onto white
  // once, as the buffer's own format, each cell is a plain copy. Blending the transparent
  // picture cell by cell took about 7 ms of the alarm's UI thread.
  if (placeholder.cacheKey() != iPlaceholderKey) {
    imgPlaceholder = QImage(placeholder.size(), imgTemp.format());
    imgPlaceholder.fill(Qt::white);
    QPainter flat(&imgPlaceholder);
    flat.drawImage(0, 0, placeholder);
    iPlaceholderKey = placeholder.cacheKey();
  }
  QPainter p(&imgTemp);
  // Source mode replaces the cell's pixels outright, so nothing of the previous tile shows
  // through.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const TTileCell &cell : load)
    p.drawImage(cell.Slot * TileEdge, imgPlaceholder);
}

void TBravikMapTileBuffer::Request(const TTileLoad &load) {
  if (!oFileHandler)
    return;
  for (const TTileCell &cell : load) {
    const int x = cell.Tile.x(), y = cell.Tile.y();
    oFileHandler->StartLoadFile(TileFileInfo(x, y), TTileInfo(BaseMapLayerID, iZoom, x, y));
  }
}

void TBravikMapTileBuffer::Prepare(int ZoomLevel, QPoint globalPixel, QSize view) {
  hPrepared.clear();
  lstPreparedPending.clear();
  // Only one preparation exists at a time; a new Prepare drops the earlier one.
  iPreparedZoom = ZoomLevel;
  // Only the window's own tiles: the margin follows with the normal load.
  const TTileWindow ahead = oTiles.WithView(view).CenteredOn(globalPixel);
  TTileLoad load = ahead.AllCells();
  FromTheMiddle(load, ahead.Center());
  for (const TTileCell &cell : std::as_const(load))
    if (ahead.TileInView(cell.Tile))
      lstPreparedPending.append(cell.Tile);
  if (!oFileHandler)
    return;
  for (const QPoint &t : std::as_const(lstPreparedPending))
    oFileHandler->StartLoadFile(TileFileInfoAt(ZoomLevel, t.x(), t.y()),
                                TTileInfo(BaseMapLayerID, ZoomLevel, t.x(), t.y()));
}

bool TBravikMapTileBuffer::Prepared(const TTileInfo &TileInfo) const {
  return TileInfo.LayerID == BaseMapLayerID && TileInfo.ZoomLevel == iPreparedZoom &&
         lstPreparedPending.contains(QPoint(TileInfo.PosX, TileInfo.PosY));
}

void TBravikMapTileBuffer::PreparedEnded(const TTileInfo &TileInfo) {
  // Marked as ended without a picture; KeepPrepared puts the picture in when one follows.
  if (Prepared(TileInfo)) {
    const QPoint tile(TileInfo.PosX, TileInfo.PosY);
    lstPreparedPending.removeOne(tile);
    // A null picture marks "ended without picture"; TakePrepared then gives the cell back to the
    // normal load.
    hPrepared.insert(tile, QImage());
  }
}

bool TBravikMapTileBuffer::KeepPrepared(const TTileInfo &TileInfo, const QImage &PngImage) {
  if (TileInfo.LayerID != BaseMapLayerID || TileInfo.ZoomLevel != iPreparedZoom || PngImage.isNull())
    return false;
  const QPoint tile(TileInfo.PosX, TileInfo.PosY);
  // A picture that arrives after PreparedEnded is still accepted, because the tile is then in
  // hPrepared.
  if (!lstPreparedPending.removeOne(tile) && !hPrepared.contains(tile))
    return false;
  hPrepared.insert(tile, PngImage);
  return true;
}

TTileLoad TBravikMapTileBuffer::TakePrepared(TTileLoad &load) {
  TTileLoad coming;
  // On any other zoom the load stays untouched and the preparation is only dropped.
  if (iPreparedZoom == iZoom) {
    TTileLoad rest;
    for (const TTileCell &cell : std::as_const(load)) {
      const auto kept = hPrepared.constFind(cell.Tile);
      // Each cell ends up in one of three places: painted now from a kept picture, returned as
      // still coming, or left in load for the normal request.
      if (kept != hPrepared.constEnd() && !kept->isNull())
        PaintCell(cell.Tile, *kept);
      else if (lstPreparedPending.contains(cell.Tile))
        coming.append(cell);
      else
        rest.append(cell);
    }
    load = rest;
  }
  // Whatever the outcome, the preparation ends here.
  hPrepared.clear();
  lstPreparedPending.clear();
  iPreparedZoom = -1;
  return coming;
}

bool TBravikMapTileBuffer::CellOf(const TTileInfo &TileInfo, QPoint &cell) const {
  // A tile has a cell only at the current zoom and while oTiles holds it.
  return TileInfo.ZoomLevel == iZoom &&
         oTiles.CellOfTile(QPoint(TileInfo.PosX, TileInfo.PosY), cell);
}

bool TBravikMapTileBuffer::Holds(const TTileInfo &TileInfo) const {
  QPoint cell;
  return CellOf(TileInfo, cell);
}

bool TBravikMapTileBuffer::TakeTile(const TTileInfo &TileInfo, const QImage &PngImage) {
  QPoint cell;
  if (TileInfo.LayerID != BaseMapLayerID || !CellOf(TileInfo, cell))
    return false;
  PaintCell(QPoint(TileInfo.PosX, TileInfo.PosY), PngImage);
  // The callback gets the cell and whether the tile lies in the visible part or only in the
  // margin.
  if (OnCellPainted)
    OnCellPainted(cell, oTiles.TileInView(QPoint(TileInfo.PosX, TileInfo.PosY)));
  return true;
}

bool TBravikMapTileBuffer::PaintCell(QPoint tile, const QImage &PngImage) {
  QPoint cell;
  if (!oTiles.CellOfTile(tile, cell))
    return false;
  if (bGrayscale) {
    // The grey conversion works on a copy, so the caller's picture keeps its colours.
    QImage grey = PngImage;
    ApplyGrayscale(grey, 255);
    DrawTileToBuffer(grey, TileEdge * cell.x(), TileEdge * cell.y());
  } else {
    DrawTileToBuffer(PngImage, TileEdge * cell.x(), TileEdge * cell.y());
  }
  return true;
}

void TBravikMapTileBuffer::DrawTileToBuffer(const QImage &PngImage, int x, int y) {
  PaintIntoBuffer(PngImage, oTiles.PicturePixel(QPoint(x, y)));
}

void TBravikMapTileBuffer::PaintIntoBuffer(const QImage &PngImage, const QPoint &at) {
  if (imgTemp.isNull() || PngImage.isNull())
    return;
  QPainter p(&imgTemp);
  // Transparent tiles go onto white so that the old content of the cell does not show through
  // them.
  if (PngImage.hasAlphaChannel())
    p.fillRect(QRect(at, PngImage.size()), Qt::white); // transparent parts show white
  p.drawImage(at, PngImage);
}

// =============================================================================================
// Output

void TBravikMapTileBuffer::DrawBufferPart(QPainter &p, const QPoint &target,
                                          const QRect &logical) const {
  // Pieces splits the logical rectangle into parts of imgTemp; each is drawn at target plus its
  // offset.
  for (const TBufferPiece &piece : oTiles.Pieces(logical))
    p.drawImage(target + piece.At, imgTemp, piece.Source);
}

void TBravikMapTileBuffer::DrawWindow(QPainter &p, QSize view) const {
  const QRect window(oTiles.Offset(), view);
  const QRect part = window.intersected(imgTemp.rect());
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // When the window reaches past the buffer, the whole view is filled with the empty colour first.
  if (part != window)
    p.fillRect(QRect(QPoint(0, 0), view), EmptyCellColor);
  if (!part.isEmpty())
    DrawBufferPart(p, part.topLeft() - oTiles.Offset(), part);
  // SourceOver is restored for whatever the caller paints next with this painter.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QImage TBravikMapTileBuffer::BufferImage() const {
  // With no ring set, imgTemp is returned as is; otherwise a new picture is put together in
  // logical order.
  if (oTiles.Ring().isNull() || imgTemp.isNull())
    return imgTemp;
  QImage out(imgTemp.size(), imgTemp.format());
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  DrawBufferPart(p, QPoint(0, 0), imgTemp.rect());
  return out;
}

QStringList TBravikMapTileBuffer::LocalCacheFileNames() const {
  QStringList names;
  for (const TTileCell &cell : oTiles.AllCells())
    names.append(BravikMapFileHandler::LocalPath(oSource.CachePathLokal +
                                                 TileFileName(cell.Tile.x(), cell.Tile.y())));
  return names;
}

QString TBravikMapTileBuffer::TileFileName(int x, int y) const { return TileFileNameAt(iZoom, x, y); }

QString TBravikMapTileBuffer::TileFileNameAt(int zoom, int x, int y) const {
  return BravikMapFileHandler::FormatTileTemplate(oSource.FormatDateiname, zoom, x, y);
}

TFileInfo TBravikMapTileBuffer::TileFileInfo(int x, int y) const { return TileFileInfoAt(iZoom, x, y); }

TFileInfo TBravikMapTileBuffer::TileFileInfoAt(int zoom, int x, int y) const {
  TFileInfo fi;
  const QString name = TileFileNameAt(zoom, x, y);
  fi.FileLocal = oSource.CachePathLokal + name;
  // FileServer stays empty when no server cache path is set.
  if (!oSource.CachePathServer.isEmpty())
    fi.FileServer = oSource.CachePathServer + name;
  fi.URI = BravikMapFileHandler::FormatTileTemplate(oSource.OSMServer, zoom, x, y);
  return fi;
}
