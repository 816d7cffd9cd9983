// The alarm workflow on real parts: the display connected to the OPX test server and the test
// database, pages in the real viewer, printouts on the private CUPS server read back from their
// PDF files. Sound, speech and the external program go through the platform hooks.
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QStandardPaths>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <thread>

#include "AlarmAufzeichnung.h"
#include "Bildschirmstrom.h"
#include "ConnectedInstall.h"
#include "Probealarm.h"
#include "PlatformAlarm.h"
#include "PlatformServices.h"
#include "../platform/CupsJobs.h"
#include "../platform/ProbealarmClient.h"
#include "../platform/SoundRecording.h"
#include "mdldruck.h"
#include "mdlroute.h"
#include "mdlrouteservice.h"
#include "mdlpageproducer.h"
#include "mdlwachtafel.h"
#include "opxmapcomponent.h"
#include "BravikMap.MapElements.h"
#include "BravikMap.MapMath.h"
#include "WachtafelApp.h"
#include "mdlkommunikation.h"
#include "ufrmmain.h"

QString PlainTextOf(QWebEnginePage &page, int ms = 10000); // tst_ufrmmain.cpp

namespace {

using testutil::WaitUntil;

const QString kGong = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/gong.wav");

// Folder of printed PDFs of one CUPS queue (scripts/cups.sh).
QString QueueDir(const QString &queue) { return qEnvironmentVariable("WACHTAFEL_TEST_PDF_DIR") + QLatin1Char('/') + queue; }
QSet<QString> Pdfs(const QString &queue) {
  QSet<QString> files;
  QDirIterator it(QueueDir(queue), {QStringLiteral("*.pdf")}, QDir::Files);
  while (it.hasNext())
    files.insert(it.next());
  return files;
}
QString Run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}
QString PdfText(const QString &file) { return Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")}); }
QString WithoutSpace(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }
// The words of a PDF with their horizontal extent in points (pdftotext -bbox), and the page width.
struct TPdfWord {
  double xMin, xMax;
  QString text;
};
struct TPdfWords {
  double pageWidth = 0;
  QList<TPdfWord> words;
};
TPdfWords PdfWords(const QString &file) {
  const QString xhtml = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
  TPdfWords out;
  static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
  static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
  out.pageWidth = page.match(xhtml).captured(1).toDouble();
  for (auto it = word.globalMatch(xhtml); it.hasNext();) {
    const auto m = it.next();
    out.words << TPdfWord{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)};
  }
  return out;
}
// Pictures in a PDF (pdfimages -list: two heading lines, then one line per picture).
int PdfImageCount(const QString &file) {
  const QStringList lines = Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).split(u'\n', Qt::SkipEmptyParts);
  return std::max(0, int(lines.size()) - 2);
}
// Pages of a PDF as pictures (30 dpi).
QList<QImage> PdfPages(const QString &file) {
  QTemporaryDir dir;
  Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"), file,
                                   dir.filePath(QStringLiteral("s"))});
  QList<QImage> pages;
  QStringList names = QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
  for (const QString &n : names)
    pages << QImage(dir.filePath(n));
  return pages;
}
// Share of pixels that are not white (the map's background is a light grey).
double Ink(const QImage &page) {
  qint64 ink = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 245)
        ++ink;
  return page.isNull() ? 0 : double(ink) / (qint64(page.width()) * page.height());
}
// Pages with a lot of ink: the map picture (text alone covers a few per cent).
int MapPages(const QString &file) {
  int n = 0;
  for (const QImage &p : PdfPages(file))
    n += Ink(p) > 0.2 ? 1 : 0;
  return n;
}

// New PDFs of the queue since `before` (waits for `count` of them, at most `ms`).
QStringList NewPdfs(const QString &queue, const QSet<QString> &before, int count, int ms = 90000) {
  WaitUntil([&] { return (Pdfs(queue) - before).size() >= count; }, ms);
  // A file may still be written: wait until its text can be read.
  QStringList files = (Pdfs(queue) - before).values();
  files.sort();
  for (const QString &f : files)
    WaitUntil([&] { return Run(QStringLiteral("pdfinfo"), {f}).contains(QStringLiteral("Pages:")); }, 20000);
  return files;
}

class AlarmWorkflow : public ::testing::Test {
protected:
  void SetUp() override {
    Platform::SetSoundHook([this](const QString &f) { sounds << f; });
    Platform::SetSpeechHook([this](const QString &t) { spoken << t; });
    Platform::SetOpenHook([this](const QString &t) {
      opened << t;
      return true;
    });
    SetWorkflowObserver([this](const QString &routine, bool neu) {
      calls << routine + (neu ? QStringLiteral("(neu)") : QString());
      if (routine == QLatin1String("checksqleinsatzdaten") && PageBuildRunning())
        nestedChecks++;
    });
    printer1 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER");
    printer2 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER2");
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    id = QStringLiteral("T") + QString::number(qHash(name), 16);
    // The server writes the display option with the dispatch account.
    TOPXDispatchAccount a;
    a.host = install.params.host;
    a.port = install.params.port;
    a.database = install.params.database;
    a.user = install.params.adminUser;
    a.password = install.params.adminPassword;
    a.caFile = install.params.caFile;
    install.server.SetDispatchAccount(a);
    started = true;
  }
  void TearDown() override {
    w = nullptr;
    app.reset();
    // A job still printing would leave its file in a later test's folder.
    if (!printer1.isEmpty())
      WaitUntil([&] { return cupsjobs::AllDone(printer1) && cupsjobs::AllDone(printer2); }, 60000);
    SetWorkflowObserver({});
    Platform::SetSoundHook({});
    Platform::SetSpeechHook({});
    Platform::SetOpenHook({});
    try {
      if (started)
        install.server.ClearAnzeige(id);
    } catch (...) {
    }
  }

  // Starts the display connected to the test server and database, "Anzeige"/"ID" = id, and
  // waits for the first check (the one the database's opening runs).
  ::testing::AssertionResult Start(const QString &ini = QString(), const QString &mainTxt = QString()) {
    if (!install.server.Port()) {
      auto r = install.Start(QStringLiteral("[Anzeige]\nID=%1\n%2").arg(id, ini));
      if (!r)
        return r;
    } else {
      WriteIni(ini);
    }
    testutil::WriteAll(install.dir.File(QStringLiteral("main.txt")),
                       (mainTxt.isEmpty() ? QStringLiteral("<p>Einsatz {EINSATZ}</p><p>{sql}SELECT STICHWORT FROM "
                                                           "EINSAETZE WHERE EINSATZNUMMER=@EINSATZNUMMER@{/sql}</p>")
                                          : mainTxt)
                           .toUtf8());
    calls.clear();
    w = nullptr;
    app.reset();
    // The cases of a test are separate installations as far as alarms go, unless a test restarts
    // the display on purpose.
    if (!bKeepAlarmMemory)
      QFile::remove(install.dir.File(QStringLiteral("LetzterAlarm.json")));
    app = std::make_unique<TWachtafelApp>(install.dir.Path(), nullptr, clock ? *clock : TClock::System());
    w = &app->Window();
    w->ShowMain();
    if (!WaitUntil([&] { return app->database().isOpen() && Count(QStringLiteral("makeanzeige")) > 0; }, 30000))
      return ::testing::AssertionFailure() << "no first check; log:\n" << Log().toStdString();
    return ::testing::AssertionSuccess();
  }
  void WriteIni(const QString &ini) {
    install.dir.WriteIni(QStringLiteral("[Server]\nHost=%1\nPort=%2\n[Datenbank]\nCADatei=%3\n[Anzeige]\nID=%4\n%5")
                             .arg(install.params.host)
                             .arg(install.server.Port())
                             .arg(install.params.caFile, id, ini)
                             .toUtf8());
  }
  int Count(const QString &routine) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(routine); }));
  }
  // Assigns the deployment (or clears it) and tells the display as the server does.
  void Assign(const QString &nr) {
    if (nr.isNull())
      install.server.ClearAnzeige(id);
    else
      install.server.SetAnzeige(id, nr);
  }
  // Sends a message and waits until the display has handled it (one more call of `routine`).
  bool SendAndWait(const QString &message, const QString &routine) {
    const int before = Count(routine);
    install.server.SendMessage(message);
    return WaitUntil([&] { return Count(routine) > before; }, 20000);
  }
  QString Log() const { return QString::fromUtf8(testutil::ReadAll(install.dir.File(QStringLiteral("Monitor.log")))); }
  QString Page() { return PlainTextOf(*w->mainviewer->page()); }
  // The page shows `text`, and a new deployment's map (drawn after the page) is there, too.
  bool PageShows(const QString &text) {
    return WaitUntil([&] { return Page().contains(text) && !app->Workflow().MapWaiting(); }, 20000);
  }
  void CopyGong(const QString &name) { QFile::copy(kGong, install.dir.File(name)); }
  // Deployment 26030, then 26029 inside the print delay; the printouts on the default printer.
  QStringList TwoDeploymentsInsideThePrintDelay() {
    const QSet<QString> before = Pdfs(printer1);
    Assign(QStringLiteral("26030"));
    app->Workflow().OnTimer30();
    Assign(QStringLiteral("26029"));
    app->Workflow().OnTimer30();
    return NewPdfs(printer1, before, 2);
  }
  // Queues the report of the deployment shown and waits until the print queue has handed every
  // job to CUPS (or failed).
  void MakePrintAndWait() {
    app->Workflow().MakePrint();
    EXPECT_TRUE(WaitUntil([&] { return app->Workflow().PrintsIdle(); }, 120000)) << Log().toStdString();
  }

  TConnectedInstall install;
  bool started = false;
  std::unique_ptr<TWachtafelApp> app;
  Tfrmmain *w = nullptr; // the window of app
  QString id, printer1, printer2;
  QStringList sounds, spoken, opened, calls;
  bool bKeepAlarmMemory = false;
  int nestedChecks = 0;
  const TClock *clock = nullptr; // the display's clock when set (screen power, alarm record)
};

bool Near(const TMapPosition &a, double lat, double lon, double eps = 0.001) {
  return std::abs(a.lat - lat) < eps && std::abs(a.lon - lon) < eps;
}

// The alarm from "EINSATZ|NEW": page, map centred with the target, gong by type and keyword,
// speech scheduled, one printout with the map after "Karte"/"Interval"; a switch to a second
// deployment alarms again; "MAP"/"EINSATZ" recentres a moved map without gong or printout.
TEST_F(AlarmWorkflow, NewDeploymentSecondDeploymentAndMapMessage) {
  CopyGong(QStringLiteral("gong.wav"));
  CopyGong(QStringLiteral("gong_Brand_F2 Wohnungsbrand.wav"));
  CopyGong(QStringLiteral("gong_THL.wav"));
  ASSERT_TRUE(Start(QStringLiteral("[Karte]\nInterval=1\n[Drucken]\nAktiv=1\n[TTS]\nAktiv=1\n")));
  // The first screen after connecting is the station's page.
  EXPECT_TRUE(PageShows(QStringLiteral("Einsatz -1")));
  EXPECT_FALSE(w->ShownHtml().contains(QStringLiteral("Verbinde")));
  EXPECT_TRUE(sounds.isEmpty());
  EXPECT_FALSE(w->mappanel->isVisible());

  const QSet<QString> before = Pdfs(printer1);
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige(neu)")));
  EXPECT_EQ(app->einsatznummer, QStringLiteral("26030"));
  EXPECT_TRUE(PageShows(QStringLiteral("Einsatz 26030"))) << Page().toStdString();
  EXPECT_TRUE(Page().contains(QStringLiteral("F2 Wohnungsbrand")));
  EXPECT_TRUE(w->mappanel->isVisible());
  EXPECT_EQ(w->mapMain->width(), w->mappanel->width());
  EXPECT_GT(w->mapMain->height(), w->mappanel->height() / 2);
  EXPECT_TRUE(Near(w->mapMain->TargetPosition(), 50.18012, 8.51047, 1e-9));
  EXPECT_TRUE(Near(w->mapMain->GetMapCenter(), 50.18012, 8.51047));
  EXPECT_EQ(sounds, QStringList{install.dir.File(QStringLiteral("gong_Brand_F2 Wohnungsbrand.wav"))});
  EXPECT_TRUE(app->Workflow().ttstimer->isActive());
  EXPECT_EQ(app->Workflow().ttstimer->interval(), 5000);
  EXPECT_TRUE(app->Workflow().printtimer->isActive());

  // One printout, with the map picture, after the print delay.
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  // The report reaches the printer as text.
  const QString report = PdfText(printed.first());
  EXPECT_TRUE(report.contains(QStringLiteral("Einsatzdepesche"))) << report.toStdString();
  EXPECT_TRUE(WithoutSpace(report).contains(QStringLiteral("Einsatznummer:26030"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("F2 Wohnungsbrand (Brand in Wohnung)")));
  // The appended "anfahrt_26030.bmp": the live map (the demo template has no picture of its own).
  EXPECT_EQ(PdfImageCount(printed.first()), 1);
  EXPECT_FALSE(app->Workflow().printtimer->isActive());

  // A second deployment alarms again.
  Assign(QStringLiteral("26029"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige(neu)")));
  EXPECT_TRUE(PageShows(QStringLiteral("Einsatz 26029")));
  ASSERT_EQ(sounds.size(), 2);
  EXPECT_EQ(sounds.last(), install.dir.File(QStringLiteral("gong_THL.wav")));
  EXPECT_TRUE(Near(w->mapMain->TargetPosition(), 50.2105, 8.5580, 1e-9));
  EXPECT_TRUE(app->Workflow().printtimer->isActive());
  app->Workflow().printtimer->stop();
  app->Workflow().ttstimer->stop();

  // The user drags the map away; the server's map message brings it back, without signals.
  w->mapMain->Translate(QPoint(700, 700));
  ASSERT_FALSE(Near(w->mapMain->GetMapCenter(), 50.2105, 8.5580));
  ASSERT_TRUE(SendAndWait(QStringLiteral("MAP|EINSATZ|26029"), QStringLiteral("makeanzeige")));
  EXPECT_TRUE(Near(w->mapMain->GetMapCenter(), 50.2105, 8.5580));
  EXPECT_EQ(sounds.size(), 2);
  EXPECT_FALSE(app->Workflow().printtimer->isActive());
  EXPECT_FALSE(app->Workflow().ttstimer->isActive());
  // A plain check recentres too.
  w->mapMain->Translate(QPoint(-700, 700));
  app->Workflow().OnTimer30();
  EXPECT_TRUE(Near(w->mapMain->GetMapCenter(), 50.2105, 8.5580));
  EXPECT_EQ(sounds.size(), 2);
}

// The map of a new deployment waits for the page; its tiles are read meanwhile, so its first
// drawing already shows them (not the placeholder, tile by tile afterwards).
TEST_F(AlarmWorkflow, AMapThatWaitedForThePageIsDrawnWithItsTiles) {
  // Tiles missing from the cache go to a closed loopback port (they fail at once).
  ASSERT_TRUE(Start(QStringLiteral("[Karte]\nZoom=16\nOSMDienstAdresse=https://127.0.0.1:9/\n")));
  // Deployment 26030's surroundings in the cache, in one colour.
  const QColor tileColour(0x20, 0xB0, 0x60);
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(tileColour);
  int tx, ty;
  LatLonToTile(50.18012, 8.51047, 16, tx, ty);
  for (int x = tx - 4; x <= tx + 4; ++x)
    for (int y = ty - 4; y <= ty + 4; ++y) {
      const QString file = install.dir.File(QStringLiteral("cache/osm/16/%1/%2.png").arg(x).arg(y));
      QDir().mkpath(QFileInfo(file).absolutePath());
      ASSERT_TRUE(tile.save(file, "PNG")) << file.toStdString();
    }
  // The map elsewhere first.
  Assign(QStringLiteral("26029"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige(neu)")));
  ASSERT_TRUE(PageShows(QStringLiteral("Einsatz 26029")));

  // What the map shows the moment it is drawn after the page. Its wait after the page is
  // stretched here, so that the tiles come in time on a loaded test machine too.
  QObject::connect(w->mainviewer, &QWebEngineView::loadFinished, w, [&] {
    if (app->Workflow().MapWaiting())
      app->Workflow().kartetimer->start(1000);
  });
  QImage first;
  QObject::connect(app->Workflow().kartetimer, &QTimer::timeout, w, [&] {
    if (first.isNull())
      first = w->mapMain->CanvasImage();
  });
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige(neu)")));
  ASSERT_TRUE(PageShows(QStringLiteral("Einsatz 26030")));
  ASSERT_FALSE(first.isNull()) << "the map did not wait for the page";
  // Four points around the middle (the target cross) and away from the scale bar; a hydrant's
  // or a closure's symbol may cover one.
  const int W = first.width(), H = first.height();
  int coloured = 0;
  for (const QPoint p : {QPoint(W / 4, H / 4), QPoint(3 * W / 4, H / 4), QPoint(W / 4, 3 * H / 4 - 20),
                         QPoint(3 * W / 4, 3 * H / 4 - 20)})
    coloured += first.pixelColor(p) == tileColour ? 1 : 0;
  EXPECT_GE(coloured, 3);
}

// What one check makes of the option row and the settings.
TEST_F(AlarmWorkflow, CheckOutcomes) {
  struct Case {
    const char *what;
    const char *ini;
    QString option; // null: no row
    const char *view;
    const char *nr;
    bool alarm, map;
    const char *logLine; // expected once; null: no FEHLER line at all
  } cases[] = {
      {"option row missing", "", QString(), nullptr, "-1", false, false, nullptr},
      {"opened 6 days ago, Dauer 30", "[Anzeige]\nDauer=30\n", QStringLiteral("26001"), nullptr, "-1", false, false, nullptr},
      {"KOORDY 0", "", QStringLiteral("26010"), nullptr, "26010", true, false, nullptr},
      {"map off", "[Karte]\nAktiv=0\n", QStringLiteral("26030"), nullptr, "26030", true, false, nullptr},
      {"info view chosen", "", QStringLiteral("26030"), "Letzte7Einstze1", "26030", true, false, nullptr},
      {"not an integer", "", QStringLiteral("26030 OR 1=1"), nullptr, "-1", false, false,
       "Ungültige Einsatznummer in OPTIONEN EINSATZANZEIGE%1: \"26030 OR 1=1\""},
      // Blanks around a number are trimmed before the integer check (the alarm was lost).
      {"leading blank", "", QStringLiteral(" 26030 "), nullptr, "26030", true, true, nullptr},
      {"line break", "", QStringLiteral("26030\r\nfalsche Zeile"), nullptr, "-1", false, false,
       "Ungültige Einsatznummer in OPTIONEN EINSATZANZEIGE%1: \"26030??falsche Zeile\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sounds.clear();
    Assign(QString());
    ASSERT_TRUE(Start(QString::fromLatin1(c.ini)));
    if (c.view) {
      ASSERT_TRUE(w->ChooseView(QString::fromLatin1(c.view)));
    }
    if (!c.option.isNull())
      Assign(c.option);
    app->Workflow().OnTimer30();
    app->Workflow().OnTimer30(); // a second check with the same value: no second alarm, no second log line
    EXPECT_EQ(app->einsatznummer, QString::fromLatin1(c.nr));
    EXPECT_EQ(sounds.size(), c.alarm ? 1 : 0);
    EXPECT_EQ(app->Workflow().printtimer->isActive(), c.alarm) << "the print timer starts with every alarm";
    EXPECT_EQ(w->mappanel->isVisible(), c.map);
    if (!c.view) {
      EXPECT_TRUE(PageShows(QStringLiteral("Einsatz %1").arg(QString::fromLatin1(c.nr)))) << Page().toStdString();
    }
    if (c.logLine) {
      EXPECT_EQ(Log().count(QString::fromUtf8(c.logLine).arg(id)), 1) << Log().toStdString();
    } else {
      EXPECT_FALSE(Log().contains(QStringLiteral("| FEHLER"))) << Log().toStdString();
    }
    EXPECT_FALSE(Log().contains(QStringLiteral("OR 1=1'"))) << "the value reached a statement";
  }
}

// The gong by type and keyword, type only, the general gong, the system beep.
TEST_F(AlarmWorkflow, GongChoice) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start());
  const QString both = QStringLiteral("gong_Brand_F2 Wohnungsbrand.wav"), type = QStringLiteral("gong_Brand.wav"),
                general = QStringLiteral("gong.wav");
  const struct {
    QStringList files;
    QString played; // empty: the beep
  } cases[] = {
      {{both, type, general}, both},
      {{type, general}, type},
      {{general, QStringLiteral("gong_THL.wav")}, general},
      {{}, QString()},
  };
  for (const auto &c : cases) {
    for (const QString &f : QDir(install.dir.Path()).entryList({QStringLiteral("gong*.wav")}))
      QFile::remove(install.dir.File(f));
    for (const QString &f : c.files)
      CopyGong(f);
    sounds.clear();
    app->Workflow().PlayAlarm();
    EXPECT_EQ(sounds, QStringList{c.played.isEmpty() ? QString() : install.dir.File(c.played)}) << c.files.join(u' ').toStdString();
  }
  EXPECT_TRUE(opened.isEmpty()) << "no program without speech on";
}

// The announcements of one alarm: how many for "TTS"/"Anzahl", and their delays (5 s before the
// first, 30 s between the others when "Interval" is not set), with the deployment's text; the
// alarm program starts first.
TEST_F(AlarmWorkflow, AnnouncementsFollowAnzahlAndInterval) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[TTS]\nAktiv=1\n")));
  const struct {
    int anzahl;
    const char *interval;
    QList<int> delays; // of every announcement
  } cases[] = {
      {1, nullptr, {5000}},
      {2, nullptr, {5000}},
      {3, nullptr, {5000, 30000}},
      {5, nullptr, {5000, 30000, 30000, 30000}},
      {3, "2000", {2000, 2000}},
  };
  for (const auto &c : cases) {
    WriteIni(QStringLiteral("[TTS]\nAktiv=1\nRunProgramm=sh\nAnzahl=%1\n%2")
                 .arg(c.anzahl)
                 .arg(c.interval ? QStringLiteral("Interval=%1\n").arg(QLatin1String(c.interval)) : QString()));
    spoken.clear();
    opened.clear();
    app->Workflow().PlayAlarm();
    EXPECT_EQ(opened, QStringList{QStringLiteral("sh")});
    QList<int> delays;
    while (app->Workflow().ttstimer->isActive() && delays.size() < 10) {
      delays << app->Workflow().ttstimer->interval();
      app->Workflow().OnTTSTimer();
    }
    EXPECT_EQ(delays, c.delays) << c.anzahl;
    ASSERT_EQ(spoken.size(), c.delays.size()) << c.anzahl;
    EXPECT_TRUE(spoken.first().startsWith(QStringLiteral("Brand in Wohnung, Schönberg"))) << spoken.first().toStdString();
  }
  // No deployment any more: the next check stops the announcements.
  app->Workflow().PlayAlarm();
  Assign(QString());
  app->Workflow().OnTimer30();
  EXPECT_FALSE(app->Workflow().ttstimer->isActive());
}

// Printing on request and by setting: the server's print request, "Drucken"/"Aktiv" off,
// "Drucker2" by name in any case and an unknown "Drucker2" on the default printer. The plain-text
// report without map keeps the jobs small, and its text can be read back from the PDF.
TEST_F(AlarmWorkflow, PrintoutsGoToTheConfiguredPrinters) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start());
  app->Workflow().printtimer->stop(); // only the server's requests print here
  const struct {
    const char *what;
    QString ini;
    int onDefault, onSecond;
  } cases[] = {
      {"printing off", QStringLiteral("[Drucken]\nAktiv=0\n"), 0, 0},
      {"default printer", QStringLiteral("[Drucken]\nAktiv=1\n"), 1, 0},
      {"second printer by name", QStringLiteral("[Drucken]\nAktiv=1\nDrucker2=%1\n").arg(printer2.toLower()), 1, 1},
      {"unknown second printer", QStringLiteral("[Drucken]\nAktiv=1\nDrucker2=Drucker im Keller\n"), 2, 0},
  };
  const QString text = QStringLiteral("Vorlage=DEPESCHE_TEXT\nKarte=0\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni(c.ini + text);
    const QSet<QString> before1 = Pdfs(printer1), before2 = Pdfs(printer2);
    ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE") + id, QStringLiteral("MakePrint")));
    // The requests of other displays are not ours.
    install.server.SendMessage(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE") + id + QStringLiteral("x"));
    const QStringList one = NewPdfs(printer1, before1, c.onDefault, c.onDefault ? 90000 : 3000);
    const QStringList two = NewPdfs(printer2, before2, c.onSecond, c.onSecond ? 90000 : 1000);
    EXPECT_EQ(one.size(), c.onDefault);
    EXPECT_EQ(two.size(), c.onSecond);
    for (const QString &f : one + two)
      EXPECT_TRUE(PdfText(f).contains(QStringLiteral("EINSATZDEPESCHE 26030"))) << f.toStdString();
  }
  EXPECT_EQ(Count(QStringLiteral("MakePrint")), 4);
  EXPECT_FALSE(Log().contains(QStringLiteral("Fehler MakePrint"))) << Log().toStdString();
}

// Report templates of their own (removed again): a plain-text report with its line breaking and
// the map section on the next page, and an HTML report whose image never arrives.
class OwnTemplates : public AlarmWorkflow {
protected:
  void TearDown() override {
    if (!names.isEmpty()) {
      QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_templates"));
      for (const QString &n : names)
        testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = '%1'").arg(n));
      testdb::Close(QStringLiteral("alarm_templates"));
    }
    AlarmWorkflow::TearDown();
  }
  QString AddTemplate(const QString &typ, const QString &text) {
    const QString name = QStringLiteral("WT_") + id + QString::number(names.size());
    QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_templates"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(text);
    q.addBindValue(typ);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    names << name;
    return name;
  }
  QStringList names;
};

TEST_F(OwnTemplates, TextReportBreaksLinesAndPutsTheMapOnTheNextPage) {
  const QString first = QString(104, u'a') + QStringLiteral("WEITER");
  const QString last = QStringLiteral("L") + QString(99, u'b') + QStringLiteral("ENDE!");
  const QString name =
      AddTemplate(QStringLiteral("TEXT"), QStringLiteral("Einsatz <%EINSATZNUMMER%>\n") + first + QStringLiteral("\n\n") + last);
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=%1\n[Karte]\nPrintfaktor=30\n").arg(name)));
  ASSERT_TRUE(w->mapMain->isVisible());
  const QSet<QString> before = Pdfs(printer1);
  MakePrintAndWait();
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  const QStringList pages = PdfText(printed.first()).split(u'\f');
  ASSERT_GE(pages.size(), 2);
  const QString page1 = pages[0];
  EXPECT_TRUE(page1.contains(QStringLiteral("Einsatz 26030"))) << page1.toStdString();
  EXPECT_TRUE(page1.contains(QString(104, u'a') + QStringLiteral("\n"))) << page1.toStdString();
  EXPECT_TRUE(page1.contains(QStringLiteral("\nWEITER")));
  EXPECT_TRUE(page1.contains(QStringLiteral("bENDE!"))) << "the last line stays whole";
  EXPECT_TRUE(page1.contains(QStringLiteral("* Kartenausschnitt folgt auf nächster Seite. *")));
  EXPECT_TRUE(pages[1].contains(w->Label2->text())) << pages[1].toStdString();
  EXPECT_GE(MapPages(printed.first()), 1);
}

// A station whose internet is down still gets its printout: an image on a server that never
// answers does not hold it.
TEST_F(OwnTemplates, HtmlReportWithAnImageThatNeverComesStillPrints) {
  QTcpServer silent; // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket *> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
  const QString name = AddTemplate(QStringLiteral("HTML"),
                                   QStringLiteral("<h1>Bericht ohne Internet</h1><img src=\"http://127.0.0.1:%1/karte.png\">")
                                       .arg(silent.serverPort()));
  Assign(QStringLiteral("26010")); // without coordinates: no map
  ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=%1\n").arg(name)));
  const QSet<QString> before = Pdfs(printer1);
  MakePrintAndWait();
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  EXPECT_TRUE(PdfText(printed.first()).contains(QStringLiteral("Bericht ohne Internet")));
  const QList<QImage> pages = PdfPages(printed.first());
  ASSERT_EQ(pages.size(), 1);
  EXPECT_LT(Ink(pages.first()), 0.2) << "map hidden: no map picture";
  EXPECT_TRUE(Log().contains(QStringLiteral("er wird gedruckt, wie er ist"))) << Log().toStdString();
}

// The report fits the page: a monospace line longer than the page, a word longer than a line and
// the appended 620-pixel map picture (of a map wider than that) all stay within the 2 cm margins,
// and nothing of them is lost.
TEST_F(OwnTemplates, HtmlReportFitsThePageWidth) {
  QString line;
  for (int i = 0; i < 8; ++i)
    line += QStringLiteral("Florian Kronberg 1-46-%1 HLF 20 ").arg(i);
  const QString word = QString(160, u'w') + QStringLiteral("WORTENDE");
  const QString name = AddTemplate(QStringLiteral("HTML"), QStringLiteral("<h1>Breitenprobe</h1><pre>%1ZEILENENDE</pre>"
                                                                          "<p>%2</p>")
                                                               .arg(line, word));
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=%1\n[Karte]\nBreite=900\n").arg(name)));
  ASSERT_TRUE(w->mapMain->isVisible());
  ASSERT_GT(w->mapMain->width(), 620);
  const QSet<QString> before = Pdfs(printer1);
  MakePrintAndWait();
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();

  const QString text = WithoutSpace(PdfText(printed.first()));
  EXPECT_TRUE(text.contains(WithoutSpace(line) + QStringLiteral("ZEILENENDE"))) << text.toStdString();
  EXPECT_TRUE(text.contains(word)) << text.toStdString();
  // Every word within the printable width (2 cm = 56.7 pt each side).
  const TPdfWords words = PdfWords(printed.first());
  ASSERT_GT(words.pageWidth, 500);
  ASSERT_FALSE(words.words.isEmpty());
  for (const TPdfWord &wd : words.words) {
    EXPECT_GE(wd.xMin, 56.7 - 1) << wd.text.toStdString();
    EXPECT_LE(wd.xMax, words.pageWidth - 56.7 + 1) << wd.text.toStdString();
  }
  // The pictures too: the margins of every page are white, and the map is printed.
  const QList<QImage> pages = PdfPages(printed.first());
  const int margin = int(18 / 25.4 * 30); // just inside the 2 cm margin, at 30 dpi
  for (int i = 0; i < pages.size(); ++i) {
    const QImage &page = pages[i];
    EXPECT_EQ(Ink(page.copy(page.width() - margin, 0, margin, page.height())), 0.0) << "right margin, page " << i + 1;
    EXPECT_EQ(Ink(page.copy(0, 0, margin, page.height())), 0.0) << "left margin, page " << i + 1;
  }
  EXPECT_GE(MapPages(printed.first()), 1);
}

// "Drucken"/"Anzahl" copies reach CUPS as the job's copies on the default printer, one copy on
// each further printer, for HTML and plain-text reports alike.
TEST_F(AlarmWorkflow, CopiesReachCups) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start());
  app->Workflow().printtimer->stop();
  for (const char *vorlage : {"DEPESCHE", "DEPESCHE_TEXT"}) {
    SCOPED_TRACE(vorlage);
    WriteIni(QStringLiteral("[Drucken]\nAktiv=1\nAnzahl=3\nVorlage=%1\nDrucker2=%2\n").arg(QLatin1String(vorlage), printer2));
    const int last1 = cupsjobs::LastJobId(printer1), last2 = cupsjobs::LastJobId(printer2);
    MakePrintAndWait();
    const QList<cupsjobs::TJob> one = cupsjobs::JobsAfter(printer1, last1), two = cupsjobs::JobsAfter(printer2, last2);
    ASSERT_EQ(one.size(), 1) << Log().toStdString();
    ASSERT_EQ(two.size(), 1);
    EXPECT_EQ(one.first().copies, 3);
    EXPECT_EQ(two.first().copies, 1);
    EXPECT_EQ(one.first().name, QStringLiteral("Einsatzbericht 26030"));
  }
  EXPECT_FALSE(Log().contains(QStringLiteral("Fehler MakePrint"))) << Log().toStdString();
}

// A display restarted during a deployment (a crash, the watchdog, edited settings) shows the
// deployment again at once but neither sounds the gong nor prints a second time; a new deployment
// after that alarms fully.
TEST_F(AlarmWorkflow, RestartDuringADeploymentDoesNotAlarmAgain) {
  const QString ini = QStringLiteral("[Drucken]\nAktiv=1\n[Karte]\nInterval=1\n");
  const int last = cupsjobs::LastJobId(printer1);
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(ini));
  ASSERT_EQ(sounds.size(), 1);
  ASSERT_TRUE(WaitUntil([&] { return cupsjobs::JobsAfter(printer1, last).size() == 1 && app->Workflow().PrintsIdle(); }, 60000))
      << Log().toStdString();
  EXPECT_TRUE(QFile::exists(install.dir.File(QStringLiteral("LetzterAlarm.json"))));

  bKeepAlarmMemory = true;
  w = nullptr;
  app.reset(); // the display ends while the deployment is shown
  ASSERT_TRUE(Start(ini));
  EXPECT_EQ(app->einsatznummer, QStringLiteral("26030"));
  EXPECT_TRUE(PageShows(QStringLiteral("Einsatz 26030"))) << Page().toStdString();
  EXPECT_EQ(sounds.size(), 1) << "no second gong";
  EXPECT_FALSE(app->Workflow().printtimer->isActive()) << "no second printout";
  EXPECT_EQ(Log().count(QStringLiteral("Einsatz 26030 wurde bereits alarmiert")), 1) << Log().toStdString();
  testutil::Spin(2500);
  EXPECT_EQ(cupsjobs::JobsAfter(printer1, last).size(), 1);

  // A new deployment alarms as usual.
  Assign(QStringLiteral("26021"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige")));
  EXPECT_EQ(sounds.size(), 2);
  EXPECT_TRUE(WaitUntil([&] { return cupsjobs::JobsAfter(printer1, last).size() == 2; }, 60000)) << Log().toStdString();
}

// The memory's file is written with the map, after the new page has loaded: a display that ends
// right after the alarm, before its event loop ran again, has still written it.
TEST_F(AlarmWorkflow, AlarmMemoryIsOnDiskWhenTheDisplayEndsRightAfterTheAlarm) {
  ASSERT_TRUE(Start(QString()));
  const QString file = install.dir.File(QStringLiteral("LetzterAlarm.json"));
  EXPECT_FALSE(QFile::exists(file));
  Assign(QStringLiteral("26021"));
  app->Workflow().OnTimer30(); // the check runs through here, the alarm with it
  ASSERT_EQ(sounds.size(), 1);
  bKeepAlarmMemory = true;
  w = nullptr;
  app.reset();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("\"einsatz\": \"26021\"")) << file.toStdString();
}

// With a road network in the installation an alarm puts the way from the station on the map
// (a line in the layer "Route"), its distance and driving time into the page and onto the
// printout (the demo's generated streets; deployment 26021 lies on them).
TEST_F(AlarmWorkflow, RouteOnTheMapThePageAndThePrintout) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/route/strassen.osm"),
                          install.dir.File(QStringLiteral("strassen.osm"))));
  ASSERT_TRUE(Start(QStringLiteral("[Route]\nAktiv=1\nKarte=strassen.osm\nBreite=50.18\nLaenge=8.51\n"
                                   "[Drucken]\nAktiv=1\n[Karte]\nInterval=1\n"),
                    QStringLiteral("<p>Einsatz {EINSATZ}</p><p>Anfahrt {ROUTE_DISTANZ} / {ROUTE_ZEIT}</p>")));
  ASSERT_TRUE(WaitUntil([&] { return app->Workflow().RouteService().Bereit(); }, 60000)) << Log().toStdString();
  const QSet<QString> before = Pdfs(printer1);
  Assign(QStringLiteral("26021"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige")));
  ASSERT_TRUE(WaitUntil([&] { return app->Workflow().Route() != nullptr; }, 30000)) << Log().toStdString();
  const TRoute route = *app->Workflow().Route();
  const QString distanz = RouteDistanzText(route.Distanz), zeit = RouteZeitText(route.Dauer);
  EXPECT_GT(route.Distanz, 1000.0);
  EXPECT_TRUE(PageShows(QStringLiteral("Anfahrt %1 / %2").arg(distanz, zeit))) << Page().toStdString();
  TBravikMapLayer *layer = w->mapMain->getLayer(QStringLiteral("Route"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->CountElements(), 1);

  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  EXPECT_TRUE(PdfText(printed.first()).contains(QStringLiteral("Anfahrt: %1, %2").arg(distanz, zeit)))
      << PdfText(printed.first()).toStdString();

  // Back to idle: the line goes, the page has no route.
  Assign(QString());
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige")));
  EXPECT_EQ(app->Workflow().Route(), nullptr);
  EXPECT_EQ(layer->CountElements(), 0);
}

// A further printer that refuses the job: one "Fehler MakePrint" line that names it; the default
// printer has its copy.
TEST_F(AlarmWorkflow, RefusedJobIsLoggedInGerman) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nDrucker2=%1\n").arg(printer2)));
  app->Workflow().printtimer->stop();
  ASSERT_EQ(QProcess::execute(QStringLiteral("cupsreject"), {printer2}), 0);
  const auto accept = qScopeGuard([&] { QProcess::execute(QStringLiteral("cupsaccept"), {printer2}); });
  const int last1 = cupsjobs::LastJobId(printer1);
  MakePrintAndWait();
  EXPECT_EQ(cupsjobs::JobsAfter(printer1, last1).size(), 1);
  EXPECT_EQ(Log().count(QStringLiteral("Fehler MakePrint: Der Drucker %1 hat den Druckauftrag abgelehnt").arg(printer2)), 1)
      << Log().toStdString();
}

// A slow external section never holds a check: the page is shown at once without it, checks
// that follow run at once (none inside another), and the page gets the section when it arrives.
TEST_F(AlarmWorkflow, ASlowExternalSectionNeverHoldsTheCheck) {
  QTcpServer slow; // answers each request after 1.5 s
  ASSERT_TRUE(slow.listen(QHostAddress::LocalHost));
  QObject::connect(&slow, &QTcpServer::newConnection, [&] {
    QTcpSocket *s = slow.nextPendingConnection();
    QTimer::singleShot(1500, s, [s] {
      s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 6\r\n\r\nextern");
      s->disconnectFromHost();
    });
  });
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QString(), QStringLiteral("<p>Einsatz {EINSATZ} {extern}http://127.0.0.1:%1/teil{/extern}</p>")
                                   .arg(slow.serverPort())));
  EXPECT_EQ(nestedChecks, 0);
  calls.clear();
  for (int ms : {200, 400, 600})
    QTimer::singleShot(ms, w, [this] { app->Workflow().OnTimer30(); });
  QTimer::singleShot(800, w, [this] { install.server.SendMessage(QStringLiteral("MAP|EINSATZ|26030")); });
  app->Workflow().OnTimer30();
  EXPECT_EQ(Count(QStringLiteral("makeanzeige")), 1) << "the check ran through without waiting";
  EXPECT_TRUE(WaitUntil([&] { return Count(QStringLiteral("makeanzeige")) >= 5; }, 20000)) << calls.join(u' ').toStdString();
  EXPECT_EQ(Count(QStringLiteral("checksqleinsatzdaten")), 4) << calls.join(u' ').toStdString();
  EXPECT_EQ(nestedChecks, 0) << calls.join(u' ').toStdString();
  EXPECT_TRUE(PageShows(QStringLiteral("Einsatz 26030 extern")));
  EXPECT_FALSE(Log().contains(QStringLiteral("| FEHLER"))) << Log().toStdString();
}

// The database goes away during a deployment and comes back: the display keeps its page, and
// the page is rebuilt by itself once the link has brought the database back, without a second
// alarm.
TEST_F(AlarmWorkflow, DatabaseStoppedAndStartedAgain) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start());
  ASSERT_EQ(sounds.size(), 1);
  ASSERT_TRUE(PageShows(QStringLiteral("Einsatz 26030")));
  app->Link().connecttimer->setInterval(500);
  // The link comes back at once, before the database: the server's next settings message (here
  // every second) opens it again.
  install.server.SetKonfigInterval(1000);
  ASSERT_TRUE(testdb::StopServer());
  app->Workflow().OnTimer30();
  EXPECT_TRUE(WaitUntil([&] { return !app->database().isOpen(); }, 20000));
  EXPECT_TRUE(Log().contains(QStringLiteral("Fehler checksqleinsatzdaten: "))) << Log().toStdString();
  EXPECT_EQ(app->einsatznummer, QStringLiteral("26030"));
  EXPECT_TRUE(Page().contains(QStringLiteral("Einsatz 26030")));
  const int checks = Count(QStringLiteral("makeanzeige"));
  ASSERT_TRUE(testdb::StartServer());
  EXPECT_TRUE(WaitUntil([&] { return app->database().isOpen() && Count(QStringLiteral("makeanzeige")) > checks; }, 60000))
      << Log().toStdString();
  EXPECT_TRUE(PageShows(QStringLiteral("F2 Wohnungsbrand")));
  EXPECT_TRUE(w->mappanel->isVisible());
  EXPECT_EQ(sounds.size(), 1) << "no second alarm";
}

// The real sound path once, from the display: the alarm's gong through Qt Multimedia and the
// announcement through the speech service, both into the private sound server's null sink.
TEST_F(AlarmWorkflow, GongAndAnnouncementReachTheSoundServer) {
  ServiceEnv("SPEECHD_ADDRESS", "pulse.sh");
  Platform::SetSoundHook({});
  Platform::SetSpeechHook({});
  CopyGong(QStringLiteral("gong.wav"));
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[TTS]\nAktiv=1\n")));
  ASSERT_TRUE(Platform::HasVoice()) << Log().toStdString();
  app->Workflow().ttstimer->stop();
  app->Workflow().printtimer->stop();
  const TLoudness gong = RecordWhile([&] { app->Workflow().PlayAlarm(); }, 3);
  EXPECT_GT(gong.max, 0.1) << "no gong in the recording";
  app->Workflow().ttstimer->stop();
  const TLoudness speech = RecordWhile([&] { app->Workflow().OnTTSTimer(); }, 8);
  EXPECT_GT(speech.max, 0.1) << "no announcement in the recording";
  EXPECT_FALSE(Log().contains(QStringLiteral("| FEHLER"))) << Log().toStdString();
  Platform::DestroyVoice();
}

// A system with C/POSIX regional settings shows German formats.
TEST(RegionalSettings, GermanFormatsOnAPosixLocale) {
  const QLocale before;
  const QString note = TWachtafelApp::UseGermanFormatsOnPosixLocale();
  if (QLocale::system().language() == QLocale::C) {
    EXPECT_FALSE(note.isEmpty());
    EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 13), QStringLiteral("dddd, d. MMMM yyyy")),
              QStringLiteral("Sonntag, 13. Dezember 2026"));
  } else {
    EXPECT_TRUE(note.isEmpty());
  }
  QLocale::setDefault(before);
}


// Watches the UI thread: a timer on it stamps every 50 ms, a thread of its own notes the longest
// silence. A silence of more than 1 s means the UI thread waited for something.
class TUiWatchdog {
public:
  TUiWatchdog() {
    stamp.store(Now());
    QObject::connect(&tick, &QTimer::timeout, [this] { stamp.store(Now()); });
    tick.start(50);
    watcher = std::thread([this] {
      while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const qint64 last = stamp.load(), silent = Now() - last;
        if (silent > longest.load()) {
          longest.store(silent);
          since.store(last);
        }
      }
    });
  }
  ~TUiWatchdog() {
    stop.store(true);
    watcher.join();
  }
  qint64 LongestSilenceMs() const { return longest.load(); }
  // When the longest silence began, as a time of day (to find it in the log).
  QString LongestSilenceFrom() const {
    return QDateTime::currentDateTime().addMSecs(since.load() - Now()).toString(QStringLiteral("hh:mm:ss.zzz"));
  }

private:
  static qint64 Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  QTimer tick;
  std::atomic<qint64> stamp{0}, longest{0}, since{0};
  std::atomic<bool> stop{false};
  std::thread watcher;
};

// A loopback server that accepts connections and never answers.
struct TSilentServer {
  QTcpServer server;
  QList<QTcpSocket *> held;
  TSilentServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] { held << server.nextPendingConnection(); });
  }
  quint16 Port() const { return server.serverPort(); }
};

// Side tasks that hang never hold the alarm: with each fault below, while the first deployment's
// report prints (four printers), a second deployment's gong and page arrive within 3 s, the link
// answers ENQ within 1 s, and the UI thread is never silent for more than 1 s.
TEST_F(AlarmWorkflow, HangingSideTasksNeverHoldTheAlarm) {
  QTemporaryDir slowLp; // an lp that takes longer than its time limit
  testutil::WriteAll(slowLp.filePath(QStringLiteral("lp")), "#!/bin/sh\nsleep 120\n");
  QFile::setPermissions(slowLp.filePath(QStringLiteral("lp")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  TSilentServer silent;
  const QString hangingImage = QStringLiteral("<h1>Bericht</h1><img src=\"http://127.0.0.1:%1/bild.png\">").arg(silent.Port());
  const QString hangingExtern = QStringLiteral("<p>Einsatz {EINSATZ} {extern}http://127.0.0.1:%1/teil{/extern}</p>").arg(silent.Port());
  // A page statement that the first deployment makes slow (far beyond the statement time limit).
  const QString slowStatement = QStringLiteral("<p>Einsatz {EINSATZ}</p><p>{sql}SELECT IF(@EINSATZNUMMER@ = 26030, "
                                               "SLEEP(75), 0) AS X{/sql}</p>");
  const struct {
    const char *what;
    QString cupsServer, path, mainTxt;
    bool htmlWithHangingImage;
    const char *lockedTable; // held under a write lock by another session during the row
    bool slowReport = false; // the report's template has a statement that takes far too long
  } rows[] = {
      {"CUPS socket that never answers", QStringLiteral("127.0.0.1:%1").arg(silent.Port()), QString(), QString(), false, nullptr},
      {"image host hangs while four printers print", QString(), QString(), QString(), true, nullptr},
      {"lp slower than its time limit", QString(), slowLp.path(), QString(), false, nullptr},
      {"{extern} host hangs", QString(), QString(), hangingExtern, false, nullptr},
      {"SELECT SLEEP reaching a page statement", QString(), QString(), slowStatement, false, nullptr},
      {"road closures locked by another session", QString(), QString(), QString(), false, "EREIGNISSE"},
      {"SELECT SLEEP in the report's statement", QString(), QString(), QString(), false, nullptr, true},
  };
  const QByteArray cupsBefore = qgetenv("CUPS_SERVER"), pathBefore = qgetenv("PATH");
  const auto restore = qScopeGuard([&] {
    qputenv("CUPS_SERVER", cupsBefore);
    qputenv("PATH", pathBefore);
  });
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    QString ini = QStringLiteral("[Karte]\nInterval=1\n[Drucken]\nAktiv=1\nDrucker2=%1\nDrucker3=%1\nDrucker4=%1\n").arg(printer2);
    QString templateName = QStringLiteral("DEPESCHE");
    if (row.htmlWithHangingImage || row.slowReport) {
      QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_hang"));
      testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_HAENGT'"));
      QSqlQuery q(db);
      q.prepare(QStringLiteral("INSERT INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES ('WT_HAENGT', ?, ?)"));
      q.addBindValue(row.slowReport ? QStringLiteral("BERICHT <%EINSATZNUMMER%> {sql}SELECT SLEEP(75) AS X{/sql}")
                                    : hangingImage);
      q.addBindValue(row.slowReport ? QStringLiteral("TEXT") : QStringLiteral("HTML"));
      ASSERT_TRUE(q.exec());
      testdb::Close(QStringLiteral("alarm_hang"));
      templateName = QStringLiteral("WT_HAENGT");
    }
    ini += QStringLiteral("Vorlage=%1\n").arg(templateName);
    Assign(QString());
    ASSERT_TRUE(Start(ini, row.mainTxt));
    ASSERT_TRUE(WaitUntil([&] { return app->Workflow().PageBuilderReady(); }, 20000)) << Log().toStdString();
    qputenv("CUPS_SERVER", row.cupsServer.isEmpty() ? cupsBefore : row.cupsServer.toUtf8());
    qputenv("PATH", row.path.isEmpty() ? pathBefore : row.path.toUtf8() + ':' + pathBefore);
    QSqlDatabase locker;
    if (row.lockedTable) {
      locker = testdb::OpenAdmin(QStringLiteral("alarm_lock"));
      testdb::Exec(locker, QStringLiteral("LOCK TABLES %1 WRITE").arg(QString::fromLatin1(row.lockedTable)));
    }
    const auto unlock = qScopeGuard([&] {
      if (!row.lockedTable)
        return;
      QSqlQuery(locker).exec(QStringLiteral("UNLOCK TABLES"));
      locker = QSqlDatabase();
      testdb::Close(QStringLiteral("alarm_lock"));
    });
    TUiWatchdog watchdog;
    sounds.clear();
    Assign(QStringLiteral("26030"));
    ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige(neu)")));
    // The first report is under way (print delay 1 s), and the server asks for one more.
    testutil::Spin(1500);
    install.server.SendMessage(QStringLiteral("EINSATZ|MONITORPRINT|EINSATZANZEIGE") + id);
    testutil::Spin(500);
    Assign(QStringLiteral("26029"));
    install.server.SendMessage(QStringLiteral("EINSATZ|NEW|"));
    EXPECT_TRUE(WaitUntil([&] { return sounds.size() == 2; }, 3000)) << "no gong of the second deployment within 3 s";
    EXPECT_TRUE(WaitUntil([&] { return Page().contains(QStringLiteral("Einsatz 26029")); }, 3000))
        << "no page of the second deployment within 3 s";
    const int acks = install.server.CountReceived(QString(QChar(0x06)));
    install.server.SendEnq();
    EXPECT_TRUE(WaitUntil([&] { return install.server.CountReceived(QString(QChar(0x06))) > acks; }, 1000)) << "no ACK within 1 s";
    testutil::Spin(1000);
    EXPECT_LE(watchdog.LongestSilenceMs(), 1000) << "the UI thread waited from " << watchdog.LongestSilenceFrom().toStdString()
                                                 << "; log:\n" << Log().toStdString();
    qputenv("CUPS_SERVER", cupsBefore);
    qputenv("PATH", pathBefore);
    app->Workflow().Close(); // the jobs still waiting are dropped
    w = nullptr;
    app.reset();
  }
  QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_hang"));
  testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_HAENGT'"));
  testdb::Close(QStringLiteral("alarm_hang"));
}

// Every deployment gets its printout on every printer: two deployments inside the print delay
// (the second restarted the only print timer, the first report was lost), a refusing default
// printer (one guarded block for all printers: the further ones got nothing), CUPS not there
// with a text report, and the display closed during a printout (no partial job, a true log line).
TEST_F(AlarmWorkflow, PrintoutCompleteness) {
  const QString text = QStringLiteral("[Drucken]\nAktiv=1\nVorlage=DEPESCHE_TEXT\nKarte=0\n");
  Assign(QString());
  ASSERT_TRUE(Start(QStringLiteral("[Karte]\nInterval=3\n") + text));
  {
    SCOPED_TRACE("two deployments inside the print delay");
    const QStringList printed = TwoDeploymentsInsideThePrintDelay();
    ASSERT_EQ(printed.size(), 2) << Log().toStdString();
    const QString both = PdfText(printed[0]) + PdfText(printed[1]);
    EXPECT_TRUE(both.contains(QStringLiteral("EINSATZDEPESCHE 26030"))) << both.toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("EINSATZDEPESCHE 26029"))) << both.toStdString();
  }
  {
    SCOPED_TRACE("the default printer refuses");
    WriteIni(text + QStringLiteral("Drucker2=%1\nDrucker3=%2\n").arg(printer2, printer2.toLower()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cupsreject"), {printer1}), 0);
    const auto accept = qScopeGuard([&] { QProcess::execute(QStringLiteral("cupsaccept"), {printer1}); });
    const QSet<QString> before2 = Pdfs(printer2);
    MakePrintAndWait();
    EXPECT_EQ(NewPdfs(printer2, before2, 2).size(), 2);
    EXPECT_EQ(Log().count(QStringLiteral("Fehler MakePrint: Der Drucker %1 hat den Druckauftrag abgelehnt").arg(printer1)), 1)
        << Log().toStdString();
  }
  {
    SCOPED_TRACE("CUPS not there, text report");
    WriteIni(text);
    const QByteArray cups = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "127.0.0.1:1");
    const auto restore = qScopeGuard([&] { qputenv("CUPS_SERVER", cups); });
    const int errors = int(Log().count(QStringLiteral("| FEHLER    | Fehler MakePrint: ")));
    MakePrintAndWait();
    EXPECT_EQ(Log().count(QStringLiteral("| FEHLER    | Fehler MakePrint: Der Druckdienst CUPS (127.0.0.1:1) ist nicht "
                                         "erreichbar")),
              1)
        << Log().toStdString();
    EXPECT_EQ(Log().count(QStringLiteral("| FEHLER    | Fehler MakePrint: ")), errors + 1);
  }
  {
    SCOPED_TRACE("the display closes during a printout");
    TSilentServer silent; // the report's picture never comes: the report stays in the viewer
    QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_close"));
    testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_SCHLIESSEN'"));
    testdb::Exec(db, QStringLiteral("INSERT INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES ('WT_SCHLIESSEN', "
                                    "'<h1>Bericht</h1><img src=\"http://127.0.0.1:%1/bild.png\">', 'HTML')")
                         .arg(silent.Port()));
    testdb::Close(QStringLiteral("alarm_close"));
    WriteIni(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=WT_SCHLIESSEN\n"));
    const int last = cupsjobs::LastJobId(printer1);
    app->Workflow().MakePrint();
    testutil::Spin(1000);
    ASSERT_FALSE(app->Workflow().PrintsIdle());
    w->close();
    EXPECT_TRUE(Log().contains(QStringLiteral("Die Anzeige wird beendet: 1 Bericht(e) nicht gedruckt; davon wurde nichts an "
                                              "CUPS übergeben.")))
        << Log().toStdString();
    testutil::Spin(13000); // past the load cap: nothing comes after the end
    EXPECT_TRUE(cupsjobs::JobsAfter(printer1, last).isEmpty());
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("alarm_close"));
    testdb::Exec(admin, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_SCHLIESSEN'"));
    testdb::Close(QStringLiteral("alarm_close"));
  }
  {
    // The earlier deployment's report ran its "{sql}" blocks with the number shown by then.
    SCOPED_TRACE("a report's statements use its own deployment's number");
    QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_nummer"));
    testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_NUMMER'"));
    testdb::Exec(db, QStringLiteral("INSERT INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES ('WT_NUMMER', 'BERICHT "
                                    "<%EINSATZNUMMER%> {sql}SELECT STICHWORT FROM EINSAETZE WHERE "
                                    "EINSATZNUMMER=@EINSATZNUMMER@{/sql}', 'TEXT')"));
    testdb::Close(QStringLiteral("alarm_nummer"));
    const auto drop = qScopeGuard([] {
      QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("alarm_nummer"));
      testdb::Exec(db, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME = 'WT_NUMMER'"));
      testdb::Close(QStringLiteral("alarm_nummer"));
    });
    Assign(QString());
    ASSERT_TRUE(Start(QStringLiteral("[Karte]\nInterval=3\n[Drucken]\nAktiv=1\nVorlage=WT_NUMMER\nKarte=0\n")));
    const QStringList printed = TwoDeploymentsInsideThePrintDelay();
    ASSERT_EQ(printed.size(), 2) << Log().toStdString();
    for (const QString &f : printed) {
      const QString t = PdfText(f).simplified();
      if (t.contains(QStringLiteral("BERICHT 26030"))) {
        EXPECT_TRUE(t.contains(QStringLiteral("F2 Wohnungsbrand"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("TH1 VU eingeklemmt"))) << t.toStdString();
      } else {
        EXPECT_TRUE(t.contains(QStringLiteral("BERICHT 26029"))) << t.toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("TH1 VU eingeklemmt"))) << t.toStdString();
      }
    }
  }
}

// The printout's map comes from the map control's own visibility flag: with an info view chosen
// during an alarm (the panel hidden) the report keeps its map; no map without coordinates or
// with "Drucken"/"Karte" 0.
TEST_F(AlarmWorkflow, MapOnThePrintout) {
  const struct {
    const char *what;
    const char *drucken, *karte; // further keys of the two sections
    const char *nr;
    const char *view;
    bool map;
  } cases[] = {
      {"standard view", "", "", "26030", nullptr, true},
      {"info view chosen", "", "", "26030", "Letzte7Einstze1", true},
      {"Karte/Aktiv 0", "", "Aktiv=0\n", "26030", nullptr, true},
      {"Drucken/Karte 0", "Karte=0\n", "", "26030", nullptr, false},
      {"no coordinates", "", "", "26010", nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Assign(QString::fromLatin1(c.nr));
    ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=DEPESCHE_TEXT\n%1[Karte]\nPrintfaktor=2\n%2")
                          .arg(QString::fromLatin1(c.drucken), QString::fromLatin1(c.karte))));
    app->Workflow().printtimer->stop();
    if (c.view) {
      ASSERT_TRUE(w->ChooseView(QString::fromLatin1(c.view)));
      app->Workflow().OnTimer30();
      ASSERT_FALSE(w->mappanel->isVisible());
    }
    const QSet<QString> before = Pdfs(printer1);
    MakePrintAndWait();
    const QStringList printed = NewPdfs(printer1, before, 1);
    ASSERT_EQ(printed.size(), 1) << Log().toStdString();
    EXPECT_EQ(PdfImageCount(printed.first()), c.map ? 1 : 0);
  }
}


// The demo's report on one sheet: its template relies on the appended map (it had its own picture
// as well, and both copies were split across page breaks: three pages), and the whole map is on it.
TEST_F(AlarmWorkflow, DemoReportFitsOnePageWithOneWholeMap) {
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start(QStringLiteral("[Drucken]\nAktiv=1\nVorlage=DEPESCHE\n")));
  app->Workflow().printtimer->stop();
  ASSERT_TRUE(w->mapMain->isVisible());
  const QSet<QString> before = Pdfs(printer1);
  MakePrintAndWait();
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  EXPECT_TRUE(::Run(QStringLiteral("pdfinfo"), {printed.first()}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
  const QStringList images = ::Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printed.first()})
                                 .split(u'\n', Qt::SkipEmptyParts)
                                 .mid(2);
  ASSERT_EQ(images.size(), 1) << images.join(u'\n').toStdString();
  // page, num, type, width, height: the picture is the whole map, 620 pixels wide, not cut.
  const QStringList fields = images.first().split(u' ', Qt::SkipEmptyParts);
  ASSERT_GE(fields.size(), 5);
  EXPECT_EQ(fields[3].toInt(), 620);
  EXPECT_EQ(fields[4].toInt(), w->mapMain->height());
}

// The closure layer follows every check while a deployment is shown, but is rebuilt (a full
// redraw of the map on the UI thread) only when the closures in force changed: a closure that
// begins or ends during a deployment is on the map after the next check, an unchanged one keeps
// its elements.
TEST_F(AlarmWorkflow, ClosureLayerFollowsTheChecksAndIsRebuiltOnlyOnAChange) {
  QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("alarm_sperrungen"));
  const auto cleanup = qScopeGuard([&] {
    QSqlQuery(admin).exec(QStringLiteral("DELETE FROM EREIGNISSE WHERE BEZEICHNUNG = 'Testsperrung Einsatz'"));
    testdb::Close(QStringLiteral("alarm_sperrungen"));
  });
  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(Start());
  // The closures are read off the UI thread: each check's layer is there once the reads are done.
  auto check = [&] {
    app->Workflow().OnTimer30();
    ASSERT_TRUE(WaitUntil([&] { return app->Workflow().StationLayersIdle(); }, 20000));
  };
  ASSERT_TRUE(WaitUntil([&] { return app->Workflow().StationLayersIdle(); }, 20000));
  app->Workflow().printtimer->stop();
  app->Workflow().ttstimer->stop();
  TBravikMapLayer *layer = w->mapMain->getLayer(QStringLiteral("Sperrungen"));
  ASSERT_NE(layer, nullptr);
  const qsizetype count = layer->CountElements();
  ASSERT_GT(count, 0);
  auto captions = [&] {
    QStringList out;
    for (TBravikMapElement *e : w->mapMain->getLayer(QStringLiteral("Sperrungen"))->Elemente())
      if (auto *img = dynamic_cast<TBravikMapElement_Image *>(e))
        out << img->Caption();
    return out;
  };

  // A mark on an element: a rebuild would make the element anew from the database.
  auto *first = dynamic_cast<TBravikMapElement_Image *>(layer->Elemente().first());
  ASSERT_NE(first, nullptr);
  first->SetCaption(QStringLiteral("unverändert"));
  check();
  EXPECT_TRUE(captions().contains(QStringLiteral("unverändert"))) << "unchanged closures: the layer is not rebuilt";

  testdb::Exec(admin, QStringLiteral("INSERT INTO EREIGNISSE (BEZEICHNUNG, koordy, koordx, BEGINN, ENDE) VALUES "
                                     "('Testsperrung Einsatz', 50.181, 8.512, NOW() - INTERVAL 1 HOUR, NOW() + INTERVAL 1 HOUR)"));
  check();
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Sperrungen"))->CountElements(), count + 1);
  EXPECT_TRUE(captions().contains(QStringLiteral("Testsperrung Einsatz")));
  EXPECT_FALSE(captions().contains(QStringLiteral("unverändert")));

  // Moved: as many closures as before, but the layer follows.
  testdb::Exec(admin, QStringLiteral("UPDATE EREIGNISSE SET koordx = 8.534 WHERE BEZEICHNUNG = 'Testsperrung Einsatz'"));
  check();
  bool moved = false;
  for (TBravikMapElement *e : w->mapMain->getLayer(QStringLiteral("Sperrungen"))->Elemente())
    if (auto *img = dynamic_cast<TBravikMapElement_Image *>(e); img && img->Caption() == QStringLiteral("Testsperrung Einsatz"))
      moved = std::abs(e->Koordinaten().first().lon - 8.534) < 1e-9;
  EXPECT_TRUE(moved);

  testdb::Exec(admin, QStringLiteral("UPDATE EREIGNISSE SET ENDE = NOW() - INTERVAL 1 MINUTE "
                                     "WHERE BEZEICHNUNG = 'Testsperrung Einsatz'"));
  check();
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Sperrungen"))->CountElements(), count);
  EXPECT_FALSE(captions().contains(QStringLiteral("Testsperrung Einsatz")));

  // A layer emptied from elsewhere is filled again at the next check.
  w->mapMain->getLayer(QStringLiteral("Sperrungen"))->ClearLayer();
  check();
  EXPECT_EQ(w->mapMain->getLayer(QStringLiteral("Sperrungen"))->CountElements(), count);
}

} // namespace

namespace {

using probealarmclient::TAntwort;

// Row count and checksum of every table of the test database.
QStringList DatenbankStand() {
  QSqlDatabase db = testdb::OpenAdmin(QStringLiteral("stand"));
  QStringList tabellen, stand;
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec(QStringLiteral("SHOW TABLES"))) << q.lastError().text().toStdString();
  while (q.next())
    tabellen << q.value(0).toString();
  for (const QString &t : std::as_const(tabellen))
    stand << t + QLatin1Char(' ') + testdb::Scalar(db, QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(t)).toString() +
                 QLatin1Char(' ') + [&] {
                   QSqlQuery c(db);
                   EXPECT_TRUE(c.exec(QStringLiteral("CHECKSUM TABLE `%1`").arg(t))) << c.lastError().text().toStdString();
                   return c.next() ? c.value(1).toString() : QString();
                 }();
  db = QSqlDatabase();
  testdb::Close(QStringLiteral("stand"));
  return stand;
}

// The test alarm through the local channel on the connected display: the banner on the page,
// gong and announcement on the sound server, a printout that says PROBEALARM, a record of it,
// and nothing written to the database. A real "EINSATZ|NEW" during it shows the real deployment
// at once; a test alarm is then refused, through the channel and in the menu.
TEST_F(AlarmWorkflow, TestAlarmThroughTheLocalChannel) {
  ServiceEnv("SPEECHD_ADDRESS", "pulse.sh");
  Platform::SetSoundHook({});
  Platform::SetSpeechHook({});
  CopyGong(QStringLiteral("gong.wav"));
  Assign(QString());
  ASSERT_TRUE(Start(QStringLiteral("[TTS]\nAktiv=1\nInterval=60000\n[Drucken]\nAktiv=1\nVorlage=DEPESCHE_TEXT\nKarte=0\n"
                                   "[Karte]\nInterval=1\n")));
  const auto voice = qScopeGuard([] { Platform::DestroyVoice(); });
  ASSERT_TRUE(Platform::HasVoice()) << Log().toStdString();
  ASSERT_NE(app->ProbealarmServer(), nullptr) << Log().toStdString();
  const QStringList vorher = DatenbankStand();
  const QSet<QString> before = Pdfs(printer1);

  TAntwort ja;
  const TLoudness gong = RecordWhile([&] { ja = probealarmclient::Senden(app->ProbealarmServer()->Pfad()); }, 3);
  EXPECT_EQ(ja.rc, 0) << ja.meldung.toStdString();
  EXPECT_GT(gong.max, 0.1) << "no gong in the recording";
  EXPECT_TRUE(app->Workflow().ProbealarmLaeuft());
  EXPECT_TRUE(PageShows(QStringLiteral("PROBEALARM – KEIN EINSATZ"))) << Page().toStdString();
  const TLoudness ansage = RecordWhile([&] { app->Workflow().OnTTSTimer(); }, 8);
  EXPECT_GT(ansage.max, 0.1) << "no announcement in the recording";
  const QStringList printed = NewPdfs(printer1, before, 1);
  ASSERT_EQ(printed.size(), 1) << Log().toStdString();
  EXPECT_TRUE(PdfText(printed.first()).contains(QStringLiteral("PROBEALARM"))) << PdfText(printed.first()).toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !app->Aufzeichnung().Letzte().first().Offen; }, 20000))
      << TAlarmAufzeichnung::LogZeile(app->Aufzeichnung().Letzte().first()).toStdString();
  const QString zeile = TAlarmAufzeichnung::LogZeile(app->Aufzeichnung().Letzte().first());
  EXPECT_TRUE(zeile.startsWith(QStringLiteral("Probealarm "))) << zeile.toStdString();
  for (const QString &schritt : {QStringLiteral("Gong gong.wav"), QStringLiteral("Seite"), QStringLiteral("Ansage 1"),
                                 QStringLiteral("Druck %1 angenommen (Auftrag %1-").arg(printer1)})
    EXPECT_TRUE(zeile.contains(schritt)) << zeile.toStdString();
  EXPECT_TRUE(Log().contains(zeile)) << "the record's line is in the log";
  EXPECT_EQ(DatenbankStand(), vorher) << "the test alarm writes nothing";

  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige")));
  EXPECT_FALSE(app->Workflow().ProbealarmLaeuft());
  // The test alarm may have shown this deployment too: the banner going is what counts.
  EXPECT_TRUE(WaitUntil([&] {
    const QString page = Page();
    return page.contains(QStringLiteral("Einsatz 26030")) && !page.contains(QStringLiteral("PROBEALARM"));
  }, 20000)) << Page().toStdString();
  const TAntwort nein = probealarmclient::Senden(app->ProbealarmServer()->Pfad());
  EXPECT_EQ(nein.rc, 1);
  EXPECT_TRUE(nein.meldung.endsWith(QStringLiteral("Ein Einsatz wird angezeigt."))) << nein.meldung.toStdString();
  ASSERT_TRUE(w->ChooseView(QStringLiteral("Probealarm1")));
  ASSERT_NE(w->noticelabel, nullptr);
  EXPECT_TRUE(w->noticelabel->isVisible());
  EXPECT_TRUE(w->noticelabel->text().contains(QStringLiteral("Ein Einsatz wird angezeigt."))) << w->noticelabel->text().toStdString();
  EXPECT_FALSE(app->Workflow().ProbealarmLaeuft());
}

// Another user of the machine cannot reach the running display's channel: the socket is its
// user's alone (mode 0600), and a client running under a uid that belongs to no user is refused
// by the operating system.
TEST_F(AlarmWorkflow, AnotherUserCannotTriggerATestAlarm) {
  Assign(QString());
  ASSERT_TRUE(Start());
  ASSERT_NE(app->ProbealarmServer(), nullptr) << Log().toStdString();
  const QString pfad = app->ProbealarmServer()->Pfad();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pfad).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a client under another uid; the socket's mode is checked above";
  // The system's Python: a per-user one (pyenv) is not reachable for the other uid.
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
    GTEST_SKIP() << "setpriv (util-linux) or /usr/bin/python3 is not installed";
  // The socket's folder opened up, so that only the socket's own mode keeps the other uid out.
  ::chmod(QFile::encodeName(QFileInfo(pfad).absolutePath()).constData(), 0755);
  const QString client = probealarmclient::PythonClient();
  QProcess p;
  p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                                      QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), client, pfad});
  ASSERT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed(), QStringLiteral("CONNECT 13"))
      << "EACCES";
  testutil::Spin(300);
  EXPECT_FALSE(app->Workflow().ProbealarmLaeuft());
}

// A channel another display already answers on stays with it: this display says so in a FEHLER
// line and runs on; its menu entry still starts the test alarm.
TEST_F(AlarmWorkflow, TakenChannelIsAFehlerLineAndTheMenuStillWorks) {
  TProbealarmServer andere(ProbealarmSocketPfad(install.dir.Path()));
  QString fehler;
  ASSERT_TRUE(andere.Starten(fehler)) << fehler.toStdString();
  Assign(QString());
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Log().contains(QStringLiteral("| FEHLER    | Probealarm: Der lokale Kanal für \"wachtafel --probealarm\" "
                                            "konnte nicht geöffnet werden: ")))
      << Log().toStdString();
  ASSERT_TRUE(w->ChooseView(QStringLiteral("Probealarm1")));
  EXPECT_TRUE(app->Workflow().ProbealarmLaeuft());
  EXPECT_TRUE(PageShows(QStringLiteral("PROBEALARM – KEIN EINSATZ"))) << Page().toStdString();
}

// Screen power with the display, through a stand-in `cec-client` on PATH (the test machine has
// no HDMI-CEC adapter): it records what it is told and answers "pow" as the real tool does. At
// 23:30 on the display's clock, inside the idle hours, the screen is off and the screen-saver
// key presses rest; an alarm wakes it, it stays on while the deployment is shown, and the idle
// page lets it rest again. "Letzte Alarme" shows the alarm with the screen's confirmation.
TEST_F(AlarmWorkflow, AnAlarmInIdleHoursWakesTheScreen) {
  QTemporaryDir bin;
  testutil::WriteAll(bin.filePath(QStringLiteral("cec-client")),
                     "#!/bin/sh\n"
                     "D=$(dirname \"$0\")\n"
                     "if [ \"$1\" = -l ]; then echo 'Found devices: 1'; echo 'com port: /dev/cec0'; exit 0; fi\n"
                     "while read -r cmd addr; do\n"
                     "  case \"$cmd\" in\n"
                     "    on) echo on > \"$D/zustand\" ;;\n"
                     "    standby) echo standby > \"$D/zustand\" ;;\n"
                     "    pow) echo \"power status: $(cat \"$D/zustand\")\" ;;\n"
                     "  esac\n"
                     "done\n");
  QFile::setPermissions(bin.filePath(QStringLiteral("cec-client")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  testutil::WriteAll(bin.filePath(QStringLiteral("zustand")), "on\n");
  const QByteArray altPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ':' + altPath);
  const auto path = qScopeGuard([&] { qputenv("PATH", altPath); });
  const auto zustand = [&] { return testutil::ReadAll(bin.filePath(QStringLiteral("zustand"))).trimmed(); };
  TManualClock uhr(QDateTime(QDate(2026, 3, 7), QTime(23, 30)));
  clock = &uhr;

  Assign(QString());
  ASSERT_TRUE(Start(QStringLiteral("[Screensaver]\nSupress=1\n[Bildschirm]\nWege=cec\nAus=23:00\nAn=06:00\nNachlauf=0\n"
                                   "Bestaetigung=1\n")));
  // The tool writes its state before it ends; the display knows it once the tool has ended.
  ASSERT_TRUE(WaitUntil([&] { return zustand() == "standby" && w->keepAwakePaused(); }, 20000)) << Log().toStdString();
  const int presses = Platform::NumLockPressCount();
  w->OnTastenTimer();
  EXPECT_EQ(Platform::NumLockPressCount(), presses) << "no key press wakes the switched-off screen";

  Assign(QStringLiteral("26030"));
  ASSERT_TRUE(SendAndWait(QStringLiteral("EINSATZ|NEW|"), QStringLiteral("makeanzeige")));
  ASSERT_TRUE(WaitUntil([&] { return zustand() == "on" && !w->keepAwakePaused(); }, 20000)) << Log().toStdString();
  w->OnTastenTimer();
  EXPECT_EQ(Platform::NumLockPressCount(), presses + 1) << "the screen saver is kept away again";
  ASSERT_TRUE(WaitUntil([&] {
    return TAlarmAufzeichnung::LogZeile(app->Aufzeichnung().Letzte().first()).contains(QStringLiteral("Bildschirm an (HDMI-CEC)"));
  }, 20000)) << TAlarmAufzeichnung::LogZeile(app->Aufzeichnung().Letzte().first()).toStdString();
  uhr.Advance(20 * 60);
  app->BildschirmStrom().Takt();
  testutil::Spin(500);
  EXPECT_EQ(zustand(), "on") << "on while the deployment is shown";
  ASSERT_TRUE(w->ChooseView(QStringLiteral("LetzteAlarme1")));
  ASSERT_NE(w->noticelabel, nullptr);
  EXPECT_TRUE(w->noticelabel->isVisible());
  EXPECT_TRUE(w->noticelabel->text().contains(QStringLiteral("26030")));
  EXPECT_TRUE(w->noticelabel->text().contains(QStringLiteral("Bildschirm an (HDMI-CEC)")));
  EXPECT_EQ(w->noticetimer->interval(), TWachtafelApp::HinweisSekunden * 1000) << "the list closes itself";

  Assign(QString());
  ASSERT_TRUE(SendAndWait(QStringLiteral("UPDATE|ANZEIGE|"), QStringLiteral("makeanzeige")));
  EXPECT_TRUE(WaitUntil([&] { return zustand() == "standby" && w->keepAwakePaused(); }, 20000)) << Log().toStdString();
}

} // namespace
