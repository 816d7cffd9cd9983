#pragma once
// How the position history of resource elements is drawn. Owned by the map control; read when
// such an element draws its history. Stored as children of a "GPSHistorie" element below a
// details element that the caller owns.
#include "BravikMap.XMLhelper.h"

#include <QDomElement>

class TBravikMapAdvancedSettings {
public:
  TBravikMapAdvancedSettings() { Reset(); }
  void Reset();
  // Each field from its path; a missing element or a text that does not convert leaves the
  // field as it is. Never raises.
  void LoadSettings(const QDomNode &nodeDetails);
  // Replaces the children of "GPSHistorie" below nodeDetails (created when missing).
  void SaveSettings(QDomNode &nodeDetails) const;

  bool GPSHistorie_ShowLine;
  TColor GPSHistorie_LineColor;
  int GPSHistorie_LineWidth;  // pixels
  bool GPSHistorie_ShowPoints;
  TColor GPSHistorie_PointColor;     // marker fill
  TColor GPSHistorie_PointColorFill; // marker outline
  int GPSHistorie_PointWidth;        // marker radius in pixels
  int GPSHistorie_PointWidthLine;    // marker outline width in pixels

  bool operator==(const TBravikMapAdvancedSettings &) const = default;
};
