#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build
# folder (default <repo>/build-asan, $WACHTAFEL_ASAN_BUILD_DIR). Same database and environment
# as scripts/test.sh; extra arguments go to ctest (e.g. -R Schema).
#
# Any sanitizer report fails the test that caused it. Leaks inside Qt WebEngine, fontconfig and
# the other system libraries are suppressed by scripts/lsan.supp (only frames of those
# libraries, never of our code).
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$SCRIPT_DIR/.." && pwd)"
BUILD="${WACHTAFEL_ASAN_BUILD_DIR:-$REPO/build-asan}"

bash "$SCRIPT_DIR/install-packages.sh"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g $flags" -DCMAKE_C_FLAGS="-O1 -g $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DWACHTAFEL_BUILD_BENCH=OFF
fi

# Qt WebEngine's helper process is not instrumented and needs no options; in our processes a
# report ends the program with an error (the test fails), leaks are checked at exit.
# intercept_strstr=0: libspeechd parses the speech server's voice list (thousands of lines) with
# repeated strstr calls, and the checking wrapper makes that quadratic (minutes instead of
# milliseconds); strstr in our code is not used.
# new_delete_type_mismatch=0: Chromium inside Qt WebEngine (not instrumented) frees some of its own
# objects with a sized delete of another size whenever a QWebEnginePage is destroyed; ASan offers
# no way to limit this check to one library, so it is off for the whole run.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_odr_violation=0:intercept_strstr=0:new_delete_type_mismatch=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$SCRIPT_DIR/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
WACHTAFEL_BUILD_DIR="$BUILD" exec bash "$SCRIPT_DIR/test.sh" "$@"
