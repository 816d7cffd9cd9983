// The workflow's rules without a window or a viewer: a stand-in screen that records what the
// workflow shows, the real map control, the test database (the option row written by the
// dispatch account), sound through the platform hook.
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "IAlarmScreen.h"
#include "PlatformAlarm.h"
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
  void ShowPage(const QString &html) override { shown << html; }
  TBravikMap *MapControl() override { return &map; }
  void SetMapPanelShown(bool shown) override { panel = shown; }
  bool MapPanelShown() const override { return panel; }
  QString MapCaption() const override { return QStringLiteral("© Test"); }
  void LoadPrintPage(const QString &, const QImage &) override {}
  QWebEnginePage *PrintViewerPage() override { return nullptr; }
  void SetStatus(const QString &text) override { status = text; }

  QString page;
  QStringList shown;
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
