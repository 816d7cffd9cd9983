#pragma once
// Small shared value types of the map control and its data sources. Plain records, copyable,
// no Qt objects, so that the tile sources can use them without depending on the map control.
#include <QString>

// Which point of a box a given position denotes (labels, text boxes, connection lines).
enum TAnchor {
  ancCenter,
  ancNorth,
  ancEast,
  ancSouth,
  ancWest,
  ancNorthEast,
  ancSouthEast,
  ancSouthWest,
  ancNorthWest
};

// Per layer: no label placement, labels joined by a straight line, or by an angled line.
enum TAlternatePositionConnectionLineType { altDeaktiviert, altLinieGerade, altLinieWinkel };

// One tile source of the map control: where tiles are cached and where they are downloaded.
// Templates take (zoom, column, row) for their three "%d" in this order. A "\" in a cache path
// is read as a path delimiter, so map sets written for Windows work unchanged.
struct TBravikMapSource {
  QString Name;
  QString CachePathLokal;  // local tile cache folder, stored with a trailing delimiter
  QString CachePathServer; // shared cache folder on a file server; empty = none
  QString OSMServer = QStringLiteral("https://tile.openstreetmap.org/%d/%d/%d.png");
  QString FormatDateiname = QStringLiteral("%d/%d/%d.png");
  QString Copyright = QStringLiteral("OpenStreetMap contributors");
  QString CopyrightURL;
  quint8 ZoomMin = 1;
  quint8 ZoomMax = 19;
  double LatMin = -90.0;
  double LatMax = 90.0;
  double LonMin = -180.0;
  double LonMax = 180.0;
  bool Offline = false;

  // The second default set used by map-set configuration: the public street map with zoom
  // 1 ... 18 and a relative cache folder. Copyright and CopyrightURL stay as they are.
  void Init() {
    Name = QStringLiteral("OpenStreetMap");
    Offline = false;
    OSMServer = QStringLiteral("https://tile.openstreetmap.org/%d/%d/%d.png");
    FormatDateiname = QStringLiteral("/%d/%d/%d.png");
    ZoomMin = 1;
    ZoomMax = 18;
    LatMin = -90.0;
    LatMax = 90.0;
    LonMin = -180.0;
    LonMax = 180.0;
    CachePathServer.clear();
    CachePathLokal = QStringLiteral("cache/");
  }
};
