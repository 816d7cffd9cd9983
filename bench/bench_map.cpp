// Figures of the map: tiles per second from the local cache through the file handler to the
// GUI callback; 500 loopback downloads through the handler against curl fetching the same 500
// URLs in the same run; one drag step with a buffer shift and one full redraw of a 1920 x 1080
// map without layers.
#include "BravikMap.FileHandler.h"
#include "BravikMap.TilePng.h"
#include "TileServer.h"
#include "opxmapcomponent.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

// The loopback tile server with 500 tile paths, and curl fetching them all into /dev/null, 10 at
// a time. palette 0: 24-bit PNG tiles; 1: 8-bit palette PNG tiles as public tile servers send them.
class TCurlRace {
public:
  explicit TCurlRace(bool palette) : sCurl(QStandardPaths::findExecutable(QStringLiteral("curl"))) {
    const QString kind = palette ? QStringLiteral("palette") : QStringLiteral("tiles");
    QFile f(oWork.filePath(QStringLiteral("curl.cfg")));
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < TileCount; ++i) {
      lPaths << QStringLiteral("/%1/16/%2/%3.png").arg(kind).arg(X(i)).arg(Y(i)).toLatin1();
      f.write("url = \"" + Url(i).toUtf8() + "\"\noutput = \"/dev/null\"\n");
    }
  }

  static int X(int i) { return 34000 + i % 25; }
  static int Y(int i) { return 22000 + i / 25; }
  QByteArray Path(int i) const { return lPaths.at(i); }
  QString Url(int i) const { return oServer.BaseUrl() + QString::fromLatin1(lPaths.at(i)); }
  quint16 Port() const { return oServer.Port(); }
  QString WorkFolder(const QString &name) const { return oWork.filePath(name); }

  // Runs `round` (one pass over the 500 tiles that returns how many arrived, given the round's
  // number) and a curl run after it, once per iteration; the first curl run makes the server
  // render every tile, so both sides then get them from its memory. Counters: <side>_tiles_per_s,
  // <side>_to_curl, <side>_cpu_ms_per_tile (every thread of this process, the tile server
  // included), curl_tiles_per_s and server_cpu_ms_per_tile (this process while curl fetches: the
  // tile server alone).
  template <class Round> void Run(benchmark::State &state, const std::string &side, Round round) {
    if (sCurl.isEmpty()) {
      state.SkipWithError("curl fehlt");
      return;
    }
    RunCurl();
    dServerCpu = 0;
    double ownSeconds = 0, curlSeconds = 0, ownCpu = 0;
    int number = 0;
    for (auto _ : state) {
      QElapsedTimer t;
      t.start();
      const double cpu0 = ProcessCpuSeconds();
      const int n = round(number++);
      ownCpu += ProcessCpuSeconds() - cpu0;
      const double seconds = t.nsecsElapsed() / 1e9;
      state.SetIterationTime(seconds);
      ownSeconds += seconds;
      curlSeconds += RunCurl();
      if (n != TileCount)
        state.SkipWithError("nicht alle Kacheln geliefert");
    }
    const double tiles = TileCount * static_cast<double>(state.iterations());
    state.counters[side + "_tiles_per_s"] = tiles / ownSeconds;
    state.counters["curl_tiles_per_s"] = tiles / curlSeconds;
    state.counters[side + "_to_curl"] = curlSeconds / ownSeconds;
    state.counters[side + "_cpu_ms_per_tile"] = ownCpu * 1000 / tiles;
    state.counters["server_cpu_ms_per_tile"] = dServerCpu * 1000 / tiles;
    state.SetItemsProcessed(state.iterations() * TileCount);
  }

private:
  double RunCurl() {
    QElapsedTimer t;
    t.start();
    const double cpu0 = ProcessCpuSeconds();
    QProcess::execute(sCurl, {"--silent", "--no-progress-meter", "--parallel", "--parallel-max", "10",
                              "--config", oWork.filePath(QStringLiteral("curl.cfg"))});
    dServerCpu += ProcessCpuSeconds() - cpu0;
    return t.nsecsElapsed() / 1e9;
  }

  QString sCurl;
  TileServer oServer;
  QTemporaryDir oWork;
  QList<QByteArray> lPaths;
  double dServerCpu = 0;
};

// Both races: 24-bit and palette tiles, 8 rounds timed by the race itself.
void CurlRaceArgs(benchmark::internal::Benchmark *b) {
  b->ArgName("palette")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
}

// (b) loopback server -> handler (fresh cache folder each round) against curl, same URLs.
void BM_LoopbackDownloadVsCurl(benchmark::State &state) {
  TCurlRace race(state.range(0) != 0);
  TBravikMap_FileHandler h;
  race.Run(state, "handler", [&](int round) {
    const QString cache = race.WorkFolder(QStringLiteral("cache%1").arg(round));
    QList<TTileFileInfo> jobs;
    for (int i = 0; i < TileCount; ++i)
      jobs.append(Job(cache + QString::fromLatin1(race.Path(i)), race.Url(i), TCurlRace::X(i), TCurlRace::Y(i)));
    return RunJobs(h, jobs);
  });
}
BENCHMARK(BM_LoopbackDownloadVsCurl)->Apply(CurlRaceArgs);

// Reference bound for (b): the least any tile handler must do per tile (fetch over a kept-alive
// connection, decode, write into the cache), done by 10 plain threads with blocking sockets,
// without an event loop, an HTTP library or a hand-off to the GUI thread. If this does not reach
// curl's rate, no handler design can on this machine. Against curl in the same run.
namespace ideal {
bool SendAll(int fd, const QByteArray &data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// One GET on the open connection; the body by Content-Length (the test server always sends it).
bool Get(int fd, const QByteArray &path, QByteArray &buffer, QByteArray &body) {
  if (!SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
    return false;
  char chunk[65536];
  qsizetype headerEnd = -1, length = -1;
  for (;;) {
    if (headerEnd < 0 && (headerEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
      const qsizetype at = buffer.indexOf("Content-Length: ");
      if (at < 0 || at > headerEnd)
        return false;
      length = buffer.mid(at + 16, buffer.indexOf('\r', at) - at - 16).toLongLong();
    }
    if (headerEnd >= 0 && buffer.size() >= headerEnd + 4 + length) {
      body = buffer.mid(headerEnd + 4, length);
      buffer.remove(0, headerEnd + 4 + length);
      return true;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return false;
    buffer.append(chunk, n);
  }
}
} // namespace ideal

void BM_IdealFetchDecodeSaveVsCurl(benchmark::State &state) {
  TCurlRace race(state.range(0) != 0);
  race.Run(state, "ideal", [&](int round) {
    const QString cache = race.WorkFolder(QStringLiteral("ideal%1").arg(round));
    std::atomic<int> next{0}, delivered{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 10; ++w)
      threads.emplace_back([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(race.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
          ::close(fd);
          return;
        }
        QByteArray buffer, body;
        for (int i = next++; i < TileCount; i = next++) {
          if (!ideal::Get(fd, race.Path(i), buffer, body))
            break;
          const QImage image = DecodePicture(body);
          if (!image.isNull() &&
              BravikMapFileHandler::SaveFileAtomic(cache + QString::fromLatin1(race.Path(i)), body))
            ++delivered;
        }
        ::close(fd);
      });
    for (std::thread &th : threads)
      th.join();
    return delivered.load();
  });
}
BENCHMARK(BM_IdealFetchDecodeSaveVsCurl)->Apply(CurlRaceArgs);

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

// Reference for (a) and (b): decoding one tile, which the handler does for every tile (to
// check it before caching and to hand it over), while curl only writes the bytes away.
// palette as for (b); qt: Qt's own PNG reader instead of the handler's decoder.
void BM_DecodeOneTile(benchmark::State &state) {
  const QImage tile = TileServer::TileImage(16, 34000, 22000);
  const QByteArray png = TileServer::PngBytes(state.range(0) ? tile.convertToFormat(QImage::Format_Indexed8) : tile);
  const bool qt = state.range(1) != 0;
  for (auto _ : state) {
    QImage img = qt ? QImage::fromData(png, "PNG") : DecodePicture(png);
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_DecodeOneTile)->ArgNames({"palette", "qt"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Reference: writing one tile into the cache (temporary name, rename), which curl does not do.
void BM_SaveTileAtomic(benchmark::State &state) {
  QTemporaryDir dir;
  const QByteArray png = TileServer::PngBytes(TileServer::TileImage(16, 34000, 22000));
  int i = 0;
  for (auto _ : state) {
    const QString file = dir.filePath(QStringLiteral("16/%1/%2.png").arg(34000 + i % 25).arg(i / 25));
    ++i;
    if (!BravikMapFileHandler::SaveFileAtomic(file, png))
      state.SkipWithError("Kachel nicht geschrieben");
  }
}
BENCHMARK(BM_SaveTileAtomic)->Unit(benchmark::kMicrosecond);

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
