/*
 * Implements the map control together with its layers and the element base class. Tiles flow from
 * LoadMap or DragBy into the tile buffer, and LoadCells paints placeholders and requests the tiles
 * through the file handler. Answers come back through FileHandlerOnTileImage into the buffer,
 * whose OnCellPainted callback collects the changed cells and posts one queued TileRedraw.
 * DrawFrame copies the buffer's window into imgCanvas, draws the layers, the target and the scale
 * bar on top, and paintEvent copies the canvas to the screen. Lock/UnLock on the map, its layers
 * and its elements suppress redraws until unlocking, and every Qt event handler runs through
 * Guarded, so exceptions are reported instead of leaving the handler.
 */
#include "opxmapcomponent.h"

#include "BravikMap.Automation.h"
#include "BravikMap.ElementXML.h"
#include "BravikMap.ImageCache.h"
#include "BravikMap.Input.h"
#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"
#include "WachtafelResources.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDomDocument>
#include <QRegularExpression>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>

namespace {

// The canvas is filled with the same colour as buffer cells that have no picture, so a fresh
// canvas and an empty cell look alike.
const QColor &EmptyCellColor = TBravikMapTileBuffer::EmptyCellColor;

// "maps" becomes "maps/", while "maps\" and "maps/" stay as they are; an empty path stays empty,
// so no bare "/" root is produced.
QString WithTrailingDelimiter(const QString &path) {
  if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
    return path;
  return path + QLatin1Char('/');
}

} // namespace

// =============================================================================================
// TBravikMapLayer

TBravikMapLayer::TBravikMapLayer(TBravikMap *AOwner, int LayerID, const QString &LayerName)
    : QObject(AOwner), idLayer(LayerID), sName(LayerName), oOwnerMap(AOwner) {}

// The layer is locked before ClearLayer so that ClearLayer asks no redraw; the owner then drops
// every pointer it holds to this layer (list, active layer, target layer).
TBravikMapLayer::~TBravikMapLayer() {
  bLocked = true; // no redraw from a layer that is going away
  ClearLayer();
  if (oOwnerMap)
    oOwnerMap->LayerDestroyed(this);
}

// Setting the present value again causes no redraw.
void TBravikMapLayer::SetShowCaptions(bool Value) {
  if (bShowCaptions == Value)
    return;
  bShowCaptions = Value;
  oOwnerMap->ReDraw(true);
}

void TBravikMapLayer::Draw(TBravikMapPainter &Painter) {
  if (!bVisible || bLocked)
    return;
  // The loop runs over a copy, so an element whose Draw changes the layer's list does not disturb
  // the iteration.
  const auto elements = arrElemente;
  for (TBravikMapElement *e : elements) {
    try {
      e->Draw(Painter);
    } catch (...) {
      // one broken element must not hide the rest of the layer
    }
  }
}

void TBravikMapLayer::ClearLayer() {
  // The list is emptied before the elements are deleted, so each element destructor's
  // ElementDestroyed call finds an empty list.
  const auto elements = std::exchange(arrElemente, {});
  qDeleteAll(elements);
  if (!bLocked)
    oOwnerMap->ReDraw(true);
}

// These do nothing here; the map calls CancelDownload from CancelDownloads, MainMapMoved from
// DragBy and FileHandlerFinished from FileHandlerOnTileImage.
void TBravikMapLayer::CancelDownload() {}
void TBravikMapLayer::MainMapResized() {}
void TBravikMapLayer::MainMapMoved() {}
void TBravikMapLayer::FileHandlerFinished(const TTileInfo &, const QImage &) {}

void TBravikMapLayer::SetVisible(bool Value) {
  if (bVisible == Value)
    return;
  bVisible = Value;
  oOwnerMap->ReDraw(true);
}

// Counting goes through GetElementsAtPosition, so the same visibility and rights rules apply to
// the count.
int TBravikMapLayer::CountElementsAtPosition(const QPoint &ptLokal) const {
  QList<TBravikMapElement *> hits;
  GetElementsAtPosition(ptLokal, hits);
  return int(hits.size());
}

void TBravikMapLayer::GetElementsAtPosition(const QPoint &ptLokal,
                                            QList<TBravikMapElement *> &arrResult) const {
  // A hidden layer, or one whose oBenutzerrechte is empty, adds no hits. arrResult is appended to,
  // not cleared, so a caller can collect hits across several layers.
  if (!bVisible || oBenutzerrechte.IsEmpty())
    return;
  for (TBravikMapElement *e : arrElemente)
    if (e->Visible() && e->CheckRegion(ptLokal))
      arrResult.append(e);
}

// A null element is ignored. SetLayer links the element back to this layer, so the element's
// IsLocked and its destructor see the layer. The redraw is asked whatever the layer's own lock;
// only the map's lock suppresses it.
void TBravikMapLayer::AddElement(TBravikMapElement *Element) {
  if (!Element)
    return;
  arrElemente.append(Element);
  Element->SetLayer(this);
  oOwnerMap->ReDraw(true);
}

QList<TBravikMapElement *> TBravikMapLayer::AddXMLElement(int ID, const QString &shapeXML) {
  QList<TBravikMapElement *> result;
  // The map stays locked for the whole read, so each AddElement's redraw is swallowed and UnLock
  // draws once; the catch-all branch unlocks before rethrowing.
  oOwnerMap->Lock();
  try {
    // A stored drawing is read as it stands when its root is "vivida"; bare fragments (one
    // element, or several in a row) are wrapped in that root first.
    const QString text = EscapeBareAmpersands(shapeXML);
    // Each attempt starts from a fresh document; it succeeds only when the text parses and its
    // root is named "vivida".
    auto parse = [](QDomDocument &doc, const QString &t) {
      doc = QDomDocument();
      return doc.setContent(t) && doc.documentElement().tagName() == QLatin1String("vivida");
    };
    QDomDocument doc;
    bool ok = parse(doc, text);
    // Two bare siblings such as "<a/><b/>" fail the first parse (two roots) and succeed once
    // wrapped. Text containing "<opxmap>" is not wrapped and yields no elements when the first
    // parse failed.
    if (!ok && !shapeXML.contains(QLatin1String("<opxmap>")))
      ok = parse(doc, QStringLiteral("<vivida>\n") + text + QStringLiteral("\n</vivida>"));
    if (ok) {
      const QDomElement root = doc.documentElement();
      // Names are the outer loop, so the result groups elements by name in ElementXMLNames order,
      // not in document order.
      for (const QString &name : ElementXMLNames())
        for (QDomElement n = root.firstChildElement(name); !n.isNull();
             n = n.nextSiblingElement(name)) {
          // An element the reader refuses is left out with one line; the drawing's other
          // elements are still read.
          TBravikMapElement *e = nullptr;
          // Only std::exception is caught per element; any other exception leaves through the
          // outer catch, and the elements already added stay in the layer.
          try {
            e = CreateElementFromXML(name, oOwnerMap, ID, n);
          } catch (const std::exception &ex) {
            oOwnerMap->ReportMapError(
                QStringLiteral("Kartenelement \"%1\" (Zeile %2) übersprungen: %3")
                    .arg(name)
                    .arg(n.lineNumber())
                    .arg(ErrorMessage(ex)));
            continue;
          }
          AddElement(e);
          result.append(e);
        }
    }
  } catch (...) {
    oOwnerMap->UnLock();
    throw;
  }
  oOwnerMap->UnLock();
  return result;
}

void TBravikMapLayer::DeleteElement(TBravikMapElement *Element) {
  // Searching from the end means an element listed twice loses its last entry first. A null or
  // unknown element throws.
  const qsizetype idx = Element ? arrElemente.lastIndexOf(Element) : -1;
  if (idx < 0)
    throw EOPXError(QStringLiteral("Element konnte nicht gefunden werden."));
  arrElemente.removeAt(idx);
  if (!bLocked)
    oOwnerMap->ReDraw(true);
}

void TBravikMapLayer::DeleteElement(int ID) {
  // Repeats the lookup until none is left, so every element with that ID is removed; each removal
  // redraws unless the layer is locked.
  while (TBravikMapElement *e = GetElementByID(ID))
    DeleteElement(e);
}

void TBravikMapLayer::DeleteElement(const QString &Caption) {
  while (TBravikMapElement *e = GetElement(Caption))
    DeleteElement(e);
}

void TBravikMapLayer::DeleteElementByENR(int Einsatznummer) {
  // Walking backwards keeps the indexes of elements not yet checked valid across removeAt; a
  // single redraw follows the whole pass.
  for (qsizetype i = arrElemente.size() - 1; i >= 0; --i)
    if (arrElemente.at(i)->ENR() == Einsatznummer)
      arrElemente.removeAt(i);
  if (!bLocked)
    oOwnerMap->ReDraw(true);
}

TBravikMapElement *TBravikMapLayer::GetElementByID(int ID) const {
  for (TBravikMapElement *e : arrElemente)
    if (e->ID() == ID)
      return e;
  return nullptr;
}

TBravikMapElement *TBravikMapLayer::GetElement(const QString &Caption) const {
  for (TBravikMapElement *e : arrElemente)
    if (e->Caption() == Caption)
      return e;
  return nullptr;
}

void TBravikMapLayer::UnLock() {
  // Unlocking always redraws, even when the layer was not locked.
  bLocked = false;
  oOwnerMap->ReDraw(true);
}

// =============================================================================================
// TBravikMap: errors in Qt's hands

template <typename Work> void TBravikMap::Guarded(const char *Routine, Work &&work) noexcept {
  // The wrapper is noexcept: any exception from the handler's work becomes a report, since
  // exceptions must not propagate out of Qt event handlers into Qt's event loop.
  try {
    work();
  } catch (const std::exception &e) {
    ReportHandlerError(Routine, ErrorMessage(e));
  } catch (...) {
    ReportHandlerError(Routine, QStringLiteral("unbekannter Fehler"));
  }
}

void TBravikMap::ReportHandlerError(const char *Routine, const QString &Message) noexcept {
  try {
    // The text has the form "Fehler bei <Routine>: <Message>". The host's OnMapError gets it with
    // code 2; the outer try covers a failure of formatting or of qWarning itself.
    const QString text = QStringLiteral("Fehler bei %1: %2").arg(QLatin1String(Routine), Message);
    try {
      if (OnMapError) {
        OnMapError(this, 2, text);
        return;
      }
    } catch (...) {
      // the host's handler failed too; the warning below still tells what happened
    }
    qWarning().noquote() << text;
  } catch (...) {
    // nothing left to report with
  }
}

// =============================================================================================
// TBravikMap: creation

TBravikMap::TBravikMap(QWidget *AOwner) : QWidget(AOwner) {
  // Resources are registered before LadeImagePNG may look for any.
  WachtafelInitResources();
  // paintEvent covers its whole rectangle with composition mode Source, so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a pressed button reach mouseMoveEvent too, which the hint handling needs.
  setMouseTracking(true);
  sAppDir = QCoreApplication::applicationDirPath();

  timerHint = new QTimer(this);
  // MyTimerHint stops the timer, so each start gives a single hint after 800 ms.
  timerHint->setInterval(800);
  timerResize = new QTimer(this);
  // AdjustBufferSize restarts this timer on every resize, so a series of resizes loads tiles once,
  // 200 ms after the last one.
  timerResize->setInterval(200);
  connect(timerResize, &QTimer::timeout, this,
          [this] { Guarded("MyTimerResize", [&] { MyTimerResize(); }); });

  // The handler calls these from its queued result slot, so they are event handlers too.
  oFileHandler = new TBravikMap_FileHandler(this);
  oFileHandler->OnFinishedPNGImage = [this](TBravikMap_FileHandler *s, const TTileInfo &t,
                                            const QImage &img) {
    Guarded("FileHandlerOnTileImage", [&] { FileHandlerOnTileImage(s, t, img); });
  };
  oFileHandler->OnStatusUpdate = [this](TBravikMap_FileHandler *s) {
    Guarded("FileHandlerOnStatusUpdate", [&] { FileHandlerOnStatusUpdate(s); });
  };
  // Base-map tiles of cells that left the buffer (or of another zoom) are not waited for,
  // unless they were asked for ahead of a new centre.
  oFileHandler->TileWanted = [this](const TTileInfo &t) {
    // Answers of other layers are always wanted. A base-map tile is wanted only while a cell holds
    // it or while it is part of a Prepare set.
    return t.LayerID != BaseMapLayerID || oBuffer->Holds(t) || oBuffer->Prepared(t);
  };
  // Every job's end comes before its picture: a tile read ahead that brings none is asked for
  // again by its centre.
  oFileHandler->OnFinished = [this](TBravikMap_FileHandler *, const TFileInfo &, const TTileInfo &t) {
    // Once destruction has begun, no report reaches the buffer.
    if (!bDestroying)
      oBuffer->PreparedEnded(t);
  };
  oFileHandler->OnFileNotFound = [](TBravikMap_FileHandler *, const TFileInfo &,
                                    const TTileInfo &) {};
  oImageCache = new TBravikMap_ImageCache(this, sAppDir);
  connect(timerHint, &QTimer::timeout, this, [this] { Guarded("MyTimerHint", [this] { MyTimerHint(); }); });
  oInput = std::make_unique<TBravikMapInput>(*this);

  // Buffer for the present size with a margin of one tile, the window centred in it; the
  // reload timer starts only with a real resize.
  const int W = std::max(width(), 0), H = std::max(height(), 0);
  // Cell (0, 0) starts at this fixed tile index; the first CenterOn replaces it.
  oBuffer = std::make_unique<TBravikMapTileBuffer>(oFileHandler, QSize(W, H),
                                                   QPoint(137270, 88700));
  // Tile answers in the window end with a redraw without the labels; the layers of type -1 are
  // drawn over it again. Answers that arrive together (a whole column, a new centre) share one
  // redraw, and only their cells go to the screen: each redraw copies the whole buffer on the UI
  // thread, and each paint of the whole control went through the X server, which then held up
  // the alarm's page.
  oBuffer->OnCellPainted = [this](QPoint cell, bool inWindow) {
    // A cell of the margin changes nothing on the screen and asks for no full redraw later.
    if (inWindow)
      bTilesSinceFullDraw = true;
    // Buffer pixels of the cell: with tile edge E, cell (2, 1) covers x from 2E to 3E and y from E
    // to 2E.
    const QRect cellRect(cell * TTileWindow::TileEdge, QSize(TTileWindow::TileEdge, TTileWindow::TileEdge));
    // Shifted by the window offset into widget coordinates and clipped to the widget, a margin
    // cell adds an empty rectangle, so the region does not grow.
    rgnTiles += cellRect.translated(-oBuffer->Window().Offset()).intersected(rect());
    // At most one redraw is queued at a time; cells painted before it runs only widen rgnTiles.
    if (bTileRedrawQueued)
      return;
    bTileRedrawQueued = true;
    // The queued call runs after the answers already waiting in the event loop, so a column or a
    // whole centre arriving together is drawn once.
    QMetaObject::invokeMethod(this, [this] {
      bTileRedrawQueued = false;
      if (!bDestroying)
        TileRedraw();
    }, Qt::QueuedConnection);
  };
  TBravikMapSource source;
  // The default local cache is the application folder's "cache/"; server path and other fields
  // keep the source's defaults.
  source.CachePathLokal = WithTrailingDelimiter(sAppDir) + QStringLiteral("cache/");
  oBuffer->SetSource(source);
  ResetCanvas(W, H);

  // The target layer is not added to arrLayer; DrawFrame draws it on its own, after every listed
  // layer.
  layTarget = new TBravikMapLayer(this, -1, QStringLiteral("#target"));
  layTarget->SetVisible(true);
  posTarget.InitEmpty();
}

TBravikMap::~TBravikMap() {
  // From here on, queued tile redraws, OnFinished reports, tile answers and SendRequests do
  // nothing.
  bDestroying = true;
  // Workers first, so that no tile answer reaches a half-destroyed map.
  delete oFileHandler;
  oFileHandler = nullptr;
  // Without a handler the buffer's Request asks for nothing.
  oBuffer->SetFileHandler(nullptr);
  // A picking wait further up the stack ends with false when its loop sees the map gone.
  oInput->Cancel();
  // Layers are deleted while the map is still whole; each layer's destructor calls LayerDestroyed,
  // which clears arrLayer, layAktiv and layTarget.
  const auto layers = findChildren<TBravikMapLayer *>(Qt::FindDirectChildrenOnly);
  for (TBravikMapLayer *l : layers)
    delete l;
  // The frame painter wraps *oCanvas, so it goes before the QPainter it refers to.
  oFrame.reset();
  oCanvas.reset();
}

void TBravikMap::LayerDestroyed(TBravikMapLayer *Layer) {
  arrLayer.removeAll(Layer);
  if (layAktiv == Layer)
    layAktiv = nullptr;
  if (layTarget == Layer)
    layTarget = nullptr;
}

void TBravikMap::ResetCanvas(int w, int h) {
  // The frame and its QPainter end before imgCanvas is replaced, so no painter is left open on the
  // old image. A canvas of at least 1×1 gives even a zero-sized control a working painter.
  oFrame.reset();
  oCanvas.reset();
  imgCanvas = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  imgCanvas.fill(EmptyCellColor);
  oCanvas = std::make_unique<QPainter>(&imgCanvas);
  oCanvas->setFont(font());
  oFrame = std::make_unique<TBravikMapPainter>(*oCanvas, View(), DrawSettings());
}

TBravikMapView TBravikMap::View() const {
  TBravikMapView v;
  v.Zoom = ZoomLevel();
  // The global pixel at the widget's top-left corner comes from the buffer's tile window.
  v.TopLeft = oBuffer->Window().ToGlobal(QPoint(0, 0));
  v.Size = size();
  return v;
}

TBravikMapDrawSettings TBravikMap::DrawSettings() const {
  TBravikMapDrawSettings d;
  d.GPSPrecision_Show = bGPSPrecisionShow;
  d.GPSHeading_Show = bGPSHeadingShow;
  d.ShowTakZeichen = bShowTakZeichen;
  d.GPSPrecision_LowerLimit = dGPSPrecisionLowerLimit;
  d.GPSSpeed_LowerLimit = dGPSSpeedLowerLimit;
  // The settings point at members of this map, so they hold only as long as the map exists.
  d.AdvanceSettings = &oAdvanceSettings;
  d.ImageCache = oImageCache;
  return d;
}

// =============================================================================================
// Positioning and zoom

void TBravikMap::LoadMap(int ZoomLevel, const QPoint &ptOffsetTotal) {
  // A new centre asks for its tiles from the middle outwards (CenterOn's order).
  TTileLoad load = oBuffer->CenterOn(ZoomLevel, ptOffsetTotal, size());
  // Tiles asked for ahead of this centre (PrepareMapPoint) are painted at once.
  const qsizetype cells = load.size();
  // TakePrepared paints the cells whose tiles were kept and removes them from load; the cells
  // whose tiles are still on their way also leave load and come back in coming.
  const TTileLoad coming = oBuffer->TakePrepared(load);
  // With 20 cells, 6 painted from prepared tiles and 3 still coming, 11 remain: 11 + 3 < 20, so
  // taken is true.
  const bool taken = load.size() + coming.size() < cells;
  // The coming cells get the placeholder but are not requested again; their answers are already on
  // the way.
  LoadCells(load, true, coming);
  if (taken && !bLocked) // no answer may follow to draw the layers over them
    ReDraw(true);
}

bool TBravikMap::MustReload(int ZoomLevel, const QPoint &target) const {
  // Reload when the zoom differs or the target lies farther from the present centre than the
  // margin on either axis. With a margin of (256, 256), a target 300 pixels to the right reloads;
  // one 200 pixels away only needs the window moved.
  const QPoint d = GetMapCenterAbsolut() - target;
  const QPoint M = GetBufferMargin();
  return ZoomLevel != this->ZoomLevel() || std::abs(d.x()) > M.x() || std::abs(d.y()) > M.y();
}

void TBravikMap::PrepareMapPoint(int ZoomLevel, const TMapPosition &Position) {
  const QPoint target = MapPositionToPixel(Position, ZoomLevel);
  // When ShowMap would not reload, the buffer already holds the target's tiles and nothing is
  // prepared.
  if (MustReload(ZoomLevel, target))
    oBuffer->Prepare(ZoomLevel, target, size());
}

void TBravikMap::ShowMap(int ZoomLevel, const TMapPosition &Position, bool ForceReload) {
  const QPoint target = MapPositionToPixel(Position, ZoomLevel);
  // The zoom is read before LoadMap changes it; the zoom event fires only when the load really
  // changed the zoom.
  const int oldZoom = this->ZoomLevel();
  if (ForceReload || MustReload(ZoomLevel, target))
    LoadMap(ZoomLevel, target);
  if (ZoomLevel != oldZoom && OnMapZoomChanged)
    OnMapZoomChanged(this, ZoomLevel, GetScale());
}

void TBravikMap::ShowMap(int ZoomLevel, bool ForceReload) {
  ShowMap(ZoomLevel, GetMapCenter(), ForceReload);
}

void TBravikMap::ShowMap(double Latitude, double Longitude, bool ForceReload) {
  ShowMap(ZoomLevel(), TMapPosition(Latitude, Longitude), ForceReload);
}

void TBravikMap::ShowMap(const TMapPosition &Position, bool ForceReload) {
  ShowMap(ZoomLevel(), Position, ForceReload);
}

void TBravikMap::ShowMap(int ZoomLevel, double Latitude, double Longitude, bool ForceReload) {
  ShowMap(ZoomLevel, TMapPosition(Latitude, Longitude), ForceReload);
}

void TBravikMap::ShowMapPoint(int ZoomLevel, const TMapPosition &Position) {
  // The new centre and the target cross in one redraw: each step alone redraws the whole map,
  // and this is the alarm's path.
  // The margin's tiles are asked for once the redraw is on the screen (the caller paints it at
  // once for an alarm): sent before it, the requests took about 1 ms of the UI thread and the
  // tile threads' work slowed the paint, the map came 2 ms later (at p95 3-5 ms).
  const bool wasLocked = bLocked;
  // The flag makes LoadCells defer the margin's tiles during this call. The scope guard puts back
  // the caller's value on return and on throw, so nested calls keep the outer setting.
  const bool wasAfterRedraw = std::exchange(bRequestAfterRedraw, true);
  const auto restore = qScopeGuard([&] { bRequestAfterRedraw = wasAfterRedraw; });
  // ShowMap's and AddTarget's redraws are swallowed while locked; the UnLock below draws once. A
  // caller that had already locked the map keeps it locked and draws at its own UnLock.
  Lock();
  try {
    ShowMap(ZoomLevel, Position, false);
    AddTarget(Position);
  } catch (...) {
    if (!wasLocked)
      UnLock();
    throw;
  }
  if (!wasLocked)
    UnLock();
}

void TBravikMap::ShowMapPoint(int ZoomLevel, double Latitude, double Longitude) {
  ShowMapPoint(ZoomLevel, TMapPosition(Latitude, Longitude));
}

void TBravikMap::Zoom(int ZoomLevel, const TMapPosition &Position) {
  const TBravikMapSource &source = MapSource();
  // Zooms outside the source's ZoomMin..ZoomMax, and the present zoom, are ignored.
  if (ZoomLevel >= source.ZoomMin && ZoomLevel <= source.ZoomMax && ZoomLevel != this->ZoomLevel())
    ShowMap(ZoomLevel, Position, false);
}

void TBravikMap::Zoom(int ZoomLevel) { Zoom(ZoomLevel, GetMapCenter()); }
void TBravikMap::ZoomIn() { Zoom(ZoomLevel() + 1); }
void TBravikMap::ZoomOut() { Zoom(ZoomLevel() - 1); }
void TBravikMap::ZoomIn(const TMapPosition &Position) { Zoom(ZoomLevel() + 1, Position); }
void TBravikMap::ZoomOut(const TMapPosition &Position) { Zoom(ZoomLevel() - 1, Position); }

void TBravikMap::Translate(const QPoint &MoveBy) {
  // Always a drag of navigation: a host that pans while an element is being entered or a
  // position is being picked must not add a point or pick one.
  MyMouseDown_Navigate(Qt::LeftButton, 0, 0);
  MyMouseMove_Navigate(Qt::LeftButton, MoveBy.x(), MoveBy.y());
  MyMouseUp(Qt::LeftButton, MoveBy.x(), MoveBy.y());
}

// =============================================================================================
// Queries

QPoint TBravikMap::GetMapCenterAbsolut() const { return TileWindow().Center(); }

TMapPosition TBravikMap::GetMapCenter() const {
  return PixelToMapPosition(GetMapCenterAbsolut(), ZoomLevel());
}

// The corner is widget pixel (width, 0), one past the last column.
TMapPosition TBravikMap::GetMapTopRight() const { return GetMouseMapPosition(width(), 0); }
TMapPosition TBravikMap::GetMapBottomLeft() const { return GetMouseMapPosition(0, height()); }

TMapPositionBox TBravikMap::GetMapBoundingBox() const {
  TMapPositionBox box;
  box.mapPos1 = GetMapBottomLeft();
  box.mapPos2 = GetMapTopRight();
  return box;
}

QRect TBravikMap::GetMapTilePixelPos() const { return TileWindow().ViewRect(); }

QPoint TBravikMap::GetDisplayPosition(const QPoint &GlobalPosition) const {
  return oBuffer->Window().ToWindow(GlobalPosition);
}

QPoint TBravikMap::GetDisplayPosition(const TMapPosition &Position) const {
  return GetDisplayPosition(MapPositionToPixel(Position, ZoomLevel()));
}

QList<QPoint> TBravikMap::GetDisplayPosition(const QList<TMapPosition> &Positions) const {
  return View().ToWindow(Positions);
}

bool TBravikMap::DisplayPositionInWindow(const QPoint &LocalPosition) const {
  // Both bounds are inclusive, so (width(), height()) counts as inside.
  return LocalPosition.x() >= 0 && LocalPosition.x() <= width() && LocalPosition.y() >= 0 &&
         LocalPosition.y() <= height();
}

TMapPosition TBravikMap::GetMouseMapPosition() const {
  const QPoint p = mapFromGlobal(QCursor::pos());
  return GetMouseMapPosition(p.x(), p.y());
}

TMapPosition TBravikMap::GetMouseMapPosition(int PosX, int PosY) const {
  return PixelToMapPosition(oBuffer->Window().ToGlobal(QPoint(PosX, PosY)), ZoomLevel());
}

void TBravikMap::GetKoordinateFormatted(const QPoint &MapPositionPixels, QString &sTextLAT,
                                        QString &sTextLON, TKoordEncode FormatKoord) const {
  GetKoordinateFormatted(PixelToMapPosition(MapPositionPixels, ZoomLevel()), sTextLAT, sTextLON,
                         FormatKoord);
}

void TBravikMap::GetKoordinateFormatted(const TMapPosition &MapPosition, QString &sTextLAT,
                                        QString &sTextLON, TKoordEncode FormatKoord) const {
  const TKoordinateLines lines = FormatKoordinate(MapPosition, FormatKoord);
  sTextLAT = lines.Line1;
  sTextLON = lines.Line2;
}

QString TBravikMap::GetKoordinateFormatted(const TMapPosition &MapPosition,
                                           TKoordEncode FormatKoord) const {
  const TKoordinateLines lines = FormatKoordinate(MapPosition, FormatKoord);
  return lines.Line1 + u' ' + lines.Line2;
}

double TBravikMap::GetResolution() const { return GetResolutionAtZoom(ZoomLevel()); }

int TBravikMap::MetersToPixel(double Distance) const {
  return MetersToPixelAtZoom(Distance, ZoomLevel());
}

QString TBravikMap::GetScale() const {
  // The table has one label for each zoom from 0 to 20; any other zoom gives an empty string.
  static const char *const scales[] = {
      "1:500.000.000", "1:250.000.000", "1:150.000.000", "1:70.000.000", "1:35.000.000",
      "1:15.000.000",  "1:10.000.000",  "1:4.000.000",   "1:2.000.000",  "1:1.000.000",
      "1:500.000",     "1:250.000",     "1:150.000",     "1:70.000",     "1:35.000",
      "1:15.000",      "1:8.000",       "1:4.000",       "1:2.000",      "1:1.000",
      "1:500"};
  const int zoom = ZoomLevel();
  if (zoom < 0 || zoom > 20)
    return QString();
  return QString::fromLatin1(scales[zoom]);
}

QDateTime TBravikMap::GetUTCNow() { return QDateTime::currentDateTimeUtc(); }

// =============================================================================================
// Layers

void TBravikMap::AddLayer(TBravikMapLayer *Layer) { arrLayer.append(Layer); }

void TBravikMap::DelLayer(TBravikMapLayer *Layer) {
  const qsizetype idx = Layer ? arrLayer.lastIndexOf(Layer) : -1;
  if (idx < 0)
    throw EOPXError(QStringLiteral("Layer konnte nicht gefunden werden."));
  // The active layer is reset first, which fires OnMapLayerChange with null. The layer is only
  // removed from the list, and a hidden layer causes no redraw.
  if (Layer == layAktiv)
    SetActiveLayer(static_cast<TBravikMapLayer *>(nullptr));
  arrLayer.removeAt(idx);
  if (Layer->Visible())
    ReDraw(true);
}

void TBravikMap::DelLayer(int LayerID) {
  TBravikMapLayer *l = getLayer(LayerID);
  if (!l)
    throw EOPXError(
        QStringLiteral("Layer mit der ID \"%1\" konnte nicht gefunden werden.").arg(LayerID));
  DelLayer(l);
}

void TBravikMap::DelLayer(const QString &LayerName) {
  TBravikMapLayer *l = getLayer(LayerName);
  if (!l)
    throw EOPXError(
        QStringLiteral("Layer mit dem Namen \"%1\" konnte nicht gefunden werden.").arg(LayerName));
  DelLayer(l);
}

void TBravikMap::ClearLayer() {
  // Only the list is cleared; layAktiv and the target layer remain as they are.
  arrLayer.clear();
  ReDraw(true);
}

TBravikMapLayer *TBravikMap::getLayer(const QString &LayerName) const {
  for (TBravikMapLayer *l : arrLayer)
    if (l->NAME() == LayerName)
      return l;
  return nullptr;
}

TBravikMapLayer *TBravikMap::getLayer(int LayerID) const {
  for (TBravikMapLayer *l : arrLayer)
    if (l->LayerID() == LayerID)
      return l;
  return nullptr;
}

void TBravikMap::SetActiveLayer(TBravikMapLayer *ActivateLayer) {
  layAktiv = ActivateLayer;
  // Activating a hidden layer shows it, and that redraws. The event fires on every call, even for
  // the same layer or for null.
  if (layAktiv && !layAktiv->Visible())
    layAktiv->SetVisible(true);
  if (OnMapLayerChange)
    OnMapLayerChange(this, layAktiv);
}

void TBravikMap::SetActiveLayer(int LayerID) { SetActiveLayer(getLayer(LayerID)); }
void TBravikMap::SetActiveLayer(const QString &LayerName) { SetActiveLayer(getLayer(LayerName)); }

void TBravikMap::ReorderLayer() {
  // std::sort is not stable, so layers with equal SortID may change their relative order.
  std::sort(arrLayer.begin(), arrLayer.end(), [](TBravikMapLayer *a, TBravikMapLayer *b) {
    return a->SortID() < b->SortID();
  });
  ReDraw(true);
}

void TBravikMap::CancelDownloads() {
  // The handler's jobs are cancelled first, then each layer's own downloads, over a copy of the
  // list.
  oFileHandler->CancelAll();
  const auto layers = arrLayer;
  for (TBravikMapLayer *l : layers)
    l->CancelDownload();
}

// =============================================================================================
// Drawing

void TBravikMap::CopyBufferToCanvas() {
  if (oCanvas)
    oBuffer->DrawWindow(*oCanvas, imgCanvas.size());
}

void TBravikMap::ReDraw(bool All) {
  // The screen is updated only when a frame was actually drawn.
  if (DrawFrame(All))
    update();
}

void TBravikMap::TileRedraw() {
  // The region is taken and reset in one step, so cells painted while this frame is drawn gather
  // for the next queued redraw.
  const QRegion region = std::exchange(rgnTiles, QRegion());
  // Cells of the margin only: nothing on the screen changes.
  if (!region.isEmpty() && DrawFrame(false))
    update(region);
}

bool TBravikMap::DrawFrame(bool All) {
  // Returns false, leaving the canvas untouched, while the map is locked, being destroyed, hidden
  // or without a frame painter.
  if (bLocked || bDestroying || !isVisible() || !oFrame)
    return false;
  // The buffer copy overwrites the whole canvas. Layers skipped on a partial redraw are therefore
  // missing from it until the next full redraw, which FileHandlerOnStatusUpdate asks for once all
  // tiles are in.
  CopyBufferToCanvas();
  oFrame->View = View();
  oFrame->Settings = DrawSettings();
  if (All) { // partial redraws (tiles arriving, same view) keep the last placement
    UpdateAlternatePositions();
    bTilesSinceFullDraw = false;
  }
  // One faulty layer must not blank the map: it is reported and the others are drawn.
  auto drawLayer = [this](TBravikMapLayer *l) {
    try {
      l->Draw(*oFrame);
    } catch (const std::exception &e) {
      ReportMapError(QStringLiteral("Layer \"%1\" konnte nicht gezeichnet werden: %2")
                         .arg(l->NAME(), ErrorMessage(e)));
    } catch (...) {
      ReportMapError(QStringLiteral("Layer \"%1\" konnte nicht gezeichnet werden: unbekannter Fehler")
                         .arg(l->NAME()));
    }
  };
  const auto layers = arrLayer;
  // Layers are drawn from the last in the list to the first, so the first listed layer ends up on
  // top.
  for (qsizetype i = layers.size() - 1; i >= 0; --i) {
    TBravikMapLayer *l = layers.at(i);
    // On a partial redraw only unlocked layers of type -1 that do not ask for full redraws only
    // are drawn over the new tiles.
    const bool partial = !l->Locked() && l->LayerTyp() == -1 && !l->FullRedrawOnly();
    if (partial || All)
      drawLayer(l);
  }
  // The target cross is drawn in full and partial redraws alike, above every listed layer.
  if (layTarget)
    drawLayer(layTarget);
  DrawScaleBar();
  // A hint drawn onto the canvas is gone with the new frame.
  bHintDisplayed = false;
  return true;
}

void TBravikMap::UnLock() {
  // Unlocking always ends with a full redraw.
  bLocked = false;
  ReDraw(true);
}

void TBravikMap::ForceReDraw() {
  // Every cell gets the placeholder and is requested again before the full redraw.
  LoadAllTiles();
  ReDraw(true);
}

void TBravikMap::UpdateAlternatePositions() {
  TVIVidaAutomation(arrLayer, View()).CalculateLabelPositions();
}

void TBravikMap::AddTarget(const TMapPosition &Position) {
  // At most one target: the previous cross goes with the target layer's contents.
  if (!layTarget)
    return;
  // Clearing the target layer deletes the previous cross, so at most one remains.
  layTarget->ClearLayer();
  posTarget = Position;
  auto *cross = new TBravikMapElement_Image(this, Position, QStringLiteral("vivida_fadenkreuz"));
  cross->SetVisible(true);
  layTarget->AddElement(cross);
}

void TBravikMap::AddTarget(double Latitude, double Longitude) {
  AddTarget(TMapPosition(Latitude, Longitude));
}

void TBravikMap::ClearTarget() {
  if (layTarget)
    layTarget->ClearLayer();
  posTarget.InitEmpty();
}

void TBravikMap::DrawScaleBar() {
  if (!oCanvas)
    return;
  QString label;
  const int length = ScaleBarLength(ZoomLevel(), label);
  SetCanvas(1, Qt::black, Qt::SolidLine, Qt::white, Qt::SolidPattern);
  // h is the bar's middle and e its end. For length 100: h = 60 and e = 110, so the bar runs from
  // x 10 to 110 in two halves and two 5-pixel rows.
  const int h = length / 2 + 10, e = length + 10, H = height();
  auto box = [this](int l, int t, int rr, int b) {
    // Empty or inverted boxes (a length of zero) are skipped.
    if (rr > l && b > t)
      oCanvas->drawRect(TBravikRect(l, t, rr, b).OutlineRect());
  };
  box(10, H - 15, h, H - 10);
  box(h, H - 20, e, H - 15);
  oCanvas->setBrush(QBrush(Qt::white, Qt::SolidPattern));
  box(10, H - 20, h, H - 15);
  box(h, H - 15, e, H - 10);
  oCanvas->setBrush(Qt::NoBrush);
  QFont f = oCanvas->font();
  f.setBold(true);
  oCanvas->setFont(f);
  // The label is centred over the bar's middle, with its bottom just above the upper row.
  DrawTextBox(*oCanvas, QPoint(h, H - 21), label, ancSouth, taCenterText, false);
}

int TBravikMap::ScaleBarLength(int Zoom, QString &Label) {
  // d is the ground length of 100 pixels, rounded to a step suited to its size, and the bar's
  // pixel length follows from the rounded d. With r = 0.75 m/px: d = 75, step 10, 7.5 rounds to 8,
  // d = 80, "80 m", length round(106.7) = 107. With r = 37: d = 3700, step 1000, d = 4000, "4 km",
  // length 108.
  const double r = GetResolutionAtZoom(Zoom);
  double d = 100.0 * r; // ground length of 100 pixels
  const double step = d < 100 ? 10 : d < 1000 ? 100 : d < 10000 ? 1000 : 10000;
  d = BravikSys::RoundTiesEven(d / step) * step;
  Label = d < 1000 ? QString::asprintf("%.0f m", d) : QString::asprintf("%.0f km", d / 1000.0);
  return BravikSys::RoundToInt(d / r);
}

void TBravikMap::SetAppDir(const QString &Value) {
  sAppDir = Value;
  if (oImageCache)
    oImageCache->SetAppDir(Value);
}

// The hint is painted straight onto the canvas with saved and restored painter settings, so it
// lasts only until the next DrawFrame.
void TBravikMap::ShowHintAt(const QPoint &p, const QString &text) {
  if (!oCanvas)
    return;
  SaveCanvasSettings();
  bHintDisplayed = true;
  SetFont(QStringLiteral("Tahoma"), 8, QFont::StyleNormal, true);
  SetCanvas(1, Qt::black, Qt::SolidLine, QColor(255, 251, 240), Qt::SolidPattern);
  DrawTextBox(*oCanvas, p + QPoint(16, 0), text, ancNorthWest, taLeftText, true);
  RestoreCanvasSettings();
  update();
}

QPoint TBravikMap::CursorWindowPos() const { return mapFromGlobal(QCursor::pos()); }

void TBravikMap::MyTimerHint() {
  // Stopping makes the timer fire once per start.
  timerHint->stop();
  oInput->HintTimer(CursorWindowPos());
}

// A custom file "custom/<name>.png" under the application folder takes precedence and is read on
// every call, without caching; if it cannot be read, EOPXError is thrown.
void TBravikMap::LadeImagePNG(QImage &PngImage, const QString &RessourceName) const {
  const QString custom = WithTrailingDelimiter(sAppDir) + QStringLiteral("custom/") +
                         RessourceName + QStringLiteral(".png");
  if (QFileInfo::exists(custom)) {
    if (!PngImage.load(custom, "PNG"))
      throw EOPXError(QStringLiteral("Bilddatei %1 konnte nicht gelesen werden.").arg(custom));
    return;
  }
  // Embedded pictures never change: each is decoded once (GUI thread only).
  static QHash<QString, QImage> decoded;
  // Cached pictures are keyed by the lower-cased name, so names differing only in letter case
  // share one entry.
  const QString key = RessourceName.toLower();
  const auto it = decoded.constFind(key);
  if (it != decoded.constEnd()) {
    PngImage = *it;
    return;
  }
  const QString res = FindResource(QStringLiteral("map"), RessourceName);
  // A resource that is missing or cannot be decoded throws EOPXNotFound and is not cached, so the
  // next call tries again.
  if (res.isEmpty() || !PngImage.load(res, "PNG"))
    throw EOPXNotFound(QStringLiteral("Bildresource ") + RessourceName +
                       QStringLiteral(" konnte nicht gefunden werden."));
  decoded.insert(key, PngImage);
}

void TBravikMap::SaveCanvasSettings() {
  if (oFrame)
    oFrame->SaveCanvasSettings();
}

void TBravikMap::RestoreCanvasSettings() {
  if (oFrame)
    oFrame->RestoreCanvasSettings();
}

void TBravikMap::SetCanvasSettings(const QPen *newPen, const QBrush *newBrush,
                                   const QFont *newFont) {
  if (oFrame)
    oFrame->SetCanvasSettings(newPen, newBrush, newFont);
}

void TBravikMap::SetCanvas(int PenWidth, const QColor &PenColor, Qt::PenStyle PenStyle,
                           const QColor &BrushColor, Qt::BrushStyle BrushStyle) {
  if (oFrame)
    oFrame->SetCanvas(PenWidth, PenColor, PenStyle, BrushColor, BrushStyle);
}

void TBravikMap::SetFont(const QString &FontName, int FontSize, QFont::Style FontStyle, bool Bold) {
  if (oFrame)
    oFrame->SetFont(FontName, FontSize, FontStyle, Bold);
}

void TBravikMap::FireOnMapElementChanged(TBravikMapElement *MapElement) {
  if (OnMapElementChanged)
    OnMapElementChanged(this, MapElement);
}

void TBravikMap::FireOnMapElementChanging(TBravikMapElement *MapElement, bool &AllowChange) {
  if (OnMapElementChanging)
    OnMapElementChanging(this, MapElement, AllowChange);
}

// =============================================================================================
// Properties

void TBravikMap::SetMapSource(const TBravikMapSource &Value) {
  const TBravikMapSource &present = MapSource();
  // Only these five fields are compared; a source differing only in other fields, such as ZoomMin
  // or ZoomMax, is ignored.
  if (Value.CachePathLokal == present.CachePathLokal &&
      Value.CachePathServer == present.CachePathServer && Value.OSMServer == present.OSMServer &&
      Value.FormatDateiname == present.FormatDateiname && Value.Offline == present.Offline)
    return;
  TBravikMapSource source = Value;
  source.CachePathLokal = WithTrailingDelimiter(source.CachePathLokal);
  source.CachePathServer = WithTrailingDelimiter(source.CachePathServer);
  oBuffer->SetSource(source);
  // A zoom outside the new range is moved to its nearest bound through Zoom, which reloads at that
  // zoom.
  if (source.ZoomMax < ZoomLevel())
    Zoom(source.ZoomMax);
  if (ZoomLevel() < source.ZoomMin)
    Zoom(source.ZoomMin);
  if (OnMapSourceChanged)
    OnMapSourceChanged(this);
  // Every cell is reloaded, since the buffer keeps the old source's tiles until the next load.
  if (isVisible())
    LoadAllTiles();
}

void TBravikMap::SetGrayscale(bool Value) {
  if (Grayscale() == Value)
    return;
  oBuffer->SetGrayscale(Value);
  // The cells already painted keep their colours, so every cell is loaded again under the new
  // setting.
  ForceReDraw();
}

void TBravikMap::SetGPSPrecision_Show(bool Value) {
  bGPSPrecisionShow = Value;
  ReDraw(true);
}

void TBravikMap::SetGPSHeading_Show(bool Value) {
  bGPSHeadingShow = Value;
  ReDraw(true);
}

void TBravikMap::SetShowTakZeichen(bool Value) {
  bShowTakZeichen = Value;
  ReDraw(true);
}

void TBravikMap::SetGPSPrecision_LowerLimit(double Value) {
  dGPSPrecisionLowerLimit = Value;
  ReDraw(true);
}

void TBravikMap::SetGPSSpeed_LowerLimit(double Value) {
  dGPSSpeedLowerLimit = Value;
  ReDraw(true);
}

void TBravikMap::SetWidth(int Value) {
  resize(Value, height());
  if (imgCanvas.size() != size())
    AdjustBufferSize(); // a hidden control gets no resize event until it is shown
}

void TBravikMap::SetHeight(int Value) {
  resize(width(), Value);
  if (imgCanvas.size() != size())
    AdjustBufferSize();
}

// =============================================================================================
// Tile buffer

QPoint TBravikMap::GetBufferMargin() const { return TileWindow().Margin(); }

void TBravikMap::AdjustBufferSize() {
  // Resize empties the buffer; the canvas is rebuilt for the new size, and the timer restart
  // delays reloading until the size settles.
  const int W = std::max(width(), 0), H = std::max(height(), 0);
  oBuffer->Resize(QSize(W, H));
  ResetCanvas(W, H);
  timerResize->stop();
  timerResize->start();
}

void TBravikMap::MyResize() { AdjustBufferSize(); }

void TBravikMap::MyTimerResize() {
  timerResize->stop();
  // A hidden control loads nothing here; tiles are loaded again only through a later resize,
  // centre or reload.
  if (!isVisible())
    return;
  LoadAllTiles();
  ReDraw(true);
}

bool TBravikMap::ReportMapError(const std::exception &e) {
  // Returns false when the host has no handler, so the caller can rethrow instead.
  if (!OnMapError)
    return false;
  OnMapError(this, 2, ErrorMessage(e));
  return true;
}

void TBravikMap::ReportMapError(const QString &Text) {
  if (OnMapError)
    OnMapError(this, 2, Text);
  else
    qWarning().noquote() << Text;
}

void TBravikMap::LoadCells(const TTileLoad &load, bool showNow, const TTileLoad &coming) {
  try {
    QImage placeholder;
    // The placeholder is decoded once and then taken from LadeImagePNG's cache.
    LadeImagePNG(placeholder, QStringLiteral("vivida_loading"));
    oBuffer->PaintPlaceholder(load, placeholder);
    // Cells still coming from a Prepare get the placeholder but are never requested here.
    oBuffer->PaintPlaceholder(coming, placeholder);
    if (showNow && !bLocked) { // a locked map shows it with the redraw of its unlocking
      CopyBufferToCanvas();
      update();
    }
    if (!isVisible()) // a hidden control requests nothing
      return;
    // Without deferral and with nothing waiting, the whole load is requested at once in its own
    // order.
    if (!bRequestAfterRedraw && lstRequestSoon.isEmpty()) {
      oBuffer->Request(load);
      return;
    }
    // The window's tiles at once, the margin's after the redraw; each tile once. A list that
    // waits already has its turn of the event loop coming.
    const bool posted = !lstRequestSoon.isEmpty();
    // A change of zoom discards waiting cells of the old zoom, since their tiles would no longer
    // fit.
    if (iRequestSoonZoom != ZoomLevel()) {
      lstRequestSoon.clear();
      iRequestSoonZoom = ZoomLevel();
    }
    TTileLoad now;
    for (const TTileCell &cell : load) {
      const auto same = [&cell](const TTileCell &c) { return c.Tile == cell.Tile; };
      // Tiles in the view are requested now and removed from the waiting list, so they are not
      // requested a second time; margin tiles join the list unless the same tile already waits
      // there.
      if (oBuffer->Window().TileInView(cell.Tile)) {
        lstRequestSoon.removeIf(same);
        now.append(cell);
      } else if (std::none_of(lstRequestSoon.cbegin(), lstRequestSoon.cend(), same)) {
        lstRequestSoon.append(cell);
      }
    }
    oBuffer->Request(now);
    // Only the first call that fills the list posts SendRequests; later calls add to the list that
    // call will send.
    if (!posted && !lstRequestSoon.isEmpty())
      QMetaObject::invokeMethod(this, [this] { Guarded("SendRequests", [this] { SendRequests(); }); },
                                Qt::QueuedConnection);
  } catch (const std::exception &e) {
    if (!ReportMapError(e))
      throw;
  }
}

void TBravikMap::SendRequests() {
  // Cells that left the buffer meanwhile (another centre) are dropped by the file handler
  // (TileWanted); the list holds the present zoom's cells only.
  const TTileLoad load = std::exchange(lstRequestSoon, TTileLoad());
  if (!bDestroying && iRequestSoonZoom == ZoomLevel())
    oBuffer->Request(load);
}

void TBravikMap::LoadAllTiles() { LoadCells(oBuffer->Window().AllCells(), true); }

void TBravikMap::FileHandlerOnTileImage(TBravikMap_FileHandler *, const TTileInfo &TileInfo,
                                        const QImage &PngImage) {
  // Answers of another zoom or for tiles that left the buffer are dropped; a base-map tile goes
  // into the buffer, which asks for the redraw when its cell is in the window.
  if (bDestroying)
    return;
  // A tile asked for ahead of a new centre waits for it (it may fit the present buffer too).
  oBuffer->KeepPrepared(TileInfo, PngImage);
  // While the map is locked, or when the tile is no longer held or is of another zoom, the answer
  // is dropped.
  if (bLocked || !oBuffer->Holds(TileInfo))
    return;
  // A base-map tile that went into the buffer is drawn through OnCellPainted's queued redraw.
  if (oBuffer->TakeTile(TileInfo, PngImage))
    return;
  // Other answers go to the layers whose ID matches and end with a partial redraw; the flag asks
  // for the full redraw once loading is done.
  bTilesSinceFullDraw = true;
  const auto layers = arrLayer;
  for (TBravikMapLayer *l : layers)
    if (l->LayerID() == TileInfo.LayerID)
      l->FileHandlerFinished(TileInfo, PngImage);
  ReDraw(false);
}

void TBravikMap::FileHandlerOnStatusUpdate(TBravikMap_FileHandler *Sender) {
  if (OnDownloadUpdate)
    OnDownloadUpdate(this, Sender->SessionsAktiv(), Sender->SessionsQueue());
  // All tiles in: the full redraw places the labels again. Only after tiles came into the
  // window: the tiles asked for ahead of an alarm's centre end while the viewer loads the alarm's
  // page, and the margin's come after the centre's own redraw.
  if (bTilesSinceFullDraw && !(QGuiApplication::mouseButtons() & Qt::LeftButton) &&
      Sender->SessionsQueue() < 1 && Sender->SessionsAktiv() < 1)
    ReDraw(true);
}

// =============================================================================================
// Mouse

void TBravikMap::MyMouseDown(Qt::MouseButton Button, Qt::MouseButtons, Qt::KeyboardModifiers,
                             int x, int y) {
  oInput->MouseDown(Button, x, y);
}

void TBravikMap::MyMouseDown_Navigate(Qt::MouseButton Button, int x, int y) {
  oInput->MouseDownNavigate(Button, x, y);
}

void TBravikMap::MyMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int x, int y) {
  oInput->MouseMove(Buttons, Shift, x, y);
}

void TBravikMap::MyMouseMove_Navigate(Qt::MouseButtons Buttons, int x, int y) {
  oInput->MouseMoveNavigate(Buttons, x, y);
}

// Button and position are not needed; the input handler ends whatever gesture is under way.
void TBravikMap::MyMouseUp(Qt::MouseButton, int, int) { oInput->MouseUp(); }

void TBravikMap::MyMouseDblClick(int x, int y) { oInput->MouseDblClick(x, y); }

void TBravikMap::DragBy(const QPoint &delta) {
  // The window moves inside the buffer at once (the top-left global pixel the layers see is the
  // same before and after a shift); the exposed cells are requested after the layers had
  // their say.
  const QList<TTileLoad> loads = oBuffer->Drag(delta, size());

  const auto layers = arrLayer;
  for (TBravikMapLayer *l : layers) {
    // A failing layer does not stop the move; its exception is discarded.
    try {
      l->MainMapMoved();
    } catch (...) {
    }
  }

  for (const TTileLoad &load : loads)
    LoadCells(load, false);

  // Only tiles and the scale bar reach the canvas during a drag; the layers reappear with the next
  // ReDraw.
  CopyBufferToCanvas();
  DrawScaleBar();
  update();
}

// =============================================================================================
// Qt events

void TBravikMap::paintEvent(QPaintEvent *event) {
  Guarded("paintEvent", [&] {
    QPainter p(this);
    // Source copies the canvas pixels as they are, and only the event's rectangle is drawn.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(event->rect(), imgCanvas, event->rect());
  });
}

void TBravikMap::resizeEvent(QResizeEvent *) {
  Guarded("MyResize", [&] { MyResize(); });
}

void TBravikMap::mousePressEvent(QMouseEvent *event) {
  Guarded("MyMouseDown", [&] {
    // The event's floating position is rounded to whole pixels.
    const QPoint p = event->position().toPoint();
    MyMouseDown(event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
  });
}

void TBravikMap::mouseMoveEvent(QMouseEvent *event) {
  Guarded("MyMouseMove", [&] {
    const QPoint p = event->position().toPoint();
    MyMouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
  });
}

void TBravikMap::mouseReleaseEvent(QMouseEvent *event) {
  Guarded("MyMouseUp", [&] {
    const QPoint p = event->position().toPoint();
    MyMouseUp(event->button(), p.x(), p.y());
  });
}

void TBravikMap::mouseDoubleClickEvent(QMouseEvent *event) {
  Guarded("MyMouseDblClick", [&] {
    const QPoint p = event->position().toPoint();
    // Only left-button double clicks are passed on.
    if (event->button() == Qt::LeftButton)
      MyMouseDblClick(p.x(), p.y());
  });
}

// =============================================================================================
// TBravikMapElement

TBravikMapElement::TBravikMapElement(TBravikMap *Owner) : AOwner(Owner) { ApplyDefaultStyle(); }

TBravikMapElement::TBravikMapElement(TBravikMap *Owner, const TMapPosition &Origin)
    : TBravikMapElement(Owner) {
  // The delegated constructor has applied the default style before the position is set.
  SetKoordinate(Origin);
}

TBravikMapElement::TBravikMapElement(TBravikMap *Owner, int ID) : TBravikMapElement(Owner) {
  iID = ID;
}

TBravikMapElement::~TBravikMapElement() {
  // A host that deletes an element still in its layer must not leave a dangling entry.
  if (oLayer)
    oLayer->ElementDestroyed(this);
}

void TBravikMapElement::ApplyDefaultStyle() {
  // Built once and shared (Qt's implicit sharing): a layer of thousands of elements should not
  // build a font, pen and brush for each.
  static const QPen pen(QBrush(Qt::black), 2, Qt::SolidLine);
  static const QBrush brush(Qt::white, Qt::SolidPattern);
  static const QFont font = [] {
    QFont f(QStringLiteral("Sans Serif"), 8);
    f.setStyle(QFont::StyleNormal);
    return f;
  }();
  oPen = pen;
  oBrush = brush;
  oFont = font;
  oFontColor = Qt::black;
  bPenModeMask = false;
}

void TBravikMapElement::SetFontColor(const QColor &Value) {
  oFontColor = Value;
  RedrawUnlessLocked();
}

// The normalized rectangle is stored back into rectBorders, so later reads see it normalized too.
bool TBravikMapElement::CheckRegion(const QPoint &ptLokal) {
  rectBorders = rectBorders.Normalized();
  return rectBorders.Contains(ptLokal);
}

void TBravikMapElement::SetAlternateDisplayPosition(const QPoint &, TAnchor, TAnchor) {
  // Elements that do not replace this method refuse alternate positions with an exception.
  throw EOPXError(
      QStringLiteral("SetAlternateDisplayPosition für dieses Element noch nicht vorhanden..."));
}

void TBravikMapElement::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  Inspector.Clear();
  TBravikMap *map = AOwner;
  // The inspector's callbacks keep the raw this and map pointers; a callback run after the element
  // is gone would use a dead pointer.
  Inspector.OnItemValueChanged = [this, map] {
    if (map) {
      map->FireOnMapElementChanged(this);
      map->ReDraw(true);
    }
  };
  Inspector.OnItemValueChanging = [this, map](bool &AllowChange) {
    if (map)
      map->FireOnMapElementChanging(this, AllowChange);
  };
  Inspector.OnDataValueChanged = [] {};
}

double TBravikMapElement::GetArea() const { return 0.0; }

void TBravikMapElement::RedrawUnlessLocked() {
  // Without an owner, or while the element or its layer is locked, nothing is redrawn.
  if (AOwner && !IsLocked())
    AOwner->ReDraw(true);
}

void TBravikMapElement::SetKoordinaten(const QList<TMapPosition> &Value) {
  // Assigning a list that shares data with the present one returns without a redraw; an equal but
  // separate list is still assigned and redraws.
  if (arrKoordinaten.isSharedWith(Value))
    return;
  arrKoordinaten = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement::SetKoordinate(const TMapPosition &newValue) {
  // Empty coordinates get the one position, a single one is replaced, and more than one throw
  // before any redraw.
  if (arrKoordinaten.isEmpty())
    arrKoordinaten.append(newValue);
  else if (arrKoordinaten.size() == 1)
    arrKoordinaten[0] = newValue;
  else
    throw EOPXError(QStringLiteral("Mit dieser Funktion kann kein Array geschrieben werden!"));
  RedrawUnlessLocked();
}

QList<QPoint> TBravikMapElement::Position() const {
  return AOwner->GetDisplayPosition(arrKoordinaten);
}

QPoint TBravikMapElement::GetPositionSingle() const { return GetPositionSingle(AOwner->View()); }

QPoint TBravikMapElement::GetPositionSingle(const TBravikMapView &View) const {
  if (arrKoordinaten.isEmpty())
    throw EOPXError(QStringLiteral("Array Koordinaten zu kurz"));
  const TMapPosition &first = arrKoordinaten.first();
  // The global pixel is recomputed only when the zoom or the first coordinate changes; the
  // conversion to window pixels runs on every call, since the view moves.
  if (iPixelZoom != View.Zoom || posPixelOf.lat != first.lat || posPixelOf.lon != first.lon) {
    ptPixelGlobal = MapPositionToPixel(first, View.Zoom);
    posPixelOf = first;
    iPixelZoom = View.Zoom;
  }
  return View.ToWindow(ptPixelGlobal);
}

TBravikRect TBravikMapElement::GetDisplayRect() const { return GetDisplayRect(AOwner->View()); }

TBravikRect TBravikMapElement::GetDisplayRect(const TBravikMapView &View) const {
  // Fewer than two coordinates throw; the first two give opposite corners, normalized, so their
  // order does not matter.
  if (arrKoordinaten.size() < 2)
    throw EOPXError(QStringLiteral("Array Koordinaten zu kurz"));
  const QPoint a = View.ToWindow(arrKoordinaten.at(0));
  const QPoint b = View.ToWindow(arrKoordinaten.at(1));
  return TBravikRect(a.x(), a.y(), b.x(), b.y()).Normalized();
}

void TBravikMapElement::SetFont(const QFont &Value) {
  oFont = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement::SetPen(const QPen &Value) {
  oPen = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement::SetBrush(const QBrush &Value) {
  oBrush = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement::SetVisible(bool Value) {
  bVisible = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement::UnLock() {
  bLocked = false;
  RedrawUnlessLocked();
}

// An element counts as locked when it is locked itself or its layer is locked.
bool TBravikMapElement::IsLocked() const { return bLocked || (oLayer && oLayer->Locked()); }

void TBravikMapElement::Delete() {
  // An element outside any layer is left untouched.
  if (oLayer)
    oLayer->DeleteElement(this);
}

QString TBravikMapElement::EscapeXMLAmpersand(const QString &text) {
  // Every '&' is replaced, including one that already begins an entity: "&amp;" becomes
  // "&amp;amp;".
  return QString(text).replace(QLatin1Char('&'), QStringLiteral("&amp;"));
}

void TBravikMapElement::ApplyStyle(TBravikMapPainter &Painter, bool withFont) const {
  // When withFont is false, a null font pointer is passed.
  Painter.SetCanvasSettings(&oPen, &oBrush, withFont ? &oFont : nullptr);
}

// An element outside any layer uses 48.
int TBravikMapElement::SizeTZ() const { return oLayer ? oLayer->SizeTZ() : 48; }
