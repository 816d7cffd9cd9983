// The report engine against the test database (templates and tags of the seed plus the test's
// own tags) and its field formatting on a stand-in row.
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "BravikSys.Exceptions.h"
#include "GoldenFiles.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "mdlReportEngine.h"
#include "mdlsqltohtml.h"

namespace {

const char *kTags[][3] = {
    {"<%RT_ORT%>", "SELECT STRASSE, HAUSNUMMER FROM EINSAETZE WHERE EINSATZNUMMER=<%EINSATZNUMMER%>", "<%STRASSE%> <%HAUSNUMMER%>"},
    {"<%RT_EM%>", "select RUFNAME, BESATZUNG FROM EINSATZMITTEL WHERE EINSATZNUMMER=<%einsatznummer%> ORDER BY RUFNAME",
     "<%RUFNAME|LENGTH=26%>|<%BESATZUNG|FORMAT=000%>"},
    {"<%RT_LEN%>", "SELECT 'Feuerwehr' AS A, 'TLF' AS B, CAST(NULL AS DECIMAL) AS C, BESATZUNG AS D FROM EINSATZMITTEL WHERE RUFNAME='Florian Oberursel 1-11-1'",
     "[<%A|LENGTH=5%>][<%B|length=5%>][<%C|LENGTH=4%>][<%D|LENGTH=4|FORMAT=0%>]"},
    {"<%RT_BOOL%>", "SELECT RUFNAME, EINSATZNUMMER FROM EINSATZMITTEL WHERE RUFNAME IN ('Florian Oberursel 1-10-1', 'Florian Kronberg 1-46-1') ORDER BY RUFNAME",
     "<%EINSATZNUMMER|Ja|Nein%>/<%EINSATZNUMMER|Ja|Nein|DEFAULT=frei%>"},
    {"<%RT_NULL_BOOL%>", "SELECT EINSAETZE_LAUFEND AS L FROM OPXC_STATUS WHERE OPXCUSER='opxc-wache-badhomburg'",
     "<%L|besetzt|frei%>,<%L|BOOL|TRUE=ja%>,<%L|FORMAT=00%>"},
    {"<%RT_LEER%>", "SELECT 1 AS X FROM DUAL WHERE 1=0", "<%X%>"},
    {"<%RT_EIGEN%>", "EINSAETZE", "<%ORTSTEIL%>"},
    {"<%RT_R1%>", "SELECT '<%RT_R2%>' AS X", "<%X%>"},
    {"<%RT_R2%>", "SELECT '<%RT_R3%>' AS X", "<%X%>"},
    {"<%RT_R3%>", "SELECT '<%RT_R4%>' AS X", "<%X%>"},
    {"<%RT_R4%>", "SELECT '<%RT_R5%>' AS X", "<%X%>"},
    {"<%RT_R5%>", "SELECT 'Ende' AS X", "<%X%>"},
    // A value that holds its own tag again.
    {"<%RT_SELF%>", "SELECT CONCAT('<', '%RT_SELF', '%>') AS RT_SELF", "<%RT_SELF%>"},
    // A deployment text put into the statement of another tag.
    {"<%RT_Q_MELD%>", "SELECT MELDUNG AS M FROM EINSAETZE WHERE EINSATZNUMMER=<%EINSATZNUMMER%>", "<%M%>"},
    {"<%RT_Q_NR%>", "SELECT EINSATZNUMMER AS N FROM EINSAETZE WHERE MELDUNG='<%RT_Q_MELD%>' ORDER BY N", "<%N|FORMAT=0%>"},
    // A list put into another tag's statement: without quotes of its own, compared with
    // FIND_IN_SET (the example of the template documentation).
    {"<%RT_STATUSLISTE%>", "SELECT '5,6' AS LISTE", "<%LISTE%>"},
    {"<%RT_UNTERWEGS%>", "SELECT RUFNAME FROM EINSATZMITTEL WHERE FIND_IN_SET(STATUS, '<%RT_STATUSLISTE%>') > 0 ORDER BY RUFNAME",
     "<%RUFNAME%>"},
    // The caller of a deployment, for the finished reports.
    {"<%RT_MELDER%>", "SELECT MELDER FROM EINSAETZE WHERE EINSATZNUMMER=<%EINSATZNUMMER%>", "<%MELDER%>"},
};

// A report that shows the caller as text, puts it into a block's statement and compares it in
// a condition.
const char kCallerReport[] =
    "<p><%RT_MELDER%></p>{sql}SELECT COUNT(*) AS N FROM EINSAETZE WHERE MELDER='<%RT_MELDER%>'|<i>%N%</i>{/sql}"
    "{if}\"<%RT_MELDER%>\"==\"<%RT_MELDER%>\"{then}<u>gleich</u>{endif}";

// Callers that are markup, template tags or blocks (deployments of long ago, from 9011 on).
const struct {
  const char *melder, *html; // html: how the HTML report shows it
} kHostileCallers[] = {
    {"Person <80 J.", "Person &lt;80 J."},
    {"{sql}SELECT 'GEHEIM-4711'{/sql}", "{sql}SELECT 'GEHEIM-4711'{/sql}"},
    {"<img src=\"file:///etc/hostname\">", "&lt;img src=&quot;file:///etc/hostname&quot;&gt;"},
    {"<%RT_GEHEIM%>", "&lt;%RT_GEHEIM%&gt;"},
    {"{extern}http://127.0.0.1:9/geheim{/extern}", "{extern}http://127.0.0.1:9/geheim{/extern}"},
    {"{tableau}1{/tableau}", "{tableau}1{/tableau}"},
    {"@EINSATZNUMMER@ {if}\"a\"==\"a\"{then}JA{endif}", "@EINSATZNUMMER@ {if}&quot;a&quot;==&quot;a&quot;{then}JA{endif}"},
    {"x{/sql}|<b>roh</b>", "x{/sql}|&lt;b&gt;roh&lt;/b&gt;"},
    {"O'Brien & Söhne", "O'Brien &amp; Söhne"},
};

// Closed deployments of long ago (outside every view's counts) whose texts hold SQL quoting.
const struct {
  int nummer;
  const char *meldung;
} kQuoteDeployments[] = {
    {9001, "Katze auf Nachbar's Baum"}, {9002, "' OR '1'='1"}, {9003, "Rauch aus Keller C:\\"}};

class ReportEngineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
    testdb::Exec(admin, QStringLiteral("DELETE FROM PROTOKOLL_TAGS WHERE TAG LIKE '<\\%RT\\_%'"));
    for (const auto &t : kTags) {
      QSqlQuery q(admin);
      q.prepare(QStringLiteral("INSERT INTO PROTOKOLL_TAGS (TAG, `TABLE`, FELDER) VALUES (?, ?, ?)"));
      q.addBindValue(QString::fromUtf8(t[0]));
      q.addBindValue(QString::fromUtf8(t[1]));
      q.addBindValue(QString::fromUtf8(t[2]));
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    for (const auto &d : kQuoteDeployments) {
      QSqlQuery q(admin);
      q.prepare(QStringLiteral("REPLACE INTO EINSAETZE (EINSATZNUMMER, EROEFF, MELDUNG, STATUS) "
                               "VALUES (?, '2000-01-01 00:00:00', ?, 'Geschlossen')"));
      q.addBindValue(d.nummer);
      q.addBindValue(QString::fromUtf8(d.meldung));
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    testdb::Exec(admin, QStringLiteral("REPLACE INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES "
                                       "('RENDERTEST', 'Ort: <%RT_ORT%>; <%RT_ORT%>; <%RT_EIGEN%>', 'TEXT')"));
    int nummer = 9011;
    for (const auto &c : kHostileCallers) {
      QSqlQuery q(admin);
      q.prepare(QStringLiteral("REPLACE INTO EINSAETZE (EINSATZNUMMER, EROEFF, MELDER, STATUS) "
                               "VALUES (?, '2000-01-01 00:00:00', ?, 'Geschlossen')"));
      q.addBindValue(nummer++);
      q.addBindValue(QString::fromUtf8(c.melder));
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    QSqlQuery q(admin);
    q.prepare(QStringLiteral("REPLACE INTO PROTOKOLLE (NAME, PROTOKOLL, TYP) VALUES ('RENDERTEST_MELDER', ?, 'HTML')"));
    q.addBindValue(QString::fromUtf8(kCallerReport));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  static void TearDownTestSuite() {
    {
      QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM PROTOKOLL_TAGS WHERE TAG LIKE '<\\%RT\\_%'"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM PROTOKOLLE WHERE NAME IN ('RENDERTEST', 'RENDERTEST_MELDER')"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM EINSAETZE WHERE EINSATZNUMMER BETWEEN 9001 AND 9099"));
    }
    testdb::Close(QStringLiteral("rendering_admin"));
  }
  TTestContext ctx;
  TReportEngine engine{nullptr, ctx.database()};
};

TEST_F(ReportEngineTest, TagsWithOneAndWithTwoRows) {
  const struct {
    const char *text, *expected;
  } cases[] = {
      {"<%RT_ORT%>!", "Friedrichstraße 14!"},
      {"<%RT_EM%>", "Florian Kronberg 1-46-1   |009\r\nFlorian Kronberg 2-44-1   |009\r\n"},
      {"<%RT_LEN%>", "[Feuer][TLF  ][    ][1]"},
      {"<%RT_BOOL%>", "Ja/Ja\r\n/frei\r\n"},
      {"<%RT_NULL_BOOL%>", "frei,Nein,00"},
      {"<%RT_LEER%>", "--keine Daten vorhanden--"},
      {"<%RT_EIGEN%> <%EinsatzNummer%>", "Schönberg 26030"},
      {"<%RT_R2%>", "Ende"}, // four tags in a chain: lookup levels 2 to 5
      {"<%RT_UNTERWEGS%>", "Florian Bad Homburg 1-33-1\r\nFlorian Oberursel 1-24-1\r\nRotkreuz Kronberg 1-85-1\r\n"},
      {"ohne Tags", "ohne Tags"},
      {"a %> <%RT_ORT%>", "a %> <%RT_ORT%>"}, // "%>" before "<%" ends the replacement at once
  };
  for (const auto &c : cases)
    EXPECT_EQ(engine.ReplaceTagsStd(QString::fromUtf8(c.text), 26030), QString::fromUtf8(c.expected)) << c.text;
}

// A tag value inside another tag's statement is string content: a quote neither breaks the
// statement nor widens it to every row.
TEST_F(ReportEngineTest, TagValueInStatementIsQuoted) {
  for (const auto &d : kQuoteDeployments)
    EXPECT_EQ(engine.ReplaceTagsStd(QStringLiteral("<%RT_Q_NR%>"), d.nummer), QString::number(d.nummer)) << d.meldung;
}

// Each tag is looked up and its statement run once however often the template uses it.
TEST_F(ReportEngineTest, RepeatedTagRunsOnce) {
  QStringList statements;
  SetRenderQueryObserver([&](const QString &sql) { statements << sql; });
  const QString out = engine.ReplaceTagsStd(QStringLiteral("<%RT_ORT%>|<%RT_ORT%>|<%RT_ORT%>"), 26030);
  SetRenderQueryObserver({});
  EXPECT_EQ(out, QStringLiteral("Friedrichstraße 14|Friedrichstraße 14|Friedrichstraße 14"));
  EXPECT_EQ(statements.filter(QStringLiteral("FROM PROTOKOLL_TAGS")).size(), 1) << statements.join(u'\n').toStdString();
  EXPECT_EQ(statements.filter(QStringLiteral("SELECT STRASSE, HAUSNUMMER")).size(), 1);
}

TEST_F(ReportEngineTest, Failures) {
  const struct {
    std::function<void()> run;
    const char *message;
  } cases[] = {
      {[&] { engine.ReplaceTagsStd(QStringLiteral("<%RT_R1%>"), 26030); }, "Maximale Rekursionstiefe überschritten!"},
      {[&] { engine.ReplaceTagsStd(QStringLiteral("<%RT_SELF%>"), 26030); }, "Maximale Rekursionstiefe überschritten!"},
      {[&] { engine.ReplaceTagsStd(QStringLiteral("<%RT_FEHLT%>"), 26030); }, "Tag \"<%RT_FEHLT%>\" nicht gefunden"},
      {[&] { engine.ReplaceTagsStd(QStringLiteral("<%RT_O'BRIEN%>"), 26030); }, "Tag \"<%RT_O'BRIEN%>\" nicht gefunden"},
      {[&] { engine.ReplaceTagsStd(QStringLiteral("x"), 1); }, "Einsatz \"1\" konnte nicht gefunden werden."},
      {[&] { engine.GenerateProtokoll(QStringLiteral("GIBT'S NICHT"), 26030); },
       "Report \"GIBT'S NICHT\" konnte nicht gefunden werden."},
      {[&] { engine.GenerateProtokoll(QStringLiteral("RENDERTEST"), 1); }, "Einsatz \"1\" konnte nicht gefunden werden."},
  };
  for (const auto &c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EOPXError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
  }
}

TEST_F(ReportEngineTest, GenerateProtokollFromTheSeededTemplate) {
  EXPECT_EQ(engine.GenerateProtokoll(QStringLiteral("RENDERTEST"), 26030),
            QStringLiteral("Ort: Friedrichstraße 14; Friedrichstraße 14; Schönberg"));
  QString report = engine.GenerateProtokoll(QStringLiteral("DEPESCHE_TEXT"), 26030);
  report.replace(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d.\\d\\d")), QStringLiteral("DATUM"));
  EXPECT_EQ(report, ReadGolden(QStringLiteral("report"), QStringLiteral("depesche_text"), QStringLiteral("expected.txt")));
}

// Deployment text in printed reports: a caller's markup printed a local file, a "{sql}" block
// in it ran as a query, and "Person <80 J." lost its text. In the finished report every value is
// literal text (escaped for HTML, as it is for text reports), no query or tag of it runs, and it
// still works as string content in a statement and as an operand in a condition.
TEST_F(ReportEngineTest, FinishedReportShowsValuesAsLiteralText) {
  QStringList statements;
  SetRenderQueryObserver([&](const QString &sql) { statements << sql; });
  int nummer = 9011;
  for (const auto &c : kHostileCallers) {
    const int n = nummer++;
    const QString html = engine.GenerateReport(ctx, QStringLiteral("RENDERTEST_MELDER"), n, QStringLiteral("HTML"));
    EXPECT_EQ(html, QStringLiteral("<p>") + QString::fromUtf8(c.html) + QStringLiteral("</p>\r<i>1</i><u>gleich</u>\r\n"))
        << c.melder;
    const QString text = engine.GenerateReport(ctx, QStringLiteral("RENDERTEST_MELDER"), n, QStringLiteral("TEXT"));
    EXPECT_EQ(text, QStringLiteral("<p>") + QString::fromUtf8(c.melder) + QStringLiteral("</p>\r<i>1</i><u>gleich</u>\r\n"))
        << c.melder;
  }
  SetRenderQueryObserver({});
  for (const QString &sql : std::as_const(statements)) {
    EXPECT_FALSE(sql.startsWith(QLatin1String("SELECT 'GEHEIM"))) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QLatin1String("RT_GEHEIM")) && sql.contains(QLatin1String("PROTOKOLL_TAGS"))) << sql.toStdString();
  }
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();
}

// The seeded HTML report through the same road: its fields arrive escaped, its blocks run.
TEST_F(ReportEngineTest, FinishedReportOfTheSeededTemplate) {
  const QString html = engine.GenerateReport(ctx, QStringLiteral("DEPESCHE"), 26030, QStringLiteral("HTML"));
  EXPECT_FALSE(html.contains(QStringLiteral("<%")));
  EXPECT_FALSE(html.contains(QStringLiteral("{sql}")));
  EXPECT_TRUE(html.contains(QStringLiteral("Friedrichstra")));
  EXPECT_FALSE(html.contains(QChar(0xE000)));
  EXPECT_THROW(engine.GenerateReport(ctx, QStringLiteral("GIBT'S NICHT"), 26030, QStringLiteral("HTML")), EOPXError);
}

TEST_F(ReportEngineTest, SaveProtokoll) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("neu/unter/bericht.txt"));
  engine.SaveProtokoll(QStringLiteral("RENDERTEST"), file, 26030);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("Ort: Friedrichstra\xDF""e 14; Friedrichstra\xDF""e 14; Sch\xF6nberg\r\n"));
  f.close();
  // The file is made before the report: a failing report leaves it empty.
  EXPECT_THROW(engine.SaveProtokoll(QStringLiteral("GIBTESNICHT"), file, 26030), EOPXError);
  EXPECT_EQ(QFileInfo(file).size(), 0);
  // A folder that cannot be made.
  try {
    engine.SaveProtokoll(QStringLiteral("RENDERTEST"), file + QStringLiteral("/x/y.txt"), 26030);
    ADD_FAILURE();
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Verzeichnis konnte nicht erstellt werden."));
  }
}

// A row made of fixed values, for the formatting rules without a database.
class TFixedRow : public TReportRows {
public:
  std::map<QString, std::pair<QVariant, TReportValueKind>> fields;
  bool Eof() const override { return false; }
  void Next() override {}
  QVariant Value(const QString &f) const override {
    const auto it = fields.find(f);
    if (it == fields.end())
      throw EOPXError(QStringLiteral("Feld %1 nicht gefunden").arg(f));
    return it->second.first;
  }
  TReportValueKind Kind(const QString &f) const override { return fields.at(f).second; }
};

TEST(FormatFields, OptionsByKindOfValue) {
  TFixedRow row;
  row.fields[QStringLiteral("ZEIT")] = {QDateTime(QDate(2026, 3, 9), QTime(7, 4, 3)), TReportValueKind::rvkDateTime};
  row.fields[QStringLiteral("AN")] = {true, TReportValueKind::rvkBoolean};
  row.fields[QStringLiteral("N")] = {QVariant(7), TReportValueKind::rvkNumber};
  row.fields[QStringLiteral("NULL")] = {QVariant(), TReportValueKind::rvkNumber};
  row.fields[QStringLiteral("T")] = {QStringLiteral("Text"), TReportValueKind::rvkOther};
  TReportEngine engine(nullptr);
  const struct {
    const char *tmpl, *expected;
  } cases[] = {
      {"<%ZEIT|FORMATDATE=YYYY-MM-DD HH.NN%>", "2026-03-09 07.04"},
      {"<%AN%>|<%AN|an|aus%>|<%AN|TRUE=wahr%>", "Ja|an|wahr"},
      {"<%N|FORMAT=000%>|<%N|BOOL%>|<%N|bool|false=nie|TRUE=immer%>", "007|Ja|immer"},
      {"<%NULL%>|<%NULL|leer%>|<%NULL|DEFAULT=-|LENGTH=3%>", "|leer|-  "},
      {"<%T|LENGTH=2%><%T|drei|zu|viele%>", "TeText"},
      {"<%T%> und <%T%>", "Text und Text"},
      {"%><%T%>", "%><%T%>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(engine.FormatFields(QString::fromUtf8(c.tmpl), row), QString::fromUtf8(c.expected)) << c.tmpl;
  EXPECT_THROW(engine.FormatFields(QStringLiteral("<%FEHLT%>"), row), EOPXError);
  EXPECT_THROW(engine.FormatFields(QStringLiteral("<%T|LENGTH=x%>"), row), EOPXError);
  // Found by fuzzing: a huge length padded the text to hundreds of megabytes.
  EXPECT_THROW(engine.FormatFields(QStringLiteral("<%T|LENGTH=53333333%>"), row), EOPXError);
  EXPECT_EQ(engine.FormatFields(QStringLiteral("<%T|LENGTH=100000%>"), row).size(), 100000);
}

} // namespace
