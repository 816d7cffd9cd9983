#pragma once
// Fetches one URL over HTTP or HTTPS into memory or into a file, with progress events. Used by
// the WMS layer and for pictures of the map.
//
// Start() is the asynchronous form: it returns at once and Finished is emitted on the GUI
// thread when the body is read or the download failed. StartDownload() is a thin blocking
// wrapper that runs a local event loop until Finished (the window keeps handling its events);
// a second download on the same downloader while one runs is refused, also from inside that
// loop.
//
// Certificates are verified against the system store plus the optional CA file, TLS 1.2 or
// newer; only http and https; a redirect from https to http (or to another scheme) is refused;
// the body is capped at MaxSize bytes and the whole download at Deadline milliseconds.
// Credentials in the URL's authority ("https://user:pw@host/...") are taken out of the URL and
// sent as a basic authorization header, never to another host after a redirect.
//
// Life of a download: dlIdle -> dlWaitung at each start -> dlFinished when the body has been
// read; a failed or cancelled download leaves dlWaitung. GUI thread only.
#include "BravikMap.FileHandler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

enum TOPXDownloadStatus { dlIdle, dlDownloading, dlWaitung, dlFinished };
enum TWorkMode { wmRead, wmWrite };

class TBravikMapDownloader;
using TBravikMapDownloaderWork = std::function<void(TBravikMapDownloader *ASender, TWorkMode AWorkMode,
                                                    qint64 AWorkCount, qint64 AWorkCountMax)>;
using TBravikMapDownloaderWorkBegin =
    std::function<void(TBravikMapDownloader *ASender, TWorkMode AWorkMode, qint64 AWorkCountMax)>;
using TBravikMapDownloaderWorkEnd =
    std::function<void(TBravikMapDownloader *ASender, TWorkMode AWorkMode)>;

class TBravikMapDownloader : public QObject {
  Q_OBJECT
public:
  explicit TBravikMapDownloader(QObject *AOwner = nullptr);
  ~TBravikMapDownloader() override;

  // User-Agent, proxy, timeouts and CA file as the tile handler uses them.
  TBravikMapHttpSettings Settings;
  void AssignSettings(const TBravikMap_FileHandler &FileHandler);
  qint64 MaxSize = 64LL * 1024 * 1024; // bytes of the body
  int Deadline = 120000;               // ms for the whole download

  // Asynchronous form; raises EOPXError when a download is already running.
  void Start(const QString &Source);
  // Blocking forms: true when the body was read (and, for a file, written). Argument errors
  // and download failures raise EOPXError with a German message; a cancelled download gives
  // false.
  bool StartDownload(const QString &Source, QByteArray *ResponseStream);
  bool StartDownload(const QString &Source, const QString &Destination);
  void CancelDownload();

  TOPXDownloadStatus DownloadStatus() const { return nStatus; }
  bool Running() const { return !pReply.isNull(); }

  TBravikMapDownloaderWork OnWork;
  TBravikMapDownloaderWorkBegin OnWorkBegin;
  TBravikMapDownloaderWorkEnd OnWorkEnd;

signals:
  // Ok: the body is in Data. Otherwise Error holds the German reason (Cancelled when the
  // download was cancelled).
  void Finished(bool Ok, const QByteArray &Data, const QString &Error, bool Cancelled);

private:
  // Runs a slot's work: an error, also one of a caller's callback, ends the download as failed
  // instead of reaching Qt's event loop.
  void Guarded(const std::function<void()> &work) noexcept;
  void Fail(const QString &error);
  void Done();
  void OnProgress(qint64 received, qint64 total);
  void OnRedirected(const QUrl &url);

  QNetworkAccessManager *oManager = nullptr;
  QPointer<QNetworkReply> pReply;
  QTimer *timerDeadline = nullptr;
  TOPXDownloadStatus nStatus = dlIdle;
  bool bCancel = false;
  bool bWorkBegun = false;
  qint64 iExpectedSize = 0;
  QUrl urlStart;
  QUrl urlCurrent; // address of the current request (after the redirects allowed so far)
  bool bHasAuth = false;
  QByteArray baBody;
};
