/*
 * Reads the test server's settings from the environment, opens named QMYSQL connections over TLS
 * as the read-only or the dispatch user, and runs statements on them. It also stops and starts the
 * server through the db.sh script under bash, and runs administrator SQL with the mariadb client
 * on the server's socket. Each helper calls FromEnv anew, so a missing variable shows up at the
 * first helper a test uses. Fail records a GoogleTest failure and then throws Unavailable to end
 * the test; RunCtl and AdminSql record the failure but return false instead.
 */
#include "TestDatabase.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace testdb {
namespace {

// The failure is recorded before the throw, so the reason is in the test output whatever happens
// to the exception.
[[noreturn]] void Fail(const QString &message) {
  ADD_FAILURE() << "Testdatenbank: " << message.toStdString();
  throw Unavailable(message.toStdString());
}

// An unset variable and one set to an empty string are treated alike: both end the test with a
// hint on how to provide the environment.
QString Required(const char *name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty())
    Fail(QStringLiteral("Umgebungsvariable %1 fehlt: die Tests mit scripts/test.sh ausführen oder "
                        "den Server mit scripts/db.sh start starten und eval \"$(scripts/db.sh env)\" ausführen.")
             .arg(QString::fromLatin1(name)));
  return value;
}

// role only names the account in the failure text, next to host, port, schema and the driver's
// error.
QSqlDatabase OpenOrFail(const QString &connectionName, const QString &user, const QString &password,
                        const QString &role) {
  const Params p = FromEnv();
  QSqlDatabase db = TryOpen(connectionName, user, password, TlsOptions(p.caFile));
  if (!db.isOpen())
    Fail(QStringLiteral("Verbindung als %1 (%2) zu %3:%4/%5 nicht möglich: %6")
             .arg(role, user, p.host)
             .arg(p.port)
             .arg(p.database, db.lastError().text()));
  return db;
}

// Both output channels are merged so a failure shows everything db.sh printed, and the system
// environment is passed on so the script sees WACHTAFEL_DB_STATE. The process gets 10 s to start
// and 120 s to finish; on a timeout it is killed and waited for up to 5 s before its output is
// read.
bool RunCtl(const QString &command) {
  const Params p = FromEnv();
  QProcess proc;
  proc.setProcessChannelMode(QProcess::MergedChannels);
  proc.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  proc.start(QStringLiteral("bash"), {p.ctl, command});
  if (!proc.waitForStarted(10000)) {
    ADD_FAILURE() << "Testdatenbank: " << p.ctl.toStdString() << " lässt sich nicht starten";
    return false;
  }
  if (!proc.waitForFinished(120000)) {
    proc.kill();
    proc.waitForFinished(5000);
    ADD_FAILURE() << "Testdatenbank: " << p.ctl.toStdString() << ' ' << command.toStdString()
                  << " endet nicht innerhalb von 120 s:\n"
                  << proc.readAll().toStdString();
    return false;
  }
  if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
    ADD_FAILURE() << "Testdatenbank: " << p.ctl.toStdString() << ' ' << command.toStdString()
                  << " ist fehlgeschlagen (Code " << proc.exitCode() << "):\n"
                  << proc.readAll().toStdString();
    return false;
  }
  return true;
}

} // namespace

Params FromEnv() {
  Params p;
  p.host = Required("WACHTAFEL_TEST_DB_HOST");
  bool ok = false;
  p.port = Required("WACHTAFEL_TEST_DB_PORT").toInt(&ok);
  // The port must parse as an integer in 1..65535: "0", "70000" or "abc" end the test, while
  // "3306" passes.
  if (!ok || p.port <= 0 || p.port > 65535)
    Fail(QStringLiteral("WACHTAFEL_TEST_DB_PORT ist keine Portnummer: ") +
         qEnvironmentVariable("WACHTAFEL_TEST_DB_PORT"));
  p.database = Required("WACHTAFEL_TEST_DB_NAME");
  p.user = Required("WACHTAFEL_TEST_DB_USER");
  p.password = Required("WACHTAFEL_TEST_DB_PASSWORD");
  p.adminUser = Required("WACHTAFEL_TEST_DB_ADMIN_USER");
  p.adminPassword = Required("WACHTAFEL_TEST_DB_ADMIN_PASSWORD");
  p.caFile = Required("WACHTAFEL_TEST_DB_CA");
  p.ctl = Required("WACHTAFEL_TEST_DB_CTL");
  p.state = Required("WACHTAFEL_DB_STATE");
  return p;
}

QString TlsOptions(const QString &caFile) {
  // With caFile "/tmp/ca.pem" this gives "SSL_CA=/tmp/ca.pem;MYSQL_OPT_CONNECT_TIMEOUT=10", so an
  // unreachable server gives up after about 10 s instead of hanging.
  return QStringLiteral("SSL_CA=%1;MYSQL_OPT_CONNECT_TIMEOUT=10").arg(caFile);
}

QSqlDatabase TryOpen(const QString &connectionName, const QString &user, const QString &password,
                     const QString &connectOptions) {
  const Params p = FromEnv();
  // Any earlier connection of this name is closed and removed first, so addDatabase starts from a
  // fresh one.
  Close(connectionName);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
  if (!db.isValid())
    Fail(QStringLiteral("Der Qt-Datenbanktreiber QMYSQL ist nicht verfügbar (Paket libqt6sql6-mysql)."));
  db.setHostName(p.host);
  db.setPort(p.port);
  db.setDatabaseName(p.database);
  db.setUserName(user);
  db.setPassword(password);
  db.setConnectOptions(connectOptions);
  // The result of open() is not checked here; the caller reads it from isOpen() and lastError() on
  // the returned handle.
  db.open();
  return db;
}

QSqlDatabase OpenReadOnly(const QString &connectionName) {
  const Params p = FromEnv();
  return OpenOrFail(connectionName, p.user, p.password, QStringLiteral("Lesebenutzer"));
}

QSqlDatabase OpenAdmin(const QString &connectionName) {
  const Params p = FromEnv();
  return OpenOrFail(connectionName, p.adminUser, p.adminPassword, QStringLiteral("Leitstellenbenutzer"));
}

void Close(const QString &connectionName) {
  if (!QSqlDatabase::contains(connectionName))
    return;
  {
    // The handle lives in its own block so that it is gone before removeDatabase runs;
    // database(name, false) fetches it without trying to open it.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
}

void Exec(QSqlDatabase &db, const QString &sql) {
  QSqlQuery q(db);
  if (!q.exec(sql))
    Fail(QStringLiteral("Anweisung fehlgeschlagen: %1\n%2").arg(sql, q.lastError().text()));
}

QVariant Scalar(QSqlDatabase &db, const QString &sql) {
  QSqlQuery q(db);
  if (!q.exec(sql))
    Fail(QStringLiteral("Abfrage fehlgeschlagen: %1\n%2").arg(sql, q.lastError().text()));
  if (!q.next())
    Fail(QStringLiteral("Abfrage liefert keine Zeile: ") + sql);
  return q.value(0);
}

bool StopServer() { return RunCtl(QStringLiteral("stop")); }

bool StartServer() { return RunCtl(QStringLiteral("start")); }

bool AdminSql(const QString &sql) {
  // The state folder is read directly rather than through FromEnv, so a missing value gives false
  // instead of a throw.
  const QString state = qEnvironmentVariable("WACHTAFEL_DB_STATE");
  if (state.isEmpty()) {
    ADD_FAILURE() << "WACHTAFEL_DB_STATE ist nicht gesetzt";
    return false;
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // --no-defaults keeps option files out; the client logs in over the server's private socket as
  // the process's effective user.
  p.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + state + QStringLiteral("/mysqld.sock"),
                                      QStringLiteral("--user=") + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name),
                                      QStringLiteral("-e"), sql});
  // A client that takes longer than 30 s counts as failed, as does a crash or a non-zero exit
  // code.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "mariadb -e " << sql.toStdString() << ": " << p.readAll().toStdString();
    return false;
  }
  return true;
}

} // namespace testdb
