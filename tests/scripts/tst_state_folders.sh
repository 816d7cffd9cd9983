#!/usr/bin/env bash
# The service scripts take their state folder only when it is the caller's own and nobody else
# may write to it: a folder that another user made first could hold a configuration of theirs
# (cupsd, started as root, ran with what it found there). The caller's own folders, new or left
# by an earlier run, are taken as before.
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf -- "$WORK"' EXIT
FAILED=0

fail() { echo "FEHLGESCHLAGEN: $*" >&2; FAILED=1; }

# A folder that belongs to someone else: as root one handed to "nobody", else one of root's.
other_owned() {
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 755 "$1" && chown 65534:65534 "$1"
  else
    OTHER_DIR=/usr/share
  fi
}

# case | how the folder is prepared | expected: "nimmt" or a part of the refusal
CASES=(
  "neu|:|nimmt"
  "wiederholt|mkdir -m 700 \$D|nimmt"
  "fuer-alle-beschreibbar|mkdir -m 777 \$D|für andere beschreibbar (Rechte 777)"
  "gruppe-beschreibbar|mkdir -m 770 \$D|für andere beschreibbar (Rechte 770)"
  "tmp-artig|mkdir \$D && chmod 1777 \$D|für andere beschreibbar (Rechte 1777)"
  "fremd|other_owned \$D|gehört einem anderen Benutzer"
  "link|mkdir -m 700 \$D.ziel && ln -s \$D.ziel \$D|symbolischer Link"
)
SERVICES=("db.sh WACHTAFEL_DB_STATE" "cups.sh WACHTAFEL_CUPS_STATE" "pulse.sh WACHTAFEL_PULSE_STATE" "wms.sh WACHTAFEL_WMS_STATE")

for c in "${CASES[@]}"; do
  IFS='|' read -r name prepare expect <<<"$c"
  for s in "${SERVICES[@]}"; do
    read -r script var <<<"$s"
    D="$WORK/$name-${script%.sh}"
    OTHER_DIR=""
    eval "$prepare" || { fail "$name/$script: Vorbereitung"; continue; }
    [ -n "$OTHER_DIR" ] && D="$OTHER_DIR"
    err="$(env "$var=$D" WACHTAFEL_DB_HOST=127.0.0.254 bash "$REPO/scripts/$script" status 2>&1 >/dev/null)"
    rc=$?
    if [ "$expect" = nimmt ]; then
      # "status" of a service that does not run ends with 3.
      [ "$rc" -eq 3 ] || fail "$name/$script: Ende $rc statt 3: $err"
      if [ -d "$D" ]; then
        [ "$(stat -c %u "$D")" = "$(id -u)" ] || fail "$name/$script: Ordner gehört nicht dem Aufrufer"
        (( 8#$(stat -c %a "$D") & 8#077 )) && fail "$name/$script: neuer Ordner für andere lesbar"
      fi
    else
      [ "$rc" -eq 1 ] || fail "$name/$script: Ende $rc statt 1"
      [[ "$err" == *"FEHLER: "*"$expect"*"$var"* ]] || fail "$name/$script: Meldung \"$err\""
      if [ -d "$D" ] && [ -z "$OTHER_DIR" ] && [ -n "$(ls -A "$D" 2>/dev/null)" ]; then
        fail "$name/$script: im abgelehnten Ordner wurde etwas angelegt"
      fi
    fi
  done
done

[ "$FAILED" -eq 0 ] && echo "Zustandsordner: alle Fälle wie erwartet."
exit "$FAILED"
