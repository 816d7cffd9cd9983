#pragma once
// Status tableaus: "{tableau}" ID "{/tableau}" becomes a grid of unit and caption cells built
// from the tables TABLEAUS and TABLEAUS_EM and three template files of the installation folder
// ("tableau_table_header.htm", "tableau_em.htm", "tableau_caption.htm"), read anew each time.
// Failures inside a tableau are swallowed: the grid ends with what was built so far.
#include <QString>

class TWachtafelContext;

QString ExpandTableau(TWachtafelContext &ctx, const QString &text);

// The grid of one tableau. The ID is used as the template writes it: a bare integer, or a text
// in single quotes; anything else names no tableau (it would otherwise become SQL text).
QString MakeTableau(TWachtafelContext &ctx, const QString &id);

// One unit cell: "tableau_em.htm" with "%COLUMN%" of the unit's row (and "%UHRZEIT%", the time
// of its last status) and "%STATUSFARBE%".
QString MakeTableauEM(TWachtafelContext &ctx, const QString &rufname);

// One caption cell: "tableau_caption.htm" with "%TEXT%" ("&nbsp;" when empty), "%BG%", "%FG%".
QString MakeTableauCaption(TWachtafelContext &ctx, const QString &text, qint64 bg, qint64 fg);
