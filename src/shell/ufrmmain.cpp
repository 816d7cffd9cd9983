#include "ufrmmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <climits>

#include "BravikSys.Colors.h"
#include "BravikSys.Exceptions.h"
#include "Guarded.h"
#include "MonitorSettings.h"
#include "PlatformAlarm.h"
#include "PlatformServices.h"
#include "ViewerPage.h"
#include "ViewerSchemes.h"
#include "WachtafelContext.h"
#include "mdldruck.h"
#include "mdleinsatzdaten.h"
#include "mdlkartensatz.h"
#include "opxmapcomponent.h"
#include "Zeitmarken.h"

namespace {

// Reports larger than this do not fit the print viewer's direct HTML loading.
constexpr qsizetype kDirectHtmlLimit = 1500 * 1024;

QColor FromBGR(int v) { return QColor(QRgb(BGRToRGB(quint32(v)))); }

// With the engine's GPU switched off ("--disable-gpu") pages arrive as software bitmaps. Putting
// them on screen through OpenGL then falls to a software rasteriser wherever no GPU driver is
// usable (Mesa llvmpipe on a virtual screen), which took more CPU than the page itself and slowed
// every alarm page. The viewers' scene graph then paints with QPainter instead, unless the
// environment chose a backend itself. The choice must be made before the application object
// exists (the engine settles its graphics when that is created), so it runs at program start,
// as every program with the window links this file; the flags therefore come from the
// environment only.
bool UseSoftwareSceneGraphWithoutGpu() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
    return false;
  const QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
  if (!flags.contains(QStringLiteral("--disable-gpu")))
    return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  return true;
}
const bool gSoftwareSceneGraph = UseSoftwareSceneGraphWithoutGpu();

} // namespace

bool Tfrmmain::PaintsWithoutOpenGL() { return gSoftwareSceneGraph; }

Tfrmmain::Tfrmmain(TWachtafelContext &ctx, QWidget *parent) : QWidget(parent), oCtx(ctx) {
  sInstallDir = oCtx.InstallDir();
  TMonitorSettings &ini = oCtx.ini();
  if (gSoftwareSceneGraph)
    oCtx.NoteAtStart(logInfo, QStringLiteral("Die Seitenanzeige zeichnet ohne OpenGL, da der HTML-Viewer ohne GPU "
                                             "läuft (--disable-gpu)."));
  CreateControls();

  // 3. Colours, map panel width.
  QPalette pal = statuslabel->palette();
  pal.setColor(QPalette::WindowText, FromBGR(ini.Integer(TSetting::LeftTitlecolor)));
  statuslabel->setPalette(pal);
  mappanel->setStyleSheet(
      QStringLiteral("QFrame#mappanel { background-color: %1; }").arg(FromBGR(ini.Integer(TSetting::MainFarbe)).name()));
  mappanel->setFixedWidth(qMax(0, ini.Integer(TSetting::KarteBreite)));

  // 4. Screen.
  PlaceOnScreen();

  // 6. The standard view.
  main_name = sInstallDir + QStringLiteral("main.txt");

  qApp->installEventFilter(this);
}

Tfrmmain::~Tfrmmain() {
  bclose = true;
  qApp->removeEventFilter(this);
  // Pages must go before the profile they use.
  delete mainviewer;
  delete printviewer;
}

void Tfrmmain::CreateControls() {
  setObjectName(QStringLiteral("frmmain"));
  setWindowTitle(QStringLiteral("OPX Monitor"));
  setWindowFlag(Qt::FramelessWindowHint);
  setFont(QFont(QStringLiteral("Tahoma")));
  setMouseTracking(true);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Title bar: hidden until the pointer comes near the top edge.
  toppanel = new QFrame(this);
  toppanel->setObjectName(QStringLiteral("toppanel"));
  toppanel->setFixedHeight(57);
  toppanel->setAutoFillBackground(true);
  toppanel->setStyleSheet(QStringLiteral(
      "QFrame#toppanel { background-color: #363636; }"
      "QToolButton { color: white; background: transparent; border: none; padding: 6px 14px;"
      " font: 11pt 'Segoe UI'; }"
      "QToolButton:hover { background-color: #505050; }"));
  toppanel->setMouseTracking(true);
  auto *bar = new QHBoxLayout(toppanel);
  bar->setContentsMargins(12, 0, 8, 0);
  Label1 = new QLabel(QStringLiteral("OPX Monitor"), toppanel);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setStyleSheet(QStringLiteral("color: white; font: 600 16pt 'Segoe UI Semibold';"));
  btndown = new QToolButton(toppanel);
  btndown->setObjectName(QStringLiteral("btndown"));
  btndown->setText(QStringLiteral("\u25BC"));
  btndown->setToolTip(QStringLiteral("Titelleiste fixieren"));
  btnup = new QToolButton(toppanel);
  btnup->setObjectName(QStringLiteral("btnup"));
  btnup->setText(QStringLiteral("\u25B2"));
  btnup->setToolTip(QStringLiteral("Titelleiste nicht mehr fixieren"));
  btnup->hide();
  AdvMetroButton2 = new QToolButton(toppanel);
  AdvMetroButton2->setObjectName(QStringLiteral("AdvMetroButton2"));
  AdvMetroButton2->setText(QStringLiteral("Ansicht wählen"));
  AdvMetroButton2->setPopupMode(QToolButton::InstantPopup);
  AdvMetroButton3 = new QToolButton(toppanel);
  AdvMetroButton3->setObjectName(QStringLiteral("AdvMetroButton3"));
  AdvMetroButton3->setText(QStringLiteral("Hilfe"));
  btn_opxweb_stop = new QToolButton(toppanel);
  btn_opxweb_stop->setObjectName(QStringLiteral("btn_opxweb_stop"));
  btn_opxweb_stop->setText(QStringLiteral("Beenden"));
  bar->addWidget(Label1);
  bar->addWidget(btndown);
  bar->addWidget(btnup);
  bar->addStretch(1);
  bar->addWidget(AdvMetroButton2);
  bar->addWidget(AdvMetroButton3);
  bar->addWidget(btn_opxweb_stop);
  toppanel->hide();
  outer->addWidget(toppanel);

  auto *middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  mainviewer = new QWebEngineView(this);
  mainviewer->setObjectName(QStringLiteral("mainviewer"));
  mainviewer->setContextMenuPolicy(Qt::NoContextMenu);
  // A profile of the window's own, so its image routing and page serving belong to this window.
  oProfile = new QWebEngineProfile(this);
  oProfile->setUrlRequestInterceptor(new TImageInterceptor(oProfile));
  oImageHandler = new TImageSchemeHandler(oCtx.https(), oCtx, this);
  oPageHandler = new TPageSchemeHandler(this);
  oProfile->installUrlSchemeHandler(viewerschemes::Image, oImageHandler);
  oProfile->installUrlSchemeHandler(viewerschemes::Page, oPageHandler);
  mainviewer->setPage(new TViewerPage(oProfile, mainviewer));
  QWebEngineSettings *ws = mainviewer->settings();
  ws->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Segoe UI"));
  ws->setFontFamily(QWebEngineSettings::FixedFont, QStringLiteral("Courier New"));
  ws->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  mainviewer->page()->setBackgroundColor(Qt::white);
  middle->addWidget(mainviewer, 1);

  mappanel = new QFrame(this);
  mappanel->setObjectName(QStringLiteral("mappanel"));
  auto *mapLayout = new QVBoxLayout(mappanel);
  mapLayout->setContentsMargins(0, 0, 0, 0);
  mapMain = new TBravikMap(mappanel);
  mapMain->setObjectName(QStringLiteral("mapMain"));
  mapMain->SetGrayscale(false);
  // Replacement pictures ("custom") come from the installation folder; errors of the map's
  // handlers go into the display's log.
  mapMain->SetAppDir(sInstallDir);
  mapMain->OnMapError = [this](TBravikMap *, int level, const QString &text) {
    oCtx.LogQuietly(TLogLevel(level), text);
  };
  mapLayout->addWidget(mapMain, 1);
  Label2 = new QLabel(QStringLiteral("Copyright"), mappanel);
  Label2->setObjectName(QStringLiteral("Label2"));
  mapLayout->addWidget(Label2);
  mappanel->hide();
  middle->addWidget(mappanel);
  outer->addLayout(middle, 1);

  statuslabel = new QLabel(this);
  statuslabel->setObjectName(QStringLiteral("statuslabel"));
  statuslabel->setFixedHeight(16);
  statuslabel->setAutoFillBackground(true);
  statuslabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statuslabel->setFont(QFont(QStringLiteral("Segoe UI"), 8));
  QPalette sp = statuslabel->palette();
  sp.setColor(QPalette::Window, Qt::black);
  sp.setColor(QPalette::WindowText, Qt::white);
  statuslabel->setPalette(sp);
  outer->addWidget(statuslabel);

  // Hidden viewer for printed reports.
  printviewer = new QWebEngineView(this);
  printviewer->setObjectName(QStringLiteral("printviewer"));
  auto *printPage = new TViewerPage(oProfile, printviewer);
  printPage->setUrlRequestInterceptor(new TPrintInterceptor(sInstallDir, printPage));
  printviewer->setPage(printPage);
  // The report's own map picture while one is in the print viewer, else the live map.
  oImageHandler->MapPicture = [this] {
    if (!oPrintMapPicture.isNull())
      return oPrintMapPicture;
    return TReportPrinter::AnfahrtPicture(mapMain->grab().toImage(), oCtx.ini().Integer(TSetting::KarteSkip));
  };
  printviewer->settings()->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Times New Roman"));
  printviewer->hide();

  CreateViewMenu();

  connect(btndown, &QToolButton::clicked, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler beim Fixieren der Titelleiste: "), [&] {
      btnup->show();
      btndown->hide();
    });
  });
  connect(btnup, &QToolButton::clicked, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler beim Lösen der Titelleiste: "), [&] {
      btndown->show();
      btnup->hide();
    });
  });
  connect(btn_opxweb_stop, &QToolButton::clicked, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler beim Beenden: "), [&] { close(); });
  });
  connect(AdvMetroButton3, &QToolButton::clicked, this, [this] {
    RunGuarded(oCtx, QStringLiteral("Fehler beim Öffnen der Hilfe: "),
               [&] { Platform::OpenDocument(oCtx.ini().String(TSetting::AllgemeinHilfe)); });
  });

  ausblendtimer = new QTimer(this);
  ausblendtimer->setObjectName(QStringLiteral("ausblendtimer"));
  ausblendtimer->setInterval(3500);
  tastentimer = new QTimer(this);
  tastentimer->setObjectName(QStringLiteral("tastentimer"));
  tastentimer->setInterval(60000);
  tastentimer->start();
  connect(ausblendtimer, &QTimer::timeout, this, &Tfrmmain::OnAusblendTimer);
  connect(tastentimer, &QTimer::timeout, this, &Tfrmmain::OnTastenTimer);
}

void Tfrmmain::CreateViewMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  struct Entry {
    const char *name;
    const char *caption;
    bool visible;
    const char *page; // null: no page; "" with the name Karteausblenden1: hides the map
  };
  static const Entry entries[] = {
      {"StandardAnsicht1", "Standard-Ansicht", true, "main.txt"},
      {nullptr, nullptr, true, nullptr},
      {"Dashboard1", "Dashboard", false, "res_dashboard"},
      {"Infomonitorallgemein1", "Infomonitor Allgemein", false, nullptr},
      {"KEZAnsicht1", "Infomonitor Einsätze nach Ortsteilen", true, "res_kez"},
      {"InfomonitorKEZmitOrtsteilen1", "Infomonitor Einsätze nach Orten", true, "res_kez_ort"},
      {"InfomonitorSandienst1", "Infomonitor Sandienst", true, "res_uhs"},
      {"InfomonitorUnwetterlage1", "Infomonitor Unwetterlage", true, "res_unwetter"},
      {"Letzte7Einstze1", "Letzte 8 Einsätze", true, "res_letzteeinsaetze"},
      {"StatusbersichtZOVidoduzu1", "Statusübersicht ZOVidoduzu", true, "res_zovidoduzu"},
      {nullptr, nullptr, true, nullptr},
      {"Karteausblenden1", "Karte ausblenden", false, nullptr},
  };
  for (const Entry &e : entries) {
    if (!e.name) {
      PopupMenu1->addSeparator();
      continue;
    }
    QAction *a = PopupMenu1->addAction(QString::fromUtf8(e.caption));
    a->setObjectName(QString::fromLatin1(e.name));
    a->setVisible(e.visible);
    const QString name = QString::fromLatin1(e.name);
    const QString page = e.page ? QString::fromLatin1(e.page) : QString();
    connect(a, &QAction::triggered, this, [this, name, page] {
      RunGuarded(oCtx, QStringLiteral("Fehler bei der Ansichtswahl: "), [&] {
        if (bclose)
          return;
        if (name == QLatin1String("Karteausblenden1")) {
          mappanel->hide();
          return;
        }
        if (page.isEmpty())
          return;
        main_name = name == QLatin1String("StandardAnsicht1") ? sInstallDir + page : page;
        ShowCurrentPage();
      });
    });
  }
  // Not views: the test alarm and the record of the last alarms (the application answers).
  PopupMenu1->addSeparator();
  QAction *probe = PopupMenu1->addAction(QStringLiteral("Probealarm"));
  probe->setObjectName(QStringLiteral("Probealarm1"));
  connect(probe, &QAction::triggered, this, [this] {
    if (!bclose)
      emit probealarmChosen();
  });
  QAction *letzte = PopupMenu1->addAction(QStringLiteral("Letzte Alarme"));
  letzte->setObjectName(QStringLiteral("LetzteAlarme1"));
  connect(letzte, &QAction::triggered, this, [this] {
    if (!bclose)
      emit letzteAlarmeChosen();
  });
  AdvMetroButton2->setMenu(PopupMenu1);
}

void Tfrmmain::ShowNotice(const QString &html, int seconds) {
  if (!noticelabel) {
    noticelabel = new QLabel(this);
    noticelabel->setObjectName(QStringLiteral("noticelabel"));
    noticelabel->setTextFormat(Qt::RichText);
    noticelabel->setWordWrap(true);
    noticelabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    noticelabel->setStyleSheet(QStringLiteral("QLabel{background:#ffffff;color:#000000;border:3px solid #404040;"
                                              "padding:12px;font-size:14pt}"));
    noticetimer = new QTimer(this);
    noticetimer->setObjectName(QStringLiteral("noticetimer"));
    noticetimer->setSingleShot(true);
    connect(noticetimer, &QTimer::timeout, noticelabel, &QWidget::hide);
  }
  noticelabel->setText(html);
  // Two thirds of the window, centred, over everything.
  const QSize size(width() * 2 / 3, height() * 2 / 3);
  noticelabel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  noticelabel->raise();
  noticelabel->show();
  noticetimer->start(qMax(1, seconds) * 1000);
}

bool Tfrmmain::ChooseView(const QString &entryName) {
  auto *a = PopupMenu1->findChild<QAction *>(entryName);
  if (!a)
    return false;
  a->trigger();
  return true;
}

void Tfrmmain::PlaceOnScreen() {
  const int id = oCtx.ini().Integer(TSetting::MonitorMonitorid);
  const QList<QScreen *> screens = QGuiApplication::screens();
  QScreen *target = QGuiApplication::primaryScreen();
  if (id > 1) {
    if (id <= screens.size()) {
      target = screens.at(id - 1);
      const QRect g = target->geometry();
      setGeometry(g.left(), y(), g.width(), g.height());
    } else {
      // A screen that does not exist is a configuration error: stay on the primary screen.
      oCtx.NoteAtStart(logWarnung, QStringLiteral("Monitor %1 ist nicht vorhanden (%2 Bildschirm(e)); die Anzeige "
                                             "bleibt auf dem Hauptbildschirm.")
                                  .arg(id)
                                  .arg(screens.size()));
    }
  }
  if (target) {
    sScreenName = target->name();
    if (!windowHandle())
      create();
    if (windowHandle())
      windowHandle()->setScreen(target);
    if (id <= 1 || id > screens.size())
      setGeometry(target->availableGeometry());
  }
}

void Tfrmmain::ShowMain() { showMaximized(); }

void Tfrmmain::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!bShown && !bclose) {
    bShown = true;
    emit firstShown();
  }
}

void Tfrmmain::closeEvent(QCloseEvent *event) {
  bclose = true;
  RunGuarded(oCtx, QStringLiteral("Fehler beim Beenden: "), [&] {
    for (QTimer *t : {ausblendtimer, tastentimer})
      t->stop();
  });
  emit closing();
  event->accept();
}

bool Tfrmmain::eventFilter(QObject *watched, QEvent *event) {
  bool consumed = false;
  RunGuarded(oCtx, QStringLiteral("Fehler bei der Ereignisbehandlung: "), [&] {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::KeyPress)
      return;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != this)
      return;
    if (event->type() == QEvent::KeyPress) {
      if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        consumed = true;
      }
    } else {
      OnMouseMove(qRound(static_cast<QMouseEvent *>(event)->position().y()));
    }
  });
  return consumed || QWidget::eventFilter(watched, event);
}

void Tfrmmain::OnMouseMove(int y) {
  RunGuarded(oCtx, QStringLiteral("Fehler bei der Titelleiste: "), [&] {
    if (bclose)
      return;
    // A running timer is not restarted: the bar hides 3.5 s after the movement that started it.
    if (!ausblendtimer->isActive())
      ausblendtimer->start();
    else if (y < 100)
      toppanel->show();
  });
}

void Tfrmmain::OnAusblendTimer() {
  RunGuarded(oCtx, QStringLiteral("Fehler bei ausblendtimer: "), [&] {
    ausblendtimer->stop();
    if (bclose)
      return;
    if (!btnup->isVisible())
      toppanel->hide();
  });
}

void Tfrmmain::OnTastenTimer() {
  RunGuarded(oCtx, QStringLiteral("Fehler bei tastentimer: "), [&] {
    if (bclose)
      return;
    // A screen switched off for the idle hours stays off: a key press could wake it.
    if (keepAwakePaused && keepAwakePaused())
      return;
    auto press = [this] {
      if (!Platform::SimulateNumLockPress() && !bKeepAwakeUnsupportedLogged) {
        bKeepAwakeUnsupportedLogged = true;
        oCtx.Log(logWarnung, QStringLiteral("Bildschirmschoner: Tastendruck kann auf dieser Oberfläche nicht simuliert werden."));
      }
    };
    if (oCtx.ini().Bool(TSetting::ScreensaverSupress))
      press();
    if (oCtx.ini().Bool(TSetting::ScreensaverOnlyalarm) && oCtx.einsatznummer != QLatin1String(KeinEinsatzText))
      press();
  });
}

void Tfrmmain::SetMapPanelShown(bool shown) {
  if (!shown) {
    mappanel->hide();
    return;
  }
  if (!mappanel->isVisibleTo(this)) {
    mappanel->show();
    // The panel's layout gives the map its size before the map is positioned.
    if (QLayout *l = layout())
      l->activate();
  }
  if (QLayout *l = mappanel->layout())
    l->activate();
}

bool Tfrmmain::MapPanelShown() const { return !mappanel->isHidden(); }
QString Tfrmmain::MapCaption() const { return Label2->text(); }
QWebEnginePage *Tfrmmain::PrintViewerPage() { return printviewer ? printviewer->page() : nullptr; }

void Tfrmmain::LoadPrintPage(const QString &html, const QImage &mapPicture) {
  if (html.toUtf8().size() >= kDirectHtmlLimit)
    throw EOPXError(QStringLiteral("Der Bericht ist zu groß für den Druck (%1 Bytes).").arg(html.toUtf8().size()));
  oPrintMapPicture = mapPicture;
  printviewer->history()->clear();
  printviewer->setHtml(html, QUrl::fromLocalFile(sInstallDir));
}

void Tfrmmain::ShowMapSet(const TKartenwechsel &k) {
  if (!k.Status.isEmpty())
    SetStatus(k.Status);
  sKartenQuelle = k.Key;
  if (k.Attribution.isEmpty())
    return;
  // Attribution in the map's top-left corner, over the map.
  Label2->setText(k.Attribution);
  if (QLayout *layout = mappanel->layout())
    layout->removeWidget(Label2);
  Label2->setStyleSheet(QStringLiteral("QLabel#Label2 { background-color: rgba(255, 255, 255, 190); color: black;"
                                       " padding: 1px 4px; font: 8pt 'Tahoma'; }"));
  Label2->adjustSize();
  Label2->move(mapMain->geometry().topLeft());
  Label2->raise();
}

void Tfrmmain::ShowHtml(const QString &html) {
  zeitmarken::Mark("showhtml");
  sShownHtml = html;
  mainviewer->history()->clear();
  // Every page is served by the page handler under one fixed address. Handed over as a data:
  // address (setHtml), each page that differed from the ones before stayed on the engine's heap
  // for good, about as large as the page itself; the clock on a station page makes a new page
  // every minute. A base element keeps relative addresses working; it goes after a leading
  // doctype, which would otherwise no longer count and the page would be drawn in quirks mode.
  QByteArray page = html.toUtf8();
  const QByteArray base = "<base href=\"" + QUrl::fromLocalFile(sInstallDir).toEncoded() + "\">";
  qsizetype start = 0;
  while (start < page.size() && QChar::isSpace(uchar(page[start])))
    ++start;
  const bool doctype = page.mid(start, 9).compare("<!doctype", Qt::CaseInsensitive) == 0;
  page.insert(doctype ? page.indexOf('>', start) + 1 : 0, base);
  mainviewer->load(oPageHandler->Store(page));
  zeitmarken::Mark("showhtml_ende");
}

void Tfrmmain::SetStatus(const QString &text) { statuslabel->setText(text); }
QString Tfrmmain::StatusText() const { return statuslabel->text(); }

void Tfrmmain::ShowCurrentPage() {
  if (bclose)
    return;
  emit pageChosen();
}
