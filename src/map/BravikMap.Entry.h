#pragma once
// The two mouse modes of the map besides navigation: entering a new element with the mouse and
// picking one position.
//
// Life of an entry: TBravikMap::AddElement starts it (a snapshot of the picture, no points);
// every left click adds a point, the mouse drags a rubber-band point for the preview; when the
// element is complete (or the right button, whose position is the last point, or Return ends
// a polygon or polyline) it goes to its layer and the map fires OnMapMapElementAdded;
// ResetAddElement, CancelAction or Escape end it without adding. The element belongs to the
// caller until it is added to a layer. The mouse handling itself is in BravikMap.Input.h.
#include "BravikMap.MapMath.h"

#include <QImage>
#include <QList>
#include <QString>

class TBravikMap;
class TBravikMapLayer;
class TBravikMapElement;

// Element types that can be entered with the mouse, and the status text of each step.
enum TEntryElementTyp {
  entLinie, entRechteck, entEllipse, entKreis, entPolygon, entPolyline, entText, entImage
};

struct TAddKartenElementDaten {
  QImage imgKarteTemp;              // the control's picture when entry started
  QList<TMapPosition> Koordinaten;  // the points clicked so far
  TBravikMapElement *MapElement = nullptr; // being entered, in no layer yet (not owned)
  TBravikMapLayer *MapLayer = nullptr;     // where it goes when complete

  void Start(TBravikMap *OwnerMap, TBravikMapLayer *OwnerLayer, TBravikMapElement *NewMapElement);
  void Clear();
  void AddKoordinate(const TMapPosition &newKoordinate);
  bool Active() const { return MapElement != nullptr; }
  int CountKoordinaten() const { return int(Koordinaten.size()); }
  // Raises "Ungültiger Elementtyp" for a type that cannot be entered.
  bool Complete() const;
  QString GetStatusText() const;
  // The type of the element, or raises "Ungültiger Elementtyp".
  TEntryElementTyp Typ() const;
};

enum TReadKoordinateState { readKoord_OFF, readKoord_WAIT, readKoord_OK, readKoord_CANCEL };

struct TReadKartenKoordinatenDaten {
  TReadKoordinateState state = readKoord_OFF;
  TMapPosition koordinate;
};

// "#,##0.00 km²" above one square kilometre, else "#,##0.00 m²" (locale separators).
QString FormatAreaText(double SquareMetres);
