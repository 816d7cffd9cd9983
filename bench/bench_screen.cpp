// What the wall shows, measured on the screen: the real `wachtafel` program on its own Xvfb
// (1920x1080x24), the OPX test server and MariaDB on loopback, and a watcher thread that reads a
// few pixels of the X screen with XGetImage every ~0.5 ms. Frame send times (test server) and
// pixel times share one clock (CLOCK_MONOTONIC). Timing figures only; nothing here is a test.
//
//   eval "$(scripts/db.sh env)"; build/bench/bench_screen [screen] [N=100] [IDLE_S=60]
//       The station page of a small template is coloured by the deployment shown (idle green,
//       two deployments red and blue); the local tile cache holds tiles of one colour around
//       each deployment (orange, cyan), so the watcher tells the new page from the centred map.
//       Rows: the small template with the display's own scene-graph choice (software without
//       GPU), the demo's main.txt (with a coloured corner mark), and the small template with
//       OpenGL forced (QSG_RHI_BACKEND=opengl, Mesa llvmpipe). Each row: program start ->
//       station page on screen, then N alarms alternating between the two deployments:
//       "EINSATZ|NEW" written -> new page on screen, -> map centred on screen (p50/p95/max).
//       The floor: a bare QWebEngineView in a child process (same window and page size, same
//       scene-graph choice) switching between the same two pages. The first row also measures
//       idle CPU over IDLE_S seconds (30 s checks) and resident memory of program + viewer
//       processes against the bare view's. The load average stands beside every figure.
//   build/bench/bench_screen heap [FIRST=30] [ALARMS=1000] [CHECKS=2880] [CHECK_MS=150]
//       The real program under heaptrack (WACHTAFEL_BENCH_HEAPTRACK=0: without it, resident
//       size only) with the demo's main.txt and a value that changes at every page build (as
//       the page's clock does each minute of a real day): FIRST alarms, ALARMS alarms in all
//       (each waits until its page is on screen), then the page back to idle and CHECKS checks
//       ("EINSATZ|UPDATE") every CHECK_MS. Heap (live bytes from the heaptrack record) and
//       resident size at each mark; the record stays for heaptrack_print (-d compares two).
//   build/bench/bench_screen seiten-heap [N=400] [WAYS]   (QT_QPA_PLATFORM=offscreen is enough)
//       A bare view in this process: heap left behind per page hand-over (mallinfo2), for
//       several ways of handing a page over (setHtml with and without clearing the history,
//       the same page, the page handler with a new or a fixed address, ...).
//
// WACHTAFEL_BENCH_APP=<path> measures another build of the program (before/after figures);
// WACHTAFEL_BENCH_ROUTE=1 runs the display with the route on (the demo's street network).
// WACHTAFEL_BENCH_ZEILEN=1 runs the first row only, =2 the main.txt row, =3 the OpenGL row.
// The program writes its time stamps of each stage (frame read, check, page build, page handler,
// load, paints) into a file of the run (WACHTAFEL_ZEITMARKEN); each row lists them as p50 / p95
// after the frame was sent.
//
// Xvfb is started on a free display number; programs see QT_QPA_PLATFORM=xcb and the given
// QTWEBENGINE_CHROMIUM_FLAGS (default "--disable-gpu").
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QMap>
#include <QHBoxLayout>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <cmath>
#include <malloc.h>
#include <mutex>
#include <signal.h>
#include <sys/prctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "BenchHarness.h"
#include "ViewerSchemes.h"
#include "Zeitmarken.h"

// Xlib last: its macros (None, Bool, Status, ...) must not meet Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace bench;

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;
constexpr int kMapWidth = 700, kZoom = 16, kTileRadius = 6;
// Two deployments of the demo data about 5.5 km apart: their tile squares do not meet.
const char *const kEinsaetze[2] = {"26030", "26021"};

// Colours: the idle page, the page per deployment, the tiles around each deployment.
constexpr QRgb kIdle = 0x00a000;
constexpr QRgb kPage[2] = {0xc00000, 0x0000c0};
constexpr QRgb kTile[2] = {0xffa000, 0x00c0c0};

// The page's corner mark (both templates) and four points of the map panel around its centre
// (the target cross sits in the middle; a hydrant symbol may cover one point).
const QList<QPoint> kPagePixels = {{30, 30}, {90, 90}};
QList<QPoint> MapPixels() {
  const int cx = kScreenW - kMapWidth / 2, cy = (kScreenH - 16) / 2;
  return {{cx - 200, cy - 250}, {cx + 200, cy - 250}, {cx - 200, cy + 250}, {cx + 200, cy + 250}};
}

const char *const kSmallTemplate =
    "<!DOCTYPE html>\n<html><head><style>\n"
    "html, body { margin: 0; height: 100%; }\n"
    ".e-1 { background: #00a000; } .e26030 { background: #c00000; } .e26021 { background: #0000c0; }\n"
    "p { margin: 0 0 0 200px; font: 24px sans-serif; color: #ffffff; }\n"
    "</style></head>\n<body class=\"e{EINSATZ}\"><p>Einsatz {EINSATZ}</p></body></html>\n";

// The demo page gets the same colours as a mark in its top left corner.
const char *const kMarkStyle =
    "<style>.wtmark { position: fixed; left: 0; top: 0; width: 120px; height: 120px; z-index: 2147483647; }\n"
    ".e-1 { background: #00a000; } .e26030 { background: #c00000; } .e26021 { background: #0000c0; }</style>\n";
const char *const kMarkDiv = "<div class=\"wtmark e{EINSATZ}\"></div>\n";

// The program measured: the one built with this bench, or WACHTAFEL_BENCH_APP (another build, for
// before/after figures).
QString App() { return Env("WACHTAFEL_BENCH_APP", QStringLiteral(WACHTAFEL_APP)); }

qint64 Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool Near(unsigned long pixel, QRgb want) {
  const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
  return std::abs(r - qRed(want)) <= 12 && std::abs(g - qGreen(want)) <= 12 && std::abs(b - qBlue(want)) <= 12;
}

// ---- the X screen ---------------------------------------------------------------------------

// A child ends with this program, also when it stops on an error (no Xvfb or display is left).
void EndWithParent(QProcess &proc) {
  proc.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

class TXvfb {
public:
  ~TXvfb() { Stop(); }
  void Start() {
    for (int n = 160; n < 260; ++n) {
      if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        continue;
      sName = QStringLiteral(":%1").arg(n);
      oProc.setProcessChannelMode(QProcess::MergedChannels);
      EndWithParent(oProc);
      oProc.start(QStringLiteral("Xvfb"), {sName, QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
      if (!oProc.waitForStarted(5000))
        Fail(QStringLiteral("Xvfb startet nicht (Paket xvfb)"));
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 10000 && oProc.state() == QProcess::Running) {
        if (Display *d = XOpenDisplay(sName.toLatin1().constData())) {
          XCloseDisplay(d);
          // A server that found the number taken ends at once: the screen reached is not ours.
          if (!oProc.waitForFinished(500))
            return;
          break;
        }
        usleep(50000);
      }
      oProc.kill();
      oProc.waitForFinished(2000);
    }
    Fail(QStringLiteral("kein freier X-Bildschirm für Xvfb"));
  }
  void Stop() {
    if (oProc.state() != QProcess::NotRunning) {
      oProc.terminate();
      if (!oProc.waitForFinished(5000))
        oProc.kill();
      oProc.waitForFinished(2000);
    }
  }
  QString Name() const { return sName; }

private:
  QProcess oProc;
  QString sName;
};

// Points that must show one colour; `need` of them suffice.
struct TTarget {
  QList<QPoint> pixels;
  QRgb colour = 0;
  int need = 0;
  bool Active() const { return need > 0; }
};

// Reads the target pixels of the X screen in a thread of its own, every ~0.5 ms, and keeps the
// first time each target showed its colour after it was armed.
class TScreenWatch {
public:
  explicit TScreenWatch(const QString &display) : sDisplay(display) {
    pDisplay = XOpenDisplay(display.toLatin1().constData());
    if (!pDisplay)
      Fail(QStringLiteral("X-Bildschirm %1 nicht erreichbar").arg(display));
    oThread = std::thread([this] { Loop(); });
  }
  ~TScreenWatch() {
    bStop = true;
    oThread.join();
    XCloseDisplay(pDisplay);
  }
  void Arm(const TTarget &page, const TTarget &map) {
    std::lock_guard<std::mutex> lock(oMutex);
    oPage = page;
    oMap = map;
    iPageNs = 0;
    iMapNs = 0;
    iMaxGapNs = 0;
  }
  qint64 PageNs() const { return iPageNs; }
  qint64 MapNs() const { return iMapNs; }
  qint64 MaxGapNs() const { return iMaxGapNs; }
  qint64 Samples() const { return iSamples; }

  // The whole screen, for a look at the layout (a connection of its own).
  void SaveShot(const QString &path) const {
    Display *d = XOpenDisplay(sDisplay.toLatin1().constData());
    if (!d)
      return;
    XImage *img = XGetImage(d, DefaultRootWindow(d), 0, 0, kScreenW, kScreenH, AllPlanes, ZPixmap);
    if (img) {
      QImage(reinterpret_cast<const uchar *>(img->data), kScreenW, kScreenH, img->bytes_per_line, QImage::Format_RGB32)
          .copy()
          .save(path);
      XDestroyImage(img);
    }
    XCloseDisplay(d);
  }
  QString Describe(const QList<QPoint> &points) const {
    Display *d = XOpenDisplay(sDisplay.toLatin1().constData());
    QStringList out;
    for (const QPoint &p : points) {
      XImage *img = d ? XGetImage(d, DefaultRootWindow(d), p.x(), p.y(), 1, 1, AllPlanes, ZPixmap) : nullptr;
      out << QStringLiteral("(%1,%2)=#%3").arg(p.x()).arg(p.y()).arg(img ? XGetPixel(img, 0, 0) & 0xffffff : 0, 6, 16, QLatin1Char('0'));
      if (img)
        XDestroyImage(img);
    }
    if (d)
      XCloseDisplay(d);
    return out.join(QLatin1Char(' '));
  }

private:
  bool Matches(const TTarget &t) {
    int hits = 0;
    for (const QPoint &p : t.pixels) {
      XImage *img = XGetImage(pDisplay, DefaultRootWindow(pDisplay), p.x(), p.y(), 1, 1, AllPlanes, ZPixmap);
      if (!img)
        continue;
      if (Near(XGetPixel(img, 0, 0), t.colour))
        ++hits;
      XDestroyImage(img);
    }
    return hits >= t.need;
  }
  void Loop() {
    constexpr qint64 periodNs = 500000;
    qint64 next = Now(), last = 0;
    while (!bStop) {
      TTarget page, map;
      bool wantPage, wantMap;
      {
        std::lock_guard<std::mutex> lock(oMutex);
        page = oPage;
        map = oMap;
        wantPage = page.Active() && iPageNs == 0;
        wantMap = map.Active() && iMapNs == 0;
      }
      if (wantPage || wantMap) {
        const bool pageSeen = wantPage && Matches(page);
        const bool mapSeen = wantMap && Matches(map);
        const qint64 t = Now();
        {
          std::lock_guard<std::mutex> lock(oMutex);
          if (pageSeen && iPageNs == 0 && oPage.colour == page.colour)
            iPageNs = t;
          if (mapSeen && iMapNs == 0 && oMap.colour == map.colour)
            iMapNs = t;
          if (last)
            iMaxGapNs = std::max<qint64>(iMaxGapNs, t - last);
        }
        last = t;
        ++iSamples;
      } else {
        last = 0;
      }
      next += periodNs;
      const qint64 now = Now();
      if (next < now)
        next = now;
      timespec ts{time_t(next / 1000000000LL), long(next % 1000000000LL)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
  }

  QString sDisplay;
  Display *pDisplay = nullptr;
  std::thread oThread;
  std::atomic<bool> bStop{false};
  std::mutex oMutex;
  TTarget oPage, oMap;
  std::atomic<qint64> iPageNs{0}, iMapNs{0}, iMaxGapNs{0}, iSamples{0};
};

// ---- database, test server, installation folder ---------------------------------------------

// Web Mercator tile of a position.
QPoint Tile(double lat, double lon, int z) {
  const double n = double(1 << z);
  const double latR = lat * M_PI / 180.0;
  return {int((lon + 180.0) / 360.0 * n), int((1.0 - std::asinh(std::tan(latR)) / M_PI) / 2.0 * n)};
}

// Demo: the demo's main.txt with the corner mark; DemoNew: the same, and a value that differs at
// every page build (as the clock on the page does once a minute in a real day).
enum class TTemplate { Small, Demo, DemoNew };

struct THarness {
  TDb db;
  TOPXTestServer server;
  QTemporaryDir dir;
  QString displayId;

  explicit THarness(const QString &id) : displayId(id) {
    if (!dir.isValid())
      Fail(QStringLiteral("kein Installationsordner"));
    StartTestServer(server, db);
    server.ClearAnzeige(displayId);

    const QString demo = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/");
    for (const char *f : {"main.css", "tableau_caption.htm", "tableau_em.htm", "tableau_table_header.htm",
                          "aprt_pud.txt", "aprt_rm.txt", "gong.wav", "hydrant.png", "hydrant_uf.png"})
      QFile::copy(demo + QLatin1String(f), Path(QLatin1String(f)));
    WriteTiles();
  }
  ~THarness() {
    server.ClearAnzeige(displayId);
    db.Query(QStringLiteral("DELETE FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE%1'").arg(displayId), true);
  }

  QString Path(const QString &name) const { return dir.filePath(name); }

  // One colour per deployment in a square of tiles around it, in the cache of the street map.
  void WriteTiles() {
    for (int k = 0; k < 2; ++k) {
      const QVariantList c =
          db.Query(QStringLiteral("SELECT KOORDY, KOORDX FROM EINSAETZE WHERE EINSATZNUMMER = %1").arg(QLatin1String(kEinsaetze[k])), false);
      if (c.size() != 2)
        Fail(QStringLiteral("Einsatz %1 fehlt in der Testdatenbank").arg(QLatin1String(kEinsaetze[k])));
      const QPoint t = Tile(c[0].toString().toDouble(), c[1].toString().toDouble(), kZoom);
      QImage img(256, 256, QImage::Format_RGB32);
      img.fill(kTile[k]);
      for (int x = t.x() - kTileRadius; x <= t.x() + kTileRadius; ++x) {
        const QString folder = Path(QStringLiteral("cache/osm/%1/%2").arg(kZoom).arg(x));
        QDir().mkpath(folder);
        for (int y = t.y() - kTileRadius; y <= t.y() + kTileRadius; ++y)
          if (!img.save(folder + QStringLiteral("/%1.png").arg(y), "PNG"))
            Fail(QStringLiteral("Kachel nicht geschrieben: ") + folder);
      }
    }
  }

  // The station page; returns it with {EINSATZ} open.
  void WriteTemplate(TTemplate t) const {
    QByteArray text;
    if (t == TTemplate::Small) {
      text = kSmallTemplate;
    } else {
      QFile f(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/main.txt"));
      if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("demo/main.txt fehlt"));
      text = f.readAll();
      text.replace("</head>", QByteArray(kMarkStyle) + "</head>");
      text.replace("<body>", "<body>\n" + QByteArray(kMarkDiv));
      if (t == TTemplate::DemoNew)
        text.replace("</body>", "<!-- {sql}SELECT NOW(6){/sql} -->\n</body>");
    }
    QFile f(Path(QStringLiteral("main.txt")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) < 0)
      Fail(QStringLiteral("main.txt nicht geschrieben"));
  }

  void WriteIni() const {
    // Tiles outside the cache go to a closed loopback port, never to a public tile server.
    const QString ini =
        QStringLiteral("[Server]\nHost=%1\nPort=%2\n[Datenbank]\nCADatei=%3\n"
                       "[Logging]\nLevel=5\n[Monitor]\nDefaultinterval=30000\n[Anzeige]\nID=%4\nDauer=0\n"
                       "[Karte]\nAktiv=1\nBreite=%5\nZoom=%6\nInterval=60\nQuelle=OSM\n"
                       "OSMDienstAdresse=https://127.0.0.1:9/\nOSMDienstSchluessel=00000000000000000000000000000000\n"
                       "[Drucken]\nAktiv=0\n[TTS]\nAktiv=0\n")
            .arg(db.host)
            .arg(server.Port())
            .arg(db.ca, displayId)
            .arg(kMapWidth)
            .arg(kZoom);
    // WACHTAFEL_BENCH_ROUTE=1: the route from the station to each deployment on (the demo's
    // street network), to see that the alarm reaches the screen as fast with it.
    const QString route = qEnvironmentVariable("WACHTAFEL_BENCH_ROUTE") == QLatin1String("1")
                              ? QStringLiteral("[Route]\nAktiv=1\nKarte=%1\nBreite=50.18\nLaenge=8.51\n")
                                    .arg(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/route/strassen.osm"))
                              : QString();
    QFile f(Path(QStringLiteral("monitor.ini")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write((ini + route).toUtf8()) < 0)
      Fail(QStringLiteral("monitor.ini nicht geschrieben"));
  }

  // The small template as the display fills it, for the bare view.
  QString FloorPage(int k) const {
    const QString nr = k < 0 ? QStringLiteral("-1") : QLatin1String(kEinsaetze[k]);
    const QString file = Path(QStringLiteral("boden%1.html").arg(k + 1));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      Fail(QStringLiteral("Seite für die nackte Ansicht nicht geschrieben"));
    f.write(QString::fromLatin1(kSmallTemplate).replace(QStringLiteral("{EINSATZ}"), nr).toUtf8());
    return file;
  }

  // Switches the option to deployment k and announces it; the time the frame was written.
  qint64 Alarm(int k) {
    server.SetAnzeige(displayId, QLatin1String(kEinsaetze[k]));
    server.SendEinsatzNew();
    return server.LastSendNs();
  }
};

// ---- a program on the X screen --------------------------------------------------------------

QProcessEnvironment ProgramEnv(const QString &display, bool opengl) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
  env.remove(QStringLiteral("QT_QUICK_BACKEND"));
  env.remove(QStringLiteral("QSG_RHI_BACKEND"));
  if (opengl)
    env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
  return env;
}

struct TRunning {
  QProcess proc;
  qint64 startNs = 0;

  void Start(const QString &program, const QStringList &args, const QProcessEnvironment &env) {
    EndWithParent(proc);
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startNs = Now();
    proc.start(program, args);
    if (!proc.waitForStarted(10000))
      Fail(program + QStringLiteral(" startet nicht: ") + proc.errorString());
  }
  qint64 Pid() const { return proc.processId(); }
  void Stop() {
    if (proc.state() == QProcess::NotRunning)
      return;
    proc.terminate();
    if (!proc.waitForFinished(20000))
      proc.kill();
    proc.waitForFinished(5000);
  }
  ~TRunning() { Stop(); }
};

// The CPU share of one core a process tree used over `seconds`.
double IdleCpuPercent(qint64 root, int seconds) {
  const long hz = sysconf(_SC_CLK_TCK);
  auto ticks = [&] {
    qint64 s = 0;
    for (qint64 pid : ProcessTree(root))
      s += CpuTicks(pid);
    return s;
  };
  const qint64 t0 = ticks();
  QElapsedTimer e;
  e.start();
  Spin(seconds * 1000);
  const qint64 t1 = ticks();
  return 100.0 * double(t1 - t0) / double(hz) / (double(e.nsecsElapsed()) / 1e9);
}

// The program's time stamps of each stage (WACHTAFEL_ZEITMARKEN), read after every alarm: the
// first stamp of a stage after the frame was sent; for the paint stages also the last one before
// the pixel showed (the paint that put the new page or the centred map on the screen).
class TStamps {
public:
  explicit TStamps(const QString &file) : oFile(file) { QFile::remove(file); }
  QString File() const { return oFile.fileName(); }
  void Collect(qint64 sentNs, qint64 pageNs, qint64 mapNs) {
    if (!oFile.isOpen() && !oFile.open(QIODevice::ReadOnly))
      return;
    QHash<QByteArray, qint64> first, lastBefore;
    // WACHTAFEL_BENCH_ZEITMARKEN_LISTE=<file>: every stamp of every alarm, for a closer look.
    QFile list(Env("WACHTAFEL_BENCH_ZEITMARKEN_LISTE"));
    if (!list.fileName().isEmpty() && list.open(QIODevice::Append))
      list.write("--- Alarm\n");
    for (QByteArray line; !(line = oFile.readLine()).isEmpty();) {
      const QList<QByteArray> f = line.trimmed().split(' ');
      const qint64 ns = f.value(1).toLongLong();
      if (f.size() != 2 || ns < sentNs)
        continue;
      if (list.isOpen())
        list.write(f[0] + ' ' + QByteArray::number(Ms(ns - sentNs), 'f', 1) + '\n');
      if (!first.contains(f[0]))
        first.insert(f[0], ns);
      const qint64 until = f[0] == "karte_paint" ? mapNs : pageNs;
      if (until && ns <= until)
        lastBefore.insert(f[0], ns);
    }
    if (list.isOpen()) {
      if (pageNs)
        list.write("PIXEL_seite " + QByteArray::number(Ms(pageNs - sentNs), 'f', 1) + '\n');
      if (mapNs)
        list.write("PIXEL_karte " + QByteArray::number(Ms(mapNs - sentNs), 'f', 1) + '\n');
    }
    for (auto it = first.cbegin(); it != first.cend(); ++it)
      oStages[it.key()].Add(Ms(it.value() - sentNs));
    for (const QByteArray &paint : {QByteArray("seite_paint"), QByteArray("karte_paint")})
      if (lastBefore.contains(paint))
        oStages[paint + " (letztes vor Pixel)"].Add(Ms(lastBefore[paint] - sentNs));
    if (pageNs)
      oStages["Seite auf dem Bildschirm"].Add(Ms(pageNs - sentNs));
    if (mapNs)
      oStages["Karte auf dem Bildschirm"].Add(Ms(mapNs - sentNs));
  }
  // The stages in the order of their medians, each as p50 / p95 ms after the frame was sent.
  QStringList Table() const {
    QList<QPair<double, QString>> rows;
    for (auto it = oStages.cbegin(); it != oStages.cend(); ++it)
      rows.append({it.value().Quantile(0.5), QStringLiteral("    %1 %2 / %3 ms  (n=%4)")
                                                  .arg(QString::fromLatin1(it.key()), -34)
                                                  .arg(it.value().Quantile(0.5), 6, 'f', 1)
                                                  .arg(it.value().Quantile(0.95), 6, 'f', 1)
                                                  .arg(it.value().v.size())});
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &r : rows)
      out << r.second;
    return out;
  }

private:
  QFile oFile;
  QMap<QByteArray, TStats> oStages;
};

struct TRow {
  QString name;
  qint64 startMs = -1;
  QStringList stages, floorStages;
  TStats page, map, floorPage;
  qint64 floorStartMs = -1;
  int incomplete = 0;
  QString load, floorLoad;
  qint64 maxGapUs = 0;
};

// Waits for the target colours after `sentNs`; adds the figures. False when not all appeared.
bool Collect(TScreenWatch &watch, qint64 sentNs, bool withMap, TStats &page, TStats *map) {
  const bool ok = WaitFor([&] { return watch.PageNs() && (!withMap || watch.MapNs()); }, 30000);
  if (watch.PageNs())
    page.Add(Ms(watch.PageNs() - sentNs));
  if (withMap && map && watch.MapNs())
    map->Add(Ms(watch.MapNs() - sentNs));
  return ok;
}

// The real program: start -> station page, optionally idle CPU and memory, then n alarms.
void RunProgram(THarness &h, TScreenWatch &watch, const QString &display, TTemplate tpl, bool opengl, int n,
                int idleSeconds, TRow &row, TMemory *memAfter) {
  h.WriteTemplate(tpl);
  h.WriteIni();
  h.server.ClearAnzeige(h.displayId);
  row.load = LoadAverage();
  watch.Arm({kPagePixels, kIdle, int(kPagePixels.size())}, {});
  QProcessEnvironment env = ProgramEnv(display, opengl);
  env.insert(QStringLiteral("WACHTAFEL_INSTALLDIR"), h.dir.path());
  TStamps stamps(h.Path(QStringLiteral("zeitmarken.txt")));
  env.insert(QStringLiteral("WACHTAFEL_ZEITMARKEN"), stamps.File());
  TRunning p;
  p.proc.setStandardOutputFile(QProcess::nullDevice());
  p.Start(App(), {}, env);
  if (!WaitFor([&] { return watch.PageNs() != 0; }, 60000))
    Fail(QStringLiteral("die Stationsseite erscheint nicht: ") + watch.Describe(kPagePixels));
  row.startMs = qint64(Ms(watch.PageNs() - p.startNs));
  Spin(3000);
  if (idleSeconds > 0) {
    const QString load = LoadAverage();
    const double cpu = IdleCpuPercent(p.Pid(), idleSeconds);
    const TMemory idle = Memory(ProcessTree(p.Pid()));
    Say(QStringLiteral("  Leerlauf %1 s (Prüfung alle 30 s), Programm + %2 Viewer-Prozesse: %3 % eines Kerns; %4 (%5)")
            .arg(idleSeconds)
            .arg(ProcessTree(p.Pid()).size() - 1)
            .arg(cpu, 0, 'f', 3)
            .arg(idle.Text(), load));
  }
  const QList<QPoint> mapPixels = MapPixels();
  // The deployment changes only after an alarm that reached the screen: an alarm the display
  // missed is sent again, so that no later alarm finds its colours already shown.
  int k = 0;
  for (int i = 0; i < n; ++i) {
    watch.Arm({kPagePixels, kPage[k], int(kPagePixels.size())}, {mapPixels, kTile[k], 3});
    const qint64 sent = h.Alarm(k);
    const bool complete = Collect(watch, sent, true, row.page, &row.map);
    stamps.Collect(sent, watch.PageNs(), watch.MapNs());
    if (complete) {
      k = 1 - k;
    } else {
      ++row.incomplete;
      Say(QStringLiteral("  Alarm %1 unvollständig: Seite %2, Karte %3; Seite %4, Karte %5")
              .arg(i)
              .arg(watch.PageNs() ? "ja" : "nein", watch.MapNs() ? "ja" : "nein", watch.Describe(kPagePixels),
                   watch.Describe(mapPixels)));
    }
    row.maxGapUs = std::max(row.maxGapUs, watch.MaxGapNs() / 1000);
    if (i == 0 && !Env("WACHTAFEL_BENCH_SHOT").isEmpty())
      watch.SaveShot(Env("WACHTAFEL_BENCH_SHOT") + QStringLiteral("/%1.png").arg(row.name.left(12).simplified().replace(u' ', u'_')));
    Spin(300); // the display settles before the next alarm
  }
  if (memAfter) {
    Spin(2000);
    *memAfter = Memory(ProcessTree(p.Pid()));
  }
  row.load += QStringLiteral(" -> ") + LoadAverage();
  row.stages = stamps.Table();
  p.Stop();
  h.server.ClearAnzeige(h.displayId);
}

// The bare view in a child process switching between the same two pages.
void RunFloor(THarness &h, TScreenWatch &watch, const QString &display, bool opengl, int n, TRow &row,
              TMemory *memAfter) {
  row.floorLoad = LoadAverage();
  const QStringList pages = {h.FloorPage(-1), h.FloorPage(0), h.FloorPage(1)};
  watch.Arm({kPagePixels, kIdle, int(kPagePixels.size())}, {});
  TStamps stamps(h.Path(QStringLiteral("zeitmarken-boden.txt")));
  QProcessEnvironment env = ProgramEnv(display, opengl);
  env.insert(QStringLiteral("WACHTAFEL_ZEITMARKEN"), stamps.File());
  TRunning p;
  p.proc.setProcessChannelMode(QProcess::SeparateChannels);
  p.Start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("boden"), h.dir.path()} + pages, env);
  p.proc.setProcessChannelMode(QProcess::SeparateChannels);
  if (!WaitFor([&] { return watch.PageNs() != 0; }, 60000))
    Fail(QStringLiteral("die nackte Ansicht zeigt ihre Seite nicht: ") + watch.Describe(kPagePixels));
  row.floorStartMs = qint64(Ms(watch.PageNs() - p.startNs));
  Spin(3000);
  for (int i = 0; i < n; ++i) {
    const int k = i % 2;
    watch.Arm({kPagePixels, kPage[k], int(kPagePixels.size())}, {});
    const qint64 sent = Now();
    p.proc.write(QByteArray::number(k + 1) + '\n');
    p.proc.waitForBytesWritten(1000);
    if (!Collect(watch, sent, false, row.floorPage, nullptr))
      Say(QStringLiteral("  nackte Ansicht: Seite %1 erscheint nicht").arg(i));
    stamps.Collect(sent, watch.PageNs(), 0);
    Spin(300);
  }
  if (memAfter) {
    Spin(2000);
    *memAfter = Memory(ProcessTree(p.Pid()));
  }
  row.floorLoad += QStringLiteral(" -> ") + LoadAverage();
  row.floorStages = stamps.Table();
  p.proc.write("q\n");
  p.proc.waitForFinished(10000);
}

void RunScreen(int n, int idleSeconds) {
  TXvfb x;
  x.Start();
  THarness h(QStringLiteral("76"));
  TScreenWatch watch(x.Name());
  Say(QStringLiteral("bench_screen: Xvfb %1 %2x%3, %4 Alarme je Zeile, %5")
          .arg(x.Name())
          .arg(kScreenW)
          .arg(kScreenH)
          .arg(n)
          .arg(LoadAverage()));

  TRow soft, demo, gl;
  soft.name = QStringLiteral("kleine Vorlage, ohne GPU (Software-Szenengraph)");
  demo.name = QStringLiteral("main.txt der Demo, ohne GPU");
  gl.name = QStringLiteral("kleine Vorlage, OpenGL erzwungen (llvmpipe)");
  TMemory progMem, floorMem;
  // WACHTAFEL_BENCH_ZEILEN=1, 2 or 3: that row only (a quick look between two changes).
  const QString only = Env("WACHTAFEL_BENCH_ZEILEN");
  if (only.isEmpty() || only == QLatin1String("1")) {
    Say(QStringLiteral("Zeile 1: ") + soft.name);
    RunProgram(h, watch, x.Name(), TTemplate::Small, false, n, idleSeconds, soft, &progMem);
    RunFloor(h, watch, x.Name(), false, n, soft, &floorMem);
  }
  if (only.isEmpty() || only == QLatin1String("2")) {
    Say(QStringLiteral("Zeile 2: ") + demo.name);
    RunProgram(h, watch, x.Name(), TTemplate::Demo, false, n, 0, demo, nullptr);
  }
  if (only.isEmpty() || only == QLatin1String("3")) {
    Say(QStringLiteral("Zeile 3: ") + gl.name);
    RunProgram(h, watch, x.Name(), TTemplate::Small, true, n, 0, gl, nullptr);
    RunFloor(h, watch, x.Name(), true, n, gl, nullptr);
  }

  Say(QString());
  Say(QStringLiteral("Alarm -> Bildschirm (ms, p50 / p95 / max; Zeitbasis: Versand von \"EINSATZ|NEW\" durch den Testserver)"));
  for (const TRow *r : {&soft, &demo, &gl}) {
    if (r->startMs < 0)
      continue;
    Say(QStringLiteral("%1  [%2]").arg(r->name, r->load));
    Say(QStringLiteral("  Start -> Stationsseite:        %1 ms").arg(r->startMs));
    Say(QStringLiteral("  Alarm -> neue Seite:           %1  (n=%2, unvollständig %3)")
            .arg(r->page.Short())
            .arg(r->page.v.size())
            .arg(r->incomplete));
    Say(QStringLiteral("  Alarm -> Karte zentriert:      %1").arg(r->map.Short()));
    if (!r->floorPage.v.empty()) {
      Say(QStringLiteral("  Boden (nackte Ansicht, setHtml derselben Seiten): %1  [%2]").arg(r->floorPage.Short(), r->floorLoad));
      Say(QStringLiteral("  Boden Start -> Seite:          %1 ms").arg(r->floorStartMs));
      Say(QStringLiteral("  Verhältnis Seite/Boden:        p50 %1, p95 %2")
              .arg(r->page.Quantile(0.5) / r->floorPage.Quantile(0.5), 0, 'f', 2)
              .arg(r->page.Quantile(0.95) / r->floorPage.Quantile(0.95), 0, 'f', 2));
    }
    Say(QStringLiteral("  größte Lücke des Beobachters:  %1 µs").arg(r->maxGapUs));
    if (!r->stages.isEmpty()) {
      Say(QStringLiteral("  Stufen (Zeitmarken des Programms, ms nach dem Versand, p50 / p95):"));
      for (const QString &line : r->stages)
        Say(line);
    }
    if (!r->floorStages.isEmpty()) {
      Say(QStringLiteral("  Stufen der nackten Ansicht (ms nach dem Befehl, p50 / p95):"));
      for (const QString &line : r->floorStages)
        Say(line);
    }
  }
  if (!floorMem.rssKb)
    return; // the first row did not run
  Say(QStringLiteral("Speicher nach %1 Alarmen, Programm + Viewer-Prozesse: %2; nackte Ansicht nach %1 Wechseln: %3; "
                     "Verhältnis RSS %4, PSS %5")
          .arg(n)
          .arg(progMem.Text(), floorMem.Text())
          .arg(floorMem.rssKb ? double(progMem.rssKb) / double(floorMem.rssKb) : 0.0, 0, 'f', 2)
          .arg(floorMem.pssKb ? double(progMem.pssKb) / double(floorMem.pssKb) : 0.0, 0, 'f', 2));
}

// ---- heap -----------------------------------------------------------------------------------

// Live heap bytes of a heaptrack record at the given times (ms after the record began).
std::vector<qint64> HeapAt(const QString &record, std::vector<qint64> marksMs) {
  std::vector<qint64> out(marksMs.size(), -1);
  FILE *in = popen(("zstd -dc '" + record.toStdString() + "'").c_str(), "r");
  if (!in)
    return out;
  std::vector<qint64> sizes;
  qint64 heap = 0;
  size_t mark = 0;
  char line[4096];
  while (fgets(line, sizeof line, in)) {
    switch (line[0]) {
    case 'a': {
      unsigned long long size = 0, trace = 0;
      if (sscanf(line + 2, "%llx %llx", &size, &trace) >= 1)
        sizes.push_back(qint64(size));
      break;
    }
    case '+':
    case '-': {
      const unsigned long long idx = strtoull(line + 2, nullptr, 16);
      if (idx < sizes.size())
        heap += line[0] == '+' ? sizes[idx] : -sizes[idx];
      break;
    }
    case 'c': {
      const qint64 ms = qint64(strtoull(line + 2, nullptr, 16));
      while (mark < marksMs.size() && ms > marksMs[mark])
        out[mark++] = heap;
      break;
    }
    default:
      break;
    }
  }
  while (mark < marksMs.size())
    out[mark++] = heap;
  pclose(in);
  return out;
}

void RunHeap(int first, int alarms, int checks, int checkMs) {
  const bool heaptrack = Env("WACHTAFEL_BENCH_HEAPTRACK", QStringLiteral("1")) != QLatin1String("0");
  TXvfb x;
  x.Start();
  // Its own display id (WACHTAFEL_BENCH_ID), so that two heap runs can share the database.
  THarness h(Env("WACHTAFEL_BENCH_ID", QStringLiteral("75")));
  TScreenWatch watch(x.Name());
  h.WriteTemplate(TTemplate::DemoNew);
  h.WriteIni();
  const QString record = QDir::temp().filePath(QStringLiteral("wachtafel-heap-%1").arg(QCoreApplication::applicationPid()));
  QProcessEnvironment env = ProgramEnv(x.Name(), false);
  env.insert(QStringLiteral("WACHTAFEL_INSTALLDIR"), h.dir.path());
  watch.Arm({kPagePixels, kIdle, int(kPagePixels.size())}, {});
  TRunning p;
  p.proc.setStandardOutputFile(QProcess::nullDevice());
  if (heaptrack)
    p.Start(QStringLiteral("heaptrack"), {QStringLiteral("-o"), record, App()}, env);
  else
    p.Start(App(), {}, env);
  if (!WaitFor([&] { return watch.PageNs() != 0; }, 180000))
    Fail(QStringLiteral("die Stationsseite erscheint nicht"));
  // The display itself (under heaptrack a child of its script).
  qint64 pid = 0;
  const QString app = QFileInfo(App()).canonicalFilePath();
  for (qint64 c : ProcessTree(p.Pid()))
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(c)).canonicalFilePath() == app) {
      pid = c;
      break;
    }
  if (!pid)
    Fail(QStringLiteral("der Prozess der Anzeige ist nicht zu finden"));
  struct TMark {
    QString name;
    qint64 ms;
    TMemory mem;
    QString load;
  };
  std::vector<TMark> marks;
  auto mark = [&](const QString &name) {
    Spin(10000);
    marks.push_back({name, Ms(Now() - p.startNs) > 1000 ? qint64(Ms(Now() - p.startNs)) - 1000 : 0,
                     Memory(ProcessTree(pid)), LoadAverage()});
    Say(QStringLiteral("  %1: %2 (%3)").arg(name, marks.back().mem.Text(), marks.back().load));
  };
  mark(QStringLiteral("Start, Ruheseite"));
  int incomplete = 0;
  auto alarmsTo = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const int k = i % 2;
      watch.Arm({kPagePixels, kPage[k], int(kPagePixels.size())}, {});
      h.Alarm(k);
      if (!WaitFor([&] { return watch.PageNs() != 0; }, 60000))
        ++incomplete;
      Spin(100);
    }
  };
  alarmsTo(0, first);
  mark(QStringLiteral("nach %1 Alarmen").arg(first));
  alarmsTo(first, alarms);
  mark(QStringLiteral("nach %1 Alarmen").arg(alarms));
  // Back to the idle page, then the checks of a day without an alarm.
  watch.Arm({kPagePixels, kIdle, int(kPagePixels.size())}, {});
  h.server.ClearAnzeige(h.displayId);
  h.server.SendUpdateAnzeige();
  WaitFor([&] { return watch.PageNs() != 0; }, 60000);
  mark(QStringLiteral("Ruheseite nach %1 Alarmen").arg(alarms));
  for (int i = 0; i < checks; ++i) {
    h.server.SendEinsatzUpdate();
    Spin(checkMs);
  }
  mark(QStringLiteral("nach %1 Prüfungen ohne Alarm (alle %2 ms)").arg(checks).arg(checkMs));
  const bool alive = ::kill(pid_t(pid), 0) == 0;
  // The display itself ends (its live heap is then what heaptrack reports as leaked); heaptrack
  // writes the rest of its record after that.
  ::kill(pid_t(pid), SIGTERM);
  if (!p.proc.waitForFinished(300000))
    p.Stop();
  if (heaptrack) {
    QString file = record + QStringLiteral(".zst");
    if (!QFile::exists(file))
      file = record + QStringLiteral(".gz");
    std::vector<qint64> ms;
    for (const TMark &m : marks)
      ms.push_back(m.ms);
    const std::vector<qint64> heap = HeapAt(file, ms);
    Say(QStringLiteral("Heap (lebende Bytes laut heaptrack) und Resident-Größe der Anzeige (%1 Alarme nicht vollständig%2):")
            .arg(incomplete)
            .arg(alive ? QString() : QStringLiteral(", ACHTUNG: das Programm lief am Ende nicht mehr")));
    // Alarms are compared with the first alarms, the checks with the idle page before them (the
    // idle page is wider than an alarm's page: the viewer's buffers are larger).
    for (size_t i = 0; i < marks.size(); ++i) {
      const size_t base = i <= 2 ? 1 : 3;
      Say(QStringLiteral("  %1  Heap %2 MB (%3 MB gegenüber \"%4\")  %5  [%6]")
              .arg(marks[i].name, -52)
              .arg(heap[i] / 1048576.0, 0, 'f', 2)
              .arg((heap[i] - heap[base]) / 1048576.0, 0, 'f', 3)
              .arg(marks[base].name, marks[i].mem.Text(), marks[i].load));
    }
    Say(QStringLiteral("heaptrack-Aufzeichnung: %1 (heaptrack_print -f ... --print-leaks 1)").arg(file));
  }
}

// ---- the bare view (child process) ----------------------------------------------------------

// A window laid out as the display's: the page left, a panel of the map's width right, a status
// line below. Reads "1", "2" (page) or "q" (quit) lines on stdin.
int RunBareView(int argc, char **argv) {
  // The display's scene-graph choice: software when the engine has no GPU and nothing was chosen.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND") &&
      qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("--disable-gpu")))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 6)
    return 2;
  const QUrl base = QUrl::fromLocalFile(args[2] + QLatin1Char('/'));
  QStringList pages;
  for (int i = 3; i < 6; ++i) {
    QFile f(args[i]);
    if (!f.open(QIODevice::ReadOnly))
      return 2;
    pages << QString::fromUtf8(f.readAll());
  }
  QWidget window;
  auto *outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  auto *view = new QWebEngineView(&window);
  middle->addWidget(view, 1);
  auto *panel = new QFrame(&window);
  panel->setFixedWidth(kMapWidth);
  middle->addWidget(panel);
  outer->addLayout(middle, 1);
  auto *status = new QFrame(&window);
  status->setFixedHeight(16);
  outer->addWidget(status);
  view->setHtml(pages[0], base);
  // The same stages as the display's, where the bare view has them.
  QObject::connect(view, &QWebEngineView::loadStarted, view, [] { zeitmarken::Mark("laden_start"); });
  QObject::connect(view, &QWebEngineView::loadFinished, view, [] { zeitmarken::Mark("geladen"); });
  zeitmarken::TMalMarke::Watch(view->focusProxy(), "seite_paint");
  // As the display places itself: the whole screen (there is no window manager on Xvfb).
  window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  window.showMaximized();
  QSocketNotifier input(0, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buf[64];
    const ssize_t got = ::read(0, buf, sizeof buf);
    if (got <= 0) {
      app.quit();
      return;
    }
    pending.append(buf, int(got));
    int nl;
    while ((nl = int(pending.indexOf('\n'))) >= 0) {
      const QByteArray cmd = pending.left(nl).trimmed();
      pending.remove(0, nl + 1);
      if (cmd == "q")
        app.quit();
      else if (cmd.toInt() >= 0 && cmd.toInt() < pages.size()) {
        zeitmarken::Mark("showhtml");
        view->setHtml(pages[cmd.toInt()], base);
        zeitmarken::TMalMarke::Watch(view->focusProxy(), "seite_paint");
      }
    }
  });
  return app.exec();
}

// ---- what one page hand-over leaves on the heap ---------------------------------------------

// In-use heap bytes of this process (the engine's browser side lives here).
qint64 HeapInUse() { return qint64(mallinfo2().uordblks); }

// Heap left behind per page hand-over of a bare view, for several ways of handing over a page:
// n pages after a warm-up, each waited for until loaded.
int RunPageHeap(int argc, char **argv) {
  QApplication app(argc, argv);
  const int n = QCoreApplication::arguments().value(2).toInt() > 0 ? QCoreApplication::arguments().value(2).toInt() : 400;
  const QUrl base = QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'));
  QString filler;
  for (int i = 0; i < 200; ++i)
    filler += QStringLiteral("<tr><td>Zeile %1</td><td>HLF 20 Oberursel</td><td>Status 2</td></tr>\n").arg(i);
  enum TWay { ClearBefore, NoClear, ClearAfter, VisitedLinks, EmptyBase, SamePage, PageScheme, NoHttpCache, PageSchemeNewUrl };
  const QList<QPair<TWay, QString>> ways = {
      {ClearBefore, QStringLiteral("Verlauf leeren, dann setHtml (wie die Anzeige)")},
      {NoClear, QStringLiteral("nur setHtml")},
      {ClearAfter, QStringLiteral("setHtml, Verlauf nach loadFinished leeren")},
      {VisitedLinks, QStringLiteral("wie die Anzeige + clearAllVisitedLinks")},
      {EmptyBase, QStringLiteral("wie die Anzeige, ohne Basisadresse")},
      {SamePage, QStringLiteral("wie die Anzeige, immer dieselbe Seite")},
      {PageScheme, QStringLiteral("Seiten-Handler der Anzeige (eine feste Adresse)")},
      {NoHttpCache, QStringLiteral("wie die Anzeige, Profil ohne HTTP-Cache")},
      {PageSchemeNewUrl, QStringLiteral("Seiten-Handler, neue Adresse je Seite")}};
  const QString only = QCoreApplication::arguments().value(3);
  for (const auto &[way, name] : ways) {
    if (!only.isEmpty() && !only.split(u',').contains(QString::number(int(way))))
      continue;
    auto *profile = new QWebEngineProfile(&app);
    if (way == NoHttpCache)
      profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto *pages = new TPageSchemeHandler(profile);
    profile->installUrlSchemeHandler(viewerschemes::Page, pages);
    auto *view = new QWebEngineView();
    view->setPage(new QWebEnginePage(profile, view));
    view->resize(1220, 1064);
    view->show();
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool) {
      loaded = true;
      if (way == ClearAfter)
        view->history()->clear();
      if (way == VisitedLinks)
        profile->clearAllVisitedLinks();
    });
    auto show = [&](int i) {
      const QString html = QStringLiteral("<html><body><h1>Einsatz %1</h1><table>%2</table></body></html>")
                               .arg(way == SamePage ? 0 : i)
                               .arg(filler);
      if (way != NoClear && way != ClearAfter)
        view->history()->clear();
      loaded = false;
      if (way == PageScheme)
        view->load(pages->Store(html.toUtf8()));
      else if (way == PageSchemeNewUrl) {
        QUrl url = pages->Store(html.toUtf8());
        url.setPath(QStringLiteral("/seite%1.html").arg(i));
        view->load(url);
      }
      else
        view->setHtml(html, way == EmptyBase ? QUrl() : base);
      WaitFor([&] { return loaded; }, 20000);
    };
    for (int i = 0; i < 60; ++i)
      show(i);
    Spin(1000);
    const qint64 before = HeapInUse();
    // The growth in quarters shows whether it levels off.
    QStringList steps;
    for (int i = 0; i < n; ++i) {
      show(1000 + i);
      if ((i + 1) % (n / 4 > 0 ? n / 4 : 1) == 0)
        steps << QString::number((HeapInUse() - before) / 1024);
    }
    Spin(1000);
    const qint64 after = HeapInUse();
    Say(QStringLiteral("%1  %2 Bytes je Seite (%3 Seiten, %4 Verlaufseinträge; Zuwachs nach jedem Viertel: %5 KB)")
            .arg(name, -50)
            .arg(double(after - before) / n, 0, 'f', 0)
            .arg(n)
            .arg(view->history()->count())
            .arg(steps.join(QStringLiteral(", "))));
    delete view;
    delete profile;
    Spin(500);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && qstrcmp(argv[1], "boden") == 0)
    return RunBareView(argc, argv);
  if (argc > 1 && qstrcmp(argv[1], "seiten-heap") == 0)
    return RunPageHeap(argc, argv);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0, QStringLiteral("screen"));
  auto arg = [&](int i, int def) { return args.value(i).toInt() > 0 ? args.value(i).toInt() : def; };
  if (mode == QLatin1String("screen"))
    RunScreen(arg(1, 100), args.size() > 2 ? args[2].toInt() : 60);
  else if (mode == QLatin1String("heap"))
    RunHeap(arg(1, 30), arg(2, 1000), args.size() > 3 ? args[3].toInt() : 2880, arg(4, 150));
  else
    Fail(QStringLiteral("Aufruf: bench_screen [screen [N] [LEERLAUF_S]] | heap [ERSTE] [ALARME] [PRUEFUNGEN] [PRUEFUNG_MS]"));
  return 0;
}
