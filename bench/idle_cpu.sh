#!/usr/bin/env bash
# CPU cost of the idle program: starts the built pelmora_studio under an X
# server of its own, in a scratch folder holding the run-time files, lets it
# settle, then samples the process's user + system time over a window and
# prints the cores it used (1.0 = one core busy all the time).
#
# Builds nothing: run it after building.
#   bench/idle_cpu.sh [build-dir] [seconds]
# Defaults: build, 10. The X server runs on a free display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
seconds=${2:-10}
settle=${SETTLE_SECONDS:-4}

case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
program=$build/app/tracking_server/pelmora_studio
if [ ! -x "$program" ]; then
  echo "no program at $program; build it first" >&2
  exit 1
fi

scratch=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill -TERM "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then stop_xvfb; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cp "$root/default_human_joints.json" "$root/player_config.json" "$scratch/"
cp -r "$root/assets" "$scratch/"

source "$root/scripts/xvfb.sh"
start_xvfb

(cd "$scratch" && exec "$program" >"$scratch/out.log" 2>"$scratch/err.log") &
program_pid=$!
sleep "$settle"
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "the program ended early; its standard error:" >&2
  cat "$scratch/err.log" >&2
  exit 1
fi

# Fields 14 and 15 of /proc/<pid>/stat: user and system time in clock ticks.
# The command name (field 2) may hold blanks, so count from after its ')'.
cpu_ticks() { sed 's/^.*) //' "/proc/$program_pid/stat" | awk '{print $12 + $13}'; }
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu_ticks)
end=$(date +%s.%N)

awk -v a="$after" -v b="$before" -v t="$ticks_per_second" -v s="$start" -v e="$end" \
  'BEGIN { printf "idle CPU: %.2f cores over %.1f s\n", (a - b) / t / (e - s), e - s }'
exit 0
