// Tag helpers on arbitrary text and tags: the input holds the text, the opening and the closing
// tag separated by 0 bytes.
#include <cstddef>
#include <cstdint>

#include <QList>
#include <QString>

#include "mdlhtmlfunktionen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const QList<QByteArray> parts = bytes.split('\0');
  const QString text = QString::fromUtf8(parts.value(0));
  const QString open = QString::fromUtf8(parts.value(1, "{sql}"));
  const QString close = QString::fromUtf8(parts.value(2, "{/sql}"));
  const QString block = GetTagBlock(text, open, close);
  // The block is a part of the text, or the two tags when there is none.
  if (block != open + close && !text.contains(block, Qt::CaseSensitive))
    __builtin_trap();
  const QString content = GetTagContent(block, open, close);
  if (!block.contains(content))
    __builtin_trap();
  (void)ReplaceTag(open, content, text);
  return 0;
}
