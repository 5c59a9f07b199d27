#!/usr/bin/env bash
# Builds and runs every test, each stage one CMake preset (CMakePresets.json)
# that reproduces it alone with `cmake --preset X`, `cmake --build --preset X`
# and `ctest --preset X` (or `cmake --workflow --preset X`). In this order:
#   1. plain  the plain build, and every test
#   2. fuzz   bounded fuzzing runs, side by side, under AddressSanitizer and
#             UndefinedBehaviorSanitizer (clang): the datagram handler (60 s),
#             the tracker-set configuration reader (25 s) and the IMU
#             recording reader (30 s)
#   3. tsan   the threaded tests (label `threads`: server, UDP transport, VR
#             poller, tracker, debug viewer) under ThreadSanitizer
#   4. asan   every test again under AddressSanitizer and
#             UndefinedBehaviorSanitizer; last, so its summary closes the output
# Tests that need a window (label `window`) run on an Xvfb display of our own
# when no DISPLAY is given.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

# Window tests need an X server; start one on a free display when none is
# given.
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  start_xvfb
  trap stop_xvfb EXIT
fi

# One preset: configure, build, test.
run_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

echo "== 1. plain build =="
run_preset plain

echo "== 2. fuzzing: datagram handler, tracker-set configuration, IMU recordings =="
# A finding fails that target's test and leaves its input in
# build-fuzz/fuzz/<target>.run/artifacts/.
run_preset fuzz
grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/Testing/Temporary/LastTest.log || true

# The threaded parts (server, UDP transport, VR poller, tracker, debug
# viewer): datagrams flood the receive thread while frames run and the
# server shuts down. Any report fails the run.
echo "== 3. ThreadSanitizer: the threaded tests =="
run_preset tsan

echo "== 4. AddressSanitizer + UndefinedBehaviorSanitizer =="
run_preset asan
