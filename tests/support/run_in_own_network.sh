#!/bin/sh
# Runs a test program in a network namespace of its own, whose only
# interface is a loopback of its own. The program binds the studio's fixed
# UDP ports; inside its own namespace no other test, and no other checkout
# testing on the same machine, can hold them, so its cases run side by side.
#
# Given a display, the program gets an Xvfb of its own in the namespace,
# listening only on the namespace's abstract socket: from inside, the display
# outside could be reached only through its socket file in /tmp/.X11-unix,
# which a server started elsewhere on the same number may replace or remove.
if [ "${1:-}" != --inside ]; then
  exec unshare --net --map-root-user sh "$0" --inside "$@"
fi
shift
ip link set lo up || exit 1
if [ -n "${DISPLAY:-}" ]; then
  . "$(dirname "$0")/../../scripts/xvfb.sh"
  trap stop_xvfb EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  start_xvfb -nolisten unix || exit 1
fi
"$@"
