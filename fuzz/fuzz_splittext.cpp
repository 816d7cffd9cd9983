// Splitting of message texts; the first byte is the delimiter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BravikSys.Datenverarbeitung.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const QChar delimiter = QChar(data[0]);
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  const QStringList fields = SplitText(text, delimiter);
  // No field can be longer than the text it came from.
  for (const QString &f : fields)
    if (f.size() > text.size())
      std::abort();
  return 0;
}
