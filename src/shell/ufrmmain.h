#pragma once
// The display's one window: the controls (title bar, view menu, main and print viewer, map
// panel, status line), screen saver and placement, and the screen the alarm workflow draws on
// (IAlarmScreen). It still owns the long-lived services (settings, log, HTTP client, link,
// database) and hands itself as TWachtafelContext to the parts it creates; the workflow with its
// state and timers is its own object (Workflow()).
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

#include "IAlarmScreen.h"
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
class TAlarmWorkflow;
class QTcpSocket;

class Tfrmmain : public QWidget, public TWachtafelContext, public IAlarmScreen {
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
  // Set when the window closes; every timer-driven routine then does nothing.
  bool bclose = false;

  // The alarm workflow on this window (its state, timers and routines).
  TAlarmWorkflow &Workflow() { return *oWorkflow; }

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
  bool DatabaseOpening() const override;
  QNetworkAccessManager *https() override;

  // Applies the HTTP settings (proxy, TLS, User-Agent) to the window's client and the map's
  // tile handler.
  void ApplyProxySettings();
  // Loads HTML into the main viewer (relative addresses resolve in the installation folder).
  void ShowHtml(const QString &html);
  // The HTML last given to the main viewer.
  const QString &ShownHtml() const { return sShownHtml; }
  // Caption of the status line.
  void SetStatus(const QString &text) override;
  QString StatusText() const;
  // Produces the page of main_name and shows it.
  void ShowCurrentPage();

  // IAlarmScreen
  QString PageName() const override { return main_name; }
  void ShowPage(const QString &html) override { ShowHtml(html); }
  TBravikMap *MapControl() override { return mapMain; }
  void SetMapPanelShown(bool shown) override;
  bool MapPanelShown() const override;
  QString MapCaption() const override;
  void LoadPrintPage(const QString &html, const QImage &mapPicture) override;
  QWebEnginePage *PrintViewerPage() override;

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
  TAlarmWorkflow *oWorkflow = nullptr;
  QImage oPrintMapPicture; // the "anfahrt..." picture of the report in the print viewer
};
