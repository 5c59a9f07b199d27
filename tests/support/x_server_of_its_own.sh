#!/bin/sh
# Runs an Xvfb of a test's own for as long as the test holds the write end
# of the pipe on descriptor 4: the server goes when the test closes it or
# ends, however it ends, a crash included. SIGTERM or SIGINT stop it too.
# Once the server is ready, writes its display number and a line end to
# descriptor 3 and closes it; when none could start, closes it without. The
# options are more Xvfb options, e.g. -nolisten unix -extension GLX.
. "$(dirname "$0")/../../scripts/xvfb.sh"
trap 'stop_xvfb; exit 0' TERM INT
start_xvfb "$@" 3>&- 4<&- || exit 1
echo "${DISPLAY#:}" >&3
exec 3>&-
# Nothing is ever written to the pipe: the read ends at its end.
read -r _ <&4 || true
stop_xvfb
