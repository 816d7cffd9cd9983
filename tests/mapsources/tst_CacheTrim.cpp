// Trimming a local tile cache folder: real files with set modification times.
#include "BravikMap.CacheTrim.h"
#include "TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The background trimmer goes by the real clock.
const QDateTime Now = QDateTime::currentDateTimeUtc();

// A cache of tiles at zoom 15, column 100, rows 0..n-1; row r was written r days ago and has
// 1000 + r bytes, so the highest rows are the oldest.
class CacheTrimTest : public ::testing::Test {
protected:
  // Stops the test before any file is written if the temporary folder could not be created.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // Creates the parent folders, writes size bytes of 'x', and flushes before setting the
  // modification time, so buffered data written on close cannot move that time again.
  void Put(const QString &relative, int daysAgo, int size) {
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(Now.addDays(-daysAgo), QFileDevice::FileModificationTime));
  }
  // For example, Tiles(3) gives 0.png with 1000 bytes written now, 1.png with 1001 bytes a day
  // ago, and 2.png with 1002 bytes two days ago.
  void Tiles(int n) {
    for (int r = 0; r < n; ++r)
      Put(QStringLiteral("15/100/%1.png").arg(r), r, 1000 + r);
  }
  // Lists every file below the cache root, including files that are not tiles, with paths relative
  // to the root so they compare directly with Rows.
  QSet<QString> Files() const {
    QSet<QString> out;
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << QDir(dir.path()).relativeFilePath(it.next());
    return out;
  }
  QSet<QString> Rows(std::initializer_list<int> rows) const {
    QSet<QString> out;
    for (int r : rows)
      out << QStringLiteral("15/100/%1.png").arg(r);
    return out;
  }

  QTemporaryDir dir;
};

// The cases accept either slash in path or pattern, reordered fields (%2:d/%1:d puts the second
// number into x), and an upper-case extension; they reject a trailing suffix, a non-numeric field,
// and a pattern with too few fields.
TEST(CacheTrimParts, CacheFilesAreReadAsTilesOfTheirPattern) {
  const struct {
    const char *path, *pattern;
    bool tile;
    int z, x, y;
  } cases[] = {
      {"15/17300/11000.png", "%d\\%d\\%d.png", true, 15, 17300, 11000},
      {"15\\17300\\11000.png", "%d/%d/%d.png", true, 15, 17300, 11000},
      {"15/11000/17300.png", "%d/%2:d/%1:d.png", true, 15, 17300, 11000},
      {"15/17300/11000.PNG", "%d\\%d\\%d.png", true, 15, 17300, 11000},
      {"15/17300/11000.png.aB3xYz", "%d\\%d\\%d.png", false, 0, 0, 0}, // an unfinished write
      {"test.vivida", "%d\\%d\\%d.png", false, 0, 0, 0},
      {"15/x/11000.png", "%d\\%d\\%d.png", false, 0, 0, 0},
      {"15/17300/11000.png", "%d.png", false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    // Starts at -1 so that coordinates the call leaves unset cannot match the expected values.
    int z = -1, x = -1, y = -1;
    EXPECT_EQ(BravikMapCacheTrim::TileOfCacheFile(QString::fromLatin1(c.path), QString::fromLatin1(c.pattern), z, x, y),
              c.tile)
        << c.path << " " << c.pattern;
    if (c.tile) {
      EXPECT_EQ(z, c.z) << c.path;
      EXPECT_EQ(x, c.x) << c.path;
      EXPECT_EQ(y, c.y) << c.path;
    }
  }
}

// Rows 0..9, row r written r days ago with 1000 + r bytes (10045 bytes together); rows 8 and 9
// (the two oldest) are protected in the cases that say so.
TEST_F(CacheTrimTest, OldestFirstUntilTheLimitsHoldNeverTheProtectedTiles) {
  // Traced for "size": 10045 bytes minus rows 9, 8, 7, 6 and 5, oldest first, leaves 5010, which
  // is at most 5100. With rows 8 and 9 protected, their 2017 bytes still count, so rows 7 down to
  // 3 go, reaching 5020.
  const struct {
    const char *name;
    qint64 maxBytes;
    int maxDays;
    bool protect;
    QSet<int> kept;
  } cases[] = {
      {"off", 0, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"size", 5100, 0, false, {0, 1, 2, 3, 4}},
      {"age", 0, 5, false, {0, 1, 2, 3, 4, 5}},
      {"size and age", 3100, 5, false, {0, 1, 2}},
      {"size, protected", 5100, 0, true, {0, 1, 2, 8, 9}},
      {"age, protected", 0, 5, true, {0, 1, 2, 3, 4, 5, 8, 9}},
      {"protected alone too large", 1000, 0, true, {8, 9}},
  };
  for (const auto &c : cases) {
    // Rebuilds the folder so each case starts from the same ten tiles and note.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    Tiles(10);
    Put(QStringLiteral("notiz.txt"), 400, 5000); // no tile: neither counted nor removed
    TCacheTrimLimits limits;
    limits.MaxBytes = c.maxBytes;
    limits.MaxAgeDays = c.maxDays;
    // Matches only rows 8 and 9 of column 100 at zoom 15, and only in cases that ask for
    // protection.
    const TCacheTrimProtected isProtected = [&](int z, int x, int y) {
      return c.protect && z == 15 && x == 100 && y >= 8;
    };
    const TCacheTrimResult r = TrimTileCache(dir.path(), QStringLiteral("%d\\%d\\%d.png"), limits, isProtected, Now);
    QSet<QString> expected = {QStringLiteral("notiz.txt")};
    qint64 keptBytes = 0;
    for (int row : c.kept) {
      expected += Rows({row});
      keptBytes += 1000 + row;
    }
    EXPECT_EQ(Files(), expected) << c.name;
    // With both limits zero the result counts no files at all, so nothing was scanned.
    EXPECT_EQ(r.Files, c.maxBytes || c.maxDays ? 10 : 0) << c.name;
    if (c.maxBytes || c.maxDays) {
      // 10045 leaves out the 5000-byte note, because only tiles are counted.
      EXPECT_EQ(r.Bytes, 10045) << c.name;
      EXPECT_EQ(r.RemovedFiles, 10 - c.kept.size()) << c.name;
      EXPECT_EQ(r.Bytes - r.RemovedBytes, keptBytes) << c.name;
      EXPECT_EQ(r.ProtectedFiles, c.protect ? 2 : 0) << c.name;
    }
  }
}

// Two 30-day-old tiles go under the 10-day limit; their folders 14/7 and 14/8 and then 14 itself
// are removed, while the root stays.
TEST_F(CacheTrimTest, FoldersLeftEmptyGoTheCacheFolderStays) {
  Put(QStringLiteral("14/7/1.png"), 30, 100);
  Put(QStringLiteral("14/8/1.png"), 30, 100);
  Put(QStringLiteral("15/9/1.png"), 0, 100);
  TCacheTrimLimits limits;
  limits.MaxAgeDays = 10;
  // The empty protection function leaves every tile open to removal.
  const TCacheTrimResult r = TrimTileCache(dir.path(), QStringLiteral("%d/%d/%d.png"), limits, {}, Now);
  EXPECT_EQ(r.RemovedFiles, 2);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("14"))));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("15/9/1.png"))));
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

// The trimmer works off the GUI thread and reports there; limits off start nothing.
TEST_F(CacheTrimTest, TheTrimmerRunsInTheBackgroundAndReports) {
  // Ten tiles aged 100 to 109 days all exceed 30 days; 99.png, written now, stays.
  for (int r = 0; r < 10; ++r)
    Put(QStringLiteral("15/100/%1.png").arg(r), 100 + r, 100);
  Put(QStringLiteral("15/100/99.png"), 0, 100);
  TCacheTrimLimits limits;
  limits.MaxAgeDays = 30;
  QObject owner;
  QList<TCacheTrimResult> results;
  auto *trimmer = new TBravikMapCacheTrimmer(&owner, dir.path(), QStringLiteral("%d\\%d\\%d.png"), limits, {});
  trimmer->OnTrimmed = [&](const TCacheTrimResult &r) { results << r; };
  // The trimmer has already started by the time its constructor returns.
  EXPECT_TRUE(trimmer->Running());
  // Waits up to 30000 ms for the report.
  ASSERT_TRUE(testutil::WaitUntil([&] { return !results.isEmpty(); }, 30000));
  EXPECT_EQ(results[0].RemovedFiles, 10);
  EXPECT_EQ(Files(), QSet<QString>{QStringLiteral("15/100/99.png")});
  EXPECT_FALSE(trimmer->Running());

  // Default limits switch off both size and age, so this trimmer starts nothing.
  TBravikMapCacheTrimmer off(&owner, dir.path(), QStringLiteral("%d\\%d\\%d.png"), TCacheTrimLimits(), {});
  EXPECT_FALSE(off.Running());
}

} // namespace
