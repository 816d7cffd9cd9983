// Figures of the map: tiles per second from the local cache and from a loopback tile server
// through the file handler to the GUI callback; the per-tile costs inside (decode, cache write,
// thread hand-off) as plain reference numbers; one drag step with a buffer shift and one full
// redraw of a 1920 x 1080 map without layers.
#include "BravikMap.FileHandler.h"
#include "TileServer.h"
#include "opxmapcomponent.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

// CPU time of the whole process (all threads: workers, HTTP threads, tile server), seconds.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

constexpr int TileCount = 500;

// Queues the tiles and runs the event loop until every job has finished; returns the number
// of tiles delivered to the picture callback.
int RunJobs(TBravikMap_FileHandler &h, const QList<TTileFileInfo> &jobs) {
  int delivered = 0;
  h.OnFinishedPNGImage = [&](TBravikMap_FileHandler *, const TTileInfo &, const QImage &) {
    ++delivered;
  };
  for (const TTileFileInfo &j : jobs)
    h.StartLoadFile(j);
  // Sleeps until the next event, as the display's event loop does (the form with a time limit
  // drops WaitForMoreEvents and would spin, taking a core from the workers).
  while (h.SessionsAktiv() > 0 || h.SessionsQueue() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  h.OnFinishedPNGImage = nullptr;
  return delivered;
}

TTileFileInfo Job(const QString &local, const QString &uri, int x, int y) {
  return TTileFileInfo{TTileInfo(-10, 16, x, y), TFileInfo(local, QString(), uri)};
}

// (a) local cache -> handler -> GUI callback
void BM_LocalCacheTiles(benchmark::State &state) {
  QTemporaryDir dir;
  QList<TTileFileInfo> jobs;
  for (int i = 0; i < TileCount; ++i) {
    const int x = 34000 + i % 25, y = 22000 + i / 25;
    const QString file = dir.filePath(QStringLiteral("16/%1/%2.png").arg(x).arg(y));
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(TileServer::PngBytes(TileServer::TileImage(16, x, y)));
    f.close();
    jobs.append(Job(file, QString(), x, y));
  }
  TBravikMap_FileHandler h;
  double cpu = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const int n = RunJobs(h, jobs);
    cpu += ProcessCpuSeconds() - cpu0;
    if (n != TileCount)
      state.SkipWithError("nicht alle Kacheln geliefert");
  }
  state.SetItemsProcessed(state.iterations() * TileCount);
  state.counters["cpu_ms_per_tile"] = cpu * 1000 / (TileCount * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LocalCacheTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// (b) loopback tile server -> handler (fresh cache folder each round) -> GUI callback: every
// tile downloaded, decoded, written into the cache and handed over. palette 0: 24-bit PNG
// tiles; 1: 8-bit palette PNG tiles as public tile servers send them.
void BM_LoopbackDownloadTiles(benchmark::State &state) {
  TileServer server;
  QTemporaryDir dir;
  const QString kind = state.range(0) ? QStringLiteral("palette") : QStringLiteral("tiles");
  TBravikMap_FileHandler h;
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    QList<TTileFileInfo> jobs;
    for (int i = 0; i < TileCount; ++i) {
      const int x = 34000 + i % 25, y = 22000 + i / 25;
      const QString path = QStringLiteral("/%1/16/%2/%3.png").arg(kind).arg(x).arg(y);
      jobs.append(Job(dir.filePath(QStringLiteral("cache%1").arg(round)) + path, server.BaseUrl() + path, x, y));
    }
    ++round;
    const double cpu0 = ProcessCpuSeconds();
    const int n = RunJobs(h, jobs);
    cpu += ProcessCpuSeconds() - cpu0;
    if (n != TileCount)
      state.SkipWithError("nicht alle Kacheln geliefert");
  }
  state.SetItemsProcessed(state.iterations() * TileCount);
  // every thread of this process, the tile server included
  state.counters["cpu_ms_per_tile"] = cpu * 1000 / (TileCount * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LoopbackDownloadTiles)->ArgName("palette")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// Reference: the two thread hand-offs every tile job takes in the handler's model (the GUI
// thread starts a job on one of 10 worker threads, the worker reports back to the GUI thread),
// with no work in between; 500 jobs, at most 10 in flight, as in (a) and (b).
void BM_ThreadHandOffPerJob(benchmark::State &state) {
  struct TThreads {
    QThread thread[10];
    QObject worker[10];
    TThreads() {
      for (int i = 0; i < 10; ++i) {
        worker[i].moveToThread(&thread[i]);
        thread[i].start();
      }
    }
    ~TThreads() {
      for (QThread &t : thread) {
        t.quit();
        t.wait();
      }
    }
  } threads;
  QObject gui;
  double cpu = 0;
  for (auto _ : state) {
    int started = 0, finished = 0, running = 0;
    std::function<void()> dispatch;
    dispatch = [&] {
      while (running < 10 && started < TileCount) {
        QObject *w = &threads.worker[started % 10];
        ++started;
        ++running;
        QMetaObject::invokeMethod(w, [&gui, &finished, &running, &dispatch] {
          QMetaObject::invokeMethod(&gui, [&finished, &running, &dispatch] {
            ++finished;
            --running;
            dispatch();
          }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
      }
    };
    const double cpu0 = ProcessCpuSeconds();
    dispatch();
    while (finished < TileCount)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    cpu += ProcessCpuSeconds() - cpu0;
  }
  state.SetItemsProcessed(state.iterations() * TileCount);
  state.counters["cpu_ms_per_job"] = cpu * 1000 / (TileCount * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ThreadHandOffPerJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shown 1920 x 1080 map with its buffer filled and requests kept in the queue.
std::unique_ptr<TBravikMap> BigMap(QTemporaryDir &dir) {
  auto map = std::make_unique<TBravikMap>();
  map->SetAppDir(dir.path());
  TBravikMapSource src = map->MapSource();
  src.CachePathLokal = dir.filePath("cache");
  src.OSMServer.clear();
  map->SetMapSource(src);
  map->FileHandler()->SessionsMax = 0; // requests stay queued; the drawing is measured
  map->resize(1920, 1080);
  map->show();
  QCoreApplication::processEvents();
  map->ShowMap(16, TMapPosition(50.18, 8.512), true);
  map->FileHandler()->CancelAll();
  return map;
}

// Reference: decoding one tile, which the handler does for every tile (to check it before
// caching and to hand it over). palette as for (b).
void BM_DecodeOneTile(benchmark::State &state) {
  const QImage tile = TileServer::TileImage(16, 34000, 22000);
  const QByteArray png = TileServer::PngBytes(state.range(0) ? tile.convertToFormat(QImage::Format_Indexed8) : tile);
  for (auto _ : state) {
    QImage img = BravikMapFileHandler::DecodeTile(png);
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_DecodeOneTile)->ArgName("palette")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reference: writing one tile into the cache. plain 0: the handler's QSaveFile (temporary name,
// then rename); 1: for comparison the same with bare system calls (open, write, close, rename).
void BM_SaveTile(benchmark::State &state) {
  QTemporaryDir dir;
  const QByteArray png = TileServer::PngBytes(TileServer::TileImage(16, 34000, 22000));
  const bool plain = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    const QString file = dir.filePath(QStringLiteral("16/%1/%2.png").arg(34000 + i % 25).arg(i / 25));
    ++i;
    bool ok;
    if (plain) {
      const QByteArray target = QFile::encodeName(file), temp = target + ".tmp";
      int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 && QDir().mkpath(QFileInfo(file).absolutePath()))
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      ok = fd >= 0 && ::write(fd, png.constData(), size_t(png.size())) == png.size();
      ok = fd >= 0 && ::close(fd) == 0 && ok && std::rename(temp.constData(), target.constData()) == 0;
    } else {
      ok = BravikMapFileHandler::SaveFileAtomic(file, png);
    }
    if (!ok)
      state.SkipWithError("Kachel nicht geschrieben");
  }
}
BENCHMARK(BM_SaveTile)->ArgName("plain")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// (c) one drag step that shifts the buffer by a column (the ring buffer moves its origin, no
// pixels; placeholder column, requests, window copy and repaint)
void BM_DragStepWithShift(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  map->MyMouseDown(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 0, 0);
  int x = 0;
  int shifts = 0;
  for (auto _ : state) {
    const int before = map->TempMapIndex().x();
    x -= 256; // after the first step every step crosses the margin once
    map->MyMouseMove(Qt::LeftButton, Qt::NoModifier, x, 0);
    map->repaint();
    shifts += map->TempMapIndex().x() - before;
    if (map->FileHandler()->SessionsQueue() > 5000) {
      state.PauseTiming();
      map->FileHandler()->CancelAll();
      state.ResumeTiming();
    }
  }
  state.counters["shifts_per_step"] =
      benchmark::Counter(shifts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DragStepWithShift)->Unit(benchmark::kMicrosecond);

// (c) one full redraw of the map without layers, including the repaint of the control
void BM_FullReDraw1920x1080(benchmark::State &state) {
  QTemporaryDir dir;
  auto map = BigMap(dir);
  for (auto _ : state) {
    map->ReDraw(true);
    map->repaint();
  }
}
BENCHMARK(BM_FullReDraw1920x1080)->Unit(benchmark::kMicrosecond);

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
