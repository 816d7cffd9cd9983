#pragma once
// A map layer that shows one picture of an OGC Web Map Service over the whole map window, for
// example weather radar or hazard zones.
//
// Life of an overlay: a draw whose map extent differs from the extent of the last load starts a
// load (and draws no overlay in that pass); the download runs asynchronously through the
// downloader (checked TLS, size cap, deadline), the display stays responsive; when the picture
// has arrived and decoded, the map is redrawn and the overlay is drawn at the window's top left
// corner as long as the map shows the extent it was fetched for. A failed download or a picture
// that does not decode keeps the previous overlay. A new load cancels the running one.
//
// Periodic reload: with LadeIntervall >= 60 s a one-second timer reloads the picture when more
// than LadeIntervall seconds have passed since the last interval check. The time comes from a
// clock the host may replace (tests drive it and call TimerTick).
//
// GUI thread only. The owner assigns the configuration (after its ParseKonfig) before the layer
// is drawn.
#include "BravikMap.CustomLayer.Konfig.h"
#include "BravikMap.MapMath.h"
#include "opxmapcomponent.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>

#include <functional>

class TBravikMapDownloader;
class TClock;
class QTimer;

class TBravikMapLayerFromWMS;
using TOnBravikMapLayerAutoLoadStartEvent =
    std::function<void(TBravikMapLayerFromWMS *Layer, const QString &Source)>;
using TOnBravikMapLayerAutoLoadProgressEvent =
    std::function<void(TBravikMapLayerFromWMS *Layer, double Progress)>;
using TOnBravikMapLayerAutoLoadEvent = std::function<void(TBravikMapLayerFromWMS *Layer)>;

class TBravikMapLayerFromWMS : public TBravikMapLayer {
  Q_OBJECT
public:
  TBravikMapLayerFromWMS(TBravikMap *AOwner, int LayerID, const QString &LayerName);
  ~TBravikMapLayerFromWMS() override;

  TLayerKonfigFromWMS Konfig;

  void Draw(TBravikMapPainter &Painter) override;
  void ClearLayer() override;
  void CancelDownload() override;
  void SetVisible(bool Value) override;
  bool GetLizenz(QString &Lizenz) const override;

  // Loads now; errors reach the caller.
  void ForceReload();
  // One tick of the interval timer (every second while it runs).
  void TimerTick();

  // The request for the present map window, placeholders filled.
  QString RequestURL() const;

  // The time source; the system clock unless set. Not owned; must outlive the layer.
  void SetClock(const TClock *Clock);
  QDateTime LastLoad() const { return dtLastLoad; }
  bool Loading() const;
  bool TimerActive() const;
  // The present overlay picture (null before the first successful load).
  const QImage &Overlay() const { return imgOverlay; }
  TBravikMapDownloader *Downloader() const { return oDownloader; }

  TOnBravikMapLayerAutoLoadStartEvent OnLoadStart;
  TOnBravikMapLayerAutoLoadProgressEvent OnLoadProgress;
  TOnBravikMapLayerAutoLoadEvent OnLoadEnd;

private:
  void Reload(bool Force);
  void DownloadFinished(bool Ok, const QByteArray &Data, const QString &Error, bool Cancelled);
  void ReportError(const QString &Message) const;

  const TClock *oClock;
  QTimer *timerReload = nullptr;
  TBravikMapDownloader *oDownloader = nullptr;
  QImage imgOverlay;
  TMapPositionBox boxOverlay;  // extent the overlay shows
  TMapPositionBox boxLastLoad; // extent of the last load (empty at first)
  QDateTime dtLastLoad;
  QDateTime dtLastIntervalCheck; // invalid until the first check
};
