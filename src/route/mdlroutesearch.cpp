#include "mdlroutesearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/property_map/function_property_map.hpp>

namespace {

struct TEdgeProp {
  std::uint32_t id; // 2 * segment (forward), 2 * segment + 1 (backward), or a temporary edge
};
using TGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, TEdgeProp>;
using TVertex = TGraph::vertex_descriptor;
using TEdge = TGraph::edge_descriptor;

constexpr double kInf = std::numeric_limits<double>::max();
constexpr double kMetresPerDegree = 111319.49079327357; // 6378137 * pi / 180, as GetDistance
constexpr double kCellLat = 0.0025;                     // grid cell of the road index, ~280 m
constexpr double kCellLon = 0.004;

struct TFound {};

// Where a position meets the road network.
struct TSnap {
  std::uint32_t seg = 0;
  double t = 0;       // 0 at the segment's von node, 1 at its nach node
  double dist = kInf; // metres from the position
  TMapPosition point;
};

} // namespace

struct TRouteSearch::TImpl {
  TImpl(TRouteGraph graph, const TRouteSettings &settings)
      : g(std::move(graph)), s(settings), G(g.Knoten.size() + 2) {}

  TRouteGraph g;
  TRouteSettings s;
  TGraph G; // the network's vertices plus S and T, the station's and the target's road points
  TVertex S = 0, T = 0;
  std::uint32_t firstTemp = 0;
  std::vector<double> weights;        // seconds per edge id
  std::vector<double> tempLength;     // metres of the temporary edges
  std::vector<TVertex> tempSource;    // source vertex of the temporary edges
  std::vector<double> lat, lon;       // per vertex, S and T set per query
  // The heuristic's plane: y = lat, x = lon * cos(highest latitude of the network), in metres.
  // Its scale is nowhere larger than the sphere's, so straight lines in it are never longer
  // than any road between the same points: the heuristic stays a lower bound, without trigonometry.
  std::vector<double> px, py;
  double kx = 1;
  double vmax = 1;                    // m/s, for the heuristic
  TMapPositionBox box;
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells;

  static std::int64_t CellKey(std::int64_t iy, std::int64_t ix) { return (iy << 32) ^ (ix & 0xFFFFFFFFll); }

  double SegmentSeconds(const TRouteSegment &seg) const {
    int kmh = seg.maxspeed ? seg.maxspeed : s.Tempo[seg.klasse];
    kmh = std::max(1, std::min(kmh, s.TempoMaximal));
    return double(seg.laenge) / (kmh / 3.6);
  }

  void Build() {
    const std::size_t n = g.Knoten.size();
    const std::size_t m = g.Abschnitte.size();
    S = TVertex(n);
    T = TVertex(n + 1);
    firstTemp = std::uint32_t(2 * m);
    weights.assign(2 * m + 5, kInf);
    lat.resize(n + 2);
    lon.resize(n + 2);
    box.mapPos1 = TMapPosition(90, 180);
    box.mapPos2 = TMapPosition(-90, -180);
    for (std::size_t i = 0; i < n; ++i) {
      lat[i] = g.Knoten[i].lat();
      lon[i] = g.Knoten[i].lon();
      box.mapPos1.lat = std::min(box.mapPos1.lat, lat[i]);
      box.mapPos1.lon = std::min(box.mapPos1.lon, lon[i]);
      box.mapPos2.lat = std::max(box.mapPos2.lat, lat[i]);
      box.mapPos2.lon = std::max(box.mapPos2.lon, lon[i]);
    }
    const double maxAbsLat = std::max(std::abs(box.mapPos1.lat), std::abs(box.mapPos2.lat));
    kx = std::cos(std::min(89.0, maxAbsLat) * BravikMapMath::DegToRad) * kMetresPerDegree;
    px.resize(n + 2);
    py.resize(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
      px[i] = lon[i] * kx;
      py[i] = lat[i] * kMetresPerDegree;
    }
    double topKmh = 1;
    for (std::size_t i = 0; i < m; ++i) {
      const TRouteSegment &seg = g.Abschnitte[i];
      const double sec = SegmentSeconds(seg);
      if (seg.laenge > 0)
        topKmh = std::max(topKmh, seg.laenge / sec * 3.6);
      if (seg.richtung & rdVorwaerts) {
        boost::add_edge(seg.von, seg.nach, TEdgeProp{std::uint32_t(2 * i)}, G);
        weights[2 * i] = sec;
      }
      if (seg.richtung & rdRueckwaerts) {
        boost::add_edge(seg.nach, seg.von, TEdgeProp{std::uint32_t(2 * i + 1)}, G);
        weights[2 * i + 1] = sec;
      }
      IndexSegment(std::uint32_t(i));
    }
    vmax = topKmh / 3.6;
  }

  void IndexSegment(std::uint32_t i) {
    const TRouteSegment &seg = g.Abschnitte[i];
    const auto y1 = std::int64_t(std::floor(std::min(lat[seg.von], lat[seg.nach]) / kCellLat));
    const auto y2 = std::int64_t(std::floor(std::max(lat[seg.von], lat[seg.nach]) / kCellLat));
    const auto x1 = std::int64_t(std::floor(std::min(lon[seg.von], lon[seg.nach]) / kCellLon));
    const auto x2 = std::int64_t(std::floor(std::max(lon[seg.von], lon[seg.nach]) / kCellLon));
    for (auto y = y1; y <= y2; ++y)
      for (auto x = x1; x <= x2; ++x)
        cells[CellKey(y, x)].push_back(i);
  }

  // Distance from p to the segment in metres, with the nearest point, in a local plane.
  TSnap Project(const TMapPosition &p, std::uint32_t i) const {
    const TRouteSegment &seg = g.Abschnitte[i];
    const double k = std::cos(p.lat * BravikMapMath::DegToRad);
    const double ax = (lon[seg.von] - p.lon) * k * kMetresPerDegree, ay = (lat[seg.von] - p.lat) * kMetresPerDegree;
    const double bx = (lon[seg.nach] - p.lon) * k * kMetresPerDegree, by = (lat[seg.nach] - p.lat) * kMetresPerDegree;
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? -(ax * dx + ay * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    TSnap r;
    r.seg = i;
    r.t = t;
    r.dist = std::hypot(ax + t * dx, ay + t * dy);
    r.point = TMapPosition(lat[seg.von] + t * (lat[seg.nach] - lat[seg.von]), lon[seg.von] + t * (lon[seg.nach] - lon[seg.von]));
    return r;
  }

  // Every segment within radius metres of p (fn gets each snap; a segment may come twice).
  template <typename Fn> void ForEachNear(const TMapPosition &p, double radius, Fn fn) const {
    const double dLat = radius / kMetresPerDegree;
    const double dLon = radius / (kMetresPerDegree * std::max(0.01, std::cos(p.lat * BravikMapMath::DegToRad)));
    const auto y1 = std::int64_t(std::floor((p.lat - dLat) / kCellLat)), y2 = std::int64_t(std::floor((p.lat + dLat) / kCellLat));
    const auto x1 = std::int64_t(std::floor((p.lon - dLon) / kCellLon)), x2 = std::int64_t(std::floor((p.lon + dLon) / kCellLon));
    if ((y2 - y1 + 1) * (x2 - x1 + 1) > 1000000) // a radius no setting should give; never hang on it
      return;
    for (auto y = y1; y <= y2; ++y)
      for (auto x = x1; x <= x2; ++x) {
        const auto it = cells.find(CellKey(y, x));
        if (it == cells.end())
          continue;
        for (std::uint32_t i : it->second) {
          const TSnap sn = Project(p, i);
          if (sn.dist <= radius)
            fn(sn);
        }
      }
  }

  TSnap Nearest(const TMapPosition &p) const {
    TSnap best;
    ForEachNear(p, s.Fangradius, [&](const TSnap &sn) {
      if (sn.dist < best.dist || (sn.dist == best.dist && sn.seg < best.seg))
        best = sn;
    });
    return best;
  }

  bool Inside(const TMapPosition &p) const {
    return p.lat >= box.mapPos1.lat && p.lat <= box.mapPos2.lat && p.lon >= box.mapPos1.lon && p.lon <= box.mapPos2.lon;
  }

  double Heuristic(TVertex v) const {
    // Slightly below the bound: segment lengths are stored as float.
    return std::hypot(px[v] - px[T], py[v] - py[T]) / vmax * 0.999;
  }

  QString NoRoad(const TMapPosition &p, const QString &what) const {
    if (!Inside(p))
      return QStringLiteral("%1 (%2) liegt außerhalb des Kartenauszugs.").arg(what, p.toString());
    return QStringLiteral("Im Umkreis von %1 m um %2 (%3) liegt keine befahrbare Straße.")
        .arg(s.Fangradius)
        .arg(what.at(0).toLower() + what.mid(1), p.toString());
  }
};

TRouteSearch::TRouteSearch(TRouteGraph graph, const TRouteSettings &settings)
    : d(std::make_unique<TImpl>(std::move(graph), settings)) {
  d->Build();
}

TRouteSearch::~TRouteSearch() = default;

std::size_t TRouteSearch::KnotenAnzahl() const { return d->g.Knoten.size(); }
std::size_t TRouteSearch::AbschnittAnzahl() const { return d->g.Abschnitte.size(); }
TMapPositionBox TRouteSearch::Ausdehnung() const { return d->box; }

TRoute TRouteSearch::FindRoute(const TMapPosition &von, const TMapPosition &nach, const QList<TRouteSperrung> &sperrungen) {
  TImpl &x = *d;
  TRoute r;
  if (!von.Valid() || !nach.Valid()) {
    r.Meldung = !von.Valid() ? QStringLiteral("Der Standort der Wache ist nicht eingestellt oder ungültig.")
                             : QStringLiteral("Das Ziel hat keine gültige Position.");
    return r;
  }
  const TSnap a = x.Nearest(von);
  if (a.dist == kInf) {
    r.Meldung = x.NoRoad(von, QStringLiteral("Der Standort der Wache"));
    return r;
  }
  const TSnap b = x.Nearest(nach);
  if (b.dist == kInf) {
    r.Meldung = x.NoRoad(nach, QStringLiteral("Das Ziel"));
    return r;
  }

  // Closures change the weights of this query only, and the temporary edges are this query's
  // alone: the guard puts both back whatever happens.
  const TRouteSegment &sa = x.g.Abschnitte[a.seg];
  const TRouteSegment &sb = x.g.Abschnitte[b.seg];
  std::vector<std::pair<std::uint32_t, double>> changed;
  struct TCleanup {
    TImpl &x;
    std::vector<std::pair<std::uint32_t, double>> &changed;
    TVertex pa, pb;
    ~TCleanup() {
      boost::clear_out_edges(x.S, x.G);
      boost::remove_edge(pa, x.T, x.G);
      boost::remove_edge(pb, x.T, x.G);
      for (const auto &[id, w] : changed)
        x.weights[id] = w;
    }
  } cleanup{x, changed, sb.von, sb.nach};

  // Each closure covers the stretch of a road piece that lies within the radius of its position.
  struct THit {
    std::uint32_t seg;
    double lo, hi, f;
  };
  std::vector<THit> hits;
  for (const TRouteSperrung &sp : sperrungen) {
    if (!sp.Position.Valid())
      continue;
    const double f = sp.Art == TRouteSperrungArt::rsVoll   ? kInf
                     : sp.Art == TRouteSperrungArt::rsTeil ? std::max(1.0, x.s.FaktorTeilsperrung / 100.0)
                                                           : std::max(1.0, x.s.FaktorBehinderung / 100.0);
    const double radius = x.s.Sperrradius;
    x.ForEachNear(sp.Position, radius, [&](const TSnap &sn) {
      const double len = std::max(0.001, double(x.g.Abschnitte[sn.seg].laenge));
      const double half = std::sqrt(std::max(0.0, radius * radius - sn.dist * sn.dist)) / len;
      hits.push_back({sn.seg, sn.t - half, sn.t + half, f});
    });
  }
  std::unordered_map<std::uint32_t, double> factor; // segment -> strongest factor (kInf = shut)
  for (const THit &hit : hits) {
    double &cur = factor[hit.seg];
    cur = std::max(cur, hit.f);
  }
  for (const auto &[seg, f] : factor)
    for (std::uint32_t id : {2 * seg, 2 * seg + 1}) {
      const double w = x.weights[id];
      if (w == kInf)
        continue;
      changed.emplace_back(id, w);
      x.weights[id] = f == kInf ? kInf : w * f;
    }
  // The factor on the stretch t0..t1 of the road piece where station or target meets it. A
  // full closure that reaches that very point is left out: the crew must get there anyway.
  auto legFactor = [&](std::uint32_t seg, double t0, double t1, double tPoint) {
    double f = 1.0;
    for (const THit &hit : hits)
      if (hit.seg == seg && hit.hi >= t0 && hit.lo <= t1 && !(hit.f == kInf && hit.lo <= tPoint && tPoint <= hit.hi))
        f = std::max(f, hit.f);
    return f;
  };

  // Temporary edges from the station's road point and to the target's road point.
  x.tempLength.clear();
  x.tempSource.clear();
  auto addTemp = [&](TVertex from, TVertex to, std::uint32_t seg, double t0, double t1, double tPoint) {
    const TRouteSegment &sg = x.g.Abschnitte[seg];
    const double f = legFactor(seg, t0, t1, tPoint);
    if (f == kInf)
      return;
    const std::uint32_t id = x.firstTemp + std::uint32_t(x.tempLength.size());
    x.weights[id] = x.SegmentSeconds(sg) * (t1 - t0) * f;
    x.tempLength.push_back(sg.laenge * (t1 - t0));
    x.tempSource.push_back(from);
    boost::add_edge(from, to, TEdgeProp{id}, x.G);
  };

  if (sa.richtung & rdVorwaerts)
    addTemp(x.S, sa.nach, a.seg, a.t, 1, a.t);
  if (sa.richtung & rdRueckwaerts)
    addTemp(x.S, sa.von, a.seg, 0, a.t, a.t);
  if (sb.richtung & rdVorwaerts)
    addTemp(sb.von, x.T, b.seg, 0, b.t, b.t);
  if (sb.richtung & rdRueckwaerts)
    addTemp(sb.nach, x.T, b.seg, b.t, 1, b.t);
  if (a.seg == b.seg) { // both on one road piece: straight along it when its direction allows
    if ((sa.richtung & rdVorwaerts) && b.t >= a.t)
      addTemp(x.S, x.T, a.seg, a.t, b.t, b.t);
    else if ((sa.richtung & rdRueckwaerts) && b.t <= a.t)
      addTemp(x.S, x.T, a.seg, b.t, a.t, b.t);
  }
  x.lat[x.S] = a.point.lat;
  x.lon[x.S] = a.point.lon;
  x.lat[x.T] = b.point.lat;
  x.lon[x.T] = b.point.lon;
  x.px[x.T] = b.point.lon * x.kx;
  x.py[x.T] = b.point.lat * kMetresPerDegree;
  x.px[x.S] = a.point.lon * x.kx;
  x.py[x.S] = a.point.lat * kMetresPerDegree;

  const std::size_t nv = boost::num_vertices(x.G);
  std::vector<double> dist(nv), cost(nv);
  std::vector<boost::default_color_type> color(nv);
  std::vector<std::uint32_t> predEdge(nv, std::numeric_limits<std::uint32_t>::max());
  const auto index = boost::get(boost::vertex_index, x.G);
  auto weightMap = boost::make_function_property_map<TEdge, double>(
      [&x](const TEdge &e) { return x.weights[x.G[e].id]; });

  struct TVisitor : boost::default_astar_visitor {
    TVertex goal;
    std::vector<std::uint32_t> *pred;
    void examine_vertex(TVertex u, const TGraph &) const {
      if (u == goal)
        throw TFound{};
    }
    void edge_relaxed(const TEdge &e, const TGraph &g) const { (*pred)[boost::target(e, g)] = g[e].id; }
  } vis;
  vis.goal = x.T;
  vis.pred = &predEdge;

  struct THeuristic : boost::astar_heuristic<TGraph, double> {
    const TImpl *x;
    double operator()(TVertex v) const { return x->Heuristic(v); }
  } h;
  h.x = &x;

  bool found = false;
  try {
    boost::astar_search(x.G, x.S, h,
                        boost::weight_map(weightMap)
                            .visitor(vis)
                            .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                            .rank_map(boost::make_iterator_property_map(cost.begin(), index))
                            .color_map(boost::make_iterator_property_map(color.begin(), index))
                            .distance_inf(kInf));
  } catch (const TFound &) {
    found = true;
  }
  if (!found || dist[x.T] >= kInf) {
    r.Meldung = QStringLiteral("Das Ziel (%1) ist von der Wache aus nicht erreichbar.").arg(nach.toString());
    return r;
  }

  // Back from the target along the edges that reached each vertex.
  QList<TMapPosition> back;
  // A road point on a junction would come twice.
  auto addPoint = [&back](const TMapPosition &p) {
    if (back.isEmpty() || std::abs(back.last().lat - p.lat) > 1e-9 || std::abs(back.last().lon - p.lon) > 1e-9)
      back << p;
  };
  addPoint(b.point);
  double metres = 0;
  TVertex v = x.T;
  while (v != x.S) {
    const std::uint32_t id = predEdge[v];
    TVertex from;
    if (id >= x.firstTemp) {
      metres += x.tempLength[id - x.firstTemp];
      from = x.tempSource[id - x.firstTemp];
    } else {
      const TRouteSegment &seg = x.g.Abschnitte[id / 2];
      metres += seg.laenge;
      from = (id % 2 == 0) ? seg.von : seg.nach;
    }
    v = from;
    if (v != x.S)
      addPoint(TMapPosition(x.lat[v], x.lon[v]));
  }
  addPoint(a.point);
  std::reverse(back.begin(), back.end());
  r.Gefunden = true;
  r.Punkte = back;
  r.Distanz = metres;
  r.Dauer = dist[x.T];
  return r;
}
