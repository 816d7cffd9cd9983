#pragma once
// The text forms in which the map shows and prints positions and times: degrees, degrees and
// minutes, degrees-minutes-seconds, UTM and MGRS (all on WGS 84), and the date-time group of
// exports and printouts.
//
// Numbers use the decimal separator of the process locale (QLocale()), no group separators.
// Latitudes carry "N "/"S ", longitudes "O "/"W " (German: Ost), followed by the absolute value.
// Stateless; any thread.
#include "BravikMap.JalUTM.h"

#include <QDateTime>
#include <QString>

// The coordinate display formats of the map control.
enum TKoordEncode { encGrad, encGradMin, encGradMinSek, encUTM, encMGRS };

struct TKoordinateLines {
  QString Line1; // the latitude, or the name of the grid ("UTM (WGS84)")
  QString Line2; // the longitude, or the grid reference
};

// For 50.18041 N, 8.51166 E with a decimal point:
// encGrad       "N 50.1804°"                 "O 08.5117°"
// encGradMin    "N 50° 10.82'"               "O 08° 30.70'"
// encGradMinSek "N 50° 10' 49.4760\""        "O 08° 30' 41.9760\""
// encUTM        "UTM (WGS84)"                "32U 465133 5558804"
// encMGRS       "MGRS (WGS84)"               "32U MA 65133 58804"
// Minutes and seconds are rounded as a whole, so a value just below a full degree or minute
// reads "51° 00.00'", never "50° 60.00'". UTM and MGRS metres are rounded (ties to even); MGRS
// metres are truncated instead where rounding would leave the position's square or band.
// Raises EOPXError for UTM and MGRS when the position is not a valid latitude (LLtoUTM).
TKoordinateLines FormatKoordinate(const TMapPosition &Position, TKoordEncode Encode);

// The MGRS reference of a position to the metre: zone, square letters, easting, northing.
QString FormatMGRS(const TMapPosition &Position);

// Date-time group "DDHHNNmmmYY" with the English month in lower case: 141530jan24 for
// 14 January 2024, 15:30. The value is taken as it is (no time-zone conversion).
QString FormatDTG(const QDateTime &Value);
