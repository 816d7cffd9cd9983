#pragma once
// The route from the station to a deployment's target as the display uses it: the settings of
// section [Route], road closures in force, the result value and its German texts.
//
// Glossary: Wache = the station, where every route starts; Ziel = the deployment's target;
// Sperrung = a road closure (a row of table EREIGNISSE in force now, with a position).
// Distances are metres, durations seconds, speeds km/h, positions WGS 84 degrees (TMapPosition).
//
// Everything here is a plain value or a stateless function and may be used from any thread.
#include <QList>
#include <QMetaType>
#include <QString>

#include "BravikMap.MapMath.h"

class TMonitorSettings;

// Road classes of the graph; a "_link" ramp has the class of its road. rcSonstige are ways that
// only emergency vehicles may use (pedestrian zones, tracks and the like signed for them).
enum TRouteStrassenklasse : quint8 {
  rcAutobahn,
  rcSchnellstrasse,
  rcHauptstrasse,
  rcLandstrasse,
  rcKreisstrasse,
  rcNebenstrasse,
  rcWohnstrasse,
  rcSpielstrasse,
  rcZufahrt,
  rcSonstige,
  rcAnzahl // number of classes, not a class
};

// How a closure acts on the roads it touches.
enum class TRouteSperrungArt { rsVoll, rsTeil, rsBehinderung };

// One closure in force: where it is and what it does. Built from an EREIGNISSE row with
// RouteSperrungArt(BEZEICHNUNG), koordy as lat and koordx as lon.
struct TRouteSperrung {
  TMapPosition Position;
  TRouteSperrungArt Art = TRouteSperrungArt::rsVoll;
};

// The closure kind by BEZEICHNUNG, with the same words as the closure layer's pictures:
// "Teilsperrung" slows, "Behinderungen" slows less, every other text closes the road.
TRouteSperrungArt RouteSperrungArt(const QString &bezeichnung);

// Section [Route] of "monitor.ini", read once at start.
struct TRouteSettings {
  bool Aktiv = false;
  // The extract: absolute path (the setting "Karte" is taken relative to the installation folder).
  QString Karte;
  TMapPosition Wache{-200.0, -200.0};
  // Class speeds, km/h, indexed by TRouteStrassenklasse; used where a road has no maxspeed.
  int Tempo[rcAnzahl] = {80, 70, 60, 60, 50, 40, 30, 10, 15, 10};
  // No road is taken faster than this (a heavy fire engine's top speed), km/h.
  int TempoMaximal = 80;
  // A closure acts on every road piece that passes within this many metres of its position.
  int Sperrradius = 30;
  // Target and station are taken to the nearest drivable road within this many metres.
  int Fangradius = 300;
  // Driving time on roads under a partial closure / an obstruction, percent of the normal time.
  int FaktorTeilsperrung = 200;
  int FaktorBehinderung = 150;

  // Reads the section; installDir is the installation folder with a trailing "/". Unreadable
  // numbers keep their defaults; Breite/Laenge take "." or "," as decimal separator.
  static TRouteSettings FromIni(TMonitorSettings &ini, const QString &installDir);
};

// A route, or the reason why there is none. Copyable value, handed between threads.
struct TRoute {
  bool Gefunden = false;
  // The way along the roads, from the road point nearest the station to the one nearest the
  // target; at least two points when found.
  QList<TMapPosition> Punkte;
  double Distanz = 0.0; // metres along the roads
  double Dauer = 0.0;   // seconds, closures included
  // Why there is no route, a German sentence for the log; empty when found.
  QString Meldung;
};

// "4,3 km" from 1 km on (one decimal), below that metres rounded to 10: "850 m".
QString RouteDistanzText(double metres);
// Whole minutes rounded up, at least "1 min": "7 min".
QString RouteZeitText(double seconds);

// Page placeholders of the route; replaced by the texts above, by nothing without a route.
inline constexpr const char *RoutePlatzhalterDistanz = "{ROUTE_DISTANZ}";
inline constexpr const char *RoutePlatzhalterZeit = "{ROUTE_ZEIT}";
// Replaces every occurrence of both placeholders (case-sensitive); route may be null (no route).
QString ReplaceRoutePlaceholders(const QString &text, const TRoute *route);

// The largest zoom (at most zoomMax) at which the box fits into a window of the given size
// with a margin of 'margin' pixels on each side; for showing station and target together.
int RouteZoomToFit(const TMapPositionBox &box, int width, int height, int zoomMax, int margin = 40);
// The box around the route's points (empty box when there are none).
TMapPositionBox RouteBounds(const TRoute &route);

Q_DECLARE_METATYPE(TRoute)
