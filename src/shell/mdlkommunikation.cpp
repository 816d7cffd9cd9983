/*
 * Receives encrypted, framed text messages from the OPX server over TCP and turns them into
 * actions of the display. TServerLink owns the socket and two timers and acts as the receiver's
 * environment: each read restarts the 90 s silence timer, updates the status line and hands the
 * bytes to TLinkReceiver. The receiver joins them with any unfinished frame from the last read,
 * decrypts each frame between STX and ETX, splits it at '|' and routes it. Routing answers
 * configuration requests, opens the database and calls the OnMakePrint, OnMakeAnzeige and
 * OnCheckEinsatzdaten hooks; a hook left unset makes its message do nothing.
 */
#include "mdlkommunikation.h"

#include <QDateTime>

#include "BravikSys.Datenverarbeitung.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Format.h"
#include "BravikSys.OPXCrypto.AES.h"
#include "MonitorSettings.h"
#include "WachtafelContext.h"
#include "mdldatenbank.h"

using namespace opxlink;

namespace {
// Compared with the start of the whole message text, not with a field, so "KONFIG|DB|..." matches.
constexpr QStringView kKonfigDb = u"KONFIG|DB|";
// A print target matches when the rest after this prefix equals DisplayId(): "EINSATZANZEIGE3"
// matches display "3".
constexpr QStringView kAnzeigePrefix = u"EINSATZANZEIGE";

// Field i of a message; a missing field is an error of the field list, as the message handling
// expects for a message of a known type that lacks a value.
[[noreturn]] void RaiseIndexError(int i) {
  throw EOPXError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(i));
}

// Throws rather than returning an empty view, so a message too short for a check it reaches ends
// the routing of the whole chunk in ReceiveMessages' catch.
inline QStringView Field(const TFieldViews &fields, int i) {
  if (i >= fields.size()) [[unlikely]]
    RaiseIndexError(i);
  return fields.at(i);
}

// Exact comparison with an ASCII word; every message is compared with several of them.
template <qsizetype N> inline bool Is(QStringView field, const char (&word)[N]) {
  if (field.size() != N - 1)
    return false;
  for (qsizetype i = 0; i < N - 1; ++i)
    if (field[i] != QLatin1Char(word[i]))
      return false;
  return true;
}

// A decrypted message and its fields, without allocations for the usual plain ASCII message;
// anything else goes through the full text rules.
struct TMessage {
  // fields point either into ascii or into split, so they stay valid only until the next SetUtf8
  // or SetText on the same message.
  QVarLengthArray<char16_t, 512> ascii;
  QString text;
  QStringList split;
  QStringView view;
  TFieldViews fields;

  void SetUtf8(const char *bytes, qsizetype size) {
    // Widened on the chance that the message is ASCII (nearly always), checked on the way.
    ascii.resize(size);
    // The OR of all bytes stays below 0x80 only if no byte has its high bit set; then each byte
    // widens unchanged to one UTF-16 unit.
    unsigned char seen = 0;
    for (qsizetype i = 0; i < size; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      seen |= c;
      ascii[i] = c;
    }
    if (seen < 0x80) {
      view = QStringView(ascii.constData(), size);
      // When the quick split declines, the text is copied and split by the general rules instead.
      if (SplitPlainText(view, QLatin1Char('|'), fields))
        return;
      SetText(view.toString());
    } else {
      SetText(QString::fromUtf8(bytes, size));
    }
  }

  void SetText(const QString &message) {
    text = message;
    view = text;
    split = SplitText(text, QLatin1Char('|'));
    fields.clear();
    for (const QString &f : std::as_const(split))
      fields.append(f);
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// TLinkReceiver

TLinkReceiver::TLinkReceiver(TLinkEnvironment &env, qsizetype maxPending)
    : oEnv(env), iMaxPending(maxPending) {}

// An ENQ anywhere in the chunk gets one encrypted ACK before any framing. Bytes before an STX are
// skipped. Example: pending "\x02ab", chunk "c\x03\x02d" gives data "\x02abc\x03\x02d"; "abc" is
// decrypted and routed, and "\x02d" (2 bytes) is kept if iMaxPending allows.
void TLinkReceiver::ReceiveMessages(const QByteArray &chunk) {
  try {
    if (chunk.contains(ENQ))
      oEnv.SendFrame(QString(QChar(ACK)));
    QByteArray data;
    if (baPending.isEmpty()) {
      data = chunk;
    } else {
      data = baPending + chunk;
      baPending.clear();
    }
    QString key;
    QVarLengthArray<char, 512> plain;
    TMessage message;
    qsizetype pos = 0;
    for (;;) {
      const qsizetype stx = data.indexOf(STX, pos);
      if (stx < 0)
        break;
      const qsizetype etx = data.indexOf(ETX, stx + 1);
      if (etx < 0) {
        // The rest of the frame comes with a later read.
        const qsizetype size = data.size() - stx;
        // size counts the STX. A dropped fragment's tail, which has no STX, is skipped by the next
        // search.
        if (size <= iMaxPending)
          baPending = data.mid(stx);
        else
          oEnv.Log(3, QStringLiteral("Unvollständiger Rahmen verworfen: %1 Bytes ohne Endezeichen").arg(size));
        break;
      }
      const QByteArrayView body = QByteArrayView(data).sliced(stx + 1, etx - stx - 1);
      pos = etx + 1;
      // The key is fetched at most once per chunk, and only once a complete frame exists.
      if (key.isNull())
        key = oEnv.LinkKey();
      DecryptBytes(body, key, plain);
      message.SetUtf8(plain.constData(), plain.size());
      Route(message.view, message.fields);
    }
  } catch (const std::exception &e) {
    // Any failure in decrypting, routing or a hook drops the pending fragment and the rest of this
    // chunk's frames.
    baPending.clear();
    oEnv.Log(2, QStringLiteral("Fehler: ") + ErrorMessage(e));
  }
}

// The checks are separate ifs, so one message can trigger several actions.
void TLinkReceiver::Route(QStringView message, const TFieldViews &f) {
  if (message.size() >= kKonfigDb.size() && message.first(kKonfigDb.size()) == kKonfigDb) {
    oEnv.SendFrame(QStringLiteral("KONFIG|PROGRAMM|OPXCLIENTSTD"));
    oEnv.SendFrame(QStringLiteral("KONFIG|USER|OPXCLIENTSTD"));
    // Both KONFIG replies go out on every KONFIG|DB message; the database is opened only while it
    // is not connected.
    if (!oEnv.DatabaseConnected()) {
      // The settings travel as Base64 with one byte per character.
      const QString xml = KonfigBytesToText(QByteArray::fromBase64(Field(f, 2).toLatin1()));
      TOPXDatabaseConnectionInfo info;
      info.ParseKonfigXML(xml);
      oEnv.OpenDatabase(info);
    }
  }
  if (Is(Field(f, 0), "EINSATZ") && Is(Field(f, 1), "MONITORPRINT")) {
    const QStringView target = Field(f, 2);
    if (target.startsWith(kAnzeigePrefix) && target.sliced(kAnzeigePrefix.size()) == oEnv.DisplayId())
      oEnv.MakePrint();
  }
  if (Is(Field(f, 0), "MAP") && Is(Field(f, 1), "EINSATZ")) {
    if (Field(f, 2) == oEnv.Einsatznummer())
      oEnv.MakeAnzeige();
  }
  if (Is(Field(f, 0), "UPDATE") && Is(Field(f, 1), "ANZEIGE"))
    oEnv.CheckEinsatzdaten();
  // The settings are read only for the two messages quick mode silences, not for every message.
  if (Is(Field(f, 0), "EINSATZ") && (Is(Field(f, 1), "UPDATE") || Is(Field(f, 1), "NEW")) &&
      !oEnv.QuickMode())
    oEnv.CheckEinsatzdaten();
}

// ---------------------------------------------------------------------------------------------
// TServerLink

TServerLink::TServerLink(TWachtafelContext &context, TOPXDatenbank &database, QObject *parent)
    : QObject(parent), oContext(context), oDatabase(database), oReceiver(*this) {
  // The constructor opens no connection itself: the connect timer's first tick comes after 20 s.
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
  // Read once here; SendFrame encrypts with this value for the life of the link.
  sLinkKey = oContext.ini().String(TSetting::ServerSchluessel);
  ReadHostAndPort();
  connecttimer->start();
}

TServerLink::~TServerLink() {
  // No signal of the socket may reach a half-destroyed link.
  tcpclient->disconnect(this);
  tcpclient->abort();
}

void TServerLink::ReadHostAndPort() {
  sHost = oContext.ini().String(TSetting::ServerHost);
  // A port outside 0–65535 keeps only its low 16 bits after this cast.
  iPort = quint16(oContext.ini().Integer(TSetting::ServerPort));
}

void TServerLink::SetStatus(const QString &text) {
  if (OnStatus)
    OnStatus(text);
}

void TServerLink::Activate() {
  ReadHostAndPort();
  // Clears leftovers of an earlier connection so they are not joined to the new stream.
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
  if (bClosing)
    return;
  try {
    // Active() also counts host lookup and connecting, so an attempt still in progress is not
    // started again.
    if (!Active()) {
      Activate();
      Log(9, QStringLiteral("Reconnect TCP "));
    }
  } catch (const std::exception &e) {
    Log(3, QStringLiteral("ERROR TCP-Connect: ") + ErrorMessage(e));
  }
}

void TServerLink::OnPingTimer() {
  // Nothing arrived within the interval: drop the link; connecttimer rebuilds it. The timer
  // keeps running until data arrive again.
  Deactivate();
}

void TServerLink::OnConnected() {
  oReceiver.Reset();
  Log(5, QStringLiteral("Verbunden mit OPX-Server."));
}

void TServerLink::OnDisconnected() {
  try {
    // Exceptions from the status hook are swallowed here, since this runs as a socket slot.
    SetStatus(QStringLiteral("Getrennt."));
  } catch (...) {
  }
}

void TServerLink::OnError(QAbstractSocket::SocketError code) {
  // The server closing the link is an ordinary disconnect ("Getrennt."), not an error.
  if (code == QAbstractSocket::RemoteHostClosedError)
    return;
  try {
    Log(3, QStringLiteral("TCP getrennt: %1 (%2)").arg(int(code)).arg(tcpclient->errorString()));
    Deactivate();
    SetStatus(QStringLiteral("TCP-Fehler"));
    // Reconnection is left to the connect timer, which uses the host and port just re-read.
    ReadHostAndPort();
  } catch (const std::exception &e) {
    Log(3, QStringLiteral("ERROR TCP: ") + ErrorMessage(e));
  }
}

void TServerLink::OnReadyRead() {
  if (bClosing) {
    // Drains the socket buffer so readyRead does not keep reporting the same data while closing.
    tcpclient->readAll();
    return;
  }
  try {
    ReceiveMessages();
  } catch (const std::exception &e) {
    Log(3, QStringLiteral("ERROR TCP-Read: ") + ErrorMessage(e));
  }
}

void TServerLink::ReceiveMessages() {
  // " - Verbunden" means the database is connected; " . Verbunden" means only the TCP link is.
  SetStatus(LongTimeText(QTime::currentTime()) +
            (oDatabase.Connected() ? QStringLiteral(" - Verbunden") : QStringLiteral(" . Verbunden")));
  // Stop then start restarts the full 90 s interval from this read.
  pingtimer->stop();
  pingtimer->start();
  oReceiver.ReceiveMessages(tcpclient->readAll());
}

void TServerLink::SendRaw(const QByteArray &bytes) {
  // Frames sent while not connected, including an ACK, are dropped without notice.
  if (tcpclient->state() != QAbstractSocket::ConnectedState)
    return;
  tcpclient->write(bytes);
}

void TServerLink::SendFrame(const QString &message) { SendRaw(EncryptFrame(message, sLinkKey)); }

bool TServerLink::DatabaseConnected() { return oDatabase.Connected(); }

void TServerLink::OpenDatabase(const TOPXDatabaseConnectionInfo &info) {
  SetStatus(QStringLiteral("Verbunden."));
  oDatabase.Open(info, oContext.ini().String(TSetting::ServerHost));
}

QString TServerLink::DisplayId() { return oContext.ini().String(TSetting::AnzeigeID); }

bool TServerLink::QuickMode() { return oContext.ini().Bool(TSetting::MonitorQuick); }

QString TServerLink::Einsatznummer() { return oContext.einsatznummer; }

void TServerLink::CheckEinsatzdaten() {
  if (OnCheckEinsatzdaten)
    OnCheckEinsatzdaten();
}

void TServerLink::MakeAnzeige() {
  if (OnMakeAnzeige)
    OnMakeAnzeige();
}

void TServerLink::MakePrint() {
  if (OnMakePrint)
    OnMakePrint();
}

void TServerLink::Log(int level, const QString &text) { oContext.LogQuietly(level, text); }
