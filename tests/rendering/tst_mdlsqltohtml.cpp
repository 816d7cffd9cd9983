// "{sql}" expansion against the test database, as golden files, plus the colour and escape
// helpers and the behaviour while the server link or the database is down.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "BravikSys.Clock.h"
#include "GoldenFiles.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "mdlsqltohtml.h"

namespace {

// Checks SqlToHtml, which expands "{sql}" blocks, nested "{innersql}" blocks and per-row "%FIELD%"
// placeholders against a database. It also checks ColorToHtml, HtmlEscape and StatusFarbe. Golden
// cases come from folders under the "sqltohtml" group, each holding a template, the expected
// output and an optional log.txt. The other tests build templates inline, and one observes the
// option lookups through SetRenderQueryObserver. An admin connection named "rendering_admin"
// writes options that the rendering reads, and removes them again.
const QString kGroup = QStringLiteral("sqltohtml");

// An option with a colour that is no number, for the "#FFFFFF" case; removed afterwards.
class SqlToHtmlGolden : public ::testing::TestWithParam<QString> {
protected:
  // This runs once before all golden cases, so any case may rely on the option holding "rot".
  static void SetUpTestSuite() {
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
    testdb::Exec(admin, QStringLiteral("REPLACE INTO OPTIONEN (NAME, WERT) VALUES ('STATUSRENDERTESTFARBE', 'rot')"));
  }
  static void TearDownTestSuite() {
    {
      QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM OPTIONEN WHERE NAME='STATUSRENDERTESTFARBE'"));
    }
    testdb::Close(QStringLiteral("rendering_admin"));
  }
};

TEST_P(SqlToHtmlGolden, ExpandsAsWritten) {
  const QString name = GetParam();
  TTestContext ctx;
  ctx.einsatznummer = QStringLiteral("26030");
  // Golden templates may use the deployment number, so it is set to 26030 for every case.
  const QString result = SqlToHtml(ctx, ReadGolden(kGroup, name, QStringLiteral("template.html")), ctx.database());
  EXPECT_EQ(result, ReadGolden(kGroup, name, QStringLiteral("expected.html")));
  // Expected log entries, each given by its beginning; without log.txt nothing is logged.
  const QStringList logged = ctx.LogTexts();
  QStringList expected;
  // Each non-empty line of log.txt is the expected beginning of the log entry at the same
  // position.
  if (GoldenExists(kGroup, name, QStringLiteral("log.txt"))) {
    QFile f(GoldenPath(kGroup, name, QStringLiteral("log.txt")));
    f.open(QIODevice::ReadOnly);
    expected = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  // This is an ASSERT so that the loop below only indexes entries that exist.
  ASSERT_EQ(logged.size(), expected.size()) << logged.join(u'\n').toStdString();
  for (int i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(logged[i].startsWith(expected[i])) << logged[i].toStdString();
}

// Each golden folder becomes one case named after the folder, so folder names must be valid test
// names.
INSTANTIATE_TEST_SUITE_P(Cases, SqlToHtmlGolden, ::testing::ValuesIn(GoldenCases(kGroup)),
                         [](const auto &info) { return info.param.toStdString(); });

TEST(SqlToHtml, IdenticalBlocksShareOneRun) {
  TTestContext ctx;
  const QString block = QStringLiteral("{sql}SELECT FLOOR(RAND() * 1000000000){/sql}");
  // If both blocks ran separately, two RAND() calls would almost surely differ; equal halves show
  // that the statement ran once and its result was reused.
  const QStringList parts = SqlToHtml(ctx, block + u'|' + block, ctx.database()).split(u'|');
  ASSERT_EQ(parts.size(), 2);
  EXPECT_FALSE(parts[0].isEmpty());
  EXPECT_EQ(parts[0], parts[1]);
}

// Repeated statuses, in the rows of a block and in nested blocks, give the colour of their option
// each time while every status is looked up once per expansion; the next expansion sees a
// changed option.
TEST(SqlToHtml, StatusColourLookedUpOncePerExpansion) {
  const QString option = QStringLiteral("STATUSCACHETESTFARBE");
  // The first block returns five rows. The second returns three, and for each of them an inner
  // block selects that row's value as STATUS. In total 5 appears twice, 4 twice, 0 once and
  // CACHETEST four times.
  const QString tmpl = QStringLiteral(
      "{sql}SELECT '5' AS STATUS UNION ALL SELECT 'CACHETEST' UNION ALL SELECT '5' UNION ALL SELECT '0' "
      "UNION ALL SELECT 'CACHETEST'|%STATUS%=%STATUSFARBE%;{/sql} -- "
      "{sql}SELECT '4' AS S UNION ALL SELECT 'CACHETEST' UNION ALL SELECT '4'|"
      "{innersql}SELECT '%S%' AS STATUS|%STATUS%=%STATUSFARBE%{/innersql};{/sql}");
  // Every row output is preceded by "\r", and a nested row adds one "\r" more. 5 and 4 take the
  // seeded option colours, and 0 gives black.
  const auto expected = [](const char *cacheTestColour) {
    const QString cacheTest = QStringLiteral("CACHETEST=") + QLatin1String(cacheTestColour) + u';';
    return QStringLiteral("\r5=#ff0000;\r") + cacheTest + QStringLiteral("\r5=#ff0000;\r0=#000000;\r") + cacheTest +
           QStringLiteral(" -- \r\r4=#ff8000;\r\r") + cacheTest + QStringLiteral("\r\r4=#ff8000;");
  };

  TTestContext ctx;
  QString first, second;
  QStringList firstLookups, secondLookups;
  // The observer writes through this pointer, so switching it between the two expansions keeps
  // their lookups apart.
  QStringList *lookups = &firstLookups;
  SetRenderQueryObserver([&](const QString &sql) {
    if (sql.startsWith(QLatin1String("SELECT WERT FROM OPTIONEN")))
      *lookups << sql;
  });
  {
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
    // Colour numbers are in blue-green-red order: 0x123456 gives red 56, green 34, blue 12, so
    // "#563412".
    testdb::Exec(admin, QStringLiteral("REPLACE INTO OPTIONEN (NAME, WERT) VALUES ('%1', '1193046')").arg(option)); // 0x123456
    first = SqlToHtml(ctx, tmpl, ctx.database());
    testdb::Exec(admin, QStringLiteral("UPDATE OPTIONEN SET WERT='65280' WHERE NAME='%1'").arg(option)); // 0x00FF00
    lookups = &secondLookups;
    second = SqlToHtml(ctx, tmpl, ctx.database());
    testdb::Exec(admin, QStringLiteral("DELETE FROM OPTIONEN WHERE NAME='%1'").arg(option));
  }
  testdb::Close(QStringLiteral("rendering_admin"));
  // The observer is cleared so later tests do not write into the local lists.
  SetRenderQueryObserver({});

  EXPECT_EQ(first, expected("#563412")) << first.toStdString();
  EXPECT_EQ(second, expected("#00ff00")) << second.toStdString();
  for (const QStringList *l : {&firstLookups, &secondLookups}) {
    // There are four distinct statuses and each is looked up once per expansion, although
    // CACHETEST appears four times.
    EXPECT_EQ(l->size(), 4) << l->join(u'\n').toStdString();
    for (const char *status : {"'STATUS5FARBE'", "'STATUSCACHETESTFARBE'", "'STATUS0FARBE'", "'STATUS4FARBE'"})
      EXPECT_EQ(l->filter(QLatin1String(status)).size(), 1) << status;
  }
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();
}

TEST(SqlToHtml, LinkDownPutsTheBannerBeforeEveryCall) {
  TTestContext ctx;
  ctx.link = false;
  // The clock's time appears inside each banner, which the pattern below matches.
  const TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 9)));
  const QString result = SqlToHtml(ctx,
                                   QStringLiteral("{sql}SELECT 'a' AS X UNION ALL SELECT 'b'|<%X%:{innersql}SELECT 1{/innersql}>{/sql}"),
                                   ctx.database(), &clock);
  // One banner for the page and one inside each of the two nested rows.
  static const QRegularExpression banner(
      QStringLiteral("<h1>Fehler:</h1><p>Es besteht keine Verbindung zum OPX-Server \\([^)]*14.05.09[^)]*\\)\\.</p>"));
  QString bare = result;
  bare.replace(banner, QStringLiteral("B"));
  // The pattern reduces each banner to "B". The page starts with a banner, and each nested call in
  // rows "a" and "b" has its own banner before its result.
  EXPECT_EQ(bare, QStringLiteral("B\rB<a:1 >\rB<b:1 >")) << result.toStdString();
  EXPECT_TRUE(ctx.LogTexts().isEmpty());
}

TEST(SqlToHtml, NeitherLinkNorDatabaseGivesTheBannerAlone) {
  TTestContext ctx({}, false);
  ctx.link = false;
  const TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 9)));
  // With no database, the text around the block ("Seite") is dropped and only the banner remains.
  const QString result = SqlToHtml(ctx, QStringLiteral("Seite {sql}SELECT 1{/sql}"), ctx.database(), &clock);
  EXPECT_TRUE(result.startsWith(QStringLiteral("<h1>Fehler:</h1><p>Es besteht keine Verbindung zum OPX-Server (")));
  EXPECT_TRUE(result.endsWith(QStringLiteral(").</p>"))) << result.toStdString();
  EXPECT_FALSE(result.contains(QStringLiteral("Seite")));
  EXPECT_EQ(ctx.LogTexts(), QStringList{QStringLiteral("FEHLER: Keine Verbindung zur Datenbank.")});
}

TEST(SqlToHtml, ClosingTagBeforeOpeningTagEndsWithoutLooping) {
  TTestContext ctx;
  // No block can be cut out: the empty statement is refused.
  EXPECT_EQ(SqlToHtml(ctx, QStringLiteral("{/sql} x {sql}"), ctx.database()), QStringLiteral("SQL-Abfrage nicht akzeptiert: "));
}

TEST(ColorToHtml, BlueGreenRedNumbersAndSystemColours) {
  const struct {
    qint64 colour;
    const char *html;
  } cases[] = {
      {0, "#000000"},         {255, "#ff0000"},        {0xFF00, "#00ff00"},
      {0xFF0000, "#0000ff"},  {0x123456, "#563412"},   {16777215, "#ffffff"},
      {-16777211, "#ffffff"}, /* window */              {-16777208, "#000000"}, /* window text */
      {-16777201, "#f0f0f0"}, /* button face */         {-16777203, "#0078d7"}, /* highlight */
  };
  for (const auto &c : cases)
    EXPECT_EQ(ColorToHtml(c.colour), QString::fromLatin1(c.html)) << c.colour;
}

TEST(HtmlEscape, AngleBracketsAndBlockTags) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"<b>a & \"b\"</b>", "&lt;b&gt;a & \"b\"&lt;/b&gt;"},
      {"{SQL}select 1{/Sql}", "select 1"},
      {"{innersql}x{/INNERSQL}", "x"},
      {"{s{sql}ql}select 2{/s{/sql}ql}", "select 2"},
      {"{if}\"a\"==\"a\"{then}x{endif}", "{if}\"a\"==\"a\"{then}x{endif}"},
      {"{extern}http://x/{/extern} {TABLEAU}1{/tableau}", "http://x/ 1"},
      {"{s{extern}ql}x{/s{/TABLEAU}ql}{ext{sql}ern}", "x"}, // no tag of one kind built from another
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlEscape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(StatusFarbe, OptionsOfTheDatabase) {
  TTestContext ctx;
  EXPECT_EQ(StatusFarbe(ctx, QStringLiteral("5")), QStringLiteral("#ff0000"));
  EXPECT_EQ(StatusFarbe(ctx, QStringLiteral("4")), QStringLiteral("#ff8000")); // 33023 = 0x0080FF
  EXPECT_EQ(StatusFarbe(ctx, QStringLiteral("0")), QStringLiteral("#000000"));
  // A status with a quote cannot break the lookup.
  EXPECT_EQ(StatusFarbe(ctx, QStringLiteral("5' OR NAME LIKE 'STATUS1")), QStringLiteral("#000000"));
}

} // namespace
