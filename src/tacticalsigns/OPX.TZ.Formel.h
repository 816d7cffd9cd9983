#pragma once
// The drawing notation of the sign catalogue: one text per mark or symbol, written the way the
// catalogue tables are written, turned into SVG element lines for a concrete sign.
//
// A text is a list of elements separated by ";". Each element is one of
//   line (x1, y1)-(x2, y2)
//   rect at (x, y) size w by h
//   circle (cx, cy) r r
//   ellipse (cx, cy) r rx, ry
//   path DATA          (SVG path data; each blank- or comma-separated piece that is not one of
//                       the commands M L C Q A Z is a formula)
//   path "DATA"        (path data copied as it stands)
//   polygon POINTS / polyline POINTS   (x,y pairs separated by blanks)
// followed by modifiers, each after a comma: "stroke C", "fill C", "wN" (stroke width),
// "joins J" (stroke line join), "id NAME", "corners N" (corner radii of a rectangle).
// C is fg, bg or tc (the sign's foreground, background and text colour) or a colour as it stands
// (red, white, none, #000001). Without modifiers an element is stroked with fg, unfilled, width 1.
//
// Formulas are integers and decimals, the variables W H t b D E fh, + - * / with the usual
// precedence from left to right, parentheses, unary minus and R(x), which rounds to the nearest
// integer with halves going to the even neighbour. Everything is computed in double precision.
#include <QString>
#include <QStringList>
#include <vector>

namespace TZFormel {

// The sizes of a sign at the moment a mark is drawn. D = H-b-t and E = D-25 are derived.
struct TMasse {
  double W = 0, H = 0, t = 0, b = 0, fh = 0;
};

// The colours a formula text refers to as fg, bg and tc.
struct TFarben {
  QString fg, bg, tc;
};

// A compiled formula (one arithmetic expression).
class TAusdruck {
public:
  double Wert(const TMasse &m) const;
  // Opcodes of the postfix program; public only so the compiler in the .cpp can fill it.
  struct TOp {
    int code;
    double zahl;
  };
  std::vector<TOp> prog;
};

// Compiles a single formula such as "R(W*0.8)". Throws EOPXError on a syntax error.
TAusdruck Ausdruck(const QString &text);

// A compiled drawing text.
class TZeichnung {
public:
  // Appends one SVG line per element to svg.
  void Zeichne(const TMasse &m, const TFarben &f, QStringList &svg) const;

  struct TElement {
    enum TArt { artLine, artRect, artCircle, artEllipse, artPath, artPolygon, artPolyline };
    TArt art = artLine;
    std::vector<TAusdruck> geo;
    // Path data and point lists: literal pieces (commands, blanks, commas, verbatim data) and
    // formulas (index into geo).
    struct TStueck {
      QString text;
      int ausdruck = -1;
    };
    std::vector<TStueck> daten;
    QString stroke = QStringLiteral("fg");
    QString fill = QStringLiteral("none");
    QString joins, id, corners;
    int breite = 1;
  };
  std::vector<TElement> elemente;
};

// Compiles a drawing text. Throws EOPXError naming the faulty piece on a syntax error.
TZeichnung Zeichnung(const QString &text);

} // namespace TZFormel
