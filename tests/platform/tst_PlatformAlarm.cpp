// The alarm's platform services on real parts: the gong and an announcement through the private
// PulseAudio server (scripts/pulse.sh) into its null sink, recorded from the sink's monitor;
// printouts on the private CUPS server (scripts/cups.sh) read back from its PDF files; the
// external program started for real.
#include "PlatformAlarm.h"
#include "CupsJobs.h"
#include "PlatformServices.h"
#include "SoundRecording.h"
#include "TestUtil.h"
#include "BravikSys.Exceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QScopeGuard>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The gong file from the source tree, built by literal concatenation with WACHTAFEL_SOURCE_DIR.
const QString kGong = QStringLiteral(WACHTAFEL_SOURCE_DIR "/demo/gong.wav");

// Routes the platform log into log as "level text" and resets every hook after each test, so hooks
// set by one test cannot reach the next.
class PlatformAlarmTest : public ::testing::Test {
protected:
  void SetUp() override {
    Platform::SetLogHook([this](int level, const QString &text) { log << QString::number(level) + QLatin1Char(' ') + text; });
  }
  void TearDown() override {
    Platform::SetLogHook({});
    Platform::SetSoundHook({});
    Platform::SetSpeechHook({});
    Platform::SetOpenHook({});
  }
  QStringList log;
};

TEST_F(PlatformAlarmTest, GongPlaysThroughTheSoundServerIntoTheNullSink) {
  ASSERT_TRUE(QFile::exists(kGong));
  // Records for 3 seconds while the gong plays; the max and rms thresholds tell sound from
  // silence.
  const TLoudness l = RecordWhile([] { Platform::PlaySound(kGong); }, 3);
  EXPECT_GT(l.max, 0.1) << "Aufnahme ohne Gong";
  EXPECT_GT(l.rms, 0.01);
  // No line about the sound file, so the gong itself was played and nothing fell back.
  EXPECT_TRUE(log.filter(QStringLiteral("Tondatei")).isEmpty()) << log.join('\n').toStdString();
}

// A file the sound system cannot decode is reported on the application's thread, and the next
// alarm's gong still plays.
TEST_F(PlatformAlarmTest, UndecodableGongIsReportedAndTheNextGongPlays) {
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("gong.wav"));
  // A RIFF start followed by text, repeated 64 times: the file begins like a wave file but cannot
  // be decoded.
  testutil::WriteAll(broken, QByteArray("RIFF kein Klang ").repeated(64));
  // threads collects the calling thread of every log line.
  QList<QThread *> threads;
  Platform::SetLogHook([&](int level, const QString &text) {
    log << QString::number(level) + QLatin1Char(' ') + text;
    threads << QThread::currentThread();
  });
  Platform::PlaySound(broken);
  // Decoding fails asynchronously, so the test waits up to 10 seconds for the warning.
  ASSERT_TRUE(testutil::WaitUntil([&] { return !log.filter(QStringLiteral("Tondatei")).isEmpty(); }, 10000));
  EXPECT_EQ(log.filter(QStringLiteral("Tondatei")).value(0),
            QStringLiteral("4 Die Tondatei %1 kann nicht abgespielt werden; es ertönt der Systemton.").arg(broken));
  EXPECT_EQ(threads.value(0), QCoreApplication::instance()->thread());

  const TLoudness l = RecordWhile([] { Platform::PlaySound(kGong); }, 3);
  EXPECT_GT(l.max, 0.1) << "Aufnahme ohne Gong nach der kaputten Datei";
  // Still exactly one such line: the good gong after it added no warning.
  EXPECT_EQ(log.filter(QStringLiteral("Tondatei")).size(), 1) << log.join('\n').toStdString();
}

TEST_F(PlatformAlarmTest, AnnouncementIsSpokenInGermanIntoTheNullSink) {
  ServiceEnv("SPEECHD_ADDRESS", "pulse.sh");
  // A voice must be created; if not, the collected log lines explain why.
  ASSERT_TRUE(Platform::CreateVoice(0)) << log.join('\n').toStdString();
  // The chosen voice's description must name German.
  EXPECT_TRUE(Platform::VoiceDescription().contains(QStringLiteral(", de"))) << Platform::VoiceDescription().toStdString();
  const TLoudness l = RecordWhile(
      [] { EXPECT_TRUE(Platform::Speak(QStringLiteral("Brand Wohnhaus, Musterstadt, Hauptstraße 12"))); }, 8);
  EXPECT_GT(l.max, 0.1) << "Aufnahme ohne Durchsage";
  EXPECT_GT(l.rms, 0.01);

  // Without a voice there is nothing to speak with: the caller learns it and schedules no more.
  Platform::DestroyVoice();
  EXPECT_FALSE(Platform::HasVoice());
  EXPECT_FALSE(Platform::Speak(QStringLiteral("Probe")));
}

// With hooks set, nothing reaches the sound, speech or program starter; the hooks record what
// would have been played, spoken or opened.
TEST_F(PlatformAlarmTest, HooksSeeWhatWouldPlaySpeakAndStart) {
  QStringList sounds, spoken, opened;
  Platform::SetSoundHook([&](const QString &f) { sounds << f; });
  Platform::SetSpeechHook([&](const QString &t) { spoken << t; });
  Platform::SetOpenHook([&](const QString &t) { opened << t; return true; });

  Platform::PlaySound(kGong);
  Platform::PlaySound(QStringLiteral("/gibt/es/nicht/gong.wav")); // missing: the beep
  Platform::PlaySound(QString());
  Platform::Beep();
  // A missing file, an empty name and Beep all reach the sound hook as an empty string, meaning
  // the system beep.
  EXPECT_EQ(sounds, QStringList({kGong, QString(), QString(), QString()}));

  // The voice is removed first: with a speech hook set, Speak still returns true and passes the
  // text to the hook.
  Platform::DestroyVoice();
  EXPECT_TRUE(Platform::Speak(QStringLiteral("Einsatz")));
  EXPECT_EQ(spoken, QStringList{QStringLiteral("Einsatz")});

  QTemporaryDir dir;
  const QString doc = dir.filePath(QStringLiteral("Alarmplan.pdf"));
  testutil::WriteAll(doc, "%PDF-1.4\n");
  struct Case {
    QString target;
    bool handedOver;
  };
  const Case cases[] = {
      {doc, true},                                              // a document: its application
      {QStringLiteral("https://example.invalid/lage"), true},   // a web address with scheme
      {QStringLiteral("sh"), true},                             // a program on PATH
      {QStringLiteral("kein-programm-wachtafel"), false},       // would become http://... otherwise
      {dir.filePath(QStringLiteral("fehlt.exe")), false},       // a missing file
      {QStringLiteral("   "), false},
  };
  // StartProgram returns whether it handed the target on, and the open hook must be called exactly
  // in that case.
  for (const Case &c : cases) {
    opened.clear();
    EXPECT_EQ(Platform::StartProgram(c.target), c.handedOver) << c.target.toStdString();
    EXPECT_EQ(opened.size(), c.handedOver ? 1 : 0) << c.target.toStdString();
  }
}

// The program is started directly: a name with blanks and shell syntax is one file name, and
// none of the syntax runs.
TEST_F(PlatformAlarmTest, ExternalProgramStartsWithoutAShell) {
  QTemporaryDir dir;
  const QString marker = dir.filePath(QStringLiteral("gestartet"));
  const QString injected = dir.filePath(QStringLiteral("eingeschleust"));
  // The file name contains a blank and a semicolon followed by a command; only a shell would split
  // it there.
  const QString program = dir.filePath(QStringLiteral("alarm programm;touch eingeschleust"));
  // The script writes its working directory into the marker file.
  ASSERT_TRUE(testutil::WriteAll(program, QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(marker).toUtf8()));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  ASSERT_TRUE(Platform::StartProgram(program));
  // Waits for content, not only existence, since the redirection creates the file before pwd
  // writes into it.
  ASSERT_TRUE(testutil::WaitUntil([&] { return QFile::exists(marker) && QFileInfo(marker).size() > 0; }, 10000));
  EXPECT_EQ(QString::fromUtf8(testutil::ReadAll(marker)).trimmed(), QDir(dir.path()).canonicalPath())
      << "the program runs in its own folder";
  // The command after the semicolon in the name never ran.
  EXPECT_FALSE(QFile::exists(injected));
}

// --- Printing on the private CUPS server ------------------------------------------------------

class PrintingTest : public PlatformAlarmTest {
protected:
  // Without an output folder or either printer name the test fails in SetUp and its body does not
  // run.
  void SetUp() override {
    PlatformAlarmTest::SetUp();
    ServiceEnv("CUPS_SERVER", "cups.sh");
    outDir = ServiceEnv("WACHTAFEL_TEST_PDF_DIR", "cups.sh");
    printer1 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER");
    printer2 = qEnvironmentVariable("WACHTAFEL_TEST_PRINTER2");
    if (outDir.isEmpty() || printer1.isEmpty() || printer2.isEmpty())
      GTEST_FAIL() << "CUPS-Testserver fehlt";
  }
  // Snapshot of the PDFs in the queue's output folder; the difference to an earlier snapshot is
  // the new printouts.
  QSet<QString> Pdfs(const QString &queue) const {
    QSet<QString> files;
    QDirIterator it(outDir + QLatin1Char('/') + queue, {QStringLiteral("*.pdf")}, QDir::Files);
    while (it.hasNext())
      files.insert(it.next());
    return files;
  }
  // Waits for a new PDF in the queue's folder whose text contains `expected`; returns its text.
  QString WaitForPrintout(const QString &queue, const QSet<QString> &before, const QString &expected) {
    QString text;
    testutil::WaitUntil(
        [&] {
          for (const QString &f : Pdfs(queue) - before) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), f, QStringLiteral("-")});
            // Each conversion may take up to 20 seconds.
            p.waitForFinished(20000);
            text = QString::fromUtf8(p.readAllStandardOutput());
            if (text.contains(expected))
              return true;
          }
          return false;
        },
        90000);
    return text;
  }
  QString outDir, printer1, printer2;
};

// SelectPrinter matches names ignoring case only; any other name, an empty one or one with a
// trailing blank, yields the default printer.
TEST_F(PrintingTest, PrinterChoiceIgnoresCaseAndFallsBackToTheDefault) {
  EXPECT_TRUE(Platform::PrinterNames().contains(printer1));
  EXPECT_TRUE(Platform::PrinterNames().contains(printer2));
  // The server's default queue is the first test printer.
  EXPECT_EQ(Platform::DefaultPrinterName(), printer1);
  const struct {
    QString asked, chosen;
  } cases[] = {
      {printer2, printer2},
      {printer2.toLower(), printer2},
      {printer2.toUpper(), printer2},
      {printer1.toLower(), printer1},
      {QStringLiteral("Drucker im Keller"), printer1},
      {QString(), printer1},
      {printer2 + QLatin1Char(' '), printer1}, // only case is ignored, nothing else
  };
  for (const auto &c : cases)
    EXPECT_EQ(Platform::SelectPrinter(c.asked).printerName(), c.chosen) << c.asked.toStdString();
}

TEST_F(PrintingTest, PainterPageReachesTheNamedQueue) {
  const QSet<QString> before = Pdfs(printer2);
  QPrinter printer(QPrinter::HighResolution);
  // A lower-case name yields the exact queue name, and NativeFormat means the job goes to the
  // print system, not to a file.
  ASSERT_TRUE(Platform::SetupPrinter(printer, printer2.toLower()));
  EXPECT_EQ(printer.printerName(), printer2);
  EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
  {
    // Ending the painter at the end of this scope finishes the job; only then can the PDF appear.
    QPainter p;
    ASSERT_TRUE(p.begin(&printer));
    p.setFont(QFont(QStringLiteral("Monospace"), 9));
    p.drawText(100, 300, QStringLiteral("Einsatz 4711 Probealarm Gerätehaus"));
    // newPage makes a two-page job; the checks below look for text of both pages.
    printer.newPage();
    p.drawText(100, 300, QStringLiteral("Zweite Seite Kartenausschnitt"));
  }
  const QString text = WaitForPrintout(printer2, before, QStringLiteral("Probealarm"));
  EXPECT_TRUE(text.contains(QStringLiteral("Einsatz 4711 Probealarm Gerätehaus"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Zweite Seite"))) << text.toStdString();
}

TEST_F(PrintingTest, HtmlPageOnAnUnknownPrinterReachesTheDefaultQueue) {
  const QSet<QString> before1 = Pdfs(printer1), before2 = Pdfs(printer2);
  QPrinter printer(QPrinter::HighResolution);
  ASSERT_TRUE(Platform::SetupPrinter(printer, QStringLiteral("Drucker im Keller"), 1));
  EXPECT_EQ(printer.printerName(), printer1);
  Platform::PrintRichText(printer, QStringLiteral("<h1>Depesche</h1><p>Übung: Brand Scheune, "
                                                  "Am Weiher 3</p><table><tr><td>HLF 20</td></tr></table>"));
  const QString text = WaitForPrintout(printer1, before1, QStringLiteral("Depesche"));
  EXPECT_TRUE(text.contains(QStringLiteral("Übung: Brand Scheune, Am Weiher 3"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("HLF 20")));
  // The second queue's folder is unchanged.
  EXPECT_EQ(Pdfs(printer2), before2) << "nothing went to the second printer";
}

// A finished PDF reaches the named queue as one job with its copies and title; what stops it
// (no such queue, the queue refuses jobs, CUPS not there, no lp program) is a German error.
TEST_F(PrintingTest, PdfJobReachesTheQueueWithItsCopiesOrFailsInGerman) {
  // Builds a one-page PDF in memory; writer and painter complete it when the scope ends.
  QByteArray pdf;
  {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("Monospace"), 12));
    p.drawText(200, 400, QStringLiteral("Probeauftrag Gerätehaus"));
  }
  const QSet<QString> before = Pdfs(printer2);
  // The last job ID before submitting, so JobsAfter sees only this test's jobs.
  const int lastJob = cupsjobs::LastJobId(printer2);
  const QString id = Platform::SubmitPdfJob(printer2, pdf, 3, QStringLiteral("Einsatzbericht 4711"));
  // The returned job ID begins with the queue name and a dash.
  EXPECT_TRUE(id.startsWith(printer2 + QLatin1Char('-'))) << id.toStdString();
  EXPECT_TRUE(WaitForPrintout(printer2, before, QStringLiteral("Probeauftrag")).contains(QStringLiteral("Gerätehaus")));
  const QList<cupsjobs::TJob> jobs = cupsjobs::JobsAfter(printer2, lastJob);
  // One job carrying three copies, not three jobs.
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs.first().copies, 3);
  EXPECT_EQ(jobs.first().name, QStringLiteral("Einsatzbericht 4711"));

  // Saves CUPS_SERVER and PATH; the guard restores both and lets the queue accept jobs again even
  // when a check aborts the test early.
  const QByteArray server = qgetenv("CUPS_SERVER"), path = qgetenv("PATH");
  const auto restoreServer = [&] {
    qputenv("CUPS_SERVER", server);
    qputenv("PATH", path);
    QProcess::execute(QStringLiteral("cupsaccept"), {printer2});
  };
  const auto restore = qScopeGuard(restoreServer);
  const struct {
    const char *what;
    std::function<void()> arrange;
    QString queue;
    const char *message;
  } cases[] = {
      {"no such queue", [] {}, QStringLiteral("Drucker_im_Keller"),
       "Den Drucker Drucker_im_Keller gibt es auf dem CUPS-Server nicht"},
      {"queue refuses jobs", [&] { QProcess::execute(QStringLiteral("cupsreject"), {printer2}); }, printer2,
       "hat den Druckauftrag abgelehnt"},
      {"CUPS not there", [] { qputenv("CUPS_SERVER", "/nonexistent/cups.sock"); }, printer2,
       "Der Druckdienst CUPS (/nonexistent/cups.sock) ist nicht erreichbar"},
      {"no lp program", [] { qputenv("PATH", "/nonexistent"); }, printer2,
       "Das CUPS-Druckprogramm lp kann nicht gestartet werden"},
  };
  // Rows are not undone one by one, so their changes pile up: each later row's failure must be
  // reported ahead of the earlier ones, and the row order matters.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    try {
      Platform::SubmitPdfJob(c.queue, pdf, 1, QStringLiteral("Probe"));
      // Reaching this line means SubmitPdfJob returned instead of throwing EOPXError.
      ADD_FAILURE() << "no error";
    } catch (const EOPXError &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
    }
  }
  // Restores explicitly for the final check, which needs the working server; the guard restores
  // once more at scope exit.
  restoreServer();
  // Still exactly one job since lastJob: none of the failed submissions created a job.
  EXPECT_EQ(cupsjobs::JobsAfter(printer2, lastJob).size(), 1) << "a failed submission left a job";
}

} // namespace
