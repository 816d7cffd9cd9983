/*
 * Turns the [Route] settings, closure names and route results into values and German display
 * texts, and computes the box and zoom that show a route. Every function here is stateless; the
 * two text functions treat non-finite or negative input as zero.
 */
#include "mdlroute.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "MonitorSettings.h"

// Matching is exact, so any difference in case or spacing makes a full closure.
TRouteSperrungArt RouteSperrungArt(const QString &bezeichnung) {
  if (bezeichnung == QLatin1String("Teilsperrung"))
    return TRouteSperrungArt::rsTeil;
  if (bezeichnung == QLatin1String("Behinderungen"))
    return TRouteSperrungArt::rsBehinderung;
  return TRouteSperrungArt::rsVoll;
}

namespace {
// Sets value only on success, so a failed parse leaves the caller's variable unchanged; non-finite
// results count as failures.
bool ParseDegrees(QString text, double &value) {
  text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (ok && std::isfinite(v))
    value = v;
  return ok && std::isfinite(v);
}
} // namespace

TRouteSettings TRouteSettings::FromIni(TMonitorSettings &ini, const QString &installDir) {
  TRouteSettings s;
  s.Aktiv = ini.Bool(TSetting::RouteAktiv);
  const QString karte = ini.String(TSetting::RouteKarte).trimmed();
  if (!karte.isEmpty())
    s.Karte = QFileInfo(karte).isAbsolute() ? karte : installDir + karte;
  double lat = 0, lon = 0;
  // The station position is taken only when both coordinates parse; otherwise Wache keeps its
  // default.
  if (ParseDegrees(ini.String(TSetting::RouteBreite), lat) && ParseDegrees(ini.String(TSetting::RouteLaenge), lon))
    s.Wache = TMapPosition(lat, lon);
  // Listed in enum order, so tempo[i] fills Tempo[i] for class i.
  const TSetting tempo[rcAnzahl] = {
      TSetting::RouteTempoAutobahn,    TSetting::RouteTempoSchnellstrasse, TSetting::RouteTempoHauptstrasse,
      TSetting::RouteTempoLandstrasse, TSetting::RouteTempoKreisstrasse,   TSetting::RouteTempoNebenstrasse,
      TSetting::RouteTempoWohnstrasse, TSetting::RouteTempoSpielstrasse,   TSetting::RouteTempoZufahrt,
      TSetting::RouteTempoSonstige};
  for (int i = 0; i < rcAnzahl; ++i)
    s.Tempo[i] = ini.Integer(tempo[i]);
  s.TempoMaximal = ini.Integer(TSetting::RouteTempoMaximal);
  s.Sperrradius = ini.Integer(TSetting::RouteSperrradius);
  s.Fangradius = ini.Integer(TSetting::RouteFangradius);
  s.FaktorTeilsperrung = ini.Integer(TSetting::RouteFaktorTeilsperrung);
  s.FaktorBehinderung = ini.Integer(TSetting::RouteFaktorBehinderung);
  return s;
}

QString RouteDistanzText(double metres) {
  if (!std::isfinite(metres) || metres < 0)
    metres = 0;
  // The unit is chosen by the rounded value: 995 m rounds to 1000 and shows "1,0 km", while 853 m
  // shows "850 m" and 4321 m "4,3 km".
  const double tens = std::round(metres / 10.0) * 10.0;
  if (tens < 1000.0)
    return QStringLiteral("%1 m").arg(qint64(tens));
  // German decimal comma whatever the process locale is.
  return QStringLiteral("%1 km").arg(QString::number(std::round(metres / 100.0) / 10.0, 'f', 1).replace(
      QLatin1Char('.'), QLatin1Char(',')));
}

QString RouteZeitText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0)
    seconds = 0;
  // Float noise of a millisecond above a whole minute must not add a minute.
  const qint64 minutes = std::max<qint64>(1, qint64(std::ceil((seconds - 0.001) / 60.0)));
  // 420 s gives ceil(6.99998) = 7, 421 s gives 8, and 0 s gives 0, which is raised to 1.
  return QStringLiteral("%1 min").arg(minutes);
}

QString ReplaceRoutePlaceholders(const QString &text, const TRoute *route) {
  // The short-circuit reads Gefunden only for a non-null route.
  const bool found = route && route->Gefunden;
  QString out = text;
  out.replace(QLatin1String(RoutePlatzhalterDistanz), found ? RouteDistanzText(route->Distanz) : QString());
  out.replace(QLatin1String(RoutePlatzhalterZeit), found ? RouteZeitText(route->Dauer) : QString());
  return out;
}

int RouteZoomToFit(const TMapPositionBox &box, int width, int height, int zoomMax, int margin) {
  TMapPositionBox b = box;
  b.Normalize();
  const int w = std::max(1, width - 2 * margin);
  const int h = std::max(1, height - 2 * margin);
  // Tries the zoom levels from the largest down and stops at the first that fits; 0 means that not
  // even zoom 1 fits.
  for (int z = zoomMax; z > 0; --z) {
    int x1, y1, x2, y2;
    LatLonToPixel(b.mapPos2.lat, b.mapPos1.lon, z, x1, y1); // north-west
    LatLonToPixel(b.mapPos1.lat, b.mapPos2.lon, z, x2, y2); // south-east
    if (x2 - x1 <= w && y2 - y1 <= h)
      return z;
  }
  return 0;
}

TMapPositionBox RouteBounds(const TRoute &route) {
  TMapPositionBox b;
  b.InitEmpty();
  if (route.Punkte.isEmpty())
    return b;
  // Starting from the first point rather than from the empty box keeps the box exactly around the
  // points.
  b.mapPos1 = b.mapPos2 = route.Punkte.first();
  for (const TMapPosition &p : route.Punkte) {
    b.mapPos1.lat = std::min(b.mapPos1.lat, p.lat);
    b.mapPos1.lon = std::min(b.mapPos1.lon, p.lon);
    b.mapPos2.lat = std::max(b.mapPos2.lat, p.lat);
    b.mapPos2.lon = std::max(b.mapPos2.lon, p.lon);
  }
  return b;
}
