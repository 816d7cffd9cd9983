// Resource elements and label placement: the label boxes of crowding units go to the window's
// edges (which edge, no two boxes overlapping on an edge), the element's pixels (label, status,
// sign, precision circle, heading arrow, track, connection line) and its hit test.
#include "BravikMap.Automation.h"
#include "BravikMap.Einsatzmittel.h"
#include "MapWindowFixture.h"
#include "OPX.TZ.Generator.h"
#include "BravikSys.Exceptions.h"

#include <algorithm>

namespace {

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;
const QRgb Grey = qRgb(0x80, 0x80, 0x80);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb Green = qRgb(0, 255, 0);

class EinsatzmittelTest : public MapWindowFixture {
protected:
  TBravikMapElement_Einsatzmittel *Unit(const QPoint &at, const QString &ruf = QStringLiteral("F1")) {
    auto *e = new TBravikMapElement_Einsatzmittel(map.get(), Pos(at.x(), at.y()), ruf);
    layer->AddElement(e);
    return e;
  }
};

// Which edge a placed label stands on, from its lower left corner; "own" for no alternate.
// The labels are 96 x 18 (short call signs, no sign): north row bottom at 18 + 10, south row
// top at H - 28, east column at W - 106, west column ending 106 from the left.
std::string EdgeOf(const QPoint &alt, int W, int H) {
  if (alt == QPoint(-1, -1))
    return "own";
  if (alt.y() == 28)
    return "N";
  if (alt.y() == H - 28 + 18)
    return "S";
  if (alt.x() == W - 106)
    return "E";
  if (alt.x() == 106 - 96)
    return "W";
  return "?";
}

} // namespace

TEST(LinearAnneal, PushesNeighboursApartAndStops) {
  // Two 50 px boxes at 100 and 120 need a gap of more than 10: the first pass moves them
  // by 15 each, later passes until the gap is enough.
  TLinearAnnealing items{{100, 50, 0}, {120, 50, 0}};
  TLinearAnnealing one = items;
  LinearAnneal(one, 10, 1190, 0.75, 10, 1);
  EXPECT_EQ(one[0].Position, 85);
  EXPECT_EQ(one[1].Position, 135);
  EXPECT_TRUE(LinearAnneal(items, 10, 1190, 0.75, 10, 100));
  EXPECT_GT(items[1].Position - items[0].Position - 50, 10);
  // Far apart: unchanged; clamped to the range at the ends.
  TLinearAnnealing apart{{100, 50, 0}, {300, 50, 0}};
  EXPECT_TRUE(LinearAnneal(apart, 10, 1190, 0.75, 10, 100));
  EXPECT_EQ(apart[0].Position, 100);
  TLinearAnnealing edge{{10, 50, 0}, {12, 50, 0}};
  LinearAnneal(edge, 10, 1190, 0.75, 10, 100);
  EXPECT_EQ(edge[0].Position, 10);
  EXPECT_GE(edge[1].Position, 71);
}

TEST_F(EinsatzmittelTest, SideOfAWindowPoint) {
  ShowMap(1200, 800);
  TVIVidaAutomation a(map->Layers(), map->View()); // band 400
  const struct {
    QPoint p;
    TAnchor side;
  } cases[] = {{{100, 30}, ancNorth},   {{100, 400}, ancWest},  {{600, 401}, ancSouth},
               {{600, 400}, ancNorth},  {{1100, 400}, ancEast}, {{1100, 790}, ancSouth},
               {{100, 750}, ancSouth},  {{1190, 5}, ancNorth},  {{1199, 10}, ancEast}};
  for (const auto &c : cases)
    EXPECT_EQ(a.ClassifySide(c.p), c.side) << c.p.x() << "," << c.p.y();
}

TEST_F(EinsatzmittelTest, LabelsOfCrowdsGoToTheirEdgesWithoutOverlap) {
  ShowMap(1200, 800);
  const int W = 1200, H = 800;
  auto crowd = [](QPoint c, int n, QPoint step) {
    QList<QPoint> l;
    for (int i = 0; i < n; ++i)
      l << c + step * i;
    return l;
  };
  const struct Case {
    const char *name;
    QList<QPoint> units;
    std::string edges; // one letter per unit, in the order given
  } cases[] = {
      {"one element", {{600, 300}}, "N"},
      {"crowd at the centre", crowd({590, 290}, 6, {4, 3}), "NNNNNN"},
      {"crowd near the north edge", crowd({580, 100}, 4, {5, 2}), "NNNN"},
      {"crowd near the south edge", crowd({580, 700}, 4, {5, 2}), "SSSS"},
      {"crowd near the west edge", crowd({200, 380}, 5, {2, 5}), "WWWWW"},
      {"crowd near the east edge", crowd({1000, 380}, 5, {2, 5}), "EEEEE"},
      {"north-west corner", crowd({100, 60}, 3, {6, 1}), "NNN"},
      {"south-east corner", crowd({1050, 700}, 3, {6, -1}), "SSS"},
      // Units already inside their edge's label band keep their label at their own place.
      {"in the label bands", {{600, 40}, {600, 300}, {100, 400}, {1100, 400}, {600, 760}},
       "ownNownownown"},
      {"more than an edge holds", crowd({560, 200}, 15, {5, 1}), std::string(15, 'N')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    layer->ClearLayer();
    layer->SetConnectionLineType(altLinieGerade);
    QList<TBravikMapElement_Einsatzmittel *> units;
    map->Lock();
    for (const QPoint &p : c.units)
      units << Unit(p);
    map->UnLock(); // first frame: labels get their sizes
    map->ReDraw(true);
    std::string edges;
    QHash<char, QList<QPair<int, int>>> spans; // per edge: start and end along the edge
    for (auto *u : units) {
      const QPoint alt = u->AlternateDisplayPosition();
      const std::string e = EdgeOf(alt, W, H);
      edges += e;
      if (e == "N" || e == "S")
        spans[e[0]] << qMakePair(alt.x(), alt.x() + 96);
      else if (e == "E" || e == "W")
        spans[e[0]] << qMakePair(alt.y() - 18, alt.y());
    }
    EXPECT_EQ(edges, c.edges);
    const bool fits = c.units.size() * 96 <= W - 20;
    for (auto it = spans.begin(); it != spans.end(); ++it) {
      auto s = it.value();
      std::sort(s.begin(), s.end());
      for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (fits)
          EXPECT_LE(s[i].second, s[i + 1].first) << it.key() << " box " << i;
        else // squeezed after the pass limit: still in order, each label at least half shown
          EXPECT_LT(s[i].second - s[i + 1].first, 48) << it.key() << " box " << i;
        EXPECT_GE(s[i].first, 10);
        EXPECT_LE(s[i].first, (it.key() == 'N' || it.key() == 'S' ? W : H) - 10);
      }
    }
  }
}

TEST_F(EinsatzmittelTest, PlacementOnlyForConnectedLayersAndUnitsInView) {
  ShowMap(1200, 800);
  auto *u = Unit({600, 300});
  auto *outside = new TBravikMapElement_Einsatzmittel(map.get(), Pos(600, 300), "F2");
  outside->SetKoordinate(Pos(-50, 300));
  layer->AddElement(outside);
  map->ReDraw(true);
  // No layer with a connection line: nothing is reset or computed.
  u->StoreAlternateDisplayPosition(QPoint(5, 5));
  map->ReDraw(true);
  EXPECT_EQ(u->AlternateDisplayPosition(), QPoint(5, 5));
  layer->SetConnectionLineType(altLinieWinkel);
  map->ReDraw(true);
  EXPECT_EQ(u->AlternateDisplayPosition(), QPoint(600, 28));
  EXPECT_EQ(u->Verbindungslinie(), ancSouth);
  EXPECT_EQ(outside->AlternateDisplayPosition(), QPoint(-1, -1));
  // Its track in the window brings it into view (and into placement) once shown.
  outside->HistorieAdd(Pos(300, 500));
  EXPECT_FALSE(outside->IsInFoV());
  outside->SetShowHistorie(true);
  EXPECT_TRUE(outside->IsInFoV());
}

TEST_F(EinsatzmittelTest, LabelStatusSignPrecisionAndHeadingPixels) {
  ShowMap(400, 300);
  const QPoint P(150, 150);
  auto *u = Unit(P);
  u->Lock();
  u->SetColorLabelBG(QColor(Blue));
  u->SetStatusColor(Qt::black, QColor(Green));
  u->SetStatus(QStringLiteral(" 2 "));
  u->UnLock();
  Paint();
  EXPECT_EQ(u->Status(), QStringLiteral("2"));
  EXPECT_EQ(u->Width(), 96);
  EXPECT_EQ(u->DisplayBorder(), TBravikRect(P.x(), P.y() - 18, P.x() + 96, P.y()));
  EXPECT_EQ(Px(P.x() + 60, P.y() - 4), Blue);          // label box
  EXPECT_EQ(Px(P.x() + 82, P.y() - 3), Green);         // status box
  EXPECT_EQ(Px(P.x() + 80, P.y() - 9), Black);         // its frame
  EXPECT_EQ(Px(P.x() + 1, P.y() - 2), Black);          // the marker triangle at the position
  auto darkIn = [&](const QRect &r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        n += qGray(Px(x, y)) < 160;
    return n;
  };
  EXPECT_GT(darkIn(QRect(P.x() + 3, P.y() - 16, 20, 14)), 5); // the call sign

  // Tactical sign above the label, at most 80 px high.
  const QRect signArea(P.x() + 1, P.y() - 18 - 80 + 2, 94, 78);
  u->SetTaktZeichen(TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">")));
  layer->SetSizeTZ(120);
  Paint();
  EXPECT_EQ(darkIn(signArea), 0); // the map does not show signs yet
  map->SetShowTakZeichen(true);
  Paint();
  EXPECT_EQ(u->Height_TakZeichen(), 80);
  EXPECT_EQ(u->DisplayBorder(), TBravikRect(P.x(), P.y() - 98, P.x() + 96, P.y()));
  EXPECT_GT(darkIn(signArea), 20);

  // Precision circle (30 px) and heading arrow (north, pointing up from below the position).
  const double res = map->GetResolution();
  u->Lock();
  u->SetGPSPrecision(30 * res);
  u->SetHeading(0);
  u->SetSpeed(10);
  u->UnLock();
  Paint();
  const QRect belowRing(P.x() - 31, P.y() + 20, 62, 12);
  EXPECT_EQ(darkIn(belowRing), 0);
  EXPECT_EQ(Px(P.x() - 1, P.y() + 4), White);
  map->SetGPSPrecision_Show(true);
  map->SetGPSHeading_Show(true);
  Paint();
  EXPECT_GT(darkIn(belowRing), 8); // dashed: some of the ring's pixels
  EXPECT_EQ(Px(P.x() - 1, P.y() + 4), Grey);
  map->SetGPSSpeed_LowerLimit(20); // too slow for a heading
  Paint();
  EXPECT_EQ(Px(P.x() - 1, P.y() + 4), White);

  // Track: a line through the history in the settings' colour.
  map->AdvanceSettings().GPSHistorie_ShowLine = true;
  map->AdvanceSettings().GPSHistorie_LineColor = 0x0000FF; // red
  map->AdvanceSettings().GPSHistorie_LineWidth = 3;
  map->AdvanceSettings().GPSHistorie_ShowPoints = false;
  u->HistorieAdd(Pos(300, 250));
  u->HistorieAdd(Pos(350, 250));
  u->SetShowHistorie(true);
  Paint();
  EXPECT_EQ(Px(325, 250), qRgb(255, 0, 0));

  // Track points: the same pixels as circles drawn one by one with the settings' pen and brush.
  map->AdvanceSettings().GPSHistorie_ShowLine = false;
  map->AdvanceSettings().GPSHistorie_ShowPoints = true;
  map->AdvanceSettings().GPSHistorie_PointColor = 0x00FF00;     // fill green
  map->AdvanceSettings().GPSHistorie_PointColorFill = 0xFF0000; // outline blue
  map->AdvanceSettings().GPSHistorie_PointWidth = 4;
  map->AdvanceSettings().GPSHistorie_PointWidthLine = 2;
  Paint();
  QImage ref(map->size(), QImage::Format_ARGB32_Premultiplied);
  ref.fill(Qt::white);
  {
    QPainter rp(&ref);
    rp.setPen(QPen(QBrush(Blue), 2));
    rp.setBrush(QBrush(Green));
    for (const QPoint &h : {QPoint(300, 250), QPoint(350, 250)})
      rp.drawEllipse(QRect(h.x() - 4, h.y() - 4, 7, 7));
  }
  for (int y = 240; y <= 260; ++y)
    for (int x = 290; x <= 360; ++x)
      ASSERT_EQ(Px(x, y), ref.pixel(x, y)) << x << "," << y;
}

TEST_F(EinsatzmittelTest, AlternatePositionDrawsConnectionLine) {
  ShowMap(400, 300);
  const QPoint P(200, 200);
  auto *u = Unit(P);
  Paint();
  // An alternate corner with a coordinate of 0 is ignored, also a layer without lines.
  u->StoreAlternateDisplayPosition(QPoint(0, 50));
  layer->SetConnectionLineType(altLinieGerade);
  Paint();
  EXPECT_EQ(u->DisplayBorder(), TBravikRect(P.x(), P.y() - 18, P.x() + 96, P.y()));
  u->StoreAlternateDisplayPosition(QPoint(20, 60));
  layer->SetConnectionLineType(altDeaktiviert);
  Paint();
  EXPECT_EQ(u->DisplayBorder().Left, P.x());
  layer->SetConnectionLineType(altLinieGerade);
  u->SetAlternateDisplayPosition(QPoint(20, 60), ancSouthWest, ancSouth);
  Paint();
  EXPECT_EQ(u->DisplayBorder(), TBravikRect(20, 42, 116, 60));
  EXPECT_EQ(Px(P.x() + 5, P.y() - 2), White); // no marker triangle at the position
  EXPECT_EQ(Px(P.x(), P.y()), Black);         // the line's end with its small circle
  // The straight line from the box's south anchor (68, 62) to the position: its middle.
  EXPECT_EQ(Px((68 + P.x()) / 2, (62 + P.y()) / 2), Black);
  // Angled: through the knee instead of the middle.
  layer->SetConnectionLineType(altLinieWinkel);
  Paint();
  const QPoint knee = GetAngledLineKnee(QPoint(68, 62), P);
  EXPECT_EQ(Px(knee.x(), knee.y()), Black);
  EXPECT_EQ(Px((68 + P.x()) / 2 + 20, (62 + P.y()) / 2 - 20), White);
}

TEST_F(EinsatzmittelTest, SetAlternateDisplayPositionPerAnchor) {
  ShowMap(400, 300);
  auto *u = Unit({100, 100});
  Paint(); // 96 x 18 border
  const struct {
    TAnchor a;
    QPoint stored;
  } cases[] = {{ancSouthWest, {200, 200}}, {ancNorthEast, {104, 218}}, {ancCenter, {152, 209}},
               {ancNorth, {152, 218}},     {ancEast, {104, 209}},      {ancSouth, {152, 200}},
               {ancWest, {200, 209}},      {ancSouthEast, {104, 200}}, {ancNorthWest, {200, 218}}};
  for (const auto &c : cases) {
    u->SetAlternateDisplayPosition(QPoint(200, 200), c.a, ancWest);
    EXPECT_EQ(u->AlternateDisplayPosition(), c.stored) << c.a;
    EXPECT_EQ(u->Verbindungslinie(), ancWest);
  }
}

TEST_F(EinsatzmittelTest, HitTestFieldsAndRefusals) {
  ShowMap(400, 300);
  auto *u = Unit({100, 100}, QStringLiteral("Florian 1/46-1"));
  EXPECT_EQ(u->Hint(), QStringLiteral("EM Florian 1/46-1"));
  EXPECT_EQ(u->Heading(), -1);
  EXPECT_EQ(u->Height(), 18);
  EXPECT_EQ(u->Height_TakZeichen(), 42);
  EXPECT_EQ(u->ColorLabelBG(), QColor(Qt::black));
  Paint();
  const int w = u->Width();
  EXPECT_EQ(u->GetLabelSize(), QRect(0, 0, w, 18));
  const struct {
    QPoint p;
    bool hit;
  } cases[] = {{{100, 82}, true},      {{100 + w - 1, 99}, true}, {{100 + w, 99}, false},
               {{100, 100}, false},    {{99, 90}, false},         {{100, 81}, false}};
  for (const auto &c : cases)
    EXPECT_EQ(layer->CountElementsAtPosition(c.p), c.hit ? 1 : 0) << c.p.x() << "," << c.p.y();
  EXPECT_EQ(u->Area(), 0.0);
  u->SetRufname(QStringLiteral("  F2 "));
  EXPECT_EQ(u->Rufname(), QStringLiteral("F2"));
  u->SetRufname(QString());
  Paint();
  EXPECT_EQ(layer->CountElementsAtPosition(QPoint(110, 90)), 0); // empty call sign: not drawn
  EXPECT_EQ(u->toGPX(), QString());
  try {
    u->toXML();
    ADD_FAILURE();
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Einsatzmittel können nicht als XML-Datensatz gespeichert werden!"));
  }
  TBravikDataInspector ins;
  EXPECT_THROW(u->DataInspector_GetProperties(ins), EOPXError);
}

// Labels and tracks are painted once into pictures and copied while they stay the same: the
// copies must give the pixels of painting in place (a clipped canvas paints in place), and any
// change of text, colour or track must reach the next frame.
TEST_F(EinsatzmittelTest, CopiedLabelsAndTracksMatchPaintingInPlace) {
  ShowMap(400, 300);
  TBravikMapAdvancedSettings &s = map->AdvanceSettings();
  s.GPSHistorie_ShowLine = true;
  s.GPSHistorie_LineWidth = 2;
  s.GPSHistorie_ShowPoints = true;
  s.GPSHistorie_PointWidth = 3;
  s.GPSHistorie_PointWidthLine = 1;
  auto *a = Unit({60, 120}, QStringLiteral("Florian 1/46-1"));
  a->SetStatus(QStringLiteral("2"));
  a->SetColorLabelBG(QColor(255, 255, 200));
  a->SetStatusColor(Qt::black, QColor(Green));
  for (int k = 1; k <= 6; ++k)
    a->HistorieAdd(Pos(60 + 9 * k, 130 + 5 * k));
  a->SetShowHistorie(true);
  auto *b = Unit({250, 220}, QStringLiteral("F 2"));
  b->SetStatus(QStringLiteral("7"));
  layer->SetConnectionLineType(altLinieGerade);
  Paint();
  map->Lock(); // no label placement from the setters below: the positions stay as set
  b->SetAlternateDisplayPosition(QPoint(200, 60), ancSouthWest, ancSouth);

  auto inPlace = [&] {
    Paint([&](QPainter &c) { c.setClipRect(QRect(QPoint(0, 0), map->size())); });
    return frame.copy();
  };
  Paint();
  const QImage first = frame.copy();
  Paint(); // from the kept pictures
  EXPECT_EQ(frame, first);
  EXPECT_EQ(inPlace(), first);

  a->SetStatus(QStringLiteral("3"));
  a->HistorieAdd(Pos(140, 180));
  b->SetColorLabelBG(QColor(Blue));
  Paint();
  const QImage changed = frame.copy();
  EXPECT_NE(changed, first);
  EXPECT_EQ(Px(200 + 40, 60 - 4), Blue); // b's label at its alternate corner
  EXPECT_EQ(inPlace(), changed);

  // A status wider than its box is painted in place: its text shows beyond the box.
  a->SetStatus(QStringLiteral("Einsatzbereit"));
  Paint();
  const QImage wide = frame.copy();
  EXPECT_EQ(inPlace(), wide);
  const TBravikRect box = a->DisplayBorder();
  int dark = 0;
  for (int x = box.Right; x < box.Right + 20; ++x)
    for (int y = box.Bottom - a->Height(); y < box.Bottom; ++y)
      dark += qGray(wide.pixel(x, y)) < 160;
  EXPECT_GT(dark, 3);
}
