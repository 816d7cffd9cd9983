/*
 * Implements the test server. A QTcpServer accepts displays, and each socket is kept in lClients
 * with its connection number and any incomplete bytes stored as socket properties. Incoming data
 * is split into STX…ETX frames, decrypted with the link key and recorded. Sending wraps a message
 * into an encrypted frame, writes it to every connected socket and notes the monotonic send time.
 * The database side opens, on demand, a QMYSQL connection whose name is unique to each server
 * instance, checks it with SELECT 1 before reuse, reconnects with the dispatch account when
 * needed, and removes it in the destructor.
 */
#include "OPXTestServer.h"

#include <QHostAddress>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>

#include "BravikSys.Exceptions.h"
#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"

namespace {
// Numbers the instances, giving connection names such as opx_testserver_1 and opx_testserver_2, so
// two servers in one process never share a QSqlDatabase entry.
int gServerCounter = 0;
}

// steady_clock is not moved by wall-clock changes, so differences between two values are reliable
// durations.
qint64 OPXMonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The link key starts as DefaultLinkKey until SetLinkKey replaces it.
TOPXTestServer::TOPXTestServer(QObject *parent)
    : QObject(parent), oServer(new QTcpServer(this)), sKey(QString::fromLatin1(DefaultLinkKey)),
      oKonfigTimer(new QTimer(this)),
      sDbConnection(QStringLiteral("opx_testserver_%1").arg(++gServerCounter)) {
  connect(oServer, &QTcpServer::newConnection, this, &TOPXTestServer::OnNewConnection);
  connect(oKonfigTimer, &QTimer::timeout, this, &TOPXTestServer::SendKonfig);
}

TOPXTestServer::~TOPXTestServer() {
  Close();
  if (QSqlDatabase::contains(sDbConnection)) {
    // The handle from database(name, false) is a temporary gone before removeDatabase, which Qt
    // requires so that no copy of the connection is still alive.
    QSqlDatabase::database(sDbConnection, false).close();
    QSqlDatabase::removeDatabase(sDbConnection);
  }
}

bool TOPXTestServer::Listen(quint16 port, const QString &address) {
  // An address string QHostAddress cannot parse makes listen fail, and the reason lands in sError.
  if (!oServer->listen(QHostAddress(address), port)) {
    sError = oServer->errorString();
    return false;
  }
  return true;
}

void TOPXTestServer::Close() {
  oKonfigTimer->stop();
  DisconnectClients();
  oServer->close();
}

quint16 TOPXTestServer::Port() const { return oServer->serverPort(); }

void TOPXTestServer::SetKonfigInterval(int ms) {
  // Stopping first means a new interval restarts the count; ms of 0 or below leaves the timer off.
  oKonfigTimer->stop();
  if (ms > 0) {
    oKonfigTimer->setInterval(ms);
    oKonfigTimer->start();
  }
}

int TOPXTestServer::ClientCount() const { return int(lClients.size()); }

void TOPXTestServer::OnNewConnection() {
  // Drains every pending connection, since one newConnection signal can stand for several sockets.
  while (QTcpSocket *socket = oServer->nextPendingConnection()) {
    // Connection numbers start at 1 and are never reused.
    const int number = ++iConnections;
    socket->setProperty("opxClient", number);
    socket->setProperty("opxPending", QByteArray());
    lClients << socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, number] {
      lClients.removeAll(socket);
      socket->deleteLater();
      emit ClientDisconnected(number);
    });
    emit ClientConnected(number);
    // The settings go only to the new socket; already connected displays get nothing extra.
    if (bKonfigOnConnect)
      socket->write(Frame(QStringLiteral("KONFIG|DB|") + oKonfig.ToKonfigXML(true)));
  }
}

void TOPXTestServer::OnReadyRead(QTcpSocket *socket) {
  const int number = socket->property("opxClient").toInt();
  // Bytes kept from the previous call come first, so a frame split across reads is joined.
  QByteArray data = socket->property("opxPending").toByteArray() + socket->readAll();
  qsizetype pos = 0;
  // Example: pending data "junk STX A ETX STX B" yields frame A; the search then finds the second
  // STX with no ETX after it, and "STX B" is kept for the next read. Bytes before an STX are
  // dropped, and data with no STX at all is cleared.
  for (;;) {
    const qsizetype stx = data.indexOf(opxlink::STX, pos);
    if (stx < 0) {
      data.clear();
      break;
    }
    const qsizetype etx = data.indexOf(opxlink::ETX, stx + 1);
    if (etx < 0) {
      data = data.mid(stx);
      break;
    }
    const QByteArray body = data.mid(stx + 1, etx - stx - 1);
    pos = etx + 1;
    try {
      const QString message = DecryptText(QString::fromLatin1(body), sKey);
      lReceived << TOPXReceived{number, message, QDateTime::currentDateTime()};
      emit MessageReceived(number, message);
    } catch (const std::exception &e) {
      // A frame that cannot be decrypted is reported and parsing goes on with the next frame.
      emit BadFrame(number, ErrorMessage(e));
    }
  }
  socket->setProperty("opxPending", data);
}

QByteArray TOPXTestServer::Frame(const QString &message) const { return EncryptFrame(message, sKey); }

void TOPXTestServer::SendRaw(const QByteArray &bytes) {
  // Set before writing, so the time is updated even when no display is connected.
  iLastSendNs = OPXMonotonicNs();
  for (QTcpSocket *s : lClients)
    if (s->state() == QAbstractSocket::ConnectedState) {
      s->write(bytes);
      // flush pushes the bytes out at once instead of waiting for the event loop.
      s->flush();
    }
}

void TOPXTestServer::SendMessage(const QString &message) { SendRaw(Frame(message)); }

void TOPXTestServer::SendKonfig() { SendMessage(QStringLiteral("KONFIG|DB|") + oKonfig.ToKonfigXML(true)); }

void TOPXTestServer::SendEnq() { SendRaw(QByteArray(1, opxlink::ENQ)); }

void TOPXTestServer::DisconnectClients() {
  // abort can lead the disconnected handler to remove sockets from lClients, so the loop runs over
  // a copy.
  const QList<QTcpSocket *> clients = lClients;
  for (QTcpSocket *s : clients)
    s->abort();
}

int TOPXTestServer::CountReceived(const QString &message) const {
  int n = 0;
  // Counts exact, case-sensitive matches of the decrypted text.
  for (const TOPXReceived &r : lReceived)
    if (r.message == message)
      ++n;
  return n;
}

QSqlDatabase TOPXTestServer::DispatchDb() {
  if (!QSqlDatabase::contains(sDbConnection))
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), sDbConnection);
  QSqlDatabase db = QSqlDatabase::database(sDbConnection, false);
  if (db.isOpen()) {
    QSqlQuery ping(db);
    if (ping.exec(QStringLiteral("SELECT 1")))
      return db;
    db.close();
  }
  db.setHostName(oAccount.host);
  db.setPort(oAccount.port);
  db.setDatabaseName(oAccount.database);
  db.setUserName(oAccount.user);
  db.setPassword(oAccount.password);
  // Without a CA file only SSL_CIPHER=DEFAULT is set; with one, "SSL_CA=" plus the path. A
  // 10-second connect timeout is always appended.
  db.setConnectOptions((oAccount.caFile.isEmpty() ? QStringLiteral("SSL_CIPHER=DEFAULT")
                                                  : QStringLiteral("SSL_CA=") + oAccount.caFile) +
                       QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=10"));
  if (!db.open())
    throw EOPXDatabaseError(QStringLiteral("Testserver: keine Verbindung zur Datenbank: ") +
                            db.lastError().databaseText());
  return db;
}

void TOPXTestServer::SetAnzeige(const QString &displayId, const QString &einsatznummer) {
  QSqlDatabase db = DispatchDb();
  QSqlQuery q(db);
  // An upsert: with displayId "1" the row named EINSATZANZEIGE1 gets the deployment number,
  // whether or not it existed before.
  q.prepare(QStringLiteral("INSERT INTO OPTIONEN (NAME, WERT) VALUES (?, ?) "
                           "ON DUPLICATE KEY UPDATE WERT = VALUES(WERT)"));
  q.addBindValue(QStringLiteral("EINSATZANZEIGE") + displayId);
  q.addBindValue(einsatznummer);
  if (!q.exec())
    throw EOPXDatabaseError(QStringLiteral("Testserver: Option nicht geschrieben: ") + q.lastError().databaseText());
}

void TOPXTestServer::ClearAnzeige(const QString &displayId) {
  QSqlDatabase db = DispatchDb();
  QSqlQuery q(db);
  // Empties the value rather than deleting the row; if no row exists, nothing changes and no error
  // is raised.
  q.prepare(QStringLiteral("UPDATE OPTIONEN SET WERT = '' WHERE NAME = ?"));
  q.addBindValue(QStringLiteral("EINSATZANZEIGE") + displayId);
  if (!q.exec())
    throw EOPXDatabaseError(QStringLiteral("Testserver: Option nicht gelöscht: ") + q.lastError().databaseText());
}

QStringList TOPXTestServer::RecentEinsaetze(int count, bool withCoordinates) {
  QSqlDatabase db = DispatchDb();
  QSqlQuery q(db);
  const QString filter = withCoordinates ? QStringLiteral(" WHERE KOORDY IS NOT NULL AND KOORDY NOT IN ('', '-1', '0')")
                                         : QString();
  // Only a fixed filter and a number go into the SQL text. A negative count is clamped to 0, which
  // gives LIMIT 0 and an empty list.
  if (!q.exec(QStringLiteral("SELECT EINSATZNUMMER FROM EINSAETZE%1 ORDER BY EROEFF DESC LIMIT %2")
                  .arg(filter)
                  .arg(std::max(count, 0))))
    throw EOPXDatabaseError(QStringLiteral("Testserver: Einsätze nicht lesbar: ") + q.lastError().databaseText());
  QStringList out;
  while (q.next())
    out << q.value(0).toString();
  return out;
}
