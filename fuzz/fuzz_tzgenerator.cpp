// Fuzz target for the tactical-sign property-string reader and writer and GetSVGfromString.
// The first byte chooses the form: the plain property string, its "OPXTZ_" encoded form, an
// "OPXTZ_" name with arbitrary text behind the prefix, or assistant choices with arbitrary typed
// texts. A sign that builds must be well-formed XML unless it carries an "ownsvg" element (whose
// text is the author's own markup); a string the assistant writes must read back as typed.
#include "OPX.TZ.Auswahl.h"
#include "OPX.TZ.Generator.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

// Choices from the second byte on: the base shape, then fields separated by 0x1F.
QString AusAuswahl(const QByteArray &rest) {
  if (rest.isEmpty())
    return QString();
  TTZAuswahl a;
  a.grundform = static_cast<TTZGrundform>(static_cast<uchar>(rest[0]) % (gfPerson + 1));
  const QStringList f = QString::fromUtf8(rest.mid(1)).split(QChar(0x1F));
  QString *felder[] = {&a.haupttext, &a.bodentext, &a.funktion, &a.rufname, &a.traeger,
                       &a.art,       &a.symbol,    &a.weitere,  &a.details, &a.status};
  for (int i = 0; i < f.size() && i < static_cast<int>(std::size(felder)); ++i)
    *felder[i] = f[i];
  const QString s = BuildPropertyString(a);
  if (a.grundform == gfKeine)
    return s;
  const TTZElement e = ReadTZElement(s); // throws, and so aborts, when the writer broke the string
  // every page writes its main text; the unit page writes all five
  for (const QString *text : {&a.haupttext, &a.bodentext, &a.funktion, &a.rufname, &a.traeger}) {
    if (text->isEmpty() || (a.grundform != gfEinheit && text != &a.haupttext))
      continue;
    // the reader turns line breaks and tabs into blanks, as XML does
    QString erwartet = *text;
    for (QChar &c : erwartet)
      if (c == '\t' || c == '\n' || c == '\r')
        c = ' ';
    if (std::none_of(e.attributes.begin(), e.attributes.end(),
                     [&](const TTZAttribut &at) { return at.value == erwartet; }))
      std::abort();
  }
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 4096)
    return 0;
  const QByteArray rest(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
  QString eingabe;
  switch (data[0] % 4) {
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
  case 2:
    eingabe = QStringLiteral("opxtz_") + QString::fromLatin1(rest);
    break;
  default:
    eingabe = AusAuswahl(rest);
    if (eingabe.isEmpty())
      return 0;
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
