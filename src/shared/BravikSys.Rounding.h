#pragma once
// Rounding used by the map and the sign generator: to the nearest integer, ties to even
// (2.5 -> 2, 3.5 -> 4), under the default floating-point rounding mode.
#include <cmath>

namespace BravikSys {

inline double RoundTiesEven(double v) { return std::nearbyint(v); }
inline int RoundToInt(double v) { return static_cast<int>(std::nearbyint(v)); }

} // namespace BravikSys
