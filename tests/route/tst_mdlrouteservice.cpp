// The route service on its worker thread: loading at start, queries answered by queued
// signals, one German log line when there is no network or no route.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include "RouteTestNetwork.h"
#include "mdlroutegraph.h"
#include "mdlrouteservice.h"

using namespace routetest;

namespace {

// Fixture around one TRouteService whose log lines and route answers are gathered in plain lists;
// each test writes its extract into the temporary folder through Extract.
class RouteService : public ::testing::Test {
protected:
  void SetUp() override {
    // Both handlers check that they run on the application's main thread, so an emission straight
    // from the worker thread fails the test; each log entry is stored as level and text, e.g. "6
    // Route: ...".
    QObject::connect(&service, &TRouteService::LogEntry, [this](int level, const QString &text) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      log << QStringLiteral("%1 %2").arg(level).arg(text);
    });
    QObject::connect(&service, &TRouteService::RouteFinished, [this](quint64 id, const TRoute &r) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      answers.emplace_back(id, r);
    });
  }
  QString Extract() {
    const QString path = dir.filePath(QStringLiteral("kreis.osm"));
    testutil::WriteAll(path, OsmXml(Ladder()));
    return path;
  }
  // Polls for up to 60000 ms until n answers have arrived; a false result lets ASSERT_TRUE stop
  // the test instead of reading missing entries.
  bool WaitAnswers(std::size_t n) { return testutil::WaitUntil([&] { return answers.size() >= n; }, 60000); }

  // Declared before service, so the service is destroyed first and the folder with its extract and
  // cache outlives it.
  QTemporaryDir dir;
  TRouteService service;
  QStringList log;
  std::vector<std::pair<quint64, TRoute>> answers;
};

TEST_F(RouteService, AnswersQueriesAskedBeforeTheNetworkIsReady) {
  std::vector<bool> ready;
  QObject::connect(&service, &TRouteService::GraphReady, [&](bool ok) { ready.push_back(ok); });
  // Start does not wait for the network, so both requests below reach the service while it is
  // still loading.
  service.Start(Settings(Extract()));
  // Asked at once, without waiting for the network: answered in order after loading.
  const quint64 first = service.RequestRoute(At(1000, -10), {});
  // The second query closes the section at At(500, 0) completely, which makes the route about
  // twice as long: 2000 m instead of 1000 m.
  const quint64 second = service.RequestRoute(At(1000, -10), {{At(500, 0), TRouteSperrungArt::rsVoll}});
  // Ids are handed out from 1 in request order and come back with the answers, so each answer can
  // be matched to its query.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  ASSERT_TRUE(WaitAnswers(2));
  ASSERT_EQ(ready, std::vector<bool>{true});
  EXPECT_TRUE(service.Bereit());
  EXPECT_EQ(answers[0].first, first);
  EXPECT_TRUE(answers[0].second.Gefunden);
  EXPECT_NEAR(answers[0].second.Distanz, 1000, 5);
  EXPECT_EQ(answers[1].first, second);
  EXPECT_NEAR(answers[1].second.Distanz, 2000, 5);
  EXPECT_TRUE(QFile::exists(TRouteGraph::CacheFileName(dir.filePath(QStringLiteral("kreis.osm")))));
  // Three lines are expected: the network build and one line for each of the two routes.
  ASSERT_TRUE(testutil::WaitUntil([&] { return log.size() >= 3; }));
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("6 Route: Straßennetz aus \"kreis.osm\" aufgebaut: 7 Knoten, 6 Abschnitte")))
      << log[0].toStdString();
  EXPECT_EQ(log[1], QStringLiteral("6 Route zum Ziel %1: 1,0 km, 2 min.").arg(At(1000, -10).toString()));

  // The next start reads the cache file.
  TRouteService again;
  QStringList lines;
  QObject::connect(&again, &TRouteService::LogEntry, [&](int, const QString &t) { lines << t; });
  // A second service on the same extract; its first log line must report loading from the cache
  // file checked above.
  again.Start(Settings(dir.filePath(QStringLiteral("kreis.osm"))));
  ASSERT_TRUE(testutil::WaitUntil([&] { return again.Bereit(); }, 60000));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines[0].contains(QStringLiteral("aus dem Zwischenspeicher geladen"))) << lines[0].toStdString();
}

TEST_F(RouteService, WithoutAnExtractOneLogLineAndNoRoute) {
  const struct {
    const char *name;
    TRouteSettings settings;
    const char *line;
  } cases[] = {
      {"extract missing", Settings(dir.filePath(QStringLiteral("fehlt.osm.pbf"))),
       "3 Route: Der Kartenauszug \"%1/fehlt.osm.pbf\" kann nicht gelesen werden: Datei nicht gefunden; es wird keine "
       "Route berechnet."},
      {"no extract set", Settings(), "4 Route: In [Route] ist keine Karte eingestellt; es wird keine Route berechnet."},
  };
  // Each case gets its own service and its own lists, so lines and ready hold only that service's
  // output.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRouteService s;
    QStringList lines;
    std::vector<TRoute> got;
    QObject::connect(&s, &TRouteService::LogEntry, [&](int level, const QString &t) { lines << QStringLiteral("%1 %2").arg(level).arg(t); });
    QObject::connect(&s, &TRouteService::RouteFinished, [&](quint64, const TRoute &r) { got.push_back(r); });
    std::vector<bool> ready;
    QObject::connect(&s, &TRouteService::GraphReady, [&](bool ok) { ready.push_back(ok); });
    s.Start(c.settings);
    // There are two queries but only one expected log line: without a network the refusal is
    // logged once, and every query is still answered with Gefunden false.
    s.RequestRoute(At(1000, -10), {});
    s.RequestRoute(At(500, -10), {});
    ASSERT_TRUE(testutil::WaitUntil([&] { return got.size() == 2; }, 60000));
    EXPECT_FALSE(got[0].Gefunden);
    EXPECT_FALSE(got[1].Gefunden);
    EXPECT_EQ(ready, std::vector<bool>{false});
    testutil::Spin(50);
    QString expected = QString::fromUtf8(c.line);
    expected.replace(QStringLiteral("%1"), dir.path());
    EXPECT_EQ(lines, QStringList{expected});
  }
}

TEST_F(RouteService, UnreachableTargetGivesOneWarningAndNoRoute) {
  service.Start(Settings(Extract()));
  service.RequestRoute(At(500, -310), {});
  ASSERT_TRUE(WaitAnswers(1));
  EXPECT_FALSE(answers[0].second.Gefunden);
  ASSERT_TRUE(testutil::WaitUntil([&] { return log.size() >= 2; }));
  testutil::Spin(50);
  // Exactly the build line and one warning are expected; the spin above gives a second warning
  // time to show up.
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[1], QStringLiteral("4 Route: Keine Route. Das Ziel (%1) ist von der Wache aus nicht erreichbar.")
                        .arg(At(500, -310).toString()));
}

TEST_F(RouteService, InactiveServiceAnswersNothing) {
  TRouteSettings s = Settings(Extract());
  s.Aktiv = false;
  service.Start(s);
  // With Aktiv false, RequestRoute returns id 0, and within 100 ms neither an answer nor a log
  // line arrives.
  EXPECT_EQ(service.RequestRoute(At(1000, -10), {}), 0u);
  testutil::Spin(100);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(RouteService, DestroyedWhileLoadingEndsCleanly) {
  auto s = std::make_unique<TRouteService>();
  s->Start(Settings(Extract()));
  s->RequestRoute(At(1000, -10), {});
  s.reset(); // must neither hang nor deliver to a dead object
  // Events still queued for the destroyed service are processed here; the test passes when this
  // neither hangs nor crashes.
  testutil::Spin(50);
}

} // namespace
