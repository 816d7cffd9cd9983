#include "mdlwachtafel.h"

#include <climits>

#include "AlarmGedaechtnis.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "Guarded.h"
#include "IAlarmScreen.h"
#include "mdldruck.h"
#include "mdlhtmlfunktionen.h"
#include "mdlpageproducer.h"
#include "mdlseitenbau.h"
#include "mdlsqltohtml.h"
#include "mdlroutelayer.h"
#include "mdlrouteservice.h"
#include "mdlstationlayers.h"
#include "MonitorSettings.h"
#include "opxmapcomponent.h"
#include "WachtafelContext.h"
#include "Zeitmarken.h"

namespace {

TWorkflowObserver &Observer() {
  static TWorkflowObserver observer;
  return observer;
}

// Rebuilds after this long even without priority (the page's clock and its tables move on).
constexpr qint64 RefreshAgeMs = 15000;

} // namespace

void SetWorkflowObserver(TWorkflowObserver observer) { Observer() = std::move(observer); }

void NotifyWorkflowObserver(const QString &routine, bool neu) {
  if (auto &o = Observer())
    o(routine, neu);
}

TAlarmWorkflow::TAlarmWorkflow(TWachtafelContext &ctx, IAlarmScreen &screen, QObject *parent)
    : QObject(parent), oCtx(ctx), oScreen(screen) {
  oPrinter = std::make_unique<TReportPrinter>(ctx, screen);
  oExtern = new TExternSections(ctx, this);
  // A section that arrives after its page was shown: the page again, with it.
  connect(oExtern, &TExternSections::arrived, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler bei refreshdefault: "), [&] { ShowCurrentPage(); });
  });
  timer30 = new QTimer(this);
  timer30->setObjectName(QStringLiteral("timer30"));
  printtimer = new QTimer(this);
  printtimer->setObjectName(QStringLiteral("printtimer"));
  printtimer->setSingleShot(true);
  ttstimer = new QTimer(this);
  ttstimer->setObjectName(QStringLiteral("ttstimer"));
  connect(timer30, &QTimer::timeout, this, &TAlarmWorkflow::OnTimer30);
  connect(printtimer, &QTimer::timeout, this, &TAlarmWorkflow::OnPrintTimer);
  connect(ttstimer, &QTimer::timeout, this, &TAlarmWorkflow::OnTTSTimer);
  oRouteService = new TRouteService(this);
  connect(oRouteService, &TRouteService::LogEntry, this,
          [this](int level, const QString &text) { oCtx.LogQuietly(TLogLevel(level), text); });
  connect(oRouteService, &TRouteService::RouteFinished, this, &TAlarmWorkflow::RouteFound);
}

TAlarmWorkflow::~TAlarmWorkflow() {
  bClose = true;
  qDeleteAll(lstPrintDelays);
  if (oPages)
    oPages->Stop(oCtx.database());
}

void TAlarmWorkflow::DatabaseOpened(const TOPXSessionParams &params) {
  if (bClose)
    return;
  if (!oPages) {
    oPages = std::make_unique<TPageBuilder>(oCtx.InstallDir(), oCtx.LogFileSys());
    connect(oPages.get(), &TPageBuilder::built, this, [this](const QString &html) {
      if (!bClose)
        oScreen.ShowPage(WithRoute(html));
    });
    connect(oPages.get(), &TPageBuilder::externArrived, this, [this] {
      RunGuarded(oCtx, QStringLiteral("Fehler bei refreshdefault: "), [&] { ShowCurrentPage(); });
    });
  }
  oPages->Open(params);
}

void TAlarmWorkflow::Start() {
  printtimer->setInterval(qMin(oCtx.ini().Integer(TSetting::KarteInterval), INT_MAX / 1000) * 1000);
  // 0: no periodic check (the settings say so once in the log).
  const int interval = oCtx.ini().Integer(TSetting::MonitorDefaultinterval);
  timer30->setInterval(interval);
  if (interval > 0)
    timer30->start();
  // The road network loads in the background; it never holds the first page.
  oRouteService->Start(TRouteSettings::FromIni(oCtx.ini(), oCtx.InstallDir()));
}

void TAlarmWorkflow::Close() {
  if (bClose)
    return;
  bClose = true;
  // Deployments whose print delay still ran get no printout; the log says so.
  int dropped = printtimer->isActive() ? 1 : 0;
  for (QTimer *t : std::as_const(lstPrintDelays))
    dropped += t->isActive() ? 1 : 0;
  for (QTimer *t : {timer30, printtimer, ttstimer})
    t->stop();
  if (oPages)
    oPages->Stop(oCtx.database());
  qDeleteAll(lstPrintDelays);
  lstPrintDelays.clear();
  if (dropped > 0)
    oCtx.LogQuietly(logWarnung, QStringLiteral("Die Anzeige wird beendet: %1 Bericht(e) vor Ablauf der Druckverzögerung "
                                               "nicht gedruckt.")
                                    .arg(dropped));
  oPrinter->Close();
}

bool TAlarmWorkflow::PrintsIdle() const { return oPrinter->Idle(); }
bool TAlarmWorkflow::PageBuilderReady() const { return oPages && oPages->Ready(); }

void TAlarmWorkflow::SetNummer(std::optional<int> nummer) {
  oNummer = nummer;
  oCtx.einsatznummer = nummer ? QString::number(*nummer) : QString::fromLatin1(KeinEinsatzText);
}

void TAlarmWorkflow::checksqleinsatzdaten() {
  if (bClose)
    return;
  // While the database is being opened in the background there is nothing to check yet: it
  // reports its own state, and the check runs as soon as it has opened.
  if (oCtx.DatabaseOpening())
    return;
  // The one coalescing rule: a check asked for while one runs becomes one check after it.
  if (bCheckRunning) {
    bCheckPending = true;
    return;
  }
  bCheckRunning = true;
  do {
    bCheckPending = false;
    RunGuarded(oCtx, QStringLiteral("Fehler checksqleinsatzdaten: "), [&] { CheckOnce(); });
  } while (bCheckPending && !bClose);
  bCheckRunning = false;
}

void TAlarmWorkflow::CheckOnce() {
  zeitmarken::Mark("pruefung_start");
  NotifyWorkflowObserver(QStringLiteral("checksqleinsatzdaten"), false);
  const QString option = QStringLiteral("EINSATZANZEIGE") + oCtx.ini().String(TSetting::AnzeigeID);
  auto q = OpenQuery(oCtx.database(), QStringLiteral("SELECT WERT FROM OPTIONEN WHERE NAME = '") +
                                          SqlQuoteContent(option) + QLatin1Char('\''));
  QString wert;
  if (!q->Eof() && !q->Field(0).isNull())
    wert = VariantAsText(q->Field(0));
  q.reset();
  // Only a plain integer ever reaches a statement; anything else counts as no deployment.
  std::optional<QString> bad;
  const std::optional<int> nummer = EinsatznummerAusOption(wert, &bad);
  if (bad && !slBadEinsatznummern.contains(*bad)) {
    slBadEinsatznummern.insert(*bad);
    // Shown shortened and without control characters: one value, one log line.
    QString shown = bad->left(100);
    for (QChar &ch : shown)
      if (ch.category() == QChar::Other_Control)
        ch = u'?';
    oCtx.Log(logFehler, QStringLiteral("Ungültige Einsatznummer in OPTIONEN %1: \"%2\"; sie wird als kein Einsatz "
                                       "behandelt.")
                            .arg(option, shown));
  }
  bool neu = nummer != oNummer;
  SetNummer(nummer);
  if (!nummer) {
    neu = false;
    ttstimer->stop();
    oDaten = TEinsatzDaten();
  } else {
    oDaten = ReadEinsatzDaten(oCtx.database(), *nummer);
    oCtx.alarmtimestamp = oDaten.eroeffnet;
  }
  const int dauer = oCtx.ini().Integer(TSetting::AnzeigeDauer);
  if (nummer && dauer != 0 && QDateTime::currentDateTime().addSecs(-qint64(dauer) * 60) > oCtx.alarmtimestamp) {
    // "Dauer" passed: shown as none; the number stays known, so it does not alarm again.
    oCtx.einsatznummer = QString::fromLatin1(KeinEinsatzText);
    neu = false;
  }
  zeitmarken::Mark("einsatzdaten");
  MakeAnzeigeNow(neu);
  zeitmarken::Mark("pruefung_ende");
}

void TAlarmWorkflow::makeanzeige(bool neu) {
  if (bClose)
    return;
  if (bCheckRunning) {
    bCheckPending = true; // a check after the running one rebuilds and recentres just the same
    return;
  }
  bCheckRunning = true;
  // The server's map message may follow a change of the coordinates: read the row again.
  RunGuarded(oCtx, QStringLiteral("Fehler makeanzeige: "), [&] {
    if (oNummer && oCtx.einsatznummer != QLatin1String(KeinEinsatzText))
      oDaten = ReadEinsatzDaten(oCtx.database(), *oNummer);
  });
  MakeAnzeigeNow(neu);
  while (bCheckPending && !bClose) {
    bCheckPending = false;
    RunGuarded(oCtx, QStringLiteral("Fehler checksqleinsatzdaten: "), [&] { CheckOnce(); });
  }
  bCheckRunning = false;
}

void TAlarmWorkflow::MakeAnzeigeNow(bool neu) {
  RunGuarded(oCtx, QStringLiteral("Fehler makeanzeige: "), [&] {
    NotifyWorkflowObserver(QStringLiteral("makeanzeige"), neu);
    // The signals first: they never wait for the page. Built on the builder's thread, the page
    // is only asked for before them (and before the alarm memory is written), so it is ready
    // sooner; it then goes to the viewer before the map rebuilds its tiles (the map does not
    // wait for a page that is not ready yet).
    const bool early = PageBuilderReady();
    if (early)
      refreshdefault(true);
    const bool shown = oCtx.einsatznummer != QLatin1String(KeinEinsatzText);
    if (!shown)
      neu = false;
    // A deployment alarmed before a restart is shown again, but the crew is not alarmed twice.
    if (neu && SchonAlarmiert())
      neu = false;
    zeitmarken::Mark("gedaechtnis_ende");
    if (neu) {
      PlayAlarm();
      StartPrintDelay(oDaten.nummer);
      zeitmarken::Mark("signale_ende");
    }
    if (!early)
      refreshdefault(true);
    else if (const std::optional<QString> page = oPages->TakeFinished())
      oScreen.ShowPage(WithRoute(*page));
    zeitmarken::Mark("karte_start");
    try {
      ShowMapPoint(neu);
    } catch (const std::exception &e) {
      oCtx.Log(logFehler, QStringLiteral("Fehler RefreshEinsatzdaten: ") + ErrorMessage(e));
    }
    zeitmarken::Mark("karte_ende");
    // Closures may begin during a deployment: the layer follows every check while one is shown.
    if (shown && oScreen.MapPanelShown()) {
      try {
        SperrungenNachfuehren();
      } catch (const std::exception &e) {
        oCtx.Log(logFehler, QStringLiteral("Fehler RefreshSperrungen: ") + ErrorMessage(e));
      }
    }
    zeitmarken::Mark("sperrungen_ende");
    if (shown && oDaten.position)
      RequestRoute();
    else
      ClearRoute();
    if (!shown || oScreen.PageName().startsWith(QLatin1String("res_")))
      oScreen.SetMapPanelShown(false);
  });
}

const TRoute *TAlarmWorkflow::Route() const {
  return oRoute && oNummer && iRouteNummer == *oNummer ? oRoute.get() : nullptr;
}

void TAlarmWorkflow::RequestRoute() {
  if (!oRouteService->Aktiv() || iRouteNummer == oDaten.nummer)
    return;
  ClearRoute();
  // The closures in force, as the closure layer reads them: a full one blocks the roads it
  // touches, a partial one slows them.
  QList<TRouteSperrung> sperrungen;
  try {
    auto q = OpenQuery(oCtx.database(), QStringLiteral("SELECT BEZEICHNUNG, koordy, koordx FROM EREIGNISSE WHERE "
                                                       "CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE AND koordx IS NOT "
                                                       "NULL AND koordy IS NOT NULL"));
    for (; !q->Eof(); q->Next())
      sperrungen << TRouteSperrung{TMapPosition(q->Field(1).toDouble(), q->Field(2).toDouble()),
                                   RouteSperrungArt(q->Field(0).toString())};
  } catch (const std::exception &e) {
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler bei der Anfahrt: Sperrungen nicht lesbar: ") + ErrorMessage(e));
  }
  iRouteNummer = oDaten.nummer;
  iRouteRequest = oRouteService->RequestRoute(*oDaten.position, sperrungen);
}

void TAlarmWorkflow::RouteFound(quint64 request, const TRoute &route) {
  RunGuarded(oCtx, QStringLiteral("Fehler bei der Anfahrt: "), [&] {
    if (bClose || request != iRouteRequest)
      return; // an earlier deployment's route
    if (!route.Gefunden)
      return; // the service has said why
    oRoute = std::make_unique<TRoute>(route);
    if (TBravikMap *map = oScreen.MapControl())
      ShowRouteLayer(map, oRoute.get());
    ShowCurrentPage();
  });
}

void TAlarmWorkflow::ClearRoute() {
  iRouteNummer = 0;
  iRouteRequest = 0;
  if (!oRoute)
    return;
  oRoute.reset();
  if (TBravikMap *map = oScreen.MapControl())
    ShowRouteLayer(map, nullptr);
}

QString TAlarmWorkflow::WithRoute(const QString &html) const { return ReplaceRoutePlaceholders(html, Route()); }

bool TAlarmWorkflow::SchonAlarmiert() {
  const QString id = oCtx.ini().String(TSetting::AnzeigeID);
  if (!oGedaechtnis || id != sGedaechtnisId) {
    oGedaechtnis = std::make_unique<TAlarmGedaechtnis>(
        oCtx.InstallDir(), id, [this](int level, const QString &text) { oCtx.LogQuietly(TLogLevel(level), text); });
    sGedaechtnisId = id;
  }
  const QString nr = QString::number(oDaten.nummer);
  if (oGedaechtnis->SchonAlarmiert(nr, oDaten.eroeffnet)) {
    oCtx.LogQuietly(logHinweis, QStringLiteral("Einsatz %1 wurde bereits alarmiert; er wird angezeigt, aber nicht noch "
                                               "einmal alarmiert.")
                                    .arg(nr));
    return true;
  }
  oGedaechtnis->Merken(nr, oDaten.eroeffnet);
  return false;
}

void TAlarmWorkflow::StartPrintDelay(int nummer) {
  // An earlier deployment whose delay still runs keeps it: its report is printed as planned.
  if (printtimer->isActive() && iPrintNummer != nummer) {
    auto *earlier = new QTimer(this);
    earlier->setSingleShot(true);
    const int other = iPrintNummer;
    connect(earlier, &QTimer::timeout, this, [this, earlier, other] {
      lstPrintDelays.removeAll(earlier);
      earlier->deleteLater();
      RunGuarded(oCtx, QStringLiteral("Fehler MakePrint: "), [&] { MakePrint(other); });
    });
    earlier->start(qMax(0, printtimer->remainingTime()));
    lstPrintDelays << earlier;
  }
  iPrintNummer = nummer;
  printtimer->start();
}

void TAlarmWorkflow::ShowMapPoint(bool neu) {
  if (bClose)
    return;
  try {
    TBravikMap *map = oScreen.MapControl();
    if (!map)
      return;
    zeitmarken::TMalMarke::Watch(map, "karte_paint");
    if (oNummer && oDaten.nummer != *oNummer)
      oDaten = ReadEinsatzDaten(oCtx.database(), *oNummer);
    const bool shown = oCtx.einsatznummer != QLatin1String(KeinEinsatzText);
    const bool visible = shown && oDaten.position.has_value();
    // The control's own flag: a coordinate that is no number leaves it hidden.
    map->setVisible(visible);
    oScreen.SetMapPanelShown(oCtx.ini().Bool(TSetting::KarteAktiv) && visible);
    if (shown && !oDaten.koordFehler.isEmpty())
      throw EOPXError(oDaten.koordFehler);
    if (!visible)
      return;
    const int zoom = oCtx.ini().Integer(TSetting::KarteZoom);
    const TMapPosition &position = *oDaten.position;
    const TMapPosition center = map->GetMapCenter();
    if (neu || center.lat != position.lat || center.lon != position.lon)
      map->ShowMapPoint(zoom, position);
  } catch (const std::exception &e) {
    oCtx.LogQuietly(TLogLevel(23), QStringLiteral("Fehler bei ShowMapPoint: ") + ErrorMessage(e));
  }
}

void TAlarmWorkflow::refreshdefault(bool priority) {
  RunGuarded(oCtx, QStringLiteral("Fehler bei refreshdefault: "), [&] {
    if (bClose)
      return;
    const QDateTime now = QDateTime::currentDateTime();
    if (priority || !dtLastRefresh.isValid() || dtLastRefresh.msecsTo(now) >= RefreshAgeMs) {
      ShowCurrentPage();
      dtLastRefresh = now;
    }
  });
}

void TAlarmWorkflow::ShowCurrentPage() {
  if (bClose)
    return;
  if (oPages && oPages->Ready()) {
    TPageRequest r;
    r.pageName = oScreen.PageName();
    r.einsatznummer = oCtx.einsatznummer;
    r.alarmtimestamp = oCtx.alarmtimestamp;
    r.linkConnected = oCtx.LinkConnected();
    zeitmarken::Mark("seitenbau_auftrag");
    oPages->Build(r, oCtx.database());
    return;
  }
  const QString page = ProducePage(oCtx, oScreen.PageName(), nullptr, oExtern);
  if (!page.isNull())
    oScreen.ShowPage(WithRoute(page));
}

void TAlarmWorkflow::MakePrint() {
  // The deployment shown; without one (-1) the report's tags find no row.
  MakePrint(oCtx.einsatznummer.toInt());
}

void TAlarmWorkflow::MakePrint(int nummer) {
  if (bClose)
    return;
  RunGuarded(oCtx, QStringLiteral("Fehler MakePrint: "), [&] {
    NotifyWorkflowObserver(QStringLiteral("MakePrint"), false);
    if (!oCtx.ini().Bool(TSetting::DruckenAktiv))
      return;
    TEinsatzDaten daten = nummer == oDaten.nummer ? oDaten : ReadEinsatzDaten(oCtx.database(), nummer);
    if (oRoute && iRouteNummer == nummer)
      daten.anfahrt = QStringLiteral("Anfahrt: ") + RouteDistanzText(oRoute->Distanz) + QStringLiteral(", ") +
                      RouteZeitText(oRoute->Dauer);
    oPrinter->MakePrint(daten);
  });
}

void TAlarmWorkflow::LoadHydranten() {
  try {
    if (TBravikMap *map = oScreen.MapControl())
      ::LoadHydranten(*map, oCtx.database(), oCtx.InstallDir());
  } catch (const std::exception &e) {
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler bei loadhydranten: ") + ErrorMessage(e));
  }
}

void TAlarmWorkflow::RefreshLayer_Sperrungen() {
  TBravikMap *map = oScreen.MapControl();
  if (!map || !oScreen.MapPanelShown())
    return;
  ::RefreshLayer_Sperrungen(*map, oCtx.database());
}

void TAlarmWorkflow::SperrungenNachfuehren() {
  TBravikMap *map = oScreen.MapControl();
  if (!map)
    return;
  // The rows the layer is made of (name and position), in a fixed order.
  QStringList rows;
  auto q = OpenQuery(oCtx.database(), QStringLiteral("SELECT BEZEICHNUNG, koordy, koordx FROM EREIGNISSE WHERE "
                                                     "CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE AND koordx IS NOT "
                                                     "NULL AND koordy IS NOT NULL ORDER BY 1, 2, 3"));
  for (; !q->Eof(); q->Next())
    rows << VariantAsText(q->Field(0)) + QLatin1Char('|') + VariantAsText(q->Field(1)) + QLatin1Char('|') +
                VariantAsText(q->Field(2));
  q.reset();
  const TBravikMapLayer *layer = map->getLayer(QStringLiteral("Sperrungen"));
  if (layer && layer->CountElements() == rows.size() && rows == slSperrungen)
    return;
  slSperrungen.clear();
  RefreshLayer_Sperrungen();
  slSperrungen = rows;
}

void TAlarmWorkflow::OnTimer30() {
  if (bClose)
    return;
  checksqleinsatzdaten();
}

void TAlarmWorkflow::OnPrintTimer() {
  RunGuarded(oCtx, QStringLiteral("Fehler MakePrint: "), [&] {
    printtimer->stop();
    if (bClose)
      return;
    if (iPrintNummer > 0)
      MakePrint(iPrintNummer);
    else
      MakePrint();
  });
}

void TAlarmWorkflow::OnTTSTimer() {
  // Errors of an announcement end the announcements of this alarm (written by the routine).
  SpeakAnnouncement();
}
