#pragma once
// Positions and the spherical Web-Mercator tiling of the tile servers (z/x/y scheme).
//
// Glossary: lat = latitude in degrees, -90 ... 90, north positive; lon = longitude in degrees,
// -180 ... 180, east positive (WGS 84). A global pixel of zoom z is a point in the
// 256*2^z x 256*2^z plane of that zoom, x growing east from lon -180, y growing south from the
// northern edge of the projection. Tile (x, y) covers global pixels 256x ... 256x+255.
//
// Every function here is stateless and may be called from any thread. Zoom is not checked.
#include <QPoint>
#include <QString>

class QDomElement;

struct TMapPosition {
  double lat = 0.0;
  double lon = 0.0;

  TMapPosition() = default;
  TMapPosition(double aLat, double aLon) : lat(aLat), lon(aLon) {}

  // Exact comparison; a NaN field makes two positions unequal.
  bool operator==(const TMapPosition &o) const { return lat == o.lat && lon == o.lon; }
  bool operator!=(const TMapPosition &o) const { return !(*this == o); }

  // The empty position (-200, -200) lies outside the valid range.
  void InitEmpty() {
    lat = -200.0;
    lon = -200.0;
  }
  bool Valid() const { return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0; }
  // False for positions on the equator or the prime meridian.
  bool notZero() const { return lon != 0.0 && lat != 0.0; }
  double LatRad() const;
  double LonRad() const;

  // "N 50.1804°  |  O 08.5117°" with the decimal separator of the process locale.
  QString toString() const;
  // lat="50.18" lon="8.51" with the given attribute names and "." as decimal separator.
  QString toXMLValueString(const QString &sLatName, const QString &sLonName) const;
  // "koordx=<lon>, koordy=<lat>" with ten decimals and ".", for the database columns.
  QString toDBValueString() const;
  // Reads both fields from attributes; a missing, empty or unreadable value gives -1.
  void parseXMLValueString(const QDomElement &XMLnode, const QString &sLatName,
                           const QString &sLonName);
  // Reads both fields with the process locale; raises "Datenfehler Breite"/"Datenfehler Länge".
  void parseString(const QString &LatValue, const QString &LonValue);
  // Great-circle distance in metres.
  double DistanceTo(const TMapPosition &other) const;
};

// Pointer form used where an editor changes an element's coordinate in place.
using PMapPosition = TMapPosition *;

struct TMapPositionBox {
  TMapPosition mapPos1; // south-west after Normalize
  TMapPosition mapPos2; // north-east after Normalize

  bool operator==(const TMapPositionBox &o) const {
    return mapPos1 == o.mapPos1 && mapPos2 == o.mapPos2;
  }
  bool operator!=(const TMapPositionBox &o) const { return !(*this == o); }
  void InitEmpty() {
    mapPos1.InitEmpty();
    mapPos2.InitEmpty();
  }
  // Sorts each axis on its own: mapPos1 gets the smaller latitude and the smaller longitude.
  void Normalize();
  // Normalizes the box itself, then "w;s;e;n" with eight decimals in the process locale, or with
  // ForceUSnotation "w,s,e,n" with decimal points (the BBOX of a WMS 1.1 request, EPSG:4326).
  QString toString(bool ForceUSnotation);
};

namespace BravikMapMath {
inline constexpr int TileSize = 256;
inline constexpr double DegToRad = 0.017453292519943295;
inline constexpr double RadToDegTile = 57.29577951308232;
inline constexpr double Pi = 3.141592653589793;
inline constexpr double EquatorLength = 40075016.68557849;
inline constexpr double ResolutionReferenceLat = 0.8726646304130554; // 50 degrees
inline constexpr double WebMercatorHalfExtent = 20037508.34;
inline constexpr double EarthDiameter = 12756274.0;
} // namespace BravikMapMath

// Tile of a position; negative results become 0, longitude 180 gives column 2^zoom.
void LatLonToTile(double lat, double lon, int zoom, int &tileX, int &tileY);
// Global pixel of a position, truncated toward zero, not clamped.
void LatLonToPixel(double lat, double lon, int zoom, int &pixelX, int &pixelY);
QPoint MapPositionToPixel(const TMapPosition &position, int zoom);
void PixelToLatLon(int pixelX, int pixelY, int zoom, double &lat, double &lon);
TMapPosition PixelToMapPosition(const QPoint &pixel, int zoom);
// North-west corner of a tile.
void TileToLatLon(int tileX, int tileY, int zoom, double &lat, double &lon);
// Metres per pixel at 50 degrees latitude, whatever the map shows.
double GetResolutionAtZoom(int zoom);
// A distance in metres as pixels at a zoom: Distance / GetResolutionAtZoom(zoom), rounded to the
// nearest integer (ties to even). Beyond the int range the result saturates at INT_MIN/INT_MAX;
// NaN gives 0.
int MetersToPixelAtZoom(double Distance, int zoom);
// Web-Mercator metres: northing y in lat, easting x in lon.
TMapPosition LatLonToWebMercator(double lat, double lon);
// "west,south,east,north" of a tile in degrees with "." as decimal separator.
QString GetTileBBoxText(qint64 tileX, qint64 tileY, int zoom);
// Fills "{bbox}" of a WMS URL that has the tile path "/z/x/y.png" appended and removes that
// path. Raises EOPXError when the last three path items are not integers.
QString ReplaceTileBBox(const QString &url);
// Haversine distance in metres.
double GetDistance(double lat1, double lon1, double lat2, double lon2);
