// Layers, the element base and the element types, painted for real into the map's canvas on
// the offscreen platform and checked at the pixels that matter; hit tests as tables of points;
// target cross, scale bar and hover hints of the map. Tiles come from a loopback server that
// answers 404, so the map shows its placeholder and nothing leaves the machine.
#include "BravikMap.ImageCache.h"
#include "BravikMap.MapElements.h"
#include "MapWindowFixture.h"
#include "BravikSys.Exceptions.h"
#include "OPX.TZ.Generator.h"
#include "TestUtil.h"
#include "TileServer.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The map with the mouse position under the test's control.
class TestMap : public TBravikMap {
public:
  QPoint cursorAt;
  QPoint CursorWindowPos() const override { return cursorAt; }
  using TBravikMap::MyMouseMove_Navigate;
};

// Counts how often the map draws its layers.
class CountingLayer : public TBravikMapLayer {
public:
  using TBravikMapLayer::TBravikMapLayer;
  void Draw(TBravikMapPainter &) override { ++draws; }
  int draws = 0;
};

const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb Yellow = qRgb(255, 255, 0);

class ElementTest : public MapWindowFixtureT<TestMap> {
protected:
  void SetUp() override {
    ShowMapOnly(400, 300);
    probe = new CountingLayer(map.get(), 99, "Probe");
    map->AddLayer(probe);
    layer = AddTestLayer("Elemente");
  }

  template <class T> T *Add(T *e, QList<QPoint> pts = {}) {
    QList<TMapPosition> ps;
    for (const QPoint &p : pts)
      ps << Pos(p.x(), p.y());
    if (!ps.isEmpty())
      e->SetKoordinaten(ps);
    e->SetPen(QPen(QBrush(Qt::red), 3));
    e->SetBrush(QBrush(Qt::blue));
    layer->AddElement(e);
    return e;
  }

  // A pixel of what the map control itself shows (after its own redraw).
  QRgb MapPx(int x, int y) const { return map->CanvasImage().pixel(x, y); }

  CountingLayer *probe = nullptr;
};

} // namespace

TEST_F(ElementTest, PositionsOfTheFixtureAreExactPixels) {
  for (const QPoint &p : {QPoint(0, 0), QPoint(123, 45), QPoint(399, 299)})
    EXPECT_EQ(map->GetDisplayPosition(Pos(p.x(), p.y())), p);
}

TEST_F(ElementTest, ShapesPaintWhereTheyShould) {
  const double mPerPx = map->GetResolution();
  struct Case {
    const char *name;
    std::function<void()> add;
    QList<QPair<QPoint, QRgb>> pixels;
  } cases[] = {
      {"Linie", [&] { Add(new TBravikMapElement_Linie(map.get()), {{50, 50}, {150, 50}}); },
       {{{50, 50}, Red}, {{100, 50}, Red}, {{149, 50}, Red}, {{100, 58}, White}, {{160, 50}, White}}},
      {"Rechteck", [&] { Add(new TBravikMapElement_Rechteck(map.get()), {{260, 90}, {200, 40}}); },
       {{{230, 65}, Blue}, {{200, 65}, Red}, {{230, 40}, Red}, {{265, 65}, White}}},
      {"Ellipse", [&] { Add(new TBravikMapElement_Ellipse(map.get()), {{50, 100}, {150, 160}}); },
       {{{100, 130}, Blue}, {{51, 130}, Red}, {{45, 130}, White}, {{53, 103}, White}}},
      {"Kreis",
       [&] {
         auto *k = Add(new TBravikMapElement_Kreis(map.get(), 30 * mPerPx), {{300, 200}});
         (void)k;
       },
       {{{300, 200}, Blue}, {{329, 200}, Red}, {{300, 170}, Red}, {{335, 200}, White}}},
      {"Polygon",
       [&] { Add(new TBravikMapElement_Polygon(map.get()), {{50, 200}, {150, 200}, {100, 280}}); },
       {{{100, 230}, Blue}, {{100, 200}, Red}, {{60, 270}, White}}},
      {"Polyline",
       [&] { Add(new TBravikMapElement_Polyline(map.get()), {{200, 200}, {260, 200}, {260, 260}}); },
       {{{230, 200}, Red}, {{260, 230}, Red}, {{240, 220}, White}, {{230, 230}, White}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    layer->Lock();
    layer->ClearLayer();
    c.add();
    layer->UnLock();
    Paint();
    for (const auto &px : c.pixels)
      EXPECT_EQ(Px(px.first.x(), px.first.y()), px.second)
          << px.first.x() << "," << px.first.y();
  }
}

// Styles that element XML keeps are drawn: the text's font colour (not the pen's), its
// background ("Hintergrund", the brush; clear shows the map), and pen mode "mask" (each covered
// pixel is the AND of its colour and the map below; once, also where fill and outline meet).
// The upper half of the canvas is red, the lower half white.
TEST_F(ElementTest, StylesOfElementXmlAreDrawn) {
  const auto at = [this](int x, int y) {
    return Pos(x, y).toXMLValueString(QStringLiteral("lat"), QStringLiteral("lon"));
  };
  const auto pt = [&](int x, int y) { return "<point " + at(x, y) + "/>"; };
  const QRgb Black = qRgb(0, 0, 0), Cyan = qRgb(0, 255, 255), Lime = qRgb(0, 255, 0);
  const auto count = [this](const TBravikRect &b, const std::function<bool(const QColor &)> &is) {
    int n = 0;
    for (int x = b.Left; x < b.Right; ++x)
      for (int y = b.Top; y < b.Bottom; ++y)
        n += is(QColor(Px(x, y)));
    return n;
  };
  const auto reddish = [](const QColor &c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; };
  const auto bluish = [](const QColor &c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; };
  const struct {
    const char *name;
    QString xml;
    QList<QPair<QPoint, QRgb>> pixels;
    std::function<void(const TBravikRect &)> check; // with the element's DisplayBorder
  } cases[] = {
      {"Rechteck maskiert", "<rechteck penmode=\"pmmask\" penwidth=\"1\" draw=\"clLime\" fill=\"clAqua\">" +
                                pt(100, 100) + pt(200, 200) + "</rechteck>",
       {{{150, 120}, Black}, {{150, 180}, Cyan}, {{100, 120}, Black}, {{100, 180}, Lime}}, {}},
      {"Rechteck ohne Maske", "<rechteck penwidth=\"1\" draw=\"clLime\" fill=\"clAqua\">" + pt(100, 100) +
                                  pt(200, 200) + "</rechteck>",
       {{{150, 120}, Cyan}, {{150, 180}, Cyan}, {{100, 120}, Lime}}, {}},
      {"Polyline maskiert", "<polyline penmode=\"pmmask\" penwidth=\"5\" draw=\"clYellow\">" + pt(250, 100) +
                                pt(250, 200) + "</polyline>",
       {{{250, 120}, Red}, {{250, 180}, Yellow}}, {}},
      {"Text in der Schriftfarbe", "<text " + at(300, 250) +
                                       " draw=\"clBlue\" brush=\"clear\" fontcolor=\"clRed\" fontsize=\"24\">MMMM</text>",
       {},
       [&](const TBravikRect &b) {
         EXPECT_GT(count(b, reddish), 20);
         EXPECT_EQ(count(b, bluish), 0);
       }},
      {"Text mit Hintergrund", "<text " + at(300, 250) + " fill=\"clYellow\" fontsize=\"24\">MMMM</text>", {},
       [&](const TBravikRect &b) {
         EXPECT_EQ(Px(b.Left + 3, b.Top + 3), Yellow); // inside the line, before the first letter
         EXPECT_EQ(Px(b.Left + 1, b.Top + 1), White);  // the margin is not filled
       }},
      {"Text ohne Hintergrund", "<text " + at(300, 250) + " brush=\"clear\" fontsize=\"24\">MMMM</text>", {},
       [&](const TBravikRect &b) { EXPECT_EQ(Px(b.Left + 3, b.Top + 3), White); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    layer->Lock();
    layer->ClearLayer();
    const auto read = layer->AddXMLElement(1, c.xml);
    layer->UnLock();
    ASSERT_EQ(read.size(), 1);
    Paint([](QPainter &p) { p.fillRect(QRect(0, 0, 400, 150), Qt::red); });
    for (const auto &px : c.pixels)
      EXPECT_EQ(Px(px.first.x(), px.first.y()), px.second) << px.first.x() << "," << px.first.y();
    if (c.check)
      c.check(read.first()->DisplayBorder());
  }
}

TEST_F(ElementTest, SpreadAreaMasksAndWedges) {
  map->ShowMap(16, map->GetMapCenter(), true); // about 1.5 m per pixel
  // Defaults: a red 100 m circle over a yellow 50 m circle, no wedges.
  auto *d = Add(new TBravikMapElement_AusbreitungSimple(map.get()), {{200, 150}});
  Paint();
  for (int m : {0, 30, 75})
    EXPECT_EQ(Px(200 + map->MetersToPixel(m), 150), Red) << m;
  EXPECT_EQ(Px(200 + map->MetersToPixel(120), 150), White);
  EXPECT_EQ(Px(200 - map->MetersToPixel(120), 150), White);
  layer->DeleteElement(d);
  delete d;

  auto *a = Add(new TBravikMapElement_AusbreitungSimple(map.get()), {{200, 150}});
  a->AbsperrbereichRadius = 150; // the yellow cordon now reaches beyond the red circle
  a->Windrichtung = 270;         // wind from the west: the wedge points east (downwind)
  a->GefahrenbereichWindRadius = 200;
  a->GefahrenbereichWindWinkel = 40;
  Paint([](QPainter &c) {
    c.fillRect(QRect(0, 0, 400, 10), QColor(0, 255, 255)); // AND with red is black
    // The cordon is filled also when the canvas was left with a clear brush (as by the scale bar).
    c.setBrush(Qt::NoBrush);
  });
  const int r100 = map->MetersToPixel(100), r125 = map->MetersToPixel(125),
            r175 = map->MetersToPixel(175);
  EXPECT_EQ(Px(200 - r125, 150), Yellow);
  EXPECT_EQ(Px(200 + r175, 150), Red);   // inside the wedge, east
  EXPECT_EQ(Px(200 - r175, 150), White); // west: no wedge
  EXPECT_EQ(Px(200, 150 - r100 + 2), Red);
  EXPECT_EQ(a->DisplayBorder(), TBravikRect(200 - map->MetersToPixel(150), 150 - map->MetersToPixel(150),
                                            200 + map->MetersToPixel(150), 150 + map->MetersToPixel(150)));
}

TEST_F(ElementTest, CircleRadiusAndTwoPointEntry) {
  auto *k = Add(new TBravikMapElement_Kreis(map.get()), {{100, 100}});
  Paint();
  EXPECT_EQ(k->DisplayBorder(), TBravikRect(-1, -1, -1, -1)); // radius -1: nothing drawn
  EXPECT_EQ(Px(100, 100), White);
  // Two points: the circle goes through the second one.
  k->SetKoordinaten({Pos(100, 100), Pos(140, 100)});
  Paint();
  EXPECT_EQ(k->DisplayBorder(), TBravikRect(60, 60, 140, 140));
  EXPECT_EQ(Px(100, 100), Blue);
  EXPECT_NEAR(k->Radius(), 40 * map->GetResolution(), map->GetResolution());
}

TEST_F(ElementTest, ArrowHeads) {
  struct Case {
    QPoint p1, p2, leg1, leg2;
  } cases[] = {
      {{100, 50}, {100, 150}, {115, 135}, {85, 135}}, // straight down: legs end 15 px above
      {{100, 150}, {100, 50}, {115, 65}, {85, 65}},   // straight up
      {{50, 100}, {150, 100}, {137, 113}, {137, 87}},  // to the east
      {{150, 100}, {50, 100}, {63, 113}, {63, 87}},    // to the west
  };
  for (const Case &c : cases) {
    const auto legs = TBravikMapElement_Linie::ArrowLegs(c.p1, c.p2);
    EXPECT_EQ(legs.first, c.leg1) << c.p2.x() << "," << c.p2.y();
    EXPECT_EQ(legs.second, c.leg2) << c.p2.x() << "," << c.p2.y();
  }
  auto *l = Add(new TBravikMapElement_Linie(map.get()), {{100, 50}, {100, 150}});
  l->SetShowArrow(true);
  Paint();
  EXPECT_EQ(Px(108, 142), Red); // on the right leg
}

TEST_F(ElementTest, HitTests) {
  auto *text = Add(new TBravikMapElement_Text(map.get(), QStringLiteral("Hallo")), {{300, 40}});
  struct Probe {
    QPoint p;
    bool hit;
  };
  struct Case {
    const char *name;
    TBravikMapElement *e;
    QList<Probe> probes;
  } cases[] = {
      {"Linie schräg", Add(new TBravikMapElement_Linie(map.get()), {{20, 20}, {120, 70}}),
       {{{70, 45}, true}, {{70, 47}, true}, {{70, 49}, false}, {{20, 20}, true}, {{120, 70}, false},
        {{10, 45}, false}}},
      {"Linie fast senkrecht (3 px breit)",
       Add(new TBravikMapElement_Linie(map.get()), {{150, 20}, {153, 120}}),
       {{{160, 60}, true}, {{161, 60}, false}, {{147, 60}, true}, {{146, 60}, false}}},
      {"Linie flach", Add(new TBravikMapElement_Linie(map.get()), {{200, 100}, {300, 102}}),
       {{{250, 97}, true}, {{250, 96}, false}, {{250, 109}, true}, {{250, 110}, false}}},
      {"Rechteck", Add(new TBravikMapElement_Rechteck(map.get()), {{60, 200}, {20, 150}}),
       {{{20, 150}, true}, {{59, 199}, true}, {{60, 170}, false}, {{40, 200}, false}, {{40, 175}, true}}},
      {"Ellipse", Add(new TBravikMapElement_Ellipse(map.get()), {{100, 150}, {180, 190}}),
       {{{140, 170}, true}, {{100, 170}, true}, {{140, 150}, true}, {{102, 152}, false}, {{185, 170}, false}}},
      {"Kreis", Add(new TBravikMapElement_Kreis(map.get(), 20 * map->GetResolution()), {{250, 250}}),
       {{{250, 250}, true}, {{270, 250}, true}, {{250, 230}, true}, {{265, 265}, false}, {{271, 250}, false}}},
      {"Polygon konkav (L)",
       Add(new TBravikMapElement_Polygon(map.get()),
           {{300, 150}, {320, 150}, {320, 170}, {340, 170}, {340, 190}, {300, 190}}),
       {{{310, 160}, true}, {{330, 180}, true}, {{330, 160}, false}, {{300, 150}, true}, {{345, 180}, false}}},
      {"Polygon gedreht (Raute)",
       Add(new TBravikMapElement_Polygon(map.get()),
           {RotatePoint({-10, -10}, 30) + QPoint(60, 260), RotatePoint({10, -10}, 30) + QPoint(60, 260),
            RotatePoint({10, 10}, 30) + QPoint(60, 260), RotatePoint({-10, 10}, 30) + QPoint(60, 260)}),
       {{{60, 260}, true}, {{66, 254}, true}, {{72, 248}, false}, {{46, 260}, false}}},
      {"Polyline (als geschlossen geprüft)",
       Add(new TBravikMapElement_Polyline(map.get()), {{200, 200}, {240, 200}, {240, 240}}),
       {{{235, 205}, true}, {{205, 235}, false}}},
      {"Text", text, {{{300, 40}, true}, {{300, 70}, false}}},
  };
  Paint();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const Probe &p : c.probes)
      EXPECT_EQ(c.e->CheckRegion(p.p), p.hit) << p.p.x() << "," << p.p.y();
  }
  // The text box is centred on its position.
  const TBravikRect b = text->DisplayBorder();
  EXPECT_NEAR((b.Left + b.Right) / 2.0, 300, 1.5);
  EXPECT_NEAR((b.Top + b.Bottom) / 2.0, 40, 1.5);
  bool ink = false;
  for (int x = b.Left; x < b.Right; ++x)
    for (int y = b.Top; y < b.Bottom; ++y)
      ink = ink || Px(x, y) != White;
  EXPECT_TRUE(ink);
}

TEST_F(ElementTest, LayerEdgeCases) {
  // A new layer is invisible; activating it shows it.
  auto *fresh = new TBravikMapLayer(map.get(), 5, "Neu");
  map->AddLayer(fresh);
  EXPECT_FALSE(fresh->Visible());
  map->SetActiveLayer(fresh);
  EXPECT_TRUE(fresh->Visible());

  // Three elements with one id: DeleteElement(ID) takes all three out, none destroyed.
  std::vector<std::unique_ptr<TBravikMapElement>> takenOut;
  for (int i = 0; i < 3; ++i) {
    auto *e = Add(new TBravikMapElement_Text(map.get(), QStringLiteral("x")), {{10, 10}});
    e->SetID(7);
    e->SetCaption(QStringLiteral("C%1").arg(i));
  }
  auto *other = Add(new TBravikMapElement_Text(map.get(), QStringLiteral("y")), {{10, 10}});
  const QList<TBravikMapElement *> sevens = layer->Elemente().mid(0, 3);
  layer->DeleteElement(7);
  for (TBravikMapElement *e : sevens) {
    takenOut.emplace_back(e);
    EXPECT_EQ(e->Layer(), layer); // the reference stays
  }
  EXPECT_EQ(layer->Elemente(), QList<TBravikMapElement *>{other});
  layer->DeleteElement(7); // none left: nothing happens
  try {
    takenOut.front()->Delete();
    ADD_FAILURE() << "no error";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Element konnte nicht gefunden werden."));
  }

  // Locked layer: deleting by deployment number takes the elements out without a redraw;
  // UnLock redraws once.
  other->SetENR(4711);
  auto *keep = Add(new TBravikMapElement_Text(map.get(), QStringLiteral("z")), {{10, 10}});
  layer->Lock();
  const int before = probe->draws;
  layer->DeleteElementByENR(4711);
  takenOut.emplace_back(other);
  EXPECT_EQ(probe->draws, before);
  EXPECT_EQ(layer->Elemente(), QList<TBravikMapElement *>{keep});
  layer->UnLock();
  EXPECT_EQ(probe->draws, before + 1);
  layer->DeleteElementByENR(1); // none: no error

  // Caption look-up is exact.
  keep->SetCaption(QStringLiteral("Wache"));
  EXPECT_EQ(layer->GetElement(QStringLiteral("Wache")), keep);
  EXPECT_EQ(layer->GetElement(QStringLiteral("wache")), nullptr);
  layer->DeleteElement(QStringLiteral("Wache"));
  takenOut.emplace_back(keep);
  EXPECT_EQ(layer->CountElements(), 0);

  // An element deleted while still in its layer leaves it (no dangling entry to draw).
  auto *gone = Add(new TBravikMapElement_Text(map.get(), QStringLiteral("weg")), {{10, 10}});
  delete gone;
  EXPECT_EQ(layer->CountElements(), 0);
  map->ReDraw(true);
  // An element outlives the layer it was taken out of without a dangling reference.
  auto *shortLived = new TBravikMapLayer(map.get(), 8, "Kurz");
  auto loose = std::make_unique<TBravikMapElement_Text>(map.get(), QStringLiteral("lose"));
  shortLived->AddElement(loose.get());
  shortLived->DeleteElement(loose.get());
  delete shortLived;
  EXPECT_EQ(loose->Layer(), nullptr);
  loose.reset();

  // Element base errors.
  auto *line = Add(new TBravikMapElement_Linie(map.get()), {{1, 1}, {2, 2}});
  EXPECT_THROW(line->SetKoordinate(Pos(3, 3)), EOPXError);
  TBravikMapElement_Linie single(map.get());
  EXPECT_THROW(single.GetDisplayRect(), EOPXError);
  EXPECT_THROW(single.SetAlternateDisplayPosition(QPoint(1, 1), ancNorth, ancNorth), EOPXError);
  single.SetKoordinate(Pos(5, 5)); // sets the first point
  single.SetKoordinate(Pos(6, 6)); // moves it
  EXPECT_EQ(single.Position(), QList<QPoint>{QPoint(6, 6)});
}

TEST_F(ElementTest, HitsAcrossLayersAndRights) {
  auto *second = new TBravikMapLayer(map.get(), 2, "Zweiter");
  second->SetVisible(true);
  second->SetBenutzerrechte({urEDIT});
  map->AddLayer(second);
  auto *a = Add(new TBravikMapElement_Rechteck(map.get()), {{10, 10}, {50, 50}});
  auto *b = Add(new TBravikMapElement_Rechteck(map.get()), {{20, 20}, {60, 60}});
  auto *hidden = Add(new TBravikMapElement_Rechteck(map.get()), {{20, 20}, {60, 60}});
  auto *c = new TBravikMapElement_Ellipse(map.get());
  c->SetKoordinaten({Pos(0, 0), Pos(80, 80)});
  second->AddElement(c);
  auto *undrawn = new TBravikMapElement_Rechteck(map.get());
  EXPECT_EQ(undrawn->DisplayBorder(), TBravikRect(0, 0, 0, 0)); // never drawn: no hit
  EXPECT_FALSE(undrawn->CheckRegion(QPoint(0, 0)));
  second->AddElement(undrawn);
  map->ReDraw(true);
  hidden->SetVisible(false);

  QList<TBravikMapElement *> hits;
  layer->GetElementsAtPosition(QPoint(30, 30), hits);
  second->GetElementsAtPosition(QPoint(30, 30), hits);
  EXPECT_EQ(hits, (QList<TBravikMapElement *>{a, b, c})); // appended layer by layer
  EXPECT_EQ(layer->CountElementsAtPosition(QPoint(30, 30)), 2);

  // No user right: drawn, but never reported.
  second->SetBenutzerrechte({});
  EXPECT_EQ(second->CountElementsAtPosition(QPoint(30, 30)), 0);
  second->SetBenutzerrechte({urREAD});
  second->SetVisible(false);
  EXPECT_EQ(second->CountElementsAtPosition(QPoint(30, 30)), 0);
}

TEST_F(ElementTest, XMLImportWrapsBareFragments) {
  const int before = probe->draws;
  const QString pt = QStringLiteral("<point lat=\"50\" lon=\"8\"/>");
  const auto made =
      layer->AddXMLElement(12, "<kreis>" + pt + QStringLiteral("<radius value=\"5\"/></kreis>"));
  ASSERT_EQ(made.size(), 1);
  EXPECT_NE(dynamic_cast<TBravikMapElement_Kreis *>(made.first()), nullptr);
  EXPECT_EQ(made.first()->ID(), 12);
  EXPECT_EQ(made.first()->Layer(), layer);
  EXPECT_EQ(probe->draws, before + 1); // one redraw when the map is unlocked

  // Read in the fixed order of element names, not in document order; a bare "&" is escaped.
  const auto more = layer->AddXMLElement(
      3, QStringLiteral("<text>A & B</text><linie>") + pt + pt + "</linie><ellipse>" + pt + pt +
             "</ellipse><ausbreitungSIMPLE>" + pt + "</ausbreitungSIMPLE>");
  ASSERT_EQ(more.size(), 4);
  EXPECT_NE(dynamic_cast<TBravikMapElement_Ellipse *>(more[0]), nullptr);
  EXPECT_NE(dynamic_cast<TBravikMapElement_Linie *>(more[1]), nullptr);
  EXPECT_NE(dynamic_cast<TBravikMapElement_Text *>(more[2]), nullptr);
  EXPECT_NE(dynamic_cast<TBravikMapElement_AusbreitungSimple *>(more[3]), nullptr);

  for (const char *bad : {"<kreis>", "<opxmap><kreis/></opxmap>", "", "<<<"})
    EXPECT_TRUE(layer->AddXMLElement(1, QString::fromLatin1(bad)).isEmpty()) << bad;
  EXPECT_EQ(layer->CountElements(), 5);
  EXPECT_FALSE(map->Locked());
}

TEST_F(ElementTest, AreasAndInspectorItems) {
  TBravikMapElement_Kreis k(map.get(), 10);
  EXPECT_DOUBLE_EQ(k.GetArea(), 314.0);
  TBravikMapElement_Rechteck r(map.get());
  r.SetKoordinaten({TMapPosition(50.0, 8.0), TMapPosition(50.01, 8.01)});
  TBravikMapElement_Polygon poly(map.get());
  poly.SetKoordinaten({TMapPosition(50.0, 8.0), TMapPosition(50.0, 8.01), TMapPosition(50.01, 8.01),
                       TMapPosition(50.01, 8.0)});
  EXPECT_NEAR(r.GetArea(), 1111.95 * 714.9, 1111.95 * 714.9 * 0.01);
  EXPECT_NEAR(poly.GetArea(), r.GetArea(), r.GetArea() * 0.01);
  EXPECT_EQ(TBravikMapElement_Ellipse(map.get()).GetArea(), -1.0);
  EXPECT_EQ(TBravikMapElement_Text(map.get(), "t").GetArea(), 0.0);

  struct Case {
    TBravikMapElement *e;
    QStringList grund, format;
  };
  TBravikMapElement_Image img(map.get(), QStringLiteral("x.png"));
  TBravikMapElement_Linie lin(map.get());
  TBravikMapElement_Polyline pl(map.get());
  TBravikMapElement_Text tx(map.get(), QStringLiteral("t"));
  const Case cases[] = {
      {&img, {"Koordinate"}, {"Schriftart", "Hintergrund"}},
      {&lin, {"Koordinate 1", "Koordinate 2"}, {"Linie"}},
      {&r, {"Koordinate 1", "Koordinate 2"}, {"Linie", "Füllung"}},
      {&k, {"Mittelpunkt", "Radius / m"}, {"Linie", "Füllung"}},
      {&poly, {}, {"Linie", "Füllung"}},
      {&pl, {}, {"Linie"}},
      {&tx, {"Koordinate", "Text"}, {"Schriftart", "Hintergrund"}},
  };
  TBravikDataInspector ins;
  for (const Case &c : cases) {
    c.e->DataInspector_GetProperties(ins);
    EXPECT_EQ(ins.Captions(QStringLiteral("Grunddaten")), c.grund);
    EXPECT_EQ(ins.Captions(QStringLiteral("Formatierung")), c.format);
  }
  img.DataInspector_GetProperties(ins);
  EXPECT_EQ(ins.Captions(QStringLiteral("Zusatzdaten")), QStringList{"Beschriftung"});

  // Editing through the inspector asks the host first and reports the change.
  int changed = 0;
  bool allow = false;
  map->OnMapElementChanging = [&](TBravikMap *, TBravikMapElement *, bool &a) { a = allow; };
  map->OnMapElementChanged = [&](TBravikMap *, TBravikMapElement *e) { changed += e == &k; };
  k.DataInspector_GetProperties(ins);
  EXPECT_FALSE(ins.SetValue(QStringLiteral("Radius / m"), QStringLiteral("25")));
  EXPECT_EQ(k.Radius(), 10.0);
  allow = true;
  EXPECT_FALSE(ins.SetValue(QStringLiteral("Radius / m"), QStringLiteral("viel")));
  EXPECT_TRUE(ins.SetValue(QStringLiteral("Radius / m"), QStringLiteral("25")));
  EXPECT_EQ(k.Radius(), 25.0);
  EXPECT_EQ(changed, 1);
}

TEST_F(ElementTest, ImagesFromTheCache) {
  QImage pic(10, 6, QImage::Format_ARGB32);
  pic.fill(Qt::green);
  ASSERT_TRUE(pic.save(dir.filePath("hydrant.png")));
  QList<TBravikMapElement_Image *> imgs;
  layer->Lock();
  for (int i = 0; i < 20; ++i) {
    auto *e = Add(new TBravikMapElement_Image(map.get(), Pos(20 + 15 * i, 100), dir.filePath("fehlt.png")));
    e->SetImageSourceDefault(dir.filePath("hydrant.png"));
    imgs << e;
  }
  imgs[0]->SetAnchor(ancNorthWest); // anchored with centred alignment: half a width east
  imgs[1]->SetCaption(QStringLiteral("H1"));
  layer->UnLock();
  Paint();
  EXPECT_EQ(map->ImageCache()->LoadCount(), 1); // one load, twenty elements
  EXPECT_EQ(imgs[0]->DisplayBorder(), TBravikRect(25, 100, 35, 106));
  EXPECT_EQ(imgs[2]->DisplayBorder(), TBravikRect(45, 97, 55, 103));
  EXPECT_EQ(Px(50, 100), qRgb(0, 255, 0));
  // The caption goes below the picture, framed: the frame's top edge is the picture's bottom.
  const TBravikRect b1 = imgs[1]->DisplayBorder();
  EXPECT_EQ(Px(b1.Left + b1.Width() / 2, b1.Bottom), qRgb(0, 0, 0));
  EXPECT_EQ(Px(b1.Left + b1.Width() / 2, b1.Bottom + 1), White);
  layer->SetShowCaptions(false);
  Paint();
  EXPECT_EQ(Px(b1.Left + b1.Width() / 2, b1.Bottom), White);

  // Neither source: nothing drawn, border untouched, no error.
  imgs[3]->SetImageSourceDefault(QString());
  Paint();
  EXPECT_EQ(imgs[3]->DisplayBorder(), TBravikRect(60, 97, 70, 103));

  // A tactical sign is drawn at the layer's sign size, centred.
  layer->SetSizeTZ(40);
  auto *tz = Add(new TBravikMapElement_Image(
                     map.get(), Pos(200, 200),
                     TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">"))));
  Paint();
  EXPECT_EQ(tz->DisplayBorder().Width(), 40);
  EXPECT_NEAR((tz->DisplayBorder().Left + tz->DisplayBorder().Right) / 2.0, 200, 1);
}

TEST_F(ElementTest, ZoomedImageOpacity) {
  QImage pic(2, 1, QImage::Format_RGB32);
  pic.setPixel(0, 0, qRgb(0, 0, 0));
  pic.setPixel(1, 0, qRgb(255, 0, 0));
  ASSERT_TRUE(pic.save(dir.filePath("ov.png")));
  auto *z = Add(new TBravikMapElement_ImageZoomed(map.get(), dir.filePath("ov.png")), {{0, 0}, {100, 50}});
  Paint();
  EXPECT_EQ(Px(25, 25), qRgb(0, 0, 0));
  EXPECT_EQ(Px(75, 25), Red);
  z->SetOpacity(128);
  Paint([](QPainter &c) { c.fillRect(QRect(0, 0, 400, 300), Qt::blue); });
  EXPECT_EQ(Px(25, 25), Blue); // black is fully transparent
  const QColor half(Px(75, 25));
  EXPECT_NEAR(half.red(), 128, 2);
  EXPECT_NEAR(half.blue(), 127, 2);
  EXPECT_FALSE(z->CheckRegion(QPoint(50, 25))); // never hit
}

TEST_F(ElementTest, TargetCrossScaleBarAndHints) {
  map->AddTarget(Pos(100, 100));
  map->AddTarget(Pos(200, 150));
  ASSERT_EQ(map->TargetLayer()->CountElements(), 1);
  map->ReDraw(true);
  EXPECT_EQ(map->TargetLayer()->Elemente().first()->DisplayBorder(), TBravikRect(184, 134, 216, 166));
  EXPECT_EQ(MapPx(200, 150), qRgb(0, 0, 0)); // centre of the cross
  map->ClearTarget();
  EXPECT_EQ(map->TargetLayer()->CountElements(), 0);

  struct Scale {
    int zoom, length;
    const char *label;
  } scales[] = {{18, 104, "40 m"}, {10, 102, "10 km"}};
  for (const Scale &s : scales) {
    QString label;
    EXPECT_EQ(TBravikMap::ScaleBarLength(s.zoom, label), s.length);
    EXPECT_EQ(label, QString::fromLatin1(s.label));
  }
  ASSERT_EQ(map->ZoomLevel(), 18);
  map->ReDraw(true);
  const int H = map->height();
  EXPECT_EQ(MapPx(10, H - 13), qRgb(0, 0, 0));  // left outline of the bar
  EXPECT_EQ(MapPx(113, H - 13), qRgb(0, 0, 0)); // right outline: 10 + 104 - 1
  EXPECT_EQ(MapPx(30, H - 18), White);          // a white cell

  // Hovering: the cursor shows how many elements lie under the mouse.
  auto *a = Add(new TBravikMapElement_Rechteck(map.get()), {{20, 20}, {60, 60}});
  auto *b = Add(new TBravikMapElement_Rechteck(map.get()), {{40, 40}, {80, 80}});
  a->SetHint(QStringLiteral("Hydrant\\nDN 100"));
  map->ReDraw(true);
  map->MyMouseMove_Navigate(Qt::NoButton, 30, 30);
  EXPECT_EQ(map->cursor().shape(), Qt::DragMoveCursor);
  EXPECT_FALSE(map->HintTimer()->isActive()); // no OnMouseMoveA: no hints
  map->MyMouseMove_Navigate(Qt::NoButton, 50, 50);
  EXPECT_EQ(map->cursor().shape(), Qt::DragCopyCursor);
  map->MyMouseMove_Navigate(Qt::NoButton, 200, 200);
  EXPECT_EQ(map->cursor().shape(), Qt::ArrowCursor);

  map->OnMouseMoveA = [](TBravikMap *, const QPoint &) {};
  map->MyMouseMove_Navigate(Qt::NoButton, 30, 30);
  EXPECT_TRUE(map->HintTimer()->isActive());
  map->cursorAt = QPoint(31, 30); // moved since: no hint
  map->MyTimerHint();
  EXPECT_FALSE(map->HintDisplayed());
  map->MyMouseMove_Navigate(Qt::NoButton, 30, 30);
  map->cursorAt = QPoint(30, 30);
  map->MyTimerHint();
  EXPECT_TRUE(map->HintDisplayed());
  EXPECT_EQ(MapPx(30 + 15, 30), qRgb(255, 251, 240)); // cream box 16 px right of the pointer
  EXPECT_EQ(MapPx(30 + 14, 31), qRgb(0, 0, 0));       // its frame
  map->MyMouseMove_Navigate(Qt::NoButton, 50, 50); // the next move removes it
  EXPECT_FALSE(map->HintDisplayed());
  map->cursorAt = QPoint(50, 50);
  map->MyTimerHint();
  EXPECT_TRUE(map->HintDisplayed()); // two elements: "*** Mehrere Objekte ***"
  (void)b;
}
