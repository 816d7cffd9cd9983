#pragma once
// The OPX server's side of the display link, for tests, benchmarks and the demo: listens on a
// TCP port, sends the settings message with the database settings on every new connection (and,
// if asked, again at an interval), sends ENQ and every message type the display understands,
// records what the displays send, and writes or clears the option "EINSATZANZEIGE" + display id
// in the database with its own (dispatch) account.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "BravikSys.OPXDatenbank.h"

struct TOPXReceived {
  int client = 0;        // number of the connection, counted from 1
  QString message;       // decrypted text ("\x06" for an ACK)
  QDateTime when;
};

// The dispatch side's database account, used only to write the display option.
struct TOPXDispatchAccount {
  QString host = QStringLiteral("127.0.0.1");
  int port = 3306;
  QString database = QStringLiteral("OPXdb");
  QString user;
  QString password;
  QString caFile;        // verifies the server certificate when set
};

class TOPXTestServer : public QObject {
  Q_OBJECT
public:
  explicit TOPXTestServer(QObject *parent = nullptr);
  ~TOPXTestServer() override;

  // Listens on the address and port (0 = any free port). False with ErrorText() on failure.
  bool Listen(quint16 port = 2200, const QString &address = QStringLiteral("127.0.0.1"));
  void Close();
  quint16 Port() const;
  QString ErrorText() const { return sError; }

  void SetLinkKey(const QString &key) { sKey = key; }
  QString LinkKey() const { return sKey; }
  // The settings the displays get; sent on every new connection unless switched off.
  void SetKonfig(const TOPXDatabaseConnectionInfo &info) { oKonfig = info; }
  void SetSendKonfigOnConnect(bool on) { bKonfigOnConnect = on; }
  // Sends the settings message to every display again every `ms` milliseconds (0 = off).
  void SetKonfigInterval(int ms);
  void SetDispatchAccount(const TOPXDispatchAccount &account) { oAccount = account; }

  int ClientCount() const;
  int ConnectionsSeen() const { return iConnections; }

  // Sends to every connected display.
  void SendMessage(const QString &message);
  void SendKonfig();
  void SendEnq();
  void SendRaw(const QByteArray &bytes);
  void SendEinsatzNew() { SendMessage(QStringLiteral("EINSATZ|NEW|")); }
  void SendEinsatzUpdate() { SendMessage(QStringLiteral("EINSATZ|UPDATE|")); }
  void SendUpdateAnzeige() { SendMessage(QStringLiteral("UPDATE|ANZEIGE|")); }
  void SendMonitorPrint(const QString &displayName) {
    SendMessage(QStringLiteral("EINSATZ|MONITORPRINT|") + displayName);
  }
  void SendMapEinsatz(const QString &einsatznummer) {
    SendMessage(QStringLiteral("MAP|EINSATZ|") + einsatznummer);
  }
  // One frame as the server writes it.
  QByteArray Frame(const QString &message) const;
  // Drops every display's connection.
  void DisconnectClients();

  // Writes / clears the option "EINSATZANZEIGE" + displayId; raises EOPXDatabaseError.
  void SetAnzeige(const QString &displayId, const QString &einsatznummer);
  void ClearAnzeige(const QString &displayId);
  // Numbers of the newest deployments (by opening time); with `withCoordinates` only those that
  // the display can show on the map (KOORDY not "-1", "0" or empty). Raises EOPXDatabaseError.
  QStringList RecentEinsaetze(int count, bool withCoordinates = false);

  const QList<TOPXReceived> &Received() const { return lReceived; }
  // Number of received messages equal to `message`.
  int CountReceived(const QString &message) const;
  // Time of the last write of a frame, on a monotonic clock (nanoseconds); for benchmarks.
  qint64 LastSendNs() const { return iLastSendNs; }

signals:
  void ClientConnected(int client);
  void ClientDisconnected(int client);
  void MessageReceived(int client, const QString &message);
  // A frame that could not be decrypted.
  void BadFrame(int client, const QString &error);

private:
  void OnNewConnection();
  void OnReadyRead(QTcpSocket *socket);
  QSqlDatabase DispatchDb();

  QTcpServer *oServer;
  QList<QTcpSocket *> lClients;
  QString sKey;
  TOPXDatabaseConnectionInfo oKonfig;
  TOPXDispatchAccount oAccount;
  bool bKonfigOnConnect = true;
  QTimer *oKonfigTimer;
  QList<TOPXReceived> lReceived;
  QString sError;
  QString sDbConnection;
  int iConnections = 0;
  qint64 iLastSendNs = 0;
};

// Nanoseconds on the monotonic clock shared by the test server and benchmarks.
qint64 OPXMonotonicNs();
