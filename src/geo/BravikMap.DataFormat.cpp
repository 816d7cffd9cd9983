#include "BravikMap.DataFormat.h"

#include "BravikSys.Exceptions.h"

#include <QLocale>

#include <cmath>

using namespace BravikMapUTM;

namespace {

QLocale ProcessLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}

// v with the given decimals and at least intDigits integer digits ("08.5117").
QString Fixed(const QLocale &loc, double v, int decimals, int intDigits) {
  QString s = loc.toString(v, 'f', decimals);
  const qsizetype point = decimals > 0 ? s.indexOf(loc.decimalPoint()) : s.size();
  if (point >= 0 && point < intDigits)
    s.prepend(loc.zeroDigit().repeated(intDigits - point));
  return s;
}

QString Padded(double wholeNumber, int width) {
  return QStringLiteral("%1").arg(static_cast<qint64>(wholeNumber), width, 10, QLatin1Char('0'));
}

QString LatPrefix(double lat) { return lat >= 0 ? QStringLiteral("N ") : QStringLiteral("S "); }
QString LonPrefix(double lon) { return lon >= 0 ? QStringLiteral("O ") : QStringLiteral("W "); }

QString Grad(const QLocale &loc, double v) { return Fixed(loc, std::fabs(v), 4, 2) + u'°'; }

// Rounded once to the last shown digit (hundredths of a minute), then split, so that the
// carry reaches the degrees.
QString GradMin(const QLocale &loc, double v) {
  const double units = std::nearbyint(std::fabs(v) * 6000.0);
  const double deg = std::floor(units / 6000.0);
  const double minutes = (units - deg * 6000.0) / 100.0;
  return Fixed(loc, deg, 0, 2) + QStringLiteral("° ") + Fixed(loc, minutes, 2, 2) + u'\'';
}

// The same with ten-thousandths of a second.
QString GradMinSek(const QLocale &loc, double v) {
  const double units = std::nearbyint(std::fabs(v) * 36000000.0);
  const double deg = std::floor(units / 36000000.0);
  const double rest = units - deg * 36000000.0;
  const double minutes = std::floor(rest / 600000.0);
  const double seconds = (rest - minutes * 600000.0) / 10000.0;
  return Fixed(loc, deg, 0, 2) + QStringLiteral("° ") + Fixed(loc, minutes, 0, 2) +
         QStringLiteral("' ") + Fixed(loc, seconds, 4, 2) + u'"';
}

QString UTMText(const TMapPosition &p) {
  const TUTMCoord u = TUTMLLConverter(ellipsoid_WGS_84).LLtoUTM(p.lat, p.lon);
  return u.Zone + u' ' + Padded(std::nearbyint(u.Easting), 6) + u' ' +
         Padded(std::nearbyint(u.Northing), 6);
}

} // namespace

QString FormatMGRS(const TMapPosition &Position) {
  const TUTMLLConverter conv(ellipsoid_WGS_84);
  const TUTMCoord u = conv.LLtoUTM(Position.lat, Position.lon);
  const int zone = u.Zone.left(u.Zone.size() - 1).toInt();
  // Rounded metres, unless rounding would carry the reference into the next 100 km square or
  // latitude band: then the truncated metres, as the grid's own rule has it. A rounded northing
  // of exactly 10000000 m in band M, for example, names a square of band N.
  double easting = std::nearbyint(u.Easting);
  double northing = std::nearbyint(u.Northing);
  const bool leavesSquare = std::floor(easting / 100000.0) != std::floor(u.Easting / 100000.0) ||
                            std::floor(northing / 100000.0) != std::floor(u.Northing / 100000.0);
  const bool leavesBand =
      !leavesSquare && (easting != u.Easting || northing != u.Northing) &&
      TUTMLLConverter::UTMLetterDesignator(conv.UTMtoLL(northing, easting, u.Zone).lat) != u.Zone.back();
  if (leavesSquare || leavesBand) {
    easting = std::floor(u.Easting);
    northing = std::floor(u.Northing);
  }
  // The 100 km column (1 ... 8 for every position a zone covers) and row; the row letters
  // repeat every 2000 km. Rows are whole 100 km from the equator (or the false northing), also
  // for northings below 1000 km.
  const double column = std::floor(easting / 100000.0);
  const double row = std::floor(northing / 100000.0);
  if (!(column >= 1 && column <= 8 && row >= 0 && row <= 100))
    throw EOPXError(QStringLiteral("Keine MGRS-Darstellung für diese Position (%1)").arg(u.Zone));
  const QChar columnLetter = QLatin1Char(ColumnLetters[(zone - 1) % 3][int(column) - 1]);
  const QChar rowLetter =
      QLatin1Char((zone % 2 ? RowLettersOdd : RowLettersEven)[int(row) % 20]);
  return u.Zone + u' ' + columnLetter + rowLetter + u' ' +
         Padded(easting - column * 100000.0, 5) + u' ' + Padded(northing - row * 100000.0, 5);
}

TKoordinateLines FormatKoordinate(const TMapPosition &Position, TKoordEncode Encode) {
  const QLocale loc = ProcessLocale();
  const double lat = Position.lat, lon = Position.lon;
  switch (Encode) {
  case encGrad:
    return {LatPrefix(lat) + Grad(loc, lat), LonPrefix(lon) + Grad(loc, lon)};
  case encGradMin:
    return {LatPrefix(lat) + GradMin(loc, lat), LonPrefix(lon) + GradMin(loc, lon)};
  case encGradMinSek:
    return {LatPrefix(lat) + GradMinSek(loc, lat), LonPrefix(lon) + GradMinSek(loc, lon)};
  case encUTM:
    return {QStringLiteral("UTM (WGS84)"), UTMText(Position)};
  case encMGRS:
    return {QStringLiteral("MGRS (WGS84)"), FormatMGRS(Position)};
  }
  return {};
}

QString FormatDTG(const QDateTime &Value) {
  static const char *const months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
  if (!Value.isValid())
    return QString();
  const QDate d = Value.date();
  const QTime t = Value.time();
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(d.day()) + two(t.hour()) + two(t.minute()) + QLatin1String(months[d.month() - 1]) +
         two((d.year() % 100 + 100) % 100);
}
