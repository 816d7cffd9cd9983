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

// The rules read literally: blanks become backslash + underscore before the split. Needed where
// the delimiter is one of those two characters, because then the carried blanks split fields.
static QStringList SplitTextLiteral(const QString &text, QChar delimiter) {
  QString work = text;
  work.replace(QLatin1Char(' '), QStringLiteral("\\_"));
  const qsizetype nul = work.indexOf(QChar(0));
  const qsizetype n = nul >= 0 ? nul : work.size();
  auto at = [&](qsizetype i) -> char16_t { return i < n ? work.at(i).unicode() : char16_t(0); };
  auto skippable = [](char16_t c) { return c >= 1 && c <= 32; };
  const char16_t delim = delimiter.unicode();
  QStringList fields;
  qsizetype p = 0;
  while (skippable(at(p)))
    ++p;
  while (at(p) != 0) {
    QString field;
    if (at(p) == kQuote) {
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
        field.append(QChar(at(p++)));
      }
    } else {
      const qsizetype start = p;
      while (at(p) > u' ' && at(p) != delim)
        ++p;
      field = work.mid(start, p - start);
    }
    field.replace(QStringLiteral("\\_"), QStringLiteral(" "));
    fields << field;
    while (skippable(at(p)))
      ++p;
    if (at(p) == delim) {
      if (at(p + 1) == 0)
        fields << QString();
      do
        ++p;
      while (skippable(at(p)));
    }
  }
  return fields;
}

QStringList SplitText(const QString &text, QChar delimiter) {
  if (delimiter == QLatin1Char('\\') || delimiter == QLatin1Char('_'))
    return SplitTextLiteral(text, delimiter);
  // A NUL ends the text.
  qsizetype n = text.indexOf(QChar(0));
  if (n < 0)
    n = text.size();
  const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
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
      field = text.mid(start, p - start);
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

void RaiseFmt(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const QString message = QString::vasprintf(format, ap);
  va_end(ap);
  throw EOPXError(message);
}
