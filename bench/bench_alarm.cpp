// Alarm figures of the station display, on loopback with the OPX test server, MariaDB and the
// real viewer. A plain program (the figures are distributions and process totals, not loops):
//
//   bench_alarm latency [N=100] [P=20]
//       N alarms ("EINSATZ|NEW" after the option was switched to another deployment) into a
//       display window in this process, printing off:
//         (a) frame written by the test server -> loadFinished of the new page in the main viewer
//         (b) frame written -> the map painted with the target cross on the deployment and every
//             tile of its buffer delivered from the local cache (no download)
//       then P alarms with printing on (the default printer of the CUPS that CUPS_SERVER names,
//       "Karte"/"Interval" 1 s):
//         (c) frame written -> the print job handed to CUPS (the print queue is idle again: the
//             report's PDF is with CUPS), and the same less the print timer's delay
//       with p50/p95 and where the time goes (link and deployment check, page build, viewer
//       load, map draw; the check's queries, the page producer and the viewer alone, timed bare;
//       alarms whose page went to a new renderer process).
//   bench_alarm idle [S=600]
//       the real `wachtafel` program, connected, no deployment, standard view, 30 s checks:
//       CPU time over S seconds as a share of one core (the program alone and with its viewer
//       processes).
//   bench_alarm memory [N=1000]
//       the real `wachtafel` program: resident memory (the program and with its viewer
//       processes) after the first 10 alarms and after N alarms, one alarm every 400 ms,
//       printing and speech off, the gong on. WACHTAFEL_BENCH_KARTE=0 switches the map panel off.
//
// Needs the test database (eval "$(scripts/db.sh env)"), a graphical screen of 1920x1080 (run
// under xvfb-run -s "-screen 0 1920x1080x24") and, for (c), a CUPS server (scripts/cups.sh).
// Timing figures only; nothing here is a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

#include "BenchHarness.h"
#include "BravikMap.FileHandler.h"
#include "mdlpageproducer.h"
#include "mdldruck.h"
#include "mdlwachtafel.h"
#include "opxmapcomponent.h"
#include "WachtafelApp.h"
#include "ufrmmain.h"

using namespace bench;

namespace {

// Deployments of the demo data with coordinates, each a few kilometres from the next, so that
// every alarm moves the map to tiles it does not hold.
const char *const kEinsaetze[] = {"26030", "26029", "26028", "26021"};
constexpr int kEinsaetzeCount = 4;
// Display id of the option the bench writes; one per mode, so that runs side by side do not see
// each other's deployments (the seed data has no such option).
QString kDisplayId = QStringLiteral("77");
constexpr int kZoom = 16;

// The OPX test server and an installation folder (the demo's templates and gong, the demo
// area's tiles in the local cache) whose monitor.ini points the display at it.
struct THarness {
  TDb db;
  TOPXTestServer server;
  QTemporaryDir dir;
  QList<QPair<double, double>> coords; // lat, lon per entry of kEinsaetze

  void Start() {
    if (!dir.isValid())
      Fail(QStringLiteral("kein Installationsordner"));
    StartTestServer(server, db);

    const QString demo = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/");
    for (const char *f : {"main.txt", "main.css", "tableau_caption.htm", "tableau_em.htm",
                          "tableau_table_header.htm", "aprt_pud.txt", "aprt_rm.txt", "gong.wav"})
      QFile::copy(demo + QLatin1String(f), Path(QLatin1String(f)));

    for (const char *nr : kEinsaetze) {
      const QVariantList row = db.Query(
          QStringLiteral("SELECT KOORDY, KOORDX FROM EINSAETZE WHERE EINSATZNUMMER = %1").arg(QLatin1String(nr)), false);
      if (row.size() != 2)
        Fail(QStringLiteral("Einsatz %1 fehlt in der Testdatenbank").arg(QLatin1String(nr)));
      coords << qMakePair(row[0].toString().toDouble(), row[1].toString().toDouble());
    }

    // The demo area's tiles, made as the demo makes them.
    QProcess tiles;
    tiles.start(QStringLiteral("python3"),
                {demo + QStringLiteral("tiles.py"), QStringLiteral("fill"), Path(QStringLiteral("cache")),
                 QStringLiteral("--zoom"), QString::number(kZoom)});
    if (!tiles.waitForFinished(120000) || tiles.exitCode() != 0)
      Fail(QStringLiteral("Kacheln nicht erzeugt: ") + QString::fromUtf8(tiles.readAllStandardError()));
  }

  QString Path(const QString &name) const { return dir.filePath(name); }

  void WriteIni(bool print, int printDelaySeconds) const {
    const QString ini =
        QStringLiteral("[Server]\nHost=%1\nPort=%2\n[Datenbank]\nCADatei=%3\n"
                       "[Logging]\nLevel=5\n[Monitor]\nDefaultinterval=30000\n[Anzeige]\nID=%4\nDauer=0\n"
                       "[Karte]\nAktiv=1\nBreite=700\nZoom=%5\nInterval=%6\n"
                       "[Drucken]\nAktiv=%7\nAnzahl=1\nVorlage=DEPESCHE\nKarte=1\n[TTS]\nAktiv=0\n")
            .arg(db.host)
            .arg(server.Port())
            .arg(db.ca, kDisplayId)
            .arg(kZoom)
            .arg(printDelaySeconds)
            .arg(print ? 1 : 0);
    // WACHTAFEL_BENCH_KARTE=0 runs the same alarms without the map panel (to tell the map's
    // share of a figure from the rest).
    QString text = ini;
    if (qEnvironmentVariable("WACHTAFEL_BENCH_KARTE") == QLatin1String("0"))
      text.replace(QStringLiteral("[Karte]\nAktiv=1"), QStringLiteral("[Karte]\nAktiv=0"));
    QFile f(Path(QStringLiteral("monitor.ini")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
      Fail(QStringLiteral("monitor.ini nicht geschrieben"));
  }

  // Switches the option to deployment i and announces it; returns the time the frame was written.
  qint64 Alarm(int i) {
    server.SetAnzeige(kDisplayId, QLatin1String(kEinsaetze[i % kEinsaetzeCount]));
    server.SendEinsatzNew();
    return server.LastSendNs();
  }

  // Removes the bench's option row (the seed data has none).
  void RemoveOption() {
    {
      QSqlDatabase a = db.Open(QStringLiteral("bench_cleanup"), true);
      QSqlQuery q(a);
      q.exec(QStringLiteral("DELETE FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE%1'").arg(kDisplayId));
      q.finish();
      a.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_cleanup"));
  }
};

// Timestamps of one alarm in the window of this process.
struct TAlarmTimes {
  qint64 send = 0, makeanzeige = 0, makeanzeigeEnd = 0, loadStarted = 0, loadFinished = 0, mapPainted = 0;
  qint64 printTimer = 0, printLoaded = 0, printed = 0;
};

// Watches the map's paint events: records the first paint that shows the target on the expected
// deployment while every tile requested since the alarm has come from the local cache.
class TMapWatch : public QObject {
public:
  TMapWatch(TBravikMap *map, TAlarmTimes *times) : oMap(map), pTimes(times) { map->installEventFilter(this); }
  void Arm(double lat, double lon) {
    dLat = lat;
    dLon = lon;
    iLokalStart = oMap->FileHandler()->Statistics().numSrcLokal;
    bArmed = true;
  }
  int iInternet() const { return oMap->FileHandler()->Statistics().numSrcInternet; }
  // What the map holds now, for a message when an alarm did not complete.
  QString State() const {
    const TBravikMap_FileHandler *fh = oMap->FileHandler();
    const auto &st = fh->Statistics();
    return QStringLiteral("sichtbar %1, Ziel %2/%3, Jobs %4+%5, lokal %6 (seit Alarm %7), Server %8, Internet %9, "
                          "unbekannt %10, Zellen %11, Cache %12")
        .arg(oMap->isVisible())
        .arg(oMap->TargetPosition().lat, 0, 'f', 5)
        .arg(oMap->TargetPosition().lon, 0, 'f', 5)
        .arg(fh->SessionsAktiv())
        .arg(fh->SessionsQueue())
        .arg(st.numSrcLokal)
        .arg(st.numSrcLokal - iLokalStart)
        .arg(st.numSrcServer)
        .arg(st.numSrcInternet)
        .arg(st.numSrcUnknown)
        .arg(oMap->GetVisibleTilesLocalCacheFileNames().size())
        .arg(oMap->MapSource().CachePathLokal);
  }

protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (bArmed && o == oMap && e->type() == QEvent::Paint && Ready()) {
      pTimes->mapPainted = OPXMonotonicNs();
      bArmed = false;
    }
    return false;
  }

private:
  bool Ready() const {
    const TBravikMap_FileHandler *fh = oMap->FileHandler();
    const TMapPosition &t = oMap->TargetPosition();
    const int cells = int(oMap->GetVisibleTilesLocalCacheFileNames().size());
    return oMap->isVisible() && t.lat == dLat && t.lon == dLon && fh->SessionsAktiv() == 0 &&
           fh->SessionsQueue() == 0 && fh->Statistics().numSrcLokal - iLokalStart >= cells;
  }
  TBravikMap *oMap;
  TAlarmTimes *pTimes;
  double dLat = 0, dLon = 0;
  int iLokalStart = 0;
  bool bArmed = false;
};

int CountFiles(const QString &dir) {
  return dir.isEmpty() ? 0 : int(QDir(dir).entryList(QDir::Files).size());
}

void RunLatency(int n, int nPrint) {
  THarness h;
  h.Start();
  TStats a, b, checkPart, syncPart, handPart, buildPart, viewerPart, mapAfterLoad, c, cNet, cLoad, cPrint;
  TStats bareQueries, bareProduce, bareViewer;
  int internet = 0, rendererChanges = 0;

  auto runPhase = [&](int count, bool print) {
    h.WriteIni(print, print ? 1 : 60);
    h.server.ClearAnzeige(kDisplayId); // each phase starts idle
    TWachtafelApp app(h.dir.path() + QLatin1Char('/'));
    Tfrmmain &w = app.Window();
    // The map reads the demo area's tiles from the installation's cache; a tile outside it would
    // go to a closed loopback port, never to a public tile server.
    TBravikMapSource source = w.mapMain->MapSource();
    source.CachePathLokal = h.Path(QStringLiteral("cache")) + QLatin1Char('/');
    source.CachePathServer.clear();
    source.OSMServer = QStringLiteral("http://127.0.0.1:9/%d/%d/%d.png");
    w.mapMain->SetMapSource(source);
    w.ShowMain();
    if (!WaitFor([&] { return app.database().isOpen() && app.LinkConnected(); }, 30000))
      Fail(QStringLiteral("die Anzeige verbindet sich nicht mit Testserver und Datenbank"));
    TAlarmTimes t;
    TMapWatch watch(w.mapMain, &t);
    QObject::connect(w.mainviewer, &QWebEngineView::loadStarted, &w, [&] {
      if (!t.loadStarted && t.send)
        t.loadStarted = OPXMonotonicNs();
    });
    QObject::connect(w.mainviewer, &QWebEngineView::loadFinished, &w, [&](bool) {
      if (t.loadStarted && !t.loadFinished)
        t.loadFinished = OPXMonotonicNs();
    });
    QObject::connect(w.printviewer, &QWebEngineView::loadFinished, &w, [&](bool) {
      if (t.printTimer && !t.printLoaded)
        t.printLoaded = OPXMonotonicNs();
    });
    // The print queue is idle again: the report's PDF has been handed to CUPS (lp has ended).
    QObject::connect(&app.Workflow().Printer(), &TReportPrinter::idle, &w, [&] {
      if (t.printTimer && !t.printed)
        t.printed = OPXMonotonicNs();
    });
    SetWorkflowObserver([&](const QString &routine, bool neu) {
      if (routine == QLatin1String("makeanzeige") && neu && !t.makeanzeige) {
        t.makeanzeige = OPXMonotonicNs();
        // Runs when the deployment's routines have returned to the event loop.
        QTimer::singleShot(0, &w, [&t] {
          if (!t.makeanzeigeEnd)
            t.makeanzeigeEnd = OPXMonotonicNs();
        });
      }
      else if (routine == QLatin1String("MakePrint") && t.send && !t.printTimer)
        t.printTimer = OPXMonotonicNs();
    });
    // Settle: the first check after the database opened and the idle page.
    Spin(2000);
    for (int i = 0; i < count; ++i) {
      const int k = i % kEinsaetzeCount;
      const QString nr = QLatin1String(kEinsaetze[k]);
      t = TAlarmTimes();
      watch.Arm(h.coords[k].first, h.coords[k].second);
      const qint64 pidBefore = w.mainviewer->page()->renderProcessPid();
      t.send = h.Alarm(i);
      const bool ok = WaitFor(
          [&] {
            return t.loadFinished && w.ShownHtml().contains(nr) && t.mapPainted && (!print || t.printed);
          },
          30000);
      if (!ok) {
        Say(QStringLiteral("Alarm %1 (Einsatz %2) nicht vollständig: Seite %3, Karte %4, Druck %5")
                .arg(i)
                .arg(nr)
                .arg(t.loadFinished ? "ja" : "nein", t.mapPainted ? "ja" : "nein", t.printed ? "ja" : "nein") +
            QStringLiteral("; Karte: ") + watch.State());
        continue;
      }
      if (w.mainviewer->page()->renderProcessPid() != pidBefore)
        ++rendererChanges;
      if (!print) {
        a.Add(Ms(t.loadFinished - t.send));
        b.Add(Ms(t.mapPainted - t.send));
        if (t.makeanzeige) {
          checkPart.Add(Ms(t.makeanzeige - t.send));
          buildPart.Add(Ms(t.loadStarted - t.makeanzeige));
          if (t.makeanzeigeEnd) {
            syncPart.Add(Ms(t.makeanzeigeEnd - t.makeanzeige));
            handPart.Add(Ms(t.loadStarted - t.makeanzeigeEnd));
          }
        }
        viewerPart.Add(Ms(t.loadFinished - t.loadStarted));
        mapAfterLoad.Add(Ms(t.mapPainted - t.loadStarted));
      } else {
        c.Add(Ms(t.printed - t.send));
        cNet.Add(Ms(t.printed - t.printTimer));
        if (t.printLoaded) {
          cLoad.Add(Ms(t.printLoaded - t.printTimer));
          cPrint.Add(Ms(t.printed - t.printLoaded));
        }
      }
      Spin(50); // let the viewer settle before the next alarm
    }
    internet += watch.iInternet();

    if (!print) {
      // The check's own queries, bare, on the display's connection.
      QSqlDatabase db = app.database();
      const QString nr = app.einsatznummer;
      for (int i = 0; i < 50; ++i) {
        QElapsedTimer e;
        e.start();
        for (const QString &sql :
             {QStringLiteral("SELECT WERT FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE%1'").arg(kDisplayId),
              QStringLiteral("SELECT EROEFF FROM EINSAETZE WHERE EINSATZNUMMER = %1").arg(nr),
              QStringLiteral("SELECT KOORDX,KOORDY FROM EINSAETZE WHERE EINSATZNUMMER = %1").arg(nr),
              QStringLiteral("SELECT EINSATZART, STICHWORT FROM EINSAETZE WHERE EINSATZNUMMER=%1").arg(nr)}) {
          QSqlQuery q(db);
          q.exec(sql);
          while (q.next()) {
          }
        }
        bareQueries.Add(Ms(e.nsecsElapsed()));
      }
      // The page producer alone (template, placeholders, the page's SQL blocks).
      for (int i = 0; i < 50; ++i) {
        QElapsedTimer e;
        e.start();
        const QString html = ProducePage(app, w.main_name);
        bareProduce.Add(Ms(e.nsecsElapsed()));
        if (html.isEmpty())
          Fail(QStringLiteral("die Seite ist leer"));
      }
    }
    if (!print) {
      // The viewer alone: the page shown now handed over again, in a quiet window.
      const QString page = w.ShownHtml();
      for (int i = 0; i < 30; ++i) {
        bool done = false;
        const auto c = QObject::connect(w.mainviewer, &QWebEngineView::loadFinished, &w, [&](bool) { done = true; });
        QElapsedTimer e;
        e.start();
        w.ShowHtml(page);
        WaitFor([&] { return done; }, 10000);
        bareViewer.Add(Ms(e.nsecsElapsed()));
        QObject::disconnect(c);
        Spin(50);
      }
    }
    SetWorkflowObserver(nullptr);
    w.close();
    // What the display itself reported as errors and warnings meanwhile.
    QFile log(h.Path(QStringLiteral("Monitor.log")));
    if (log.open(QIODevice::ReadOnly))
      for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains("| FEHLER") || line.contains("| Warnung"))
          Say(QStringLiteral("Anzeige: ") + QString::fromUtf8(line));
    log.close();
    log.remove();
  };

  const QString pdfDir = Env("WACHTAFEL_TEST_PDF_DIR");
  const QString queue = pdfDir.isEmpty() ? QString() : pdfDir + QLatin1Char('/') + Env("WACHTAFEL_TEST_PRINTER");
  runPhase(n, false);
  const int pdfBefore = CountFiles(queue);
  if (nPrint > 0) {
    if (Env("CUPS_SERVER").isEmpty())
      Say(QStringLiteral("Hinweis: CUPS_SERVER ist leer; (c) misst den Druck über den CUPS des Systems."));
    runPhase(nPrint, true);
  }
  // cups-pdf writes its file a little after the job was accepted.
  if (!queue.isEmpty())
    WaitFor([&] { return CountFiles(queue) - pdfBefore >= int(c.v.size()); }, 60000);
  h.RemoveOption();

  Say(QStringLiteral("Alarm-Latenzen (Loopback, MariaDB, Qt WebEngine; Karte Zoom %1, Kacheln aus dem lokalen Cache)").arg(kZoom));
  Say(a.Line(QStringLiteral("(a) EINSATZ|NEW -> loadFinished der neuen Seite")));
  Say(b.Line(QStringLiteral("(b) EINSATZ|NEW -> Karte gemalt (Zielkreuz, alle Kacheln)")));
  Say(c.Line(QStringLiteral("(c) EINSATZ|NEW -> Druckauftrag an CUPS (mit 1 s Druckverzug)")));
  Say(cNet.Line(QStringLiteral("(c) MakePrint -> Druckauftrag an CUPS (ohne Verzug)")));
  Say(QStringLiteral("Anteile:"));
  Say(cLoad.Line(QStringLiteral("  Druck: MakePrint -> Bericht im Druck-Viewer geladen")));
  Say(cPrint.Line(QStringLiteral("  Druck: geladen -> Auftrag bei CUPS (PDF, lp)")));
  Say(checkPart.Line(QStringLiteral("  Verbindung + Einsatzprüfung (bis makeanzeige)")));
  Say(buildPart.Line(QStringLiteral("  Seitenbau bis zur Übergabe an den Viewer")));
  Say(syncPart.Line(QStringLiteral("    davon makeanzeige selbst (Seite, Gong, Karte zentrieren, Sperrungen)")));
  Say(handPart.Line(QStringLiteral("    davon danach bis loadStarted (Viewer übernimmt die Seite)")));
  Say(viewerPart.Line(QStringLiteral("  Viewer: loadStarted -> loadFinished")));
  Say(mapAfterLoad.Line(QStringLiteral("  Karte: loadStarted -> Karte gemalt")));
  Say(bareQueries.Line(QStringLiteral("  nur die 4 Abfragen der Prüfung und des Gongs")));
  Say(bareProduce.Line(QStringLiteral("  nur der Seitenbau (ProducePage, mit SQL-Blöcken)")));
  Say(bareViewer.Line(QStringLiteral("  nur der Viewer (ShowHtml derselben Seite -> loadFinished)")));
  Say(QStringLiteral("Alarme mit neuem Renderer-Prozess: %1").arg(rendererChanges));
  Say(QStringLiteral("Kacheln aus dem Internet: %1; PDF-Dateien der Druckphase: %2 (erwartet %3)")
          .arg(internet)
          .arg(queue.isEmpty() ? QStringLiteral("?") : QString::number(CountFiles(queue) - pdfBefore))
          .arg(c.v.size()));
}

// ---- the real program -----------------------------------------------------------------------

struct TProgram {
  THarness h;
  QProcess proc;

  void Start() {
    h.Start();
    h.WriteIni(false, 60);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WACHTAFEL_INSTALLDIR"), h.dir.path());
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start(QStringLiteral(WACHTAFEL_APP), {});
    if (!proc.waitForStarted(10000))
      Fail(QStringLiteral("wachtafel startet nicht: ") + proc.errorString());
    if (!WaitFor([&] { return h.server.ClientCount() > 0; }, 60000))
      Fail(QStringLiteral("wachtafel verbindet sich nicht mit dem Testserver"));
    Spin(15000); // database open, first check, idle page loaded
  }
  qint64 Pid() const { return proc.processId(); }
  void Stop() {
    proc.terminate();
    if (!proc.waitForFinished(10000))
      proc.kill();
    proc.waitForFinished(5000);
    h.RemoveOption();
  }
};

void RunIdle(int seconds) {
  TProgram p;
  p.Start();
  const long hz = sysconf(_SC_CLK_TCK);
  auto treeTicks = [&] {
    qint64 s = 0;
    for (qint64 pid : ProcessTree(p.Pid()))
      s += CpuTicks(pid);
    return s;
  };
  const qint64 main0 = CpuTicks(p.Pid()), tree0 = treeTicks();
  QElapsedTimer e;
  e.start();
  Spin(seconds * 1000);
  const double wall = double(e.nsecsElapsed()) / 1e9;
  const qint64 main1 = CpuTicks(p.Pid()), tree1 = treeTicks();
  const int viewers = int(ProcessTree(p.Pid()).size()) - 1;
  p.Stop();
  Say(QStringLiteral("(d) Leerlauf %1 s (Standardansicht, Prüfung alle 30 s, %2 Viewer-Prozesse):").arg(wall, 0, 'f', 0).arg(viewers));
  Say(QStringLiteral("    wachtafel allein:          %1 s CPU = %2 % eines Kerns")
          .arg(double(main1 - main0) / hz, 0, 'f', 2)
          .arg(100.0 * double(main1 - main0) / hz / wall, 0, 'f', 3));
  Say(QStringLiteral("    mit den Viewer-Prozessen:  %1 s CPU = %2 % eines Kerns")
          .arg(double(tree1 - tree0) / hz, 0, 'f', 2)
          .arg(100.0 * double(tree1 - tree0) / hz / wall, 0, 'f', 3));
}

void RunMemory(int n) {
  TProgram p;
  p.Start();
  auto rss = [&](qint64 &mainKb, qint64 &treeKb) {
    mainKb = ProcKb(p.Pid(), "status", "VmRSS:");
    treeKb = 0;
    for (qint64 pid : ProcessTree(p.Pid()))
      treeKb += ProcKb(pid, "status", "VmRSS:");
  };
  qint64 main10 = 0, tree10 = 0, mainN = 0, treeN = 0;
  for (int i = 0; i < n; ++i) {
    p.h.Alarm(i);
    Spin(400);
    if (i + 1 == 10) {
      Spin(3000);
      rss(main10, tree10);
    }
  }
  Spin(3000);
  rss(mainN, treeN);
  const bool alive = p.proc.state() == QProcess::Running;
  p.Stop();
  Say(QStringLiteral("(d) Speicher (RSS) nach 10 und nach %1 Alarmen (alle 400 ms, Druck und Sprache aus)%2:")
          .arg(n)
          .arg(alive ? QString() : QStringLiteral(" – ACHTUNG: das Programm lief am Ende nicht mehr")));
  Say(QStringLiteral("    wachtafel allein:          %1 MB -> %2 MB (%3 MB)")
          .arg(main10 / 1024.0, 0, 'f', 1)
          .arg(mainN / 1024.0, 0, 'f', 1)
          .arg((mainN - main10) / 1024.0, 0, 'f', 1));
  Say(QStringLiteral("    mit den Viewer-Prozessen:  %1 MB -> %2 MB (%3 MB)")
          .arg(tree10 / 1024.0, 0, 'f', 1)
          .arg(treeN / 1024.0, 0, 'f', 1)
          .arg((treeN - tree10) / 1024.0, 0, 'f', 1));
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const QString mode = args.value(0, QStringLiteral("latency"));
  const int n1 = args.value(1).toInt();
  const int n2 = args.value(2).toInt();
  try {
    kDisplayId = mode == QLatin1String("latency") ? QStringLiteral("79")
                 : mode == QLatin1String("memory")  ? QStringLiteral("78")
                                                    : QStringLiteral("77");
    if (mode == QLatin1String("latency"))
      RunLatency(n1 > 0 ? n1 : 100, args.size() > 2 ? n2 : 20);
    else if (mode == QLatin1String("idle"))
      RunIdle(n1 > 0 ? n1 : 600);
    else if (mode == QLatin1String("memory"))
      RunMemory(n1 > 0 ? n1 : 1000);
    else
      Fail(QStringLiteral("Aufruf: bench_alarm latency [N] [P] | idle [Sekunden] | memory [N]"));
  } catch (const std::exception &e) {
    Fail(QString::fromUtf8(e.what()));
  }
  return 0;
}
