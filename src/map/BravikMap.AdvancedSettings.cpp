/*
 * Resets, reads and writes the drawing settings for position histories, each kept as one child
 * element of a "GPSHistorie" element below the caller's details node. LoadSettings hands each
 * field's current value to the XML helper as its fallback, so calling Reset first gives defaults
 * for absent elements. SaveSettings rebuilds the children from scratch, so repeated saves never
 * pile up duplicate elements.
 */
#include "BravikMap.AdvancedSettings.h"

#include "BravikSys.Exceptions.h"

#include <QDomDocument>

namespace {
const QString Root = QStringLiteral("GPSHistorie");

// Two-step path below the details node, e.g. Path("LineWidth") gives {"GPSHistorie", "LineWidth"}.
QStringList Path(const char *leaf) { return {Root, QString::fromLatin1(leaf)}; }
} // namespace

// Defaults that the constructor applies and that LoadSettings keeps for any element it does not
// find; widths are in pixels.
void TBravikMapAdvancedSettings::Reset() {
  GPSHistorie_ShowLine = true;
  GPSHistorie_LineColor = 0x000000;
  GPSHistorie_LineWidth = 2;
  GPSHistorie_ShowPoints = true;
  GPSHistorie_PointColor = 0x000000;
  GPSHistorie_PointColorFill = 0x000000;
  GPSHistorie_PointWidth = 3;
  GPSHistorie_PointWidthLine = 1;
}

void TBravikMapAdvancedSettings::LoadSettings(const QDomNode &n) {
  GPSHistorie_ShowLine = GetNodeBoolean(n, Path("ShowLine"), 1, GPSHistorie_ShowLine);
  GPSHistorie_LineColor = GetNodeColor(n, Path("LineColor"), 1, GPSHistorie_LineColor);
  GPSHistorie_LineWidth = GetNodeInteger(n, Path("LineWidth"), 1, GPSHistorie_LineWidth);
  GPSHistorie_ShowPoints = GetNodeBoolean(n, Path("ShowPoints"), 1, GPSHistorie_ShowPoints);
  GPSHistorie_PointColor = GetNodeColor(n, Path("PointColor"), 1, GPSHistorie_PointColor);
  GPSHistorie_PointColorFill =
      GetNodeColor(n, Path("PointColorFill"), 1, GPSHistorie_PointColorFill);
  GPSHistorie_PointWidth = GetNodeInteger(n, Path("PointWidth"), 1, GPSHistorie_PointWidth);
  GPSHistorie_PointWidthLine =
      GetNodeInteger(n, Path("PointWidthLine"), 1, GPSHistorie_PointWidthLine);
}

void TBravikMapAdvancedSettings::SaveSettings(QDomNode &nodeDetails) const {
  // The last argument asks the helper to create the element when it is missing, as SaveSettings
  // promises.
  QDomNode hist = GetNodeByPath(nodeDetails, {Root}, 0, true);
  // New elements must come from the document that owns the tree, so a document passed in directly
  // is used as it is.
  QDomDocument doc = nodeDetails.isDocument() ? nodeDetails.toDocument() : nodeDetails.ownerDocument();
  if (hist.isNull() || doc.isNull())
    throw EOPXXMLDataError(QStringLiteral(
        "XML-Datenfehler: Knoten \"/GPSHistorie\" konnte nicht gefunden bzw. erstellt werden"));
  // Clear the old children so the element ends up holding exactly the eight written below.
  while (!hist.firstChild().isNull())
    hist.removeChild(hist.firstChild());
  auto add = [&](const char *name, const QString &text) {
    QDomElement e = doc.createElement(QString::fromLatin1(name));
    e.appendChild(doc.createTextNode(text));
    hist.appendChild(e);
  };
  // Booleans are stored as "1" and "0".
  auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
  add("ShowLine", b(GPSHistorie_ShowLine));
  add("LineColor", ColorToString(GPSHistorie_LineColor));
  add("LineWidth", QString::number(GPSHistorie_LineWidth));
  add("ShowPoints", b(GPSHistorie_ShowPoints));
  add("PointColor", ColorToString(GPSHistorie_PointColor));
  add("PointColorFill", ColorToString(GPSHistorie_PointColorFill));
  add("PointWidth", QString::number(GPSHistorie_PointWidth));
  add("PointWidthLine", QString::number(GPSHistorie_PointWidthLine));
}
