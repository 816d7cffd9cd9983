#pragma once
// Compact read queries on the OPX database and null-safe readers of their fields.
//
// Every query of the display goes through OpenQuery: it admits only reading statements (the
// display never writes to the dispatch system's database, and a template's SQL must not switch
// the session back to writing), reports a lost connection to the installed handler, and raises
// EOPXDatabaseError with the driver's message on any failure. Queries belong to the caller.
#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QSqlError;

class TOPXQuery {
public:
  explicit TOPXQuery(QSqlDatabase db);

  // True when positioned after the last row (or the result is empty).
  bool Eof() const { return bEof; }
  void Next();
  // Back to the first row.
  void First();
  int FieldCount() const;
  QString FieldName(int index) const;
  QVariant Field(int index) const;
  // Raises EOPXDatabaseError when no such field exists (names are matched regardless of case).
  QVariant FieldByName(const QString &name) const;
  // Rows of the result.
  int RecordCount() const;
  QSqlQuery &Query() { return oQuery; }
  const QSqlQuery &Query() const { return oQuery; }

private:
  friend std::unique_ptr<TOPXQuery> OpenQuery(QSqlDatabase db, const QString &sql);
  QSqlQuery oQuery;
  bool bEof = true;
  int iRecordCount = 0;
};

// Runs a reading statement and positions the result on its first row.
std::unique_ptr<TOPXQuery> OpenQuery(QSqlDatabase db, const QString &sql);
// printf-style formatting of the SQL ("%s" takes UTF-8 char*, "%d" int, ...), then OpenQuery.
// The caller quotes the values it puts in.
std::unique_ptr<TOPXQuery> OpenQueryFmt(QSqlDatabase db, const char *format, ...)
    Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);

// Whether a statement is one that only reads (SELECT, WITH, SHOW, DESCRIBE, DESC, EXPLAIN).
bool IsReadingStatement(const QString &sql);

// Called (on the thread of the query) when a statement failed because the database server
// went away or the connection was lost (client errors 2006, 2013, 2055, a TLS error 2026 on
// the open session, and the server's shutdown and kill errors). The window installs its after-disconnect path here. An empty function removes it.
void SetConnectionLostHandler(std::function<void(QSqlDatabase)> handler);
// Whether the native error code of a failed statement means the connection is gone.
bool IsConnectionLostError(const QString &nativeErrorCode);
// The driver's message of an error: the server's text, else the whole error text, else
// "Unbekannter Datenbankfehler".
QString DriverMessage(const QSqlError &e);

bool FieldIsNull(const TOPXQuery &q, const QString &name);
QString FieldAsString(const TOPXQuery &q, const QString &name, const QString &def);
QString FieldAsFloatText(const TOPXQuery &q, const QString &name, const QString &numberFormat,
                         const QString &def);
QString FieldAsDateTimeText(const TOPXQuery &q, const QString &name, const QString &dateTimeFormat,
                            const QString &def);
// The default when null, else whether the value is greater than 0.
bool FieldAsBool(const TOPXQuery &q, const QString &name, bool def);
QString FieldAsBoolText(const TOPXQuery &q, const QString &name, const QString &trueText,
                        const QString &falseText, bool def);

// A field value as text the way the platform shows it: dates as short date + long time (the
// time left out at midnight), numbers with the locale's decimal separator, texts as they are.
QString VariantAsText(const QVariant &value, const QLocale &locale = QLocale());
// A value as a number; raises EOPXDatabaseError when it is no number.
double VariantAsFloat(const QVariant &value, const QString &fieldName);
// A value as a date-time (native date-time, date, or ISO text); invalid when it is none.
QDateTime VariantAsDateTime(const QVariant &value);
