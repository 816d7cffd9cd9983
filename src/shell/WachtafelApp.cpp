#include "WachtafelApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QWebEngineView>

#include "AlarmAufzeichnung.h"
#include "Bildschirmstrom.h"
#include "Guarded.h"
#include "HttpClient.h"
#include "PlatformAlarm.h"
#include "PlatformServices.h"
#include "Probealarm.h"
#include "mdldatenbank.h"
#include "mdleinsatzdaten.h"
#include "mdlkartensatz.h"
#include "mdlkommunikation.h"
#include "mdlwachtafel.h"
#include "opxmapcomponent.h"
#include "ufrmmain.h"

QString TWachtafelApp::DefaultInstallDir() {
  const QString env = qEnvironmentVariable("WACHTAFEL_INSTALLDIR");
  return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

QString TWachtafelApp::UseGermanFormatsOnPosixLocale() {
  if (QLocale::system().language() != QLocale::C)
    return {};
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  return QStringLiteral("Die Regionaleinstellungen des Systems sind C/POSIX; Datum, Uhrzeit und Zahlen werden "
                        "im deutschen Format (de_DE) angezeigt.");
}

TWachtafelApp::TWachtafelApp(const QString &installDir, QObject *parent, const TClock &clock) : QObject(parent) {
  sInstallDir = QDir(installDir.isEmpty() ? DefaultInstallDir() : installDir).absolutePath();
  if (!sInstallDir.endsWith(u'/'))
    sInstallDir += u'/';

  // 1. The settings file (a missing file reads as all defaults). Intervals below their minimum
  // are corrected when read; the notes wait for the log.
  oIni = std::make_unique<TMonitorSettings>(sInstallDir + QStringLiteral("monitor.ini"));
  oHttps = new THttpClient(this);
  // Errors of the platform layer (sound, speech, programs) go into the display's log.
  Platform::SetLogHook([this](int level, const QString &text) { LogQuietly(TLogLevel(level), text); });
  oWindow = std::make_unique<Tfrmmain>(*this);

  // The database connection (opened by the server's settings message) and the server link
  // (activated when the window is first shown; its connecttimer runs from now on).
  oDatenbank = new TOPXDatenbank(*this, this);
  oLink = new TServerLink(*this, *oDatenbank, this);
  // The workflow: its state and timers are its own; it reaches the window as IAlarmScreen.
  oWorkflow = new TAlarmWorkflow(*this, *oWindow, this);
  // Screen power and the record of every alarm; the workflow reports to both.
  oStrom = new TBildschirmStrom(*oIni, clock, this);
  oStrom->OnLog = [this](int level, const QString &text) { LogQuietly(TLogLevel(level), text); };
  oAufzeichnung = new TAlarmAufzeichnung(clock, 20, this);
  oAufzeichnung->OnLogZeile = [this](int level, const QString &line) { LogQuietly(TLogLevel(level), line); };
  oWorkflow->SetBildschirmStrom(oStrom);
  oWorkflow->SetAufzeichnung(oAufzeichnung);
  oWindow->keepAwakePaused = [this] { return oStrom->Ausgeschaltet(); };
  Connect();

  // 2. Proxy.
  ApplyProxySettings();

  // 5. Deployment poll and print delay.
  oWorkflow->Start();

  // 8./9. Map set and grey scale (only exactly "1" switches it on).
  oWindow->ShowMapSet(changeMap(oIni->String(TSetting::KarteQuelle), *oWindow->mapMain, *oIni, sInstallDir,
                                [this](TLogLevel level, const QString &text) { NoteAtStart(level, text); }));
  if (oIni->String(TSetting::KarteGraustufen) == QLatin1String("1"))
    oWindow->mapMain->SetGrayscale(true);
}

void TWachtafelApp::Connect() {
  Tfrmmain *w = oWindow.get();
  // The slots run inside the link's and the database's event handlers: each one is guarded. The
  // workflow's are queued, so the link has answered the frame before the workflow starts.
  const auto status = [this, w](const QString &text) {
    RunGuarded(*this, QStringLiteral("Fehler bei der Statuszeile: "), [&] { w->SetStatus(text); });
  };
  connect(oLink, &TServerLink::statusChanged, this, status);
  connect(oDatenbank, &TOPXDatenbank::statusChanged, this, status);
  connect(oDatenbank, &TOPXDatenbank::closed, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Trennen der Serververbindung: "), [&] { oLink->Deactivate(); });
  });
  // The link is up but the database is not: the page says which of the two is missing (a
  // deployment already shown stays on the screen).
  connect(oDatenbank, &TOPXDatenbank::unavailable, this, [this, w](const QString &reason) {
    RunGuarded(*this, QStringLiteral("Fehler beim Start: "), [&] {
      if (bClosing || einsatznummer != QLatin1String(KeinEinsatzText))
        return;
      w->ShowHtml(QStringLiteral("<h1>Keine Verbindung zur Datenbank</h1><p>Die Verbindung zum OPX-Server besteht, "
                                 "die OPX-Datenbank ist aber nicht erreichbar: %1</p><p>Die Anzeige versucht es "
                                 "selbst wieder.</p>")
                      .arg(reason.toHtmlEscaped()));
    });
  });
  connect(oDatenbank, &TOPXDatenbank::opened, oWorkflow, [this] {
    oWorkflow->DatabaseOpened(oDatenbank->SessionParams());
    if (!oIni->Bool(TSetting::MonitorQuick))
      oWorkflow->LoadHydranten();
    oWorkflow->checksqleinsatzdaten();
  });
  connect(oLink, &TServerLink::checkRequested, oWorkflow, &TAlarmWorkflow::checksqleinsatzdaten, Qt::QueuedConnection);
  connect(oLink, &TServerLink::mapRequested, oWorkflow, [this] { oWorkflow->makeanzeige(false); }, Qt::QueuedConnection);
  connect(oLink, &TServerLink::printRequested, oWorkflow, [this] { oWorkflow->MakePrint(); }, Qt::QueuedConnection);

  // What happens on the window.
  connect(w, &Tfrmmain::firstShown, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Start: "), [&] { FormShow(); });
  });
  connect(w, &Tfrmmain::closing, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Beenden: "), [&] { Closing(); });
  });
  connect(w, &Tfrmmain::pageChosen, this, [this] {
    if (!bClosing)
      oWorkflow->ShowCurrentPage();
  });

  // The record: the page is on the screen once the main viewer has loaded it; the screen's
  // confirmation comes from its power control.
  connect(w->mainviewer, &QWebEngineView::loadFinished, oWorkflow, [this](bool ok) {
    RunGuarded(*this, QStringLiteral("Fehler bei der Seitenanzeige: "), [&] {
      if (ok && !bClosing)
        oWorkflow->PageShown();
    });
  });
  connect(oStrom, &TBildschirmStrom::bestaetigt, oAufzeichnung, &TAlarmAufzeichnung::BildschirmAn);
  connect(oStrom, &TBildschirmStrom::nichtBestaetigt, oAufzeichnung, &TAlarmAufzeichnung::BildschirmNichtAn);
  connect(w, &Tfrmmain::probealarmChosen, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Probealarm: "), [&] { ProbealarmAusMenue(); });
  });
  connect(w, &Tfrmmain::letzteAlarmeChosen, this, [this, w] {
    RunGuarded(*this, QStringLiteral("Fehler bei Letzte Alarme: "), [&] {
      if (!bClosing)
        w->ShowNotice(oAufzeichnung->Letzte().isEmpty() ? QStringLiteral("<h1>Letzte Alarme</h1><p>Noch kein Alarm seit "
                                                                          "dem Start.</p>")
                                                        : oAufzeichnung->AlsHtml(),
                      HinweisSekunden);
    });
  });
}

void TWachtafelApp::ProbealarmAusMenue() {
  if (bClosing)
    return;
  const QString grund = oWorkflow->Probealarm();
  if (!grund.isEmpty())
    oWindow->ShowNotice(QStringLiteral("<h1>Kein Probealarm</h1><p>%1</p>").arg(grund.toHtmlEscaped()), HinweisSekunden);
}

TWachtafelApp::~TWachtafelApp() {
  bClosing = true;
  oWindow->bclose = true;
  delete oProbeServer; // no request reaches a display that is going
  oProbeServer = nullptr;
  oWorkflow->Close();
  oWorkflow->SetAufzeichnung(nullptr);
  oWorkflow->SetBildschirmStrom(nullptr);
  oWindow->keepAwakePaused = nullptr;
  Platform::SetLogHook({});
  oLink->bClosing = true;
  oDatenbank->bClosing = true;
  // Link and database go while the window is still whole (their handlers use it), the workflow
  // before the window it draws on.
  delete oLink;
  oLink = nullptr;
  delete oDatenbank;
  oDatenbank = nullptr;
  delete oWorkflow;
  oWorkflow = nullptr;
  oWindow.reset();
}

void TWachtafelApp::ShowMain() { oWindow->ShowMain(); }

void TWachtafelApp::FormShow() {
  if (bClosing)
    return;
  // 1. The log, with old logs moved to "Logs"; a folder that cannot be made is ignored.
  oLog = new TLogFile(this);
  const QString oldLogs = sInstallDir + QStringLiteral("Logs");
  if (QDir().mkpath(oldLogs))
    oLog->SetFolderOldLogFiles(oldLogs);
  oLog->SetRotateLogFileDaily(true);
  oLog->SetRotateLogFileAtStart(true);
  oLog->SetKeepOldLogFiles(oIni->Integer(TSetting::LoggingAufbewahren));
  // 2. Open it; a failure is reported and the display goes on.
  try {
    oLog->Open(sInstallDir + QStringLiteral("Monitor.log"), oIni->Integer(TSetting::LoggingLevel));
  } catch (...) {
    // Nobody clicks a message box on a wall display: the status line says it, and it starts.
    const QString text = QStringLiteral("Fehler: Das Logfile konnte nicht angelegt werden. Bitte starten Sie den "
                                        "Monitor mit Admin-Rechten.");
    qWarning("%s", qUtf8Printable(text));
    oWindow->SetStatus(text);
  }
  LogQuietly(logHinweis, QStringLiteral("Monitor wird gestartet, bitte warten..."));
  for (const auto &note : std::exchange(lStartNotes, {}))
    LogQuietly(note.first, note.second);
  // Settings corrected before the log existed, then every later correction as it happens.
  for (const QString &note : oIni->TakeCorrections())
    LogQuietly(logWarnung, note);
  oIni->OnCorrection = [this](const QString &note) { LogQuietly(logWarnung, note); };
  // The speech voice (created at start only; without a speech service the display runs on and
  // the platform layer says so once in the log).
  if (oIni->Bool(TSetting::TTSAktiv))
    Platform::CreateVoice(oIni->Integer(TSetting::TTSRate));
  // 3. No deployment yet.
  einsatznummer = QString::fromLatin1(KeinEinsatzText);
  // 4. The connecting page.
  oWindow->ShowHtml(QStringLiteral("<h1>Verbinde zum OPX-Server</h1><p>Es besteht aktuell keine Verbindung zum "
                                   "OPX-Server.</p>"));
  // 5./6. The database driver is Qt's; the server link is started here.
  oLink->Activate();
  // Screen power: the first way that works (its lines go into the log that is open now).
  oStrom->Starten();
  // The test alarm's channel, for this display's own user only. Without it the display runs on
  // (the menu entry still works).
  oProbeServer = new TProbealarmServer(ProbealarmSocketPfad(sInstallDir), this);
  oProbeServer->Annehmen = [this] { return bClosing ? QStringLiteral("Die Anzeige wird beendet.") : oWorkflow->ProbealarmAblehnung(); };
  oProbeServer->OnLog = [this](const QString &text) { LogQuietly(logWarnung, text); };
  connect(oProbeServer, &TProbealarmServer::probealarmAngefordert, oWorkflow, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Probealarm: "), [&] {
      if (!bClosing)
        oWorkflow->Probealarm();
    });
  });
  QString fehler;
  if (!oProbeServer->Starten(fehler))
    LogQuietly(logFehler, QStringLiteral("Probealarm: Der lokale Kanal für \"wachtafel --probealarm\" konnte nicht "
                                         "geöffnet werden: ") +
                              fehler);
}

void TWachtafelApp::Closing() {
  bClosing = true;
  if (oProbeServer)
    oProbeServer->deleteLater();
  oProbeServer = nullptr;
  oLink->bClosing = true;
  oDatenbank->bClosing = true;
  oWorkflow->Close();
}

void TWachtafelApp::NoteAtStart(TLogLevel level, const QString &text) {
  if (oLog)
    LogQuietly(level, text);
  else
    lStartNotes.append({level, text});
}

void TWachtafelApp::ApplyProxySettings() {
  // One configuration for both clients: the display's own and the map's tile workers.
  const THttpConfig config = THttpConfig::FromSettings(*oIni);
  oHttps->Apply(config);
  ApplyHttpConfig(*oWindow->mapMain->FileHandler(), config);
}

QSqlDatabase TWachtafelApp::database() { return oDatenbank ? oDatenbank->database() : QSqlDatabase(); }
bool TWachtafelApp::LinkConnected() const { return oLink && oLink->Connected(); }
bool TWachtafelApp::DatabaseOpening() const {
  return oDatenbank && !oDatenbank->Connected() && oDatenbank->Retrying();
}
QNetworkAccessManager *TWachtafelApp::https() { return oHttps; }
