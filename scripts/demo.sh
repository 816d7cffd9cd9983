#!/usr/bin/env bash
# The demo command: installs the Debian packages, builds the display, starts the demo database
# (OPX schema and demo data of tests/support/db, TLS, on 127.0.0.2:3306) and starts the display
# on the demo installation folder demo/.
#
# The database keeps running after the display ends, so the display can be started again at
# once; stop it with:  WACHTAFEL_DB_STATE=/tmp/wachtafel-demo-db scripts/db.sh stop
#
# Without a graphical session ($DISPLAY and $WAYLAND_DISPLAY empty) the display runs on a virtual
# X screen (xvfb-run, 1920x1080): it works, talks to the database and writes demo/Monitor.log,
# but nothing is visible. Run the command from a desktop session (or with ssh -X) to see it.
#
# Build folder: $WACHTAFEL_BUILD_DIR (default <repo>/build); database state folder:
# $WACHTAFEL_DEMO_DB_STATE (default /tmp/wachtafel-demo-db, kept between runs).
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_BUILD_DIR:-$REPO/build}"
export WACHTAFEL_DB_STATE="${WACHTAFEL_DEMO_DB_STATE:-/tmp/wachtafel-demo-db}"

say() { echo "demo.sh: $*"; }

bash "$SCRIPT_DIR/install-packages.sh"

targets=(wachtafel)
[ -f "$REPO/tools/opx-testserver/CMakeLists.txt" ] && targets+=(opx-testserver)
bash "$SCRIPT_DIR/build.sh" "${targets[@]}"

bash "$SCRIPT_DIR/db.sh" start
# Database address, users and CA file for the OPX test server below.
eval "$(bash "$SCRIPT_DIR/db.sh" env)"

# ---- OPX test server -----------------------------------------------------------------------
# Plays the dispatch side for the demo: the display connects to it on port 2200
# (demo/monitor.ini), it hands over the database settings (read-only user, TLS) and every three
# minutes assigns another deployment of the demo data to display 1 by writing the option
# "EINSATZANZEIGE1" as the dispatch user and announcing the new deployment. Its output goes to
# $TMPDIR/wachtafel-opx-testserver.log; see tools/opx-testserver/README.md for its commands.
OPX_TESTSERVER="$BUILD/tools/opx-testserver/opx-testserver"
if [ -x "$OPX_TESTSERVER" ]; then
  "$OPX_TESTSERVER" --port 2200 --konfig-interval 60 --demo-interval 180 --demo-display 1 \
    < /dev/null > "${TMPDIR:-/tmp}/wachtafel-opx-testserver.log" 2>&1 &
  OPX_TESTSERVER_PID=$!
  trap 'kill "$OPX_TESTSERVER_PID" 2>/dev/null || true' EXIT
else
  say "Hinweis: $OPX_TESTSERVER fehlt; die Anzeige läuft ohne OPX-Server."
fi
# ---------------------------------------------------------------------------------------------

APP="$BUILD/src/shell/wachtafel"
if [ ! -x "$APP" ]; then
  say "FEHLER: $APP fehlt; der Build hat das Programm nicht erzeugt."
  exit 1
fi

export WACHTAFEL_INSTALLDIR="$REPO/demo"
# Qt WebEngine refuses to run as root with its sandbox.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

say "Datenbank läuft (Zustand in $WACHTAFEL_DB_STATE); Anzeige startet mit $WACHTAFEL_INSTALLDIR"
say "Beenden der Anzeige: Escape. Datenbank anhalten: WACHTAFEL_DB_STATE=$WACHTAFEL_DB_STATE $SCRIPT_DIR/db.sh stop"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$APP"
elif command -v xvfb-run >/dev/null 2>&1; then
  say "Keine grafische Sitzung gefunden: die Anzeige läuft unsichtbar auf einem virtuellen"
  say "X-Bildschirm (xvfb-run, 1920x1080). Protokoll: $WACHTAFEL_INSTALLDIR/Monitor.log; Ende mit Strg+C."
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$APP"
else
  say "FEHLER: keine grafische Sitzung (DISPLAY/WAYLAND_DISPLAY leer) und kein xvfb-run vorhanden."
  exit 1
fi
