// The window's map set and the station's own map layers.
#include "ufrmmain.h"

void Tfrmmain::changeMap(const QString &quelle) {
  Q_UNUSED(quelle);
  // The map sets are not built yet; until then the panel keeps "Copyright".
}

void Tfrmmain::LoadHydranten() {}

void Tfrmmain::RefreshLayer_Sperrungen() {}
