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
#include <initializer_list>
#include <memory>

#include "BravikSys.Firedac.h"

class TWachtafelContext;
class TClock;

// Expands every block of the text. Only a failure to connect the database reaches the caller
// (as EOPXDatabaseError); other failures end up in the text or the log.
QString SqlToHtml(TWachtafelContext &ctx, const QString &text, QSqlDatabase db,
                  const TClock *clock = nullptr);

// Removes the tags (any case) until none is left, so that "{s{sql}ql}" cannot build a new tag.
void RemoveTags(QString &text, std::initializer_list<const char *> tags);

// "<" and ">" as entities; when the value holds "sql}" (any case) the block tags are removed.
// Tags of the later external and tableau passes are removed as well, so a value from the
// database can start no block of any pass.
QString HtmlEscape(const QString &value);

// Colour of a unit status from the option "STATUS" + status + "FARBE": "#rrggbb"; "#000000"
// when there is no such option, "#FFFFFF" when its value is no integer.
QString StatusFarbe(TWachtafelContext &ctx, const QString &status);

// A colour number in blue-green-red order as "#rrggbb" (lower case); negative numbers name
// the system colours, resolved with the usual Windows defaults.
QString ColorToHtml(qint64 colour);

// The value as SQL string content: single quote and backslash doubled.
QString SqlQuoteContent(const QString &value);

// The clock that gives "now" to the page engines: the given one, or the system clock.
const TClock &ClockOf(const TClock *clock);

// The server-link banner put in front of pages while the link is down.
QString ServerLinkBanner(const QDateTime &now);

// Every statement the page engines run goes through here. An observer (for measurements) sees
// each statement before it runs; an empty function removes it.
std::unique_ptr<TOPXQuery> RenderOpenQuery(QSqlDatabase db, const QString &sql);
void SetRenderQueryObserver(std::function<void(const QString &)> observer);
