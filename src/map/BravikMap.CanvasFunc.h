#pragma once
// Stateless drawing and screen-geometry helpers shared by the map control, its element types
// and printing/export. Points and rectangles are integer window pixels, y growing downward.
// Drawing goes to a QPainter with its current pen, brush and font. GUI thread only for the
// drawing functions (fonts); the geometry functions run anywhere.
#include "BravikMap.Types.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <algorithm>
#include <memory>

class QPainter;

// A rectangle as (left, top, right, bottom) with the right and bottom edges outside, as the
// element borders and text boxes are kept. May be unnormalised (a line's border is).
struct TBravikRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TBravikRect() = default;
  constexpr TBravikRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  TBravikRect Normalized() const;
  // Left and top edges inside, right and bottom edges outside.
  bool Contains(const QPoint &p) const {
    return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom;
  }
  QRect ToQRect() const { return QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)); }
  // The rectangle to give QPainter's drawRect/drawEllipse so that a one-pixel outline covers
  // exactly Left ... Right - 1 and Top ... Bottom - 1 (the outline adds one pixel).
  QRect OutlineRect() const {
    const TBravikRect n = Normalized();
    return QRect(n.Left, n.Top, std::max(n.Width() - 1, 0), std::max(n.Height() - 1, 0));
  }
  bool operator==(const TBravikRect &) const = default;
};

// Text alignment of DrawTextBox and AdjustTextOrigin.
enum TTextAlignment { taCenterText = 0, taLeftText = 1, taRightText = 2 };

// Moves a drawing origin so that a box of w x h ends up at the anchor.
void AdjustTextOrigin(int &x, int &y, int w, int h, TAnchor anchor, int alignment);

// How text output draws its letters when not in the pen colour: in a text colour, each line on
// its background (a clear brush: none), as the platform's text output does.
struct TTextLook {
  QColor Color;
  QBrush Background;
};

// One or more lines of text (the two characters backslash and "n" break a line) at an anchored
// point; returns the box (text plus a margin of pen width + 1), drawn only when framed. The
// letters are drawn with the pen, or as look says.
TBravikRect DrawTextBox(QPainter &canvas, const QPoint &point, const QString &text, TAnchor anchor,
                        int alignment, bool framed, const TTextLook *look = nullptr);
TBravikRect DrawTextBox(QPainter &canvas, int x, int y, const QString &text, TAnchor anchor,
                        int alignment, bool framed, const TTextLook *look = nullptr);

// A picture from a file by its extension (.png, .jpg, .ico, .bmp); null for a missing file or
// another extension. A relative path is taken against appDir. A file that exists but does not
// decode raises EOPXError.
QImage LoadImageFromFile(const QString &path, const QString &appDir);
// True for an absolute path in the forms the map's files are written with ("C:\..." or
// "\\server\share\..."), or an absolute path of this platform.
bool IsAbsoluteImagePath(const QString &path);

TBravikRect DrawGraphicAnchored(QPainter &canvas, const QPoint &point, const QImage &graphic,
                                TAnchor anchor);
void DrawGraphicFitted(QPainter &canvas, const TBravikRect &rect, const QImage &graphic);
void DrawGraphicFitted(QPainter &canvas, int left, int top, int width, int height,
                       const QImage &graphic);
// The rectangle a picture of size gw x gh scaled to `width` takes, centred on the point.
TBravikRect ScaledGraphicRect(const QPoint &point, int gw, int gh, int width);
TBravikRect DrawGraphicScaled(QPainter &canvas, const QPoint &point, const QImage &graphic,
                              int width);
// Writes the picture in the format of the file extension (.bmp, .png, .jpg/.jpeg, .tif/.tiff);
// raises EOPXError for any other extension or when writing fails.
void SaveGraphicToFile(const QImage &graphic, const QString &fileName);

QPoint ScalePoint(const QPoint &p, double k);
// Rotated about (0, 0) by angle degrees; with y downward a positive angle turns clockwise.
QPoint RotatePoint(const QPoint &p, double angle);
// Inside the ellipse inscribed in the rectangle; false when it has no width or height.
bool PointInEllipse(const TBravikRect &rect, const QPoint &p);
// Crossing count of a ray toward growing x; vertices and some edges count as inside.
bool PointInPolygon(const QList<QPoint> &points, const QPoint &p);
TAnchor GetDirection(const QPoint &p1, const QPoint &p2);
QPoint GetAnchorPoint(const TBravikRect &rect, TAnchor anchor, int distance);
// Bend point of an angled connection line from p1 to p2 (45 degree leg at p2).
QPoint GetAngledLineKnee(const QPoint &p1, const QPoint &p2);
