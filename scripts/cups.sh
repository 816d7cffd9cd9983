#!/usr/bin/env bash
# Private CUPS server for tests and the demo: its own configuration, spool, cache, logs and
# output folder under a state folder, reachable only through a Unix socket in that folder (no
# TCP port, not the system's /run/cups), with two PDF queues:
#   "Wachtafel_PDF"  (the default printer)  -> <state>/pdf/Wachtafel_PDF/
#   "Wachtafel_PDF2"                         -> <state>/pdf/Wachtafel_PDF2/
#
#   scripts/cups.sh start    start the server and set up both queues (idempotent)
#   scripts/cups.sh stop     stop the server (queues and printed files are kept)
#   scripts/cups.sh status   say whether the server runs (exit code 0 when it does, 3 when not)
#   scripts/cups.sh env      print the export lines for clients (CUPS_SERVER, output folder)
#   scripts/cups.sh clean    empty the output folders
#
# State folder: $WACHTAFEL_CUPS_STATE (default /tmp/wachtafel-test-cups); a folder that belongs to
# another user or that others may write to is refused.
#
# Queues: as root the queues use the cups-pdf backend (Debian printer-driver-cups-pdf) with its
# PPD, so a job runs through the real CUPS filter chain and Ghostscript. As in Debian's own
# cups-pdf queue, PDF is turned into PostScript with pdftocairo: the default renderer loses the
# text's character mapping, and pdftotext could not read the printouts back. cups-pdf reads its
# settings only from /etc/cups (fixed when it was built), but it reads a file of its own for each
# instance: a device URI "cups-pdf:/<name>" takes /etc/cups/cups-pdf-<name>.conf. Each state
# folder therefore gets two instance files named after a hash of the folder
# (/etc/cups/cups-pdf-wachtafel-<hash>-<n>.conf) that point the output into the state folder; the
# system's own /etc/cups/cups-pdf.conf and its "cups-pdf:/" queue stay untouched. "stop" removes
# the instance files again.
# cups-pdf refuses to run without root, so for another user the queues are raw queues whose
# backend (a few lines in <state>/serverbin/backend/wachtafel-pdf) stores the job as it arrives:
# Qt hands CUPS a finished PDF, so the stored file is that PDF.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SERVICE_NAME=cups.sh
# shellcheck source=service-lib.sh
source "$SCRIPT_DIR/service-lib.sh"
# cupsd runs with the configuration found here, as root: the folder must be the caller's own.
STATE="$(state_dir "${WACHTAFEL_CUPS_STATE:-/tmp/wachtafel-test-cups}" WACHTAFEL_CUPS_STATE)"
QUEUES=(Wachtafel_PDF Wachtafel_PDF2)
START_TIMEOUT=30

MARKER="$STATE/.wachtafel-cups-state"
ETC="$STATE/etc"
SOCK="$STATE/cups.sock"
PIDFILE="$STATE/cupsd.pid"
OUT="$STATE/pdf"
LOG="$STATE/log"
SERVERBIN="$STATE/serverbin"
INSTANCE="wachtafel-$(printf '%s' "$STATE" | sha256sum | cut -c1-12)"

is_root() { [ "$(id -u)" -eq 0 ]; }


claim_state() {
  if [ ! -f "$MARKER" ] && [ -n "$(ls -A "$STATE" 2>/dev/null)" ]; then
    die "$STATE existiert und ist kein Zustandsordner dieses CUPS-Servers (WACHTAFEL_CUPS_STATE prüfen)."
  fi
  touch "$MARKER"
}


# PID of this folder's cupsd: alive and started with this folder's configuration.
server_pid() { pid_of "$PIDFILE" "$ETC/cupsd.conf"; }

# Every client call goes to our socket only, never to a system CUPS.
cupsctl_() { CUPS_SERVER="$SOCK" "$@"; }

# lpstat -r exits with 0 whether the scheduler runs or not: only its words tell.
answers() { [ -S "$SOCK" ] && [ "$(cupsctl_ lpstat -r 2>/dev/null)" = "scheduler is running" ]; }

# A client call that may meet the scheduler while it is still settling: a few tries.
admin_() {
  local _
  for _ in 1 2 3 4 5; do
    cupsctl_ "$@" && return 0
    sleep 1
  done
  return 1
}

cups_pdf_conf() { echo "/etc/cups/cups-pdf-$INSTANCE-$1.conf"; }

write_config() {
  mkdir -p "$ETC" "$LOG" "$OUT" "$STATE/spool/tmp" "$STATE/cache" "$STATE/run" "$STATE/cups-pdf-spool"
  local user_lines=""
  if is_root; then
    # Filters run as lp: they need the spool and the state folder's path, not more.
    chmod 755 "$STATE"
    chown root:lp "$STATE/spool" "$STATE/spool/tmp" && chmod 0710 "$STATE/spool" && chmod 1770 "$STATE/spool/tmp"
  else
    user_lines="User $(id -un)
Group $(id -gn)"
  fi
  cat >"$ETC/cupsd.conf" <<EOF
# Private test server: Unix socket only, no browsing, no web interface, local access only.
Listen $SOCK
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultShared No
LogLevel warn
MaxLogSize 1m
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$ETC/cups-files.conf" <<EOF
ServerRoot $ETC
RequestRoot $STATE/spool
TempDir $STATE/spool/tmp
CacheDir $STATE/cache
StateDir $STATE/run
AccessLog $LOG/access_log
ErrorLog $LOG/error_log
PageLog $LOG/page_log
ServerBin $SERVERBIN
Sandboxing Relaxed
SystemGroup $(if is_root; then echo root; else id -gn; fi)
$user_lines
EOF
}

# ServerBin: the system's filters and backends, plus our raw backend for non-root runs.
make_serverbin() {
  rm -rf -- "$SERVERBIN"
  mkdir -p "$SERVERBIN/backend"
  local d f
  for d in /usr/lib/cups/*; do
    [ "$(basename "$d")" = backend ] && continue
    ln -s "$d" "$SERVERBIN/$(basename "$d")"
  done
  for f in /usr/lib/cups/backend/*; do
    ln -s "$f" "$SERVERBIN/backend/$(basename "$f")"
  done
  cat >"$SERVERBIN/backend/wachtafel-pdf" <<'EOF'
#!/bin/sh
# Stores the job as it arrives in the folder of the device URI (wachtafel-pdf:/<folder>).
[ $# -eq 0 ] && exit 0
dir="${DEVICE_URI#wachtafel-pdf:}"
out="$dir/job_$1.pdf"
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi && mv "$out.part" "$out"
EOF
  chmod 755 "$SERVERBIN/backend/wachtafel-pdf"
}

write_cups_pdf_conf() {
  local n="$1" q="$2"
  mkdir -p "$OUT/$q"
  cat >"$(cups_pdf_conf "$n")" <<EOF
# Output of the Wachtafel test queue $q (state folder $STATE); removed by scripts/cups.sh stop.
Out $OUT/$q
AnonDirName $OUT/$q
Spool $STATE/cups-pdf-spool
Log $LOG
Label 1
UserUMask 0022
EOF
}

wait_until_up() {
  local pid="$1" _
  for _ in $(seq 1 $((START_TIMEOUT * 4))); do
    if ! alive "$pid"; then
      tail -n 30 "$LOG/error_log" >&2 2>/dev/null || true
      die "cupsd hat sich beim Start beendet."
    fi
    answers && return 0
    sleep 0.25
  done
  kill "$pid" 2>/dev/null || true
  die "cupsd antwortet nicht innerhalb von $START_TIMEOUT s."
}

setup_queues() {
  local i=0 q uri
  for q in "${QUEUES[@]}"; do
    i=$((i + 1))
    mkdir -p "$OUT/$q"
    if is_root; then
      write_cups_pdf_conf "$i" "$q"
      admin_ lpadmin -p "$q" -E -v "cups-pdf:/$INSTANCE-$i" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
        -o printer-is-shared=false -o PageSize=A4 -o pdftops-renderer-default=pdftocairo ||
        die "Die Warteschlange $q konnte nicht angelegt werden."
    else
      chmod 777 "$OUT/$q" 2>/dev/null || true
      admin_ lpadmin -p "$q" -E -v "wachtafel-pdf:$OUT/$q" -m raw -o printer-is-shared=false 2>/dev/null ||
        die "Die Warteschlange $q konnte nicht angelegt werden."
    fi
  done
  admin_ lpadmin -d "${QUEUES[0]}" || die "Der Standarddrucker konnte nicht gesetzt werden."
}

cmd_start() {
  need cupsd; need lpadmin; need lpstat
  if is_root; then
    [ -x /usr/lib/cups/backend/cups-pdf ] || die "Das cups-pdf-Backend fehlt (Paket printer-driver-cups-pdf); bitte scripts/install-packages.sh ausführen."
  fi
  claim_state
  local running
  if running="$(server_pid)" && answers; then
    setup_queues
    say "Der Server läuft bereits (PID $running, $STATE)."
    return 0
  fi
  [ -n "${running:-}" ] && cmd_stop >/dev/null
  write_config
  make_serverbin
  rm -f "$SOCK"
  # -f: stay in the foreground, so that the PID we keep is cupsd's own.
  setsid cupsd -f -c "$ETC/cupsd.conf" -s "$ETC/cups-files.conf" >>"$LOG/cupsd.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$PIDFILE"
  wait_until_up "$pid"
  setup_queues
  say "Server läuft (PID $pid, Socket $SOCK, PDF-Ausgabe in $OUT/<Warteschlange>)."
}

cmd_stop() {
  local pid
  if pid="$(server_pid)"; then
    kill -TERM "$pid" 2>/dev/null || true
    local _
    for _ in $(seq 1 40); do
      alive "$pid" || break
      sleep 0.25
    done
    if alive "$pid"; then
      say "cupsd beendet sich nicht; er wird hart beendet."
      kill -KILL "$pid" 2>/dev/null || true
    fi
    say "Server angehalten ($STATE)."
  else
    say "Der Server läuft nicht ($STATE)."
  fi
  rm -f "$PIDFILE" "$SOCK"
  if is_root; then
    local i
    for i in $(seq 1 "${#QUEUES[@]}"); do rm -f "$(cups_pdf_conf "$i")"; done
  fi
}

cmd_status() {
  local pid
  if pid="$(server_pid)"; then
    say "läuft (PID $pid, Socket $SOCK)"
    return 0
  fi
  say "angehalten ($STATE)"
  return 3
}

cmd_env() {
  q() { printf '%q' "$1"; }
  cat <<EOF
export CUPS_SERVER=$(q "$SOCK")
export WACHTAFEL_CUPS_STATE=$(q "$STATE")
export WACHTAFEL_TEST_PDF_DIR=$(q "$OUT")
export WACHTAFEL_TEST_PRINTER=${QUEUES[0]}
export WACHTAFEL_TEST_PRINTER2=${QUEUES[1]}
EOF
}

cmd_clean() {
  [ -f "$MARKER" ] || die "$STATE ist kein Zustandsordner dieses CUPS-Servers; nichts gelöscht."
  local q
  for q in "${QUEUES[@]}"; do
    [ -d "$OUT/$q" ] && find "$OUT/$q" -mindepth 1 -delete
  done
  say "Ausgabeordner geleert ($OUT)."
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  restart) cmd_stop; cmd_start ;;
  status) cmd_status ;;
  env) cmd_env ;;
  clean) cmd_clean ;;
  *)
    echo "Aufruf: $0 start|stop|restart|status|env|clean" >&2
    exit 2
    ;;
esac
