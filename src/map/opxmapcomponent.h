#pragma once
// The map control: a slippy map of 256 x 256 pixel tiles with layers of elements drawn over it.
//
// View model (all in global pixels of the current zoom, see BravikMap.MapMath.h): behind the
// window lies an off-screen tile buffer of whole tiles, larger than the window by a margin of
// B = ImageBufferSize tiles on every side. The buffer, its tile requests and the zoom and tile
// source they use are a part of their own (TBravikMapTileBuffer, BravikMap.TileBuffer.h); the
// control only wires it to the file handler, the mouse and the layers and paints what it
// draws. Which tiles it holds and where the window sits in it is the tile window
// (BravikMap.TileWindow.h): buffer cell (i, j) holds tile TempMapIndex + (i, j), the window's
// top-left global pixel is 256 * TempMapIndex + Offset. Dragging only moves the offset;
// crossing the margin shifts the buffer by whole tiles (a turn of its ring, no pixel moves) and
// requests the exposed column or row. A base-map tile that arrives for a cell in the window
// brings a partial redraw; one for the margin only waits in the buffer.
//
// Drawing is immediate: ReDraw copies the window part of the buffer onto the canvas (a
// window-sized picture), then hands each layer a painter on that canvas with the frame's view
// (TBravikMapPainter, BravikMap.DrawContext.h), then the control repaints from it. Layers and
// elements draw only through what they are handed.
//
// Positions are TMapPosition (WGS 84 degrees, lat -90 ... 90 north positive, lon -180 ... 180
// east positive); zoom levels 0 ... 20 (the source's ZoomMin ... ZoomMax for the mouse and
// Zoom); window points in pixels from the control's top-left corner, y downward.
//
// Ownership: the map owns its layers (also after they were removed from the layer list), the
// target layer, the tile file handler and the tile buffer that requests through it. Everything
// runs on the GUI thread; tile answers of the file handler arrive there too.
#include "BravikMap.AdvancedSettings.h"
#include "BravikMap.CanvasFunc.h"
#include "BravikMap.Entry.h"
#include "BravikMap.DataFormat.h"
#include "BravikMap.DrawContext.h"
#include "BravikMap.FileHandler.h"
#include "BravikMap.MapMath.h"
#include "BravikMap.TileBuffer.h"
#include "BravikMap.TileWindow.h"
#include "BravikMap.Types.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>

class QDomElement;
class QPainter;
class QPrinter;
class TBravikDataInspector;
class TBravikMapInput;
class TBravikMap;
class TBravikMapElement;
class TBravikMap_ImageCache;

// User rights on a layer; a layer with no right never reports its elements to hit tests.
enum TBenutzerRecht { urREAD, urEDIT, urDELETE, urCREATE, urSPECIAL };
// Set of TBenutzerRecht, one bit per right.
struct TBenutzerRechte {
  quint8 bits = 0;
  TBenutzerRechte() = default;
  TBenutzerRechte(std::initializer_list<TBenutzerRecht> rights) {
    for (TBenutzerRecht r : rights)
      bits |= quint8(1u << r);
  }
  bool Contains(TBenutzerRecht r) const { return bits & (1u << r); }
  bool IsEmpty() const { return bits == 0; }
  bool operator==(const TBenutzerRechte &) const = default;
};

// Base of every layer: an ordered list of elements (drawing order = index order) with the hooks
// the map calls. The layer owns its elements: ClearLayer and its destruction destroy them; an
// element taken out by DeleteElement is not destroyed (whoever took it out owns it) and keeps
// its Layer reference.
//
// Lock protocol: a locked layer draws nothing and its element operations do not redraw; an
// element counts as locked when it or its layer is. UnLock ends with one full redraw.
// AddElement redraws even when the layer is locked (the locked layer is just not drawn).
class TBravikMapLayer : public QObject {
  Q_OBJECT
public:
  // The layer is owned by the map AOwner and destroyed with it.
  TBravikMapLayer(TBravikMap *AOwner, int LayerID, const QString &LayerName);
  ~TBravikMapLayer() override;

  int LayerID() const { return idLayer; }
  const QString &NAME() const { return sName; }
  bool Visible() const { return bVisible; }
  bool ShowCaptions() const { return bShowCaptions; }
  void SetShowCaptions(bool Value);
  bool Locked() const { return bLocked; }
  // Free type number of the host; partial redraws during tile arrival draw only type -1.
  int LayerTyp() const { return iLayerTyp; }
  void SetLayerTyp(int Value) { iLayerTyp = Value; }
  // A heavy layer (thousands of elements, such as a station's hydrants) that the partial
  // redraws while tiles arrive leave out even when its type is -1; the host sets it.
  bool FullRedrawOnly() const { return bFullRedrawOnly; }
  void SetFullRedrawOnly(bool Value) { bFullRedrawOnly = Value; }
  // Order key of ReorderLayer: the smallest SortID is drawn on top.
  int SortID() const { return iSortID; }
  void SetSortID(int Value) { iSortID = Value; }
  int SizeTZ() const { return iSizeTZ; }
  void SetSizeTZ(int Value) { iSizeTZ = Value; }
  int SizeTZDefault() const { return iSizeTZDefault; }
  void SetSizeTZDefault(int Value) { iSizeTZDefault = Value; }
  TAlternatePositionConnectionLineType ConnectionLineType() const { return nConnectionLineType; }
  void SetConnectionLineType(TAlternatePositionConnectionLineType Value) {
    nConnectionLineType = Value;
  }
  TBravikMap *OwnerMap() const { return oOwnerMap; }

  // Hooks the map calls.
  // Draws the elements in index order through the painter; an element that fails is left out
  // and the rest are drawn.
  virtual void Draw(TBravikMapPainter &Painter);
  virtual void ClearLayer();
  virtual void CancelDownload();
  virtual void MainMapResized();
  virtual void MainMapMoved();
  // Tile answers of the file handler that carry this layer's id.
  virtual void FileHandlerFinished(const TTileInfo &TileInfo, const QImage &PngImage);
  // Stores a changed value and redraws the map.
  virtual void SetVisible(bool Value);
  // Layers of an outside source name its licence for the map's attribution line (true, with
  // the text); the others have none.
  virtual bool GetLizenz(QString &Lizenz) const {
    Q_UNUSED(Lizenz);
    return false;
  }

  // Hit testing: number of (and the) elements under a window point.
  // Only visible elements of a visible layer with at least one user right count.
  virtual int CountElementsAtPosition(const QPoint &ptLokal) const;
  // Appends (arrResult is not cleared) in index order.
  virtual void GetElementsAtPosition(const QPoint &ptLokal,
                                     QList<TBravikMapElement *> &arrResult) const;

  void Lock() { bLocked = true; }
  void UnLock();

  // --- Elements ---------------------------------------------------------------------------
  const QList<TBravikMapElement *> &Elemente() const { return arrElemente; }
  const TBenutzerRechte &Benutzerrechte() const { return oBenutzerrechte; }
  void SetBenutzerrechte(const TBenutzerRechte &Value) { oBenutzerrechte = Value; }
  // Appends and takes ownership; the element's Layer becomes this layer; redraws the map.
  void AddElement(TBravikMapElement *Element);
  // Elements from element XML (a bare fragment is wrapped in the root first); XML that does
  // not parse creates nothing. An element the reader refuses (a wrong number of points, ...) is
  // left out with one line through the map's OnMapError; the others are read. One redraw.
  QList<TBravikMapElement *> AddXMLElement(int ID, const QString &shapeXML);
  // Takes the entry at the last index holding Element out (not destroyed); raises
  // "Element konnte nicht gefunden werden." when there is none.
  void DeleteElement(TBravikMapElement *Element);
  void DeleteElement(int ID);
  void DeleteElement(const QString &Caption);
  void DeleteElementByENR(int Einsatznummer);
  TBravikMapElement *GetElementByID(int ID) const;
  TBravikMapElement *GetElement(const QString &Caption) const;
  int CountElements() const { return int(arrElemente.size()); }
  // An element that is destroyed while still listed leaves the list (no redraw).
  void ElementDestroyed(TBravikMapElement *Element) { arrElemente.removeAll(Element); }

protected:
  QList<TBravikMapElement *> arrElemente;
  TBenutzerRechte oBenutzerrechte;
  int idLayer;
  QString sName;
  bool bVisible = false;
  bool bShowCaptions = true;
  bool bLocked = false;
  bool bFullRedrawOnly = false;
  int iLayerTyp = 0;
  int iSortID = -1;
  int iSizeTZ = 48;
  int iSizeTZDefault = -1;
  TAlternatePositionConnectionLineType nConnectionLineType = altDeaktiviert;
  TBravikMap *oOwnerMap;
};

class TBravikMap : public QWidget {
  Q_OBJECT
public:
  explicit TBravikMap(QWidget *AOwner = nullptr);
  ~TBravikMap() override;

  // --- Positioning and zoom -------------------------------------------------------------
  // Shows Position centred at ZoomLevel. Reloads the tiles when ForceReload is set, the zoom
  // changes or the position lies farther from the present centre than the buffer margin;
  // otherwise the view stays exactly as it is. Raises OnMapZoomChanged when the zoom changed.
  // Any zoom is accepted here (the source's range limits only Zoom and the mouse).
  void ShowMap(int ZoomLevel, const TMapPosition &Position, bool ForceReload);
  // The same around the present centre, or at the present zoom.
  void ShowMap(int ZoomLevel, bool ForceReload);
  void ShowMap(double Latitude, double Longitude, bool ForceReload);
  void ShowMap(const TMapPosition &Position, bool ForceReload);
  void ShowMap(int ZoomLevel, double Latitude, double Longitude, bool ForceReload);
  // ShowMap(ZoomLevel, Position, false), then the target cross at Position (the previous cross
  // goes). Both forms do the same; Latitude and Longitude in degrees. The tiles of the margin
  // around the window are asked for on the next turn of the event loop, after a caller's
  // immediate repaint.
  void ShowMapPoint(int ZoomLevel, const TMapPosition &Position);
  void ShowMapPoint(int ZoomLevel, double Latitude, double Longitude);
  // The window's tiles around Position at ZoomLevel are read now and kept, so that the next
  // ShowMapPoint there paints them at once instead of the placeholder (nothing when that would
  // not reload). For a caller that knows the centre before it may spend the UI thread on it.
  void PrepareMapPoint(int ZoomLevel, const TMapPosition &Position);
  // Only for ZoomMin <= ZoomLevel <= ZoomMax of the source and a zoom other than the present
  // one: ShowMap(ZoomLevel, Position, false); otherwise nothing.
  void Zoom(int ZoomLevel, const TMapPosition &Position);
  void Zoom(int ZoomLevel);
  void ZoomIn();
  void ZoomOut();
  void ZoomIn(const TMapPosition &Position);
  void ZoomOut(const TMapPosition &Position);
  // Puts the global pixel ptOffsetTotal of ZoomLevel at the window centre and reloads all tiles.
  void LoadMap(int ZoomLevel, const QPoint &ptOffsetTotal);
  // Moves the picture by MoveBy pixels as a drag with the left button would (positive x to the
  // right, positive y down), then redraws fully; never adds or picks a point.
  void Translate(const QPoint &MoveBy);

  // --- Queries (no side effects) -------------------------------------------------------
  // Position and global pixel of the window centre.
  TMapPosition GetMapCenter() const;
  QPoint GetMapCenterAbsolut() const;
  // Positions of the window points (width, 0) and (0, height), and both as a box.
  TMapPosition GetMapTopRight() const;
  TMapPosition GetMapBottomLeft() const;
  TMapPositionBox GetMapBoundingBox() const;
  // The window in global pixels: top-left corner and size.
  QRect GetMapTilePixelPos() const;
  // Window point of a global pixel (or a position, or each of several) at the present zoom.
  QPoint GetDisplayPosition(const QPoint &GlobalPosition) const;
  QPoint GetDisplayPosition(const TMapPosition &Position) const;
  QList<QPoint> GetDisplayPosition(const QList<TMapPosition> &Positions) const;
  // 0 <= x <= width and 0 <= y <= height, both bounds included.
  bool DisplayPositionInWindow(const QPoint &LocalPosition) const;
  // Position under the mouse cursor, or under a window point.
  TMapPosition GetMouseMapPosition() const;
  TMapPosition GetMouseMapPosition(int PosX, int PosY) const;
  // A position (or a global pixel of the current zoom) in one display format: sTextLAT gets
  // the latitude (UTM/MGRS: the grid's name), sTextLON the longitude (UTM/MGRS: the reference).
  // UTM and MGRS raise EOPXError for a position that is none.
  void GetKoordinateFormatted(const QPoint &MapPositionPixels, QString &sTextLAT,
                              QString &sTextLON, TKoordEncode FormatKoord) const;
  void GetKoordinateFormatted(const TMapPosition &MapPosition, QString &sTextLAT,
                              QString &sTextLON, TKoordEncode FormatKoord) const;
  // Both texts joined by one blank.
  QString GetKoordinateFormatted(const TMapPosition &MapPosition, TKoordEncode FormatKoord) const;
  // Metres per pixel at the present zoom (equator scale).
  double GetResolution() const;
  // Metres to whole pixels at the present zoom, ties to even; saturates, NaN gives 0.
  int MetersToPixel(double Distance) const;
  // Nominal scale text of the present zoom ("1:2.000" at 18); empty outside 0 ... 20.
  QString GetScale() const;
  // Local cache file names of every buffer cell, columns outer, rows inner.
  QStringList GetVisibleTilesLocalCacheFileNames() const { return oBuffer->LocalCacheFileNames(); }
  static QDateTime GetUTCNow();
  // The projection of the present frame and the settings elements draw with.
  TBravikMapView View() const;
  TBravikMapDrawSettings DrawSettings() const;

  // --- Layers ----------------------------------------------------------------------------
  // Appends to the layer list (drawn under the layers before it); no redraw.
  void AddLayer(TBravikMapLayer *Layer);
  // Takes a layer out of the list (it stays alive, owned by the map); raises
  // "Layer konnte nicht gefunden werden." (or the id / name form) when it is not listed.
  void DelLayer(TBravikMapLayer *Layer);
  void DelLayer(int LayerID);
  void DelLayer(const QString &LayerName);
  // Empties the list (the layers stay alive) and redraws.
  void ClearLayer();
  // The first listed layer of that name (exact case) or id; null when none.
  TBravikMapLayer *getLayer(const QString &LayerName) const;
  TBravikMapLayer *getLayer(int LayerID) const;
  // Makes a layer active (and visible) and raises OnMapLayerChange; null or an unknown id or
  // name makes none active.
  void SetActiveLayer(TBravikMapLayer *ActivateLayer);
  void SetActiveLayer(int LayerID);
  void SetActiveLayer(const QString &LayerName);
  // Sorts by SortID (the smallest is drawn on top) and redraws.
  void ReorderLayer();
  void CancelDownloads();
  const QList<TBravikMapLayer *> &Layers() const { return arrLayer; }
  TBravikMapLayer *AktiverLayer() const { return layAktiv; }
  TBravikMapLayer *TargetLayer() const { return layTarget; }

  // --- Drawing ---------------------------------------------------------------------------
  // Copies the buffer to the canvas, places the labels (All only), draws the layers from the
  // last to the first, the target cross and the scale bar. All false (tiles arriving) draws
  // only unlocked layers of type -1 that are not FullRedrawOnly. A layer that fails is
  // reported through OnMapError (level 2) and the others are still drawn. Nothing while
  // locked or hidden.
  void ReDraw(bool All);
  // Lock suppresses every redraw and drops tiles that arrive; UnLock redraws fully.
  void Lock() { bLocked = true; }
  void UnLock();
  bool Locked() const { return bLocked; }
  // Reloads all tiles and redraws.
  void ForceReDraw();
  // Runs the label placement once for the present view.
  void UpdateAlternatePositions();
  // At most one target cross, an image element on the target layer.
  void AddTarget(const TMapPosition &Position);
  void AddTarget(double Latitude, double Longitude);
  void ClearTarget();
  const TMapPosition &TargetPosition() const { return posTarget; }
  void DrawScaleBar();
  // PNG "custom/<name>.png" of the application folder, else the embedded picture of that name
  // (any case); raises "Bildresource <name> konnte nicht gefunden werden."
  void LadeImagePNG(QImage &PngImage, const QString &RessourceName) const;
  // The picture the control shows (window-sized).
  const QImage &CanvasImage() const { return imgCanvas; }
  // The tile buffer as cells (0, 0) ... (c-1, r-1) from the top left (a copy when shifted).
  QImage BufferImage() const { return oBuffer->BufferImage(); }

  // Pen, brush and font of the control's canvas (scale bar, hints); one save slot.
  void SaveCanvasSettings();
  void RestoreCanvasSettings();
  void SetCanvasSettings(const QPen *newPen, const QBrush *newBrush, const QFont *newFont);
  void SetCanvas(int PenWidth, const QColor &PenColor, Qt::PenStyle PenStyle,
                 const QColor &BrushColor, Qt::BrushStyle BrushStyle);
  void SetFont(const QString &FontName, int FontSize, QFont::Style FontStyle, bool Bold = false);

  // Raise OnMapElementChanged / OnMapElementChanging (the property inspector calls them).
  void FireOnMapElementChanged(TBravikMapElement *MapElement);
  void FireOnMapElementChanging(TBravikMapElement *MapElement, bool &AllowChange);

  // --- Tile buffer -------------------------------------------------------------------------
  // Offset at which the window sits centred in the buffer.
  QPoint GetBufferMargin() const;
  // The buffer and the canvas sized for the control and emptied; the reload follows 200 ms
  // after the last call (ResizeTimer).
  void AdjustBufferSize();
  // Placeholders into every cell, shown at once, then every tile requested (a hidden control
  // requests nothing). A placeholder that cannot be read goes to OnMapError, or is raised when
  // no one listens.
  void LoadAllTiles();

  // --- Mouse dispatch to the input handler (BravikMap.Input.h; also used by Translate and by
  // hosts that simulate input), window pixels -------------------------------------------
  void MyMouseDown(Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift,
                   int x, int y);
  void MyMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int x, int y);
  void MyMouseUp(Qt::MouseButton Button, int x, int y);
  void MyMouseDblClick(int x, int y);

  // --- Properties ------------------------------------------------------------------------
  int ZoomLevel() const { return oBuffer->Zoom(); }
  // The tile window with the control's present size.
  TTileWindow TileWindow() const { return oBuffer->Window().WithView(size()); }
  QPoint TempMapIndex() const { return oBuffer->Window().Index(); }
  QPoint Offset() const { return oBuffer->Window().Offset(); }
  int ImageBufferSize() const { return oBuffer->Window().MarginTiles(); }
  // Only stored: drags use it at once, the buffer's size follows at the next resize.
  void SetImageBufferSize(int Value) { oBuffer->SetMarginTiles(Value); }
  const TBravikMapSource &MapSource() const { return oBuffer->Source(); }
  void SetMapSource(const TBravikMapSource &Value);
  bool Grayscale() const { return oBuffer->Grayscale(); }
  // Base-map tiles grey (or in colour again) from now on; reloads all tiles and redraws.
  void SetGrayscale(bool Value);
  const QString &ExportSignature() const { return sExportSignature; }
  void SetExportSignature(const QString &Value) { sExportSignature = Value; }
  bool GPSPrecision_Show() const { return bGPSPrecisionShow; }
  void SetGPSPrecision_Show(bool Value);
  bool GPSHeading_Show() const { return bGPSHeadingShow; }
  void SetGPSHeading_Show(bool Value);
  bool ShowTakZeichen() const { return bShowTakZeichen; }
  void SetShowTakZeichen(bool Value);
  double GPSPrecision_LowerLimit() const { return dGPSPrecisionLowerLimit; }
  void SetGPSPrecision_LowerLimit(double Value);
  double GPSSpeed_LowerLimit() const { return dGPSSpeedLowerLimit; }
  void SetGPSSpeed_LowerLimit(double Value);
  const QFont &DefaultFont() const { return oDefaultFont; }
  void SetDefaultFont(const QFont &Value) { oDefaultFont = Value; }
  const QPen &DefaultPen() const { return oDefaultPen; }
  void SetDefaultPen(const QPen &Value) { oDefaultPen = Value; }
  const QBrush &DefaultBrush() const { return oDefaultBrush; }
  void SetDefaultBrush(const QBrush &Value) { oDefaultBrush = Value; }
  void SetWidth(int Value);
  void SetHeight(int Value);
  TBravikMap_FileHandler *FileHandler() const { return oFileHandler; }
  // Folder of the installation: default cache folder and the "custom" pictures. The host sets
  // it; by default the folder of the running program.
  const QString &AppDir() const { return sAppDir; }
  void SetAppDir(const QString &Value);
  // Delay of the reload after the last resize step (200 ms).
  QTimer *ResizeTimer() const { return timerResize; }

  // --- Elements, pictures, hints ----------------------------------------------------------
  TBravikMap_ImageCache *ImageCache() const { return oImageCache; }
  TBravikMapAdvancedSettings &AdvanceSettings() { return oAdvanceSettings; }
  // Hint box for the element under a resting mouse; lasts until the next redraw.
  void ShowHintAt(const QPoint &p, const QString &text);
  bool HintDisplayed() const { return bHintDisplayed; }
  // Length in pixels and label of the scale bar at a zoom level.
  static int ScaleBarLength(int Zoom, QString &Label);
  QTimer *HintTimer() const { return timerHint; }
  void MyTimerHint();

  // --- Events (unassigned ones are skipped) ------------------------------------------------
  std::function<void(TBravikMap *Sender, const QPoint &MapPositionPixels)> OnMouseMoveA;
  std::function<void(TBravikMap *Sender)> OnDblClickA;
  std::function<void(TBravikMap *Sender, const QPoint &MousePos,
                     const QList<TBravikMapElement *> &arrMapElements)>
      OnMapPopup;
  std::function<void(TBravikMap *Sender, TBravikMapLayer *ActiveLayer)> OnMapLayerChange;
  std::function<void(TBravikMap *Sender, int ZoomLevel, const QString &MapScale)>
      OnMapZoomChanged;
  std::function<void(TBravikMap *Sender)> OnMapSourceChanged;
  std::function<void(TBravikMap *Sender, int LogLevel, const QString &Daten)> OnMapError;
  std::function<void(TBravikMap *Sender, int DownloadsActive, int DownloadsWaiting)>
      OnDownloadUpdate;
  std::function<void(TBravikMap *Sender, TBravikMapElement *MapElement)> OnMapElementChanged;
  std::function<void(TBravikMap *Sender, TBravikMapElement *MapElement, bool &AllowChange)>
      OnMapElementChanging;
  std::function<void(TBravikMap *Sender, const QString &Hint)> OnMapHintChange;

  // --- Element entry, coordinate picking, export (BravikMap.Entry.cpp, BravikMap.Export.cpp) --
  void AddElement(TBravikMapLayer *Layer, TBravikMapElement *Element);
  TBravikMapElement *AddElement(int ElementTyp);
  TBravikMapElement *AddElement(TBravikMapLayer *Layer, int ElementTyp);
  TBravikMapElement *AddElement_Text(const QString &Text);
  TBravikMapElement *AddElement_Kreis(double Radius);
  TBravikMapElement *AddElement_Image(const QString &ImageSource);
  void ResetAddElement();
  // Ends element entry and coordinate picking.
  void CancelAction();
  // Waits (the event loop runs) for a left click; false when cancelled or already waiting.
  bool GetKoordinateFromMouseClick(TMapPosition &koordinate);
  const TAddKartenElementDaten &AddNewElementData() const;
  TReadKoordinateState ReadKoordinateState() const;
  QString GetCopyright(bool CopyrightDetailed) const;
  // The present picture with the attribution line, in the format of the file extension.
  void SaveToFile(const QString &Dateiname, const QDateTime &dtMapTime);
  void SaveToFile(const QString &Dateiname);
  // The present picture with the attribution line on a printer the caller has set up.
  void Print(QPrinter &Printer, const QDateTime &dtMapTime);
  void Print(QPrinter &Printer);
  std::function<void(TBravikMap *Sender)> OnMapAddElementStart;
  std::function<void(TBravikMap *Sender, TBravikMapElement *MapElement)> OnMapMapElementAdded;
  std::function<void(TBravikMap *Sender)> OnMapAddElementEnd;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

  // Navigation mode handlers; the editing modes hook in before them.
  virtual void MyMouseMove_Navigate(Qt::MouseButtons Buttons, int x, int y);
  virtual void MyMouseDown_Navigate(Qt::MouseButton Button, int x, int y);
  // Where the mouse is now, in window pixels (the hint timer compares it with the last hover).
  virtual QPoint CursorWindowPos() const;
  void MyResize();
  void MyTimerResize();
  void FileHandlerOnTileImage(TBravikMap_FileHandler *Sender, const TTileInfo &TileInfo,
                              const QImage &PngImage);
  void FileHandlerOnStatusUpdate(TBravikMap_FileHandler *Sender);

private:
  // ReDraw without asking for the paint; false when nothing was drawn.
  bool DrawFrame(bool All);
  // Tile answers that arrived: one redraw, and only the window's part of the cells they
  // painted goes to the screen.
  void TileRedraw();

  void CopyBufferToCanvas();
  // Paints the placeholder into the load's slots and requests its tiles in order (in
  // ShowMapPoint, and while such requests wait, the margin's on the next turn of the event loop:
  // SendRequests); showNow puts the placeholders on screen at once.
  // coming: cells whose tiles were asked for ahead and are on their way (placeholder only).
  void LoadCells(const TTileLoad &load, bool showNow, const TTileLoad &coming = {});
  // Asks for the margin tiles that waited for the turn of the event loop.
  void SendRequests();
  // Whether centring on target at ZoomLevel leaves the buffer (a new zoom, or farther than the
  // margin from the present centre).
  bool MustReload(int ZoomLevel, const QPoint &target) const;
  bool ReportMapError(const std::exception &e);
  // One line through OnMapError (level 2), else a warning.
  void ReportMapError(const QString &Text);
  // Runs the work of a Qt event handler or timer slot: no exception may reach Qt's event loop.
  // An error is reported through OnMapError, else logged as a warning, and the map goes on.
  template <typename Work> void Guarded(const char *Routine, Work &&work) noexcept;
  void ReportHandlerError(const char *Routine, const QString &Message) noexcept;
  void ResetCanvas(int w, int h);
  // A layer that goes away leaves the layer list and the active slot.
  void LayerDestroyed(TBravikMapLayer *Layer);
  friend class TBravikMapLayer;

  // Moves the window by delta pixels inside the buffer as a drag does (layers hear of it, the
  // exposed cells are requested), then shows the buffer and the scale bar without the layers.
  void DragBy(const QPoint &delta);
  friend class TBravikMapInput;
  std::unique_ptr<TBravikMapInput> oInput; // mouse and keys, all three modes

  // view state: zoom, tile window, tile source and buffer picture live in the tile buffer; the
  // window's view size there is refreshed from the control's whenever it is used
  std::unique_ptr<TBravikMapTileBuffer> oBuffer;
  QImage imgCanvas; // what the control shows
  std::unique_ptr<QPainter> oCanvas;
  std::unique_ptr<TBravikMapPainter> oFrame; // oCanvas with the view of the last redraw
  QImage ExportImage(const QDateTime &dtMapTime) const;

  QList<TBravikMapLayer *> arrLayer;
  TBravikMapLayer *layAktiv = nullptr;
  TBravikMapLayer *layTarget = nullptr;
  TMapPosition posTarget;

  bool bLocked = false;
  bool bDestroying = false;
  bool bTileRedrawQueued = false; // one redraw for the tile answers that arrived together
  TTileLoad lstRequestSoon; // tiles to ask for on the next turn of the event loop, at their zoom
  int iRequestSoonZoom = -1;
  bool bRequestAfterRedraw = false; // LoadCells leaves the margin's tiles to SendRequests
  bool bTilesSinceFullDraw = false; // tiles drawn into the window since the last redraw with the labels
  QRegion rgnTiles;                // the window's part of the cells painted since that redraw
  bool bHintDisplayed = false;
  bool bGPSPrecisionShow = false;
  bool bGPSHeadingShow = false;
  bool bShowTakZeichen = false;
  double dGPSPrecisionLowerLimit = -1.0;
  double dGPSSpeedLowerLimit = -1.0;
  QString sExportSignature = QStringLiteral("VIVida");
  QFont oDefaultFont;
  QPen oDefaultPen;
  QBrush oDefaultBrush;
  QString sAppDir;

  QTimer *timerHint = nullptr;
  QTimer *timerResize = nullptr;
  TBravikMap_FileHandler *oFileHandler = nullptr;
  TBravikMap_ImageCache *oImageCache = nullptr;
  TBravikMapAdvancedSettings oAdvanceSettings;
};

// =============================================================================================
// Base of every map element (image, line, circle, polygon, text, ...). An element belongs to
// the map given at creation (it asks it for redraws after a change); it is no component of
// the map but owned by the layer it is added to. It draws onto the painter it is handed, in
// that painter's view. Geometry is a list of geographic positions whose meaning depends on
// the type; Draw converts them to window pixels every time and keeps only the last drawn
// border (DisplayBorder), which the hit test uses. Setters redraw the map unless the element is locked (see the layer's lock
// protocol).
class TBravikMapElement {
public:
  explicit TBravikMapElement(TBravikMap *Owner);
  TBravikMapElement(TBravikMap *Owner, const TMapPosition &Origin);
  TBravikMapElement(TBravikMap *Owner, int ID);
  virtual ~TBravikMapElement();
  TBravikMapElement(const TBravikMapElement &) = delete;
  TBravikMapElement &operator=(const TBravikMapElement &) = delete;

  // Virtual operations in their fixed order.
  // Normalises DisplayBorder in place; left and top edges inside, right and bottom outside.
  virtual bool CheckRegion(const QPoint &ptLokal);
  // Only elements with label placement implement it; raises otherwise.
  virtual void SetAlternateDisplayPosition(const QPoint &NewPosition, TAnchor Anchor,
                                           TAnchor StartLine);
  // Clears the inspector and hooks its notifications; types add their items after calling it.
  virtual void DataInspector_GetProperties(TBravikDataInspector &Inspector);
  // Square metres; 0 for the base.
  virtual double GetArea() const;
  // Draws onto the painter's canvas in the painter's view; never through the map control.
  virtual void Draw(TBravikMapPainter &Painter) = 0;
  virtual QString toXML() = 0;
  virtual QString toGPX() = 0;

  TBravikMap *Owner() const { return AOwner; }
  const TBravikRect &DisplayBorder() const { return rectBorders; }
  void ResetDisplayBorder() { rectBorders = TBravikRect(-1, -1, -1, -1); }
  const QList<TMapPosition> &Koordinaten() const { return arrKoordinaten; }
  void SetKoordinaten(const QList<TMapPosition> &Value);
  // No point: appends; one point: replaces it; more: raises.
  void SetKoordinate(const TMapPosition &newValue);
  QList<QPoint> Position() const;
  double Area() const { return GetArea(); }
  // Window point of the first coordinate (in the map's present view, or in a given one);
  // raises "Array Koordinaten zu kurz" without coordinates.
  QPoint GetPositionSingle() const;
  QPoint GetPositionSingle(const TBravikMapView &View) const;
  // Normalised rectangle of the first two points' window positions; raises with fewer.
  TBravikRect GetDisplayRect() const;
  TBravikRect GetDisplayRect(const TBravikMapView &View) const;
  const QPoint &AlternateDisplayPosition() const { return ptAlternateDisplayPosition; }
  TAnchor Verbindungslinie() const { return ancVerbindungslinie; }
  // Label placement writes the box corner directly; (-1, -1) means none.
  void StoreAlternateDisplayPosition(const QPoint &Value) { ptAlternateDisplayPosition = Value; }

  const QFont &Font() const { return oFont; }
  const QPen &Pen() const { return oPen; }
  const QBrush &Brush() const { return oBrush; }
  void SetFont(const QFont &Value);
  void SetPen(const QPen &Value);
  void SetBrush(const QBrush &Value);
  void ApplyDefaultStyle();
  // Colour of the element's text (element XML "fontcolor"); QFont carries none.
  const QColor &FontColor() const { return oFontColor; }
  void SetFontColor(const QColor &Value);
  // Pen mode "mask" of element XML; stored with the element (the spread display always masks).
  bool PenModeMask() const { return bPenModeMask; }
  void SetPenModeMask(bool Value) { bPenModeMask = Value; }
  // Style attributes of element XML (only those that differ from the default style), and
  // reading them: default style first, then each attribute present.
  QString GetStyleXMLAttributes(bool WritePen, bool WriteBrush, bool WriteFont) const;
  void ReadStyleXMLAttributes(const QDomElement &node);

  TBravikMapLayer *Layer() const { return oLayer; }
  void SetLayer(TBravikMapLayer *Value) { oLayer = Value; }
  bool Visible() const { return bVisible; }
  void SetVisible(bool Value);
  const QString &Hint() const { return sHint; }
  void SetHint(const QString &Value) { sHint = Value; }
  int ID() const { return iID; }
  void SetID(int Value) { iID = Value; }
  const QString &DBKommentar() const { return sDBKommentar; }
  void SetDBKommentar(const QString &Value) { sDBKommentar = Value; }
  const QString &Caption() const { return sCaption; }
  void SetCaption(const QString &Value) { sCaption = Value; }
  int ENR() const { return iENR; }
  void SetENR(int Value) { iENR = Value; }
  const QString &AuxData() const { return sAuxData; }
  void SetAuxData(const QString &Value) { sAuxData = Value; }

  void Lock() { bLocked = true; }
  void UnLock();
  // Its own lock, or its layer's.
  bool IsLocked() const;
  // Takes it out of its layer (not destroyed); nothing without a layer.
  void Delete();

  static QString EscapeXMLAmpersand(const QString &text);

protected:
  // Full redraw of the map unless the element is locked.
  void RedrawUnlessLocked();
  // Applies pen and brush (and the font when asked) of the element to the painter.
  void ApplyStyle(TBravikMapPainter &Painter, bool withFont) const;
  // Tactical-sign size of the layer (48 without a layer).
  int SizeTZ() const;

  TBravikMap *AOwner;
  TBravikRect rectBorders;
  QList<TMapPosition> arrKoordinaten;
  QPoint ptAlternateDisplayPosition{-1, -1};
  TAnchor ancVerbindungslinie = ancCenter;
  QFont oFont;
  QPen oPen;
  QBrush oBrush;
  QColor oFontColor{Qt::black};
  bool bPenModeMask = false;
  bool bLocked = false;
  QPointer<TBravikMapLayer> oLayer; // cleared when the layer goes before the element
  bool bVisible = true;
  QString sHint;
  int iID = -1;
  QString sDBKommentar;
  QString sCaption;
  int iENR = 0;
  QString sAuxData;

private:
  // The first point in global pixels of the zoom it was computed for: the projection is the
  // costly part of placing thousands of elements, and it only changes with point or zoom.
  mutable TMapPosition posPixelOf{-200, -200};
  mutable int iPixelZoom = -1;
  mutable QPoint ptPixelGlobal;
};
