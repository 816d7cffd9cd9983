/*
 * Moves the label boxes of resource elements out to the window edges and spreads them along each
 * edge. CalculateLabelPositions collects in-view resource elements from layers with connection
 * lines and splits them by edge with ClassifySide. It drops those already inside their edge's
 * band, then sorts each list along its edge. It next sets each box on a line just inside the edge
 * (CalcInitalAlignmentX/Y) and finally spreads the boxes with LinearAnneal through
 * AnnealX/AnnealY. The shared state is each element's alternate display position: alignment writes
 * both coordinates, then annealing overwrites the one along the edge, so alignment must run first.
 */
#include "BravikMap.Automation.h"

#include "BravikMap.Einsatzmittel.h"
#include "BravikSys.Rounding.h"

#include <algorithm>

using BravikSys::RoundToInt;

namespace {

// Marks every pair of neighbours that stand closer than AbstandMin and asks both to move apart.
bool UpdateMoveDirections(TLinearAnnealing &items, int AbstandMin) {
  // Requests are rebuilt from scratch on each check, so movements from earlier passes never add
  // up.
  for (TLinearAnnealingElement &e : items)
    e.MoveDirection = 0;
  bool tooClose = false;
  for (qsizetype i = 0; i + 1 < items.size(); ++i) {
    // How far box i reaches past the start of the next one. For example, Position 100 and Size 40
    // against a neighbour at 135 gives 5; 64-bit arithmetic keeps the sum from overflowing.
    const long long overlap =
        (long long)items[i].Position + items[i].Size - items[i + 1].Position;
    // The gap is -overlap, so a gap of exactly AbstandMin still counts as too close.
    if (overlap >= -(long long)AbstandMin) {
      // Each box of the pair takes half the shortfall, at least 1. With overlap 5 and AbstandMin
      // 10, d = 15/2 = 7, so box i asks for -7 and box i+1 for +7. An inner box collects requests
      // from both neighbours, and these can partly cancel.
      const int d = std::max(1, int((overlap + AbstandMin) / 2));
      items[i].MoveDirection -= d;
      items[i + 1].MoveDirection += d;
      tooClose = true;
    }
  }
  return tooClose;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

bool LinearAnneal(TLinearAnnealing &items, int MinValue, int MaxValue, double Weight,
                  int AbstandMin, int DurchgangMax) {
  // Already far enough apart: positions stay untouched and the call succeeds.
  if (!UpdateMoveDirections(items, AbstandMin))
    return true;
  bool tooClose = true;
  // Stops after the first pass that leaves no pair too close, or after DurchgangMax passes.
  for (int pass = 0; pass < DurchgangMax && tooClose; ++pass) {
    for (TLinearAnnealingElement &e : items) {
      // Moves only a share of the request, e.g. Weight 0.75 and a request of -7 give -5.25,
      // rounded to a whole pixel.
      e.Position += RoundToInt(Weight * e.MoveDirection);
      // Clamping can hold a pair together at either end, so the loop may run out of passes without
      // success.
      if (e.Position < MinValue)
        e.Position = MinValue;
      else if (e.Position > MaxValue)
        e.Position = MaxValue;
    }
    tooClose = UpdateMoveDirections(items, AbstandMin);
  }
  // With DurchgangMax <= 0 no pass runs, and the result is false.
  return !tooClose;
}

void TListBravikMapElementA::Sort() {
  if (!fnCompare)
    return;
  // fnCompare returns a sign, so < 0 means a comes first; stable_sort keeps the collection order
  // for equal keys.
  std::stable_sort(begin(), end(), [this](TBravikMapElement *a, TBravikMapElement *b) {
    return fnCompare(a, b) < 0;
  });
}

TVIVidaAutomation::TVIVidaAutomation(const QList<TBravikMapLayer *> &Layers,
                                     const TBravikMapView &View)
    : arrLayer(Layers), oView(View) {
  // By the x (north, south) or y (east, west) of the elements' window positions.
  const auto byX = [this](TBravikMapElement *a, TBravikMapElement *b) {
    return Sign(WindowPos(a).x() - WindowPos(b).x());
  };
  const auto byY = [this](TBravikMapElement *a, TBravikMapElement *b) {
    return Sign(WindowPos(a).y() - WindowPos(b).y());
  };
  lstElementeNorth = TListBravikMapElementA(byX);
  lstElementeSouth = TListBravikMapElementA(byX);
  lstElementeEast = TListBravikMapElementA(byY);
  lstElementeWest = TListBravikMapElementA(byY);
}

QPoint TVIVidaAutomation::WindowPos(TBravikMapElement *e) const {
  return e->GetPositionSingle(oView);
}

// Placement runs only when at least one layer has connection lines enabled.
bool TVIVidaAutomation::HasAutomationLayer() const {
  for (TBravikMapLayer *l : arrLayer)
    if (l->ConnectionLineType() != altDeaktiviert)
      return true;
  return false;
}

void TVIVidaAutomation::CollectElements() {
  lstElementeAlle.clear();
  const QList<TBravikMapLayer *> &layers = arrLayer;
  // Runs from the last layer down to index 0, so elements of the bottom layer are collected first.
  for (qsizetype i = layers.size() - 1; i >= 0; --i) {
    TBravikMapLayer *l = layers.at(i);
    if (l->ConnectionLineType() == altDeaktiviert)
      continue;
    for (TBravikMapElement *e : l->Elemente()) {
      // Every element of an enabled layer is reset to (-1, -1), including those not collected
      // below.
      e->StoreAlternateDisplayPosition(QPoint(-1, -1));
      // Only resource elements whose IsInFoV holds for this view take part.
      auto *em = dynamic_cast<TBravikMapElement_Einsatzmittel *>(e);
      if (em && em->IsInFoV(oView))
        lstElementeAlle.append(e);
    }
  }
}

TAnchor TVIVidaAutomation::ClassifySide(const QPoint &p) const {
  const int W = oView.Size.width(), H = oView.Size.height();
  // Side strip width: a third of W, capped at 450, so W = 900 gives 300 and W = 1800 gives 450.
  const int b = std::min(RoundToInt(W / 3.0), 450);
  // Central column: the lower half goes south and the upper half north; y = H/2 exactly counts as
  // north.
  if (p.x() >= b && p.x() <= W - b)
    return p.y() > H / 2 ? ancSouth : ancNorth;
  const bool west = p.x() < b;
  // In a side strip, lines from the corners to (b, H/2) split north, side and south. With W = 900,
  // H = 600 and b = 300, a west point (150, 100) gives x = 150*600/600 = 150 >= 100, so north; the
  // point (150, 300) gives x = 150, which is neither >= 300 nor 300 >= 450, so west.
  const double x = double((long long)(west ? p.x() : W - p.x()) * H) / (2.0 * b);
  if (x >= p.y())
    return ancNorth;
  if (p.y() >= H - x)
    return ancSouth;
  return west ? ancWest : ancEast;
}

// Tallest box plus the bias, or 0 for an empty list so that an empty edge claims no band. Heights
// 20 and 35 with bias 30 give 65.
int TVIVidaAutomation::GetElementsMaximumHeight(const TListBravikMapElementA &lst,
                                                int AdditiveBias) {
  int m = 0;
  for (TBravikMapElement *e : lst)
    m = std::max(m, e->DisplayBorder().Normalized().Height());
  return m > 0 ? m + AdditiveBias : 0;
}

int TVIVidaAutomation::GetElementsMaximumWidth(const TListBravikMapElementA &lst,
                                               int AdditiveBias) {
  int m = 0;
  for (TBravikMapElement *e : lst)
    m = std::max(m, e->DisplayBorder().Normalized().Width());
  return m > 0 ? m + AdditiveBias : 0;
}

// Total extent of the boxes along an edge, used to work out the free space between them.
int TVIVidaAutomation::GetElementsSumHeight(const TListBravikMapElementA &lst) {
  int s = 0;
  for (TBravikMapElement *e : lst)
    s += e->DisplayBorder().Normalized().Height();
  return s;
}

int TVIVidaAutomation::GetElementsSumWidth(const TListBravikMapElementA &lst) {
  int s = 0;
  for (TBravikMapElement *e : lst)
    s += e->DisplayBorder().Normalized().Width();
  return s;
}

void TVIVidaAutomation::CalcInitalAlignmentX(const TListBravikMapElementA &lst, int PosY,
                                             int PosChangeOrientation, int OffsetX,
                                             TAnchor Anchor) const {
  for (TBravikMapElement *e : lst) {
    const int wx = WindowPos(e).x();
    // Boxes left of PosChangeOrientation move OffsetX further left, the others right. With W = 900
    // and a split at 450, wx = 400 becomes 390.
    const int x = wx < PosChangeOrientation ? wx - OffsetX : wx + OffsetX;
    e->SetAlternateDisplayPosition(QPoint(x, PosY), Anchor, Anchor);
  }
}

void TVIVidaAutomation::CalcInitalAlignmentY(const TListBravikMapElementA &lst, int PosX,
                                             int PosChangeOrientation, int OffsetY,
                                             TAnchor Anchor) const {
  for (TBravikMapElement *e : lst) {
    const int wy = WindowPos(e).y();
    const int y = wy < PosChangeOrientation ? wy - OffsetY : wy + OffsetY;
    e->SetAlternateDisplayPosition(QPoint(PosX, y), Anchor, Anchor);
  }
}

// Relaxes the elements' window x with the box widths as sizes; items keep lst's order, which Sort
// made ascending as LinearAnneal needs.
bool TVIVidaAutomation::AnnealX(const TListBravikMapElementA &lst, int MinValue, int MaxValue,
                                double Weight, int AbstandMin, int DurchgangMax) const {
  TLinearAnnealing items;
  items.reserve(lst.size());
  for (TBravikMapElement *e : lst)
    items.append({WindowPos(e).x(), e->DisplayBorder().Normalized().Width(), 0});
  const bool ok = LinearAnneal(items, MinValue, MaxValue, Weight, AbstandMin, DurchgangMax);
  for (qsizetype i = 0; i < lst.size(); ++i) {
    TBravikMapElement *e = lst.at(i);
    // Only x is replaced; the y set by CalcInitalAlignmentX stays.
    e->StoreAlternateDisplayPosition(QPoint(items[i].Position, e->AlternateDisplayPosition().y()));
  }
  return ok;
}

bool TVIVidaAutomation::AnnealY(const TListBravikMapElementA &lst, int MinValue, int MaxValue,
                                double Weight, int AbstandMin, int DurchgangMax) const {
  TLinearAnnealing items;
  items.reserve(lst.size());
  for (TBravikMapElement *e : lst)
    items.append({WindowPos(e).y(), e->DisplayBorder().Normalized().Height(), 0});
  const bool ok = LinearAnneal(items, MinValue, MaxValue, Weight, AbstandMin, DurchgangMax);
  for (qsizetype i = 0; i < lst.size(); ++i) {
    TBravikMapElement *e = lst.at(i);
    // the stored point is the box's lower left corner
    e->StoreAlternateDisplayPosition(QPoint(e->AlternateDisplayPosition().x(),
                                            items[i].Position + items[i].Size));
  }
  return ok;
}

void TVIVidaAutomation::CalculateLabelPositions() {
  try {
    if (!HasAutomationLayer())
      return;
    // Also resets the stored positions of every element on an enabled layer.
    CollectElements();
    const int W = oView.Size.width(), H = oView.Size.height();

    // The lists are members, so they are emptied to let each run start fresh.
    for (TListBravikMapElementA *l :
         {&lstElementeNorth, &lstElementeSouth, &lstElementeEast, &lstElementeWest})
      l->clear();
    for (TBravikMapElement *e : lstElementeAlle) {
      switch (ClassifySide(WindowPos(e))) {
      case ancNorth: lstElementeNorth.append(e); break;
      case ancSouth: lstElementeSouth.append(e); break;
      case ancEast: lstElementeEast.append(e); break;
      // Every value other than north, south and east lands in the west list.
      default: lstElementeWest.append(e); break;
      }
    }

    // Elements already standing in their edge's label band keep their own place.
    int hN = GetElementsMaximumHeight(lstElementeNorth, 30);
    // First pass: band = tallest box + 30. A tallest north box of 40 gives hN = 70, and north
    // elements at y <= 70 are dropped.
    int hS = GetElementsMaximumHeight(lstElementeSouth, 30);
    int wE = GetElementsMaximumWidth(lstElementeEast, 30);
    int wW = GetElementsMaximumWidth(lstElementeWest, 30);
    // Walks backwards so removeAt does not skip the element after a removed one.
    for (qsizetype i = lstElementeNorth.size() - 1; i >= 0; --i)
      if (WindowPos(lstElementeNorth.at(i)).y() <= hN)
        lstElementeNorth.removeAt(i);
    for (qsizetype i = lstElementeSouth.size() - 1; i >= 0; --i)
      if (WindowPos(lstElementeSouth.at(i)).y() >= H - hS)
        lstElementeSouth.removeAt(i);
    for (qsizetype i = lstElementeEast.size() - 1; i >= 0; --i)
      if (WindowPos(lstElementeEast.at(i)).x() >= W - wE)
        lstElementeEast.removeAt(i);
    for (qsizetype i = lstElementeWest.size() - 1; i >= 0; --i)
      if (WindowPos(lstElementeWest.at(i)).x() <= wW)
        lstElementeWest.removeAt(i);

    // The bands are measured again from the remaining boxes with a smaller bias; these give the
    // lines the boxes sit on.
    hN = GetElementsMaximumHeight(lstElementeNorth, 10);
    hS = GetElementsMaximumHeight(lstElementeSouth, 10);
    wE = GetElementsMaximumWidth(lstElementeEast, 10);
    wW = GetElementsMaximumWidth(lstElementeWest, 10);

    lstElementeNorth.Sort();
    lstElementeSouth.Sort();
    lstElementeEast.Sort();
    lstElementeWest.Sort();

    // North boxes hang from y = hN by their south anchor and south boxes stand on H - hS; the
    // halves of the window split left from right.
    CalcInitalAlignmentX(lstElementeNorth, hN, W / 2, 10, ancSouth);
    CalcInitalAlignmentX(lstElementeSouth, H - hS, W / 2, 10, ancNorth);
    CalcInitalAlignmentY(lstElementeEast, W - wE, H / 2, 10, ancWest);
    CalcInitalAlignmentY(lstElementeWest, wW, H / 2, 10, ancEast);

    // Free space per gap, capped at 10, with 20 pixels left for the margins: W = 900 with 4 boxes
    // summing 800 gives min(10, 80/3), which is 10; boxes summing 870 give 10/3, rounded.
    auto distance = [](const TListBravikMapElementA &l, int extent, int sum) {
      if (l.size() <= 1)
        return 10;
      return std::min(10, RoundToInt(double(extent - sum - 20) / double(l.size() - 1)));
    };
    // The result is not checked: boxes keep the positions from the last pass even when some are
    // still too close.
    AnnealX(lstElementeNorth, 10, W - 10, 0.75,
            distance(lstElementeNorth, W, GetElementsSumWidth(lstElementeNorth)), 100);
    AnnealX(lstElementeSouth, 10, W - 10, 0.75,
            distance(lstElementeSouth, W, GetElementsSumWidth(lstElementeSouth)), 100);
    AnnealY(lstElementeEast, 10, H - 10, 0.75,
            distance(lstElementeEast, H, GetElementsSumHeight(lstElementeEast)), 100);
    AnnealY(lstElementeWest, 10, H - 10, 0.75,
            distance(lstElementeWest, H, GetElementsSumHeight(lstElementeWest)), 100);
  } catch (...) {
    // placement is a nicety: an element without coordinates must not stop the redraw
  }
}
