// Element XML and GPX: every element type written with every field off its default and read
// back into a layer; older stored forms, bare fragments, lenient values and garbled text; the
// reader's refusals; GPX read back by GPSBabel and by our own reader.
#include "BravikMap.ElementXML.h"
#include "BravikMap.ImageCache.h"
#include "MapWindowFixture.h"
#include "OPX.TZ.Generator.h"

#include <QBuffer>
#include <QDomDocument>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <typeinfo>

namespace {

class ElementXMLTest : public MapWindowFixture {
protected:
  void SetUp() override {
    ShowMap(400, 300);
    other = new TBravikMapLayer(map.get(), 2, "Gelesen");
    map->AddLayer(other);
    // A 6 x 4 picture saved into the test directory feeds the FILE-typed image read in the
    // round-trip test; its one odd pixel is checked again after the round trip to show the payload
    // keeps exact bytes.
    QImage pic(6, 4, QImage::Format_RGB32);
    pic.fill(qRgb(10, 200, 30));
    pic.setPixel(1, 1, qRgb(0x81, 0x8D, 0x90)); // bytes without a code page 1252 character
    ASSERT_TRUE(pic.save(dir.filePath("bild.png")));
  }

  // Every style field off its default.
  template <class T> T *Styled(T *e) {
    e->Lock();
    e->SetPen(QPen(QBrush(QColor(255, 128, 0)), 3, Qt::DashLine));
    e->SetPenModeMask(true);
    e->SetBrush(QBrush(Qt::blue, Qt::CrossPattern));
    QFont f(QStringLiteral("DejaVu Sans"), 12);
    f.setBold(true);
    f.setUnderline(true);
    e->SetFont(f);
    e->SetFontColor(Qt::green);
    return e;
  }

  QList<TMapPosition> Pts(std::initializer_list<QPoint> l) {
    QList<TMapPosition> out;
    for (const QPoint &p : l)
      out << Pos(p.x(), p.y());
    return out;
  }

  // Reads into the second layer, so every element read here carries ID 7, which the round-trip
  // test checks.
  QList<TBravikMapElement *> Read(const QString &xml) { return other->AddXMLElement(7, xml); }

  TBravikMapLayer *other = nullptr;
};

// Runs f and returns the EOPXError message it throws, or "(kein Fehler)" when it returns normally;
// other exception types are not caught and leave the test.
QString Message(const std::function<void()> &f) {
  try {
    f();
  } catch (const EOPXError &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}

} // namespace

TEST_F(ElementXMLTest, EveryTypeRoundTripsWithEveryField) {
  // A FILE-typed image points at the picture file written in SetUp; reading it gives a picture
  // source that the payload and imagezoom cases reuse.
  const QString payloadXml =
      QStringLiteral("<image lat=\"50\" lon=\"8\" typ=\"FILE\">%1</image>").arg(dir.filePath("bild.png"));
  // Read into the fixture's first layer, not into other, so the elements read back below start at
  // index 0 of other.
  auto *fromFile = static_cast<TBravikMapElement_Image *>(layer->AddXMLElement(1, payloadXml).value(0));
  ASSERT_NE(fromFile, nullptr);
  ASSERT_FALSE(fromFile->ImageSource().isEmpty());

  struct Case {
    const char *name;
    std::function<TBravikMapElement *()> make;
    QStringList written; // parts the fragment must hold
  };
  // Pen colour (255, 128, 0) is written as "$000080FF": the bytes run blue, green, red from the
  // left after the zero byte.
  const QStringList penBrush{"draw=\"$000080FF\"", "penwidth=\"3\"", "penstyle=\"dash\"",
                             "penmode=\"pmmask\"", "fill=\"clBlue\"", "brush=\"cross\""};
  const QStringList font{"fontcolor=\"clLime\"", "font=\"DejaVu Sans\"", "fontstyle=\"1010\"",
                         "fontsize=\"12\""};
  const Case cases[] = {
      {"image, built-in picture",
       [&] {
         auto *e = Styled(new TBravikMapElement_Image(map.get(), Pos(10, 20), "vivida_fadenkreuz"));
         e->SetCaption(QStringLiteral("Hydrant & \"Nord\" <1>"));
         e->SetHint(QStringLiteral("H 2"));
         return e;
       },
       penBrush + font + QStringList{"typ=\"RESOURCE\"", "text=\"Hydrant &amp; &quot;Nord&quot; &lt;1&gt;\"", "hint=\"H 2\""}},
      {"image, tactical sign",
       [&] {
         return Styled(new TBravikMapElement_Image(
             map.get(), Pos(30, 20), TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">"))));
       },
       {"typ=\"TZ\"", ">\nOPXTZ_"}},
      {"image, picture payload",
       [&] {
         auto *e = Styled(new TBravikMapElement_Image(map.get(), Pos(40, 20), fromFile->ImageSource()));
         e->SetHint(QStringLiteral("aus Datei"));
         return e;
       },
       {"typ=\"PNG\""}},
      {"imagezoom",
       [&] {
         auto *e = new TBravikMapElement_ImageZoomed(map.get(), fromFile->ImageSource());
         e->SetKoordinaten(Pts({{10, 10}, {60, 40}}));
         e->SetOpacity(128);
         e->SetDBKommentar(QStringLiteral("LAGEPLAN"));
         e->SetCaption(QStringLiteral("Erdgeschoss"));
         return e;
       },
       {"<imagezoom DBinfo=\"LAGEPLAN\" caption=\"Erdgeschoss\">\n<point ", "opacity=\"128\""}},
      {"linie",
       [&] {
         auto *e = Styled(new TBravikMapElement_Linie(map.get()));
         e->SetKoordinaten(Pts({{1, 2}, {300, 200}}));
         e->SetShowArrow(true);
         return e;
       },
       QStringList{"draw=", "penmode=", "arrow=\"true\""}},
      {"ellipse",
       [&] {
         auto *e = Styled(new TBravikMapElement_Ellipse(map.get()));
         e->SetKoordinaten(Pts({{5, 5}, {80, 50}}));
         return e;
       },
       penBrush},
      {"kreis",
       [&] {
         auto *e = Styled(new TBravikMapElement_Kreis(map.get(), 12.5));
         e->SetKoordinaten(Pts({{100, 100}}));
         return e;
       },
       penBrush + QStringList{"<radius value=\"12.5\"/>"}},
      {"rechteck",
       [&] {
         auto *e = Styled(new TBravikMapElement_Rechteck(map.get()));
         e->SetKoordinaten(Pts({{5, 5}, {80, 50}}));
         return e;
       },
       penBrush},
      {"polygon",
       [&] {
         auto *e = Styled(new TBravikMapElement_Polygon(map.get()));
         e->SetKoordinaten(Pts({{5, 5}, {80, 50}, {20, 90}}));
         return e;
       },
       penBrush},
      {"polyline",
       [&] {
         auto *e = Styled(new TBravikMapElement_Polyline(map.get()));
         e->SetKoordinaten(Pts({{5, 5}, {80, 50}, {20, 90}}));
         return e;
       },
       {"draw=", "penmode="}},
      {"text",
       [&] {
         auto *e = Styled(new TBravikMapElement_Text(map.get(), QStringLiteral("A & B < C \"D\"")));
         e->SetKoordinaten(Pts({{200, 150}}));
         return e;
       },
       penBrush + font + QStringList{"A &amp; B &lt; C &quot;D&quot;\n</text>"}},
      {"ausbreitungSIMPLE",
       [&] {
         auto *e = new TBravikMapElement_AusbreitungSimple(map.get());
         e->SetKoordinaten(Pts({{200, 150}}));
         e->Windrichtung = 270;
         e->GefahrenbereichRadius = 150.5;
         e->GefahrenbereichWindRadius = 400;
         e->GefahrenbereichWindWinkel = 45;
         e->AbsperrbereichRadius = 80;
         e->AbsperrbereichWindRadius = 900;
         e->AbsperrbereichWindWinkel = 60;
         return e;
       },
       {"<wind richtung=\"270\"/>", "quellradius=\"150.5\" keuleradius=\"400\" keulewinkel=\"45\"",
        "quellradius=\"80\" keuleradius=\"900\" keulewinkel=\"60\""}},
  };
  QString drawing = QStringLiteral("<vivida>");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The made element belongs to no layer, so the unique_ptr deletes it; the copy read back
    // belongs to other.
    std::unique_ptr<TBravikMapElement> e(c.make());
    const QString xml = e->toXML();
    for (const QString &part : c.written)
      EXPECT_TRUE(xml.contains(part)) << part.toStdString() << "\n" << xml.toStdString();
    const auto read = Read(xml);
    ASSERT_EQ(read.size(), 1) << xml.toStdString();
    // typeid on the dereferenced pointers compares the dynamic types, so the reader must build the
    // same subclass.
    EXPECT_EQ(typeid(*read.first()), typeid(*e));
    EXPECT_EQ(read.first()->ID(), 7);
    // Writing the element that was read must give exactly the same text, so no field may be lost
    // or reformatted on the way through.
    EXPECT_EQ(read.first()->toXML(), xml);
    EXPECT_EQ(read.first()->Koordinaten().size(), e->Koordinaten().size());
    // Every fragment is appended to one document, which is read in one go after the loop.
    drawing += xml;
  }
  // The payload brought the picture itself: same pixels, also the byte without a 1252 character.
  auto *img = static_cast<TBravikMapElement_Image *>(other->Elemente().at(2));
  const QImage back = map->ImageCache()->GetImage(img->ImageSource())->Image();
  EXPECT_EQ(back.pixel(1, 1), qRgb(0x81, 0x8D, 0x90));
  EXPECT_EQ(back.pixel(4, 2), qRgb(10, 200, 30));
  // One stored drawing of all of them reads in the fixed type order.
  other->ClearLayer();
  const auto all = Read(drawing + QStringLiteral("</vivida>"));
  QStringList order;
  for (TBravikMapElement *e : all)
    order << QString::fromLatin1(typeid(*e).name()).section(QStringLiteral("_"), -1).left(4);
  // The reader goes by type, not document order: ellipse first, the four image kinds including
  // imagezoom, then circle, line, polygon, polyline, rectangle, text, and the spread display last.
  EXPECT_EQ(order.join(' ').toStdString(),
            "Elli Imag Imag Imag Imag Krei Lini Poly Poly Rech Text Ausb");
}

TEST_F(ElementXMLTest, DecimalCommaSettingsKeepCoordinatesPortable) {
  // Under a German default locale coordinates are still written with a decimal point, while the
  // radius appears with a comma, as the next two checks expect.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TBravikMapElement_Kreis k(map.get(), 12.5);
  k.SetKoordinaten({TMapPosition(50.125, 8.5)});
  const QString xml = k.toXML();
  EXPECT_TRUE(xml.contains(QStringLiteral("lat=\"50.125\" lon=\"8.5\""))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("value=\"12,5\""))) << xml.toStdString();
  auto *deRead = static_cast<TBravikMapElement_Kreis *>(Read(xml).value(0));
  // Back to the C locale, the same text with "12,5" must still read as 12.5, so the reader accepts
  // the comma regardless of the current locale.
  QLocale::setDefault(QLocale::c());
  auto *cRead = static_cast<TBravikMapElement_Kreis *>(Read(xml).value(0));
  for (auto *r : {deRead, cRead}) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Radius(), 12.5);
    EXPECT_EQ(r->Koordinaten().first().lat, 50.125);
  }
}

TEST_F(ElementXMLTest, OlderFormsAndLenientValues) {
  const QString pt = QStringLiteral("<point lat=\"50.1\" lon=\"8.2\"/>");
  QImage pic(3, 3, QImage::Format_RGB32);
  pic.fill(Qt::red);
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    pic.save(&b, "PNG");
  }
  struct Case {
    const char *name;
    QString xml;
    std::function<void(const QList<TBravikMapElement *> &)> check;
  } cases[] = {
      {"a single element without root",
       "<kreis>" + pt + "<radius value=\"30\"/></kreis>",
       [](auto &r) {
         ASSERT_EQ(r.size(), 1);
         EXPECT_EQ(static_cast<TBravikMapElement_Kreis *>(r[0])->Radius(), 30);
       }},
      {"several fragments without root",
       "<linie>" + pt + pt + "</linie>\n<text lat=\"1\" lon=\"2\">x</text>",
       [](auto &r) { EXPECT_EQ(r.size(), 2); }},
      {"a stored document with declaration, text before ellipse",
       "<?xml version=\"1.0\"?>\n<vivida><text lat=\"1\" lon=\"2\">T</text><ellipse>" + pt + pt +
           "</ellipse><gruppe><kreis>" + pt + "<radius value=\"1\"/></kreis></gruppe></vivida>",
       [](auto &r) {
         ASSERT_EQ(r.size(), 2); // only direct children of the root
         EXPECT_NE(dynamic_cast<TBravikMapElement_Ellipse *>(r[0]), nullptr);
         EXPECT_NE(dynamic_cast<TBravikMapElement_Text *>(r[1]), nullptr);
       }},
      {"bare ampersands, escaped ones not doubled",
       "<text lat=\"50.1\" lon=\"8.2\">\n  Feuer & Flamme &amp; Co &lt;3\n</text>",
       [](auto &r) {
         ASSERT_EQ(r.size(), 1);
         // A bare & stays as it is, &amp; and &lt; are decoded exactly once, and the newline and
         // spaces around the text are trimmed.
         EXPECT_EQ(static_cast<TBravikMapElement_Text *>(r[0])->Text(), QStringLiteral("Feuer & Flamme & Co <3"));
         EXPECT_EQ(r[0]->Koordinaten().first().lat, 50.1);
       }},
      {"colours in any case, decimal and system names; odd style values",
       "<rechteck draw=\"CLRED\" fill=\"16711680\" penmode=\"egal\" penstyle=\"wavy\" brush=\"CLEAR\" "
       "penwidth=\"x\">" + pt + pt + "</rechteck><text fontcolor=\"clBtnFace\" fontstyle=\"10\" "
       "lat=\"1\" lon=\"2\">t</text>",
       [](auto &r) {
         ASSERT_EQ(r.size(), 2);
         // Colour names are matched in any case: "CLRED" gives red.
         EXPECT_EQ(r[0]->Pen().color(), QColor(Qt::red));
         // A decimal colour is read in the same byte order as "$000080FF": 16711680 is 0xFF0000,
         // whose high byte is blue.
         EXPECT_EQ(r[0]->Brush().color(), QColor(Qt::blue));
         // Unknown brush "CLEAR", pen style "wavy" and pen mode "egal" give no brush, a solid line
         // and the mask mode; an unreadable pen width gives 2.
         EXPECT_EQ(r[0]->Brush().style(), Qt::NoBrush);
         EXPECT_EQ(r[0]->Pen().style(), Qt::SolidLine);
         EXPECT_EQ(r[0]->Pen().width(), 2);
         EXPECT_TRUE(r[0]->PenModeMask());
         // A system colour name such as clBtnFace takes its value from the application palette.
         EXPECT_EQ(r[1]->FontColor(), QGuiApplication::palette().color(QPalette::Button));
         // A fontstyle shorter than the four characters written for bold plus underline leaves the
         // font not bold.
         EXPECT_FALSE(r[1]->Font().bold());
       }},
      {"decimal comma and missing numbers",
       "<kreis>" + pt + "<radius value=\"12,5\"/></kreis><ausbreitungSIMPLE><point lat=\"\" lon=\"8\"/>"
       "<wind/><gefahrenbereich quellradius=\"abc\"/></ausbreitungSIMPLE>",
       [](auto &r) {
         ASSERT_EQ(r.size(), 2);
         EXPECT_EQ(static_cast<TBravikMapElement_Kreis *>(r[0])->Radius(), 12.5);
         auto *a = static_cast<TBravikMapElement_AusbreitungSimple *>(r[1]);
         EXPECT_EQ(a->Koordinaten().first().lat, -1);
         EXPECT_EQ(a->Windrichtung, -1);           // default kept
         EXPECT_EQ(a->GefahrenbereichRadius, -1);  // present but unreadable
         EXPECT_EQ(a->AbsperrbereichRadius, 50);   // absent: default
       }},
      {"a text holding <opxmap> is parsed as it stands",
       "<vivida><!-- <opxmap> --><kreis>" + pt + "<radius value=\"1\"/></kreis></vivida>",
       [](auto &r) { EXPECT_EQ(r.size(), 1); }},
      {"pictures that cannot be had still give image elements",
       "<image lat=\"1\" lon=\"2\" typ=\"FILE\">fehlt.png</image><image lat=\"1\" lon=\"2\" "
       "typ=\"GIF\">x</image><image lat=\"1\" lon=\"2\" typ=\"png\">%%%</image>",
       [](auto &r) {
         // An image whose picture cannot be had (missing file, unknown type, bad data) is still
         // created, with an empty picture source.
         ASSERT_EQ(r.size(), 3);
         for (auto *e : r)
           EXPECT_TRUE(static_cast<TBravikMapElement_Image *>(e)->ImageSource().isEmpty());
       }},
      {"zoomed picture stored as plain Base64 of its bytes",
       "<imagezoom DBinfo=\"plan\">" + pt + pt + "<point lat=\"3\" lon=\"4\"/><imagedata typ=\"PNG\" "
       "opacity=\"300\">" + QString::fromLatin1(png.toBase64()) + "</imagedata></imagezoom>",
       [this](auto &r) {
         ASSERT_EQ(r.size(), 1);
         auto *z = static_cast<TBravikMapElement_ImageZoomed *>(r[0]);
         // The DBinfo text is upper-cased on reading: "plan" becomes "PLAN".
         EXPECT_EQ(z->DBKommentar(), QStringLiteral("PLAN"));
         // An opacity of 300 reads back as 255.
         EXPECT_EQ(z->Opacity(), 255);
         // Only two of the three points are kept as corners.
         EXPECT_EQ(z->Koordinaten().size(), 2);
         // A PNG stored as plain Base64 is decoded into the image cache with its pixels intact.
         ASSERT_NE(map->ImageCache()->GetImage(z->ImageSource()), nullptr);
         EXPECT_EQ(map->ImageCache()->GetImage(z->ImageSource())->Image().pixel(1, 1), qRgb(255, 0, 0));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty layer, so r holds only the elements of its own text.
    other->ClearLayer();
    c.check(Read(c.xml));
  }
}

// A refused element is left out with one line through the map's error event; the elements
// before and after it (in type order) are still read, so one bad element no longer loses the
// rest of a stored drawing.
TEST_F(ElementXMLTest, MalformedElementsAreSkippedAndTheRestIsRead) {
  const QString pt = QStringLiteral("<point lat=\"50.1\" lon=\"8.2\"/>");
  const struct {
    QString xml, message;
  } cases[] = {
      {"<linie>" + pt + "</linie>", "Eine Linie muss durch genau zwei Punkte definiert sein"},
      {"<ellipse>" + pt + pt + pt + "</ellipse>", "Eine Ellipse muss durch genau zwei Punkte definiert sein"},
      {"<rechteck>" + pt + "</rechteck>", "Eine Rechteck muss durch genau zwei Punkte definiert sein"},
      {"<kreis>" + pt + "<radius value=\"1\"/><radius value=\"2\"/></kreis>",
       "Ein Kreis muss durch genau einen Mittelpunkt und einen Radius definiert sein"},
      {"<polygon>" + pt + "</polygon>", "Ein Polygon muss durch mindestens zwei Punkte definiert sein"},
      {"<polyline/>", "Eine Polyline muss durch mindestens zwei Punkte definiert sein"},
      {"<ausbreitungSIMPLE/>", "Eine Ausbreitungskeule muss durch genau einen Quellpunkt definiert sein."},
      {"<ausbreitungSIMPLE>" + pt + "<wind/><wind/></ausbreitungSIMPLE>",
       "Eine Ausbreitungskeule kann nicht mehr als eine Windrichtung haben."},
      {"<ausbreitungSIMPLE>" + pt + "<absperrbereich/><absperrbereich/></ausbreitungSIMPLE>",
       "Eine Ausbreitungskeule kann nicht mehr als einen Absperrbereich haben."},
      {"<imagezoom>" + pt + "</imagezoom>", "Sie müssen mindestens zwei Eckpunkte definieren"},
      {"<imagezoom>" + pt + pt + "</imagezoom>", "Keine Bildddaten definiert"},
      {"<imagezoom>" + pt + pt + "<imagedata typ=\"gif\">x</imagedata></imagezoom>",
       "CreateImage. -> Unbekannter Bildtyp \"gif\""},
      {"<imagezoom>" + pt + pt + "<imagedata typ=\"FILE\"> fehlt.png </imagedata></imagezoom>",
       "Datei \"fehlt.png\" nicht gefunden"},
  };
  QStringList errors;
  // Refusals come through the map's error event rather than as an exception, so they are collected
  // here and counted per case.
  map->OnMapError = [&](TBravikMap *, int, const QString &text) { errors << text; };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    other->ClearLayer();
    errors.clear();
    // An ellipse is read before every other type, a text after all but the spread display.
    const QString xml = "<ellipse>" + pt + pt + "</ellipse>" + c.xml +
                        "<text lat=\"50.1\" lon=\"8.2\">danach</text>";
    QList<TBravikMapElement *> read;
    // Read must not let an exception out; Message returns the sentinel text only when nothing was
    // thrown.
    EXPECT_EQ(Message([&] { read = Read(xml); }), QStringLiteral("(kein Fehler)"));
    // A refused element must not leave the map locked, or the next frame would not be drawn.
    EXPECT_FALSE(map->Locked());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(c.message)) << errors.first().toStdString();
    ASSERT_EQ(read.size(), 2);
    // The layer holds exactly the two elements returned, so the refused one was not added.
    EXPECT_EQ(other->Elemente(), read);
    EXPECT_NE(dynamic_cast<TBravikMapElement_Ellipse *>(read[0]), nullptr);
    EXPECT_NE(dynamic_cast<TBravikMapElement_Text *>(read[1]), nullptr);
  }
}

TEST_F(ElementXMLTest, GarbledTextCreatesNothing) {
  // Empty and blank text, broken tags, a wrong root, nested entity definitions and trailing text
  // after a complete element must each give no element at all.
  const char *garbled[] = {
      "", "   ", "<", "<kreis>", "<<>>", "&&&", "</vivida>", "<vivida><kreis></vivida>",
      "<opxmap>\n<kreis/>\n</vivida>", "\x01\x02\xff\xfe", "<vivida attr=\"x><linie/></vivida>",
      "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<vivida><text lat=\"1\" lon=\"2\">&b;&b;&b;</text>",
      "<kreis><point lat=\"1\" lon=\"2\"/><radius value=\"1\"/></kreis></extra>"};
  for (const char *g : garbled) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(Read(QString::fromLatin1(g)).isEmpty());
    // Even for garbled text the map ends unlocked.
    EXPECT_FALSE(map->Locked());
  }
  // After all the garbled inputs the layer is still empty.
  EXPECT_EQ(other->CountElements(), 0);
}

TEST_F(ElementXMLTest, GpxIsReadByGpsbabel) {
  const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
  // gpsbabel must be installed; without it the test fails instead of being skipped.
  ASSERT_FALSE(gpsbabel.isEmpty()) << "gpsbabel fehlt (scripts/packages.txt)";
  // Seven decimals are checked below to within 1e-6, so the GPX must keep at least six.
  const TMapPosition a(50.1234567, 8.7654321), b(50.2, 8.9);
  auto *linie = new TBravikMapElement_Linie(map.get());
  linie->SetKoordinaten({a, b});
  auto *rechteck = new TBravikMapElement_Rechteck(map.get());
  rechteck->SetKoordinaten({a, b});
  auto *polygon = new TBravikMapElement_Polygon(map.get());
  polygon->SetKoordinaten({a, b, TMapPosition(-33.5, -70.25)});
  auto *polyline = new TBravikMapElement_Polyline(map.get());
  polyline->SetKoordinaten({a, b, TMapPosition(-33.5, -70.25)});
  auto *kreis = new TBravikMapElement_Kreis(map.get(), 10);
  kreis->SetKoordinaten({a});
  const TMapPosition c(-33.5, -70.25);
  const struct {
    const char *name;
    TBravikMapElement *e;
    QList<TMapPosition> points;
  } cases[] = {
      {"linie", linie, {a, b}},
      {"rechteck", rechteck, {a, {a.lat, b.lon}, b, {b.lat, a.lon}, a}},
      {"polygon", polygon, {a, b, c, a}},
      {"polyline", polyline, {a, b, c}},
      {"kreis", kreis, {}},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    const QString gpx = cs.e->toGPX();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(gpx, true));
    // The root must carry the GPX namespace and version 1.1, or the strict namespace parse above
    // would not match.
    EXPECT_EQ(doc.documentElement().namespaceURI(), QLatin1String(GPXNamespace));
    EXPECT_EQ(doc.documentElement().attribute("version"), "1.1");
    const QString in = dir.filePath(QStringLiteral("%1.gpx").arg(cs.name));
    const QString out = dir.filePath(QStringLiteral("%1.csv").arg(cs.name));
    ASSERT_TRUE(testutil::WriteAll(in, gpx.toUtf8()));
    // Reading once as a track and once as a route must give the same points, so the GPX holds both
    // forms.
    for (const char *kind : {"-t", "-r"}) { // the track and the route
      QProcess p;
      p.start(gpsbabel, {kind, "-i", "gpx", "-f", in, "-o", "unicsv", "-F", out});
      ASSERT_TRUE(p.waitForFinished(30000));
      ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
      // unicsv output starts with a header line naming its columns; the Latitude and Longitude
      // columns are found by name.
      QStringList lines = QString::fromUtf8(testutil::ReadAll(out)).split('\n', Qt::SkipEmptyParts);
      QList<TMapPosition> got;
      // The circle's output may have no lines at all, which gives an empty list that matches its
      // empty expectation.
      if (!lines.isEmpty()) {
        const QStringList head = lines.takeFirst().trimmed().split(',');
        const int iLat = head.indexOf("Latitude"), iLon = head.indexOf("Longitude");
        ASSERT_GE(iLat, 0);
        for (const QString &l : lines) {
          const QStringList f = l.trimmed().split(',');
          // A missing field gives an empty string and so 0, which would then fail the comparison.
          got << TMapPosition(f.value(iLat).toDouble(), f.value(iLon).toDouble());
        }
      }
      ASSERT_EQ(got.size(), cs.points.size()) << kind;
      for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].lat, cs.points[i].lat, 1e-6) << kind << " " << i;
        EXPECT_NEAR(got[i].lon, cs.points[i].lon, 1e-6) << kind << " " << i;
      }
    }
    // The elements were never added to a layer, so the test deletes each one itself.
    delete cs.e;
  }
}

TEST(GpxReader, ReadsWithAndWithoutNamespace) {
  const QString body = QStringLiteral("<trk><trkseg><trkpt lat=\"1.5\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/>"
                                      "</trkseg></trk>");
  const QString forms[] = {
      "<gpx version=\"1.1\">" + body + "</gpx>",
      "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\">" + body + "</gpx>",
      "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg><g:trkpt lat=\"1.5\" "
      "lon=\"2\"/><g:trkpt lat=\"3\" lon=\"4\"/></g:trkseg></g:trk></g:gpx>",
  };
  for (const QString &f : forms) {
    // The same two track points must come out with no namespace, with a default namespace, and
    // with a prefixed namespace on every element.
    const auto pts = ReadGPXPoints(f);
    ASSERT_EQ(pts.size(), 2) << f.toStdString();
    EXPECT_EQ(pts[0].lat, 1.5);
    EXPECT_EQ(pts[1].lon, 4);
  }
  // A document that is not GPX, and a GPX start tag that is never closed, both give no points.
  EXPECT_TRUE(ReadGPXPoints("<kml/>").isEmpty());
  EXPECT_TRUE(ReadGPXPoints("<gpx").isEmpty());
}
