/*
 * Fetches a Web Map Service picture for the map's present extent and draws it over the window.
 * Draw compares the map's extent with boxLastLoad, and on a difference calls Reload. Reload
 * records that extent, cancels any running download and starts a new one. The downloader's
 * Finished signal leads to DownloadFinished, which decodes the answer, applies the opacity, keeps
 * the picture together with boxLastLoad as its extent and asks for a redraw. A one-second timer
 * runs TimerTick for periodic reloads, and every error goes through ReportError.
 */
#include "BravikMap.CustomLayer.h"

#include "BravikMap.Downloader.h"
#include "BravikSys.Clock.h"
#include "BravikSys.Exceptions.h"

#include <QDebug>
#include <QPainter>
#include <QTimer>

namespace {

// An overlay covers the map window; larger answers are refused before they are decoded.
constexpr int MaxOverlaySide = 8192;

// Black becomes fully transparent, every other pixel takes the layer's opacity (a pixel that
// is already transparent stays so).
void ApplyOpacity(QImage &img, quint8 opacity) {
  // After the conversion each scanline is a row of 32-bit QRgb words that the loop can read and
  // write in place, whatever format the picture was decoded in.
  img = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      // A pure black pixel becomes fully transparent; others scale their alpha, e.g. alpha 200 at
      // opacity 128 gives 200 * 128 / 255 = 100.
      const int a = (qRed(c) | qGreen(c) | qBlue(c)) == 0 ? 0 : qAlpha(c) * opacity / 255;
      line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
  }
}

} // namespace

TBravikMapLayerFromWMS::TBravikMapLayerFromWMS(TBravikMap *AOwner, int LayerID,
                                               const QString &LayerName)
    : TBravikMapLayer(AOwner, LayerID, LayerName), oClock(&TClock::System()) {
  timerReload = new QTimer(this);
  timerReload->setInterval(1000);
  // Each tick runs inside a catch so no exception leaves Qt's signal delivery; unknown exceptions
  // are dropped without a report.
  connect(timerReload, &QTimer::timeout, this, [this] {
    try {
      TimerTick();
    } catch (const std::exception &e) {
      ReportError(ErrorMessage(e));
    } catch (...) {
    }
  });
  oDownloader = new TBravikMapDownloader(this);
  oDownloader->OnWork = [this](TBravikMapDownloader *, TWorkMode, qint64 count, qint64 total) {
    // Progress is reported only when the total is known, e.g. 512 of 2048 bytes gives 0.25.
    if (total > 0 && OnLoadProgress)
      OnLoadProgress(this, double(count) / double(total));
  };
  connect(oDownloader, &TBravikMapDownloader::Finished, this,
          [this](bool Ok, const QByteArray &Data, const QString &Error, bool Cancelled) {
            try {
              DownloadFinished(Ok, Data, Error, Cancelled);
            } catch (const std::exception &e) {
              ReportError(ErrorMessage(e));
            } catch (...) {
            }
          });
  // The first Draw with a non-empty extent then differs from the last load and starts one.
  boxLastLoad.InitEmpty();
  boxOverlay.InitEmpty();
}

TBravikMapLayerFromWMS::~TBravikMapLayerFromWMS() {
  timerReload->stop();
  // The downloader goes with the base object; its last signal must not reach this half-gone one.
  oDownloader->disconnect(this);
  oDownloader->OnWork = nullptr;
  oDownloader->CancelDownload();
}

void TBravikMapLayerFromWMS::SetClock(const TClock *Clock) {
  // A null clock switches back to the system clock.
  oClock = Clock ? Clock : &TClock::System();
}

bool TBravikMapLayerFromWMS::Loading() const { return oDownloader->Running(); }
bool TBravikMapLayerFromWMS::TimerActive() const { return timerReload->isActive(); }

bool TBravikMapLayerFromWMS::GetLizenz(QString &Lizenz) const {
  Lizenz = Konfig.Lizenz;
  return true;
}

QString TBravikMapLayerFromWMS::RequestURL() const {
  TBravikMap *map = OwnerMap();
  if (!map)
    throw EOPXError(QStringLiteral("Owner fehlerhaft"));
  // The request's placeholders are filled from the map's bounding box and the window size in
  // pixels.
  return BravikMapWMS::FillRequest(Konfig.URLWMS(), map->GetMapBoundingBox(), map->width(),
                                   map->height());
}

void TBravikMapLayerFromWMS::Reload(bool Force) {
  TBravikMap *map = OwnerMap();
  if (!map)
    throw EOPXError(QStringLiteral("Owner fehlerhaft"));
  dtLastLoad = oClock->Now();
  // The cancelled download's Finished arrives with Cancelled set, and DownloadFinished ignores it,
  // so an older answer never replaces the newer one.
  if (oDownloader->Running())
    oDownloader->CancelDownload();
  timerReload->stop();
  // The extent is recorded before the start, so a start that fails still counts as a load of this
  // extent, and Draw does not retry until the extent changes.
  boxLastLoad = map->GetMapBoundingBox();
  try {
    const QString url = RequestURL();
    if (OnLoadStart)
      OnLoadStart(this, url);
    oDownloader->AssignSettings(*map->FileHandler());
    oDownloader->Start(url);
  } catch (const std::exception &e) {
    if (Force)
      throw;
    ReportError(ErrorMessage(e));
  }
  timerReload->start();
}

void TBravikMapLayerFromWMS::DownloadFinished(bool Ok, const QByteArray &Data,
                                              const QString &Error, bool Cancelled) {
  if (Cancelled)
    return; // a newer load took over, or the host cancelled
  // The guard fires OnLoadEnd on every return below, including errors and exceptions; because it
  // runs in a destructor, a handler's exception is swallowed.
  struct EndGuard {
    TBravikMapLayerFromWMS *l;
    ~EndGuard() {
      try {
        if (l->OnLoadEnd)
          l->OnLoadEnd(l);
      } catch (...) {
      }
    }
  } end{this};
  if (!Ok) {
    ReportError(Error);
    return;
  }
  // Only the picture readers of the tiles (PNG, JPEG, WebP) see the answer, never another
  // image plugin.
  QString why;
  QImage img = BravikMapFileHandler::DecodePicture(Data, MaxOverlaySide, &why);
  if (img.isNull()) {
    ReportError(QStringLiteral("Die Antwort ist kein lesbares Bild (%1 Bytes): %2").arg(Data.size()).arg(why));
    return;
  }
  if (Konfig.Opacity != 255)
    ApplyOpacity(img, Konfig.Opacity);
  imgOverlay = std::move(img);
  // boxLastLoad is still the extent this load asked for, because any newer Reload would have
  // cancelled this download.
  boxOverlay = boxLastLoad;
  TBravikMap *map = OwnerMap();
  // The map is redrawn only while its file handler reports no queued and no active sessions.
  if (map && map->FileHandler()->SessionsQueue() < 1 && map->FileHandler()->SessionsAktiv() < 1)
    map->ReDraw(true);
}

void TBravikMapLayerFromWMS::ReportError(const QString &Message) const {
  TBravikMap *map = OwnerMap();
  const QString text = QStringLiteral("WMS-Layer %1: %2").arg(NAME(), Message);
  if (map && map->OnMapError)
    map->OnMapError(map, 4, text);
  else
    qWarning().noquote() << text;
}

void TBravikMapLayerFromWMS::Draw(TBravikMapPainter &Painter) {
  if (!bVisible || bLocked)
    return;
  TBravikMap *map = OwnerMap();
  if (!map)
    return;
  const TMapPositionBox current = map->GetMapBoundingBox();
  if (current != boxLastLoad) {
    try {
      // Load errors are swallowed here, and no overlay is drawn in this pass.
      Reload(false);
    } catch (...) {
    }
  } else if (!imgOverlay.isNull() && boxOverlay == current) {
    // Only a picture of this very extent: an older one would sit in the wrong place.
    Painter.Canvas.drawImage(QPoint(0, 0), imgOverlay);
  }
  // The base layer draws its elements after the overlay, so they appear on top of it.
  TBravikMapLayer::Draw(Painter);
}

void TBravikMapLayerFromWMS::ClearLayer() {
  imgOverlay = QImage();
  boxOverlay.InitEmpty();
  TBravikMapLayer::ClearLayer();
}

void TBravikMapLayerFromWMS::CancelDownload() { oDownloader->CancelDownload(); }

void TBravikMapLayerFromWMS::SetVisible(bool Value) {
  TBravikMapLayer::SetVisible(Value);
  // Becoming visible runs a tick at once, which reloads if the interval is due.
  if (Value)
    TimerTick();
  else
    timerReload->stop();
}

void TBravikMapLayerFromWMS::ForceReload() {
  Reload(true);
  // The check time is set after the load, so the next interval counts from now; if Reload throws,
  // the time stays unchanged.
  dtLastIntervalCheck = oClock->Now();
}

void TBravikMapLayerFromWMS::TimerTick() {
  // Intervals under 60 seconds switch periodic reloading off.
  if (!bVisible || Konfig.LadeIntervall < 60) {
    timerReload->stop();
    return;
  }
  const QDateTime now = oClock->Now();
  // With an interval of 300, a reload happens on the first tick once 301 seconds have passed since
  // the last check.
  if (!dtLastIntervalCheck.isValid() || dtLastIntervalCheck.secsTo(now) > Konfig.LadeIntervall) {
    dtLastIntervalCheck = now;
    try {
      Reload(false);
    } catch (...) {
    }
  }
}
