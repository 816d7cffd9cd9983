// The workflow's rules without a window or a viewer: a stand-in screen that records what the
// workflow shows, the real map control, the test database (the option row written by the
// dispatch account), sound through the platform hook.
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "AlarmAufzeichnung.h"
#include "Bildschirmstrom.h"
#include "IAlarmScreen.h"
#include "PlatformAlarm.h"
#include "PlatformServices.h"
#include "Probealarm.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "WachtafelContext.h"
#include "mdldruck.h"
#include "mdlwachtafel.h"
#include "opxmapcomponent.h"

namespace {

class TStandInScreen : public IAlarmScreen {
public:
  QString PageName() const override { return page; }
  void ShowPage(const QString &html) override {
    shown << html;
    if (onShow)
      onShow();
  }
  TBravikMap *MapControl() override { return &map; }
  void SetMapPanelShown(bool shown) override { panel = shown; }
  bool MapPanelShown() const override { return panel; }
  QString MapCaption() const override { return QStringLiteral("© Test"); }
  void LoadPrintPage(const QString &, const QImage &) override {}
  QWebEnginePage *PrintViewerPage() override { return nullptr; }
  void SetStatus(const QString &text) override { status = text; }

  QString page;
  QStringList shown;
  std::function<void()> onShow; // the viewer's "loaded", when a test needs it
  bool panel = false;
  QString status;
  TBravikMap map;
};

class AlarmRules : public ::testing::Test {
protected:
  void SetUp() override {
    Platform::SetSoundHook([this](const QString &f) { sounds << f; });
    admin = testdb::OpenAdmin(QStringLiteral("alarmrules"));
  }
  void TearDown() override {
    SetWorkflowObserver({});
    Platform::SetSoundHook({});
    testdb::Exec(admin, QStringLiteral("DELETE FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGEREGELN'"));
    admin = QSqlDatabase();
    testdb::Close(QStringLiteral("alarmrules"));
  }
  // The option row of this display (null: no row).
  void Assign(const QString &wert) {
    testdb::Exec(admin, QStringLiteral("DELETE FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGEREGELN'"));
    if (!wert.isNull()) {
      QString quoted = wert;
      quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
      testdb::Exec(admin, QStringLiteral("INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGEREGELN', '%1')").arg(quoted));
    }
  }
  // A workflow on the stand-in screen with "Anzeige"/"ID" REGELN and `ini`.
  void Make(const QString &ini) {
    ctx = std::make_unique<TTestContext>(("[Anzeige]\nID=REGELN\n" + ini).toUtf8());
    screen.page = ctx->InstallDir() + QStringLiteral("main.txt");
    ctx->WriteFile(QStringLiteral("main.txt"), "<p>Einsatz {EINSATZ}</p>");
    flow = std::make_unique<TAlarmWorkflow>(*ctx, screen);
    flow->Start();
  }
  int LogCount(const QString &text) const { return int(ctx->LogTexts().filter(text).size()); }

  QSqlDatabase admin;
  QStringList sounds;
  TStandInScreen screen;
  std::unique_ptr<TTestContext> ctx;
  std::unique_ptr<TAlarmWorkflow> flow;
};

// What one check (and the same check again) makes of the option row and the settings.
TEST_F(AlarmRules, CheckOutcomes) {
  struct Case {
    const char *what;
    const char *ini;
    QString option;
    const char *page; // null: the standard view
    const char *nr;
    bool alarm, panel, mapControl;
    const char *log; // expected once; null: no FEHLER line
  } cases[] = {
      {"new deployment", "", QStringLiteral("26030"), nullptr, "26030", true, true, true, nullptr},
      {"blanks around the number", "", QStringLiteral(" 26030\t"), nullptr, "26030", true, true, true, nullptr},
      {"no integer", "", QStringLiteral("26030 OR 1=1"), nullptr, "-1", false, false, false,
       "Ungültige Einsatznummer in OPTIONEN EINSATZANZEIGEREGELN: \"26030 OR 1=1\""},
      {"too large for an int", "", QStringLiteral("99999999999"), nullptr, "-1", false, false, false,
       "Ungültige Einsatznummer in OPTIONEN EINSATZANZEIGEREGELN: \"99999999999\""},
      {"no row", "", QString(), nullptr, "-1", false, false, false, nullptr},
      {"Dauer expired", "[Anzeige]\nDauer=30\n", QStringLiteral("26001"), nullptr, "-1", false, false, false, nullptr},
      {"no coordinates", "", QStringLiteral("26010"), nullptr, "26010", true, false, false, nullptr},
      {"map off", "[Karte]\nAktiv=0\n", QStringLiteral("26030"), nullptr, "26030", true, false, true, nullptr},
      // The info view hides the panel, not the map control: the report keeps its map.
      {"info view", "", QStringLiteral("26030"), "res_letzteeinsaetze", "26030", true, false, true, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sounds.clear();
    Assign(c.option);
    Make(QString::fromLatin1(c.ini));
    if (c.page)
      screen.page = QString::fromLatin1(c.page);
    flow->checksqleinsatzdaten();
    flow->checksqleinsatzdaten(); // the same again: no second alarm, no second log line
    EXPECT_EQ(ctx->einsatznummer, QString::fromLatin1(c.nr));
    EXPECT_EQ(sounds.size(), c.alarm ? 1 : 0);
    EXPECT_EQ(flow->printtimer->isActive(), c.alarm);
    EXPECT_EQ(screen.panel, c.panel);
    EXPECT_EQ(!screen.map.isHidden(), c.mapControl);
    if (!c.page) {
      ASSERT_FALSE(screen.shown.isEmpty());
      EXPECT_TRUE(screen.shown.last().contains(QStringLiteral("Einsatz %1").arg(QString::fromLatin1(c.nr))))
          << screen.shown.last().toStdString();
    }
    if (c.log)
      EXPECT_EQ(LogCount(QString::fromUtf8(c.log)), 1) << ctx->LogTexts().join(u'\n').toStdString();
    else
      EXPECT_TRUE(ctx->LogTexts().filter(QStringLiteral("FEHLER")).isEmpty()) << ctx->LogTexts().join(u'\n').toStdString();
    flow.reset();
  }
}

// A second deployment alarms again; the first one's print delay keeps running for it (each
// deployment gets its report), and a check asked for inside a check runs once after it.
TEST_F(AlarmRules, SecondDeploymentAndChecksInsideACheck) {
  Assign(QStringLiteral("26030"));
  Make(QStringLiteral("[Karte]\nInterval=60\n"));
  flow->checksqleinsatzdaten();
  ASSERT_EQ(sounds.size(), 1);
  Assign(QStringLiteral("26029"));
  int depth = 0, deepest = 0, checks = 0;
  SetWorkflowObserver([&](const QString &routine, bool) {
    if (routine != QLatin1String("checksqleinsatzdaten"))
      return;
    ++checks;
    ++depth;
    deepest = std::max(deepest, depth);
    if (checks == 1) {
      flow->checksqleinsatzdaten(); // asked for while the check runs
      flow->checksqleinsatzdaten();
      flow->makeanzeige(false);
    }
    --depth;
  });
  flow->checksqleinsatzdaten();
  EXPECT_EQ(checks, 2) << "requests during a check give one check after it";
  EXPECT_EQ(deepest, 1) << "never one check inside another";
  EXPECT_EQ(sounds.size(), 2);
  EXPECT_EQ(ctx->einsatznummer, QStringLiteral("26029"));
  EXPECT_TRUE(flow->printtimer->isActive());
  // The first deployment's delay still runs beside the second one's.
  const QList<QTimer *> timers = flow->findChildren<QTimer *>();
  EXPECT_EQ(std::count_if(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive() && t->isSingleShot(); }),
            2);
}

// The closure layer follows every check while a deployment is shown (a closure that begins during
// the deployment appears at the next check).
TEST_F(AlarmRules, ClosuresFollowEveryCheck) {
  Assign(QStringLiteral("26030"));
  Make(QStringLiteral("[Monitor]\nQuick=1\n"));
  flow->checksqleinsatzdaten();
  ASSERT_TRUE(screen.panel);
  TBravikMapLayer *layer = screen.map.getLayer(QStringLiteral("Sperrungen"));
  ASSERT_NE(layer, nullptr);
  const int before = layer->CountElements();
  testdb::Exec(admin, QStringLiteral("INSERT INTO EREIGNISSE (BEZEICHNUNG, BEGINN, ENDE, koordx, koordy) VALUES "
                                     "('Vollsperrung Regeltest', NOW() - INTERVAL 1 MINUTE, NOW() + INTERVAL 1 HOUR, "
                                     "8.51, 50.18)"));
  const auto cleanup = qScopeGuard([&] {
    testdb::Exec(admin, QStringLiteral("DELETE FROM EREIGNISSE WHERE BEZEICHNUNG = 'Vollsperrung Regeltest'"));
  });
  flow->checksqleinsatzdaten();
  EXPECT_EQ(screen.map.getLayer(QStringLiteral("Sperrungen"))->CountElements(), before + 1);
}

// The test alarm on the stand-in screen. Three deployments newer than the demo data: the newest
// without coordinates, the next with coordinates that are no numbers, then 26901 at 50.1/8.6.
class TestAlarm : public AlarmRules {
protected:
  void SetUp() override {
    AlarmRules::SetUp();
    Platform::SetSpeechHook([this](const QString &t) { spoken << t; });
    Platform::SetOpenHook([this](const QString &t) {
      started << t;
      return true;
    });
    Assign(QString());
    RemoveRows();
    testdb::Exec(admin, QStringLiteral("INSERT INTO EINSAETZE (EINSATZNUMMER, EROEFF, KOORDX, KOORDY, EINSATZART, STICHWORT) "
                                       "VALUES (26901, NOW() + INTERVAL 1 DAY, '8.6', '50.1', 'Brand', 'B2'), "
                                       "(26902, NOW() + INTERVAL 3 DAY, NULL, NULL, 'Brand', 'B1'), "
                                       "(26903, NOW() + INTERVAL 2 DAY, 'x', 'y', 'Brand', 'B1')"));
  }
  void TearDown() override {
    flow.reset();
    RemoveRows();
    Platform::SetSpeechHook({});
    Platform::SetOpenHook({});
    AlarmRules::TearDown();
  }
  void RemoveRows() { testdb::Exec(admin, QStringLiteral("DELETE FROM EINSAETZE WHERE EINSATZNUMMER IN (26901, 26902, 26903)")); }
  static bool Banner(const QString &html) { return html.contains(QString::fromUtf8(ProbealarmKennung)); }

  QStringList spoken, started;
};

const char *const kProbeIni = "[TTS]\nAktiv=1\nInterval=1000\nAnzahl=1\nRunProgramm=/bin/true\n"
                              "[Drucken]\nAktiv=1\nVorlage=DEPESCHE_TEXT\n[Karte]\nInterval=20\n";

// What a test alarm shows and sounds, by the data it finds and its settings; it never starts the
// external program (that may call out the crew) and never counts as a real alarm.
TEST_F(TestAlarm, ChainByDataAndSettings) {
  const struct Case {
    const char *what;
    const char *ini;
    bool keineEinsaetze; // EINSAETZE empty
    const char *nr;
    double lat, lon;
    bool gong, ansage, druck;
    const char *log;
  } cases[] = {
      {"the newest deployment with coordinates", "", false, "26901", 50.1, 8.6, true, true, true, "Probealarm mit Einsatz 26901"},
      {"no deployment: the sample at the station", "[Route]\nBreite=50.2\nLaenge=8.7\n", true, "0", 50.2, 8.7, true, true,
       true, "Probealarm mit dem Beispiel-Einsatz"},
      {"gong, announcement and printout switched off", "[Probealarm]\nGong=0\nAnsage=0\nDrucken=0\n", false, "26901", 50.1,
       8.6, false, false, false, "Probealarm mit Einsatz 26901"},
  };
  const QString db = testdb::FromEnv().database;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sounds.clear();
    spoken.clear();
    Make(QString::fromLatin1(kProbeIni) + QString::fromLatin1(c.ini));
    if (c.keineEinsaetze) {
      ASSERT_TRUE(testdb::AdminSql(QStringLiteral("RENAME TABLE %1.EINSAETZE TO %1.EINSAETZE_PROBE; CREATE TABLE "
                                                  "%1.EINSAETZE LIKE %1.EINSAETZE_PROBE;")
                                       .arg(db)));
    }
    const auto restore = qScopeGuard([&] {
      if (c.keineEinsaetze)
        testdb::AdminSql(QStringLiteral("DROP TABLE %1.EINSAETZE; RENAME TABLE %1.EINSAETZE_PROBE TO %1.EINSAETZE;").arg(db));
    });
    EXPECT_EQ(flow->Probealarm(), QString());
    EXPECT_TRUE(flow->ProbealarmLaeuft());
    EXPECT_EQ(ctx->einsatznummer, QString::fromLatin1(c.nr));
    ASSERT_FALSE(screen.shown.isEmpty());
    EXPECT_TRUE(Banner(screen.shown.last())) << screen.shown.last().toStdString();
    EXPECT_TRUE(screen.shown.last().contains(QStringLiteral("Einsatz %1").arg(QString::fromLatin1(c.nr))));
    EXPECT_TRUE(screen.panel);
    EXPECT_NEAR(screen.map.TargetPosition().lat, c.lat, 1e-9);
    EXPECT_NEAR(screen.map.TargetPosition().lon, c.lon, 1e-9);
    EXPECT_EQ(sounds.size(), c.gong ? 1 : 0);
    EXPECT_EQ(flow->ttstimer->isActive(), c.ansage);
    if (c.ansage) {
      flow->OnTTSTimer();
      ASSERT_EQ(spoken.size(), 1) << ctx->LogTexts().join(u'\n').toStdString();
      EXPECT_TRUE(spoken.first().startsWith(QStringLiteral("Probealarm. Kein Einsatz."))) << spoken.first().toStdString();
    }
    EXPECT_EQ(flow->probeprinttimer->isActive(), c.druck);
    if (c.druck) {
      EXPECT_EQ(flow->probeprinttimer->interval(), 20000) << "the print delay";
    }
    EXPECT_EQ(flow->probetimer->interval(), 120000) << "\"Probealarm\"/\"Dauer\" by default";
    EXPECT_FALSE(flow->printtimer->isActive()) << "no deployment's print delay";
    EXPECT_TRUE(started.isEmpty());
    if (c.keineEinsaetze) {
      // The sample has no row for the report: its own sheet reaches CUPS.
      flow->probeprinttimer->start(0);
      ASSERT_TRUE(testutil::WaitUntil([&] { return LogCount(QStringLiteral("Bericht an ")) == 1 && flow->PrintsIdle(); }, 30000))
          << ctx->LogTexts().join(u'\n').toStdString();
    }
    EXPECT_EQ(LogCount(QString::fromLatin1(c.log)), 1) << ctx->LogTexts().join(u'\n').toStdString();
    EXPECT_TRUE(ctx->LogTexts().filter(QStringLiteral("FEHLER")).isEmpty()) << ctx->LogTexts().join(u'\n').toStdString();
    flow.reset();
  }
}

// A check that finds no deployment leaves the test alarm on the screen; one that finds a
// deployment ends it at once (banner, timers and announcements gone) and alarms in full, even for
// the test alarm's own deployment, which the test alarm did not mark as alarmed.
TEST_F(TestAlarm, ARealDeploymentWinsACheckWithoutOneDoesNot) {
  Make(QString::fromLatin1(kProbeIni));
  ASSERT_EQ(flow->Probealarm(), QString());
  EXPECT_EQ(flow->Probealarm(), QStringLiteral("Ein Probealarm läuft bereits."));
  const qsizetype pages = screen.shown.size();
  flow->checksqleinsatzdaten();
  flow->makeanzeige(false);
  EXPECT_TRUE(flow->ProbealarmLaeuft());
  EXPECT_TRUE(flow->ttstimer->isActive());
  EXPECT_TRUE(flow->probeprinttimer->isActive());
  EXPECT_EQ(ctx->einsatznummer, QStringLiteral("26901"));
  EXPECT_TRUE(screen.panel);
  EXPECT_EQ(screen.shown.size(), pages) << "the test alarm's page stays";

  Assign(QStringLiteral("26901"));
  flow->checksqleinsatzdaten();
  EXPECT_FALSE(flow->ProbealarmLaeuft());
  EXPECT_FALSE(flow->probetimer->isActive());
  EXPECT_FALSE(flow->probeprinttimer->isActive());
  EXPECT_EQ(ctx->einsatznummer, QStringLiteral("26901"));
  EXPECT_EQ(sounds.size(), 2) << "the real alarm has its own gong";
  EXPECT_TRUE(flow->printtimer->isActive());
  ASSERT_FALSE(screen.shown.isEmpty());
  EXPECT_FALSE(Banner(screen.shown.last()));
  EXPECT_EQ(LogCount(QStringLiteral("wurde bereits alarmiert")), 0);
  EXPECT_EQ(flow->Probealarm(), QStringLiteral("Ein Einsatz wird angezeigt."));
}

// A way that does at once what it is told and remembers it.
struct TMerkWeg : TBildschirmWeg {
  bool an = true;
  QStringList befehle;
  QString Name() const override { return QStringLiteral("Test"); }
  void Verfuegbar(std::function<void(bool, const QString &)> f) override { f(true, QString()); }
  void Setze(bool ein, std::function<void(bool, const QString &)> f) override {
    befehle << (ein ? QStringLiteral("an") : QStringLiteral("aus"));
    an = ein;
    f(true, QString());
  }
  void Lese(std::function<void(std::optional<bool>)> f) override { f(an); }
};

// A test alarm at 23:30, inside the idle hours, wakes the screen; after "Dauer" the idle page
// is back without banner or map and the screen rests again. The record holds the test alarm.
// Screen power on the settings of `ini` at 23:30, inside the idle hours "Aus=23:00", "An=06:00",
// through a way that remembers what it was told; off after the start.
struct TNachtStrom {
  explicit TNachtStrom(TMonitorSettings &ini) : strom(ini, clock) {
    auto weg = std::make_unique<TMerkWeg>();
    w = weg.get();
    std::vector<std::unique_ptr<TBildschirmWeg>> wege;
    wege.push_back(std::move(weg));
    strom.SetzeWege(std::move(wege));
    strom.Starten();
  }
  TManualClock clock{QDateTime(QDate(2026, 3, 7), QTime(23, 30))};
  TBildschirmStrom strom;
  TMerkWeg *w = nullptr;
};
const char *const kNacht = "[Bildschirm]\nAus=23:00\nAn=06:00\nNachlauf=0\nBestaetigung=1\n";

TEST_F(TestAlarm, EndsAfterItsTimeAndTheScreenRestsAgain) {
  Make(QStringLiteral("[Probealarm]\nDauer=10\n") + QString::fromLatin1(kNacht));
  TNachtStrom nacht(ctx->ini());
  TBildschirmStrom &strom = nacht.strom;
  TMerkWeg *w = nacht.w;
  const TManualClock &clock = nacht.clock;
  ASSERT_FALSE(w->an) << "idle hours";
  TAlarmAufzeichnung rec(clock);
  QObject::connect(&strom, &TBildschirmStrom::bestaetigt, &rec, &TAlarmAufzeichnung::BildschirmAn);
  flow->SetBildschirmStrom(&strom);
  flow->SetAufzeichnung(&rec);
  screen.onShow = [this] { QTimer::singleShot(0, flow.get(), [this] { flow->PageShown(); }); };

  ASSERT_EQ(flow->Probealarm(), QString());
  EXPECT_TRUE(w->an);
  EXPECT_EQ(flow->probetimer->interval(), 10000);
  ASSERT_TRUE(testutil::WaitUntil([&] { return !rec.Letzte().first().Offen; }, 10000))
      << TAlarmAufzeichnung::LogZeile(rec.Letzte().first()).toStdString();
  EXPECT_TRUE(rec.Letzte().first().Probe);
  EXPECT_FALSE(rec.Letzte().first().Unvollstaendig);

  flow->probetimer->start(10); // the time of the test alarm, shortened
  ASSERT_TRUE(testutil::WaitUntil([&] { return !flow->ProbealarmLaeuft(); }, 10000));
  EXPECT_FALSE(Banner(screen.shown.last()));
  EXPECT_TRUE(screen.shown.last().contains(QStringLiteral("Einsatz -1"))) << screen.shown.last().toStdString();
  EXPECT_FALSE(screen.panel);
  EXPECT_EQ(ctx->einsatznummer, QStringLiteral("-1"));
  EXPECT_FALSE(w->an) << "the screen rests again";
  EXPECT_EQ(w->befehle, QStringList({QStringLiteral("aus"), QStringLiteral("an"), QStringLiteral("aus")}));
  flow->SetBildschirmStrom(nullptr);
  flow->SetAufzeichnung(nullptr);
}

// A deployment shown again after a restart is not alarmed again, but keeps the screen on in the
// idle hours while it is shown (it was switched off until it was said).
TEST_F(AlarmRules, ADeploymentShownAgainAfterARestartKeepsTheScreenOn) {
  Assign(QStringLiteral("26030"));
  Make(QString::fromLatin1(kNacht));
  flow->checksqleinsatzdaten();
  ASSERT_EQ(sounds.size(), 1);
  flow.reset();
  TNachtStrom nacht(ctx->ini());
  ASSERT_FALSE(nacht.w->an);
  flow = std::make_unique<TAlarmWorkflow>(*ctx, screen); // the same installation: its restart memory
  flow->SetBildschirmStrom(&nacht.strom);
  flow->checksqleinsatzdaten();
  EXPECT_EQ(sounds.size(), 1) << "not alarmed again";
  EXPECT_TRUE(nacht.w->an);
  Assign(QString());
  flow->checksqleinsatzdaten();
  EXPECT_FALSE(nacht.w->an) << "the idle page lets it rest";
  flow.reset();
}

// The record of a real alarm with the test CUPS server: every step with its time, in order, the
// printouts with queue and job id; a refusing printer is in the record and makes its log line a
// FEHLER line.
TEST_F(AlarmRules, TheRecordHoldsEveryStep) {
  const QString printer1 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER");
  const QString printer2 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER2");
  ASSERT_FALSE(printer1.isEmpty() || printer2.isEmpty()) << "scripts/cups.sh env";
  QStringList spoken;
  Platform::SetSpeechHook([&](const QString &t) { spoken << t; });
  const auto unhook = qScopeGuard([] { Platform::SetSpeechHook({}); });
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the second printer refuses" : "both printers take the job");
    if (refuse) {
      ASSERT_EQ(QProcess::execute(QStringLiteral("cupsreject"), {printer2}), 0);
    }
    const auto accept = qScopeGuard([&] { QProcess::execute(QStringLiteral("cupsaccept"), {printer2}); });
    Assign(QStringLiteral("26030"));
    Make(QStringLiteral("[TTS]\nAktiv=1\nAnzahl=3\nInterval=1000\n[Drucken]\nAktiv=1\nVorlage=DEPESCHE_TEXT\nKarte=0\n"
                        "Drucker2=%1\n[Karte]\nInterval=1\n")
             .arg(printer2));
    TAlarmAufzeichnung rec;
    QList<std::pair<int, QString>> lines;
    rec.OnLogZeile = [&](int level, const QString &line) { lines << std::make_pair(level, line); };
    flow->SetAufzeichnung(&rec);
    screen.onShow = [this] { QTimer::singleShot(0, flow.get(), [this] { flow->PageShown(); }); };
    flow->checksqleinsatzdaten();
    ASSERT_TRUE(testutil::WaitUntil([&] { return !rec.Letzte().first().Offen; }, 60000))
        << TAlarmAufzeichnung::LogZeile(rec.Letzte().first()).toStdString();
    const TAlarmEintrag e = rec.Letzte().first();
    EXPECT_EQ(e.Einsatz, QStringLiteral("26030"));
    EXPECT_FALSE(e.Probe);
    EXPECT_FALSE(e.Unvollstaendig);
    QStringList kinds;
    qint64 last = 0;
    for (const TAlarmSchrittEintrag &s : e.Schritte) {
      kinds << s.Text.section(u' ', 0, 0);
      EXPECT_GE(s.Ms, last) << s.Text.toStdString();
      last = s.Ms;
    }
    // The signals never wait for the page; announcements and printouts follow their timers.
    ASSERT_GE(kinds.size(), 6) << kinds.join(u',').toStdString();
    EXPECT_EQ(kinds.mid(0, 3), QStringList({QStringLiteral("Rahmen"), QStringLiteral("Gong"), QStringLiteral("Seite")}));
    EXPECT_EQ(kinds.count(QStringLiteral("Ansage")), 2);
    EXPECT_EQ(kinds.count(QStringLiteral("Druck")), 2);
    const QString zeile = TAlarmAufzeichnung::LogZeile(e);
    EXPECT_TRUE(zeile.contains(QStringLiteral("Druck %1 angenommen (Auftrag %1-").arg(printer1))) << zeile.toStdString();
    EXPECT_EQ(zeile.contains(QStringLiteral("Druck %1 abgelehnt: ").arg(printer2)), refuse) << zeile.toStdString();
    EXPECT_EQ(zeile.contains(QStringLiteral("Druck %1 angenommen").arg(printer2)), !refuse) << zeile.toStdString();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().first, refuse ? 3 : 5);
    EXPECT_TRUE(lines.first().second.startsWith(QStringLiteral("Alarm 26030: Rahmen 0,0 s; Gong"))) << zeile.toStdString();
    ASSERT_TRUE(testutil::WaitUntil([&] { return flow->PrintsIdle(); }, 30000));
    flow->SetAufzeichnung(nullptr);
    flow.reset();
  }
}

} // namespace

namespace {

// A runaway text report stops at "Drucken"/"MaxSeiten" pages (the paper tray emptied before);
// the map section that no longer fits is left out with it.
TEST(ReportPageCap, TextReportStopsAtTheCap) {
  QStringList lines;
  for (int i = 0; i < 2000; ++i)
    lines << QStringLiteral("Zeile %1").arg(i);
  const struct {
    int cap;
    int lines;
    int pages;
    bool cut;
  } cases[] = {{2, 2000, 2, true}, {100, 2000, 0, false}, {1, 10, 1, false}};
  for (const auto &c : cases) {
    TPrintReport r;
    r.maxSeiten = c.cap;
    r.karte = QImage(40, 30, QImage::Format_RGB32);
    r.karte.fill(Qt::darkGreen);
    r.kartenGroesse = r.karte.size();
    bool cut = false;
    const QByteArray pdf = TReportPrinter::PrintTextLines(lines.mid(0, c.lines), r, &cut);
    const int pages = Platform::PdfPageCount(pdf);
    if (c.pages > 0)
      EXPECT_EQ(pages, c.pages) << c.cap;
    else
      EXPECT_GT(pages, 2) << "no cap reached";
    EXPECT_EQ(cut, c.cut) << c.cap;
  }
}

} // namespace
