/*
 * Sends the service manager's notify messages through sd_notify. Every message, pings included,
 * goes through Send, which does nothing unless NOTIFY_SOCKET was set when the object was built.
 * With a watchdog, a precise QTimer owned by the object calls Ping at half the watchdog interval
 * for as long as the creating thread's event loop runs.
 */
#include "ServiceNotify.h"

#include <QThread>
#include <systemd/sd-daemon.h>

TServiceNotify::TServiceNotify(QObject *parent) : QObject(parent) {
  bActive = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
  if (!bActive)
    return;

  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    // WATCHDOG_USEC is in microseconds, so dividing by 2000 gives half the interval in
    // milliseconds: 30000000 µs becomes 15000 ms. The floor of 1 keeps a very short interval from
    // making a zero-ms timer.
    msWatchdog = std::chrono::milliseconds(qMax<uint64_t>(1, usec / 2000));
    tmWatchdog.setTimerType(Qt::PreciseTimer);
    tmWatchdog.setInterval(msWatchdog);
    connect(&tmWatchdog, &QTimer::timeout, this, &TServiceNotify::Ping);
    tmWatchdog.start();
    // The first ping is sent at once, because the timer's first timeout comes only after a full
    // interval.
    Ping();
  }
}

void TServiceNotify::Ready() {
  if (bReady)
    return;
  bReady = true;
  Send("READY=1");

  bool ok = false;
  const int hangAfter = qEnvironmentVariableIntValue("WACHTAFEL_TEST_HANG_AFTER_MS", &ok);
  if (bActive && ok && hangAfter >= 0)
    QTimer::singleShot(hangAfter, this, [this] {
      Status(QStringLiteral("Testhaken: Bedienoberfläche blockiert"));
      QThread::msleep(static_cast<unsigned long>(kTestHangMs.count()));
    });
}

void TServiceNotify::Status(const QString &text) {
  // Only a change is sent, so callers may repeat the same status on every update.
  if (text == sLastStatus)
    return;
  sLastStatus = text;
  Send(StatusMessage(text));
}

void TServiceNotify::Stopping() {
  Send("STOPPING=1");
}

QByteArray TServiceNotify::StatusMessage(const QString &text) {
  QString line = text;
  for (QChar &c : line)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  return "STATUS=" + line.toUtf8();
}

void TServiceNotify::Send(const QByteArray &message) {
  if (!bActive)
    return;
  // A failed send changes nothing for the display; systemd notices a missing READY or ping.
  sd_notify(0, message.constData());
}

void TServiceNotify::Ping() {
  Send("WATCHDOG=1");
}
