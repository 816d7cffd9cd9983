// The road network read from an OSM file and the search over it: which ways count, one-way
// rules, speeds, closures, targets without a route, and the cache file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <osmium/builder/attr.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>

#include "BravikSys.Exceptions.h"
#include "RouteTestNetwork.h"
#include "mdlroutegraph.h"
#include "mdlroutesearch.h"

using namespace routetest;

namespace {

// Each Route call writes the ways as netz.osm and builds a new graph and search with the test
// settings, so no state carries over from one case to the next.
class RouteSearch : public ::testing::Test {
protected:
  QString Write(const std::vector<Way> &ways, const QString &name = QStringLiteral("netz.osm")) {
    const QString path = dir.filePath(name);
    // A failed write marks the test failed, but the path is still returned.
    EXPECT_TRUE(testutil::WriteAll(path, OsmXml(ways)));
    return path;
  }
  TRoute Route(const std::vector<Way> &ways, const TMapPosition &von, const TMapPosition &nach,
               const QList<TRouteSperrung> &sperrungen = {}) {
    TRouteSearch search(TRouteGraph::FromExtract(Write(ways)), Settings());
    return search.FindRoute(von, nach, sperrungen);
  }
  // QTemporaryDir removes itself and its files when the fixture is destroyed after each test.
  QTemporaryDir dir;
};

// aToBDirect and bToADirect say whether the route in that direction keeps to the direct street
// A–M–B. aToBSeconds is the driving time expected from A to B.
struct WayCase {
  const char *name;
  const char *tags;
  bool reversed;
  bool aToBDirect;
  bool bToADirect;
  double aToBSeconds;
};

TEST_F(RouteSearch, TakesTheFastestWayThatAFireEngineMayDrive) {
  // At 30 km/h the direct street takes 1000 / (30 / 3.6) = 120 s, and the way round takes 165 s.
  // So a case expects 165 where the direct street is barred or slower than the way round. A top
  // speed of 80 km/h gives 45 s, and 32 km/h gives 112.5 s.
  const WayCase cases[] = {
      {"residential street", "highway=residential", false, true, true, 120},
      {"living street slower than the way round", "highway=living_street", false, false, false, 165},
      {"maxspeed over the class speed", "highway=living_street;maxspeed=30", false, true, true, 120},
      {"maxspeed in mph (20 mph taken as 32 km/h)", "highway=residential;maxspeed=20 mph", false, true, true, 1000 / (32 / 3.6)},
      {"maxspeed above the top speed", "highway=residential;maxspeed=120", false, true, true, 1000 / (80 / 3.6)},
      {"private", "highway=residential;access=private", false, false, false, 165},
      {"private, open for emergencies", "highway=residential;access=private;emergency=yes", false, true, true, 120},
      {"motorcar=yes over access=no", "highway=residential;access=no;motorcar=yes", false, true, true, 120},
      {"footway", "highway=footway", false, false, false, 165},
      {"pedestrian zone for emergencies", "highway=pedestrian;emergency=designated;maxspeed=30", false, true, true, 120},
      {"one-way along", "highway=residential;oneway=yes", false, true, false, 120},
      {"one-way against", "highway=residential;oneway=yes", true, false, true, 165},
      {"oneway=-1", "highway=residential;oneway=-1", false, false, true, 165},
      {"roundabout is one-way without a tag", "highway=residential;junction=roundabout", true, false, true, 165},
      {"oneway=no on a roundabout", "highway=residential;junction=roundabout;oneway=no", true, true, true, 120},
      {"emergencies may drive against the one-way", "highway=residential;oneway=yes;oneway:emergency=no", true,
       true, true, 120},
  };
  for (const WayCase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto ways = Ladder(QString::fromUtf8(c.tags), c.reversed);
    // Station and target lie 10 m south of A and B, so both are caught onto those junctions. A
    // route that does not pass M must pass C, which the next two checks require.
    const TRoute ab = Route(ways, At(0, -10), At(1000, -10));
    ASSERT_TRUE(ab.Gefunden) << ab.Meldung.toStdString();
    EXPECT_EQ(Passes(ab, At(500, 0)), c.aToBDirect);
    EXPECT_EQ(Passes(ab, At(0, 500)), !c.aToBDirect);
    // Half a percent of tolerance on the time; the distance is 1000 m for the direct street or
    // 2000 m for the way round.
    EXPECT_NEAR(ab.Dauer, c.aToBSeconds, c.aToBSeconds * 0.005);
    EXPECT_NEAR(ab.Distanz, c.aToBDirect ? 1000 : 2000, 5);
    // The reverse direction checks only which street it takes, which is what tells the one-way
    // cases apart.
    const TRoute ba = Route(ways, At(1000, -10), At(0, -10));
    ASSERT_TRUE(ba.Gefunden) << ba.Meldung.toStdString();
    EXPECT_EQ(Passes(ba, At(500, 0)), c.bToADirect);
  }
}

TEST_F(RouteSearch, RouteRunsAlongTheRoadsFromTheStationsRoadPointToTheTargets) {
  const TRoute r = Route(Ladder(), At(0, -10), At(1000, -8));
  ASSERT_TRUE(r.Gefunden);
  // The route begins where the station is caught onto the road, not at the station 10 m away.
  ASSERT_EQ(r.Punkte.size(), 3); // A, M, B: the road points lie on the junctions here, each once
  EXPECT_LT(r.Punkte.first().DistanceTo(At(0, 0)), 0.5);
  EXPECT_LT(r.Punkte.at(1).DistanceTo(At(500, 0)), 0.5);
  EXPECT_LT(r.Punkte.last().DistanceTo(At(1000, 0)), 0.5);
}

TEST_F(RouteSearch, StationAndTargetOnOneRoadPieceAreJoinedAlongIt) {
  // A long road entered where the station lies, not at its ends.
  const TRoute along = Route(Ladder(), At(100, -5), At(300, 5));
  ASSERT_TRUE(along.Gefunden);
  // The station is caught at (100,0) and the target at (300,0), 200 m apart, which take 200 / (30
  // / 3.6) = 24 s.
  EXPECT_NEAR(along.Distanz, 200, 1);
  EXPECT_NEAR(along.Dauer, 24, 0.2);
  // The same piece one-way the other direction (B -> M -> A): round the block and back.
  const TRoute against = Route(Ladder(QStringLiteral("highway=residential;oneway=yes"), true), At(100, -5), At(300, 5));
  ASSERT_TRUE(against.Gefunden);
  // Against the one-way, the route goes 100 m west to A, then A–C 500, C–D 1000, D–B 500 and B–M
  // 500, and then 200 m on to the target: 2800 m.
  EXPECT_NEAR(against.Distanz, 100 + 500 + 1000 + 500 + 500 + 200, 5);
}

struct ClosureCase {
  const char *name;
  QList<TRouteSperrung> sperrungen;
  bool direct;
  double seconds;
};

TEST_F(RouteSearch, ClosuresShutOrSlowTheRoadsTheyTouch) {
  using K = TRouteSperrungArt;
  // A partial closure gives 120 × 1.25 = 150 s and an obstruction 120 × 1.10 = 132 s. Both stay
  // below the 165 s way round, so the route keeps to the direct street. A full closure shuts the
  // street. The invalid position (-200,-200) is skipped.
  const ClosureCase cases[] = {
      {"none", {}, true, 120},
      {"full closure on the street", {{At(500, 0), K::rsVoll}}, false, 165},
      {"full closure 20 m beside the street (within 30 m)", {{At(500, 20), K::rsVoll}}, false, 165},
      {"full closure 50 m beside the street (beyond 30 m)", {{At(500, 50), K::rsVoll}}, true, 120},
      {"partial closure slows by 125 %", {{At(500, 0), K::rsTeil}}, true, 150},
      {"obstruction slows by 110 %", {{At(500, 0), K::rsBehinderung}}, true, 132},
      {"partial and full closure: the full one counts", {{At(500, 0), K::rsTeil}, {At(500, 0), K::rsVoll}}, false, 165},
      {"closure without a position is left out", {{TMapPosition(-200, -200), K::rsVoll}}, true, 120},
  };
  // One graph and one search serve every case in order.
  TRouteSearch search(TRouteGraph::FromExtract(Write(Ladder())), Settings());
  for (const ClosureCase &c : cases) {
    SCOPED_TRACE(c.name);
    const TRoute r = search.FindRoute(At(0, -10), At(1000, -10), c.sperrungen);
    ASSERT_TRUE(r.Gefunden);
    EXPECT_EQ(Passes(r, At(500, 0)), c.direct);
    EXPECT_NEAR(r.Dauer, c.seconds, c.seconds * 0.005);
  }
  // A query's closures are gone for the next query.
  EXPECT_NEAR(search.FindRoute(At(0, -10), At(1000, -10), {}).Dauer, 120, 0.6);
}

TEST_F(RouteSearch, ClosureOnTheTargetsOwnRoadPieceCutsOnlyTheStretchItCovers) {
  TRouteSearch search(TRouteGraph::FromExtract(Write(Ladder())), Settings());
  const QList<TRouteSperrung> at600 = {{At(600, 0), TRouteSperrungArt::rsVoll}};
  // Target beyond the closure, seen from M: reached from B after the way round.
  const TRoute behind = search.FindRoute(At(0, -10), At(700, -5), at600);
  ASSERT_TRUE(behind.Gefunden);
  // From A the direct street is cut at 600 m. The route goes A–C 500, C–D 1000 and D–B 500, then
  // 300 m west from B to x = 700: 2300 m.
  EXPECT_NEAR(behind.Distanz, 500 + 1000 + 500 + 300, 5);
  // Target before the closure: straight on.
  const TRoute before = search.FindRoute(At(0, -10), At(550, -5), at600);
  ASSERT_TRUE(before.Gefunden);
  // The target is caught at (550,0), 550 m along from A and short of the closed stretch.
  EXPECT_NEAR(before.Distanz, 550, 2);
  // Target at the closure itself: the route leads up to it.
  const TRoute at = search.FindRoute(At(0, -10), At(600, -5), at600);
  ASSERT_TRUE(at.Gefunden);
  EXPECT_NEAR(at.Distanz, 600, 2);
}

// The 100 m named in the third reason is the catch radius from Settings. The point (500,250) lies
// 250 m from both the direct street and C–D.
TEST_F(RouteSearch, NoRouteWithTheReasonWhenTheTargetCannotBeReached) {
  struct Case {
    const char *name;
    TMapPosition von, nach;
    const char *reason;
  } cases[] = {
      {"target on an island", At(0, -10), At(500, -310), "ist von der Wache aus nicht erreichbar"},
      {"target outside the extract", At(0, -10), At(0, 50000), "liegt außerhalb des Kartenauszugs"},
      {"no road near the target", At(0, -10), At(500, 250), "Im Umkreis von 100 m um das Ziel"},
      {"station outside the extract", At(-30000, 0), At(1000, 0), "Der Standort der Wache"},
      {"station not set", TMapPosition(-200, -200), At(1000, 0), "nicht eingestellt"},
  };
  TRouteSearch search(TRouteGraph::FromExtract(Write(Ladder())), Settings());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRoute r = search.FindRoute(c.von, c.nach, {});
    EXPECT_FALSE(r.Gefunden);
    EXPECT_TRUE(r.Punkte.isEmpty());
    EXPECT_TRUE(r.Meldung.contains(QString::fromUtf8(c.reason))) << r.Meldung.toStdString();
  }
  // A closure that cuts the target off.
  const TRoute cut = search.FindRoute(At(0, -10), At(1000, -10),
                                      {{At(500, 0), TRouteSperrungArt::rsVoll}, {At(0, 250), TRouteSperrungArt::rsVoll}});
  // The first closure shuts the direct street and the second shuts A–C, so no way leads from A to
  // B.
  EXPECT_FALSE(cut.Gefunden);
  EXPECT_TRUE(cut.Meldung.contains(QStringLiteral("nicht erreichbar")));
}

TEST_F(RouteSearch, PbfExtractGivesTheSameNetworkAsXml) {
  // The same ladder written as .osm.pbf by libosmium's writer.
  using namespace osmium::builder::attr;
  // The graph read from the XML form of the same ladder is the reference.
  const TRouteGraph xml = TRouteGraph::FromExtract(Write(Ladder()));
  osmium::memory::Buffer buffer{4096, osmium::memory::Buffer::auto_grow::yes};
  const std::pair<int, TMapPosition> nodes[] = {{A, At(0, 0)},   {M, At(500, 0)},   {B, At(1000, 0)}, {C, At(0, 500)},
                                                {D, At(1000, 500)}, {E, At(200, -300)}, {F, At(800, -300)}};
  // libosmium takes the location with longitude first.
  for (const auto &[id, p] : nodes)
    osmium::builder::add_node(buffer, _id(id), _version(1), _location(p.lon, p.lat));
  int wayId = 100;
  for (const Way &w : Ladder()) {
    std::vector<osmium::object_id_type> refs(w.nodes.begin(), w.nodes.end());
    std::vector<std::pair<std::string, std::string>> tags;
    // Each pair is split at its first '='; the ladder's tag strings hold no empty parts.
    for (const QString &kv : w.tags.split(QLatin1Char(';')))
      tags.emplace_back(kv.section(QLatin1Char('='), 0, 0).toStdString(), kv.section(QLatin1Char('='), 1).toStdString());
    osmium::builder::add_way(buffer, _id(wayId++), _version(1), _nodes(refs), _tags(tags));
  }
  const QString pbf = dir.filePath(QStringLiteral("netz.osm.pbf"));
  // overwrite::allow lets the writer replace a file already at that path.
  osmium::io::Writer writer(QFile::encodeName(pbf).toStdString(), osmium::io::Header(), osmium::io::overwrite::allow);
  writer(std::move(buffer));
  // close() finishes the file before the graph reads it.
  writer.close();

  const TRouteGraph fromPbf = TRouteGraph::FromExtract(pbf);
  ASSERT_EQ(fromPbf.Knoten.size(), xml.Knoten.size());
  ASSERT_EQ(fromPbf.Abschnitte.size(), xml.Abschnitte.size());
  // Segments are compared by index, so both readers must put them in the same order. Direction and
  // speed limit must match, and length within 0.1 m.
  for (std::size_t i = 0; i < xml.Abschnitte.size(); ++i) {
    EXPECT_EQ(fromPbf.Abschnitte[i].richtung, xml.Abschnitte[i].richtung);
    EXPECT_EQ(fromPbf.Abschnitte[i].maxspeed, xml.Abschnitte[i].maxspeed);
    EXPECT_NEAR(fromPbf.Abschnitte[i].laenge, xml.Abschnitte[i].laenge, 0.1);
  }
}

TEST_F(RouteSearch, ExtractWithoutRoadsOrUnreadableRaisesAGermanReason) {
  // An extract whose only way is a footway leaves no road in the graph. A cut-off XML file and a
  // file that does not exist raise EOPXError as well.
  EXPECT_THROW(TRouteGraph::FromExtract(Write({{{A, M}, QStringLiteral("highway=footway")}})), EOPXError);
  const QString broken = dir.filePath(QStringLiteral("kaputt.osm"));
  testutil::WriteAll(broken, "<osm><way id='1'><nd ref=");
  EXPECT_THROW(TRouteGraph::FromExtract(broken), EOPXError);
  EXPECT_THROW(TRouteGraph::FromExtract(dir.filePath(QStringLiteral("fehlt.osm.pbf"))), EOPXError);
}

// --- Cache file -------------------------------------------------------------------------------

TEST_F(RouteSearch, CacheIsUsedWhileTheExtractIsUnchangedAndRebuiltWhenItChanges) {
  const QString extract = Write(Ladder());
  bool fromCache = true;
  QStringList notes;
  // LoadOrBuild reports through fromCache whether the graph came from the cache file and adds
  // messages to notes. A first build adds none and writes the cache.
  const TRouteGraph built = TRouteGraph::LoadOrBuild(extract, fromCache, notes);
  EXPECT_FALSE(fromCache);
  EXPECT_TRUE(notes.isEmpty());
  ASSERT_TRUE(QFile::exists(TRouteGraph::CacheFileName(extract)));

  const TRouteGraph cached = TRouteGraph::LoadOrBuild(extract, fromCache, notes);
  EXPECT_TRUE(fromCache);
  ASSERT_EQ(cached.Knoten.size(), built.Knoten.size());
  ASSERT_EQ(cached.Abschnitte.size(), built.Abschnitte.size());
  // The segment arrays of the built and the cached graph are compared as raw bytes.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(cached.Abschnitte.data()), int(cached.Abschnitte.size() * 16)),
            QByteArray(reinterpret_cast<const char *>(built.Abschnitte.data()), int(built.Abschnitte.size() * 16)));

  // The administrator adds a street: the cache no longer fits and the new street is there.
  auto ways = Ladder();
  ways.push_back({{M, E}, QStringLiteral("highway=residential")});
  // Writing the ways again replaces netz.osm at the same path, so the cache no longer matches the
  // extract.
  Write(ways);
  const TRouteGraph rebuilt = TRouteGraph::LoadOrBuild(extract, fromCache, notes);
  EXPECT_FALSE(fromCache);
  EXPECT_EQ(rebuilt.Abschnitte.size(), built.Abschnitte.size() + 1);
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes.first().contains(QStringLiteral("der Kartenauszug wurde geändert")));
  // The rebuild wrote a new cache, so the next load takes it again.
  TRouteGraph::LoadOrBuild(extract, fromCache, notes);
  EXPECT_TRUE(fromCache);
}

TEST_F(RouteSearch, GarbageInTheCacheIsIgnoredAndTheCacheRebuilt) {
  const QString extract = Write(Ladder());
  const QString cache = TRouteGraph::CacheFileName(extract);
  bool fromCache = false;
  QStringList notes;
  const TRouteGraph good = TRouteGraph::LoadOrBuild(extract, fromCache, notes);
  const QByteArray original = testutil::ReadAll(cache);
  ASSERT_GT(original.size(), 56);

  QByteArray flipped = original;
  // Flipping one bit five bytes before the end changes the body but not the file's length.
  flipped[flipped.size() - 5] = char(flipped[flipped.size() - 5] ^ 0x40);
  QByteArray badIndex = original; // first segment's node index far out, checksum left stale
  badIndex[56 + int(good.Knoten.size() * 8) + 3] = char(0x7f);
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {
      {"empty file", QByteArray()},
      {"truncated", original.left(original.size() - 7)},
      {"one bit flipped in the body", flipped},
      {"node index out of range", badIndex},
      {"another file", QByteArray("PK\x03\x04 not a route cache at all, but long enough to fill a header....")},
      {"longer than its counts", original + QByteArray(16, '\0')},
  };
  // Each case overwrites the cache before loading. Loading must then rebuild the graph, add
  // exactly one note and write a cache equal byte for byte to the first one, so the cache comes
  // out the same for the same extract.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testutil::WriteAll(cache, c.bytes));
    notes.clear();
    const TRouteGraph g = TRouteGraph::LoadOrBuild(extract, fromCache, notes);
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(g.Abschnitte.size(), good.Abschnitte.size());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("wird neu aufgebaut")));
    EXPECT_EQ(testutil::ReadAll(cache), original); // written anew
  }
}

TEST(RouteMaxspeed, ReadsTheCommonForms) {
  const struct {
    const char *tag;
    int kmh;
  } cases[] = {{"50", 50}, {"30 mph", 48}, {"30mph", 48}, {"DE:urban", 50}, {"DE:rural", 100},
               {"DE:motorway", 0}, {"none", 0}, {"walk", 0}, {"", 0}, {"-5", 0}, {"9999", 250}};
  for (const auto &c : cases)
    EXPECT_EQ(TRouteGraph::ParseMaxspeed(c.tag), c.kmh) << c.tag;
  // A null pointer gives 0 as well.
  EXPECT_EQ(TRouteGraph::ParseMaxspeed(nullptr), 0);
}

} // namespace
