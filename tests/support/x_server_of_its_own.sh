#!/bin/sh
# Runs an Xvfb of a test's own for as long as the test holds the write end
# of the pipe on descriptor 4: the server goes when the test closes it or
# ends, however it ends, a crash included, also when the test is gone
# before the server is ready. SIGTERM, SIGINT or SIGHUP stop it too, and so
# does the end of this script, a SIGKILL included (the server gets SIGTERM
# when its starter ends). Once the server is ready, writes its display
# number and a line end to descriptor 3 and closes it; when none could
# start, closes it without. The options are more Xvfb options, e.g.
# -nolisten unix -extension GLX.
. "$(dirname "$0")/../../scripts/xvfb.sh"
trap 'stop_xvfb; exit 0' TERM INT HUP
start_xvfb "$@" 3>&- 4<&- || exit 1
# A test that is gone has closed the reading end: the write fails, where
# SIGPIPE would end this script before it could stop the server.
trap '' PIPE
if ! echo "${DISPLAY#:}" >&3 2>/dev/null; then
  stop_xvfb
  exit 1
fi
exec 3>&-
# Nothing is ever written to the pipe: the read ends at its end.
read -r _ <&4 || true
stop_xvfb
