// The route's texts for the page, its placeholders, the closure kinds and the settings.
#include <gtest/gtest.h>

#include "MonitorSettings.h"
#include "RouteTestNetwork.h"
#include "TestUtil.h"
#include "mdlroute.h"

namespace {

// Below 995 m the distance is rounded to tens of metres, so 849 gives "850 m" and 994 gives "990
// m". From 995 m on it is shown in kilometres with one decimal and a comma, so 4350 gives "4,4 km"
// and 12049 gives "12,0 km". Negative and NaN input give "0 m".
TEST(RouteTexts, DistanceInGermanForm) {
  const struct {
    double metres;
    const char *text;
  } cases[] = {{0, "0 m"},          {4, "0 m"},          {849, "850 m"},     {994, "990 m"},
               {995, "1,0 km"},     {1000, "1,0 km"},    {4321, "4,3 km"},   {4350, "4,4 km"},
               {12049, "12,0 km"},  {-3, "0 m"},         {std::nan(""), "0 m"}};
  for (const auto &c : cases)
    EXPECT_EQ(RouteDistanzText(c.metres), QString::fromUtf8(c.text)) << c.metres;
}

// Seconds are rounded up to whole minutes, with one minute as the least. So 401 s (6.68 min) gives
// 7 and 0 s gives 1, while 60.0000001 s still counts as one minute.
TEST(RouteTexts, TimeInWholeMinutesRoundedUp) {
  const struct {
    double seconds;
    const char *text;
  } cases[] = {{0, "1 min"},   {1, "1 min"},   {60, "1 min"},   {60.0000001, "1 min"},
               {61, "2 min"},  {401, "7 min"}, {420, "7 min"},  {4500, "75 min"}};
  for (const auto &c : cases)
    EXPECT_EQ(RouteZeitText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(RouteTexts, PlaceholdersTakeTheTextsOrNothingWithoutARoute) {
  TRoute r;
  r.Gefunden = true;
  r.Distanz = 4321;
  r.Dauer = 401;
  // Only the upper-case placeholders are replaced, each time they occur; "{route_zeit}" stays as
  // it is.
  const QString page = QStringLiteral("<p>{ROUTE_DISTANZ} / {ROUTE_ZEIT} ({ROUTE_ZEIT}) {route_zeit}</p>");
  EXPECT_EQ(ReplaceRoutePlaceholders(page, &r), QStringLiteral("<p>4,3 km / 7 min (7 min) {route_zeit}</p>"));
  EXPECT_EQ(ReplaceRoutePlaceholders(page, nullptr), QStringLiteral("<p> /  () {route_zeit}</p>"));
  TRoute none;
  none.Distanz = 5; // left from nothing: without Gefunden the numbers do not count
  EXPECT_EQ(ReplaceRoutePlaceholders(page, &none), QStringLiteral("<p> /  () {route_zeit}</p>"));
}

// Only the three exact words, case and all, pick a lighter kind. Any other text, the empty one
// included, counts as a full closure.
TEST(RouteClosures, KindByTheWordsOfTheClosureLayer) {
  const struct {
    const char *bezeichnung;
    TRouteSperrungArt art;
  } cases[] = {{"Vollsperrung", TRouteSperrungArt::rsVoll},
               {"Teilsperrung", TRouteSperrungArt::rsTeil},
               {"Behinderungen", TRouteSperrungArt::rsBehinderung},
               {"Baustelle", TRouteSperrungArt::rsVoll},
               {"", TRouteSperrungArt::rsVoll},
               {"teilsperrung", TRouteSperrungArt::rsVoll}};
  for (const auto &c : cases)
    EXPECT_EQ(RouteSperrungArt(QString::fromUtf8(c.bezeichnung)), c.art) << c.bezeichnung;
}

TEST(RouteSettings, SectionRouteIsReadWithItsDefaults) {
  testutil::TempInstallDir dir;
  // A relative map name is joined to the install directory, a comma in the latitude is read as a
  // decimal point and a space before the longitude is skipped. Keys left out take their defaults,
  // such as 60 km/h for main roads, a catch radius of 300 m and a factor of 200 for partial
  // closures.
  dir.WriteIni("[Route]\r\nAktiv=1\r\nKarte=kreis.osm.pbf\r\nBreite=50,18\r\nLaenge= 8.51\r\nTempoWohnstrasse=25\r\n"
               "Sperrradius=-4\r\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  const TRouteSettings s = TRouteSettings::FromIni(ini, dir.Path());
  EXPECT_TRUE(s.Aktiv);
  EXPECT_EQ(s.Karte, dir.Path() + QStringLiteral("kreis.osm.pbf"));
  EXPECT_EQ(s.Wache, TMapPosition(50.18, 8.51));
  EXPECT_EQ(s.Tempo[rcWohnstrasse], 25);
  EXPECT_EQ(s.Tempo[rcHauptstrasse], 60);
  EXPECT_EQ(s.Sperrradius, 0); // below its minimum
  EXPECT_EQ(s.Fangradius, 300);
  EXPECT_EQ(s.FaktorTeilsperrung, 200);

  // An absolute map path is kept as it is, a missing Aktiv reads as off, and a latitude that is no
  // number leaves the station invalid.
  dir.WriteIni("[Route]\r\nKarte=/srv/karten/kreis.osm\r\nBreite=Nord\r\nLaenge=8.5\r\n");
  TMonitorSettings other(dir.File(QStringLiteral("monitor.ini")));
  const TRouteSettings t = TRouteSettings::FromIni(other, dir.Path());
  EXPECT_FALSE(t.Aktiv);
  EXPECT_EQ(t.Karte, QStringLiteral("/srv/karten/kreis.osm"));
  EXPECT_FALSE(t.Wache.Valid());
}

TEST(RouteZoom, StationAndTargetFitIntoTheWindow) {
  TMapPositionBox box;
  box.mapPos1 = routetest::At(0, 0);
  box.mapPos2 = routetest::At(4000, 3000);
  const int z = RouteZoomToFit(box, 800, 600, 18);
  // 4 km are 651 pixels at zoom 14 (6.1 m per pixel at 50 N) and 1302 at zoom 15; 720 are free.
  EXPECT_EQ(z, 14);
  // The last argument caps the zoom: the box would fit at 14, but 12 comes back. A box of one
  // point fits at any zoom, so the cap itself is returned.
  EXPECT_EQ(RouteZoomToFit(box, 800, 600, 12), 12);
  TMapPositionBox point;
  point.mapPos1 = point.mapPos2 = routetest::At(0, 0);
  EXPECT_EQ(RouteZoomToFit(point, 800, 600, 17), 17);
}

} // namespace
