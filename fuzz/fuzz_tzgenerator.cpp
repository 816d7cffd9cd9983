// Fuzz target for the tactical-sign property-string reader and GetSVGfromString.
// The first byte chooses the form: the plain property string, its "OPXTZ_" encoded form, or an
// "OPXTZ_" name with arbitrary text behind the prefix. A sign that builds must be well-formed
// XML unless it carries an "ownsvg" element (whose text is the author's own markup).
#include "OPX.TZ.Generator.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 4096)
    return 0;
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
  QString eingabe;
  switch (data[0] % 3) {
  case 0:
    eingabe = QString::fromUtf8(rest);
    try {
      (void)ReadTZElement(eingabe);
    } catch (const std::exception &) {
    }
    break;
  case 1:
    eingabe = QStringLiteral("OPXTZ_") + QString::fromLatin1(rest.toBase64());
    break;
  default:
    eingabe = QStringLiteral("opxtz_") + QString::fromLatin1(rest);
    break;
  }
  QString svg;
  try {
    svg = TOPXTZGen::GetSVGfromString(eingabe);
  } catch (const std::exception &) {
    return 0;
  }
  if (TOPXTZGen::DecodeTZ(eingabe).contains(QLatin1String("ownsvg")))
    return 0;
  QXmlStreamReader xml(svg.toLatin1());
  while (!xml.atEnd())
    xml.readNext();
  if (xml.hasError())
    std::abort();
  return 0;
}
