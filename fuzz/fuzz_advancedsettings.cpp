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
  // A failed parse can leave a partial tree in the document; readers only ever get documents
  // that parsed, so the settings see an empty one then.
  if (!doc.setContent(bytes))
    doc = QDomDocument();
  const bool parsed = !doc.documentElement().isNull();
  TBravikMapAdvancedSettings s = Marked();
  s.LoadSettings(doc.documentElement());
  if (!parsed && !(s == Marked()))
    Fail("XML, das nicht gelesen werden kann, hat Werte geändert");

  // Each field changes only when its element is there and its text converts.
  const QDomElement hist = doc.documentElement().firstChildElement(QStringLiteral("GPSHistorie"));
  auto text = [&](const char *name, bool &there) {
    const QDomElement e = hist.firstChildElement(QString::fromLatin1(name));
    there = !e.isNull();
    return e.text().trimmed();
  };
  const TBravikMapAdvancedSettings m = Marked();
  auto checkInt = [&](const char *name, int got, int before) {
    bool there = false, ok = false;
    const int v = text(name, there).toInt(&ok);
    if (got != (there && ok ? v : before))
      Fail(name);
  };
  auto checkBool = [&](const char *name, bool got, bool before) {
    bool there = false, v = before;
    const QString t = text(name, there);
    if (got != (there && StringToBoolean(t, v) ? v : before))
      Fail(name);
  };
  auto checkColor = [&](const char *name, TColor got, TColor before) {
    bool there = false;
    TColor v = before;
    const QString t = text(name, there);
    if (got != (there && StringToColor(t, v) ? v : before))
      Fail(name);
  };
  checkBool("ShowLine", s.GPSHistorie_ShowLine, m.GPSHistorie_ShowLine);
  checkColor("LineColor", s.GPSHistorie_LineColor, m.GPSHistorie_LineColor);
  checkInt("LineWidth", s.GPSHistorie_LineWidth, m.GPSHistorie_LineWidth);
  checkBool("ShowPoints", s.GPSHistorie_ShowPoints, m.GPSHistorie_ShowPoints);
  checkColor("PointColor", s.GPSHistorie_PointColor, m.GPSHistorie_PointColor);
  checkColor("PointColorFill", s.GPSHistorie_PointColorFill, m.GPSHistorie_PointColorFill);
  checkInt("PointWidth", s.GPSHistorie_PointWidth, m.GPSHistorie_PointWidth);
  checkInt("PointWidthLine", s.GPSHistorie_PointWidthLine, m.GPSHistorie_PointWidthLine);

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
