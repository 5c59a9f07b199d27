#!/usr/bin/env bash
# Builds the program and runs it from the repository root, which holds its
# run-time files (default_human_joints.json, player_config.json, assets/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target pelmora_studio

program=./build/app/tracking_server/pelmora_studio
source scripts/xvfb.sh
if x_display_answers; then
  exec "$program"
fi

# No display that answers: a virtual one of our own. Not xvfb-run: on Ctrl+C
# it kills the X server at once, and the program would lose its window
# before it can close it in order and print "Exit!". Ctrl+C reaches the
# program itself; SIGTERM, and SIGHUP from a closing terminal, are passed on;
# the server goes after the program, however this script is stopped.
if [ -n "${DISPLAY:-}" ]; then
  echo "The display $DISPLAY does not answer: running under a virtual X display (Xvfb); the trackers are still published on UDP." >&2
else
  echo "No display: running under a virtual X display (Xvfb); the trackers are still published on UDP." >&2
fi
status=0
run_on_own_xvfb "$program" || status=$?
exit "$status"
