#pragma once
// A small street network written as an OSM XML file, laid out in metres around 50 N 8 E:
//
//   C(0,500) ------ primary, maxspeed 80 ------ D(1000,500)
//      |  residential                                |  residential
//   A(0,0) ---------- M(500,0) ------------------ B(1000,0)    the "direct" street (tags vary)
//
//        E(200,-300) -------- F(800,-300)   an island, connected to nothing
//
// At the default speeds the direct street (residential, 30 km/h) takes 120 s for 1000 m; the
// way round over C and D takes 60 + 45 + 60 = 165 s for 2000 m.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cmath>
#include <map>
#include <vector>

#include "BravikMap.MapMath.h"
#include "TestUtil.h"
#include "mdlroute.h"

namespace routetest {

inline constexpr double kMetresPerDegree = 111319.49079327357;

// The position x metres east and y metres north of 50 N 8 E.
inline TMapPosition At(double x, double y) {
  return TMapPosition(50.0 + y / kMetresPerDegree,
                      8.0 + x / (kMetresPerDegree * std::cos(50.0 * BravikMapMath::DegToRad)));
}

enum Node { A = 1, M, B, C, D, E, F };

struct Way {
  std::vector<int> nodes;
  QString tags; // "key=value;key=value"
};

inline QByteArray OsmXml(const std::vector<Way> &ways) {
  const std::map<int, std::pair<double, double>> nodes = {
      {A, {0, 0}}, {M, {500, 0}}, {B, {1000, 0}}, {C, {0, 500}}, {D, {1000, 500}}, {E, {200, -300}}, {F, {800, -300}}};
  QByteArray x = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='test'>\n";
  for (const auto &[id, xy] : nodes) {
    const TMapPosition p = At(xy.first, xy.second);
    x += QStringLiteral("  <node id='%1' version='1' lat='%2' lon='%3'/>\n")
             .arg(id)
             .arg(p.lat, 0, 'f', 7)
             .arg(p.lon, 0, 'f', 7)
             .toUtf8();
  }
  int wayId = 100;
  for (const Way &w : ways) {
    x += QStringLiteral("  <way id='%1' version='1'>\n").arg(wayId++).toUtf8();
    for (int n : w.nodes)
      x += QStringLiteral("    <nd ref='%1'/>\n").arg(n).toUtf8();
    for (const QString &kv : w.tags.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const int eq = kv.indexOf(QLatin1Char('='));
      x += QStringLiteral("    <tag k='%1' v='%2'/>\n").arg(kv.left(eq), kv.mid(eq + 1)).toUtf8();
    }
    x += "  </way>\n";
  }
  x += "</osm>\n";
  return x;
}

// The ladder with the direct street tagged as given (nodes A, M, B, or B, M, A when reversed).
inline std::vector<Way> Ladder(const QString &directTags = QStringLiteral("highway=residential"),
                               bool reversed = false) {
  return {
      {reversed ? std::vector<int>{B, M, A} : std::vector<int>{A, M, B}, directTags},
      {{A, C}, QStringLiteral("highway=residential")},
      {{C, D}, QStringLiteral("highway=primary;maxspeed=80")},
      {{D, B}, QStringLiteral("highway=residential")},
      {{E, F}, QStringLiteral("highway=residential")},
  };
}

// Settings of the tests: factors that slow the direct street without sending the route round.
inline TRouteSettings Settings(const QString &karte = QString()) {
  TRouteSettings s;
  s.Aktiv = true;
  s.Karte = karte;
  s.Wache = At(0, -10);
  s.Fangradius = 100;
  s.FaktorTeilsperrung = 125;
  s.FaktorBehinderung = 110;
  return s;
}

// True when some point of the route lies within 'metres' of p.
inline bool Passes(const TRoute &r, const TMapPosition &p, double metres = 5) {
  for (const TMapPosition &q : r.Punkte)
    if (q.DistanceTo(p) <= metres)
      return true;
  return false;
}

} // namespace routetest
