// Element entry data and status texts, and the map control's entry and picking calls.
#include "BravikMap.Entry.h"

#include "BravikMap.Input.h"
#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "opxmapcomponent.h"

#include <QKeyEvent>
#include <QLocale>

#include <memory>

// =============================================================================================
// Entry data

void TAddKartenElementDaten::Start(TBravikMap *OwnerMap, TBravikMapLayer *OwnerLayer,
                                   TBravikMapElement *NewMapElement) {
  // Each entry starts from a copy of the map's current canvas image, or a null image when OwnerMap
  // is null, and with no coordinates, so points from an earlier entry never carry over.
  imgKarteTemp = OwnerMap ? OwnerMap->CanvasImage().copy() : QImage();
  Koordinaten.clear();
  MapElement = NewMapElement;
  MapLayer = OwnerLayer;
}

void TAddKartenElementDaten::Clear() {
  imgKarteTemp = QImage();
  Koordinaten.clear();
  MapElement = nullptr;
  MapLayer = nullptr;
}

// Every call appends one point. Only a line pushes the growing list into its element at once.
// Typ() throws when no element is set, so calls before Start or after Clear fail.
void TAddKartenElementDaten::AddKoordinate(const TMapPosition &newKoordinate) {
  Koordinaten.append(newKoordinate);
  if (Typ() == entLinie)
    MapElement->SetKoordinaten(Koordinaten);
}

// The casts are tried in this order, and the first match wins. Both picture classes report
// entImage. A null MapElement fails every cast, so it reaches the throw, as any unlisted element
// type does.
TEntryElementTyp TAddKartenElementDaten::Typ() const {
  TBravikMapElement *e = MapElement;
  if (dynamic_cast<TBravikMapElement_Polyline *>(e))
    return entPolyline;
  if (dynamic_cast<TBravikMapElement_Polygon *>(e))
    return entPolygon;
  if (dynamic_cast<TBravikMapElement_Rechteck *>(e))
    return entRechteck;
  if (dynamic_cast<TBravikMapElement_Ellipse *>(e))
    return entEllipse;
  if (dynamic_cast<TBravikMapElement_Kreis *>(e))
    return entKreis;
  if (dynamic_cast<TBravikMapElement_Linie *>(e))
    return entLinie;
  if (dynamic_cast<TBravikMapElement_Text *>(e))
    return entText;
  if (dynamic_cast<TBravikMapElement_Image *>(e) || dynamic_cast<TBravikMapElement_ImageZoomed *>(e))
    return entImage;
  throw EOPXError(QStringLiteral("Ungültiger Elementtyp"));
}

// Worked cases: a line with one point gives false and with two gives true. A circle created with a
// radius (any value other than -1.0) is complete after its first click, the centre. Without a
// radius it needs a second point.
bool TAddKartenElementDaten::Complete() const {
  const int n = CountKoordinaten();
  switch (Typ()) {
  case entLinie:
  case entRechteck:
  case entEllipse:
    return n > 1;
  case entKreis:
    return n > 1 || (n > 0 && static_cast<TBravikMapElement_Kreis *>(MapElement)->Radius() != -1.0);
  case entPolygon:
  case entPolyline:
    return false; // the right button finishes them
  case entText:
  case entImage:
    return n > 0;
  }
  return false;
}

// Above one million square metres the value switches to km² with two decimals, so 2,500,000 m²
// shows as 2.50 km². Exactly 1,000,000 stays in m². Digits follow the default QLocale.
QString FormatAreaText(double SquareMetres) {
  const QLocale loc;
  if (SquareMetres > 1000000.0)
    return loc.toString(SquareMetres / 1000000.0, 'f', 2) + QStringLiteral(" km²");
  return loc.toString(SquareMetres, 'f', 2) + QStringLiteral(" m²");
}

QString TAddKartenElementDaten::GetStatusText() const {
  const TEntryElementTyp typ = Typ();
  QString area;
  // The area is worked out before the type is known, and any exception from Area() becomes
  // "unbekannt". This keeps the status text from failing on elements with too few points.
  try {
    area = FormatAreaText(MapElement->Area());
  } catch (...) {
    area = QStringLiteral("unbekannt");
  }
  // For two-point types the prompt depends on how many points are set. Once enough points exist,
  // the text is empty.
  const int n = CountKoordinaten();
  switch (typ) {
  case entLinie:
    return n == 0 ? QStringLiteral("Wählen Sie den ersten Punkt der Linie")
           : n == 1 ? QStringLiteral("Wählen Sie den zweiten Punkt der Linie")
                    : QString();
  case entRechteck:
    return n == 0 ? QStringLiteral("Wählen Sie die erste Ecke des Rechtecks")
           : n == 1 ? QStringLiteral("Wählen Sie die zweite Ecke des Rechtecks, Aktuelle Fläche: ") + area
                    : QString();
  case entEllipse:
    return n == 0 ? QStringLiteral("Bitte wählen Sie die erste Ecke der Ellipse")
           : n == 1 ? QStringLiteral("Bitte wählen Sie die zweite Ecke der Ellipse, Aktuelle Fläche: ") + area
                    : QString();
  case entKreis:
    return n == 0 ? QStringLiteral("Setzen Sie den Mittelpunkt des Kreises")
           : n == 1 ? QStringLiteral("Wählen Sie den Radius des Kreises, Aktuelle Fläche: ") + area
                    : QString();
  // Polygon and polyline prompts never become empty, because only the right button ends their
  // entry.
  case entPolygon:
    return n == 0 ? QStringLiteral("Setzen Sie den ersten Punkt des Polygons")
                  : QStringLiteral("Setzen Sie den nächsten Punkt des Polygons, Letzter Punkt per "
                                   "Rechtsklick, Aktuelle Fläche: ") +
                        area;
  case entPolyline:
    return n == 0 ? QStringLiteral("Setzen Sie den ersten Punkt der Linie")
                  : QStringLiteral("Setzen Sie den nächsten Punkt der Linie,  letzter Punkt per Rechtsklick");
  case entText:
    return QStringLiteral("Bitte wählen Sie den Ursprung des Textes");
  case entImage:
    return QStringLiteral("Bitte wählen Sie den Ursprung des Bildes");
  }
  return QString();
}

// =============================================================================================
// TBravikMap: element entry and coordinate picking (the input handler does the work)

void TBravikMap::AddElement(TBravikMapLayer *Layer, TBravikMapElement *Element) {
  // The input handler takes over the element and layer. Entry state and picking live there, not in
  // the map.
  oInput->StartEntry(Layer, Element);
}

TBravikMapElement *TBravikMap::AddElement(int ElementTyp) {
  // Entry by type code needs an active layer. The dedicated Text, Kreis and Image calls pass
  // layAktiv unchecked.
  if (!layAktiv)
    throw EOPXError(QStringLiteral("Es ist kein Layer aktiv."));
  return AddElement(layAktiv, ElementTyp);
}

// Type codes: 1 line, 2 rectangle, 3 ellipse, 4 circle, 5 polygon, 10 line with arrow, 11
// polyline. Codes 6 and 7 refer callers to AddElement_Text and AddElement_Image, and any other
// code throws.
TBravikMapElement *TBravikMap::AddElement(TBravikMapLayer *Layer, int ElementTyp) {
  std::unique_ptr<TBravikMapElement> e;
  switch (ElementTyp) {
  case 1:
    e = std::make_unique<TBravikMapElement_Linie>(this);
    break;
  case 2:
    e = std::make_unique<TBravikMapElement_Rechteck>(this);
    break;
  case 3:
    e = std::make_unique<TBravikMapElement_Ellipse>(this);
    break;
  case 4:
    e = std::make_unique<TBravikMapElement_Kreis>(this);
    break;
  case 5:
    e = std::make_unique<TBravikMapElement_Polygon>(this);
    break;
  case 6:
    throw EOPXError(QStringLiteral(
        "Texte können mit dieser Funktion nicht hinzugefügt werden, bitte nutzen Sie AddElement_Text"));
  case 7:
    throw EOPXError(QStringLiteral(
        "Bilder können mit dieser Funktion nicht hinzugefügt werden, bitte nutzen Sie AddElement_Image"));
  case 10: {
    auto l = std::make_unique<TBravikMapElement_Linie>(this);
    l->SetShowArrow(true);
    e = std::move(l);
    break;
  }
  case 11:
    e = std::make_unique<TBravikMapElement_Polyline>(this);
    break;
  default:
    throw EOPXError(QStringLiteral("Elementtyp ungültig !"));
  }
  AddElement(Layer, e.get()); // on an error the element goes with e
  // The unique_ptr gives up the element only after StartEntry has returned without throwing.
  return e.release();
}

TBravikMapElement *TBravikMap::AddElement_Text(const QString &Text) {
  auto e = std::make_unique<TBravikMapElement_Text>(this, Text);
  AddElement(layAktiv, e.get());
  return e.release();
}

TBravikMapElement *TBravikMap::AddElement_Kreis(double Radius) {
  auto e = std::make_unique<TBravikMapElement_Kreis>(this, Radius);
  AddElement(layAktiv, e.get());
  return e.release();
}

TBravikMapElement *TBravikMap::AddElement_Image(const QString &ImageSource) {
  auto e = std::make_unique<TBravikMapElement_Image>(this, ImageSource);
  AddElement(layAktiv, e.get());
  return e.release();
}

void TBravikMap::ResetAddElement() { oInput->ResetEntry(); }

void TBravikMap::CancelAction() {
  // The pick is cancelled before the entry state is reset. The redraw then removes whatever the
  // entry had drawn.
  oInput->Cancel();
  oInput->ResetEntry();
  ReDraw(true);
}

bool TBravikMap::GetKoordinateFromMouseClick(TMapPosition &koordinate) {
  // The result is the input handler's: true when a coordinate was delivered into koordinate.
  return oInput->WaitForKoordinate(koordinate);
}

const TAddKartenElementDaten &TBravikMap::AddNewElementData() const { return oInput->Entry(); }

TReadKoordinateState TBravikMap::ReadKoordinateState() const { return oInput->PickState(); }

void TBravikMap::keyPressEvent(QKeyEvent *event) {
  // Exceptions are reported through ReportHandlerError and stopped here, so none leave the Qt
  // event handler. After an error the key also skips QWidget's handling.
  try {
    if (oInput->KeyPress(event->key())) {
      event->accept();
      return;
    }
  } catch (const std::exception &e) {
    ReportHandlerError("keyPressEvent", ErrorMessage(e));
    return;
  } catch (...) {
    ReportHandlerError("keyPressEvent", QStringLiteral("unbekannter Fehler"));
    return;
  }
  // Only keys the input handler did not consume reach the base class.
  QWidget::keyPressEvent(event);
}
