#!/usr/bin/env bash
# Builds the program and runs it from the repository root, which holds its
# run-time files (default_human_joints.json, player_config.json, assets/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target pelmora_studio

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: running under a virtual X display (Xvfb); the trackers are still published on UDP." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./build/app/tracking/pelmora_studio
fi
exec ./build/app/tracking/pelmora_studio
