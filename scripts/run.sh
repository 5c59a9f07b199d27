#!/usr/bin/env bash
# Builds the program and runs it from the repository root, which holds its
# run-time files (default_human_joints.json, player_config.json, assets/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target pelmora_studio

program=./build/app/tracking_server/pelmora_studio
if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

# No display: a virtual one of our own. Not xvfb-run: on Ctrl+C it kills the
# X server at once, and the program would lose its window before it can
# close it in order and print "Exit!".
echo "No display: running under a virtual X display (Xvfb); the trackers are still published on UDP." >&2
source scripts/xvfb.sh
start_xvfb

"$program" &
program_pid=$!
# Ctrl+C reaches the program itself; SIGTERM to this script is passed on.
trap 'kill -TERM "$program_pid" 2>/dev/null || true' TERM INT
status=0
while true; do
  wait "$program_pid" && status=0 || status=$?
  # A trapped signal interrupts wait; go on waiting until the program ends.
  kill -0 "$program_pid" 2>/dev/null || break
done
stop_xvfb
exit "$status"
