#!/usr/bin/env bash
# Tests of the Debian package and of the program's start as a service sees it.
#   test_paket.sh inhalt BUILD SOURCE          CPack on the built tree; the package unpacked with
#                                              dpkg-deb -x: files where the docs say, control data,
#                                              the unit (systemd-analyze verify), the maintainer
#                                              scripts in a throw-away overlay root, lintian
#   test_paket.sh startfehler PROGRAM SOURCE   a start that cannot succeed ends with exit code 1
#                                              and one German line on stderr and in the log
#   test_paket.sh dienst PROGRAM SOURCE        the real program under a notify socket as systemd
#                                              gives it: watchdog pings from the start, READY=1
#                                              with the first page, the status; when the test hook
#                                              blocks its event loop the pings stop
# Nothing is installed on the machine. Prints one line per check; exits non-zero on a failure.
set -uo pipefail

MODE="$1"
SOURCE="$3"
SCRATCH="$(mktemp -d /tmp/wachtafel-paket.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT
FAILED=0

ok() { echo "ok      $*"; }
fail() { echo "FEHLER  $*"; FAILED=1; }
check() { # check DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# --- The package -------------------------------------------------------------------------------

test_inhalt() {
  local build="$1"
  # UTF-8 for the umlaut in hydrant_üf.png, also when the tests run under the POSIX locale.
  if ! (cd "$build" && LC_ALL=C.UTF-8 cpack --config CPackConfig.cmake -B "$SCRATCH/out") >"$SCRATCH/cpack.log" 2>&1; then
    cat "$SCRATCH/cpack.log"
    fail "cpack baut das Paket"
    return
  fi
  local debs=("$SCRATCH"/out/wachtafel_*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { fail "genau ein Paket wachtafel_*.deb"; return; }
  local deb="${debs[0]}" root="$SCRATCH/root"
  ok "Paket $(basename "$deb") ($(du -h "$deb" | cut -f1))"
  dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$SCRATCH/control" || { fail "dpkg-deb entpackt das Paket"; return; }

  # Files and their kinds.
  local f
  for f in usr/lib/wachtafel/wachtafel usr/bin/wachtafel usr/lib/wachtafel/kiosk-sitzung; do
    check "$f ist ausführbar" test -x "$root/$f"
  done
  for f in usr/lib/systemd/user/wachtafel.service usr/share/xsessions/wachtafel-kiosk.desktop \
           usr/share/wachtafel/beispiel/monitor.ini usr/share/wachtafel/beispiel/main.txt \
           usr/share/wachtafel/beispiel/main.css usr/share/wachtafel/beispiel/gong.wav \
           usr/share/wachtafel/beispiel/hydrant.png \
           usr/share/doc/wachtafel/betrieb.md usr/share/doc/wachtafel/konfiguration.md \
           usr/share/doc/wachtafel/vorlagen.md usr/share/doc/wachtafel/copyright \
           usr/share/doc/wachtafel/changelog.gz usr/share/man/man1/wachtafel.1.gz; do
    check "$f vorhanden" test -f "$root/$f"
  done
  check "das Programm ist ohne Debug-Informationen (gestrippt)" \
    bash -c "! readelf -S '$root/usr/lib/wachtafel/wachtafel' | grep -q '\.debug_info'"
  check "/usr/bin/wachtafel startet das Programm auf /var/lib/wachtafel" \
    grep -q 'WACHTAFEL_INSTALLDIR:=/var/lib/wachtafel' "$root/usr/bin/wachtafel"
  check "die Beispiel-monitor.ini nennt keine Dienste der Demo" \
    bash -c "! grep -nE '127\.0\.0\.1|/tmp/|Wachtafel_PDF|wachtafel-demo' '$root/usr/share/wachtafel/beispiel/monitor.ini'"

  # The packaged program starts on a copy of the example folder, as after the installation.
  cp -r "$root/usr/share/wachtafel/beispiel" "$SCRATCH/beispiel-inst"
  PROGRAM="$root/usr/lib/wachtafel/wachtafel"
  expect_start "das Programm aus dem Paket startet auf dem Beispielordner" "$SCRATCH/beispiel-inst" \
    QT_QPA_PLATFORM=offscreen

  # Every path of the package that the installation section of betrieb.md names is in the package.
  local section paths p
  section="$(awk '/^## Installation als Debian-Paket/{on=1; next} /^## /{on=0} on' "$SOURCE/docs/betrieb.md")"
  [ -n "$section" ] || fail "betrieb.md hat den Abschnitt „Installation als Debian-Paket“"
  paths="$(grep -oE '`/usr/[^` ]+`' <<<"$section" | tr -d '`' | sort -u)"
  [ -n "$paths" ] || fail "betrieb.md nennt die Pfade des Pakets"
  for p in $paths; do
    check "betrieb.md: $p ist im Paket" test -e "$root$p"
  done

  # Control data: the hand-listed run-time packages and the ones dpkg-shlibdeps derived.
  local depends
  depends="$(dpkg-deb -f "$deb" Depends)"
  for p in libqt6sql6-mysql libqt6webenginecore6-bin qt6-image-formats-plugins cups-client adduser \
           libc6 libqt6core6 libqt6webenginecore6; do
    check "Depends nennt $p" grep -qE "(^|, )$p( |,|$)" <<<"$depends"
  done
  # libsystemd comes in with the service notifications (sd_notify) once the program uses them.
  if readelf -W --dyn-syms "$root/usr/lib/wachtafel/wachtafel" | grep -E ' sd_notify(@| |$)' >/dev/null; then
    check "Depends nennt libsystemd0 (das Programm ruft sd_notify)" grep -qE "(^|, )libsystemd0( |,|$)" <<<"$depends"
  fi
  for f in postinst postrm; do
    check "$f vorhanden und gültiges sh" sh -n "$SCRATCH/control/$f"
  done

  # The unit.
  local unit="$root/usr/lib/systemd/user/wachtafel.service" line
  for line in Type=notify Restart=always WatchdogSec=10 NotifyAccess=main \
              Environment=WACHTAFEL_INSTALLDIR=/var/lib/wachtafel ExecStart=/usr/lib/wachtafel/wachtafel; do
    check "Unit: $line" grep -qx "$line" "$unit"
  done
  if systemd-analyze --version >/dev/null 2>&1; then
    # As the user manager reads it. "verify" also wants the ExecStart program to exist, so a copy
    # of the unit points into the unpacked package; it prints parse problems and still exits 0,
    # so any output fails.
    mkdir -p "$SCRATCH/verify" "$SCRATCH/xdg" && chmod 700 "$SCRATCH/xdg"
    sed "s#^ExecStart=/#ExecStart=$root/#" "$unit" >"$SCRATCH/verify/wachtafel.service"
    if XDG_RUNTIME_DIR="$SCRATCH/xdg" systemd-analyze --user --man=no verify "$SCRATCH/verify/wachtafel.service" \
         >"$SCRATCH/verify.log" 2>&1 && ! [ -s "$SCRATCH/verify.log" ]; then
      ok "systemd-analyze --user verify"
    else
      sed 's/^/        systemd-analyze: /' "$SCRATCH/verify.log"
      fail "systemd-analyze --user verify"
    fi
  else
    echo "ÜBERSPRUNGEN  systemd-analyze verify: systemd-analyze ist nicht installiert (Paket systemd)"
  fi

  test_wartungsskripte "$root"

  # lintian: errors fail, warnings are shown.
  if lintian --fail-on error --tag-display-limit 0 "$deb" >"$SCRATCH/lintian.log" 2>&1; then
    ok "lintian ohne Fehler"
  else
    fail "lintian ohne Fehler"
  fi
  sed 's/^/        lintian: /' "$SCRATCH/lintian.log"
}

host_state() { getent group wachtafel; ls -ld /var/lib/wachtafel 2>/dev/null; }

# The maintainer scripts, run for real in a throw-away root: an overlay over this machine's root
# file system in a private mount namespace, so that addgroup and the installation folder land in
# the overlay's upper folder and the machine stays as it is.
test_wartungsskripte() {
  local root="$1" ov="$SCRATCH/overlay" before
  before="$(host_state)"
  mkdir -p "$ov/upper" "$ov/work" "$ov/root"
  if ! unshare --mount --fork true 2>/dev/null; then
    echo "ÜBERSPRUNGEN  Wartungsskripte: kein eigener Mount-Namensraum möglich (unshare)"
    return
  fi
  unshare --mount --fork bash -s "$ov" "$root" "$SCRATCH/control" >"$SCRATCH/wartung.log" 2>&1 <<'SKRIPT'
set -eu
ov="$1" pkg="$2" ctl="$3" r="$1/root"
mount --make-rprivate /
mount -t overlay overlay -o "lowerdir=/,upperdir=$ov/upper,workdir=$ov/work" "$r"
mount --rbind /dev "$r/dev"
mount -t proc proc "$r/proc"
cp -a "$pkg/usr/." "$r/usr/"
mkdir -p "$r/tmp/ctl" && cp "$ctl/postinst" "$ctl/postrm" "$r/tmp/ctl/"
in_root() { chroot "$r" "$@"; }
if in_root test -e /var/lib/wachtafel; then echo "MASCHINE: /var/lib/wachtafel gibt es schon"; exit 0; fi
in_root /tmp/ctl/postinst configure ""
echo "gruppe $(in_root getent group wachtafel | cut -d: -f1)"
in_root stat -c 'ordner %U:%G %a' /var/lib/wachtafel
in_root stat -c 'ini %U:%G %a' /var/lib/wachtafel/monitor.ini
in_root stat -c 'vorlage %U:%G %a' /var/lib/wachtafel/main.txt
in_root cmp -s /usr/share/wachtafel/beispiel/gong.wav /var/lib/wachtafel/gong.wav && echo "beispiel kopiert"
# An update leaves the station's files alone.
echo "Host=leitstelle" >>"$r/var/lib/wachtafel/monitor.ini"
rm "$r/var/lib/wachtafel/aprt_rm.txt"
in_root /tmp/ctl/postinst configure 0.1.0
grep -q '^Host=leitstelle' "$r/var/lib/wachtafel/monitor.ini" && echo "update behält monitor.ini"
in_root test ! -e /var/lib/wachtafel/aprt_rm.txt && echo "update bringt gelöschte dateien nicht zurück"
in_root /tmp/ctl/postrm remove
in_root test -d /var/lib/wachtafel && echo "remove behält den ordner"
in_root /tmp/ctl/postrm purge
in_root test ! -e /var/lib/wachtafel && echo "purge löscht den ordner"
SKRIPT
  local rc=$? out
  out="$(cat "$SCRATCH/wartung.log")"
  if grep -q '^MASCHINE:' <<<"$out"; then
    echo "ÜBERSPRUNGEN  Wartungsskripte: ${out#MASCHINE: } auf diesem Rechner"
    return
  fi
  [ "$rc" -eq 0 ] || { sed 's/^/        wartung: /' <<<"$out"; fail "Wartungsskripte laufen ohne Fehler"; }
  for line in "gruppe wachtafel" "ordner root:wachtafel 2775" "ini root:wachtafel 640" "vorlage root:wachtafel 644" \
              "beispiel kopiert" "update behält monitor.ini" "update bringt gelöschte dateien nicht zurück" \
              "remove behält den ordner" "purge löscht den ordner"; do
    check "postinst/postrm: $line" grep -qx "$line" <<<"$out"
  done
  check "postinst/postrm: dieser Rechner bleibt unverändert" test "$(host_state)" = "$before"
}

# --- A start that cannot succeed ---------------------------------------------------------------

# A display number without an X server.
free_display() {
  local n
  for n in $(seq 71 99); do
    [ -e "/tmp/.X11-unix/X$n" ] || { echo ":$n"; return; }
  done
}

# run_program NAME INSTALLDIR ENV... : runs the program with a clean environment; sets rc,
# SCRATCH/NAME.err
run_program() {
  local name="$1" dir="$2"; shift 2
  env -i PATH="$PATH" HOME="$SCRATCH" WACHTAFEL_INSTALLDIR="$dir" "$@" \
    timeout 60 "$PROGRAM" >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err"
  rc=$?
}

expect_start_error() { # NAME INSTALLDIR EXPECTED-TEXT ENV...
  local name="$1" dir="$2" text="$3"; shift 3
  run_program "$name" "$dir" "$@"
  check "$name: Rückgabewert 1 (ist $rc)" test "$rc" -eq 1
  check "$name: genau eine Zeile auf stderr" test "$(wc -l <"$SCRATCH/$name.err")" -eq 1
  check "$name: „Die Anzeige kann nicht starten: $text …“" \
    grep -q "^Die Anzeige kann nicht starten: $text" "$SCRATCH/$name.err"
  sed 's/^/        stderr: /' "$SCRATCH/$name.err"
}

test_startfehler() {
  PROGRAM="$1"
  local display; display="$(free_display)"

  # No screen: the line goes to stderr and, as CRITICAL, to the existing log, which is not
  # rotated (a service restarted again and again would fill "Logs").
  local inst="$SCRATCH/inst"
  mkdir -p "$inst"
  printf '[Logging]\nLevel=5\n' >"$inst/monitor.ini"
  printf 'alte Zeile\r\n' >"$inst/Monitor.log"
  expect_start_error "kein-x-server" "$inst" "kein Bildschirm (der X-Server „$display“ ist nicht erreichbar)" \
    QT_QPA_PLATFORM=xcb DISPLAY="$display"
  check "kein-x-server: das Log behält seine alte Zeile" grep -q '^alte Zeile' "$inst/Monitor.log"
  check "kein-x-server: die Zeile steht als CRITICAL im Log" \
    grep -qE '\| CRITICAL +\| Die Anzeige kann nicht starten: kein Bildschirm' "$inst/Monitor.log"
  check "kein-x-server: kein Ordner Logs angelegt" test ! -e "$inst/Logs"

  expect_start_error "keine-sitzung" "$inst" "kein Bildschirm (DISPLAY ist leer"

  local ini_dir="$SCRATCH/inst-ini-ordner"
  mkdir -p "$ini_dir/monitor.ini"
  expect_start_error "monitor-ini-ist-ordner" "$ini_dir" "die Einstellungsdatei $ini_dir/monitor.ini ist ein Ordner" \
    QT_QPA_PLATFORM=offscreen

  expect_start_error "installationsordner-fehlt" "$SCRATCH/gibt-es-nicht" \
    "der Installationsordner $SCRATCH/gibt-es-nicht existiert nicht" QT_QPA_PLATFORM=offscreen
  check "installationsordner-fehlt: der Ordner wird nicht angelegt" test ! -e "$SCRATCH/gibt-es-nicht"

  # A missing monitor.ini is no error: the display starts with all defaults.
  mkdir -p "$SCRATCH/inst-leer"
  expect_start "ohne monitor.ini: die Anzeige startet mit Standardwerten" "$SCRATCH/inst-leer" QT_QPA_PLATFORM=offscreen

  # After its check of the X server the display starts on it, also as the server's only client
  # (Xvfb as xvfb-run starts it resets itself when its last client leaves).
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$SCRATCH/xvfb.display" >/dev/null 2>&1 &
  local xvfb=$! i
  for i in $(seq 1 300); do [ -s "$SCRATCH/xvfb.display" ] && break; sleep 0.1; done
  mkdir -p "$SCRATCH/inst-x"
  expect_start "Xvfb: die Anzeige startet auf einem echten X-Server" "$SCRATCH/inst-x" \
    QT_QPA_PLATFORM=xcb DISPLAY=":$(tr -d '\n' <"$SCRATCH/xvfb.display")"
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}

# expect_start DESCRIPTION INSTALLDIR ENV... : the display starts (its log says so; bounded wait)
# and is ended here.
expect_start() {
  local what="$1" dir="$2"; shift 2
  env -i PATH="$PATH" HOME="$SCRATCH" WACHTAFEL_INSTALLDIR="$dir" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$@" "$PROGRAM" >"$SCRATCH/start.out" 2>&1 &
  local pid=$! i
  for i in $(seq 1 600); do
    grep -qs 'Monitor wird gestartet' "$dir/Monitor.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -qs 'Monitor wird gestartet' "$dir/Monitor.log"; then
    ok "$what"
  else
    sed 's/^/        Ausgabe: /' "$SCRATCH/start.out"
    fail "$what"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# --- The program as a service -------------------------------------------------------------------

test_dienst() {
  PROGRAM="$1"
  local dir="$SCRATCH/inst" sock="$SCRATCH/notify" log="$SCRATCH/notify.txt"
  mkdir -p "$dir"
  # A server that is not there: the display shows its connecting page and keeps trying.
  printf '[Server]\nHost=127.0.0.1\nPort=1\n' >"$dir/monitor.ini"
  python3 - "$sock" "$log" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
s.settimeout(0.5)
t0 = time.time()
with open(sys.argv[2], "w") as out:
    while time.time() - t0 < 40:
        try:
            m = s.recv(4096).decode()
        except socket.timeout:
            continue
        out.write("%.2f %s\n" % (time.time() - t0, m))
        out.flush()
PY
  local listener=$!
  sleep 1
  # Pings every second; the hook blocks the event loop 6 s after READY=1.
  env -i PATH="$PATH" HOME="$SCRATCH" WACHTAFEL_INSTALLDIR="$dir" NOTIFY_SOCKET="$sock" WATCHDOG_USEC=2000000 \
    WACHTAFEL_TEST_HANG_AFTER_MS=6000 QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu timeout 30 "$PROGRAM" >"$SCRATCH/dienst.out" 2>&1 &
  local pid=$!
  local waited=0
  until grep -q "Testhaken" "$log" 2>/dev/null || [ $waited -ge 60 ]; do sleep 0.5; waited=$((waited + 1)); done
  sleep 4
  # $pid is timeout's: the program under it goes first, or it would outlive the test.
  pkill -KILL -P "$pid" 2>/dev/null
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null
  sed 's/^/        /' "$log"
  check "Watchdog-Meldung vor READY=1" test "$(awk '{print $2}' "$log" | head -1)" = "WATCHDOG=1"
  check "READY=1 genau einmal" test "$(grep -c '^[0-9.]* READY=1$' "$log")" = 1
  check "Status „Verbinde …“" grep -q '^[0-9.]* STATUS=Verbinde …$' "$log"
  local hang ready
  ready="$(awk '$2 == "READY=1" {print $1}' "$log")"
  hang="$(awk '/STATUS=Testhaken/ {print $1; exit}' "$log")"
  check "regelmäßige Meldungen nach READY=1" test "$(awk -v r="$ready" -v h="$hang" '$2 == "WATCHDOG=1" && $1 > r && $1 < h' "$log" | wc -l)" -ge 3
  check "keine Meldung mehr, solange die Ereignisschleife hängt" \
    test "$(awk -v h="$hang" '$2 == "WATCHDOG=1" && $1 > h' "$log" | wc -l)" = 0
}

case "$MODE" in
  inhalt) test_inhalt "$2" ;;
  startfehler) test_startfehler "$2" ;;
  dienst) test_dienst "$2" ;;
  *) echo "Aufruf: $0 inhalt BUILD SOURCE | startfehler PROGRAM SOURCE | dienst PROGRAM SOURCE" >&2; exit 2 ;;
esac
exit "$FAILED"
