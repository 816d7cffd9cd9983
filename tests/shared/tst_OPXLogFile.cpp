/*
 * Checks the log file class against a temporary installation folder and a manual clock, so every
 * timestamp and every day change is set by the test, not by the wall clock. The fixture's Start
 * builds a log the way the display does: moved-aside logs go to a "Logs" subfolder, both rotations
 * are switched on, and only then is Open called with a level. Each test writes entries with Add or
 * AddFmt and reads the raw bytes back. The tests cover the line format, the level filter, control
 * characters written by name, the names of moved-aside files, trimming of old logs, and the error
 * messages.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "BravikSys.Exceptions.h"
#include "OPXLogFile.h"
#include "TestUtil.h"

using testutil::ReadAll;

namespace {

// Local date-time from its parts; At(2026, 12, 12, 15, 47, 6) is what becomes the "12.12.26 |
// 15:47:06" stamp in the first test.
QDateTime At(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

class LogFileTest : public ::testing::Test {
protected:
  testutil::TempInstallDir dir;
  // The log reads its time only from this clock, so moving it with Set is how the tests cross
  // midnight.
  TManualClock clock{At(2026, 12, 12, 15, 47, 6)};
  QString LogName() const { return dir.File(QStringLiteral("Monitor.log")); }
  // Where a moved-aside log lands once the "Logs" folder is set.
  QString Old(const QString &name) const { return dir.File(QStringLiteral("Logs/") + name); }

  // The display's configuration: "Logs" folder, both rotations on.
  std::unique_ptr<TLogFile> Start(int level = 5) {
    auto log = std::make_unique<TLogFile>(nullptr, &clock);
    // The folder and rotation settings are made before Open, because Open already moves an
    // existing Monitor.log aside using them.
    log->SetFolderOldLogFiles(dir.File(QStringLiteral("Logs")));
    log->SetRotateLogFileDaily(true);
    log->SetRotateLogFileAtStart(true);
    log->Open(LogName(), level);
    return log;
  }
};

TEST_F(LogFileTest, WritesTheLineFormatWithCrLf) {
  auto log = Start();
  log->Add(logHinweis, QStringLiteral("Monitor wird gestartet, bitte warten..."));
  // The level word is padded to nine characters before " | ": "Hinweis" (7) gets two spaces,
  // "FEHLER" (6) four, "?" eight.
  EXPECT_EQ(ReadAll(LogName()),
            QByteArray("12.12.26 | 15:47:06 | Hinweis   | Monitor wird gestartet, bitte warten...\r\n"));
}

TEST_F(LogFileTest, LevelFilterAndLevelWords) {
  // At level 5, Hinweis (word 5) passes and Info (word 6) is dropped: entries above the set level
  // are filtered out.
  auto log = Start(5);
  log->Add(logInfo, QStringLiteral("zu ausfuehrlich"));
  log->Add(logHinweis, QStringLiteral("fuenf"));
  // Raised to 30 so that level 23 passes; -1 lies below any level and passes too. Both print "?"
  // because only 0 to 9 have words.
  log->SetLogLevel(30);
  log->Add(TLogLevel(23), QStringLiteral("karte"));
  log->Add(TLogLevel(-1), QStringLiteral("negativ"));
  const QByteArray text = ReadAll(LogName());
  EXPECT_FALSE(text.contains("zu ausfuehrlich"));
  EXPECT_TRUE(text.contains("| Hinweis   | fuenf\r\n"));
  EXPECT_TRUE(text.contains("| ?         | karte\r\n"));
  EXPECT_TRUE(text.contains("| ?         | negativ\r\n"));

  const char *words[] = {"EMERGENCY", "ALERT", "CRITICAL", "FEHLER", "Warnung",
                         "Hinweis", "Info", "Debug", "Debug 1", "Debug 2"};
  for (int level = 0; level < 10; ++level)
    EXPECT_EQ(TLogFile::LevelWord(level), QString::fromLatin1(words[level])) << level;
  // Everything from 10 up is "?".
  EXPECT_EQ(TLogFile::LevelWord(10), QStringLiteral("?"));
}

TEST_F(LogFileTest, ControlCharactersAreWrittenByName) {
  auto log = Start();
  // CR and LF inside a message are written as their names, so one entry stays one line and the
  // only real CRLF is the terminator.
  log->Add(logFehler, QStringLiteral("a\r\nb"));
  EXPECT_TRUE(ReadAll(LogName()).endsWith("| FEHLER    | a<CR><LF>b\r\n"));
  QString all;
  // All 32 codes below space get their ASCII names; the space and printable characters pass
  // through unchanged.
  for (int c = 0; c < 32; ++c)
    all += QChar(c);
  EXPECT_EQ(TLogFile::EscapeControls(all + QStringLiteral(" x")),
            QStringLiteral("<NUL><SOH><STX><ETX><EOT><ENQ><ACK><BEL><BS><HT><LF><VT><FF><CR><SO><SI><DLE>"
                           "<DC1><DC2><DC3><DC4><NAK><SYN><ETB><CAN><EM><SUB><ESC><FS><GS><RS><US> x"));
}

TEST_F(LogFileTest, UmlautsAndFormattedEntries) {
  auto log = Start();
  log->AddFmt(logHinweis, "%s hat %d Fahrzeuge", "Wache Süd", 3);
  // The expected text is built with toUtf8, so the umlaut of the argument must reach the file
  // UTF-8 encoded.
  EXPECT_TRUE(ReadAll(LogName()).endsWith(QStringLiteral("| Wache Süd hat 3 Fahrzeuge\r\n").toUtf8()));
}

TEST_F(LogFileTest, ThreeStartsOnOneDayKeepEveryEarlierLog) {
  // Each pass opens and destroys a log on the same day. The second start moves the first log to
  // "Monitor_2026_12_12.lastlog", and the third start finds that name taken and uses the "_#001"
  // suffix.
  for (int start = 1; start <= 3; ++start) {
    auto log = Start();
    log->Add(logHinweis, QStringLiteral("Start %1").arg(start));
  }
  EXPECT_TRUE(ReadAll(Old(QStringLiteral("Monitor_2026_12_12.lastlog"))).contains("Start 1"));
  EXPECT_TRUE(ReadAll(Old(QStringLiteral("Monitor_2026_12_12_#001.lastlog"))).contains("Start 2"));
  const QByteArray current = ReadAll(LogName());
  EXPECT_TRUE(current.contains("Start 3"));
  EXPECT_FALSE(current.contains("Start 2"));
}

TEST_F(LogFileTest, RotationAtStartWithoutFolderStaysNextToTheLog) {
  // No old-log folder set: the start rotation puts the ".lastlog" beside Monitor.log, named after
  // the clock's day.
  testutil::WriteAll(LogName(), "alt\r\n");
  TLogFile log(nullptr, &clock);
  log.Open(LogName(), 5);
  EXPECT_EQ(ReadAll(dir.File(QStringLiteral("Monitor_2026_12_12.lastlog"))), QByteArray("alt\r\n"));
}

TEST_F(LogFileTest, FirstEntryOfANewDayMovesTheLogToYesterday) {
  // Ten seconds before midnight; the entry at 00:00:05 moves the log to yesterday's ".log" and
  // becomes the first line of the fresh file.
  clock.Set(At(2026, 12, 12, 23, 59, 50));
  auto log = Start();
  log->Add(logHinweis, QStringLiteral("vor Mitternacht"));
  clock.Set(At(2026, 12, 13, 0, 0, 5));
  log->Add(logHinweis, QStringLiteral("nach Mitternacht"));
  EXPECT_TRUE(ReadAll(Old(QStringLiteral("Monitor_2026_12_12.log"))).contains("vor Mitternacht"));
  const QByteArray current = ReadAll(LogName());
  EXPECT_TRUE(current.startsWith("13.12.26 | 00:00:05 | Hinweis   | nach Mitternacht"));
  EXPECT_FALSE(current.contains("vor Mitternacht"));
}

TEST_F(LogFileTest, DailyFileNamedAfterTheDayBeforeTheRotationAfterSilentDays) {
  // The days from the 11th to the 13th have no entries; the daily file still takes the day before
  // the rotation (the 13th), not the day of its last entry.
  clock.Set(At(2026, 12, 10, 8, 0, 0));
  auto log = Start();
  log->Add(logHinweis, QStringLiteral("am Zehnten"));
  clock.Set(At(2026, 12, 14, 9, 0, 0));
  log->Add(logHinweis, QStringLiteral("am Vierzehnten"));
  EXPECT_TRUE(ReadAll(Old(QStringLiteral("Monitor_2026_12_13.log"))).contains("am Zehnten"));
}

TEST_F(LogFileTest, DailyTargetTakenLeavesTheLogToTheStartRotation) {
  clock.Set(At(2026, 12, 12, 22, 0, 0));
  auto log = Start();
  log->Add(logHinweis, QStringLiteral("alt"));
  // A file already at the daily target, so the daily move cannot take that name.
  testutil::WriteAll(Old(QStringLiteral("Monitor_2026_12_12.log")), "schon da\r\n");
  clock.Set(At(2026, 12, 13, 1, 0, 0));
  log->Add(logHinweis, QStringLiteral("neu"));
  // The move is refused, so reopening moves the log aside as today's ".lastlog".
  EXPECT_EQ(ReadAll(Old(QStringLiteral("Monitor_2026_12_12.log"))), QByteArray("schon da\r\n"));
  // The clock now reads the 13th, so the start rotation names the old log after that day.
  EXPECT_TRUE(ReadAll(Old(QStringLiteral("Monitor_2026_12_13.lastlog"))).contains("alt"));
  EXPECT_TRUE(ReadAll(LogName()).contains("neu"));
}

// Old logs used to pile up in "Logs" for ever: only the newest KeepOldLogFiles stay, counted
// over both kinds of moved-aside names; other files of the folder are never touched.
TEST_F(LogFileTest, KeepsOnlyTheNewestOldLogs) {
  // Ages are applied to modification times relative to the real current time, because the trim
  // ranks old logs by modification time, not by name.
  const struct {
    const char *name;
    int daysOld; // age of the last entry in it
  } before[] = {
      {"Monitor_2026_12_01.log", 11},      {"Monitor_2026_12_03.lastlog", 9},
      {"Monitor_2026_12_03_#001.lastlog", 8}, {"Monitor_2026_12_10.log", 2},
      {"Monitor_2026_11_30.log", 1}, // an older name, but written last: kept
      {"Andere_2026_01_01.log", 300},   {"notizen.txt", 300},
  };
  for (const auto &b : before) {
    testutil::WriteAll(Old(QString::fromLatin1(b.name)), "x\r\n");
    // setFileTime needs an open file, so each file is opened again after being written.
    QFile f(Old(QString::fromLatin1(b.name)));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-b.daysOld), QFileDevice::FileModificationTime));
  }
  // A log from an earlier run; Open moves it aside as "Monitor_2026_12_12.lastlog", as the
  // expected listing shows.
  testutil::WriteAll(LogName(), "letzter Lauf\r\n");

  auto log = std::make_unique<TLogFile>(nullptr, &clock);
  EXPECT_EQ(log->KeepOldLogFiles(), 30);
  // Six Monitor logs after Open; the three newest by time (today's .lastlog, 11_30 at one day,
  // 12_10 at two days) stay, and 12_01, 12_03 and 12_03_#001 are deleted. "Andere" and
  // "notizen.txt" do not carry the log's base name and are not counted.
  log->SetKeepOldLogFiles(3);
  log->SetFolderOldLogFiles(dir.File(QStringLiteral("Logs")));
  log->SetRotateLogFileDaily(true);
  log->Open(LogName(), 5);
  log->Add(logHinweis, QStringLiteral("heute"));

  QStringList left = QDir(dir.File(QStringLiteral("Logs"))).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, QStringList({"Andere_2026_01_01.log", "Monitor_2026_11_30.log", "Monitor_2026_12_10.log",
                               "Monitor_2026_12_12.lastlog", "notizen.txt"}));

  // The daily move trims as well.
  clock.Set(At(2026, 12, 13, 0, 0, 5));
  // The daily move adds "Monitor_2026_12_12.log", making four Monitor logs, so the oldest, 12_10,
  // goes.
  log->Add(logHinweis, QStringLiteral("morgen"));
  left = QDir(dir.File(QStringLiteral("Logs"))).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, QStringList({"Andere_2026_01_01.log", "Monitor_2026_11_30.log", "Monitor_2026_12_12.lastlog",
                               "Monitor_2026_12_12.log", "notizen.txt"}));

  // 0 keeps every old log.
  log->Close();
  log->SetKeepOldLogFiles(0);
  // Open without arguments reuses the kept name and level; with no limit, the log moved aside here
  // joins the others: four Monitor logs plus the two others make six.
  log->Open();
  EXPECT_EQ(QDir(dir.File(QStringLiteral("Logs"))).entryList(QDir::Files).size(), 6);
}

TEST_F(LogFileTest, ErrorMessages) {
  TLogFile log(nullptr, &clock);
  auto message = [](const std::function<void()> &f) {
    try {
      f();
    } catch (const EOPXError &e) {
      return e.Message();
    }
    return QString();
  };
  // Open before any file name has been given.
  EXPECT_EQ(message([&] { log.Open(); }), QStringLiteral("Keine Log-Datei vorhanden."));

  // A plain file where a folder must be.
  testutil::WriteAll(dir.File(QStringLiteral("blocker")), "x");
  // "blocker" is a plain file, so no folder can be made below it and Open throws.
  EXPECT_EQ(message([&] { log.Open(dir.File(QStringLiteral("blocker/sub/Monitor.log")), 5); }),
            QStringLiteral("Verzeichnis für die Log-Datei kann nicht erstellt werden."));
  log.SetDateiname(LogName());
  // The same check applies to the old-log folder.
  log.SetFolderOldLogFiles(dir.File(QStringLiteral("blocker/Logs")));
  EXPECT_EQ(message([&] { log.Open(); }),
            QStringLiteral("Verzeichnis für rotierte Log-Dateien kann nicht erstellt werden."));

  // An empty folder puts the moved-aside logs next to the log again, so Open succeeds.
  log.SetFolderOldLogFiles(QString());
  log.Open();
  EXPECT_TRUE(log.Started());
  EXPECT_EQ(message([&] { log.SetDateiname(dir.File(QStringLiteral("anders.log"))); }),
            QStringLiteral("Eigenschaft kann nur bei geschlossener Log-Datei geändert werden"));
  log.Close();
  EXPECT_FALSE(log.Started());
  // The first entry after closing opens the file again.
  log.Add(logHinweis, QStringLiteral("wieder offen"));
  EXPECT_TRUE(log.Started());
}

} // namespace
