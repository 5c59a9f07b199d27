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
# when no DISPLAY that answers is given. Every stage runs every test it holds,
# whatever the caller's environment: the tests' launcher drops the
# variables GoogleTest reads and gives a window test without a display that
# answers a server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Window tests need an X server. A given DISPLAY serves them only when it
# answers; otherwise they get one of ours, on a free display. It goes when
# this script ends, also by SIGHUP from a closing terminal, SIGINT or
# SIGTERM, which end the step that runs and then the script.
source scripts/xvfb.sh
if ! x_display_answers; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "The display $DISPLAY does not answer: the window tests run on an Xvfb of ours." >&2
  fi
  unset DISPLAY
  trap stop_xvfb EXIT
  start_xvfb
fi

# One preset: configure, build, test, each with the preset's 8 jobs (one
# AddressSanitizer compile takes about 1.4 GB). Each step runs as
# run_program runs it, so that SIGTERM or SIGHUP to this script alone ends
# the step too before the script ends.
run_preset() {
  local preset=$1
  step cmake --preset "$preset" >/dev/null
  step cmake --build --preset "$preset"
  step ctest --preset "$preset"
}
step() {
  run_program "$@"
  if [ -n "$program_signalled" ]; then
    echo "stopped" >&2
    exit 1
  fi
}

echo "== 1. plain build =="
run_preset plain

echo "== 2. fuzzing: datagram handler, tracker-set configuration, IMU recordings =="
# A finding, an input that takes over 30 s included, fails that target's test
# and leaves its input in build-fuzz/fuzz/<target>.run/artifacts/.
run_preset fuzz
grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/Testing/Temporary/LastTest.log || true

# The threaded parts (server, UDP transport, VR poller, tracker, debug
# viewer): datagrams flood the receive thread while frames run and the
# server shuts down. Any report fails the run.
echo "== 3. ThreadSanitizer: the threaded tests =="
run_preset tsan

echo "== 4. AddressSanitizer + UndefinedBehaviorSanitizer =="
run_preset asan
