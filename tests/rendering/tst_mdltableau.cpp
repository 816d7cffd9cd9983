// Status tableaus built from the test database and the three template files.
#include <gtest/gtest.h>

#include "GoldenFiles.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "mdlsqltohtml.h"
#include "mdltableau.h"

namespace {

const char kMarkupUnit[] = "<img src=x onerror=alert(1)>";

// Tableau 90: two columns of three rows with a caption, a unit, a unit with a call name that no
// unit has, a caption without text and two positions without a cell row.
class TableauTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
    testdb::Exec(admin, QStringLiteral("DELETE FROM TABLEAUS_EM WHERE TABLEAUID IN (90, 91, 92)"));
    testdb::Exec(admin, QStringLiteral("DELETE FROM EINSATZMITTEL WHERE RUFNAME LIKE '<img%'"));
    testdb::Exec(admin, QStringLiteral("REPLACE INTO TABLEAUS (ID, NAME, WIDTH, HEIGHT) VALUES (90, 'Test', 2, 3)"));
    // Tableau 91: one caption whose text names its own tableau and hides an external block.
    testdb::Exec(admin, QStringLiteral("REPLACE INTO TABLEAUS (ID, NAME, WIDTH, HEIGHT) VALUES (91, 'Selbst', 1, 1)"));
    testdb::Exec(admin, QStringLiteral(
        "INSERT INTO TABLEAUS_EM (TABLEAUID, ZEILE, SPALTE, RUFNAME, `TEXT`, FARBE_BG, FARBE_FG) VALUES "
        "(91, 1, 1, '', 'A{tableau}91{/tableau}B{ext{/extern}ern}C', 0, 0)"));
    testdb::Exec(admin, QStringLiteral(
        "INSERT INTO TABLEAUS_EM (TABLEAUID, ZEILE, SPALTE, RUFNAME, `TEXT`, FARBE_BG, FARBE_FG) VALUES "
        "(90, 1, 1, '', 'Kopf', 255, 16777215), (90, 2, 1, 'Florian Oberursel 1-46-1', NULL, NULL, NULL), "
        "(90, 1, 2, 'Gibt es nicht 9-99-9', NULL, NULL, NULL), (90, 2, 2, NULL, '', 16711680, 0)"));
    // Tableau 92: a unit and a caption whose texts hold markup (the unit is not disposable, so
    // the views' unit counts stay as seeded).
    testdb::Exec(admin, QStringLiteral("REPLACE INTO TABLEAUS (ID, NAME, WIDTH, HEIGHT) VALUES (92, 'Markup', 1, 2)"));
    testdb::Exec(admin, QStringLiteral("INSERT INTO EINSATZMITTEL (RUFNAME, FAHRZEUG, STATUS, disposition) VALUES "
                                       "('%1', '<b>LF</b>', '6', '0')").arg(QLatin1String(kMarkupUnit)));
    testdb::Exec(admin, QStringLiteral(
        "INSERT INTO TABLEAUS_EM (TABLEAUID, ZEILE, SPALTE, RUFNAME, `TEXT`, FARBE_BG, FARBE_FG) VALUES "
        "(92, 1, 1, '%1', NULL, NULL, NULL), (92, 2, 1, '', '<script>alert(2)</script>', 0, 0)").arg(QLatin1String(kMarkupUnit)));
  }
  static void TearDownTestSuite() {
    {
      QSqlDatabase admin = testdb::OpenAdmin(QStringLiteral("rendering_admin"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM TABLEAUS_EM WHERE TABLEAUID IN (90, 91, 92)"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM TABLEAUS WHERE ID IN (90, 91, 92)"));
      testdb::Exec(admin, QStringLiteral("DELETE FROM EINSATZMITTEL WHERE RUFNAME LIKE '<img%'"));
    }
    testdb::Close(QStringLiteral("rendering_admin"));
  }
  void SetUp() override {
    ctx.WriteFile(QStringLiteral("tableau_table_header.htm"), "<td><table>");
    ctx.WriteFile(QStringLiteral("tableau_em.htm"),
                  "<tr><td style=\"background:%STATUSFARBE%\">%RUFNAME%|%STATUS%|%FAHRZEUG%</td></tr>");
    ctx.WriteFile(QStringLiteral("tableau_caption.htm"), "<tr><td style=\"background:%BG%;color:%FG%\">%TEXT%</td></tr>");
  }
  TTestContext ctx;
};

TEST_F(TableauTest, MissingCellsAndUnknownCallName) {
  EXPECT_EQ(MakeTableau(ctx, QStringLiteral("90")), ReadGolden(QStringLiteral("tableau"), QStringLiteral("missing_and_unknown"),
                                                               QStringLiteral("expected.html")));
}

TEST_F(TableauTest, PassReplacesEveryBlockByOneBuild) {
  const QString grid = MakeTableau(ctx, QStringLiteral("90"));
  QStringList builds;
  SetRenderQueryObserver([&](const QString &sql) {
    if (sql.startsWith(QLatin1String("SELECT WIDTH,HEIGHT FROM TABLEAUS")))
      builds << sql;
  });
  EXPECT_EQ(ExpandTableau(ctx, QStringLiteral("a{tableau}90{/tableau}b{TABLEAU}90{/Tableau}c")), u'a' + grid + u'b' + grid + u'c');
  SetRenderQueryObserver({});
  EXPECT_EQ(builds.size(), 1) << builds.join(u'\n').toStdString();
  // Quoted IDs work; an ID no tableau has, or SQL text in place of an ID, gives an empty grid.
  EXPECT_EQ(MakeTableau(ctx, QStringLiteral("'90'")), grid);
  EXPECT_EQ(MakeTableau(ctx, QStringLiteral("4711")), QStringLiteral("<table><tr></tr></table>"));
  EXPECT_EQ(MakeTableau(ctx, QStringLiteral("90 OR 1=1")), QStringLiteral("<table><tr></tr></table>"));
  EXPECT_EQ(ExpandTableau(ctx, QStringLiteral("{/tableau}x{tableau}")), QStringLiteral("{/tableau}x{tableau}"));
}

TEST_F(TableauTest, MissingTemplateFilesLeaveTheirPartEmpty) {
  QFile::remove(ctx.InstallDir() + QStringLiteral("tableau_em.htm"));
  QFile::remove(ctx.InstallDir() + QStringLiteral("tableau_table_header.htm"));
  EXPECT_EQ(MakeTableauEM(ctx, QStringLiteral("Florian Oberursel 1-46-1")), QString());
  const QString grid = MakeTableau(ctx, QStringLiteral("90"));
  EXPECT_TRUE(grid.startsWith(QStringLiteral("<table><tr><tr><td style=\"background:#ff0000;color:#ffffff\">Kopf</td></tr>\r\n"
                                             "<tr><td style=\"background:#000000;color:#000000\">&nbsp;</td></tr>\r\n\n</table>")))
      << grid.toStdString();
}

// A cell text that names its own tableau would be expanded again without end; tags in cell
// texts are removed until none is left, so "{ext{/extern}ern}" builds no external block either.
TEST_F(TableauTest, CellTextStartsNoBlock) {
  EXPECT_EQ(ExpandTableau(ctx, QStringLiteral("{tableau}91{/tableau}")),
            QStringLiteral("<table><tr><td><table>\r\n"
                           "<tr><td style=\"background:#000000;color:#000000\">A91BC</td></tr>\r\n"
                           "\n</table>\n</td>\n</tr></table>"));
}

// Call names, unit columns and captions from the database are page text: of their markup only
// a few formatting tags without attributes pass, scripts and pictures stay text.
TEST_F(TableauTest, DatabaseTextIsEscapedButForPlainFormatting) {
  const QString page = ExpandTableau(ctx, QStringLiteral("{tableau}92{/tableau}"));
  EXPECT_TRUE(page.contains(QStringLiteral(">&lt;img src=x onerror=alert(1)&gt;|6|<b>LF</b></td>"))) << page.toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral(">&lt;script&gt;alert(2)&lt;/script&gt;</td>"))) << page.toStdString();
  EXPECT_FALSE(page.contains(QStringLiteral("<img")));
  EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

// Captions with "<br>" or "<b>" showed the tags as text.
TEST(HtmlEscapeFormatting, AllowsPlainFormattingTagsOnly) {
  const struct {
    const char *value, *expected;
  } cases[] = {
      {"Zug 1<br>Zug 2", "Zug 1<br>Zug 2"},
      {"a<BR/>b<br />c", "a<br>b<br>c"},
      {"<b>fett</b> <I>k</I> <u>u</u> <small>s</small> m<sup>2</sup> H<sub>2</sub>O",
       "<b>fett</b> <i>k</i> <u>u</u> <small>s</small> m<sup>2</sup> H<sub>2</sub>O"},
      {"<b>bleibt offen", "<b>bleibt offen</b>"},           // closed with the cell
      {"<small><b>x</small>", "<small><b>x</small></b>"},
      {"</b>ohne Anfang", "&lt;/b&gt;ohne Anfang"},
      {"{sq</b>l}", "{sq&lt;/b&gt;l}"},                           // builds no block tag
      {"<b onclick=\"alert(1)\">x</b>", "&lt;b onclick=\"alert(1)\"&gt;x&lt;/b&gt;"}, // attributes: text
      {"<b style=color:red>x", "&lt;b style=color:red&gt;x"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<bx>y</bx><brr>", "&lt;bx&gt;y&lt;/bx&gt;&lt;brr&gt;"},
      {"<a href=\"file:///etc/passwd\">x</a>", "&lt;a href=\"file:///etc/passwd\"&gt;x&lt;/a&gt;"},
      {"<b>{tableau}91{/tableau}</b>", "<b>91</b>"},              // still no block
      {"<sup>{ext{/extern}ern}</sup>", "<sup></sup>"},
      {"A & B \"C\"", "A & B \"C\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlEscapeFormatting(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;
}

TEST_F(TableauTest, CaptionCell) {
  EXPECT_EQ(MakeTableauCaption(ctx, QStringLiteral("Löschzug"), 8421504, 0),
            QStringLiteral("<tr><td style=\"background:#808080;color:#000000\">Löschzug</td></tr>\r\n"));
}

} // namespace
