// Tactical sign generator: golden documents, sizes, the property-string reader, the encoded
// "OPXTZ_" form and the PNG rendering.
#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Generator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

QString Lies(const QString &pfad) {
  QFile f(pfad);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

// Turns CR LF into LF and drops one trailing newline before splitting, so a golden file with
// either line ending, with or without a final newline, compares equal to the generated lines; for
// example, "a\r\nb\n" gives ["a", "b"].
QStringList Zeilen(const QString &text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (t.endsWith(QLatin1Char('\n')))
    t.chop(1);
  return t.split(QLatin1Char('\n'));
}

// Reads the stream to its end only to learn whether any parse error occurred. Passing the text as
// Latin-1 matches how the tests hand the document on, and the golden test checks separately that
// the text is ASCII.
bool WohlgeformtesXml(const QString &svg) {
  QXmlStreamReader xml(svg.toLatin1());
  while (!xml.atEnd())
    xml.readNext();
  return !xml.hasError();
}

// ----- golden documents, one pair of files per case: NAME.tz and the expected NAME.svg ------

std::vector<std::string> GoldenFaelle() {
  // Case names come from the *.tz files in the golden directory, sorted by name, with chopped(3)
  // removing ".tz", so "kreis.tz" becomes "kreis". A missing or empty directory yields no cases.
  std::vector<std::string> faelle;
  const QDir dir(QStringLiteral(WACHTAFEL_TEST_DATA "/golden"));
  for (const QString &f : dir.entryList({QStringLiteral("*.tz")}, QDir::Files, QDir::Name))
    faelle.push_back(f.chopped(3).toStdString());
  return faelle;
}

class GoldenSVG : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenSVG, DocumentMatchesLineByLine) {
  const QString basis = QStringLiteral(WACHTAFEL_TEST_DATA "/golden/") + QString::fromStdString(GetParam());
  // The text is trimmed so that a trailing newline in the .tz file does not become part of the
  // property string; an unreadable file gives an empty string and stops the case here.
  const QString tz = Lies(basis + QStringLiteral(".tz")).trimmed();
  ASSERT_FALSE(tz.isEmpty());
  const QStringList erwartet = Zeilen(Lies(basis + QStringLiteral(".svg")));
  const QString svg = TOPXTZGen::GetSVGfromString(tz);
  // There must be no trailing line break. Together with the next check, every LF must belong to a
  // CR LF pair, so lines are joined with CR LF and nothing else.
  EXPECT_FALSE(svg.endsWith(QLatin1String("\r\n")));
  EXPECT_EQ(svg.count(QLatin1String("\r\n")), svg.count(QLatin1Char('\n'))) << "lines joined with CR LF";
  const QStringList ist = Zeilen(svg);
  // The loop runs to the longer of the two lists, and value(i) gives an empty string past the end.
  // Missing or extra lines are therefore reported one by one with their 1-based line number.
  for (int i = 0; i < std::max(ist.size(), erwartet.size()); ++i)
    EXPECT_EQ(ist.value(i).toStdString(), erwartet.value(i).toStdString()) << "line " << i + 1;
  EXPECT_TRUE(WohlgeformtesXml(svg));
  // the document is ASCII, so it reads the same whether it is passed on as Latin-1 or UTF-8
  EXPECT_EQ(svg.toLatin1(), svg.toUtf8());
  // Property strings that contain "<null" are checked only for well-formed XML and ASCII, not
  // loaded into QSvgRenderer.
  if (!tz.contains(QLatin1String("<null"))) {
    EXPECT_TRUE(QSvgRenderer(svg.toLatin1()).isValid());
  }
}

// The case name itself becomes the test name, so it may only contain characters that googletest
// allows in names.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenSVG, ::testing::ValuesIn(GoldenFaelle()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// A case must exist whose file base name matches each listed type exactly; the failure message
// names any type that has no NAME.tz.
TEST(GoldenSVG, EveryBaseShapeHasACase) {
  const auto faelle = GoldenFaelle();
  for (const char *typ : {"einheit", "befehlsstelle", "kreis", "massnahme", "massnahme2", "gefahr", "gebaeude",
                          "container", "fahrzeug", "hubschrauber", "wasserfz", "person", "persontransport",
                          "ellipse", "stelle", "stelledach", "iconBrand", "iconKreis", "iconRettung",
                          "iconRettungKreis", "iconHaus", "null"})
    EXPECT_NE(std::find(faelle.begin(), faelle.end(), typ), faelle.end()) << typ;
}

// ----- sizes -----------------------------------------------------------------------------

struct TGroesse {
  // The property string and the size passed to the constructor, followed by the expected getWidth,
  // getHeight, offsetTop and offsetBottom.
  const char *eigenschaften;
  int size, width, height, top, bottom;
};

// Lets googletest print a parameter as "properties @size" instead of raw bytes.
void PrintTo(const TGroesse &g, std::ostream *os) { *os << g.eigenschaften << " @" << g.size; }

class Groessen : public ::testing::TestWithParam<TGroesse> {};

TEST_P(Groessen, FollowTheTypeAndMarkRules) {
  const TGroesse &g = GetParam();
  TOpxTaktZeichen tz(QString::fromUtf8(g.eigenschaften), g.size);
  EXPECT_EQ(tz.getWidth(), g.width);
  EXPECT_EQ(tz.getHeight(), g.height);
  EXPECT_EQ(tz.offsetTop, g.top);
  EXPECT_EQ(tz.offsetBottom, g.bottom);
}

// A width attribute is honoured by some types and not others. kreis gives 150 and cleared gives
// 120, but einheit stays at 170 and null at 100. Both spellings "gebäude" and "Gebäude" give the
// same result.
INSTANTIATE_TEST_SUITE_P(
    Generator, Groessen,
    ::testing::Values(TGroesse{"<einheit einheitstyp=\"zug\">", 100, 170, 127, 27, 0},
                      TGroesse{"<einheit width=\"150\">", 100, 170, 100, 0, 0},
                      TGroesse{"<kreis width=\"150\">", 100, 150, 100, 0, 0},
                      TGroesse{"<null width=\"150\">", 100, 100, 100, 0, 0},
                      TGroesse{"<cleared width=\"120\">", 100, 120, 100, 0, 0},
                      TGroesse{"<fahrzeug>", 100, 170, 124, 24, 0},
                      TGroesse{"<fahrzeug einheitstyp=\"zug\">", 100, 170, 151, 27, 0},
                      TGroesse{"<fahrzeug einheitstyp=\"staffel\" fztyp=\"land\">", 100, 170, 197, 48, 25},
                      TGroesse{"<container>", 100, 170, 100, 10, 0},
                      TGroesse{"<befehlsstelle>", 100, 170, 120, 0, 20},
                      TGroesse{"<iconBrand>", 100, 170, 100, 0, 0},
                      TGroesse{"<massnahme>", 100, 120, 100, 30, 0},
                      TGroesse{"<massnahme2 einheitstyp=\"trupp\">", 100, 120, 127, 27, 0},
                      TGroesse{"<gefahr>", 100, 120, 100, 0, 0},
                      TGroesse{"<gebäude>", 100, 150, 115, 35, 0},
                      TGroesse{"<Gebäude>", 100, 150, 115, 35, 0},
                      TGroesse{"<hubschrauber fztyp=\"\">", 100, 130, 125, 0, 25},
                      TGroesse{"<ellipse>", 100, 200, 100, 0, 0},
                      TGroesse{"<stelledach>", 100, 100, 115, 20, 0},
                      TGroesse{"<einheit einheitstyp=\"VERBAND3\">", 100, 170, 127, 27, 0},
                      TGroesse{"<einheit einheitstyp=\"kompanie\">", 100, 170, 100, 0, 0},
                      // R() rounds halves to the even neighbour: 1.7 * 45 = 76.5, 1.7 * 55 = 93.5
                      TGroesse{"<einheit>", 45, 76, 45, 0, 0}, TGroesse{"<einheit>", 55, 94, 55, 0, 0},
                      TGroesse{"<gebäude>", 45, 68, 60, 35, 0},
                      TGroesse{"<hubschrauber>", 45, 58, 45, 0, 0}));

TEST(Generator, ColourAndFontDefaults) {
  TOpxTaktZeichen a(QStringLiteral("<einheit>"), 100);
  EXPECT_EQ(a.fgcolor, QStringLiteral("#000001"));
  EXPECT_EQ(a.bgcolor, QStringLiteral("white"));
  EXPECT_EQ(a.textcolor, QStringLiteral("#000001"));
  EXPECT_EQ(a.font, QStringLiteral("Arial"));
  EXPECT_EQ(a.fontHeight, 55);
  EXPECT_EQ(a.typ, QStringLiteral("einheit"));

  TOpxTaktZeichen b(QStringLiteral("<einheit fgcolor=\"red\" fontsize=\"30\" fontsize=\"70\">"), 100);
  EXPECT_EQ(b.textcolor, QStringLiteral("red")) << "the text colour follows the foreground";
  EXPECT_EQ(b.fontHeight, 30) << "the first occurrence counts";

  // The default of 55 at size 100 fits 0.55 times the size, rounded half to even: 0.55 * 90 = 49.5
  // gives 50, and 0.55 * 10 = 5.5 gives 6.
  EXPECT_EQ(TOpxTaktZeichen(QStringLiteral("<einheit>"), 90).fontHeight, 50); // R(49.5)
  EXPECT_EQ(TOpxTaktZeichen(QStringLiteral("<einheit>"), 10).fontHeight, 6);  // R(5.5)
}

TEST(Generator, BlackBecomesNearBlack) {
  // Expected results: "#000000" becomes "#001001", "#000" becomes "#001", the name black becomes
  // "#000001", and the replacement also reaches the text attribute stored in xml.
  TOpxTaktZeichen a(QStringLiteral("<person fgcolor=\"#000000\" bgcolor=\"#000000\">"), 100);
  EXPECT_EQ(a.fgcolor, QStringLiteral("#001001"));
  TOpxTaktZeichen b(QStringLiteral("<person fgcolor=\"black\" bgcolor=\"#000\">"), 100);
  // The colours are checked after a getSVG call, so building the document must not undo the
  // replacement.
  b.getSVG();
  EXPECT_EQ(b.fgcolor, QStringLiteral("#000001"));
  EXPECT_EQ(b.bgcolor, QStringLiteral("#001"));
  // upper case is replaced as well
  EXPECT_EQ(TOpxTaktZeichen(QStringLiteral("<person fgcolor=\"#000000\" text=\"#000AB\">"), 100)
                .xml.value(QStringLiteral("text")),
            QStringLiteral("#001AB"));
}

// getSVG once appended a second document on a second call, and the offset attributes of the
// first build moved every text and mark of the next one.
TEST(Generator, GetSVGGivesTheSameDocumentOnEveryCall) {
  // One property string combines both offsets, text, a damage mark, a colour and ownsvg, so every
  // part that could depend on the state of an earlier build appears in a single document.
  const QString eigenschaften = QStringLiteral("<cleared add_offset_top=\"10\" text=\"A\" schaden=\"angeschlagen\" "
                                               "add_offset_bottom=\"5\" fgcolor=\"black\" ownsvg=\"circle r='1'\">");
  TOpxTaktZeichen tz(eigenschaften, 100);
  const QStringList erstes = tz.getSVG();
  // getSVG returns a list of lines, and GetSVGfromString is expected to return exactly those lines
  // joined with CR LF.
  EXPECT_EQ(erstes.join(QStringLiteral("\r\n")), TOPXTZGen::GetSVGfromString(eigenschaften));
  EXPECT_EQ(erstes.count(QStringLiteral("</svg>")), 1);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(tz.getSVG(), erstes) << "call " << i + 2;
  // After three builds the offsets still equal their attribute values, 10 and 5, rather than 30
  // and 15.
  EXPECT_EQ(tz.offsetTop, 10);
  EXPECT_EQ(tz.offsetBottom, 5);
}

TEST(Generator, FailuresReachTheCaller) {
  // A string without a tag fails with EOPXXMLDataError. A non-integer width or fontsize already
  // fails in the constructor. A bad add_offset_top is accepted by the constructor and only makes
  // getSVG throw.
  EXPECT_THROW(TOpxTaktZeichen(QStringLiteral("einheit"), 100), EOPXXMLDataError);
  EXPECT_THROW(TOpxTaktZeichen(QStringLiteral("<einheit width=\"breit\">"), 100), EOPXError);
  EXPECT_THROW(TOpxTaktZeichen(QStringLiteral("<kreis fontsize=\"12.5\">"), 100), EOPXError);
  TOpxTaktZeichen tz(QStringLiteral("<einheit text=\"A\" add_offset_top=\"x\">"), 100);
  EXPECT_THROW(tz.getSVG(), EOPXError);
  EXPECT_THROW(TOPXTZGen::GetSVGfromString(QStringLiteral("<einheit add_offset_bottom=\"\">")), EOPXError);
  // Catches the exception explicitly so the test can check that the message names the offending
  // attribute.
  try {
    TOPXTZGen::GetSVGfromString(QStringLiteral("<einheit width=\"breit\">"));
    FAIL();
  } catch (const EOPXError &e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String("width"))) << e.what();
  }
}

TEST(Generator, AbsurdNumbersDoNotOverflow) {
  // The extremes are INT_MAX for width and for each of two add_offset_top attributes, and INT_MIN
  // for fontsize. offsetTop must come out exactly INT_MAX, so adding the two offsets does not wrap
  // around.
  TOpxTaktZeichen tz(QStringLiteral("<einheit width=\"2147483647\" add_offset_top=\"2147483647\" "
                                    "add_offset_top=\"2147483647\" text=\"A\" fontsize=\"-2147483648\">"),
                     100);
  EXPECT_NO_THROW(tz.getSVG());
  EXPECT_EQ(tz.offsetTop, 2147483647);
}

// ----- property-string reader ----------------------------------------------------------------

TEST(ReadTZElement, KeepsDuplicatesInDocumentOrder) {
  // Single-quoted values are accepted. Duplicate names are kept as separate attributes in document
  // order, and value() returns the first of them.
  const TTZElement e = ReadTZElement(
      QStringLiteral("<gebäude iconbig=\"krankenhaus\" text='A' iconbig=\"rettung\" fgcolor=\"#ff0000\">"));
  EXPECT_EQ(e.name, QStringLiteral("gebäude"));
  ASSERT_EQ(e.attributes.size(), 4);
  EXPECT_EQ(e.attributes[0].name, QStringLiteral("iconbig"));
  EXPECT_EQ(e.attributes[0].value, QStringLiteral("krankenhaus"));
  EXPECT_EQ(e.attributes[1].value, QStringLiteral("A"));
  EXPECT_EQ(e.attributes[2].value, QStringLiteral("rettung"));
  EXPECT_EQ(e.value(QStringLiteral("iconbig")), QStringLiteral("krankenhaus"));
  EXPECT_FALSE(e.has(QStringLiteral("fztyp")));
}

TEST(ReadTZElement, AcceptsTheThreeForms) {
  // Every form must yield the same single attribute. The forms cover a start tag, self-closing
  // with or without a space, an empty element, surrounding whitespace with CR LF, child content, a
  // declaration and comment before the element, and a UTF-8 BOM with a tab and spaces around '='.
  for (const char *s : {"<einheit text=\"A\">", "<einheit text=\"A\"/>", "<einheit text=\"A\" />",
                        "<einheit text=\"A\"></einheit>", "  <einheit text=\"A\">\r\n",
                        "<einheit text=\"A\"><x/>Inhalt</einheit >",
                        "<?xml version=\"1.0\"?><!-- Zeichen --><einheit text=\"A\">",
                        "\xEF\xBB\xBF<einheit\ttext = \"A\">"}) {
    SCOPED_TRACE(s);
    const TTZElement e = ReadTZElement(QString::fromUtf8(s));
    EXPECT_EQ(e.name, QStringLiteral("einheit"));
    ASSERT_EQ(e.attributes.size(), 1);
    EXPECT_EQ(e.attributes[0].value, QStringLiteral("A"));
  }
}

TEST(ReadTZElement, ResolvesReferences) {
  // The five predefined entities and decimal and hex character references are resolved. A bare '&'
  // as in "R&D" and an unknown entity stay literal, and a newline inside a value becomes a space.
  const TTZElement e = ReadTZElement(
      QStringLiteral("<einheit text=\"a&amp;b &lt;&gt;&quot;&apos; &#228;&#xE4; R&D &unbekannt;\" x=\"1\n2\">"));
  EXPECT_EQ(e.value(QStringLiteral("text")), QStringLiteral("a&b <>\"' ää R&D &unbekannt;"));
  EXPECT_EQ(e.value(QStringLiteral("x")), QStringLiteral("1 2")) << "line breaks normalised as in XML";
}

TEST(ReadTZElement, RejectsWhatIsNoElement) {
  // Each input must be rejected. They include empty text, a missing or unterminated tag, a space
  // before the name, unquoted, unterminated or missing values, no space between attributes, a
  // mismatched end tag, trailing text, "/ >", a name starting with a digit, an unterminated
  // declaration, and an element that exists only inside a comment.
  for (const char *s : {"", "einheit", "<", "<>", "< einheit>", "<einheit", "<einheit text=\"A\"",
                        "<einheit text=A>", "<einheit text=\"A>", "<einheit text>", "<einheit text=\"A\"x=\"1\">",
                        "<einheit></kreis>", "<einheit>Text", "<einheit/>Text", "<einheit/ >", "<1einheit>",
                        "<?xml version=\"1.0\"", "<!-- <einheit>"}) {
    SCOPED_TRACE(s);
    EXPECT_THROW(ReadTZElement(QString::fromUtf8(s)), EOPXXMLDataError);
  }
}

// ----- encoded form ------------------------------------------------------------------------

TEST(EncodedForm, CarriesUmlautsAsUtf8) {
  const QString tz = QStringLiteral("<gebäude fztyp=\"gelände\" text=\"Zerstört\" schaden=\"zerstört\">");
  // The encoded form is "OPXTZ_" followed by the base64 of the UTF-8 bytes; mid(6) skips the
  // six-character prefix.
  const QString kodiert = TOPXTZGen::EncodeTZ(tz);
  EXPECT_TRUE(kodiert.startsWith(QLatin1String("OPXTZ_")));
  EXPECT_EQ(QByteArray::fromBase64(kodiert.mid(6).toLatin1()), tz.toUtf8());
  EXPECT_EQ(TOPXTZGen::DecodeTZ(kodiert), tz);
  EXPECT_EQ(TOPXTZGen::GetSVGfromString(kodiert), TOPXTZGen::GetSVGfromString(tz));
}

TEST(EncodedForm, ReadsOldPayloads) {
  // Windows-1252 bytes are not valid UTF-8: "ä" is the byte E4, "€" the byte 80
  const QByteArray cp1252("<geb\xE4ude text=\"5 \x80\">");
  // When the decoded bytes are not valid UTF-8, they are read as Windows-1252.
  EXPECT_EQ(TOPXTZGen::DecodeTZ(QStringLiteral("OPXTZ_") + QString::fromLatin1(cp1252.toBase64())),
            QStringLiteral("<gebäude text=\"5 €\">"));
  // ASCII, any letter case of the prefix, MIME line breaks and a ".svg" in the payload
  const QByteArray ascii = QByteArray("<kreis text=\"ABC\">.SVG").toBase64();
  // The prefix is matched in any letter case, and a CR LF inside the base64 payload is ignored. A
  // ".SVG" at the end of the decoded text is removed, as the expected result shows.
  QString mitUmbruch = QStringLiteral("oPxTz_") + QString::fromLatin1(ascii.left(8)) + QStringLiteral("\r\n") +
                       QString::fromLatin1(ascii.mid(8));
  EXPECT_EQ(TOPXTZGen::DecodeTZ(mitUmbruch), QStringLiteral("<kreis text=\"ABC\">"));
  EXPECT_EQ(TOPXTZGen::GetSVGfromString(mitUmbruch), TOPXTZGen::GetSVGfromString(QStringLiteral("<kreis text=\"ABC\">")));
  // the plain form stays as it is, ".svg" included
  EXPECT_EQ(TOPXTZGen::DecodeTZ(QStringLiteral("<kreis text=\"a.svg\">")), QStringLiteral("<kreis text=\"a.svg\">"));
}

// ----- PNG ---------------------------------------------------------------------------------

TEST(GetPNGfromString, SizeFollowsTheHeight) {
  const QImage a = TOPXTZGen::GetPNGfromString(QStringLiteral("<einheit>"), 48);
  EXPECT_EQ(a.height(), 48);
  // Worked example: 170 * 48 / 100 = 81.6 rounds to 82, plus 1 gives 83. For the zug sign, 170 at
  // height 127 scaled to 127 pixels gives 170 + 1 = 171.
  EXPECT_EQ(a.width(), 83); // R(170 * 48 / 100) + 1
  const QImage b = TOPXTZGen::GetPNGfromString(TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">")), 127);
  EXPECT_EQ(b.size(), QSize(171, 127));
  // A height of zero and an unparseable string both throw.
  EXPECT_THROW(TOPXTZGen::GetPNGfromString(QStringLiteral("<einheit>"), 0), EOPXError);
  EXPECT_THROW(TOPXTZGen::GetPNGfromString(QStringLiteral("einheit"), 48), EOPXError);
}

TEST(GetPNGfromString, WritesStraightColoursWithAlpha) {
  // Both fill and stroke are red, so every visible pixel should be pure red, differing only in
  // alpha.
  const QImage bild = TOPXTZGen::GetPNGfromString(QStringLiteral("<ellipse fgcolor=\"red\" bgcolor=\"red\">"), 48);
  ASSERT_EQ(bild.format(), QImage::Format_ARGB32);
  QByteArray png;
  QBuffer puffer(&png);
  puffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(bild.save(&puffer, "PNG"));
  // The image is round-tripped through PNG so the test inspects what was actually written, not the
  // image in memory.
  QImage gelesen = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(gelesen.size(), bild.size());
  int transparent = 0, halb = 0, voll = 0;
  for (int y = 0; y < gelesen.height(); ++y)
    for (int x = 0; x < gelesen.width(); ++x) {
      const QRgb p = gelesen.pixel(x, y);
      if (qAlpha(p) == 0) {
        EXPECT_EQ(p, 0u) << "transparent pixels keep colour 0";
        ++transparent;
        continue;
      }
      // a premultiplied edge pixel would have red < 255
      EXPECT_EQ(qRed(p), 255) << x << "," << y << " alpha " << qAlpha(p);
      EXPECT_EQ(qGreen(p), 0);
      EXPECT_EQ(qBlue(p), 0);
      (qAlpha(p) == 255 ? voll : halb)++;
    }
  EXPECT_GT(transparent, 0);
  EXPECT_GT(halb, 0) << "antialiased edges";
  EXPECT_GT(voll, 0);
}

} // namespace

namespace {

// A value made of nothing but '&' once made the reader search the rest of the text for every one.
TEST(ReadTZElement, LongValuesStayLinear) {
  // The value holds 400000 literal '&' characters followed by one "&amp;". Bare ampersands stay as
  // they are and the reference adds one more, which gives a length of 400001.
  const QString viele = QStringLiteral("<einheit text=\"") + QString(400000, QLatin1Char('&')) +
                        QStringLiteral("&amp;\">");
  const TTZElement e = ReadTZElement(viele);
  EXPECT_EQ(e.value(QStringLiteral("text")).size(), 400001);
}

} // namespace
