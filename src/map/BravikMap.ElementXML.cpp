#include "BravikMap.ElementXML.h"

#include "BravikMap.XMLhelper.h"

#include <QDomDocument>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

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

QString AnsiToText(const QByteArray &bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b)));
  }
  return out;
}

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
    while (k < 32 && Cp1252High[k] != u)
      ++k;
    if (k == 32)
      return false;
    bytes.append(char(0x80 + k));
  }
  return true;
}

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

QString EscapeBareAmpersands(const QString &text) {
  static const QRegularExpression bare(
      QStringLiteral("&(?!amp;|lt;|gt;|quot;|apos;|#[0-9]{1,7};|#x[0-9A-Fa-f]{1,6};)"));
  return QString(text).replace(bare, QStringLiteral("&amp;"));
}

QString ElementColorToXML(const QColor &c) {
  if (c.alpha() == 0)
    return QStringLiteral("clNone");
  return ColorToString(TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16));
}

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
  if (v & 0xFF000000u) { // a system colour by index, or another special value
    const quint32 idx = v & 0x00FFFFFFu;
    if ((v & 0xFF000000u) == 0xFF000000u && idx < std::size(SystemColors))
      c = QGuiApplication::palette().color(SystemColors[idx].role);
    else
      c = QColor(Qt::black);
    return true;
  }
  c = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
  return true;
}

QString NumberToXML(double v) { return NumberLocale().toString(v, 'g', 15); }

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

QString EncodeImagePayload(const QByteArray &fileBytes) {
  return QString::fromLatin1(AnsiToText(fileBytes).toUtf8().toBase64());
}

bool DecodeImagePayload(const QString &payload, bool rawFallback, QByteArray &fileBytes) {
  const QByteArray raw = QByteArray::fromBase64(payload.trimmed().toLatin1());
  if (raw.isEmpty())
    return false;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(raw);
  if (!utf8.hasError() && TextToAnsi(text, fileBytes))
    return true;
  if (!rawFallback)
    return false;
  fileBytes = raw;
  return true;
}

QList<QDomElement> ChildElements(const QDomElement &parent, const QString &tag) {
  QList<QDomElement> out;
  for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
    out.append(e);
  return out;
}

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

QList<TMapPosition> ReadGPXPoints(const QString &gpx) {
  QDomDocument doc;
  // Without namespace processing the tag names are the same with and without the GPX
  // namespace; a prefixed form ("g:trkpt") is taken by its local part.
  if (!doc.setContent(gpx))
    return {};
  auto local = [](const QDomElement &e) { return e.tagName().section(QLatin1Char(':'), -1); };
  if (local(doc.documentElement()) != QLatin1String("gpx"))
    return {};
  QList<TMapPosition> trk, rte;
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
