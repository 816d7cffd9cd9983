#include "WachtafelResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAll() {
  Q_INIT_RESOURCE(shell);
  // Further qrc files of this folder are registered here, one line each.
}

void WachtafelInitResources() {
  static bool done = false;
  if (!done) {
    done = true;
    initAll();
  }
}
