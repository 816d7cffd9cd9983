#!/usr/bin/env bash
# The test command: installs the Debian packages, builds everything, starts the private test
# services (the database with fresh schema and demo data and TLS, a CUPS server with two PDF
# queues, PulseAudio with a null sink and speech-dispatcher, MapServer as a loopback WMS), runs
# every test with ctest and stops the services again, also when something fails. Exits with ctest's exit code.
#
# Build folder: $WACHTAFEL_BUILD_DIR (default <repo>/build); state folders:
# $WACHTAFEL_DB_STATE (default /tmp/wachtafel-test-db), $WACHTAFEL_CUPS_STATE (default
# /tmp/wachtafel-test-cups), $WACHTAFEL_PULSE_STATE (default /tmp/wachtafel-test-pulse),
# $WACHTAFEL_WMS_STATE (default /tmp/wachtafel-test-wms).
# Extra arguments go to ctest (for example -R Schema).
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_BUILD_DIR:-$REPO/build}"
export WACHTAFEL_DB_STATE="${WACHTAFEL_DB_STATE:-/tmp/wachtafel-test-db}"

bash "$SCRIPT_DIR/install-packages.sh"
bash "$SCRIPT_DIR/build.sh"

stop_services() {
  bash "$SCRIPT_DIR/wms.sh" stop || true
  bash "$SCRIPT_DIR/pulse.sh" stop || true
  bash "$SCRIPT_DIR/cups.sh" stop || true
  bash "$SCRIPT_DIR/db.sh" stop || true
}
trap stop_services EXIT
# Ctrl+C or a kill ends the run through the EXIT trap, so the database is stopped then, too.
trap 'exit 130' INT
trap 'exit 143' TERM

# Every run starts from the same data: tests may change rows through the dispatch user.
bash "$SCRIPT_DIR/db.sh" reset
bash "$SCRIPT_DIR/db.sh" start
eval "$(bash "$SCRIPT_DIR/db.sh" env)"
bash "$SCRIPT_DIR/cups.sh" start
bash "$SCRIPT_DIR/cups.sh" clean
eval "$(bash "$SCRIPT_DIR/cups.sh" env)"
bash "$SCRIPT_DIR/pulse.sh" start
eval "$(bash "$SCRIPT_DIR/pulse.sh" env)"
bash "$SCRIPT_DIR/wms.sh" start
eval "$(bash "$SCRIPT_DIR/wms.sh" env)"

# Headless Qt: no screen, and Qt WebEngine without its sandbox (it refuses to run as root
# otherwise) and without GPU.
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"

set +e
(cd "$BUILD" && ctest --output-on-failure --timeout 600 "$@")
rc=$?
set -e
exit "$rc"
