/*
 * Converts between geographic coordinates and UTM or MGRS grid positions on a chosen reference
 * ellipsoid. LLtoUTM folds the longitude into range, picks the zone with the Norway and Svalbard
 * exceptions and evaluates the forward transverse Mercator series, using MeridianArc for the
 * northing. UTMtoLL runs the inverse series from a footpoint latitude. MGRStoLL turns a 100 km
 * square and the metres inside it into a full UTM easting and northing, using MeridianArc to
 * choose among rows that share a letter, and then hands off to UTMtoLL. The only state read is
 * ellipsoidId, looked up through ReferenceEllipsoid on every call.
 */
#include "BravikMap.JalUTM.h"

#include "BravikSys.Exceptions.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace BravikMapUTM;

namespace {

// Indexed by TReferenceEllipsoidId, so the rows must stay in the order of the enumeration. Each
// row holds the name, the equatorial radius in metres and the eccentricity squared.
const TReferenceEllipsoid Ellipsoids[ReferenceEllipsoidCount] = {
    {"Airy", 6377563, 0.00667054},
    {"Australian National", 6378160, 0.006694542},
    {"Bessel 1841", 6377397, 0.006674372},
    {"Bessel 1841 (Nambia)", 6377484, 0.006674372},
    {"Clarke 1866", 6378206, 0.006768658},
    {"Clarke 1880", 6378249, 0.006803511},
    {"Everest", 6377276, 0.006637847},
    {"Fischer 1960 (Mercury)", 6378166, 0.006693422},
    {"Fischer 1968", 6378150, 0.006693422},
    {"GRS 1967", 6378160, 0.006694605},
    {"GRS 1980", 6378137, 0.00669438},
    {"Helmert 1906", 6378200, 0.006693422},
    {"Hough", 6378270, 0.00672267},
    {"International", 6378388, 0.00672267},
    {"Krassovsky", 6378245, 0.006693422},
    {"Modified Airy", 6377340, 0.00667054},
    {"Modified Everest", 6377304, 0.006637847},
    {"Modified Fischer 1960", 6378155, 0.006693422},
    {"South American 1969", 6378160, 0.006694542},
    {"WGS 60", 6378165, 0.006693422},
    {"WGS 66", 6378145, 0.006694542},
    {"WGS-72", 6378135, 0.006694318},
    {"WGS-84", 6378137, 0.00669438},
};

constexpr double DegToRad = BravikMapMath::DegToRad;
constexpr double RadToDeg = 180.0 / BravikMapMath::Pi;
// Twenty bands of 8 degrees starting at -80. The index is (floor(lat) + 80) / 8, so index 16 is U
// for 48 ... 56 degrees.
constexpr const char *BandLetters = "CDEFGHJKLMNPQRSTUVWX";

// Longitude into -180 ... 180 (180 itself becomes -180). fmod is exact, so a longitude just
// below 180 keeps its zone instead of rounding over into zone 1.
double NormalizeLongitude(double lon) {
  // fmod keeps the sign of the dividend. 190 stays 190 and becomes -170, -190 becomes 170, and 540
  // gives 180, which becomes -180.
  double r = std::fmod(lon, 360.0);
  if (r >= 180.0)
    r -= 360.0;
  else if (r < -180.0)
    r += 360.0;
  return r;
}

int StandardZone(double lat, double lon) {
  // Six-degree zones counted from -180: lon 8.5 gives (8 + 180) / 6 + 1 = 32, -180 gives 1 and
  // 179.9 gives 60. floor keeps -0.5 in zone 30; truncating toward zero would put it in zone 31.
  int zone = (static_cast<int>(std::floor(lon)) + 180) / 6 + 1;
  // South-west Norway: zone 32 reaches west to 3 degrees.
  if (lat >= 56.0 && lat < 64.0 && lon >= 3.0 && lon < 12.0)
    zone = 32;
  // Svalbard: band X (up to 84 inclusive) has only the zones 31, 33, 35 and 37 there.
  if (lat >= 72.0 && lat <= 84.0) {
    // Inside this latitude belt, longitudes 0 ... 42 never get the zones 32, 34 or 36. Outside
    // that range the standard zone stays.
    if (lon >= 0.0 && lon < 9.0)
      zone = 31;
    else if (lon >= 9.0 && lon < 21.0)
      zone = 33;
    else if (lon >= 21.0 && lon < 33.0)
      zone = 35;
    else if (lon >= 33.0 && lon < 42.0)
      zone = 37;
  }
  return zone;
}

int IndexOf(const char *letters, QChar c) {
  // Non-ASCII characters cannot be in the letter tables. A null character is rejected because
  // strchr would find the terminator and report the table length as an index.
  if (c.unicode() > 0x7f || c.isNull())
    return -1;
  const char *p = std::strchr(letters, static_cast<char>(c.unicode()));
  return p ? static_cast<int>(p - letters) : -1;
}

} // namespace

const TReferenceEllipsoid &ReferenceEllipsoid(TReferenceEllipsoidId id) {
  if (id < 0 || id >= ReferenceEllipsoidCount)
    return Ellipsoids[ellipsoid_WGS_84];
  return Ellipsoids[id];
}

// Distance in metres along the meridian from the equator to latitude phi (radians) on the chosen
// ellipsoid, as a series in e^2 up to e^6. It is negative for southern latitudes and is used both
// for the northing in LLtoUTM and for the MGRS row estimate.
double TUTMLLConverter::MeridianArc(double phi) const {
  const TReferenceEllipsoid &el = ReferenceEllipsoid(ellipsoidId);
  const double e2 = el.EccentricitySquared, e4 = e2 * e2, e6 = e4 * e2;
  return el.EquatorialRadius *
         ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
          (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
          (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) - (35 * e6 / 3072) * std::sin(6 * phi));
}

QChar TUTMLLConverter::UTMLetterDesignator(double Lat) {
  if (!(Lat >= -80.0 && Lat <= 84.0))
    return QLatin1Char('Z');
  // Whole degrees first: the band edges are whole degrees, and Lat + 80 could round a latitude
  // just below an edge up onto it.
  const int band = (static_cast<int>(std::floor(Lat)) + 80) / 8;
  // Only Lat == 84 yields band 20, which the clamp folds into X; -80 yields 0, which is C.
  return QLatin1Char(BandLetters[band > 19 ? 19 : band]);
}

TUTMCoord TUTMLLConverter::LLtoUTM(double Lat, double Long) const {
  // NaN fails every comparison, hence the explicit isfinite tests. The longitude range is not
  // checked because NormalizeLongitude folds any finite value.
  if (!std::isfinite(Lat) || !std::isfinite(Long) || Lat < -90.0 || Lat > 90.0)
    throw EOPXError(QStringLiteral("Keine gültige Position für UTM (Breite %1, Länge %2)")
                        .arg(Lat)
                        .arg(Long));
  const TReferenceEllipsoid &el = ReferenceEllipsoid(ellipsoidId);
  const double a = el.EquatorialRadius, e2 = el.EccentricitySquared;
  const double ep2 = e2 / (1 - e2);

  const double lon = NormalizeLongitude(Long);
  const int zone = StandardZone(Lat, lon);
  // Central meridian of the zone: zone 32 gives 9 degrees.
  const double lon0 = zone * 6.0 - 183.0;

  const double phi = Lat * DegToRad;
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
  const double N = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
  const double T = tanPhi * tanPhi;
  const double C = ep2 * cosPhi * cosPhi;
  // A is the longitude difference from the central meridian, in radians, scaled by cos(phi). The
  // series below are powers of A.
  const double A = cosPhi * (lon - lon0) * DegToRad;
  const double M = MeridianArc(phi);
  const double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;

  TUTMCoord r;
  r.Easting =
      K0 * N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A5 / 120) +
      FalseEasting;
  r.Northing = K0 * (M + N * tanPhi *
                             (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                              (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A6 / 720));
  // Only strictly southern latitudes get the false northing; the equator keeps northing 0.
  if (Lat < 0)
    r.Northing += FalseNorthing;
  // The letter is Z outside -80 ... 84, while the numbers are still returned.
  r.Zone = QString::number(zone) + UTMLetterDesignator(Lat);
  return r;
}

TMapPosition TUTMLLConverter::UTMtoLL(double Northing, double Easting, const QString &Zone) const {
  const TReferenceEllipsoid &el = ReferenceEllipsoid(ellipsoidId);
  const double a = el.EquatorialRadius, e2 = el.EccentricitySquared;
  const double ep2 = e2 / (1 - e2);

  double zoneNumber = 10;
  bool north = true;
  if (!Zone.isEmpty()) {
    // The last character is always read as the band letter, so any letter from N on, Z included,
    // means north. The zone number comes from the characters before it, so a zone written without
    // a letter loses its last digit; unreadable text keeps the default 10.
    north = Zone.back().toUpper().unicode() >= u'N';
    bool ok = false;
    const int n = Zone.left(Zone.size() - 1).trimmed().toInt(&ok);
    if (ok)
      zoneNumber = n;
  }
  const double lon0 = zoneNumber * 6.0 - 183.0;
  const double x = Easting - FalseEasting;
  const double y = north ? Northing : Northing - FalseNorthing;

  const double s = std::sqrt(1 - e2);
  const double e1 = (1 - s) / (1 + s);
  // mu divides the unscaled northing by the leading coefficient of MeridianArc's series.
  const double mu = y / K0 / (a * (1 - e2 / 4 - 3 * e2 * e2 / 64 - 5 * e2 * e2 * e2 / 256));
  // phi1 is the footpoint latitude, whose meridian arc equals y / K0. The e1 series inverts
  // MeridianArc without iteration.
  const double phi1 = mu + (3 * e1 / 2 - 27 * e1 * e1 * e1 / 32) * std::sin(2 * mu) +
                      (21 * e1 * e1 / 16 - 55 * e1 * e1 * e1 * e1 / 32) * std::sin(4 * mu) +
                      (151 * e1 * e1 * e1 / 96) * std::sin(6 * mu);
  const double sin1 = std::sin(phi1), cos1 = std::cos(phi1), tan1 = std::tan(phi1);
  const double N1 = a / std::sqrt(1 - e2 * sin1 * sin1);
  const double T1 = tan1 * tan1;
  const double C1 = ep2 * cos1 * cos1;
  const double R1 = a * (1 - e2) / std::pow(1 - e2 * sin1 * sin1, 1.5);
  // D is the easting offset over the scaled radius of curvature. The latitude correction uses its
  // even powers and the longitude its odd ones.
  const double D = x / (N1 * K0);
  const double D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;

  const double phi =
      phi1 - (N1 * tan1 / R1) *
                 (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D4 / 24 +
                  (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D6 / 720);
  const double lambda =
      (D - (1 + 2 * T1 + C1) * D3 / 6 +
       (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D5 / 120) /
      cos1;
  // The longitude is added to the zone's central meridian and is not folded back into -180 ...
  // 180.
  return TMapPosition(phi * RadToDeg, lon0 + lambda * RadToDeg);
}

TMapPosition TUTMLLConverter::UTMtoLL(const TUTMCoord &coord) const {
  return UTMtoLL(coord.Northing, coord.Easting, coord.Zone);
}

TMapPosition TUTMLLConverter::MGRStoLL(int Northing, int Easting, const QString &Zone,
                                       const QString &Band) const {
  const QString zoneText = Zone.toUpper();
  const QString square = Band.toUpper();
  bool ok = false;
  // Everything but the last character is the zone number. An empty zone leaves ok false and
  // throws.
  const int zone = zoneText.isEmpty() ? 0 : zoneText.left(zoneText.size() - 1).trimmed().toInt(&ok);
  if (!ok || zone < 1 || zone > 60)
    throw EOPXError(QStringLiteral("Ungültige UTM-Zone \"%1\"").arg(Zone));
  // Checked against the uppercased text, so the letters I, O and Z, and anything else outside C
  // ... X, are rejected here.
  const int band = IndexOf(BandLetters, zoneText.back());
  if (band < 0)
    throw EOPXError(QStringLiteral("Latitude is outside the UTM limits"));
  // Column letter sets rotate with the zone: zone 32 uses (32 - 1) % 3 = 1, JKLMNPQR. A square
  // text that is not exactly two characters fails here as well.
  const int column = square.size() == 2 ? IndexOf(ColumnLetters[(zone - 1) % 3], square[0]) : -1;
  // Row letters depend on zone parity: odd zones start at A, even zones at F.
  const int row = square.size() == 2
                      ? IndexOf(zone % 2 ? RowLettersOdd : RowLettersEven, square[1])
                      : -1;
  if (column < 0 || row < 0)
    throw EOPXError(
        QStringLiteral("Ungültiges MGRS-Planquadrat \"%1\" in Zone %2").arg(Band).arg(zone));
  if (Easting < 0 || Easting > 99999 || Northing < 0 || Northing > 99999)
    throw EOPXError(QStringLiteral("MGRS-Wert außerhalb des Planquadrats (%1 %2)")
                        .arg(Easting)
                        .arg(Northing));

  // The row letter repeats every 2000 km; of the rows with that letter take the one that lies
  // in the latitude band (the band is less than 1500 km tall, so that row is unique).
  const double latSouth = -80.0 + 8.0 * band;
  const double latNorth = band == 19 ? 84.0 : latSouth + 8.0;
  const bool north = zoneText.back() >= u'N';
  // Northing of a latitude counted in 100 km rows. The false northing is added in the south so
  // that lo and hi use the same frame as the row index.
  auto nominalRow = [&](double lat) {
    return (K0 * MeridianArc(lat * DegToRad) + (north ? 0.0 : FalseNorthing)) / 100000.0;
  };
  const double lo = nominalRow(latSouth), hi = nominalRow(latNorth);
  int best = row;
  double bestDistance = std::numeric_limits<double>::max();
  // Candidates are the row index plus multiples of 20 rows (2000 km), k = -1 ... 6. A candidate
  // covers rows [i, i + 1), and its distance to [lo, hi] is 0 when they overlap. On equal
  // distances the first candidate wins. For band U (48 ... 56 degrees) lo and hi lie near 53 and
  // 62, so row index 0 resolves to 60.
  for (int k = -1; k <= 6; ++k) {
    const int i = row + 20 * k;
    const double d = i + 1 < lo ? lo - (i + 1) : (i > hi ? i - hi : 0.0);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  // Column index k means easting (k + 1) * 100 km, so column J in zone 32 starts at 100000.
  const double fullEasting = (column + 1) * 100000.0 + Easting;
  const double fullNorthing = best * 100000.0 + Northing;
  return UTMtoLL(fullNorthing, fullEasting, QString::number(zone) + QChar(BandLetters[band]));
}
