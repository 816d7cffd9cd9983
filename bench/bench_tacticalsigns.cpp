// Tactical signs: how many signs per second go from property string to SVG text, and what
// GetPNGfromString at 48 pixels costs against rendering the same, already generated SVG text with
// Qt SVG alone (the baseline, measured in the same run). Goal: generation and conversion add at
// most 20 % to the render. The ratio printed at the end compares the medians of CPU time.
#include "OPX.TZ.Generator.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>
#include <string>

namespace {

// A mix of what the map shows: units, vehicles, a post, a building with two symbols, hazards.
const QStringList &Zeichen() {
  static const QStringList z = {
      QStringLiteral("<einheit iconbig=\"rettung\" einheitstyp=\"zug\" text=\"RTW 1\" fgcolor=\"#000000\" "
                     "bgcolor=\"#ff0000\" fontsize=\"55\">"),
      QStringLiteral("<fahrzeug iconbig=\"schlauchwagen\" iconbig=\"brandbekaempfung\" fztyp=\"gelände\" "
                     "text_fzg=\"2000\" text_rufname=\"Florian 1\" text_traeger=\"FF\" fgcolor=\"#000000\" "
                     "bgcolor=\"#ff0000\" fontsize=\"55\">"),
      QStringLiteral("<stelledach iconbig=\"bereitstellung\" iconbig=\"stelledach_unten\" text_stelle=\"BR\" "
                     "fgcolor=\"#000000\" bgcolor=\"#ffffff\" fontsize=\"55\">"),
      QStringLiteral("<gebäude iconbig=\"krankenhaus\" iconbig=\"rettung\" text=\"KH\" fgcolor=\"#000000\" "
                     "bgcolor=\"#ffffff\" fontsize=\"55\">"),
      QStringLiteral("<gefahr schaden=\"elektro\" text_gefahr_typ=\"!\" text_gefahr=\"20 kV\" fgcolor=\"#000000\" "
                     "bgcolor=\"#ffffff\" fontsize=\"55\">"),
      QStringLiteral("<ellipse schaden=\"gebiet_ueberschwemmt\" text_high=\"W\" fontsize=\"30\" fgcolor=\"#000000\" "
                     "bgcolor=\"#ffffff\" fontsize=\"55\">"),
      QStringLiteral("<einheit iconbig=\"dekon\" einheitstyp=\"verband2\" iconbig=\"fuehrung\" text_dekon=\"D\" "
                     "fgcolor=\"#000000\" bgcolor=\"#0000ff\" fontsize=\"55\">"),
      QStringLiteral("<person schaden=\"personverschüttet_verletzt\" text_person=\"3\">")};
  return z;
}

void BM_SignToSVG(benchmark::State &state) {
  const QStringList &z = Zeichen();
  qsizetype i = 0, bytes = 0;
  for (auto _ : state) {
    const QString svg = TOPXTZGen::GetSVGfromString(z[i++ % z.size()]);
    bytes += svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["chars/sign"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_SignToSVG);

void BM_SignToSVG_Encoded(benchmark::State &state) {
  QStringList z;
  for (const QString &s : Zeichen())
    z << TOPXTZGen::EncodeTZ(s);
  qsizetype i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(TOPXTZGen::GetSVGfromString(z[i++ % z.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignToSVG_Encoded);

void BM_GetPNGfromString48(benchmark::State &state) {
  const QStringList &z = Zeichen();
  qsizetype i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(TOPXTZGen::GetPNGfromString(z[i++ % z.size()], 48));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPNGfromString48);

// Baseline: the same documents, generated beforehand, loaded and rendered by Qt SVG alone into an
// image of the size GetPNGfromString uses.
void BM_QtSvgRenderOnly48(benchmark::State &state) {
  QList<QByteArray> docs;
  for (const QString &s : Zeichen())
    docs << TOPXTZGen::GetSVGfromString(s).toLatin1();
  qsizetype i = 0;
  for (auto _ : state) {
    QSvgRenderer r(docs[i++ % docs.size()]);
    const QSize d = r.defaultSize();
    QImage bild(qRound(d.width() * 48.0 / d.height()) + 1, 48, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    r.setAspectRatioMode(Qt::KeepAspectRatio);
    r.render(&p, QRectF(0, 0, bild.width(), bild.height()));
    p.end();
    benchmark::DoNotOptimize(bild);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QtSvgRenderOnly48);

// Console output plus the ratio of the PNG path to the baseline (medians when repeated).
class TVerhaeltnis : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      zeiten[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(runs);
  }
  // real and CPU time of a benchmark, its median when there is one
  std::pair<double, double> Zeit(const std::string &name) const {
    auto it = zeiten.find(name + "_median");
    if (it == zeiten.end())
      it = zeiten.find(name);
    return it == zeiten.end() ? std::pair<double, double>{0, 0} : it->second;
  }
  std::map<std::string, std::pair<double, double>> zeiten;
};

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // On a shared machine single runs vary a lot: by default the benchmarks are repeated in random
  // interleaved order and the medians compared.
  std::vector<char *> args(argv, argv + argc);
  std::string rep = "--benchmark_repetitions=7", inter = "--benchmark_enable_random_interleaving=true",
              agg = "--benchmark_report_aggregates_only=true";
  if (argc == 1) {
    args.push_back(rep.data());
    args.push_back(inter.data());
    args.push_back(agg.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  TVerhaeltnis reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto png = reporter.Zeit("BM_GetPNGfromString48");
  const auto basis = reporter.Zeit("BM_QtSvgRenderOnly48");
  const auto svg = reporter.Zeit("BM_SignToSVG");
  if (png.first > 0 && basis.first > 0) {
    std::printf("\nGetPNGfromString(48) / Qt SVG render alone: real %.3f, CPU %.3f "
                "(generation adds %.1f %% of CPU time, goal <= 20 %%)\n",
                png.first / basis.first, png.second / basis.second, (png.second / basis.second - 1) * 100);
    if (svg.second > 0)
      std::printf("property string -> SVG alone: %.0f signs/s (CPU), %.1f %% of the render\n", 1e9 / svg.second,
                  svg.second / basis.second * 100);
  }
  benchmark::Shutdown();
  return 0;
}
