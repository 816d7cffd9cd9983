#pragma once
// Configuration of map layers that come from an outside source, and of the WMS overlay layer.
//
// A WMS layer's configuration is the source address (Quelle) plus the members of a JSON object
// without its braces (the GetMap parameters, for example "\"layers\":\"radar\""). ParseKonfig
// turns both into the request template URLWMS with the placeholders "{bbox}", "{width}",
// "{height}" (or "{bbox:3857}", "{iwidth}", "{iheight}") that the layer fills for every load.
//
// Plain value objects; no Qt object, any thread.
#include "BravikMap.MapMath.h"

#include <QString>

class TLayerKonfigExterneQuellen {
public:
  TLayerKonfigExterneQuellen() { ResetKonfig(); }
  virtual ~TLayerKonfigExterneQuellen() = default;
  TLayerKonfigExterneQuellen(const TLayerKonfigExterneQuellen &) = default;
  TLayerKonfigExterneQuellen &operator=(const TLayerKonfigExterneQuellen &) = default;

  // Raises "Bezeichnung undefiniert" or "Quelldatei undefiniert".
  virtual void CheckData() const;
  virtual void ParseKonfig(const QString &KonfigStr) = 0;
  virtual void ResetKonfig();

  int ID;
  QString Bezeichnung;          // display name
  QString Quelle;               // source address
  QString QuelleDateiname;      // file-name pattern of the source ("%d/%d/%d.png")
  int LadeIntervall;            // seconds between periodic reloads; below 60 none
  quint8 Opacity;               // 255 opaque; below, black becomes transparent
  QString Lizenz, LizenzURL;    // attribution of the source
  QString CacheServer, CacheLokal;
  QString CacheDateiname;
  bool ForceOfflineQuelle, ForceOfflineCacheLokal, ForceOfflineCacheServer;

  bool IsOfflineQuelle() const { return ForceOfflineQuelle || Quelle.isEmpty(); }
  bool IsOfflineCacheLokal() const { return ForceOfflineCacheLokal || CacheLokal.isEmpty(); }
  bool IsOfflineCacheServer() const { return ForceOfflineCacheServer || CacheServer.isEmpty(); }
};

class TLayerKonfigFromWMS : public TLayerKonfigExterneQuellen {
public:
  TLayerKonfigFromWMS() { ResetKonfig(); }

  // Builds URLWMS from Quelle and the JSON members; raises "Syntaxfehler Konfiguration
  // WMS-Layer" when "{" + KonfigStr + "}" is no JSON object.
  void ParseKonfig(const QString &KonfigStr) override;
  void ResetKonfig() override;

  const QString &URLWMS() const { return sURLWMS; }

private:
  QString sURLWMS;
};

namespace BravikMapWMS {
// True when the request template asks WMS 1.3 in a geographic CRS whose axis order is latitude
// first (EPSG:4326): its bounding box must then be written south, west, north, east.
bool BBoxLatitudeFirst(const QString &URLTemplate);
// The request for one map window: the first "{bbox}", "{width}", "{height}" (any letter case)
// become "bbox=w,s,e,n" (eight decimals, "."; s,w,n,e where BBoxLatitudeFirst), "width=W",
// "height=H"; with "{bbox:3857}" that one, "{iwidth}" and "{iheight}" become the extent in
// Web-Mercator metres (w,s,e,n) and the plain numbers.
QString FillRequest(const QString &URLTemplate, TMapPositionBox Extent, int Width, int Height);
} // namespace BravikMapWMS
