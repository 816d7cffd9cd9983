#pragma once
// Expansion of "{sql}" STATEMENT ["|" ROWTEMPLATE] "{/sql}" blocks against the OPX database.
//
// Values mode (no row template): every value of every row, HTML-escaped, each followed by one
// blank. Row mode: one copy of the row template per row, each preceded by a CR, with
// "%COLUMN%", "%STATUSFARBE%", "%AUSRSTATUS%", "{STRIPPED}" filled and nested
// "{innersql}...{/innersql}" blocks run once per row. Only single SELECT statements run; any
// other statement replaces the whole result by "SQL-Abfrage nicht akzeptiert: ...".
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

#include "BravikSys.Firedac.h"

class TWachtafelContext;
class TClock;

// Expands every block of the text. Only a failure to connect the database reaches the caller
// (as EOPXDatabaseError); other failures end up in the text or the log.
QString SqlToHtml(TWachtafelContext &ctx, const QString &text, QSqlDatabase db,
                  const TClock *clock = nullptr);

// Hooks of one expansion, for text that must not be read as template: the report engine keeps
// its values out of the text as markers until the expansion is over (GenerateReport).
// `statement` turns each block's statement into the one that runs, after the statement checks;
// `operand` each operand of an "{if}" condition, after the section was parsed.
struct TExpansionHooks {
  std::function<QString(const QString &)> statement;
  std::function<QString(const QString &)> operand;
};
QString SqlToHtml(TWachtafelContext &ctx, const QString &text, QSqlDatabase db, const TExpansionHooks &hooks,
                  const TClock *clock = nullptr);

// "<" and ">" as entities; the block tags of the "{sql}", "{extern}" and "{tableau}" passes are
// removed (any case) until none is left, so a value from the database can start no block of any
// pass. Ampersands and quotes stay.
QString HtmlEscape(const QString &value);

// HtmlEscape, then the escaped forms of a few formatting tags without attributes are let through
// again: <b> <i> <u> <small> <sup> <sub> with their closing tags, and <br> (also <br/>), in any
// letter case. Everything else stays text, also a closing tag without its opening one. Tags left
// open are closed at the end, so a cell's formatting ends with the cell.
QString HtmlEscapeFormatting(const QString &value);

// Colour of a unit status from the option "STATUS" + status + "FARBE": "#rrggbb"; "#000000"
// when there is no such option, "#FFFFFF" when its value is no integer.
QString StatusFarbe(TWachtafelContext &ctx, const QString &status);

// A colour number in blue-green-red order as "#rrggbb" (lower case); negative numbers name
// the system colours, resolved with the usual Windows defaults.
QString ColorToHtml(qint64 colour);

// The value as SQL string content: single quote and backslash doubled.
QString SqlQuoteContent(const QString &value);

// The deployment number as "@EINSATZNUMMER@" and "{EINSATZ}" put it into pages and statements:
// the integer when the text is one (blanks around it allowed), else "-1" (no deployment).
QString EinsatzNummerText(const QString &einsatznummer);

// The clock that gives "now" to the page engines: the given one, or the system clock.
const TClock &ClockOf(const TClock *clock);

// The server-link banner put in front of pages while the link is down.
QString ServerLinkBanner(const QDateTime &now);

// Every statement the page engines run goes through here. An observer (for measurements) sees
// each statement before it runs; an empty function removes it.
std::unique_ptr<TOPXQuery> RenderOpenQuery(QSqlDatabase db, const QString &sql);
void SetRenderQueryObserver(std::function<void(const QString &)> observer);
