#pragma once
// Trimming of a local tile cache folder, which otherwise grows with every area the map has shown.
//
// Limits: a size (bytes of all tile files together) and an age (days since a tile file was last
// written, i.e. downloaded); each 0 is off. Tiles older than the age limit go first, then the
// oldest (by the same time) until the size fits. Protected tiles (the seeded area) are never
// removed, but count toward the size. Only files whose path is a tile of the cache file pattern
// ("%d\%d\%d.png", "%d/%2:d/%1:d.png", ...) are looked at; anything else in the folder is left
// alone. Folders emptied by the trim are removed. The server cache is never trimmed.
//
// TrimTileCache is a plain function (any thread). TBravikMapCacheTrimmer runs it on a thread of
// its own, at once and then at an interval, and reports on the GUI thread; a tile worker that
// finds its file gone meanwhile simply fetches it again.
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;

struct TCacheTrimLimits {
  qint64 MaxBytes = 0; // 0: no size limit
  int MaxAgeDays = 0;  // 0: no age limit
  bool Active() const { return MaxBytes > 0 || MaxAgeDays > 0; }
};

struct TCacheTrimResult {
  qint64 Files = 0;        // tile files found
  qint64 Bytes = 0;        // their bytes before the trim
  qint64 RemovedFiles = 0;
  qint64 RemovedBytes = 0;
  qint64 ProtectedFiles = 0; // tiles of the protected area (kept)
  QString Error;           // set when a file could not be removed (the trim went on)
};

// Whether a tile, given as (zoom, column, row), must be kept.
using TCacheTrimProtected = std::function<bool(int zoom, int x, int y)>;

namespace BravikMapCacheTrim {
// The tile a cache file is, from its path relative to the cache folder ("/" or "\" between
// folders) and the cache file pattern; false when the path is no tile of the pattern.
bool TileOfCacheFile(const QString &relativePath, const QString &pattern, int &zoom, int &x, int &y);
} // namespace BravikMapCacheTrim

// Trims `folder` (absolute) to the limits; `stop` (optional) ends the walk early.
TCacheTrimResult TrimTileCache(const QString &folder, const QString &pattern, const TCacheTrimLimits &limits,
                               const TCacheTrimProtected &isProtected, const QDateTime &now,
                               const std::atomic<bool> *stop = nullptr);

class TBravikMapCacheTrimmer : public QObject {
  Q_OBJECT
public:
  // Trims at once (in the background) and then every intervalMs. Destroying the trimmer stops a
  // trim under way after the file at hand.
  TBravikMapCacheTrimmer(QObject *parent, const QString &folder, const QString &pattern,
                         const TCacheTrimLimits &limits, TCacheTrimProtected isProtected,
                         int intervalMs = 3600 * 1000);
  ~TBravikMapCacheTrimmer() override;

  // Starts a trim unless one is under way.
  void TrimNow();
  bool Running() const { return pThread != nullptr; }
  const QString &Folder() const { return sFolder; }

  // GUI thread, after every trim.
  std::function<void(const TCacheTrimResult &)> OnTrimmed;

private:
  void Finished();

  QString sFolder, sPattern;
  TCacheTrimLimits oLimits;
  TCacheTrimProtected fnProtected;
  QTimer *timer = nullptr;
  QThread *pThread = nullptr;
  struct TShared {
    std::atomic<bool> stop{false};
    TCacheTrimResult result;
  };
  std::shared_ptr<TShared> pShared;
};
