#pragma once
// Small helpers of the program's commands ("wachtafel --pruefen", "--probealarm", ...).
#include <QCoreApplication>
#include <QString>
#include <cstring>

// Whether one of the arguments is exactly `schalter`.
inline bool HatSchalter(int argc, char **argv, const char *schalter) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], schalter) == 0)
      return true;
  return false;
}

// The installation folder as the display takes it: $WACHTAFEL_INSTALLDIR, else the program's
// folder. Needs the application object.
inline QString StandardInstallationsordner() {
  const QString env = qEnvironmentVariable("WACHTAFEL_INSTALLDIR");
  return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}
