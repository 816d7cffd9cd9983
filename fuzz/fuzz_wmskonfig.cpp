// The WMS layer configuration: arbitrary JSON member text with an arbitrary source address.
// Building the request template and filling it must never crash; a template is either built
// with every placeholder the layer needs, or the configuration is refused with its message.
#include "BravikMap.CustomLayer.Konfig.h"
#include "BravikSys.Exceptions.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // First line: the source address; the rest: the JSON members.
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const qsizetype nl = text.indexOf(QLatin1Char('\n'));
  TLayerKonfigFromWMS k;
  k.Quelle = nl < 0 ? QStringLiteral("http://127.0.0.1/wms") : text.left(nl);
  const QString members = nl < 0 ? text : text.mid(nl + 1);
  try {
    k.ParseKonfig(members);
  } catch (const EOPXError &e) {
    if (e.Message() != QStringLiteral("Syntaxfehler Konfiguration WMS-Layer"))
      std::abort();
    return 0;
  }
  const QString &t = k.URLWMS();
  if (!t.startsWith(k.Quelle))
    std::abort();
  if (!t.contains(QLatin1String("{bbox")) ||
      !(t.contains(QLatin1String("{width}")) || t.contains(QLatin1String("{iwidth}"))) ||
      !(t.contains(QLatin1String("{height}")) || t.contains(QLatin1String("{iheight}"))))
    std::abort();
  TMapPositionBox box;
  box.mapPos1 = TMapPosition(50.6, 6.9);
  box.mapPos2 = TMapPosition(50.8, 7.1);
  (void)BravikMapWMS::FillRequest(t, box, 800, 600);
  return 0;
}
