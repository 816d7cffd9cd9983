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

// Never raises: failures become page text or a log line "Fehler bei Extern: ...".
QString ProducePage(TWachtafelContext &ctx, const QString &pageName, const TClock *clock = nullptr);

// "{ALARMTIMER}": the time since the alarm as a time of day "hh:nn" (25 h 5 min give "01:05");
// an alarm time that was never set counts from the zero date, giving the time of day.
QString AlarmTimerText(const QDateTime &alarm, const QDateTime &now);
