#pragma once
// Label placement for resource elements: when units crowd, their label boxes move out to the
// window's four edges and are pushed apart along each edge, so that no box covers another and
// a connection line leads from each box back to its unit.
//
// Runs inside every full redraw (TBravikMap::UpdateAlternatePositions), before the layers draw,
// on the layer list and the view of that frame; it knows nothing of the map control.
// It only writes each element's AlternateDisplayPosition and connection-line anchor; box sizes
// are the DisplayBorder of the previous frame. Created and freed per run, nothing cached.
// All positions in window pixels (y downward); W x H is the view's size.
#include "BravikMap.DrawContext.h"
#include "BravikMap.Types.h"

#include <QList>
#include <QPoint>

#include <functional>

class TBravikMapElement;
class TBravikMapLayer;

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


class TVIVidaAutomation {
public:
  // The layers (not owned; index 0 on top) and the view of the frame being drawn.
  TVIVidaAutomation(const QList<TBravikMapLayer *> &Layers, const TBravikMapView &View);

  // The whole placement; every error is swallowed (positions set until then stay).
  void CalculateLabelPositions();

  // Which edge list a window point belongs to: ancNorth, ancEast, ancSouth or ancWest.
  TAnchor ClassifySide(const QPoint &p) const;

  QList<TBravikMapLayer *> arrLayer;
  TBravikMapView oView;
  TListBravikMapElementA lstElementeAlle;
  TListBravikMapElementA lstElementeNorth, lstElementeSouth, lstElementeEast, lstElementeWest;

  // Window point of an element's first coordinate in this view.
  QPoint WindowPos(TBravikMapElement *e) const;

  static int GetElementsMaximumHeight(const TListBravikMapElementA &lst, int AdditiveBias);
  static int GetElementsMaximumWidth(const TListBravikMapElementA &lst, int AdditiveBias);
  static int GetElementsSumHeight(const TListBravikMapElementA &lst);
  static int GetElementsSumWidth(const TListBravikMapElementA &lst);
  void CalcInitalAlignmentX(const TListBravikMapElementA &lst, int PosY,
                            int PosChangeOrientation, int OffsetX, TAnchor Anchor) const;
  void CalcInitalAlignmentY(const TListBravikMapElementA &lst, int PosX,
                            int PosChangeOrientation, int OffsetY, TAnchor Anchor) const;
  bool AnnealX(const TListBravikMapElementA &lst, int MinValue, int MaxValue, double Weight,
               int AbstandMin, int DurchgangMax) const;
  bool AnnealY(const TListBravikMapElementA &lst, int MinValue, int MaxValue, double Weight,
               int AbstandMin, int DurchgangMax) const;

private:
  bool HasAutomationLayer() const;
  void CollectElements();
};
