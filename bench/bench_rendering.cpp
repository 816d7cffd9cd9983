// Cost of producing pages against the test database, compared with running the same statements
// bare through the same connection in the same run.
//
// BM_ProducePage/<page>: the whole producer (file or embedded view, every pass, the tableau with
// its template files). BM_BareStatements/<page>: exactly the statements that one production of
// that page ran (recorded through the engines' query observer), opened and read row by row.
// The figure of interest is the ratio of the two per page; the standard view "main.txt" of the
// demo folder (18 "{sql}" blocks, a nested block, an 8 x 6 tableau) should cost at most 1.3
// times its bare statements.
//
// Needs the test database (eval "$(scripts/db.sh env)").
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "BravikSys.Firedac.h"
#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "WachtafelContext.h"
#include "WachtafelResources.h"
#include "mdlpageproducer.h"
#include "mdlsqltohtml.h"
#include "TestContext.h"
#include "TestDatabase.h"

namespace {

TTestContext *gCtx = nullptr;

const char *kPages[] = {"main.txt", "res_dashboard", "res_zovidoduzu", "res_kez", "res_kez_ort",
                        "res_letzteeinsaetze", "res_uhs", "res_unwetter"};

QString PageName(int index) {
  const QString page = QString::fromLatin1(kPages[index]);
  return page.startsWith(QLatin1String("res")) ? page : gCtx->InstallDir() + page;
}

void PrepareContext(int index) { gCtx->einsatznummer = index == 0 ? QStringLiteral("26030") : QStringLiteral("-1"); }

void BM_ProducePage(benchmark::State &state) {
  PrepareContext(int(state.range(0)));
  const QString name = PageName(int(state.range(0)));
  qint64 bytes = 0;
  for (auto _ : state) {
    const QString page = ProducePage(*gCtx, name);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(kPages[state.range(0)]);
  state.counters["chars"] = double(bytes);
}

void BM_BareStatements(benchmark::State &state) {
  PrepareContext(int(state.range(0)));
  QStringList statements;
  SetRenderQueryObserver([&](const QString &sql) { statements << sql; });
  (void)ProducePage(*gCtx, PageName(int(state.range(0))));
  SetRenderQueryObserver({});
  for (auto _ : state) {
    for (const QString &sql : statements) {
      try {
        auto q = OpenQuery(gCtx->db, sql);
        for (; !q->Eof(); q->Next())
          for (int c = 0; c < q->FieldCount(); ++c)
            benchmark::DoNotOptimize(q->Field(c));
      } catch (const std::exception &) {
        // the dashboard's two statements that MariaDB refuses cost their round trip as well
      }
    }
  }
  state.SetLabel(kPages[state.range(0)]);
  state.counters["statements"] = double(statements.size());
}

BENCHMARK(BM_ProducePage)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStatements)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  WachtafelInitResources();
  benchmark::Initialize(&argc, argv);
  // The demo folder's templates, the log in a folder of its own, and the tests' database as the
  // read-only user over checked TLS.
  QTemporaryDir logDir;
  TTestContext ctx(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/"), logDir.filePath(QStringLiteral("bench.log")));
  try {
    const testdb::Params p = testdb::FromEnv();
    ctx.db = testdb::TryOpen(QStringLiteral("bench"), p.user, p.password, testdb::TlsOptions(p.caFile));
  } catch (const testdb::Unavailable &e) {
    std::fprintf(stderr, "bench_rendering: %s\n", e.what());
    return 2;
  }
  if (!ctx.db.isOpen()) {
    std::fprintf(stderr, "bench_rendering: Datenbank nicht erreichbar: %s\n", qPrintable(ctx.db.lastError().text()));
    return 2;
  }
  gCtx = &ctx;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gCtx = nullptr;
  return 0;
}
