/*
 * Scans a tile cache folder and deletes tile files that are too old, or that push the cache over a
 * byte limit, oldest first, while skipping protected tiles. A cache path is recognised by turning
 * the tile file pattern into a regular expression whose named groups yield zoom, x and y.
 * TrimTileCache does one synchronous pass that an atomic flag can stop. TBravikMapCacheTrimmer
 * runs that pass on a worker thread at construction and on each timer tick, one run at a time. It
 * hands the result to OnTrimmed in its own thread once the worker has ended, and a TShared object
 * carries the stop flag and the result between the two.
 */
#include "BravikMap.CacheTrim.h"

#include "BravikMap.FileHandler.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The cache file pattern as an anchored expression over "/"-separated relative paths with the
// groups z, x and y. The pattern is filled with marker numbers by the same filler the tile paths
// are made with, so both read the placeholders alike.
QRegularExpression PatternRx(const QString &pattern) {
  static const int marker[3] = {1900000001, 1900000002, 1900000003};
  static const char *const name[3] = {"z", "x", "y"};
  QString filled = BravikMapFileHandler::FormatTileTemplate(pattern, marker[0], marker[1], marker[2]);
  filled.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Escaping makes dots and other symbols in the pattern match literally, while the marker digits
  // stay plain so indexOf can still find them.
  QString rx = QRegularExpression::escape(filled);
  for (int k = 0; k < 3; ++k) {
    const QString m = QString::number(marker[k]);
    const int first = rx.indexOf(m);
    if (first < 0)
      return QRegularExpression(); // a pattern without all three is no tile pattern
    // The first occurrence of a marker becomes a named group and any later ones become
    // backreferences, so a placeholder used twice must match the same digits both times.
    rx.replace(first, m.size(), QStringLiteral("(?<%1>\\d+)").arg(QLatin1String(name[k])));
    rx.replace(m, QStringLiteral("\\k<%1>").arg(QLatin1String(name[k])));
  }
  return QRegularExpression(QLatin1Char('^') + rx + QLatin1Char('$'), QRegularExpression::CaseInsensitiveOption);
}

bool TileOf(const QRegularExpression &rx, const QString &relativePath, int &zoom, int &x, int &y) {
  // An empty regex comes from a pattern lacking a placeholder, and it makes every file count as a
  // non-tile.
  if (rx.pattern().isEmpty())
    return false;
  QString path = relativePath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QRegularExpressionMatch m = rx.match(path);
  if (!m.hasMatch())
    return false;
  bool ok[3];
  zoom = m.captured(QStringLiteral("z")).toInt(&ok[0]);
  x = m.captured(QStringLiteral("x")).toInt(&ok[1]);
  y = m.captured(QStringLiteral("y")).toInt(&ok[2]);
  // Digit runs too long for int make toInt fail, so such a file is not treated as a tile.
  return ok[0] && ok[1] && ok[2];
}

struct TEntry {
  QString path;
  qint64 size;
  QDateTime written;
};

} // namespace

bool BravikMapCacheTrim::TileOfCacheFile(const QString &relativePath, const QString &pattern, int &zoom, int &x,
                                         int &y) {
  return TileOf(PatternRx(pattern), relativePath, zoom, x, y);
}

TCacheTrimResult TrimTileCache(const QString &folder, const QString &pattern, const TCacheTrimLimits &limits,
                               const TCacheTrimProtected &isProtected, const QDateTime &now,
                               const std::atomic<bool> *stop) {
  TCacheTrimResult r;
  // With no active limit, or no usable folder, the result stays all zero and nothing is touched.
  if (!limits.Active() || folder.isEmpty() || !QFileInfo(folder).isDir())
    return r;
  auto stopping = [stop] { return stop && stop->load(); };
  const QRegularExpression rx = PatternRx(pattern);
  const QDir root(folder);
  std::vector<TEntry> candidates;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext() && !stopping()) {
    const QString file = it.next();
    int z, x, y;
    if (!TileOf(rx, root.relativeFilePath(file), z, x, y))
      continue;
    const QFileInfo fi = it.fileInfo();
    // Protected tiles count towards Files and Bytes too, so the size limit is checked against the
    // whole cache.
    ++r.Files;
    r.Bytes += fi.size();
    if (isProtected && isProtected(z, x, y)) {
      ++r.ProtectedFiles;
      continue;
    }
    candidates.push_back({file, fi.size(), fi.lastModified()});
  }
  // Oldest write first, so deletion always starts from the oldest unprotected tile.
  std::sort(candidates.begin(), candidates.end(),
            [](const TEntry &a, const TEntry &b) { return a.written < b.written; });

  // Without an age limit, the invalid date makes tooOld false for every entry. With MaxAgeDays 30,
  // files written before now minus 30 days are removed.
  const QDateTime oldest = limits.MaxAgeDays > 0 ? now.addDays(-limits.MaxAgeDays) : QDateTime();
  qint64 bytes = r.Bytes;
  const QString rootPath = root.absolutePath();
  for (const TEntry &e : candidates) {
    if (stopping())
      break;
    const bool tooOld = oldest.isValid() && e.written < oldest;
    const bool tooLarge = limits.MaxBytes > 0 && bytes > limits.MaxBytes;
    if (!tooOld && !tooLarge)
      break; // the rest is newer and the size fits
    // A file that vanished meanwhile is skipped silently. One that still exists sets Error,
    // keeping only the last message, and its bytes stay counted.
    if (!QFile::remove(e.path)) {
      if (QFileInfo::exists(e.path))
        r.Error = QStringLiteral("Datei %1 kann nicht gelöscht werden").arg(e.path);
      continue;
    }
    ++r.RemovedFiles;
    r.RemovedBytes += e.size;
    bytes -= e.size;
    // Folders left empty go, up to the cache folder itself (rmdir refuses folders with files).
    for (QString dir = QFileInfo(e.path).absolutePath(); dir.size() > rootPath.size() && dir.startsWith(rootPath);
         dir = QFileInfo(dir).absolutePath())
      if (!QDir().rmdir(dir))
        break;
  }
  return r;
}

TBravikMapCacheTrimmer::TBravikMapCacheTrimmer(QObject *parent, const QString &folder, const QString &pattern,
                                               const TCacheTrimLimits &limits, TCacheTrimProtected isProtected,
                                               int intervalMs)
    : QObject(parent), sFolder(folder), sPattern(pattern), oLimits(limits), fnProtected(std::move(isProtected)) {
  timer = new QTimer(this);
  // The interval is at least one second.
  timer->setInterval(std::max(1000, intervalMs));
  connect(timer, &QTimer::timeout, this, [this] { TrimNow(); });
  timer->start();
  // The first trim runs at once instead of after one interval.
  TrimNow();
}

TBravikMapCacheTrimmer::~TBravikMapCacheTrimmer() {
  // Stopping and waiting ensures the worker has ended before its QThread is deleted.
  if (pThread) {
    pShared->stop.store(true);
    pThread->wait();
    delete pThread;
    pThread = nullptr;
  }
}

void TBravikMapCacheTrimmer::TrimNow() {
  // A tick during a running trim is dropped rather than queued.
  if (pThread || !oLimits.Active())
    return;
  // A fresh TShared per run means an earlier stop flag or result never carries over.
  pShared = std::make_shared<TShared>();
  // The thread gets its own copies; it touches nothing of this object.
  pThread = QThread::create([shared = pShared, folder = sFolder, pattern = sPattern, limits = oLimits,
                             isProtected = fnProtected] {
    shared->result = TrimTileCache(folder, pattern, limits, isProtected, QDateTime::currentDateTimeUtc(),
                                   &shared->stop);
  });
  pThread->setObjectName(QStringLiteral("Kachel-Cache"));
  // With this object as context, Finished runs in the object's thread after the worker ends.
  connect(pThread, &QThread::finished, this, [this] { Finished(); });
  pThread->start(QThread::LowPriority);
}

void TBravikMapCacheTrimmer::Finished() {
  // Returns when no run is pending.
  if (!pThread)
    return;
  pThread->wait();
  delete pThread;
  pThread = nullptr;
  // The result is copied before the handler runs.
  const TCacheTrimResult result = pShared->result;
  if (OnTrimmed) {
    try {
      OnTrimmed(result);
    } catch (...) {
      // a receiver's failure must not leave this slot
    }
  }
}
