#include "mdltableau.h"

#include <QHash>
#include <QRegularExpression>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "WachtafelContext.h"
#include "mdlhtmlfunktionen.h"
#include "mdlsqltohtml.h"

namespace {

const QString kOpen = QStringLiteral("{tableau}");
const QString kClose = QStringLiteral("{/tableau}");

// A template file of the installation folder; empty when it cannot be read.
QString ReadTemplate(TWachtafelContext &ctx, const char *name) {
  try {
    return LoadTextFile(ctx.InstallDir() + QLatin1String(name));
  } catch (const std::exception &) {
    return {};
  }
}

// The ID as SQL: a bare integer, or a quoted text re-quoted safely; empty when it is neither.
QString IdAsSql(const QString &id) {
  const QString t = id.trimmed();
  static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
  if (number.match(t).hasMatch())
    return t;
  if (t.size() >= 2 && t.startsWith(u'\'') && t.endsWith(u'\'')) {
    QString inner = t.mid(1, t.size() - 2);
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    return u'\'' + SqlQuoteContent(inner) + u'\'';
  }
  return {};
}

qint64 AsInteger(const QVariant &v) {
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? n : 0;
}

// Database text put into a cell is escaped like every database value on a page: markup in a
// call name or caption stays text, and it starts no block of this pass or the later ones (a
// tableau block in a cell would be expanded again, for ever when it names its own tableau).
// Administrators format captions and unit texts with a few plain tags (bold, line break, ...);
// those pass, without attributes.
QString CellValue(const QString &value) { return HtmlEscapeFormatting(value); }

} // namespace

QString MakeTableauCaption(TWachtafelContext &ctx, const QString &text, qint64 bg, qint64 fg) {
  QString out = ReadTemplate(ctx, "tableau_caption.htm");
  out.replace(QStringLiteral("%TEXT%"), text.isEmpty() ? QStringLiteral("&nbsp;") : text);
  out.replace(QStringLiteral("%BG%"), ColorToHtml(bg));
  out.replace(QStringLiteral("%FG%"), ColorToHtml(fg));
  return out;
}

QString MakeTableauEM(TWachtafelContext &ctx, const QString &rufname) {
  try {
    auto q = RenderOpenQuery(ctx.database(),
                       QStringLiteral("SELECT EINSATZMITTEL.*, CAST(ZEITSTEMPEL AS TIME) AS UHRZEIT "
                                      "FROM EINSATZMITTEL WHERE RUFNAME LIKE '%1'")
                           .arg(SqlQuoteContent(rufname)));
    QString out = ReadTemplate(ctx, "tableau_em.htm");
    for (int c = 0; c < q->FieldCount(); ++c) {
      const QString name = q->FieldName(c);
      const QString placeholder = u'%' + name.toUpper() + u'%';
      const bool status = name == QLatin1String("STATUS");
      // Only values the cell shows are turned into text.
      if (!out.contains(placeholder) && !(status && out.contains(QLatin1String("%STATUSFARBE%"))))
        continue;
      const QString raw = q->Eof() ? QString() : VariantAsText(q->Field(c));
      out.replace(placeholder, CellValue(raw));
      if (status)
        out.replace(QStringLiteral("%STATUSFARBE%"), StatusFarbe(ctx, raw));
    }
    return out;
  } catch (const std::exception &) {
    return {};
  }
}

QString MakeTableau(TWachtafelContext &ctx, const QString &id) {
  QString out = QStringLiteral("<table><tr>");
  const QString idSql = IdAsSql(id);
  if (idSql.isEmpty())
    return out + QStringLiteral("</tr></table>");
  try {
    int width = 0, height = 0;
    {
      auto q = RenderOpenQuery(ctx.database(),
                         QStringLiteral("SELECT WIDTH,HEIGHT FROM TABLEAUS WHERE ID LIKE ") + idSql);
      if (!q->Eof()) {
        width = int(AsInteger(q->FieldByName(QStringLiteral("WIDTH"))));
        height = int(AsInteger(q->FieldByName(QStringLiteral("HEIGHT"))));
      }
    }
    // The cells by row and column; the first row of the result wins for a position.
    struct TCell {
      QString rufname, text;
      qint64 bg = 0, fg = 0;
    };
    QHash<QPair<qint64, qint64>, TCell> cells;
    {
      auto q = RenderOpenQuery(ctx.database(),
                         QStringLiteral("SELECT * FROM TABLEAUS_EM WHERE TABLEAUID LIKE ") + idSql);
      for (; !q->Eof(); q->Next()) {
        const QPair<qint64, qint64> key(AsInteger(q->FieldByName(QStringLiteral("ZEILE"))),
                                        AsInteger(q->FieldByName(QStringLiteral("SPALTE"))));
        if (cells.contains(key))
          continue;
        cells.insert(key, {VariantAsText(q->FieldByName(QStringLiteral("RUFNAME"))),
                           CellValue(VariantAsText(q->FieldByName(QStringLiteral("TEXT")))),
                           AsInteger(q->FieldByName(QStringLiteral("FARBE_BG"))),
                           AsInteger(q->FieldByName(QStringLiteral("FARBE_FG")))});
      }
    }
    for (int c = 1; c <= width; ++c) {
      out += ReadTemplate(ctx, "tableau_table_header.htm");
      for (int r = 1; r <= height; ++r) {
        const TCell cell = cells.value(QPair<qint64, qint64>(r, c));
        if (!cell.rufname.isEmpty())
          out += MakeTableauEM(ctx, cell.rufname);
        else
          out += MakeTableauCaption(ctx, cell.text, cell.bg, cell.fg);
      }
      out += QStringLiteral("\n</table>\n</td>\n");
    }
  } catch (const std::exception &) {
    return out; // the grid ends with what was built so far
  }
  return out + QStringLiteral("</tr></table>");
}

QString ExpandTableau(TWachtafelContext &ctx, const QString &input) {
  QString text = input;
  while (const std::optional<TTagBlock> b = NextTagBlock(text, kOpen, kClose)) {
    if (!b->complete)
      break; // no closing tag after the first opening one: no block can be cut out
    // Every copy of the block, in any letter case, gets the one grid.
    text.replace(b->block, MakeTableau(ctx, b->content), Qt::CaseInsensitive);
  }
  return text;
}
