#!/usr/bin/env bash
# Builds the Debian package of the display: configures and builds the program
# (scripts/build.sh wachtafel), then runs CPack. The package, wachtafel_<version>_<arch>.deb,
# lands in the build folder ($WACHTAFEL_BUILD_DIR, default <repo>/build).
#   apt install ./build/wachtafel_<version>_<arch>.deb     installs it (see docs/betrieb.md)
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_BUILD_DIR:-$REPO/build}"

bash "$SCRIPT_DIR/build.sh" wachtafel
# The package holds file names with umlauts (hydrant_üf.png); the archiver needs a UTF-8 locale
# for them, also where the build runs under the POSIX locale.
(cd "$BUILD" && LC_ALL=C.UTF-8 cpack --config CPackConfig.cmake -B "$BUILD")
ls -1 "$BUILD"/wachtafel_*.deb
