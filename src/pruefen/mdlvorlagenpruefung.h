#pragma once
// The template part of the installation check: the block tags and placeholders of a page or
// tableau template, with the line they stand on, and the "{sql}" statements it holds. Pure text
// work, no files and no database.
//
// Known tags are those the page producer, the SQL blocks and the tableau fill; the page producer
// finds an opening tag regardless of case but closes it in exact case, so tags in capitals are
// reported too.
#include <QList>
#include <QString>

enum class TVorlagenArt {
  vaSeite,         // a page template ("main.txt"): every page tag
  vaTableauKopf,   // "tableau_table_header.htm": no placeholders
  vaTableauEinheit, // "tableau_em.htm": "%COLUMN%" of the unit's row and "%STATUSFARBE%"
  vaTableauText,   // "tableau_caption.htm": "%TEXT%", "%BG%", "%FG%"
  vaBericht,       // a report template: page blocks ("{sql}") and "<%TAG%>"
};

struct TVorlagenBefund {
  int Zeile = 0;       // counted from 1
  bool Fehler = false; // false: a warning
  QString Text;        // German, without file and line
};

// One "{sql}" block: the statement (before the first "|") and the row template after it.
struct TSqlBlock {
  int Zeile = 0;
  QString Anweisung;
  QString Zeilenvorlage;
  bool Verschachtelt = false; // an "{innersql}" block: its statement needs the outer row
};

// Unbalanced, misplaced and unknown tags and placeholders.
QList<TVorlagenBefund> PruefeVorlagenText(const QString &text, TVorlagenArt art);

// Every "{sql}" and "{innersql}" block in order of its opening tag (exact-case tags, as the
// page producer takes the content); unclosed blocks are left out.
QList<TSqlBlock> SqlBloecke(const QString &text);

// The "<%NAME%>" report tags of a text, each once, in order (with their "<%" and "%>").
QStringList BerichtTags(const QString &text);

// Line of a position in the text, counted from 1.
int ZeileVon(const QString &text, qsizetype pos);
