#include "BravikMap.Einsatzmittel.h"

#include "BravikMap.AdvancedSettings.h"
#include "BravikMap.DataInspector.h"
#include "BravikSys.Colors.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"

#include <array>
#include <cmath>

using BravikSys::RoundToInt;

// =============================================================================================
// Einsatzmittel

namespace {
QColor FromTColor(TColor c) { return QColor(QRgb(BGRToRGB(c))); }

// Small circles (track points, the end of connection lines), drawn once into a little picture
// and stamped: a station of units with long tracks draws thousands of them per frame. Same
// pixels as drawing each circle (no antialiasing, whole-pixel offsets).
const QImage &CircleStamp(const QPen &pen, const QBrush &brush, int r, QPoint &centre) {
  struct Stamp {
    QRgb line = 0, fill = 0;
    int r = -1, w = -1;
    QPoint c;
    QImage img;
  };
  static std::array<Stamp, 4> stamps; // the few styles in use, the oldest replaced
  static size_t next = 0;
  for (const Stamp &st : stamps)
    if (st.line == pen.color().rgba() && st.fill == brush.color().rgba() && st.r == r &&
        st.w == pen.width()) {
      centre = st.c;
      return st.img;
    }
  Stamp &stamp = stamps[next];
  next = (next + 1) % stamps.size();
  const int m = r + pen.width() + 2;
  stamp = Stamp{pen.color().rgba(), brush.color().rgba(), r, pen.width(), QPoint(m, m),
                QImage(2 * m + 1, 2 * m + 1, QImage::Format_ARGB32_Premultiplied)};
  stamp.img.fill(Qt::transparent);
  QPainter p(&stamp.img);
  p.setPen(pen);
  p.setBrush(brush);
  p.drawEllipse(TBravikRect(m - r, m - r, m + r, m + r).OutlineRect());
  centre = stamp.c;
  return stamp.img;
}

// A circle of radius r around p with solid pen and brush; stamped for usual sizes.
void DrawSmallCircle(QPainter &c, const QPoint &p, int r) {
  const QPen pen = c.pen();
  const QBrush brush = c.brush();
  if (r < 0 || r > 64 || pen.width() > 64 || pen.style() != Qt::SolidLine ||
      brush.style() != Qt::SolidPattern || c.renderHints().testFlag(QPainter::Antialiasing)) {
    c.drawEllipse(TBravikRect(p.x() - r, p.y() - r, p.x() + r, p.y() + r).OutlineRect());
    return;
  }
  QPoint centre;
  const QImage &img = CircleStamp(pen, brush, r, centre);
  c.drawImage(p - centre, img);
}
} // namespace

TBravikMapElement_Einsatzmittel::TBravikMapElement_Einsatzmittel(TBravikMap *Owner,
                                                                 const TMapPosition &Origin,
                                                                 const QString &Rufname)
    : TBravikMapElement(Owner, Origin), sRufname(Rufname) {
  sHint = QStringLiteral("EM ") + Rufname;
}

#define EM_SETTER(Name, Type, field)                                                           \
  void TBravikMapElement_Einsatzmittel::Set##Name(Type Value) {                                \
    field = Value;                                                                             \
    RedrawUnlessLocked();                                                                      \
  }
EM_SETTER(Einsatznummer, int, iEinsatznummer)
EM_SETTER(ColorStatusFG, const QColor &, clStatusFG)
EM_SETTER(ColorStatusBG, const QColor &, clStatusBG)
EM_SETTER(ColorLabelFG, const QColor &, clLabelFG)
EM_SETTER(ColorLabelBG, const QColor &, clLabelBG)
EM_SETTER(Heading, double, dHeading)
EM_SETTER(Speed, double, dSpeed)
EM_SETTER(GPSPrecision, double, dGPSPrecision)
EM_SETTER(Width, int, iWidth)
EM_SETTER(Height, int, iHeight)
EM_SETTER(Height_TakZeichen, int, iHeightTakZeichen)
EM_SETTER(ShowHistorie, bool, bShowHistorie)
#undef EM_SETTER

void TBravikMapElement_Einsatzmittel::SetRufname(const QString &Value) {
  sRufname = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetStatus(const QString &Value) {
  sStatus = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetTaktZeichen(const QString &Value) {
  sTaktZeichen = Value.trimmed();
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::SetStatusColor(const QColor &StatusFG,
                                                     const QColor &StatusBG) {
  clStatusFG = StatusFG;
  clStatusBG = StatusBG;
  RedrawUnlessLocked();
}

void TBravikMapElement_Einsatzmittel::DataInspector_GetProperties(TBravikDataInspector &) {
  throw EOPXError(
      QStringLiteral("Einsatzmittel können nicht mit dem JvInspector bearbeitet werden!"));
}

QString TBravikMapElement_Einsatzmittel::toXML() {
  throw EOPXError(
      QStringLiteral("Einsatzmittel können nicht als XML-Datensatz gespeichert werden!"));
}

bool TBravikMapElement_Einsatzmittel::IsInFoV() const { return IsInFoV(AOwner->View()); }

bool TBravikMapElement_Einsatzmittel::IsInFoV(const TBravikMapView &View) const {
  if (arrKoordinaten.isEmpty())
    return false;
  if (View.InWindow(GetPositionSingle(View)))
    return true;
  if (bShowHistorie)
    for (const TMapPosition &h : arrHistorie)
      if (View.InWindow(View.ToWindow(h)))
        return true;
  return false;
}

TBravikGraphic *TBravikMapElement_Einsatzmittel::SignGraphic(const TBravikMapDrawSettings &s) const {
  if (sTaktZeichen.isEmpty() || !s.ShowTakZeichen || !s.ImageCache)
    return nullptr;
  TImageCacheEntry entry;
  if (!s.ImageCache->GetImageEntry(sTaktZeichen, entry))
    return nullptr;
  return entry.Picture;
}

// A drawing is rendered at the size it is fitted to, so that it is not scaled at every frame.
static const QImage &SignImageFor(TBravikGraphic *g, int boxW, int boxH) {
  const QSize n = g->Size();
  if (!g->IsSvg() || n.isEmpty() || boxW <= 0 || boxH <= 0)
    return g->Image();
  const double k = std::min(double(boxW) / n.width(), double(boxH) / n.height());
  int w = std::max(1, int(n.width() * k));
  const QImage *img = &g->Rendered(w);
  if (img->height() > boxH && w > 1)
    img = &g->Rendered(w - 1);
  return *img;
}

QRect TBravikMapElement_Einsatzmittel::GetLabelSize() {
  return GetLabelSize(fntMeasured, AOwner->DrawSettings());
}

QRect TBravikMapElement_Einsatzmittel::GetLabelSize(const QFont &CanvasFont,
                                                    const TBravikMapDrawSettings &Settings) {
  const int tw = CallSignWidth(CanvasFont);
  iWidth = tw <= 80 ? 96 : tw + 16;
  int h = iHeight;
  if (SignGraphic(Settings)) {
    iHeightTakZeichen = std::min(SizeTZ(), 80);
    h += iHeightTakZeichen;
  }
  return QRect(0, 0, iWidth, h);
}

void TBravikMapElement_Einsatzmittel::SetAlternateDisplayPosition(const QPoint &NewPosition,
                                                                  TAnchor Anchor,
                                                                  TAnchor StartLine) {
  const TBravikRect r = rectBorders.Normalized();
  const int w = r.Width(), h = r.Height();
  QPoint off;
  switch (Anchor) {
  case ancCenter: off = QPoint(w / 2, -(h / 2)); break;
  case ancNorth: off = QPoint(w / 2, -h); break;
  case ancEast: off = QPoint(w, -(h / 2)); break;
  case ancSouth: off = QPoint(w / 2, 0); break;
  case ancWest: off = QPoint(0, -(h / 2)); break;
  case ancNorthEast: off = QPoint(w, -h); break;
  case ancSouthEast: off = QPoint(w, 0); break;
  case ancSouthWest: off = QPoint(0, 0); break;
  case ancNorthWest: off = QPoint(0, -h); break;
  }
  ptAlternateDisplayPosition = NewPosition - off;
  ancVerbindungslinie = StartLine;
}

int TBravikMapElement_Einsatzmittel::CallSignWidth(const QFont &CanvasFont) {
  // Measured once per call sign and canvas font: shaping the text is a good part of a label.
  if (iMeasuredWidth < 0 || sMeasuredText != sRufname || fntMeasured != CanvasFont) {
    sMeasuredText = sRufname;
    fntMeasured = CanvasFont;
    iMeasuredWidth = QFontMetrics(CanvasFont).horizontalAdvance(sRufname);
  }
  return iMeasuredWidth;
}

namespace {
// A painter whose output can be drawn into a picture first and stamped: no clip, transform or
// opacity, plain drawing over what is there, no antialiasing (every pixel is either left alone
// or fully covered), on an image.
bool StampableCanvas(const QPainter &c) {
  return c.device() && c.device()->devType() == QInternal::Image &&
         static_cast<const QImage *>(c.device())->devicePixelRatio() == 1.0 && !c.hasClipping() &&
         c.compositionMode() == QPainter::CompositionMode_SourceOver && c.opacity() == 1.0 &&
         c.transform().isIdentity() && !c.renderHints().testFlag(QPainter::Antialiasing) &&
         c.backgroundMode() == Qt::TransparentMode;
}

// A picture to paint into for a stamp on canvas c: same resolution, so fonts come out alike.
QImage StampImage(const QPainter &c, const QSize &size, QImage::Format format) {
  const auto *canvas = static_cast<const QImage *>(c.device());
  QImage img(size, format);
  img.setDotsPerMeterX(canvas->dotsPerMeterX());
  img.setDotsPerMeterY(canvas->dotsPerMeterY());
  return img;
}
constexpr qint64 MaxTrackStampPixels = 256 * 256; // larger tracks are drawn directly
} // namespace

// The label box with call sign, the status box with status and, when asked, the marker
// triangle, with (Bx, By) the lower left corner. Every pixel of the two boxes is painted.
void TBravikMapElement_Einsatzmittel::PaintLabel(QPainter &c, int Bx, int By, bool triangle) {
  const QPen thin(QBrush(Qt::black), 1, Qt::SolidLine);
  c.setPen(thin);
  c.setBrush(QBrush(clLabelBG, Qt::SolidPattern));
  c.drawRect(TBravikRect(Bx, By - iHeight, Bx + iWidth - 15, By).OutlineRect());

  if (triangle) {
    const QPoint P(Bx, By);
    const QPoint tri[3] = {P + QPoint(0, -1), P + QPoint(7, -1), P + QPoint(0, -8)};
    c.setPen(thin);
    c.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    c.drawPolygon(tri, 3);
  }

  // The call sign and the status use their own foreground colours (black by default).
  QFont f = oFont;
  c.setFont(f);
  c.setPen(QPen(QBrush(clLabelFG), 1, Qt::SolidLine));
  c.setBrush(Qt::NoBrush);
  DrawTextBox(c, QPoint(Bx + 3, By - iHeight / 2), sRufname, ancWest, taLeftText, false);

  c.setPen(thin);
  c.setBrush(QBrush(clStatusBG, Qt::SolidPattern));
  c.drawRect(TBravikRect(Bx + iWidth - 16, By - iHeight, Bx + iWidth, By).OutlineRect());
  f.setBold(true);
  c.setFont(f);
  c.setPen(QPen(QBrush(clStatusFG), 1, Qt::SolidLine));
  c.setBrush(Qt::NoBrush);
  DrawTextBox(c, QPoint(Bx + iWidth - 8, By - iHeight / 2), sStatus, ancCenter, taCenterText,
              false);
}

// Shaping and drawing two texts is a good part of a unit's frame, and the label only changes
// with its content: it is painted once into a picture of the canvas's format and copied. That
// gives the same pixels as painting it in place when the boxes are opaque and the texts stay
// inside them (checked on a transparent test picture); otherwise it is painted in place.
void TBravikMapElement_Einsatzmittel::DrawLabel(QPainter &c, int Bx, int By, bool triangle) {
  const QFont boldFont = [this] {
    QFont f = oFont;
    f.setBold(true);
    return f;
  }();
  TLabelKey key{sRufname, sStatus, clLabelFG, clLabelBG, clStatusFG, clStatusBG,
                oFont,    iWidth,  iHeight,   triangle,  c.renderHints(), QImage::Format_Invalid};
  const bool stampable = StampableCanvas(c) && iWidth > 16 && iHeight > 0 &&
                         clLabelBG.alpha() == 255 && clStatusBG.alpha() == 255;
  if (stampable)
    key.format = static_cast<const QImage *>(c.device())->format();
  if (!stampable || !(key == lblKey)) {
    lblKey = key;
    imgLabel = QImage();
    if (stampable && QFontMetrics(boldFont).horizontalAdvance(sStatus) <= 16) {
      constexpr int M = 24; // wide enough that any text leaving the boxes shows in the margin
      QImage test = StampImage(c, QSize(iWidth + 2 * M, iHeight + 2 * M),
                               QImage::Format_ARGB32_Premultiplied);
      test.fill(Qt::transparent);
      {
        QPainter p(&test);
        p.setRenderHints(c.renderHints());
        PaintLabel(p, M, M + iHeight, triangle);
      }
      const QRect inside(M, M, iWidth, iHeight);
      bool spills = false;
      for (int y = 0; y < test.height() && !spills; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(test.constScanLine(y));
        for (int x = 0; x < test.width(); ++x)
          if (qAlpha(row[x]) != 0 && !inside.contains(x, y)) {
            spills = true;
            break;
          }
      }
      if (!spills) {
        imgLabel = StampImage(c, QSize(iWidth, iHeight), key.format);
        QPainter p(&imgLabel);
        p.setRenderHints(c.renderHints());
        PaintLabel(p, 0, iHeight, triangle);
      }
    }
  }
  if (imgLabel.isNull()) {
    PaintLabel(c, Bx, By, triangle);
    return;
  }
  c.drawImage(Bx, By - iHeight, imgLabel);
}

void TBravikMapElement_Einsatzmittel::PaintHistorie(QPainter &c, const QPoint &P,
                                                    const QList<QPoint> &pts,
                                                    const TBravikMapAdvancedSettings &s) {
  if (s.GPSHistorie_ShowLine) {
    c.setPen(QPen(QBrush(FromTColor(s.GPSHistorie_LineColor)), s.GPSHistorie_LineWidth,
                  Qt::SolidLine));
    c.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    c.drawLine(P, pts.first());
    c.drawPolyline(pts.constData(), int(pts.size()));
  }
  if (s.GPSHistorie_ShowPoints) {
    const QPen pen(QBrush(FromTColor(s.GPSHistorie_PointColorFill)), s.GPSHistorie_PointWidthLine,
                   Qt::SolidLine);
    const QBrush brush(FromTColor(s.GPSHistorie_PointColor), Qt::SolidPattern);
    c.setPen(pen);
    c.setBrush(brush);
    for (const QPoint &p : pts)
      DrawSmallCircle(c, p, s.GPSHistorie_PointWidth);
  }
}

// The track (wide lines and many small circles) is painted once into a transparent picture
// and stamped while its shape relative to the unit stays the same, which panning keeps. Without
// antialiasing every pixel is either fully covered in an opaque colour or left alone, so the
// stamp gives the pixels of painting in place; tracks that are large or leave the window are
// painted in place.
void TBravikMapElement_Einsatzmittel::DrawHistorie(TBravikMapPainter &Painter, const QPoint &P) {
  static const TBravikMapAdvancedSettings defaults;
  const TBravikMapAdvancedSettings &s =
      Painter.Settings.AdvanceSettings ? *Painter.Settings.AdvanceSettings : defaults;
  QPainter &c = Painter.Canvas;
  const int zoom = Painter.View.Zoom;
  if (iHistorieZoom != zoom || arrHistorieGlobal.size() != arrHistorie.size()) {
    arrHistorieGlobal.clear();
    arrHistorieGlobal.reserve(arrHistorie.size());
    for (const TMapPosition &h : arrHistorie)
      arrHistorieGlobal.append(MapPositionToPixel(h, zoom));
    iHistorieZoom = zoom;
  }
  QList<QPoint> pts;
  pts.reserve(arrHistorieGlobal.size());
  for (const QPoint &g : arrHistorieGlobal)
    pts.append(Painter.View.ToWindow(g));

  QRect bounds(P, QSize(1, 1));
  for (const QPoint &p : pts)
    bounds |= QRect(p, QSize(1, 1));
  const int m = std::max({s.GPSHistorie_LineWidth, 0}) +
                std::max(s.GPSHistorie_PointWidth, 0) + std::max(s.GPSHistorie_PointWidthLine, 0) + 4;
  bounds.adjust(-m, -m, m, m);
  const QRect window(QPoint(0, 0), c.device() ? QSize(c.device()->width(), c.device()->height())
                                               : QSize());
  if (!StampableCanvas(c) || !window.contains(bounds) ||
      qint64(bounds.width()) * bounds.height() > MaxTrackStampPixels) {
    PaintHistorie(c, P, pts, s);
    return;
  }
  TTrackKey key{{}, s.GPSHistorie_ShowLine, s.GPSHistorie_ShowPoints, s.GPSHistorie_LineColor,
                s.GPSHistorie_LineWidth, s.GPSHistorie_PointColor, s.GPSHistorie_PointColorFill,
                s.GPSHistorie_PointWidth, s.GPSHistorie_PointWidthLine, bounds.topLeft() - P};
  key.shape.reserve(pts.size());
  for (const QPoint &p : pts)
    key.shape.append(p - P);
  if (!(key == trkKey) || imgTrack.isNull()) {
    trkKey = key;
    imgTrack = StampImage(c, bounds.size(), QImage::Format_ARGB32_Premultiplied);
    imgTrack.fill(Qt::transparent);
    QPainter p(&imgTrack);
    p.setRenderHints(c.renderHints());
    const QPoint o = bounds.topLeft();
    QList<QPoint> local;
    local.reserve(pts.size());
    for (const QPoint &q : pts)
      local.append(q - o);
    PaintHistorie(p, P - o, local, s);
  }
  c.drawImage(bounds.topLeft(), imgTrack);
}

void TBravikMapElement_Einsatzmittel::Draw(TBravikMapPainter &Painter) {
  ResetDisplayBorder();
  const TBravikMapView &view = Painter.View;
  const TBravikMapDrawSettings &set = Painter.Settings;
  if (!bVisible || sRufname.isEmpty() || !IsInFoV(view))
    return;
  QPainter *c = &Painter.Canvas;
  const QPoint P = GetPositionSingle(view);
  const QPoint &alt = ptAlternateDisplayPosition;
  const bool atAlternate = alt.x() > 0 && alt.y() > 0 && oLayer &&
                           oLayer->ConnectionLineType() != altDeaktiviert;
  const QPoint B = atAlternate ? alt : P;
  const int Bx = B.x(), By = B.y();

  Painter.SaveCanvasSettings();
  const int w = std::max(CallSignWidth(c->font()), 80);
  iWidth = w + 16;
  const QPen thin(QBrush(Qt::black), 1, Qt::SolidLine);

  if (!atAlternate) {
    if (set.GPSPrecision_Show && dGPSPrecision >= set.GPSPrecision_LowerLimit &&
        dGPSPrecision > 0) {
      const int r = RoundToInt(dGPSPrecision / view.Resolution());
      c->setPen(QPen(QBrush(Qt::black), 1, Qt::DashLine));
      c->setBrush(Qt::NoBrush);
      c->drawEllipse(TBravikRect(P.x() - r, P.y() - r, P.x() + r, P.y() + r).OutlineRect());
    }
    if (set.GPSHeading_Show && dHeading >= 0 && dSpeed >= set.GPSSpeed_LowerLimit) {
      QPoint arrow[4] = {QPoint(0, 20), QPoint(-5, -10), QPoint(0, -5), QPoint(5, -10)};
      for (QPoint &a : arrow)
        a = RotatePoint(a, dHeading + 180) + P;
      c->setPen(thin);
      c->setBrush(QBrush(QColor(0x80, 0x80, 0x80), Qt::SolidPattern));
      c->drawPolygon(arrow, 4);
    }
  }

  if (TBravikGraphic *sign = SignGraphic(set)) {
    const int s = std::min(SizeTZ(), 80);
    iHeightTakZeichen = s;
    rectBorders = TBravikRect(Bx, By, Bx + iWidth, By - iHeight - s);
    const TBravikRect box(Bx + 1, By - iHeight - s + 2, Bx + iWidth - 1, By - iHeight - 1);
    DrawGraphicFitted(*c, box, SignImageFor(sign, box.Width(), box.Height()));
  } else {
    rectBorders = TBravikRect(Bx, By, Bx + iWidth, By - iHeight);
  }
  rectBorders = rectBorders.Normalized();

  DrawLabel(*c, Bx, By, !atAlternate);

  if (bShowHistorie && !arrHistorie.isEmpty())
    DrawHistorie(Painter, P);
  Painter.RestoreCanvasSettings();

  if (atAlternate) {
    c->setPen(QPen(QBrush(Qt::black), 3, Qt::SolidLine));
    c->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    const QPoint S = GetAnchorPoint(rectBorders, ancVerbindungslinie, 2);
    if (oLayer->ConnectionLineType() == altLinieWinkel) {
      const QPoint knee = GetAngledLineKnee(S, P);
      c->drawLine(S, knee);
      c->drawLine(knee, P);
    } else {
      c->drawLine(S, P);
    }
    DrawSmallCircle(*c, P, 3);
  }
}

