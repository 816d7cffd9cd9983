/*
 * Compiles the drawing notation into small postfix programs and turns them into SVG element lines.
 * Zeichnung splits a text at ";" and hands each piece to Element, which cuts off the trailing
 * modifiers and then sends point lists and path data to Daten and the fixed shapes to a TParser.
 * Every formula becomes a TAusdruck whose depth PruefeStapel checks against the stack of Wert.
 * Zeichne later evaluates each formula with the sizes of one sign and resolves fg, bg and tc
 * through Farbe.
 */
#include "OPX.TZ.Formel.h"

#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"
#include "OPX.TZ.Xml.h"

#include <QRegularExpression>
#include <array>
#include <charconv>
#include <cmath>

namespace TZFormel {

namespace {

// Opcodes of TOp::code. For opZahl the operand is the literal itself; for opVar it is a Var index
// stored as a double.
enum Op { opZahl, opVar, opAdd, opSub, opMul, opDiv, opNeg, opRund };
// The first six follow the letters "WHtbDE" in Faktor, so a letter's position in that string is
// its Var value. fh is matched separately.
enum Var { varW, varH, vart, varb, varD, varE, varfh };

// Size of the evaluation stack in Wert. PruefeStapel rejects a program as soon as its depth
// reaches this value, so no more than 31 slots are ever used.
constexpr int kStapel = 32;

[[noreturn]] void Fehler(const QString &text, const QString &grund) {
  throw EOPXError(QStringLiteral("Fehler in der Zeichenformel \"%1\": %2").arg(text, grund));
}

// Recursive descent over one formula; writes a postfix program.
class TParser {
public:
  // Reads s only from start up to ende, so Element can parse what follows its keyword without
  // copying the text. s is held by reference and must outlive the parser.
  TParser(const QString &s, int start, int ende) : s(s), pos(start), ende(ende) {}

  // The lowest precedence level, left-associative: "W-6-3" compiles to W 6 - 3 - and gives W-9.
  void Ausdruck(TAusdruck &a) {
    Term(a);
    for (;;) {
      Leer();
      if (Ist('+')) {
        ++pos;
        Term(a);
        Push(a, opAdd);
      } else if (Ist('-')) {
        ++pos;
        Term(a);
        Push(a, opSub);
      } else
        return;
    }
  }

  void Leer() {
    while (pos < ende && s[pos].isSpace())
      ++pos;
  }
  bool Ist(QChar c) const { return pos < ende && s[pos] == c; }
  void Erwarte(QChar c) {
    Leer();
    if (!Ist(c))
      Fehler(s, QStringLiteral("\"%1\" erwartet an Stelle %2").arg(c).arg(pos));
    ++pos;
  }
  // A keyword matches only if no letter follows it. The "r" in "r R((H-t)/2)-3" is accepted, but
  // "rx" would not be.
  bool Wort(const QString &w) {
    Leer();
    if (s.mid(pos, w.size()) == w && (pos + w.size() >= ende || !s[pos + w.size()].isLetter())) {
      pos += w.size();
      return true;
    }
    return false;
  }
  // Rejects anything left after a complete expression or element. For example, "W W" fails with
  // unerwartetes "W".
  void Ende() {
    Leer();
    if (pos != ende)
      Fehler(s, QStringLiteral("unerwartetes \"%1\"").arg(s.mid(pos, ende - pos)));
  }

  const QString &s;
  int pos;
  int ende;

private:
  static void Push(TAusdruck &a, int code, double zahl = 0) { a.prog.push_back({code, zahl}); }

  // The middle level: * and / bind tighter than + and -, and are applied from left to right, so
  // "W/2*3" is (W/2)*3.
  void Term(TAusdruck &a) {
    Faktor(a);
    for (;;) {
      Leer();
      if (Ist('*')) {
        ++pos;
        Faktor(a);
        Push(a, opMul);
      } else if (Ist('/')) {
        ++pos;
        Faktor(a);
        Push(a, opDiv);
      } else
        return;
    }
  }

  // Unary minus recurses into Faktor itself, so it binds tighter than * ("-W*2" is (-W)*2), and
  // "--W" is W.
  void Faktor(TAusdruck &a) {
    Leer();
    if (pos >= ende)
      Fehler(s, QStringLiteral("Ausdruck fehlt"));
    const QChar c = s[pos];
    if (c == '-') {
      ++pos;
      Faktor(a);
      Push(a, opNeg);
    } else if (c == '(') {
      ++pos;
      Ausdruck(a);
      Erwarte(')');
    } else if (c.isDigit()) {
      int start = pos;
      while (pos < ende && (s[pos].isDigit() || s[pos] == '.'))
        ++pos;
      bool ok = false;
      double v = s.mid(start, pos - start).toDouble(&ok);
      if (!ok)
        Fehler(s, QStringLiteral("ungültige Zahl"));
      Push(a, opZahl, v);
    } else if (c == 'R' && pos + 1 < ende && s[pos + 1] == '(') {
      pos += 2;
      Ausdruck(a);
      Erwarte(')');
      Push(a, opRund);
    } else if (s.mid(pos, 2) == QLatin1String("fh")) {
      pos += 2;
      Push(a, opVar, varfh);
    } else {
      static const QString namen = QStringLiteral("WHtbDE");
      int i = namen.indexOf(c);
      if (i < 0)
        Fehler(s, QStringLiteral("unbekanntes Zeichen \"%1\"").arg(c));
      ++pos;
      Push(a, opVar, i);
    }
  }
};

// Tracks the stack depth that Wert will reach, without evaluating anything. Literals and variables
// push, opNeg and opRund keep the depth, and every binary operator pops one. For "W-6" the depth
// runs 1, 2, 1.
void PruefeStapel(const TAusdruck &a, const QString &text) {
  int tiefe = 0;
  for (const auto &op : a.prog) {
    switch (op.code) {
    case opZahl:
    case opVar:
      ++tiefe;
      break;
    case opNeg:
    case opRund:
      break;
    default:
      --tiefe;
    }
    if (tiefe >= kStapel)
      Fehler(text, QStringLiteral("Ausdruck zu tief geschachtelt"));
  }
}

// Splits a text at the blanks; commas stay as pieces of their own.
struct TStueckRoh {
  QString text;
  bool trenner; // " " or ","
};

// H and V are not treated as commands. A lone "H" in path data is the height variable, as in "M 3
// H-b-3".
bool IstPfadBefehl(const QString &t) {
  return t.size() == 1 && QStringLiteral("MLCQAZ").contains(t[0]);
}

} // namespace

// Runs the postfix program on a fixed array; PruefeStapel has limited its depth. Example: "R(W/2)"
// with W=170 runs W, 2, /, R and gives 85. Division by zero yields infinity, which Zahl writes as
// "0".
double TAusdruck::Wert(const TMasse &m) const {
  std::array<double, kStapel> st;
  int sp = 0;
  for (const auto &op : prog) {
    switch (op.code) {
    case opZahl:
      st[sp++] = op.zahl;
      break;
    case opVar: {
      double v = 0;
      switch (static_cast<int>(op.zahl)) {
      case varW: v = m.W; break;
      case varH: v = m.H; break;
      case vart: v = m.t; break;
      case varb: v = m.b; break;
      // Derived on every evaluation. For H=124, t=24 and b=0, D is 100 and E is 75.
      case varD: v = m.H - m.b - m.t; break;
      case varE: v = m.H - m.b - m.t - 25; break;
      case varfh: v = m.fh; break;
      }
      st[sp++] = v;
      break;
    }
    case opAdd: --sp; st[sp - 1] = st[sp - 1] + st[sp]; break;
    case opSub: --sp; st[sp - 1] = st[sp - 1] - st[sp]; break;
    case opMul: --sp; st[sp - 1] = st[sp - 1] * st[sp]; break;
    case opDiv: --sp; st[sp - 1] = st[sp - 1] / st[sp]; break;
    case opNeg: st[sp - 1] = -st[sp - 1]; break;
    case opRund: st[sp - 1] = BravikSys::RoundTiesEven(st[sp - 1]); break;
    }
  }
  return sp == 1 ? st[0] : 0;
}

// The whole text must be one formula. Ende rejects any rest.
TAusdruck Ausdruck(const QString &text) {
  TAusdruck a;
  TParser p(text, 0, text.size());
  p.Ausdruck(a);
  p.Ende();
  PruefeStapel(a, text);
  return a;
}

namespace {

// Unlike Ausdruck, this stops at the first character that cannot continue the expression. pos is
// left there so the caller can expect ",", ")" or a keyword.
TAusdruck Teil(TParser &p) {
  TAusdruck a;
  p.Ausdruck(a);
  PruefeStapel(a, p.s);
  return a;
}

// Appends x and then y to geo. A line therefore holds x1 y1 x2 y2, a rect x y w h, and a circle cx
// cy r.
void Punkt(TParser &p, TZeichnung::TElement &e) {
  p.Erwarte('(');
  e.geo.push_back(Teil(p));
  p.Erwarte(',');
  e.geo.push_back(Teil(p));
  p.Erwarte(')');
}

// Path data or a point list: blank-separated tokens, commas inside a token kept.
void Daten(const QString &text, TZeichnung::TElement &e) {
  // A formula here cannot contain a blank or a comma, because either one ends the piece. Example:
  // "R(W/2),t+3 W-3" gives geo [R(W/2), t+3, W-3] and daten [#0, ",", #1, " ", #2]. Runs of blanks
  // become a single blank.
  const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  for (int i = 0; i < tokens.size(); ++i) {
    if (i > 0)
      e.daten.push_back({QStringLiteral(" "), -1});
    const QStringList teile = tokens[i].split(QLatin1Char(','));
    for (int j = 0; j < teile.size(); ++j) {
      if (j > 0)
        e.daten.push_back({QStringLiteral(","), -1});
      const QString &t = teile[j];
      // A doubled or trailing comma leaves an empty piece. Its comma is kept as a literal, but no
      // formula is compiled.
      if (t.isEmpty())
        continue;
      if (e.art == TZeichnung::TElement::artPath && IstPfadBefehl(t)) {
        e.daten.push_back({t, -1});
        continue;
      }
      e.geo.push_back(Ausdruck(t));
      e.daten.push_back({QString(), static_cast<int>(e.geo.size()) - 1});
    }
  }
}

TZeichnung::TElement Element(const QString &roh) {
  using E = TZeichnung::TElement;
  // The modifiers begin at the first comma followed by a modifier keyword and whitespace, or by wN
  // ending at a comma or at the end. Commas inside points do not qualify, so "line (3, 0)-(3, H),
  // stroke #000001, w8" splits just before ", stroke".
  static const QRegularExpression reMod(
      QStringLiteral(",\\s*(?=(fill|stroke|joins|id|corners)\\s|w\\d+\\s*(,|$))"));
  QString text = roh.trimmed();
  QString mods;
  QRegularExpressionMatch m = reMod.match(text);
  if (m.hasMatch()) {
    mods = text.mid(m.capturedStart());
    text = text.left(m.capturedStart()).trimmed();
  }
  E e;
  const int blank = text.indexOf(QLatin1Char(' '));
  const QString art = blank < 0 ? text : text.left(blank);
  const QString rest = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
  if (art == QLatin1String("path") || art == QLatin1String("polygon") || art == QLatin1String("polyline")) {
    e.art = art == QLatin1String("path") ? E::artPath
            : art == QLatin1String("polygon") ? E::artPolygon
                                              : E::artPolyline;
    // Quoted data becomes one literal piece with no formulas.
    if (rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')) && rest.size() >= 2)
      e.daten.push_back({rest.mid(1, rest.size() - 2), -1});
    else
      Daten(rest, e);
  } else {
    TParser p(text, art.size(), text.size());
    if (art == QLatin1String("line")) {
      e.art = E::artLine;
      Punkt(p, e);
      p.Erwarte('-');
      Punkt(p, e);
    } else if (art == QLatin1String("rect")) {
      e.art = E::artRect;
      if (!p.Wort(QStringLiteral("at")))
        Fehler(text, QStringLiteral("\"at\" erwartet"));
      Punkt(p, e);
      if (!p.Wort(QStringLiteral("size")))
        Fehler(text, QStringLiteral("\"size\" erwartet"));
      e.geo.push_back(Teil(p));
      if (!p.Wort(QStringLiteral("by")))
        Fehler(text, QStringLiteral("\"by\" erwartet"));
      e.geo.push_back(Teil(p));
    } else if (art == QLatin1String("circle") || art == QLatin1String("ellipse")) {
      e.art = art == QLatin1String("circle") ? E::artCircle : E::artEllipse;
      Punkt(p, e);
      if (!p.Wort(QStringLiteral("r")))
        Fehler(text, QStringLiteral("\"r\" erwartet"));
      e.geo.push_back(Teil(p));
      if (e.art == E::artEllipse) {
        p.Erwarte(',');
        e.geo.push_back(Teil(p));
      }
    } else
      Fehler(text, QStringLiteral("unbekanntes Element \"%1\"").arg(art));
    p.Ende();
  }
  // Each modifier is split into name and value at its first blank. A repeated modifier keeps its
  // last value. "w8" sets breite to 8; "wx" fails toInt.
  for (const QString &mRoh : mods.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString mod = mRoh.trimmed();
    const int b = mod.indexOf(QLatin1Char(' '));
    const QString name = b < 0 ? mod : mod.left(b);
    const QString wert = b < 0 ? QString() : mod.mid(b + 1).trimmed();
    if (name == QLatin1String("fill"))
      e.fill = wert;
    else if (name == QLatin1String("stroke"))
      e.stroke = wert;
    else if (name == QLatin1String("joins"))
      e.joins = wert;
    else if (name == QLatin1String("id"))
      e.id = wert;
    else if (name == QLatin1String("corners"))
      e.corners = wert;
    else if (name.size() > 1 && name[0] == 'w') {
      bool ok = false;
      e.breite = name.mid(1).toInt(&ok);
      if (!ok)
        Fehler(roh, QStringLiteral("ungültige Linienbreite"));
    } else
      Fehler(roh, QStringLiteral("unbekannte Angabe \"%1\"").arg(mod));
  }
  return e;
}

// Returns a reference either into f or to wert itself.
const QString &Farbe(const QString &wert, const TFarben &f) {
  if (wert == QLatin1String("fg"))
    return f.fg;
  if (wert == QLatin1String("bg"))
    return f.bg;
  if (wert == QLatin1String("tc"))
    return f.tc;
  return wert;
}

void Attr(QString &z, const char *name, const QString &wert) {
  z += QLatin1Char(' ');
  z += QLatin1String(name);
  z += QLatin1String("=\"");
  z += wert;
  z += QLatin1Char('"');
}

// A number as the generator writes it: integers without decimals.
QString Zahl(double v) {
  // Examples: 85.0 gives "85", 2.5 gives "2.5", and 1.0/3 gives "0.333333333333". The 1e15 bound
  // keeps the cast to qint64 in range.
  if (!std::isfinite(v))
    return QStringLiteral("0");
  if (v == std::trunc(v) && std::fabs(v) < 1e15)
    return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 12);
}

// A number straight into the line, without a temporary string.
void ZahlAn(QString &z, double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    // 24 characters hold any long long, sign included.
    char puffer[24];
    const auto r = std::to_chars(puffer, puffer + sizeof puffer, static_cast<long long>(v));
    z += QLatin1String(puffer, r.ptr - puffer);
  } else
    z += Zahl(v);
}

void Attr(QString &z, const char *name, double wert) {
  z += QLatin1Char(' ');
  z += QLatin1String(name);
  z += QLatin1String("=\"");
  ZahlAn(z, wert);
  z += QLatin1Char('"');
}

} // namespace

TZeichnung Zeichnung(const QString &text) {
  TZeichnung z;
  // Empty and blank pieces are skipped, so a trailing ";" is allowed. Because the split comes
  // first, quoted path data cannot contain ";".
  for (const QString &teil : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (teil.trimmed().isEmpty())
      continue;
    z.elemente.push_back(Element(teil));
  }
  return z;
}

// The attribute order is fixed: geometry, stroke, fill, stroke-width, then stroke-linejoin and id
// when set. Example: "line (3, 0)-(3, H), stroke #000001, w8" with H=100 writes <line x1="3"
// y1="0" x2="3" y2="100" stroke="#000001" fill="none" stroke-width="8" />.
void TZeichnung::Zeichne(const TMasse &m, const TFarben &f, QStringList &svg) const {
  using E = TElement;
  for (const E &e : elemente) {
    QString z;
    z.reserve(160);
    auto g = [&](int i) { return e.geo[i].Wert(m); };
    switch (e.art) {
    case E::artLine:
      z += QLatin1String("<line");
      Attr(z, "x1", g(0));
      Attr(z, "y1", g(1));
      Attr(z, "x2", g(2));
      Attr(z, "y2", g(3));
      break;
    case E::artRect:
      z += QLatin1String("<rect");
      Attr(z, "x", g(0));
      Attr(z, "y", g(1));
      Attr(z, "width", g(2));
      Attr(z, "height", g(3));
      if (!e.corners.isEmpty()) {
        // The corners text is written as it stands for both radii.
        Attr(z, "rx", e.corners);
        Attr(z, "ry", e.corners);
      }
      break;
    case E::artCircle:
      z += QLatin1String("<circle");
      Attr(z, "cx", g(0));
      Attr(z, "cy", g(1));
      Attr(z, "r", g(2));
      break;
    case E::artEllipse:
      z += QLatin1String("<ellipse");
      Attr(z, "cx", g(0));
      Attr(z, "cy", g(1));
      Attr(z, "rx", g(2));
      Attr(z, "ry", g(3));
      break;
    case E::artPath:
    case E::artPolygon:
    case E::artPolyline: {
      QString d;
      d.reserve(64);
      for (const auto &s : e.daten) {
        if (s.ausdruck < 0)
          d += s.text;
        else
          ZahlAn(d, e.geo[s.ausdruck].Wert(m));
      }
      if (e.art == E::artPath) {
        z += QLatin1String("<path");
        Attr(z, "d", d);
      } else {
        z += e.art == E::artPolygon ? QLatin1String("<polygon") : QLatin1String("<polyline");
        Attr(z, "points", d);
      }
      break;
    }
    }
    // Only the colours are escaped. joins, id and corners are written as they stand.
    Attr(z, "stroke", TZXmlEscape(Farbe(e.stroke, f)));
    Attr(z, "fill", TZXmlEscape(Farbe(e.fill, f)));
    Attr(z, "stroke-width", static_cast<double>(e.breite));
    if (!e.joins.isEmpty())
      Attr(z, "stroke-linejoin", e.joins);
    if (!e.id.isEmpty())
      Attr(z, "id", e.id);
    z += QLatin1String(" />");
    svg.append(z);
  }
}

} // namespace TZFormel
