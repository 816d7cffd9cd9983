#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (one per line, "#" starts a
# comment). Does nothing when all of them are installed already; otherwise runs apt-get update
# once and installs what is missing. Works as root and, for other users, through sudo.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LIST="$SCRIPT_DIR/packages.txt"

mapfile -t PACKAGES < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$LIST" | grep -v '^$')
[ "${#PACKAGES[@]}" -gt 0 ] || { echo "install-packages.sh: $LIST ist leer." >&2; exit 1; }

missing=()
for p in "${PACKAGES[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)"
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-packages.sh: alle ${#PACKAGES[@]} Pakete sind installiert."
  exit 0
fi

echo "install-packages.sh: installiere ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install-packages.sh: FEHLER: Pakete fehlen und sudo ist nicht vorhanden; bitte als root ausführen." >&2
    exit 1
  }
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Without systemd (a CI container) the packages' scripts would start system services through their
# init scripts (cupsd, mariadbd, ...); a failed start there fails the whole install, and the tests
# start private servers of their own anyway. For the install, a temporary policy-rc.d tells them
# not to start, as container images usually do. A machine with systemd or its own policy-rc.d is
# left as it is.
POLICY=/usr/sbin/policy-rc.d
if [ ! -d /run/systemd/system ] && [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\n# Temporary, from Wachtafel scripts/install-packages.sh: no service starts during the install.\nexit 101\n' |
    "${SUDO[@]}" tee "$POLICY" >/dev/null
  "${SUDO[@]}" chmod 755 "$POLICY"
  trap '"${SUDO[@]}" rm -f "$POLICY"' EXIT
fi
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
