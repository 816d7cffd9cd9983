/*
 * Reads typed values out of the settings' element XML and converts colours and Booleans to and
 * from text. Each GetNode* reader finds its element through GetNodeByPath (via NodeText) and
 * converts the trimmed text. A missing element or text that does not convert gives the caller's
 * default. StringToColor and ColorToString both use the NamedColors table.
 */
#include "BravikMap.XMLhelper.h"

#include "BravikSys.XMLhelper.h"

#include <QDomElement>

namespace {

struct NamedColor {
  const char *name;
  TColor value;
};

// The named colours of the settings files (0x00BBGGRR).
constexpr NamedColor NamedColors[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080},   {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},    {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},     {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},   {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},   {"clMedGray", 0xA4A0A0},
};

// Returns the trimmed text of the node at path[0..lastIndex] and never creates nodes; found is
// false, and the text empty, for a missing node or a node that is not an element.
QString NodeText(const QDomNode &node, const QStringList &path, int lastIndex, bool &found) {
  const QDomNode n = GetNodeByPath(node, path, lastIndex, false);
  found = !n.isNull() && n.isElement();
  return found ? n.toElement().text().trimmed() : QString();
}

} // namespace

// With path {"a","b","c"} and lastIndex 1, only "a" and "b" are walked (path.mid(0, 2)). A
// lastIndex of 3 or more on that path gives a null node without walking.
QDomNode GetNodeByPath(QDomNode node, const QStringList &path, int lastIndex, bool create) {
  if (lastIndex < 0)
    return node;
  if (lastIndex >= path.size())
    return QDomNode(); // the path is shorter than asked for
  return FindNode(node, path.mid(0, lastIndex + 1), create);
}

// Text " 42 " gives 42; "4x", an empty element or a missing one give def.
int GetNodeInteger(const QDomNode &node, const QStringList &path, int lastIndex, int def) {
  bool found = false, ok = false;
  const QString t = NodeText(node, path, lastIndex, found);
  const int v = t.toInt(&ok);
  return found && ok ? v : def;
}

TColor GetNodeColor(const QDomNode &node, const QStringList &path, int lastIndex, TColor def) {
  bool found = false;
  const QString t = NodeText(node, path, lastIndex, found);
  TColor c = def;
  return found && StringToColor(t, c) ? c : def;
}

bool GetNodeBoolean(const QDomNode &node, const QStringList &path, int lastIndex, bool def) {
  bool found = false;
  const QString t = NodeText(node, path, lastIndex, found);
  bool v = def;
  return found && StringToBoolean(t, v) ? v : def;
}

// A value found in NamedColors comes back as the first name with that value; any other comes back
// as "$" and eight upper-case hexadecimal digits, so 0x123456 gives "$00123456".
QString ColorToString(TColor color) {
  for (const NamedColor &c : NamedColors)
    if (c.value == color)
      return QString::fromLatin1(c.name);
  return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// Names match without regard to letter case, after trimming, so " CLRED " finds its entry.
bool StringToColor(const QString &text, TColor &color) {
  const QString t = text.trimmed();
  for (const NamedColor &c : NamedColors)
    if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
      color = c.value;
      return true;
    }
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith(QLatin1Char('$')))
    v = t.mid(1).toLongLong(&ok, 16);
  else
    v = t.toLongLong(&ok, 10);
  // Colour values are 32 bits; negative numbers are the two's complement form.
  if (!ok || v < -2147483648LL || v > 0xFFFFFFFFLL)
    return false;
  // The accepted range admits both forms of a 32-bit value: "-1" and "$FFFFFFFF" both give
  // 0xFFFFFFFF, while "4294967296" is refused.
  color = static_cast<TColor>(static_cast<quint64>(v) & 0xFFFFFFFFu);
  return true;
}

bool StringToBoolean(const QString &text, bool &value) {
  const QString t = text.trimmed();
  bool ok = false;
  // Any integer text counts, so "2" and "-1" give true and "0" gives false; the words are tried
  // only when the text is no integer.
  const qlonglong v = t.toLongLong(&ok);
  if (ok) {
    value = v != 0;
    return true;
  }
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    value = true;
    return true;
  }
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    value = false;
    return true;
  }
  return false;
}
