// The OPX test server's demo choice of deployments, against the seeded test database: the demo
// must only assign deployments that the display can show on the map.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "OPXTestServer.h"
#include "TestDatabase.h"

namespace {

TOPXDispatchAccount AccountFromEnv(const testdb::Params &p) {
  TOPXDispatchAccount a;
  a.host = p.host;
  a.port = p.port;
  a.database = p.database;
  a.user = p.adminUser;
  a.password = p.adminPassword;
  a.caFile = p.caFile;
  return a;
}

} // namespace

TEST(OPXTestServerDemo, ChoosesTheNewestDeploymentsWithCoordinatesOnly) {
  const testdb::Params p = testdb::FromEnv();
  TOPXTestServer server;
  server.SetDispatchAccount(AccountFromEnv(p));

  // Newest first, all of them: the seed's newest eight hold three without coordinates.
  const QStringList all = server.RecentEinsaetze(8);
  ASSERT_EQ(all.size(), 8);
  EXPECT_EQ(all.first(), QStringLiteral("26030"));
  for (const char *none : {"26027", "26026", "26025"})
    EXPECT_TRUE(all.contains(QLatin1String(none))) << none;

  const QStringList mapped = server.RecentEinsaetze(8, true);
  ASSERT_EQ(mapped.size(), 8);
  EXPECT_EQ(mapped.mid(0, 3), (QStringList{QStringLiteral("26030"), QStringLiteral("26029"), QStringLiteral("26028")}));
  QSqlDatabase db = testdb::OpenReadOnly(QStringLiteral("tst_opxtestserver"));
  for (const QString &nr : mapped) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT KOORDY, KOORDX FROM EINSAETZE WHERE EINSATZNUMMER = ") + nr) && q.next());
    // The demo area: Kronberg, Oberursel and Bad Homburg.
    const double lat = q.value(0).toString().toDouble(), lon = q.value(1).toString().toDouble();
    EXPECT_TRUE(lat > 50.16 && lat < 50.25 && lon > 8.48 && lon < 8.66) << nr.toStdString() << " " << lat << " " << lon;
  }
}
