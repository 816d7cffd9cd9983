/*
 * Checks the text of one template without touching files or a database. PruefeVorlagenText first
 * runs a block-tag pass over every "{name}" tag, then a second pass chosen by template kind
 * ("%NAME%" placeholders or "<%" pairing), and returns the findings sorted by line. SqlBloecke
 * lifts the statements out of complete "{sql}" blocks and out of the "{innersql}" blocks in their
 * row templates. BerichtTags lists the distinct report tags. Every position is turned into a line
 * through ZeileVon.
 */
#include "mdlvorlagenpruefung.h"

#include <QRegularExpression>
#include <QSet>

#include "mdlhtmlfunktionen.h"

namespace {

// Block tags as the page passes write them (lower case); the value is the tag that closes it.
struct TBlockTag {
  const char *oeffnend;
  const char *schliessend;
};
// Looked up both ways: by opener to push a block, by closer to find the block it ends; "{if}" is
// the one pair whose closer has no slash.
constexpr TBlockTag kBloecke[] = {
    {"sql", "/sql"}, {"innersql", "/innersql"}, {"if", "endif"}, {"tableau", "/tableau"}, {"extern", "/extern"},
};

// Placeholders of the page producer and the SQL rows, exact case.
const QSet<QString> &SeitenPlatzhalter() {
  static const QSet<QString> s = {
      QStringLiteral("EINSATZ"), QStringLiteral("VERFUEGBARKEIT"), QStringLiteral("APRTRM"),
      QStringLiteral("STRIPPED"), QStringLiteral("DATUM"), QStringLiteral("ORGANISATION"),
      QStringLiteral("TAG"), QStringLiteral("UHRZEIT"), QStringLiteral("ZEIT"), QStringLiteral("ALARMTIMER"),
  };
  return s;
}

const TBlockTag *BlockMitOeffner(const QString &name) {
  for (const auto &b : kBloecke)
    if (name == QLatin1String(b.oeffnend))
      return &b;
  return nullptr;
}
const TBlockTag *BlockMitSchliesser(const QString &name) {
  for (const auto &b : kBloecke)
    if (name == QLatin1String(b.schliessend))
      return &b;
  return nullptr;
}

QString Tag(const QString &name) { return QLatin1Char('{') + name + QLatin1Char('}'); }

struct TOffen {
  QString name; // lower case
  int zeile;
  bool dann = false; // "{if}": its "{then}" was seen
};

// Walks the tags in text order and keeps the open blocks on a stack. Names are compared in lower
// case, so "{SQL}" still counts as a block tag and only draws a capitals warning. A closer that
// finds its opener deeper in the stack pops every block above it and reports each one:
// "{sql}a{if}b{/sql}" reports "{if}" as unclosed before "{/sql}", then closes the "{sql}".
void PruefeBloecke(const QString &text, TVorlagenArt art, QList<TVorlagenBefund> &out) {
  // Names are limited to 41 characters, so braces around longer or non-name text are not taken for
  // a tag.
  static const QRegularExpression tagRe(QStringLiteral("\\{(/?[A-Za-z_][A-Za-z0-9_]{0,40})\\}"));
  QList<TOffen> stapel;
  auto fehler = [&](int zeile, const QString &t) { out.append({zeile, true, t}); };
  auto warnung = [&](int zeile, const QString &t) { out.append({zeile, false, t}); };
  auto offen = [&](const QString &name) {
    for (const auto &o : stapel)
      if (o.name == name)
        return true;
    return false;
  };

  for (auto it = tagRe.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const QString roh = m.captured(1);
    const QString name = roh.toLower();
    const int zeile = ZeileVon(text, m.capturedStart());
    const bool blockTag = BlockMitOeffner(name) || BlockMitSchliesser(name) || name == u"then";
    if (!blockTag) {
      if (SeitenPlatzhalter().contains(roh)) {
        if (roh == u"STRIPPED" && !offen(QStringLiteral("sql")) && !offen(QStringLiteral("innersql")))
          warnung(zeile, QStringLiteral("{STRIPPED} steht außerhalb der Zeilenvorlage eines {sql}-Blocks und bleibt "
                                        "stehen."));
        continue;
      }
      QString hinweis;
      // A placeholder that differs only in case gets a hint with the right spelling, e.g.
      // "{Datum}" points to "{DATUM}".
      for (const QString &p : SeitenPlatzhalter())
        if (p.compare(roh, Qt::CaseInsensitive) == 0)
          hinweis = QStringLiteral(" (gemeint ist wohl %1; die Anzeige unterscheidet Groß- und Kleinschreibung)")
                        .arg(Tag(p));
      warnung(zeile, QStringLiteral("Unbekannter Platzhalter %1 bleibt im Text stehen%2.").arg(Tag(roh), hinweis));
      continue;
    }
    if (roh != name)
      warnung(zeile, QStringLiteral("%1 ist großgeschrieben: die Anzeige erkennt Blöcke nur in Kleinschreibung "
                                    "sicher (%2).")
                         .arg(Tag(roh), Tag(name)));
    // In a report only "{sql}" and "{/sql}" count; other block tags are warned about and kept off
    // the stack, so they cause no balance errors there.
    if (art == TVorlagenArt::vaBericht && name != u"sql" && name != u"/sql") {
      warnung(zeile, QStringLiteral("%1 wird in Berichten nicht ausgewertet.").arg(Tag(roh)));
      continue;
    }

    if (const TBlockTag *b = BlockMitOeffner(name)) {
      if (name == u"sql" && offen(name))
        fehler(zeile, QStringLiteral("{sql} innerhalb eines {sql}-Blocks: verschachtelte Abfragen gehören in "
                                     "{innersql}."));
      else if (name == u"if" && offen(name))
        fehler(zeile, QStringLiteral("{if} innerhalb eines {if}-Abschnitts: Abschnitte lassen sich nicht "
                                     "verschachteln."));
      else if (name == u"innersql" && !offen(QStringLiteral("sql")))
        warnung(zeile, QStringLiteral("{innersql} steht außerhalb eines {sql}-Blocks und wird nicht ausgeführt."));
      // Pushed even after an error, so each closer still meets its own opener: in
      // "{sql}a{sql}b{/sql}" the inner block is closed and the outer one is reported as unclosed
      // at the end.
      stapel.append({QString::fromLatin1(b->oeffnend), zeile});
      continue;
    }
    if (name == u"then") {
      // "{then}" is accepted only when the innermost open block is an "{if}" that has no "{then}"
      // yet; a second "{then}" is an error.
      if (stapel.isEmpty() || stapel.last().name != u"if" || stapel.last().dann)
        fehler(zeile, QStringLiteral("{then} ohne vorausgehendes {if}."));
      else
        stapel.last().dann = true;
      continue;
    }
    const TBlockTag *b = BlockMitSchliesser(name);
    const QString oeffner = QString::fromLatin1(b->oeffnend);
    if (!offen(oeffner)) {
      fehler(zeile, QStringLiteral("%1 ohne öffnendes %2.").arg(Tag(name), Tag(oeffner)));
      continue;
    }
    while (stapel.last().name != oeffner) {
      const TOffen o = stapel.takeLast();
      fehler(o.zeile, QStringLiteral("%1 wird nicht geschlossen (vor %2 in Zeile %3).")
                          .arg(Tag(o.name), Tag(name))
                          .arg(zeile));
    }
    const TOffen o = stapel.takeLast();
    if (o.name == u"if" && !o.dann)
      fehler(o.zeile, QStringLiteral("{if} ohne {then}: der Abschnitt wird nicht ausgewertet."));
  }
  for (const TOffen &o : stapel)
    fehler(o.zeile, QStringLiteral("%1 wird nicht geschlossen (%2 fehlt).")
                        .arg(Tag(o.name), Tag(QString::fromLatin1(BlockMitOeffner(o.name)->schliessend))));
}

// Only upper-case names between two percent signs are taken as placeholders, and every name not in
// `bekannt` gives a warning.
void PruefeProzentPlatzhalter(const QString &text, const QSet<QString> &bekannt, QList<TVorlagenBefund> &out) {
  static const QRegularExpression re(QStringLiteral("%([A-Z][A-Z0-9_]*)%"));
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (!bekannt.contains(m.captured(1)))
      out.append({ZeileVon(text, m.capturedStart()), false,
                  QStringLiteral("Unbekannter Platzhalter %1 bleibt im Text stehen.").arg(m.captured(0))});
  }
}

// Pairs each "<%" with the next "%>". A "<%" whose "%>" comes only after another "<%" is an error:
// "<%A <%B%>" flags the first tag only. When no "%>" follows at all, the first such "<%" is
// reported and the pass ends.
void PruefeBerichtTags(const QString &text, QList<TVorlagenBefund> &out) {
  qsizetype pos = 0;
  for (;;) {
    const qsizetype a = text.indexOf(QLatin1String("<%"), pos);
    if (a < 0)
      return;
    const qsizetype e = text.indexOf(QLatin1String("%>"), a + 2);
    const qsizetype naechster = text.indexOf(QLatin1String("<%"), a + 2);
    if (e < 0 || (naechster >= 0 && naechster < e)) {
      out.append({ZeileVon(text, a), true, QStringLiteral("\"<%\" ohne schließendes \"%>\".")});
      if (e < 0)
        return;
    }
    pos = a + 2;
  }
}

} // namespace

int ZeileVon(const QString &text, qsizetype pos) {
  return int(QStringView(text).left(qMin(pos, text.size())).count(u'\n')) + 1;
}

QList<TVorlagenBefund> PruefeVorlagenText(const QString &text, TVorlagenArt art) {
  QList<TVorlagenBefund> out;
  PruefeBloecke(text, art, out);
  switch (art) {
  case TVorlagenArt::vaTableauText:
    // Caption templates know "%TEXT%", "%BG%" and "%FG%"; the header knows none, so every "%NAME%"
    // in it is a warning. Page and unit templates get no percent pass.
    PruefeProzentPlatzhalter(text, {QStringLiteral("TEXT"), QStringLiteral("BG"), QStringLiteral("FG")}, out);
    break;
  case TVorlagenArt::vaTableauKopf:
    PruefeProzentPlatzhalter(text, {}, out);
    break;
  case TVorlagenArt::vaBericht:
    PruefeBerichtTags(text, out);
    break;
  default:
    break;
  }
  // The sort is stable, so findings on the same line keep the order of the passes, with block
  // findings first.
  std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.Zeile < b.Zeile; });
  return out;
}

// Stops at the first unclosed "{sql}", so that block and every block after it are left out.
QList<TSqlBlock> SqlBloecke(const QString &text) {
  QList<TSqlBlock> out;
  const QString oeffner = QStringLiteral("{sql}"), schliesser = QStringLiteral("{/sql}");
  qsizetype von = 0;
  while (auto b = NextTagBlock(text, oeffner, schliesser, von)) {
    if (!b->complete)
      break;
    const qsizetype inhaltStart = b->start + oeffner.size();
    TSqlBlock s;
    s.Zeile = ZeileVon(text, b->start);
    const qsizetype bar = b->content.indexOf(u'|');
    // Only the first "|" splits; any later bars stay in the row template.
    s.Anweisung = bar < 0 ? b->content : b->content.left(bar);
    s.Zeilenvorlage = bar < 0 ? QString() : b->content.mid(bar + 1);
    out.append(s);
    if (bar >= 0) {
      qsizetype innen = 0;
      while (auto ib = NextTagBlock(s.Zeilenvorlage, QStringLiteral("{innersql}"), QStringLiteral("{/innersql}"), innen)) {
        if (!ib->complete)
          break;
        TSqlBlock n;
        // The row template starts after the opening tag, the statement and the bar, so an offset
        // inside it is shifted by all three before its line in the whole text is counted.
        n.Zeile = ZeileVon(text, inhaltStart + bar + 1 + ib->start);
        n.Anweisung = ib->content;
        n.Verschachtelt = true;
        out.append(n);
        innen = ib->start + ib->block.size();
      }
    }
    von = b->start + b->block.size();
  }
  return out;
}

// Matches "<%" … "%>" with no "%", "<" or ">" between them and keeps the first occurrence of each
// tag, in text order; an unpaired "<%" is simply not matched.
QStringList BerichtTags(const QString &text) {
  static const QRegularExpression re(QStringLiteral("<%[^%<>]*%>"));
  QStringList out;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const QString t = it.next().captured(0);
    if (!out.contains(t))
      out << t;
  }
  return out;
}
