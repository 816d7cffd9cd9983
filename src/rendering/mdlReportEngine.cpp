/*
 * Fills a report template held in the database. Each "<%TAG%>" names a row of PROTOKOLL_TAGS; that
 * row's statement is run for the current deployment, and its row template turns every result row
 * into text. GenerateProtokoll loads the template and checks the deployment. FillTags then
 * replaces the tags one at a time through GetTagValue, which fills the tags in its own statement
 * one level deeper, and FormatFields formats each field by the kind of its column. GenerateReport
 * keeps field values behind per-report markers while SqlToHtml expands the page blocks, and puts
 * them back, quoted or escaped, only where they land.
 */
#include "mdlReportEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlRecord>
#include <QStringEncoder>
#include <optional>

#include "BravikSys.Datenverarbeitung.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Firedac.h"
#include "BravikSys.Format.h"
#include "BravikSys.TextLines.h"
#include "WachtafelContext.h"
#include "mdlsqltohtml.h"

namespace {

const QString kOpen = QStringLiteral("<%");
const QString kClose = QStringLiteral("%>");
// Markers of protected values: private-use characters, which no template or value needs.
constexpr char16_t kMarkOpen = u'\uE000';
constexpr char16_t kMarkClose = u'\uE001';

QString AsIs(const QString &value) { return value; }
// Field values that bring in field tags again must not let a row template grow without end.
constexpr qsizetype kMaxFilledLength = 16 * 1024 * 1024;
constexpr int kMaxFieldLength = 100000;

class TQueryRows : public TReportRows {
public:
  explicit TQueryRows(std::unique_ptr<TOPXQuery> q) : oQuery(std::move(q)) {}
  bool Eof() const override { return oQuery->Eof(); }
  void Next() override { oQuery->Next(); }
  QVariant Value(const QString &field) const override { return oQuery->FieldByName(field); }
  // The MySQL type ID is checked first, so DECIMAL columns stay text and TINYINT(1) reads as a
  // boolean; only then is the Qt type of the field used. Qt types not listed, such as LongLong or
  // QString, give rvkOther.
  TReportValueKind Kind(const QString &field) const override {
    const QSqlRecord rec = oQuery->Query().record();
    const int index = rec.indexOf(field); // names regardless of case, as FieldByName finds them
    if (index < 0)
      return TReportValueKind::rvkOther;
    const QSqlField f = rec.field(index);
    const int native = f.typeID(); // MySQL column type
    if (native == 0 || native == 246) // DECIMAL, NEWDECIMAL: shown as text
      return TReportValueKind::rvkOther;
    if (native == 1 && f.length() == 1) // TINYINT(1) is the boolean of the database
      return TReportValueKind::rvkBoolean;
    switch (f.metaType().id()) {
    case QMetaType::Bool:
      return TReportValueKind::rvkBoolean;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Double:
    case QMetaType::Float:
      return TReportValueKind::rvkNumber;
    case QMetaType::QDateTime: case QMetaType::QDate: case QMetaType::QTime:
      return TReportValueKind::rvkDateTime;
    default:
      return TReportValueKind::rvkOther;
    }
  }

private:
  std::unique_ptr<TOPXQuery> oQuery;
};

class TDatabaseSource : public TReportSource {
public:
  explicit TDatabaseSource(QSqlDatabase db) : oDb(std::move(db)) {}
  std::unique_ptr<TReportRows> Open(const QString &sql) override {
    return std::make_unique<TQueryRows>(RenderOpenQuery(oDb, sql));
  }

private:
  QSqlDatabase oDb;
};

// The first tag of a text: the first "<%", when it stands before the first "%>".
struct TTagAt {
  qsizetype open;  // position of "<%"
  qsizetype close; // position of "%>"
  QString tag;     // "<%" ... "%>"
};

// Looks only at the first "<%" and the first "%>" of the whole text: a stray "%>" before the first
// "<%", as in "5%> <%A%>", gives no tag, so filling stops there.
std::optional<TTagAt> FirstTag(const QString &text) {
  const qsizetype open = text.indexOf(kOpen);
  const qsizetype close = text.indexOf(kClose);
  if (open < 0 || close < 0 || open >= close)
    return std::nullopt;
  return TTagAt{open, close, text.mid(open, close + kClose.size() - open)};
}

} // namespace

TReportEngine::TReportEngine(QObject *AOwner, QSqlDatabase db)
    : DBConnection(std::move(db)), Owner(AOwner), oOwnSource(std::make_unique<TDatabaseSource>(DBConnection)),
      oSource(oOwnSource.get()) {}

TReportEngine::TReportEngine(TReportSource *source) : oSource(source) {}

TReportSource &TReportEngine::Source() { return *oSource; }

// Throws when the current deployment number has no row in EINSAETZE, so no report is filled for a
// missing deployment.
void TReportEngine::CheckEinsatz() {
  auto q = Source().Open(QStringLiteral("SELECT EINSATZNUMMER FROM EINSAETZE WHERE EINSATZNUMMER='%1';")
                             .arg(iEinsatzNummer));
  if (q->Eof())
    throw EOPXNotFound(QStringLiteral("Einsatz \"%1\" konnte nicht gefunden werden.").arg(iEinsatzNummer));
}

// Loads the template by name, with the name quoted as string content, then checks the deployment
// and fills the tags from level 1.
QString TReportEngine::GenerateProtokoll(const QString &Name, int EinsatzNummer) {
  iEinsatzNummer = EinsatzNummer;
  QString report;
  {
    auto q = Source().Open(QStringLiteral("SELECT PROTOKOLL FROM PROTOKOLLE WHERE NAME='%1';")
                               .arg(SqlQuoteContent(Name)));
    if (q->Eof())
      throw EOPXNotFound(QStringLiteral("Report \"%1\" konnte nicht gefunden werden.").arg(Name));
    report = VariantAsText(q->Value(QStringLiteral("PROTOKOLL")));
  }
  CheckEinsatz();
  return ReplaceTags(report, 1);
}

QString TReportEngine::ReplaceTagsStd(const QString &sReport, int EinsatzNummer) {
  iEinsatzNummer = EinsatzNummer;
  CheckEinsatz();
  return ReplaceTags(sReport, 1);
}

QString TReportEngine::ReplaceTags(const QString &input, int level) { return FillTags(input, level, false); }

QString TReportEngine::FillTags(const QString &input, int level, bool statement) {
  QString text = input;
  text.replace(QStringLiteral("<%EINSATZNUMMER%>"), QString::number(iEinsatzNummer), Qt::CaseInsensitive);
  // A tag that comes back after it was filled (its value holds it again) is looked up one level
  // deeper each time, so such data ends at the recursion limit instead of looping.
  QHash<QString, int> filled;
  while (const std::optional<TTagAt> next = FirstTag(text)) {
    const QString &tag = next->tag;
    const int again = filled.value(tag, 0);
    // Traced from level 1: the first fill of a tag looks it up at level 2, and each return of the
    // same tag raises the level by one, so its fifth appearance reaches level 6 and GetTagValue
    // throws.
    const QString value = GetTagValue(tag, level + 1 + again);
    filled[tag] = again + 1;
    // In a statement a value is string content: a quote in it can neither break nor widen it.
    text.replace(tag, statement ? SqlQuoteContent(Unprotected(value, AsIs)) : value);
    if (text.size() > kMaxFilledLength)
      throw EOPXError(QStringLiteral("Maximale Rekursionstiefe überschritten!"));
  }
  return text;
}

// One result row gives its formatted text alone, several rows each end with CRLF, and no row gives
// a fixed note instead of an error.
QString TReportEngine::GetTagValue(const QString &tag, int level) {
  if (level > 5)
    throw EOPXError(QStringLiteral("Maximale Rekursionstiefe überschritten!"));
  QString table, felder;
  {
    auto q = Source().Open(QStringLiteral("SELECT * FROM PROTOKOLL_TAGS WHERE TAG='%1';").arg(SqlQuoteContent(tag)));
    if (q->Eof())
      throw EOPXNotFound(QStringLiteral("Tag \"%1\" nicht gefunden").arg(tag));
    table = VariantAsText(q->Value(QStringLiteral("TABLE")));
    felder = VariantAsText(q->Value(QStringLiteral("FELDER")));
  }
  QString statement;
  // A TABLE value containing SELECT in any case is a statement. Its own tags are filled as quoted
  // string content from this level, so each nested tag is looked up one level deeper. Any other
  // value reads the deployment's EINSAETZE row.
  if (table.toUpper().contains(QLatin1String("SELECT")))
    statement = FillTags(table, level, true);
  else
    statement = QStringLiteral("SELECT * FROM EINSAETZE WHERE EINSATZNUMMER=") + QString::number(iEinsatzNummer);

  auto rows = Source().Open(statement);
  if (rows->Eof())
    return QStringLiteral("--keine Daten vorhanden--");
  QString first = FormatFields(felder, *rows);
  rows->Next();
  if (rows->Eof())
    return first;
  QString out = first + QLatin1String("\r\n");
  for (; !rows->Eof(); rows->Next()) {
    out += FormatFields(felder, *rows) + QLatin1String("\r\n");
    if (out.size() > kMaxFilledLength)
      throw EOPXError(QStringLiteral("Maximale Rekursionstiefe überschritten!"));
  }
  return out;
}

QString TReportEngine::FormatFields(const QString &rowTemplate, const TReportRows &row) {
  QString text = rowTemplate;
  QSet<QString> done;
  while (const std::optional<TTagAt> next = FirstTag(text)) {
    const auto &[open, close, tag] = *next;
    // A field tag that a value brought back in stays as it is, and so does everything after it.
    if (done.contains(tag))
      break;
    done.insert(tag);
    const QString inner = close > open + kOpen.size() ? text.mid(open + 2, close - open - 2) : QString();

    QString field = inner;
    QStringList options;
    const qsizetype bar = inner.indexOf(u'|');
    if (bar >= 0) {
      field = inner.left(bar);
      options = SplitText(inner.mid(bar + 1), u'|');
    }

    int length = 0;
    QString defText, yesText = QStringLiteral("Ja"), noText = QStringLiteral("Nein");
    QString numberFormat = QStringLiteral("0,0"), dateFormat = QStringLiteral("DD.MM.YYYY HH:NN:SS");
    bool asBool = false;
    static const char *keys[] = {"LENGTH=", "DEFAULT=", "TRUE=", "FALSE=", "FORMAT=", "FORMATDATE=", "BOOL"};
    // Options are read from last to first, and each is checked against the keys in order. The
    // first key found, in any case and anywhere in the option, is cut out to leave the value, so
    // "Length=10" gives 10. Each option a key matches is removed, and going backwards keeps the
    // remaining indexes valid.
    for (qsizetype i = options.size() - 1; i >= 0; --i) {
      const QString upper = options[i].toUpper();
      for (int k = 0; k < 7; ++k) {
        const QString key = QString::fromLatin1(keys[k]);
        const qsizetype at = upper.indexOf(key);
        if (at < 0)
          continue;
        const QString value = options[i].left(at) + options[i].mid(at + key.size());
        switch (k) {
        case 0: {
          bool ok = false;
          length = value.trimmed().toInt(&ok);
          if (!ok)
            throw EOPXError(QStringLiteral("'%1' ist kein gültiger ganzzahliger Wert").arg(value));
          // A typing error such as LENGTH=5000000 must not pad a report to gigabytes.
          if (length > kMaxFieldLength)
            throw EOPXError(QStringLiteral("Feldlänge %1 ist zu groß (höchstens %2)").arg(length).arg(kMaxFieldLength));
          break;
        }
        case 1: defText = value; break;
        case 2: yesText = value; break;
        case 3: noText = value; break;
        case 4: numberFormat = value; break;
        case 5: dateFormat = value; break;
        default: asBool = true; break;
        }
        options.removeAt(i);
        break;
      }
    }
    // Plain options that are left over: one is the text for a null value; two are the yes and no
    // texts and switch on boolean output; any more are ignored. For example,
    // "<%AKTIV|aktiv|inaktiv%>" prints "aktiv" for a positive number.
    if (options.size() == 1) {
      defText = options[0];
    } else if (options.size() == 2) {
      yesText = options[0];
      noText = options[1];
      asBool = true;
    }

    const QVariant value = row.Value(field);
    QString out;
    // A null value always counts as other, so it shows the default text, fitted to LENGTH,
    // whatever the column type.
    const TReportValueKind kind = value.isNull() ? TReportValueKind::rvkOther : row.Kind(field);
    switch (kind) {
    case TReportValueKind::rvkNumber:
      out = asBool ? (VariantAsFloat(value, field) > 0 ? yesText : noText) : FormatFloat(numberFormat, VariantAsFloat(value, field));
      break;
    case TReportValueKind::rvkDateTime:
      out = FormatDateTime(dateFormat, VariantAsDateTime(value));
      break;
    case TReportValueKind::rvkBoolean:
      out = VariantAsFloat(value, field) > 0 ? yesText : noText;
      break;
    case TReportValueKind::rvkOther:
      out = value.isNull() ? defText : VariantAsText(value);
      if (length > 0)
        out = out.left(length).leftJustified(length, u' ');
      break;
    }
    // Inside GenerateReport the value goes in as a marker, so a "<%" in database text is never
    // taken as a field tag by this loop.
    text.replace(tag, oProtected ? Protect(out) : out);
    // Unlike FillTags, this stops quietly and leaves the remaining field tags unfilled.
    if (text.size() > kMaxFilledLength)
      break;
  }
  return text;
}

void TReportEngine::SaveProtokoll(const QString &Name, const QString &Dateiname, int EinsatzNummer) {
  const QFileInfo info(Dateiname);
  if (!QDir().mkpath(info.absolutePath()))
    throw EOPXError(QStringLiteral("Verzeichnis konnte nicht erstellt werden."));
  QFile f(Dateiname);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EOPXError(QStringLiteral("Datei %1 konnte nicht geschrieben werden: %2").arg(Dateiname, f.errorString()));
  const QString report = GenerateProtokoll(Name, EinsatzNummer) + QLatin1String("\r\n");
  QStringEncoder cp1252("windows-1252");
  // Written as Windows-1252 where the encoder exists, otherwise as Latin-1. No markers are set on
  // this path, so field values are written as they are.
  f.write(cp1252.isValid() ? QByteArray(cp1252.encode(report)) : report.toLatin1());
}

// Marker characters are removed so a stored value cannot hold a marker of its own. The marker
// carries the report's key and the value's index: with key "9f3c", the first value becomes U+E000
// "9f3c0" U+E001.
QString TReportEngine::Protect(const QString &value) {
  QString v = value;
  v.remove(QChar(kMarkOpen)).remove(QChar(kMarkClose));
  oProtected->values << v;
  return QChar(kMarkOpen) + oProtected->key + QString::number(oProtected->values.size() - 1) + QChar(kMarkClose);
}

// Replaces each marker that has this report's key with `as` applied to its value; a marker whose
// index lies beyond the stored values is dropped. Text without protection or without markers comes
// back unchanged.
QString TReportEngine::Unprotected(const QString &text, const std::function<QString(const QString &)> &as) const {
  if (!oProtected || !text.contains(QChar(kMarkOpen)))
    return text;
  const QRegularExpression marker(QChar(kMarkOpen) + oProtected->key + QStringLiteral("(\\d+)") + QChar(kMarkClose));
  QString out;
  qsizetype pos = 0;
  for (QRegularExpressionMatchIterator it = marker.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    const qsizetype index = m.captured(1).toLongLong();
    if (index >= 0 && index < oProtected->values.size())
      out += as(oProtected->values[index]);
  }
  out += QStringView(text).mid(pos);
  return out;
}

QString TReportEngine::GenerateReport(TWachtafelContext &ctx, const QString &Name, int EinsatzNummer,
                                      const QString &Typ) {
  // The key is new for every report, so database text cannot forge a marker.
  oProtected = TProtectedValues{QString::number(QRandomGenerator::system()->generate64(), 16), {}};
  // Clears the markers on every exit, also when filling throws, so later calls fill without
  // protection.
  const auto done = qScopeGuard([this] { oProtected.reset(); });
  const QString filled = JoinLinesCrLf(GenerateProtokoll(Name, EinsatzNummer));

  TExpansionHooks hooks;
  // Values that reach a statement of the page blocks are quoted as SQL string content; values used
  // as operands come back unchanged.
  hooks.statement = [this](const QString &sql) { return Unprotected(sql, SqlQuoteContent); };
  hooks.operand = [this](const QString &operand) { return Unprotected(operand, AsIs); };
  const QString expanded = SqlToHtml(ctx, filled, ctx.database(), hooks);

  const bool html = Typ == QLatin1String("HTML");
  // Every value still behind a marker gets CRLF line ends and is HTML-escaped when the type is
  // HTML; for example, "a\nb\rc" becomes "a\r\nb\r\nc".
  return Unprotected(expanded, [html](const QString &value) {
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n').replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return html ? v.toHtmlEscaped() : v;
  });
}
