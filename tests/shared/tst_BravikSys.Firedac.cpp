// Read queries and null-safe field readers on the real test database.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "TestDatabase.h"

namespace {

// Fixture with a read-only connection named tst_firedac and German as the default locale, which
// the field readers use for their text forms.
class FiredacTest : public ::testing::Test {
protected:
  void SetUp() override {
    db = testdb::OpenReadOnly(QStringLiteral("tst_firedac"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  // Restores the system locale and clears the connection-lost handler, so a handler that captures
  // a test's locals is never called later; the handle is dropped before testdb::Close, and the
  // killer connection is closed even in tests that never opened it.
  void TearDown() override {
    QLocale::setDefault(QLocale::system());
    SetConnectionLostHandler({});
    db = QSqlDatabase();
    testdb::Close(QStringLiteral("tst_firedac"));
    testdb::Close(QStringLiteral("tst_firedac_killer"));
  }
  QSqlDatabase db;
};

// Cases: 0 and -1 give false, 2 and 0.5 give true, and NULL gives the default passed as the third
// argument.
TEST_F(FiredacTest, FieldAsBoolOfZeroMinusOneTwoAndNull) {
  auto q = OpenQuery(db, QStringLiteral("SELECT 0 AS n0, -1 AS m1, 2 AS p2, NULL AS nul, 0.5 AS half"));
  ASSERT_FALSE(q->Eof());
  EXPECT_FALSE(FieldAsBool(*q, QStringLiteral("n0"), true));
  EXPECT_FALSE(FieldAsBool(*q, QStringLiteral("m1"), true));
  EXPECT_TRUE(FieldAsBool(*q, QStringLiteral("p2"), false));
  EXPECT_TRUE(FieldAsBool(*q, QStringLiteral("nul"), true));
  EXPECT_FALSE(FieldAsBool(*q, QStringLiteral("nul"), false));
  EXPECT_TRUE(FieldAsBool(*q, QStringLiteral("half"), false));
  // FieldAsBoolText maps the same decision to one of two texts; NULL with default false picks
  // "nein".
  EXPECT_EQ(FieldAsBoolText(*q, QStringLiteral("p2"), QStringLiteral("ja"), QStringLiteral("nein"), false),
            QStringLiteral("ja"));
  EXPECT_EQ(FieldAsBoolText(*q, QStringLiteral("nul"), QStringLiteral("ja"), QStringLiteral("nein"), false),
            QStringLiteral("nein"));
}

TEST_F(FiredacTest, TextNumberAndDateReadersWithDefaults) {
  auto q = OpenQuery(db, QStringLiteral(
      "SELECT 'Brand 3' AS s, NULL AS leer, CAST(1234.5 AS DECIMAL(10,2)) AS d, 2.675e0 AS f, "
      "CAST('2026-03-05 08:04:09' AS DATETIME) AS t, CAST('2026-03-05' AS DATE) AS dat"));
  EXPECT_EQ(FieldAsString(*q, QStringLiteral("s"), QStringLiteral("x")), QStringLiteral("Brand 3"));
  EXPECT_EQ(FieldAsString(*q, QStringLiteral("leer"), QStringLiteral("nichts")), QStringLiteral("nichts"));
  // Field names match regardless of case: the column is named leer.
  EXPECT_TRUE(FieldIsNull(*q, QStringLiteral("LEER"))); // names regardless of case
  EXPECT_FALSE(FieldIsNull(*q, QStringLiteral("s")));
  // Pattern "0,0" groups thousands; 1234.5 rounds half away from zero to 1235 and prints as
  // "1.235" in German.
  EXPECT_EQ(FieldAsFloatText(*q, QStringLiteral("d"), QStringLiteral("0,0"), QString()), QStringLiteral("1.235"));
  EXPECT_EQ(FieldAsFloatText(*q, QStringLiteral("f"), QStringLiteral("#,##0.00"), QString()), QStringLiteral("2,68"));
  // A NULL field gives the last argument as its text instead of a formatted number.
  EXPECT_EQ(FieldAsFloatText(*q, QStringLiteral("leer"), QStringLiteral("0"), QStringLiteral("-")), QStringLiteral("-"));
  EXPECT_EQ(FieldAsDateTimeText(*q, QStringLiteral("t"), QStringLiteral("DD.MM.YYYY HH:NN:SS"), QString()),
            QStringLiteral("05.03.2026 08:04:09"));
  EXPECT_EQ(FieldAsDateTimeText(*q, QStringLiteral("t"), QStringLiteral("dddd, hh:nn"), QString()),
            QStringLiteral("Donnerstag, 08:04"));
  EXPECT_EQ(FieldAsDateTimeText(*q, QStringLiteral("leer"), QStringLiteral("hh:nn"), QStringLiteral("--:--")),
            QStringLiteral("--:--"));
  // Without a pattern, a DATETIME is written as date and time and a DATE as the date only.
  EXPECT_EQ(FieldAsString(*q, QStringLiteral("t"), QString()), QStringLiteral("05.03.2026 08:04:09"));
  EXPECT_EQ(FieldAsString(*q, QStringLiteral("dat"), QString()), QStringLiteral("05.03.2026"));
  // A field that does not exist is an error, not a default.
  EXPECT_THROW(FieldAsString(*q, QStringLiteral("gibtsnicht"), QStringLiteral("x")), EOPXDatabaseError);
  // Reading text as a number throws instead of falling back to the default.
  EXPECT_THROW(FieldAsBool(*q, QStringLiteral("s"), false), EOPXDatabaseError); // text is no number
}

TEST_F(FiredacTest, RowsEofAndRecordCount) {
  auto q = OpenQueryFmt(db, "SELECT n FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT %d) x ORDER BY n", 3);
  // RecordCount is known before the first Next: here 3 rows from the formatted query.
  EXPECT_EQ(q->RecordCount(), 3);
  EXPECT_EQ(q->FieldCount(), 1);
  EXPECT_EQ(q->FieldName(0), QStringLiteral("n"));
  QList<int> seen;
  for (; !q->Eof(); q->Next())
    seen << q->Field(0).toInt();
  EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
  auto empty = OpenQuery(db, QStringLiteral("SELECT NAME FROM OPTIONEN WHERE 1 = 0"));
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->RecordCount(), 0);
  // On an empty result, FieldByName gives a null value instead of throwing.
  EXPECT_TRUE(empty->FieldByName(QStringLiteral("NAME")).isNull());
}

TEST_F(FiredacTest, ErrorsCarryTheDriverMessageAndWritingIsRefused) {
  try {
    OpenQuery(db, QStringLiteral("SELECT * FROM gibt_es_nicht"));
    FAIL() << "no error";
  } catch (const EOPXDatabaseError &e) {
    // The thrown error carries the driver's text, which names the missing table.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("gibt_es_nicht"))) << e.what();
  }
  // Writing is refused even behind leading blanks, in lower case, inside a MySQL executable
  // comment or after a leading line comment.
  const QStringList refused = {QStringLiteral("DELETE FROM OPTIONEN"),
                               QStringLiteral("  update EINSAETZE set STATUS='x'"),
                               QStringLiteral("SET SESSION TRANSACTION READ WRITE"),
                               QStringLiteral("/*!40000 DELETE FROM OPTIONEN */"),
                               QStringLiteral("-- kommentar\nINSERT INTO OPTIONEN VALUES ('a','b')")};
  for (const QString &sql : refused)
    EXPECT_THROW(OpenQuery(db, sql), EOPXDatabaseError) << sql.toStdString();
  // Reads pass behind a plain block comment and in parentheses, and SHOW statements count as
  // reads.
  EXPECT_NO_THROW(OpenQuery(db, QStringLiteral("/* kopf */ (SELECT 1)")));
  EXPECT_NO_THROW(OpenQuery(db, QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")));
}

TEST_F(FiredacTest, LostConnectionIsReportedToTheHandler) {
  int calls = 0;
  QString lostName;
  SetConnectionLostHandler([&](QSqlDatabase lost) {
    ++calls;
    lostName = lost.connectionName();
  });
  const qlonglong id = OpenQuery(db, QStringLiteral("SELECT CONNECTION_ID() AS id"))->FieldByName(QStringLiteral("id")).toLongLong();
  // A user may end its own sessions: a second session of the same user kills the first.
  QSqlDatabase killer = testdb::OpenReadOnly(QStringLiteral("tst_firedac_killer"));
  // KILL with the session's own id ends the fixture's session from a second connection of the same
  // user.
  testdb::Exec(killer, QStringLiteral("KILL %1").arg(id));
  try {
    OpenQuery(db, QStringLiteral("SELECT 1"));
    ADD_FAILURE() << "no error on a killed session";
  } catch (const EOPXDatabaseError &e) {
    EXPECT_FALSE(e.Message().isEmpty());
  }
  // One failed query on the killed session calls the handler exactly once, with the name of that
  // connection.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lostName, QStringLiteral("tst_firedac"));
  // An ordinary error is no loss.
  EXPECT_THROW(OpenQuery(killer, QStringLiteral("SELECT * FROM gibt_es_nicht")), EOPXDatabaseError);
  // A missing table on a live connection throws but does not count as a lost connection.
  EXPECT_EQ(calls, 1);
}
} // namespace
