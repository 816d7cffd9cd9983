// Tag helpers on arbitrary text and tags: the input holds the text, the opening and the closing
// tag and a run of bytes whose length is the scan offset, separated by 0 bytes.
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
  // The scanner the page passes share, from an offset given by the input: a complete block
  // stands in the text at its position, at or after the offset, and begins with the opening tag.
  const qsizetype from = parts.size() > 3 ? parts[3].size() : 0;
  if (const std::optional<TTagBlock> b = NextTagBlock(text, open, close, from)) {
    if (b->start < from || b->start >= text.size())
      __builtin_trap();
    if (b->complete && (text.mid(b->start, b->block.size()) != b->block ||
                        !b->block.startsWith(open, Qt::CaseInsensitive) || !b->block.contains(b->content)))
      __builtin_trap();
    if (!b->complete && (b->block != open + close || !b->content.isEmpty()))
      __builtin_trap();
  }
  return 0;
}
