#pragma once
// The display's one window, a view: the controls (title bar, view menu, main and print viewer,
// map panel, status line), screen saver and placement, and the screen the alarm workflow draws
// on (IAlarmScreen). The display's composition root (TWachtafelApp) creates it, hands it the
// display's context (settings, log, deployment shown) and hears what happens on it through its
// signals.
#include <QFrame>
#include <QLabel>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "IAlarmScreen.h"
#include "OPXLogFile.h"

class QMenu;
class QAction;
class QWebEngineView;
class QWebEngineProfile;
class TImageSchemeHandler;
class TPageSchemeHandler;
class TBravikMap;
class TWachtafelContext;
struct TKartenwechsel;

class Tfrmmain : public QWidget, public IAlarmScreen {
  Q_OBJECT
public:
  // ctx: the display's settings, log, HTTP client and deployment shown (it outlives the window).
  explicit Tfrmmain(TWachtafelContext &ctx, QWidget *parent = nullptr);
  ~Tfrmmain() override;

  // Shows the window maximised and borderless on its screen.
  void ShowMain();
  // Whether the viewers paint with QPainter instead of OpenGL (the engine runs without GPU);
  // settled at program start.
  static bool PaintsWithoutOpenGL();

  // Page the main viewer shows: a template file path or an embedded view name "res_...".
  QString main_name;
  // Set when the window closes; every timer-driven routine then does nothing.
  bool bclose = false;

  // Loads HTML into the main viewer (relative addresses resolve in the installation folder).
  void ShowHtml(const QString &html);
  // The HTML last given to the main viewer.
  const QString &ShownHtml() const { return sShownHtml; }
  // Caption of the status line.
  void SetStatus(const QString &text) override;
  QString StatusText() const;
  // Asks for the page of main_name (pageChosen).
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

  // Chooses a view of the menu by its entry name (e.g. "Dashboard1"); as a click on it. Also
  // "Probealarm1" and "LetzteAlarme1", the entries that are no views.
  bool ChooseView(const QString &entryName);

  // A small note over the page (rich text), hidden again after `seconds`: the display has no
  // operator who would close it.
  void ShowNotice(const QString &html, int seconds);
  QLabel *noticelabel = nullptr; // null until the first note
  QTimer *noticetimer = nullptr;

  // While it says so, the timer's key presses against the screen saver are left out (the screen
  // is switched off for the idle hours).
  std::function<bool()> keepAwakePaused;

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

  // Tick routines of the timers and the pointer handling; public so tests can drive them. None
  // of them lets an error escape.
  void OnMouseMove(int y);
  void OnAusblendTimer();
  void OnTastenTimer();

  // The handler of page images (its limits may be changed, e.g. by tests).
  TImageSchemeHandler *ImageHandler() const { return oImageHandler; }

  // Name of the screen the window was placed on at creation.
  QString ScreenName() const { return sScreenName; }

  // Shows what the map set applied (attribution over the map, a status note).
  void ShowMapSet(const TKartenwechsel &k);
  // Key of the map set in use after any fallback ("OSM", "OpenTopo", "TopPlus", "Sat").
  const QString &KartenQuelle() const { return sKartenQuelle; }

signals:
  // The window was shown for the first time (the display's start goes on).
  void firstShown();
  // The window closes.
  void closing();
  // A view was chosen whose page (main_name) is to be produced and shown.
  void pageChosen();
  // The menu entries "Probealarm" and "Letzte Alarme" were chosen.
  void probealarmChosen();
  void letzteAlarmeChosen();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void CreateViewMenu();
  void PlaceOnScreen();

  TWachtafelContext &oCtx;
  QString sInstallDir;
  QString sKartenQuelle;
  QWebEngineProfile *oProfile = nullptr;
  TImageSchemeHandler *oImageHandler = nullptr;
  TPageSchemeHandler *oPageHandler = nullptr;
  QString sShownHtml;
  QString sScreenName;
  bool bShown = false;
  bool bKeepAwakeUnsupportedLogged = false;
  QImage oPrintMapPicture; // the "anfahrt..." picture of the report in the print viewer
};
