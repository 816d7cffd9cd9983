// mapviewer: shows the map control on a tile source and cache folder.
//
//   mapviewer [--url TEMPLATE] [--cache DIR] [--server-cache DIR] [--lat L] [--lon L] [--zoom Z]
//             [--size WxH] [--gray] [--testserver] [--screenshot FILE.png]
//
// Keys: + / - zoom, arrow keys move by 128 pixels, G grey on/off, R reload, Escape quits.
// Dragging with the left mouse button moves the map, a double-click zooms in.
// With --screenshot the window is rendered once every tile has arrived, saved and closed.
#include "BravikSys.Exceptions.h"
#include "DemoLayer.h"
#include "MapViewerWms.h"
#include "UnitsDemo.h"
#include "opxmapcomponent.h"

#ifdef MAPVIEWER_WITH_TILESERVER
#include "TileServer.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// Main window: the map above a one-line status label. The map gets stretch factor 1, so it takes
// all extra height.
class Viewer : public QWidget {
public:
  Viewer() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    map = new TBravikMap(this);
    status = new QLabel(this);
    status->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(map, 1);
    layout->addWidget(status);
    // The status line is rebuilt on every download progress report and every zoom change, as well
    // as after each handled key.
    map->OnDownloadUpdate = [this](TBravikMap *, int, int) { UpdateStatus(); };
    map->OnMapZoomChanged = [this](TBravikMap *, int, const QString &) { UpdateStatus(); };
    // Map errors are only printed to stderr with their level; the viewer carries on.
    map->OnMapError = [](TBravikMap *, int level, const QString &text) {
      std::fprintf(stderr, "Kartenfehler (%d): %s\n", level, qPrintable(text));
    };
    // Lets the viewer itself take keyboard focus, so the keyPressEvent below receives the keys.
    setFocusPolicy(Qt::StrongFocus);
  }

  void UpdateStatus() {
    const auto *h = map->FileHandler();
    const auto &s = h->Statistics();
    // The two-argument arg call fills %2 and %3 in one step, from the scale and the centre text.
    // The counter numSrcUnknown is what appears as "fehlgeschlagen".
    status->setText(QStringLiteral("Zoom %1 (%2)   Mitte %3   Downloads aktiv %4, wartend %5   "
                                   "geladen: lokal %6, Server %7, Internet %8, fehlgeschlagen %9")
                        .arg(map->ZoomLevel())
                        .arg(map->GetScale(), map->GetMapCenter().toString())
                        .arg(h->SessionsAktiv())
                        .arg(h->SessionsQueue())
                        .arg(s.numSrcLokal)
                        .arg(s.numSrcServer)
                        .arg(s.numSrcInternet)
                        .arg(s.numSrcUnknown));
  }

  TBravikMap *map;
  QLabel *status;

protected:
  // No exception may leave a Qt event handler: a failing key action is reported and the viewer
  // goes on.
  void keyPressEvent(QKeyEvent *e) override {
    try {
      KeyAction(e);
    } catch (const std::exception &ex) {
      std::fprintf(stderr, "Fehler bei keyPressEvent: %s\n", qPrintable(ErrorMessage(ex)));
    } catch (...) {
      std::fprintf(stderr, "Fehler bei keyPressEvent: unbekannter Fehler\n");
    }
  }

  void KeyAction(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Plus:
      map->ZoomIn();
      break;
    case Qt::Key_Minus:
      map->ZoomOut();
      break;
    case Qt::Key_Left:
      map->Translate(QPoint(128, 0));
      break;
    case Qt::Key_Right:
      map->Translate(QPoint(-128, 0));
      break;
    case Qt::Key_Up:
      map->Translate(QPoint(0, 128));
      break;
    case Qt::Key_Down:
      map->Translate(QPoint(0, -128));
      break;
    case Qt::Key_G:
      map->SetGrayscale(!map->Grayscale());
      break;
    case Qt::Key_R:
      map->ForceReDraw();
      break;
    case Qt::Key_Escape:
      close();
      break;
    // Keys not listed here go to the base class and return early, so the status line is refreshed
    // only after a handled key.
    default:
      QWidget::keyPressEvent(e);
      return;
    }
    UpdateStatus();
  }
};

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("mapviewer"));

  QCommandLineParser cl;
  cl.setApplicationDescription(QStringLiteral("Zeigt die Karte auf einer Kachelquelle."));
  cl.addHelpOption();
  // The default template has three %d slots, filled with zoom, x and y.
  const QCommandLineOption url("url", "URL-Vorlage der Kacheln (zoom, x, y als %d).", "template",
                               "https://tile.openstreetmap.org/%d/%d/%d.png");
  const QCommandLineOption cache("cache", "Lokaler Kachel-Cache.", "dir",
                                 QDir::temp().filePath("mapviewer-cache"));
  const QCommandLineOption serverCache("server-cache", "Cache-Ordner auf einem Dateiserver.", "dir");
  const QCommandLineOption lat("lat", "Breite der Mitte.", "deg", "50.18");
  const QCommandLineOption lon("lon", "Länge der Mitte.", "deg", "8.512");
  const QCommandLineOption zoom("zoom", "Zoomstufe.", "z", "16");
  const QCommandLineOption size("size", "Fenstergröße.", "WxH", "900x600");
  const QCommandLineOption gray("gray", "Graustufen.");
  const QCommandLineOption shot("screenshot", "Bild speichern, sobald alle Kacheln da sind.", "file");
  const QCommandLineOption demo("demo", "Beispielebene mit allen Elementarten und Zielkreuz.");
  cl.addOptions({url, cache, serverCache, lat, lon, zoom, size, gray, shot, demo});
#ifdef MAPVIEWER_WITH_TILESERVER
  const QCommandLineOption testserver("testserver", "Nummerierte Testkacheln von Loopback.");
  cl.addOption(testserver);
#endif
  // The WMS and unit options must be added before process(), which rejects options it does not
  // know.
  AddWmsOptions(cl);
  const UnitsDemo unitsDemo(cl);
  cl.process(app);

  QString urlTemplate = cl.value(url);
#ifdef MAPVIEWER_WITH_TILESERVER
  // Held in main's scope, so the local tile server lives as long as the event loop that loads
  // tiles from it.
  std::unique_ptr<TileServer> tiles;
  if (cl.isSet(testserver)) {
    tiles = std::make_unique<TileServer>();
    urlTemplate = tiles->BaseUrl() + QStringLiteral("/tiles/%d/%d/%d.png");
  }
#endif

  Viewer viewer;
  viewer.setWindowTitle(QStringLiteral("Kartenansicht"));
  // The map source is read as a copy, changed and then set back as a whole.
  TBravikMapSource src = viewer.map->MapSource();
  src.OSMServer = urlTemplate;
  src.CachePathLokal = cl.value(cache);
  src.CachePathServer = cl.value(serverCache);
  viewer.map->SetMapSource(src);
  viewer.map->SetGrayscale(cl.isSet(gray));
  // "1280x720" gives 1280 and 720. A missing or non-numeric part gives 0 and falls back: "1200"
  // has no second part, so the window is 1200 by 600.
  const QStringList wh = cl.value(size).split(QLatin1Char('x'));
  viewer.resize(wh.value(0).toInt() > 0 ? wh.value(0).toInt() : 900,
                wh.value(1).toInt() > 0 ? wh.value(1).toInt() : 600);
  viewer.show();
  viewer.map->ShowMap(cl.value(zoom).toInt(), cl.value(lat).toDouble(), cl.value(lon).toDouble(),
                      true);
  if (cl.isSet(demo))
    AddDemoLayer(viewer.map);
  viewer.UpdateStatus();

  if (cl.isSet(shot)) {
    const QString file = cl.value(shot);
    // Once the resize reload is over and the handler is idle, the picture is complete.
    auto *poll = new QTimer(&viewer);
    QObject::connect(poll, &QTimer::timeout, &viewer, [&viewer, file, poll] {
      const auto *h = viewer.map->FileHandler();
      // The picture is taken only when no resize reload is pending and the file handler has no
      // active or queued sessions.
      if (viewer.map->ResizeTimer()->isActive() || h->SessionsAktiv() > 0 || h->SessionsQueue() > 0)
        return;
      poll->stop();
      viewer.UpdateStatus();
      // grab() renders the whole viewer, so the status line is part of the saved image.
      const bool ok = viewer.grab().save(file, "PNG");
      std::fprintf(stderr, ok ? "Bild gespeichert: %s\n" : "Bild nicht gespeichert: %s\n",
                   qPrintable(file));
      // The exit code is 1 when the file could not be written.
      QApplication::exit(ok ? 0 : 1);
    });
    // Polling starts after 500 ms and then runs every 100 ms, so a handler that is idle at the
    // very first moment does not count as finished.
    QTimer::singleShot(500, poll, [poll] { poll->start(100); });
  }
  return app.exec();
}
