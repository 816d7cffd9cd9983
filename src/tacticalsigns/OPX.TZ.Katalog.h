#pragma once
// The symbol catalogue of the tactical signs: the damage and person-state marks of the attribute
// "schaden" and the large symbols of the attribute "iconbig", each as a compiled drawing.
#include "OPX.TZ.Formel.h"

#include <QString>
#include <QStringList>

namespace TZKatalog {

// The drawing of a "schaden" value; nullptr for a name the catalogue does not list.
const TZFormel::TZeichnung *Schaden(const QString &name);
// The drawing of an "iconbig" value; nullptr for a name the catalogue does not list.
const TZFormel::TZeichnung *IconBig(const QString &name);

// All names in catalogue order.
QStringList SchadenNamen();
QStringList IconBigNamen();

} // namespace TZKatalog
