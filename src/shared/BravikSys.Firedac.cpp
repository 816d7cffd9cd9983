/*
 * Wraps QSqlQuery in a read-only query object and turns field values into text, numbers, dates and
 * flags. OpenQuery is the only place that fills in a query's row count: it rejects statements
 * whose first word is not a reading one, runs the SQL, hands connection-lost errors to the handler
 * stored by SetConnectionLostHandler, and leaves the result on its first row. The field readers go
 * through FieldByName, so an unknown name raises, while a null value or a read past the last row
 * falls back to the caller's default. Text for numbers and dates comes from the pattern formatter.
 */
#include "BravikSys.Firedac.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <cstdarg>

#include "BravikSys.Exceptions.h"
#include "BravikSys.Format.h"

namespace {
// The handler lives in a function-local static so it exists before first use; an empty function
// means none is installed and OpenQuery skips the call.
std::function<void(QSqlDatabase)> &LostHandler() {
  static std::function<void(QSqlDatabase)> handler;
  return handler;
}

// Position after leading blanks, brackets and ordinary comments. Executable comments
// ("/*!...*/") are not skipped: they are statements of their own and count as unknown.
int SkipToFirstWord(const QString &sql) {
  int i = 0;
  const int n = sql.size();
  while (i < n) {
    const QChar c = sql.at(i);
    if (c.isSpace() || c == QLatin1Char('(')) {
      ++i;
    } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*') &&
               !(i + 2 < n && sql.at(i + 2) == QLatin1Char('!'))) {
      const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
      if (end < 0)
        return n;
      i = end + 2;
    } else if (c == QLatin1Char('#') ||
               (c == QLatin1Char('-') && i + 2 < n && sql.at(i + 1) == QLatin1Char('-') &&
                sql.at(i + 2).isSpace())) {
      // A '#', or '--' followed by white space, runs to the end of the line; '--' directly
      // followed by another character stops the skip, and the statement then has no first word.
      const int end = sql.indexOf(QLatin1Char('\n'), i);
      if (end < 0)
        return n;
      i = end + 1;
    } else {
      break;
    }
  }
  return i;
}

QString FirstWord(const QString &sql) {
  // The word is the run of letters and underscores after the skipped prefix, upper-cased:
  // "select*" gives SELECT, while "SELECTX" stays SELECTX and matches no reading keyword.
  int i = SkipToFirstWord(sql);
  const int start = i;
  while (i < sql.size() && (sql.at(i).isLetter() || sql.at(i) == QLatin1Char('_')))
    ++i;
  return sql.mid(start, i - start).toUpper();
}
} // namespace

QString DriverMessage(const QSqlError &e) {
  const QString db = e.databaseText().trimmed();
  if (!db.isEmpty())
    return db;
  const QString all = e.text().trimmed();
  return all.isEmpty() ? QStringLiteral("Unbekannter Datenbankfehler") : all;
}

TOPXQuery::TOPXQuery(QSqlDatabase db) : oQuery(db) {}

void TOPXQuery::Next() {
  if (bEof)
    return;
  // Once at the end the flag stays set, so repeated calls do not move the underlying query.
  bEof = !oQuery.next();
}

void TOPXQuery::First() { bEof = !oQuery.first(); }

int TOPXQuery::FieldCount() const { return oQuery.record().count(); }

QString TOPXQuery::FieldName(int index) const { return oQuery.record().fieldName(index); }

QVariant TOPXQuery::Field(int index) const {
  // The index is checked before the end flag, so a bad index raises even on an empty result; a
  // valid index past the last row reads as null.
  if (index < 0 || index >= FieldCount())
    throw EOPXDatabaseError(QStringLiteral("Feldindex %1 außerhalb des gültigen Bereichs").arg(index));
  if (bEof)
    return QVariant();
  return oQuery.value(index);
}

QVariant TOPXQuery::FieldByName(const QString &name) const {
  // The lookup uses the result's field list, not the current row, so a wrong name also raises on
  // an empty result.
  const int index = oQuery.record().indexOf(name);
  if (index < 0)
    throw EOPXDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
  if (bEof)
    return QVariant();
  return oQuery.value(index);
}

int TOPXQuery::RecordCount() const { return iRecordCount; }

bool IsReadingStatement(const QString &sql) {
  static const QStringList reading = {QStringLiteral("SELECT"), QStringLiteral("WITH"),
                                      QStringLiteral("SHOW"), QStringLiteral("DESCRIBE"),
                                      QStringLiteral("DESC"), QStringLiteral("EXPLAIN")};
  return reading.contains(FirstWord(sql));
}

void SetConnectionLostHandler(std::function<void(QSqlDatabase)> handler) {
  LostHandler() = std::move(handler);
}

bool IsConnectionLostError(const QString &nativeErrorCode) {
  // 2006 server has gone away, 2013 lost connection during query, 2055 lost connection
  // (extended), 2026 TLS error on an open connection (how a dropped encrypted session shows),
  // 1053 server shutdown in progress, 1927 connection killed, 4031 closed for inactivity.
  static const QStringList codes = {QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2026"),
                                    QStringLiteral("2055"), QStringLiteral("1053"),
                                    QStringLiteral("1927"), QStringLiteral("4031")};
  // Codes are compared as text after trimming, so surrounding blanks do not prevent a match.
  return codes.contains(nativeErrorCode.trimmed());
}

std::unique_ptr<TOPXQuery> OpenQuery(QSqlDatabase db, const QString &sql) {
  // The check runs before the database is touched. The rejected SQL is quoted in the message, cut
  // to 200 characters and with runs of white space collapsed.
  if (!IsReadingStatement(sql))
    throw EOPXDatabaseError(
        QStringLiteral("Nur lesende Abfragen sind erlaubt: %1").arg(sql.left(200).simplified()));
  if (!db.isOpen())
    throw EOPXDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank"));
  auto q = std::make_unique<TOPXQuery>(db);
  if (!q->oQuery.exec(sql)) {
    const QSqlError err = q->oQuery.lastError();
    const QString message = DriverMessage(err);
    if (IsConnectionLostError(err.nativeErrorCode())) {
      // The query is released before the handler receives the connection. The error is raised
      // afterwards either way.
      q.reset();
      if (auto &handler = LostHandler())
        handler(db);
    }
    throw EOPXDatabaseError(message);
  }
  // Executions without a result set keep the row count 0 and the end flag set.
  if (q->oQuery.isSelect()) {
    q->iRecordCount = q->oQuery.size();
    // size() is -1 when the driver cannot report the number of rows; the rows are then walked once
    // and counted, so three rows give first plus two successful next calls and a count of 3.
    if (q->iRecordCount < 0) {
      int count = 0;
      if (q->oQuery.first())
        do
          ++count;
        while (q->oQuery.next());
      q->iRecordCount = count;
    }
    // Counting may have left the query at the end, so it returns to the first row; an empty result
    // leaves Eof true.
    q->bEof = !q->oQuery.first();
  }
  return q;
}

// The SQL is formatted before OpenQuery, so the reading-statement check sees the final text.
std::unique_ptr<TOPXQuery> OpenQueryFmt(QSqlDatabase db, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString sql = QString::vasprintf(format, ap);
  va_end(ap);
  return OpenQuery(db, sql);
}

bool FieldIsNull(const TOPXQuery &q, const QString &name) {
  return q.FieldByName(name).isNull();
}

QString VariantAsText(const QVariant &value, const QLocale &locale) {
  if (value.isNull())
    return QString();
  // A byte array is read as UTF-8, and a bool gives True or False regardless of the locale.
  switch (value.metaType().id()) {
  case QMetaType::QDateTime: {
    const QDateTime dt = value.toDateTime();
    return FormatDateTime(QStringLiteral("c"), dt, locale);
  }
  case QMetaType::QDate:
    return ShortDateText(value.toDate(), locale);
  case QMetaType::QTime:
    return LongTimeText(value.toTime(), locale);
  case QMetaType::Double:
  case QMetaType::Float:
    return FormatFloat(QString(), value.toDouble(), locale);
  case QMetaType::Bool:
    return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case QMetaType::QByteArray:
    return QString::fromUtf8(value.toByteArray());
  default:
    return value.toString();
  }
}

double VariantAsFloat(const QVariant &value, const QString &fieldName) {
  bool ok = false;
  double v = 0;
  if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray)
    v = value.toString().trimmed().toDouble(&ok);
  else if (value.metaType().id() == QMetaType::Bool)
    return value.toBool() ? 1 : 0;
  else
    v = value.toDouble(&ok);
  if (!ok)
    throw EOPXDatabaseError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert für das Feld '%2'")
                                .arg(value.toString(), fieldName));
  return v;
}

QDateTime VariantAsDateTime(const QVariant &value) {
  switch (value.metaType().id()) {
  case QMetaType::QDateTime:
    return value.toDateTime();
  case QMetaType::QDate:
    return QDateTime(value.toDate(), QTime(0, 0));
  case QMetaType::QTime:
    // A time alone gets the fixed date 1899-12-30 so it still forms a valid date-time.
    return QDateTime(QDate(1899, 12, 30), value.toTime());
  default: {
    // Texts are tried as ISO with milliseconds, then as yyyy-MM-dd HH:mm:ss, then as an ISO date
    // at midnight; if none matches, the result is invalid, which FieldAsDateTimeText turns into an
    // error.
    const QString s = value.toString().trimmed();
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
      dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
      const QDate d = QDate::fromString(s, Qt::ISODate);
      if (d.isValid())
        dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
  }
  }
}

QString FieldAsString(const TOPXQuery &q, const QString &name, const QString &def) {
  const QVariant v = q.FieldByName(name);
  // Null gives the default unchanged; anything else goes through VariantAsText with the default
  // locale.
  return v.isNull() ? def : VariantAsText(v);
}

QString FieldAsFloatText(const TOPXQuery &q, const QString &name, const QString &numberFormat,
                         const QString &def) {
  const QVariant v = q.FieldByName(name);
  if (v.isNull())
    return def;
  // A value that is not a number raises from VariantAsFloat with the field name in the message.
  return FormatFloat(numberFormat, VariantAsFloat(v, name));
}

QString FieldAsDateTimeText(const TOPXQuery &q, const QString &name, const QString &dateTimeFormat,
                            const QString &def) {
  const QVariant v = q.FieldByName(name);
  if (v.isNull())
    return def;
  const QDateTime dt = VariantAsDateTime(v);
  if (!dt.isValid())
    throw EOPXDatabaseError(
        QStringLiteral("'%1' ist kein gültiger Datumswert für das Feld '%2'").arg(v.toString(), name));
  return FormatDateTime(dateTimeFormat, dt);
}

bool FieldAsBool(const TOPXQuery &q, const QString &name, bool def) {
  const QVariant v = q.FieldByName(name);
  if (v.isNull())
    return def;
  // Only values above zero give true: 1 and 0.5 give true, 0 and -1 give false, and text that is
  // not a number raises.
  return VariantAsFloat(v, name) > 0;
}

QString FieldAsBoolText(const TOPXQuery &q, const QString &name, const QString &trueText,
                        const QString &falseText, bool def) {
  return FieldAsBool(q, name, def) ? trueText : falseText;
}
