// Cost of the two services every routine of the display uses: writing a log line (flushed at
// once) and reading a key of "monitor.ini" at each use.
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "MonitorSettings.h"
#include "OPXLogFile.h"

static void BM_LogAdd(benchmark::State &state) {
  QTemporaryDir dir;
  TLogFile log;
  log.Open(dir.filePath(QStringLiteral("Monitor.log")), 5);
  const QString text = QStringLiteral("Empfangen: EINSATZ|NEW|4711\r\n");
  for (auto _ : state)
    log.Add(logHinweis, text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAdd);

static void BM_SettingAtEachUse(benchmark::State &state) {
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("monitor.ini")));
  f.open(QIODevice::WriteOnly);
  f.write("[Server]\nHost=opx.wache.local\n[Anzeige]\nID=West\n[Monitor]\nStripped=#333333;\n");
  f.close();
  TMonitorSettings ini(f.fileName());
  for (auto _ : state)
    benchmark::DoNotOptimize(ini.String(TSetting::AnzeigeID));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingAtEachUse);

BENCHMARK_MAIN();
