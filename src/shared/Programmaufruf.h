#pragma once
// Small helpers of the program's commands ("wachtafel --pruefen", "--probealarm", ...).
#include <cstring>

// Whether one of the arguments is exactly `schalter`.
inline bool HatSchalter(int argc, char **argv, const char *schalter) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], schalter) == 0)
      return true;
  return false;
}

