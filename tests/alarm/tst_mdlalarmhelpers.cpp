// Rules of the alarm signals and the plain-text printout: gong choice, announcement count and
// times, report line breaking and the map section's place on the page.
#include "mdlalarmhelpers.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace mdlalarmhelpers;

namespace {

// Each case gets only its own listed files, and the expected results set the order of choice:
// gong_<type>_<keyword>.wav, then gong_<type>.wav, then gong.wav, and an empty result if none
// exists. A keyword file of another type is never taken. Letter case of the file name does not
// matter. A type or keyword that fails the safety check only drops the candidates built from it,
// so the plainer files are still chosen.
TEST(GongFile, FirstExistingFileByTypeAndKeyword) {
  struct Case {
    const char *name;
    QStringList files; // present in the installation folder
    QString art, stichwort;
    QString expected; // file name chosen, empty = the beep
  };
  const Case cases[] = {
      {"type and keyword", {"gong_Brand_B3.wav", "gong_Brand.wav", "gong.wav"}, "Brand", "B3", "gong_Brand_B3.wav"},
      {"type only", {"gong_Brand.wav", "gong.wav"}, "Brand", "B3", "gong_Brand.wav"},
      {"neither", {"gong_RD.wav", "gong.wav"}, "Brand", "B3", "gong.wav"},
      {"none at all", {"gong_RD.wav"}, "Brand", "B3", ""},
      {"keyword file of another type", {"gong_RD_B3.wav", "gong.wav"}, "Brand", "B3", "gong.wav"},
      {"no deployment row", {"gong.wav"}, "", "", "gong.wav"},
      {"letter case of a Windows folder", {"GONG_brand_b3.WAV", "gong.wav"}, "Brand", "B3", "GONG_brand_b3.WAV"},
      {"umlaut in the keyword", {"gong_Hilfe_Tür öffnen.wav"}, "Hilfe", "Tür öffnen", "gong_Hilfe_Tür öffnen.wav"},
      // Values from the database never lead out of the folder; the safe candidates still count.
      {"keyword with a path", {"gong_Brand.wav"}, "Brand", "../../etc/x", "gong_Brand.wav"},
      {"keyword with a backslash", {"gong_Brand.wav"}, "Brand", "B3\\x", "gong_Brand.wav"},
      {"type with dots", {"gong.wav"}, "..", "B3", "gong.wav"},
      {"type with a separator", {"gong.wav"}, "sub/Brand", "B3", "gong.wav"},
  };
  for (const Case &c : cases) {
    // A fresh folder for each case, so files written for one case cannot be found in the next.
    testutil::TempInstallDir dir;
    for (const QString &f : c.files)
      ASSERT_TRUE(testutil::WriteAll(dir.File(f), "RIFF"));
    // Files that the unsafe type "sub/Brand" would reach in a subfolder.
    testutil::WriteAll(dir.File(QStringLiteral("gong_sub/Brand_B3.wav")), "RIFF");
    testutil::WriteAll(dir.File(QStringLiteral("gong_sub/Brand.wav")), "RIFF");
    const QString got = GongFile(dir.Path(), c.art, c.stichwort);
    // GongFile must return the absolute path as QFileInfo gives it, and a null QString when only
    // the beep remains.
    const QString want = c.expected.isEmpty() ? QString() : QFileInfo(dir.File(c.expected)).absoluteFilePath();
    EXPECT_EQ(got, want) << c.name;
  }
}

// An empty part and single dots pass, as in "TH.1" and "a.b.c". Any "..", forward slash or
// backslash fails.
TEST(GongFile, SafeNameParts) {
  for (const char *ok : {"Brand", "B3", "", "Tür öffnen", "TH.1", "a.b.c"})
    EXPECT_TRUE(IsSafeFileNamePart(QString::fromUtf8(ok))) << ok;
  for (const char *bad : {"..", "a..b", "/etc", "a/b", "a\\b", "..\\x"})
    EXPECT_FALSE(IsSafeFileNamePart(QString::fromUtf8(bad))) << bad;
  // The NUL sits in the middle, so the whole string must be checked, not just the part before the
  // first NUL character.
  EXPECT_FALSE(IsSafeFileNamePart(QStringLiteral("B3") + QChar(0) + QStringLiteral("x")));
}

// The count is anzahl minus one, but never below one: 1 and 2 give 1, 3 gives 2, 5 gives 4, and 0
// and -3 give 1. Without an interval the first call comes at 5000 ms and each later one 30000 ms
// after it. With an interval the k-th time is k times the interval: 3 and 10000 give 10000 and
// 20000.
TEST(Announcements, CountAndTimesFollowAnzahlAndInterval) {
  struct Case {
    int anzahl;
    std::optional<int> interval;
    int count;
    QList<int> times;
  };
  const Case cases[] = {
      {1, std::nullopt, 1, {5000}},
      {2, std::nullopt, 1, {5000}},
      {3, std::nullopt, 2, {5000, 35000}},
      {5, std::nullopt, 4, {5000, 35000, 65000, 95000}},
      {0, std::nullopt, 1, {5000}},
      {-3, std::nullopt, 1, {5000}},
      {3, 10000, 2, {10000, 20000}},
      {5, 2000, 4, {2000, 4000, 6000, 8000}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AnnouncementCount(c.anzahl), c.count) << c.anzahl;
    EXPECT_EQ(AnnouncementTimesMs(c.anzahl, c.interval), c.times) << c.anzahl;
  }
}

// n copies of one Latin-1 character, used to build lines of an exact length.
QString Chars(int n, char c = 'x') { return QString(n, QLatin1Char(c)); }

// Every line but the last is cut into pieces of at most 104 UTF-16 units, and each remainder is
// checked again. The final line stays whole at any length. Worked example: 250 units become 104,
// 104 and 42.
TEST(ReportLines, BreakingAfter104CharactersLeavesTheLastLine) {
  struct Case {
    const char *name;
    QStringList in, out;
  };
  const QString l104 = Chars(104), l105 = Chars(104) + QStringLiteral("y");
  const QString l250 = Chars(104, 'a') + Chars(104, 'b') + Chars(42, 'c');
  const Case cases[] = {
      {"short lines stay", {"a", "", "b"}, {"a", "", "b"}},
      {"exactly 104 stays", {l104, "end"}, {l104, "end"}},
      {"105 breaks once", {l105, "end"}, {l104, "y", "end"}},
      {"remainder broken again", {l250, "end"}, {Chars(104, 'a'), Chars(104, 'b'), Chars(42, 'c'), "end"}},
      {"last line unbroken", {"kurz", l250}, {"kurz", l250}},
      {"only line is the last", {l250}, {l250}},
      {"remainder before the last is examined", {l250, l105}, {Chars(104, 'a'), Chars(104, 'b'), Chars(42, 'c'), l105}},
      {"empty report", {}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BreakReportLines(c.in), c.out) << c.name;

  // A character outside the BMP is two UTF-16 units; it is never cut in half.
  const QString smiley = QString::fromUtf8("\xF0\x9F\x9A\x92"); // fire engine
  // 103 units plus a two-unit character gives 105. Cutting at 104 would split the surrogate pair,
  // so the first piece stops at 103 and the pair opens the next piece.
  const QString line = Chars(103) + smiley + QStringLiteral("z");
  EXPECT_EQ(BreakReportLines({line, "end"}), QStringList({Chars(103), smiley + QStringLiteral("z"), "end"}));
}

// CRLF, a lone LF and a lone CR each end a line, and one trailing line end adds no empty line.
// Text "\r\n" gives a single empty line, and "" gives no lines.
TEST(ReportLines, SplitAndNormalise) {
  struct Case {
    QString text;
    QStringList lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\n\nc", {"a", "b", "", "c"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SplitReportLines(c.text), c.lines) << c.text.toStdString();
    // The normalised text is derived from the expected lines, each ending in CRLF: "a\nb" becomes
    // "a\r\nb\r\n". Empty text gives a null QString.
    EXPECT_EQ(NormalizeLineBreaks(c.text), c.lines.isEmpty() ? QString() : c.lines.join("\r\n") + "\r\n");
  }
}

// The map fits when y + 3805 + 100 <= 7016, so y = 3111 stays and y = 3112 breaks to a new page,
// which starts at y = 100.
TEST(ReportMapSection, PageBreakWhenTheMapDoesNotFit) {
  // A4 at 600 dpi is 7016 device pixels high; the map 761 high, factor 5 = 3805 pixels.
  const QSize map(600, 761);
  struct Case {
    const char *name;
    int y, skip;
    bool pageBreak;
    int topAfter; // y the map is placed from
  };
  const Case cases[] = {
      {"room left", 1000, 0, false, 1000},
      {"exactly enough room", 7016 - 100 - 3805, 0, false, 7016 - 100 - 3805},
      {"one pixel short", 7016 - 100 - 3805 + 1, 0, true, 100},
      {"near the bottom, with skip", 6500, 10, true, 100},
  };
  for (const Case &c : cases) {
    // The results follow from the arguments. The note goes 50 below y. The source drops skip rows
    // at the top and 3*skip in all. The target is 100 from the left edge, 50 below the top, scaled
    // by 5 and shortened by 50. The caption goes 150 below the top. Worked example with skip 10 at
    // y 6500: note (100,6550), source (0,10,600,731), target (100,150,3000,3605), caption
    // (100,250).
    const TMapSectionLayout l = LayoutMapSection(7016, c.y, 50, map, 5, c.skip);
    EXPECT_EQ(l.pageBreak, c.pageBreak) << c.name;
    if (c.pageBreak) {
      EXPECT_EQ(l.notePos, QPoint(100, c.y + 50)) << c.name;
    }
    EXPECT_EQ(l.source, QRect(0, c.skip, 600, 761 - 3 * c.skip)) << c.name;
    EXPECT_EQ(l.target, QRect(100, c.topAfter + 50, 600 * 5, 761 * 5 - 3 * c.skip * 5 - 50)) << c.name;
    EXPECT_EQ(l.captionPos, QPoint(100, c.topAfter + 150)) << c.name;
  }
  EXPECT_STREQ(MapFollowsNote, "* Kartenausschnitt folgt auf nächster Seite. *");
}

} // namespace
