// Figures of the offline route on a district-sized network: a generated grid of 448 x 448 way
// nodes (200,704 nodes, 100 m apart, about 45 x 45 km) written as .osm.pbf, with a main road
// every tenth line and some one-way streets.
//
//   BM_RouteBuildFromExtract   reading the extract into the road network (first start)
//   BM_RouteLoadCache          reading the cache file (every later start)
//   BM_RoutePrepareSearch      the search graph and road index from a loaded network
//   BM_RouteQuery              one route from the station in the middle to a target anywhere in
//                              the district, three closures in force; the counters p50_ms and
//                              p95_ms are taken over 300 such queries (goal: p95 <= 50 ms)
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <time.h>

#include <osmium/builder/attr.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>

#include "mdlroutegraph.h"
#include "mdlroutesearch.h"

namespace {

constexpr int kSide = 448;
constexpr double kLat0 = 50.0, kLon0 = 8.3;
constexpr double kStepLat = 100.0 / 111319.49, kStepLon = 100.0 / (111319.49 * 0.6427876);

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

TMapPosition GridPos(double row, double col) { return TMapPosition(kLat0 + row * kStepLat, kLon0 + col * kStepLon); }

struct TFixture {
  QTemporaryDir dir;
  QString extract;
  std::unique_ptr<TRouteSearch> search;
  TRouteSettings settings;

  TFixture() {
    using namespace osmium::builder::attr;
    extract = dir.filePath(QStringLiteral("kreis.osm.pbf"));
    osmium::memory::Buffer buffer{16 * 1024 * 1024, osmium::memory::Buffer::auto_grow::yes};
    auto id = [](int r, int c) { return osmium::object_id_type(r) * kSide + c + 1; };
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) {
        const TMapPosition p = GridPos(r, c);
        osmium::builder::add_node(buffer, _id(id(r, c)), _version(1), _location(p.lon, p.lat));
      }
    osmium::object_id_type way = 1;
    for (int line = 0; line < kSide; ++line)
      for (bool row : {true, false}) {
        std::vector<osmium::object_id_type> refs;
        for (int i = 0; i < kSide; ++i)
          refs.push_back(row ? id(line, i) : id(i, line));
        const bool main = line % 10 == 0;
        const char *oneway = (!main && line % 7 == 3) ? "yes" : "no";
        osmium::builder::add_way(buffer, _id(way++), _version(1), _nodes(refs),
                                 _tag("highway", main ? "primary" : "residential"), _tag("maxspeed", main ? "70" : "30"),
                                 _tag("oneway", oneway));
      }
    osmium::io::Header header;
    osmium::io::Writer writer(QFile::encodeName(extract).toStdString(), header, osmium::io::overwrite::allow);
    writer(std::move(buffer));
    writer.close();

    settings.Aktiv = true;
    settings.Karte = extract;
    settings.Wache = GridPos(kSide / 2 + 0.3, kSide / 2 + 0.2);
    TRouteGraph g = TRouteGraph::FromExtract(extract);
    g.SaveCache(TRouteGraph::CacheFileName(extract), extract);
    search = std::make_unique<TRouteSearch>(std::move(g), settings);
  }
};

TFixture &Fixture() {
  static TFixture f;
  return f;
}

void BM_RouteBuildFromExtract(benchmark::State &state) {
  TFixture &f = Fixture();
  for (auto _ : state) {
    TRouteGraph g = TRouteGraph::FromExtract(f.extract);
    benchmark::DoNotOptimize(g.Abschnitte.data());
  }
}
BENCHMARK(BM_RouteBuildFromExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteLoadCache(benchmark::State &state) {
  TFixture &f = Fixture();
  for (auto _ : state) {
    QString why;
    auto g = TRouteGraph::LoadCache(TRouteGraph::CacheFileName(f.extract), f.extract, why);
    if (!g)
      state.SkipWithError(why.toStdString().c_str());
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_RouteLoadCache)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RoutePrepareSearch(benchmark::State &state) {
  TFixture &f = Fixture();
  QString why;
  const TRouteGraph g = *TRouteGraph::LoadCache(TRouteGraph::CacheFileName(f.extract), f.extract, why);
  for (auto _ : state) {
    TRouteSearch s(g, f.settings);
    benchmark::DoNotOptimize(&s);
  }
}
BENCHMARK(BM_RoutePrepareSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteQuery(benchmark::State &state) {
  TFixture &f = Fixture();
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> any(0.0, kSide - 1.0);
  auto query = [&] {
    const QList<TRouteSperrung> closures = {{GridPos(any(rng), std::round(any(rng))), TRouteSperrungArt::rsVoll},
                                            {GridPos(std::round(any(rng)), any(rng)), TRouteSperrungArt::rsTeil},
                                            {GridPos(any(rng), std::round(any(rng))), TRouteSperrungArt::rsBehinderung}};
    const TMapPosition target = GridPos(std::round(any(rng)) + 0.1, any(rng));
    return f.search->FindRoute(f.settings.Wache, target, closures);
  };
  // Wall time and the thread's CPU time per query: on a machine shared with other work the
  // wall time says more about the neighbours than about the search.
  std::vector<double> ms, cpu;
  int found = 0;
  for (int i = 0; i < 300; ++i) {
    QElapsedTimer t;
    t.start();
    const double c0 = ThreadCpuMs();
    found += query().Gefunden ? 1 : 0;
    cpu.push_back(ThreadCpuMs() - c0);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
  state.counters["cpu_p95_ms"] = cpu[cpu.size() * 95 / 100];
  for (auto _ : state)
    benchmark::DoNotOptimize(query());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
  state.counters["found"] = found;
}
BENCHMARK(BM_RouteQuery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
