#pragma once
// Small helpers shared by the test programs.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

namespace testutil {

// Runs the event loop until pred() holds or the time is up; returns pred().
inline bool WaitUntil(const std::function<bool()> &pred, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs)
      return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Runs the event loop for the given time.
inline void Spin(int ms) {
  WaitUntil([] { return false; }, ms);
}

inline QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A throw-away installation folder, removed at the end of the test.
class TempInstallDir {
public:
  TempInstallDir() { dir.setAutoRemove(true); }
  QString Path() const { return dir.path() + QLatin1Char('/'); }
  QString File(const QString &name) const { return dir.filePath(name); }
  void WriteIni(const QByteArray &text) const { WriteAll(File(QStringLiteral("monitor.ini")), text); }

private:
  QTemporaryDir dir;
};

} // namespace testutil
