#pragma once
// Label placement for resource elements: when units crowd, their label boxes move out to the
// window's four edges and are pushed apart along each edge, so that no box covers another and
// a connection line leads from each box back to its unit.
//
// Runs inside every full redraw (TBravikMap::UpdateAlternatePositions), before the layers draw.
// It only writes each element's AlternateDisplayPosition and connection-line anchor; box sizes
// are the DisplayBorder of the previous frame. Created and freed per run, nothing cached.
// All positions in window pixels (y downward); W x H is the map control's size.
#include "BravikMap.Types.h"

#include <QList>
#include <QPoint>

#include <functional>

class TBravikMap;
class TBravikMapElement;

// One box along an edge: start (left edge for north/south, top edge for east/west), extent
// along the edge and the movement asked for in the current pass.
struct TLinearAnnealingElement {
  int Position = 0;
  int Size = 0;
  int MoveDirection = 0;
};
using TLinearAnnealing = QList<TLinearAnnealingElement>;

// One-dimensional relaxation of boxes sorted by Position: neighbours closer than AbstandMin are
// pushed apart by Weight of the requested movement per pass, box starts clamped to
// MinValue ... MaxValue, at most DurchgangMax passes. True when no pair is too close at the end.
bool LinearAnneal(TLinearAnnealing &items, int MinValue, int MaxValue, double Weight,
                  int AbstandMin, int DurchgangMax);

// An ordered list of elements (not owned) with an optional comparison for Sort.
class TListBravikMapElementA : public QList<TBravikMapElement *> {
public:
  using Compare = std::function<int(TBravikMapElement *, TBravikMapElement *)>;
  TListBravikMapElementA() = default;
  explicit TListBravikMapElementA(Compare c) : fnCompare(std::move(c)) {}
  // Ascending by the comparison; nothing without one.
  void Sort();

private:
  Compare fnCompare;
};

// -1, 0 or 1 by the x (y) of the elements' window positions.
int CompareByDisplayX(TBravikMapElement *a, TBravikMapElement *b);
int CompareByDisplayY(TBravikMapElement *a, TBravikMapElement *b);

class TVIVidaAutomation {
public:
  // Does not take ownership of the map.
  explicit TVIVidaAutomation(TBravikMap *AOwner);

  // The whole placement; every error is swallowed (positions set until then stay).
  void CalculateLabelPositions();

  // Which edge list a window point belongs to: ancNorth, ancEast, ancSouth or ancWest.
  TAnchor ClassifySide(const QPoint &p) const;

  TBravikMap *map;
  TListBravikMapElementA lstElementeAlle;
  TListBravikMapElementA lstElementeNorth, lstElementeSouth, lstElementeEast, lstElementeWest;

  static int GetElementsMaximumHeight(const TListBravikMapElementA &lst, int AdditiveBias);
  static int GetElementsMaximumWidth(const TListBravikMapElementA &lst, int AdditiveBias);
  static int GetElementsSumHeight(const TListBravikMapElementA &lst);
  static int GetElementsSumWidth(const TListBravikMapElementA &lst);
  static void CalcInitalAlignmentX(const TListBravikMapElementA &lst, int PosY,
                                   int PosChangeOrientation, int OffsetX, TAnchor Anchor);
  static void CalcInitalAlignmentY(const TListBravikMapElementA &lst, int PosX,
                                   int PosChangeOrientation, int OffsetY, TAnchor Anchor);
  static bool AnnealX(const TListBravikMapElementA &lst, int MinValue, int MaxValue, double Weight,
                      int AbstandMin, int DurchgangMax);
  static bool AnnealY(const TListBravikMapElementA &lst, int MinValue, int MaxValue, double Weight,
                      int AbstandMin, int DurchgangMax);

private:
  bool HasAutomationLayer() const;
  void CollectElements();
};
