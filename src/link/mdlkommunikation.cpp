/*
 * Receives the OPX server's bytes, splits them into STX/ETX frames, decrypts each frame and reacts
 * to its message, and keeps the TCP socket to that server alive. TServerLink owns the socket and
 * two timers and is itself the TLinkEnvironment its TLinkReceiver calls back into, for replies,
 * opening the database and the workflow signals. Each readyRead restarts the watchdog and passes
 * all available bytes to the receiver. A socket error or a watchdog timeout aborts the socket, and
 * connecttimer connects again while it is unconnected.
 */
#include "mdlkommunikation.h"

#include <QDateTime>

#include "BravikSys.Datenverarbeitung.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Format.h"
#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "Guarded.h"
#include "WachtafelContext.h"
#include "Zeitmarken.h"
#include "mdldatenbank.h"

using namespace opxlink;

namespace {
// Matched against the start of the whole decrypted message, so the settings payload is field 2.
const QString kKonfigDb = QStringLiteral("KONFIG|DB|");
const QString kAnzeigePrefix = QStringLiteral("EINSATZANZEIGE");
} // namespace

// ---------------------------------------------------------------------------------------------
// TLinkReceiver

TLinkReceiver::TLinkReceiver(TLinkEnvironment &env, qsizetype maxFrame) : oEnv(env), iMaxFrame(maxFrame) {}

TLinkReceiver::~TLinkReceiver() = default;

void TLinkReceiver::ReceiveMessages(const QByteArray &chunk) {
  try {
    // One ACK per read, however many ENQ bytes it holds.
    if (chunk.contains(ENQ))
      oEnv.SendFrame(QString(QChar(ACK)));
    // baPending holds at most iMaxFrame bytes, starting at an STX, so the first frame can span two
    // reads.
    QByteArray data = baPending + chunk;
    baPending.clear();
    qsizetype pos = 0;
    for (;;) {
      qsizetype stx = data.indexOf(STX, pos);
      if (stx < 0)
        break;
      const qsizetype etx = data.indexOf(ETX, stx + 1);
      // A frame start without its end (the sender broke off) before a new frame: the frame is
      // the one that begins at the last STX before the ETX (or before the end of the read).
      const qsizetype last = data.lastIndexOf(STX, etx < 0 ? -1 : etx);
      // Example: "STX a STX b ETX" gives stx=0, etx=4 and last=2, so 2 bytes are logged as dropped
      // and "b" is the frame.
      if (last != stx)
        oEnv.Log(logFehler, QStringLiteral("Unvollständiger Rahmen verworfen: %1 Bytes vor einem neuen Rahmenanfang")
                        .arg(last - stx));
      stx = last;
      if (etx < 0) {
        // The rest of the frame comes with a later read.
        const qsizetype size = data.size() - stx;
        // With the 1 MiB limit, an unfinished 2 MiB tail is dropped, not kept, and the search
        // ends.
        if (size <= iMaxFrame)
          baPending = data.mid(stx);
        else
          oEnv.Log(logFehler, QStringLiteral("Unvollständiger Rahmen verworfen: %1 Bytes ohne Endezeichen").arg(size));
        break;
      }
      // The next search starts after this ETX, also when the frame is skipped as too long.
      pos = etx + 1;
      const qsizetype size = etx - stx + 1;
      if (size > iMaxFrame) {
        oEnv.Log(logFehler, QStringLiteral("Rahmen verworfen: %1 Bytes sind zu lang").arg(size));
        continue;
      }
      // The body has no STX or ETX: stx=2 and etx=4 give the one byte at 3. The view points into
      // the local data, so it is valid only during this call.
      HandleFrame(QByteArrayView(data).sliced(stx + 1, etx - stx - 1));
    }
  } catch (const std::exception &e) {
    // The frames after the failing one are lost, and the next read starts with no pending bytes.
    baPending.clear();
    oEnv.Log(logCritical, QStringLiteral("Fehler: ") + ErrorMessage(e));
  } catch (...) {
    baPending.clear();
    oEnv.Log(logCritical, QStringLiteral("Fehler: unbekannter Fehler"));
  }
}

void TLinkReceiver::HandleFrame(QByteArrayView body) {
  const QString key = oEnv.LinkKey();
  // The cipher is rebuilt only when LinkKey returns a different passphrase than the one it was
  // built with.
  if (!oCipher || oCipher->Passphrase() != key)
    oCipher = std::make_unique<TLinkCipher>(key);
  const QString message = QString::fromUtf8(oCipher->Decrypt(body));
  Route(message, SplitText(message, QLatin1Char('|')));
}

void TLinkReceiver::Route(const QString &message, const QStringList &fields) {
  // A message of a known type that lacks a value is an error of the field list.
  const auto f = [&fields](int i) -> const QString & {
    if (i >= fields.size())
      throw EOPXError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(i));
    return fields.at(i);
  };
  if (message.startsWith(kKonfigDb)) {
    // Both KONFIG replies go out for every settings message, also while the database is open.
    oEnv.SendFrame(QStringLiteral("KONFIG|PROGRAMM|OPXCLIENTSTD"));
    oEnv.SendFrame(QStringLiteral("KONFIG|USER|OPXCLIENTSTD"));
    if (!oEnv.DatabaseConnected()) {
      // The settings travel as Base64 with one byte per character.
      TOPXDatabaseConnectionInfo info;
      info.ParseKonfigXML(KonfigBytesToText(QByteArray::fromBase64(f(2).toLatin1())));
      oEnv.OpenDatabase(info);
    }
  }
  // The checks do not exclude each other: every one that matches runs, in this order.
  if (f(0) == u"EINSATZ" && f(1) == u"MONITORPRINT" && f(2) == kAnzeigePrefix + oEnv.DisplayId())
    oEnv.MakePrint();
  if (f(0) == u"MAP" && f(1) == u"EINSATZ" && f(2) == oEnv.Einsatznummer())
    oEnv.MakeAnzeige();
  if (f(0) == u"UPDATE" && f(1) == u"ANZEIGE")
    oEnv.CheckEinsatzdaten();
  // Quick mode skips only the EINSATZ UPDATE/NEW check. "UPDATE|ANZEIGE" still runs it above.
  if (oEnv.QuickMode())
    return;
  if (f(0) == u"EINSATZ" && (f(1) == u"UPDATE" || f(1) == u"NEW"))
    oEnv.CheckEinsatzdaten();
}

// ---------------------------------------------------------------------------------------------
// TServerLink

TServerLink::TServerLink(TWachtafelContext &context, TOPXDatenbank &database, QObject *parent)
    : QObject(parent), oContext(context), oDatabase(database), oReceiver(*this) {
  tcpclient = new QTcpSocket(this);
  connecttimer = new QTimer(this);
  connecttimer->setInterval(20000);
  pingtimer = new QTimer(this);
  pingtimer->setInterval(90000);
  connect(connecttimer, &QTimer::timeout, this, &TServerLink::OnConnectTimer);
  connect(pingtimer, &QTimer::timeout, this, &TServerLink::OnPingTimer);
  connect(tcpclient, &QTcpSocket::connected, this, &TServerLink::OnConnected);
  connect(tcpclient, &QTcpSocket::disconnected, this, &TServerLink::OnDisconnected);
  connect(tcpclient, &QTcpSocket::errorOccurred, this, &TServerLink::OnError);
  connect(tcpclient, &QTcpSocket::readyRead, this, &TServerLink::OnReadyRead);
  sLinkKey = oContext.ini().String(TSetting::ServerSchluessel);
  ReadHostAndPort();
  // The first automatic connect comes at the first timeout after 20 s, unless Activate is called
  // earlier.
  connecttimer->start();
}

TServerLink::~TServerLink() {
  // No signal of the socket may reach a half-destroyed link.
  tcpclient->disconnect(this);
  tcpclient->abort();
}

void TServerLink::ReadHostAndPort() {
  sHost = oContext.ini().String(TSetting::ServerHost);
  iPort = quint16(oContext.ini().Integer(TSetting::ServerPort));
}

void TServerLink::SetStatus(const QString &text) {
  emit statusChanged(text);
}

// The warning is logged once per link object, at the first Activate that finds the default key.
void TServerLink::Activate() {
  // The link's cipher has no authentication of its own and carries the database credentials:
  // the family's built-in key is known to every installation.
  if (!bDefaultKeyWarned && sLinkKey == QLatin1String(DefaultLinkKey)) {
    bDefaultKeyWarned = true;
    oContext.LogQuietly(logWarnung, QStringLiteral("Die Serververbindung verwendet den eingebauten Standardschlüssel. "
                                                   "Bitte [Server] Schluessel hier und am OPX-Server gleich einrichten: "
                                                   "über diese Verbindung kommen die Zugangsdaten der Datenbank."));
  }
  // Host and port are read again, so changed settings apply at the next connect. Reset stops a
  // partial frame from the old connection being joined to the new one.
  ReadHostAndPort();
  oReceiver.Reset();
  tcpclient->connectToHost(sHost, iPort);
}

void TServerLink::Deactivate() {
  tcpclient->abort();
  oReceiver.Reset();
}

bool TServerLink::Connected() const { return tcpclient->state() == QAbstractSocket::ConnectedState; }

bool TServerLink::Active() const { return tcpclient->state() != QAbstractSocket::UnconnectedState; }

void TServerLink::OnConnectTimer() {
  RunGuarded(oContext, QStringLiteral("ERROR TCP-Connect: "), [this] {
    // A connect that is still in progress is not restarted.
    if (bClosing || Active())
      return;
    Activate();
    Log(logDebug2, QStringLiteral("Reconnect TCP "));
  });
}

// pingtimer is first started by ReceiveMessages, so the watchdog runs only after data have
// arrived. Without data it calls Deactivate every 90 s.
void TServerLink::OnPingTimer() {
  // Nothing arrived within the interval: drop the link; connecttimer rebuilds it. The timer
  // keeps running until data arrive again.
  RunGuarded(oContext, QStringLiteral("ERROR TCP: "), [this] { Deactivate(); });
}

void TServerLink::OnConnected() {
  RunGuarded(oContext, QStringLiteral("ERROR TCP: "), [this] {
    oReceiver.Reset();
    Log(logHinweis, QStringLiteral("Verbunden mit OPX-Server."));
  });
}

void TServerLink::OnDisconnected() {
  // Errors here are of no interest: the link is gone either way.
  try {
    SetStatus(QStringLiteral("Getrennt."));
  } catch (...) {
  }
}

void TServerLink::OnError(QAbstractSocket::SocketError code) {
  // The server closing the link is an ordinary disconnect ("Getrennt."), not an error.
  if (code == QAbstractSocket::RemoteHostClosedError)
    return;
  RunGuarded(oContext, QStringLiteral("ERROR TCP: "), [this, code] {
    Log(logFehler, QStringLiteral("TCP getrennt: %1 (%2)").arg(int(code)).arg(tcpclient->errorString()));
    Deactivate();
    SetStatus(QStringLiteral("TCP-Fehler"));
    // After Deactivate the socket is unconnected, so the next connecttimer timeout connects with
    // the settings read here.
    ReadHostAndPort();
  });
}

void TServerLink::OnReadyRead() {
  zeitmarken::Mark("rahmen_gelesen");
  RunGuarded(oContext, QStringLiteral("ERROR TCP-Read: "), [this] {
    // While closing, the bytes are read and thrown away so that they do not build up in the
    // socket.
    if (bClosing)
      tcpclient->readAll();
    else
      ReceiveMessages();
  });
}

void TServerLink::ReceiveMessages() {
  // " - " or " . " tells on the status line whether the database is connected.
  SetStatus(LongTimeText(QTime::currentTime()) +
            (oDatabase.Connected() ? QStringLiteral(" - Verbunden") : QStringLiteral(" . Verbunden")));
  // Stop and start give a full 90 s again from this read.
  pingtimer->stop();
  pingtimer->start();
  oReceiver.ReceiveMessages(tcpclient->readAll());
}

void TServerLink::SendRaw(const QByteArray &bytes) {
  // Frames sent while connecting or unconnected are dropped without notice.
  if (tcpclient->state() != QAbstractSocket::ConnectedState)
    return;
  tcpclient->write(bytes);
}

void TServerLink::SendFrame(const QString &message) { SendRaw(EncryptFrame(message, sLinkKey)); }

bool TServerLink::DatabaseConnected() { return oDatabase.Connected(); }

void TServerLink::OpenDatabase(const TOPXDatabaseConnectionInfo &info) {
  SetStatus(QStringLiteral("Verbunden."));
  // The server link's host from the settings, which HostFor uses when the settings name the local
  // machine.
  oDatabase.OpenInBackground(info, oContext.ini().String(TSetting::ServerHost));
}

QString TServerLink::DisplayId() { return oContext.ini().String(TSetting::AnzeigeID); }

bool TServerLink::QuickMode() { return oContext.ini().Bool(TSetting::MonitorQuick); }

QString TServerLink::Einsatznummer() { return oContext.einsatznummer; }

void TServerLink::CheckEinsatzdaten() {
  zeitmarken::Mark("rahmen_pruefung");
  emit checkRequested();
}

void TServerLink::MakeAnzeige() {
  emit mapRequested();
}

void TServerLink::MakePrint() {
  emit printRequested();
}

void TServerLink::Log(TLogLevel level, const QString &text) { oContext.LogQuietly(level, text); }
