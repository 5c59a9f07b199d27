#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# ThreadSanitizer and fuzzing runs where the tree has them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)

# Window tests need an X server; start one when none is given.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=:97
  sleep 1
fi

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== plain build =="
run_suite build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
run_suite build-asan -DPELMORA_SANITIZE=address,undefined -DPELMORA_BUILD_BENCHMARKS=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [ -f scripts/test-extra.sh ]; then
  bash scripts/test-extra.sh
fi
