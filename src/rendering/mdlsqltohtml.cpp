/*
 * Expands "{sql}" blocks against the database and supplies the escaping, quoting and colour
 * helpers that the page passes share. ExpandSqlBlocks cuts each block into statement and row
 * template, refuses text that is not a SELECT, runs the statement through RenderOpenQuery (which
 * reports it to the observer), and fills one template copy per row. Row templates are split into
 * segments, so a value lands SQL-quoted inside a nested statement and as given elsewhere. Nested
 * "{innersql}" blocks are renamed and expanded by a recursive call that shares the hooks and the
 * per-expansion status colour cache.
 */
#include "mdlsqltohtml.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <optional>

#include "BravikSys.Clock.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "BravikSys.Format.h"
#include "BravikSys.IniFile.h"
#include "BravikSys.TextLines.h"
#include "MonitorSettings.h"
#include "WachtafelContext.h"
#include "mdlhtmlfunktionen.h"

namespace {

const QString kSql = QStringLiteral("{sql}");
const QString kSqlEnd = QStringLiteral("{/sql}");
const QString kInner = QStringLiteral("{innersql}");
const QString kInnerEnd = QStringLiteral("{/innersql}");

// Removes the tags (any case) until none is left, so that "{s{sql}ql}" cannot build a new tag.
void RemoveTags(QString &text, std::initializer_list<const char *> tags) {
  // Repeats full passes until one removes nothing: "{s{sql}ql}" loses the inner tag in the first
  // pass, the rebuilt "{sql}" in the second, and the third pass finds none.
  for (bool again = true; again;) {
    again = false;
    for (const char *t : tags) {
      const QString tag = QString::fromLatin1(t);
      if (text.contains(tag, Qt::CaseInsensitive)) {
        text.remove(tag, Qt::CaseInsensitive);
        again = true;
      }
    }
  }
}

// A piece of a row template; the statement parts of nested blocks get their values as SQL
// string content.
struct TSegment {
  QString text;
  // True for the nested statement, the text from after "{innersql}" up to the first "|" or
  // "{/innersql}".
  bool statement;
};

// Example: "A{innersql}SELECT %X%|B{/innersql}C" gives "A{innersql}", the statement "SELECT %X%"
// and "|B{/innersql}C"; a template without "{innersql}" stays one non-statement segment.
std::vector<TSegment> SplitRowTemplate(const QString &rowTemplate) {
  std::vector<TSegment> parts;
  qsizetype pos = 0;
  while (pos < rowTemplate.size()) {
    const qsizetype open = rowTemplate.indexOf(kInner, pos);
    if (open < 0)
      break;
    const qsizetype stmtStart = open + kInner.size();
    qsizetype close = rowTemplate.indexOf(kInnerEnd, stmtStart);
    // Without a closing tag the statement runs to the end of the template, unless a bar comes
    // first.
    if (close < 0)
      close = rowTemplate.size();
    qsizetype bar = rowTemplate.indexOf(u'|', stmtStart);
    // A bar after the closing tag belongs to later text and does not end this statement.
    const qsizetype stmtEnd = (bar >= 0 && bar < close) ? bar : close;
    parts.push_back({rowTemplate.mid(pos, stmtStart - pos), false});
    parts.push_back({rowTemplate.mid(stmtStart, stmtEnd - stmtStart), true});
    pos = stmtEnd;
  }
  parts.push_back({rowTemplate.mid(pos), false});
  return parts;
}

void ReplaceInSegments(std::vector<TSegment> &parts, const QString &placeholder, const QString &value) {
  // Quoted once per call; statement segments get the quoted form, and the others get the value
  // exactly as passed.
  const QString quoted = SqlQuoteContent(value);
  for (TSegment &s : parts)
    s.text.replace(placeholder, s.statement ? quoted : value);
}

bool SegmentsContain(const std::vector<TSegment> &parts, const QString &what) {
  for (const TSegment &s : parts)
    if (s.text.contains(what))
      return true;
  return false;
}

QString JoinSegments(const std::vector<TSegment> &parts) {
  QString out;
  for (const TSegment &s : parts)
    out += s.text;
  return out;
}

// A function-local static that holds the one observer for the whole process; an empty function
// means there is none.
std::function<void(const QString &)> &Observer() {
  static std::function<void(const QString &)> observer;
  return observer;
}

// Value of the option "STATUS" + status + "FARBE" ("0" when there is none); nothing when the
// lookup failed.
std::optional<QString> StatusOption(TWachtafelContext &ctx, const QString &status) {
  try {
    auto q = RenderOpenQuery(ctx.database(), QStringLiteral("SELECT WERT FROM OPTIONEN WHERE NAME LIKE '%1'")
                                           .arg(SqlQuoteContent(QStringLiteral("STATUS") + status +
                                                                QStringLiteral("FARBE"))));
    // No row gives "0", which ColourOfOption turns into "#000000"; any exception from the query
    // gives no value.
    return q->Eof() ? QStringLiteral("0") : VariantAsText(q->FieldByName(QStringLiteral("WERT")));
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// Example: "255" is 0x0000FF in blue-green-red order, so ColorToHtml gives "#ff0000"; text that
// does not parse as an integer gives white.
QString ColourOfOption(const QString &wert) {
  int colour = 0;
  if (!TIniFile::ParseInteger(wert, colour))
    return QStringLiteral("#FFFFFF");
  return ColorToHtml(colour);
}

// Status colours already looked up during one expansion, nested blocks included: the few
// statuses of a station repeat on almost every row.
using TStatusColours = QHash<QString, QString>;

// StatusFarbe, asking the database once per status and expansion. A failed lookup is not kept,
// so the next row asks again.
QString CachedStatusFarbe(TWachtafelContext &ctx, const QString &status, TStatusColours &known) {
  const auto it = known.constFind(status);
  if (it != known.constEnd())
    return *it;
  const std::optional<QString> wert = StatusOption(ctx, status);
  const QString colour = ColourOfOption(wert.value_or(QStringLiteral("0")));
  // A missing option is kept as well, because its value is "0"; only a failed query stays out of
  // the cache.
  if (wert)
    known.insert(status, colour);
  return colour;
}

} // namespace

const TClock &ClockOf(const TClock *clock) { return clock ? *clock : TClock::System(); }

std::unique_ptr<TOPXQuery> RenderOpenQuery(QSqlDatabase db, const QString &sql) {
  // The observer is called before the query opens, and only when one is set.
  if (Observer())
    Observer()(sql);
  return OpenQuery(std::move(db), sql);
}

void SetRenderQueryObserver(std::function<void(const QString &)> observer) { Observer() = std::move(observer); }

QString SqlQuoteContent(const QString &value) {
  QString out = value;
  // Example: O'Brien\x becomes O''Brien\\x, ready to sit between single quotes.
  out.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("''"));
  return out;
}

QString EinsatzNummerText(const QString &einsatznummer) {
  bool ok = false;
  // Example: " 0042 " gives "42"; empty or non-numeric text gives "-1".
  const qlonglong n = einsatznummer.trimmed().toLongLong(&ok);
  return ok ? QString::number(n) : QStringLiteral("-1");
}

QString HtmlEscape(const QString &value) {
  QString out = value;
  out.replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
  // One removal over all block tags: removing one kind must not leave another built from pieces.
  if (out.contains(QLatin1String("sql}"), Qt::CaseInsensitive) || out.contains(QLatin1String("extern}"), Qt::CaseInsensitive) ||
      out.contains(QLatin1String("tableau}"), Qt::CaseInsensitive))
    RemoveTags(out, {"{innersql}", "{sql}", "{/innersql}", "{/sql}", "{extern}", "{/extern}", "{tableau}", "{/tableau}"});
  return out;
}

QString HtmlEscapeFormatting(const QString &value) {
  static const QRegularExpression allowed(
      QStringLiteral("&lt;(/?)(b|i|u|small|sup|sub)&gt;|&lt;br\\s*/?&gt;"), QRegularExpression::CaseInsensitiveOption);
  const QString escaped = HtmlEscape(value);
  QString out;
  out.reserve(escaped.size());
  QHash<QString, int> open; // tag -> number left open
  QStringList order;        // tags in the order they were opened, for closing
  qsizetype pos = 0;
  // Each match is one allowed tag in escaped form; the text between matches is copied unchanged.
  for (QRegularExpressionMatchIterator it = allowed.globalMatch(escaped); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(escaped).mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    // The second group is empty only for the line-break alternative.
    const QString name = m.captured(2).toLower();
    if (name.isEmpty()) {
      out += QStringLiteral("<br>");
    } else if (m.captured(1).isEmpty()) {
      out += u'<' + name + u'>';
      ++open[name];
      order << name;
    } else if (open.value(name) > 0) {
      out += QStringLiteral("</") + name + u'>';
      --open[name];
      order.removeAt(order.lastIndexOf(name));
    } else {
      out += m.captured(0); // a closing tag without its opening one stays text
    }
  }
  out += QStringView(escaped).mid(pos);
  // Tags still open are closed in reverse opening order, so "<b><u>x" ends as "<b><u>x</u></b>".
  for (qsizetype i = order.size() - 1; i >= 0; --i)
    out += QStringLiteral("</") + order[i] + u'>';
  return out;
}

QString ColorToHtml(qint64 colour) {
  // The usual Windows defaults of the system colours, by index, as 0xRRGGBB.
  static const quint32 sys[] = {
      0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
      0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
      0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
      0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
  quint32 rgb;
  // Negative numbers use only their lowest byte as the table index, so index 15 picks the
  // sixteenth entry; an index beyond the table gives black.
  if (colour < 0) {
    const quint32 index = quint32(colour) & 0xFF;
    rgb = index < std::size(sys) ? sys[index] : 0;
  } else {
    const quint32 bgr = quint32(colour) & 0xFFFFFF;
    // Swaps the red and blue bytes: 0x0000FF, red in blue-green-red order, becomes 0xFF0000.
    rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
  }
  // Six lower-case hex digits, zero-padded: 0x00FF00 gives "#00ff00".
  return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

QString StatusFarbe(TWachtafelContext &ctx, const QString &status) {
  // Uncached, so each call makes one query; a failed query gives "#000000", the same as a missing
  // option.
  return ColourOfOption(StatusOption(ctx, status).value_or(QStringLiteral("0")));
}

QString ServerLinkBanner(const QDateTime &now) {
  return QStringLiteral("<h1>Fehler:</h1><p>Es besteht keine Verbindung zum OPX-Server (") +
         ShortDateText(now.date()) + u' ' + LongTimeText(now.time()) + QStringLiteral(").</p>");
}

namespace {

QString ExpandSqlBlocks(TWachtafelContext &ctx, const QString &input, QSqlDatabase db, const TClock *clock,
                        TStatusColours &statusColours, const TExpansionHooks &hooks) {
  // Without a link and without an open database, the whole input is replaced by the banner alone.
  const bool link = ctx.LinkConnected();
  if (!link && !ctx.database().isOpen()) {
    ctx.Log(logFehler, QStringLiteral("Keine Verbindung zur Datenbank."));
    return ServerLinkBanner(ClockOf(clock).Now());
  }

  QString text = input;
  // Replaced across the whole text before blocks are cut out, so statements and row templates can
  // use the number.
  text.replace(QStringLiteral("@EINSATZNUMMER@"), EinsatzNummerText(ctx.einsatznummer));

  // A database that will not open throws out of this function, nested calls included, instead of
  // being logged.
  if (!db.isOpen() && !db.open())
    throw EOPXDatabaseError(db.lastError().text());

  // Settings read once per call.
  const QString stripe = QStringLiteral(" background: ") + ctx.ini().String(TSetting::MonitorStripped);
  const QString colourAusgerueckt = ctx.ini().String(TSetting::EinsatzmittelAusgerueckt);
  const QString colourWache = ctx.ini().String(TSetting::EinsatzmittelWache);

  while (text.contains(kSqlEnd)) {
    const std::optional<TTagBlock> found = NextTagBlock(text, kSql, kSqlEnd);
    if (!found)
      break;
    const QString &block = found->block, &content = found->content;
    // The first bar ends the statement, so a statement cannot contain one; later bars stay in the
    // row template.
    const qsizetype bar = content.indexOf(u'|');
    const QString statement = bar < 0 ? content : content.left(bar);
    const QString rowTemplate = bar < 0 ? QString() : content.mid(bar + 1);

    QString output;
    try {
      const QString sql = JoinLinesCrLf(statement);
      const QString lower = sql.toLower();
      // A statement that names a writing command is refused without showing it.
      if (lower.contains(QLatin1String("delete ")) || lower.contains(QLatin1String("update ")) ||
          lower.contains(QLatin1String("insert ")))
        return QStringLiteral("SQL-Abfrage nicht akzeptiert: ");
      // Any other statement that does not start with "select" after lower-casing is refused, with
      // its lower-cased text shown.
      if (!lower.startsWith(QLatin1String("select")))
        return QStringLiteral("SQL-Abfrage nicht akzeptiert: ") + lower;

      // The hook sees the statement only after the checks above, so the checks apply to the
      // template text.
      auto q = RenderOpenQuery(db, hooks.statement ? hooks.statement(sql) : sql);
      const int columns = q->FieldCount();
      QStringList names, placeholders;
      for (int c = 0; c < columns; ++c) {
        names << q->FieldName(c);
        // Column "Rufname" becomes the placeholder "%RUFNAME%"; matching in the template is
        // case-sensitive.
        placeholders << u'%' + names[c].toUpper() + u'%';
      }
      int row = 0;
      const std::vector<TSegment> templateParts = SplitRowTemplate(rowTemplate);
      for (; !q->Eof(); q->Next()) {
        ++row;
        if (rowTemplate.isEmpty()) {
          for (int c = 0; c < columns; ++c)
            output += HtmlEscape(VariantAsText(q->Field(c))) + u' ';
          continue;
        }
        // Each row starts from a fresh copy of the split template.
        std::vector<TSegment> parts = templateParts;
        for (int c = 0; c < columns; ++c) {
          // Values are only turned into text where the row shows them; the colour lookups cost
          // a query each and are only made for rows that show the colour.
          const bool shown = SegmentsContain(parts, placeholders[c]);
          // Column names are compared exactly, so only a column named "STATUS" fills
          // "%STATUSFARBE%" and only "STATUS1" fills "%AUSRSTATUS%".
          const bool farbe = names[c] == QLatin1String("STATUS") && SegmentsContain(parts, QStringLiteral("%STATUSFARBE%"));
          const bool ausr = names[c] == QLatin1String("STATUS1") && SegmentsContain(parts, QStringLiteral("%AUSRSTATUS%"));
          if (!shown && !farbe && !ausr)
            continue;
          const QString value = VariantAsText(q->Field(c));
          if (shown)
            ReplaceInSegments(parts, placeholders[c], HtmlEscape(value));
          if (farbe)
            ReplaceInSegments(parts, QStringLiteral("%STATUSFARBE%"), CachedStatusFarbe(ctx, value, statusColours));
          // An empty "STATUS1" value gives colourWache, and any other value gives
          // colourAusgerueckt.
          if (ausr)
            ReplaceInSegments(parts, QStringLiteral("%AUSRSTATUS%"), value.isEmpty() ? colourWache : colourAusgerueckt);
        }
        QString line = JoinSegments(parts);
        if (line.contains(kInner)) {
          // The nested tags are renamed so the recursive call finds them as ordinary blocks; that
          // call shares the colour cache and the hooks.
          line.replace(kInner, kSql).replace(kInnerEnd, kSqlEnd);
          line = ExpandSqlBlocks(ctx, line, db, clock, statusColours, hooks);
        }
        // Odd rows (1, 3, 5, ...) get the stripe style; an inner expansion has already replaced
        // its own "{STRIPPED}" tags.
        line.replace(QStringLiteral("{STRIPPED}"), row % 2 == 1 ? stripe : QString());
        output += u'\r' + line;
      }
    } catch (const std::exception &e) {
      // After a failed query, the rows gathered before the failure still replace the block.
      ctx.Log(logCritical, QStringLiteral("SQL-Error: ") + ErrorMessage(e));
    }

    const QString before = text;
    // Replaces every identical copy of the block, so repeated identical blocks run their statement
    // once.
    text.replace(block, output);
    if (text == before)
      break; // no block could be cut out (a closing tag before every opening one)
  }

  // Conditions are evaluated after all blocks, so they can test query results.
  text = EvaluateIf(text, hooks.operand);
  if (!link)
    text = ServerLinkBanner(ClockOf(clock).Now()) + text;
  return text;
}

} // namespace

QString SqlToHtml(TWachtafelContext &ctx, const QString &input, QSqlDatabase db, const TClock *clock) {
  return SqlToHtml(ctx, input, std::move(db), TExpansionHooks{}, clock);
}

QString SqlToHtml(TWachtafelContext &ctx, const QString &input, QSqlDatabase db, const TExpansionHooks &hooks,
                  const TClock *clock) {
  // A fresh colour cache for each top-level call, so a changed status colour shows on the next
  // expansion.
  TStatusColours statusColours;
  return ExpandSqlBlocks(ctx, input, std::move(db), clock, statusColours, hooks);
}
