#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/fuzz_*.cpp) with clang into build-fuzz/ and runs each for
# the given number of seconds (default 60).
#   scripts/fuzz.sh [seconds] [target...]
# The growing corpus of a target lives in fuzz/corpus-<target>/ (not committed); seed inputs
# in fuzz/seeds/<target>/ are read as well when present. Crash inputs are kept in
# build-fuzz/artifacts/<target>/. Exits non-zero when a target found a crash.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_FUZZ_BUILD_DIR:-$REPO/build-fuzz}"
SECS="${1:-60}"
shift || true

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$REPO"/fuzz/fuzz_*.cpp; do
    [ -e "$f" ] && targets+=("$(basename "$f" .cpp)")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz.sh: keine Fuzz-Ziele in fuzz/."
  exit 0
fi

if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$REPO" -B "$BUILD"
else
  CC=clang CXX=clang++ cmake -S "$REPO" -B "$BUILD" -G Ninja -DWACHTAFEL_BUILD_FUZZ=ON \
    -DWACHTAFEL_BUILD_TESTS=OFF -DWACHTAFEL_BUILD_BENCH=OFF
fi
build_args=()
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
cmake --build "$BUILD" -j"$(nproc)" "${build_args[@]}"

export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
  corpus="$REPO/fuzz/corpus-$t"
  artifacts="$BUILD/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  [ -d "$REPO/fuzz/seeds/$t" ] && dirs+=("$REPO/fuzz/seeds/$t")
  echo "fuzz.sh: $t für $SECS s"
  if ! "$BUILD/fuzz/$t" -max_total_time="$SECS" -artifact_prefix="$artifacts/" "${dirs[@]}"; then
    failed+=("$t")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz.sh: Absturz gefunden in: ${failed[*]} (Eingaben in $BUILD/artifacts/)" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} Ziele ohne Befund."
