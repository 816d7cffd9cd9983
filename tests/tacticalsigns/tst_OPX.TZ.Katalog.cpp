// Symbol catalogue: the exact elements of every damage mark and large symbol for one sign size,
// the edge cases of the tables, and that every sign renders. Also the formula notation itself.
#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Formel.h"
#include "OPX.TZ.Generator.h"
#include "OPX.TZ.Katalog.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Splits on CR LF only, which is how GetSVGfromString joins its lines.
QStringList Zeilen(const QString &svg) { return svg.split(QStringLiteral("\r\n")); }

// Expected elements, worked out from the tables for W 170, H 152, t 27, b 25 (D 100, E 75),
// foreground navy and background yellow: blocks "[schaden NAME]" / "[iconbig NAME]".
struct TErwartet {
  // art is "schaden" or "iconbig", name is the entry, and zeilen holds its expected SVG lines.
  QString art, name;
  QStringList zeilen;
};

// A "[art name]" line starts a block, with mid(1, size - 2) removing the brackets, and each
// following non-empty line belongs to that block. Lines before the first header are ignored. A
// missing file gives no parametrised cases, which the coverage test below then reports.
std::vector<TErwartet> Erwartet() {
  QFile f(QStringLiteral(WACHTAFEL_TEST_DATA "/katalog_170x152.txt"));
  std::vector<TErwartet> r;
  if (!f.open(QIODevice::ReadOnly))
    return r;
  for (const QString &zeile : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (zeile.startsWith(QLatin1Char('['))) {
      const QStringList k = zeile.mid(1, zeile.size() - 2).split(QLatin1Char(' '));
      r.push_back({k.value(0), k.value(1), {}});
    } else if (!r.empty())
      r.back().zeilen << zeile;
  }
  return r;
}

void PrintTo(const TErwartet &e, std::ostream *os) { *os << e.art.toStdString() << ' ' << e.name.toStdString(); }

// The tag is left unclosed so that each test can append one more attribute before the closing '>'.
const QString kBasis = QStringLiteral("<einheit einheitstyp=\"zug\" fztyp=\"land\" fgcolor=\"navy\" bgcolor=\"yellow\"");

class KatalogEintrag : public ::testing::TestWithParam<TErwartet> {};

TEST_P(KatalogEintrag, AddsExactlyTheElementsOfItsRow) {
  const TErwartet &e = GetParam();
  const QStringList ohne = Zeilen(TOPXTZGen::GetSVGfromString(kBasis + QLatin1Char('>')));
  const QStringList mit = Zeilen(TOPXTZGen::GetSVGfromString(
      kBasis + QStringLiteral(" %1=\"%2\">").arg(e.art, e.name)));
  // the mark or symbol is the last thing drawn: its lines stand right before "</svg>"
  ASSERT_EQ(mit.mid(0, ohne.size() - 1), ohne.mid(0, ohne.size() - 1));
  // If the plain document has n lines and the extended one has m, the added elements are lines n-1
  // through m-2, which is m-n lines; the shared "</svg>" is excluded.
  const QStringList neu = mit.mid(ohne.size() - 1, mit.size() - ohne.size());
  EXPECT_EQ(neu.size(), e.zeilen.size());
  // Runs to the longer list so that missing or extra elements are each reported with their
  // position.
  for (int i = 0; i < std::max(neu.size(), e.zeilen.size()); ++i)
    EXPECT_EQ(neu.value(i).toStdString(), e.zeilen.value(i).toStdString()) << "element " << i + 1;
}

TEST_P(KatalogEintrag, SignParsesAndRendersOnItsOwn) {
  const TErwartet &e = GetParam();
  // on a type without base shape, so that the picture shows the symbol alone
  const QString svg =
      TOPXTZGen::GetSVGfromString(QStringLiteral("<cleared width=\"170\" %1=\"%2\">").arg(e.art, e.name));
  QXmlStreamReader xml(svg.toLatin1());
  while (!xml.atEnd())
    xml.readNext();
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  QSvgRenderer r(svg.toLatin1());
  ASSERT_TRUE(r.isValid());
  // Renders into a transparent 170 by 100 image and counts pixels with any alpha. More than 20
  // must be painted for the symbol to count as visible.
  QImage bild(170, 100, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  r.render(&p);
  p.end();
  int gemalt = 0;
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x)
      gemalt += qAlpha(bild.pixel(x, y)) > 0;
  EXPECT_GT(gemalt, 20) << "nothing visible";
}

INSTANTIATE_TEST_SUITE_P(Katalog, KatalogEintrag, ::testing::ValuesIn(Erwartet()),
                         [](const ::testing::TestParamInfo<TErwartet> &i) {
                           // Characters that are not ASCII letters or digits become '_', so
                           // "zerstört" appears as "zerst_rt" in the test name.
                           QString n = i.param.art + QLatin1Char('_') + i.param.name;
                           for (QChar &c : n)
                             if (!c.isLetterOrNumber() || c.unicode() > 0x7F)
                               c = QLatin1Char('_');
                           return n.toStdString();
                         });

// Order matters: the expectation file must list names in the same order as the catalogue lists, 23
// damage marks and 48 large symbols.
TEST(Katalog, ExpectationsCoverEveryName) {
  QStringList schaden, iconbig;
  for (const TErwartet &e : Erwartet())
    (e.art == QLatin1String("schaden") ? schaden : iconbig) << e.name;
  EXPECT_EQ(schaden, TZKatalog::SchadenNamen());
  EXPECT_EQ(iconbig, TZKatalog::IconBigNamen());
  EXPECT_EQ(TZKatalog::SchadenNamen().size(), 23);
  EXPECT_EQ(TZKatalog::IconBigNamen().size(), 48);
}

// The edge cases the tables name for the nominal unit (W 170, H 100, t 0, b 0).
TEST(Katalog, EdgeCasesOfTheNominalUnit) {
  // Returns the whole document as one string, so the checks look for a substring.
  auto linien = [](const QString &tz) { return TOPXTZGen::GetSVGfromString(tz); };
  const QString rettung = linien(QStringLiteral("<einheit iconbig=\"rettung\">"));
  EXPECT_TRUE(rettung.contains(QLatin1String("<line x1=\"1\" y1=\"50\" x2=\"169\" y2=\"50\"")));
  EXPECT_TRUE(rettung.contains(QLatin1String("<line x1=\"85\" y1=\"1\" x2=\"85\" y2=\"99\"")));

  EXPECT_TRUE(linien(QStringLiteral("<einheit iconbig=\"fuehrung\">"))
                  .contains(QLatin1String("<rect x=\"5\" y=\"5\" width=\"160\" height=\"4\" stroke=\"#000001\" "
                                          "fill=\"#000001\" stroke-width=\"5\" id=\"rechteck\" />")));
  EXPECT_TRUE(linien(QStringLiteral("<einheit schaden=\"entstehungsbrand\">"))
                  .contains(QLatin1String("<path d=\"M 3 96 L 37 96 L 37 0 Z\" stroke=\"red\" fill=\"white\"")));
  // the control point lies above the canvas so that the filled half reaches the top
  EXPECT_TRUE(linien(QStringLiteral("<kreis iconbig=\"stelle_oben\">")).contains(QLatin1String(" Q 50 -10 ")));

  const QString leer = linien(QStringLiteral("<einheit>"));
  // Unknown names and a wrong letter case ("Rettung") add nothing, so the document equals the
  // plain einheit.
  EXPECT_EQ(linien(QStringLiteral("<einheit iconbig=\"gibtesnicht\" schaden=\"auchnicht\" iconbig=\"Rettung\">")),
            leer);
  EXPECT_EQ(TZKatalog::IconBig(QStringLiteral("gibtesnicht")), nullptr);
  // A "person" damage mark on a person sign leaves the document unchanged.
  EXPECT_EQ(linien(QStringLiteral("<person schaden=\"person\">")), linien(QStringLiteral("<person>")));
}

TEST(Katalog, BothSymbolsOfAHospitalAreDrawnInOrder) {
  const QStringList z = Zeilen(
      TOPXTZGen::GetSVGfromString(QStringLiteral("<gebäude iconbig=\"krankenhaus\" text=\"K\" iconbig=\"rettung\">")));
  // W 150, H 115, t 35, D 80: krankenhaus x R(37.5)+1 = 39, from t+R(26.67) = 62 to t+R(53.33) = 88
  const int krankenhaus = z.indexOf(QStringLiteral(
      "<line x1=\"39\" y1=\"62\" x2=\"39\" y2=\"88\" stroke=\"#000001\" fill=\"none\" stroke-width=\"5\" />"));
  const int rettung = z.indexOf(QStringLiteral(
      "<line x1=\"1\" y1=\"75\" x2=\"149\" y2=\"75\" stroke=\"#000001\" fill=\"none\" stroke-width=\"5\" />"));
  // Finds the last text line. The text must come before both symbols, and the symbols must appear
  // in the order of their attributes.
  int text = -1;
  for (int i = 0; i < z.size(); ++i)
    if (z[i].startsWith(QLatin1String("<text")))
      text = i;
  ASSERT_GE(krankenhaus, 0);
  ASSERT_GE(rettung, 0);
  EXPECT_LT(text, krankenhaus);
  EXPECT_LT(krankenhaus, rettung);
}

TEST(Katalog, DamageMarksUseTheOffsetsWhereTheyStand) {
  // "angeschlagen" uses H-t: moved by an earlier add_offset_top, not by a later one
  const QString vor = TOPXTZGen::GetSVGfromString(QStringLiteral("<cleared add_offset_top=\"10\" schaden=\"angeschlagen\">"));
  const QString nach = TOPXTZGen::GetSVGfromString(QStringLiteral("<cleared schaden=\"angeschlagen\" add_offset_top=\"10\">"));
  // The numbers fit y2 = H - t - 2. With the offset first that is 100 - 10 - 2 = 88, and with it
  // last the mark sees t = 0 and gives 98.
  EXPECT_TRUE(vor.contains(QLatin1String("<line x1=\"2\" y1=\"2\" x2=\"98\" y2=\"88\"")));
  EXPECT_TRUE(nach.contains(QLatin1String("<line x1=\"2\" y1=\"2\" x2=\"98\" y2=\"98\"")));
}

// ----- the formula notation ---------------------------------------------------------------------

TEST(Formel, RoundsHalvesToEven) {
  const TZFormel::TMasse m{153, 155, 0, 0, 55};
  // Further worked values: R(-2.5) gives -2, and 4 * R(15.3) + 1 = 4 * 15 + 1 = 61. Division stays
  // in floating point, so D/4.5 is not truncated.
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("R(W/2)")).Wert(m), 76); // 76.5
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("R(H/2)")).Wert(m), 78); // 77.5
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("R(-2.5)")).Wert(m), -2);
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("4*R(W/10)+1")).Wert(m), 61);
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("D/4.5*2-D/14")).Wert(m), 155 / 4.5 * 2 - 155 / 14.0);
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("-10")).Wert(m), -10);
  EXPECT_EQ(TZFormel::Ausdruck(QStringLiteral("E+fh")).Wert(m), 155 - 25 + 55);
}

TEST(Formel, RejectsBrokenTexts) {
  // The expression parser rejects an unclosed parenthesis, a dangling operator, an unknown name,
  // two operands without an operator and a malformed number. The drawing parser rejects malformed
  // shapes and modifiers.
  for (const char *s : {"R(W", "W+", "X", "W W", "2..5"})
    EXPECT_THROW(TZFormel::Ausdruck(QString::fromLatin1(s)), EOPXError) << s;
  for (const char *s : {"line (1, 2)-(3)", "rect at (1, 2) size 3", "kreis (1, 2) r 3", "circle (1, 2) r 3, w",
                        "circle (1, 2) r 3, farbe rot"})
    EXPECT_THROW(TZFormel::Zeichnung(QString::fromLatin1(s)), EOPXError) << s;
}

TEST(Formel, WritesElementsWithColoursAndModifiers) {
  // Shapes are separated by ';', each followed by comma-separated modifiers.
  const TZFormel::TZeichnung z = TZFormel::Zeichnung(QStringLiteral(
      "rect at (5, t+5) size W-10 by R(H/25), fill fg, w5, id rechteck; path M 1,2 L W H Z, stroke tc, joins miter;"
      "polyline 1,2 3,4, stroke \"x\""));
  QStringList svg;
  // With t = 3, y = t + 5 = 8, width W - 10 = 160 and height R(100/25) = 4. Colours are
  // XML-escaped ("a&b" becomes "a&amp;b", and quotes become &quot;). Without modifiers, fill is
  // none and stroke-width is 1.
  z.Zeichne(TZFormel::TMasse{170, 100, 3, 0, 55}, TZFormel::TFarben{QStringLiteral("a&b"), QStringLiteral("bg"),
                                                                     QStringLiteral("tc")},
            svg);
  ASSERT_EQ(svg.size(), 3);
  EXPECT_EQ(svg[0], QStringLiteral("<rect x=\"5\" y=\"8\" width=\"160\" height=\"4\" stroke=\"a&amp;b\" "
                                   "fill=\"a&amp;b\" stroke-width=\"5\" id=\"rechteck\" />"));
  EXPECT_EQ(svg[1], QStringLiteral("<path d=\"M 1,2 L 170 100 Z\" stroke=\"tc\" fill=\"none\" stroke-width=\"1\" "
                                   "stroke-linejoin=\"miter\" />"));
  EXPECT_EQ(svg[2], QStringLiteral("<polyline points=\"1,2 3,4\" stroke=\"&quot;x&quot;\" fill=\"none\" stroke-width=\"1\" />"));
}

} // namespace
