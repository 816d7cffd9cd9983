#pragma once
// Geographic coordinates <-> UTM and MGRS (military grid reference) for the coordinate display
// and for positions that crews type in.
//
// Glossary: lat, lon in degrees (WGS 84 unless another ellipsoid is chosen), north and east
// positive. Easting, Northing in metres; Easting carries the false easting 500000, Northing in
// the southern hemisphere the false northing 10000000. Zone is the UTM zone number 1 ... 60
// followed by the latitude band letter C ... X ("32U"); "Z" marks a latitude outside
// -80 ... 84, where UTM does not apply (the numbers are still computed). MGRS names a
// 100 km square inside a zone by two letters (column, row) and the metres inside it.
//
// The series are the transverse Mercator formulas of the USGS (Snyder) with k0 = 0.9996:
// millimetres inside a zone, well under a metre in the widened zones of Norway and Svalbard.
//
// Stateless apart from the chosen ellipsoid; any thread.
#include "BravikMap.MapMath.h"

#include <QChar>
#include <QString>

enum TReferenceEllipsoidId {
  ellipsoid_Airy,
  ellipsoid_Australian_National,
  ellipsoid_Bessel_1841,
  ellipsoid_Bessel_1841_Nambia,
  ellipsoid_Clarke_1866,
  ellipsoid_Clarke_1880,
  ellipsoid_Everest,
  ellipsoid_Fischer_1960_Mercury,
  ellipsoid_Fischer_1968,
  ellipsoid_GRS_1967,
  ellipsoid_GRS_1980,
  ellipsoid_Helmert_1906,
  ellipsoid_Hough,
  ellipsoid_International,
  ellipsoid_Krassovsky,
  ellipsoid_Modified_Airy,
  ellipsoid_Modified_Everest,
  ellipsoid_Modified_Fischer_1960,
  ellipsoid_South_American_1969,
  ellipsoid_WGS_60,
  ellipsoid_WGS_66,
  ellipsoid_WGS_72,
  ellipsoid_WGS_84
};
inline constexpr int ReferenceEllipsoidCount = ellipsoid_WGS_84 + 1;

struct TReferenceEllipsoid {
  const char *Name;            // display name, "WGS-84"
  double EquatorialRadius;     // a in metres
  double EccentricitySquared;  // e^2
};

// The parameters of one ellipsoid; an id outside the enumeration gives WGS-84.
const TReferenceEllipsoid &ReferenceEllipsoid(TReferenceEllipsoidId id);

struct TUTMCoord {
  double Northing = 0.0;
  double Easting = 0.0;
  QString Zone; // zone number and band letter, "32U"
};

class TUTMLLConverter {
public:
  explicit TUTMLLConverter(TReferenceEllipsoidId ellipsoid = ellipsoid_WGS_84)
      : ellipsoidId(ellipsoid) {}

  TReferenceEllipsoidId ellipsoidId;

  // Any longitude is first brought into -180 ... 180 (190 is -170). Zones follow the grid
  // including the widened zone 32 of south-west Norway and the zones 31/33/35/37 of Svalbard.
  // Raises EOPXError for a latitude outside -90 ... 90 or a value that is not a number.
  TUTMCoord LLtoUTM(double Lat, double Long) const;

  // Zone: number and band letter; a band letter from "N" on (either case), or an empty zone,
  // means the northern hemisphere, an earlier letter the southern one (the false northing is
  // taken off). A zone number that cannot be read counts as zone 10. Never raises; input that
  // is not a number gives NaN.
  TMapPosition UTMtoLL(double Northing, double Easting, const QString &Zone) const;
  TMapPosition UTMtoLL(const TUTMCoord &coord) const;

  // Zone as in TUTMCoord ("32U"), Band the two letters of the 100 km square ("MA"), Easting and
  // Northing the metres inside the square (0 ... 99999). Letters in either case. Raises
  // EOPXError for a zone number outside 1 ... 60, a band outside C ... X ("Latitude is outside
  // the UTM limits"), square letters that do not exist in that zone, or metres outside the
  // square.
  TMapPosition MGRStoLL(int Northing, int Easting, const QString &Zone, const QString &Band) const;

  // C ... X for -80 <= Lat <= 84 (8-degree bands, lower bound inclusive, X reaching 84), else Z.
  static QChar UTMLetterDesignator(double Lat);

private:
  double MeridianArc(double latRad) const;
};

namespace BravikMapUTM {
inline constexpr double K0 = 0.9996;
inline constexpr double FalseEasting = 500000.0;
inline constexpr double FalseNorthing = 10000000.0;
// MGRS letters (I and O are never used): three column sets of eight, chosen by zone mod 3
// (1: first set, 2: second, 0: third), and twenty row letters, shifted by five for even zones.
inline constexpr const char *ColumnLetters[3] = {"ABCDEFGH", "JKLMNPQR", "STUVWXYZ"};
inline constexpr const char *RowLettersOdd = "ABCDEFGHJKLMNPQRSTUV";
inline constexpr const char *RowLettersEven = "FGHJKLMNPQRSTUVABCDE";
} // namespace BravikMapUTM
