// The restart memory of the alarm on real files: what one run writes, the next run reads; files
// that are not this display's record are ignored with one log line; a folder that cannot be
// written costs one log line and nothing else.
#include "AlarmGedaechtnis.h"
#include "TestUtil.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Fixed opening time used by every test; the informational line the first test expects shows it as
// day.month.year with seconds.
const QDateTime kEroeffnet(QDate(2026, 12, 14), QTime(8, 15, 0));

// Collects every call of a log hook as one string "level text", so tests can compare whole lines
// including the numeric level.
struct TLogLines {
  QStringList lines;
  // The lambda captures this, so the collector must outlive each TAlarmGedaechtnis given the hook;
  // every test declares it before the objects that use it.
  TAlarmGedaechtnis::TLog Hook() {
    return [this](int level, const QString &text) { lines << QString::number(level) + QLatin1Char(' ') + text; };
  }
  std::string Text() const { return lines.join(u'\n').toStdString(); }
};

// Three objects on the same folder, one after another, behave like three program runs: the first
// leaves its scope before the second exists, so the second learns the record only through the
// file.
TEST(AlarmGedaechtnis, WhatOneRunRemembersTheNextRunKnows) {
  testutil::TempInstallDir dir;
  TLogLines log;
  {
    // "1" is this display's ID; a record carrying another ID is ignored, as the next test shows.
    TAlarmGedaechtnis erster(dir.Path(), QStringLiteral("1"), log.Hook());
    EXPECT_FALSE(erster.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet)) << "nothing alarmed on the first start";
    erster.Merken(QStringLiteral("26030"), kEroeffnet);
    EXPECT_TRUE(erster.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
  }
  // Remembering and writing on a writable folder produces no log line at all.
  EXPECT_TRUE(log.lines.isEmpty()) << log.Text();
  // QDir::Hidden is included so that a dot-named leftover file would also be listed and fail the
  // comparison.
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("LetzterAlarm.json")})
      << "no temporary file left";

  TAlarmGedaechtnis zweiter(dir.Path(), QStringLiteral("1"), log.Hook());
  EXPECT_TRUE(zweiter.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
  // A match needs both the number and the opening time: here the number differs, and in the next
  // check only the time differs.
  EXPECT_FALSE(zweiter.SchonAlarmiert(QStringLiteral("26031"), kEroeffnet)) << "another deployment alarms";
  EXPECT_FALSE(zweiter.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet.addDays(365)))
      << "the same number opened at another time is another deployment";
  // The only line from the second object is the level-6 note naming the remembered deployment and
  // its opening time; startsWith allows further text after the parenthesis.
  ASSERT_EQ(log.lines.size(), 1) << log.Text();
  EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("6 Zuletzt alarmiert wurde Einsatz 26030 (eröffnet 14.12.2026 08:15:00)")))
      << log.Text();

  // A new deployment replaces the record; a deployment without opening time is remembered too.
  zweiter.Merken(QStringLiteral("26031"), QDateTime());
  // Built without a hook, so this check depends only on what Merken on zweiter wrote to the file.
  TAlarmGedaechtnis dritter(dir.Path(), QStringLiteral("1"));
  // An invalid QDateTime is stored and matched as it is, and the record holds only the latest
  // deployment, so 26030 no longer counts.
  EXPECT_TRUE(dritter.SchonAlarmiert(QStringLiteral("26031"), QDateTime()));
  EXPECT_FALSE(dritter.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
}

// Each row writes one bad file into its own fresh folder, expects exactly one level-4 line naming
// the full file path and the row's reason, and then checks that Merken replaces the bad file with
// a readable record.
TEST(AlarmGedaechtnis, FilesThatAreNotThisDisplaysRecordAreIgnoredWithOneLine) {
  // Valid layout: version, display ID, deployment number and opening time in ISO form with
  // milliseconds; most rows change one field of it.
  const QByteArray good = R"({"version": 1, "anzeige": "1", "einsatz": "26030", "eroeffnet": "2026-12-14T08:15:00.000"})";
  const struct {
    const char *name;
    QByteArray content; // empty name of a folder: see below
    const char *reason;
  } cases[] = {
      {"garbage", QByteArray("\x00\xff\x13 kein JSON {", 17), "ihr Inhalt ist kein Eintrag der Anzeige"},
      {"empty", "", "sie ist leer"},
      {"blank", " \r\n", "sie ist leer"},
      {"json array", "[1, 2]", "ihr Inhalt ist kein Eintrag der Anzeige"},
      {"another station",
       R"({"version": 1, "anzeige": "2", "einsatz": "26030", "eroeffnet": "2026-12-14T08:15:00.000"})",
       "sie gehört zur Anzeige „2“, diese Anzeige hat die ID „1“"},
      {"no station",
       R"({"version": 1, "einsatz": "26030", "eroeffnet": "2026-12-14T08:15:00.000"})",
       "sie gehört zur Anzeige „“, diese Anzeige hat die ID „1“"},
      {"newer version",
       R"({"version": 2, "anzeige": "1", "einsatz": "26030", "eroeffnet": "2026-12-14T08:15:00.000"})",
       "sie hat die Version 2, erwartet ist 1"},
      {"number with SQL",
       R"({"version": 1, "anzeige": "1", "einsatz": "26030 OR 1=1", "eroeffnet": "2026-12-14T08:15:00.000"})",
       "sie nennt keinen gültigen Einsatz"},
      {"bad time", R"({"version": 1, "anzeige": "1", "einsatz": "26030", "eroeffnet": "gestern"})",
       "sie nennt keinen gültigen Einsatz"},
      {"too large", good + QByteArray(70000, ' '), "sie ist zu groß für einen Eintrag"},
  };
  for (const auto &c : cases) {
    // SCOPED_TRACE adds the row's name to any failure inside the loop.
    SCOPED_TRACE(c.name);
    testutil::TempInstallDir dir;
    ASSERT_TRUE(testutil::WriteAll(dir.File(QStringLiteral("LetzterAlarm.json")), c.content));
    TLogLines log;
    TAlarmGedaechtnis g(dir.Path(), QStringLiteral("1"), log.Hook());
    // A rejected file counts as no record, so the deployment is not yet alarmed.
    EXPECT_FALSE(g.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
    ASSERT_EQ(log.lines.size(), 1) << log.Text();
    EXPECT_EQ(log.lines[0], QStringLiteral("4 Die Datei %1 wird nicht beachtet: %2.")
                                .arg(dir.File(QStringLiteral("LetzterAlarm.json")), QString::fromUtf8(c.reason)));
    // The next alarm writes a good record over it.
    g.Merken(QStringLiteral("26030"), kEroeffnet);
    // A temporary object without a hook reads back what Merken wrote over the rejected file.
    EXPECT_TRUE(TAlarmGedaechtnis(dir.Path(), QStringLiteral("1")).SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
  }

  // The good record itself is read (the table's cases fail for their own reason only).
  testutil::TempInstallDir dir;
  ASSERT_TRUE(testutil::WriteAll(dir.File(QStringLiteral("LetzterAlarm.json")), good));
  EXPECT_TRUE(TAlarmGedaechtnis(dir.Path(), QStringLiteral("1")).SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
}

TEST(AlarmGedaechtnis, UnreadableFileIsIgnoredWithOneLine) {
  testutil::TempInstallDir dir;
  // A folder created under the record's name makes the path exist without being a readable file,
  // which yields the read-failure reason instead of the silent first-start case.
  ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("LetzterAlarm.json"))));
  TLogLines log;
  TAlarmGedaechtnis g(dir.Path(), QStringLiteral("1"), log.Hook());
  EXPECT_FALSE(g.SchonAlarmiert(QStringLiteral("26030"), kEroeffnet));
  ASSERT_EQ(log.lines.size(), 1) << log.Text();
  // Only the reason part of the level-4 line is checked, not its full text.
  EXPECT_TRUE(log.lines[0].contains(QStringLiteral("wird nicht beachtet: sie lässt sich nicht lesen"))) << log.Text();
}

// The installation folder's path runs through a file, so nothing can be written below it, also
// not by root (for whom permissions do not count).
TEST(AlarmGedaechtnis, UnwritableFolderGivesOneLineAndTheDisplayGoesOn) {
  testutil::TempInstallDir tmp;
  ASSERT_TRUE(testutil::WriteAll(tmp.File(QStringLiteral("datei")), "kein Ordner"));
  // A path below a regular file: neither the folder nor the record can be created there.
  const QString installDir = tmp.File(QStringLiteral("datei/wachtafel"));
  TLogLines log;
  TAlarmGedaechtnis g(installDir, QStringLiteral("1"), log.Hook());
  EXPECT_TRUE(log.lines.isEmpty()) << "a missing file is the normal first start: " << log.Text();

  g.Merken(QStringLiteral("26030"), kEroeffnet);
  // The second failing Merken adds no line: exactly one level-3 line is expected, and it names the
  // first deployment 26030 and the full record path.
  g.Merken(QStringLiteral("26031"), kEroeffnet);
  ASSERT_EQ(log.lines.size(), 1) << log.Text();
  EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("3 Der alarmierte Einsatz 26030 kann nicht in %1 gespeichert werden")
                                          .arg(installDir + QStringLiteral("/LetzterAlarm.json"))))
      << log.Text();
  // The in-memory record is updated even though writing failed, and it holds the latest number.
  EXPECT_TRUE(g.SchonAlarmiert(QStringLiteral("26031"), kEroeffnet)) << "the running display still knows it";
}

} // namespace
