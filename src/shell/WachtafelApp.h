#pragma once
// The display as a whole: creates the long-lived services (settings, log, HTTP client), the
// window (a view), the server link, the database connection and the alarm workflow, and
// connects them. It is the context every part is handed (TWachtafelContext): the installation
// folder, the settings, the log, the database and the deployment shown.
//
// Order of a start: settings -> HTTP client -> window (controls, placement) -> database, link,
// workflow and their connections -> HTTP settings -> map set -> deployment poll. When the window
// is first shown: the log opens (with the notes kept until then), the speech voice, the
// connecting page, and the link starts. The window only reports what was chosen or happened on it
// (a view, first shown, closing); everything else flows from link and database through the
// workflow to the window's IAlarmScreen.
//
// Beside them: the screen's power (TBildschirmStrom, switched by the workflow's alarms), the
// record of every alarm (TAlarmAufzeichnung, "Letzte Alarme" in the menu) and the local channel
// of "wachtafel --probealarm" (TProbealarmServer, also the menu's "Probealarm"); the last two
// start with the log, when the window is first shown.
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <memory>

#include "BravikSys.Clock.h"
#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "WachtafelContext.h"

class QNetworkAccessManager;
class THttpClient;
class TServerLink;
class TOPXDatenbank;
class TAlarmWorkflow;
class TAlarmAufzeichnung;
class TBildschirmStrom;
class TProbealarmServer;
class Tfrmmain;

class TWachtafelApp : public QObject, public TWachtafelContext {
  Q_OBJECT
public:
  // installDir: folder with "monitor.ini", "main.txt" and the log; empty = the folder named by
  // the environment variable WACHTAFEL_INSTALLDIR, else the executable's folder. `clock`: the
  // time of the screen's idle hours and of the alarm record (tests drive it; must outlive this).
  explicit TWachtafelApp(const QString &installDir = QString(), QObject *parent = nullptr,
                         const TClock &clock = TClock::System());
  ~TWachtafelApp() override;

  // Shows the window maximised and borderless on its screen (the start continues once shown).
  void ShowMain();

  Tfrmmain &Window() { return *oWindow; }
  TAlarmWorkflow &Workflow() { return *oWorkflow; }
  TServerLink &Link() { return *oLink; }
  TOPXDatenbank &Datenbank() { return *oDatenbank; }
  THttpClient &HttpClient() { return *oHttps; }
  TBildschirmStrom &BildschirmStrom() { return *oStrom; }
  TAlarmAufzeichnung &Aufzeichnung() { return *oAufzeichnung; }
  // The test alarm's channel; null before the window was first shown.
  TProbealarmServer *ProbealarmServer() { return oProbeServer; }
  // Seconds the "Letzte Alarme" list and the test alarm's refusal stay on the screen.
  static constexpr int HinweisSekunden = 20;

  // Applies the HTTP settings (proxy, TLS, User-Agent) to the display's client and the map's
  // tile handler.
  void ApplyProxySettings();

  // The folder of the running program, or WACHTAFEL_INSTALLDIR when set.
  static QString DefaultInstallDir();
  // On a system whose regional settings are C/POSIX, German formats become the program's
  // default (a station PC runs with German settings); returns the note for the log, or empty.
  static QString UseGermanFormatsOnPosixLocale();

  // TWachtafelContext
  QString InstallDir() const override { return sInstallDir; }
  TMonitorSettings &ini() override { return *oIni; }
  TLogFile *LogFileSys() override { return oLog; }
  QSqlDatabase database() override;
  bool LinkConnected() const override;
  bool DatabaseOpening() const override;
  QNetworkAccessManager *https() override;
  void NoteAtStart(TLogLevel level, const QString &text) override;

private:
  // The window was shown for the first time: log, voice, connecting page, link.
  void FormShow();
  // The window closes: link, database and workflow stop.
  void Closing();
  void Connect();
  // The menu's "Probealarm": started, or the reason why not as a note on the screen.
  void ProbealarmAusMenue();

  QString sInstallDir;
  std::unique_ptr<TMonitorSettings> oIni;
  QPointer<TLogFile> oLog;
  QList<QPair<TLogLevel, QString>> lStartNotes; // written once the log is open
  THttpClient *oHttps = nullptr;
  std::unique_ptr<Tfrmmain> oWindow;
  TOPXDatenbank *oDatenbank = nullptr;
  TServerLink *oLink = nullptr;
  TAlarmWorkflow *oWorkflow = nullptr;
  TBildschirmStrom *oStrom = nullptr;
  TAlarmAufzeichnung *oAufzeichnung = nullptr;
  TProbealarmServer *oProbeServer = nullptr;
  bool bClosing = false;
};
