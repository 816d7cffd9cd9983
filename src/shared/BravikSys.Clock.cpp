/*
 * Provides the one shared system clock, created on first use.
 */
#include "BravikSys.Clock.h"

const TClock &TClock::System() {
  static const TClock clock;
  return clock;
}
