#include "mdldruck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QThreadPool>
#include <QWebEnginePage>
#include <cmath>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "BravikSys.IniFile.h"
#include "IAlarmScreen.h"
#include "MonitorSettings.h"
#include "PlatformAlarm.h"
#include "Probealarm.h"
#include "WachtafelContext.h"
#include "mdlReportEngine.h"
#include "mdlalarmhelpers.h"
#include "mdlqueryworker.h"
#include "mdlsqltohtml.h"
#include "mdlworkercontext.h"
#include "opxmapcomponent.h"

using namespace mdlalarmhelpers;

namespace {

// Put before every HTML report: on paper nothing may run past the printable width, which
// the browser would cut off (it shrinks a wide page only a little). Pictures are narrowed to the
// width, keeping their proportions, and never split across pages; preformatted lines and overlong
// words wrap ("break-word" breaks a word only where it would overflow, so table columns keep
// their widths). The appended map is at most 12 cm high, so a report with half a page of text and its
// map fits one A4 page; with less room left it starts on the next page, whole. Reports that fit
// print as before.
constexpr const char *PrintFitCss =
    "<style>@media print{"
    "img,svg,canvas,video,iframe,object,embed{max-width:100%!important;object-fit:contain;"
    "break-inside:avoid;page-break-inside:avoid}"
    "img.anfahrt{display:block;width:auto;height:auto;max-height:120mm}"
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

// Workers of the CUPS clients. Never destroyed: a client still waiting for a hung CUPS server
// must not hold the program's end.
QThreadPool *PrintPool() {
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool;
    p->setMaxThreadCount(8);
    return p;
  }();
  return pool;
}

// The report text of a deployment from its template: the one place where the report engine and
// the "{sql}" blocks run for a printout.
// The finished report: tags filled, "{sql}" blocks expanded, and the deployment's own values
// never read again as tags (escaped in HTML reports, plain in text reports).
QString ReportText(TWachtafelContext &ctx, const QString &vorlage, int nummer, const QString &typ) {
  TReportEngine engine(nullptr, ctx.database());
  return engine.GenerateReport(ctx, vorlage, nummer, typ);
}

// The report template's type and the finished text; nothing found when the template does not
// exist. Runs on whichever thread owns the context's session.
struct TBerichtText {
  bool gefunden = false;
  QString typ, text;
};
TBerichtText BerichtLesen(TWachtafelContext &ctx, const QString &vorlage, int nummer) {
  TBerichtText b;
  auto q = OpenQuery(ctx.database(), QStringLiteral("SELECT * FROM PROTOKOLLE WHERE NAME = '") + SqlQuoteContent(vorlage) +
                                         QLatin1Char('\''));
  if (q->Eof())
    return b;
  b.gefunden = true;
  b.typ = FieldAsString(*q, QStringLiteral("TYP"), QString());
  q.reset();
  b.text = ReportText(ctx, vorlage, nummer, b.typ);
  return b;
}

bool SamePlace(const TMapPosition &a, const TMapPosition &b) {
  return std::abs(a.lat - b.lat) < 1e-7 && std::abs(a.lon - b.lon) < 1e-7;
}

} // namespace

TReportPrinter::TReportPrinter(TWachtafelContext &ctx, IAlarmScreen &screen, QObject *parent)
    : QObject(parent), oCtx(ctx), oScreen(screen) {
  loadCap = new QTimer(this);
  loadCap->setSingleShot(true);
  connect(loadCap, &QTimer::timeout, this, [this] {
    if (oCurrent && !bLoaded)
      HtmlLoaded(true);
  });
  pdfCap = new QTimer(this);
  pdfCap->setSingleShot(true);
  connect(pdfCap, &QTimer::timeout, this, [this] {
    if (!oCurrent)
      return;
    const QString grund =
        QStringLiteral("Der Bericht wurde nicht innerhalb von %1 s in PDF umgewandelt.").arg(PrintPdfCapMs / 1000);
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler MakePrint: ") + grund);
    Verworfen(*oCurrent, grund);
    oCurrent.reset();
    ++iGeneration;
    Next();
  });
}

TReportPrinter::~TReportPrinter() {
  *oCancel = true;
  QObject::disconnect(onLoad);
}

bool TReportPrinter::Idle() const {
  return oQueue.isEmpty() && !oCurrent && iSubmitting == 0 && (!oTexte || oTexte->Idle());
}

QList<TPrintReport::TZiel> TReportPrinter::Ziele(TMonitorSettings &ini) {
  QList<TPrintReport::TZiel> ziele{{QString(), ini.Integer(TSetting::DruckenAnzahl)}};
  for (TSetting key : {TSetting::DruckenDrucker2, TSetting::DruckenDrucker3, TSetting::DruckenDrucker4}) {
    const QString name = ini.String(key);
    if (!name.isEmpty())
      ziele << TPrintReport::TZiel{name, 1};
  }
  return ziele;
}

void TReportPrinter::Open(const TOPXSessionParams &params) {
  if (bClosed)
    return;
  if (!oTexte)
    oTexte = std::make_unique<TQueryWorker>(QStringLiteral("Berichte"));
  oTexte->Open(params);
}

void TReportPrinter::MakePrint(const TEinsatzDaten &daten, bool probe, TBerichtFertig fertig) {
  if (bClosed)
    return;
  TMonitorSettings &ini = oCtx.ini();
  if (probe && daten.nummer <= 0) {
    // The test alarm's sample has no row for the report's tags: a sheet of its own shows that
    // the way to every printer works.
    TPrintReport r;
    r.titel = QStringLiteral("Probealarm");
    r.text = ProbealarmBericht(QStringLiteral("Beispiel-Einsatz (keine Einsatzdaten in der Datenbank)\r\nAusgelöst: ") +
                                   QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                                   QStringLiteral("\r\nAnzeige: ") + ini.String(TSetting::AnzeigeID) + QStringLiteral("\r\n"),
                               false);
    r.ziele = Ziele(ini);
    const int ziele = int(r.ziele.size());
    PrintReport(std::move(r));
    if (fertig)
      fertig(ziele, QString());
    return;
  }

  // The map as it is now belongs to the report: by the time the text is there it may show
  // another deployment. Its own visibility flag counts (the panel may be hidden for an info
  // view), and only while it shows this deployment.
  TBravikMap *map = oScreen.MapControl();
  const bool samePlace = map && daten.position && SamePlace(map->TargetPosition(), *daten.position);
  const bool mitKarte = samePlace && !map->isHidden() && ini.Bool(TSetting::DruckenKarte);
  TPrintReport vorlageDruck;
  vorlageDruck.nummer = daten.nummer;
  vorlageDruck.titel = (probe ? QStringLiteral("Probealarm ") : QStringLiteral("Einsatzbericht ")) + QString::number(daten.nummer);
  vorlageDruck.skip = ini.Integer(TSetting::KarteSkip);
  vorlageDruck.faktor = ini.Integer(TSetting::KartePrintfaktor);
  vorlageDruck.maxSeiten = std::max(1, TIniFile(oCtx.InstallDir() + QStringLiteral("monitor.ini"))
                                           .ReadInteger(QStringLiteral("Drucken"), QStringLiteral("MaxSeiten"), DefaultMaxSeiten));
  vorlageDruck.ziele = Ziele(ini);
  const QImage bild = map && (samePlace || !daten.position) ? map->grab().toImage() : QImage();
  QImage htmlKarte; // the picture an HTML report carries (also without a map section)
  if (!bild.isNull())
    htmlKarte = AnfahrtPicture(bild, vorlageDruck.skip);
  if (mitKarte) {
    vorlageDruck.karte = bild;
    vorlageDruck.kartenGroesse = map->size();
    vorlageDruck.kartenText = oScreen.MapCaption();
  }

  // Puts the text into the report and queues it.
  auto bauen = [this, anfahrt = daten.anfahrt, probe, mitKarte, htmlKarte, vorlageDruck, fertig](const TBerichtText &b) {
    if (bClosed)
      return;
    if (!b.gefunden) {
      if (fertig)
        fertig(0, QString());
      return;
    }
    TPrintReport r = vorlageDruck;
    r.html = b.typ == QLatin1String("HTML");
    r.text = b.text;
    if (!anfahrt.isEmpty())
      r.text += r.html ? QStringLiteral("<p class=\"anfahrt\">") + anfahrt.toHtmlEscaped() + QStringLiteral("</p>")
                       : QStringLiteral("\r\n") + anfahrt + QStringLiteral("\r\n");
    if (probe)
      r.text = ProbealarmBericht(r.text, r.html);
    if (r.html) {
      r.karte = htmlKarte;
      r.kartenGroesse = QSize();
      r.kartenText.clear();
      if (mitKarte)
        r.text += QStringLiteral("<img class=\"anfahrt\" src=\"anfahrt_") + QString::number(r.nummer) +
                  QStringLiteral(".bmp\">");
    }
    const int ziele = int(r.ziele.size());
    PrintReport(std::move(r));
    if (fertig)
      fertig(ziele, QString());
  };
  auto fehler = [this, fertig](const QString &text) {
    if (bClosed)
      return;
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler MakePrint: ") + text);
    if (fertig)
      fertig(-1, text);
  };

  const QString vorlage = ini.String(TSetting::DruckenVorlage);
  if (!oTexte) {
    // No session of its own yet (the database has not opened): here and now.
    try {
      bauen(BerichtLesen(oCtx, vorlage, daten.nummer));
    } catch (const std::exception &e) {
      fehler(ErrorMessage(e));
    }
    return;
  }
  // The template and its "{sql}" blocks run on the report thread's own session, with the
  // report's own deployment as "@EINSATZNUMMER@" (also when a later deployment is shown by now).
  oTexte->Run<TBerichtText>(
      [dir = oCtx.InstallDir(), log = oCtx.LogFileSys(), link = oCtx.LinkConnected(), vorlage,
       nummer = daten.nummer](const QSqlDatabase &db) {
        TWorkerContext ctx(dir, log, db.connectionName());
        ctx.einsatznummer = QString::number(nummer);
        ctx.bLink = link;
        return BerichtLesen(ctx, vorlage, nummer);
      },
      [bauen, fehler](const TBerichtText &b) {
        try {
          bauen(b);
        } catch (const std::exception &e) {
          fehler(ErrorMessage(e));
        } catch (...) {
          fehler(QStringLiteral("unbekannter Fehler"));
        }
      },
      fehler);
}

void TReportPrinter::PrintReport(TPrintReport report) {
  if (bClosed)
    return;
  oQueue.enqueue(std::move(report));
  Next();
}

void TReportPrinter::Next() {
  while (!bClosed && !oCurrent && !oQueue.isEmpty()) {
    TPrintReport r = oQueue.dequeue();
    try {
      if (r.html) {
        oCurrent = r;
        PrintHtml(r.text, r.karte);
        return; // goes on with loadFinished or the load cap
      }
      bool cut = false;
      const QByteArray pdf = PrintTextLines(SplitReportLines(r.text), r, &cut);
      if (cut)
        oCtx.LogQuietly(logWarnung, QStringLiteral("Der Bericht zu Einsatz %1 ist länger als %2 Seiten; der Rest wird "
                                                   "nicht gedruckt ([Drucken] MaxSeiten).")
                                        .arg(r.nummer)
                                        .arg(r.maxSeiten));
      Submit(r, pdf);
    } catch (const std::exception &e) {
      loadCap->stop();
      oCurrent.reset();
      ++iGeneration;
      oCtx.LogQuietly(logFehler, QStringLiteral("Fehler MakePrint: ") + ErrorMessage(e));
      Verworfen(r, ErrorMessage(e));
    }
  }
  CheckIdle();
}

void TReportPrinter::Verworfen(const TPrintReport &report, const QString &grund) {
  for (const TPrintReport::TZiel &ziel : report.ziele)
    emit abgelehnt(report.nummer, ziel.drucker.isEmpty() ? QStringLiteral("Standarddrucker") : ziel.drucker, grund);
}

void TReportPrinter::PrintHtml(const QString &html, const QImage &karte) {
  QWebEnginePage *page = oScreen.PrintViewerPage();
  if (!page)
    throw EOPXError(QStringLiteral("Für HTML-Berichte gibt es keinen Druck-Viewer."));
  const quint64 generation = ++iGeneration;
  bLoaded = false;
  QObject::disconnect(onLoad);
  onLoad = connect(page, &QWebEnginePage::loadFinished, this, [this, generation](bool) {
    if (generation == iGeneration && oCurrent && !bLoaded)
      HtmlLoaded(false);
  });
  // Images are fetched by the page; one that never comes must not hold the printout.
  loadCap->start(PrintLoadCapMs);
  oScreen.LoadPrintPage(QLatin1String(PrintFitCss) + html, karte);
}

void TReportPrinter::HtmlLoaded(bool capped) {
  bLoaded = true;
  loadCap->stop();
  QWebEnginePage *page = oScreen.PrintViewerPage();
  if (!page)
    return;
  if (capped) {
    oCtx.LogQuietly(logWarnung, QStringLiteral("Der Bericht hat nach %1 s noch nicht fertig geladen (Bilder fehlen); "
                                               "er wird gedruckt, wie er ist.")
                                    .arg(PrintLoadCapMs / 1000));
    page->triggerAction(QWebEnginePage::Stop);
  }
  // The page as PDF with the report's page (A4, 2 cm margins): text stays text. The callback may
  // come after the report was given up; it then finds another generation and does nothing.
  const quint64 generation = iGeneration;
  QPointer<TReportPrinter> self(this);
  pdfCap->start(PrintPdfCapMs);
  page->printToPdf(
      [self, generation](const QByteArray &pdf) {
        if (self && self->iGeneration == generation && self->oCurrent)
          self->Rendered(pdf);
      },
      ReportLayout());
}

void TReportPrinter::Rendered(const QByteArray &pdf) {
  pdfCap->stop();
  const TPrintReport r = *oCurrent;
  oCurrent.reset();
  ++iGeneration;
  if (pdf.isEmpty()) {
    const QString grund = QStringLiteral("Der Bericht konnte nicht in PDF umgewandelt werden.");
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler MakePrint: ") + grund);
    Verworfen(r, grund);
  } else
    Submit(r, pdf);
  Next();
}

void TReportPrinter::Submit(const TPrintReport &report, const QByteArray &pdf) {
  const int pages = Platform::PdfPageCount(pdf);
  const int maxPages = pages > report.maxSeiten ? report.maxSeiten : 0;
  if (maxPages > 0)
    oCtx.LogQuietly(logWarnung, QStringLiteral("Der Bericht zu Einsatz %1 hat %2 Seiten; gedruckt werden die ersten %3 "
                                               "([Drucken] MaxSeiten).")
                                    .arg(report.nummer)
                                    .arg(pages)
                                    .arg(maxPages));
  const QString titel = report.titel;
  const int nummer = report.nummer;
  for (const TPrintReport::TZiel &ziel : report.ziele) {
    ++iSubmitting;
    QPointer<TReportPrinter> self(this);
    PrintPool()->start([self, cancel = oCancel, ziel, pdf, titel, maxPages, nummer] {
      QString queue, job, error;
      bool cancelled = cancel->load();
      try {
        if (!cancelled)
          queue = Platform::ResolvePrinterQueue(ziel.drucker, PrinterLookupCapMs);
        cancelled = cancel->load();
        if (!cancelled)
          job = Platform::SubmitPdfJob(queue, pdf, ziel.exemplare, titel, PrintSubmitCapMs, maxPages);
      } catch (const std::exception &e) {
        error = ErrorMessage(e);
      } catch (...) {
        error = QStringLiteral("unbekannter Fehler");
      }
      const QString name = queue.isEmpty() ? ziel.drucker : queue;
      const int exemplare = std::max(1, ziel.exemplare);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, nummer, name, job, error, exemplare, cancelled] {
            if (self)
              self->SubmitDone(nummer, name, job, error, exemplare, cancelled);
          },
          Qt::QueuedConnection);
    });
  }
}

void TReportPrinter::SubmitDone(int nummer, const QString &drucker, const QString &job, const QString &error,
                                int exemplare, bool cancelled) {
  --iSubmitting;
  const QString queue = drucker.isEmpty() ? QStringLiteral("Standarddrucker") : drucker;
  if (!error.isEmpty()) {
    oCtx.LogQuietly(logFehler, QStringLiteral("Fehler MakePrint: ") + error);
    emit abgelehnt(nummer, queue, error);
  } else if (!cancelled) {
    oCtx.LogQuietly(logInfo, QStringLiteral("Bericht an %1 übergeben (%2, %3 Exemplar(e)).").arg(drucker, job).arg(exemplare));
    emit angenommen(nummer, queue, job);
  }
  CheckIdle();
}

void TReportPrinter::CheckIdle() {
  if (Idle())
    emit idle();
}

void TReportPrinter::Close() {
  if (bClosed)
    return;
  bClosed = true;
  *oCancel = true;
  loadCap->stop();
  pdfCap->stop();
  QObject::disconnect(onLoad);
  // Reports whose text is still being made count as not printed, like the queued ones; a
  // statement of theirs still running is ended.
  const int dropped = int(oQueue.size()) + (oCurrent ? 1 : 0) + (oTexte ? oTexte->Pending() : 0);
  if (oTexte)
    oTexte->Stop(oCtx.database());
  oQueue.clear();
  oCurrent.reset();
  ++iGeneration;
  if (dropped > 0)
    oCtx.LogQuietly(logWarnung, QStringLiteral("Die Anzeige wird beendet: %1 Bericht(e) nicht gedruckt; davon wurde nichts "
                                               "an CUPS übergeben.")
                                    .arg(dropped));
  if (iSubmitting > 0)
    oCtx.LogQuietly(logWarnung, QStringLiteral("Die Anzeige wird beendet, während %1 Druckauftrag/-aufträge an CUPS "
                                               "übergeben werden; noch nicht begonnene entfallen ganz.")
                                    .arg(iSubmitting));
}

QPageLayout TReportPrinter::ReportLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
}

QImage TReportPrinter::AnfahrtPicture(const QImage &map, int skip) {
  const int h = map.height() - 2 * skip;
  if (h <= 0)
    return {};
  QImage out(620, h, QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  // Rectangle left 0, top Skip, right 620, bottom height - Skip of the map's picture.
  p.drawImage(QPoint(0, 0), map, QRect(0, skip, 620, h));
  return out;
}

QByteArray TReportPrinter::PrintTextLines(const QStringList &input, const TPrintReport &report, bool *cut) {
  const QStringList lines = BreakReportLines(input);
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(report.titel);
    writer.setResolution(1200);
    // The printable area of a usual printer: 5 mm kept free on every side.
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&writer))
      throw EOPXError(QStringLiteral("Der Bericht zu Einsatz %1 kann nicht als PDF gezeichnet werden.").arg(report.nummer));
    p.setFont(QFont(ReportFont(), &writer));
    const QFontMetrics fm = p.fontMetrics();
    const int x = PrintMargin;
    int y = PrintMargin;
    const int pageHeight = writer.height();
    const int bottom = pageHeight - PrintMargin;
    int page = 1;
    bool full = false;
    const auto newPage = [&] {
      if (page >= report.maxSeiten) {
        full = true;
        return false;
      }
      writer.newPage();
      ++page;
      return true;
    };
    for (qsizetype i = 0; i < lines.size() && !full; ++i) {
      const QString line = lines[i].isEmpty() ? QStringLiteral("  ") : lines[i];
      p.drawText(x, y + fm.ascent(), line);
      y += fm.height();
      if (y >= bottom) {
        if (i + 1 < lines.size() && !newPage())
          break;
        y = PrintMargin;
      }
    }
    if (!full && !report.karte.isNull()) {
      // The height of the text "1" is the font's line height, as for every line above.
      const TMapSectionLayout l =
          LayoutMapSection(pageHeight, y, fm.height(), report.kartenGroesse, report.faktor, report.skip);
      bool room = true;
      if (l.pageBreak) {
        p.drawText(l.notePos.x(), l.notePos.y() + fm.ascent(), QString::fromUtf8(MapFollowsNote));
        room = newPage();
      }
      if (room) {
        p.drawImage(l.target, report.karte, l.source);
        p.drawText(l.captionPos.x(), l.captionPos.y() + fm.ascent(), report.kartenText);
      }
    }
    if (cut)
      *cut = full;
    p.end();
  }
  return pdf;
}
