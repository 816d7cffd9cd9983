#!/usr/bin/env bash
# Private WMS for tests and benchmarks: MapServer (Debian cgi-mapserver) run as CGI behind a small
# HTTP server on loopback, serving the test layer of tests/support/wms/quadranten.map.
#   GET /wms?<WMS request>   answered by MapServer (one CGI process per request)
#   anything else            404
#
#   scripts/wms.sh start    start the server (idempotent)
#   scripts/wms.sh stop     stop it
#   scripts/wms.sh status   say whether it runs (exit code 0 when it does, 3 when not)
#   scripts/wms.sh env      print the export line for clients (WACHTAFEL_WMS_URL)
#
# State folder: $WACHTAFEL_WMS_STATE (default /tmp/wachtafel-test-wms): the MapServer
# configuration, the server's PID, port and log; a folder that belongs to another user or that
# others may write to is refused. Only 127.0.0.1 is listened on.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
SERVICE_NAME=wms.sh
# shellcheck source=service-lib.sh
source "$SCRIPT_DIR/service-lib.sh"
STATE="$(state_dir "${WACHTAFEL_WMS_STATE:-/tmp/wachtafel-test-wms}" WACHTAFEL_WMS_STATE)"
MAPFILE="$REPO/tests/support/wms/quadranten.map"
MAPSERV="${WACHTAFEL_MAPSERV:-/usr/lib/cgi-bin/mapserv}"
MARKER="$STATE/.wachtafel-wms-state"
PIDFILE="$STATE/server.pid"
PORTFILE="$STATE/port"
SERVER="$STATE/wms-server.py"
START_TIMEOUT=20

claim_state() {
  if [ ! -f "$MARKER" ] && [ -n "$(ls -A "$STATE" 2>/dev/null)" ]; then
    die "$STATE existiert und ist kein Zustandsordner dieses WMS-Servers (WACHTAFEL_WMS_STATE prüfen)."
  fi
  touch "$MARKER"
}

server_pid() { pid_of "$PIDFILE" "$SERVER"; }

write_files() {
  # MapServer 8 reads the mapfile's path from its own configuration file, never from the request.
  cat >"$STATE/mapserver.conf" <<EOF
CONFIG
  ENV
    MS_MAPFILE "$MAPFILE"
  END
END
EOF
  cat >"$SERVER" <<'EOF'
# Runs MapServer as CGI for GET /wms; written by scripts/wms.sh.
import http.server, os, subprocess, sys

MAPSERV, CONF, PORTFILE = sys.argv[1], sys.argv[2], sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path != "/wms":
            self.answer(404, "text/plain", b"not found\n")
            return
        env = {"PATH": "/usr/bin:/bin", "REQUEST_METHOD": "GET", "QUERY_STRING": query,
               "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_NAME": "127.0.0.1",
               "SERVER_PORT": str(self.server.server_port), "SCRIPT_NAME": "/wms",
               "MAPSERVER_CONFIG_FILE": CONF}
        try:
            out = subprocess.run([MAPSERV], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=60).stdout
        except Exception as e:
            self.answer(500, "text/plain", ("mapserv: %s\n" % e).encode())
            return
        head, sep, body = out.partition(b"\r\n\r\n")
        if not sep:
            head, sep, body = out.partition(b"\n\n")
        status, ctype = 200, "application/octet-stream"
        for line in head.splitlines():
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "content-type":
                ctype = value.strip()
            elif name.strip().lower() == "status":
                status = int(value.split()[0])
        self.answer(status, ctype, body)

    def answer(self, status, ctype, body):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write("%s\n" % (fmt % args))

srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORTFILE + ".part", "w") as f:
    f.write(str(srv.server_port))
os.replace(PORTFILE + ".part", PORTFILE)
srv.serve_forever()
EOF
}

answers() {
  [ -s "$PORTFILE" ] || return 1
  curl -fsS -o /dev/null "http://127.0.0.1:$(cat "$PORTFILE")/wms?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.1.1" 2>/dev/null
}

cmd_start() {
  need python3; need curl
  [ -x "$MAPSERV" ] || die "MapServer fehlt ($MAPSERV, Paket cgi-mapserver); bitte scripts/install-packages.sh ausführen."
  [ -f "$MAPFILE" ] || die "Die Kartendatei $MAPFILE fehlt."
  claim_state
  local running
  if running="$(server_pid)" && answers; then
    say "Der Server läuft bereits (PID $running, Port $(cat "$PORTFILE"))."
    return 0
  fi
  [ -n "${running:-}" ] && cmd_stop >/dev/null
  write_files
  rm -f "$PORTFILE"
  nohup python3 "$SERVER" "$MAPSERV" "$STATE/mapserver.conf" "$PORTFILE" >"$STATE/server.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$PIDFILE"
  local _
  for _ in $(seq 1 $((START_TIMEOUT * 4))); do
    alive "$pid" || { tail -n 20 "$STATE/server.log" >&2 || true; die "Der WMS-Server hat sich beim Start beendet."; }
    answers && { say "Der Server läuft (PID $pid, Port $(cat "$PORTFILE"))."; return 0; }
    sleep 0.25
  done
  kill "$pid" 2>/dev/null || true
  die "Der WMS-Server antwortet nicht innerhalb von $START_TIMEOUT s."
}

cmd_stop() {
  local pid
  if pid="$(server_pid)"; then
    kill "$pid" 2>/dev/null || true
    local _
    for _ in $(seq 1 40); do alive "$pid" || break; sleep 0.25; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null || true
    say "Der Server ist beendet."
  else
    say "Der Server läuft nicht."
  fi
  rm -f "$PIDFILE" "$PORTFILE"
}

cmd_status() {
  local pid
  if pid="$(server_pid)" && answers; then
    say "Der Server läuft (PID $pid, Port $(cat "$PORTFILE"))."
    return 0
  fi
  say "Der Server läuft nicht."
  return 3
}

cmd_env() {
  server_pid >/dev/null && [ -s "$PORTFILE" ] || die "Der Server läuft nicht; zuerst scripts/wms.sh start."
  echo "export WACHTAFEL_WMS_URL='http://127.0.0.1:$(cat "$PORTFILE")/wms'"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  env) cmd_env ;;
  *) echo "Aufruf: $0 start|stop|status|env" >&2; exit 2 ;;
esac
