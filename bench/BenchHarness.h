#pragma once
// The test database and the OPX test server as the benchmarks that drive the real display use
// them: connection data from the environment of scripts/db.sh, and a test server that hands the
// display that database and acts as the dispatch side on it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include "BenchSupport.h"
#include "OPXTestServer.h"

namespace bench {

struct TDb {
  QString host = Env("WACHTAFEL_TEST_DB_HOST", QStringLiteral("127.0.0.2"));
  int port = Env("WACHTAFEL_TEST_DB_PORT", QStringLiteral("3306")).toInt();
  QString name = Env("WACHTAFEL_TEST_DB_NAME", QStringLiteral("OPXdb"));
  QString user = Env("WACHTAFEL_TEST_DB_USER");
  QString password = Env("WACHTAFEL_TEST_DB_PASSWORD");
  QString adminUser = Env("WACHTAFEL_TEST_DB_ADMIN_USER");
  QString adminPassword = Env("WACHTAFEL_TEST_DB_ADMIN_PASSWORD");
  QString ca = Env("WACHTAFEL_TEST_DB_CA");

  // An open connection named `connection`, as the display's user or the dispatch account.
  QSqlDatabase Open(const QString &connection, bool admin) const {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(name);
    db.setUserName(admin ? adminUser : user);
    db.setPassword(admin ? adminPassword : password);
    db.setConnectOptions(QStringLiteral("SSL_CA=") + ca);
    if (!db.open())
      Fail(QStringLiteral("keine Verbindung zur Testdatenbank: ") + db.lastError().text());
    return db;
  }

  // Runs one statement on a short-lived connection; the first row's values.
  QVariantList Query(const QString &sql, bool admin) const {
    const QString connection = QStringLiteral("bench_query");
    QVariantList row;
    {
      QSqlDatabase db = Open(connection, admin);
      QSqlQuery q(db);
      if (!q.exec(sql))
        Fail(QStringLiteral("Abfrage fehlgeschlagen: ") + q.lastError().text());
      if (q.isSelect() && q.next())
        for (int i = 0; i < q.record().count(); ++i)
          row << q.value(i);
      q.finish();
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return row;
  }
};

// Starts `server` on the database's address: the display gets this database from its settings
// message, and the server writes the deployment options through the dispatch account.
inline void StartTestServer(TOPXTestServer &server, const TDb &db) {
  if (db.user.isEmpty() || db.adminUser.isEmpty() || db.ca.isEmpty())
    Fail(QStringLiteral("Datenbank-Umgebung fehlt (eval \"$(scripts/db.sh env)\")"));
  if (!server.Listen(0, db.host))
    Fail(QStringLiteral("Testserver startet nicht: ") + server.ErrorText());
  TOPXDatabaseConnectionInfo konfig;
  konfig.ServerName = QStringLiteral("127.0.0.1"); // the link's own host: the database's address
  konfig.DatabaseName = db.name;
  konfig.Username = db.user;
  konfig.Password = db.password;
  server.SetKonfig(konfig);
  TOPXDispatchAccount account;
  account.host = db.host;
  account.port = db.port;
  account.database = db.name;
  account.user = db.adminUser;
  account.password = db.adminPassword;
  account.caFile = db.ca;
  server.SetDispatchAccount(account);
}

} // namespace bench
