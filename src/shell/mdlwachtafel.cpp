#include "mdlwachtafel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <climits>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "Guarded.h"
#include "PlatformAlarm.h"
#include "mdlReportEngine.h"
#include "mdlalarmhelpers.h"
#include "mdlsqltohtml.h"
#include "opxmapcomponent.h"
#include "ufrmmain.h"

using namespace mdlalarmhelpers;

namespace {

TWorkflowObserver &Observer() {
  static TWorkflowObserver observer;
  return observer;
}

void Notify(const QString &routine, bool neu) {
  if (auto &o = Observer())
    o(routine, neu);
}

bool IsNone(const QString &nr) { return nr == QLatin1String("-1"); }

// First column of the first row as text; empty without a row or for null.
QString FirstValue(const TOPXQuery &q, int column = 0) {
  if (q.Eof())
    return {};
  const QVariant v = q.Field(column);
  return v.isNull() ? QString() : VariantAsText(v);
}

// The zero date of the dispatch data (30.12.1899): what an opening time reads as when there is none.
QDateTime ZeroDate() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

// makeanzeige without the nesting rule: the page, the alarm signals of a new deployment, the map.
void MakeAnzeigeNow(Tfrmmain &w, bool neu) {
  RunGuarded(w, QStringLiteral("Fehler makeanzeige: "), [&] {
    Notify(QStringLiteral("makeanzeige"), neu);
    if (IsNone(w.einsatznummer))
      neu = false;
    w.refreshdefault(true);
    if (neu) {
      PlayAlarm(w);
      w.printtimer->start();
    }
    try {
      ShowMapPoint(w, neu);
    } catch (const std::exception &e) {
      w.Log(logFehler, QStringLiteral("Fehler RefreshEinsatzdaten: ") + ErrorMessage(e));
    }
    if (neu) {
      try {
        w.RefreshLayer_Sperrungen();
      } catch (const std::exception &e) {
        w.Log(logFehler, QStringLiteral("Fehler RefreshSperrungen: ") + ErrorMessage(e));
      }
    }
    if (IsNone(w.einsatznummer) || w.main_name.startsWith(QLatin1String("res_")))
      w.mappanel->hide();
  });
}

// One run of the check (the body without the nesting rule).
void CheckOnce(Tfrmmain &w) {
  Notify(QStringLiteral("checksqleinsatzdaten"), false);
  bool neu = false;
  const QString option = QStringLiteral("EINSATZANZEIGE") + w.ini().String(TSetting::AnzeigeID);
  auto q = OpenQuery(w.database(), QStringLiteral("SELECT WERT FROM OPTIONEN WHERE NAME = '") +
                                       SqlQuoteContent(option) + QLatin1Char('\''));
  const QString wert = FirstValue(*q);
  q.reset();
  // Only a plain integer ever reaches a statement; anything else counts as no deployment.
  std::optional<QString> bad;
  QString value = CheckedEinsatznummer(wert, &bad);
  if (bad && !w.slBadEinsatznummern.contains(*bad)) {
    w.slBadEinsatznummern << *bad;
    // Shown shortened and without control characters: one value, one log line.
    QString shown = bad->left(100);
    for (QChar &ch : shown)
      if (ch.category() == QChar::Other_Control)
        ch = u'?';
    w.Log(logFehler, QStringLiteral("Ungültige Einsatznummer in OPTIONEN %1: \"%2\"; sie wird als kein Einsatz "
                                    "behandelt.")
                         .arg(option, shown));
  }
  if (IsNone(value))
    value.clear();
  if (value != w.einsatznummer)
    neu = true;
  w.einsatznummer = value.isEmpty() ? QStringLiteral("-1") : value;
  if (IsNone(w.einsatznummer)) {
    neu = false;
    w.ttstimer->stop();
  } else {
    auto t = OpenQuery(w.database(), QStringLiteral("SELECT EROEFF FROM EINSAETZE WHERE EINSATZNUMMER = ") + w.einsatznummer);
    const QVariant eroeff = t->Eof() ? QVariant() : t->Field(0);
    const QDateTime dt = eroeff.isNull() ? QDateTime() : VariantAsDateTime(eroeff);
    w.alarmtimestamp = dt.isValid() ? dt : ZeroDate();
  }
  const int dauer = w.ini().Integer(TSetting::AnzeigeDauer);
  if (dauer != 0 && QDateTime::currentDateTime().addSecs(-qint64(dauer) * 60) > w.alarmtimestamp)
    w.einsatznummer = QStringLiteral("-1");
  MakeAnzeigeNow(w, neu);
}

// Runs `first`, then one check for every batch of requests that came in meanwhile. Requests
// that arrive while it runs only set the pending flag.
template <class F> void RunCoalesced(Tfrmmain &w, F &&first) {
  if (w.bCheckRunning || w.bPrinting) {
    w.bCheckPending = true;
    return;
  }
  w.bCheckRunning = true;
  first();
  while (w.bCheckPending && !w.bclose) {
    w.bCheckPending = false;
    RunGuarded(w, QStringLiteral("Fehler checksqleinsatzdaten: "), [&] { CheckOnce(w); });
  }
  w.bCheckRunning = false;
}

// Waits in a local event loop (the display keeps painting and handling its timers) until
// `done` holds or `ms` have passed; returns done().
bool WaitFor(const std::function<bool()> &done, int ms) {
  if (done())
    return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  QTimer cap;
  cap.setSingleShot(true);
  QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start();
  cap.start(ms);
  loop.exec();
  return done();
}

// Put before every HTML report: on paper nothing may run past the printable width, which
// the browser would cut off (it shrinks a wide page only a little). Pictures are narrowed to the
// width, keeping their proportions; preformatted lines and overlong words wrap ("break-word"
// breaks a word only where it would overflow, so table columns keep their widths). Reports that
// fit print as before.
constexpr const char *PrintFitCss =
    "<style>@media print{"
    "img,svg,canvas,video,iframe,object,embed{max-width:100%!important;object-fit:contain}"
    "pre{white-space:pre-wrap!important}"
    "body,p,div,td,th,li,pre,span,a,h1,h2,h3,h4,h5,h6{overflow-wrap:break-word}"
    "table{max-width:100%}"
    "}</style>";

// The printer font: "Courier New" when installed, else the system's monospace face; 9 pt.
QFont ReportFont() {
  const QString family = QFontDatabase::hasFamily(QStringLiteral("Courier New"))
                             ? QStringLiteral("Courier New")
                             : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QFont f(family, 9);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

} // namespace

void SetWorkflowObserver(TWorkflowObserver observer) { Observer() = std::move(observer); }

QString CheckedEinsatznummer(const QString &wert, std::optional<QString> *bad) {
  if (bad)
    bad->reset();
  if (wert.isEmpty() || IsNone(wert))
    return QStringLiteral("-1");
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  bool ok = false;
  if (digits.match(wert).hasMatch()) {
    wert.toInt(&ok);
    if (ok)
      return wert;
  }
  if (bad)
    *bad = wert;
  return QStringLiteral("-1");
}

void checksqleinsatzdaten(Tfrmmain &w) {
  if (w.bclose)
    return;
  // While the database is being opened in the background there is nothing to check yet: it
  // reports its own state, and the check runs as soon as it has opened.
  if (w.DatabaseOpening())
    return;
  RunCoalesced(w, [&] { RunGuarded(w, QStringLiteral("Fehler checksqleinsatzdaten: "), [&] { CheckOnce(w); }); });
}

void makeanzeige(Tfrmmain &w, bool neu) {
  if (w.bclose)
    return;
  // The server's map message: while a check or a printout runs it becomes one more check after
  // it (which rebuilds and recentres just the same).
  RunCoalesced(w, [&] { MakeAnzeigeNow(w, neu); });
}

void ShowMapPoint(Tfrmmain &w, bool neu) {
  if (w.bclose)
    return;
  try {
    w.refreshdefault(false);
    auto q = OpenQuery(w.database(),
                       QStringLiteral("SELECT KOORDX,KOORDY FROM EINSAETZE WHERE EINSATZNUMMER = ") + w.einsatznummer);
    const QString koordx = FirstValue(*q, 0).trimmed();
    const QString koordy = FirstValue(*q, 1).trimmed();
    q.reset();
    bool okY = true, okX = true;
    const bool has = !koordy.isEmpty() && koordy != QLatin1String("-1") && koordy != QLatin1String("0");
    // Decimal degrees with "." (as the dispatch system writes them) or ","; 0 when empty.
    const auto number = [](const QString &t, bool &ok) {
      ok = true;
      if (t.isEmpty())
        return 0.0;
      QString s = t;
      return s.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    };
    const TMapPosition position(number(koordy, okY), number(koordx, okX));
    // A coordinate that is no number leaves the map hidden: it would centre on nowhere.
    const bool visible = has && okX && okY;
    w.mapMain->setVisible(visible);
    if (w.ini().Bool(TSetting::KarteAktiv) && visible) {
      if (!w.mappanel->isVisibleTo(&w)) {
        w.mappanel->show();
        // The panel's layout gives the map its size before the map is positioned.
        if (QLayout *l = w.layout())
          l->activate();
      }
    } else {
      w.mappanel->hide();
    }
    if (!okX || !okY)
      throw EOPXError(QStringLiteral("Koordinaten des Einsatzes %1 sind keine Zahlen: %2 / %3")
                          .arg(w.einsatznummer, koordy, koordx));
    const int zoom = w.ini().Integer(TSetting::KarteZoom);
    if (neu) {
      if (QLayout *l = w.mappanel->layout())
        l->activate();
      w.mapMain->ShowMapPoint(zoom, position);
    } else {
      const TMapPosition center = w.mapMain->GetMapCenter();
      if (center.lat != position.lat || center.lon != position.lon)
        w.mapMain->ShowMapPoint(zoom, position);
    }
  } catch (const std::exception &e) {
    w.LogQuietly(TLogLevel(23), QStringLiteral("Fehler bei ShowMapPoint: ") + ErrorMessage(e));
  }
}

void PlayAlarm(Tfrmmain &w) {
  const bool tts = w.ini().Bool(TSetting::TTSAktiv);
  const QString program = w.ini().String(TSetting::TTSRunProgramm);
  if (tts && !program.trimmed().isEmpty()) {
    // Started without a shell; a program that cannot be started is not logged, the alarm goes on.
    try {
      Platform::StartProgram(program);
    } catch (...) {
    }
    QThread::msleep(200);
  }
  // The gong: every error here is ignored, the alarm goes on.
  try {
    auto q = OpenQuery(w.database(),
                       QStringLiteral("SELECT EINSATZART, STICHWORT FROM EINSAETZE WHERE EINSATZNUMMER=") + w.einsatznummer);
    const QString art = FirstValue(*q, 0), stichwort = FirstValue(*q, 1);
    q.reset();
    const QString file = GongFile(w.InstallDir(), art, stichwort);
    if (file.isEmpty())
      Platform::Beep();
    else
      Platform::PlaySound(file);
  } catch (...) {
  }
  if (tts) {
    w.iCountELA = 1;
    w.ttstimer->setInterval(w.ini().Integer(TSetting::TTSInterval, FirstAnnouncementDelayMs));
    w.ttstimer->start();
  }
}

void SpeakAnnouncement(Tfrmmain &w) {
  w.ttstimer->stop();
  if (w.bclose)
    return;
  // An announcement that cannot be built or spoken ends the announcements of this alarm.
  RunGuarded(w, QStringLiteral("Fehler bei der Durchsage: "), [&] {
    TReportEngine engine(&w, w.database());
    const QString text = engine.ReplaceTagsStd(w.ini().String(TSetting::TTSText), w.einsatznummer.toInt());
    if (!Platform::Speak(text))
      return; // no voice: said once at start
    ++w.iCountELA;
    if (w.iCountELA < w.ini().Integer(TSetting::TTSAnzahl)) {
      w.ttstimer->setInterval(w.ini().Integer(TSetting::TTSInterval, RepeatAnnouncementDelayMs));
      w.ttstimer->start();
    }
  });
}

void MakePrint(Tfrmmain &w) {
  if (w.bclose)
    return;
  // One printout at a time: the print viewer and the printer serve one report.
  if (w.bPrinting) {
    ++w.iPrintsPending;
    return;
  }
  w.bPrinting = true;
  int runs = 1;
  while (runs-- > 0 && !w.bclose) {
    RunGuarded(w, QStringLiteral("Fehler MakePrint: "), [&] {
      Notify(QStringLiteral("MakePrint"), false);
      const int copies = w.ini().Integer(TSetting::DruckenAnzahl);
      if (!w.ini().Bool(TSetting::DruckenAktiv))
        return;
      const QString vorlage = w.ini().String(TSetting::DruckenVorlage);
      auto q = OpenQuery(w.database(), QStringLiteral("SELECT * FROM PROTOKOLLE WHERE NAME = '") +
                                           SqlQuoteContent(vorlage) + QLatin1Char('\''));
      if (q->Eof())
        return;
      const QString typ = FieldAsString(*q, QStringLiteral("TYP"), QString());
      q.reset();
      TReportEngine engine(&w, w.database());
      QString text = engine.GenerateProtokoll(vorlage, w.einsatznummer.toInt());
      text = SqlToHtml(w, NormalizeLineBreaks(text), w.database());

      // The job's title in the printer's queue.
      const QString title = QStringLiteral("Einsatzbericht ") + w.einsatznummer;
      QPrinter printer(QPrinter::HighResolution);
      if (!Platform::SetupPrinter(printer, QString(), copies))
        throw EOPXError(QStringLiteral("Es ist kein Drucker eingerichtet."));
      printer.setDocName(title);
      PrintReport(w, typ, text, printer);
      for (TSetting key : {TSetting::DruckenDrucker2, TSetting::DruckenDrucker3, TSetting::DruckenDrucker4}) {
        const QString name = w.ini().String(key);
        if (name.isEmpty())
          continue;
        QPrinter further(QPrinter::HighResolution);
        if (!Platform::SetupPrinter(further, name, 1))
          throw EOPXError(QStringLiteral("Es ist kein Drucker eingerichtet."));
        further.setDocName(title);
        PrintReport(w, typ, text, further);
      }
    });
    // Requests that came in meanwhile give one more printout.
    if (w.iPrintsPending > 0) {
      w.iPrintsPending = 0;
      runs = 1;
    }
  }
  w.bPrinting = false;
  // Checks asked for during the printout run now (unless the printout ran inside a check,
  // which runs them itself when it ends).
  if (w.bCheckPending && !w.bCheckRunning) {
    w.bCheckPending = false;
    checksqleinsatzdaten(w);
  }
}

void PrintReport(Tfrmmain &w, const QString &typ, const QString &text, QPrinter &printer) {
  if (typ == QLatin1String("HTML")) {
    QString html = text;
    if (w.mapMain->isVisible() && w.ini().Bool(TSetting::DruckenKarte))
      html += QStringLiteral("<img src=\"anfahrt_") + w.einsatznummer + QStringLiteral(".bmp\">");
    PrintHtml(w, html, printer);
  } else {
    PrintTextLines(w, SplitReportLines(text), printer);
  }
}

void PrintHtml(Tfrmmain &w, const QString &html, QPrinter &printer) {
  QWebEngineView *viewer = w.printviewer;
  // Margins of 2 cm, scale 1, all pages.
  printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  printer.setPrintRange(QPrinter::AllPages);

  auto loaded = std::make_shared<bool>(false);
  QMetaObject::Connection onLoad =
      QObject::connect(viewer, &QWebEngineView::loadFinished, viewer, [loaded](bool) { *loaded = true; });
  const auto cleanup = qScopeGuard([&] { QObject::disconnect(onLoad); });
  viewer->history()->clear();
  w.LoadPrintPage(QLatin1String(PrintFitCss) + html);
  // Images are fetched by the page; one that never comes must not hold the printout.
  if (!WaitFor([loaded] { return *loaded; }, PrintLoadCapMs)) {
    w.LogQuietly(logWarnung, QStringLiteral("Der Bericht hat nach %1 s noch nicht fertig geladen (Bilder fehlen); "
                                            "er wird gedruckt, wie er ist.")
                                 .arg(PrintLoadCapMs / 1000));
    viewer->page()->triggerAction(QWebEnginePage::Stop);
    WaitFor([loaded] { return *loaded; }, 2000);
  }
  // The page as PDF with the printer's page (size, orientation, margins): text stays text, and
  // the page is laid out for the width it is printed on. The callback may come after this
  // routine gave up waiting, so it writes into shared state only.
  auto pdf = std::make_shared<std::optional<QByteArray>>();
  viewer->page()->printToPdf([pdf](const QByteArray &data) { *pdf = data; }, printer.pageLayout());
  if (!WaitFor([pdf] { return pdf->has_value(); }, PrintPdfCapMs))
    throw EOPXError(QStringLiteral("Der Bericht wurde nicht innerhalb von %1 s in PDF umgewandelt.").arg(PrintPdfCapMs / 1000));
  if (pdf->value().isEmpty())
    throw EOPXError(QStringLiteral("Der Bericht konnte nicht in PDF umgewandelt werden."));
  const QString job = Platform::PrintPdf(printer, pdf->value());
  w.LogQuietly(logInfo, QStringLiteral("Bericht an %1 übergeben (%2, %3 Exemplar(e)).")
                            .arg(printer.printerName(), job)
                            .arg(printer.copyCount()));
}

void PrintTextLines(Tfrmmain &w, const QStringList &input, QPrinter &printer) {
  const QStringList lines = BreakReportLines(input);
  QPainter p;
  if (!p.begin(&printer))
    throw EOPXError(QStringLiteral("Der Druckauftrag auf %1 kann nicht begonnen werden.").arg(printer.printerName()));
  // The job ends with the painter, also when a step fails.
  p.setFont(QFont(ReportFont(), &printer));
  const QFontMetrics fm = p.fontMetrics();
  const int x = PrintMargin;
  int y = PrintMargin;
  const int pageHeight = printer.height();
  const int bottom = pageHeight - PrintMargin;
  QPointer<Tfrmmain> alive(&w);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].isEmpty() ? QStringLiteral("  ") : lines[i];
    p.drawText(x, y + fm.ascent(), line);
    y += fm.height();
    if (y >= bottom) {
      if (i + 1 < lines.size())
        printer.newPage();
      y = PrintMargin;
    }
    // The display keeps painting while the report prints.
    QCoreApplication::processEvents();
    if (!alive || w.bclose)
      return;
  }
  if (w.mapMain->isVisible() && w.ini().Bool(TSetting::DruckenKarte)) {
    const int faktor = w.ini().Integer(TSetting::KartePrintfaktor);
    const int skip = w.ini().Integer(TSetting::KarteSkip);
    w.mapMain->repaint();
    const QImage picture = w.mapMain->grab().toImage();
    // The height of the text "1" is the font's line height, as for every line above.
    const int textHeight = fm.height();
    const TMapSectionLayout l = LayoutMapSection(pageHeight, y, textHeight, w.mapMain->size(), faktor, skip);
    if (l.pageBreak) {
      p.drawText(l.notePos.x(), l.notePos.y() + fm.ascent(), QString::fromUtf8(MapFollowsNote));
      printer.newPage();
    }
    p.drawImage(l.target, picture, l.source);
    p.drawText(l.captionPos.x(), l.captionPos.y() + fm.ascent(), w.Label2->text());
  }
}
