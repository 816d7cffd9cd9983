// Splitting of message texts; the first byte is the delimiter. The result is compared with a
// literal reading of the rules (blanks replaced by backslash + underscore, split by the string
// list's delimited-text rules, the pairs turned back into blanks), and the copy-free split of
// plain texts with SplitText.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BravikSys.Datenverarbeitung.h"

namespace {
QStringList ReferenceSplit(const QString &text, QChar delimiter) {
  QString work = text;
  work.replace(QLatin1Char(' '), QStringLiteral("\\_"));
  const qsizetype nul = work.indexOf(QChar(0));
  if (nul >= 0)
    work.truncate(nul);
  const qsizetype n = work.size();
  auto at = [&](qsizetype i) -> char16_t { return i < n ? work.at(i).unicode() : char16_t(0); };
  auto skippable = [](char16_t c) { return c >= 1 && c <= 32; };
  const char16_t delim = delimiter.unicode();
  QStringList fields;
  qsizetype p = 0;
  while (skippable(at(p)))
    ++p;
  while (at(p) != 0) {
    QString s;
    if (at(p) == u'"') {
      ++p;
      while (at(p) != 0) {
        if (at(p) == u'"') {
          if (at(p + 1) == u'"') {
            s.append(QLatin1Char('"'));
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s.append(QChar(at(p++)));
      }
    } else {
      const qsizetype start = p;
      while (at(p) > u' ' && at(p) != delim)
        ++p;
      s = work.mid(start, p - start);
    }
    fields << s;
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
  for (QString &f : fields)
    f.replace(QStringLiteral("\\_"), QStringLiteral(" "));
  return fields;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const QChar delimiter = QChar(data[0]);
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  const QStringList fields = SplitText(text, delimiter);
  for (const QString &f : fields)
    if (f.size() > text.size())
      std::abort();
  // The copy-free form declines or agrees.
  TFieldViews views;
  if (SplitPlainText(text, delimiter, views)) {
    if (views.size() != fields.size())
      std::abort();
    for (qsizetype i = 0; i < views.size(); ++i)
      if (views[i] != fields[i])
        std::abort();
  }
  // A control character or the quote as delimiter is outside the rules' use; compare the rest.
  if (delimiter.unicode() > 32 && delimiter != QLatin1Char('"') && fields != ReferenceSplit(text, delimiter))
    std::abort();
  return 0;
}
