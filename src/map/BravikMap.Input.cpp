/*
 * Routes each mouse and key event of the map to one of three modes, checking an active element
 * entry first, then a waiting coordinate pick, and otherwise passing it to the map's navigation
 * handlers. In entry mode, StartEntry styles the new element and snapshots the picture,
 * MouseDownEntry collects clicked points, MouseMoveEntry paints a rubber-band preview over the
 * snapshot, and FinishEntry gives the element to its layer before ResetEntry clears the state.
 * Picking runs a nested event loop in WaitForKoordinate until MouseDownPick or Cancel changes the
 * pick state. ptMouseStart is shared by every mode: the drag origin, the hover position that
 * HintTimer compares against, and the last click.
 */
#include "BravikMap.Input.h"

#include "BravikSys.Exceptions.h"
#include "opxmapcomponent.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>

// =============================================================================================
// Dispatch

void TBravikMapInput::MouseDown(Qt::MouseButton Button, int x, int y) {
  if (dataAddNewElement.Active())
    MouseDownEntry(Button, x, y);
  else if (readKoordinaten.state == readKoord_WAIT)
    MouseDownPick(Button, x, y);
  else
    oMap.MyMouseDown_Navigate(Button, x, y);
}

void TBravikMapInput::MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int x,
                                int y) {
  if (dataAddNewElement.Active())
    MouseMoveEntry(x, y);
  else if (readKoordinaten.state == readKoord_WAIT)
    oMap.setCursor(Qt::CrossCursor);
  else
    oMap.MyMouseMove_Navigate(Buttons, x, y);
  // OnMouseMoveA fires after the mode's own handling, in every mode, but only for plain moves with
  // no button and no modifier held, and it receives the global position of the pixel.
  if (Buttons == Qt::NoButton && Shift == Qt::NoModifier && oMap.OnMouseMoveA)
    oMap.OnMouseMoveA(&oMap, oMap.View().ToGlobal(QPoint(x, y)));
}

void TBravikMapInput::MouseUp() {
  oMap.unsetCursor();
  oMap.ReDraw(true);
}

void TBravikMapInput::MouseDblClick(int x, int y) {
  const TMapPosition p = oMap.GetMouseMapPosition(x, y);
  // At the top zoom level the map only re-centres on the clicked position; below it, the map goes
  // one level deeper around that position. For example, with ZoomMax 18 and level 18, 19 > 18
  // chooses the re-centre branch.
  if (oMap.ZoomLevel() + 1 > oMap.MapSource().ZoomMax)
    oMap.ShowMap(p, true);
  else
    oMap.ShowMap(oMap.ZoomLevel() + 1, p, false);
  if (oMap.OnDblClickA)
    oMap.OnDblClickA(&oMap);
}

bool TBravikMapInput::KeyPress(int Key) {
  const bool entry = dataAddNewElement.Active();
  // Outside entry and picking no key is consumed, and false lets the widget handle it as usual;
  // Escape is handled the same way in both modes.
  if (!entry && readKoordinaten.state != readKoord_WAIT)
    return false;
  if (Key == Qt::Key_Escape) {
    oMap.CancelAction();
    return true;
  }
  if (entry && (Key == Qt::Key_Return || Key == Qt::Key_Enter)) {
    // Return ends a polygon or polyline with the clicked points (there is no click position
    // to add), so a polyline needs two of them.
    const TEntryElementTyp typ = dataAddNewElement.Typ();
    const int n = dataAddNewElement.CountKoordinaten();
    // Return with too few points still returns true, so the key is swallowed while entry goes on;
    // a polygon and a polyline both need at least two clicked points here.
    if ((typ == entPolygon && n > 1) || (typ == entPolyline && n > 1))
      FinishEntry(dataAddNewElement.MapLayer);
    return true;
  }
  return false;
}

// =============================================================================================
// Navigation

void TBravikMapInput::MouseDownNavigate(Qt::MouseButton Button, int x, int y) {
  if (Button == Qt::LeftButton) {
    oMap.setCursor(Qt::SizeAllCursor);
    // The drag origin; each later move with the left button pans by the difference from it.
    ptMouseStart = QPoint(x, y);
  } else if (Button == Qt::RightButton && oMap.OnMapPopup) {
    QList<TBravikMapElement *> elements;
    const auto layers = oMap.Layers();
    // Elements hit in all layers are gathered into one list in layer order, so the popup can offer
    // overlapping elements of different layers.
    for (TBravikMapLayer *l : layers)
      l->GetElementsAtPosition(QPoint(x, y), elements);
    oMap.OnMapPopup(&oMap, QPoint(x, y), elements);
  }
}

void TBravikMapInput::MouseMoveNavigate(Qt::MouseButtons Buttons, int x, int y) {
  if (!(Buttons & Qt::LeftButton)) {
    // Hovering: hints only for hosts that follow the mouse; the cursor shows the element count.
    if (oMap.OnMouseMoveA) {
      if (!oMap.HintTimer()->isActive())
        oMap.HintTimer()->start(); // not restarted by further moves: fires 800 ms after hovering began
      ptMouseStart = QPoint(x, y);
      if (oMap.HintDisplayed())
        oMap.ReDraw(true);
    }
    // The cursor shows how many elements lie under the mouse across all layers: none restores the
    // default, one shows DragMove, and two or more show DragCopy.
    int count = 0;
    const auto layers = oMap.Layers();
    for (TBravikMapLayer *l : layers)
      count += l->CountElementsAtPosition(QPoint(x, y));
    if (count == 0)
      oMap.unsetCursor();
    else
      oMap.setCursor(count == 1 ? Qt::DragMoveCursor : Qt::DragCopyCursor);
    return;
  }
  oMap.setCursor(Qt::SizeAllCursor);
  // The delta is the previous position minus the current one, so moving the mouse 10 px to the
  // right passes (-10, 0) to DragBy; updating the origin right after makes each move incremental.
  const QPoint delta = ptMouseStart - QPoint(x, y);
  ptMouseStart = QPoint(x, y);
  oMap.DragBy(delta);
}

void TBravikMapInput::HintTimer(const QPoint &p) {
  if (p != ptMouseStart)
    return; // the mouse moved since the last hover event
  // One element with an empty hint shows nothing; several elements show a fixed text instead of
  // any single hint.
  QList<TBravikMapElement *> hits;
  const auto layers = oMap.Layers();
  for (TBravikMapLayer *l : layers)
    l->GetElementsAtPosition(p, hits);
  if (hits.size() == 1 && !hits.first()->Hint().isEmpty())
    oMap.ShowHintAt(p, hits.first()->Hint());
  else if (hits.size() > 1)
    oMap.ShowHintAt(p, QStringLiteral("*** Mehrere Objekte ***"));
}

// =============================================================================================
// Element entry

void TBravikMapInput::HintChanged(const QString &Text) {
  if (oMap.OnMapHintChange)
    oMap.OnMapHintChange(&oMap, Text);
}

void TBravikMapInput::StartEntry(TBravikMapLayer *Layer, TBravikMapElement *Element) {
  // The layer is checked before anything changes. An entry still running is dropped without
  // OnMapAddElementEnd, and the new element's own pen, brush and font are replaced by the map's
  // defaults.
  if (!Layer)
    throw EOPXError(QStringLiteral("Es ist kein Layer angegeben."));
  if (dataAddNewElement.Active())
    dataAddNewElement.Clear();
  Element->SetVisible(true);
  Element->SetBrush(oMap.DefaultBrush());
  Element->SetPen(oMap.DefaultPen());
  Element->SetFont(oMap.DefaultFont());
  dataAddNewElement.Start(&oMap, Layer, Element);
  // The status text of the first step is shown as soon as entry starts, before any click.
  HintChanged(dataAddNewElement.GetStatusText());
  if (oMap.OnMapAddElementStart)
    oMap.OnMapAddElementStart(&oMap);
}

void TBravikMapInput::ResetEntry() {
  // The hint is cleared and the data reset before OnMapAddElementEnd fires, so handlers of that
  // event already see no active entry.
  HintChanged(QString());
  dataAddNewElement.Clear();
  if (oMap.OnMapAddElementEnd)
    oMap.OnMapAddElementEnd(&oMap);
}

void TBravikMapInput::FinishEntry(TBravikMapLayer *Layer) {
  TBravikMapElement *e = dataAddNewElement.MapElement;
  // A layer passed in takes precedence over the entry's own layer; the calls in this handler pass
  // the entry's layer.
  TBravikMapLayer *target = Layer ? Layer : dataAddNewElement.MapLayer;
  if (!target)
    throw EOPXError(QStringLiteral("Es ist kein Layer angegeben."));
  e->SetKoordinaten(dataAddNewElement.Koordinaten); // the clicked points, not the rubber band
  // The element's stored points are set to the clicked list before it reaches the layer, replacing
  // the extra rubber-band point the preview added.
  target->AddElement(e);
  if (oMap.OnMapMapElementAdded)
    oMap.OnMapMapElementAdded(&oMap, e);
  ResetEntry();
}

void TBravikMapInput::MouseDownEntry(Qt::MouseButton Button, int x, int y) {
  const TEntryElementTyp typ = dataAddNewElement.Typ();
  if (Button == Qt::LeftButton) {
    ptMouseStart = QPoint(x, y);
    // The point is added before Complete() is checked, so the click that supplies the last needed
    // point ends the entry; for example, a line finishes on its second left click.
    dataAddNewElement.AddKoordinate(oMap.GetMouseMapPosition(x, y));
    HintChanged(dataAddNewElement.GetStatusText());
    if (dataAddNewElement.Complete())
      FinishEntry(dataAddNewElement.MapLayer);
  } else if (Button == Qt::RightButton) {
    // A right click counts only for a polygon with at least two clicked points (three after adding
    // this one) or a polyline with at least one (two after); for every other case or type it is
    // ignored.
    const int n = dataAddNewElement.CountKoordinaten();
    // The right click's position is the last point ("Letzter Punkt per Rechtsklick"), so a
    // polyline finished after one click still has its two points. The entry's own layer: the
    // active layer may have changed while the user drew.
    if ((typ == entPolygon && n > 1) || (typ == entPolyline && n > 0)) {
      ptMouseStart = QPoint(x, y);
      dataAddNewElement.AddKoordinate(oMap.GetMouseMapPosition(x, y));
      FinishEntry(dataAddNewElement.MapLayer);
    }
  }
}

void TBravikMapInput::MouseMoveEntry(int x, int y) {
  // The snapshot is copied back in Source mode so the previous preview's pixels are replaced
  // rather than blended with the new one.
  QPainter *canvas = oMap.oCanvas.get();
  if (canvas && !dataAddNewElement.imgKarteTemp.isNull()) {
    canvas->setCompositionMode(QPainter::CompositionMode_Source);
    canvas->drawImage(0, 0, dataAddNewElement.imgKarteTemp);
    canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  oMap.setCursor(Qt::PointingHandCursor);
  TBravikMapElement *e = dataAddNewElement.MapElement;
  // A copy of the clicked points plus the cursor position forms the rubber band, which leaves the
  // stored list untouched for FinishEntry.
  QList<TMapPosition> points = dataAddNewElement.Koordinaten;
  points.append(oMap.GetMouseMapPosition(x, y));
  e->SetKoordinaten(points); // redraws the map without the element (it is in no layer)
  if (canvas) {
    try {
      TBravikMapPainter painter(*canvas, oMap.View(), oMap.DrawSettings());
      e->Draw(painter);
    } catch (...) {
      // a preview with too few points to draw
    }
  }
  const QString status = dataAddNewElement.GetStatusText();
  HintChanged(status);
  const TEntryElementTyp typ = dataAddNewElement.Typ();
  // The status box beside the cursor appears only for polylines, polygons and rectangles, and only
  // when the status text is not empty.
  if (canvas && !status.isEmpty() &&
      (typ == entPolyline || typ == entPolygon || typ == entRechteck)) {
    canvas->save();
    canvas->setPen(Qt::white);
    // For a polygon the status text is split at its first comma: the text before it goes 5 px
    // above the cursor line, and the rest, starting two characters later to skip ", ", goes 10 px
    // below, cut to 200 characters.
    const qsizetype comma = status.indexOf(QLatin1Char(','));
    const auto line = [&](int dy, const QString &text) {
      const QFontMetrics fm(canvas->font());
      // The black box starts 15 px right of the cursor, is as wide as the text's advance and one
      // font height tall; the text is drawn on its baseline at the font's ascent so it fits
      // inside.
      const QRect box(x + 15, y + dy, fm.horizontalAdvance(text), fm.height());
      canvas->fillRect(box, Qt::black);
      canvas->drawText(QPoint(box.left(), box.top() + fm.ascent()), text);
    };
    if (typ == entPolygon && comma >= 0) {
      line(-5, status.left(comma));
      line(10, status.mid(comma + 2).left(200));
    } else {
      line(-5, status);
    }
    canvas->restore();
  }
  // The preview was painted directly onto the canvas, so a widget repaint is requested to bring it
  // on screen.
  oMap.update();
}

// =============================================================================================
// Coordinate picking

void TBravikMapInput::MouseDownPick(Qt::MouseButton Button, int x, int y) {
  // Only the left button picks; other buttons leave the wait running.
  if (Button != Qt::LeftButton)
    return;
  ptMouseStart = QPoint(x, y);
  readKoordinaten.koordinate = oMap.GetMouseMapPosition(x, y);
  // The wait loop notices the OK state at its next poll, at most 100 ms later.
  readKoordinaten.state = readKoord_OK;
}

bool TBravikMapInput::WaitForKoordinate(TMapPosition &koordinate) {
  // A nested second call returns false at once and leaves the first wait running undisturbed.
  if (readKoordinaten.state == readKoord_WAIT)
    return false;
  readKoordinaten.state = readKoord_WAIT;
  // Other events (timers, tiles, server messages) go on while the user picks; one of them may
  // destroy the map and this handler with it. Then the wait ends with false and touches
  // nothing of either.
  const QPointer<TBravikMap> self(&oMap);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!self || readKoordinaten.state != readKoord_WAIT)
      loop.quit();
  });
  // Destruction of the map quits the loop at once, without waiting for the next poll.
  QObject::connect(&oMap, &QObject::destroyed, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  // With the map gone this handler is gone too, so the function returns before touching oMap or
  // any member.
  if (!self)
    return false;
  // The cursor is reset for every outcome that still has a map; the pick state is left as OK or
  // CANCEL and is not set back to OFF here.
  oMap.unsetCursor();
  if (readKoordinaten.state != readKoord_OK)
    return false;
  koordinate = readKoordinaten.koordinate;
  return true;
}
