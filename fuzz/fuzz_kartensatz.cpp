// A map set's XML as a station's file holds it: garbled XML, odd numbers, huge zooms. Reading
// never crashes; what was read without error is written and read back with the same fields,
// and its download list for a small area stays within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "BravikMap.KartensatzKonfig.h"
#include "BravikSys.Exceptions.h"

namespace {
[[noreturn]] void Fail(const char *what, const QString &detail) {
  std::fprintf(stderr, "Rundreise des Kartensatzes: %s: %s\n", what, detail.toUtf8().constData());
  std::abort();
}

// XML reads a carriage return in element text as a line feed and drops element text of only
// white space; everything else must come back as it was.
QString Folded(const QString &text) {
  QString folded = text;
  folded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  folded.replace(u'\r', u'\n');
  return folded.trimmed().isEmpty() ? QString() : folded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  TBravikMapKartensatz k;
  try {
    k.ParseXMLText(text);
  } catch (const EOPXError &) {
    return 0;
  }
  TBravikMapKartensatz back;
  QString xml;
  try {
    xml = k.GenerateXMLText();
    back.ParseXMLText(xml);
  } catch (const std::exception &e) {
    Fail("eigene XML-Form nicht lesbar", ErrorMessage(e) + QStringLiteral("\n") + xml);
  }
  auto same = [&](const char *field, const QString &a, const QString &b) {
    if (Folded(a) != b)
      Fail(field, QStringLiteral("\"%1\" kam als \"%2\" zurück").arg(a, b));
  };
  same("NAME", k.NAME, back.NAME);
  same("Lizenz", k.Lizenz, back.Lizenz);
  same("LizenzURL", k.LizenzURL, back.LizenzURL);
  same("OSMServer", k.OSMServer(), back.OSMServer());
  same("CacheLokal", k.CacheLokal(), back.CacheLokal());
  same("CacheServer", k.CacheServer(), back.CacheServer());
  if (k.ID != back.ID || k.Aktiv != back.Aktiv || k.ZoomMin != back.ZoomMin || k.ZoomMax != back.ZoomMax ||
      k.LatMin != back.LatMin || k.LatMax != back.LatMax || k.LonMin != back.LonMin || k.LonMax != back.LonMax ||
      k.ForceOfflineOSM != back.ForceOfflineOSM)
    Fail("Zahlen oder Schalter", xml);
  try {
    const auto list = k.GenerateDownloadList(TMapPosition(k.LatMin, k.LonMin),
                                             TMapPosition(std::min(k.LatMax, k.LatMin + 0.01), std::min(k.LonMax, k.LonMin + 0.01)),
                                             k.ZoomMin);
    if (list.isEmpty() || list.size() > TBravikMapKartensatz::MaxDownloadList)
      Fail("Kachelliste", QString::number(list.size()));
  } catch (const EOPXError &) {
  }
  return 0;
}
