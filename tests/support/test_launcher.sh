#!/bin/sh
# How CTest starts each of our test programs, both to list its cases and to
# run each case:
#
#   test_launcher.sh [--x-display] [--own-network] PROGRAM [ARGUMENTS...]
#
# A case runs the same whatever the caller's environment holds. GoogleTest's
# own variables (GTEST_FILTER, GTEST_REPEAT, GTEST_TOTAL_SHARDS, ...) are
# dropped: they would filter, shard or repeat the one case CTest names, and
# a filtered listing would leave CTest a short list until the program is
# next built.
#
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
# Listing the cases needs neither. SIGINT, SIGTERM and SIGHUP end the case
# and the server it got; nothing started here outlives this script.

for variable in $(env | sed -n 's/^\(GTEST_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$variable"
done

x_display= own_network= inside=
while :; do
  case "${1:-}" in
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
  exec unshare --net --map-root-user sh "$0" --inside-own-network ${x_display:+--x-display} "$@"
fi

. "$(dirname "$0")/../../scripts/xvfb.sh"
if [ -n "$inside" ]; then
  ip link set lo up || exit 1
  if [ -n "$x_display" ]; then
    unset DISPLAY
    xvfb_options="-nolisten unix"
    run_on_own_xvfb "$@"
    exit
  fi
elif [ -n "$x_display" ] && ! x_display_answers; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "The display $DISPLAY does not answer: this test runs on an Xvfb of its own." >&2
  else
    echo "No X display: this test runs on an Xvfb of its own." >&2
  fi
  unset DISPLAY
  run_on_own_xvfb "$@"
  exit
fi
exec "$@"
