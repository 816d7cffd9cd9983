// Full redraw of a 1920 x 1080 map with layers of elements, side by side with the same redraw
// without layers (the ratio is what the elements cost), and hit testing all elements at one
// point. Tiles are not fetched: the placeholder stays, the drawing is measured.
#include "BravikMap.MapElements.h"
#include "opxmapcomponent.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int W = 1920, H = 1080;

std::unique_ptr<TBravikMap> BigMap(QTemporaryDir &dir) {
  auto map = std::make_unique<TBravikMap>();
  map->SetAppDir(dir.path());
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache");
  src.OSMServer.clear();
  map->SetMapSource(src);
  map->FileHandler()->SessionsMax = 0; // requests stay queued
  map->resize(W, H);
  map->show();
  QCoreApplication::processEvents();
  map->ShowMap(16, TMapPosition(50.18, 8.512), true);
  map->FileHandler()->CancelAll();
  return map;
}

// A hydrant-sized picture (20 x 20, with alpha) as a file, as the station's layer uses it.
QString HydrantPicture(QTemporaryDir &dir) {
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setBrush(Qt::red);
  p.drawEllipse(QRect(2, 2, 15, 15));
  p.end();
  const QString file = dir.filePath(QStringLiteral("hydrant.png"));
  img.save(file);
  return file;
}

enum Content { Bare = 0, Images5000 = 1, Shapes1000 = 2 };

TBravikMapLayer *Fill(TBravikMap *map, QTemporaryDir &dir, Content content) {
  if (content == Bare)
    return nullptr;
  auto *layer = new TBravikMapLayer(map, 1, QStringLiteral("Last"));
  layer->SetBenutzerrechte({urREAD});
  map->AddLayer(layer);
  map->Lock();
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> rx(0, W - 1), ry(0, H - 1);
  auto pos = [&] { return map->GetMouseMapPosition(rx(rng), ry(rng)); };
  if (content == Images5000) {
    const QString pic = HydrantPicture(dir);
    for (int i = 0; i < 5000; ++i)
      layer->AddElement(new TBravikMapElement_Image(map, pos(), pic));
  } else {
    for (int i = 0; i < 250; ++i) {
      auto *l = new TBravikMapElement_Linie(map);
      l->SetKoordinaten({pos(), pos()});
      layer->AddElement(l);
      auto *poly = new TBravikMapElement_Polygon(map);
      const QPoint c(rx(rng), ry(rng));
      poly->SetKoordinaten({map->GetMouseMapPosition(c.x(), c.y()),
                            map->GetMouseMapPosition(c.x() + 60, c.y() + 10),
                            map->GetMouseMapPosition(c.x() + 30, c.y() + 50),
                            map->GetMouseMapPosition(c.x() - 10, c.y() + 30)});
      layer->AddElement(poly);
      auto *k = new TBravikMapElement_Kreis(map, 30.0);
      k->SetKoordinate(pos());
      layer->AddElement(k);
      auto *t = new TBravikMapElement_Text(map, QStringLiteral("HLF 20/1"));
      t->SetKoordinate(pos());
      layer->AddElement(t);
    }
  }
  layer->SetVisible(true);
  map->UnLock();
  return layer;
}

// A full redraw including the repaint of the control. content: 0 no layers, 1 5,000 images,
// 2 1,000 mixed shapes (lines, polygons, circles, texts).
void BM_FullReDrawWithLayers(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  Fill(map.get(), dir, Content(state.range(0)));
  map->ReDraw(true); // pictures loaded into the cache
  for (auto _ : state) {
    map->ReDraw(true);
    map->repaint();
  }
}
BENCHMARK(BM_FullReDrawWithLayers)->ArgName("content")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Hit testing all 5,000 image elements at one point (as the hover count does on every move).
void BM_HitTest5000(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  TBravikMapLayer *layer = Fill(map.get(), dir, Images5000);
  map->ReDraw(true); // borders of the drawn pictures
  int hits = 0;
  for (auto _ : state)
    hits = layer->CountElementsAtPosition(QPoint(W / 2, H / 2));
  state.counters["hits"] = hits;
}
BENCHMARK(BM_HitTest5000)->Unit(benchmark::kMicrosecond);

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
