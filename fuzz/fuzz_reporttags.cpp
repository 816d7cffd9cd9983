// The report engine's tag scanner on a stand-in database: the input gives a template, tag
// definitions and field values (parts separated by 0 bytes). Any input must end, with a text or
// with an error, never with a crash or a loop.
#include <cstddef>
#include <cstdint>
#include <map>

#include <QDateTime>
#include <QList>
#include <QString>

#include "BravikSys.Exceptions.h"
#include "mdlReportEngine.h"

namespace {

struct TFuzzRow {
  std::map<QString, std::pair<QVariant, TReportValueKind>> fields;
};

class TFuzzRows : public TReportRows {
public:
  explicit TFuzzRows(std::vector<TFuzzRow> rows) : vRows(std::move(rows)) {}
  bool Eof() const override { return iRow >= vRows.size(); }
  void Next() override { ++iRow; }
  QVariant Value(const QString &field) const override {
    const auto &f = vRows.at(iRow).fields;
    const auto it = f.find(field.toUpper());
    if (it == f.end())
      throw EOPXError(QStringLiteral("Unknown column '%1'").arg(field));
    return it->second.first;
  }
  TReportValueKind Kind(const QString &field) const override {
    return vRows.at(iRow).fields.at(field.toUpper()).second;
  }

private:
  std::vector<TFuzzRow> vRows;
  size_t iRow = 0;
};

// Tags "<%T0%>" ... with fuzzed TABLE and FELDER; every other statement gives fuzzed rows.
class TFuzzSource : public TReportSource {
public:
  std::map<QString, std::pair<QString, QString>> tags;
  std::vector<TFuzzRow> rows;
  std::unique_ptr<TReportRows> Open(const QString &sql) override {
    static const QString tagQuery = QStringLiteral("SELECT * FROM PROTOKOLL_TAGS WHERE TAG='");
    if (sql.startsWith(tagQuery)) {
      QString tag = sql.mid(tagQuery.size());
      tag.chop(2); // "';"
      tag.replace(QLatin1String("''"), QLatin1String("'")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
      const auto it = tags.find(tag);
      if (it == tags.end())
        return std::make_unique<TFuzzRows>(std::vector<TFuzzRow>{});
      TFuzzRow r;
      r.fields[QStringLiteral("TABLE")] = {it->second.first, TReportValueKind::rvkOther};
      r.fields[QStringLiteral("FELDER")] = {it->second.second, TReportValueKind::rvkOther};
      return std::make_unique<TFuzzRows>(std::vector<TFuzzRow>{r});
    }
    if (sql.startsWith(QLatin1String("SELECT EINSATZNUMMER FROM EINSAETZE"))) {
      TFuzzRow r;
      r.fields[QStringLiteral("EINSATZNUMMER")] = {26030, TReportValueKind::rvkNumber};
      return std::make_unique<TFuzzRows>(std::vector<TFuzzRow>{r});
    }
    return std::make_unique<TFuzzRows>(rows);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
  TFuzzSource source;
  // Parts: template, then pairs of TABLE and FELDER for the tags <%T0%>, <%T1%>, <%T2%>, then
  // values of the fields A (text), N (number), D (date), B (boolean).
  const QString tmpl = QString::fromUtf8(parts.value(0));
  for (int t = 0; t < 3; ++t)
    source.tags[QStringLiteral("<%T%1%>").arg(t)] = {QString::fromUtf8(parts.value(1 + 2 * t)),
                                                      QString::fromUtf8(parts.value(2 + 2 * t))};
  const QString a = QString::fromUtf8(parts.value(7));
  const int rowCount = parts.size() > 8 ? int(parts[8].size() % 3) : 1;
  for (int i = 0; i < rowCount; ++i) {
    TFuzzRow r;
    r.fields[QStringLiteral("A")] = {a.isEmpty() ? QVariant() : QVariant(a), TReportValueKind::rvkOther};
    r.fields[QStringLiteral("N")] = {double(a.size()) - 3.5 * i, TReportValueKind::rvkNumber};
    r.fields[QStringLiteral("D")] = {QDateTime(QDate(2026, 3, 9), QTime(7, 4, 3)).addSecs(a.size()),
                                     TReportValueKind::rvkDateTime};
    r.fields[QStringLiteral("B")] = {(a.size() + i) % 2 == 1, TReportValueKind::rvkBoolean};
    source.rows.push_back(r);
  }
  TReportEngine engine(&source);
  try {
    (void)engine.ReplaceTagsStd(tmpl, 26030);
  } catch (const EOPXError &) {
  }
  try {
    TFuzzRows row(source.rows.empty() ? std::vector<TFuzzRow>{TFuzzRow{}} : source.rows);
    (void)engine.FormatFields(tmpl, row);
  } catch (const EOPXError &) {
  }
  return 0;
}
