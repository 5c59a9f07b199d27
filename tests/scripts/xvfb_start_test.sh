#!/bin/sh
# The X servers our scripts and tests start (scripts/xvfb.sh), checked in a
# mount, network and process namespace of its own, on a /tmp of its own, so
# that no server of the machine is in the way, none of them is touched, and
# no server started here outlives the check. One of:
#
#   numbers  a start never takes a display number that another server
#            holds: not one with a socket file, not one with a lock file,
#            and not from inside a network namespace that cannot see the
#            other server's abstract socket; no socket file of another
#            server is ever replaced.
#   hung     a server that is never ready and takes no signal but SIGKILL
#            is killed, and the start goes on to the next number.
#   signals  a server goes with what started it: the program runner on
#            SIGHUP, the tests' launcher on SIGHUP and at a case's time
#            limit, and a test's own server when its test is gone before
#            the server is ready, and on SIGHUP or SIGKILL to its script;
#            none leaves a lock or socket file. The programs they run start
#            with SIGINT and SIGQUIT at their defaults.
#
# Usage: xvfb_start_test.sh numbers|hung|signals <checkout folder>
# Exit status: 0 passed, 1 failed, also where no namespace can be made.

if [ "${1:-}" != --inside ]; then
  unshare --mount --net --pid --fork --mount-proc --map-root-user true || {
    echo "FAILED: cannot make the namespaces these checks run in"
    exit 1
  }
  exec unshare --mount --net --pid --fork --mount-proc --map-root-user sh "$0" --inside "$@"
fi
# Xvfb reports to a parent that is not the namespace's first process: the
# checks run in a child of it.
if [ "$$" = 1 ]; then
  sh "$0" "$@"
  exit $?
fi
check=$2
# The checkout may itself be under /tmp, which the mount below hides: the
# scripts are reached from the working folder, which stays the checkout's.
cd "$3" || exit 1
mount -t tmpfs tmpfs /tmp || { echo "FAILED: cannot mount a /tmp of its own"; exit 1; }
ip link set lo up
. ./scripts/xvfb.sh
. ./tests/support/shell_checks.sh

# The inode of display N's socket file, or "none".
socket_inode() {
  stat -c %i "/tmp/.X11-unix/X$1" 2>/dev/null || echo none
}

# Whether any X server runs here (zombies aside), and which files of servers
# are left in /tmp.
servers_running() {
  for comm in /proc/[0-9]*/comm; do
    pid=${comm#/proc/}
    pid=${pid%/comm}
    [ "$(cat "$comm" 2>/dev/null)" = Xvfb ] && x_server_running "$pid" && return 0
  done
  return 1
}
server_files() {
  ls -A /tmp/.X11-unix 2>/dev/null
  ls -d /tmp/.X*-lock 2>/dev/null
}
# until_gone SECONDS: waits until no server runs and no server's file is
# left, for at most that long; false when one is still there.
until_gone() {
  tenths=$(($1 * 10))
  while { servers_running || [ -n "$(server_files)" ]; } && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  ! servers_running && [ -z "$(server_files)" ]
}
# still_after SECONDS COMMAND...: waits up to SECONDS for the command to
# fail, as a process that was sent a signal dies; true when it still
# succeeds then.
still_after() {
  tenths=$(($1 * 10))
  shift
  while "$@" && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  "$@"
}
# until_file FILE: waits up to 20 s for FILE to hold something.
until_file() {
  tenths=200
  while [ ! -s "$1" ] && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  [ -s "$1" ]
}
# ends_within SECONDS PID: waits that long at most for the child PID to
# end, then kills it; false when it had to be killed.
ends_within() {
  tenths=$(($1 * 10))
  while x_server_running "$2" && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  if x_server_running "$2"; then
    kill -KILL "$2"
    wait "$2"
    return 1
  fi
  wait "$2"
  return 0
}
# A program that writes its display to /tmp/program.display, the signals
# it started with ignored to /tmp/program.ignored and its process number to
# /tmp/program.pid, then runs until SIGTERM, which it notes in
# /tmp/program.ended.
program='trap "echo TERM >/tmp/program.ended; exit 0" TERM
echo "$DISPLAY" >/tmp/program.display
sed -n "s/^SigIgn:[[:space:]]*//p" /proc/$$/status >/tmp/program.ignored
echo $$ >/tmp/program.pid
while :; do sleep 0.1; done'
# runs_until_hangup NAME COMMAND...: starts the command (which runs
# $program on a server of its own) in the background, sends it SIGHUP once
# the program runs, and checks that the program was asked to end and that
# no server or server's file is left.
runs_until_hangup() {
  name=$1
  shift
  rm -f /tmp/program.pid /tmp/program.ended /tmp/program.display
  "$@" &
  runner=$!
  if until_file /tmp/program.pid; then
    kill -HUP "$runner"
  else
    fail "$name: the program did not start"
    kill -KILL "$runner"
  fi
  ends_within 30 "$runner" || fail "$name: still running 30 s after SIGHUP"
  [ "$(cat /tmp/program.ended 2>/dev/null)" = TERM ] || fail "$name: the program was not asked to end"
  # SIGINT is bit 2, SIGQUIT bit 3, of the mask.
  [ $((0x$(cat /tmp/program.ignored) & 6)) = 0 ] ||
    fail "$name: the program started with SIGINT or SIGQUIT ignored (mask $(cat /tmp/program.ignored))"
  until_gone 10 || fail "$name: after SIGHUP, left $(server_files) and a server running: $(servers_running && echo yes || echo no)"
}

case "$check" in
numbers)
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
    . ./scripts/xvfb.sh
    start_xvfb || exit 1
    echo "${DISPLAY#:} $(stat -c %i /tmp/.X11-unix/X0 2>/dev/null || echo none)"
    stop_xvfb
  ')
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
    . ./scripts/xvfb.sh
    start_xvfb 2>&1 || exit 1
    echo "$(cat "/proc/$xvfb_pid/comm") ${DISPLAY#:}"
    stop_xvfb
  ')
  [ "${controlled% *}" = Xvfb ] || fail "from a shell with job control, the started process is ${controlled:-nothing}, no Xvfb"
  [ ! -e "/tmp/.X${controlled#* }-lock" ] || fail "from a shell with job control, the stopped server left its lock"

  kill "$first_pid"
  wait "$first_pid" 2>/dev/null
  [ "$(socket_inode "$first")" = none ] || fail "the first server left its socket file behind"

  ;;

hung)
  # A stand-in Xvfb first on PATH: on display :0 it is never ready and takes
  # no signal but SIGKILL; on any other it is the real server.
  real_xvfb=$(command -v Xvfb) || { echo "FAILED: no Xvfb"; exit 1; }
  mkdir /tmp/bin
  cat >/tmp/bin/Xvfb <<STANDIN
#!/bin/sh
if [ "\$1" = :0 ]; then
  trap '' TERM INT HUP
  echo \$\$ >/tmp/hung.pid
  while :; do sleep 1; done
fi
exec "$real_xvfb" "\$@"
STANDIN
  chmod +x /tmp/bin/Xvfb
  started=$(PATH="/tmp/bin:$PATH" xvfb_ready_seconds=2 timeout -k 1 60 sh -c '
    . ./scripts/xvfb.sh
    start_xvfb || exit 1
    echo "${DISPLAY#:}"
    stop_xvfb')
  [ "$started" = 1 ] || fail "past a hung server on :0, the start took :${started:-nothing}, not :1 (or did not end within 60 s)"
  hung=$(cat /tmp/hung.pid 2>/dev/null)
  [ -n "$hung" ] || fail "the stand-in server never ran"
  [ -n "$hung" ] && x_server_running "$hung" && fail "the hung server (process $hung) outlived the start" && kill -KILL "$hung"
  still_after 10 pgrep -x sleep >/dev/null && fail "what the hung server started outlived it"
  until_gone 5 || fail "left $(server_files)"
  ;;

signals)
  # The program runner (run.sh runs the program so, under bash), on SIGHUP.
  runs_until_hangup "the program runner" bash -c '. ./scripts/xvfb.sh && run_on_own_xvfb sh -c "$1"' runner "$program"

  # The tests' launcher, given no display or one that does not answer, on
  # SIGHUP.
  unset DISPLAY
  runs_until_hangup "the launcher without a display" sh tests/support/test_launcher.sh --x-display sh -c "$program"
  export DISPLAY=:7
  runs_until_hangup "the launcher given a stale display" sh tests/support/test_launcher.sh --x-display sh -c "$program"
  [ "$(cat /tmp/program.display)" != :7 ] || fail "the launcher used the stale display :7"
  unset DISPLAY

  # The tests' launcher at a case's time limit: the case is stopped in
  # order, and its server with it.
  rm -f /tmp/program.ended
  status=0
  sh tests/support/test_launcher.sh --time-limit 2 --x-display sh -c "$program" 2>/dev/null || status=$?
  [ "$status" = 124 ] || fail "a case stopped at its time limit ended with status $status, not 124"
  [ "$(cat /tmp/program.ended 2>/dev/null)" = TERM ] || fail "a case at its time limit was not asked to end"
  until_gone 10 || fail "a case stopped at its time limit left $(server_files)"

  # A case at its time limit is stopped with what it started.
  rm -f /tmp/child.pid
  status=0
  sh tests/support/test_launcher.sh --time-limit 2 sh -c 'sleep 600 & echo $! >/tmp/child.pid; wait' || status=$?
  [ "$status" = 124 ] || fail "a case with a child, stopped at its time limit, ended with status $status, not 124"
  child=$(cat /tmp/child.pid 2>/dev/null)
  [ -n "$child" ] && still_after 10 x_server_running "$child" && fail "what a case started outlived its time limit" &&
    kill "$child"

  # The program runner gives the program's status, also when another
  # trapped signal (a server's ready signal) interrupts its wait.
  for shell in sh bash; do
    got=$($shell -c '. ./scripts/xvfb.sh; trap : USR1; (sleep 0.5; kill -USR1 $$) &
      run_program sh -c "sleep 1.5; exit 6"; echo "$?"')
    [ "$got" = 6 ] || fail "$shell: a program that ended with 6 after a trapped signal gave ${got:-nothing}"
  done

  # A test's own server, whose test is gone before the server is ready: the
  # number has nowhere to go.
  timeout -k 1 30 sh tests/support/x_server_of_its_own.sh 3>&1 4</dev/null | :
  until_gone 10 || fail "a test's server whose test was gone before it was ready stayed: $(server_files)"

  # A test's own server, its script sent SIGHUP, then SIGKILL.
  mkfifo /tmp/lifeline
  exec 5<>/tmp/lifeline
  for signal in HUP KILL; do
    rm -f /tmp/number
    sh tests/support/x_server_of_its_own.sh 3>/tmp/number 4</tmp/lifeline &
    script=$!
    until_file /tmp/number || fail "a test's server did not start"
    kill "-$signal" "$script"
    ends_within 30 "$script" || fail "a test's server's script still ran 30 s after SIG$signal"
    until_gone 10 || fail "a test's server stayed after SIG$signal to its script: $(server_files)"
  done
  exec 5>&-
  ;;

*)
  echo "unknown check: $check"
  exit 1
  ;;
esac

report
