// The demo's colours are read from several metres away: every pair of background and text
// colour that the demo data and templates put on the wall reaches a contrast ratio of 4.5:1
// (WCAG 2 formula). White bold text on a yellow status cell was all but invisible.
#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <cmath>

#include "BravikSys.IniFile.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "mdlsqltohtml.h"

namespace {

double Channel(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString DemoFile(const char *name) {
  QFile f(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/") + QLatin1String(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(f.readAll());
}

// The value of a property ("color", "background") in the rule of a selector of the stylesheet
// (a rule begins after the previous one or after a comment); empty when the rule has none.
QString RuleValue(const QString &css, const QString &selector, const QString &property = QStringLiteral("color")) {
  const QRegularExpression re(QStringLiteral("(^|[}/])\\s*") + QRegularExpression::escape(selector) +
                              QStringLiteral("\\s*\\{[^}]*?(^|[;{\\s])") + property + QStringLiteral(":\\s*([^;}\\s]+)"));
  return re.match(css).captured(3);
}

TEST(WCAGContrast, KnownRatios) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::white, QColor(0xff, 0x00, 0x00)), 4.0, 0.01);
  EXPECT_NEAR(ContrastRatio(Qt::white, QColor(0xff, 0xff, 0x00)), 1.07, 0.01);
}

TEST(DemoColours, EveryPairIsLegible) {
  TTestContext ctx;
  const QString css = DemoFile("main.css");
  // Bold text on a coloured cell keeps the cell's colour (it was white everywhere).
  EXPECT_TRUE(RuleValue(css, QStringLiteral("b")).isEmpty());
  const QString pageText = RuleValue(css, QStringLiteral("html, body"));
  const QString pageGround = RuleValue(css, QStringLiteral("html, body"), QStringLiteral("background"));
  const QString unitText = RuleValue(css, QStringLiteral(".tableau_em td"));
  const QString badgeText = RuleValue(css, QStringLiteral(".em_status"));
  ASSERT_FALSE(pageText.isEmpty());
  ASSERT_FALSE(unitText.isEmpty());
  ASSERT_FALSE(badgeText.isEmpty());

  struct Pair {
    QString what, background, text;
  };
  std::vector<Pair> pairs;
  // Status colours behind the unit cells of the tableau and the status badges of the unit list.
  QSqlQuery status(ctx.database());
  ASSERT_TRUE(status.exec(QStringLiteral("SELECT NAME, WERT FROM OPTIONEN WHERE NAME LIKE 'STATUS%FARBE' ORDER BY NAME")));
  while (status.next()) {
    const QString colour = ColorToHtml(status.value(1).toLongLong());
    pairs.push_back({status.value(0).toString() + QStringLiteral(" / Einsatzmittel"), colour, unitText});
    pairs.push_back({status.value(0).toString() + QStringLiteral(" / Statusfeld"), colour, badgeText});
  }
  EXPECT_EQ(pairs.size(), 18u);
  // Captions of the tableaus.
  QSqlQuery captions(ctx.database());
  ASSERT_TRUE(captions.exec(QStringLiteral("SELECT TABLEAUID, `TEXT`, FARBE_BG, FARBE_FG FROM TABLEAUS_EM "
                                           "WHERE (RUFNAME IS NULL OR RUFNAME='') AND `TEXT`<>'' AND TABLEAUID < 90")));
  while (captions.next())
    pairs.push_back({QStringLiteral("Tableau %1 \"%2\"").arg(captions.value(0).toString(), captions.value(1).toString()),
                     ColorToHtml(captions.value(2).toLongLong()), ColorToHtml(captions.value(3).toLongLong())});
  // The unit colours of the settings are backgrounds for dark text, as a status colour is.
  TIniFile ini(QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/monitor.ini"));
  for (const char *key : {"Ausgerückt", "Wache"})
    pairs.push_back({QStringLiteral("[Einsatzmittel] ") + QString::fromUtf8(key),
                     ini.ReadString(QStringLiteral("Einsatzmittel"), QString::fromUtf8(key), QStringLiteral("?")), badgeText});
  // The text of the pages on the page ground.
  pairs.push_back({QStringLiteral("Seite"), pageGround, pageText});

  for (const Pair &p : pairs) {
    const QColor bg(p.background), fg(p.text);
    ASSERT_TRUE(bg.isValid() && fg.isValid()) << p.what.toStdString() << ": " << p.background.toStdString() << " / "
                                              << p.text.toStdString();
    EXPECT_GE(ContrastRatio(bg, fg), 4.5) << p.what.toStdString() << ": " << p.text.toStdString() << " on "
                                          << p.background.toStdString();
  }
}

} // namespace
