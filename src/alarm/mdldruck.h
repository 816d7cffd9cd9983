#pragma once
// The report printout as a queue, off the alarm's path. MakePrint takes the map picture of one
// deployment on the UI thread and returns; the report text is made on a thread of its own (its
// own database session), the rest runs by signals and workers, and no step waits in a local
// event loop:
//   HTML report: loaded into the print viewer (loadFinished, or the load cap: printed as it is),
//     then printToPdf (its callback), one report at a time (one print viewer);
//   text report: drawn into a PDF (PrintTextLines), lines in 9 pt monospace, the map section;
//   then for each configured printer its own worker: the CUPS queue looked up with lpstat and the
//   PDF handed over with lp, both with time limits. Each printer fails alone (its own
//   "Fehler MakePrint: " line); a report longer than "Drucken"/"MaxSeiten" pages is cut there.
// Closing the display drops what was not yet handed to CUPS and says so in the log.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QQueue>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "mdldatenbank.h"
#include "mdleinsatzdaten.h"

class IAlarmScreen;
class TMonitorSettings;
class TWachtafelContext;
class TQueryWorker;

// Longest wait of an HTML printout for its page (images included) before it prints what it has.
inline constexpr int PrintLoadCapMs = 12000;
// Longest wait for the print viewer's PDF of a loaded report.
inline constexpr int PrintPdfCapMs = 60000;
// Time limits of the CUPS clients: the queue lookup and the submission of one job.
inline constexpr int PrinterLookupCapMs = 10000;
inline constexpr int PrintSubmitCapMs = 30000;
// Pages of a report when "Drucken"/"MaxSeiten" is not set.
inline constexpr int DefaultMaxSeiten = 10;

// One report of one deployment, ready to be turned into a PDF.
struct TPrintReport {
  int nummer = 0;
  QString titel;   // the job's title in the queue: "Einsatzbericht <nummer>"
  bool html = false;
  QString text;    // the report text (HTML or lines)
  QImage karte;    // HTML: the picture for "anfahrt..." images; text: the whole map; null: none
  QSize kartenGroesse; // text: the map control's size
  QString kartenText;  // text: the attribution under the map
  int faktor = 1, skip = 0; // text: "Karte"/"Printfaktor", "Karte"/"Skip"
  int maxSeiten = DefaultMaxSeiten;
  struct TZiel {
    QString drucker; // as configured; empty: the default printer
    int exemplare = 1;
  };
  QList<TZiel> ziele;
};

class TReportPrinter : public QObject {
  Q_OBJECT
public:
  TReportPrinter(TWachtafelContext &ctx, IAlarmScreen &screen, QObject *parent = nullptr);
  ~TReportPrinter() override;

  // The database has opened: report texts are made on a thread of their own with its own
  // session from now on (before, on the calling thread).
  void Open(const TOPXSessionParams &params);
  // Called once the report is queued with the number of printers it goes to (0: no template),
  // or with -1 and the error (already logged as "Fehler MakePrint: ...") when it could not be
  // made; never after Close.
  using TBerichtFertig = std::function<void(int ziele, const QString &fehler)>;
  // Builds the report of a deployment from the settings ("Drucken"/"Vorlage", "Anzahl",
  // "Drucker2" ... "Drucker4", "Karte") and queues it; nothing when the template does not exist.
  // The map picture is taken now, the text is made off this thread (see Open); returns at once.
  // `probe`: the report of a test alarm (marked); its sample (`nummer` 0) gets a sheet of its
  // own.
  void MakePrint(const TEinsatzDaten &daten, bool probe = false, TBerichtFertig fertig = {});
  // The printers a report goes to: the default printer ("Anzahl" copies) and "Drucker2" ...
  // "Drucker4" when set.
  static QList<TPrintReport::TZiel> Ziele(TMonitorSettings &ini);
  // Queues a finished report.
  void PrintReport(TPrintReport report);
  // True while nothing is queued, rendered or handed to CUPS.
  bool Idle() const;
  // The display closes (see above).
  void Close();

  // The map picture of HTML reports: 620 pixels wide, the map's height less twice `skip`, cut
  // from the map's picture from row `skip` on.
  static QImage AnfahrtPicture(const QImage &map, int skip);
  // A text report as PDF: lines in 9 pt monospace, broken after 104 characters, the map section
  // after them (on the next page when it does not fit); at most report.maxSeiten pages.
  static QByteArray PrintTextLines(const QStringList &lines, const TPrintReport &report, bool *cut = nullptr);
  // The page layout of every report: A4, 2 cm margins.
  static QPageLayout ReportLayout();

signals:
  // The queue became empty (every job handed over or failed).
  void idle();
  // One printout of deployment `nummer` reached its end: CUPS took it as job `auftrag` on
  // `queue`, or it was refused (by CUPS, or before, when its PDF could not be made) for `grund`.
  void angenommen(int nummer, const QString &queue, const QString &auftrag);
  void abgelehnt(int nummer, const QString &queue, const QString &grund);

private:
  void Next();
  void PrintHtml(const QString &html, const QImage &karte);
  void HtmlLoaded(bool capped);
  void Rendered(const QByteArray &pdf);
  void Submit(const TPrintReport &report, const QByteArray &pdf);
  void SubmitDone(int nummer, const QString &drucker, const QString &job, const QString &error, int exemplare,
                  bool cancelled);
  // Every printer of `report` gets the refusal `grund` (its PDF could not be made).
  void Verworfen(const TPrintReport &report, const QString &grund);
  void CheckIdle();

  TWachtafelContext &oCtx;
  IAlarmScreen &oScreen;
  QQueue<TPrintReport> oQueue;
  std::optional<TPrintReport> oCurrent; // the report being rendered
  quint64 iGeneration = 0;              // of the current rendering; late callbacks are ignored
  bool bLoaded = false;
  QTimer *loadCap = nullptr;
  QTimer *pdfCap = nullptr;
  QMetaObject::Connection onLoad;
  int iSubmitting = 0;
  bool bClosed = false;
  std::unique_ptr<TQueryWorker> oTexte; // report texts, once the database is open
  std::shared_ptr<std::atomic<bool>> oCancel = std::make_shared<std::atomic<bool>>(false);
};
