/*
 * Registers two command-line options and, one event-loop turn after construction, looks for the
 * viewer's map among the top-level widgets and applies whichever options were given. AddUnits
 * builds a layer of eight units placed at fixed pixel offsets from the map's centre plus one
 * moving unit with heading, speed, GPS precision and a twelve-point track, all added between Lock
 * and UnLock. ShowCursorPosition puts a label in the map's corner and chains its own handler onto
 * the map's mouse-move callback, so the label follows the pointer in the chosen coordinate form.
 * The deferred lambda captures the parser by reference, so the parser must outlive the event loop.
 */
#include "UnitsDemo.h"

#include "BravikMap.Einsatzmittel.h"
#include "BravikMap.MapElements.h"
#include "OPX.TZ.Generator.h"
#include "opxmapcomponent.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {

// A plain switch without a value; only its presence is tested.
const QCommandLineOption optUnits(QStringLiteral("einheiten"),
                                  QStringLiteral("Einsatzmittel um die Kartenmitte, Beschriftung an den Rändern."));
// Takes one value named "form"; anything other than the four listed names falls back to decimal
// degrees below.
const QCommandLineOption optFormat(QStringLiteral("koordformat"),
                                   QStringLiteral("Mausposition als grad, gradmin, gradminsek, utm oder mgrs."),
                                   QStringLiteral("form"));

void AddUnits(TBravikMap *map) {
  auto *layer = new TBravikMapLayer(map, 77, QStringLiteral("Einsatzmittel"));
  layer->SetBenutzerrechte({urREAD});
  layer->SetConnectionLineType(altLinieWinkel);
  layer->SetSizeTZ(40);
  map->AddLayer(layer);
  map->SetShowTakZeichen(true);
  map->SetGPSHeading_Show(true);
  map->SetGPSPrecision_Show(true);
  map->Lock();
  // Centre of the map widget in pixels; each unit's offset is added to it. For example, a map 900
  // by 580 pixels gives c = (450, 290), so the first unit sits at pixel (430, 280).
  const QPoint c(map->width() / 2, map->height() / 2);
  const struct {
    const char *ruf, *status, *sign;
    QPoint at;
    QColor statusColor;
  } units[] = {
      {"Florian 1/10-1", "3", "<einheit einheitstyp=\"zug\" bgcolor=\"#ff0000\" fgcolor=\"#ffffff\">", {-20, -10}, QColor(255, 200, 0)},
      {"Florian 1/46-1", "4", "<fahrzeug iconbig=\"brandbekaempfung\" bgcolor=\"#ff0000\" fgcolor=\"#ffffff\">", {-5, -25}, QColor(0, 200, 0)},
      {"Florian 1/33-1", "4", "<fahrzeug bgcolor=\"#ff0000\" fgcolor=\"#ffffff\" text=\"DLK\">", {15, -12}, QColor(0, 200, 0)},
      {"Florian 1/11-1", "3", "<einheit einheitstyp=\"gruppe\" bgcolor=\"#ff0000\" fgcolor=\"#ffffff\">", {25, 8}, QColor(255, 200, 0)},
      {"Rotkreuz 1/83-1", "8", "<fahrzeug iconbig=\"rettung\" bgcolor=\"#ffffff\" fgcolor=\"#ff0000\">", {-18, 18}, QColor(120, 170, 255)},
      {"Christoph 2", "7", "<fahrzeug iconbig=\"rettung\" bgcolor=\"#ffffff\" fgcolor=\"#ff0000\" text=\"RTH\">", {-35, 2}, QColor(255, 120, 120)},
      {"Heros 1/52-1", "6", "<einheit einheitstyp=\"trupp\" bgcolor=\"#0000ff\" fgcolor=\"#ffffff\">", {5, 28}, QColor(200, 200, 200)},
      {"Pelikan 1/79-1", "4", "<einheit einheitstyp=\"staffel\" bgcolor=\"#00a000\" fgcolor=\"#ffffff\">", {38, -28}, QColor(0, 200, 0)},
  };
  for (const auto &u : units) {
    const QPoint p = c + u.at;
    // Positions are given in window pixels and turned into map positions for the current view, so
    // the group keeps the same screen shape at any zoom.
    auto *e = new TBravikMapElement_Einsatzmittel(map, map->GetMouseMapPosition(p.x(), p.y()),
                                                  QString::fromUtf8(u.ruf));
    e->SetStatus(QString::fromUtf8(u.status));
    e->SetStatusColor(Qt::black, u.statusColor);
    e->SetColorLabelBG(QColor(255, 255, 225));
    // The sign markup is passed through EncodeTZ before it reaches the element.
    e->SetTaktZeichen(TOPXTZGen::EncodeTZ(QString::fromUtf8(u.sign)));
    layer->AddElement(e);
  }
  // One unit on its way in, near the top edge: drawn at its own place with heading, GPS
  // precision and its track.
  const QPoint q(map->width() * 3 / 4 + 60, 45);
  // With a 900-pixel-wide map, q is (735, 45).
  auto *moving = new TBravikMapElement_Einsatzmittel(map, map->GetMouseMapPosition(q.x(), q.y()),
                                                     QStringLiteral("Florian 1/44-1"));
  moving->SetStatus(QStringLiteral("3"));
  moving->SetStatusColor(Qt::black, QColor(255, 200, 0));
  moving->SetColorLabelBG(QColor(255, 255, 225));
  moving->SetHeading(300);
  moving->SetSpeed(40);
  moving->SetGPSPrecision(25);
  // Track points step 14 pixels right and bend downward as k grows: k = 1 to 5 add only 2k to y
  // because k*k/6 is 0, k = 6 adds 12 + 6 = 18, and k = 12 adds 24 + 24 = 48 at x + 168. From q =
  // (735, 45), the last point lies at x 903, past a 900-pixel-wide map.
  for (int k = 1; k <= 12; ++k)
    moving->HistorieAdd(map->GetMouseMapPosition(q.x() + 14 * k, q.y() + 2 * k + (k * k) / 6));
  moving->SetShowHistorie(true);
  layer->AddElement(moving);
  layer->SetVisible(true);
  map->UnLock();
  map->ReDraw(true); // the labels' sizes of the first frame place them at the edges
}

void ShowCursorPosition(TBravikMap *map, TKoordEncode form) {
  auto *label = new QLabel(map);
  label->setStyleSheet(QStringLiteral("background: rgba(255,255,255,220); padding: 3px 6px;"
                                      "border: 1px solid #888; font-family: monospace;"));
  // Formats a position into the label; if formatting throws, a dash is shown instead of
  // coordinates. The label is resized and moved back to (8, 8) on every update, so it keeps its
  // corner as the text width changes.
  auto show = [map, label, form](const QPoint &global) {
    QString text, lat, lon;
    try {
      map->GetKoordinateFormatted(global, lat, lon, form);
      text = lat + QLatin1Char(' ') + lon;
    } catch (const std::exception &) {
      text = QStringLiteral("–");
    }
    label->setText(QStringLiteral("Mauszeiger: ") + text);
    label->adjustSize();
    label->move(8, 8);
  };
  map->setMouseTracking(true);
  // The earlier handler is kept and called first, so anything already hooked onto mouse moves goes
  // on working.
  auto previous = map->OnMouseMoveA;
  map->OnMouseMoveA = [previous, show](TBravikMap *sender, const QPoint &global) {
    if (previous)
      previous(sender, global);
    show(global);
  };
  show(map->GetMapCenterAbsolut()); // until the mouse moves: the centre
  label->show();
}

} // namespace

UnitsDemo::UnitsDemo(QCommandLineParser &cl) {
  cl.addOptions({optUnits, optFormat});
  // A zero-delay timer on qApp runs only once the event loop runs, after main has built and shown
  // the viewer and called ShowMap, so the map exists and has its size.
  QTimer::singleShot(0, qApp, [&cl] {
    if (!cl.isSet(optUnits) && !cl.isSet(optFormat))
      return;
    TBravikMap *map = nullptr;
    // The first top-level widget that contains a map wins; later ones are ignored.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (!map)
        map = w->findChild<TBravikMap *>();
    if (!map)
      return;
    try {
      if (cl.isSet(optUnits))
        AddUnits(map);
      if (cl.isSet(optFormat)) {
        const QString f = cl.value(optFormat).toLower();
        // The value is lower-cased first, so "UTM" and "utm" both select encUTM; "grad" and any
        // unknown word give encGrad.
        const TKoordEncode form = f == QLatin1String("gradmin")      ? encGradMin
                                  : f == QLatin1String("gradminsek") ? encGradMinSek
                                  : f == QLatin1String("utm")        ? encUTM
                                  : f == QLatin1String("mgrs")       ? encMGRS
                                                                     : encGrad;
        ShowCursorPosition(map, form);
      }
    } catch (const std::exception &e) {
      // An error from either step is only printed. If AddUnits throws, the coordinate label is not
      // set up either, since both steps share one try block.
      std::fprintf(stderr, "Einsatzmittel-Beispiel: %s\n", e.what());
    }
  });
}
