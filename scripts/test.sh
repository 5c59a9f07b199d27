#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a bounded
# fuzzing run of the datagram handler and of the tracker-set configuration
# reader, then the threaded tests under ThreadSanitizer, then the extra runs
# where the tree has them.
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

echo "== fuzzing the orientation datagram handler (60 s) =="
fuzz_build=build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELMORA_BUILD_FUZZERS=ON -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_BENCHMARKS=OFF \
  -DPELMORA_SANITIZE=address,undefined >/dev/null
cmake --build "$fuzz_build" -j "$jobs"
fuzz_out=$fuzz_build/fuzz
mkdir -p "$fuzz_out/corpus" "$fuzz_out/artifacts"
# New inputs go to corpus/, the generated seeds are only read. Any finding
# makes libFuzzer exit non-zero and leaves the input in artifacts/.
if ! "$fuzz_out/fuzz_orientation_datagram" -max_total_time=60 -max_len=1024 -print_final_stats=1 \
    -artifact_prefix="$fuzz_out/artifacts/" "$fuzz_out/corpus" "$fuzz_out/orientation_seeds" \
    >"$fuzz_out/fuzz.log" 2>&1; then
  tail -n 60 "$fuzz_out/fuzz.log"
  echo "fuzzing found a failure; the input is in $fuzz_out/artifacts/"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$fuzz_out/fuzz.log" || true

echo "== fuzzing the tracker-set configuration reader (25 s) =="
mkdir -p "$fuzz_out/tracker_set_corpus"
if ! "$fuzz_out/fuzz_tracker_set_config" -max_total_time=25 -max_len=4096 -print_final_stats=1 \
    -dict="$root/fuzz/tracker_set_config.dict" -artifact_prefix="$fuzz_out/artifacts/" \
    "$fuzz_out/tracker_set_corpus" "$fuzz_out/tracker_set_seeds" >"$fuzz_out/tracker_set_fuzz.log" 2>&1; then
  tail -n 60 "$fuzz_out/tracker_set_fuzz.log"
  echo "fuzzing found a failure; the input is in $fuzz_out/artifacts/"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$fuzz_out/tracker_set_fuzz.log" || true

echo "== fuzzing the IMU recording reader (30 s) =="
# Same build; LoadImuData is checked against formatted stream input.
mkdir -p "$fuzz_out/imu_corpus"
if ! "$fuzz_out/fuzz_imu_data" -max_total_time=30 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$fuzz_out/artifacts/" "$fuzz_out/imu_corpus" "$root/fuzz/imu_seeds" \
    >"$fuzz_out/imu_fuzz.log" 2>&1; then
  tail -n 60 "$fuzz_out/imu_fuzz.log"
  echo "fuzzing the IMU reader found a failure; the input is in $fuzz_out/artifacts/"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$fuzz_out/imu_fuzz.log" || true

# The threaded parts (server, UDP transport, VR poller, tracker, debug viewer) under ThreadSanitizer:
# datagrams flood the receive thread while frames run and the server shuts
# down. Any report fails the run.
echo "== ThreadSanitizer: server, UDP, VR polling, tracker and debug viewer tests =="
cmake -S "$root" -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=thread \
  -DPELMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target tracking_server_test tracking_udp_test tracking_headset_poller_test \
  tracking_tracker_test viewer_threads_test
TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --test-dir build-tsan -j "$jobs" -L threads --output-on-failure

# The sanitized suite runs last so that its summary closes the output.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
run_suite build-asan -DPELMORA_SANITIZE=address,undefined -DPELMORA_BUILD_BENCHMARKS=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

