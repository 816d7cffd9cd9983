// Screen power. The rule (idle hours, alarms, the time after the display time, confirmation)
// with a driven clock and a way that records what it was told; the CEC and DDC/CI ways against
// stand-in executables on PATH, because the test machine has no HDMI-CEC adapter and no DDC/CI
// monitor: each stand-in records its arguments and standard input and answers as cec-client and
// ddcutil do. The DPMS way against a real X server (Xvfb): neither Xvfb nor Xorg with the dummy
// driver offers the DPMS extension, so the test shows that the way says so and the next way is used.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Bildschirmstrom.h"
#include "MonitorSettings.h"
#include "TestUtil.h"

namespace {

// A way that does what it is told at once and remembers it; `taub` makes it a television that
// ignores the wake command.
struct TMerkWeg : TBildschirmWeg {
  QString sName = QStringLiteral("Test");
  // verfuegbar is what Verfuegbar reports; schaltetNicht makes Setze report failure without
  // changing anything; taub drops an on command but still reports success; an is the screen state
  // that Lese returns.
  bool verfuegbar = true, schaltetNicht = false, taub = false, an = true;
  QStringList befehle;
  QString Name() const override { return sName; }
  // Answers synchronously, before the call returns; the reason text is passed whether or not the
  // way is available.
  void Verfuegbar(std::function<void(bool, const QString &)> f) override { f(verfuegbar, QStringLiteral("nicht da")); }
  // Each command is recorded before its outcome is decided, so befehle also counts commands that
  // failed or were ignored.
  void Setze(bool ein, std::function<void(bool, const QString &)> f) override {
    befehle << (ein ? QStringLiteral("an") : QStringLiteral("aus"));
    if (schaltetNicht) {
      f(false, QStringLiteral("kaputt"));
      return;
    }
    // An off command always takes effect; an on command is lost only when taub is set, while
    // success is still reported, which only reading the state back can reveal.
    if (!(ein && taub))
      an = ein;
    f(true, QString());
  }
  // Always answers with a known state, never with an empty optional.
  void Lese(std::function<void(std::optional<bool>)> f) override { f(an); }
};

// Builds a time on day tag of the fixed month; the tests use days 6 to 10.
QDateTime Um(int tag, int h, int m) { return QDateTime(QDate(2026, 3, tag), QTime(h, m)); } // 2026-03-07 is a Saturday

// Runs the screen rule against a manual clock and a single TMerkWeg, collecting log lines and the
// names carried by the two confirmation signals.
class Regel : public ::testing::Test {
protected:
  // Order matters: the ini is written before TMonitorSettings reads it, the clock is set before
  // TBildschirmStrom is built, and the hook and signals are connected before Starten so the first
  // tick is captured.
  void Start(const QByteArray &ini, QDateTime jetzt) {
    dir.WriteIni(ini);
    settings = std::make_unique<TMonitorSettings>(dir.File(QStringLiteral("monitor.ini")));
    clock.Set(jetzt);
    strom = std::make_unique<TBildschirmStrom>(*settings, clock);
    // Stored as "level text", the form the retry test compares.
    strom->OnLog = [this](int level, const QString &t) { log << QStringLiteral("%1 %2").arg(level).arg(t); };
    QObject::connect(strom.get(), &TBildschirmStrom::bestaetigt, [this](const QString &e, const QString &w) {
      bestaetigt << e + QLatin1Char('/') + w;
    });
    QObject::connect(strom.get(), &TBildschirmStrom::nichtBestaetigt, [this](const QString &e, const QString &) {
      nicht << e;
    });
    std::vector<std::unique_ptr<TBildschirmWeg>> wege;
    auto w = std::make_unique<TMerkWeg>();
    // Raw pointer kept for checks after ownership moves into strom; it stays valid as long as
    // strom lives.
    weg = w.get();
    wege.push_back(std::move(w));
    strom->SetzeWege(std::move(wege));
    // Starten ticks at once: the first test sees an on command right after Start.
    strom->Starten();
  }
  // Advance the clock and tick.
  bool TaktUm(const QDateTime &t) {
    clock.Set(t);
    strom->Takt();
    return weg->an;
  }
  testutil::TempInstallDir dir;
  std::unique_ptr<TMonitorSettings> settings;
  // Starts with an invalid time; Start sets the real one before strom is built.
  TManualClock clock{QDateTime()};
  std::unique_ptr<TBildschirmStrom> strom;
  TMerkWeg *weg = nullptr;
  QStringList log, bestaetigt, nicht;
};

// Default idle hours 23:00 to 06:00 and a delay of 10 minutes after the alarm display ends before
// blanking resumes.
const QByteArray kNacht = "[Bildschirm]\nAus=23:00\nAn=06:00\nNachlauf=10\n";

TEST_F(Regel, IdleHoursSwitchOffAndOnAgain) {
  Start(kNacht, Um(7, 22, 0));
  EXPECT_TRUE(weg->an);
  // At 22:00 the rule wants the screen on, and the first tick sends "an" even though the screen
  // already is on.
  EXPECT_EQ(weg->befehle, QStringList{QStringLiteral("an")}) << "the first tick brings the screen to the rule's state";
  EXPECT_TRUE(TaktUm(Um(7, 22, 59)));
  // 23:00 is already idle time: the Aus time itself counts as idle.
  EXPECT_FALSE(TaktUm(Um(7, 23, 0)));
  EXPECT_FALSE(TaktUm(Um(8, 5, 59)));
  // 05:59 is still idle; 06:00 is the first on minute.
  EXPECT_TRUE(TaktUm(Um(8, 6, 0)));
  // One on from the first tick, off at 23:00, on at 06:00: ticks whose target does not change send
  // nothing.
  EXPECT_EQ(weg->befehle.size(), 3) << "switched on changes only";
}

TEST_F(Regel, AlarmAtHalfPastElevenWakesAndStaysOnUntilTheDisplayEndedPlusTheDelay) {
  Start(kNacht, Um(7, 23, 15));
  ASSERT_FALSE(weg->an);
  clock.Set(Um(7, 23, 30));
  // The alarm switches on at once inside the idle hours, without waiting for a tick.
  strom->Alarm(QStringLiteral("4711"));
  EXPECT_TRUE(weg->an);
  EXPECT_TRUE(TaktUm(Um(7, 23, 59)));
  // Past midnight the screen stays on, since the alarm's display has not ended yet.
  EXPECT_TRUE(TaktUm(Um(8, 0, 30)));
  clock.Set(Um(8, 0, 40));
  strom->AnzeigeBeendet(); // the idle page is back
  // The delay counts from the end at 00:40: 00:49 is still on, 00:50 is the first minute off.
  EXPECT_TRUE(TaktUm(Um(8, 0, 49)));
  EXPECT_FALSE(TaktUm(Um(8, 0, 50)));
}

TEST_F(Regel, OffTimerNeverWinsAgainstANewerAlarm) {
  Start(kNacht, Um(7, 23, 30));
  strom->Alarm(QStringLiteral("1"));
  clock.Set(Um(7, 23, 40));
  strom->AnzeigeBeendet(); // blanking would resume at 23:50
  clock.Set(Um(7, 23, 45));
  strom->Alarm(QStringLiteral("2"));
  // At 23:51 the first alarm's delay has run out, yet the second alarm at 23:45 keeps the screen
  // on; two hours later it still does, since no display end followed it.
  EXPECT_TRUE(TaktUm(Um(7, 23, 51)));
  EXPECT_TRUE(TaktUm(Um(8, 2, 0)));
}

TEST_F(Regel, DisplayTimeOfTheAlarmEndsItWithoutTheWorkflow) {
  Start(kNacht, Um(7, 23, 30));
  strom->Alarm(QStringLiteral("1"), Um(7, 23, 50)); // "Anzeige"/"Dauer" 20 minutes
  EXPECT_TRUE(TaktUm(Um(7, 23, 55)));
  EXPECT_TRUE(TaktUm(Um(7, 23, 59)));
  // The display time ends at 23:50; with the 10-minute delay the screen goes off at 00:00,
  // although AnzeigeBeendet was never called.
  EXPECT_FALSE(TaktUm(Um(8, 0, 0)));
}

TEST_F(Regel, WeekdayKeysOverrideTheDefaultNight) {
  // Friday night starts at 22:00, Saturday night has no idle hours.
  Start(kNacht + "Fr=22:00-05:00\nSa=-\n", Um(6, 21, 59));
  EXPECT_TRUE(weg->an);
  // Friday's own key starts the idle hours at 22:00.
  EXPECT_FALSE(TaktUm(Um(6, 22, 0)));
  // Friday's hours end at 05:00 the next morning.
  EXPECT_TRUE(TaktUm(Um(7, 5, 0)));
  // Sa=- gives Saturday night no idle hours, so 23:30 keeps the screen on.
  EXPECT_TRUE(TaktUm(Um(7, 23, 30)));
  EXPECT_FALSE(TaktUm(Um(8, 23, 30))) << "Sunday night has the default hours";
}

// A value that cannot be read makes the day inactive instead of being guessed, and the reason is
// put into fehler.
TEST(Ruhezeit, UnreadableValuesKeepTheScreenOnAndSaySo) {
  testutil::TempInstallDir dir;
  dir.WriteIni("[Bildschirm]\nAus=23 Uhr\nAn=06:00\nMo=22:00\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  QString fehler;
  // Day 1 reads the Mo key; a single time where two are needed makes that day inactive.
  EXPECT_FALSE(RuhezeitFuer(ini, 1, &fehler).Aktiv);
  EXPECT_EQ(fehler, QStringLiteral("[Bildschirm] Mo=22:00: erwartet zwei Uhrzeiten wie 23:00 und 06:00; der Bildschirm bleibt an."));
  // Day 2 has no key of its own and falls back to Aus/An, where Aus=23 Uhr cannot be read, so it
  // is inactive too.
  EXPECT_FALSE(RuhezeitFuer(ini, 2, &fehler).Aktiv);
  // Day 10 is three days after the Saturday and uses the unreadable default, so even 23:30 is not
  // idle time.
  EXPECT_FALSE(InRuhezeit(ini, Um(10, 23, 30)));
}

TEST_F(Regel, ScreenThatDoesNotReportOnIsTriedAgainThenReported) {
  // Versuche=3 allows three checks; with no idle hours set, the screen must be on at noon.
  Start("[Bildschirm]\nVersuche=3\n", Um(7, 12, 0));
  // Set after Start, so the screen is off and ignores on commands when the alarm comes.
  weg->an = false;
  weg->taub = true;
  strom->Alarm(QStringLiteral("9"));
  // Each PruefeBestaetigung reads the state back; the first two failures send the on command
  // again, the third emits nichtBestaetigt.
  strom->PruefeBestaetigung();
  strom->PruefeBestaetigung();
  EXPECT_TRUE(nicht.isEmpty());
  strom->PruefeBestaetigung();
  EXPECT_EQ(nicht, QStringList{QStringLiteral("9")});
  EXPECT_EQ(weg->befehle.count(QStringLiteral("an")), 4) << "first tick, alarm, two retries";
  EXPECT_TRUE(log.contains(QStringLiteral("3 Bildschirm meldet 5 s nach dem Alarm nicht \"an\" (Test); neuer Versuch 2 von 3.")))
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("3 Bildschirm meldet nach 3 Versuchen nicht \"an\" (Test); Einsatz 9.")));

  // Once the screen obeys, a new alarm is confirmed on the first check, and the signal carries the
  // deployment and the way's name.
  weg->taub = false;
  strom->Alarm(QStringLiteral("10"));
  strom->PruefeBestaetigung();
  EXPECT_EQ(bestaetigt, QStringList{QStringLiteral("10/Test")});
}

// The first way that reports itself available is chosen at start; when it fails to switch, the
// next way gets the command.
TEST(Wege, FirstWorkingWayIsUsedAndAFailingOneHandsOver) {
  testutil::TempInstallDir dir;
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  TManualClock clock(Um(7, 12, 0));
  TBildschirmStrom strom(ini, clock);
  auto a = std::make_unique<TMerkWeg>(), b = std::make_unique<TMerkWeg>(), c = std::make_unique<TMerkWeg>();
  a->sName = QStringLiteral("A");
  a->verfuegbar = false;
  b->sName = QStringLiteral("B");
  c->sName = QStringLiteral("C");
  TMerkWeg *pb = b.get(), *pc = c.get();
  std::vector<std::unique_ptr<TBildschirmWeg>> wege;
  wege.push_back(std::move(a));
  wege.push_back(std::move(b));
  wege.push_back(std::move(c));
  strom.SetzeWege(std::move(wege));
  strom.Starten();
  // A reports unavailable, so B is chosen.
  EXPECT_EQ(strom.Weg(), QStringLiteral("B"));
  // B now fails to switch and C starts off, so C being on afterwards shows the alarm's command
  // moved on to C.
  pb->schaltetNicht = true;
  pc->an = false;
  strom.Alarm(QStringLiteral("1"));
  EXPECT_EQ(strom.Weg(), QStringLiteral("C"));
  EXPECT_TRUE(pc->an);
}

// ---- The tools ------------------------------------------------------------------------------

// Stand-ins for cec-client and ddcutil in a folder put in front of PATH. State and the record of
// every call live in files of that folder.
class Werkzeuge : public ::testing::Test {
protected:
  // Writes two shell scripts named cec-client and ddcutil into a temporary folder and puts that
  // folder first on PATH, so the ways run these scripts and not any installed tool.
  void SetUp() override {
    // Logs its arguments as an ARGS line and each line read from standard input as an IN line in
    // aufrufe; -l answers with one device; on writes the state on unless the file taub exists; pow
    // prints the saved state.
    const QString cec = QStringLiteral(
        "#!/bin/sh\n"
        "D=$(dirname \"$0\")\n"
        "echo \"ARGS $*\" >> \"$D/aufrufe\"\n"
        "if [ \"$1\" = -l ]; then echo 'Found devices: 1'; echo 'com port: /dev/cec0'; exit 0; fi\n"
        "while read -r cmd addr; do\n"
        "  echo \"IN $cmd $addr\" >> \"$D/aufrufe\"\n"
        "  case \"$cmd\" in\n"
        "    on) [ -e \"$D/taub\" ] || echo on > \"$D/zustand\" ;;\n"
        "    standby) echo standby > \"$D/zustand\" ;;\n"
        "    pow) echo \"power status: $(cat \"$D/zustand\")\" ;;\n"
        "  esac\n"
        "done\n");
    // Logs its arguments; setvcp saves its third argument as the state, getvcp prints the saved
    // state inside one reply line.
    const QString ddc = QStringLiteral(
        "#!/bin/sh\n"
        "D=$(dirname \"$0\")\n"
        "echo \"ARGS $*\" >> \"$D/aufrufe\"\n"
        "case \"$1\" in\n"
        "  setvcp) echo \"$3\" > \"$D/zustand\" ;;\n"
        "  getvcp) echo \"VCP D6 SNC x$(cat \"$D/zustand\")\" ;;\n"
        "esac\n");
    testutil::WriteAll(bin.filePath(QStringLiteral("cec-client")), cec.toUtf8());
    testutil::WriteAll(bin.filePath(QStringLiteral("ddcutil")), ddc.toUtf8());
    // Owner read, write and execute, so the scripts can be run.
    for (const char *n : {"cec-client", "ddcutil"})
      QFile::setPermissions(bin.filePath(QLatin1String(n)), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    altPath = qgetenv("PATH");
    // The previous PATH is kept in altPath and put back in TearDown.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + altPath);
  }
  void TearDown() override { qputenv("PATH", altPath); }

  // The state file both scripts read; writing it sets the device's state before a test.
  void Zustand(const QByteArray &z) { testutil::WriteAll(bin.filePath(QStringLiteral("zustand")), z + '\n'); }
  QStringList Aufrufe() const {
    return QString::fromUtf8(testutil::ReadAll(bin.filePath(QStringLiteral("aufrufe")))).split(u'\n', Qt::SkipEmptyParts);
  }
  // Runs the strom until `pred` holds (the tools run as processes).
  static bool Bis(const std::function<bool()> &pred) { return testutil::WaitUntil(pred, 20000); }

  // Holds both scripts, the state file and the call record; deleted with the fixture.
  QTemporaryDir bin;
  QByteArray altPath;
};

TEST_F(Werkzeuge, CecSwitchesTheTelevisionAndReadsItBack) {
  Zustand("standby");
  testutil::TempInstallDir dir;
  // Only the cec way, addressed to device 0.
  dir.WriteIni("[Bildschirm]\nWege=cec\nCECAdresse=0\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  TManualClock clock(Um(7, 12, 0));
  TBildschirmStrom strom(ini, clock);
  QString bereit = QStringLiteral("?"), ok;
  QObject::connect(&strom, &TBildschirmStrom::bereit, [&](const QString &w) { bereit = w; });
  QObject::connect(&strom, &TBildschirmStrom::bestaetigt, [&](const QString &e, const QString &w) { ok = e + '/' + w; });
  strom.Starten();
  // bereit receives the chosen way's name once the asynchronous availability check has finished.
  ASSERT_TRUE(Bis([&] { return bereit != u"?"; }));
  EXPECT_EQ(bereit, QStringLiteral("HDMI-CEC"));
  strom.Alarm(QStringLiteral("7"));
  ASSERT_TRUE(Bis([&] { return Aufrufe().contains(QStringLiteral("IN on 0")); }));
  // Also waits for the alarm's on command, five lines in the record, before checking; the result
  // is not asserted because the full list is compared below.
  Bis([&] { return Aufrufe().size() >= 5; });
  strom.PruefeBestaetigung();
  ASSERT_TRUE(Bis([&] { return !ok.isEmpty(); }));
  EXPECT_EQ(ok, QStringLiteral("7/HDMI-CEC"));
  // The availability probe runs with -l; each command after it is its own cec-client run with the
  // same arguments and one line of input.
  EXPECT_EQ(Aufrufe(), (QStringList{QStringLiteral("ARGS -l"), QStringLiteral("ARGS -s -d 1"), QStringLiteral("IN on 0"),
                                    QStringLiteral("ARGS -s -d 1"), QStringLiteral("IN on 0"), QStringLiteral("ARGS -s -d 1"),
                                    QStringLiteral("IN pow 0")}))
      << "the first tick and the alarm each switch on, then the state is read";
}

// With the file taub present the script ignores on, so reading back after a reported success still
// gives off.
TEST_F(Werkzeuge, CecTelevisionIgnoringTheWakeCommandIsReported) {
  Zustand("standby");
  testutil::WriteAll(bin.filePath(QStringLiteral("taub")), "");
  auto weg = CecWeg(QStringLiteral("0"));
  // Starts at true, so the expected false can only come from Lese.
  std::optional<bool> gelesen = true;
  bool fertig = false;
  weg->Setze(true, [&](bool, const QString &) {
    weg->Lese([&](std::optional<bool> an) {
      gelesen = an;
      fertig = true;
    });
  });
  ASSERT_TRUE(Bis([&] { return fertig; }));
  EXPECT_EQ(gelesen, std::optional<bool>(false));
}

TEST_F(Werkzeuge, DdcSetsPowerModeOnTheConfiguredBus) {
  // The saved value 04 must read back as off, and the value 01 that Setze writes must read back as
  // on.
  Zustand("04");
  // The bus given here must reach every call as --bus 3.
  auto weg = DdcWeg(QStringLiteral("3"));
  bool verfuegbar = false, fertig = false;
  std::optional<bool> vorher, nachher;
  weg->Verfuegbar([&](bool ok, const QString &) { verfuegbar = ok; });
  // The availability check is itself one getvcp call, the first line of the record.
  ASSERT_TRUE(Bis([&] { return verfuegbar; }));
  weg->Lese([&](std::optional<bool> an) {
    vorher = an;
    weg->Setze(true, [&](bool, const QString &) {
      weg->Lese([&](std::optional<bool> an2) {
        nachher = an2;
        fertig = true;
      });
    });
  });
  ASSERT_TRUE(Bis([&] { return fertig; }));
  EXPECT_EQ(vorher, std::optional<bool>(false));
  EXPECT_EQ(nachher, std::optional<bool>(true));
  // Availability check, read, switch, read back, each on the configured bus.
  EXPECT_EQ(Aufrufe(), (QStringList{QStringLiteral("ARGS getvcp D6 --brief --bus 3"), QStringLiteral("ARGS getvcp D6 --brief --bus 3"),
                                    QStringLiteral("ARGS setvcp D6 01 --bus 3"), QStringLiteral("ARGS getvcp D6 --brief --bus 3")}));
}

TEST_F(Werkzeuge, CecAddressTheToolWouldNotTakeFallsBackToTheTelevision) {
  Zustand("on");
  testutil::TempInstallDir dir;
  // "0 x" would reach cec-client as "on 0 x".
  dir.WriteIni("[Bildschirm]\nWege=cec\nCECAdresse=0 x\n");
  TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
  TManualClock clock(Um(7, 12, 0));
  TBildschirmStrom strom(ini, clock);
  QStringList log;
  strom.OnLog = [&](int, const QString &t) { log << t; };
  QString bereit = QStringLiteral("?");
  QObject::connect(&strom, &TBildschirmStrom::bereit, [&](const QString &w) { bereit = w; });
  strom.Starten();
  ASSERT_TRUE(Bis([&] { return bereit != u"?"; }));
  strom.Alarm(QStringLiteral("1"));
  // Two on commands to address 0, from the first tick and the alarm, both sent to the fallback
  // address.
  ASSERT_TRUE(Bis([&] { return Aufrufe().count(QStringLiteral("IN on 0")) == 2; }));
  // The rejected value is reported together with the address used instead.
  EXPECT_TRUE(log.contains(QStringLiteral("[Bildschirm] CECAdresse=0 x ist ungültig; es gilt \"0\"."))) << log.join(u'\n').toStdString();
  // No argument or input line carries any part of the rejected value.
  for (const QString &a : Aufrufe())
    EXPECT_FALSE(a.contains(u'x')) << a.toStdString();
}

TEST_F(Werkzeuge, MissingToolIsNoWay) {
  // A PATH with no tools at all; TearDown puts the old one back.
  qputenv("PATH", "/nonexistent");
  QString grund;
  bool fertig = false;
  CecWeg(QStringLiteral("0"))->Verfuegbar([&](bool ok, const QString &g) {
    EXPECT_FALSE(ok);
    grund = g;
    fertig = true;
  });
  // Checked without waiting: a missing tool is answered inside Verfuegbar, before it returns.
  ASSERT_TRUE(fertig) << "answers at once";
  EXPECT_EQ(grund, QStringLiteral("cec-client ist nicht installiert"));
}

// A real X server. It has no DPMS extension (Xvfb never has; Xorg's dummy driver neither), so the
// DPMS way reports that and the next way takes over.
TEST_F(Werkzeuge, DpmsWayOnAnXServerWithoutDpmsHandsOverToCec) {
  Zustand("on");
  QProcess xvfb;
  // A free display number: Xvfb writes the one it took to its stdout once it is ready.
  xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp")});
  // The test needs Xvfb installed on the machine.
  ASSERT_TRUE(xvfb.waitForStarted()) << "Xvfb (package xvfb)";
  QByteArray nummer;
  // With -displayfd 1 Xvfb writes the display number to its stdout once it is ready; output is
  // collected until a full line has arrived.
  ASSERT_TRUE(Bis([&] { return (nummer += xvfb.readAllStandardOutput()).contains('\n'); }));
  const QByteArray altDisplay = qgetenv("DISPLAY");
  // DISPLAY points at the new server only until the block below ends, and is restored before Xvfb
  // stops.
  qputenv("DISPLAY", ':' + nummer.trimmed());
  QString bereit = QStringLiteral("?");
  QStringList log;
  {
    // strom is destroyed at the end of this scope, before DISPLAY is reset and the server is
    // terminated.
    testutil::TempInstallDir dir;
    TMonitorSettings ini(dir.File(QStringLiteral("monitor.ini")));
    TManualClock clock(Um(7, 12, 0));
    TBildschirmStrom strom(ini, clock);
    strom.OnLog = [&](int, const QString &t) { log << t; };
    QObject::connect(&strom, &TBildschirmStrom::bereit, [&](const QString &w) { bereit = w; });
    strom.Starten(); // Wege=dpms,cec,ddc
    EXPECT_TRUE(Bis([&] { return bereit != u"?"; }));
  }
  qputenv("DISPLAY", altDisplay);
  xvfb.terminate();
  xvfb.waitForFinished();
  // CEC is chosen because DPMS reported itself unavailable and the fixture's cec script answers
  // the probe.
  EXPECT_EQ(bereit, QStringLiteral("HDMI-CEC"));
  EXPECT_TRUE(log.contains(QStringLiteral("Bildschirm: X11-DPMS nicht verfügbar (der X-Server kann kein DPMS).")))
      << log.join(u'\n').toStdString();
}

} // namespace
