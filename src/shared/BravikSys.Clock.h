#pragma once
// The time source of the display. Code that depends on "now" (log rotation, minutes since the
// alarm) asks a clock, so tests can set the time instead of waiting for it.
#include <QDateTime>

class TClock {
public:
  virtual ~TClock() = default;
  virtual QDateTime Now() const { return QDateTime::currentDateTime(); }

  // The clock used when none is given: the system time.
  static const TClock &System();
};

// A clock that stands still until it is set or advanced; for tests.
class TManualClock : public TClock {
public:
  explicit TManualClock(QDateTime now) : dtNow(std::move(now)) {}
  QDateTime Now() const override { return dtNow; }
  void Set(const QDateTime &now) { dtNow = now; }
  void Advance(qint64 seconds) { dtNow = dtNow.addSecs(seconds); }

private:
  QDateTime dtNow;
};
