/*
 * Implements the drawable map elements: pictures, zoomed picture overlays, the table-driven plain
 * shapes (line, rectangle, ellipse, polygon, polyline), circles, text and a simple spread display
 * of a cordon area and a danger area. CreateElementFromXML maps the XML tag names listed by
 * ElementXMLNames to their constructors. Most Draw methods reset or set rectBorders in window
 * pixels, and CheckRegion later hit-tests against it, so hits follow the last drawn frame. The
 * plain shapes share one Draw, CheckRegion and GetArea, which switch on a constant TShapeForm
 * record. Styles are applied between SaveCanvasSettings and RestoreCanvasSettings so the canvas is
 * handed back as it was.
 */
#include "BravikMap.MapElements.h"

#include "BravikMap.ElementXML.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"

#include <QPainter>
#include <QPainterPath>

#include <climits>
#include <cmath>

using BravikSys::RoundToInt;

namespace {

// Rectangle drawn with the box semantics (right and bottom edges outside).
QRect BoxRect(const TBravikRect &r) { return r.OutlineRect(); }

// An ellipse with the canvas's pen and brush. A solid pen wider than one pixel is drawn as a
// filled ring (outer ellipse in the pen's colour, inner one with the brush): the same pixels
// as a stroked outline but several times cheaper, which matters for layers with many circles.
void DrawEllipseOnCanvas(QPainter &c, const QRect &r) {
  const QPen pen = c.pen();
  const int w = pen.width();
  // The plain ellipse is used for dashed pens, pens narrower than 2 px, antialiased painting, or
  // rectangles too small for the ring to have an inside.
  if (pen.style() != Qt::SolidLine || w < 2 || c.renderHints().testFlag(QPainter::Antialiasing) ||
      r.width() <= 2 * w || r.height() <= 2 * w) {
    c.drawEllipse(r);
    return;
  }
  const QBrush brush = c.brush();
  // The outer ellipse grows by half the pen width and the inner one shrinks by it, centring the
  // ring on the outline as a stroke would. For example, w = 4 and a 100x60 rectangle at (0,0) give
  // outer (-2,-2,104x64) and inner (2,2,96x56).
  const QRectF outer = QRectF(r).adjusted(-w / 2.0, -w / 2.0, w / 2.0, w / 2.0);
  const QRectF inner = QRectF(r).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
  // Without the pen, only fills are drawn, in the pen's brush for the ring.
  c.setPen(Qt::NoPen);
  c.setBrush(pen.brush());
  if (brush.style() != Qt::NoBrush) {
    // For a filled ellipse, the whole outer ellipse is painted in the pen colour and the inner one
    // is painted over it with the original brush.
    c.drawEllipse(outer);
    c.setBrush(brush);
    c.drawEllipse(inner);
  } else {
    // An unfilled ellipse keeps what lies below its inside: cut the ring instead.
    QPainterPath ring;
    // Both ellipses go into one path, and its default odd-even fill leaves the inner ellipse
    // unpainted.
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    c.setBrush(pen.brush());
    c.drawPath(ring);
  }
  // The caller's pen and brush are restored, as the function changed both.
  c.setPen(pen);
  c.setBrush(brush);
}

// The Earth radius in metres, squared in the area formulas; Deg turns degrees into radians.
constexpr double EarthRadius = 6371009.0;
constexpr double Deg = M_PI / 180.0;

} // namespace

// =============================================================================================
// Factory for the layer's XML import

const QStringList &ElementXMLNames() {
  // Built once, on the first call; each name here has exactly one branch in CreateElementFromXML
  // below.
  static const QStringList names{
      QStringLiteral("ellipse"), QStringLiteral("image"),    QStringLiteral("imagezoom"),
      QStringLiteral("kreis"),   QStringLiteral("linie"),    QStringLiteral("polygon"),
      QStringLiteral("polyline"), QStringLiteral("rechteck"), QStringLiteral("text"),
      QStringLiteral("ausbreitungSIMPLE")};
  return names;
}

TBravikMapElement *CreateElementFromXML(const QString &name, TBravikMap *Owner, int ID,
                                        const QDomElement &XMLdata) {
  // The comparisons are exact and case-sensitive; an unknown tag throws, so a caller never
  // receives null.
  if (name == QLatin1String("ellipse"))
    return new TBravikMapElement_Ellipse(Owner, ID, XMLdata);
  if (name == QLatin1String("image"))
    return new TBravikMapElement_Image(Owner, ID, XMLdata);
  if (name == QLatin1String("imagezoom"))
    return new TBravikMapElement_ImageZoomed(Owner, ID, XMLdata);
  if (name == QLatin1String("kreis"))
    return new TBravikMapElement_Kreis(Owner, ID, XMLdata);
  if (name == QLatin1String("linie"))
    return new TBravikMapElement_Linie(Owner, ID, XMLdata);
  if (name == QLatin1String("polygon"))
    return new TBravikMapElement_Polygon(Owner, ID, XMLdata);
  if (name == QLatin1String("polyline"))
    return new TBravikMapElement_Polyline(Owner, ID, XMLdata);
  if (name == QLatin1String("rechteck"))
    return new TBravikMapElement_Rechteck(Owner, ID, XMLdata);
  if (name == QLatin1String("text"))
    return new TBravikMapElement_Text(Owner, ID, XMLdata);
  if (name == QLatin1String("ausbreitungSIMPLE"))
    return new TBravikMapElement_AusbreitungSimple(Owner, ID, XMLdata);
  throw EOPXError(QStringLiteral("Unbekanntes Kartenelement \"%1\"").arg(name));
}

// =============================================================================================
// Image

void TBravikMapElement_Image::ApplyImageStyle() {
  // Shared by every picture (the hydrant layer holds thousands).
  static const QPen pen(QBrush(Qt::black), 1, Qt::SolidLine);
  static const QBrush brush(Qt::white, Qt::SolidPattern);
  static const QFont font(QStringLiteral("Sans Serif"), 8);
  // The static locals are built on the first call and assigned to every picture element.
  oPen = pen;
  oBrush = brush;
  oFont = font;
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin)
    : TBravikMapElement(Owner, Origin) {
  // Every constructor ends here, so picture elements start with a black one-pixel pen, a white
  // brush and an 8 pt font whatever the base constructor set.
  ApplyImageStyle();
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const QString &newImageSource)
    : TBravikMapElement(Owner), sImageSource(newImageSource) {
  ApplyImageStyle();
}

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, const TMapPosition &Origin,
                                                 const QString &newImageSource)
    : TBravikMapElement(Owner, Origin), sImageSource(newImageSource) {
  ApplyImageStyle();
}


// The picture setters redraw even while the element is locked.
void TBravikMapElement_Image::SetImageSource(const QString &Value) {
  sImageSource = Value;
  // Clearing pEntryCache makes the next Draw look the picture up again under the new name.
  pEntryCache = nullptr;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetImageSourceDefault(const QString &Value) {
  sImageSourceDefault = Value;
  pEntryCache = nullptr;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetCaption(const QString &Value) {
  sImageCaption = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::SetAnchor(TAnchor Value) {
  nAnchor = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_Image::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate"), 0);
  AddFontItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Hintergrund"));
  Inspector.AddItem(QStringLiteral("Zusatzdaten"), QStringLiteral("Beschriftung"),
                    [this] { return sImageCaption; },
                    [this](const QString &t) {
                      SetCaption(t);
                      return true;
                    });
}

void TBravikMapElement_Image::Draw(TBravikMapPainter &Painter) {
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  // Without a cache nothing is drawn, and rectBorders keeps its value from before, because it is
  // reset only further down.
  TBravikMap_ImageCache *cache = Painter.Settings.ImageCache;
  if (!cache)
    return;
  // The cache keeps its entries for its whole life, so a found entry is looked up once; a
  // picture not found is asked for again at the next frame (its file may appear).
  if (pEntryCache != cache) {
    // The main source is tried first, then the default; if both fail, pEntryCache stays unset so
    // the next frame tries again.
    if (!cache->GetImageEntry(sImageSource, entry) &&
        !cache->GetImageEntry(sImageSourceDefault, entry))
      return;
    pEntryCache = cache;
  }
  ResetDisplayBorder();
  const QPoint p = GetPositionSingle(Painter.View);
  // The border has already been reset, so a picture outside the window is never hit.
  if (!Painter.View.InWindow(p))
    return;
  QPainter *canvas = &Painter.Canvas;
  // Generator pictures are rendered at the size from SizeTZ and drawn scaled; others are drawn at
  // their own size, placed by nAnchor. Both calls return the drawn rectangle as the hit border.
  if (entry.SourceType == srcTZGenerator) {
    const int w = SizeTZ();
    rectBorders = DrawGraphicScaled(*canvas, p, entry.Picture->Rendered(w), w);
  } else {
    rectBorders = DrawGraphicAnchored(*canvas, p, entry.Picture->Image(), nAnchor);
  }
  // The picture leaves pen, brush and font alone; only the caption needs them saved (a layer
  // of thousands of hydrants is drawn without them).
  if (!sImageCaption.isEmpty() && oLayer && oLayer->ShowCaptions()) {
    Painter.SaveCanvasSettings();
    canvas->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
    canvas->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    // The caption is centred under the picture: x at the middle of the border, y 2 px below its
    // bottom, anchored at its north edge.
    DrawTextBox(*canvas,
                QPoint(rectBorders.Left + RoundToInt(rectBorders.Width() / 2.0),
                       rectBorders.Bottom + 2),
                sImageCaption, ancNorth, taCenterText, true);
    Painter.RestoreCanvasSettings();
  }
}


// =============================================================================================
// ImageZoomed

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner,
                                                             const QString &newImageSource)
    : TBravikMapElement(Owner), sImageSource(newImageSource) {}

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner,
                                                             const TMapPosition &Origin,
                                                             const QString &newImageSource)
    : TBravikMapElement(Owner, Origin), sImageSource(newImageSource) {}


void TBravikMapElement_ImageZoomed::SetImageSource(const QString &Value) {
  sImageSource = Value;
  // The lookup flag and the translucent copy are invalidated; -1 never equals a quint8 opacity, so
  // the copy is rebuilt.
  bImageLookedUp = false;
  pImage = nullptr;
  iTranslucentOpacity = -1;
  AOwner->ReDraw(true);
}

void TBravikMapElement_ImageZoomed::SetOpacity(quint8 Value) {
  iOpacity = Value;
  AOwner->ReDraw(true);
}

void TBravikMapElement_ImageZoomed::Draw(TBravikMapPainter &Painter) {
  ResetDisplayBorder(); // stays reset: the picture is no hit target
  if (!bVisible)
    return;
  if (!bImageLookedUp && Painter.Settings.ImageCache) {
    // The lookup happens once even if it finds nothing; a null result stays until SetImageSource
    // resets the flag.
    pImage = Painter.Settings.ImageCache->GetImage(sImageSource);
    bImageLookedUp = true;
  }
  if (!pImage)
    return;
  const TBravikRect r = GetDisplayRect(Painter.View);
  const QRect target(r.Left, r.Top, r.Width(), r.Height());
  // Full opacity draws the source directly and needs no translucent copy.
  if (iOpacity == 255) {
    Painter.Canvas.drawImage(target, pImage->Image());
    return;
  }
  // The copy is rebuilt only when the opacity differs from the one it was built with, which also
  // covers SetOpacity. At opacity 128, pixel (10,20,30) gets alpha 128 and pixel (0,0,0) gets
  // alpha 0.
  if (iTranslucentOpacity != iOpacity) {
    // Black pixels become fully transparent, all others get the opacity.
    QImage img = pImage->Image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = line[x];
        const bool black = qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
        line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), black ? 0 : iOpacity);
      }
    }
    // It is kept in premultiplied form for the repeated draws that follow.
    imgTranslucent = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    iTranslucentOpacity = iOpacity;
  }
  Painter.Canvas.drawImage(target, imgTranslucent);
}


// =============================================================================================
// The plain shapes

//                     tag       points  message for another number of points
const TShapeForm LinieForm{"linie", 2, 2, "Eine Linie muss durch genau zwei Punkte definiert sein",
                           TShapeForm::shLine, false, true, TShapeForm::hitLine,
                           TShapeForm::areaNone, TShapeForm::gpxPoints,
                           "Koordinate 1", "Koordinate 2", nullptr};
const TShapeForm RechteckForm{"rechteck", 2, 2,
                              "Eine Rechteck muss durch genau zwei Punkte definiert sein",
                              TShapeForm::shRect, true, true, TShapeForm::hitBorder,
                              TShapeForm::areaBox, TShapeForm::gpxBoxRing,
                              "Koordinate 1", "Koordinate 2", "Füllung"};
const TShapeForm EllipseForm{"ellipse", 2, 2,
                             "Eine Ellipse muss durch genau zwei Punkte definiert sein",
                             TShapeForm::shEllipse, true, true, TShapeForm::hitEllipse,
                             TShapeForm::areaUnknown, TShapeForm::gpxNone,
                             "Koordinate 1", "Koordinate 2", "Füllung"};
// INT_MAX means no upper limit on points. Polygon and polyline have no point captions, so the
// inspector shows no point items for them.
const TShapeForm PolygonForm{"polygon", 2, INT_MAX,
                             "Ein Polygon muss durch mindestens zwei Punkte definiert sein",
                             TShapeForm::shPolygon, true, false, TShapeForm::hitPoints,
                             TShapeForm::areaPolygon, TShapeForm::gpxClosed,
                             nullptr, nullptr, "Füllung"};
const TShapeForm PolylineForm{"polyline", 2, INT_MAX,
                              "Eine Polyline muss durch mindestens zwei Punkte definiert sein",
                              TShapeForm::shPolyline, false, false, TShapeForm::hitPoints,
                              TShapeForm::areaNone, TShapeForm::gpxPoints,
                              nullptr, nullptr, nullptr};

TBravikMapElement_Shape::TBravikMapElement_Shape(TBravikMap *Owner, const TShapeForm &Form)
    : TBravikMapElement(Owner), oForm(Form) {}

void TBravikMapElement_Shape::Draw(TBravikMapPainter &Painter) {
  // Forms with KeepsBorder reset the border here and set it below from the first two points; the
  // other forms leave rectBorders as it was.
  if (oForm.KeepsBorder)
    ResetDisplayBorder();
  // Fewer than two points draw nothing; during entry the preview reaches two points from the first
  // click on.
  if (!bVisible || arrKoordinaten.size() < 2)
    return;
  const QList<QPoint> pts = Painter.View.ToWindow(arrKoordinaten);
  if (oForm.KeepsBorder) // the two points as they come, not normalised
    rectBorders = TBravikRect(pts[0].x(), pts[0].y(), pts[1].x(), pts[1].y());
  Painter.SaveCanvasSettings();
  ApplyStyle(Painter, false);
  // PaintExtra runs inside the same masked drawing with the same window points, so extras such as
  // the line's arrow share the shape's style.
  Painter.Masked(bPenModeMask, [&](QPainter &c) {
    switch (oForm.Form) {
    case TShapeForm::shLine:
      c.drawLine(pts[0], pts[1]);
      break;
    case TShapeForm::shRect:
      // Rectangle and ellipse draw from rectBorders, so the two points may come in any order.
      c.drawRect(BoxRect(rectBorders));
      break;
    case TShapeForm::shEllipse:
      DrawEllipseOnCanvas(c, BoxRect(rectBorders));
      break;
    case TShapeForm::shPolygon:
      c.drawPolygon(pts.constData(), int(pts.size()));
      break;
    case TShapeForm::shPolyline:
      c.drawPolyline(pts.constData(), int(pts.size()));
      break;
    }
    PaintExtra(c, pts);
  });
  Painter.RestoreCanvasSettings();
}

void TBravikMapElement_Shape::PaintExtra(QPainter &, const QList<QPoint> &) {}

bool TBravikMapElement_Shape::CheckRegion(const QPoint &p) {
  switch (oForm.Hit) {
  // A border hit falls through to the base class's test.
  case TShapeForm::hitBorder:
    break;
  case TShapeForm::hitEllipse:
    return PointInEllipse(rectBorders, p);
  case TShapeForm::hitPoints:
    return PointInPolygon(Position(), p);
  case TShapeForm::hitLine: {
  // The bounding test uses a normalised copy, while the slope below uses the points in their
  // original order.
  TBravikRect r = rectBorders.Normalized();
  // A nearly vertical line (under 10 px wide) is hit anywhere in its box widened 3 px left and 8
  // px right; a flat one (under 5 px tall) the same way in height.
  if (r.Width() < 10) {
    r.Left -= 3;
    r.Right += 8;
    return r.Contains(p);
  }
  if (r.Height() < 5) {
    r.Top -= 3;
    r.Bottom += 8;
    return r.Contains(p);
  }
  if (!r.Contains(p))
    return false;
  // Here the width is at least 10, so x2 != x1 and the division is defined. Example: line
  // (0,0)-(100,50) and p (40,22) give yLine = 20; |22 - 20| = 2 <= max(1, 2), so a 1 px line is
  // hit.
  const int x1 = rectBorders.Left, y1 = rectBorders.Top, x2 = rectBorders.Right,
            y2 = rectBorders.Bottom;
  const int yLine = RoundToInt(y1 + double(p.x() - x1) * (y2 - y1) / double(x2 - x1));
  return std::abs(p.y() - yLine) <= std::max(oPen.width(), 2);
  }
  }
  return TBravikMapElement::CheckRegion(p);
}

double TBravikMapElement_Shape::GetArea() const {
  switch (oForm.Area) {
  case TShapeForm::areaNone:
    return TBravikMapElement::GetArea();
  case TShapeForm::areaUnknown:
    return -1.0;
  // Area of a latitude-longitude box on the sphere: R² · |Δλ| · |sin φa − sin φb|. A 1° by 1° box
  // at the equator gives about 1.236e10 m², roughly 12,364 km².
  case TShapeForm::areaBox: {
  if (arrKoordinaten.size() < 2)
    return 0.0;
  const TMapPosition &a = arrKoordinaten[0], &b = arrKoordinaten[1];
  return EarthRadius * EarthRadius *
         std::abs((a.lon - b.lon) * Deg * (std::sin(a.lat * Deg) - std::sin(b.lat * Deg)));
  }
  case TShapeForm::areaPolygon: {
  // Sums each edge's signed spherical excess from the tangents of half the colatitudes. prev
  // starts at the last point, so the closing edge is included, and the absolute value makes the
  // winding direction irrelevant. With two points the two edge terms cancel to 0.
  const qsizetype n = arrKoordinaten.size();
  if (n == 0)
    return 0.0;
  double sum = 0.0;
  const TMapPosition *prev = &arrKoordinaten[n - 1];
  for (const TMapPosition &cur : arrKoordinaten) {
    const double tp = std::tan((M_PI / 2 - prev->lat * Deg) / 2);
    const double ti = std::tan((M_PI / 2 - cur.lat * Deg) / 2);
    const double dl = (cur.lon - prev->lon) * Deg;
    sum += 2 * std::atan2(ti * tp * std::sin(dl), ti * tp * std::cos(dl) + 1);
    prev = &cur;
  }
  return std::abs(sum) * EarthRadius * EarthRadius;
  }
  }
  return 0.0;
}

void TBravikMapElement_Shape::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  Inspector.AddCategory(QStringLiteral("Grunddaten"));
  // Point items appear only for forms with captions (line, rectangle, ellipse), and a fill item
  // only for rectangle, ellipse and polygon.
  if (oForm.PointCaption1)
    AddPointItem(Inspector, this, QString::fromUtf8(oForm.PointCaption1), 0);
  if (oForm.PointCaption2)
    AddPointItem(Inspector, this, QString::fromUtf8(oForm.PointCaption2), 1);
  AddPenItem(Inspector, this);
  if (oForm.FillCaption)
    AddBrushItem(Inspector, this, QString::fromUtf8(oForm.FillCaption));
}

TBravikMapElement_Linie::TBravikMapElement_Linie(TBravikMap *Owner)
    : TBravikMapElement_Shape(Owner, LinieForm) {}

void TBravikMapElement_Linie::SetShowArrow(bool Value) {
  bShowArrow = Value;
  RedrawUnlessLocked();
}

QPair<QPoint, QPoint> TBravikMapElement_Linie::ArrowLegs(const QPoint &p1, const QPoint &p2) {
  const int x1 = p1.x(), y1 = p1.y(), x2 = p2.x(), y2 = p2.y();
  // A vertical line gets legs 15 px to both sides and 15 px back toward the start, which depends
  // on whether the line points up or down.
  if (x1 == x2) {
    if (y2 < y1) // pointing upwards
      return {QPoint(x2 + 15, y2 + 15), QPoint(x2 - 15, y2 + 15)};
    return {QPoint(x2 + 15, y2 - 15), QPoint(x2 - 15, y2 - 15)};
  }
  // The angle constants in single precision, as the arrow has always been drawn.
  const double quarter = double(float(M_PI / 4)), threeQuarter = double(float(3 * M_PI / 4));
  // h turns the line's angle by about 45°, and by 135° when it points left; each leg is 19 px, cut
  // toward zero. For p1 (0,0) and p2 (100,0): h ≈ π/4, and 19 · 0.7071 truncates to 13, giving
  // legs (87,13) and (87,-13).
  const double h = (x2 < x1 ? threeQuarter : quarter) - std::atan(double(y1 - y2) / double(x1 - x2));
  const int a = int(std::trunc(19 * std::cos(h))), b = int(std::trunc(19 * std::sin(h)));
  const QPoint first(x2 - a, y2 + b);
  const QPoint second = x2 < x1 ? QPoint(x2 + b, y2 + a) : QPoint(x2 - b, y2 - a);
  return {first, second};
}

void TBravikMapElement_Linie::PaintExtra(QPainter &Canvas, const QList<QPoint> &Points) {
  if (!bShowArrow)
    return;
  // Only the first two window points are used: the arrow sits on the second one.
  const auto legs = ArrowLegs(Points[0], Points[1]);
  Canvas.drawLine(Points[1], legs.first);
  Canvas.drawLine(Points[1], legs.second);
}

TBravikMapElement_Ellipse::TBravikMapElement_Ellipse(TBravikMap *Owner)
    : TBravikMapElement_Shape(Owner, EllipseForm) {}
TBravikMapElement_Rechteck::TBravikMapElement_Rechteck(TBravikMap *Owner)
    : TBravikMapElement_Shape(Owner, RechteckForm) {}
TBravikMapElement_Polygon::TBravikMapElement_Polygon(TBravikMap *Owner)
    : TBravikMapElement_Shape(Owner, PolygonForm) {}
TBravikMapElement_Polyline::TBravikMapElement_Polyline(TBravikMap *Owner)
    : TBravikMapElement_Shape(Owner, PolylineForm) {}


// =============================================================================================
// Kreis

TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner) : TBravikMapElement(Owner) {}
TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner, double Radius)
    : TBravikMapElement(Owner), dRadius(Radius) {}

void TBravikMapElement_Kreis::SetRadius(double Value) {
  dRadius = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement_Kreis::Draw(TBravikMapPainter &Painter) {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  if (arrKoordinaten.size() == 2) // during interactive entry: through the second point
    dRadius = GetDistance(arrKoordinaten[0].lat, arrKoordinaten[0].lon, arrKoordinaten[1].lat,
                          arrKoordinaten[1].lon);
  // A negative radius draws nothing; the border stays reset, so nothing is hit.
  if (dRadius < 0)
    return;
  // The radius is converted to pixels for the present view, and the border is the square around
  // the centre, which CheckRegion tests as an ellipse, that is a circle.
  const int r = Painter.View.MetersToPixel(dRadius);
  const QPoint c = GetPositionSingle(Painter.View);
  rectBorders = TBravikRect(c.x() - r, c.y() - r, c.x() + r, c.y() + r);
  Painter.SaveCanvasSettings();
  ApplyStyle(Painter, false);
  Painter.Masked(bPenModeMask, [&](QPainter &canvas) { DrawEllipseOnCanvas(canvas, BoxRect(rectBorders)); });
  Painter.RestoreCanvasSettings();
}

bool TBravikMapElement_Kreis::CheckRegion(const QPoint &p) { return PointInEllipse(rectBorders, p); }

// Uses the stored radius, with π taken as 3.14: a radius of 100 m gives 31,400 m².
double TBravikMapElement_Kreis::GetArea() const { return dRadius * dRadius * 3.14; }

void TBravikMapElement_Kreis::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Mittelpunkt"), 0);
  Inspector.AddItem(QStringLiteral("Grunddaten"), QStringLiteral("Radius / m"),
                    [this] { return QString::number(dRadius); },
                    [this](const QString &t) {
                      // Text that is not a number, infinity or NaN is refused; a negative value is
                      // accepted, and Draw then skips the circle.
                      bool ok = false;
                      const double v = t.trimmed().toDouble(&ok);
                      if (!ok || !std::isfinite(v))
                        return false;
                      SetRadius(v);
                      return true;
                    });
  AddPenItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Füllung"));
}


// =============================================================================================
// Text

TBravikMapElement_Text::TBravikMapElement_Text(TBravikMap *Owner, const QString &Text)
    : TBravikMapElement(Owner), sText(Text) {}

void TBravikMapElement_Text::SetText(const QString &Value) {
  sText = Value;
  RedrawUnlessLocked();
}

void TBravikMapElement_Text::Draw(TBravikMapPainter &Painter) {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  Painter.SaveCanvasSettings();
  ApplyStyle(Painter, true);
  const QPoint at = GetPositionSingle(Painter.View);
  // The letters in the font colour on the brush (a clear brush: no background), as text output
  // of the platform draws them; the pen only sets the box's margin.
  const TTextLook look{oFontColor, oBrush};
  Painter.Masked(bPenModeMask, [&](QPainter &canvas) {
    // The hit border is the text box as drawn, centred on the element's position.
    rectBorders = DrawTextBox(canvas, at, sText, ancCenter, taCenterText, false, &look);
  });
  Painter.RestoreCanvasSettings();
}

void TBravikMapElement_Text::DataInspector_GetProperties(TBravikDataInspector &Inspector) {
  TBravikMapElement::DataInspector_GetProperties(Inspector);
  AddPointItem(Inspector, this, QStringLiteral("Koordinate"), 0);
  Inspector.AddItem(QStringLiteral("Grunddaten"), QStringLiteral("Text"), [this] { return sText; },
                    [this](const QString &t) {
                      SetText(t);
                      return true;
                    });
  AddFontItem(Inspector, this);
  AddBrushItem(Inspector, this, QStringLiteral("Hintergrund"));
}


// =============================================================================================
// AusbreitungSimple

TBravikMapElement_AusbreitungSimple::TBravikMapElement_AusbreitungSimple(TBravikMap *Owner)
    : TBravikMapElement(Owner) {}

void TBravikMapElement_AusbreitungSimple::Draw(TBravikMapPainter &Painter) {
  ResetDisplayBorder();
  if (!bVisible || arrKoordinaten.isEmpty())
    return;
  QPainter *c = &Painter.Canvas;
  const TBravikMapView &view = Painter.View;
  const QPoint ctr = GetPositionSingle(view);
  Painter.SaveCanvasSettings();
  const QPainter::CompositionMode oldMode = c->compositionMode();
  // Pen mode "mask": every drawn pixel is the AND of its colour and the pixel below.
  c->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  const double theta = Windrichtung + 90.0; // screen angle, clockwise from east: downwind
  auto circle = [&](int r) {
    c->drawEllipse(TBravikRect(ctr.x() - r, ctr.y() - r, ctr.x() + r, ctr.y() + r).OutlineRect());
  };
  // Wedge from the radial line at theta + width/2 back to theta - width/2 (screen angles).
  auto wedge = [&](int r, double width) {
    if (r <= 0)
      return;
    const QRect box = TBravikRect(ctr.x() - r, ctr.y() - r, ctr.x() + r, ctr.y() + r).OutlineRect();
    // Qt measures angles in 1/16 degree, counter-clockwise from 3 o'clock, so negating them gives
    // the clockwise screen angles. With Windrichtung 0, theta is 90 and a width of 60 gives start
    // -1920 and span 960, the 60° wedge centred straight down.
    c->drawPie(box, RoundToInt(-(theta + width / 2) * 16), RoundToInt(width * 16));
  };
  auto style = [&](const QColor &col) {
    c->setPen(QPen(QBrush(col), 1, Qt::SolidLine));
    c->setBrush(QBrush(col, Qt::SolidPattern));
  };
  const QColor yellow(255, 255, 0), red(255, 0, 0);
  // Cordon area. Filled solid like the wedges: taking the styles the canvas happens to have
  // would leave it unfilled after the scale bar (which ends with a clear brush).
  style(yellow);
  // The cordon circle is drawn only for a positive radius; otherwise the border is the empty
  // rectangle at the origin.
  const int rCordon = AbsperrbereichRadius > 0 ? view.MetersToPixel(AbsperrbereichRadius) : 0;
  if (rCordon > 0) {
    circle(rCordon);
    rectBorders = TBravikRect(ctr.x() - rCordon, ctr.y() - rCordon, ctr.x() + rCordon, ctr.y() + rCordon);
  } else {
    rectBorders = TBravikRect(0, 0, 0, 0);
  }
  if (AbsperrbereichWindRadius > 0) {
    style(yellow);
    wedge(view.MetersToPixel(AbsperrbereichWindRadius), AbsperrbereichWindWinkel);
  }
  // Danger area, always drawn.
  style(red);
  // The danger circle is drawn at whatever pixel radius its value converts to, even if the cordon
  // was skipped.
  circle(view.MetersToPixel(GefahrenbereichRadius));
  if (GefahrenbereichWindRadius > 0)
    wedge(view.MetersToPixel(GefahrenbereichWindRadius), GefahrenbereichWindWinkel);
  // The composition mode saved at the start is restored explicitly, as it was changed outside the
  // style helpers.
  c->setCompositionMode(oldMode);
  Painter.RestoreCanvasSettings();
}

bool TBravikMapElement_AusbreitungSimple::CheckRegion(const QPoint &p) {
  // Only the cordon circle counts as a hit; the wedges and the danger area do not.
  return PointInEllipse(rectBorders, p);
}


