#pragma once
// The display's one connection to the OPX database, opened from the settings the OPX server
// sends. Always encrypted (a session without a TLS cipher is closed again and not used), the
// server certificate verified (chain and host name) when "Datenbank"/"CADatei" names a CA
// file, and made read-only after every connect. A lost connection (seen by any query, or by
// the periodic check) runs the after-disconnect path, which closes the server link so that the
// server's next settings message opens the database again.
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <optional>

#include "BravikSys.OPXDatenbank.h"

class TWachtafelContext;

// What a further connection needs to open the same database the way the display's own
// connection did: host, database, account, the driver's TLS and time-out options and the
// statement time limit. Holds the password: never logged.
struct TOPXSessionParams {
  QString host, database, user, password, options;
  // Longest run of one statement in seconds; 0 = no limit.
  int statementTimeSec = 0;
  bool isValid() const { return !host.isEmpty(); }
};

class TOPXDatenbank : public QObject {
  Q_OBJECT
public:
  explicit TOPXDatenbank(TWachtafelContext &context, QObject *parent = nullptr);
  ~TOPXDatenbank() override;

  QSqlDatabase database() const;
  bool Connected() const;

  // Opens the connection with database, user and password from `info` on the host HostFor
  // gives, always over TLS on the driver's standard port (the settings' port and TLS switch are
  // not used). `linkHost` is the host the server link is connected to ("Server"/"Host"), used
  // when the settings name the local machine. Raises EOPXDatabaseError when the connection
  // cannot be opened, is not encrypted or cannot be made read-only. Runs databaseAfterConnect
  // when it has opened.
  void Open(const TOPXDatabaseConnectionInfo &info, const QString &linkHost);
  // The parameters of the open connection (invalid while none is open), for OpenSession.
  TOPXSessionParams SessionParams() const { return oSession; }
  // Opens a further connection named `connectionName` on the calling thread (worker threads
  // query through their own connection; Qt's connections belong to the thread that opened
  // them): encrypted, read-only and with the statement time limit, as the display's own. Any
  // thread. Raises EOPXDatabaseError. The caller removes the connection when done.
  static QSqlDatabase OpenSession(const TOPXSessionParams &params, const QString &connectionName);
  // The server's id of an open session (0 when it cannot be told), for KillQuery.
  static qint64 ConnectionId(const QSqlDatabase &db);
  // Ends the statement running now on the session with that id, from `ui` (a user may end its
  // own connections' statements); the session stays. Nothing for id <= 0 or a closed `ui`.
  static void KillQuery(const QSqlDatabase &ui, qint64 id);
  // Makes an open connection fit for the display: refuses one without TLS, sets the session
  // read-only and the statement time limit (MariaDB max_statement_time, else MySQL's
  // max_execution_time). Raises EOPXDatabaseError; returns a note for the log when no time
  // limit could be set (the server knows neither variable).
  static QString PrepareSession(QSqlDatabase &db, int statementTimeSec);
  // An open that failed, or a connection that was lost, is tried again with the last settings:
  // after 5 s, then each time twice as long, at most 60 s, until it opens or Close is called.
  // Each retry first connects on a worker thread, so a database server that does not answer
  // never holds the display; only a server that answered is then opened here. One log line
  // when the database becomes unreachable (and when the reason changes), one when it is back.
  static constexpr int kRetryFirstMs = 5000;
  static constexpr int kRetryMaxMs = 60000;
  bool Retrying() const { return retrytimer->isActive() || bProbeRunning; }
  int RetryDelayMs() const { return iRetryDelayMs; }
  // Opens as Open does, but first connects on a worker thread (as a retry does), so that a
  // database server that does not answer never holds the display's thread; failures are
  // logged and retried. The server link opens the database this way.
  void OpenInBackground(const TOPXDatabaseConnectionInfo &info, const QString &linkHost);
  // Closes an open connection and runs databaseAfterDisconnect.
  void Close();

  // The host the connection uses: `linkHost` for "127.0.0.1" and "localhost", else ServerName.
  static QString HostFor(const TOPXDatabaseConnectionInfo &info, const QString &linkHost);

  // The driver's standard port, the only one the connection uses.
  static constexpr quint16 kDatabasePort = 3306;
  // Opens a TLS session the way a MySQL/MariaDB client does (greeting, TLS request, handshake)
  // and checks the server's certificate against the CA file: chain and host name (or IP
  // address). Sends no credentials. Raises EOPXDatabaseError with the reasons when the server
  // cannot be reached, offers no TLS or its certificate is refused.
  static void CheckServerCertificate(const QString &host, quint16 port, const QString &caFile, int timeoutMs);

  // After the connection opened: `opened`, then the status.
  void databaseAfterConnect();
  // After the connection closed: `closed` (the receiver drops the server link).
  void databaseAfterDisconnect();

  // Set by the window when it closes: the periodic check then does nothing.
  bool bClosing = false;

  // Periodic check of an open connection (15 s); tests may shorten it.
  QTimer *dbchecktimer = nullptr;
  // The next retry of an open (single shot).
  QTimer *retrytimer = nullptr;

signals:
  // The status line's text changed ("Verbunden (DB)").
  void statusChanged(const QString &text);
  // The connection has opened: the display loads its station layers (unless quick mode) and
  // checks for a deployment. Emitted before the status "Verbunden (DB)".
  void opened();
  // The connection was lost or closed: the server link is to be dropped, so that the server's
  // next settings message opens the database again.
  void closed();
  // The database cannot be opened (the server link may be up): the reason, for the page.
  void unavailable(const QString &reason);

private:
  void CheckConnection();
  void OpenNow(const TOPXDatabaseConnectionInfo &info, const QString &linkHost);
  void OpenFailed(const QString &reason);
  void ScheduleRetry();
  void Retry();
  void ConnectionLost(const QString &connectionName);

  TWachtafelContext &oContext;
  QString sConnectionName;
  TOPXSessionParams oSession;
  // The settings of the last open, for retries.
  std::optional<TOPXDatabaseConnectionInfo> oLastInfo;
  QString sLastLinkHost;
  QString sUnavailableReason; // empty while no failure is reported
  int iRetryDelayMs = kRetryFirstMs;
  bool bProbeRunning = false;
  bool bRetry = false; // a retry is wanted (cleared by Close and by a successful open)
  bool bLossPending = false;
};
