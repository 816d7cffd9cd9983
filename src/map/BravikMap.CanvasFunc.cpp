/*
 * Painter helpers for the map: anchored and framed text boxes, image loading and saving, fitted
 * and scaled image drawing, point transforms, hit tests, and the direction and anchor math for
 * connection lines. Text and images share AdjustTextOrigin, which turns an anchor point into a
 * top-left origin. The drawing functions return the TBravikRect they covered, whose right and
 * bottom edges lie outside the drawn pixels. An image file with an unlisted suffix, or a path that
 * is not a file, loads as a null QImage. A read or write failure raises EOPXError.
 */
#include "BravikMap.CanvasFunc.h"

#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

using BravikSys::RoundToInt;

// Swaps the corners so that Left <= Right and Top <= Bottom, e.g. (10, 20, 5, 8) becomes (5, 8,
// 10, 20).
TBravikRect TBravikRect::Normalized() const {
  return TBravikRect(std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                     std::max(Top, Bottom));
}

// Shifts (x, y) from the anchor point to the box's top left: vertically by the anchor, then
// horizontally by the anchor and by the alignment. ancWest with taCenterText, w = 40, h = 10 and
// point (100, 50) gives y = 45 and x = 140 - 20 = 120. Alignments other than centre and left add
// no second shift.
void AdjustTextOrigin(int &x, int &y, int w, int h, TAnchor anchor, int alignment) {
  switch (anchor) {
  case ancSouth:
  case ancSouthEast:
  case ancSouthWest:
    y -= h;
    break;
  case ancCenter:
  case ancEast:
  case ancWest:
    y -= RoundToInt(h / 2.0);
    break;
  default:
    break;
  }
  switch (anchor) {
  case ancWest:
  case ancSouthWest:
  case ancNorthWest:
    x += w;
    break;
  case ancEast:
  case ancNorthEast:
  case ancSouthEast:
    x -= w;
    break;
  default:
    break;
  }
  if (alignment == taCenterText)
    x -= RoundToInt(w / 2.0);
  else if (alignment == taLeftText)
    x -= w;
}

namespace {

// NoPen takes no room; a pen of width 0 still draws one pixel, so it counts as 1.
int PenWidth(const QPainter &canvas) {
  return canvas.pen().style() == Qt::NoPen ? 0 : std::max(canvas.pen().width(), 1);
}

// Rectangle with outline as the box semantics have it: right and bottom edges outside.
void FrameBox(QPainter &canvas, const TBravikRect &r) {
  // Empty or inverted boxes draw nothing.
  if (r.Width() <= 0 || r.Height() <= 0)
    return;
  const int pw = PenWidth(canvas);
  if (pw <= 1) {
    canvas.drawRect(r.OutlineRect());
    return;
  }
  // A wide pen is centred on the outline; keep it inside the box.
  const double inset = pw / 2.0;
  // For pw = 4 on a box from 0 to 20 this draws (2, 2, 16, 16), and the pen's half-width of 2
  // reaches back to 0 and 20.
  canvas.drawRect(QRectF(r.Left + inset, r.Top + inset, r.Width() - pw, r.Height() - pw));
}

void DrawTextAt(QPainter &canvas, const QFontMetrics &fm, int x, int y, const QString &text,
                const TTextLook *look) {
  if (!look) {
    // y is the top of the line while drawText takes the baseline, hence the ascent.
    canvas.drawText(x, y + fm.ascent(), text);
    return;
  }
  // The background covers the text's advance times the line height, before the text goes on top.
  if (look->Background.style() != Qt::NoBrush)
    canvas.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), look->Background.color());
  // The caller's pen is restored so that frames and later drawing keep it.
  const QPen pen = canvas.pen();
  canvas.setPen(look->Color);
  canvas.drawText(x, y + fm.ascent(), text);
  canvas.setPen(pen);
}

} // namespace

TBravikRect DrawTextBox(QPainter &canvas, const QPoint &point, const QString &text, TAnchor anchor,
                        int alignment, bool framed, const TTextLook *look) {
  return DrawTextBox(canvas, point.x(), point.y(), text, anchor, alignment, framed, look);
}

TBravikRect DrawTextBox(QPainter &canvas, int x, int y, const QString &text, TAnchor anchor,
                        int alignment, bool framed, const TTextLook *look) {
  const QFontMetrics fm(canvas.font());
  // Gap between text and frame: the pen width plus one pixel.
  const int m = PenWidth(canvas) + 1;
  // Splits on the two-character sequence backslash-n in the text, not on a newline character.
  if (text.contains(QLatin1String("\\n"))) {
    const QStringList lines = text.split(QLatin1String("\\n"));
    const int lineH = fm.height();
    // Lines stack with one pixel between them: 3 lines of height 15 give 3*16 - 1 = 47.
    const int totalH = int(lines.size()) * (lineH + 1) - 1;
    int maxW = 0;
    QList<int> widths;
    for (const QString &l : lines) {
      widths.append(fm.horizontalAdvance(l));
      maxW = std::max(maxW, widths.last());
    }
    AdjustTextOrigin(x, y, maxW, totalH, anchor, alignment);
    const TBravikRect box(x - m, y - m, x + maxW + m + 1, y + totalH + m + 1);
    if (framed)
      FrameBox(canvas, box);
    for (int k = 0; k < lines.size(); ++k) {
      int lx = x;
      // Each line is aligned inside the block's widest width; left alignment keeps lx = x.
      if (alignment == taCenterText)
        lx = x + RoundToInt((maxW - widths[k]) / 2.0);
      else if (alignment == taRightText)
        lx = x + maxW - widths[k];
      DrawTextAt(canvas, fm, lx, y + k * (lineH + 1) - 1, lines[k], look);
    }
    return box;
  }
  const int h = fm.height(), w = fm.horizontalAdvance(text);
  AdjustTextOrigin(x, y, w, h, anchor, alignment);
  const TBravikRect box(x - m, y - m, x + w + m + 1, y + h + m + 1);
  if (framed)
    FrameBox(canvas, box);
  DrawTextAt(canvas, fm, x, y, text, look);
  return box;
}

// Drive paths like "C:\..." and UNC paths starting with two backslashes count as absolute on any
// platform.
bool IsAbsoluteImagePath(const QString &path) {
  return path.mid(1, 2) == QLatin1String(":\\") || path.startsWith(QLatin1String("\\\\")) ||
         QDir::isAbsolutePath(path);
}

QImage LoadImageFromFile(const QString &path, const QString &appDir) {
  QString full = path;
  // Relative paths resolve against appDir, with backslashes turned into slashes first.
  if (!IsAbsoluteImagePath(path))
    full = QDir(appDir).filePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
  const QString ext = QFileInfo(full).suffix().toLower();
  // Only these four suffixes load; any other suffix returns a null image without an error.
  static const QHash<QString, const char *> formats{
      {QStringLiteral("png"), "PNG"}, {QStringLiteral("jpg"), "JPEG"},
      {QStringLiteral("ico"), "ICO"}, {QStringLiteral("bmp"), "BMP"}};
  const auto fmt = formats.constFind(ext);
  if (fmt == formats.constEnd() || !QFileInfo(full).isFile())
    return QImage();
  QImageReader reader(full, *fmt);
  QImage img = reader.read();
  // A listed suffix on an existing file that still cannot be decoded raises an error instead.
  if (img.isNull())
    throw EOPXError(QStringLiteral("Bilddatei %1 konnte nicht gelesen werden: %2")
                        .arg(full, reader.errorString()));
  return img;
}

TBravikRect DrawGraphicAnchored(QPainter &canvas, const QPoint &point, const QImage &graphic,
                                TAnchor anchor) {
  int x = point.x(), y = point.y();
  const int gw = graphic.width(), gh = graphic.height();
  // taCenterText centres the image horizontally on the anchor; with ancCenter, a 20x10 image at
  // (100, 100) starts at (90, 95).
  AdjustTextOrigin(x, y, gw, gh, anchor, taCenterText);
  canvas.drawImage(x, y, graphic);
  return TBravikRect(x, y, x + gw, y + gh);
}

void DrawGraphicFitted(QPainter &canvas, int left, int top, int width, int height,
                       const QImage &graphic) {
  const int gw = graphic.width(), gh = graphic.height();
  if (gw <= 0 || gh <= 0 || width <= 0 || height <= 0)
    return;
  // An image that fits is drawn at its own size, centred in the area.
  if (width >= gw && height >= gh) {
    canvas.drawImage(left + RoundToInt((width - gw) / 2.0), top + RoundToInt((height - gh) / 2.0),
                     graphic);
    return;
  }
  // Otherwise it is shrunk by the larger ratio, keeping its aspect: 200x100 into 100x100 gives s =
  // 2 and a 100x50 image starting 25 below top.
  const double s = std::max(double(gw) / width, double(gh) / height);
  const int nw = RoundToInt(gw / s), nh = RoundToInt(gh / s);
  canvas.drawImage(QRect(left + RoundToInt((width - nw) / 2.0), top + RoundToInt((height - nh) / 2.0),
                         nw, nh),
                   graphic);
}

void DrawGraphicFitted(QPainter &canvas, const TBravikRect &rect, const QImage &graphic) {
  DrawGraphicFitted(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), graphic);
}

TBravikRect ScaledGraphicRect(const QPoint &point, int gw, int gh, int width) {
  // Height follows the aspect; gw <= 0 gives height 0.
  const int h = gw > 0 ? RoundToInt(double(width) * gh / gw) : 0;
  const int x = point.x(), y = point.y();
  // Width 20 for a 40x30 image gives h = 15, hw = 10 and hh = 8; at (100, 100) the rect is (90,
  // 92, 110, 108), one row taller than h.
  const int hw = RoundToInt(width / 2.0), hh = RoundToInt((h + 1) / 2.0);
  return TBravikRect(x - hw, y - hh, x + width - hw, y + h - hh + 1);
}

TBravikRect DrawGraphicScaled(QPainter &canvas, const QPoint &point, const QImage &graphic,
                              int width) {
  const TBravikRect r = ScaledGraphicRect(point, graphic.width(), graphic.height(), width);
  if (r.Width() > 0 && r.Height() > 0)
    canvas.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), graphic);
  return r;
}

void SaveGraphicToFile(const QImage &graphic, const QString &fileName) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  const char *fmt = nullptr;
  // jpeg and tif are accepted for saving, though loading does not list them.
  if (ext == QLatin1String("bmp"))
    fmt = "BMP";
  else if (ext == QLatin1String("png"))
    fmt = "PNG";
  else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
    fmt = "JPEG";
  else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
    fmt = "TIFF";
  // Unlisted suffixes fail before anything is written.
  if (!fmt)
    throw EOPXError(QStringLiteral("Unbekanntes Dateiformat. Es werden zur Zeit nur BMP, PNG, JPE, "
                                   "JPEG, TIF und TIFF unterstützt."));
  QImageWriter writer(fileName, fmt);
  if (!writer.write(graphic))
    throw EOPXError(QStringLiteral("Bild %1 konnte nicht gespeichert werden: %2")
                        .arg(fileName, writer.errorString()));
}

// int() truncates toward zero, so (-3, 5) scaled by 0.5 gives (-1, 2).
QPoint ScalePoint(const QPoint &p, double k) {
  // Integer points: the scaled values are truncated to whole pixels.
  return QPoint(int(p.x() * k), int(p.y() * k));
}

QPoint RotatePoint(const QPoint &p, double angle) {
  // Degrees to radians; the rotation is about (0, 0).
  const double a = angle * 0.017453292519943295;
  const double c = std::cos(a), s = std::sin(a);
  return QPoint(RoundToInt(p.x() * c - p.y() * s), RoundToInt(p.x() * s + p.y() * c));
}

bool PointInEllipse(const TBravikRect &rect, const QPoint &p) {
  // Either corner order works; an ellipse with no width or height contains nothing.
  const int w = std::abs(rect.Right - rect.Left), h = std::abs(rect.Top - rect.Bottom);
  if (w == 0 || h == 0)
    return false;
  const double cx = std::min(rect.Left, rect.Right) + RoundToInt(w / 2.0);
  const double cy = std::min(rect.Top, rect.Bottom) + RoundToInt(h / 2.0);
  // Offsets in units of the half axes, so the ellipse becomes the unit circle.
  const double dx = (p.x() - cx) / w * 2.0, dy = (p.y() - cy) / h * 2.0;
  return dx * dx + dy * dy <= 1.0;
}

// Ray casting toward +x, counting crossings. A point on a vertex, inside a horizontal edge running
// right to left, or inside a vertical edge running downward counts as inside.
bool PointInPolygon(const QList<QPoint> &points, const QPoint &p) {
  const qsizetype n = points.size();
  if (n == 0)
    return false;
  int count = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QPoint A = points[i];
    const QPoint B = points[(i + 1) % n];
    const QPoint C = points[(i + n - 1) % n];
    if (p == A)
      return true;
    if (p.y() == A.y() && A.y() == B.y() && B.x() < p.x() && p.x() < A.x())
      return true;
    if (p.x() == A.x() && A.x() == B.x() && A.y() < p.y() && p.y() < B.y())
      return true;
    // The ray passes through vertex A: it counts once only when the neighbours C and B lie on
    // opposite sides, so a vertex that merely touches the ray adds nothing; continue keeps edge
    // A-B from being counted again.
    if (p.y() == A.y() && p.x() < A.x()) {
      if ((C.y() < p.y() && B.y() > p.y()) || (C.y() > p.y() && B.y() < p.y()))
        ++count;
      continue;
    }
    const bool between = (A.y() < p.y() && p.y() < B.y()) || (B.y() < p.y() && p.y() < A.y());
    if (!between)
      continue;
    // Edges spanning p's y entirely to the right of p are crossed.
    if (p.x() < A.x() && p.x() < B.x()) {
      ++count;
    } else if ((p.x() >= B.x() && p.x() < A.x()) || (p.x() >= A.x() && p.x() < B.x())) {
      // Compares inverse slopes to test whether the edge meets p's row at or right of p; the
      // comparison flips when the edge runs upward.
      const double edge = double(B.x() - A.x()) / (B.y() - A.y());
      const double point = double(p.x() - A.x()) / (p.y() - A.y());
      if ((A.y() < B.y() && edge >= point) || (A.y() > B.y() && point >= edge))
        ++count;
    }
  }
  // An odd number of crossings means inside.
  return count % 2 == 1;
}

TAnchor GetDirection(const QPoint &p1, const QPoint &p2) {
  const QPoint d = p2 - p1;
  double a;
  // Angle in degrees with y pointing down, so negative angles point north; equal points give 90,
  // i.e. ancSouth.
  if (d.x() != 0)
    a = std::atan2(double(d.y()), double(d.x())) * 180.0 / M_PI;
  else
    a = d.y() < 0 ? -90.0 : 90.0;
  // Only exact diagonals give corner anchors; -180 and 180 fall through to ancWest.
  if (a == -135.0)
    return ancNorthWest;
  if (a > -135.0 && a < -45.0)
    return ancNorth;
  if (a == -45.0)
    return ancNorthEast;
  if (a > -45.0 && a < 45.0)
    return ancEast;
  if (a == 45.0)
    return ancSouthEast;
  if (a > 45.0 && a < 135.0)
    return ancSouth;
  if (a == 135.0)
    return ancSouthWest;
  return ancWest;
}

QPoint GetAnchorPoint(const TBravikRect &rect, TAnchor anchor, int distance) {
  // Starts at the centre and moves out past the named sides by distance: rect (0, 0, 100, 40),
  // ancNorthEast and distance 5 give (105, -5).
  int x = (rect.Left + rect.Right) / 2, y = (rect.Top + rect.Bottom) / 2;
  switch (anchor) {
  case ancEast:
  case ancNorthEast:
  case ancSouthEast:
    x = rect.Right + distance;
    break;
  case ancWest:
  case ancSouthWest:
  case ancNorthWest:
    x = rect.Left - distance;
    break;
  default:
    break;
  }
  switch (anchor) {
  case ancNorth:
  case ancNorthEast:
  case ancNorthWest:
    y = rect.Top - distance;
    break;
  case ancSouth:
  case ancSouthEast:
  case ancSouthWest:
    y = rect.Bottom + distance;
    break;
  default:
    break;
  }
  return QPoint(x, y);
}

QPoint GetAngledLineKnee(const QPoint &p1, const QPoint &p2) {
  const int dx = std::abs(p2.x() - p1.x()), dy = std::abs(p2.y() - p1.y());
  // The knee splits the line into a straight leg and a 45-degree leg ending at p2. p1 (0, 0) to p2
  // (100, 30) runs east, giving a knee at (70, 0); p1 (0, 0) to p2 (20, -100) runs north, giving
  // (0, -80). Diagonal directions use the vertical leg.
  switch (GetDirection(p1, p2)) {
  case ancEast:
    return QPoint(p2.x() - dy, p1.y());
  case ancWest:
    return QPoint(p2.x() + dy, p1.y());
  case ancNorth:
  case ancNorthEast:
  case ancNorthWest:
    return QPoint(p1.x(), p2.y() + dx);
  case ancSouth:
  case ancSouthEast:
  case ancSouthWest:
    return QPoint(p1.x(), p2.y() - dx);
  case ancCenter:
    break;
  }
  // GetDirection never returns ancCenter, so this is reached only for other anchor values.
  return p2;
}
