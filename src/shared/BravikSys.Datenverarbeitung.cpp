#include "BravikSys.Datenverarbeitung.h"

#include <cstdarg>

#include "BravikSys.Exceptions.h"

namespace {
const QString kBlankMark = QStringLiteral("\\_");
constexpr char16_t kQuote = u'"';

bool IsControlOrBlank(char16_t c) { return c >= 1 && c <= 32; }

// Reads a quoted field starting at the opening quote; `pos` ends after the closing quote (or at
// the end of the text when there is none).
QString ExtractQuoted(const std::u16string_view s, qsizetype &pos) {
  QString out;
  ++pos; // opening quote
  while (pos < qsizetype(s.size()) && s[pos] != 0) {
    const char16_t c = s[pos];
    if (c == kQuote) {
      if (pos + 1 < qsizetype(s.size()) && s[pos + 1] == kQuote) {
        out.append(QChar(kQuote));
        pos += 2;
        continue;
      }
      ++pos; // closing quote
      return out;
    }
    out.append(QChar(c));
    ++pos;
  }
  return out;
}
} // namespace

QStringList SplitText(const QString &text, QChar delimiter) {
  QString work = text;
  work.replace(QLatin1Char(' '), kBlankMark);
  const int nul = work.indexOf(QChar(0));
  if (nul >= 0)
    work.truncate(nul);
  const std::u16string_view s(reinterpret_cast<const char16_t *>(work.utf16()), work.size());
  const char16_t delim = delimiter.unicode();
  const qsizetype n = qsizetype(s.size());
  auto at = [&](qsizetype i) -> char16_t { return i < n ? s[i] : char16_t(0); };

  QStringList fields;
  qsizetype p = 0;
  while (IsControlOrBlank(at(p)))
    ++p;
  while (at(p) != 0) {
    QString field;
    if (at(p) == kQuote) {
      field = ExtractQuoted(s, p);
    } else {
      const qsizetype start = p;
      while (at(p) > u' ' && at(p) != delim)
        ++p;
      field = work.mid(start, p - start);
    }
    fields << field;
    while (IsControlOrBlank(at(p)))
      ++p;
    if (at(p) == delim) {
      if (at(p + 1) == 0)
        fields << QString();
      do
        ++p;
      while (IsControlOrBlank(at(p)));
    }
  }
  for (QString &f : fields)
    f.replace(kBlankMark, QStringLiteral(" "));
  return fields;
}

void RaiseFmt(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString message = QString::vasprintf(format, ap);
  va_end(ap);
  throw EOPXError(message);
}
