#include "mdldatenbank.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QCoreApplication>
#include <QPointer>
#include <thread>
#include <QtEndian>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "MonitorSettings.h"
#include "Guarded.h"
#include "WachtafelContext.h"

namespace {

QAtomicInt gConnectionCounter;

// Reads exactly `size` bytes, or gives up at the deadline.
bool ReadExactly(QSslSocket &socket, qsizetype size, QByteArray &out, const QDeadlineTimer &deadline) {
  while (socket.bytesAvailable() < size)
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
      return false;
  out = socket.read(size);
  return true;
}

// The connection object that installed the query layer's loss handler (the newest one).
TOPXDatenbank *gLossHandlerOwner = nullptr;
} // namespace

TOPXDatenbank::TOPXDatenbank(TWachtafelContext &context, QObject *parent)
    : QObject(parent), oContext(context),
      sConnectionName(QStringLiteral("wachtafel_opxdb_%1").arg(gConnectionCounter.fetchAndAddRelaxed(1))) {
  dbchecktimer = new QTimer(this);
  dbchecktimer->setInterval(15000);
  connect(dbchecktimer, &QTimer::timeout, this, &TOPXDatenbank::CheckConnection);
  retrytimer = new QTimer(this);
  retrytimer->setSingleShot(true);
  connect(retrytimer, &QTimer::timeout, this, &TOPXDatenbank::Retry);
  // Every query of the program reports a lost connection; only ours concerns this object.
  SetConnectionLostHandler([this](QSqlDatabase db) { ConnectionLost(db.connectionName()); });
  gLossHandlerOwner = this;
}

TOPXDatenbank::~TOPXDatenbank() {
  if (gLossHandlerOwner == this) {
    SetConnectionLostHandler({});
    gLossHandlerOwner = nullptr;
  }
  {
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

void TOPXDatenbank::CheckServerCertificate(const QString &host, quint16 port, const QString &caFile, int timeoutMs) {
  const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile, QSsl::Pem);
  if (ca.isEmpty())
    throw EOPXDatabaseError(QStringLiteral("CA-Datei der Datenbank enthält kein Zertifikat: ") + caFile);
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setCaCertificates(ca);
  conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
  conf.setProtocol(QSsl::TlsV1_2OrLater);
  QSslSocket socket;
  socket.setSslConfiguration(conf);
  socket.setPeerVerifyName(host);
  const QDeadlineTimer deadline(timeoutMs);
  const QString where = host + QLatin1Char(':') + QString::number(port);
  socket.connectToHost(host, port);
  if (!socket.waitForConnected(timeoutMs))
    throw EOPXDatabaseError(QStringLiteral("Datenbankserver %1 nicht erreichbar: %2").arg(where, socket.errorString()));
  // The server speaks first: one packet (3 bytes length, 1 byte sequence number, payload) with
  // protocol version 10, the server version up to a NUL, connection id, 8 bytes of scramble, a
  // filler and the lower two bytes of the capabilities, where CLIENT_SSL (0x0800) offers TLS.
  QByteArray header, greeting;
  if (!ReadExactly(socket, 4, header, deadline))
    throw EOPXDatabaseError(QStringLiteral("Datenbankserver %1 antwortet nicht").arg(where));
  const quint32 length = quint8(header[0]) | quint32(quint8(header[1])) << 8 | quint32(quint8(header[2])) << 16;
  if (length > 4096 || !ReadExactly(socket, length, greeting, deadline))
    throw EOPXDatabaseError(QStringLiteral("Datenbankserver %1 sendet keine gültige Begrüßung").arg(where));
  const qsizetype versionEnd = greeting.indexOf('\0', 1);
  const qsizetype capsAt = versionEnd + 1 + 4 + 8 + 1;
  if (greeting.isEmpty() || greeting[0] != 10 || versionEnd < 0 || capsAt + 2 > greeting.size()) {
    // An error packet (0xFF) carries the server's message, e.g. too many connections.
    if (!greeting.isEmpty() && quint8(greeting[0]) == 0xff && greeting.size() > 3)
      throw EOPXDatabaseError(QString::fromUtf8(greeting.mid(3)));
    throw EOPXDatabaseError(QStringLiteral("Datenbankserver %1 sendet keine gültige Begrüßung").arg(where));
  }
  const quint16 caps = qFromLittleEndian<quint16>(greeting.constData() + capsAt);
  if (!(caps & 0x0800))
    throw EOPXDatabaseError(QStringLiteral("Datenbankserver %1 bietet kein TLS an").arg(where));
  // TLS request: capabilities CLIENT_LONG_PASSWORD | CLIENT_PROTOCOL_41 | CLIENT_SSL |
  // CLIENT_SECURE_CONNECTION, largest packet 16 MiB, character set utf8mb4, 23 zero bytes.
  QByteArray request(4 + 32, '\0');
  request[0] = 32;
  request[3] = char(quint8(header[3]) + 1);
  qToLittleEndian<quint32>(0x0001 | 0x0200 | 0x0800 | 0x8000, request.data() + 4);
  qToLittleEndian<quint32>(16 * 1024 * 1024, request.data() + 8);
  request[12] = 45;
  socket.write(request);
  socket.startClientEncryption();
  if (!socket.waitForEncrypted(int(qMax<qint64>(1, deadline.remainingTime())))) {
    QStringList reasons;
    for (const QSslError &e : socket.sslHandshakeErrors())
      reasons << e.errorString();
    if (reasons.isEmpty())
      reasons << socket.errorString();
    throw EOPXDatabaseError(QStringLiteral("Zertifikat des Datenbankservers %1 abgelehnt: %2")
                                .arg(where, reasons.join(QStringLiteral("; "))));
  }
  socket.abort();
}

QString TOPXDatenbank::HostFor(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  if (info.ServerName == QLatin1String("127.0.0.1") || info.ServerName == QLatin1String("localhost"))
    return linkHost;
  return info.ServerName;
}

void TOPXDatenbank::Open(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  oLastInfo = info;
  sLastLinkHost = linkHost;
  retrytimer->stop();
  try {
    OpenNow(info, linkHost);
  } catch (const std::exception &e) {
    OpenFailed(ErrorMessage(e));
    throw;
  }
}

void TOPXDatenbank::OpenFailed(const QString &reason) {
  if (bClosing)
    return;
  if (reason != sUnavailableReason) {
    sUnavailableReason = reason;
    oContext.LogQuietly(logFehler, QStringLiteral("Die Datenbank ist nicht erreichbar: %1 Neuer Versuch in %2 s.")
                                       .arg(reason)
                                       .arg(iRetryDelayMs / 1000));
  }
  emit statusChanged(QStringLiteral("Keine Verbindung zur Datenbank"));
  emit unavailable(reason);
  ScheduleRetry();
}

void TOPXDatenbank::ScheduleRetry() {
  if (bClosing || !oLastInfo)
    return;
  bRetry = true;
  if (bProbeRunning)
    return;
  retrytimer->start(iRetryDelayMs);
  iRetryDelayMs = qMin(iRetryDelayMs * 2, kRetryMaxMs);
}

void TOPXDatenbank::OpenInBackground(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  oLastInfo = info;
  sLastLinkHost = linkHost;
  retrytimer->stop();
  bRetry = true;
  Retry();
}

void TOPXDatenbank::Retry() {
  RunGuarded(oContext, QStringLiteral("Fehler beim erneuten Öffnen der Datenbank: "), [this] {
    if (bClosing || Connected() || !oLastInfo || bProbeRunning || !bRetry)
      return;
    // The probe opens a session of its own on a worker thread with the same settings; only when
    // that worked is the display's connection opened here (then in a moment).
    const TOPXDatabaseConnectionInfo info = *oLastInfo;
    TOPXSessionParams probe;
    probe.host = HostFor(info, sLastLinkHost);
    probe.database = info.DatabaseName;
    probe.user = info.Username;
    probe.password = info.Password;
    const QString caFile = oContext.ini().String(TSetting::DatenbankCADatei).trimmed();
    probe.options = (caFile.isEmpty() ? QStringLiteral("SSL_CIPHER=DEFAULT") : QStringLiteral("SSL_CA=") + caFile) +
                    QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=60;MYSQL_OPT_WRITE_TIMEOUT=60");
    const QString name = QStringLiteral("%1_probe").arg(sConnectionName);
    bProbeRunning = true;
    QPointer<TOPXDatenbank> self(this);
    std::thread([self, probe, caFile, name] {
      QString error;
      try {
        if (!caFile.isEmpty()) {
          if (!QFileInfo::exists(caFile))
            throw EOPXDatabaseError(QStringLiteral("CA-Datei der Datenbank nicht gefunden: ") + caFile);
          CheckServerCertificate(probe.host, kDatabasePort, caFile, 10000);
        }
        QSqlDatabase db = OpenSession(probe, name);
        db.close();
      } catch (const std::exception &e) {
        error = ErrorMessage(e);
        if (error.isEmpty())
          error = QStringLiteral("unbekannter Fehler");
      }
      QSqlDatabase::removeDatabase(name);
      // Back on the display's thread; the object may be gone by then.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [self, error] {
        if (!self)
          return;
        self->bProbeRunning = false;
        RunGuarded(self->oContext, QStringLiteral("Fehler beim erneuten Öffnen der Datenbank: "), [&] {
          if (self->bClosing || self->Connected() || !self->bRetry)
            return;
          if (!error.isEmpty()) {
            self->OpenFailed(error);
            return;
          }
          try {
            self->OpenNow(*self->oLastInfo, self->sLastLinkHost);
          } catch (const std::exception &e) {
            self->OpenFailed(ErrorMessage(e));
          }
        });
      }, Qt::QueuedConnection);
    }).detach();
  });
}

void TOPXDatenbank::OpenNow(const TOPXDatabaseConnectionInfo &info, const QString &linkHost) {
  bLossPending = false;
  if (!QSqlDatabase::contains(sConnectionName))
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), sConnectionName);
  QSqlDatabase db = QSqlDatabase::database(sConnectionName, false);
  if (!db.isValid())
    throw EOPXDatabaseError(QStringLiteral("Der Datenbanktreiber QMYSQL ist nicht verfügbar"));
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
  if (!caFile.isEmpty() && !QFileInfo::exists(caFile))
    throw EOPXDatabaseError(QStringLiteral("CA-Datei der Datenbank nicht gefunden: ") + caFile);
  // The client library checks the chain against the CA file, but Qt's driver gives no way to
  // have it check the host name too. So the server's certificate is first checked, chain and
  // host name, on a TLS handshake of our own; only a server that passes gets the password.
  if (!caFile.isEmpty())
    CheckServerCertificate(db.hostName(), kDatabasePort, caFile, 10000);
  if (!db.open())
    throw EOPXDatabaseError(DriverMessage(db.lastError()));
  // Character set: the driver talks UTF-8 (utf8mb4, the complete form of utf8) by itself.
  const int statementTime = oContext.ini().Integer(TSetting::DatenbankAbfragezeit);
  const QString note = PrepareSession(db, statementTime);
  if (!note.isEmpty())
    oContext.LogQuietly(logWarnung, note);
  oSession = {db.hostName(), db.databaseName(), db.userName(), db.password(), options, statementTime};
  dbchecktimer->start();
  retrytimer->stop();
  bRetry = false;
  iRetryDelayMs = kRetryFirstMs;
  if (!sUnavailableReason.isEmpty()) {
    sUnavailableReason.clear();
    oContext.LogQuietly(logHinweis, QStringLiteral("Die Datenbank ist wieder erreichbar."));
  }
  databaseAfterConnect();
}

QString TOPXDatenbank::PrepareSession(QSqlDatabase &db, int statementTimeSec) {
  QSqlQuery q(db);
  const auto fail = [&](const QString &message) {
    q.finish();
    db.close();
    throw EOPXDatabaseError(message);
  };
  if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")))
    fail(DriverMessage(q.lastError()));
  QString cipher;
  if (q.next())
    cipher = q.value(1).toString().trimmed();
  q.finish();
  if (cipher.isEmpty())
    fail(QStringLiteral("Die Datenbankverbindung ist nicht verschlüsselt und wird nicht verwendet"));
  if (!q.exec(QStringLiteral("SET SESSION TRANSACTION READ ONLY")))
    fail(QStringLiteral("Sitzung kann nicht schreibgeschützt werden: ") + DriverMessage(q.lastError()));
  q.finish();
  if (statementTimeSec <= 0)
    return {};
  // MariaDB counts seconds for every statement; MySQL milliseconds for SELECT only.
  if (q.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(statementTimeSec)) ||
      q.exec(QStringLiteral("SET SESSION max_execution_time = %1").arg(qint64(statementTimeSec) * 1000)))
    return {};
  return QStringLiteral("Der Datenbankserver kennt keine Zeitgrenze für Abfragen (%1); langsame Abfragen werden "
                        "nicht abgebrochen.")
      .arg(DriverMessage(q.lastError()));
}

QSqlDatabase TOPXDatenbank::OpenSession(const TOPXSessionParams &params, const QString &connectionName) {
  if (!params.isValid())
    throw EOPXDatabaseError(QStringLiteral("Keine Datenbankverbindung"));
  QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                          : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
  if (!db.isValid())
    throw EOPXDatabaseError(QStringLiteral("Der Datenbanktreiber QMYSQL ist nicht verfügbar"));
  db.close();
  db.setHostName(params.host);
  db.setDatabaseName(params.database);
  db.setUserName(params.user);
  db.setPassword(params.password);
  db.setConnectOptions(params.options);
  if (!db.open())
    throw EOPXDatabaseError(DriverMessage(db.lastError()));
  PrepareSession(db, params.statementTimeSec);
  return db;
}

qint64 TOPXDatenbank::ConnectionId(const QSqlDatabase &db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next() ? q.value(0).toLongLong() : 0;
}

void TOPXDatenbank::KillQuery(const QSqlDatabase &ui, qint64 id) {
  if (id <= 0 || !ui.isOpen())
    return;
  QSqlQuery q(ui);
  q.exec(QStringLiteral("KILL QUERY %1").arg(id));
}

void TOPXDatenbank::Close() {
  dbchecktimer->stop();
  retrytimer->stop();
  bRetry = false;
  oSession = {};
  QSqlDatabase db = database();
  const bool wasOpen = db.isOpen();
  if (db.isValid())
    db.close();
  if (wasOpen)
    databaseAfterDisconnect();
}

void TOPXDatenbank::databaseAfterConnect() {
  try {
    emit opened();
    emit statusChanged(QStringLiteral("Verbunden (DB)"));
    oContext.Log(logHinweis, QStringLiteral("Mit DB verbunden."));
  } catch (const std::exception &e) {
    oContext.LogQuietly(logFehler, QStringLiteral("Fehler bei ConnectDB: ") + ErrorMessage(e));
  } catch (...) {
    oContext.LogQuietly(logFehler, QStringLiteral("Fehler bei ConnectDB: unbekannter Fehler"));
  }
}

void TOPXDatenbank::databaseAfterDisconnect() {
  emit closed();
}

void TOPXDatenbank::CheckConnection() {
  RunGuarded(oContext, QStringLiteral("Fehler bei der Datenbankprüfung: "), [this] {
    if (bClosing || !Connected())
      return;
    OpenQuery(database(), QStringLiteral("SELECT 1"));
  });
}

void TOPXDatenbank::ConnectionLost(const QString &connectionName) {
  if (connectionName != sConnectionName || bLossPending)
    return;
  bLossPending = true;
  // The query that noticed the loss is still on the stack: close after it has unwound.
  QTimer::singleShot(0, this, [this] {
    RunGuarded(oContext, QStringLiteral("Fehler bei DisconnectDB: "), [this] {
      if (!bLossPending)
        return;
      bLossPending = false;
      oContext.LogQuietly(logFehler, QStringLiteral("Verbindung zur Datenbank verloren."));
      Close();
      // Opened again with the last settings as soon as the server answers (the server's next
      // settings message may come first).
      sUnavailableReason = QStringLiteral("Verbindung verloren.");
      ScheduleRetry();
    });
  });
}
