#pragma once
// The map control's mouse and keys: one input handler beside the widget, with the three modes
// it switches between.
//
//   navigation (default)  left drag pans, hovering shows the element count as cursor and hints,
//                         right click offers the elements under it (OnMapPopup), double click
//                         zooms in;
//   element entry         from TBravikMap::AddElement until the element is complete, the right
//                         button (or Return) ends a polygon or polyline, or it is cancelled;
//   coordinate picking    while GetKoordinateFromMouseClick waits for a left click.
//
// Entry has precedence over picking, picking over navigation. Mouse up in any mode redraws
// fully. The widget forwards its Qt events here; hosts and tests may call the handlers with
// window pixels directly. GUI thread only. The handler belongs to its map and lives as long.
#include "BravikMap.Entry.h"

#include <QPoint>
#include <Qt>

class TBravikMap;
class TBravikMapElement;
class TBravikMapLayer;

class TBravikMapInput {
public:
  explicit TBravikMapInput(TBravikMap &Map) : oMap(Map) {}
  TBravikMapInput(const TBravikMapInput &) = delete;
  TBravikMapInput &operator=(const TBravikMapInput &) = delete;

  // Dispatch by mode (window pixels).
  void MouseDown(Qt::MouseButton Button, int x, int y);
  void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int x, int y);
  void MouseUp();
  void MouseDblClick(int x, int y);
  // Escape cancels, Return ends a polygon or polyline; false: not a key of the present mode.
  bool KeyPress(int Key);

  // Navigation mode.
  void MouseDownNavigate(Qt::MouseButton Button, int x, int y);
  void MouseMoveNavigate(Qt::MouseButtons Buttons, int x, int y);
  // The hint timer fired: a hint for the element(s) under the resting mouse at p.
  void HintTimer(const QPoint &p);

  // Element entry.
  void StartEntry(TBravikMapLayer *Layer, TBravikMapElement *Element);
  void ResetEntry();
  const TAddKartenElementDaten &Entry() const { return dataAddNewElement; }

  // Coordinate picking: waits (the event loop runs) for a left click; false when cancelled,
  // already waiting, or the map was destroyed meanwhile (then nothing of it is touched).
  bool WaitForKoordinate(TMapPosition &koordinate);
  void Cancel() { readKoordinaten.state = readKoord_CANCEL; }
  TReadKoordinateState PickState() const { return readKoordinaten.state; }

  // Last mouse position of dragging, hovering and the editing modes.
  const QPoint &MouseStart() const { return ptMouseStart; }

private:
  void MouseDownEntry(Qt::MouseButton Button, int x, int y);
  void MouseMoveEntry(int x, int y);
  void MouseDownPick(Qt::MouseButton Button, int x, int y);
  void FinishEntry(TBravikMapLayer *Layer);
  void HintChanged(const QString &Text);

  TBravikMap &oMap;
  QPoint ptMouseStart;
  TAddKartenElementDaten dataAddNewElement;
  TReadKartenKoordinatenDaten readKoordinaten;
};
