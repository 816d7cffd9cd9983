// The demo's street network (demo/route/strassen.osm): every deployment the demo alarms can be
// reached from the station, and the demo closure on the straight way sends the route round it
// through the one-way Kirchgasse.
#include <gtest/gtest.h>

#include "mdlroutegraph.h"
#include "mdlroutesearch.h"

namespace {

const TMapPosition kWache(50.18, 8.51);
const TMapPosition kSperrung(50.18, 8.5465); // the demo's "Vollsperrung" on the Frankfurter Straße

TRouteSearch &DemoSearch() {
  static TRouteSearch search(
      TRouteGraph::FromExtract(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/route/strassen.osm")), [] {
        TRouteSettings s;
        s.Wache = kWache;
        return s;
      }());
  return search;
}

bool Passes(const TRoute &r, const TMapPosition &p, double metres) {
  for (const TMapPosition &q : r.Punkte)
    if (q.DistanceTo(p) <= metres)
      return true;
  return false;
}

TEST(DemoNetz, EveryDemoTargetIsReachedAndTheClosureIsDrivenRound) {
  // The newest deployments with coordinates of the demo data, as the demo's test server alarms them.
  const TMapPosition targets[] = {{50.18012, 8.51047}, {50.2105, 8.5580}, {50.2262, 8.6165}, {50.1826, 8.5126},
                                  {50.2395, 8.6248},   {50.2224, 8.6357}, {50.1872, 8.5867}, {50.2261, 8.6171}};
  for (const TMapPosition &t : targets) {
    SCOPED_TRACE(t.toString().toStdString());
    EXPECT_TRUE(DemoSearch().FindRoute(kWache, t, {{kSperrung, TRouteSperrungArt::rsVoll}}).Gefunden);
  }
  const TMapPosition eichwaeldchenweg(50.1872, 8.5867);
  const TRoute open = DemoSearch().FindRoute(kWache, eichwaeldchenweg, {});
  ASSERT_TRUE(open.Gefunden);
  EXPECT_TRUE(Passes(open, kSperrung, 1));
  const TRoute round = DemoSearch().FindRoute(kWache, eichwaeldchenweg, {{kSperrung, TRouteSperrungArt::rsVoll}});
  ASSERT_TRUE(round.Gefunden);
  EXPECT_FALSE(Passes(round, kSperrung, 100));
  EXPECT_TRUE(Passes(round, TMapPosition(50.186, 8.5465), 1)); // through the Kirchgasse
  EXPECT_GT(round.Dauer, open.Dauer);
}

} // namespace
