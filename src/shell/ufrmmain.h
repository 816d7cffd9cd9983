#pragma once
// The display's one window: owns every long-lived object (settings, log, HTTP client, viewers,
// map panel, timers). It hands itself, as TWachtafelContext, to the parts it creates, and to
// the workflow routines as the window they work on.
#include <QFrame>
#include <QLabel>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "MonitorSettings.h"
#include "OPXLogFile.h"
#include "WachtafelContext.h"

class QMenu;
class QNetworkAccessManager;
class QAction;
class QWebEngineView;
class QWebEngineProfile;
class THttpClient;
class TImageSchemeHandler;
class TPageSchemeHandler;
class TServerLink;
class TBravikMap;
class TOPXDatenbank;
class QTcpSocket;

class Tfrmmain : public QWidget, public TWachtafelContext {
  Q_OBJECT
public:
  // installDir: folder with "monitor.ini", "main.txt" and the log; empty = the folder named by
  // the environment variable WACHTAFEL_INSTALLDIR, else the executable's folder.
  explicit Tfrmmain(const QString &installDir = QString(), QWidget *parent = nullptr);
  ~Tfrmmain() override;

  // Shows the window maximised and borderless on its screen.
  void ShowMain();

  // Page the main viewer shows: a template file path or an embedded view name "res_...".
  QString main_name;
  // Time of the last rebuild of the main page.
  QDateTime lastrefresh;
  // Set when the window closes; every timer-driven routine then does nothing.
  bool bclose = false;
  // Number of the next spoken announcement of the current alarm.
  int iCountELA = 0;

  // Workflow state (mdlwachtafel): a check or a printout runs; a check was asked for meanwhile;
  // print requests that came in during a printout; bad deployment numbers already logged.
  bool bCheckRunning = false;
  bool bCheckPending = false;
  bool bPrinting = false;
  int iPrintsPending = 0;
  QStringList slBadEinsatznummern;

  // Rebuilds the main page now when `priority` is on, else only when the last rebuild is at
  // least 15 s old.
  void refreshdefault(bool priority);
  // Loads a report into the print viewer (relative addresses resolve in the installation
  // folder; "anfahrt..." pictures come from the live map).
  void LoadPrintPage(const QString &html);
  // The map picture of HTML reports: 620 pixels wide, the map's height less twice
  // "Karte"/"Skip", cut from the map's picture from row "Skip" on.
  QImage AnfahrtPicture();
  // A line for the log that is written once the log is open (notes from before the window).
  void NoteAtStart(TLogLevel level, const QString &text);
  // On a system whose regional settings are C/POSIX, German formats become the program's
  // default (a station PC runs with German settings); returns the note for the log, or empty.
  static QString UseGermanFormatsOnPosixLocale();

  // TWachtafelContext
  QString InstallDir() const override { return sInstallDir; }
  TMonitorSettings &ini() override { return *oIni; }
  TLogFile *LogFileSys() override { return oLog; }
  QSqlDatabase database() override;
  bool LinkConnected() const override;
  // The database is being opened, or opened again, in the background.
  bool DatabaseOpening() const;
  QNetworkAccessManager *https() override;

  // Applies the HTTP settings (proxy, TLS, User-Agent) to the window's client and the map's
  // tile handler.
  void ApplyProxySettings();
  // Loads HTML into the main viewer (relative addresses resolve in the installation folder).
  void ShowHtml(const QString &html);
  // The HTML last given to the main viewer.
  const QString &ShownHtml() const { return sShownHtml; }
  // Caption of the status line.
  void SetStatus(const QString &text);
  QString StatusText() const;
  // Produces the page of main_name and shows it.
  void ShowCurrentPage();
  // The station's own map layers: hydrants (each time the database opens) and the road closures
  // in force (on each new deployment while the map shows).
  void LoadHydranten();
  void RefreshLayer_Sperrungen();

  // Chooses a view of the menu by its entry name (e.g. "Dashboard1"); as a click on it.
  bool ChooseView(const QString &entryName);

  // The folder of the running program, or WACHTAFEL_INSTALLDIR when set.
  static QString DefaultInstallDir();

  // Controls and timers, named as in the window definition.
  QFrame *toppanel = nullptr;
  QLabel *Label1 = nullptr;
  QToolButton *btndown = nullptr;
  QToolButton *btnup = nullptr;
  QToolButton *AdvMetroButton2 = nullptr;
  QToolButton *AdvMetroButton3 = nullptr;
  QToolButton *btn_opxweb_stop = nullptr;
  QMenu *PopupMenu1 = nullptr;
  QFrame *mappanel = nullptr;
  TBravikMap *mapMain = nullptr;
  QLabel *Label2 = nullptr;
  QWebEngineView *mainviewer = nullptr;
  QWebEngineView *printviewer = nullptr;
  QLabel *statuslabel = nullptr;
  QTimer *timer30 = nullptr;
  QTimer *printtimer = nullptr;
  QTimer *ttstimer = nullptr;
  QTimer *ausblendtimer = nullptr;
  QTimer *tastentimer = nullptr;
  // The server link's socket and timers (owned by the link).
  QTcpSocket *tcpclient = nullptr;
  QTimer *connecttimer = nullptr;
  QTimer *pingtimer = nullptr;

  // Tick routines of the timers and the pointer handling; public so tests can drive them. None
  // of them lets an error escape.
  void OnMouseMove(int y);
  void OnAusblendTimer();
  void OnTastenTimer();
  void OnTimer30();
  void OnPrintTimer();
  void OnTTSTimer();

  // The handler of page images (its limits may be changed, e.g. by tests).
  TImageSchemeHandler *ImageHandler() const { return oImageHandler; }

  // Name of the screen the window was placed on at creation.
  QString ScreenName() const { return sScreenName; }

  // Map set and station layers (ufrmmain_karte.cpp). Key of the map set in use after any
  // fallback ("OSM", "OpenTopo", "TopPlus", "Sat").
  const QString &KartenQuelle() const { return sKartenQuelle; }

private:
  // Log lines of the map set: written at once when the log is open, else kept until it is.
  void KarteHinweis(TLogLevel level, const QString &text);
  void WriteKarteHinweise();
  QString sKartenQuelle;
  QList<QPair<TLogLevel, QString>> lstKarteHinweise;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void CreateViewMenu();
  void PlaceOnScreen();
  void FormShow();
  void changeMap(const QString &quelle);

  QString sInstallDir;
  std::unique_ptr<TMonitorSettings> oIni;
  QPointer<TLogFile> oLog;
  THttpClient *oHttps = nullptr;
  QWebEngineProfile *oProfile = nullptr;
  TImageSchemeHandler *oImageHandler = nullptr;
  TPageSchemeHandler *oPageHandler = nullptr;
  QString sShownHtml;
  QString sScreenName;
  QList<QPair<TLogLevel, QString>> lStartNotes; // written once the log is open
  bool bShown = false;
  bool bKeepAwakeUnsupportedLogged = false;
  TOPXDatenbank *oDatenbank = nullptr;
  TServerLink *oLink = nullptr;
};
