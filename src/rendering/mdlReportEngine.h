#pragma once
// Fills report templates ("<%" TAG "%>") with the data of one deployment. Templates live in
// PROTOKOLLE, tag definitions in PROTOKOLL_TAGS (TAG, TABLE = a SELECT or anything else for the
// deployment's own row, FELDER = row template with field tags "<%FIELD|OPTION|...%>").
// Every failure is raised to the caller as EOPXError with its German message. On the database,
// every statement runs through RenderOpenQuery, so the page engines' query observer sees it.
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class TWachtafelContext;

// How a field value is formatted in a row template.
enum class TReportValueKind { rvkNumber, rvkDateTime, rvkBoolean, rvkOther };

// An open result, positioned on its current row.
class TReportRows {
public:
  virtual ~TReportRows() = default;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  // Value of the named field of the current row (null for a database null); raises EOPXError
  // when the result has no such field.
  virtual QVariant Value(const QString &field) const = 0;
  virtual TReportValueKind Kind(const QString &field) const = 0;
};

// Where the engine runs its statements: the OPX database, or a stand-in.
class TReportSource {
public:
  virtual ~TReportSource() = default;
  virtual std::unique_ptr<TReportRows> Open(const QString &sql) = 0;
};

class TReportEngine {
public:
  // AOwner may be null; the connection is not owned.
  TReportEngine(QObject *AOwner, QSqlDatabase DBConnection);
  // Runs its statements through the given source (not owned).
  explicit TReportEngine(TReportSource *source);

  QString GenerateProtokoll(const QString &Name, int EinsatzNummer);
  QString ReplaceTagsStd(const QString &sReport, int EinsatzNummer);
  void SaveProtokoll(const QString &Name, const QString &Dateiname, int EinsatzNummer);

  // The finished report of template `Name` as it goes to the printer: tags filled, line breaks
  // as CR LF, the "{sql}" blocks of the template expanded on the context's database. Every value
  // a field tag brings in is literal text: HTML-escaped ("&", "<", ">", '"') when Typ is "HTML",
  // unchanged for any other Typ, and never read again as template ("<%...%>", "{sql}",
  // "{extern}", "{tableau}", "{if}", "@EINSATZNUMMER@"); inside a block's statement it counts as
  // SQL string content, inside an "{if}" condition as the operand's text. Raises as
  // GenerateProtokoll; the expansion itself logs its failures (SqlToHtml).
  QString GenerateReport(TWachtafelContext &ctx, const QString &Name, int EinsatzNummer, const QString &Typ);

  // Fills every tag of the text; level counts the depth of tags inside tag statements.
  QString ReplaceTags(const QString &text, int level);
  // Value of one tag at the given level.
  QString GetTagValue(const QString &tag, int level);
  // The row template filled from the current row.
  QString FormatFields(const QString &rowTemplate, const TReportRows &row);

  int iEinsatzNummer = 0;
  QSqlDatabase DBConnection;
  QObject *Owner = nullptr;

private:
  // ReplaceTags; in a tag's statement (statement true) the values go in as SQL string content.
  QString FillTags(const QString &text, int level, bool statement);
  void CheckEinsatz();
  TReportSource &Source();

  std::unique_ptr<TReportSource> oOwnSource;
  TReportSource *oSource = nullptr;

  // While GenerateReport runs, field values stay out of the text: each is stood for by a marker
  // of private-use characters and a key of this run, and put in when the expansion is over.
  struct TProtectedValues {
    QString key;
    QStringList values;
  };
  std::optional<TProtectedValues> oProtected;
  QString Protect(const QString &value);
  // The text with every marker replaced by `as` of its value.
  QString Unprotected(const QString &text, const std::function<QString(const QString &)> &as) const;
};
