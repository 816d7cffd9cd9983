/*
 * Reads and writes the element XML and GPX of the map's element types, along with the helpers both
 * directions share. Writers build text by hand: StartTag, Attr (which escapes through
 * EscapeXMLValue) and PointLine assemble tags, and GetStyleXMLAttributes emits only the pen, brush
 * and font settings that differ from fixed defaults. ReadStyleXMLAttributes restores those
 * defaults through ApplyDefaultStyle before applying what is present. Pictures pass through the
 * map's image cache: PictureForXML turns a cache entry into a type and a text, and
 * RegisterFilePicture or RegisterPayloadPicture put a read picture back into the cache and return
 * its source name. Constructors that find the wrong number of points or child elements raise the
 * map's XML data exception.
 */
#include "BravikMap.ElementXML.h"

#include "BravikMap.ImageCache.h"
#include "BravikMap.MapElements.h"
#include "BravikMap.XMLhelper.h"
#include "BravikSys.Colors.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <QDomDocument>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The default locale with group separators turned off, so a value such as 12345.5 is written
// without a thousands separator and NumberFromXML can read it back; the decimal mark stays the
// locale's own.
QLocale NumberLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}

// Code page 1252 at 0x80 ... 0x9F; the five unassigned bytes keep their own value (as Windows
// converts them), so every byte survives the round trip.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Widens each byte to one character. Bytes 0x80 to 0x9F are looked up in Cp1252High, and every
// other byte becomes the character with the same code, so the result has exactly as many
// characters as the input has bytes. Any byte sequence converts, which EncodeImagePayload relies
// on for arbitrary file bytes.
QString AnsiToText(const QByteArray &bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b)));
  }
  return out;
}

// The inverse of AnsiToText. Characters below 0x80 and from 0xA0 to 0xFF map to the byte of the
// same value; any other character is searched in Cp1252High and becomes 0x80 plus its index. A
// character found in neither place returns false, leaving bytes with only the part converted so
// far.
bool TextToAnsi(const QString &text, QByteArray &bytes) {
  bytes.clear();
  bytes.reserve(text.size());
  for (QChar qc : text) {
    const char16_t u = qc.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      bytes.append(char(u));
      continue;
    }
    int k = 0;
    // Linear search over the 32 table entries; k reaching 32 means the character has no
    // single-byte form.
    while (k < 32 && Cp1252High[k] != u)
      ++k;
    if (k == 32)
      return false;
    bytes.append(char(0x80 + k));
  }
  return true;
}

// A colour name as it appears in element XML, paired with the palette role that stands in for it.
struct SystemColor {
  const char *name;
  QPalette::ColorRole role;
};
// The platform's system colour names, drawn as the palette's colour of a similar role.
constexpr SystemColor SystemColors[] = {
    {"clScrollBar", QPalette::Button},        {"clBackground", QPalette::Window},
    {"clActiveCaption", QPalette::Highlight}, {"clInactiveCaption", QPalette::Mid},
    {"clMenu", QPalette::Window},             {"clWindow", QPalette::Base},
    {"clWindowFrame", QPalette::Shadow},      {"clMenuText", QPalette::WindowText},
    {"clWindowText", QPalette::Text},         {"clCaptionText", QPalette::HighlightedText},
    {"clActiveBorder", QPalette::Button},     {"clInactiveBorder", QPalette::Button},
    {"clAppWorkSpace", QPalette::Dark},       {"clHighlight", QPalette::Highlight},
    {"clHighlightText", QPalette::HighlightedText}, {"clBtnFace", QPalette::Button},
    {"clBtnShadow", QPalette::Dark},          {"clGrayText", QPalette::PlaceholderText},
    {"clBtnText", QPalette::ButtonText},      {"clInactiveCaptionText", QPalette::Text},
    {"clBtnHighlight", QPalette::Light},      {"cl3DDkShadow", QPalette::Shadow},
    {"cl3DLight", QPalette::Midlight},        {"clInfoText", QPalette::ToolTipText},
    {"clInfoBk", QPalette::ToolTipBase},      {"clHotLight", QPalette::Link},
    {"clGradientActiveCaption", QPalette::Highlight},
    {"clGradientInactiveCaption", QPalette::Mid},
    {"clMenuHighlight", QPalette::Highlight}, {"clMenuBar", QPalette::Window},
    {"clDefault", QPalette::WindowText},
};

} // namespace

// Replaces the four characters that would end a double-quoted attribute value or open markup;
// apostrophes are left alone because Attr always quotes with double quotes. Everything else,
// control characters included, is copied unchanged.
QString EscapeXMLValue(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    default: out += c;
    }
  }
  return out;
}

// Turns every ampersand that does not start one of the five named entities or a numeric reference
// into &amp;, so partly escaped text can be parsed. For example "A & B &amp; C" becomes "A &amp; B
// &amp; C", while "&#228;" is kept. The expression is static and is compiled once.
QString EscapeBareAmpersands(const QString &text) {
  static const QRegularExpression bare(
      QStringLiteral("&(?!amp;|lt;|gt;|quot;|apos;|#[0-9]{1,7};|#x[0-9A-Fa-f]{1,6};)"));
  return QString(text).replace(bare, QStringLiteral("&amp;"));
}

// A fully transparent colour is written as clNone, which ElementColorFromXML reads back as
// transparent. Any other colour loses its alpha and is stored byte-swapped.
QString ElementColorToXML(const QColor &c) {
  if (c.alpha() == 0)
    return QStringLiteral("clNone");
  return ColorToString(BGRToRGB(c.rgb() & 0xFFFFFFu)); // the swap is its own inverse
}

// Tries, in order: clNone in any case, giving transparent; a name from SystemColors, looked up in
// the application palette at read time; then a number through StringToColor. It returns false only
// when StringToColor fails, and leaves c unchanged then, so callers keep their default colour.
bool ElementColorFromXML(const QString &text, QColor &c) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("clNone"), Qt::CaseInsensitive) == 0) {
    c = QColor(Qt::transparent);
    return true;
  }
  for (const SystemColor &s : SystemColors)
    if (t.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
      c = QGuiApplication::palette().color(s.role);
      return true;
    }
  TColor v = 0;
  if (!StringToColor(t, v))
    return false;
  // A value with any bit of the top byte set is not a plain colour. Only an all-ones top byte with
  // an index below the table size picks a palette colour: 0xFF000005 gives index 5, the clWindow
  // entry, drawn as the palette's Base. Every other such value reads as black.
  if (v & 0xFF000000u) { // a system colour by index, or another special value
    const quint32 idx = v & 0x00FFFFFFu;
    if ((v & 0xFF000000u) == 0xFF000000u && idx < std::size(SystemColors))
      c = QGuiApplication::palette().color(SystemColors[idx].role);
    else
      c = QColor(Qt::black);
    return true;
  }
  c = QColor(QRgb(BGRToRGB(v)));
  return true;
}

// Up to 15 significant digits in the default locale; the 'g' format switches to exponent form for
// very large or very small values.
QString NumberToXML(double v) { return NumberLocale().toString(v, 'g', 15); }

// Makes three attempts, each only when the previous one failed: the default locale, the C locale,
// and the C locale after turning commas into points. Empty text, text none of them accept, and
// infinite or NaN results all give def.
double NumberFromXML(const QString &text, double def) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return def;
  const QLocale loc = NumberLocale();
  bool ok = false;
  double v = loc.toDouble(t, &ok);
  if (!ok)
    v = QLocale::c().toDouble(t, &ok);
  if (!ok) {
    QString s = t;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    v = QLocale::c().toDouble(s, &ok);
  }
  return ok && std::isfinite(v) ? v : def;
}

// Each file byte is widened to a character by AnsiToText, that text is encoded as UTF-8, and the
// UTF-8 as Base64. Bytes below 0x80 stay one UTF-8 byte and higher ones take two or three, so the
// payload grows with them. DecodeImagePayload undoes the three steps in reverse order.
QString EncodeImagePayload(const QByteArray &fileBytes) {
  return QString::fromLatin1(AnsiToText(fileBytes).toUtf8().toBase64());
}

// Reverses EncodeImagePayload: Base64, then strict UTF-8 decoding, then TextToAnsi. When the
// decoded bytes are not valid UTF-8, or hold a character TextToAnsi cannot map, the payload is
// taken as plain Base64 of the file if rawFallback is set; otherwise decoding fails. Base64 that
// decodes to nothing always fails.
bool DecodeImagePayload(const QString &payload, bool rawFallback, QByteArray &fileBytes) {
  const QByteArray raw = QByteArray::fromBase64(payload.trimmed().toLatin1());
  if (raw.isEmpty())
    return false;
  // Stateless decoding of the whole buffer in one call, so hasError reports any invalid sequence
  // anywhere in it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(raw);
  if (!utf8.hasError() && TextToAnsi(text, fileBytes))
    return true;
  if (!rawFallback)
    return false;
  fileBytes = raw;
  return true;
}

// Returns direct children with the given tag, in document order, and no deeper descendants; this
// lets constructors count, for example, exactly one radius element.
QList<QDomElement> ChildElements(const QDomElement &parent, const QString &tag) {
  QList<QDomElement> out;
  for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
    out.append(e);
  return out;
}

// Writes a GPX 1.1 document with a route. When withTrack is set, it writes the same points twice:
// once as route points and once as a single track segment. Without withTrack the route is empty
// and there is no track, which is what shapes without GPX geometry return.
QString BuildGPX(const QList<TMapPosition> &points, bool withTrack) {
  QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out += QStringLiteral("<gpx xmlns=\"%1\" version=\"1.1\" creator=\"VIVida\">\n")
             .arg(QLatin1String(GPXNamespace));
  out += QStringLiteral("<name>Export VIVida</name>\n");
  out += QStringLiteral("<rte>\n");
  if (withTrack)
    for (const TMapPosition &p : points)
      out += QStringLiteral("<rtept ") + p.toXMLValueString(QStringLiteral("lat"), QStringLiteral("lon")) +
             QStringLiteral("/>\n");
  out += QStringLiteral("</rte>");
  if (withTrack) {
    out += QStringLiteral("<trk><name>Export VIVida</name><trkseg>\n");
    for (const TMapPosition &p : points)
      out += QStringLiteral("<trkpt ") + p.toXMLValueString(QStringLiteral("lat"), QStringLiteral("lon")) +
             QStringLiteral("/>\n");
    out += QStringLiteral("</trkseg></trk>");
  }
  out += QStringLiteral("</gpx>");
  return out;
}

// Collects every trkpt and rtept at any depth below a root whose local name is gpx. It returns the
// track points when there are any, else the route points, so a document from BuildGPX reads back
// as its track. Malformed XML or any other root gives an empty list.
QList<TMapPosition> ReadGPXPoints(const QString &gpx) {
  QDomDocument doc;
  // Without namespace processing the tag names are the same with and without the GPX
  // namespace; a prefixed form ("g:trkpt") is taken by its local part.
  if (!doc.setContent(gpx))
    return {};
  // Strips any prefix: "g:trkpt" gives "trkpt", and a name without a colon is returned whole.
  auto local = [](const QDomElement &e) { return e.tagName().section(QLatin1Char(':'), -1); };
  if (local(doc.documentElement()) != QLatin1String("gpx"))
    return {};
  QList<TMapPosition> trk, rte;
  // A recursive lambda that receives itself as its first argument. A point element is not searched
  // further; every other element is descended into.
  auto walk = [&](auto &&self, const QDomElement &parent) -> void {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      const QString n = local(e);
      if (n == QLatin1String("trkpt") || n == QLatin1String("rtept")) {
        TMapPosition p;
        p.parseXMLValueString(e, QStringLiteral("lat"), QStringLiteral("lon"));
        (n == QLatin1String("trkpt") ? trk : rte).append(p);
      } else {
        self(self, e);
      }
    }
  };
  walk(walk, doc.documentElement());
  return trk.isEmpty() ? rte : trk;
}

// =============================================================================================
// Element XML and GPX of the element types

namespace {

// Attribute names shared by every point read or written in element XML.
const QString sLat = QStringLiteral("lat"), sLon = QStringLiteral("lon");

struct StyleName {
  const char *name;
  int value;
};
// Pen style names in element XML. The first entry is both the default NameToStyle returns and the
// name StyleToName falls back to. Because solid comes before insideframe with the same value,
// StyleToName never writes insideframe; it is only ever read.
constexpr StyleName PenStyles[] = {
    {"solid", Qt::SolidLine},          {"dash", Qt::DashLine},  {"dot", Qt::DotLine},
    {"dashdot", Qt::DashDotLine},      {"dashdotdot", Qt::DashDotDotLine},
    {"clear", Qt::NoPen},              {"insideframe", Qt::SolidLine}};
// Brush style names. A brush style missing from this table, such as a gradient, is written as
// solid by StyleToName.
constexpr StyleName BrushStyles[] = {
    {"solid", Qt::SolidPattern},   {"clear", Qt::NoBrush},         {"horizontal", Qt::HorPattern},
    {"vertical", Qt::VerPattern},  {"fdiagonal", Qt::FDiagPattern}, {"bdiagonal", Qt::BDiagPattern},
    {"cross", Qt::CrossPattern},   {"diagcross", Qt::DiagCrossPattern}};

// Returns the first name whose value matches, so when two names share a value the earlier one
// wins; an unmatched value gives the first entry's name.
template <size_t N> QString StyleToName(const StyleName (&table)[N], int v) {
  for (const StyleName &s : table)
    if (s.value == v)
      return QString::fromLatin1(s.name);
  return QString::fromLatin1(table[0].name);
}

// An unknown name gives solid, the first entry.
template <size_t N> int NameToStyle(const StyleName (&table)[N], const QString &name) {
  // The name is trimmed and compared without case, so " Dash " reads as dash.
  for (const StyleName &s : table)
    if (name.trimmed().compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
      return s.value;
  return table[0].value;
}

// Compares including alpha, so a half-transparent black pen counts as different from the default
// and is written.
bool SameColor(const QColor &a, Qt::GlobalColor b) { return a.rgba() == QColor(b).rgba(); }

// Builds name="value" with the value escaped; the name is used as given.
QString Attr(const QString &name, const QString &value) {
  return name + QStringLiteral("=\"") + EscapeXMLValue(value) + QStringLiteral("\"");
}

// "<tag attrs extra>" with single blanks between the parts that are not empty.
QString StartTag(const QString &tag, const QStringList &parts) {
  QString s = QLatin1Char('<') + tag;
  for (const QString &p : parts)
    if (!p.isEmpty())
      s += QLatin1Char(' ') + p;
  return s + QStringLiteral(">\n");
}

// One point line with the position's lat and lon attributes, the form ReadPoints reads back.
QString PointLine(const TMapPosition &p) {
  return QStringLiteral("<point ") + p.toXMLValueString(sLat, sLon) + QStringLiteral("/>\n");
}

QString PointLines(const QList<TMapPosition> &pts) {
  QString s;
  for (const TMapPosition &p : pts)
    s += PointLine(p);
  return s;
}

// Each direct point child in order, parsed by TMapPosition. A node without point children gives an
// empty list, which the constructors reject by their count checks.
QList<TMapPosition> ReadPoints(const QDomElement &node) {
  QList<TMapPosition> pts;
  for (const QDomElement &e : ChildElements(node, QStringLiteral("point"))) {
    TMapPosition p;
    p.parseXMLValueString(e, sLat, sLon);
    pts.append(p);
  }
  return pts;
}

// Returns the first point, or a position set up by InitEmpty when the list is empty, so toXML of
// an element without coordinates still writes a position.
TMapPosition FirstPosition(const QList<TMapPosition> &pts) {
  TMapPosition p;
  p.InitEmpty();
  return pts.isEmpty() ? p : pts.first();
}

// The type and text of a picture for element XML: RESOURCE/TZ with the source name, or the
// picture itself as a PNG payload. Empty type: the source is not in the cache.
void PictureForXML(TBravikMap *map, const QString &source, bool allowSign, QString &typ,
                   QString &data) {
  // Both outputs are cleared first, so every early return leaves an empty type, which is the
  // signal callers test for.
  typ.clear();
  data.clear();
  TImageCacheEntry entry;
  // No cache, a source unknown to the cache, or an entry without a picture all leave the type
  // empty, and the caller then drops the element from the XML.
  if (!map->ImageCache() || !map->ImageCache()->GetImageEntry(source, entry) || !entry.Picture)
    return;
  switch (entry.SourceType) {
  case srcResource:
  case srcResourceCustom:
    typ = QStringLiteral("RESOURCE");
    data = source;
    return;
  case srcTZGenerator:
    // Without allowSign the switch is left, and the unknown source type error below is raised.
    if (!allowSign)
      break;
    typ = QStringLiteral("TZ");
    data = source;
    return;
  case srcFilesystem:
  case srcDatabase: {
    // The original file bytes are not kept; PNG stores the decoded picture without loss.
    if (entry.Picture->IsSvg())
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Bildtyp"));
    // File and database pictures are saved as PNG into a memory buffer and stored as an encoded
    // payload; a vector drawing cannot be stored this way and raises above.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!entry.Picture->Image().save(&buf, "PNG"))
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Bildtyp"));
    typ = QStringLiteral("PNG");
    data = EncodeImagePayload(bytes);
    return;
  }
  }
  // Reached for any source type not handled above, and for a generated sign when allowSign is
  // false.
  throw EOPXError(QStringLiteral("TBravikMapElement_Image.toXML() -> Unbekannter Image.SourceType"));
}

// These are the types whose element text is an encoded picture rather than a name. The callers
// upper-case the type before calling.
bool IsPayloadType(const QString &typ) {
  return typ == QLatin1String("PNG") || typ == QLatin1String("JPG") ||
         typ == QLatin1String("ICO") || typ == QLatin1String("BMP");
}

// A picture from a file named in element XML, registered with the map's image cache.
QString RegisterFilePicture(TBravikMap *map, const QString &path) {
  // A relative path is resolved against the application directory, with backslashes turned into
  // slashes; an absolute path is used as given.
  const QString full = IsAbsoluteImagePath(path)
                           ? path
                           : QDir(map->AppDir()).filePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
  // A missing file raises a not-found error naming the path, rather than returning an empty
  // source.
  if (!QFileInfo(full).isFile())
    throw EOPXNotFound(QStringLiteral("Datei \"%1\" nicht gefunden").arg(path));
  const QImage img = LoadImageFromFile(path, map->AppDir());
  // A picture that does not load, or a map without a cache, gives an empty source name. Otherwise
  // the cache takes ownership of a new graphic and returns the name it was registered under.
  if (img.isNull() || !map->ImageCache())
    return QString();
  return map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(img), srcFilesystem);
}

// A payload picture, registered as a database picture; empty when it does not decode.
QString RegisterPayloadPicture(TBravikMap *map, const QString &payload, const QString &typ,
                               bool rawFallback) {
  QByteArray bytes;
  if (!DecodeImagePayload(payload, rawFallback, bytes) || !map->ImageCache())
    return QString();
  // JPG is passed under the JPEG format name; every other type leaves format detection to the
  // image reader, which works from the bytes.
  QImage img = QImage::fromData(bytes, typ == QLatin1String("JPG") ? "JPEG" : nullptr);
  if (img.isNull())
    img = QImage::fromData(bytes); // the stored type may not match the bytes
  if (img.isNull())
    return QString();
  return map->ImageCache()->AddNewImage(std::make_unique<TBravikGraphic>(img), srcDatabase);
}

// Raises the map's XML data exception with a UTF-8 message. It is marked noreturn, so constructors
// can use it where they would otherwise throw.
[[noreturn]] void XmlError(const char *message) {
  throw TBravikMapXMLDataException(QString::fromUtf8(message));
}

} // namespace

// Writes only what differs from the defaults: a black pen of width 2 and solid style, a white
// solid brush, and a black Sans Serif font at 8 points with no styles. An element with all
// defaults gives an empty string, which StartTag skips. The three flags choose which groups are
// considered.
QString TBravikMapElement::GetStyleXMLAttributes(bool WritePen, bool WriteBrush,
                                                 bool WriteFont) const {
  QStringList a;
  if (WritePen) {
    if (!SameColor(oPen.color(), Qt::black))
      a << Attr(QStringLiteral("draw"), ElementColorToXML(oPen.color()));
    if (oPen.width() != 2)
      a << Attr(QStringLiteral("penwidth"), QString::number(oPen.width()));
    if (oPen.style() != Qt::SolidLine)
      a << Attr(QStringLiteral("penstyle"), StyleToName(PenStyles, oPen.style()));
    if (bPenModeMask)
      a << Attr(QStringLiteral("penmode"), QStringLiteral("pmmask"));
  }
  if (WriteBrush) {
    if (!SameColor(oBrush.color(), Qt::white))
      a << Attr(QStringLiteral("fill"), ElementColorToXML(oBrush.color()));
    if (oBrush.style() != Qt::SolidPattern)
      a << Attr(QStringLiteral("brush"), StyleToName(BrushStyles, oBrush.style()));
  }
  if (WriteFont) {
    if (!SameColor(oFontColor, Qt::black))
      a << Attr(QStringLiteral("fontcolor"), ElementColorToXML(oFontColor));
    if (oFont.family() != QLatin1String("Sans Serif"))
      a << Attr(QStringLiteral("font"), oFont.family());
    if (oFont.bold() || oFont.italic() || oFont.underline() || oFont.strikeOut()) {
      // fontstyle is four digits for bold, italic, underline and strike-out, in that order; bold
      // and underlined gives 1010.
      QString st;
      for (bool b : {oFont.bold(), oFont.italic(), oFont.underline(), oFont.strikeOut()})
        st += b ? QLatin1Char('1') : QLatin1Char('0');
      a << Attr(QStringLiteral("fontstyle"), st);
    }
    if (oFont.pointSize() != 8)
      a << Attr(QStringLiteral("fontsize"), QString::number(oFont.pointSize()));
  }
  return a.join(QLatin1Char(' '));
}

void TBravikMapElement::ReadStyleXMLAttributes(const QDomElement &node) {
  // Starting from the defaults means every absent attribute keeps the value GetStyleXMLAttributes
  // leaves out, so a write followed by a read gives back the same style. An attribute that does
  // not parse is ignored in the same way.
  ApplyDefaultStyle();
  QColor c;
  bool ok = false;
  if (node.hasAttribute(QStringLiteral("draw")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("draw")), c))
    oPen.setColor(c);
  if (node.hasAttribute(QStringLiteral("penwidth"))) {
    const int w = node.attribute(QStringLiteral("penwidth")).trimmed().toInt(&ok);
    // Negative or non-numeric widths are ignored; zero is accepted.
    if (ok && w >= 0)
      oPen.setWidth(w);
  }
  if (node.hasAttribute(QStringLiteral("penstyle")))
    oPen.setStyle(Qt::PenStyle(NameToStyle(PenStyles, node.attribute(QStringLiteral("penstyle")))));
  // Only the attribute's presence counts: any value, even an empty one, sets the mask mode.
  if (node.hasAttribute(QStringLiteral("penmode")))
    bPenModeMask = true;
  if (node.hasAttribute(QStringLiteral("fill")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("fill")), c))
    oBrush.setColor(c);
  if (node.hasAttribute(QStringLiteral("brush")))
    oBrush.setStyle(Qt::BrushStyle(NameToStyle(BrushStyles, node.attribute(QStringLiteral("brush")))));
  if (node.hasAttribute(QStringLiteral("fontcolor")) &&
      ElementColorFromXML(node.attribute(QStringLiteral("fontcolor")), c))
    oFontColor = c;
  if (node.hasAttribute(QStringLiteral("font")))
    oFont.setFamily(node.attribute(QStringLiteral("font")));
  if (node.hasAttribute(QStringLiteral("fontstyle"))) {
    const QString st = node.attribute(QStringLiteral("fontstyle"));
    // A value shorter than four characters changes no style, and any character other than '1'
    // means off.
    if (st.size() >= 4) {
      oFont.setBold(st.at(0) == QLatin1Char('1'));
      oFont.setItalic(st.at(1) == QLatin1Char('1'));
      oFont.setUnderline(st.at(2) == QLatin1Char('1'));
      oFont.setStrikeOut(st.at(3) == QLatin1Char('1'));
    }
  }
  if (node.hasAttribute(QStringLiteral("fontsize"))) {
    const int size = node.attribute(QStringLiteral("fontsize")).trimmed().toInt(&ok);
    // Non-numbers and sizes outside 1 to 1000 keep the default size.
    if (ok && size > 0 && size <= 1000)
      oFont.setPointSize(size);
  }
}

// --- image ------------------------------------------------------------------------------------

TBravikMapElement_Image::TBravikMapElement_Image(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  // This runs before anything can throw, so an element whose XML fails part way still has this
  // style.
  ApplyImageStyle();
  // A picture that cannot be read leaves the element without picture, never without element.
  try {
    TMapPosition p;
    p.parseXMLValueString(XMLdata, sLat, sLon);
    arrKoordinaten.append(p);
    sImageCaption = XMLdata.attribute(QStringLiteral("text"));
    sHint = XMLdata.attribute(QStringLiteral("hint"));
    ReadStyleXMLAttributes(XMLdata);
    const QString typ = XMLdata.attribute(QStringLiteral("typ")).toUpper();
    const QString content = XMLdata.text().trimmed();
    // The first three types keep the element text as a source name in the cache. FILE loads the
    // named file, and payload types decode the text without the raw fallback. Any other type
    // raises, and the catch below swallows every exception raised here.
    if (typ == QLatin1String("VIVIDA") || typ == QLatin1String("RESOURCE") ||
        typ == QLatin1String("TZ"))
      sImageSource = content;
    else if (typ == QLatin1String("FILE"))
      sImageSource = RegisterFilePicture(Owner, content);
    else if (IsPayloadType(typ))
      sImageSource = RegisterPayloadPicture(Owner, content, typ, false);
    else
      throw EOPXError(QStringLiteral("TBravikMapElement_Image.Create -> Unbekannter Bildtyp"));
  } catch (...) {
  }
}

// Returns empty text when the picture has no cache entry, so the element is left out of the saved
// XML. Otherwise it writes position, non-default style and type first, then caption and hint when
// set, then the picture's name or payload as escaped element text.
QString TBravikMapElement_Image::toXML() {
  QString typ, data;
  PictureForXML(AOwner, sImageSource, true, typ, data);
  if (typ.isEmpty())
    return QString();
  QStringList parts{FirstPosition(arrKoordinaten).toXMLValueString(sLat, sLon),
                    GetStyleXMLAttributes(true, true, true), Attr(QStringLiteral("typ"), typ)};
  if (!sImageCaption.isEmpty())
    parts << Attr(QStringLiteral("text"), sImageCaption);
  if (!sHint.isEmpty())
    parts << Attr(QStringLiteral("hint"), sHint);
  return StartTag(QStringLiteral("image"), parts) + EscapeXMLValue(data) +
         QStringLiteral("\n</image>");
}

QString TBravikMapElement_Image::toGPX() { return QString(); }

// --- imagezoom --------------------------------------------------------------------------------

TBravikMapElement_ImageZoomed::TBravikMapElement_ImageZoomed(TBravikMap *Owner, int ID,
                                                             const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  // DBinfo is upper-cased on reading, so it is written back in upper case.
  sDBKommentar = XMLdata.attribute(QStringLiteral("DBinfo")).toUpper();
  sCaption = XMLdata.attribute(QStringLiteral("caption"));
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() < 2)
    XmlError("Sie müssen mindestens zwei Eckpunkte definieren");
  // At least two points are required, and only the first two are kept as the picture's corners;
  // any further points are dropped.
  arrKoordinaten = pts.mid(0, 2);
  const QDomElement data = XMLdata.firstChildElement(QStringLiteral("imagedata"));
  if (data.isNull())
    XmlError("Keine Bildddaten definiert");
  bool ok = false;
  const int opacity = data.attribute(QStringLiteral("opacity")).trimmed().toInt(&ok);
  // A missing, non-numeric or out-of-range opacity gives 255.
  iOpacity = ok && opacity >= 0 && opacity <= 255 ? quint8(opacity) : 255;
  const QString typ = data.attribute(QStringLiteral("typ")).toUpper();
  const QString content = data.text().trimmed();
  // Unlike the plain image, this accepts no TZ type and decodes payloads with the raw fallback.
  // Exceptions here are not caught and propagate out of the constructor.
  if (typ == QLatin1String("RESOURCE"))
    sImageSource = content;
  else if (typ == QLatin1String("FILE"))
    sImageSource = RegisterFilePicture(Owner, content);
  else if (IsPayloadType(typ))
    sImageSource = RegisterPayloadPicture(Owner, content, typ, true);
  else
    throw EOPXError(QStringLiteral("CreateImage. -> Unbekannter Bildtyp \"%1\"")
                        .arg(data.attribute(QStringLiteral("typ"))));
}

QString TBravikMapElement_ImageZoomed::toXML() {
  QString typ, data;
  // Passes allowSign as false, so a generated sign raises in PictureForXML.
  PictureForXML(AOwner, sImageSource, false, typ, data);
  if (typ.isEmpty())
    return QString();
  QStringList parts;
  // The caption is written only alongside a non-empty DBinfo.
  if (!sDBKommentar.isEmpty())
    parts << Attr(QStringLiteral("DBinfo"), sDBKommentar) << Attr(QStringLiteral("caption"), sCaption);
  // The corners come first as point lines, then the imagedata child with its type and opacity, the
  // layout the constructor reads back.
  return StartTag(QStringLiteral("imagezoom"), parts) + PointLines(arrKoordinaten.mid(0, 2)) +
         StartTag(QStringLiteral("imagedata"),
                  {Attr(QStringLiteral("typ"), typ), Attr(QStringLiteral("opacity"), QString::number(iOpacity))}) +
         EscapeXMLValue(data) + QStringLiteral("\n</imagedata>\n</imagezoom>");
}

QString TBravikMapElement_ImageZoomed::toGPX() { return QString(); }

// --- the plain shapes ----------------------------------------------------------------------

TBravikMapElement_Shape::TBravikMapElement_Shape(TBravikMap *Owner, const TShapeForm &Form, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID), oForm(Form) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  // The point count is checked against the form's limits; a form with MinPoints 2 and MaxPoints 2
  // rejects both one and three points with its own PointsError message.
  if (pts.size() < oForm.MinPoints || pts.size() > oForm.MaxPoints)
    XmlError(oForm.PointsError);
  arrKoordinaten = pts;
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Shape::toXML() {
  const QString tag = QString::fromLatin1(oForm.Tag);
  // The tag comes from the form, and the brush is written only for forms that set WritesBrush.
  // ExtraXMLAttributes adds subtype attributes, and StartTag skips any empty part.
  return StartTag(tag, {GetStyleXMLAttributes(true, oForm.WritesBrush, false), ExtraXMLAttributes()}) +
         PointLines(arrKoordinaten) + QStringLiteral("</") + tag + QLatin1Char('>');
}

QString TBravikMapElement_Shape::toGPX() {
  // gpxNone gives an empty GPX document. gpxPoints writes the points, only the first two for
  // two-point forms. gpxBoxRing treats the first two points as opposite corners, and gpxClosed
  // repeats the first point at the end.
  switch (oForm.GPX) {
  case TShapeForm::gpxNone:
    return BuildGPX({}, false);
  case TShapeForm::gpxPoints:
    return BuildGPX(oForm.MaxPoints == 2 ? arrKoordinaten.mid(0, 2) : arrKoordinaten, true);
  case TShapeForm::gpxBoxRing: {
    if (arrKoordinaten.size() < 2)
      return BuildGPX(arrKoordinaten, true);
    const TMapPosition &a = arrKoordinaten[0], &b = arrKoordinaten[1];
    // A five-point ring around the box: with a at (lat 1, lon 2) and b at (3, 4), the ring runs
    // (1,2), (1,4), (3,4), (3,2) and back to (1,2).
    return BuildGPX({a, TMapPosition(a.lat, b.lon), b, TMapPosition(b.lat, a.lon), a}, true);
  }
  case TShapeForm::gpxClosed: {
    QList<TMapPosition> ring = arrKoordinaten;
    if (!ring.isEmpty())
      ring.append(ring.first());
    return BuildGPX(ring, true);
  }
  }
  return QString();
}

TBravikMapElement_Linie::TBravikMapElement_Linie(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement_Shape(Owner, LinieForm, ID, XMLdata) {
  // Only the value true, in any case and with blanks trimmed, turns the arrow on; any other value,
  // or none, leaves it off.
  bShowArrow = XMLdata.attribute(QStringLiteral("arrow")).trimmed().compare(
                   QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString TBravikMapElement_Linie::ExtraXMLAttributes() const {
  // Empty without an arrow, so StartTag writes no attribute and the default off is read back.
  return bShowArrow ? Attr(QStringLiteral("arrow"), QStringLiteral("true")) : QString();
}

TBravikMapElement_Ellipse::TBravikMapElement_Ellipse(TBravikMap *Owner, int ID,
                                                     const QDomElement &XMLdata)
    : TBravikMapElement_Shape(Owner, EllipseForm, ID, XMLdata) {}

TBravikMapElement_Rechteck::TBravikMapElement_Rechteck(TBravikMap *Owner, int ID,
                                                       const QDomElement &XMLdata)
    : TBravikMapElement_Shape(Owner, RechteckForm, ID, XMLdata) {}

TBravikMapElement_Polygon::TBravikMapElement_Polygon(TBravikMap *Owner, int ID,
                                                     const QDomElement &XMLdata)
    : TBravikMapElement_Shape(Owner, PolygonForm, ID, XMLdata) {}

TBravikMapElement_Polyline::TBravikMapElement_Polyline(TBravikMap *Owner, int ID,
                                                       const QDomElement &XMLdata)
    : TBravikMapElement_Shape(Owner, PolylineForm, ID, XMLdata) {}

// --- kreis --------------------------------------------------------------------------------------

TBravikMapElement_Kreis::TBravikMapElement_Kreis(TBravikMap *Owner, int ID,
                                                 const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  const QList<QDomElement> radius = ChildElements(XMLdata, QStringLiteral("radius"));
  // Requires exactly one centre point and exactly one direct radius child.
  if (pts.size() != 1 || radius.size() != 1)
    XmlError("Ein Kreis muss durch genau einen Mittelpunkt und einen Radius definiert sein");
  arrKoordinaten = pts;
  // An absent or unreadable radius value is stored as -1 instead of raising.
  dRadius = NumberFromXML(radius.first().attribute(QStringLiteral("value")), -1);
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Kreis::toXML() {
  QString s = StartTag(QStringLiteral("kreis"), {GetStyleXMLAttributes(true, true, false)});
  if (!arrKoordinaten.isEmpty())
    s += PointLine(arrKoordinaten.first());
  // The radius goes through NumberToXML, matching the NumberFromXML the constructor uses.
  return s + QStringLiteral("<radius ") + Attr(QStringLiteral("value"), NumberToXML(dRadius)) +
         QStringLiteral("/>\n</kreis>");
}

// A circle has no GPX geometry, so this returns an empty GPX document, unlike the empty text from
// types that return QString().
QString TBravikMapElement_Kreis::toGPX() { return BuildGPX({}, false); }

// --- text ---------------------------------------------------------------------------------------

TBravikMapElement_Text::TBravikMapElement_Text(TBravikMap *Owner, int ID,
                                               const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  TMapPosition p;
  p.parseXMLValueString(XMLdata, sLat, sLon);
  arrKoordinaten.append(p);
  // The text is the trimmed element content, so leading and trailing blanks are not kept; the
  // position comes from the element's own attributes.
  sText = XMLdata.text().trimmed();
  ReadStyleXMLAttributes(XMLdata);
}

QString TBravikMapElement_Text::toXML() {
  return StartTag(QStringLiteral("text"), {GetStyleXMLAttributes(true, true, true),
                                           FirstPosition(arrKoordinaten).toXMLValueString(sLat, sLon)}) +
         EscapeXMLValue(sText) + QStringLiteral("\n</text>");
}

QString TBravikMapElement_Text::toGPX() { return QString(); }

// --- ausbreitungSIMPLE --------------------------------------------------------------------------

TBravikMapElement_AusbreitungSimple::TBravikMapElement_AusbreitungSimple(
    TBravikMap *Owner, int ID, const QDomElement &XMLdata)
    : TBravikMapElement(Owner, ID) {
  const QList<TMapPosition> pts = ReadPoints(XMLdata);
  if (pts.size() != 1)
    XmlError("Eine Ausbreitungskeule muss durch genau einen Quellpunkt definiert sein.");
  arrKoordinaten = pts;
  const auto wind = ChildElements(XMLdata, QStringLiteral("wind"));
  const auto gefahr = ChildElements(XMLdata, QStringLiteral("gefahrenbereich"));
  const auto absperr = ChildElements(XMLdata, QStringLiteral("absperrbereich"));
  // Wind and both areas are optional, but each may appear at most once; the source point must
  // appear exactly once.
  if (wind.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als eine Windrichtung haben.");
  if (gefahr.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als einen Gefahrenbereich haben.");
  if (absperr.size() > 1)
    XmlError("Eine Ausbreitungskeule kann nicht mehr als einen Absperrbereich haben.");
  // Sets the field only when the element exists and carries the attribute, so a missing value
  // keeps the member's previous value; a present but unreadable value gives -1.
  auto read = [](const QList<QDomElement> &l, const char *name, double &field) {
    const QString n = QString::fromLatin1(name);
    if (!l.isEmpty() && l.first().hasAttribute(n))
      field = NumberFromXML(l.first().attribute(n), -1);
  };
  read(wind, "richtung", Windrichtung);
  read(gefahr, "quellradius", GefahrenbereichRadius);
  read(gefahr, "keuleradius", GefahrenbereichWindRadius);
  read(gefahr, "keulewinkel", GefahrenbereichWindWinkel);
  read(absperr, "quellradius", AbsperrbereichRadius);
  read(absperr, "keuleradius", AbsperrbereichWindRadius);
  read(absperr, "keulewinkel", AbsperrbereichWindWinkel);
}

// Always writes the wind and both areas with all three values each, so reading the output back
// sets every field the constructor reads.
QString TBravikMapElement_AusbreitungSimple::toXML() {
  auto area = [](const char *tag, double r, double wr, double ww) {
    return QStringLiteral("<%1 ").arg(QLatin1String(tag)) +
           QStringList{Attr(QStringLiteral("quellradius"), NumberToXML(r)),
                       Attr(QStringLiteral("keuleradius"), NumberToXML(wr)),
                       Attr(QStringLiteral("keulewinkel"), NumberToXML(ww))}
               .join(QLatin1Char(' ')) +
           QStringLiteral("/>\n");
  };
  QString s = QStringLiteral("<ausbreitungSIMPLE>\n");
  if (!arrKoordinaten.isEmpty())
    s += PointLine(arrKoordinaten.first());
  s += QStringLiteral("<wind ") + Attr(QStringLiteral("richtung"), NumberToXML(Windrichtung)) +
       QStringLiteral("/>\n");
  s += area("gefahrenbereich", GefahrenbereichRadius, GefahrenbereichWindRadius,
            GefahrenbereichWindWinkel);
  s += area("absperrbereich", AbsperrbereichRadius, AbsperrbereichWindRadius,
            AbsperrbereichWindWinkel);
  return s + QStringLiteral("</ausbreitungSIMPLE>");
}

QString TBravikMapElement_AusbreitungSimple::toGPX() { return QString(); }
