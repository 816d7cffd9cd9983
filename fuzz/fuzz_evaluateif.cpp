// Conditional sections of page text: any text must be resolved without a crash and without
// looping, including sections that cannot be resolved and operands that are no numbers.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "mdlhtmlfunktionen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QString out = EvaluateIf(text);
  // Resolving only ever removes text.
  if (out.size() > text.size())
    __builtin_trap();
  return 0;
}
