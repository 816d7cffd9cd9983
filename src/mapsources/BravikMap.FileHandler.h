#pragma once
// Tile file handler: fetches map tiles on worker threads from the local cache, a cache folder on
// a file server or the internet (in that order), fills the better caches, rescales odd-sized
// square tiles to 256 x 256 and hands every tile back on the GUI thread.
//
// Life of a job: StartLoadFile queues it (first in, first out) -> dispatch hands it to an idle
// worker while fewer than SessionsMax run -> the worker thread loads, checks and caches the
// bytes -> the result comes back to the GUI thread through a queued call, the callbacks fire,
// the job is counted in Statistics and the next queued job is dispatched. CancelAll only drops
// queued jobs; running ones finish and are reported as usual. A job whose tile the host no
// longer wants (TileWanted) is dropped at the next dispatch while queued, or has its download
// cancelled while running (it then finishes as failed and is reported as usual).
//
// The queue, the counters, the statistics and every callback live on the GUI thread; workers
// share nothing but the cache files. Destroying the handler returns at once: idle workers end,
// a download under way is cancelled, and a worker blocked in a cache read (a hung network share)
// is left to end by itself; it owns everything it still touches, and its result reaches nobody.
//
// Tile pictures are PNG, JPEG or WebP of at most MaxTileSide pixels a side, decoded by Qt's
// readers for these three formats only; anything else is neither delivered nor cached.
#include <QImage>
#include <QObject>
#include <QString>

#include "BravikMap.HttpSettings.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct TTileInfo {
  int LayerID = -1;
  int ZoomLevel = -1;
  int PosX = -1;
  int PosY = -1;

  TTileInfo() = default;
  TTileInfo(int aLayerID, int aZoomLevel, int aPosX, int aPosY)
      : LayerID(aLayerID), ZoomLevel(aZoomLevel), PosX(aPosX), PosY(aPosY) {}
  // A file queued without tile identity has all four fields -1.
  bool IsValidTile() const {
    return LayerID != -1 && ZoomLevel != -1 && PosX != -1 && PosY != -1;
  }
  bool operator==(const TTileInfo &) const = default;
};

// Base-map tiles carry this layer id.
inline constexpr int BaseMapLayerID = -10;

// The three places of one tile; an empty field means the source is not used.
struct TFileInfo {
  QString URI;        // internet URL, fully formatted
  QString FileLocal;  // full path in the local cache
  QString FileServer; // full path in the server cache

  TFileInfo() = default;
  TFileInfo(const QString &aFileLocal, const QString &aFileServer, const QString &aURI)
      : URI(aURI), FileLocal(aFileLocal), FileServer(aFileServer) {}
  QString ToInfoString() const;
};

struct TTileFileInfo {
  TTileInfo TileInfo;
  TFileInfo FileInfo;
};

enum TFileSource { srcUnknown, srcLokal, srcServer, srcInternet };

struct TBravikMap_FileHandlerStatistics {
  qint32 numSrcUnknown = 0, numSrcLokal = 0, numSrcServer = 0, numSrcInternet = 0;
  qint32 sizeSrcUnknown = 0, sizeSrcLokal = 0, sizeSrcServer = 0, sizeSrcInternet = 0;
  void Reset() { *this = TBravikMap_FileHandlerStatistics(); }
};

class TBravikMap_FileHandler;
class TBravikMap_FileHandlerWorker;

using IFileHandlerNotifyEvent =
    std::function<void(TBravikMap_FileHandler *Sender, const TFileInfo &, const TTileInfo &)>;
// The picture is valid only during the call; a receiver that needs it later copies it.
using IFileHandlerJobFinishedPNGImage =
    std::function<void(TBravikMap_FileHandler *Sender, const TTileInfo &, const QImage &)>;
using IFileHandlerStatusEvent = std::function<void(TBravikMap_FileHandler *Sender)>;

// What a worker hands back to the GUI thread.
struct TBravikMap_FileHandlerJobResult {
  TTileFileInfo Job;
  TFileSource FileSource = srcUnknown;
  int ResponseCodeHTTP = -1;
  bool TileResized = false;
  qint64 DataSize = 0;  // bytes of the tile as delivered
  QImage Image;         // decoded tile; null when there is nothing to deliver
  QString DecodeError;  // set when bytes were there but did not decode
  QString Error;        // why the job failed, for diagnosis only
};

// The HTTP settings (TBravikMapHttpSettings) are the handler's own public fields; a job takes a
// copy when it starts, so changes apply to the next job.
class TBravikMap_FileHandler : public QObject, public TBravikMapHttpSettings {
  Q_OBJECT
public:
  explicit TBravikMap_FileHandler(QObject *AOwner = nullptr);
  ~TBravikMap_FileHandler() override;

  // Queue a file without tile identity; it is never rescaled.
  void StartLoadFile(const TFileInfo &FileInfo);
  void StartLoadFile(const TFileInfo &FileInfo, const TTileInfo &TileInfo);
  void StartLoadFile(const TTileFileInfo &TileFileInfo);
  // Drops every queued job and reports the new state.
  void CancelAll();

  int SessionsAktiv() const { return iSessionsAktiv; }
  int SessionsQueue() const { return static_cast<int>(queue.size()); }
  const TBravikMap_FileHandlerStatistics &Statistics() const { return recStatistics; }
  void ResetStatistics() { recStatistics.Reset(); }

  // Parallel workers; the HTTP settings are the inherited fields (the main window fills them
  // from its proxy settings).
  int SessionsMax = 10;
  const TBravikMapHttpSettings &HttpSettings() const { return *this; }
  void SetHttpSettings(const TBravikMapHttpSettings &s) { static_cast<TBravikMapHttpSettings &>(*this) = s; }

  // The end of every job, with or without a picture; before OnFinishedPNGImage of the same job.
  IFileHandlerNotifyEvent OnFinished;
  IFileHandlerNotifyEvent OnFileNotFound; // kept for hosts; never fired
  IFileHandlerJobFinishedPNGImage OnFinishedPNGImage;
  IFileHandlerStatusEvent OnStatusUpdate;
  // Whether the host still wants a tile (asked on the GUI thread; unset: every job is wanted).
  // At every dispatch, queued jobs it no longer wants are dropped, and downloads under way for
  // them are cancelled: they end as failed, without a picture, and are reported as usual. So a
  // map that moved on does not wait behind the jobs of the cells it left.
  std::function<bool(const TTileInfo &)> TileWanted;

private:
  void Dispatch();
  bool Wanted(const TTileInfo &tile) const;
  void DropUnwanted();
  void JobFinished(TBravikMap_FileHandlerWorker *worker,
                   const TBravikMap_FileHandlerJobResult &result);
  void FireStatusUpdate();
  struct WorkerSlot;
  WorkerSlot &IdleWorker();

  struct TChannel;
  // Shared with every worker: how a result finds this handler, and whether it still exists.
  std::shared_ptr<TChannel> pChannel;
  std::deque<TTileFileInfo> queue;
  int iSessionsAktiv = 0;
  TBravikMap_FileHandlerStatistics recStatistics;
  std::vector<std::unique_ptr<WorkerSlot>> workers;
  friend class TBravikMap_FileHandlerWorker;
};

// Parts of the job, usable alone (tests, fuzzing).
namespace BravikMapFileHandler {
// The largest width and height a tile may have; larger pictures are refused before decoding.
inline constexpr int MaxTileSide = 1024;
// The tile picture in `data` (PNG, JPEG or WebP, recognised by its first bytes), or a null image
// with `error` set: another format, a size beyond MaxTileSide, broken data.
QImage DecodeTile(const QByteArray &data, QString *error = nullptr);
// The same for any picture from outside (a WMS overlay, ...) of at most maxSide pixels a side.
QImage DecodePicture(const QByteArray &data, int maxSide, QString *error = nullptr);
// Fills the "%d" of a tile template with zoom, column and row in this order; "%n:d" (n = 0, 1, 2)
// takes argument n and the plain "%d" after it go on from there; "%%" is a percent sign; every
// other character, including other "%" sequences, stays as it is.
QString FormatTileTemplate(const QString &tmpl, int zoom, int x, int y);
// A file name from a map source as a path of this platform ("\" counts as a delimiter).
QString LocalPath(const QString &path);
// Takes "user:password@" out of the authority of a URL ("scheme://user:password@host/...").
// Returns the URL without them; user and password are empty when there were none.
QString SplitURLCredentials(const QString &url, QString &user, QString &password);
// 256 x 256 version of a square tile of another size; pure white pixels become transparent.
QImage ResizeTile(const QImage &tile);
// Writes a file completely or not at all (QSaveFile: temporary name, then rename); creates
// missing folders.
bool SaveFileAtomic(const QString &fileName, const QByteArray &data, QString *error = nullptr);
// Runs the work of a slot (a worker's job, a downloader's reply handler): an error of any kind
// goes to `failed` with its German text instead of leaving the slot, since Qt's event loop cannot
// carry it (and a worker's job would never be reported, so the worker stayed taken for good).
// An error of `failed` itself is swallowed.
void RunGuarded(const std::function<void()> &work,
                   const std::function<void(const QString &)> &failed) noexcept;
} // namespace BravikMapFileHandler
