/*
 * Formats, parses and converts map positions and computes the spherical Web-Mercator tile and
 * pixel geometry. Text goes through the process locale with group separators turned off. XML,
 * database and WMS texts swap the locale's decimal separator for a point, and XML input swaps it
 * back before parsing. Tile, pixel and bounding-box functions share MercatorRow for the forward
 * projection and an atan(sinh) formula for the inverse, scaled by 2^zoom tiles of TileSize pixels.
 * ReplaceTileBBox reads zoom, column and row from a URL's tail and writes that tile's bounds into
 * the URL through GetTileBBoxText.
 */
#include "BravikMap.MapMath.h"

#include "BravikSys.Exceptions.h"

#include <QDomElement>
#include <QLocale>
#include <QStringList>

#include <climits>
#include <cmath>

using namespace BravikMapMath;

namespace {

// Trunc toward zero into an int; values beyond the int range (and NaN) saturate instead of
// being undefined, so absurd input gives an absurd tile, not a crash.
int TruncToInt(double v) {
  // NaN compares false with everything, so it must be caught before the range checks, or the cast
  // would be undefined.
  if (std::isnan(v))
    return 0;
  // INT_MAX converts exactly to double, so every value at or above it saturates.
  if (v >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (v <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(v);
}

// Nearest integer, ties to even, saturated like TruncToInt.
int RoundToIntSaturated(double v) { return TruncToInt(std::nearbyint(v)); }

// 2^zoom tiles per axis. ldexp cannot overflow an int shift for large zooms and gives fractions
// for negative zooms.
double TileCount(int zoom) { return std::ldexp(1.0, zoom); }

// Fraction of the map height from the northern edge, growing southwards: lat 0 gives 0.5.
// Latitudes beyond about ±85.05 fall outside 0 ... 1.
double MercatorRow(double lat) {
  const double r = lat * DegToRad;
  return (1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / Pi) / 2.0;
}

void TileCornerToLatLon(double tileX, double tileY, int zoom, double &lat, double &lon) {
  const double n = TileCount(zoom);
  // Inverse of MercatorRow: tileY = n / 2 gives lat 0, and tileY = 0 gives about 85.05.
  lat = std::atan(std::sinh((1.0 - 2.0 * tileY / n) * Pi)) * RadToDegTile;
  lon = tileX / n * 360.0 - 180.0;
}

// A default locale per call with group separators off. Without that, a thousands mark could be
// turned into a second decimal point by the later separator swaps.
QLocale ProcessLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}

// General floating-point form: shortest text, at most 15 significant digits.
QString GeneralFloat(const QLocale &loc, double v) { return loc.toString(v, 'g', 15); }

// Four decimals of the absolute value; the hemisphere letter carries the sign.
QString DegreeText(const QLocale &loc, double v) {
  QString s = loc.toString(std::fabs(v), 'f', 4);
  // at least two integer digits ("08.5117")
  const int intDigits = s.size() - 5;
  // size - 5 counts the integer digits when the separator is one character. For example, 8.5117
  // has 6 characters and 1 integer digit, so one locale zero is prepended.
  if (intDigits < 2)
    s.prepend(QString(2 - intDigits, loc.zeroDigit().at(0)));
  return s + QStringLiteral("°");
}

// Base 10 only, so a leading zero is not read as octal.
int ParseIntItem(const QString &item) {
  bool ok = false;
  const int v = item.toInt(&ok, 10);
  if (!ok)
    throw EOPXError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(item));
  return v;
}

} // namespace

double TMapPosition::LatRad() const { return lat * DegToRad; }
double TMapPosition::LonRad() const { return lon * DegToRad; }

// The sign picks N or S and O or W; zero counts as N and O.
QString TMapPosition::toString() const {
  const QLocale loc = ProcessLocale();
  return (lat >= 0 ? QStringLiteral("N ") : QStringLiteral("S ")) + DegreeText(loc, lat) +
         QStringLiteral("  |  ") + (lon >= 0 ? QStringLiteral("O ") : QStringLiteral("W ")) +
         DegreeText(loc, lon);
}

QString TMapPosition::toXMLValueString(const QString &sLatName, const QString &sLonName) const {
  const QLocale loc = ProcessLocale();
  auto text = [&](double v) {
    QString s = GeneralFloat(loc, v);
    // Only the first separator is replaced; 'g' output holds at most one.
    const int p = s.indexOf(loc.decimalPoint());
    if (p >= 0)
      s.replace(p, loc.decimalPoint().size(), QStringLiteral("."));
    return s;
  };
  return QStringLiteral("%1=\"%2\" %3=\"%4\"").arg(sLatName, text(lat), sLonName, text(lon));
}

QString TMapPosition::toDBValueString() const {
  const QLocale loc = ProcessLocale();
  // lon goes first, as koordx. A comma decimal separator becomes a point, and with group
  // separators off no other comma appears.
  QString x = QStringLiteral("koordx=") + loc.toString(lon, 'f', 10);
  QString y = QStringLiteral("koordy=") + loc.toString(lat, 'f', 10);
  x.replace(QLatin1Char(','), QLatin1Char('.'));
  y.replace(QLatin1Char(','), QLatin1Char('.'));
  return x + QStringLiteral(", ") + y;
}

void TMapPosition::parseXMLValueString(const QDomElement &XMLnode, const QString &sLatName,
                                       const QString &sLonName) {
  const QLocale loc = ProcessLocale();
  auto read = [&](const QString &name) {
    const QString raw = XMLnode.attribute(name);
    if (raw.isEmpty())
      return -1.0;
    QString s = raw;
    const int p = s.indexOf(QLatin1Char('.'));
    if (p >= 0)
      s.replace(p, 1, loc.decimalPoint());
    bool ok = false;
    const double v = loc.toDouble(s, &ok);
    return ok && std::isfinite(v) ? v : -1.0;
  };
  lat = read(sLatName);
  lon = read(sLonName);
}

void TMapPosition::parseString(const QString &LatValue, const QString &LonValue) {
  const QLocale loc = ProcessLocale();
  bool ok = false;
  // lat is stored before lon is read, so a bad longitude throws with lat already replaced.
  double v = loc.toDouble(LatValue, &ok);
  if (!ok || !std::isfinite(v))
    throw EOPXError(QStringLiteral("Datenfehler Breite"));
  lat = v;
  v = loc.toDouble(LonValue, &ok);
  if (!ok || !std::isfinite(v))
    throw EOPXError(QStringLiteral("Datenfehler Länge"));
  lon = v;
}

double TMapPosition::DistanceTo(const TMapPosition &other) const {
  return GetDistance(lat, lon, other.lat, other.lon);
}

void TMapPositionBox::Normalize() {
  if (mapPos1.lat > mapPos2.lat)
    std::swap(mapPos1.lat, mapPos2.lat);
  if (mapPos1.lon > mapPos2.lon)
    std::swap(mapPos1.lon, mapPos2.lon);
}

QString TMapPositionBox::toString(bool ForceUSnotation) {
  // The box itself is reordered, not a copy.
  Normalize();
  const QLocale loc = ProcessLocale();
  QString s = QStringList{loc.toString(mapPos1.lon, 'f', 8), loc.toString(mapPos1.lat, 'f', 8),
                          loc.toString(mapPos2.lon, 'f', 8), loc.toString(mapPos2.lat, 'f', 8)}
                  .join(QLatin1Char(';'));
  // Order matters: commas become points first, then the separators become commas. The other way
  // round, the new commas would be turned into points.
  if (ForceUSnotation) {
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    s.replace(QLatin1Char(';'), QLatin1Char(','));
  }
  return s;
}

void LatLonToTile(double lat, double lon, int zoom, int &tileX, int &tileY) {
  const double n = TileCount(zoom);
  // Only negatives are clamped. Latitudes north of the Mercator limit give row 0, while those
  // south of it give rows of n and more.
  tileX = TruncToInt((lon + 180.0) / 360.0 * n);
  tileY = TruncToInt(MercatorRow(lat) * n);
  if (tileX < 0)
    tileX = 0;
  if (tileY < 0)
    tileY = 0;
}

void LatLonToPixel(double lat, double lon, int zoom, int &pixelX, int &pixelY) {
  const double n = TileCount(zoom);
  // Same projection times TileSize: lat 0 at zoom 1 gives pixelY 0.5 * 2 * 256 = 256.
  pixelX = TruncToInt((lon + 180.0) / 360.0 * n * TileSize);
  pixelY = TruncToInt(MercatorRow(lat) * n * TileSize);
}

QPoint MapPositionToPixel(const TMapPosition &position, int zoom) {
  int x = 0, y = 0;
  LatLonToPixel(position.lat, position.lon, zoom, x, y);
  return QPoint(x, y);
}

void PixelToLatLon(int pixelX, int pixelY, int zoom, double &lat, double &lon) {
  const double n = TileCount(zoom);
  // The same inverse as TileCornerToLatLon, with pixel / TileSize as a fractional tile.
  lat = std::atan(std::sinh((1.0 - 2.0 * pixelY / TileSize / n) * Pi)) * 180.0 / Pi;
  lon = static_cast<double>(pixelX) / TileSize / n * 360.0 - 180.0;
}

TMapPosition PixelToMapPosition(const QPoint &pixel, int zoom) {
  TMapPosition p;
  PixelToLatLon(pixel.x(), pixel.y(), zoom, p.lat, p.lon);
  return p;
}

void TileToLatLon(int tileX, int tileY, int zoom, double &lat, double &lon) {
  TileCornerToLatLon(tileX, tileY, zoom, lat, lon);
}

double GetResolutionAtZoom(int zoom) {
  // Equator length over 256 * 2^zoom pixels, times cos 50 degrees. Zoom 0 gives about 156543 *
  // 0.643, roughly 100600 metres per pixel.
  return EquatorLength / std::ldexp(1.0, zoom + 8) * std::cos(ResolutionReferenceLat);
}

int MetersToPixelAtZoom(double Distance, int zoom) {
  // Example: 1000 m at zoom 10, at about 98.3 m per pixel, is 10.2, which rounds to 10.
  return RoundToIntSaturated(Distance / GetResolutionAtZoom(zoom));
}

TMapPosition LatLonToWebMercator(double lat, double lon) {
  TMapPosition r;
  r.lon = lon * WebMercatorHalfExtent / 180.0;
  // Easting scales lon so that 180 maps to the half extent. Northing is ln(tan(45° + lat/2)) taken
  // to degrees and scaled the same way, so lat 0 gives 0 and the value grows without bound toward
  // the poles.
  r.lat = std::log(std::tan((lat + 90.0) * Pi / 360.0)) / (Pi / 180.0) * WebMercatorHalfExtent /
          180.0;
  return r;
}

QString GetTileBBoxText(qint64 tileX, qint64 tileY, int zoom) {
  double swLat, swLon, neLat, neLon;
  // Rows grow southwards, so the south-west corner is the north-west corner of the tile below (y +
  // 1). The north-east corner is that of the tile to the right.
  TileCornerToLatLon(static_cast<double>(tileX), static_cast<double>(tileY) + 1.0, zoom, swLat,
                     swLon);
  TileCornerToLatLon(static_cast<double>(tileX) + 1.0, static_cast<double>(tileY), zoom, neLat,
                     neLon);
  // The C locale always writes '.', whatever the process locale is.
  const QLocale c = QLocale::c();
  return QStringList{GeneralFloat(c, swLon), GeneralFloat(c, swLat), GeneralFloat(c, neLon),
                     GeneralFloat(c, neLat)}
      .join(QLatin1Char(','));
}

QString ReplaceTileBBox(const QString &url) {
  // Expects the URL to end in .../zoom/column/row with an optional .png. split returns at least
  // one item, so first() is valid for the message.
  const QStringList items = url.split(QLatin1Char('/'), Qt::KeepEmptyParts);
  if (items.size() < 3)
    throw EOPXError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(items.first()));
  QString rowItem = items.at(items.size() - 1);
  // Case-sensitive, and only the first ".png" is cut.
  const int png = rowItem.indexOf(QStringLiteral(".png"), 0, Qt::CaseSensitive);
  if (png >= 0)
    rowItem.remove(png, 4);
  const QString colItem = items.at(items.size() - 2);
  const QString zoomItem = items.at(items.size() - 3);
  const int row = ParseIntItem(rowItem);
  const int col = ParseIntItem(colItem);
  const int zoom = ParseIntItem(zoomItem);

  QString result = url;
  // The bounds are filled before the tail is looked up. Example: ...{bbox}/5/17/10.png gives row
  // 10, column 17, zoom 5; the bbox text contains no '/', so "/5/17/10.png" is still found and
  // removed.
  const int b = result.indexOf(QStringLiteral("{bbox}"), 0, Qt::CaseInsensitive);
  if (b >= 0)
    result.replace(b, 6, GetTileBBoxText(col, row, zoom));
  // The tail always ends in .png. A URL whose row had no .png does not match it, so its path stays
  // in place.
  const QString tail = QLatin1Char('/') + zoomItem + QLatin1Char('/') + colItem +
                       QLatin1Char('/') + rowItem + QStringLiteral(".png");
  const int t = result.indexOf(tail, 0, Qt::CaseInsensitive);
  if (t >= 0)
    result.remove(t, tail.size());
  return result;
}

double GetDistance(double lat1, double lon1, double lat2, double lon2) {
  const double s1 = std::sin((lat2 - lat1) * DegToRad / 2.0);
  const double s2 = std::sin((lon2 - lon1) * DegToRad / 2.0);
  const double a = s1 * s1 + std::cos(lat1 * DegToRad) * std::cos(lat2 * DegToRad) * s2 * s2;
  // EarthDiameter supplies the 2R factor of the haversine formula. With it, one degree along a
  // meridian is about 111.3 km.
  return EarthDiameter * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}
