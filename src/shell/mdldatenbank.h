#pragma once
// The display's one connection to the OPX database, opened from the settings the OPX server
// sends. Always encrypted (a session without a TLS cipher is closed again and not used), the
// server certificate verified when "Datenbank"/"CADatei" names a CA file, and made read-only
// after every connect. A lost connection (seen by any query, or by the periodic check) runs the
// after-disconnect path, which closes the server link so that the server's next settings
// message opens the database again.
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>

#include "BravikSys.OPXDatenbank.h"

class TWachtafelContext;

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
  // Closes an open connection and runs databaseAfterDisconnect.
  void Close();

  // The host the connection uses: `linkHost` for "127.0.0.1" and "localhost", else ServerName.
  static QString HostFor(const TOPXDatabaseConnectionInfo &info, const QString &linkHost);

  // After the connection opened: hydrant layer (unless quick mode), deployment check, status.
  void databaseAfterConnect();
  // After the connection closed: closes the server link.
  void databaseAfterDisconnect();

  // Hooks set by the window.
  std::function<void(const QString &)> OnStatus;
  std::function<void()> OnLoadHydranten;
  std::function<void()> OnCloseLink;
  // The deployment check (checksqleinsatzdaten) run after the connection opened.
  std::function<void()> OnCheckEinsatzdaten;
  // Set by the window when it closes: the periodic check then does nothing.
  bool bClosing = false;

  // Periodic check of an open connection (15 s); tests may shorten it.
  QTimer *dbchecktimer = nullptr;

private:
  void CheckConnection();
  void ConnectionLost(const QString &connectionName);

  TWachtafelContext &oContext;
  QString sConnectionName;
  bool bLossPending = false;
};
