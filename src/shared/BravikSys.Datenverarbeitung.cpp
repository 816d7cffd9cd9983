#include "BravikSys.Datenverarbeitung.h"

#include <cstdarg>

#include "BravikSys.Exceptions.h"

namespace {
constexpr char16_t kQuote = u'"';

// Characters 1..31 end a field and are skipped. Blanks do not: they are carried through the
// split (as if written as backslash + underscore) and so stay inside fields.
bool IsControl(char16_t c) { return c >= 1 && c < 32; }

// Every backslash + underscore pair becomes a blank.
void RestoreBlanks(QString &field) {
  if (field.contains(QLatin1Char('\\')))
    field.replace(QStringLiteral("\\_"), QStringLiteral(" "));
}
} // namespace

QStringList SplitText(const QString &text, QChar delimiter) {
  // Blanks travel through the split as backslash + underscore and come back in every field.
  // Only when the delimiter is one of those two characters does that change where fields end,
  // so only then is the text rewritten before scanning.
  QString carried;
  const QString *src = &text;
  if (delimiter == QLatin1Char('\\') || delimiter == QLatin1Char('_')) {
    carried = text;
    carried.replace(QLatin1Char(' '), QStringLiteral("\\_"));
    src = &carried;
  }
  // A NUL ends the text.
  qsizetype n = src->indexOf(QChar(0));
  if (n < 0)
    n = src->size();
  const char16_t *s = reinterpret_cast<const char16_t *>(src->utf16());
  // A blank delimiter never matches: blanks are part of the fields.
  const char16_t delim = delimiter == QLatin1Char(' ') ? char16_t(0) : delimiter.unicode();
  auto at = [&](qsizetype i) -> char16_t { return i < n ? s[i] : char16_t(0); };

  QStringList fields;
  fields.reserve(4);
  qsizetype p = 0;
  while (IsControl(at(p)))
    ++p;
  while (at(p) != 0) {
    QString field;
    if (at(p) == kQuote) {
      // Up to the matching quote; two quotes inside stand for one; no closing quote: to the end.
      ++p;
      while (at(p) != 0) {
        if (at(p) == kQuote) {
          if (at(p + 1) == kQuote) {
            field.append(QChar(kQuote));
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field.append(QChar(at(p)));
        ++p;
      }
    } else {
      const qsizetype start = p;
      while (at(p) >= u' ' && (delim == 0 || at(p) != delim))
        ++p;
      field = src->mid(start, p - start);
    }
    RestoreBlanks(field);
    fields << field;
    while (IsControl(at(p)))
      ++p;
    if (delim != 0 && at(p) == delim) {
      if (at(p + 1) == 0)
        fields << QString();
      do
        ++p;
      while (IsControl(at(p)));
    }
  }
  return fields;
}

bool SplitPlainText(QStringView text, QChar delimiter, TFieldViews &fields) {
  fields.clear();
  const char16_t delim = delimiter.unicode();
  auto special = [](char16_t c) { return c < u' ' || c > u'~' || c == u'"' || c == u'\\'; };
  if (special(delim) || delim == u' ' || delim == u'_')
    return false;
  const char16_t *s = text.utf16();
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (special(c)) {
      fields.clear();
      return false;
    }
    if (c == delim) {
      fields.append(text.sliced(start, i - start));
      start = i + 1;
    }
  }
  if (n > 0)
    fields.append(text.sliced(start));
  return true;
}

void RaiseFmt(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString message = QString::vasprintf(format, ap);
  va_end(ap);
  throw EOPXError(message);
}
