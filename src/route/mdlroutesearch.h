#pragma once
// The route search over a loaded road network (Boost.Graph A*, travel time as cost, the
// great-circle distance at the network's top speed as heuristic).
//
// Station and target are each taken to the nearest point of a drivable road within
// "Fangradius" metres; the search starts and ends at those points, so a long road between two
// junctions is entered where the station lies, not at its far end.
//
// Closures: every road piece (segment between two consecutive way nodes) that passes within
// "Sperrradius" metres of a closure's position is shut in both directions by a full closure and
// slowed by the factor of a partial closure or obstruction; the strongest closure on a piece
// counts. On the piece where the station or the target meets the road only the stretch that is
// driven counts (a closure between the target and one junction leaves the way from the other
// junction open), and a full closure that reaches the target's (or station's) road point itself
// is left out there: the crew must get to the place anyway, the route leads up to it.
//
// One object serves one thread at a time: FindRoute adds two temporary vertices' edges to the
// graph and removes them again.
#include <QList>
#include <memory>

#include "mdlroute.h"
#include "mdlroutegraph.h"

class TRouteSearch {
public:
  TRouteSearch(TRouteGraph graph, const TRouteSettings &settings);
  ~TRouteSearch();
  TRouteSearch(const TRouteSearch &) = delete;
  TRouteSearch &operator=(const TRouteSearch &) = delete;

  // The fastest way from 'von' to 'nach' around the closures, or no route with the reason.
  TRoute FindRoute(const TMapPosition &von, const TMapPosition &nach, const QList<TRouteSperrung> &sperrungen);

  std::size_t KnotenAnzahl() const;
  std::size_t AbschnittAnzahl() const;
  // The box around all nodes of the network.
  TMapPositionBox Ausdehnung() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> d;
};
