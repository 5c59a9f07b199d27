#!/bin/sh
# Runs an Xvfb of a test's own until SIGTERM or SIGINT. Once the server is
# ready, writes its display number and a line end to descriptor 3 and closes
# it; when none could start, closes it without. The options are more Xvfb
# options, e.g. -nolisten unix -extension GLX.
. "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb "$@" 3>&- || exit 1
trap 'stop_xvfb; exit 0' TERM INT
echo "${DISPLAY#:}" >&3
exec 3>&-
# A signal this shell takes interrupts the wait; the server may still run.
while kill -0 "$xvfb_pid" 2>/dev/null; do
  wait "$xvfb_pid"
done
