/*
 * Opens, checks and closes the display's MySQL connection under a name of its own in Qt's
 * connection registry. Open configures and opens it, checks that the session is encrypted, makes
 * it read-only, then starts the periodic check and runs the after-connect hooks. Close stops the
 * check and runs the after-disconnect hook only if the connection was open. A loss reported by any
 * query through the shared loss handler is filtered by connection name and closes the connection
 * one event-loop turn later.
 */
#include "mdldatenbank.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "MonitorSettings.h"
#include "WachtafelContext.h"

namespace {
// Gives each instance its own connection name (the first gets suffix 0, the next suffix 1), so two
// objects never share one registry entry.
QAtomicInt gConnectionCounter;
// The connection object that installed the query layer's loss handler (the newest one).
TOPXDatenbank *gLossHandlerOwner = nullptr;
} // namespace

TOPXDatenbank::TOPXDatenbank(TWachtafelContext &context, QObject *parent)
    : QObject(parent), oContext(context),
      sConnectionName(QStringLiteral("wachtafel_opxdb_%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))) {
  dbchecktimer = new QTimer(this);
  dbchecktimer->setInterval(15000);
  connect(dbchecktimer, &QTimer::timeout, this, &TOPXDatenbank::CheckConnection);
  // Every query of the program reports a lost connection; only ours concerns this object.
  SetConnectionLostHandler([this](QSqlDatabase db) { ConnectionLost(db.connectionName()); });
  // The handler is global and the newest object replaces it; the owner is recorded so that
  // destroying an older object leaves the newer object's handler in place.
  gLossHandlerOwner = this;
}

TOPXDatenbank::~TOPXDatenbank() {
  if (gLossHandlerOwner == this) {
    SetConnectionLostHandler({});
    gLossHandlerOwner = nullptr;
  }
  {
    // The handle lives in its own scope so that it is gone before removeDatabase, which warns
    // while a handle to the connection is still alive.
    QSqlDatabase db = QSqlDatabase::database(sConnectionName, false);
    if (db.isValid())
      db.close();
  }
  if (QSqlDatabase::contains(sConnectionName))
    QSqlDatabase::removeDatabase(sConnectionName);
}

QSqlDatabase TOPXDatenbank::database() const {
  if (!QSqlDatabase::contains(sConnectionName))
    return QSqlDatabase();
  return QSqlDatabase::database(sConnectionName, false);
}

bool TOPXDatenbank::Connected() const { return database().isOpen(); }

QString TOPXDatenbank::HostFor(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  if (info.ServerName == QLatin1String("127.0.0.1") || info.ServerName == QLatin1String("localhost"))
    return linkHost;
  return info.ServerName;
}

void TOPXDatenbank::Open(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  // Drops a loss reported for the previous session: the deferred close then sees the flag cleared
  // and leaves this new connection open.
  bLossPending = false;
  if (!QSqlDatabase::contains(sConnectionName))
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), sConnectionName);
  QSqlDatabase db = QSqlDatabase::database(sConnectionName, false);
  if (!db.isValid())
    throw EOPXDatabaseError(QStringLiteral("Der Datenbanktreiber QMYSQL ist nicht verfügbar"));
  // Closed before the new host, user and options are set, because they take effect only on the
  // next open.
  db.close();
  db.setHostName(HostFor(info, linkHost));
  // No port: the driver's standard port 3306 is used, whatever the settings say.
  db.setDatabaseName(info.DatabaseName);
  db.setUserName(info.Username);
  db.setPassword(info.Password);
  // TLS always; with a CA file the server certificate is checked against it, without one the
  // session is still encrypted (a cipher list turns TLS on in the client library).
  const QString caFile = oContext.ini().String(TSetting::DatenbankCADatei).trimmed();
  QString options = caFile.isEmpty() ? QStringLiteral("SSL_CIPHER=DEFAULT")
                                     : QStringLiteral("SSL_CA=") + caFile;
  options += QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=60;MYSQL_OPT_WRITE_TIMEOUT=60");
  db.setConnectOptions(options);
  // A configured CA file that does not exist stops the open with an error instead of opening an
  // unverified session.
  if (!caFile.isEmpty() && !QFileInfo::exists(caFile))
    throw EOPXDatabaseError(QStringLiteral("CA-Datei der Datenbank nicht gefunden: ") + caFile);
  if (!db.open())
    throw EOPXDatabaseError(DriverMessage(db.lastError()));
  // Character set: the driver talks UTF-8 (utf8mb4, the complete form of utf8) by itself.
  QString cipher;
  {
    QSqlQuery q(db);
    // From here on, each failure closes the connection that is already open before it raises, so
    // no half-checked session stays open.
    if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"))) {
      const QString message = DriverMessage(q.lastError());
      q.finish();
      db.close();
      throw EOPXDatabaseError(message);
    }
    // Column 1 holds the status value; both no row and an empty value count as unencrypted.
    if (q.next())
      cipher = q.value(1).toString().trimmed();
    q.finish();
    if (cipher.isEmpty()) {
      db.close();
      throw EOPXDatabaseError(
          QStringLiteral("Die Datenbankverbindung ist nicht verschlüsselt und wird nicht verwendet"));
    }
    if (!q.exec(QStringLiteral("SET SESSION TRANSACTION READ ONLY"))) {
      const QString message = DriverMessage(q.lastError());
      q.finish();
      db.close();
      throw EOPXDatabaseError(QStringLiteral("Sitzung kann nicht schreibgeschützt werden: ") + message);
    }
  }
  // The check runs only for a connection that passed every step above; Close stops it again.
  dbchecktimer->start();
  databaseAfterConnect();
}

void TOPXDatenbank::Close() {
  dbchecktimer->stop();
  QSqlDatabase db = database();
  // Read before closing, so a second Close, or a Close on a connection that never opened, does not
  // close the server link again.
  const bool wasOpen = db.isOpen();
  if (db.isValid())
    db.close();
  if (wasOpen)
    databaseAfterDisconnect();
}

void TOPXDatenbank::databaseAfterConnect() {
  // Hook exceptions derived from std::exception are logged at level 3 and not passed on, so Open
  // still returns normally with the connection open.
  try {
    if (!oContext.ini().Bool(TSetting::MonitorQuick) && OnLoadHydranten)
      OnLoadHydranten();
    if (OnCheckEinsatzdaten)
      OnCheckEinsatzdaten();
    if (OnStatus)
      OnStatus(QStringLiteral("Verbunden (DB)"));
    oContext.Log(5, QStringLiteral("Mit DB verbunden."));
  } catch (const std::exception &e) {
    oContext.LogQuietly(3, QStringLiteral("Fehler bei ConnectDB: ") + ErrorMessage(e));
  }
}

void TOPXDatenbank::databaseAfterDisconnect() {
  if (OnCloseLink)
    OnCloseLink();
}

void TOPXDatenbank::CheckConnection() {
  if (bClosing || !Connected())
    return;
  try {
    OpenQuery(database(), QStringLiteral("SELECT 1"));
  } catch (const std::exception &e) {
    oContext.LogQuietly(3, QStringLiteral("Fehler bei der Datenbankprüfung: ") + ErrorMessage(e));
  }
}

void TOPXDatenbank::ConnectionLost(const QString &connectionName) {
  // Ignores losses on other connections, and repeat reports while a close is already scheduled.
  if (connectionName != sConnectionName || bLossPending)
    return;
  bLossPending = true;
  // The query that noticed the loss is still on the stack: close after it has unwound.
  QTimer::singleShot(0, this, [this] {
    if (!bLossPending)
      return;
    bLossPending = false;
    oContext.LogQuietly(3, QStringLiteral("Verbindung zur Datenbank verloren."));
    Close();
  });
}
