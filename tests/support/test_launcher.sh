#!/bin/sh
# How CTest starts each of our test programs, both to list its cases and to
# run each case:
#
#   test_launcher.sh [--time-limit SECONDS] [--x-display] [--own-network] PROGRAM [ARGUMENTS...]
#
# A case runs the same whatever the caller's environment holds. The
# variables GoogleTest reads (GTEST_FILTER, GTEST_REPEAT, GTEST_TOTAL_SHARDS,
# TESTBRIDGE_TEST_ONLY, XML_OUTPUT_FILE, ...) are dropped: they would
# filter, shard or repeat the one case CTest names.
#
#   --time-limit   a case still running after that long is stopped with
#                  SIGTERM, with all it started (SIGKILL 10 s later), and
#                  can clean up: CTest's own limit, a little later, kills
#                  everything at once and leaves X servers' lock files.
#   --x-display    the cases open windows. They use the display in DISPLAY
#                  when it answers; otherwise each case gets an Xvfb of its
#                  own, and says so on standard error.
#   --own-network  the cases bind the program's fixed UDP ports. Each runs
#                  in a network namespace of its own, whose only interface
#                  is a loopback of its own, so no other test, and no other
#                  checkout testing on the same machine, can hold them. With
#                  --x-display it gets an Xvfb of its own there, listening
#                  only on the namespace's abstract socket: from inside, a
#                  display outside could be reached only through its socket
#                  file in /tmp/.X11-unix, which a server started elsewhere
#                  on the same number may replace or remove.
#
# Listing the cases needs none of them. SIGINT, SIGTERM and SIGHUP end the
# case and the server it got; nothing started here outlives this script.

for variable in $(env | sed -n 's/^\(GTEST_[A-Za-z0-9_]*\|TESTBRIDGE_[A-Za-z0-9_]*\|XML_OUTPUT_FILE\|TEST_PREMATURE_EXIT_FILE\|TEST_TMPDIR\)=.*/\1/p'); do
  unset "$variable"
done

time_limit= x_display= own_network= inside=
while :; do
  case "${1:-}" in
  --time-limit) time_limit=$2 && shift ;;
  --x-display) x_display=1 ;;
  --own-network) own_network=1 ;;
  --inside-own-network) inside=1 ;;
  *) break ;;
  esac
  shift
done
for argument in "$@"; do
  [ "$argument" != --gtest_list_tests ] || exec "$@"
done

if [ -n "$own_network" ] && [ -z "$inside" ]; then
  exec unshare --net --map-root-user sh "$0" --inside-own-network ${time_limit:+--time-limit "$time_limit"} \
    ${x_display:+--x-display} "$@"
fi

. "$(dirname "$0")/../../scripts/xvfb.sh"
if [ -n "$time_limit" ]; then
  # In a process group of its own, which timeout signals whole, so that
  # what the case started ends with it too.
  set -- timeout -k 10 "$time_limit" "$@"
fi
# run_case [on_own_xvfb]: runs the case, on a server of its own if asked,
# and ends this script with its status.
run_case() {
  if [ "${1:-}" = on_own_xvfb ]; then
    shift
    unset DISPLAY
    run_on_own_xvfb "$@"
  else
    run_program "$@"
  fi
  status=$?
  if [ -n "$time_limit" ] && [ "$status" = 124 ]; then
    echo "Stopped at the case's time limit of $time_limit s" >&2
  fi
  exit "$status"
}
if [ -n "$inside" ]; then
  ip link set lo up || exit 1
  if [ -n "$x_display" ]; then
    xvfb_options="-nolisten unix"
    run_case on_own_xvfb "$@"
  fi
elif [ -n "$x_display" ] && ! x_display_answers; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "The display $DISPLAY does not answer: this test runs on an Xvfb of its own." >&2
  else
    echo "No X display: this test runs on an Xvfb of its own." >&2
  fi
  run_case on_own_xvfb "$@"
fi
run_case "$@"
