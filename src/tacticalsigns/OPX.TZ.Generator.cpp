/*
 * Builds the SVG document of a tactical sign from its property string, and offers helpers to
 * encode, decode and render it. The constructor reads the string with ReadTZElement and fixes
 * width, height and the top and bottom offsets from the type, the unit size and the vehicle kind.
 * makeSVG then writes the header, the base shape for the type, and each attribute's text or mark
 * in attribute order. It finishes with the large icons, all evaluated through TZFormel with the
 * current sizes. The drawing tables are compiled once on first use. The facade wraps the string as
 * "OPXTZ_" plus Base64, renders it at size 100, and can turn it into a straight-alpha image.
 */
#include "OPX.TZ.Generator.h"

#include "BravikSys.Exceptions.h"
#include "BravikSys.IniFile.h"
#include "BravikSys.Rounding.h"
#include "OPX.TZ.Formel.h"
#include "OPX.TZ.Katalog.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <limits>
#include <vector>

using BravikSys::RoundTiesEven;

namespace {

// A number of the property string. Non-numeric values make the sign fail, as documented.
int Ganzzahl(const QString &name, const QString &wert) {
  // " 42 " gives 42, while "12.5" or an empty value throws.
  bool ok = false;
  const int v = wert.trimmed().toInt(&ok);
  if (!ok)
    throw EOPXError(QStringLiteral("Ungültiger Zahlenwert \"%1\" im Attribut \"%2\" des taktischen Zeichens")
                        .arg(wert, name));
  return v;
}

// Sizes stay within int even for absurd attribute values.
int Saettige(double v) {
  // NaN is the only value unequal to itself. Clamping before the cast avoids converting an
  // out-of-range double to int.
  if (!(v == v))
    return 0;
  if (v >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (v <= std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Halves go to the even neighbour: R(2.5) is 2, R(3.5) is 4 and R(-2.5) is -2.
int R(double v) { return Saettige(RoundTiesEven(v)); }

// Base shapes per sign type (compared exactly), in the drawing notation of OPX.TZ.Formel.h.
// "#000001" is the near-black that stands in for black.
const char *const kGrundformen[][2] = {
    {"einheit", "rect at (3, t+3) size W-6 by H-t-b-6, stroke #000001, fill bg, w7, id rechteck"},
    {"befehlsstelle",
     "rect at (3, t+3) size W-6 by H-t-b-6, stroke #000001, fill bg, w7, id befehlsstelle;"
     "line (3, 0)-(3, H), stroke #000001, w8"},
    {"kreis", "circle (R((H-t)/2), R(H/2)+t) r R((H-t)/2)-3, stroke #000001, fill bg, w5, id kreis"},
    {"massnahme", "path \"M3 97 L3 68  L60 3 L118 68 L118 97 Z\", stroke #000001, fill bg, w7, id massnahme2"},
    {"massnahme2", "path \"M0 97 L60 3 L118 97 Z\", stroke #000001, fill bg, w7, id massnahme"},
    {"gefahr",
     "line (0, 0)-(120, 100), stroke none, w1;"
     "path \"M8 4 L60 97 L112 4 Z\", stroke red, fill bg, w9"},
    {"gebäude",
     "path M 1 37 L R(W/2) 5 L W-1 37, stroke #000001, fill bg, w7, joins arcs, id gebaeude;"
     "rect at (3, t+2) size W-6 by H-t-b-6, stroke #000001, fill bg, w7"},
    {"container",
     "circle (10, R(H/7)+t) r 8, stroke #000001, w5;"
     "path M 13 H-b-3 L W-3 H-b-3 L W-3 t+3 Q R(W/2+6.5) t+35 13 t+3 L 13 H-b-1, stroke #000001, fill bg, w5, joins miter"},
    {"fahrzeug",
     "path M 3 H-b-3 L W-3 H-b-3 L W-3 t+3 Q R(W/2) t+35 3 t+3 Z, stroke #000001, fill bg, w8, joins miter, id fahrzeug"},
    {"hubschrauber",
     "line (R(W/2), R(H*0.35))-(R(W/2), H-15), w6;"
     "line (R(W*0.3), H-15)-(R(W*0.7), H-15), w6;"
     "ellipse (R(W*0.3), R(H*0.35)) r R(W*0.19), R(W/12), fill bg, w6;"
     "ellipse (R(W*0.7), R(H*0.35)) r R(W*0.19), R(W/12), fill bg, w6"},
    // the hull: lower half of an ellipse, drawn wide in the background colour, then outlined
    {"wasserfz",
     "path M 4 R(H*0.55) A R(H/2)-3 R(H*0.5) 0 0 0 W-4 R(H*0.55) Z, stroke bg, fill bg, w8, id fahrzeug_bg;"
     "path M 4 R(H*0.55) A R(H/2)-3 R(H*0.5) 0 0 0 W-4 R(H*0.55) Z, stroke fg, w3, id fahrzeug_bg"},
    {"person",
     "polygon R(W/2),t+3 W-3,R((H-t)/2)+t R(W/2),H-3 3,R((H-t)/2)+t, stroke fg, fill bg, w6, id person"},
    {"persontransport",
     "polygon R(W/2),t+12 W-12,R((H-t)/2)+t R(W/2),H-12 12,R((H-t)/2)+t, stroke #000001, fill bg, w6, id persontransport"},
    {"ellipse", "ellipse (R(W/2), R(H/2)) r R(W/2)-2, R(H/2)-2, stroke fg, fill bg, w5, id ellipse"},
    {"stelle", "circle (R(W/2), R(H/2)+6) r R(W/2)-6, stroke #000001, fill bg, w8"},
    {"stelledach",
     "circle (R(W/2), R(H/2)+6) r R(W/2)-7, stroke #000001, fill bg, w8;"
     "path M 2 32 L R(W/2) 5 L W-2 32, stroke #000001, w8"},
    {"iconBrand", "rect at (5, t+5) size W-10 by H-t-b-10, stroke fg, fill bg, w14, id iconBrand"},
    {"iconKreis", "circle (R((H-t)/2), R(H/2)+t) r R((H-t)/2)-3, stroke fg, fill bg, w7, id iconKreis"},
    {"iconRettung", "rect at (3, t+3) size W-6 by H-t-b-6, stroke fg, fill bg, w7, corners 0, id iconRettung"},
    {"iconRettungKreis", "circle (R((H-t)/2), R(H/2)+t) r R((H-t)/2)-3, stroke fg, fill bg, w7, id iconKreis"},
    {"iconHaus",
     "line (0, 0)-(120, 100), stroke none, w1;"
     "path \"M8 4 L60 97 L112 4 Z\", stroke fg, fill fg, w9;"
     "circle (R((H-t)/2), R(H/2)+t) r R((H-t)/2)-3, stroke fg, fill bg, w5, id iconKreis;"
     "rect at (R(2*H/5), R(H/8)+t+3) size R(H/5) by H-6-2*R(H/8), stroke tc, fill tc, w7, id iconBarV"},
};

// The rescue cross of "iconRettung" and "iconRettungKreis" (left out when "text_huge" is set).
const char *const kKreuz =
    "rect at (R(2*H/5), R(H/8)+t+3) size R(H/5) by H-6-2*R(H/8), stroke tc, fill tc, w1;"
    "rect at (R(H/8)+3, R(2*H/5)+t) size H-6-R(2*H/8) by R(H/5), stroke tc, fill tc, w1";
const char *const kKreuzMitIds =
    "rect at (R(2*H/5), R(H/8)+t+3) size R(H/5) by H-6-2*R(H/8), stroke tc, fill tc, w1, id iconBarV;"
    "rect at (R(H/8)+3, R(2*H/5)+t) size H-6-R(2*H/8) by R(H/5), stroke tc, fill tc, w1, id iconBarH";

// Vehicle-kind marks ("fztyp"): wheels of radius 9 at height H-14, or a track.
const char *const kFzTyp[][2] = {
    {"land",
     "circle (23, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (W-23, H-14) r 9, stroke #000001, fill white, w5"},
    {"gelände",
     "circle (23, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (W-23, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (R(W/2), H-14) r 9, stroke #000001, fill white, w5"},
    {"schiene",
     "circle (23, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (W-23, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (50, H-14) r 9, stroke #000001, fill white, w5;"
     "circle (W-50, H-14) r 9, stroke #000001, fill white, w5"},
    {"kette", "rect at (10, H-25) size W-20 by 19, stroke #000001, fill white, w3"},
};

// Unit-size marks ("einheitstyp") above the base shape: dots of radius 10 at height 12, bars
// 6 by 20 at y 1; the centre is R(W/2).
#define TZ_PUNKT(x, y) "circle (" x ", " y ") r 10, stroke #000001, fill #000001, w3"
// w0 gives the bars a stroke width of 0, so only their fill shows.
#define TZ_BALKEN(x) "rect at (" x ", 1) size 6 by 20, stroke #000001, fill #000001, w0"
// With W=170 the centre is R(85)=85, so "gruppe" puts its dots at 65 and 105.
const char *const kEinheitTyp[][2] = {
    {"trupp", TZ_PUNKT("R(W/2)", "12")},
    {"gruppe", TZ_PUNKT("R(W/2)-20", "12") ";" TZ_PUNKT("R(W/2)+20", "12")},
    {"zug", TZ_PUNKT("R(W/2)", "12") ";" TZ_PUNKT("R(W/2)-40", "12") ";" TZ_PUNKT("R(W/2)+40", "12")},
    {"staffel", TZ_PUNKT("R(W/2)", "12") ";" TZ_PUNKT("R(W/2)", "35")},
    {"verband1", TZ_BALKEN("R(W/2)-3")},
    {"verband2", TZ_BALKEN("R(W/2)-5") ";" TZ_BALKEN("R(W/2)+5")},
    {"verband3", TZ_BALKEN("R(W/2)-12") ";" TZ_BALKEN("R(W/2)-3") ";" TZ_BALKEN("R(W/2)+6")},
};
#undef TZ_PUNKT
#undef TZ_BALKEN

// Text slots: anchor, x, factor of the height inside the shape, font size.
struct TTextSlot {
  const char *name;
  const char *anchor;
  const char *x;
  // faktor scales the inner height: y = R(faktor*(H-t-b)) + t.
  double faktor;
  const char *groesse;
};
// Looked up by exact attribute name. x and the size are formulas, evaluated with the sizes that
// apply when the attribute is met.
const TTextSlot kTextSlots[] = {
    {"text", "middle", "R(W/2)", 0.7, "fh"},
    {"text_huge", "middle", "R(W/2)", 0.81, "R(H*0.87)"},
    {"text_person", "middle", "R(W/2)", 0.58, "R(fh*0.4)"},
    {"text_stelle", "middle", "R(W/2)", 0.61, "R(fh*0.52)"},
    {"text_high", "middle", "R(W/2)", 0.6, "fh"},
    {"text_fzg", "middle", "R(W/2)", 0.82, "fh"},
    {"text_traeger", "middle", "R(W*0.8)", 0.9, "R(fh*0.4)"},
    {"text_funktion", "start", "R(W*0.05)", 0.26, "R(fh*0.4)"},
    {"text_funktion_fzg", "start", "R(W*0.05)", 0.46, "R(fh*0.4)"},
    {"text_dekon", "middle", "R(W/2)+2", 0.9, "R(fh*0.45)"},
    {"text_tesi", "middle", "R(W/2)+2", 0.27, "R(fh*0.45)"},
    {"text_wasserfz", "middle", "R(W/2)+2", 0.82, "R(fh*0.5)"},
    {"text_rufname", "left", "R(W*0.05)", 0.87, "R(fh*0.35)"},
    {"text_container", "left", "R(W*0.1)", 0.87, "R(fh*0.35)"},
    {"text_gefahr", "middle", "R(W*0.5)", 0.34, "R(fh*0.45)"},
};

struct TKompilierterSlot {
  QString anchor;
  TZFormel::TAusdruck x, groesse;
  double faktor;
};

// Filling the tables compiles every entry, so a syntax error in any table throws EOPXError from
// the first call of Tabellen().
struct TTabellen {
  QHash<QString, TZFormel::TZeichnung> grundformen, fztyp, einheittyp;
  TZFormel::TZeichnung kreuz, kreuzMitIds;
  QHash<QString, TKompilierterSlot> texte;
  TZFormel::TAusdruck gefahrTypX;

  // QHash::insert replaces an existing key, so a name that appears twice keeps its later drawing.
  TTabellen() {
    for (const auto &g : kGrundformen)
      grundformen.insert(QString::fromUtf8(g[0]), TZFormel::Zeichnung(QString::fromUtf8(g[1])));
    for (const auto &g : kFzTyp)
      fztyp.insert(QString::fromUtf8(g[0]), TZFormel::Zeichnung(QString::fromUtf8(g[1])));
    for (const auto &g : kEinheitTyp)
      einheittyp.insert(QString::fromUtf8(g[0]), TZFormel::Zeichnung(QString::fromUtf8(g[1])));
    kreuz = TZFormel::Zeichnung(QString::fromUtf8(kKreuz));
    kreuzMitIds = TZFormel::Zeichnung(QString::fromUtf8(kKreuzMitIds));
    for (const auto &s : kTextSlots)
      texte.insert(QString::fromUtf8(s.name),
                   {QString::fromUtf8(s.anchor), TZFormel::Ausdruck(QString::fromUtf8(s.x)),
                    TZFormel::Ausdruck(QString::fromUtf8(s.groesse)), s.faktor});
    gefahrTypX = TZFormel::Ausdruck(QStringLiteral("R(W*0.04)"));
  }
};

// The first column of a name/drawing table.
template <std::size_t N> QStringList Namen(const char *const (&tabelle)[N][2]) {
  // Names come in table order.
  QStringList l;
  l.reserve(N);
  for (const auto &e : tabelle)
    l << QString::fromUtf8(e[0]);
  return l;
}

const TTabellen &Tabellen() {
  // A function-local static, built on first use. If the constructor throws, the next call tries
  // again.
  static const TTabellen t;
  return t;
}

// The document declares ISO-8859-1 but travels as text: characters beyond ASCII are written as
// character references so that it reads the same whichever way it is turned into bytes.
// Characters XML does not allow at all are left out.
bool IstAscii(const QString &s) {
  // A quick scan so that pure ASCII lines, the usual case, are returned without a copy.
  const QChar *d = s.constData();
  for (qsizetype i = 0, n = s.size(); i < n; ++i) {
    const char16_t u = d[i].unicode();
    if ((u < 0x20 || u >= 0x80) && u != '\t' && u != '\n' && u != '\r')
      return false;
  }
  return true;
}

// Non-ASCII characters become decimal references, so "ä" becomes "&#228;". toUcs4 turns a
// surrogate pair into one code point, giving one reference. Control characters other than tab, LF
// and CR are dropped, as are U+FFFE, U+FFFF and the surrogate range.
QString NurAscii(const QString &line) {
  if (IstAscii(line))
    return line;
  QString r;
  r.reserve(line.size() + 16);
  for (char32_t c : line.toUcs4()) {
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        continue;
      r += QChar(static_cast<ushort>(c));
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF)
      continue;
    else
      r += QStringLiteral("&#%1;").arg(static_cast<uint>(c));
  }
  return r;
}

// Adds in double and clamps, so offsets and heights saturate at the limits of int.
int Addiere(int a, qint64 b) { return Saettige(static_cast<double>(a) + static_cast<double>(b)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// The sign
// ---------------------------------------------------------------------------------------------

TOpxTaktZeichen::TOpxTaktZeichen(const QString &eigenschaften, int size) {
  // Pure black is kept off the sign: "#000000" and then every "#000" change, in any text.
  QString s = eigenschaften;
  s.replace(QLatin1String("#000000"), QLatin1String("#000001"), Qt::CaseInsensitive);
  s.replace(QLatin1String("#000"), QLatin1String("#001"), Qt::CaseInsensitive);
  // typ is the element name of the property string. The size rules below and the table lookups in
  // makeSVG both depend on it.
  xml = ReadTZElement(s);
  typ = xml.name;

  height = size;
  offsetTop = 0;
  offsetBottom = 0;
  font = QStringLiteral("Arial");

  bool da = false;
  const QString w = xml.value(QStringLiteral("width"), &da);
  // width is a percentage of the size: width="150" with size 100 gives 150. A non-number throws.
  // Several of the type rules below replace this value.
  width = da ? R(static_cast<double>(Ganzzahl(QStringLiteral("width"), w)) * height / 100) : height;

  bgcolor = xml.value(QStringLiteral("bgcolor"), &da);
  if (!da)
    bgcolor = QStringLiteral("white");
  fgcolor = xml.value(QStringLiteral("fgcolor"), &da);
  if (!da)
    fgcolor = QStringLiteral("#000001");
  textcolor = xml.value(QStringLiteral("textcolor"), &da);
  // Taken from fgcolor as read, before makeSVG replaces black.
  if (!da)
    textcolor = fgcolor;
  const QString fs = xml.value(QStringLiteral("fontsize"), &da);
  // With size 100 and no fontsize, this is R(55)=55.
  fontHeight = da ? Ganzzahl(QStringLiteral("fontsize"), fs) : R(height * 0.55);

  // Size rules by type; each width uses the height before that type's own increase.
  const QString t = typ.toLower();
  // Example "fahrzeug" at size 100: width R(170)=170, offsetTop 24 and height 124.
  if (t == QLatin1String("einheit") || t == QLatin1String("iconbrand") || t == QLatin1String("container") ||
      t == QLatin1String("fahrzeug") || t == QLatin1String("befehlsstelle")) {
    width = R(1.7 * height);
    if (t == QLatin1String("container"))
      offsetTop = 10;
    else if (t == QLatin1String("fahrzeug")) {
      offsetTop = 24;
      height = Addiere(height, 24);
    } else if (t == QLatin1String("befehlsstelle")) {
      height = Addiere(height, 20);
      offsetBottom = 20;
    }
  } else if (t == QLatin1String("massnahme") || t == QLatin1String("massnahme2")) {
    width = R(1.2 * height);
    offsetTop = 30;
  } else if (t == QLatin1String("gefahr")) {
    width = R(1.2 * height);
  } else if (t == QStringLiteral("gebäude")) {
    width = R(1.5 * height);
    height = Addiere(height, 15);
    offsetTop = 35;
  } else if (t == QLatin1String("hubschrauber")) {
    width = R(1.3 * height);
  } else if (t == QLatin1String("ellipse")) {
    width = Saettige(2.0 * height);
  } else if (t == QLatin1String("null")) {
    width = height;
  } else if (t == QLatin1String("stelledach")) {
    height = Addiere(height, 15);
    offsetTop = 20;
  }

  // This replaces any offsetTop set by the type but adds to the height. "fahrzeug" with "zug"
  // gives offsetTop 27 and height 100+24+27=151.
  const QString et = xml.value(QStringLiteral("einheitstyp"), &da).toLower();
  if (da) {
    if (et == QLatin1String("staffel")) {
      offsetTop = 48;
      height = Addiere(height, 48);
    } else if (et == QLatin1String("trupp") || et == QLatin1String("gruppe") || et == QLatin1String("zug") ||
               et == QLatin1String("verband1") || et == QLatin1String("verband2") ||
               et == QLatin1String("verband3")) {
      offsetTop = 27;
      height = Addiere(height, 27);
    }
  }

  // Only the presence of the attribute counts. offsetBottom becomes 25, replacing the 20 of
  // "befehlsstelle", while the height grows by both: 100+20+25=145.
  if (xml.has(QStringLiteral("fztyp"))) {
    offsetBottom = 25;
    height = Addiere(height, 25);
  }
  // Saved so that every makeSVG starts again from these offsets.
  iOffsetTopErstellt = offsetTop;
  iOffsetBottomErstellt = offsetBottom;
}

// The returned reference points to the member list, which the next call rebuilds.
QStringList &TOpxTaktZeichen::getSVG() {
  makeSVG();
  return svg;
}

// Header, text and ownsvg lines all pass through NurAscii here.
void TOpxTaktZeichen::add(const QString &line) { svg.append(NurAscii(line)); }

// Output order sets the stacking, since later lines paint over earlier ones. The header and canvas
// line come first, then the base shape, the cross, each attribute in order, the large icons, and
// the closing tag.
void TOpxTaktZeichen::makeSVG() {
  using namespace TZFormel;
  const TTabellen &tab = Tabellen();

  // Every call builds the whole document afresh: "add_offset_*" attributes move the offsets
  // while the document is written, so each build starts again from the offsets of creation.
  svg.clear();
  offsetTop = iOffsetTopErstellt;
  offsetBottom = iOffsetBottomErstellt;

  // Changes the members, so the replacement persists after this call.
  if (fgcolor == QLatin1String("black") || fgcolor == QLatin1String("#000000"))
    fgcolor = QStringLiteral("#000001");
  if (bgcolor == QLatin1String("black") || bgcolor == QLatin1String("#000000"))
    bgcolor = QStringLiteral("#000001");

  const TFarben farben{fgcolor, bgcolor, textcolor};
  // Reads the members on every call, so a change made by add_offset_* reaches only the elements
  // that follow it.
  auto masse = [this]() {
    TMasse m;
    m.W = width;
    m.H = height;
    m.t = offsetTop;
    m.b = offsetBottom;
    m.fh = fontHeight;
    return m;
  };
  // formula elements are ASCII apart from the colours
  const bool farbenAscii = IstAscii(fgcolor) && IstAscii(bgcolor) && IstAscii(textcolor);
  // Zeichne appends directly to svg, bypassing add. Its lines are passed through NurAscii only
  // when a colour could have brought in non-ASCII text.
  auto zeichne = [&](const TZeichnung &z) {
    const int vor = svg.size();
    z.Zeichne(masse(), farben, svg);
    if (!farbenAscii)
      for (int i = vor; i < svg.size(); ++i)
        svg[i] = NurAscii(svg[i]);
  };

  add(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
  add(QStringLiteral("<!-- Version 1.1 // 01.07.2022 -->"));
  add(QStringLiteral("<!-- Erstellt mit OPX (TZ-Generator) -->"));
  add(QStringLiteral("<svg width=\"%1\" height=\"%2\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\">")
          .arg(width)
          .arg(height));
  // keeps the full canvas in renderers that crop to the drawn area
  add(QStringLiteral("<line x1=\"0\" y1=\"0\" x2=\"%1\" y2=\"%2\" stroke=\"none\" fill=\"none\" stroke-width=\"1\" id=\"polyfill\" />")
          .arg(width)
          .arg(height));

  // Exact name match. An unknown type gets no base shape but still gets the canvas and its
  // attributes.
  auto g = tab.grundformen.constFind(typ);
  if (g != tab.grundformen.constEnd())
    zeichne(*g);
  // "iconRettung" takes the cross without ids; "iconRettungKreis" takes the one with ids iconBarV
  // and iconBarH.
  if ((typ == QLatin1String("iconRettung") || typ == QLatin1String("iconRettungKreis")) &&
      !xml.has(QStringLiteral("text_huge")))
    zeichne(typ == QLatin1String("iconRettung") ? tab.kreuz : tab.kreuzMitIds);

  // First pass: texts, marks and offsets where they stand.
  for (const TTZAttribut &a : xml.attributes) {
    const QString &n = a.name;
    auto slot = tab.texte.constFind(n);
    if (slot != tab.texte.constEnd()) {
      const TMasse m = masse();
      // Example "einheit" at size 100 with "text": W=170, H=100, t=b=0, fh=55. This gives
      // x=R(85)=85, y=R(70)+0=70 and font-size 55.
      const int y = Saettige(static_cast<double>(R(slot->faktor * (m.H - m.t - m.b))) + m.t);
      add(QLatin1String("<text x=\"") + QString::number(R(slot->x.Wert(m))) + QLatin1String("\" y=\"") +
          QString::number(y) + QLatin1String("\" font-family=\"") + TZXmlEscape(font) +
          QLatin1String("\" font-weight=\"normal\" font-size=\"") + QString::number(R(slot->groesse.Wert(m))) +
          QLatin1String("\" text-anchor=\"") + slot->anchor + QLatin1String("\" fill=\"") +
          TZXmlEscape(textcolor) + QLatin1String("\">") + TZXmlEscape(a.value) + QLatin1String("</text>"));
    } else if (n == QLatin1String("text_gefahr_typ")) {
      // For "gefahr" at size 100, W=120 gives x=R(4.8)=5, and y is the height minus offsetBottom,
      // here 100.
      add(QStringLiteral("<text x=\"%1\" y=\"%2\" font-family=\"%3\" font-weight=\"normal\" font-size=\"54\" "
                         "text-anchor=\"left\" fill=\"#000001\">%4</text>")
              .arg(R(tab.gefahrTypX.Wert(masse())))
              .arg(Addiere(height, -static_cast<qint64>(offsetBottom)))
              .arg(TZXmlEscape(font), TZXmlEscape(a.value)));
    } else if (n == QLatin1String("fztyp")) {
      // Lookup by exact value. An unknown value draws nothing, although the constructor has
      // already enlarged the sign.
      auto z = tab.fztyp.constFind(a.value);
      if (z != tab.fztyp.constEnd())
        zeichne(*z);
    } else if (n == QLatin1String("einheitstyp")) {
      auto z = tab.einheittyp.constFind(a.value);
      if (z != tab.einheittyp.constEnd())
        zeichne(*z);
    } else if (n == QLatin1String("schaden")) {
      if (const TZeichnung *z = TZKatalog::Schaden(a.value))
        zeichne(*z);
    } else if (n == QLatin1String("add_offset_top")) {
      // A non-number throws. The shift affects only the texts and marks of later attributes and is
      // undone by the next makeSVG.
      offsetTop = Addiere(offsetTop, Ganzzahl(n, a.value));
    } else if (n == QLatin1String("add_offset_bottom")) {
      offsetBottom = Addiere(offsetBottom, Ganzzahl(n, a.value));
    } else if (n == QLatin1String("ownsvg")) {
      // Single quotes become double quotes, and the value is written unescaped as a self-closing
      // element.
      QString e = a.value;
      e.replace(QLatin1Char('\''), QLatin1Char('"'));
      add(QLatin1Char('<') + e + QLatin1String(" />"));
    }
  }

  // Second pass: the large symbols lie above texts and marks.
  for (const TTZAttribut &a : xml.attributes)
    if (a.name == QLatin1String("iconbig"))
      if (const TZeichnung *z = TZKatalog::IconBig(a.value))
        zeichne(*z);

  add(QStringLiteral("</svg>"));
}

// ---------------------------------------------------------------------------------------------
// Facade
// ---------------------------------------------------------------------------------------------

QStringList TOPXTZGen::GrundformNamen() { return Namen(kGrundformen); }
QStringList TOPXTZGen::EinheitTypNamen() { return Namen(kEinheitTyp); }
QStringList TOPXTZGen::FzTypNamen() { return Namen(kFzTyp); }

// The bytes are UTF-8. Example: "<x>" becomes "OPXTZ_PHg+".
QString TOPXTZGen::EncodeTZ(const QString &eigenschaften) {
  return QStringLiteral("OPXTZ_") + QString::fromLatin1(eigenschaften.toUtf8().toBase64());
}

QString TOPXTZGen::DecodeTZ(const QString &sTZ) {
  // The prefix is compared case-insensitively. Without it, the text is returned as a plain
  // property string.
  if (sTZ.left(6).toLower() != QLatin1String("opxtz_"))
    return sTZ;
  // UTF-8 when valid, else Windows-1252 (older writers used a single-byte code page)
  QString s = TIniFile::DecodeText(QByteArray::fromBase64(sTZ.mid(6).toLatin1()));
  // Removes only the first ".svg", in any case, wherever it occurs.
  const qsizetype i = s.indexOf(QLatin1String(".svg"), 0, Qt::CaseInsensitive);
  if (i >= 0)
    s.remove(i, 4);
  return s;
}

QString TOPXTZGen::GetSVGfromString(const QString &sTZ) {
  // The size is fixed at 100, so percentages and font sizes are relative to a height of 100.
  TOpxTaktZeichen tz(DecodeTZ(sTZ), 100);
  return tz.getSVG().join(QStringLiteral("\r\n"));
}

QImage TOPXTZGen::GetPNGfromString(const QString &sTZ, int AHeight) {
  // The accepted heights are 1 to 8192.
  if (AHeight <= 0 || AHeight > 8192)
    throw EOPXError(QStringLiteral("Ungültige Bildhöhe %1 für das taktische Zeichen").arg(AHeight));
  const QString svg = GetSVGfromString(sTZ);
  QSvgRenderer renderer(svg.toLatin1());
  const QSize doc = renderer.defaultSize();
  if (!renderer.isValid() || doc.height() <= 0 || doc.width() <= 0)
    throw EOPXError(QStringLiteral("Das SVG des taktischen Zeichens kann nicht gelesen werden"));
  // The width is scaled to the requested height, plus one pixel. A document of 170 by 124 at
  // AHeight 62 gives 85+1=86.
  const double breite = RoundTiesEven(doc.width() * (static_cast<double>(AHeight) / doc.height())) + 1;
  if (breite > 16384)
    throw EOPXError(QStringLiteral("Das taktische Zeichen ist zu breit (%1 Pixel)").arg(breite));

  QImage bild(static_cast<int>(breite), AHeight, QImage::Format_ARGB32_Premultiplied);
  if (bild.isNull())
    throw EOPXError(QStringLiteral("Kein Speicher für das Bild des taktischen Zeichens"));
  // Pixels the renderer leaves unpainted keep alpha 0.
  bild.fill(Qt::transparent);
  {
    // The painter must end before the pixels are read below, which is why it sits in its own
    // scope.
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&p, QRectF(0, 0, bild.width(), bild.height()));
  }

  // Straight colours for the PNG: each channel divided by alpha, times 255, rounded; converted
  // in place through a table of all (alpha, channel) pairs.
  static const std::vector<uchar> tabelle = [] {
    // The row for alpha 0 stays zero and is never read. Example: alpha 128 and channel 32 give
    // 32*255/128=63.75, which rounds to 64.
    std::vector<uchar> t(256 * 256, 0);
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c <= 255; ++c)
        t[a * 256 + c] = static_cast<uchar>(std::min(255, BravikSys::RoundToInt(c * 255.0 / a)));
    return t;
  }();
  const int bb = bild.width();
  for (int y = 0; y < bild.height(); ++y) {
    auto *zeile = reinterpret_cast<QRgb *>(bild.scanLine(y));
    for (int x = 0; x < bb; ++x) {
      const QRgb p = zeile[x];
      const uint a = qAlpha(p);
      // Opaque pixels are already straight, and fully transparent ones become 0 in every channel.
      if (a == 255)
        continue;
      if (a == 0) {
        zeile[x] = 0;
        continue;
      }
      const uchar *t = tabelle.data() + a * 256;
      zeile[x] = qRgba(t[qRed(p)], t[qGreen(p)], t[qBlue(p)], static_cast<int>(a));
    }
  }
  // The pixels are already straight, so this only relabels the format without converting anything.
  bild.reinterpretAsFormat(QImage::Format_ARGB32);
  return bild;
}
