// Tile URLs from map sets and WMS configurations: filling "{bbox}" and taking the credentials
// out of the URL must never crash, whatever the text.
#include "BravikMap.FileHandler.h"
#include "BravikMap.MapMath.h"
#include "BravikSys.Exceptions.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data),
                                        static_cast<qsizetype>(size));
  QString rewritten = url;
  try {
    rewritten = ReplaceTileBBox(url);
  } catch (const EOPXError &) {
    // not a tile URL: the handler drops the job
  }

  QString user, password;
  const QString rest = BravikMapFileHandler::SplitURLCredentials(rewritten, user, password);
  // Nothing is invented: the rest is never longer, and without credentials nothing changes.
  if (rest.size() > rewritten.size())
    std::abort();
  if (user.isEmpty() && password.isEmpty() && rest != rewritten &&
      !rewritten.contains(QLatin1String("//:@")) && !rewritten.contains(QLatin1String("//@")))
    std::abort();

  (void)BravikMapFileHandler::FormatTileTemplate(url, 18, 137270, 88700);
  return 0;
}
