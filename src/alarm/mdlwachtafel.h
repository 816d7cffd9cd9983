#pragma once
// The deployment workflow: one object that owns the alarm's state and timers and reaches the
// screen only through IAlarmScreen. It is triggered by the server link (check, map, print), the
// periodic check (timer30), the database having opened, the print timers and the speech timer;
// each entry point catches its own errors (one log line with its German prefix).
//
// The alarm's path, all on the UI thread and none of it waiting for a side task:
//   checksqleinsatzdaten: the option row -> the deployment number -> its row (TEinsatzDaten)
//   -> makeanzeige: the page is asked for (on the page builder's thread), then for a new
//      deployment the signals (external program, gong, speech timer, print timer), then the page
//      goes to the viewer if it is ready (else when it is; built once; "{extern}" sections come
//      from the background fetches and the page is rebuilt when one arrives), then the map
//      (ShowMapPoint) and the closure layer (rebuilt only when the closures changed).
// Printing is a queue (TReportPrinter): every deployment gets its own print timer and its own
// report on every configured printer; the printout never holds a check.
//
// The test alarm (Probealarm) runs the same chain on the newest deployment with coordinates, or
// on a sample, marked on page, announcement and printout; it writes nothing (not even the
// restart memory), starts no external program, and ends after "Probealarm"/"Dauer" seconds. A
// check that finds a deployment to show ends it at once and alarms in full; a check that finds
// none leaves it on the screen.
//
// The record: with a TAlarmAufzeichnung set, every alarm opens a record and reports its steps
// (page on the screen, gong, each announcement, each printout taken or refused by CUPS); with a
// TBildschirmStrom set, every alarm wakes the screen and the idle page lets it rest again.
//
// Nesting: no routine here runs a local event loop, so a check cannot start inside another one;
// should one be asked for while one runs all the same (from a slot called inside it), it is
// remembered and runs once after it.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "mdleinsatzdaten.h"

class IAlarmScreen;
class TWachtafelContext;
class TReportPrinter;
class TExternSections;
class TPageBuilder;
class TQueryWorker;
class TAlarmGedaechtnis;
class TAlarmAufzeichnung;
class TBildschirmStrom;
class TRouteService;
struct TRoute;
struct TOPXSessionParams;

// Longest wait of a new deployment's map for the viewer to load the page it was handed.
inline constexpr int KarteWartenMs = 150;
// After the page has loaded: the time its paint needs before the map takes the UI thread. The
// engine brings a loaded page to the screen within two or three of its frames (about 15-25 ms);
// a map started before that held the page back by 15-25 ms, so 20 ms here made the page's slow
// alarms slower, while 30 ms costs the map about 8 ms.
inline constexpr int KarteNachSeiteMs = 30;
// A page still being built when the check is through: the map waits this long for it (a page that
// comes goes first); a slower build gets the map first.
inline constexpr int KarteSeitenbauMs = 5;

class TAlarmWorkflow : public QObject {
  Q_OBJECT
public:
  TAlarmWorkflow(TWachtafelContext &ctx, IAlarmScreen &screen, QObject *parent = nullptr);
  ~TAlarmWorkflow() override;

  // Applies the start settings (check interval, print delay) and starts the periodic check.
  void Start();
  // The display's database has opened: the page builder gets (or renews) its own session.
  void DatabaseOpened(const TOPXSessionParams &params);
  // The display closes: timers stop, every entry point does nothing from now on, reports not yet
  // handed to CUPS are dropped (with a log line saying so).
  void Close();
  bool Closing() const { return bClose; }

  // Deployment check: reads the deployment assigned to this display and refreshes the screen.
  void checksqleinsatzdaten();
  // Rebuilds the page and recentres the map for the deployment shown; `neu` marks a new
  // deployment (alarm signals). The server's "MAP"/"EINSATZ" calls it with `neu` off.
  void makeanzeige(bool neu);
  // Shows the map panel for the deployment shown and centres the map on it (target cross).
  void ShowMapPoint(bool neu);
  // Rebuilds the page now when `priority` is on, else only when the last rebuild is at least
  // 15 s old.
  void refreshdefault(bool priority);
  // Produces the page of the screen's page name and shows it: on the page builder's thread once
  // its session is open (the screen gets the page when it is done), else here and now.
  void ShowCurrentPage();

  // Alarm signals of a new deployment: external program, gong, start of the announcements.
  void PlayAlarm();
  // One tick of the speech timer: speaks the announcement and schedules the next one.
  void SpeakAnnouncement();

  // Queues the report of the deployment shown (or of `nummer`) on the default printer and
  // "Drucker2" ... "Drucker4". Returns at once; the printout runs in the background.
  void MakePrint();
  void MakePrint(int nummer);

  // Starts a test alarm; returns an empty text, or the German reason why it was not started
  // (a deployment on the screen, a test alarm running, the display closing).
  QString Probealarm();
  // Why a test alarm would be refused now; empty: it would be started.
  QString ProbealarmAblehnung() const;
  bool ProbealarmLaeuft() const { return bProbe; }
  // Ends the running test alarm and shows what the database says (the idle page, normally).
  void ProbealarmBeenden();

  // Where the steps of each alarm go, and the screen's power; both optional (null: none), not
  // owned, and must outlive the workflow or be set to null before they go.
  void SetAufzeichnung(TAlarmAufzeichnung *aufzeichnung) { oAufzeichnung = aufzeichnung; }
  void SetBildschirmStrom(TBildschirmStrom *strom) { oStrom = strom; }
  // The screen tells that a page handed to IAlarmScreen::ShowPage is now visible (the main
  // viewer finished loading it); the first one after an alarm counts as its page on the screen, and
  // a new deployment's map that waited for it is drawn.
  void PageShown();

  // The station layers on the screen's map (see mdlstationlayers.h): once the database is open
  // the rows are read on a worker thread and the layer is filled when they arrive (the closure
  // layer only when the closures in force changed); errors are logged.
  void LoadHydranten();
  void RefreshLayer_Sperrungen();
  // True when no station layer read is under way.
  bool StationLayersIdle() const;

  // The deployment shown; none while nothing is shown.
  std::optional<int> Einsatznummer() const { return oNummer; }
  // Time of the last rebuild of the page.
  QDateTime LastRefresh() const { return dtLastRefresh; }
  // True while nothing is queued, rendered or handed to CUPS.
  bool PrintsIdle() const;
  TReportPrinter &Printer() { return *oPrinter; }
  // True once pages are built on the page builder's thread.
  bool PageBuilderReady() const;
  TExternSections &ExternSections() { return *oExtern; }
  // The route from the station to the deployment shown, once it has been found (null before,
  // without a route, or while no deployment is shown).
  const TRoute *Route() const;
  TRouteService &RouteService() { return *oRouteService; }

  // Timers, named as in the window definition (tests and the window reach them here):
  // the periodic check, the print delay of the newest deployment, the announcements.
  QTimer *timer30 = nullptr;
  QTimer *printtimer = nullptr;
  QTimer *ttstimer = nullptr;
  // The map of a new deployment waiting for the viewer to take the page (at most KarteWartenMs).
  QTimer *kartetimer = nullptr;
  // The test alarm's end and its printout (single shots).
  QTimer *probetimer = nullptr;
  QTimer *probeprinttimer = nullptr;

  // Tick routines of the timers; none lets an error escape.
  void OnTimer30();
  void OnPrintTimer();
  void OnTTSTimer();

  // True while a new deployment's map waits for the viewer to take the page.
  bool MapWaiting() const { return kartetimer->isActive(); }

private:
  void CheckOnce();
  // The map's part of makeanzeige: centred on the deployment, closures, route, panel.
  void KarteNachfuehren(bool neu);
  // Has the map read the tiles around the shown deployment while it waits for the page.
  void KarteVorbereiten();
  void KarteFreigeben();
  void MakeAnzeigeNow(bool neu);
  void StartPrintDelay(int nummer);
  void SetNummer(std::optional<int> nummer);
  // The deployment the alarm signals and the map are about: the test alarm's while it runs.
  const TEinsatzDaten &Daten() const { return bProbe ? oProbe : oDaten; }
  // The test alarm's deployment: the newest one with coordinates, else the sample.
  TEinsatzDaten ProbealarmDaten();
  // A test alarm ends: its timers and announcements stop (the caller shows what comes next).
  void ProbealarmStoppen();
  // A new alarm of `d`: opens its record, says what it will do, and wakes the screen.
  void AlarmBeginnt(const TEinsatzDaten &d, bool probe, const std::optional<QDateTime> &anzeigeEnde);
  // A page for the screen (with the test alarm's banner while one runs).
  void ZeigeSeite(const QString &html);
  // Queues the report of `daten` (marked for a test alarm) and tells the record what to expect.
  void Drucke(TEinsatzDaten daten, bool probe);
  // True when this deployment was alarmed already (before a restart of the display or an edit of
  // its settings); else it is remembered as alarmed now.
  bool SchonAlarmiert();
  // The alarm memory's file is written with the map, after a new page has loaded (the write
  // and its fsync held the page's hand-over); at the latest when the display closes.
  void GedaechtnisSpeichern();
  // The route for the deployment shown: asked for once per deployment (off this thread); the
  // line goes on the map, distance and time into the page and the report.
  void RequestRoute();
  void RouteFound(quint64 request, const TRoute &route);
  void ClearRoute();
  // The page with the route's placeholders filled (empty without a route).
  QString WithRoute(const QString &html) const;

  TWachtafelContext &oCtx;
  IAlarmScreen &oScreen;
  std::unique_ptr<TReportPrinter> oPrinter;
  std::unique_ptr<TPageBuilder> oPages;
  std::unique_ptr<TQueryWorker> oLayerReads; // the station layers' rows
  std::unique_ptr<TAlarmGedaechtnis> oGedaechtnis; // for the display id it was made with
  QString sGedaechtnisId;
  TRouteService *oRouteService = nullptr;
  quint64 iRouteRequest = 0;
  int iRouteNummer = 0;              // deployment the route (asked for) belongs to
  std::unique_ptr<TRoute> oRoute;    // found route of iRouteNummer
  TExternSections *oExtern = nullptr;
  bool bClose = false;
  bool bCheckRunning = false;
  bool bCheckPending = false;
  int iCountELA = 0;
  QSet<QString> slBadEinsatznummern;
  QDateTime dtLastRefresh;
  QStringList slSperrungen; // closures in force when the closure layer was last rebuilt
  std::optional<int> oNummer;
  TEinsatzDaten oDaten;
  int iPrintNummer = 0;           // deployment of printtimer
  QList<QTimer *> lstPrintDelays; // earlier deployments' print delays still running
  bool bProbe = false;            // a test alarm is on the screen
  TEinsatzDaten oProbe;           // its deployment
  bool bKarteNeu = false;         // the map waiting (kartetimer) is a new deployment's
  bool bAngezeigt = false;        // a deployment (or a test alarm) was on the screen at the last check
  TAlarmAufzeichnung *oAufzeichnung = nullptr;
  TBildschirmStrom *oStrom = nullptr;
  QString sAlarm;                 // record of the newest alarm (gong, announcements)
  QString sSeiteFuer;             // record waiting for its page on the screen
  bool bSeiteGezeigt = false;     // that page has been handed to the screen
};

// Observer of the workflow, for tests and diagnostics: called with the routine's name
// ("checksqleinsatzdaten", "makeanzeige", "MakePrint") and, for makeanzeige, its flag, each
// time the routine's work starts (inside its error guard).
using TWorkflowObserver = std::function<void(const QString &routine, bool neu)>;
void SetWorkflowObserver(TWorkflowObserver observer);
void NotifyWorkflowObserver(const QString &routine, bool neu);
