#pragma once
// Pure rules of the alarm signals and the plain-text printout, apart from the window so that
// the workflow (mdlwachtafel) only calls them: which gong file plays, how many announcements an
// alarm gets and when, how the lines of a plain-text report are broken, and where the map section
// of a plain-text report goes. No Qt objects, no database; stateless, any thread.
//
// Glossary: EINSATZART = deployment type ("Brand", "RD"), STICHWORT = alarm keyword
// ("B3", "RD1"), both as text from table EINSAETZE; "Anzahl" and "Interval" are the settings of
// section "TTS" of monitor.ini.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace mdlalarmhelpers {

// --- Gong ------------------------------------------------------------------------------------

// True when `part` may become part of a file name: it holds no path separator ("/" or "\") and
// no "..". Type and keyword come from the database and must never lead out of the folder.
bool IsSafeFileNamePart(const QString &part);

// The gong of a deployment, as a full path into `installDir`: the first existing file of
//   "gong_" + einsatzart + "_" + stichwort + ".wav", "gong_" + einsatzart + ".wav", "gong.wav".
// A candidate made from a value that IsSafeFileNamePart refuses is skipped. A file is found also
// when its name differs only in letter case (installation folders are often copied from Windows).
// Empty result: no gong file at all, the caller plays the system beep.
QString GongFile(const QString &installDir, const QString &einsatzart, const QString &stichwort);

// --- Spoken announcement ---------------------------------------------------------------------

// Delay of the first announcement after the alarm and between repetitions when "TTS"/"Interval"
// is not set.
inline constexpr int FirstAnnouncementDelayMs = 5000;
inline constexpr int RepeatAnnouncementDelayMs = 30000;

// Announcements per alarm for "TTS"/"Anzahl": 1 or 2 (or less) give one, n > 2 gives n - 1.
int AnnouncementCount(int anzahl);
// Delay before announcement number `number` (1 = the first) for an "Interval" setting that may be
// absent.
int AnnouncementDelayMs(int number, std::optional<int> interval);
// The announcements of one alarm as milliseconds after the alarm ("Anzahl" 3, no "Interval":
// 5000 and 35000).
QList<int> AnnouncementTimesMs(int anzahl, std::optional<int> interval);

// --- Plain-text report -----------------------------------------------------------------------

// Longest printed line of a plain-text report, in characters.
inline constexpr int ReportLineLength = 104;

// The report text with a carriage return and line feed after every line, the last one included.
QString NormalizeLineBreaks(const QString &text);
// The lines of a report text (CR LF, LF or CR end a line; a break at the very end adds no line).
QStringList SplitReportLines(const QString &text);
// Breaks every line but the last after its 104th character; a remainder becomes the next line
// and is broken again in its turn. The last line is left as it is.
QStringList BreakReportLines(QStringList lines);

// Where the map section of a plain-text report goes, in printer device pixels. `y` is the line
// position after the last text line, `textHeight` the height of "1" in the printer font,
// `map` the map control's size, `faktor` "Karte"/"Printfaktor", `skip` "Karte"/"Skip".
struct TMapSectionLayout {
  bool pageBreak = false; // the note is drawn at `notePos` and a new page starts first
  QPoint notePos;         // where "* Kartenausschnitt folgt auf nächster Seite. *" goes
  QRect source;           // part of the map picture that is copied
  QRect target;           // where it is stretched to on the page
  QPoint captionPos;      // where the map attribution is written
};
inline constexpr int PrintMargin = 100;
inline constexpr const char *MapFollowsNote = "* Kartenausschnitt folgt auf nächster Seite. *";
TMapSectionLayout LayoutMapSection(int pageHeight, int y, int textHeight, QSize map, int faktor, int skip);

} // namespace mdlalarmhelpers
