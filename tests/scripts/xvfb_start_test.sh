#!/bin/sh
# Our X server starts (scripts/xvfb.sh) never take a display number that
# another server holds: not one with a socket file, not one with a lock
# file, and not from inside a network namespace that cannot see the other
# server's abstract socket; no socket file of another server is ever
# replaced. Runs in a mount, network and process namespace of its own, on a
# /tmp of its own, so that no server of the machine is in its way, none of
# them is touched, and no server it starts outlives it.
#
# Usage: xvfb_start_test.sh <path of scripts/xvfb.sh>
# Exit status: 0 passed, 1 failed, 77 skipped (no namespaces here).

if [ "${1:-}" != --inside ]; then
  unshare --mount --net --pid --fork --mount-proc --map-root-user true 2>/dev/null || { echo "no namespaces here: skipped"; exit 77; }
  exec unshare --mount --net --pid --fork --mount-proc --map-root-user sh "$0" --inside "$@"
fi
# Xvfb reports to a parent that is not the namespace's first process: the
# checks run in a child of it.
if [ "$$" = 1 ]; then
  sh "$0" "$@"
  exit $?
fi
xvfb_script=$2
mount -t tmpfs tmpfs /tmp || { echo "cannot mount a /tmp of its own: skipped"; exit 77; }
ip link set lo up
. "$xvfb_script"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# The inode of display N's socket file, or "none".
socket_inode() {
  stat -c %i "/tmp/.X11-unix/X$1" 2>/dev/null || echo none
}

# A first server, as the shared display of a test run.
start_xvfb || { echo "Xvfb did not start"; exit 1; }
first=${DISPLAY#:}
first_pid=$xvfb_pid
first_inode=$(socket_inode "$first")
[ "$first" = 0 ] || fail "the first server of an empty /tmp took :$first, not :0"
[ "$first_inode" != none ] || fail "the first server made no socket file"

# Numbers held by a lock file alone, as a live server listening only on
# abstract sockets leaves (the pid in ten columns, as servers write it), or
# by a socket file alone.
printf "%10d\n" "$$" >/tmp/.X1-lock
mkdir -p /tmp/.X11-unix && : >/tmp/.X11-unix/X2

# A start in a network namespace of its own cannot see the first server's
# abstract socket; it still skips every number in use.
inner=$(unshare --net sh -c '
  . "$1"
  start_xvfb || exit 1
  echo "${DISPLAY#:} $(stat -c %i /tmp/.X11-unix/X0 2>/dev/null || echo none)"
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null
' inner "$xvfb_script")
inner_display=${inner% *}
inode_while_inner_ran=${inner#* }
[ "$inner_display" = 3 ] || fail "a start in its own network namespace took :$inner_display, not :3 (0 to 2 are in use)"
[ "$inode_while_inner_ran" = "$first_inode" ] || fail "the first server's socket file was replaced while the second ran"
[ "$(socket_inode "$first")" = "$first_inode" ] || fail "the first server's socket file did not survive the second server"
[ -f /tmp/.X11-unix/X2 ] || fail "the stray socket file X2 was replaced"
[ "$(cat /tmp/.X1-lock)" -eq "$$" ] || fail "the lock file of :1 was replaced"

# A number taken between the look and the start (here: looks that see
# nothing) is met by the server's own lock, and the next one is tried.
(
  x_display_in_use() { false; }
  start_xvfb || exit 1
  echo "${DISPLAY#:}" >/tmp/raced
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null
)
raced=$(cat /tmp/raced 2>/dev/null)
[ -n "$raced" ] && [ "$raced" != 0 ] && [ "$raced" != 1 ] ||
  fail "a start that lost the race for :0 and :1 took :${raced:-nothing}"
[ "$(socket_inode "$first")" = "$first_inode" ] || fail "a start that lost the race replaced the first server's socket file"

# From a shell with job control, as an interactive one: the server is the
# shell's own child, and stopping it leaves nothing behind.
controlled=$(bash -c '
  set -m
  . "$1"
  start_xvfb 2>&1 || exit 1
  echo "$(cat "/proc/$xvfb_pid/comm") ${DISPLAY#:}"
  stop_xvfb
' controlled "$xvfb_script")
[ "${controlled% *}" = Xvfb ] || fail "from a shell with job control, the started process is ${controlled:-nothing}, no Xvfb"
[ ! -e "/tmp/.X${controlled#* }-lock" ] || fail "from a shell with job control, the stopped server left its lock"

kill "$first_pid"
wait "$first_pid" 2>/dev/null
[ "$(socket_inode "$first")" = none ] || fail "the first server left its socket file behind"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "passed"
