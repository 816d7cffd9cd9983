// Time from a pan of the map to the new WMS overlay drawn, against the time MapServer (loopback,
// scripts/wms.sh) takes for the very same GetMap request fetched bare in the same run. The
// difference is what the layer adds: building the request, the downloader, decoding, the
// redraw. Needs WACHTAFEL_WMS_URL (eval "$(scripts/wms.sh env)").
#include "BravikMap.CustomLayer.h"
#include "TileServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

void WaitFor(const std::function<bool()> &done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One bare GET of the URL on loopback, the way any HTTP client would fetch it; ms.
double BareRequestMs(QNetworkAccessManager &nam, const QString &url) {
  QElapsedTimer t;
  t.start();
  QNetworkReply *r = nam.get(QNetworkRequest(QUrl(url)));
  bool finished = false;
  QObject::connect(r, &QNetworkReply::finished, [&] { finished = true; });
  WaitFor([&] { return finished; });
  (void)r->readAll();
  const double ms = t.nsecsElapsed() / 1e6;
  r->deleteLater();
  return ms;
}

void BM_PanToOverlay(benchmark::State &state) {
  const QString wms = qEnvironmentVariable("WACHTAFEL_WMS_URL");
  if (wms.isEmpty()) {
    state.SkipWithError("WACHTAFEL_WMS_URL fehlt (scripts/wms.sh start; eval \"$(scripts/wms.sh env)\")");
    return;
  }
  QTemporaryDir dir;
  TileServer tiles;
  TBravikMap map;
  map.SetAppDir(dir.path());
  TBravikMapSource src = map.MapSource();
  src.CachePathLokal = dir.filePath("cache");
  src.OSMServer = tiles.BaseUrl() + "/tiles/%d/%d/%d.png";
  map.SetMapSource(src);
  map.resize(1024, 768);
  map.show();
  map.ShowMap(11, TMapPosition(50.7, 7.0), true);
  const auto idle = [&] {
    return !map.ResizeTimer()->isActive() && map.FileHandler()->SessionsAktiv() == 0 &&
           map.FileHandler()->SessionsQueue() == 0;
  };
  WaitFor(idle);

  auto *layer = new TBravikMapLayerFromWMS(&map, 50, QStringLiteral("Quadranten"));
  layer->Konfig.Bezeichnung = QStringLiteral("Quadranten");
  layer->Konfig.Quelle = wms;
  layer->Konfig.ParseKonfig(QStringLiteral(R"("layers":"quadranten","version":"1.3.0")"));
  int ends = 0;
  layer->OnLoadEnd = [&](TBravikMapLayerFromWMS *) { ++ends; };
  map.AddLayer(layer);
  layer->SetVisible(true);
  WaitFor([&] { return ends > 0 && idle(); });

  QNetworkAccessManager nam;
  double panMs = 0, serverMs = 0;
  int n = 0, dir_ = 1;
  for (auto _ : state) {
    const int before = ends;
    QElapsedTimer t;
    t.start();
    map.Translate(QPoint(48 * dir_, 0));
    WaitFor([&] { return ends > before && idle(); });
    panMs += t.nsecsElapsed() / 1e6;
    state.PauseTiming();
    serverMs += BareRequestMs(nam, layer->RequestURL());
    dir_ = -dir_;
    ++n;
    state.ResumeTiming();
  }
  if (n > 0) {
    state.counters["pan_to_overlay_ms"] = panMs / n;
    state.counters["server_ms"] = serverMs / n;
    state.counters["overhead_pct"] = 100.0 * (panMs - serverMs) / serverMs;
  }
}
BENCHMARK(BM_PanToOverlay)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
