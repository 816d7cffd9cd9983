#pragma once
// Access to the private MariaDB test database that scripts/test.sh starts (scripts/db.sh): OPX
// schema and demo data of tests/support/db, TLS only, on 127.0.0.2:3306 (WACHTAFEL_DB_HOST).
//
// The server is found through these environment variables, exported by scripts/test.sh (for a
// hand-started server: eval "$(scripts/db.sh env)"):
//   WACHTAFEL_TEST_DB_HOST            server address, 127.0.0.2
//   WACHTAFEL_TEST_DB_PORT            server port, 3306
//   WACHTAFEL_TEST_DB_NAME            schema, OPXdb
//   WACHTAFEL_TEST_DB_USER            read-only user (SELECT only), as the display uses it
//   WACHTAFEL_TEST_DB_PASSWORD        its password
//   WACHTAFEL_TEST_DB_ADMIN_USER      dispatch-side user (SELECT, INSERT, UPDATE, DELETE), e.g. to
//                                     write the option "EINSATZANZEIGE" + display id
//   WACHTAFEL_TEST_DB_ADMIN_PASSWORD  its password
//   WACHTAFEL_TEST_DB_CA              CA file of the server's throw-away certificate
//   WACHTAFEL_TEST_DB_CTL             absolute path of scripts/db.sh (StopServer/StartServer)
//   WACHTAFEL_DB_STATE                state folder of the server, passed on to db.sh
//
// A missing variable or an unreachable server is a test failure, never a skip: every helper
// records a GoogleTest failure with the reason and throws testdb::Unavailable (gtest reports the
// throw as a failure of the running test, too), or returns false where it says so.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace testdb {

struct Params {
  QString host;
  int port = 3306;
  QString database;
  QString user;           // read-only
  QString password;
  QString adminUser;      // dispatch side
  QString adminPassword;
  QString caFile;
  QString ctl;            // scripts/db.sh
  QString state;          // WACHTAFEL_DB_STATE
};

// Thrown after the failure has been recorded, to end the running test.
class Unavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The parameters from the environment; fails when one of them is missing.
Params FromEnv();

// QMYSQL connect options for an encrypted connection that checks the server certificate
// against caFile (Qt 6.4's driver hands SSL_CA to the client library).
QString TlsOptions(const QString &caFile);

// Opens a connection as the read-only user / the dispatch user, over TLS with the server
// certificate checked against WACHTAFEL_TEST_DB_CA. An existing connection of the same name is
// closed and replaced. Fails when the server cannot be reached.
QSqlDatabase OpenReadOnly(const QString &connectionName);
QSqlDatabase OpenAdmin(const QString &connectionName);

// Opens a connection with any user and connect options and does not fail: the caller checks
// isOpen() and lastError(). For tests of what the server refuses.
QSqlDatabase TryOpen(const QString &connectionName, const QString &user, const QString &password,
                     const QString &connectOptions);

// Closes and removes a named connection (no error when there is none).
void Close(const QString &connectionName);

// Runs a statement; fails with the database's message when it does not succeed.
void Exec(QSqlDatabase &db, const QString &sql);

// First column of the first row; fails when the statement fails or gives no row.
QVariant Scalar(QSqlDatabase &db, const QString &sql);

// Stop and start the server with "$WACHTAFEL_TEST_DB_CTL stop|start" (same state folder, data
// kept). Record a failure with db.sh's output and return false when that does not work.
bool StopServer();
bool StartServer();

// Runs SQL as the server's administrator (the private socket of $WACHTAFEL_DB_STATE, as
// scripts/db.sh does), e.g. to lock an account; returns false (with a recorded failure) when
// that does not work.
bool AdminSql(const QString &sql);

} // namespace testdb
