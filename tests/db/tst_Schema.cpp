// The test database itself: who may do what, that every connection is encrypted, that every
// table and column the display reads exists, that every statement the display and its views
// send runs, and the seeded figures the other tests rely on.
#include "TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Connection names. TearDown closes both of them, so a test that opens the admin connection need
// not close it itself.
const QString kRo = QStringLiteral("schema_ro");
const QString kAdmin = QStringLiteral("schema_admin");

// Rows of a statement, or -1 with a recorded failure when the statement fails.
int RowCount(QSqlDatabase &db, const QString &sql, QString *error = nullptr) {
  QSqlQuery q(db);
  // Forward-only is enough because rows are only counted, never revisited.
  q.setForwardOnly(true);
  if (!q.exec(sql)) {
    if (error)
      *error = q.lastError().text();
    return -1;
  }
  // A query that runs but finds nothing returns 0, which is kept apart from the -1 of a failed
  // query.
  int n = 0;
  while (q.next())
    ++n;
  return n;
}

// Each test starts with a new read-only connection.
class SchemaTest : public ::testing::Test {
protected:
  void SetUp() override { ro = testdb::OpenReadOnly(kRo); }
  void TearDown() override {
    // The handle is cleared before Close, so the fixture holds no copy of the connection while it
    // is closed by name.
    ro = QSqlDatabase();
    testdb::Close(kRo);
    testdb::Close(kAdmin);
  }
  QSqlDatabase ro;
};

// ---- access rights and transport ------------------------------------------------------------

TEST_F(SchemaTest, ReadOnlyUserMayOnlyRead) {
  // Each statement writes data or changes the schema, and each must fail for the read-only user.
  const char *refused[] = {
      "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE1', '26030')",
      "UPDATE EINSAETZE SET STATUS='Geschlossen' WHERE EINSATZNUMMER=26030",
      "DELETE FROM HYDRANTEN",
      "CREATE TABLE NEUETABELLE (ID INT)",
      "DROP TABLE EREIGNISSE",
  };
  for (const char *sql : refused) {
    QSqlQuery q(ro);
    EXPECT_FALSE(q.exec(QString::fromUtf8(sql))) << sql;
    // A native error code shows the refusal came from the server with its own error number.
    EXPECT_NE(q.lastError().nativeErrorCode(), QString()) << sql;
  }
  // Nothing of the above reached the data.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT COUNT(*) FROM HYDRANTEN").toInt(), 200);
  EXPECT_EQ(testdb::Scalar(ro, "SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER=26030").toString(),
            QStringLiteral("Alarmiert"));
}

// The admin connection may add, change and remove rows, and the read-only connection sees each
// change at once. Changing the schema must fail even for admin.
TEST_F(SchemaTest, DispatchUserWritesRowsButNotTheSchema) {
  QSqlDatabase admin = testdb::OpenAdmin(kAdmin);
  // Removes a leftover probe row from an earlier run that stopped early, so the insert does not
  // add a second row.
  testdb::Exec(admin, "DELETE FROM OPTIONEN WHERE NAME='EINSATZANZEIGE77'");
  testdb::Exec(admin, "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE77', '26030')");
  // The display's own assignment query sees what the dispatch side wrote.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT WERT FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE77'").toString(),
            QStringLiteral("26030"));
  testdb::Exec(admin, "UPDATE OPTIONEN SET WERT='26029' WHERE NAME='EINSATZANZEIGE77'");
  EXPECT_EQ(testdb::Scalar(ro, "SELECT WERT FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE77'").toString(),
            QStringLiteral("26029"));
  testdb::Exec(admin, "DELETE FROM OPTIONEN WHERE NAME='EINSATZANZEIGE77'");
  // After the delete the query must return no row at all, not an empty value.
  EXPECT_EQ(RowCount(ro, "SELECT WERT FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE77'"), 0);

  for (const char *sql : {"CREATE TABLE NEUETABELLE (ID INT)", "DROP TABLE EREIGNISSE",
                          "ALTER TABLE EINSAETZE ADD COLUMN X INT"}) {
    QSqlQuery q(admin);
    EXPECT_FALSE(q.exec(QString::fromUtf8(sql))) << sql;
  }
}

// A non-empty Ssl_cipher means the session uses TLS. The version must be 1.2 or 1.3. A connection
// character set starting with "utf8" covers both utf8 and utf8mb4.
TEST_F(SchemaTest, ConnectionIsEncryptedAndSpeaksUtf8) {
  QSqlQuery q(ro);
  ASSERT_TRUE(q.exec("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) << q.lastError().text().toStdString();
  ASSERT_TRUE(q.next());
  EXPECT_FALSE(q.value(1).toString().isEmpty()) << "connection is not encrypted";
  ASSERT_TRUE(q.exec("SHOW SESSION STATUS LIKE 'Ssl_version'"));
  ASSERT_TRUE(q.next());
  EXPECT_TRUE(q.value(1).toString() == "TLSv1.2" || q.value(1).toString() == "TLSv1.3")
      << q.value(1).toString().toStdString();
  EXPECT_TRUE(testdb::Scalar(ro, "SELECT @@character_set_connection").toString().startsWith("utf8"));
  // Umlauts survive the round trip in both directions.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT ORTSTEIL FROM EINSAETZE WHERE EINSATZNUMMER=26030").toString(),
            QStringLiteral("Schönberg"));
  // Here the ß travels in the statement text, which checks the client-to-server direction. The row
  // before checks the server-to-client direction.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT COUNT(*) FROM EINSAETZE WHERE ORTSTEIL='Weißkirchen'").toInt(), 4);
}

// Three logins must all fail: one with no TLS options, one that trusts a CA made on the spot, and
// one with the right CA but a wrong password. Each handle lives in its own block, so it is gone
// before Close removes the connection.
TEST_F(SchemaTest, ServerRefusesUnencryptedAndUntrustedConnections) {
  const testdb::Params p = testdb::FromEnv();
  {
    QSqlDatabase plain = testdb::TryOpen("schema_plain", p.user, p.password,
                                         QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
    EXPECT_FALSE(plain.isOpen()) << "an unencrypted connection was accepted";
  }
  testdb::Close("schema_plain");

  // A CA that did not sign the server certificate: the client must refuse the server.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ca = dir.filePath("fremd-ca.pem");
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  // Creates a self-signed CA certificate, valid for one day, with an unencrypted RSA key in the
  // temporary folder. This needs openssl on the PATH. The output is merged so it can be shown if
  // the command fails.
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=Fremde CA", "-keyout", dir.filePath("fremd-key.pem"),
                            "-out", ca});
  // Waits up to 60 seconds for the command to finish.
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
  {
    QSqlDatabase foreign = testdb::TryOpen("schema_foreign", p.user, p.password, testdb::TlsOptions(ca));
    EXPECT_FALSE(foreign.isOpen()) << "server certificate was accepted with a foreign CA";
  }
  testdb::Close("schema_foreign");

  // A wrong password is refused as well.
  {
    QSqlDatabase wrong = testdb::TryOpen("schema_wrong", p.user, p.password + "x", testdb::TlsOptions(p.caFile));
    EXPECT_FALSE(wrong.isOpen());
  }
  testdb::Close("schema_wrong");
}

// ---- tables and columns ---------------------------------------------------------------------

TEST_F(SchemaTest, EveryTableAndColumnTheDisplayReadsExists) {
  struct Table {
    const char *name;
    std::vector<const char *> columns;
  };
  // Names as the display spells them, mixed case included, as in koordy, disposition and
  // rueckmeldungen.
  const std::vector<Table> expected = {
      {"OPTIONEN", {"NAME", "WERT"}},
      {"EINSAETZE", {"EINSATZNUMMER", "EROEFF", "KOORDX", "KOORDY", "EINSATZART", "STICHWORT", "MELDUNG",
                     "OBJEKTNAME", "STRASSE", "HAUSNUMMER", "ORT", "ORTSTEIL", "STATUS", "UWPRIO"}},
      {"HYDRANTEN", {"TYP", "koordy", "koordx"}},
      {"EREIGNISSE", {"BEZEICHNUNG", "koordy", "koordx", "BEGINN", "ENDE"}},
      {"PROTOKOLLE", {"NAME", "PROTOKOLL", "TYP"}},
      {"PROTOKOLL_TAGS", {"TAG", "TABLE", "FELDER"}},
      {"TABLEAUS", {"ID", "WIDTH", "HEIGHT"}},
      {"TABLEAUS_EM", {"TABLEAUID", "ZEILE", "SPALTE", "RUFNAME", "TEXT", "FARBE_BG", "FARBE_FG"}},
      {"EINSATZMITTEL", {"RUFNAME", "STATUS", "ZEITSTEMPEL", "disposition"}},
      {"rueckmeldungen", {"ID", "ADD_TIME", "EINSATZNUMMER", "MELDENDER", "MELDUNG"}},
      {"OPXC_STATUS", {"OPXCUSER", "EINSAETZE_OFFEN", "EINSAETZE_LAUFEND", "EINSAETZE_LETZTE24H",
                       "EINSATZMITTEL", "KRAEFTE", "ZEITSTEMPEL"}},
      {"UHS", {"BEZEICHNUNG", "MAXROT", "MAXGELB", "MAXGRUEN", "BEGINN", "ENDE"}},
      {"PATIENTEN", {"ID", "UHS_PAT", "UHS_NAME", "UHS_PRIO", "UHS_EINGANG", "UHS_AUSGANG"}},
  };
  for (const Table &t : expected) {
    // The record of an empty result lists the columns as the server reports them for "SELECT *".
    QSqlQuery q(ro);
    // WHERE 1=0 returns no rows, but the record still carries every column name.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(t.name)))
        << t.name << ": " << q.lastError().text().toStdString();
    const QSqlRecord rec = q.record();
    QSet<QString> names;
    for (int i = 0; i < rec.count(); ++i)
      names.insert(rec.fieldName(i));
    for (const char *c : t.columns)
      EXPECT_TRUE(names.contains(QString::fromLatin1(c))) << t.name << "." << c << " missing (exact spelling)";
  }
}

// The table names are compared in lower case, so the lower-case names in the list match however
// the tables are stored. The schema must be named opxdb in any case, and column names must match
// exactly.
TEST_F(SchemaTest, ColumnTypesMatchWhatTheDisplayExpects) {
  struct Col {
    const char *table, *column, *type;
  };
  // Text where the dispatch system keeps codes as text, numbers for keys and colours, real
  // date-times for times.
  const Col cols[] = {
      {"einsaetze", "EINSATZNUMMER", "int"},     {"einsaetze", "EROEFF", "datetime"},
      {"einsaetze", "KOORDX", "varchar"},        {"einsaetze", "KOORDY", "varchar"},
      {"einsaetze", "STATUS", "varchar"},        {"einsaetze", "UWPRIO", "varchar"},
      {"optionen", "WERT", "varchar"},           {"einsatzmittel", "STATUS", "varchar"},
      {"einsatzmittel", "disposition", "varchar"}, {"tableaus_em", "FARBE_BG", "int"},
      {"tableaus_em", "FARBE_FG", "int"},        {"hydranten", "koordy", "double"},
      {"ereignisse", "koordx", "double"},        {"ereignisse", "ENDE", "datetime"},
      {"patienten", "UHS_AUSGANG", "datetime"},  {"patienten", "UHS_PAT", "int"},
  };
  for (const Col &c : cols) {
    const QString sql = QStringLiteral("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE "
                                       "LOWER(TABLE_SCHEMA)='opxdb' AND LOWER(TABLE_NAME)='%1' AND COLUMN_NAME='%2'")
                            .arg(c.table, c.column);
    // DATA_TYPE holds the bare type name, such as "varchar" without a length, so only the kind of
    // type is checked.
    EXPECT_EQ(testdb::Scalar(ro, sql).toString(), QString::fromLatin1(c.type)) << c.table << "." << c.column;
  }
  // Coordinates of deployments and closures may be missing.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT IS_NULLABLE FROM information_schema.COLUMNS WHERE LOWER(TABLE_SCHEMA)='opxdb' "
                               "AND LOWER(TABLE_NAME)='ereignisse' AND COLUMN_NAME='koordy'")
                .toString(),
            QStringLiteral("YES"));
}

// ---- every statement of the display, its views and report engine ----------------------------

struct Statement {
  // The name also becomes the test name suffix, so it must be unique and use only letters, digits
  // and underscores, as googletest requires.
  const char *name;
  const char *sql;
  int rows; // expected rows; -1: any number, -2: the server must refuse the statement
};

// Lets googletest print the statement's name in messages instead of the struct's raw bytes.
void PrintTo(const Statement &s, std::ostream *os) { *os << s.name; }

// Adds the fixture's connection to each parameter, so every entry of kStatements runs as its own
// test.
class DisplayStatement : public SchemaTest, public ::testing::WithParamInterface<Statement> {};

TEST_P(DisplayStatement, RunsAgainstTheSchema) {
  const Statement &s = GetParam();
  QString error;
  const int rows = RowCount(ro, QString::fromUtf8(s.sql), &error);
  // -2 marks statements such as DashLetzteFirst and DashRueckFirst with "SELECT FIRST n". They
  // must fail, and the check only asks that RowCount report the failure.
  if (s.rows == -2) {
    EXPECT_EQ(rows, -1) << "statement should be refused by MariaDB: " << s.sql;
    return;
  }
  // Every other statement must run. The row count is checked only when it is 0 or more, and -1
  // accepts any count.
  ASSERT_GE(rows, 0) << s.sql << "\n" << error.toStdString();
  if (s.rows >= 0) {
    EXPECT_EQ(rows, s.rows) << s.sql;
  }
}

// Statements as the display sends them, with display id 1, deployment 26030, tableau 1 and the
// seeded names filled in.
const Statement kStatements[] = {
    // deployment check and alarm
    {"Zuweisung", "SELECT WERT FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE1'", 0},
    {"Eroeffnung", "SELECT EROEFF FROM EINSAETZE WHERE EINSATZNUMMER = 26030", 1},
    {"Koordinaten", "SELECT KOORDX,KOORDY FROM EINSAETZE WHERE EINSATZNUMMER = 26030", 1},
    {"Gong", "SELECT EINSATZART, STICHWORT FROM EINSAETZE WHERE EINSATZNUMMER=26030", 1},
    {"Druckvorlage", "SELECT * FROM PROTOKOLLE WHERE NAME = 'DEPESCHE'", 1},
    // map layers
    {"Hydranten", "SELECT * FROM HYDRANTEN", 200},
    {"Sperrungen", "SELECT * FROM EREIGNISSE WHERE CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE AND ((koordx IS NOT NULL) AND (koordy IS NOT NULL));", 4},
    // status colour and tableau
    {"Statusfarbe", "SELECT WERT FROM OPTIONEN WHERE NAME LIKE 'STATUS3FARBE'", 1},
    {"TableauGroesse", "SELECT WIDTH,HEIGHT FROM TABLEAUS WHERE ID LIKE 1", 1},
    {"TableauZellen", "SELECT * FROM TABLEAUS_EM WHERE TABLEAUID LIKE 1", 11},
    {"TableauEinsatzmittel", "SELECT EINSATZMITTEL.*, CAST(ZEITSTEMPEL AS TIME) AS UHRZEIT FROM EINSATZMITTEL WHERE RUFNAME LIKE 'Florian Oberursel 1-46-1'", 1},
    // report engine
    {"Protokoll", "SELECT PROTOKOLL FROM PROTOKOLLE WHERE NAME='DEPESCHE';", 1},
    {"ProtokollEinsatz", "SELECT EINSATZNUMMER FROM EINSAETZE WHERE EINSATZNUMMER='26030';", 1},
    {"ProtokollTag", "SELECT * FROM PROTOKOLL_TAGS WHERE TAG='<%EINSATZORT%>';", 1},
    {"ProtokollEinsatzzeile", "SELECT * FROM EINSAETZE WHERE EINSATZNUMMER=26030", 1},
    // dashboard
    {"DashJahr", "select count(Einsatznummer) from EINSAETZE where eroeff>DATE_SUB(NOW(), INTERVAL 1 YEAR);", 1},
    {"DashTag", "select count(Einsatznummer) from EINSAETZE where eroeff>DATE_SUB(NOW(), INTERVAL 1 DAY);", 1},
    {"DashLaufend", "select count(Einsatznummer) from EINSAETZE where status<> 'Geschlossen'", 1},
    {"DashVerfuegbar", "select count(rufname) from EINSATZMITTEL where disposition='1' and (status='2' or status='1')", 1},
    {"DashLetzteFirst", "select first 5 EINSAETZE.EINSATZNUMMER,EROEFF,EINSATZART,STICHWORT,MELDUNG,OBJEKTNAME,STRASSE,HAUSNUMMER,ORTSTEIL from EINSAETZE order by einsatznummer desc", -2},
    {"DashRueckFirst", "SELECT FIRST 4 rueckmeldungen.ADD_TIME,EINSATZNUMMER,MELDENDER,MELDUNG from rueckmeldungen order by id desc", -2},
    // connector clients
    {"ZovOffen", "SELECT SUM(EINSAETZE_OFFEN) FROM OPXC_STATUS WHERE ZEITSTEMPEL>DATE_SUB(NOW(), INTERVAL 2 HOUR);", 1},
    {"ZovLaufend", "SELECT SUM(EINSAETZE_LAUFEND) FROM OPXC_STATUS WHERE ZEITSTEMPEL>DATE_SUB(NOW(), INTERVAL 2 HOUR)", 1},
    {"ZovTabelle", "SELECT UPPER(OPXCUSER) AS OPXCUSER,EINSAETZE_OFFEN,EINSAETZE_LAUFEND,EINSAETZE_LETZTE24H,EINSATZMITTEL,KRAEFTE,CAST(ZEITSTEMPEL AS TIME) AS TZEIT FROM OPXC_STATUS WHERE ZEITSTEMPEL>DATE_SUB(NOW(), INTERVAL 2 HOUR) ORDER BY OPXCUSER", 3},
    // districts and places
    {"KezOffen", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE(STATUS='Erfasst' OR STATUS='Disponiert' OR STATUS='Unwetter')", 1},
    {"KezLaufend", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE STATUS='Alarmiert'", 1},
    {"KezOrtsteile", "SELECT DISTINCT (ORTSTEIL) FROM EINSAETZE WHERE STATUS<>'Geschlossen'", 5},
    {"KezOrtsteilOffen", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE ORTSTEIL='Stierstadt' AND (STATUS='Erfasst' OR STATUS='Disponiert' OR STATUS='Unwetter')", 1},
    {"KezOrtsteilLaufend", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE ORTSTEIL='Stierstadt' AND STATUS='Alarmiert'", 1},
    {"KezOrte", "SELECT DISTINCT (ORT) FROM EINSAETZE WHERE STATUS<>'Geschlossen'", 3},
    {"KezOrtOffen", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE ORT='Oberursel (Taunus)' AND (STATUS='Erfasst' OR STATUS='Disponiert' OR STATUS='Unwetter')", 1},
    // last deployments
    {"Letzte8", "select EROEFF,EINSATZART,STICHWORT,MELDUNG,OBJEKTNAME,STRASSE,ORTSTEIL,STATUS from EINSAETZE order by einsatznummer desc limit 8", 8},
    // medical service
    {"UhsEinsaetze", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE(STATUS<>'Geschlossen')", 1},
    {"Uhs24h", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE EROEFF>adddate(current_timestamp, interval -1 day)", 1},
    {"UhsPosten", "SELECT BEZEICHNUNG,MAXROT,MAXGELB,MAXGRUEN FROM UHS WHERE CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE", 2},
    {"UhsRot", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_NAME='UHS Laternenfest Kurpark' AND UHS_AUSGANG IS NULL AND  UHS_PRIO='Rot'", 1},
    {"UhsGruen", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_NAME='UHS Laternenfest Kurpark' AND UHS_AUSGANG IS NULL AND UHS_PRIO='Grün'", 1},
    {"UhsHeutePosten", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_NAME='UHS Laternenfest Kurpark' AND CAST(UHS_EINGANG AS DATE) LIKE current_DATE", 1},
    {"UhsGesamtPosten", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_NAME='UHS Laternenfest Kurpark' ", 1},
    {"UhsHeute", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND CAST(UHS_EINGANG AS DATE) = CURRENT_DATE", 1},
    {"Uhs7Tage", "SELECT COUNT(ID) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_EINGANG > ADDDATE(CURRENT_TIMESTAMP, INTERVAL -7 DAY)", 1},
    // storm situation
    {"UnwLaufend", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE STATUS<>'Geschlossen'", 1},
    {"UnwPrio1", "SELECT COUNT(EINSATZNUMMER) FROM EINSAETZE WHERE STATUS='Unwetter' AND UWPRIO='1'", 1},
    {"Unw24h", "select count(Einsatznummer) from EINSAETZE where eroeff>DATE_SUB(NOW(), INTERVAL 1 DAY)", 1},
    {"UnwRueckmeldungen", "SELECT rueckmeldungen.ADD_TIME,EINSATZNUMMER,MELDENDER,MELDUNG from rueckmeldungen order by id desc limit 8", 8},
    {"UnwNeueste", "select EINSAETZE.EINSATZNUMMER,EROEFF,EINSATZART,STICHWORT,MELDUNG,OBJEKTNAME,STRASSE,HAUSNUMMER,ORTSTEIL from EINSAETZE order by einsatznummer desc limit 8", 8},
};

// Test names come from Statement::name. Zuweisung expects 0 rows because no EINSATZANZEIGE option
// is seeded, as the figure "no deployment assigned" also checks.
INSTANTIATE_TEST_SUITE_P(Anzeige, DisplayStatement, ::testing::ValuesIn(kStatements),
                         [](const ::testing::TestParamInfo<Statement> &info) { return std::string(info.param.name); });

// ---- seeded figures -------------------------------------------------------------------------

struct Figure {
  // What the figure means, shown with a failure.
  const char *what;
  const char *sql;
  // The expected first column of the first row, compared as text. "50.18012", for example, is
  // compared with the stored coordinate text.
  const char *value;
};

// Worked out from the demo data as designed (tests/support/db/README.md).
const Figure kFigures[] = {
    {"deployments", "SELECT COUNT(*) FROM EINSAETZE", "30"},
    {"all within the last eight days", "SELECT COUNT(*) FROM EINSAETZE WHERE EROEFF > NOW() - INTERVAL 8 DAY AND EROEFF <= NOW()", "30"},
    {"opened in the last 24 h", "SELECT COUNT(*) FROM EINSAETZE WHERE EROEFF > NOW() - INTERVAL 1 DAY", "14"},
    {"open deployments", "SELECT COUNT(*) FROM EINSAETZE WHERE STATUS<>'Geschlossen'", "6"},
    {"open, not yet alarmed", "SELECT COUNT(*) FROM EINSAETZE WHERE STATUS IN ('Erfasst','Disponiert','Unwetter')", "4"},
    {"alarmed", "SELECT COUNT(*) FROM EINSAETZE WHERE STATUS='Alarmiert'", "2"},
    {"storm jobs priority 1", "SELECT COUNT(*) FROM EINSAETZE WHERE STATUS='Unwetter' AND UWPRIO='1'", "1"},
    {"without coordinates (-1, 0, empty)", "SELECT COUNT(*) FROM EINSAETZE WHERE KOORDY IN ('-1','0','')", "6"},
    {"deployment at the station", "SELECT EINSATZNUMMER FROM EINSAETZE WHERE ABS(KOORDY-50.18)<0.001 AND ABS(KOORDX-8.51)<0.001", "26030"},
    {"its latitude text", "SELECT KOORDY FROM EINSAETZE WHERE EINSATZNUMMER=26030", "50.18012"},
    {"its keyword", "SELECT STICHWORT FROM EINSAETZE WHERE EINSATZNUMMER=26030", "F2 Wohnungsbrand"},
    {"newest deployment", "SELECT MAX(EINSATZNUMMER) FROM EINSAETZE", "26030"},
    {"units", "SELECT COUNT(*) FROM EINSATZMITTEL", "20"},
    {"units available for the dashboard", "SELECT COUNT(*) FROM EINSATZMITTEL WHERE disposition='1' AND STATUS IN ('1','2')", "9"},
    {"units at deployment 26030", "SELECT COUNT(*) FROM EINSATZMITTEL WHERE EINSATZNUMMER=26030", "2"},
    {"unit with status 5", "SELECT RUFNAME FROM EINSATZMITTEL WHERE STATUS='5'", "Florian Bad Homburg 1-33-1"},
    {"hydrants", "SELECT COUNT(*) FROM HYDRANTEN", "200"},
    {"hydrants within 1.5 km of the station", "SELECT COUNT(*) FROM HYDRANTEN WHERE ABS(koordy-50.18)<=0.0135 AND ABS(koordx-8.51)<=0.021", "200"},
    {"hydrant kinds", "SELECT COUNT(DISTINCT TYP) FROM HYDRANTEN", "3"},
    {"closures in force", "SELECT COUNT(*) FROM EREIGNISSE WHERE NOW() BETWEEN BEGINN AND ENDE", "5"},
    {"closures expired", "SELECT COUNT(*) FROM EREIGNISSE WHERE ENDE < NOW()", "2"},
    {"closures to come", "SELECT COUNT(*) FROM EREIGNISSE WHERE BEGINN > NOW()", "1"},
    {"status colours", "SELECT COUNT(*) FROM OPTIONEN WHERE NAME LIKE 'STATUS_FARBE'", "9"},
    {"status 5 is red", "SELECT WERT FROM OPTIONEN WHERE NAME='STATUS5FARBE'", "255"},
    {"no deployment assigned", "SELECT COUNT(*) FROM OPTIONEN WHERE NAME LIKE 'EINSATZANZEIGE%'", "0"},
    {"seeded tableaus", "SELECT GROUP_CONCAT(NAME ORDER BY ID SEPARATOR '|') FROM TABLEAUS WHERE ID IN (1, 2)",
     "Feuerwache Oberursel|Stadtteilwehren und Rettungsdienst"},
    {"tableau 1 size", "SELECT CONCAT(WIDTH, 'x', HEIGHT) FROM TABLEAUS WHERE ID=1", "3x4"},
    {"tableau cells naming no unit", "SELECT COUNT(*) FROM TABLEAUS_EM t LEFT JOIN EINSATZMITTEL e ON e.RUFNAME=t.RUFNAME WHERE t.RUFNAME<>'' AND e.ID IS NULL", "0"},
    {"red caption cells", "SELECT COUNT(*) FROM TABLEAUS_EM WHERE TABLEAUID IN (1, 2) AND RUFNAME='' AND FARBE_BG=255", "2"},
    {"report template type", "SELECT TYP FROM PROTOKOLLE WHERE NAME='DEPESCHE'", "HTML"},
    {"first-aid posts active", "SELECT COUNT(*) FROM UHS WHERE NOW() BETWEEN BEGINN AND ENDE", "2"},
    {"post patients still present", "SELECT COUNT(*) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_AUSGANG IS NULL", "7"},
    {"post patients of the last 7 days", "SELECT COUNT(*) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_EINGANG > NOW() - INTERVAL 7 DAY", "13"},
    {"green patients present at the lantern festival", "SELECT COUNT(*) FROM PATIENTEN WHERE UHS_PAT=1 AND UHS_NAME='UHS Laternenfest Kurpark' AND UHS_AUSGANG IS NULL AND UHS_PRIO='Grün'", "3"},
    {"connector clients reporting", "SELECT COUNT(*) FROM OPXC_STATUS WHERE ZEITSTEMPEL > NOW() - INTERVAL 2 HOUR", "3"},
    {"their open deployments", "SELECT SUM(EINSAETZE_OFFEN) FROM OPXC_STATUS WHERE ZEITSTEMPEL > NOW() - INTERVAL 2 HOUR", "7"},
    {"feedback messages", "SELECT COUNT(*) FROM rueckmeldungen", "10"},
    {"newest feedback belongs to 26030", "SELECT EINSATZNUMMER FROM rueckmeldungen ORDER BY ID DESC LIMIT 1", "26030"},
};

TEST_F(SchemaTest, SeededFiguresOtherTestsRelyOn) {
  // Every figure is compared as a string, so counts and sums must match the text of the number
  // exactly.
  for (const Figure &f : kFigures)
    EXPECT_EQ(testdb::Scalar(ro, QString::fromUtf8(f.sql)).toString(), QString::fromUtf8(f.value)) << f.what;
}

TEST_F(SchemaTest, ReportTemplateTagsAreDefined) {
  const QString tpl = testdb::Scalar(ro, "SELECT PROTOKOLL FROM PROTOKOLLE WHERE NAME='DEPESCHE'").toString();
  // Tags of the template and of the default spoken announcement.
  QString text = tpl + QStringLiteral("<%STICHWORT_KLARTEXT%>, <%ORTSTEIL%>, <%OBJEKTNAME%>, <%STRASSE%> <%HAUSNUMMER%>");
  QSet<QString> tags;
  // [^%]* keeps a match from running over a '%', so "<%A%> <%B%>" yields two tags, not one.
  const QRegularExpression re(QStringLiteral("<%[^%]*%>"));
  for (auto it = re.globalMatch(text); it.hasNext();)
    tags.insert(it.next().captured(0));
  tags.remove(QStringLiteral("<%EINSATZNUMMER%>")); // filled by the engine itself
  // At least 10 distinct tags must be found, so that an empty template or a regex that matches
  // nothing cannot pass the loop below with no checks.
  EXPECT_GE(tags.size(), 10);
  for (const QString &tag : tags) {
    QSqlQuery q(ro);
    // The tag is bound as a value and compared with '=', so its '<', '%' and '>' are matched as
    // plain text.
    q.prepare("SELECT COUNT(*) FROM PROTOKOLL_TAGS WHERE TAG=?");
    q.addBindValue(tag);
    ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    EXPECT_EQ(q.value(0).toInt(), 1) << tag.toStdString() << " is not defined";
  }

  // The statements of the tags run for deployment 26030: the place gives one row, the
  // alarmed units two.
  QSqlQuery q(ro);
  // TABLE is a reserved word and needs backticks. Only rows whose TABLE text contains SELECT, in
  // any case, are run as statements.
  ASSERT_TRUE(q.exec("SELECT TAG, `TABLE` FROM PROTOKOLL_TAGS WHERE UPPER(`TABLE`) LIKE '%SELECT%'"));
  QMap<QString, int> rows;
  while (q.next()) {
    QString sql = q.value(1).toString();
    // The placeholder is replaced in any letter case before the statement runs for deployment
    // 26030.
    sql.replace(QStringLiteral("<%EINSATZNUMMER%>"), QStringLiteral("26030"), Qt::CaseInsensitive);
    QString error;
    // A failed statement stores -1 under its tag, and the check below reports it with the server's
    // error.
    rows[q.value(0).toString()] = RowCount(ro, sql, &error);
    EXPECT_GE(rows[q.value(0).toString()], 0) << sql.toStdString() << "\n" << error.toStdString();
  }
  // QMap::value returns 0 for a tag that is missing, so a missing <%EINSATZORT%> or
  // <%ALARMIERTE_EM%> also fails.
  EXPECT_EQ(rows.value("<%EINSATZORT%>"), 1);
  EXPECT_EQ(rows.value("<%ALARMIERTE_EM%>"), 2);
}

// ---- stop and start with the same data ------------------------------------------------------

TEST_F(SchemaTest, StopAndStartKeepsDataAndDoesNotSeedAgain) {
  // Writes a probe row, closes every connection, stops the server, shows it no longer answers, and
  // restarts it. Afterwards the probe row and the seeded counts must be unchanged.
  QSqlDatabase admin = testdb::OpenAdmin(kAdmin);
  // Clears a probe row left behind by an earlier run that stopped early.
  testdb::Exec(admin, "DELETE FROM OPTIONEN WHERE NAME='NEUSTARTPROBE'");
  testdb::Exec(admin, "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('NEUSTARTPROBE', 'bleibt')");
  // Every handle is released before Close and before the server stops, so no open connection
  // survives the restart.
  admin = QSqlDatabase();
  ro = QSqlDatabase();
  testdb::Close(kAdmin);
  testdb::Close(kRo);

  ASSERT_TRUE(testdb::StopServer());
  {
    const testdb::Params p = testdb::FromEnv();
    QSqlDatabase down = testdb::TryOpen("schema_down", p.user, p.password, testdb::TlsOptions(p.caFile));
    // The login must fail while the server is down, which proves the stop took effect before the
    // restart.
    EXPECT_FALSE(down.isOpen()) << "server still answers after stop";
  }
  testdb::Close("schema_down");
  ASSERT_TRUE(testdb::StartServer());

  ro = testdb::OpenReadOnly(kRo);
  EXPECT_EQ(testdb::Scalar(ro, "SELECT WERT FROM OPTIONEN WHERE NAME='NEUSTARTPROBE'").toString(),
            QStringLiteral("bleibt"));
  // Seeding again would have doubled the hydrants (their keys are counted up).
  EXPECT_EQ(testdb::Scalar(ro, "SELECT COUNT(*) FROM HYDRANTEN").toInt(), 200) << "data was seeded again";
  // The 30 deployments must also be unchanged after the restart.
  EXPECT_EQ(testdb::Scalar(ro, "SELECT COUNT(*) FROM EINSAETZE").toInt(), 30);

  // Reopens the admin connection to remove the probe row. TearDown closes it afterwards.
  admin = testdb::OpenAdmin(kAdmin);
  testdb::Exec(admin, "DELETE FROM OPTIONEN WHERE NAME='NEUSTARTPROBE'");
}

} // namespace
