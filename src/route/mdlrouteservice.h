#pragma once
// The route as a service of the display: loads (or builds) the road network once at start and
// answers route requests, both on a worker thread of its own, so that neither the first page
// nor any alarm waits for it.
//
// Life: Start() queues the loading on the worker; RequestRoute() queues a query behind it and
// returns its number at once; the answer comes back on the caller's thread through the queued
// signal RouteFinished with that number (a query asked before the network is ready waits for
// it on the worker). Answers of older requests may be dropped by the caller by their number.
// Every German log line comes through LogEntry (level as TLogLevel), also on the caller's
// thread: one line when the network cannot be had (missing or unreadable extract, station not
// set), one line per query without a route, an info line per route.
//
// Destroying the service stops a build that is still running and waits for the worker.
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "mdlroute.h"

class TRouteSearch;

class TRouteService : public QObject {
  Q_OBJECT
public:
  explicit TRouteService(QObject *parent = nullptr);
  ~TRouteService() override;

  // Starts loading the network for these settings (once; later calls are ignored). Does
  // nothing when the settings are not "Aktiv".
  void Start(const TRouteSettings &settings);
  bool Aktiv() const { return bAktiv; }
  // The network was loaded (GraphReady came with true).
  bool Bereit() const { return bBereit; }

  // Queues the route from the station to the target around the closures; returns the request's
  // number (from 1 on), or 0 when the service is not active (no answer will come then).
  quint64 RequestRoute(const TMapPosition &ziel, const QList<TRouteSperrung> &sperrungen);

signals:
  void GraphReady(bool ok);
  void RouteFinished(quint64 request, const TRoute &route);
  void LogEntry(int level, const QString &text);

private:
  struct TWorkerState;
  QThread oThread;
  std::unique_ptr<QObject> oWorker; // lives on oThread; runs the queued jobs
  std::shared_ptr<TWorkerState> oState; // touched only on oThread after Start
  std::atomic_bool bCancel{false};
  bool bAktiv = false;
  bool bStarted = false;
  bool bBereit = false;
  quint64 iNextRequest = 0;
};
