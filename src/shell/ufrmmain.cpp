#include "ufrmmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QLocale>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>
#include <climits>

#include "BravikSys.Exceptions.h"
#include "Guarded.h"
#include "HttpClient.h"
#include "PlatformAlarm.h"
#include "PlatformServices.h"
#include "ViewerPage.h"
#include "ViewerSchemes.h"
#include "mdldatenbank.h"
#include "mdlkommunikation.h"
#include "mdlpageproducer.h"
#include "mdldruck.h"
#include "mdlwachtafel.h"
#include "opxmapcomponent.h"
#include "Zeitmarken.h"

namespace {

// Reports larger than this do not fit the print viewer's direct HTML loading.
constexpr qsizetype kDirectHtmlLimit = 1500 * 1024;

QColor FromBGR(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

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

QString Tfrmmain::DefaultInstallDir() {
  const QString env = qEnvironmentVariable("WACHTAFEL_INSTALLDIR");
  return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

Tfrmmain::Tfrmmain(const QString &installDir, QWidget *parent) : QWidget(parent) {
  sInstallDir = QDir(installDir.isEmpty() ? DefaultInstallDir() : installDir).absolutePath();
  if (!sInstallDir.endsWith(u'/'))
    sInstallDir += u'/';

  // 1. The settings file (a missing file reads as all defaults). Intervals below their minimum
  // are corrected when read; the notes wait for the log.
  oIni = std::make_unique<TMonitorSettings>(sInstallDir + QStringLiteral("monitor.ini"));
  oHttps = new THttpClient(this);
  if (gSoftwareSceneGraph)
    NoteAtStart(logInfo, QStringLiteral("Die Seitenanzeige zeichnet ohne OpenGL, da der HTML-Viewer ohne GPU "
                                        "läuft (--disable-gpu)."));
  CreateControls();

  // The database connection (opened by the server's settings message) and the server link
  // (activated when the window is first shown; its connecttimer runs from now on).
  oDatenbank = new TOPXDatenbank(*this, this);
  oLink = new TServerLink(*this, *oDatenbank, this);
  tcpclient = oLink->tcpclient;
  connecttimer = oLink->connecttimer;
  pingtimer = oLink->pingtimer;
  // The workflow: its state and timers are its own; it reaches this window as IAlarmScreen.
  oWorkflow = new TAlarmWorkflow(*this, *this, this);
  // The slots run inside the link's and the database's event handlers: each one is guarded. The
  // workflow's are queued, so the link has answered the frame before the workflow starts.
  const auto status = [this](const QString &text) {
    RunGuarded(*this, QStringLiteral("Fehler bei der Statuszeile: "), [&] { SetStatus(text); });
  };
  connect(oLink, &TServerLink::statusChanged, this, status);
  connect(oDatenbank, &TOPXDatenbank::statusChanged, this, status);
  connect(oDatenbank, &TOPXDatenbank::closed, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Trennen der Serververbindung: "), [&] { oLink->Deactivate(); });
  });
  // The link is up but the database is not: the page says which of the two is missing (a
  // deployment already shown stays on the screen).
  connect(oDatenbank, &TOPXDatenbank::unavailable, this, [this](const QString &reason) {
    RunGuarded(*this, QStringLiteral("Fehler beim Start: "), [&] {
      if (bclose || einsatznummer != QLatin1String("-1"))
        return;
      ShowHtml(QStringLiteral("<h1>Keine Verbindung zur Datenbank</h1><p>Die Verbindung zum OPX-Server besteht, die "
                              "OPX-Datenbank ist aber nicht erreichbar: %1</p><p>Die Anzeige versucht es selbst "
                              "wieder.</p>")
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

  // 2. Proxy.
  ApplyProxySettings();

  // 3. Colours, map panel width, print delay.
  QPalette pal = statuslabel->palette();
  pal.setColor(QPalette::WindowText, FromBGR(oIni->Integer(TSetting::LeftTitlecolor)));
  statuslabel->setPalette(pal);
  mappanel->setStyleSheet(
      QStringLiteral("QFrame#mappanel { background-color: %1; }").arg(FromBGR(oIni->Integer(TSetting::MainFarbe)).name()));
  mappanel->setFixedWidth(qMax(0, oIni->Integer(TSetting::KarteBreite)));

  // 4. Screen.
  PlaceOnScreen();

  // 5. Deployment poll and print delay.
  oWorkflow->Start();

  // 6. The standard view.
  main_name = sInstallDir + QStringLiteral("main.txt");

  // 7. The speech voice is created when the window is first shown, once the log can say whether
  // a speech service exists.

  // 8./9. Map set and grey scale (only exactly "1" switches it on).
  changeMap(oIni->String(TSetting::KarteQuelle));
  if (oIni->String(TSetting::KarteGraustufen) == QLatin1String("1"))
    mapMain->SetGrayscale(true);

  qApp->installEventFilter(this);
}

Tfrmmain::~Tfrmmain() {
  bclose = true;
  oWorkflow->Close();
  Platform::SetLogHook({});
  oLink->bClosing = true;
  oDatenbank->bClosing = true;
  qApp->removeEventFilter(this);
  // Link and database go while the window is still whole (their handlers use it).
  delete oLink;
  oLink = nullptr;
  delete oDatenbank;
  oDatenbank = nullptr;
  delete oWorkflow;
  oWorkflow = nullptr;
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
  oImageHandler = new TImageSchemeHandler(oHttps, *this, this);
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
    LogQuietly(TLogLevel(level), text);
  };
  Platform::SetLogHook([this](int level, const QString &text) { LogQuietly(TLogLevel(level), text); });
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
    return TReportPrinter::AnfahrtPicture(mapMain->grab().toImage(), oIni->Integer(TSetting::KarteSkip));
  };
  printviewer->settings()->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Times New Roman"));
  printviewer->hide();

  CreateViewMenu();

  connect(btndown, &QToolButton::clicked, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Fixieren der Titelleiste: "), [&] {
      btnup->show();
      btndown->hide();
    });
  });
  connect(btnup, &QToolButton::clicked, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Lösen der Titelleiste: "), [&] {
      btndown->show();
      btnup->hide();
    });
  });
  connect(btn_opxweb_stop, &QToolButton::clicked, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Beenden: "), [&] { close(); });
  });
  connect(AdvMetroButton3, &QToolButton::clicked, this, [this] {
    RunGuarded(*this, QStringLiteral("Fehler beim Öffnen der Hilfe: "),
               [&] { Platform::OpenDocument(oIni->String(TSetting::AllgemeinHilfe)); });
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
      RunGuarded(*this, QStringLiteral("Fehler bei der Ansichtswahl: "), [&] {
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
  AdvMetroButton2->setMenu(PopupMenu1);
}

bool Tfrmmain::ChooseView(const QString &entryName) {
  auto *a = PopupMenu1->findChild<QAction *>(entryName);
  if (!a)
    return false;
  a->trigger();
  return true;
}

void Tfrmmain::PlaceOnScreen() {
  const int id = oIni->Integer(TSetting::MonitorMonitorid);
  const QList<QScreen *> screens = QGuiApplication::screens();
  QScreen *target = QGuiApplication::primaryScreen();
  if (id > 1) {
    if (id <= screens.size()) {
      target = screens.at(id - 1);
      const QRect g = target->geometry();
      setGeometry(g.left(), y(), g.width(), g.height());
    } else {
      // A screen that does not exist is a configuration error: stay on the primary screen.
      NoteAtStart(logWarnung, QStringLiteral("Monitor %1 ist nicht vorhanden (%2 Bildschirm(e)); die Anzeige "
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
  if (!bShown) {
    bShown = true;
    RunGuarded(*this, QStringLiteral("Fehler beim Start: "), [&] { FormShow(); });
  }
}

void Tfrmmain::FormShow() {
  if (bclose)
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
    SetStatus(text);
  }
  LogQuietly(logHinweis, QStringLiteral("Monitor wird gestartet, bitte warten..."));
  for (const auto &note : std::as_const(lStartNotes))
    LogQuietly(note.first, note.second);
  lStartNotes.clear();
  WriteKarteHinweise();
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
  ShowHtml(QStringLiteral("<h1>Verbinde zum OPX-Server</h1><p>Es besteht aktuell keine Verbindung zum "
                          "OPX-Server.</p>"));
  // 5./6. The database driver is Qt's; the server link is started here.
  oLink->Activate();
}

void Tfrmmain::closeEvent(QCloseEvent *event) {
  bclose = true;
  oLink->bClosing = true;
  oDatenbank->bClosing = true;
  RunGuarded(*this, QStringLiteral("Fehler beim Beenden: "), [&] {
    oWorkflow->Close();
    for (QTimer *t : {ausblendtimer, tastentimer})
      t->stop();
  });
  event->accept();
}

bool Tfrmmain::eventFilter(QObject *watched, QEvent *event) {
  bool consumed = false;
  RunGuarded(*this, QStringLiteral("Fehler bei der Ereignisbehandlung: "), [&] {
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
  RunGuarded(*this, QStringLiteral("Fehler bei der Titelleiste: "), [&] {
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
  RunGuarded(*this, QStringLiteral("Fehler bei ausblendtimer: "), [&] {
    ausblendtimer->stop();
    if (bclose)
      return;
    if (!btnup->isVisible())
      toppanel->hide();
  });
}

void Tfrmmain::OnTastenTimer() {
  RunGuarded(*this, QStringLiteral("Fehler bei tastentimer: "), [&] {
    if (bclose)
      return;
    auto press = [this] {
      if (!Platform::SimulateNumLockPress() && !bKeepAwakeUnsupportedLogged) {
        bKeepAwakeUnsupportedLogged = true;
        Log(logWarnung, QStringLiteral("Bildschirmschoner: Tastendruck kann auf dieser Oberfläche nicht simuliert werden."));
      }
    };
    if (oIni->Bool(TSetting::ScreensaverSupress))
      press();
    if (oIni->Bool(TSetting::ScreensaverOnlyalarm) && einsatznummer != QLatin1String(KeinEinsatzText))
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

void Tfrmmain::NoteAtStart(TLogLevel level, const QString &text) {
  if (oLog)
    LogQuietly(level, text);
  else
    lStartNotes.append({level, text});
}

QString Tfrmmain::UseGermanFormatsOnPosixLocale() {
  if (QLocale::system().language() != QLocale::C)
    return {};
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  return QStringLiteral("Die Regionaleinstellungen des Systems sind C/POSIX; Datum, Uhrzeit und Zahlen werden "
                        "im deutschen Format (de_DE) angezeigt.");
}

void Tfrmmain::ApplyProxySettings() {
  // One configuration for both clients: the window's own and the map's tile workers.
  const THttpConfig config = THttpConfig::FromSettings(*oIni);
  oHttps->Apply(config);
  ApplyHttpConfig(*mapMain->FileHandler(), config);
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
  oWorkflow->ShowCurrentPage();
}

QSqlDatabase Tfrmmain::database() { return oDatenbank ? oDatenbank->database() : QSqlDatabase(); }
bool Tfrmmain::LinkConnected() const { return oLink && oLink->Connected(); }
bool Tfrmmain::DatabaseOpening() const { return oDatenbank && !oDatenbank->Connected() && oDatenbank->Retrying(); }
QNetworkAccessManager *Tfrmmain::https() { return oHttps; }
