#include "PlatformAlarm.h"
#include "PlatformServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTemporaryFile>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <optional>

#include "BravikSys.Exceptions.h"

namespace Platform {
namespace {

TLogHook gLogHook;
TSoundHook gSoundHook;
TSpeechHook gSpeechHook;
// The voice lives as a child of the application object, so it goes with it at the latest.
QPointer<QTextToSpeech> gVoice;

void Log(int level, const QString &text) {
  if (gLogHook)
    gLogHook(level, text);
  else
    qWarning("%s", qUtf8Printable(text));
}

// The gong plays on a thread of its own: opening the sound server's stream for it takes a few
// milliseconds of round trips, and the alarm's page must not wait for them on this thread.
// One effect there for the whole run: a new alarm's gong replaces the one still playing.
struct TGong {
  QThread *thread = nullptr;
  QObject *home = nullptr; // lives on the thread; parent of the effect
  QSoundEffect *effect = nullptr;
};
TGong gGong;

// Ends the gong's thread with the application (its destructor calls this).
void EndGong() {
  if (!gGong.thread)
    return;
  gGong.home->deleteLater(); // deleted when the thread ends, the effect with it
  gGong.thread->quit();
  gGong.thread->wait();
  delete gGong.thread;
  gGong = {};
}

QObject *GongHome() {
  if (!gGong.thread) {
    gGong.thread = new QThread;
    gGong.thread->setObjectName(QStringLiteral("Gong"));
    gGong.home = new QObject;
    gGong.home->moveToThread(gGong.thread);
    gGong.thread->start();
    qAddPostRoutine(EndGong);
  }
  return gGong.home;
}

// On the gong's thread.
QSoundEffect *Effect() {
  if (!gGong.effect) {
    QSoundEffect *e = gGong.effect = new QSoundEffect(gGong.home);
    QObject::connect(e, &QSoundEffect::statusChanged, e, [e] {
      if (e->status() != QSoundEffect::Error)
        return;
      // Said and answered on the application's thread (the log and the beep belong there).
      QMetaObject::invokeMethod(QCoreApplication::instance(), [file = e->source().toLocalFile()] {
        Log(4, QStringLiteral("Die Tondatei %1 kann nicht abgespielt werden; es ertönt der Systemton.").arg(file));
        QApplication::beep();
      });
    });
  }
  return gGong.effect;
}

bool IsGerman(const QLocale &l) { return l.language() == QLocale::German; }

// The first locale of the engine that is German, preferring Germany's own.
std::optional<QLocale> GermanLocale(const QTextToSpeech &tts) {
  std::optional<QLocale> found;
  for (const QLocale &l : tts.availableLocales()) {
    if (!IsGerman(l))
      continue;
    if (l.territory() == QLocale::Germany)
      return l;
    if (!found)
      found = l;
  }
  return found;
}

// Runs a CUPS client program to its end, waiting in a local event loop at most `capMs`.
// False when it could not start or did not end in time (it is then killed).
bool RunClient(QProcess &p, const QString &program, const QStringList &args, int capMs) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The client's own messages in English whatever the locale: they are matched below and quoted
  // after a German sentence.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  p.setProcessEnvironment(env);
  p.setProgram(program);
  p.setArguments(args);
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart)
      loop.quit();
  });
  QTimer cap;
  cap.setSingleShot(true);
  QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
  p.start();
  if (p.state() != QProcess::NotRunning || p.error() != QProcess::FailedToStart) {
    cap.start(capMs);
    if (p.state() != QProcess::NotRunning)
      loop.exec();
  }
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(2000);
    return false;
  }
  return p.error() != QProcess::FailedToStart;
}

// The client's complaint in one line, without its program prefix.
QString ClientMessage(QProcess &p) {
  QString text = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
  if (text.isEmpty())
    text = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.left(300);
}

} // namespace

void SetLogHook(TLogHook hook) { gLogHook = std::move(hook); }

void SetSoundHook(TSoundHook hook) { gSoundHook = std::move(hook); }

void Beep() {
  if (gSoundHook) {
    gSoundHook(QString());
    return;
  }
  QApplication::beep();
}

void PlaySound(const QString &wavFile) {
  if (wavFile.isEmpty() || !QFileInfo(wavFile).isFile()) {
    Beep();
    return;
  }
  if (gSoundHook) {
    gSoundHook(wavFile);
    return;
  }
  const QUrl url = QUrl::fromLocalFile(QFileInfo(wavFile).absoluteFilePath());
  QMetaObject::invokeMethod(GongHome(), [url] {
    QSoundEffect *e = Effect();
    e->stop();
    if (e->source() == url && e->status() == QSoundEffect::Error)
      e->setSource(QUrl()); // a file that failed before may have been replaced since: load anew
    e->setSource(url);
    e->setLoopCount(1);
    // Before the file is loaded, play() is remembered and starts as soon as it is.
    e->play();
  });
}

bool CreateVoice(int rate) {
  DestroyVoice();
  const QStringList engines = QTextToSpeech::availableEngines();
  if (engines.isEmpty()) {
    Log(4, QStringLiteral("Keine Sprachausgabe verfügbar: Es ist kein Sprachsystem installiert "
                          "(z. B. speech-dispatcher mit espeak-ng). Durchsagen entfallen."));
    return false;
  }
  // speech-dispatcher first: it has the German voices on Debian; the others in Qt's order.
  QStringList order = engines;
  if (order.removeAll(QStringLiteral("speechd")) > 0)
    order.prepend(QStringLiteral("speechd"));

  QString lastError;
  QTextToSpeech *fallback = nullptr;
  for (const QString &engine : order) {
    auto *tts = new QTextToSpeech(engine, QCoreApplication::instance());
    if (tts->state() == QTextToSpeech::Error) {
      lastError = engine + QStringLiteral(": ") + tts->errorString();
      delete tts;
      continue;
    }
    if (const auto de = GermanLocale(*tts)) {
      tts->setLocale(*de);
      delete fallback;
      fallback = nullptr;
      gVoice = tts;
      break;
    }
    if (!fallback)
      fallback = tts;
    else
      delete tts;
  }
  if (!gVoice && fallback) {
    gVoice = fallback;
    Log(4, QStringLiteral("Keine deutsche Stimme gefunden; Durchsagen mit der Stimme %1 (%2).")
               .arg(gVoice->engine(), gVoice->locale().name()));
  }
  if (!gVoice) {
    Log(4, QStringLiteral("Keine Sprachausgabe verfügbar: %1. Durchsagen entfallen.")
               .arg(lastError.isEmpty() ? QStringLiteral("das Sprachsystem startet nicht") : lastError));
    return false;
  }
  // The setting counts like the Windows voice, -10 ... 10; Qt takes -1.0 ... 1.0.
  gVoice->setRate(std::clamp(rate, -10, 10) / 10.0);
  Log(6, QStringLiteral("Sprachausgabe: %1").arg(VoiceDescription()));
  return true;
}

bool HasVoice() { return !gVoice.isNull(); }

QString VoiceDescription() {
  if (!gVoice)
    return {};
  return gVoice->engine() + QStringLiteral(", ") + gVoice->locale().name();
}

bool Speak(const QString &text) {
  if (gSpeechHook) {
    gSpeechHook(text);
    return true;
  }
  if (!gVoice || gVoice->state() == QTextToSpeech::Error)
    return false;
  gVoice->say(text);
  return true;
}

void SetSpeechHook(TSpeechHook hook) { gSpeechHook = std::move(hook); }

void DestroyVoice() { delete gVoice.data(); }

bool StartProgram(const QString &target) {
  const QString t = target.trimmed();
  if (t.isEmpty())
    return false;
  // A name that is no file, no program on PATH and no address with a scheme is not handed to
  // the desktop, which would otherwise guess a web address from it and open a browser.
  const bool known = QFileInfo::exists(t) || QUrl(t).scheme().size() > 1 ||
                     (!t.contains(QLatin1Char('/')) && !QStandardPaths::findExecutable(t).isEmpty());
  return known && OpenDocument(t);
}

QStringList PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString DefaultPrinterName() { return QPrinterInfo::defaultPrinterName(); }

QPrinterInfo SelectPrinter(const QString &name) {
  if (!name.isEmpty()) {
    for (const QString &p : PrinterNames()) {
      if (p.compare(name, Qt::CaseInsensitive) == 0)
        return QPrinterInfo::printerInfo(p);
    }
  }
  return QPrinterInfo::defaultPrinter();
}

bool SetupPrinter(QPrinter &printer, const QString &name, int copies) {
  const QPrinterInfo info = SelectPrinter(name);
  if (info.isNull())
    return false;
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setPrinterName(info.printerName());
  printer.setCopyCount(std::max(1, copies));
  return true;
}

void PrintRichText(QPrinter &printer, const QString &html) {
  QTextDocument doc;
  doc.setHtml(html);
  doc.print(&printer);
}

QString SubmitPdfJob(const QString &queue, const QByteArray &pdf, int copies, const QString &title, int capMs,
                     int maxPages) {
  if (queue.isEmpty())
    throw EOPXError(QStringLiteral("Es ist kein Drucker angegeben."));
  if (pdf.isEmpty())
    throw EOPXError(QStringLiteral("Der Bericht für %1 ist leer.").arg(queue));
  // Owner-only file in the temporary folder; gone when this function returns.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/wachtafel-bericht-XXXXXX.pdf"));
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
    throw EOPXError(QStringLiteral("Die Druckdatei kann nicht geschrieben werden: %1").arg(file.errorString()));
  file.close();

  QProcess lp;
  QStringList args = {QStringLiteral("-d"), queue,
                      QStringLiteral("-n"), QString::number(std::max(1, copies)),
                      QStringLiteral("-t"), title.isEmpty() ? QStringLiteral("Wachtafel") : title};
  if (maxPages > 0)
    args << QStringLiteral("-o") << QStringLiteral("page-ranges=1-%1").arg(maxPages);
  args << QStringLiteral("--") << file.fileName();
  if (!RunClient(lp, QStringLiteral("lp"), args, capMs)) {
    if (lp.error() == QProcess::FailedToStart)
      throw EOPXError(QStringLiteral("Das CUPS-Druckprogramm lp kann nicht gestartet werden (Paket cups-client): %1")
                          .arg(lp.errorString()));
    throw EOPXError(QStringLiteral("Der Druckdienst CUPS hat den Auftrag für %1 nicht innerhalb von %2 s angenommen.")
                        .arg(queue)
                        .arg(capMs / 1000));
  }
  if (lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0) {
    static const QRegularExpression requestId(QStringLiteral("request id is (\\S+)"));
    const QString out = QString::fromLocal8Bit(lp.readAllStandardOutput());
    const QRegularExpressionMatch m = requestId.match(out);
    return m.hasMatch() ? m.captured(1) : out.trimmed();
  }
  const QString message = ClientMessage(lp);
  // lp says the same for a missing queue and for a server that is not there: ask the scheduler.
  QProcess lpstat;
  if (!RunClient(lpstat, QStringLiteral("lpstat"), {QStringLiteral("-r")}, 5000) || lpstat.exitCode() != 0 ||
      QString::fromLocal8Bit(lpstat.readAllStandardOutput()).contains(QLatin1String("not running"))) {
    const QString server = qEnvironmentVariable("CUPS_SERVER");
    throw EOPXError(QStringLiteral("Der Druckdienst CUPS%1 ist nicht erreichbar; der Bericht für %2 wurde nicht "
                                   "gedruckt (%3).")
                        .arg(server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')'), queue,
                             message));
  }
  if (message.contains(QLatin1String("does not exist")))
    throw EOPXError(QStringLiteral("Den Drucker %1 gibt es auf dem CUPS-Server nicht (%2).").arg(queue, message));
  throw EOPXError(QStringLiteral("Der Drucker %1 hat den Druckauftrag abgelehnt: %2").arg(queue, message));
}

QString ResolvePrinterQueue(const QString &name, int capMs) {
  const QString server = qEnvironmentVariable("CUPS_SERVER");
  const auto ask = [&](const QStringList &args) {
    QProcess p;
    if (!RunClient(p, QStringLiteral("lpstat"), args, capMs)) {
      if (p.error() == QProcess::FailedToStart)
        throw EOPXError(QStringLiteral("Das CUPS-Programm lpstat kann nicht gestartet werden (Paket cups-client): %1")
                            .arg(p.errorString()));
      throw EOPXError(QStringLiteral("Der Druckdienst CUPS%1 hat nicht innerhalb von %2 s geantwortet; es wurde nicht "
                                     "gedruckt.")
                          .arg(server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')'))
                          .arg(capMs / 1000));
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // "no system default destination" ends lpstat -d with 0 or 1; a server that is not there
    // gives no output and an error.
    if (p.exitCode() != 0 && !out.contains(QLatin1String("no system default destination")))
      throw EOPXError(QStringLiteral("Der Druckdienst CUPS%1 ist nicht erreichbar; es wurde nicht gedruckt (%2).")
                          .arg(server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')'),
                               ClientMessage(p)));
    return out;
  };
  if (!name.trimmed().isEmpty()) {
    for (const QString &line : ask({QStringLiteral("-e")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QString queue = line.trimmed();
      if (queue.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
        return queue;
    }
  }
  static const QRegularExpression defaultLine(QStringLiteral("system default destination: (\\S+)"));
  const QRegularExpressionMatch m = defaultLine.match(ask({QStringLiteral("-d")}));
  if (m.hasMatch())
    return m.captured(1);
  // lpstat says "no default" also when it cannot reach the scheduler: ask it.
  if (ask({QStringLiteral("-r")}).contains(QLatin1String("not running")))
    throw EOPXError(QStringLiteral("Der Druckdienst CUPS%1 ist nicht erreichbar; es wurde nicht gedruckt.")
                        .arg(server.isEmpty() ? QString() : QStringLiteral(" (") + server + QLatin1Char(')')));
  throw EOPXError(QStringLiteral("Es ist kein Drucker eingerichtet."));
}

int PdfPageCount(const QByteArray &pdf) {
  // "/Type /Page" but not "/Type /Pages" (the page tree).
  static const QByteArray key = "/Type";
  int pages = 0;
  for (qsizetype at = pdf.indexOf(key); at >= 0; at = pdf.indexOf(key, at + key.size())) {
    qsizetype i = at + key.size();
    while (i < pdf.size() && (pdf[i] == ' ' || pdf[i] == '\r' || pdf[i] == '\n'))
      ++i;
    if (pdf.mid(i, 5) == "/Page" && (i + 5 >= pdf.size() || !std::isalpha(static_cast<unsigned char>(pdf[i + 5]))))
      ++pages;
  }
  return pages;
}

QString PrintPdf(const QPrinter &printer, const QByteArray &pdf) {
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
    QFile out(printer.outputFileName());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pdf) != pdf.size())
      throw EOPXError(QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden: %2")
                          .arg(printer.outputFileName(), out.errorString()));
    return printer.outputFileName();
  }
  return SubmitPdfJob(printer.printerName(), pdf, printer.copyCount(), printer.docName());
}

} // namespace Platform
