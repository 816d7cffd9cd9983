// The template part of the installation check: tags and placeholders with their lines, and the
// statements it hands to the database check.
#include <gtest/gtest.h>

#include "mdlvorlagenpruefung.h"

namespace {

struct TFall {
  const char *name;
  TVorlagenArt art;
  const char *text;
  int zeile;          // 0: no finding expected
  bool fehler;
  const char *enthaelt;
};

const TFall kFaelle[] = {
    {"GoodPage", TVorlagenArt::vaSeite,
     "<h1>{ORGANISATION}</h1>\n{if}\"{EINSATZ}\"<>\"-1\"{then}\n<table>{sql}SELECT A FROM B WHERE N=@EINSATZNUMMER@|"
     "<tr style=\"{STRIPPED}\"><td>%A%</td><td>{innersql}SELECT C FROM D WHERE A='%A%'{/innersql}</td></tr>{/sql}"
     "</table>{endif}\n{tableau}1{/tableau}{extern}https://x/{/extern} {DATUM} {TAG} {ZEIT} {UHRZEIT} {ALARMTIMER}\n"
     "<style>body{margin:0} p { color: red }</style>",
     0, false, ""},
    {"UnclosedSql", TVorlagenArt::vaSeite, "<h1>x</h1>\n<p>{sql}SELECT 1\n</p>", 2, true, "{sql} wird nicht geschlossen ({/sql} fehlt)"},
    {"CloserWithoutOpener", TVorlagenArt::vaSeite, "a\nb{/sql}", 2, true, "{/sql} ohne öffnendes {sql}"},
    {"IfWithoutThen", TVorlagenArt::vaSeite, "\n\n{if}\"a\"==\"a\"x{endif}", 3, true, "{if} ohne {then}"},
    {"ThenWithoutIf", TVorlagenArt::vaSeite, "{then}", 1, true, "{then} ohne vorausgehendes {if}"},
    {"SqlInsideSql", TVorlagenArt::vaSeite, "{sql}SELECT 1|\n{sql}SELECT 2{/sql}{/sql}", 2, true, "verschachtelte Abfragen gehören in {innersql}"},
    {"OpenTableauClosedByOuterBlock", TVorlagenArt::vaSeite, "{if}\"1\"==\"1\"{then}\n{tableau}7{endif}", 2, true,
     "{tableau} wird nicht geschlossen (vor {endif} in Zeile 2)"},
    {"UnknownPlaceholder", TVorlagenArt::vaSeite, "x\n{ORT}", 2, false, "Unbekannter Platzhalter {ORT}"},
    {"PlaceholderInWrongCase", TVorlagenArt::vaSeite, "{einsatz}", 1, false, "gemeint ist wohl {EINSATZ}"},
    {"BlockTagInCapitals", TVorlagenArt::vaSeite, "{SQL}SELECT 1{/sql}", 1, false, "{SQL} ist großgeschrieben"},
    {"StrippedOutsideRow", TVorlagenArt::vaSeite, "<tr style=\"{STRIPPED}\">", 1, false, "außerhalb der Zeilenvorlage"},
    {"CaptionUnknownPercent", TVorlagenArt::vaTableauText, "<tr><td style=\"background:%BG%\">%TEXT%</td>\n%RUFNAME%</tr>", 2,
     false, "Unbekannter Platzhalter %RUFNAME%"},
    {"ReportTagNotClosed", TVorlagenArt::vaBericht, "Einsatz <%EINSATZNUMMER%>\nOrt: <%ORT\n", 2, true,
     "\"<%\" ohne schließendes \"%>\""},
    {"ReportIgnoresPageSections", TVorlagenArt::vaBericht, "{if}\"1\"==\"1\"{then}x{endif}", 1, false,
     "wird in Berichten nicht ausgewertet"},
};

class Vorlagenpruefung : public ::testing::TestWithParam<TFall> {};

TEST_P(Vorlagenpruefung, FindsTheFaultOnItsLine) {
  const TFall &f = GetParam();
  const QList<TVorlagenBefund> befunde = PruefeVorlagenText(QString::fromUtf8(f.text), f.art);
  if (f.zeile == 0) {
    for (const auto &b : befunde)
      ADD_FAILURE() << "unexpected: line " << b.Zeile << ": " << b.Text.toStdString();
    return;
  }
  ASSERT_FALSE(befunde.isEmpty());
  bool gefunden = false;
  for (const auto &b : befunde)
    gefunden = gefunden || (b.Zeile == f.zeile && b.Fehler == f.fehler && b.Text.contains(QString::fromUtf8(f.enthaelt)));
  QStringList alle;
  for (const auto &b : befunde)
    alle << QStringLiteral("%1%2: %3").arg(b.Fehler ? "F" : "W").arg(b.Zeile).arg(b.Text);
  EXPECT_TRUE(gefunden) << alle.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faelle, Vorlagenpruefung, ::testing::ValuesIn(kFaelle),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SqlBloecke, StatementsRowTemplatesAndNestedBlocksWithTheirLines) {
  const QString text = QStringLiteral("<p>\n{sql}SELECT A,\n B FROM T|<tr>%A%\n<td>{innersql}SELECT C FROM U WHERE A='%A%'"
                                      "{/innersql}</td></tr>{/sql}\n{sql}SELECT COUNT(*) FROM T{/sql}\n{sql}SELECT 9");
  const QList<TSqlBlock> b = SqlBloecke(text);
  ASSERT_EQ(b.size(), 3); // the unclosed last block is not run
  EXPECT_EQ(b[0].Zeile, 2);
  EXPECT_EQ(b[0].Anweisung, QStringLiteral("SELECT A,\n B FROM T"));
  EXPECT_TRUE(b[0].Zeilenvorlage.startsWith(QStringLiteral("<tr>%A%")));
  EXPECT_TRUE(b[1].Verschachtelt);
  EXPECT_EQ(b[1].Zeile, 4);
  EXPECT_EQ(b[1].Anweisung, QStringLiteral("SELECT C FROM U WHERE A='%A%'"));
  EXPECT_EQ(b[2].Zeile, 5);
  EXPECT_TRUE(b[2].Zeilenvorlage.isEmpty());
}

TEST(BerichtTags, EachTagOnceInOrder) {
  EXPECT_EQ(BerichtTags(QStringLiteral("<%A%>, <%B%> <%A%> 5 % 3 <%C|LENGTH=3%>")),
            (QStringList{QStringLiteral("<%A%>"), QStringLiteral("<%B%>"), QStringLiteral("<%C|LENGTH=3%>")}));
}

} // namespace
