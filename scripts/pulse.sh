#!/usr/bin/env bash
# Private sound and speech services for tests and the demo: a PulseAudio server whose default
# sink is a null sink ("wachtafel_null", nothing is heard; its monitor can be recorded), and a
# speech-dispatcher (espeak-ng, German) that speaks into that server. Both keep everything under a
# state folder and use Unix sockets there only; a desktop's own PulseAudio or speech-dispatcher
# is not touched.
#
#   scripts/pulse.sh start               start both servers (idempotent)
#   scripts/pulse.sh stop                stop both servers
#   scripts/pulse.sh status              exit code 0 when PulseAudio runs, 3 when not
#   scripts/pulse.sh env                 print the export lines for clients (PULSE_SERVER, ...)
#   scripts/pulse.sh record FILE SECONDS record the null sink's monitor into a WAV file
#
# State folder: $WACHTAFEL_PULSE_STATE (default /tmp/wachtafel-test-pulse); a folder that belongs
# to another user or that others may write to is refused.
set -euo pipefail

SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
SERVICE_NAME=pulse.sh
# shellcheck source=service-lib.sh
source "$(dirname "$SCRIPT")/service-lib.sh"
STATE="$(state_dir "${WACHTAFEL_PULSE_STATE:-/tmp/wachtafel-test-pulse}" WACHTAFEL_PULSE_STATE)"
SINK=wachtafel_null
START_TIMEOUT=20

MARKER="$STATE/.wachtafel-pulse-state"
RUNTIME="$STATE/runtime"
SOCK="$RUNTIME/native"
PIDFILE="$STATE/pulseaudio.pid"
COOKIE="$STATE/cookie"
SPEECHD_DIR="$STATE/speechd"
SPEECHD_SOCK="$STATE/speechd.sock"
SPEECHD_PID="$STATE/speechd.pid"


claim_state() {
  if [ ! -f "$MARKER" ] && [ -n "$(ls -A "$STATE" 2>/dev/null)" ]; then
    die "$STATE existiert und ist kein Zustandsordner dieses Tonservers (WACHTAFEL_PULSE_STATE prüfen)."
  fi
  chmod 700 "$STATE"
  touch "$MARKER"
}



# Client environment: every client of this script talks to our servers only.
client_env() {
  export PULSE_SERVER="unix:$SOCK" PULSE_COOKIE="$COOKIE" PULSE_RUNTIME_PATH="$RUNTIME"
  export PULSE_STATE_PATH="$STATE/pulse-state" PULSE_SINK="$SINK"
}

answers() { (client_env; pactl info >/dev/null 2>&1); }

stop_pid() {
  local pid="$1" _
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do
    alive "$pid" || return 0
    sleep 0.25
  done
  kill -KILL "$pid" 2>/dev/null || true
}

start_pulse() {
  local pid
  if pid="$(pid_of "$PIDFILE" "$SOCK")" && answers; then
    say "PulseAudio läuft bereits (PID $pid)."
    return 0
  fi
  [ -n "${pid:-}" ] && stop_pid "$pid"
  mkdir -p "$RUNTIME" "$STATE/pulse-state"
  chmod 700 "$RUNTIME"
  rm -f "$SOCK"
  # -n: no system configuration, only the modules named here; a null sink as the only sink.
  (
    client_env
    export HOME="$STATE"
    exec setsid pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
      --disallow-exit --disallow-module-loading=no --log-target=file:"$STATE/pulseaudio.log" \
      -L "module-native-protocol-unix socket=$SOCK auth-anonymous=1" \
      -L "module-null-sink sink_name=$SINK sink_properties=device.description=Wachtafel-Nullausgabe" \
      -L "module-always-sink" \
      </dev/null >>"$STATE/pulseaudio.out" 2>&1
  ) &
  pid=$!
  echo "$pid" >"$PIDFILE"
  local _
  for _ in $(seq 1 $((START_TIMEOUT * 4))); do
    alive "$pid" || { tail -n 20 "$STATE/pulseaudio.log" >&2 2>/dev/null || true; die "PulseAudio hat sich beim Start beendet."; }
    answers && break
    sleep 0.25
  done
  answers || { stop_pid "$pid"; die "PulseAudio antwortet nicht innerhalb von $START_TIMEOUT s."; }
  (client_env; pactl set-default-sink "$SINK") || die "Die Nullausgabe konnte nicht Standard werden."
  say "PulseAudio läuft (PID $pid, $PULSE_SERVER_TEXT)."
}

# speech-dispatcher with its own configuration: espeak-ng, German, output to our PulseAudio.
start_speechd() {
  command -v speech-dispatcher >/dev/null 2>&1 || { say "speech-dispatcher fehlt; Sprachausgabe wird nicht gestartet."; return 0; }
  local pid
  if pid="$(pid_of "$SPEECHD_PID" "$SPEECHD_DIR")"; then
    say "speech-dispatcher läuft bereits (PID $pid)."
    return 0
  fi
  mkdir -p "$SPEECHD_DIR/modules" "$STATE/speechd-log"
  cp /etc/speech-dispatcher/modules/espeak-ng.conf "$SPEECHD_DIR/modules/" 2>/dev/null || : >"$SPEECHD_DIR/modules/espeak-ng.conf"
  cat >"$SPEECHD_DIR/speechd.conf" <<EOF
LogLevel 3
LogDir "$STATE/speechd-log"
AudioOutputMethod "pulse"
AudioPulseServer "unix:$SOCK"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "de"
DefaultVolume 100
EOF
  rm -f "$SPEECHD_SOCK"
  (
    client_env
    export HOME="$STATE" XDG_RUNTIME_DIR="$RUNTIME"
    exec setsid speech-dispatcher -s -t 0 -c unix_socket -S "$SPEECHD_SOCK" -C "$SPEECHD_DIR" \
      -P "$SPEECHD_PID.tmp" </dev/null >>"$STATE/speechd.out" 2>&1
  ) &
  pid=$!
  echo "$pid" >"$SPEECHD_PID"
  local _
  for _ in $(seq 1 40); do
    [ -S "$SPEECHD_SOCK" ] && break
    alive "$pid" || break
    sleep 0.25
  done
  if [ -S "$SPEECHD_SOCK" ]; then
    say "speech-dispatcher läuft (PID $pid, Socket $SPEECHD_SOCK)."
  else
    say "speech-dispatcher ist nicht gestartet (siehe $STATE/speechd.out); Sprachausgabe fehlt."
  fi
}

cmd_start() {
  need pulseaudio; need pactl; need parec
  claim_state
  PULSE_SERVER_TEXT="Socket $SOCK, Standardausgabe $SINK"
  start_pulse
  start_speechd
}

cmd_stop() {
  local pid
  if pid="$(pid_of "$SPEECHD_PID" "$SPEECHD_DIR")"; then
    stop_pid "$pid"
    say "speech-dispatcher angehalten."
  fi
  if pid="$(pid_of "$PIDFILE" "$SOCK")"; then
    stop_pid "$pid"
    say "PulseAudio angehalten ($STATE)."
  else
    say "PulseAudio läuft nicht ($STATE)."
  fi
  rm -f "$PIDFILE" "$SPEECHD_PID" "$SPEECHD_PID.tmp" "$SOCK" "$SPEECHD_SOCK"
}

cmd_status() {
  local pid
  if pid="$(pid_of "$PIDFILE" "$SOCK")"; then
    say "läuft (PID $pid, Socket $SOCK)"
    return 0
  fi
  say "angehalten ($STATE)"
  return 3
}

cmd_env() {
  q() { printf '%q' "$1"; }
  cat <<EOF
export WACHTAFEL_PULSE_STATE=$(q "$STATE")
export PULSE_SERVER=$(q "unix:$SOCK")
export PULSE_COOKIE=$(q "$COOKIE")
export PULSE_RUNTIME_PATH=$(q "$RUNTIME")
export PULSE_SINK=$SINK
export SPEECHD_ADDRESS=$(q "unix_socket:$SPEECHD_SOCK")
export WACHTAFEL_PULSE_CTL=$(q "$SCRIPT")
EOF
}

# Records the null sink's monitor for the given time into a WAV file (16 bit, 44.1 kHz, stereo).
cmd_record() {
  local file="${1:-}" secs="${2:-}"
  [ -n "$file" ] && [[ "$secs" =~ ^[0-9]+([.][0-9]+)?$ ]] || die "Aufruf: $0 record DATEI SEKUNDEN"
  need parec
  answers || die "PulseAudio läuft nicht ($STATE); zuerst '$0 start'."
  client_env
  local rc=0
  timeout -s INT "$secs" parec -d "$SINK.monitor" --file-format=wav --format=s16le --rate=44100 \
    --channels=2 --latency-msec=50 "$file" || rc=$?
  # timeout's own exit code 124 is the normal end of the recording.
  [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ] || die "Die Aufnahme ist fehlgeschlagen (Exit-Code $rc)."
  [ -s "$file" ] || die "Die Aufnahme $file ist leer."
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  restart) cmd_stop; cmd_start ;;
  status) cmd_status ;;
  env) cmd_env ;;
  record) shift; cmd_record "$@" ;;
  *)
    echo "Aufruf: $0 start|stop|restart|status|env|record DATEI SEKUNDEN" >&2
    exit 2
    ;;
esac
