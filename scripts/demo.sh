#!/usr/bin/env bash
# The demo command: installs the Debian packages, builds the display, starts the demo database
# (OPX schema and demo data of tests/support/db, TLS, on 127.0.0.2:3306), the OPX test server
# with whole alarm cycles, a private CUPS server whose printouts land as PDF files, a sound
# server when the machine has none, fills the demo's map tiles and starts the display on the
# demo installation folder demo/.
#
#   scripts/demo.sh          start everything and the display (Escape or Ctrl+C ends it)
#   scripts/demo.sh stop     stop the services the demo leaves running (database, CUPS, sound)
#
# The database and CUPS keep running after the display ends, so the display can be started again
# at once and the PDF files stay readable.
#
# Without a graphical session ($DISPLAY and $WAYLAND_DISPLAY empty) the display runs on a virtual
# X screen (xvfb-run, 1920x1080): it works, talks to the database, prints and writes
# demo/Monitor.log, but nothing is visible. Run the command from a desktop session (or with
# ssh -X) to see it.
#
# Folders: build $WACHTAFEL_BUILD_DIR (default <repo>/build); database state
# $WACHTAFEL_DEMO_DB_STATE (default /tmp/wachtafel-demo-db, kept between runs); CUPS state
# $WACHTAFEL_DEMO_CUPS_STATE (default /tmp/wachtafel-demo-cups; printouts in its pdf/ folder);
# sound state $WACHTAFEL_DEMO_PULSE_STATE (default /tmp/wachtafel-demo-pulse).
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_BUILD_DIR:-$REPO/build}"
export WACHTAFEL_DB_STATE="${WACHTAFEL_DEMO_DB_STATE:-/tmp/wachtafel-demo-db}"
export WACHTAFEL_CUPS_STATE="${WACHTAFEL_DEMO_CUPS_STATE:-/tmp/wachtafel-demo-cups}"
export WACHTAFEL_PULSE_STATE="${WACHTAFEL_DEMO_PULSE_STATE:-/tmp/wachtafel-demo-pulse}"
INSTALL="$REPO/demo"

say() { echo "demo.sh: $*"; }

if [ "${1:-}" = "stop" ]; then
  bash "$SCRIPT_DIR/cups.sh" stop || true
  if [ -f "$WACHTAFEL_PULSE_STATE/.wachtafel-pulse-state" ]; then
    bash "$SCRIPT_DIR/pulse.sh" stop || true
  fi
  bash "$SCRIPT_DIR/db.sh" stop
  exit 0
elif [ $# -gt 0 ]; then
  echo "Aufruf: $0 [stop]" >&2
  exit 2
fi

bash "$SCRIPT_DIR/install-packages.sh"

targets=(wachtafel)
[ -f "$REPO/tools/opx-testserver/CMakeLists.txt" ] && targets+=(opx-testserver)
bash "$SCRIPT_DIR/build.sh" "${targets[@]}"

bash "$SCRIPT_DIR/db.sh" start
# Database address, users and CA file for the OPX test server below.
eval "$(bash "$SCRIPT_DIR/db.sh" env)"

# Processes started here end with the script; the services above and below keep running.
CHILDREN=()
cleanup() {
  local pid
  for pid in "${CHILDREN[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# ---- German regional settings --------------------------------------------------------------
# A station PC runs with German settings (dates like "Sonntag, den 13. Dezember 2026"). When the
# machine has the de_DE.UTF-8 locale the demo uses it; otherwise the display itself falls back to
# German formats when the system locale is C/POSIX.
if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
  say "Regionale Einstellungen: de_DE.UTF-8"
else
  say "Hinweis: Locale de_DE.UTF-8 fehlt; die Anzeige nimmt selbst deutsche Formate."
fi

# ---- Printing: a private CUPS whose queues write PDF files ---------------------------------
# "Wachtafel_PDF" is the default printer (the display's default printer gets "Drucken"/"Anzahl"
# copies), "Wachtafel_PDF2" is "Drucken"/"Drucker2" in demo/monitor.ini. The display finds this
# CUPS through CUPS_SERVER.
bash "$SCRIPT_DIR/cups.sh" start
eval "$(bash "$SCRIPT_DIR/cups.sh" env)"
PDF_DIR="$WACHTAFEL_TEST_PDF_DIR"
say "Ausdrucke der Demo (PDF): $PDF_DIR/Wachtafel_PDF/ und $PDF_DIR/Wachtafel_PDF2/"

# ---- Sound and speech ----------------------------------------------------------------------
# A desktop's sound server is used as it is. Without one the demo starts a private PulseAudio
# server with a null sink (nothing is heard, but gong and speech really play) and a
# speech-dispatcher with espeak-ng that speaks into it.
if [ -n "${PULSE_SERVER:-}" ] || pactl info >/dev/null 2>&1; then
  say "Ton: der Soundserver dieser Sitzung wird benutzt."
else
  bash "$SCRIPT_DIR/pulse.sh" start
  eval "$(bash "$SCRIPT_DIR/pulse.sh" env)"
  say "Ton: kein Soundserver gefunden; privater PulseAudio-Server mit Null-Senke ($WACHTAFEL_PULSE_STATE)."
  say "     Aufnahme des Gongs: $SCRIPT_DIR/pulse.sh record /tmp/demo.wav 20"
fi

# ---- Map of the demo -----------------------------------------------------------------------
# The map takes its tiles from the local cache folder of the street map set,
# demo/cache/osm/<z>/<x>/<y>.png; demo/tiles.py makes the tiles of the demo area there (coloured
# squares with a grid and their z/x/y, zoom 12 to 16), so the map needs no internet. All map
# settings of the demo live here and in demo/monitor.ini [Karte]. A program whose map still reads
# the cache folder beside the executable gets a link from there to the same tiles.
# (`demo/tiles.py serve PORT` serves the same tiles over loopback HTTP.)
DEMO_TILES="$INSTALL/cache/osm"
python3 "$INSTALL/tiles.py" fill "$DEMO_TILES" --zoom 12-16
PROGRAM_CACHE="$BUILD/src/shell/cache"
[ -e "$PROGRAM_CACHE" ] || [ -L "$PROGRAM_CACHE" ] || ln -s "$DEMO_TILES" "$PROGRAM_CACHE"

# ---- OPX test server -----------------------------------------------------------------------
# Plays the dispatch side: the display connects to it on port 2200 (demo/monitor.ini), it hands
# over the database settings (read-only user, TLS). Alarm cycle: 10 s after the start and then
# every 75 s it assigns the next of the newest deployments with coordinates to display 1 (option
# "EINSATZANZEIGE1", written as the dispatch user) and sends "EINSATZ|NEW"; 50 s after each alarm
# it empties the option again and sends "UPDATE|ANZEIGE", so the idle page shows until the next
# alarm. Its output goes to $TMPDIR/wachtafel-opx-testserver.log; see
# tools/opx-testserver/README.md for its commands.
OPX_TESTSERVER="$BUILD/tools/opx-testserver/opx-testserver"
if [ -x "$OPX_TESTSERVER" ]; then
  "$OPX_TESTSERVER" --port 2200 --konfig-interval 60 --demo-first 10 --demo-interval 75 --demo-idle 50 \
    --demo-display 1 < /dev/null > "${TMPDIR:-/tmp}/wachtafel-opx-testserver.log" 2>&1 &
  CHILDREN+=($!)
else
  say "Hinweis: $OPX_TESTSERVER fehlt; die Anzeige läuft ohne OPX-Server."
fi
# ---------------------------------------------------------------------------------------------

APP="$BUILD/src/shell/wachtafel"
if [ ! -x "$APP" ]; then
  say "FEHLER: $APP fehlt; der Build hat das Programm nicht erzeugt."
  exit 1
fi

export WACHTAFEL_INSTALLDIR="$INSTALL"
# Qt WebEngine refuses to run as root with its sandbox.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

say "Datenbank läuft (Zustand in $WACHTAFEL_DB_STATE); Anzeige startet mit $WACHTAFEL_INSTALLDIR"
say "Beenden der Anzeige: Escape (oder Strg+C). Dienste anhalten: $SCRIPT_DIR/demo.sh stop"

rc=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$APP" || rc=$?
elif command -v xvfb-run >/dev/null 2>&1; then
  say "Keine grafische Sitzung gefunden: die Anzeige läuft unsichtbar auf einem virtuellen"
  say "X-Bildschirm (xvfb-run, 1920x1080). Protokoll: $WACHTAFEL_INSTALLDIR/Monitor.log; Ende mit Strg+C."
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$APP" || rc=$?
else
  say "FEHLER: keine grafische Sitzung (DISPLAY/WAYLAND_DISPLAY leer) und kein xvfb-run vorhanden."
  exit 1
fi
say "Anzeige beendet. Ausdrucke: $PDF_DIR/. Dienste anhalten: $SCRIPT_DIR/demo.sh stop"
exit "$rc"
