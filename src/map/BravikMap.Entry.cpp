// Element entry with the mouse and coordinate picking of the map control.
#include "BravikMap.Entry.h"

#include "BravikMap.MapElements.h"
#include "BravikSys.Exceptions.h"
#include "opxmapcomponent.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>

#include <memory>

// =============================================================================================
// Entry data

void TAddKartenElementDaten::Start(TBravikMap *OwnerMap, TBravikMapLayer *OwnerLayer,
                                   TBravikMapElement *NewMapElement) {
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

void TAddKartenElementDaten::AddKoordinate(const TMapPosition &newKoordinate) {
  Koordinaten.append(newKoordinate);
  if (Typ() == entLinie)
    MapElement->SetKoordinaten(Koordinaten);
}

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

QString FormatAreaText(double SquareMetres) {
  const QLocale loc;
  if (SquareMetres > 1000000.0)
    return loc.toString(SquareMetres / 1000000.0, 'f', 2) + QStringLiteral(" km²");
  return loc.toString(SquareMetres, 'f', 2) + QStringLiteral(" m²");
}

QString TAddKartenElementDaten::GetStatusText() const {
  const TEntryElementTyp typ = Typ();
  QString area;
  try {
    area = FormatAreaText(MapElement->Area());
  } catch (...) {
    area = QStringLiteral("unbekannt");
  }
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
// TBravikMap: starting and ending an entry

void TBravikMap::AddElement(TBravikMapLayer *Layer, TBravikMapElement *Element) {
  if (!Layer)
    throw EOPXError(QStringLiteral("Es ist kein Layer angegeben."));
  layAddElement = Layer;
  if (dataAddNewElement.Active())
    dataAddNewElement.Clear();
  Element->SetVisible(true);
  Element->SetBrush(oDefaultBrush);
  Element->SetPen(oDefaultPen);
  Element->SetFont(oDefaultFont);
  dataAddNewElement.Start(this, Layer, Element);
  if (OnMapHintChange)
    OnMapHintChange(this, dataAddNewElement.GetStatusText());
  if (OnMapAddElementStart)
    OnMapAddElementStart(this);
}

TBravikMapElement *TBravikMap::AddElement(int ElementTyp) {
  if (!layAktiv)
    throw EOPXError(QStringLiteral("Es ist kein Layer aktiv."));
  return AddElement(layAktiv, ElementTyp);
}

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

void TBravikMap::ResetAddElement() {
  if (OnMapHintChange)
    OnMapHintChange(this, QString());
  dataAddNewElement.Clear();
  if (OnMapAddElementEnd)
    OnMapAddElementEnd(this);
}

void TBravikMap::CancelAction() {
  readKoordinaten.state = readKoord_CANCEL;
  ResetAddElement();
  ReDraw(true);
}

void TBravikMap::FinishAddElement(TBravikMapLayer *Layer) {
  TBravikMapElement *e = dataAddNewElement.MapElement;
  TBravikMapLayer *target = Layer ? Layer : dataAddNewElement.MapLayer;
  if (!target)
    throw EOPXError(QStringLiteral("Es ist kein Layer angegeben."));
  e->SetKoordinaten(dataAddNewElement.Koordinaten); // the clicked points, not the rubber band
  target->AddElement(e);
  if (OnMapMapElementAdded)
    OnMapMapElementAdded(this, e);
  ResetAddElement();
}

// =============================================================================================
// TBravikMap: the mouse in entry mode

void TBravikMap::MyMouseDown_AddElement(Qt::MouseButton Button, int x, int y) {
  const TEntryElementTyp typ = dataAddNewElement.Typ();
  if (Button == Qt::LeftButton) {
    ptMouseStart = QPoint(x, y);
    dataAddNewElement.AddKoordinate(GetMouseMapPosition(x, y));
    if (OnMapHintChange)
      OnMapHintChange(this, dataAddNewElement.GetStatusText());
    if (dataAddNewElement.Complete())
      FinishAddElement(dataAddNewElement.MapLayer);
  } else if (Button == Qt::RightButton) {
    const int n = dataAddNewElement.CountKoordinaten();
    // The right click's position is the last point ("Letzter Punkt per Rechtsklick"), so a
    // polyline finished after one click still has its two points. The entry's own layer: the
    // active layer may have changed while the user drew.
    if ((typ == entPolygon && n > 1) || (typ == entPolyline && n > 0)) {
      ptMouseStart = QPoint(x, y);
      dataAddNewElement.AddKoordinate(GetMouseMapPosition(x, y));
      FinishAddElement(dataAddNewElement.MapLayer);
    }
  }
}

void TBravikMap::MyMouseMove_AddElement(int x, int y) {
  if (oCanvas && !dataAddNewElement.imgKarteTemp.isNull()) {
    oCanvas->setCompositionMode(QPainter::CompositionMode_Source);
    oCanvas->drawImage(0, 0, dataAddNewElement.imgKarteTemp);
    oCanvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  setCursor(Qt::PointingHandCursor);
  TBravikMapElement *e = dataAddNewElement.MapElement;
  QList<TMapPosition> points = dataAddNewElement.Koordinaten;
  points.append(GetMouseMapPosition(x, y));
  e->SetKoordinaten(points); // redraws the map without the element (it is in no layer)
  if (oFrame) {
    try {
      oFrame->View = View();
      oFrame->Settings = DrawSettings();
      e->Draw(*oFrame);
    } catch (...) {
      // a preview with too few points to draw
    }
  }
  const QString status = dataAddNewElement.GetStatusText();
  if (OnMapHintChange)
    OnMapHintChange(this, status);
  const TEntryElementTyp typ = dataAddNewElement.Typ();
  if (oCanvas && !status.isEmpty() &&
      (typ == entPolyline || typ == entPolygon || typ == entRechteck)) {
    oCanvas->save();
    oCanvas->setPen(Qt::white);
    const qsizetype comma = status.indexOf(QLatin1Char(','));
    const auto line = [&](int dy, const QString &text) {
      const QFontMetrics fm(oCanvas->font());
      const QRect box(x + 15, y + dy, fm.horizontalAdvance(text), fm.height());
      oCanvas->fillRect(box, Qt::black);
      oCanvas->drawText(QPoint(box.left(), box.top() + fm.ascent()), text);
    };
    if (typ == entPolygon && comma >= 0) {
      line(-5, status.left(comma));
      line(10, status.mid(comma + 2).left(200));
    } else {
      line(-5, status);
    }
    oCanvas->restore();
  }
  update();
}

// =============================================================================================
// TBravikMap: coordinate picking

void TBravikMap::MyMouseDown_ReadKoordinate(Qt::MouseButton Button, int x, int y) {
  if (Button != Qt::LeftButton)
    return;
  ptMouseStart = QPoint(x, y);
  readKoordinaten.koordinate = GetMouseMapPosition(x, y);
  readKoordinaten.state = readKoord_OK;
}

bool TBravikMap::GetKoordinateFromMouseClick(TMapPosition &koordinate) {
  if (readKoordinaten.state == readKoord_WAIT)
    return false;
  readKoordinaten.state = readKoord_WAIT;
  // Other events (timers, tiles, server messages) go on while the user picks; one of them may
  // destroy the map. Then the wait ends with false and touches nothing of it.
  const QPointer<TBravikMap> self(this);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!self || self->readKoordinaten.state != readKoord_WAIT)
      loop.quit();
  });
  QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  if (!self)
    return false;
  unsetCursor();
  if (readKoordinaten.state != readKoord_OK)
    return false;
  koordinate = readKoordinaten.koordinate;
  return true;
}

// =============================================================================================
// TBravikMap: keys of the editing modes

void TBravikMap::keyPressEvent(QKeyEvent *event) {
  const bool entry = dataAddNewElement.Active();
  if (!entry && readKoordinaten.state != readKoord_WAIT) {
    QWidget::keyPressEvent(event);
    return;
  }
  try {
    if (event->key() == Qt::Key_Escape) {
      CancelAction();
    } else if (entry && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
      // Return ends a polygon or polyline with the clicked points (there is no click position
      // to add), so a polyline needs two of them.
      const TEntryElementTyp typ = dataAddNewElement.Typ();
      const int n = dataAddNewElement.CountKoordinaten();
      if ((typ == entPolygon && n > 1) || (typ == entPolyline && n > 1))
        FinishAddElement(dataAddNewElement.MapLayer);
    } else {
      QWidget::keyPressEvent(event);
      return;
    }
    event->accept();
  } catch (const std::exception &e) {
    ReportHandlerError("keyPressEvent", ErrorMessage(e));
  } catch (...) {
    ReportHandlerError("keyPressEvent", QStringLiteral("unbekannter Fehler"));
  }
}
