// The database settings text from the server, read as the link hands it over (one byte per
// character) and as UTF-8.
#include <cstddef>
#include <cstdint>

#include "BravikSys.Exceptions.h"
#include "BravikSys.OPXDatenbank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const QString &text : {KonfigBytesToText(bytes), QString::fromUtf8(bytes)}) {
    TOPXDatabaseConnectionInfo info;
    try {
      info.ParseKonfigXML(text);
      // What was read must survive its own XML form.
      TOPXDatabaseConnectionInfo back;
      back.ParseKonfigXML(info.ToKonfigXML(true));
    } catch (const EOPXError &) {
    }
  }
  return 0;
}
