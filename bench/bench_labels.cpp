// Resource elements on a 1920 x 1080 map: a full redraw with 200 units (labels placed at the
// edges, tactical signs, tracks of 20 points) over 5,000 hydrant pictures, side by side with
// the same redraw without layers; the label placement alone; element XML written and read back
// for 10,000 elements. Tiles are not fetched: the placeholder stays, the drawing is measured.
#include "BravikMap.Automation.h"
#include "BravikMap.Einsatzmittel.h"
#include "BravikMap.MapElements.h"
#include "OPX.TZ.Generator.h"
#include "opxmapcomponent.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// Screen size in pixels. Random positions are drawn in 0..W-1 and 0..H-1, and the group centres
// are placed relative to it, so every generated element starts inside the shown view.
constexpr int W = 1920, H = 1080;

// Builds a shown W x H map at zoom 16 with its cache folder inside the temporary directory and no
// tile server. SessionsMax 0 keeps tile requests queued, and CancelAll drops those ShowMap queued,
// so only the placeholder is drawn. Callers declare dir before the map, so the folder is removed
// only after the map.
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
  // Handles the pending show and resize events before the first ShowMap.
  QCoreApplication::processEvents();
  map->ShowMap(16, TMapPosition(50.18, 8.512), true);
  map->FileHandler()->CancelAll();
  return map;
}

// Writes a 20 x 20 transparent PNG with a red disc into the temporary directory and returns its
// path. All 5,000 hydrant elements refer to this one file.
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

// 5,000 hydrants and 200 units crowding in four groups, each with a sign and a 20-point track.
TBravikMapLayer *FillUnits(TBravikMap *map, QTemporaryDir &dir) {
  auto *hydranten = new TBravikMapLayer(map, 1, QStringLiteral("Hydranten"));
  auto *units = new TBravikMapLayer(map, 2, QStringLiteral("Einsatzmittel"));
  for (TBravikMapLayer *l : {units, hydranten}) {
    l->SetBenutzerrechte({urREAD});
    map->AddLayer(l);
  }
  units->SetConnectionLineType(altLinieGerade);
  map->SetShowTakZeichen(true);
  map->SetGPSHeading_Show(true);
  map->SetGPSPrecision_Show(true);
  map->AdvanceSettings().GPSHistorie_ShowLine = true;
  map->AdvanceSettings().GPSHistorie_ShowPoints = true;
  // All 5,200 additions happen between Lock and the UnLock at the end of the function.
  map->Lock();
  // The fixed seed places the same elements on every run, so figures stay comparable between runs.
  std::mt19937 rng(42);
  // jitter moves each unit up to 60 px in x and y from its group centre, so 50 units crowd into
  // each 121 x 121 px square.
  std::uniform_int_distribution<int> rx(0, W - 1), ry(0, H - 1), jitter(-60, 60);
  const QString pic = HydrantPicture(dir);
  for (int i = 0; i < 5000; ++i)
    hydranten->AddElement(
        new TBravikMapElement_Image(map, map->GetMouseMapPosition(rx(rng), ry(rng)), pic));
  const QString signs[] = {
      TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"zug\">")),
      TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"gruppe\">")),
      TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"staffel\">")),
      TOPXTZGen::EncodeTZ(QStringLiteral("<einheit einheitstyp=\"trupp\">"))};
  const QPoint centres[] = {{W / 2, H / 2}, {300, 300}, {W - 300, H - 250}, {W / 2, 150}};
  for (int i = 0; i < 200; ++i) {
    // i % 4 picks the centre and, below, the sign. For example, unit 6 goes near (1620, 830) with
    // signs[2], named "Florian 0/46-6", status "7", heading 42.
    const QPoint c = centres[i % 4] + QPoint(jitter(rng), jitter(rng));
    auto *u = new TBravikMapElement_Einsatzmittel(map, map->GetMouseMapPosition(c.x(), c.y()),
                                                  QStringLiteral("Florian %1/46-%2").arg(i / 10).arg(i % 10));
    u->SetStatus(QString::number(i % 9 + 1));
    u->SetColorLabelBG(QColor(255, 255, 200));
    u->SetStatusColor(Qt::black, QColor(120, 220, 120));
    u->SetTaktZeichen(signs[i % 4]);
    // Headings step by 7 degrees and wrap: i = 60 gives 420 % 360 = 60.
    u->SetHeading(i * 7 % 360);
    u->SetSpeed(30);
    u->SetGPSPrecision(15);
    // Twenty track points step 6 px left and 3 px down from the unit's pixel, ending 120 px left
    // and 60 px below it.
    for (int k = 1; k <= 20; ++k)
      u->HistorieAdd(map->GetMouseMapPosition(c.x() - 6 * k, c.y() + 3 * k));
    u->SetShowHistorie(true);
    units->AddElement(u);
  }
  hydranten->SetVisible(true);
  units->SetVisible(true);
  map->UnLock();
  return units;
}

// content 0: the map without layers; 1: 5,000 hydrants and 200 placed units; 2: the hydrants
// alone (what the units add).
void BM_FullReDrawUnits(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  // Content 1 fills both layers. Content 2 fills them, then hides the units, so the difference
  // between 1 and 2 is what the units cost.
  if (state.range(0) >= 1) {
    TBravikMapLayer *units = FillUnits(map.get(), dir);
    if (state.range(0) == 2)
      units->SetVisible(false);
  }
  map->ReDraw(true); // pictures and signs into the cache, label sizes of the first frame
  // Only the loop's redraws and repaints are timed; both warm-up redraws stay outside.
  map->ReDraw(true);
  for (auto _ : state) {
    map->ReDraw(true);
    map->repaint();
  }
}
BENCHMARK(BM_FullReDrawUnits)->ArgName("content")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CalculateLabelPositions200(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  FillUnits(map.get(), dir);
  map->ReDraw(true);
  map->ReDraw(true);
  for (auto _ : state)
    TVIVidaAutomation(map->Layers(), map->View()).CalculateLabelPositions();
}
BENCHMARK(BM_CalculateLabelPositions200)->Unit(benchmark::kMicrosecond);

// Writing 10,000 mixed elements as one drawing and reading it into a layer.
void BM_ElementXml10000(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  auto *src = new TBravikMapLayer(map.get(), 1, QStringLiteral("Quelle"));
  auto *dst = new TBravikMapLayer(map.get(), 2, QStringLiteral("Ziel"));
  map->AddLayer(src);
  map->AddLayer(dst);
  map->Lock();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> rx(0, W - 1), ry(0, H - 1);
  auto pos = [&] { return map->GetMouseMapPosition(rx(rng), ry(rng)); };
  // 2,000 rounds of five element kinds give the 10,000 elements.
  for (int i = 0; i < 2000; ++i) {
    auto *k = new TBravikMapElement_Kreis(map.get(), 25.5);
    k->SetKoordinate(pos());
    src->AddElement(k);
    auto *l = new TBravikMapElement_Linie(map.get());
    l->SetKoordinaten({pos(), pos()});
    src->AddElement(l);
    auto *p = new TBravikMapElement_Polygon(map.get());
    p->SetKoordinaten({pos(), pos(), pos(), pos()});
    p->SetBrush(QBrush(Qt::yellow));
    src->AddElement(p);
    // The text contains '&', which XML must escape.
    auto *t = new TBravikMapElement_Text(map.get(), QStringLiteral("Abschnitt %1 & Lage").arg(i));
    t->SetKoordinate(pos());
    src->AddElement(t);
    auto *img = new TBravikMapElement_Image(map.get(), pos(), QStringLiteral("vivida_fadenkreuz"));
    img->SetHint(QStringLiteral("Hydrant %1").arg(i));
    src->AddElement(img);
  }
  map->UnLock();
  // bytes holds QString characters, reported as "chars".
  qsizetype bytes = 0, read = 0;
  for (auto _ : state) {
    QString xml = QStringLiteral("<vivida>\n");
    for (TBravikMapElement *e : src->Elemente())
      xml += e->toXML() + QLatin1Char('\n');
    xml += QStringLiteral("</vivida>");
    bytes = xml.size();
    read = dst->AddXMLElement(1, xml).size(); // both layers hidden: the unlock's redraw is bare
    // Emptying Ziel each round makes every read start from an empty layer, so read counts the
    // elements of one pass.
    dst->ClearLayer();
  }
  // Both counters report the last iteration.
  state.counters["elements"] = double(read);
  state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_ElementXml10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // The offscreen platform is used unless the caller chose one, so the widgets work without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A QApplication is needed because the maps are widgets.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
