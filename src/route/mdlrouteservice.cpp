/*
 * Runs the loading of the road network and every route query on one low-priority worker thread, by
 * queuing lambdas onto a QObject that lives there. Because that thread takes its queue in order, a
 * query queued after Start runs only once loading has ended. The jobs share the settings and the
 * search through TWorkerState, each holding its own copy of the pointer. Results and log lines go
 * back to the service's thread by queued calls on this, where the signals are emitted. The cancel
 * flag is handed to the graph build.
 */
#include "mdlrouteservice.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include "BravikSys.Exceptions.h"
#include "OPXLogFile.h"
#include "mdlroutesearch.h"

// Filled by the loading job and read by the query jobs, all on the worker thread; search stays
// null when loading did not succeed.
struct TRouteService::TWorkerState {
  TRouteSettings settings;
  std::unique_ptr<TRouteSearch> search;
};

TRouteService::TRouteService(QObject *parent)
    : QObject(parent), oWorker(std::make_unique<QObject>()), oState(std::make_shared<TWorkerState>()) {
  // Needed so that a TRoute can be passed through the queued RouteFinished signal.
  qRegisterMetaType<TRoute>();
  oThread.setObjectName(QStringLiteral("Route"));
  // From here on, every job invoked on oWorker runs in oThread's event loop.
  oWorker->moveToThread(&oThread);
  oThread.start(QThread::LowPriority);
}

TRouteService::~TRouteService() {
  // Set before quit so that a build still running inside LoadOrBuild sees it; wait then blocks
  // until the worker's current job has returned.
  bCancel = true;
  oThread.quit();
  oThread.wait();
}

void TRouteService::Start(const TRouteSettings &settings) {
  // A second Start is ignored; inactive settings leave bAktiv false, so RequestRoute answers 0
  // from then on.
  if (bStarted || !settings.Aktiv)
    return;
  bStarted = true;
  bAktiv = true;
  auto state = oState;
  QMetaObject::invokeMethod(oWorker.get(), [this, state, settings] {
    // Runs on the worker; results go back to the service's thread by queued calls.
    auto log = [this](int level, const QString &text) {
      QMetaObject::invokeMethod(this, [this, level, text] { emit LogEntry(level, text); }, Qt::QueuedConnection);
    };
    state->settings = settings;
    bool ok = false;
    if (settings.Karte.isEmpty()) {
      log(logWarnung, QStringLiteral("Route: In [Route] ist keine Karte eingestellt; es wird keine Route berechnet."));
    } else if (!settings.Wache.Valid()) {
      log(logWarnung, QStringLiteral("Route: Der Standort der Wache ([Route] Breite/Laenge) fehlt oder ist ungültig; es "
                                     "wird keine Route berechnet."));
    } else {
      try {
        QElapsedTimer t;
        t.start();
        bool fromCache = false;
        QStringList notes;
        TRouteGraph g = TRouteGraph::LoadOrBuild(settings.Karte, fromCache, notes, &bCancel);
        for (const QString &n : notes)
          log(logHinweis, n);
        state->search = std::make_unique<TRouteSearch>(std::move(g), settings);
        log(logInfo, QStringLiteral("Route: Straßennetz aus \"%1\" %2: %3 Knoten, %4 Abschnitte (%5 ms).")
                         .arg(QFileInfo(settings.Karte).fileName(),
                              fromCache ? QStringLiteral("aus dem Zwischenspeicher geladen") : QStringLiteral("aufgebaut"))
                         .arg(state->search->KnotenAnzahl())
                         .arg(state->search->AbschnittAnzahl())
                         .arg(t.elapsed()));
        ok = true;
      } catch (const std::exception &e) {
        // A failure during a cancelled build ends the job without an error line and without
        // GraphReady.
        if (bCancel)
          return;
        log(logFehler, QStringLiteral("Route: Der Kartenauszug \"%1\" kann nicht gelesen werden: %2; es wird keine "
                                      "Route berechnet.")
                           .arg(settings.Karte, ErrorMessage(e)));
      }
    }
    // Reached on every path except cancellation, with false when the map or station is missing or
    // reading failed.
    QMetaObject::invokeMethod(this, [this, ok] {
      bBereit = ok;
      emit GraphReady(ok);
    }, Qt::QueuedConnection);
  }, Qt::QueuedConnection);
}

quint64 TRouteService::RequestRoute(const TMapPosition &ziel, const QList<TRouteSperrung> &sperrungen) {
  if (!bAktiv)
    return 0;
  // Pre-increment from 0 makes the first number 1, keeping 0 for "not active".
  const quint64 request = ++iNextRequest;
  auto state = oState;
  QMetaObject::invokeMethod(oWorker.get(), [this, state, request, ziel, sperrungen] {
    TRoute route;
    // Without a search the answer still comes, carrying only this text and no log line.
    if (!state->search) {
      // The reason was logged once when loading failed.
      route.Meldung = QStringLiteral("Kein Straßennetz geladen.");
    } else {
      try {
        route = state->search->FindRoute(state->settings.Wache, ziel, sperrungen);
      } catch (const std::exception &e) {
        // Replaced by a fresh route so that nothing from the failed search is reported, only the
        // error text.
        route = TRoute();
        route.Meldung = ErrorMessage(e);
      }
      const QString line = route.Gefunden
                               ? QStringLiteral("Route zum Ziel %1: %2, %3.")
                                     .arg(ziel.toString(), RouteDistanzText(route.Distanz), RouteZeitText(route.Dauer))
                               : QStringLiteral("Route: Keine Route. %1").arg(route.Meldung);
      const int level = route.Gefunden ? logInfo : logWarnung;
      QMetaObject::invokeMethod(this, [this, level, line] { emit LogEntry(level, line); }, Qt::QueuedConnection);
    }
    // Sent for every query, whether a route was found or not.
    QMetaObject::invokeMethod(this, [this, request, route] { emit RouteFinished(request, route); },
                              Qt::QueuedConnection);
  }, Qt::QueuedConnection);
  return request;
}
