#pragma once
// The display's messages to the service manager (systemd, Type=notify): "READY=1" once the first
// page is on the screen, "STATUS=..." with the link and database state, and "WATCHDOG=1" every
// half watchdog interval.
//
// The watchdog pings come from a QTimer of the thread that creates the object, which must be the
// user-interface thread: when its event loop hangs, the pings stop and systemd restarts the
// display, although its window still shows the last page.
//
// Started outside a service (no NOTIFY_SOCKET in the environment) the object does nothing at all.
//
// Test hook: under a service manager, WACHTAFEL_TEST_HANG_AFTER_MS=n makes the user-interface
// thread hang n ms after READY=1 (for kTestHangMs), as a hung event loop would; a test of the
// real program sees the pings stop. The status line "Testhaken: Bedienoberfläche blockiert" marks
// the moment.
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class TServiceNotify : public QObject {
  Q_OBJECT
public:
  // How long the test hook blocks the thread at most.
  static constexpr std::chrono::milliseconds kTestHangMs{60000};

  // Reads NOTIFY_SOCKET and WATCHDOG_USEC (WATCHDOG_PID when set must name this process) and,
  // with a watchdog, starts the pings at once: systemd counts the watchdog from the start of the
  // process, not from READY=1.
  explicit TServiceNotify(QObject *parent = nullptr);

  // True when a service manager listens (NOTIFY_SOCKET set).
  bool Active() const { return bActive; }
  // The ping interval (half of WATCHDOG_USEC); zero without a watchdog.
  std::chrono::milliseconds WatchdogInterval() const { return msWatchdog; }

  // "READY=1"; only the first call sends (and arms the test hook).
  void Ready();
  // "STATUS=<text>" as shown by "systemctl status". Line breaks and other control characters
  // become blanks, so a text (it may hold values from the database) never adds a field of its
  // own to the message. The same text twice in a row is sent once.
  void Status(const QString &text);
  // "STOPPING=1", for an orderly end.
  void Stopping();

  // The text Status() sends for a given text.
  static QByteArray StatusMessage(const QString &text);

private:
  void Send(const QByteArray &message);
  void Ping();

  bool bActive = false;
  bool bReady = false;
  QString sLastStatus;
  std::chrono::milliseconds msWatchdog{0};
  QTimer tmWatchdog;
};
