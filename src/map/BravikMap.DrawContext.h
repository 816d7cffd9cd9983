#pragma once
// What a layer or an element is handed to draw one frame: the painter to draw with, the view
// (projection between geographic positions, global pixels and window pixels) and the display
// settings that elements read while drawing. Elements draw only through this; they never reach
// for the map control's own canvas, so they can be drawn onto any picture (the control's frame,
// an export, a test's image) with the same result.
//
// Units: global pixels are points of the 256 * 2^Zoom pixel plane of spherical Web Mercator
// (BravikMap.MapMath.h); window pixels count from the window's top-left corner, y downward.
// GUI thread only (a QPainter is not shared between threads).
#include "BravikMap.MapMath.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QSize>

class TBravikMap_ImageCache;
class TBravikMapAdvancedSettings;

// The projection of one frame. A value: copy it freely.
struct TBravikMapView {
  int Zoom = 18;   // zoom level of the global pixels, 0 ... 30
  QPoint TopLeft;  // global pixel of the window's top-left corner
  QSize Size;      // window size in pixels

  QPoint ToWindow(const QPoint &Global) const { return Global - TopLeft; }
  QPoint ToWindow(const TMapPosition &Position) const {
    return ToWindow(MapPositionToPixel(Position, Zoom));
  }
  QList<QPoint> ToWindow(const QList<TMapPosition> &Positions) const;
  QPoint ToGlobal(const QPoint &Window) const { return Window + TopLeft; }
  TMapPosition ToPosition(const QPoint &Window) const {
    return PixelToMapPosition(ToGlobal(Window), Zoom);
  }
  // 0 <= x <= width and 0 <= y <= height, both bounds included.
  bool InWindow(const QPoint &Window) const {
    return Window.x() >= 0 && Window.x() <= Size.width() && Window.y() >= 0 &&
           Window.y() <= Size.height();
  }
  // Metres per pixel at the view's zoom (equator scale).
  double Resolution() const { return GetResolutionAtZoom(Zoom); }
  // Metres to whole pixels, ties to even; saturates, NaN gives 0.
  int MetersToPixel(double Distance) const { return MetersToPixelAtZoom(Distance, Zoom); }
};

// Display settings of the map that elements read while drawing (resource elements: precision
// circle, heading arrow, tactical sign, track).
struct TBravikMapDrawSettings {
  bool GPSPrecision_Show = false;
  bool GPSHeading_Show = false;
  bool ShowTakZeichen = false;
  double GPSPrecision_LowerLimit = -1.0; // metres
  double GPSSpeed_LowerLimit = -1.0;
  const TBravikMapAdvancedSettings *AdvanceSettings = nullptr; // track look; none: defaults
  TBravikMap_ImageCache *ImageCache = nullptr; // pictures by name; none: pictures draw nothing
};

// Pen, brush, font and composition mode of a painter, saved and restored around element
// drawing (one slot: a second save overwrites the first).
struct TCanvasSettings {
  QPen Pen;
  QBrush Brush;
  QFont Font;
  QPainter::CompositionMode Mode = QPainter::CompositionMode_SourceOver;
  void Copy(const QPainter &CopyFrom);
  void Assign(QPainter &AssignTo) const;
};

// One frame's drawing: the painter, the view and the settings. Does not own the painter.
class TBravikMapPainter {
public:
  TBravikMapPainter(QPainter &Canvas, const TBravikMapView &View,
                    const TBravikMapDrawSettings &Settings = {})
      : Canvas(Canvas), View(View), Settings(Settings) {}

  QPainter &Canvas;
  TBravikMapView View;
  TBravikMapDrawSettings Settings;

  void SaveCanvasSettings() { oSaved.Copy(Canvas); }
  void RestoreCanvasSettings() { oSaved.Assign(Canvas); }
  // Assigns each one that is given.
  void SetCanvasSettings(const QPen *newPen, const QBrush *newBrush, const QFont *newFont);
  void SetCanvas(int PenWidth, const QColor &PenColor, Qt::PenStyle PenStyle,
                 const QColor &BrushColor, Qt::BrushStyle BrushStyle);
  void SetFont(const QString &FontName, int FontSize, QFont::Style FontStyle, bool Bold = false);

  // Runs paint with pen mode "mask" when asked: every pixel the drawing covers becomes the
  // bitwise AND of its colour and the pixel below. The drawing is made on a white picture of
  // the frame's size first (white leaves a pixel unchanged), so a pixel covered by both the
  // fill and the outline is masked once, as with the pen mode of the platform.
  template <typename Paint> void Masked(bool mask, Paint &&paint);

private:
  void MaskOnto(const QImage &Layer);
  TCanvasSettings oSaved;
};

template <typename Paint> void TBravikMapPainter::Masked(bool mask, Paint &&paint) {
  if (!mask) {
    paint(Canvas);
    return;
  }
  QImage layer(View.Size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  layer.fill(Qt::white);
  {
    QPainter p(&layer);
    p.setPen(Canvas.pen());
    p.setBrush(Canvas.brush());
    p.setFont(Canvas.font());
    p.setRenderHints(Canvas.renderHints());
    paint(p);
  }
  MaskOnto(layer);
}
