// Positions, tile numbers and pixels of the Web-Mercator tiling; text forms of positions.
#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QDomDocument>
#include <QLocale>
#include <gtest/gtest.h>

#include "LocaleScope.h"

#include <climits>
#include <cmath>

namespace {

// The German locale writes a decimal comma, so it shows which texts follow the locale and which
// always keep ".".
const QLocale German(QLocale::German, QLocale::Germany);
const QLocale US(QLocale::English, QLocale::UnitedStates);

} // namespace

// Each case holds the tile and the pixel for the same position and zoom, so one run checks both
// conversions.
struct TileCase {
  const char *name;
  double lat, lon;
  int zoom;
  int tileX, tileY;   // LatLonToTile
  int pixelX, pixelY; // LatLonToPixel
};
// A marker for pixelY: the test then checks only that y is negative, because the row at latitude
// 90 has no fixed value worth pinning.
constexpr int AnyNegative = INT_MIN;

class TileEdges : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileEdges, TileAndPixel) {
  const TileCase &c = GetParam();
  // Both outputs start at -99, so an output the call leaves unwritten shows up as a mismatch.
  int x = -99, y = -99;
  LatLonToTile(c.lat, c.lon, c.zoom, x, y);
  EXPECT_EQ(x, c.tileX);
  EXPECT_EQ(y, c.tileY);
  // x and y are reused, so the pixel call must overwrite the values the tile call left.
  LatLonToPixel(c.lat, c.lon, c.zoom, x, y);
  EXPECT_EQ(x, c.pixelX);
  if (c.pixelY == AnyNegative)
    EXPECT_LT(y, 0);
  else
    EXPECT_EQ(y, c.pixelY);
}

// Column: (lon + 180) / 360 * 2^z truncated; pixel: the same times 256. Row 0.5 at the equator.
INSTANTIATE_TEST_SUITE_P(
    MapMath, TileEdges,
    ::testing::Values(
        TileCase{"Zoom18", 50.18, 8.512, 18, 137270, 88700, 35141183, 22707321},
        TileCase{"WestEdge", 0.0, -180.0, 3, 0, 4, 0, 1024},
        TileCase{"EastEdgeIsOnePastTheLast", 0.0, 180.0, 3, 8, 4, 2048, 1024},
        // -181: tile clamps to 0, the pixel is not clamped (-1/360 * 512 = -1.42 -> -1)
        TileCase{"BeyondWestEdge", 0.0, -181.0, 1, 0, 1, -1, 256},
        // latitude 90 gives a (huge) negative row; the tile clamps it to 0
        TileCase{"NorthPole", 90.0, 0.0, 3, 4, 0, 1024, AnyNegative}),
    [](const auto &info) { return std::string(info.param.name); });

// TileToLatLon gives the tile's north-west corner: 50.18041592, 8.51165771 lies just north and
// west of 50.18, 8.512, which maps into this tile in the Zoom18 case.
TEST(MapMath, TileCornerAndPixelRoundTrip) {
  double lat = 0, lon = 0;
  TileToLatLon(137270, 88700, 18, lat, lon);
  EXPECT_NEAR(lat, 50.18041592, 1e-8);
  EXPECT_NEAR(lon, 8.51165771, 1e-8);

  // At zoom 0 one tile covers the world, so its corner is the Mercator latitude limit and
  // longitude -180.
  TileToLatLon(0, 0, 0, lat, lon);
  EXPECT_NEAR(lat, 85.0511287798, 1e-9);
  EXPECT_DOUBLE_EQ(lon, -180.0);

  // pixel -> position -> pixel moves by less than one pixel
  for (const QPoint p : {QPoint(35141183, 22707321), QPoint(0, 0), QPoint(1000, 70000)}) {
    // Each conversion ends in an int, so the round trip may move a point by up to one pixel on
    // each axis.
    const QPoint back = MapPositionToPixel(PixelToMapPosition(p, 18), 18);
    EXPECT_LE(std::abs(back.x() - p.x()), 1) << p.x();
    EXPECT_LE(std::abs(back.y() - p.y()), 1) << p.y();
  }
}

TEST(MapMath, ResolutionDistanceAndWebMercator) {
  // The resolution is in metres per pixel, and each zoom step down doubles it: about 0.38385 at
  // 18, twice that at 17.
  EXPECT_NEAR(GetResolutionAtZoom(18), 0.38385, 0.000005);
  EXPECT_NEAR(GetResolutionAtZoom(17), 2 * GetResolutionAtZoom(18), 1e-12);

  EXPECT_EQ(GetDistance(50.1, 8.5, 50.1, 8.5), 0.0);
  // one degree of latitude on a sphere of diameter 12756274 m: pi * 12756274 / 360
  EXPECT_NEAR(GetDistance(50.0, 8.0, 51.0, 8.0), 111319.49, 0.01);
  // DistanceTo on two positions must give the same value as GetDistance on their four numbers.
  EXPECT_NEAR(TMapPosition(50, 8).DistanceTo(TMapPosition(51, 8)), 111319.49, 0.01);

  // The result carries easting in lon and northing in lat, both in metres.
  const TMapPosition m = LatLonToWebMercator(50.0, 8.5);
  EXPECT_NEAR(m.lon, 946215.6716, 1e-3); // 8.5 * 20037508.34 / 180
  EXPECT_NEAR(m.lat, 6446275.8401, 1e-3);
  EXPECT_NEAR(LatLonToWebMercator(0.0, 0.0).lat, 0.0, 1e-6);
}

// Distances far beyond the int range (a huge circle radius, a broken value) saturate; NaN is 0.
TEST(MapMath, MetersToPixelRoundsAndSaturates) {
  // Each case gives a distance in metres, a zoom and the pixel count expected after rounding.
  struct Case {
    double metres;
    int zoom;
    int pixels;
  } cases[] = {
      {100.0, 18, 261}, // 100 / 0.38385 = 260.52
      {-100.0, 18, -261},
      {0.0, 18, 0},
      {1e15, 18, INT_MAX},
      {-1e15, 18, INT_MIN},
      {8.3e8, 18, INT_MAX}, // 2.16e9 pixels: just past the int range
      {INFINITY, 5, INT_MAX},
      {-INFINITY, 5, INT_MIN},
      {NAN, 18, 0},
  };
  // Worked case: 8.3e8 / 0.38385 is about 2.16e9, past INT_MAX (2147483647), so the result clamps
  // to INT_MAX instead of wrapping.
  for (const Case &c : cases)
    EXPECT_EQ(MetersToPixelAtZoom(c.metres, c.zoom), c.pixels) << c.metres << " m at " << c.zoom;
}

TEST(MapMath, PositionPredicates) {
  TMapPosition p;
  // InitEmpty puts -200 into the latitude, outside any valid range, so Valid turns false.
  p.InitEmpty();
  EXPECT_EQ(p.lat, -200.0);
  EXPECT_FALSE(p.Valid());
  EXPECT_TRUE(TMapPosition(0, 8.5).Valid());
  // notZero is false as soon as either coordinate is 0, as (0, 8.5) and (50, 0) show.
  EXPECT_FALSE(TMapPosition(0, 8.5).notZero());
  EXPECT_FALSE(TMapPosition(50, 0).notZero());
  // The bounds are inclusive: ±90 and ±180 pass, and 90.0000001 fails.
  EXPECT_TRUE(TMapPosition(90, 180).Valid());
  EXPECT_TRUE(TMapPosition(-90, -180).Valid());
  EXPECT_FALSE(TMapPosition(90.0000001, 0).Valid());
  EXPECT_TRUE(TMapPosition(50, 8) == TMapPosition(50, 8));
  // NaN never equals itself, so two positions built from the same NaN compare unequal.
  EXPECT_TRUE(TMapPosition(NAN, 8) != TMapPosition(NAN, 8));
  // LatRad converts the stored latitude as it is: 180 gives pi, though 180 is no valid latitude.
  EXPECT_DOUBLE_EQ(TMapPosition(180, 90).LatRad(), 3.141592653589793);
}

TEST(MapMath, TextFormsFollowTheLocale) {
  {
    LocaleScope l(US);
    // The text form puts a hemisphere letter first (O for east), then four decimals in the
    // locale's form; the longitude is padded to two integer digits, as in 08.5117.
    EXPECT_EQ(TMapPosition(50.18041, 8.51166).toString(),
              QStringLiteral("N 50.1804°  |  O 08.5117°"));
    EXPECT_EQ(TMapPosition(-33.5, -70.25).toString(),
              QStringLiteral("S 33.5000°  |  W 70.2500°"));
    // The XML form takes the attribute names from the caller and writes the shortest decimal form.
    EXPECT_EQ(TMapPosition(50.18, 8.5).toXMLValueString("lat", "lon"),
              QStringLiteral("lat=\"50.18\" lon=\"8.5\""));
    // The database form writes the longitude first as koordx, then the latitude as koordy, each
    // with ten decimals.
    EXPECT_EQ(TMapPosition(50.5, 8.25).toDBValueString(),
              QStringLiteral("koordx=8.2500000000, koordy=50.5000000000"));
  }
  {
    LocaleScope l(German);
    EXPECT_EQ(TMapPosition(50.18041, 8.51166).toString(),
              QStringLiteral("N 50,1804°  |  O 08,5117°"));
    // XML and database texts always use "."
    EXPECT_EQ(TMapPosition(50.18, -8.5).toXMLValueString("y", "x"),
              QStringLiteral("y=\"50.18\" x=\"-8.5\""));
    EXPECT_EQ(TMapPosition(50.5, 8.25).toDBValueString(),
              QStringLiteral("koordx=8.2500000000, koordy=50.5000000000"));
  }
}

TEST(MapMath, ParseXMLValueString) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<r><a lat=\"50.25\" lon=\"8.5\"/><b/><c lat=\"abc\" lon=\"\"/><d lat=\"1e999\" lon=\"7\"/></r>")));
  const QDomElement root = doc.documentElement();
  // Each locale must give the same results, because XML attributes are always read with ".".
  for (const QLocale &loc : {US, German}) {
    LocaleScope l(loc);
    TMapPosition p;
    p.parseXMLValueString(root.firstChildElement("a"), "lat", "lon");
    EXPECT_EQ(p, TMapPosition(50.25, 8.5)) << loc.name().toStdString();
    p.parseXMLValueString(root.firstChildElement("b"), "lat", "lon");
    // A missing attribute gives -1 for that coordinate, and (-1, -1) still counts as valid.
    EXPECT_EQ(p, TMapPosition(-1, -1));
    EXPECT_TRUE(p.Valid()); // callers must look for (-1, -1) themselves
    p.parseXMLValueString(root.firstChildElement("c"), "lat", "lon");
    EXPECT_EQ(p, TMapPosition(-1, -1));
    p.parseXMLValueString(root.firstChildElement("d"), "lat", "lon");
    // Each attribute is read on its own: the out-of-range 1e999 becomes -1 while the longitude 7
    // is kept.
    EXPECT_EQ(p, TMapPosition(-1, 7));
  }
}

TEST(MapMath, ParseStringRaisesGermanMessages) {
  LocaleScope l(German);
  TMapPosition p(1, 2);
  // parseString reads the locale's decimal comma.
  p.parseString("50,5", "8,25");
  EXPECT_EQ(p, TMapPosition(50.5, 8.25));

  p = TMapPosition(1, 2);
  try {
    p.parseString("x", "8,25");
    FAIL() << "no error";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Datenfehler Breite"));
  }
  // A failing latitude leaves the position untouched.
  EXPECT_EQ(p, TMapPosition(1, 2));
  try {
    p.parseString("51", "y");
    FAIL() << "no error";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Datenfehler Länge"));
  }
  EXPECT_EQ(p, TMapPosition(51, 2)); // latitude was taken before the longitude failed
}

// Normalize sorts each coordinate, so mapPos1 gets the smaller latitude and longitude:
// (51,7),(50,9) becomes (50,7),(51,9).
TEST(MapMath, BoxNormalizeAndText) {
  TMapPositionBox box{TMapPosition(51, 7), TMapPosition(50, 9)};
  box.Normalize();
  EXPECT_EQ(box.mapPos1, TMapPosition(50, 7));
  EXPECT_EQ(box.mapPos2, TMapPosition(51, 9));

  LocaleScope l(German);
  TMapPositionBox b2{TMapPosition(51.5, 8.25), TMapPosition(50.125, 7)};
  // toString normalizes the box in place, then writes lon1;lat1;lon2;lat2 with eight decimals;
  // true switches to "." and commas.
  EXPECT_EQ(b2.toString(false),
            QStringLiteral("7,00000000;50,12500000;8,25000000;51,50000000"));
  EXPECT_EQ(b2.mapPos1, TMapPosition(50.125, 7)); // normalized in place
  EXPECT_EQ(b2.toString(true), QStringLiteral("7.00000000,50.12500000,8.25000000,51.50000000"));

  TMapPositionBox e;
  e.InitEmpty();
  EXPECT_EQ(e.mapPos1, TMapPosition(-200, -200));
  EXPECT_TRUE(e != b2);
}

TEST(MapMath, TileBBoxAndReplace) {
  // west = 2200 / 4096 * 360 - 180, east = 2201 / 4096 * 360 - 180; south and north from the
  // Mercator rows 1344 and 1343
  const QString bbox = QStringLiteral("13.359375,52.4827802220782,13.447265625,52.5362730414595");
  // Column 2200 at zoom 12: 2200 / 4096 * 360 - 180 = 13.359375, the west edge; the order is west,
  // south, east, north.
  EXPECT_EQ(GetTileBBoxText(2200, 1343, 12), bbox);

  // ReplaceTileBBox reads zoom, column and row from the trailing /z/x/y.png and drops that path;
  // it fills the first {bbox} in either case with the tile's box.
  struct Case {
    QString url, expected;
  } cases[] = {
      {"http://h/wms?SERVICE=WMS&BBOX={bbox}&/12/2200/1343.png",
       "http://h/wms?SERVICE=WMS&BBOX=" + bbox + "&"},
      {"http://h/wms?bbox={BBOX}&w=256/12/2200/1343.png", "http://h/wms?bbox=" + bbox + "&w=256"},
      // without "{bbox}" the tile path is still removed
      {"http://h/plain/12/2200/1343.png", "http://h/plain"},
      // only the first "{bbox}" is filled
      {"a={bbox}&b={bbox}/12/2200/1343.png", "a=" + bbox + "&b={bbox}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReplaceTileBBox(c.url), c.expected) << c.url.toStdString();

  // A column or row that is not a number, an empty row, or no tile path at all raises EOPXError.
  for (const char *bad : {"http://h/wms/12/x/1.png", "http://h/wms/12/1/.png", "nothing", ""})
    EXPECT_THROW(ReplaceTileBBox(QString::fromLatin1(bad)), EOPXError) << bad;
}
