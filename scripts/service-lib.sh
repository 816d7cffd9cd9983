# Helpers shared by the scripts that run the private services of tests and demo (db.sh,
# cups.sh, pulse.sh). Sourced, not run; the sourcing script sets SERVICE_NAME (its file name,
# the prefix of its messages) first.

say() { echo "$SERVICE_NAME: $*"; }
die() { echo "$SERVICE_NAME: FEHLER: $*" >&2; exit 1; }

need() {
  command -v "$1" >/dev/null 2>&1 || die "'$1' fehlt; bitte zuerst scripts/install-packages.sh ausführen."
}

# True while the process lives (a zombie left for a parent that does not reap counts as gone).
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  [ ! -r "/proc/$1/stat" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != "Z" ]
}

# PID of the process named in a PID file when it lives and its command line holds `mark` (the
# configuration of this state folder, so that a reused PID is not taken for our server).
pid_of() {
  local file="$1" mark="$2" pid
  [ -f "$file" ] || return 1
  pid="$(cat "$file" 2>/dev/null)" || return 1
  [ -n "$pid" ] && alive "$pid" || return 1
  if [ -r "/proc/$pid/cmdline" ]; then
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$mark" || return 1
  fi
  echo "$pid"
}

# Closes every file descriptor above 2 of the calling (sub)shell. Run it in the subshell that
# starts a daemon: the daemon must not keep open what its starter inherited (a test program's
# pipes and sockets would otherwise stay open for as long as the daemon runs, and keep the test
# runner or the program's helper processes waiting for their end).
close_inherited_fds() {
  local fd
  for fd in /proc/"$BASHPID"/fd/*; do
    fd="${fd##*/}"
    if [ "$fd" -gt 2 ] 2>/dev/null; then
      eval "exec $fd>&-" 2>/dev/null || true
    fi
  done
}

# A state folder holds what a service is started with (its configuration; for CUPS run as root,
# the daemon's own). It must be the caller's own and writable by nobody else: a folder that
# another user made first (the default names in /tmp are known to everybody) could hold a
# configuration of theirs. A symbolic link is refused as well. $2 names the variable that
# chooses the folder, for the message.
check_state_dir() {
  local dir="$1" var="$2" owner mode
  [ -L "$dir" ] && die "Der Zustandsordner $dir ist ein symbolischer Link und wird nicht benutzt; bitte mit $var einen eigenen Ordner wählen."
  [ -d "$dir" ] || die "$dir ist kein Ordner ($var prüfen)."
  owner="$(stat -c %u -- "$dir")"
  mode="$(stat -c %a -- "$dir")"
  [ "$owner" = "$(id -u)" ] ||
    die "Der Zustandsordner $dir gehört einem anderen Benutzer (UID $owner) und wird nicht benutzt; bitte ihn entfernen oder mit $var einen eigenen Ordner wählen."
  if (( 8#$mode & 8#022 )); then
    die "Der Zustandsordner $dir ist für andere beschreibbar (Rechte $mode) und wird nicht benutzt; bitte ihn entfernen oder mit $var einen eigenen Ordner wählen."
  fi
}

# The state folder, made when missing (readable by the caller only) and checked as above;
# prints its absolute path.
state_dir() {
  local dir="$1" var="$2"
  if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then
    (umask 077 && mkdir -p -- "$dir") || die "Der Zustandsordner $dir kann nicht angelegt werden ($var prüfen)."
  fi
  check_state_dir "$dir" "$var"
  (cd -- "$dir" && pwd)
}
