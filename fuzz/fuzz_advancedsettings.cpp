// The map's display settings read from XML and the XML path helpers under them. Bad XML must
// change nothing and nothing may crash; whatever was read must come back unchanged from its own
// XML form; colour texts read must be written and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QDomDocument>

#include "BravikMap.AdvancedSettings.h"
#include "BravikMap.XMLhelper.h"

namespace {
[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "Anzeigeeinstellungen: %s\n", what);
  std::abort();
}

// Settings that differ from the defaults in every field, so that a change shows.
TBravikMapAdvancedSettings Marked() {
  TBravikMapAdvancedSettings s;
  s.GPSHistorie_ShowLine = false;
  s.GPSHistorie_LineColor = 0x010203;
  s.GPSHistorie_LineWidth = 77;
  s.GPSHistorie_ShowPoints = false;
  s.GPSHistorie_PointColor = 0x040506;
  s.GPSHistorie_PointColorFill = 0x070809;
  s.GPSHistorie_PointWidth = 88;
  s.GPSHistorie_PointWidthLine = 99;
  return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QDomDocument doc;
  const bool parsed = bool(doc.setContent(bytes));
  TBravikMapAdvancedSettings s = Marked();
  s.LoadSettings(doc.documentElement());
  if (!parsed && !(s == Marked()))
    Fail("XML, das nicht gelesen werden kann, hat Werte geändert");
  if (doc.documentElement().firstChildElement(QStringLiteral("GPSHistorie")).isNull() &&
      !(s == Marked()))
    Fail("ohne \"GPSHistorie\" wurden Werte geändert");

  // Round trip through the settings' own XML form.
  QDomDocument out;
  QDomNode details = out.appendChild(out.createElement(QStringLiteral("details")));
  s.SaveSettings(details);
  TBravikMapAdvancedSettings back;
  back.LoadSettings(details);
  if (!(back == s))
    Fail("eigene XML-Form gibt andere Werte zurück");

  // The path helpers over every element name of the input, at every depth.
  if (parsed) {
    QStringList path;
    for (QDomElement e = doc.documentElement(); !e.isNull() && path.size() < 16;
         e = e.firstChildElement())
      path << e.tagName();
    for (int last = -1; last < path.size() + 1; ++last) {
      (void)GetNodeByPath(doc, path, last, false);
      (void)GetNodeInteger(doc, path, last, 0);
      (void)GetNodeBoolean(doc, path, last, false);
      TColor c = GetNodeColor(doc, path, last, 0x12345678u);
      TColor again = 0;
      if (!StringToColor(ColorToString(c), again) || again != c)
        Fail("Farbe kommt nicht als derselbe Wert zurück");
    }
  }
  return 0;
}
