#pragma once
// Platform services of an alarm: the gong (a WAV file or the system beep), the spoken
// announcement, the external alarm program and the printers.
//
// Sound and speech are asynchronous: the calls return at once and the operating system's sound
// server (PulseAudio/PipeWire) and speech service (speech-dispatcher) do the rest while the
// display goes on. Everything here is called on the user-interface thread; the gong's sound
// stream is opened on a thread of its own, so that the call returns at once.
//
// Tests replace the sound, speech and start hooks to see what would have been played, spoken or
// started; an empty hook restores the real service. Printers are never faked: tests run a real
// CUPS server (scripts/cups.sh) and select its queues by name.
#include <QPrinterInfo>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

namespace Platform {

// Where the platform layer reports trouble (level as in the display's log: 3 = "FEHLER",
// 4 = "Warnung", 6 = "Info"). The display points it at its log; without a hook the lines go
// to qWarning.
using TLogHook = std::function<void(int level, const QString &text)>;
void SetLogHook(TLogHook hook);

// --- Sound ---------------------------------------------------------------------------------

// Plays a WAV file asynchronously through Qt Multimedia; a new call replaces a sound still
// playing. An empty name, a missing file or a file the sound system cannot decode gives the
// system beep instead (the last with a log line).
void PlaySound(const QString &wavFile);
// The system's default sound (QApplication::beep).
void Beep();
// Sees every PlaySound/Beep instead of the sound system: the file name, empty for the beep.
using TSoundHook = std::function<void(const QString &wavFile)>;
void SetSoundHook(TSoundHook hook);

// --- Speech --------------------------------------------------------------------------------

// Creates the voice: a speech engine with a German voice when one exists (otherwise the
// engine's default voice, with one log line), speaking rate -10 (slow) ... 0 (normal) ... 10
// (fast). Without any speech engine, or when the engine cannot start, there is no voice: one log
// line at level 4 says so and false is returned; the display runs on without speech.
// A second call replaces the voice.
bool CreateVoice(int rate);
// True while a voice exists (CreateVoice succeeded).
bool HasVoice();
// Name of the voice's engine and locale, for the log ("speechd, de_DE"); empty without voice.
QString VoiceDescription();
// Speaks the text asynchronously; an announcement still running ends for the new one.
// False when there is no voice and no hook.
bool Speak(const QString &text);
// Sees every Speak instead of the voice; with a hook Speak always succeeds.
using TSpeechHook = std::function<void(const QString &text)>;
void SetSpeechHook(TSpeechHook hook);
// Destroys the voice (before the application object goes away, and in tests).
void DestroyVoice();

// --- External program ----------------------------------------------------------------------

// Starts the external alarm program without a shell: an executable file (a path, or a name
// found on PATH) is started directly with no arguments in its own folder; anything else (a
// document, a web address with its scheme) is opened with the desktop's application for it.
// A name that is none of these is not started. Returns whether the start was handed over.
// Goes through the same hook as OpenDocument (PlatformServices.h).
bool StartProgram(const QString &target);

// --- Printers ------------------------------------------------------------------------------

// Names of the system's printers (CUPS queues on Linux; CUPS_SERVER selects the server).
QStringList PrinterNames();
// The default printer's name; empty when the system has none.
QString DefaultPrinterName();
// The printer whose name equals `name` without regard to letter case; an empty or unknown name
// gives the default printer (a null QPrinterInfo when there is none at all).
QPrinterInfo SelectPrinter(const QString &name);
// Points `printer` at the printer SelectPrinter(name) finds, native format, with `copies`
// copies (at least 1). False when the system has no printer at all.
bool SetupPrinter(QPrinter &printer, const QString &name, int copies = 1);

// Prints an HTML text (Qt's rich-text subset) on the printer: one job, pages as needed.
void PrintRichText(QPrinter &printer, const QString &html);

// Hands a finished PDF to the CUPS queue `queue` as one job of `copies` copies (at least 1)
// titled `title`, and returns CUPS's request id ("Wachtafel_PDF-12").
//
// The job goes through the CUPS client `lp`, started without a shell (queue, copies and title
// are single arguments, the file follows "--"); the PDF lies meanwhile in a temporary file only
// the display's user can read, removed when lp is done. lp runs as a process of its own, so the
// wait (at most `capMs`) is a local event loop: the display keeps painting and its timers run.
// CUPS_SERVER in the environment selects the server, as for every CUPS client.
// Throws EOPXError with a German message when lp cannot be started, CUPS does not answer, the
// queue does not exist or the job is refused.
// With `maxPages` > 0 only the first maxPages pages are printed (CUPS option page-ranges).
QString SubmitPdfJob(const QString &queue, const QByteArray &pdf, int copies, const QString &title,
                     int capMs = 30000, int maxPages = 0);
// The CUPS queue of a configured printer name, found without regard to letter case; an empty or
// unknown name gives the default queue. Asks the CUPS client lpstat (at most `capMs` per call),
// never Qt's printer lookup, which waits without a limit for a CUPS server that does not answer;
// callable from any thread. Throws EOPXError with a German message when CUPS does not answer in
// time or there is no printer at all.
QString ResolvePrinterQueue(const QString &name, int capMs = 10000);
// Pages of a PDF as its page objects count them (0 when none are found).
int PdfPageCount(const QByteArray &pdf);
// A PDF to where `printer` points: a PDF printer with an output file gets the file; any other
// printer gets a CUPS job on its queue (printerName) with its copy count and its document name
// as the title. Returns the request id, or the file name.
QString PrintPdf(const QPrinter &printer, const QByteArray &pdf);

} // namespace Platform
