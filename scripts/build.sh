#!/usr/bin/env bash
# Configures (Ninja, RelWithDebInfo) and builds Wachtafel.
#   scripts/build.sh [target...]   builds everything, or only the given targets
# Build folder: $WACHTAFEL_BUILD_DIR, default <repo>/build.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_BUILD_DIR:-$REPO/build}"

if [ -f "$BUILD/CMakeCache.txt" ]; then
  # Keep the generator the folder was made with; cmake refuses to switch it.
  cmake -S "$REPO" -B "$BUILD"
else
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}"
