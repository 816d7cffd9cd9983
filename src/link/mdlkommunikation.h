#pragma once
// The encrypted TCP link to the OPX server.
//
// Wire: the server sends frames STX + Base64(IV + AES-256-CFB cipher) + ETX, each carrying a
// "|"-separated message, and the single byte ENQ to ask whether the display is alive; the
// display answers ENQ with an ACK frame and the settings message with two "KONFIG" frames, and
// sends nothing else. The link is rebuilt by `connecttimer` (20 s) when it is down, and dropped
// by the `pingtimer` watchdog (90 s) when nothing arrives.
//
// TLinkReceiver handles the bytes of one read without a socket (tests and fuzzing use it
// directly); TServerLink owns the socket and the timers, opens the database object with the
// server's settings and tells the rest of the display what happened through its signals.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QStringList>
#include <memory>

#include "BravikSys.OPXCrypto.AES.h" // opxlink::ENQ, ACK, STX, ETX, TLinkCipher
#include "BravikSys.OPXDatenbank.h"
#include "OPXLogFile.h"

class TWachtafelContext;
class TOPXDatenbank;

namespace opxlink {
// The largest frame taken (STX to ETX): a longer one, finished or not, is dropped with a log line.
inline constexpr qsizetype MaxFrame = 1024 * 1024;
} // namespace opxlink

// What the message handling needs from its surroundings.
class TLinkEnvironment {
public:
  virtual ~TLinkEnvironment() = default;
  virtual QString LinkKey() = 0;
  virtual void SendFrame(const QString &message) = 0;
  virtual bool DatabaseConnected() = 0;
  // Status "Verbunden." and open the database; raises when that fails.
  virtual void OpenDatabase(const TOPXDatabaseConnectionInfo &info) = 0;
  virtual QString DisplayId() = 0;       // "Anzeige"/"ID"
  virtual bool QuickMode() = 0;          // "Monitor"/"Quick"
  virtual QString Einsatznummer() = 0;   // the deployment number shown
  virtual void CheckEinsatzdaten() = 0;  // checksqleinsatzdaten
  virtual void MakeAnzeige() = 0;        // makeanzeige without alarm
  virtual void MakePrint() = 0;
  virtual void Log(TLogLevel level, const QString &text) = 0;
};

// The frame and message handling of one read. Keeps an unfinished frame (from its STX on) for
// the next read, so that a frame split by TCP is not lost. A frame start whose frame never
// ended (the server broke off mid-frame) is given up at the next STX, so the good frame after
// it is read.
class TLinkReceiver {
public:
  explicit TLinkReceiver(TLinkEnvironment &env, qsizetype maxFrame = opxlink::MaxFrame);
  ~TLinkReceiver();

  // Handles the bytes of one read: one ACK frame when they hold ENQ, then every complete frame
  // in order. An error in a frame is logged ("Fehler: " + message, level 2) and ends the
  // handling of this read: the frames after it are lost.
  void ReceiveMessages(const QByteArray &chunk);
  // Forgets an unfinished frame (a new connection starts clean).
  void Reset() { baPending.clear(); }
  const QByteArray &Pending() const { return baPending; }

private:
  // Decrypts one frame body and reacts to its message.
  void HandleFrame(QByteArrayView body);
  // The reactions to one message, given as text and as its "|"-separated fields.
  void Route(const QString &message, const QStringList &fields);

  TLinkEnvironment &oEnv;
  qsizetype iMaxFrame;
  QByteArray baPending;
  // The cipher of the current link key, built on first use and again when the key changes.
  std::unique_ptr<TLinkCipher> oCipher;
};

class TServerLink : public QObject, private TLinkEnvironment {
  Q_OBJECT
public:
  TServerLink(TWachtafelContext &context, TOPXDatenbank &database, QObject *parent = nullptr);
  ~TServerLink() override;

  // Sets host and port from the settings and starts connecting (the window's first showing).
  void Activate();
  // Deactivates the socket (database loss, watchdog); connecttimer brings it back.
  void Deactivate();
  bool Connected() const;
  // The socket is connecting or connected.
  bool Active() const;

  // Writes text as 8-bit bytes; errors are swallowed.
  void SendRaw(const QByteArray &bytes);
  // STX + the encrypted message + ETX.
  void SendFrame(const QString &message) override;

  // Set by the window when it closes: the link handlers then do nothing.
  bool bClosing = false;

  QTcpSocket *tcpclient = nullptr;
  QTimer *connecttimer = nullptr;
  QTimer *pingtimer = nullptr;

  // Socket events (public so that tests can drive them).
  void OnConnectTimer();
  void OnPingTimer();
  void OnConnected();
  void OnDisconnected();
  void OnError(QAbstractSocket::SocketError code);
  void OnReadyRead();
  // One read event: status line, watchdog restart, read and handle every available byte.
  void ReceiveMessages();

signals:
  // The text of the status line changed ("Verbinde …", "Verbunden.", errors).
  void statusChanged(const QString &text);
  // What the server's messages ask of the workflow: a deployment check (checksqleinsatzdaten),
  // the page and map again without an alarm (makeanzeige), a printout of the deployment shown
  // (MakePrint). Receivers run inside the link's read handler and must return quickly.
  void checkRequested();
  void mapRequested();
  void printRequested();

private:
  // TLinkEnvironment
  QString LinkKey() override { return sLinkKey; }
  bool DatabaseConnected() override;
  void OpenDatabase(const TOPXDatabaseConnectionInfo &info) override;
  QString DisplayId() override;
  bool QuickMode() override;
  QString Einsatznummer() override;
  void CheckEinsatzdaten() override;
  void MakeAnzeige() override;
  void MakePrint() override;
  void Log(TLogLevel level, const QString &text) override;

  void ReadHostAndPort();
  void SetStatus(const QString &text);

  TWachtafelContext &oContext;
  TOPXDatenbank &oDatabase;
  TLinkReceiver oReceiver;
  QString sLinkKey;
  bool bDefaultKeyWarned = false;
  QString sHost;
  quint16 iPort = 2200;
};
