#pragma once
// The deployment workflow: routines that work on the window they are given. They are triggered
// by the server link, the poll timer, the database having connected, the print timer and the
// speech timer, and each catches its own errors (one log line with its German prefix).
//
// Life of a check: checksqleinsatzdaten reads the deployment assigned to this display from
// OPTIONEN, decides whether it is new, and hands over to makeanzeige, which rebuilds the page,
// fires the alarm signals of a new deployment (PlayAlarm, print timer) and centres the map
// (ShowMapPoint).
//
// Nesting: a page build that waits for an external section and the printing of a report let
// the window handle its messages, so a timer or a server message can ask for a check while one
// runs. Such a request is not run inside the running one: it is remembered and runs once after
// it (any number of requests meanwhile give one further check). A print request during a
// printout likewise waits for it.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Tfrmmain;
class QPrinter;

// Deployment check: reads the deployment assigned to this display and refreshes the page.
void checksqleinsatzdaten(Tfrmmain &w);
// Rebuilds the page and recentres the map; `neu` marks a new deployment (alarm signals).
// The server's "MAP"/"EINSATZ" calls it with `neu` off; during a running check it becomes a
// check after that one.
void makeanzeige(Tfrmmain &w, bool neu);
// Shows the map panel for the deployment shown and centres the map on it (target cross).
void ShowMapPoint(Tfrmmain &w, bool neu);

// Alarm signals of a new deployment: external program, gong, start of the announcements.
void PlayAlarm(Tfrmmain &w);
// One tick of the speech timer: speaks the announcement and schedules the next one.
void SpeakAnnouncement(Tfrmmain &w);

// Prints the current deployment's report on the default printer and "Drucker2" ... "Drucker4".
void MakePrint(Tfrmmain &w);
// Prints a report text on `printer`: "HTML" through the print viewer, anything else as lines.
void PrintReport(Tfrmmain &w, const QString &typ, const QString &text, QPrinter &printer);
// Loads the HTML into the print viewer, waits until it has loaded (at most PrintLoadCapMs, so
// that an image on an unreachable server cannot hold the printout), turns it into PDF with the
// printer's page layout (2 cm margins) and hands the PDF to the printer's CUPS queue with its
// copies (or to its file when `printer` is a PDF printer with an output file). Both waits run a
// local event loop, so the display keeps painting. Errors are exceptions with German messages.
void PrintHtml(Tfrmmain &w, const QString &html, QPrinter &printer);
// Prints report lines in 9 pt monospace, with the map section when the map shows.
void PrintTextLines(Tfrmmain &w, const QStringList &lines, QPrinter &printer);

// Longest wait of an HTML printout for its page (images included) before it prints what it has.
inline constexpr int PrintLoadCapMs = 12000;
// Longest wait for the print viewer's PDF of a loaded report.
inline constexpr int PrintPdfCapMs = 60000;

// The deployment number of the option row as it may be used: a plain decimal integer (digits
// only, fits an int), or "-1" for none. Anything else counts as none; `bad` then holds it.
QString CheckedEinsatznummer(const QString &wert, std::optional<QString> *bad = nullptr);

// Observer of the workflow, for tests and diagnostics: called with the routine's name
// ("checksqleinsatzdaten", "makeanzeige", "MakePrint") and, for makeanzeige, its flag, each
// time the routine's work starts (inside its error guard).
using TWorkflowObserver = std::function<void(const QString &routine, bool neu)>;
void SetWorkflowObserver(TWorkflowObserver observer);
