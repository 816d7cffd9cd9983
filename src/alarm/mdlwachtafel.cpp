#include "mdlwachtafel.h"

#include <climits>

#include "AlarmAufzeichnung.h"
#include "AlarmGedaechtnis.h"
#include "Bildschirmstrom.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "Guarded.h"
#include "IAlarmScreen.h"
#include "mdldruck.h"
#include "mdlhtmlfunktionen.h"
#include "mdlpageproducer.h"
#include "mdlqueryworker.h"
#include "mdlseitenbau.h"
#include "mdlsqltohtml.h"
#include "mdlroutelayer.h"
#include "mdlrouteservice.h"
#include "mdlstationlayers.h"
#include "MonitorSettings.h"
#include "Probealarm.h"
#include "mdlalarmhelpers.h"
#include "mdlroute.h"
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
  kartetimer = new QTimer(this);
  kartetimer->setObjectName(QStringLiteral("kartetimer"));
  kartetimer->setSingleShot(true);
  kartetimer->setInterval(KarteWartenMs);
  connect(kartetimer, &QTimer::timeout, this, &TAlarmWorkflow::KarteFreigeben);
  probetimer = new QTimer(this);
  probetimer->setObjectName(QStringLiteral("probetimer"));
  probetimer->setSingleShot(true);
  connect(probetimer, &QTimer::timeout, this, &TAlarmWorkflow::ProbealarmBeenden);
  probeprinttimer = new QTimer(this);
  probeprinttimer->setObjectName(QStringLiteral("probeprinttimer"));
  probeprinttimer->setSingleShot(true);
  connect(probeprinttimer, &QTimer::timeout, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler MakePrint: "), [&] {
      if (!bProbe || bClose)
        return;
      NotifyWorkflowObserver(QStringLiteral("MakePrint"), true);
      if (oCtx.ini().Bool(TSetting::DruckenAktiv))
        Drucke(oProbe, true);
    });
  });
  // Each printout's end goes into the record of its deployment (ignored when it has none open).
  connect(oPrinter.get(), &TReportPrinter::angenommen, this, [this](int nummer, const QString &queue, const QString &job) {
    if (oAufzeichnung)
      oAufzeichnung->DruckAngenommen(QString::number(nummer), queue, job);
  });
  connect(oPrinter.get(), &TReportPrinter::abgelehnt, this, [this](int nummer, const QString &queue, const QString &grund) {
    if (oAufzeichnung)
      oAufzeichnung->DruckAbgelehnt(QString::number(nummer), queue, grund);
  });
  oRouteService = new TRouteService(this);
  connect(oRouteService, &TRouteService::LogEntry, this,
          [this](int level, const QString &text) { oCtx.LogQuietly(TLogLevel(level), text); });
  connect(oRouteService, &TRouteService::RouteFinished, this, &TAlarmWorkflow::RouteFound);
}

TAlarmWorkflow::~TAlarmWorkflow() {
  GedaechtnisSpeichern();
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
      RunGuarded(oCtx, QStringLiteral("Fehler bei refreshdefault: "), [&] { ZeigeSeite(WithRoute(html)); });
    });
    connect(oPages.get(), &TPageBuilder::externArrived, this, [this] {
      RunGuarded(oCtx, QStringLiteral("Fehler bei refreshdefault: "), [&] { ShowCurrentPage(); });
    });
  }
  oPages->Open(params);
  if (!oLayerReads)
    oLayerReads = std::make_unique<TQueryWorker>(QStringLiteral("Stationsebenen"));
  oLayerReads->Open(params);
  oPrinter->Open(params);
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
  GedaechtnisSpeichern();
  // Deployments whose print delay still ran get no printout; the log says so.
  int dropped = printtimer->isActive() ? 1 : 0;
  for (QTimer *t : std::as_const(lstPrintDelays))
    dropped += t->isActive() ? 1 : 0;
  for (QTimer *t : {timer30, printtimer, ttstimer, probetimer, probeprinttimer, kartetimer})
    t->stop();
  if (oPages)
    oPages->Stop(oCtx.database());
  if (oLayerReads)
    oLayerReads->Stop(oCtx.database());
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
    if (!bProbe) // the test alarm's announcements go on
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
  if (bProbe) {
    if (oCtx.einsatznummer == QLatin1String(KeinEinsatzText)) {
      // Nothing real to show: the test alarm stays on the screen as it is.
      oCtx.einsatznummer = QString::number(oProbe.nummer);
      oCtx.alarmtimestamp = oProbe.eroeffnet;
      return;
    }
    // A deployment to show wins at once over the test alarm.
    oCtx.Log(logInfo, QStringLiteral("Probealarm abgebrochen: Einsatz %1 wird angezeigt.").arg(oCtx.einsatznummer));
    ProbealarmStoppen();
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
  // During a test alarm the map message is about no deployment on the screen; a check tells
  // whether a real one has come.
  if (bProbe) {
    checksqleinsatzdaten();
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
    // is only asked for before them (and before the alarm memory is looked up), so it is ready
    // sooner; when it is ready by then it goes to the viewer before the map (see below), else it
    // follows by the builder's signal and the map does not wait for it.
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
    const int dauer = oCtx.ini().Integer(TSetting::AnzeigeDauer);
    const std::optional<QDateTime> ende =
        dauer != 0 ? std::optional<QDateTime>(oDaten.eroeffnet.addSecs(qint64(dauer) * 60)) : std::nullopt;
    if (neu) {
      AlarmBeginnt(oDaten, false, ende);
      PlayAlarm();
      StartPrintDelay(oDaten.nummer);
      zeitmarken::Mark("signale_ende");
    } else if (shown && !bAngezeigt && oStrom) {
      // Shown again without an alarm (after a restart): the screen stays on while it is.
      oStrom->Alarm(QString::number(oDaten.nummer), ende);
    }
    // The idle page again: the screen may rest after its time.
    if (bAngezeigt && !shown && oStrom)
      oStrom->AnzeigeBeendet();
    bAngezeigt = shown;
    bool pageHandedOver = false;
    if (!early) {
      refreshdefault(true);
    } else if (const std::optional<QString> page = oPages->TakeFinished()) {
      ZeigeSeite(WithRoute(*page));
      pageHandedOver = true;
    }
    // A new deployment's page was just handed to the viewer: the map waits until the viewer has
    // loaded it (PageShown), at most KarteWartenMs. The engine's loading needs the UI thread
    // too; with the map's tile work in between, the page reached the screen about 30 ms later.
    // A page still on its builder's thread gets KarteSeitenbauMs to come (ZeigeSeite then waits
    // for its loading); a slower build gets the map first.
    if (neu && (pageHandedOver || early)) {
      bKarteNeu = true;
      kartetimer->start(pageHandedOver ? KarteWartenMs : KarteSeitenbauMs);
      return;
    }
    if (kartetimer->isActive()) {
      // A check before the viewer asked: the waiting map is drawn now, as part of this one.
      kartetimer->stop();
      neu = neu || std::exchange(bKarteNeu, false);
    }
    KarteNachfuehren(neu);
  });
}

void TAlarmWorkflow::KarteVorbereiten() {
  // The tiles around the new deployment are read on the tile threads while the map waits, so
  // that it is drawn complete in one go.
  try {
    TBravikMap *map = oScreen.MapControl();
    const TEinsatzDaten &daten = Daten();
    if (map && daten.position)
      map->PrepareMapPoint(oCtx.ini().Integer(TSetting::KarteZoom), *daten.position);
  } catch (const std::exception &e) {
    oCtx.LogQuietly(TLogLevel(23), QStringLiteral("Fehler bei PrepareMapPoint: ") + ErrorMessage(e));
  }
}

void TAlarmWorkflow::KarteFreigeben() {
  if (bClose)
    return;
  const bool neu = std::exchange(bKarteNeu, false);
  RunGuarded(oCtx, QStringLiteral("Fehler makeanzeige: "), [&] { KarteNachfuehren(neu); });
}

void TAlarmWorkflow::KarteNachfuehren(bool neu) {
  GedaechtnisSpeichern();
  const bool shown = oCtx.einsatznummer != QLatin1String(KeinEinsatzText);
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
      RefreshLayer_Sperrungen();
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
}

const TRoute *TAlarmWorkflow::Route() const {
  return oRoute && oNummer && iRouteNummer == *oNummer ? oRoute.get() : nullptr;
}

void TAlarmWorkflow::RequestRoute() {
  if (!oRouteService->Aktiv() || iRouteNummer == oDaten.nummer)
    return;
  ClearRoute();
  iRouteNummer = oDaten.nummer;
  // The closures in force, as the closure layer reads them: a full one blocks the roads it
  // touches, a partial one slows them. Read with the station layers (off this thread once the
  // database is open); the route is asked for when they are there, if the deployment is still
  // the one shown.
  auto read = [](const QSqlDatabase &db) {
    QList<TRouteSperrung> sperrungen;
    for (const TStationPoint &p : ReadSperrungen(db))
      sperrungen << TRouteSperrung{TMapPosition(p.lat, p.lon), RouteSperrungArt(p.text)};
    return sperrungen;
  };
  auto ask = [this, nummer = oDaten.nummer, ziel = *oDaten.position](const QList<TRouteSperrung> &sperrungen) {
    RunGuarded(oCtx, QStringLiteral("Fehler bei der Anfahrt: "), [&] {
      if (!bClose && iRouteNummer == nummer && iRouteRequest == 0)
        iRouteRequest = oRouteService->RequestRoute(ziel, sperrungen);
    });
  };
  auto failed = [this, ask](const QString &error) {
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler bei der Anfahrt: Sperrungen nicht lesbar: ") + error);
    ask({});
  };
  if (oLayerReads) {
    oLayerReads->Run<QList<TRouteSperrung>>(read, ask, failed);
    return;
  }
  QList<TRouteSperrung> sperrungen;
  try {
    sperrungen = read(oCtx.database());
  } catch (const std::exception &e) {
    failed(ErrorMessage(e));
    return;
  }
  ask(sperrungen);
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
  // The file follows with the map (KarteNachfuehren), after a new page has loaded.
  oGedaechtnis->Vormerken(nr, oDaten.eroeffnet);
  return false;
}

void TAlarmWorkflow::GedaechtnisSpeichern() {
  if (oGedaechtnis)
    oGedaechtnis->Speichern();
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
    if (!bProbe && oNummer && oDaten.nummer != *oNummer)
      oDaten = ReadEinsatzDaten(oCtx.database(), *oNummer);
    const TEinsatzDaten &daten = Daten();
    const bool shown = oCtx.einsatznummer != QLatin1String(KeinEinsatzText);
    const bool visible = shown && daten.position.has_value();
    // The control's own flag: a coordinate that is no number leaves it hidden.
    map->setVisible(visible);
    oScreen.SetMapPanelShown(oCtx.ini().Bool(TSetting::KarteAktiv) && visible);
    if (shown && !daten.koordFehler.isEmpty())
      throw EOPXError(daten.koordFehler);
    if (!visible)
      return;
    const int zoom = oCtx.ini().Integer(TSetting::KarteZoom);
    const TMapPosition &position = *daten.position;
    const TMapPosition center = map->GetMapCenter();
    if (neu || center.lat != position.lat || center.lon != position.lon)
      map->ShowMapPoint(zoom, position);
    // A new deployment's map goes to the screen now, not behind the events queued meanwhile.
    if (neu)
      map->repaint();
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
    ZeigeSeite(WithRoute(page));
}

void TAlarmWorkflow::ZeigeSeite(const QString &html) {
  if (bClose)
    return;
  // Marked before the screen gets it: a screen may say at once that it shows it.
  if (!sSeiteFuer.isEmpty())
    bSeiteGezeigt = true;
  // A map waiting for this page now waits for the viewer to load it.
  if (kartetimer->isActive())
    kartetimer->start(KarteWartenMs);
  oScreen.ShowPage(bProbe ? ProbealarmSeite(html) : html);
}

void TAlarmWorkflow::PageShown() {
  // A new deployment's map that waited for the page is drawn once the loaded page had its time
  // to be painted (the viewer paints on this thread, too); its tiles are read meanwhile. Read
  // earlier, during the engine's loading, they held the page up by about 5 ms.
  if (kartetimer->isActive()) {
    KarteVorbereiten();
    kartetimer->start(KarteNachSeiteMs);
  }
  if (!bSeiteGezeigt)
    return;
  bSeiteGezeigt = false;
  const QString einsatz = std::exchange(sSeiteFuer, QString());
  if (oAufzeichnung)
    oAufzeichnung->SeiteAngezeigt(einsatz);
}

void TAlarmWorkflow::AlarmBeginnt(const TEinsatzDaten &d, bool probe, const std::optional<QDateTime> &anzeigeEnde) {
  sAlarm = QString::number(d.nummer);
  sSeiteFuer = sAlarm;
  bSeiteGezeigt = false;
  if (oAufzeichnung) {
    TMonitorSettings &ini = oCtx.ini();
    const bool gong = !probe || ini.Bool(TSetting::ProbealarmGong);
    const bool ansage = ini.Bool(TSetting::TTSAktiv) && (!probe || ini.Bool(TSetting::ProbealarmAnsage)) &&
                        ini.Integer(TSetting::TTSInterval, mdlalarmhelpers::FirstAnnouncementDelayMs) > 0;
    const bool druck = ini.Bool(TSetting::DruckenAktiv) && (!probe || ini.Bool(TSetting::ProbealarmDrucken));
    oAufzeichnung->Rahmen(sAlarm, probe);
    oAufzeichnung->Erwarte(sAlarm, gong, ansage ? mdlalarmhelpers::AnnouncementCount(ini.Integer(TSetting::TTSAnzahl)) : 0,
                           druck ? int(TReportPrinter::Ziele(ini).size()) : 0, oStrom && !oStrom->Weg().isEmpty());
  }
  if (oStrom)
    oStrom->Alarm(sAlarm, anzeigeEnde);
}

QString TAlarmWorkflow::ProbealarmAblehnung() const {
  if (bClose)
    return QStringLiteral("Die Anzeige wird beendet.");
  if (bProbe)
    return QStringLiteral("Ein Probealarm läuft bereits.");
  if (oCtx.einsatznummer != QLatin1String(KeinEinsatzText))
    return QStringLiteral("Ein Einsatz wird angezeigt.");
  return {};
}

QString TAlarmWorkflow::Probealarm() {
  const QString grund = ProbealarmAblehnung();
  if (!grund.isEmpty()) {
    oCtx.LogQuietly(logHinweis, QStringLiteral("Probealarm abgelehnt: ") + grund);
    return grund;
  }
  RunGuarded(oCtx, QStringLiteral("Fehler beim Probealarm: "), [&] {
    NotifyWorkflowObserver(QStringLiteral("Probealarm"), true);
    TMonitorSettings &ini = oCtx.ini();
    const TEinsatzDaten d = ProbealarmDaten();
    const int dauer = ini.Integer(TSetting::ProbealarmDauer);
    // First the way out: whatever fails below, the test alarm ends after its time.
    bProbe = true;
    oProbe = d;
    probetimer->start(qMin(dauer, INT_MAX / 1000) * 1000);
    oCtx.einsatznummer = QString::number(d.nummer);
    oCtx.alarmtimestamp = d.eroeffnet;
    oCtx.Log(logInfo, (d.nummer > 0 ? QStringLiteral("Probealarm mit Einsatz %1 für %2 s.").arg(d.nummer)
                                    : QStringLiteral("Probealarm mit dem Beispiel-Einsatz für %2 s."))
                          .arg(dauer));
    AlarmBeginnt(d, true, QDateTime::currentDateTime().addSecs(dauer));
    bAngezeigt = true;
    ttstimer->stop();
    PlayAlarm();
    // The printout comes after the print delay, as for a deployment, but always within the
    // test alarm's time.
    if (ini.Bool(TSetting::DruckenAktiv) && ini.Bool(TSetting::ProbealarmDrucken))
      probeprinttimer->start(int(qMin<qint64>(qint64(ini.Integer(TSetting::KarteInterval)) * 1000, qint64(dauer) * 500)));
    ClearRoute();
    refreshdefault(true);
    ShowMapPoint(true);
    if (oScreen.MapPanelShown()) {
      try {
        RefreshLayer_Sperrungen();
      } catch (const std::exception &e) {
        oCtx.Log(logFehler, QStringLiteral("Fehler RefreshSperrungen: ") + ErrorMessage(e));
      }
    }
    if (oScreen.PageName().startsWith(QLatin1String("res_")))
      oScreen.SetMapPanelShown(false);
  });
  return {};
}

TEinsatzDaten TAlarmWorkflow::ProbealarmDaten() {
  try {
    // Coordinates are text in the dispatch data; the row is read as for an alarm, and one whose
    // coordinates are no numbers is passed over.
    auto q = OpenQuery(oCtx.database(), QStringLiteral("SELECT EINSATZNUMMER FROM EINSAETZE WHERE KOORDY IS NOT NULL "
                                                       "AND TRIM(KOORDY) NOT IN ('', '0', '-1') ORDER BY EROEFF DESC, "
                                                       "EINSATZNUMMER DESC LIMIT 20"));
    QList<int> nummern;
    for (; !q->Eof(); q->Next())
      nummern << q->Field(0).toInt();
    q.reset();
    for (int nummer : std::as_const(nummern)) {
      TEinsatzDaten d = ReadEinsatzDaten(oCtx.database(), nummer);
      if (d.position)
        return d;
    }
  } catch (const std::exception &e) {
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler beim Probealarm: ") + ErrorMessage(e) +
                                   QStringLiteral(" Es wird der Beispiel-Einsatz gezeigt."));
  }
  // The sample, number 0: no row (its page shows the template without deployment data, its
  // announcement and printout are fixed texts), at the station when its position is set, else
  // where the map looks now.
  TEinsatzDaten d;
  d.nummer = 0;
  d.eroeffnet = QDateTime::currentDateTime();
  d.einsatzart = QStringLiteral("Probealarm");
  d.stichwort = QStringLiteral("Probealarm");
  const TMapPosition wache = TRouteSettings::FromIni(oCtx.ini(), oCtx.InstallDir()).Wache;
  if (wache.lat >= -90.0 && wache.lat <= 90.0 && wache.lon >= -180.0 && wache.lon <= 180.0)
    d.position = wache;
  else if (TBravikMap *map = oScreen.MapControl())
    d.position = map->GetMapCenter();
  return d;
}

void TAlarmWorkflow::ProbealarmStoppen() {
  bProbe = false;
  oProbe = TEinsatzDaten();
  for (QTimer *t : {probetimer, probeprinttimer, ttstimer})
    t->stop();
}

void TAlarmWorkflow::ProbealarmBeenden() {
  if (!bProbe || bClose)
    return;
  RunGuarded(oCtx, QStringLiteral("Fehler beim Probealarm: "), [&] {
    ProbealarmStoppen();
    oCtx.Log(logInfo, QStringLiteral("Probealarm beendet."));
    // A deployment to show would have ended the test alarm at its check: none is shown. The
    // idle page comes without asking the database, so it comes even while that is away.
    oCtx.einsatznummer = QString::fromLatin1(KeinEinsatzText);
    oCtx.alarmtimestamp = oDaten.eroeffnet;
    MakeAnzeigeNow(false);
  });
}

void TAlarmWorkflow::MakePrint() {
  // The deployment shown; without one (-1) the report's tags find no row. The test alarm's
  // deployment is none: its printout is its own.
  MakePrint(bProbe ? -1 : oCtx.einsatznummer.toInt());
}

void TAlarmWorkflow::MakePrint(int nummer) {
  if (bClose)
    return;
  RunGuarded(oCtx, QStringLiteral("Fehler MakePrint: "), [&] {
    NotifyWorkflowObserver(QStringLiteral("MakePrint"), false);
    if (oCtx.ini().Bool(TSetting::DruckenAktiv))
      Drucke(nummer == oDaten.nummer ? oDaten : ReadEinsatzDaten(oCtx.database(), nummer), false);
  });
}

void TAlarmWorkflow::Drucke(TEinsatzDaten daten, bool probe) {
  if (oRoute && iRouteNummer == daten.nummer && !probe)
    daten.anfahrt = QStringLiteral("Anfahrt: ") + RouteDistanzText(oRoute->Distanz) + QStringLiteral(", ") +
                    RouteZeitText(oRoute->Dauer);
  const QString einsatz = QString::number(daten.nummer);
  oPrinter->MakePrint(daten, probe, [this, einsatz](int ziele, const QString &fehler) {
    if (!oAufzeichnung)
      return;
    if (ziele == 0) {
      // No report template: the record waits for no printout.
      oAufzeichnung->ErwarteDrucke(einsatz, 0);
    } else if (ziele < 0) {
      // The report could not be made: one refusal for it in the record.
      oAufzeichnung->DruckAbgelehnt(einsatz, QStringLiteral("Bericht"), fehler);
      oAufzeichnung->ErwarteDrucke(einsatz, 1);
    }
  });
}

void TAlarmWorkflow::LoadHydranten() {
  const QString prefix = QStringLiteral("Fehler bei loadhydranten: ");
  if (bClose || !oScreen.MapControl())
    return;
  if (!oLayerReads) {
    // No database yet: the display's closed connection says so at once.
    RunGuarded(oCtx, prefix, [&] { ::LoadHydranten(*oScreen.MapControl(), oCtx.database(), oCtx.InstallDir()); });
    return;
  }
  oLayerReads->Run<TStationPoints>(
      &ReadHydranten,
      [this, prefix](const TStationPoints &rows) {
        RunGuarded(oCtx, prefix, [&] {
          if (TBravikMap *map = oScreen.MapControl(); map && !bClose)
            ShowHydranten(*map, rows, oCtx.InstallDir());
        });
      },
      [this, prefix](const QString &error) { oCtx.LogQuietly(logFehler, prefix + error); });
}

void TAlarmWorkflow::RefreshLayer_Sperrungen() {
  TBravikMap *map = oScreen.MapControl();
  if (!map || !oScreen.MapPanelShown())
    return;
  if (!oLayerReads) {
    ::RefreshLayer_Sperrungen(*map, oCtx.database());
    return;
  }
  const QString prefix = QStringLiteral("Fehler RefreshSperrungen: ");
  oLayerReads->Run<TStationPoints>(
      &ReadSperrungen,
      [this, prefix](const TStationPoints &rows) {
        RunGuarded(oCtx, prefix, [&] {
          // The map may have been hidden meanwhile (no deployment any more): then it waits for
          // the next refresh.
          TBravikMap *map = oScreen.MapControl();
          if (!map || bClose || !oScreen.MapPanelShown())
            return;
          // A rebuild redraws the whole map on the UI thread: only when the closures in force
          // (name and position) changed, or the layer lost them.
          QStringList keys;
          for (const TStationPoint &r : rows)
            keys << r.text + QLatin1Char('|') + QString::number(r.lat, 'g', 17) + QLatin1Char('|') +
                        QString::number(r.lon, 'g', 17);
          keys.sort();
          const TBravikMapLayer *layer = map->getLayer(QStringLiteral("Sperrungen"));
          if (layer && layer->CountElements() == rows.size() && keys == slSperrungen)
            return;
          slSperrungen.clear();
          ShowSperrungen(*map, rows);
          slSperrungen = keys;
        });
      },
      [this, prefix](const QString &error) { oCtx.LogQuietly(logFehler, prefix + error); });
}

bool TAlarmWorkflow::StationLayersIdle() const { return !oLayerReads || oLayerReads->Idle(); }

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
