/*
 * Adds WMS and screenshot options to the viewer's command line and applies them once its event
 * loop runs. Apply looks for the top-level window that holds the map, adds an editable drawing
 * layer and a key filter for starting entries, and adds a WMS overlay if asked. In screenshot mode
 * a timer waits until resizing, file sessions and the WMS load have settled. It then draws by
 * sending mouse events, saves a grab of the window and exits with 0 or 1. DrawKeys holds the
 * element being entered until the map reports it added.
 */
#include "MapViewerWms.h"

#include "BravikMap.CustomLayer.h"
#include "BravikSys.Exceptions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

struct Options {
  QCommandLineOption wms{"wms", "WMS-Adresse für eine Überlagerung.", "url"};
  // The fourth argument is the default value used when an option is not given.
  QCommandLineOption konfig{"wms-konfig", "JSON-Mitglieder der WMS-Ebene.", "json",
                            R"("layers":"quadranten","version":"1.3.0")"};
  QCommandLineOption opacity{"wms-opacity", "Deckkraft 0 ... 255.", "n", "255"};
  QCommandLineOption lizenz{"wms-lizenz", "Lizenz der WMS-Ebene.", "text", "WMS"};
  QCommandLineOption shot{"wms-screenshot", "Bild mit Überlagerung und Zeichnung speichern.", "file"};
};

// Keys of element entry on the viewer window (the map itself takes no keyboard focus).
class DrawKeys : public QObject {
public:
  // With the map as parent, the filter is deleted together with the map.
  DrawKeys(TBravikMap *m, TBravikMapLayer *l) : QObject(m), map(m), layer(l) {}

protected:
  // Installed on the viewer window, it looks only at key presses. Returning true consumes the key.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    try {
      // Read before the switch so that Escape and Return reach the window unchanged when no entry
      // is running.
      const bool entry = map->AddNewElementData().Active();
      switch (key->key()) {
      case Qt::Key_L: Start(1); return true;
      case Qt::Key_A: Start(10); return true;
      case Qt::Key_Q: Start(2); return true;
      case Qt::Key_E: Start(3); return true;
      case Qt::Key_K: Start(4); return true;
      case Qt::Key_P: Start(5); return true;
      case Qt::Key_Z: Start(11); return true;
      case Qt::Key_T:
        Owned(map->AddElement_Text(QStringLiteral("Bereitstellungsraum")));
        return true;
      case Qt::Key_S:
        map->SaveToFile(QStringLiteral("karte.png"));
        std::fprintf(stderr, "Bild gespeichert: karte.png\n");
        return true;
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (!entry)
          return false;
        QCoreApplication::sendEvent(map, event); // the map's own keys end the entry
        return true;
      default:
        return false;
      }
    } catch (const std::exception &e) {
      std::fprintf(stderr, "Zeichnen: %s\n", qPrintable(ErrorMessage(e)));
      return true;
    }
  }

private:
  void Start(int code) { Owned(map->AddElement(layer, code)); }
  // An entry that is cancelled leaves its element to us.
  void Owned(TBravikMapElement *e) { pending.reset(e); }

  TBravikMap *map;
  TBravikMapLayer *layer;

public:
  // Owns an element only while its entry runs. The map's added callback releases it, and the next
  // reset deletes one whose entry never ended.
  std::unique_ptr<TBravikMapElement> pending;
};

// A release carries no buttons in its state, while move and press carry the button given.
void Mouse(TBravikMap *map, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  QMouseEvent e(type, at, map->mapToGlobal(at), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                Qt::NoModifier);
  QCoreApplication::sendEvent(map, &e);
}

// The move comes first so the map knows the position before the press.
void Click(TBravikMap *map, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  Mouse(map, QEvent::MouseMove, Qt::NoButton, at);
  Mouse(map, QEvent::MouseButtonPress, button, at);
  Mouse(map, QEvent::MouseButtonRelease, button, at);
}

void Apply(const QCommandLineParser &cl, const Options &o) {
  TBravikMap *map = nullptr;
  QWidget *window = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if ((map = w->findChild<TBravikMap *>()))
      window = w;
  if (!map)
    return;
  // The drawing layer gets read and edit rights and becomes active, so elements started from the
  // keys land in it.
  auto *drawing = new TBravikMapLayer(map, 90, QStringLiteral("Zeichnung"));
  drawing->SetBenutzerrechte({urREAD, urEDIT});
  drawing->SetVisible(true);
  map->AddLayer(drawing);
  map->SetActiveLayer(drawing);
  auto *keys = new DrawKeys(map, drawing);
  window->installEventFilter(keys);
  // Ownership passes to the layer only for the element this filter started.
  map->OnMapMapElementAdded = [keys](TBravikMap *, TBravikMapElement *e) {
    if (keys->pending.get() == e)
      (void)keys->pending.release(); // the layer owns it now
  };
  QPen pen(QColor(0x10, 0x10, 0x90), 3);
  map->SetDefaultPen(pen);
  map->SetDefaultBrush(QBrush(QColor(255, 255, 0, 90)));

  TBravikMapLayerFromWMS *wms = nullptr;
  if (cl.isSet(o.wms)) {
    wms = new TBravikMapLayerFromWMS(map, 80, QStringLiteral("WMS"));
    wms->Konfig.Bezeichnung = QStringLiteral("WMS");
    wms->Konfig.Quelle = cl.value(o.wms);
    // Values are clamped to 0…255, so "300" gives 255.
    wms->Konfig.Opacity = quint8(std::clamp(cl.value(o.opacity).toInt(), 0, 255));
    wms->Konfig.Lizenz = cl.value(o.lizenz);
    try {
      wms->Konfig.ParseKonfig(cl.value(o.konfig));
    } catch (const std::exception &e) {
      std::fprintf(stderr, "WMS: %s\n", qPrintable(ErrorMessage(e)));
      // A bad configuration ends the viewer with exit code 2.
      QApplication::exit(2);
      return;
    }
    wms->OnLoadEnd = [](TBravikMapLayerFromWMS *l) {
      std::fprintf(stderr, "WMS geladen: %s\n", l->Overlay().isNull() ? "ohne Bild" : "Bild da");
    };
    map->AddLayer(wms);
    wms->SetVisible(true);
  }

  // Without a screenshot file, everything is set up and the viewer stays open.
  if (!cl.isSet(o.shot))
    return;
  const QString file = cl.value(o.shot);
  auto *poll = new QTimer(map);
  // Polls every 100 ms. It waits while the resize timer runs, file sessions are active or queued,
  // or, with WMS, while loading or while no overlay image exists.
  QObject::connect(poll, &QTimer::timeout, map, [map, wms, window, file, poll, keys] {
    const auto *h = map->FileHandler();
    if (map->ResizeTimer()->isActive() || h->SessionsAktiv() > 0 || h->SessionsQueue() > 0 ||
        (wms && (wms->Loading() || wms->Overlay().isNull())))
      return;
    poll->stop();
    // A polygon drawn with the mouse, and a rectangle in the middle of being drawn.
    const int w = map->width(), hh = map->height();
    // Each reset deletes the previous pending element if its entry never finished.
    keys->pending.reset(map->AddElement(5));
    Click(map, QPoint(w * 30 / 100, hh * 25 / 100));
    Click(map, QPoint(w * 48 / 100, hh * 40 / 100));
    Click(map, QPoint(w * 36 / 100, hh * 70 / 100));
    Click(map, QPoint(w * 20 / 100, hh * 55 / 100));
    Click(map, QPoint(w * 20 / 100, hh * 55 / 100), Qt::RightButton);
    keys->pending.reset(map->AddElement(2));
    Click(map, QPoint(w * 26 / 100, hh * 74 / 100));
    Mouse(map, QEvent::MouseMove, Qt::NoButton, QPoint(w * 38 / 100, hh * 88 / 100));
    // The exit code tells whether the PNG was written.
    const bool ok = window->grab().save(file, "PNG");
    std::fprintf(stderr, ok ? "Bild gespeichert: %s\n" : "Bild nicht gespeichert: %s\n",
                 qPrintable(file));
    QApplication::exit(ok ? 0 : 1);
  });
  poll->start(100);
}

} // namespace

void AddWmsOptions(QCommandLineParser &cl) {
  // Static, so the options outlive this call for the timer lambda. The parser is captured by
  // reference and must still exist when the timer fires.
  static const Options o;
  cl.addOptions({o.wms, o.konfig, o.opacity, o.lizenz, o.shot});
  // Applied once the viewer exists and shows its position.
  QTimer::singleShot(0, qApp, [&cl] {
    try {
      Apply(cl, o);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "WMS: %s\n", qPrintable(ErrorMessage(e)));
    }
  });
}
