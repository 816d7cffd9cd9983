// The station's own map layers and the offline cache seeding:
//   - LoadHydranten with 5,000 hydrant rows in the test database, from the query to the layer in
//     the map (goal under 50 ms), beside the bare query over the same rows;
//   - a full ReDraw at 1920 x 1080 with those 5,000 hydrants (goal under 8 ms), beside the same
//     map without layers;
//   - seeding the cache from the loopback tile server: tiles per second and the share of the
//     configured rate that is used.
// Needs the test database (eval "$(scripts/db.sh env)"); the extra hydrants are removed again.
#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "BravikMap.FileHandler.h"
#include "BravikSys.Firedac.h"
#include "KarteVorladen.h"
#include "OPXTestServer.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "TileServer.h"
#include "opxmapcomponent.h"
#include "mdlwachtafel.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

namespace {

constexpr int W = 1920, H = 1080;
constexpr int Hydranten = 5000;

// A connected display with 5,000 hydrants in the database (for the whole run).
struct TStation {
  testdb::Params params = testdb::FromEnv();
  TOPXTestServer server;
  testutil::TempInstallDir dir;
  std::unique_ptr<TWachtafelApp> app;
  Tfrmmain *w = nullptr;
  int extraRows = 0;
  QSqlDatabase admin;

  TStation() {
    server.Listen(0, params.host);
    TOPXDatabaseConnectionInfo konfig;
    konfig.ServerName = QStringLiteral("127.0.0.1");
    konfig.DatabaseName = params.database;
    konfig.Username = params.user;
    konfig.Password = params.password;
    server.SetKonfig(konfig);
    dir.WriteIni(QStringLiteral("[Server]\nHost=%1\nPort=%2\n[Datenbank]\nCADatei=%3\n[Monitor]\nQuick=1\n")
                     .arg(params.host)
                     .arg(server.Port())
                     .arg(params.caFile)
                     .toUtf8());
    for (const char *name : {"hydrant.png", "hydrant_uf.png", "hydrant_üf.png"})
      QFile::copy(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/") + QString::fromUtf8(name), dir.File(QString::fromUtf8(name)));

    admin = testdb::OpenAdmin(QStringLiteral("bench_admin"));
    testdb::Exec(admin, QStringLiteral("DELETE FROM HYDRANTEN WHERE ID >= 90000")); // left by a broken run
    const int seeded = testdb::Scalar(admin, QStringLiteral("SELECT COUNT(*) FROM HYDRANTEN")).toInt();
    extraRows = Hydranten - seeded;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dlat(50.170, 50.190), dlon(8.495, 8.525);
    std::uniform_int_distribution<int> typ(1, 3);
    QString sql = QStringLiteral("INSERT INTO HYDRANTEN (ID, TYP, koordy, koordx) VALUES ");
    for (int i = 0; i < extraRows; ++i)
      sql += QStringLiteral("%1(%2, %3, %4, %5)")
                 .arg(i ? QStringLiteral(",") : QString())
                 .arg(90000 + i)
                 .arg(typ(rng))
                 .arg(dlat(rng), 0, 'f', 6)
                 .arg(dlon(rng), 0, 'f', 6);
    testdb::Exec(admin, sql);

    app = std::make_unique<TWachtafelApp>(dir.Path());
    w = &app->Window();
    w->ShowMain();
    testutil::WaitUntil([&] { return app->database().isOpen(); }, 20000);
    // The map alone at the measured size, no tiles fetched (the placeholder stays).
    TBravikMap *map = w->mapMain;
    map->setParent(nullptr);
    map->FileHandler()->SessionsMax = 0;
    map->resize(W, H);
    map->show();
    QCoreApplication::processEvents();
    map->ShowMap(16, TMapPosition(50.18, 8.51), true);
    map->FileHandler()->CancelAll();
  }
  ~TStation() {
    QSqlQuery(admin).exec(QStringLiteral("DELETE FROM HYDRANTEN WHERE ID >= 90000"));
    TBravikMap *map = w->mapMain;
    w = nullptr;
    app.reset();
    delete map;
    admin = QSqlDatabase();
    testdb::Close(QStringLiteral("bench_admin"));
  }
};

std::unique_ptr<TStation> gStation; // made on first use, ended before the application

TStation &Station() {
  if (!gStation)
    gStation = std::make_unique<TStation>();
  return *gStation;
}

void BM_LoadHydranten5000(benchmark::State &state) {
  TStation &s = Station();
  for (auto _ : state)
    s.app->Workflow().LoadHydranten();
  state.counters["elements"] = s.w->mapMain->getLayer(QStringLiteral("Hydranten"))->CountElements();
}
BENCHMARK(BM_LoadHydranten5000)->Unit(benchmark::kMillisecond);

// The same rows read bare: what the query itself costs.
void BM_HydrantQueryBare(benchmark::State &state) {
  TStation &s = Station();
  double sum = 0;
  for (auto _ : state) {
    auto q = OpenQuery(s.app->database(), QStringLiteral("SELECT * FROM HYDRANTEN"));
    for (; !q->Eof(); q->Next())
      sum += q->Query().value(2).toDouble();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HydrantQueryBare)->Unit(benchmark::kMillisecond);

// layers: 0 the map without layers, 1 with the 5,000 hydrants.
void BM_ReDrawWithHydrants(benchmark::State &state) {
  TStation &s = Station();
  TBravikMap *map = s.w->mapMain;
  if (!map->getLayer(QStringLiteral("Hydranten")))
    s.app->Workflow().LoadHydranten();
  TBravikMapLayer *layer = map->getLayer(QStringLiteral("Hydranten"));
  layer->SetVisible(state.range(0) == 1);
  map->ReDraw(true); // pictures into the image cache
  for (auto _ : state) {
    map->ReDraw(true);
    map->repaint();
  }
  int onScreen = 0;
  for (TBravikMapElement *e : layer->Elemente())
    onScreen += map->DisplayPositionInWindow(map->GetDisplayPosition(e->Koordinaten().first()));
  state.counters["on_screen"] = state.range(0) == 1 ? onScreen : 0;
  layer->SetVisible(true);
}
BENCHMARK(BM_ReDrawWithHydrants)->ArgName("layers")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Seeding from the loopback server at the given rate (tiles per second).
void BM_SeedingRate(benchmark::State &state) {
  TileServer tiles;
  const int rate = int(state.range(0));
  double perSecond = 0;
  qint64 loaded = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    TBravikMapSource source;
    source.Name = QStringLiteral("Bench");
    source.CachePathLokal = dir.filePath(QStringLiteral("cache/"));
    source.FormatDateiname = QStringLiteral("%d\\%d\\%d.png");
    source.OSMServer = tiles.BaseUrl() + QStringLiteral("/tiles/%d/%d/%d.png");
    TVorladenBereich b;
    b.SuedWest = TMapPosition(50.176, 8.503);
    b.NordOst = TMapPosition(50.184, 8.517);
    b.ZoomMin = rate > 5 ? 15 : 14;
    b.ZoomMax = rate > 5 ? 17 : 15;
    TVorladenOptionen o;
    o.Rate = rate;
    TBravikMap_FileHandler handler;
    handler.SessionsMax = 2;
    const TVorladenErgebnis r = KarteVorladen(source, b, o, handler);
    loaded = r.Geladen;
    perSecond = r.Geladen / r.Sekunden;
  }
  state.counters["tiles"] = double(loaded);
  state.counters["tiles_per_s"] = perSecond;
  state.counters["share_of_rate"] = perSecond / rate;
}
BENCHMARK(BM_SeedingRate)->ArgName("rate")->Arg(2)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  gStation.reset();
  benchmark::Shutdown();
  return 0;
}
