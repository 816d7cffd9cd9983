// The page producer on template files and on the seven embedded info views with the seeded
// test data.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "BravikSys.Clock.h"
#include "BravikSys.Format.h"
#include "GoldenFiles.h"
#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"
#include "mdlpageproducer.h"

namespace {

// Checks ProducePage, which builds a page from a template file or from an embedded view whose name
// begins with "res", and also checks AlarmTimerText. Each test sets up a TTestContext with
// optional settings text, a database and files in its install directory. It then produces a page
// and compares it with a golden file, with expected fragments, or with figures read back through
// the Figure and Row helpers. The log collected by the context is checked afterwards, so a test
// that expects no entries also proves that no step failed quietly. kIni names an organisation and
// turns "APRT" on, so APRT placeholders are filled from files.
const QByteArray kIni = "[Allgemein]\nOrganisation=Feuerwehr Teststadt\n[APRT]\nAktiv=1\n";

TEST(ProducePage, PlaceholdersPassesAndTheirOrder) {
  TTestContext ctx(kIni);
  ctx.einsatznummer = QStringLiteral("26030");
  // Against the manual clock below the gap is 25 h 5 min 30 s, the same kind of case the first
  // AlarmTimerText row shows as "01:05".
  ctx.alarmtimestamp = QDateTime(QDate(2026, 3, 8), QTime(13, 0));
  const TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)));
  // The two status files use different encodings, so the golden page checks that each one is read
  // as the expected text.
  ctx.WriteFile(QStringLiteral("aprt_pud.txt"), "3 von 9 verf\xFCgbar");   // Windows-1252
  ctx.WriteFile(QStringLiteral("aprt_rm.txt"), "\xEF\xBB\xBFRM: Florian 1\r\n"); // UTF-8 with BOM
  // ProducePage reads the template from a path, so the golden template is copied into the install
  // directory first.
  QFile::copy(GoldenPath(QStringLiteral("pageproducer"), QStringLiteral("placeholders"), QStringLiteral("main.txt")),
              ctx.InstallDir() + QStringLiteral("main.txt"));
  // The fixed clock makes the time placeholders repeatable; only weekday and date still depend on
  // the machine.
  QString page = ProducePage(ctx, ctx.InstallDir() + QStringLiteral("main.txt"), &clock);
  // Weekday and date follow the regional settings of the system.
  const QString weekday = QLocale::system().dayName(1);
  // This is an ASSERT because the replace below would otherwise do nothing and give a misleading
  // golden diff.
  ASSERT_TRUE(page.contains(u'>' + weekday + u'|')) << page.toStdString();
  page.replace(u'>' + weekday + u'|', QStringLiteral(">WOCHENTAG|"));
  // The last cell before the final "</p>\r\n" that contains a 9 (the day of 9 March) is the
  // locale-formatted date, for example "|09.03.2026</p>\r\n". It becomes "|DATUM</p>\r\n" so the
  // golden file is independent of the locale.
  page.replace(QRegularExpression(QStringLiteral("\\|[^<|]*9[^<|]*</p>\\r\\n$")), QStringLiteral("|DATUM</p>\r\n"));
  EXPECT_EQ(page, ReadGolden(QStringLiteral("pageproducer"), QStringLiteral("placeholders"), QStringLiteral("expected.html")));
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();
}

TEST(ProducePage, MissingTemplateFile) {
  TTestContext ctx({}, false);
  const QString path = ctx.InstallDir() + QStringLiteral("main.txt");
  // A missing template is reported in the page text itself and creates no log entry.
  EXPECT_EQ(ProducePage(ctx, path), QStringLiteral("Seite ") + path + QStringLiteral(" nicht vorhanden."));
  EXPECT_TRUE(ctx.LogTexts().isEmpty());
}

TEST(ProducePage, FailuresLogAndKeepWhatWasDone) {
  // There is no database here, so only the file placeholders and "{EINSATZ}" can be filled.
  TTestContext ctx(kIni, false);
  ctx.einsatznummer = QStringLiteral("12");
  ctx.WriteFile(QStringLiteral("seite.txt"), "{EINSATZ} {APRTRM} {ZEIT}");
  // "APRT" is on but its files are missing: "{EINSATZ}" is filled, the rest stays.
  EXPECT_EQ(ProducePage(ctx, ctx.InstallDir() + QStringLiteral("seite.txt")), QStringLiteral("12 {APRTRM} {ZEIT}\r\n"));
  // A name beginning with "res" is an embedded view, also when a file of that name exists.
  ctx.WriteFile(QStringLiteral("resultate.txt"), "x");
  // "resultate.txt" is not a known view: the result is an empty page and the second "Extern" log
  // entry. The first entry comes from the failed APRT files above.
  EXPECT_EQ(ProducePage(ctx, QStringLiteral("resultate.txt")), QString());
  const QStringList log = ctx.LogTexts();
  // The count must be exactly two, one per failing call, before the entries are indexed.
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("FEHLER: Fehler bei Extern: "))) << log[0].toStdString();
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("FEHLER: Fehler bei Extern: "))) << log[1].toStdString();
}

// The deployment number reaches pages and statements only as an integer; any other text counts
// as no deployment ("-1"), so it cannot change what a statement does.
TEST(ProducePage, DeploymentNumberOnlyAsInteger) {
  TTestContext ctx;
  // The same number enters once as the "@EINSATZNUMMER@" parameter and once through "{EINSATZ}"
  // spliced into the statement text; both forms must give the same count.
  ctx.WriteFile(QStringLiteral("seite.txt"),
                "{EINSATZ}|{sql}SELECT COUNT(*) FROM EINSAETZE WHERE EINSATZNUMMER=@EINSATZNUMMER@{/sql}|"
                "{sql}SELECT COUNT(*) FROM EINSAETZE WHERE EINSATZNUMMER={EINSATZ}{/sql}");
  // Surrounding spaces are trimmed, so " 26030 " counts as 26030. Every other non-integer input
  // falls back to -1, which matches no seeded deployment, so both counts are "0 ". Figures come
  // out with a trailing space.
  const struct {
    const char *einsatznummer, *page;
  } cases[] = {
      {"26030", "26030|1 |1 \r\n"},
      {" 26030 ", "26030|1 |1 \r\n"},
      {"-1", "-1|0 |0 \r\n"},
      {"", "-1|0 |0 \r\n"},
      {"26030 OR 1=1", "-1|0 |0 \r\n"},
      {"0 UNION SELECT 1", "-1|0 |0 \r\n"},
  };
  for (const auto &c : cases) {
    ctx.einsatznummer = QString::fromLatin1(c.einsatznummer);
    // The same context and template are reused for every case; only the deployment number changes.
    EXPECT_EQ(ProducePage(ctx, ctx.InstallDir() + QStringLiteral("seite.txt")), QString::fromLatin1(c.page)) << c.einsatznummer;
  }
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();
}

TEST(AlarmTimerText, ElapsedTimeAsTimeOfDay) {
  const QDateTime now(QDate(2026, 3, 9), QTime(14, 5, 59));
  const struct {
    QDateTime alarm;
    const char *text;
  } cases[] = {
      {QDateTime(QDate(2026, 3, 8), QTime(13, 0)), "01:05"}, // 25 h 5 min
      {QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)), "00:00"},
      {QDateTime(QDate(2026, 3, 9), QTime(11, 50)), "02:15"},
      {QDateTime(), "14:05"}, // never set: counts from the zero date, so the time of day
  };
  for (const auto &c : cases)
    EXPECT_EQ(AlarmTimerText(c.alarm, now), QString::fromLatin1(c.text)) << c.alarm.toString().toStdString();
}

// The figure in bold in front of a word of the head of a view.
QString Figure(const QString &page, const QString &word) {
  // The capture includes any trailing space, so a count reads as "4 ". No match gives an empty
  // string.
  const QRegularExpression re(QStringLiteral("<b>([^<]*)</b>") + QRegularExpression::escape(word));
  return re.match(page).captured(1);
}

// The row of a table that begins with this first cell.
QString Row(const QString &page, const QString &first) {
  // The lazy ".*?" stops at the first "</tr>". Because "." does not match a line break by default,
  // a row must sit on one line to be found.
  const QRegularExpression re(QStringLiteral("<tr><td[^>]*>") + QRegularExpression::escape(first) +
                              QStringLiteral("</td>.*?</tr>"));
  return re.match(page).captured(0);
}

// Minutes since the test data was loaded: its newest connector report was 1 minute old then.
int MinutesSinceSeed(QSqlDatabase db) {
  // If the seed happened k minutes ago, the newest report is now k + 1 minutes old, so subtracting
  // 1 gives k.
  return testdb::Scalar(db, QStringLiteral("SELECT TIMESTAMPDIFF(MINUTE, ZEITSTEMPEL, NOW()) - 1 FROM OPXC_STATUS "
                                           "WHERE OPXCUSER='opxc-leitstelle'")).toInt();
}

class InfoViews : public ::testing::Test {
protected:
  TTestContext ctx;
  // Every view is also checked for leftover "{sql}" or "{ZEIT}", which would mean a block or
  // placeholder was not expanded.
  QString Produce(const char *name) {
    const QString page = ProducePage(ctx, QString::fromLatin1(name));
    EXPECT_FALSE(page.contains(QStringLiteral("{sql}"))) << name;
    EXPECT_FALSE(page.contains(QStringLiteral("{ZEIT}"))) << name;
    return page;
  }
};

TEST_F(InfoViews, DeploymentsByDistrict) {
  const QString page = Produce("res_kez");
  EXPECT_TRUE(page.contains(QStringLiteral("<h1 class=\"titel_rot\">Einsätze</h1>")));
  EXPECT_EQ(Figure(page, QStringLiteral(" Offen</div>")), QStringLiteral("4 "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Laufend</div>")), QStringLiteral("2 "));
  const struct {
    const char *district, *open, *running;
  } rows[] = {{"Kernstadt", "1 ", "1 "}, {"Schönberg", "0 ", "1 "}, {"Bommersheim", "1 ", "0 "},
              {"Stierstadt", "1 ", "0 "}, {"Weißkirchen", "1 ", "0 "}};
  for (const auto &r : rows) {
    const QString row = Row(page, QString::fromUtf8(r.district));
    EXPECT_EQ(Figure(row, QStringLiteral(" Offen")), QString::fromUtf8(r.open)) << r.district;
    EXPECT_EQ(Figure(row, QStringLiteral(" Laufend")), QString::fromUtf8(r.running)) << r.district;
  }
  // There is one table row per district listed above, and no header row.
  EXPECT_EQ(page.count(QStringLiteral("<tr>")), 5);
  // Each striped row carries the grey background on three cells, and rows 1, 3 and 5 are striped,
  // giving 9.
  EXPECT_EQ(page.count(QStringLiteral("style=\" background: #4B4B4B;\"")), 3 * 3); // rows 1, 3, 5
  EXPECT_TRUE(ctx.LogTexts().isEmpty());
}

TEST_F(InfoViews, DeploymentsByPlace) {
  const QString page = Produce("res_kez_ort");
  EXPECT_EQ(Figure(page, QStringLiteral(" Offen</div>")), QStringLiteral("4 "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Laufend</div>")), QStringLiteral("2 "));
  const struct {
    const char *place, *open, *running;
  } rows[] = {{"Oberursel (Taunus)", "3 ", "1 "}, {"Bad Homburg v. d. Höhe", "1 ", "0 "}, {"Kronberg im Taunus", "0 ", "1 "}};
  for (const auto &r : rows) {
    const QString row = Row(page, QString::fromUtf8(r.place));
    EXPECT_EQ(Figure(row, QStringLiteral(" Offen")), QString::fromUtf8(r.open)) << r.place;
    EXPECT_EQ(Figure(row, QStringLiteral(" Laufend")), QString::fromUtf8(r.running)) << r.place;
  }
  EXPECT_EQ(page.count(QStringLiteral("<tr>")), 3);
}

TEST_F(InfoViews, MedicalService) {
  const QString page = Produce("res_uhs");
  EXPECT_TRUE(page.contains(QStringLiteral("<h1 class=\"titel_rot\">Sanitätsdienst</h1>")));
  EXPECT_EQ(Figure(page, QStringLiteral(" Einsätze</div>")), QStringLiteral("6 "));
  // The figure in front of "</h4>" is the seven-day total, not the count of open deployments.
  EXPECT_EQ(Figure(page, QStringLiteral("</h4>")), QStringLiteral("13 ")); // last 7 days
  // Open patients per category (the green ones are stored as "Grün") and all patients.
  const QString kurpark = Row(page, QStringLiteral("UHS Laternenfest Kurpark"));
  // Each category is shown as the open patients in the coloured span, then " / " and all patients
  // of that category.
  EXPECT_TRUE(kurpark.contains(QStringLiteral("<span class=\"uhs_rot\">1 </span><small> / 2</small>"))) << kurpark.toStdString();
  EXPECT_TRUE(kurpark.contains(QStringLiteral("<span class=\"uhs_gelb\">1 </span><small> / 4</small>")));
  EXPECT_TRUE(kurpark.contains(QStringLiteral("<span class=\"uhs_gruen\">3 </span><small> / 10</small>")));
  EXPECT_TRUE(kurpark.contains(QStringLiteral(" / Gesamt: <b>7 </b>")));
  const QString markt = Row(page, QStringLiteral("UHS Brunnenfest Marktplatz"));
  EXPECT_TRUE(markt.contains(QStringLiteral("<span class=\"uhs_gruen\">1 </span><small> / 8</small>"))) << markt.toStdString();
  EXPECT_TRUE(markt.contains(QStringLiteral(" / Gesamt: <b>3 </b>")));
  EXPECT_FALSE(page.contains(QStringLiteral("Stadtlauf"))); // that post has closed
}

TEST_F(InfoViews, StormSituation) {
  const QString page = Produce("res_unwetter");
  EXPECT_TRUE(page.contains(QStringLiteral("<title>Laufende Eins&auml;tze: 6 </title>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<h2 class=\"titel_rot\">Laufende Eins&auml;tze: 6 </h2>")));
  EXPECT_EQ(Figure(page, QStringLiteral(" Hoch | ")), QStringLiteral("1 "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Mittel | ")), QStringLiteral("1 "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Niedrig | ")), QStringLiteral("0 "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Ungesichtet")), QStringLiteral("0 "));
  // Both tables are counted together, with no header rows.
  EXPECT_EQ(page.count(QStringLiteral("<tr>")), 16); // 8 feedback messages, 8 deployments
  EXPECT_TRUE(ctx.LogTexts().isEmpty());
}

TEST_F(InfoViews, LastDeployments) {
  const QString page = Produce("res_letzteeinsaetze");
  // Each listed deployment has exactly one opening-time cell.
  EXPECT_EQ(page.count(QStringLiteral("<td class=\"table_ereignis_eroeff\"")), 8);
  EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"table_ereignis_stichwort\" style=\" background: #4B4B4B;\">Brand F2 Wohnungsbrand</td>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"table_ereignis_ort\" style=\" background: #4B4B4B;\"><b>Mehrfamilienhaus</b> Friedrichstraße Schönberg</td>")));
  // The header row is present only inside an HTML comment.
  EXPECT_TRUE(page.contains(QStringLiteral("<!-- <tr><th>Alarmzeit</th>")));
}

TEST_F(InfoViews, ConnectorClients) {
  const QString page = Produce("res_zovidoduzu");
  // Reports of the last two hours; the seeded ones were 1, 3, 7 and 300 minutes old.
  const int since = MinutesSinceSeed(ctx.database());
  const struct {
    int age, open, running;
    const char *user;
  } reports[] = {{1, 4, 2, "OPXC-LEITSTELLE"}, {3, 2, 1, "OPXC-WACHE-OBERURSEL"}, {7, 1, 0, "OPXC-WACHE-BADHOMBURG"},
                 {300, 1, 1, "OPXC-WACHE-KRONBERG"}};
  int open = 0, running = 0, shown = 0;
  for (const auto &r : reports) {
    // Only reports younger than two hours count. Right after seeding (since = 0), the reports aged
    // 1, 3 and 7 minutes are shown and the 300-minute one is not: open 4+2+1 = 7, running 2+1+0 =
    // 3, three rows.
    const bool recent = r.age + since < 119;
    if (recent) {
      open += r.open, running += r.running, ++shown;
      EXPECT_FALSE(Row(page, QString::fromLatin1(r.user)).isEmpty()) << r.user;
    }
  }
  // When no report is recent, the figure holds only a space and no number.
  EXPECT_EQ(Figure(page, QStringLiteral(" Offen</div>")), shown ? QStringLiteral("%1 ").arg(open) : QStringLiteral(" "));
  EXPECT_EQ(Figure(page, QStringLiteral(" Laufend</div>")), shown ? QStringLiteral("%1 ").arg(running) : QStringLiteral(" "));
  EXPECT_EQ(page.count(QStringLiteral("<tr>")), shown);
  EXPECT_TRUE(page.contains(QStringLiteral("</b> Kräfte</td>")) || shown == 0);
}

TEST_F(InfoViews, Dashboard) {
  const QString page = Produce("res_dashboard");
  EXPECT_TRUE(page.contains(QStringLiteral("<h5>Eins&auml;tze im aktuellen Jahr</h5><h2>30 </h2>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<h5>aktuell laufende Eins&auml;tze</h5><h2>6 </h2>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<h5>Verf&uuml;gbare Einsatzmittel</h5><h2>9 </h2>")));
  // The right column: the 5 newest deployments and the 4 newest feedback messages, newest first.
  EXPECT_EQ(page.count(QStringLiteral("<tr>")), 5 + 4);
  QSqlDatabase db = ctx.database();
  // The newest deployment and the last feedback sender are read from the database, so the test
  // follows the seeded data.
  const QString newest = testdb::Scalar(db, QStringLiteral("SELECT MAX(EINSATZNUMMER) FROM EINSAETZE")).toString();
  const QString lastMessage = testdb::Scalar(db, QStringLiteral("SELECT MELDENDER FROM rueckmeldungen ORDER BY ID DESC LIMIT 1")).toString();
  EXPECT_TRUE(page.contains(QStringLiteral("<tr><td class=\"table_small\" style=\"width: 15%; background: #4B4B4B;\"><b>") + newest +
                            QStringLiteral("</b></td>"))) << page.toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"table_small\" style=\"width: 18%; background: #4B4B4B;\">") +
                            lastMessage + QStringLiteral("</td>"))) << lastMessage.toStdString();
  EXPECT_TRUE(ctx.LogTexts().isEmpty()) << ctx.LogTexts().join(u'\n').toStdString();
}

TEST_F(InfoViews, LinkAndDatabaseDownShowOnlyTheBanner) {
  {
    // This context has neither a database nor a link, and the view name uses a different case.
    TTestContext down({}, false);
    down.link = false;
    const QString page = ProducePage(down, QStringLiteral("res_KEZ"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<h1>Fehler:</h1><p>Es besteht keine Verbindung zum OPX-Server (")));
    EXPECT_TRUE(page.endsWith(QStringLiteral(").</p>"))) << page.toStdString();
  }
  // The context without a database leaves the fixture's connection open.
  EXPECT_TRUE(ctx.database().isOpen());
}

} // namespace
