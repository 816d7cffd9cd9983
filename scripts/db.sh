#!/usr/bin/env bash
# Private MariaDB server for tests and the demo: its own data folder, socket and throw-away TLS
# certificates under a state folder, listening on 127.0.0.2:3306 only (so that a MariaDB service of
# the machine on 127.0.0.1:3306 keeps running), encrypted connections only.
#
#   scripts/db.sh start     start the server; a fresh data folder gets the OPX schema, the demo data
#                           and the users "wachtafel" (read-only) and "opxserver" (dispatch side)
#   scripts/db.sh stop      stop the server (data and certificates are kept)
#   scripts/db.sh restart   stop and start with the same data
#   scripts/db.sh status    say whether the server runs (exit code 0 when it does, 3 when not)
#   scripts/db.sh env       print the export lines the tests read (WACHTAFEL_TEST_DB_*)
#   scripts/db.sh reset     stop and delete the data folder, so that the next start seeds anew
#
# With WACHTAFEL_DB_SERVER_CERT=anderer-name, "start" makes the server present a certificate of
# the same CA that names another host (datenbank.anderer-name.invalid), so that tests can show a
# host name check refusing it; a plain "start" after "stop" brings the usual certificate back.
#
# State folder: $WACHTAFEL_DB_STATE (default /tmp/wachtafel-test-db); a folder that belongs to
# another user or that others may write to is refused. The display never passes a
# port to the database driver, so the server has to use the standard port 3306; it takes its own
# loopback address instead: $WACHTAFEL_DB_HOST (default 127.0.0.2; any 127.x.y.z works, so that
# several state folders can run side by side).
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
SQL_DIR="$REPO/tests/support/db"

STATE="${WACHTAFEL_DB_STATE:-/tmp/wachtafel-test-db}"
PORT=3306
HOST="${WACHTAFEL_DB_HOST:-127.0.0.2}"
[[ "$HOST" =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "db.sh: FEHLER: WACHTAFEL_DB_HOST muss eine Loopback-Adresse 127.x.y.z sein." >&2; exit 2; }
DB_NAME=OPXdb
RO_USER=wachtafel
DISPATCH_USER=opxserver
START_TIMEOUT=60

MARKER="$STATE/.wachtafel-db-state"
DATA="$STATE/data"
SOCK="$STATE/mysqld.sock"
PIDFILE="$STATE/mysqld.pid"
CNF="$STATE/my.cnf"
ERRLOG="$STATE/error.log"
TLS="$STATE/tls"
SECRETS="$STATE/secrets"
SEEDED="$STATE/seeded"
# Present when the data folder was made with case-sensitive table names (see write_config).
CASE_MARK="$STATE/table-names-case-sensitive"

# Administration goes through the private socket with unix_socket authentication of the OS user
# that runs this script; no administrator password exists.
OS_USER="$(id -un)"

SERVICE_NAME=db.sh
# shellcheck source=service-lib.sh
source "$SCRIPT_DIR/service-lib.sh"
# The server runs with what the folder holds: an existing one must be the caller's own.
if [ -e "$STATE" ] || [ -L "$STATE" ]; then check_state_dir "$STATE" WACHTAFEL_DB_STATE; fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}


admin_sql() {
  mariadb --no-defaults --socket="$SOCK" --user="$OS_USER" --default-character-set=utf8mb4 "$@"
}

# The state folder must be ours before anything in it is created or deleted.
claim_state() {
  if [ -d "$STATE" ] && [ ! -f "$MARKER" ] && [ -n "$(ls -A "$STATE" 2>/dev/null)" ]; then
    die "$STATE existiert und ist kein Zustandsordner dieser Testdatenbank (WACHTAFEL_DB_STATE prüfen)."
  fi
  state_dir "$STATE" WACHTAFEL_DB_STATE >/dev/null
  chmod 700 "$STATE"
  touch "$MARKER"
}


# PID of this state folder's server: the process of the PID file, alive (not a zombie left by a
# crash) and started with this folder's configuration (not a reused PID).
server_pid() { pid_of "$PIDFILE" "--defaults-file=$CNF"; }


# Listeners that keep our server from binding $HOST:$PORT: the same address, or every address
# (0.0.0.0 or ::). A service on another loopback address (127.0.0.1) does not matter.
port_listeners() {
  command -v ss >/dev/null 2>&1 || return 0
  ss -Hltnp "sport = :$PORT" 2>/dev/null | awk -v h="$HOST" '
    { split($4, a, /:[0-9]+$/); addr = a[1]; gsub(/[][]/, "", addr); sub(/%.*/, "", addr)
      if (addr == h || addr == "0.0.0.0" || addr == "*" || addr == "::") print }'
}

port_in_use() {
  if command -v ss >/dev/null 2>&1; then
    [ -n "$(port_listeners)" ]
  else
    (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null
  fi
}

port_owner_pid() {
  port_listeners | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2
}

wait_port_free() {
  local _
  for _ in $(seq 1 60); do
    port_in_use || return 0
    sleep 0.5
  done
  return 1
}

# $HOST:$PORT must be free for our server. Another of our own servers on the same address is
# stopped (its data is kept). Anything else, also the machine's own MariaDB service listening on
# every address, is reported and left running: a developer's or a station's database never goes
# down for the tests.
free_port() {
  port_in_use || return 0
  local pid cmd
  pid="$(port_owner_pid || true)"
  cmd=""
  [ -n "$pid" ] && cmd="$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)"
  if [[ "$cmd" == *"--defaults-file="*"/my.cnf"* ]]; then
    local other="${cmd#*--defaults-file=}"
    other="$(dirname "${other%% *}")"
    if [ -f "$other/.wachtafel-db-state" ]; then
      say "$HOST:$PORT ist von der Wachtafel-Datenbank in $other belegt; sie wird angehalten (Daten bleiben erhalten)."
      WACHTAFEL_DB_STATE="$other" WACHTAFEL_DB_HOST="$HOST" bash "$SCRIPT_DIR/db.sh" stop
      wait_port_free || die "Die Wachtafel-Datenbank in $other gibt $HOST:$PORT nicht frei."
      return 0
    fi
  fi
  if [[ "$cmd" == *mariadbd* || "$cmd" == *mysqld* ]]; then
    die "Ein MariaDB/MySQL-Dienst des Systems lauscht auf allen Adressen (Port $PORT)${pid:+ (PID $pid)}; die Testdatenbank braucht $HOST:$PORT. Bitte den Dienst auf bind-address=127.0.0.1 stellen oder WACHTAFEL_DB_HOST auf eine freie Adresse 127.x.y.z setzen. Der Dienst wird nicht angehalten."
  fi
  die "$HOST:$PORT ist von einem anderen Programm belegt${pid:+ (PID $pid: $cmd)}; die Testdatenbank braucht diese Adresse (WACHTAFEL_DB_HOST wählt eine andere 127.x.y.z)."
}

# Throw-away CA and server certificate, made once per state folder and kept across restarts so
# that a running display and the tests keep trusting the same CA file.
make_certificates() {
  mkdir -p "$TLS"
  chmod 700 "$TLS"
  if [ -f "$TLS/ca.pem" ] && [ -f "$TLS/server-cert.pem" ] && [ -f "$TLS/server-key.pem" ] &&
     openssl x509 -checkend 86400 -noout -in "$TLS/server-cert.pem" >/dev/null 2>&1 &&
     openssl x509 -noout -ext subjectAltName -in "$TLS/server-cert.pem" 2>/dev/null |
       grep -qE "IP Address:${HOST//./\\.}(,|\$)"; then
    return 0
  fi
  say "Erzeuge Wegwerf-Zertifikate in $TLS"
  local ext="$TLS/server.ext"
  openssl req -x509 -newkey rsa:2048 -nodes -days 365 -sha256 \
    -subj "/O=Wachtafel Testdatenbank/CN=Wachtafel Test-CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$TLS/ca-key.pem" -out "$TLS/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/O=Wachtafel Testdatenbank/CN=$HOST" \
    -keyout "$TLS/server-key.pem" -out "$TLS/server.csr" 2>/dev/null
  cat >"$ext" <<EOF
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:$HOST
EOF
  openssl x509 -req -in "$TLS/server.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca-key.pem" \
    -CAcreateserial -days 365 -sha256 -extfile "$ext" -out "$TLS/server-cert.pem" 2>/dev/null
  rm -f "$TLS/server.csr" "$ext"
  chmod 600 "$TLS"/*-key.pem
  chmod 644 "$TLS/ca.pem" "$TLS/server-cert.pem"
}

# A second server certificate of the same CA for another name only (no IP address), made when
# missing or when the CA changed.
make_other_certificate() {
  if [ -f "$TLS/other-cert.pem" ] && [ -f "$TLS/other-key.pem" ] &&
     openssl verify -CAfile "$TLS/ca.pem" "$TLS/other-cert.pem" >/dev/null 2>&1 &&
     openssl x509 -checkend 86400 -noout -in "$TLS/other-cert.pem" >/dev/null 2>&1; then
    return 0
  fi
  local ext="$TLS/other.ext"
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/O=Wachtafel Testdatenbank/CN=datenbank.anderer-name.invalid" \
    -keyout "$TLS/other-key.pem" -out "$TLS/other.csr" 2>/dev/null
  cat >"$ext" <<EOF
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:datenbank.anderer-name.invalid
EOF
  openssl x509 -req -in "$TLS/other.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca-key.pem" \
    -CAcreateserial -days 365 -sha256 -extfile "$ext" -out "$TLS/other-cert.pem" 2>/dev/null
  rm -f "$TLS/other.csr" "$ext"
  chmod 600 "$TLS/other-key.pem"
  chmod 644 "$TLS/other-cert.pem"
}

write_config() {
  local cert="$TLS/server-cert.pem" key="$TLS/server-key.pem"
  case "${WACHTAFEL_DB_SERVER_CERT:-}" in
    "") ;;
    anderer-name) cert="$TLS/other-cert.pem"; key="$TLS/other-key.pem" ;;
    *) die "WACHTAFEL_DB_SERVER_CERT kennt nur 'anderer-name'." ;;
  esac
  {
    echo "[mariadbd]"
    [ "$(id -u)" -eq 0 ] && echo "user=root"
    cat <<EOF
datadir=$DATA
socket=$SOCK
pid-file=$PIDFILE
log-error=$ERRLOG
port=$PORT
bind-address=$HOST
skip-name-resolve
# Table names are case-sensitive, as on the dispatch system's Linux servers: a statement that
# spells a table otherwise than the server stores it fails here as it would there.
lower_case_table_names=0
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
ssl-ca=$TLS/ca.pem
ssl-cert=$cert
ssl-key=$key
tls_version=TLSv1.2,TLSv1.3
require_secure_transport=ON
innodb_buffer_pool_size=64M
innodb_log_file_size=32M
max_connections=100
EOF
  } >"$CNF"
}

secret() {
  local file="$SECRETS/$1.password"
  if [ ! -s "$file" ]; then
    mkdir -p "$SECRETS"
    chmod 700 "$SECRETS"
    (umask 077 && openssl rand -hex 16 >"$file")
  fi
  cat "$file"
}

install_datadir() {
  say "Lege neuen Datenordner an: $DATA"
  rm -f "$SEEDED" "$CASE_MARK"
  local args=(--defaults-file="$CNF" --datadir="$DATA" --skip-test-db
              --auth-root-authentication-method=socket)
  if [ "$(id -u)" -eq 0 ]; then
    args+=(--user=root)
  else
    args+=(--auth-root-socket-user="$OS_USER")
  fi
  if ! mariadb-install-db "${args[@]}" >"$STATE/install.log" 2>&1; then
    cat "$STATE/install.log" >&2
    rm -rf -- "$DATA"
    die "mariadb-install-db ist fehlgeschlagen."
  fi
}

wait_until_up() {
  local pid="$1" _
  for _ in $(seq 1 $((START_TIMEOUT * 2))); do
    if ! alive "$pid"; then
      echo "---- $ERRLOG ----" >&2
      tail -n 40 "$ERRLOG" >&2 || true
      die "Der Datenbankserver hat sich beim Start beendet."
    fi
    if mariadb-admin --no-defaults --socket="$SOCK" --user="$OS_USER" ping >/dev/null 2>&1 && port_in_use; then
      return 0
    fi
    sleep 0.5
  done
  echo "---- $ERRLOG ----" >&2
  tail -n 40 "$ERRLOG" >&2 || true
  kill "$pid" 2>/dev/null || true
  die "Der Datenbankserver antwortet nicht innerhalb von $START_TIMEOUT s."
}

ensure_users() {
  local ro dispatch h
  ro="$(secret "$RO_USER")"
  dispatch="$(secret "$DISPATCH_USER")"
  {
    # Clients reach 127.x.y.z from the source address 127.0.0.1.
    for h in 127.0.0.1 "$HOST" localhost; do
      cat <<EOF
CREATE USER IF NOT EXISTS '$RO_USER'@'$h' IDENTIFIED BY '$ro' REQUIRE SSL;
ALTER USER '$RO_USER'@'$h' IDENTIFIED BY '$ro' REQUIRE SSL;
GRANT SELECT ON \`$DB_NAME\`.* TO '$RO_USER'@'$h';
CREATE USER IF NOT EXISTS '$DISPATCH_USER'@'$h' IDENTIFIED BY '$dispatch' REQUIRE SSL;
ALTER USER '$DISPATCH_USER'@'$h' IDENTIFIED BY '$dispatch' REQUIRE SSL;
GRANT SELECT, INSERT, UPDATE, DELETE, LOCK TABLES ON \`$DB_NAME\`.* TO '$DISPATCH_USER'@'$h';
EOF
    done
    echo "FLUSH PRIVILEGES;"
  } | admin_sql || die "Die Benutzer konnten nicht angelegt werden."
}

seed() {
  say "Lege das OPX-Schema an und lade die Demodaten"
  admin_sql <"$SQL_DIR/schema.sql" || die "schema.sql konnte nicht geladen werden."
  admin_sql "$DB_NAME" <"$SQL_DIR/seed.sql" || die "seed.sql konnte nicht geladen werden."
  touch "$CASE_MARK" "$SEEDED"
}

cmd_start() {
  need mariadbd; need mariadb-install-db; need mariadb; need mariadb-admin; need openssl
  claim_state
  local running
  if running="$(server_pid)"; then
    # Running and answering: nothing to do. A server that is just dying (killed) is waited for.
    for _ in $(seq 1 20); do
      if mariadb-admin --no-defaults --socket="$SOCK" --user="$OS_USER" ping >/dev/null 2>&1; then
        say "Der Server läuft bereits (PID $running, $STATE)."
        return 0
      fi
      alive "$running" || break
      sleep 0.5
    done
    alive "$running" && die "Der Server (PID $running) läuft, antwortet aber nicht; bitte '$0 stop' ausführen."
  fi
  free_port
  make_certificates
  make_other_certificate
  write_config
  # A data folder whose seeding did not finish is useless: start over.
  if [ -d "$DATA" ] && [ ! -f "$SEEDED" ]; then
    say "Unvollständiger Datenordner wird neu angelegt."
    rm -rf -- "$DATA"
  fi
  # A data folder made when table names were not case-sensitive stores them in lower case.
  if [ -d "$DATA" ] && [ ! -f "$CASE_MARK" ]; then
    say "Der Datenordner stammt aus der Zeit ohne Groß-/Kleinschreibung der Tabellennamen; er wird neu angelegt."
    rm -rf -- "$DATA"
  fi
  local fresh=0
  if [ ! -d "$DATA/mysql" ]; then
    install_datadir
    fresh=1
  fi
  : >"$ERRLOG"
  rm -f "$SOCK"
  (close_inherited_fds; exec setsid mariadbd --defaults-file="$CNF" >>"$STATE/mariadbd.out" 2>&1 </dev/null) &
  local pid=$!
  wait_until_up "$pid"
  if [ "$fresh" -eq 1 ]; then
    if ! (seed); then
      cmd_stop >/dev/null 2>&1 || true
      rm -rf -- "$DATA"
      die "Die Testdatenbank konnte nicht befüllt werden; der Datenordner wurde verworfen."
    fi
  fi
  ensure_users
  say "Server läuft auf $HOST:$PORT (PID $(server_pid || echo "$pid"), Zustand in $STATE)."
}

cmd_stop() {
  local pid
  if ! pid="$(server_pid)"; then
    say "Der Server läuft nicht ($STATE)."
    return 0
  fi
  mariadb-admin --no-defaults --socket="$SOCK" --user="$OS_USER" shutdown >/dev/null 2>&1 ||
    kill -TERM "$pid" 2>/dev/null || true
  local _
  for _ in $(seq 1 60); do
    alive "$pid" || break
    sleep 0.5
  done
  if alive "$pid"; then
    say "Der Server beendet sich nicht; er wird hart beendet."
    kill -KILL "$pid" 2>/dev/null || true
    sleep 1
  fi
  rm -f "$PIDFILE"
  say "Server angehalten ($STATE)."
}

cmd_status() {
  local pid
  if pid="$(server_pid)"; then
    say "läuft (PID $pid, $HOST:$PORT, Zustand in $STATE)"
    return 0
  fi
  say "angehalten ($STATE)"
  return 3
}

cmd_env() {
  [ -s "$SECRETS/$RO_USER.password" ] && [ -s "$SECRETS/$DISPATCH_USER.password" ] ||
    die "$STATE enthält keine Testdatenbank; zuerst '$0 start' ausführen."
  q() { printf '%q' "$1"; }
  cat <<EOF
export WACHTAFEL_DB_STATE=$(q "$STATE")
export WACHTAFEL_TEST_DB_HOST=$HOST
export WACHTAFEL_TEST_DB_PORT=$PORT
export WACHTAFEL_TEST_DB_NAME=$DB_NAME
export WACHTAFEL_TEST_DB_USER=$RO_USER
export WACHTAFEL_TEST_DB_PASSWORD=$(q "$(cat "$SECRETS/$RO_USER.password")")
export WACHTAFEL_TEST_DB_ADMIN_USER=$DISPATCH_USER
export WACHTAFEL_TEST_DB_ADMIN_PASSWORD=$(q "$(cat "$SECRETS/$DISPATCH_USER.password")")
export WACHTAFEL_TEST_DB_CA=$(q "$TLS/ca.pem")
export WACHTAFEL_TEST_DB_CTL=$(q "$SCRIPT_DIR/db.sh")
EOF
}

cmd_reset() {
  if [ -d "$STATE" ] && [ ! -f "$MARKER" ]; then
    die "$STATE ist kein Zustandsordner dieser Testdatenbank; nichts gelöscht."
  fi
  cmd_stop
  rm -rf -- "$DATA"
  rm -f "$SEEDED" "$CASE_MARK"
  say "Datenordner gelöscht; der nächste Start legt ihn neu an."
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  restart) cmd_stop; cmd_start ;;
  status) cmd_status ;;
  env) cmd_env ;;
  reset) cmd_reset ;;
  *)
    echo "Aufruf: $0 start|stop|restart|status|env|reset" >&2
    exit 2
    ;;
esac
