#pragma once
// Small helpers of the benchmark programs that drive the real display: output, environment,
// distributions, waiting on the event loop, and what /proc says about a process tree.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

inline void Say(const QString &text) {
  std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

[[noreturn]] inline void Fail(const QString &text) {
  Say(QStringLiteral("Fehler: ") + text);
  std::exit(1);
}

inline QString Env(const char *name, const QString &def = QString()) {
  const QString v = qEnvironmentVariable(name);
  return v.isEmpty() ? def : v;
}

inline double Ms(qint64 ns) { return double(ns) / 1e6; }

// A distribution of milliseconds with nearest-rank quantiles.
struct TStats {
  std::vector<double> v;
  void Add(double x) { v.push_back(x); }
  double Quantile(double q) const {
    if (v.empty())
      return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const size_t rank = size_t(std::max(1.0, std::ceil(q * double(s.size()))));
    return s[std::min(rank, s.size()) - 1];
  }
  // "name  n=..  p50 .. ms  p95 .. ms  max .. ms"
  QString Line(const QString &name) const {
    return QStringLiteral("%1  n=%2  p50 %3 ms  p95 %4 ms  max %5 ms")
        .arg(name, -58)
        .arg(v.size())
        .arg(Quantile(0.5), 0, 'f', 1)
        .arg(Quantile(0.95), 0, 'f', 1)
        .arg(Quantile(1.0), 0, 'f', 1);
  }
  QString Short() const {
    if (v.empty())
      return QStringLiteral("–");
    return QStringLiteral("%1 / %2 / %3")
        .arg(Quantile(0.5), 0, 'f', 1)
        .arg(Quantile(0.95), 0, 'f', 1)
        .arg(Quantile(1.0), 0, 'f', 1);
  }
};

// Runs the event loop until pred() holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

inline void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The process and all its descendants.
inline QList<qint64> ProcessTree(qint64 root) {
  QList<qint64> out{root};
  for (int i = 0; i < out.size(); ++i) {
    QDir task(QStringLiteral("/proc/%1/task").arg(out[i]));
    for (const QString &tid : task.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(out[i]).arg(tid));
      if (!f.open(QIODevice::ReadOnly))
        continue;
      for (const QByteArray &c : f.readAll().split(' '))
        if (!c.trimmed().isEmpty() && !out.contains(c.trimmed().toLongLong()))
          out << c.trimmed().toLongLong();
    }
  }
  return out;
}

// utime + stime of a process in clock ticks.
inline qint64 CpuTicks(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray s = f.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  // fields[0] is field 3 (state); utime is field 14, stime field 15
  return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

// A "Key:   1234 kB" line of /proc/<pid>/status or smaps_rollup.
inline qint64 ProcKb(qint64 pid, const char *file, const char *key) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// Resident and proportional size of a set of processes, kB (shared pages count once per
// process in the first, split between them in the second).
struct TMemory {
  qint64 rssKb = 0, pssKb = 0;
  QString Text() const {
    return QStringLiteral("RSS %1 MB, PSS %2 MB").arg(rssKb / 1024.0, 0, 'f', 1).arg(pssKb / 1024.0, 0, 'f', 1);
  }
};
inline TMemory Memory(const QList<qint64> &pids) {
  TMemory m;
  for (qint64 pid : pids) {
    m.rssKb += ProcKb(pid, "status", "VmRSS:");
    m.pssKb += ProcKb(pid, "smaps_rollup", "Pss:");
  }
  return m;
}

// "load 1.23 / 0.98" (1 and 5 minutes).
inline QString LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("load ?");
  const QList<QByteArray> p = f.readAll().split(' ');
  return QStringLiteral("load %1 / %2").arg(QString::fromLatin1(p.value(0)), QString::fromLatin1(p.value(1)));
}

} // namespace bench
