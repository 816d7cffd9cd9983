#pragma once
// Turns a page name into the finished HTML text for the main viewer.
//
// A name beginning with "res" is an embedded info view; anything else is a template file path
// (the standard view is "main.txt" of the installation folder). Passes, in this order:
// "{EINSATZ}", "{VERFUEGBARKEIT}" and "{APRTRM}" (the "aprt" files), "{sql}" blocks, "{if}"
// sections, "{tableau}" grids, "{extern}" sections, then "{DATUM}", "{ORGANISATION}", "{TAG}",
// "{UHRZEIT}", "{ZEIT}", "{ALARMTIMER}".
#include <QDateTime>
#include <QString>

class TWachtafelContext;
class TClock;
class TExternSections;

// Never raises: failures become page text or a log line "Fehler bei Extern: ...".
// A build never starts inside another one (an external fetch waits in a local event loop, in
// which a timer or a server message may ask for the page again): such a call writes one log line
// and gives a null text, and the caller keeps what it shows.
// With `sections`, "{extern}" sections come from it and the build never waits for a web server.
QString ProducePage(TWachtafelContext &ctx, const QString &pageName, const TClock *clock = nullptr,
                    TExternSections *sections = nullptr);

// True while a page is being built on the calling thread.
bool PageBuildRunning();

// "{ALARMTIMER}": the time since the alarm as a time of day "hh:nn" (25 h 5 min give "01:05");
// an alarm time that was never set counts from the zero date, giving the time of day.
QString AlarmTimerText(const QDateTime &alarm, const QDateTime &now);
