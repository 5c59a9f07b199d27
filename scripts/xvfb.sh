# Sourced by the scripts that need an X display of their own; POSIX sh.
#
# start_xvfb [Xvfb options...]: starts Xvfb, exports DISPLAY and sets
# xvfb_pid; stop_xvfb stops it. run_on_own_xvfb runs a program on a server
# of its own and stops the server after it; run_program runs a program and
# passes the signals that end this shell on to it. x_display_answers tells
# whether the display in DISPLAY takes clients.
#
# The server gets a session of its own: it ends on SIGINT, and Ctrl+C in a
# terminal reaches the whole foreground group, which would take the window
# away from a program that is still closing in order. It never outlives the
# shell that started it: it gets SIGTERM when that shell ends, however it
# ends, a SIGKILL included.
#
# The display number is ours to choose, never Xvfb's: left to pick one
# (-displayfd), Xvfb looks only for a socket it can bind, takes no lock file,
# and in a network namespace of its own, blind to the abstract sockets of the
# servers outside, takes one of their numbers and replaces that server's
# socket file. Here it gets the first number that has neither a socket file
# in /tmp/.X11-unix nor a lock file /tmp/.X<n>-lock. Given a number, Xvfb
# takes that lock file before it makes any socket, and ends at once when
# another server holds it; the next free number is then tried. A server
# that is not ready within xvfb_ready_seconds (10 unless set) is killed, and
# the next number tried too.
#
# The server never resets when its last client leaves, so a client that
# connects just then finds it ready.
#
# No wait here is unbounded: a server that ignores SIGTERM is killed.

# x_display_in_use N: whether display N has a socket file or a lock file.
x_display_in_use() {
  [ -e "/tmp/.X11-unix/X$1" ] || [ -L "/tmp/.X11-unix/X$1" ] ||
    [ -e "/tmp/.X$1-lock" ] || [ -L "/tmp/.X$1-lock" ]
}

# x_display_answers: whether DISPLAY names a display that takes a client
# within five seconds. A stale one, as an old ssh -X, tmux or su session
# leaves, does not.
x_display_answers() {
  [ -n "${DISPLAY:-}" ] && timeout --foreground -k 1 5 xdpyinfo >/dev/null 2>&1
}

# x_process_field PID N: field N of the process's /proc/PID/stat, counted
# from its state (1), after the command name, which may hold blanks.
x_process_field() {
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f"$2"
}

# x_process_start PID: when the process started (in clock ticks since
# boot), which tells it from a later process given the same number.
x_process_start() {
  x_process_field "$1" 20
}

# x_server_running PID [START]: whether the process is there and not yet a
# zombie, and, given START, still the one that started then. (A process
# whose start could not be read had ended by then.)
x_server_running() {
  local state
  state=$(x_process_field "$1" 1)
  [ -n "$state" ] && [ "$state" != Z ] && { [ -z "${2:-}" ] || [ "$(x_process_start "$1")" = "$2" ]; }
}

# end_x_server PID START GRACE: asks the server (a child of this shell that
# started at START, leading a session of its own) and what it started to
# end, kills them when the server is still there after GRACE tenths of a
# second, and reaps it. A server that already ended is left alone: its
# number may be another process's by now.
end_x_server() {
  local pid=$1 start=$2 grace=$3 waited=0
  if x_server_running "$pid" "$start"; then
    kill -TERM "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  fi
  while x_server_running "$pid" "$start" && [ "$waited" -lt "$grace" ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if x_server_running "$pid" "$start"; then
    kill -KILL "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    waited=0
    while x_server_running "$pid" "$start" && [ "$waited" -lt 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  # Dead by now, or stuck in the kernel: only a dead one is waited for.
  x_server_running "$pid" "$start" || wait "$pid" 2>/dev/null || true
}

start_xvfb() {
  local number=0 attempt waited monitor= limit
  limit=$((${xvfb_ready_seconds:-10} * 20))
  # With job control (an interactive shell) a background job leads a
  # process group of its own, where setsid cannot make a session without
  # forking: the server would not be the job, nor this shell's child.
  case $- in *m*) monitor=1 && set +m ;; esac
  xvfb_pid=
  for attempt in $(seq 20); do
    while x_display_in_use "$number"; do
      number=$((number + 1))
    done
    # Started with SIGUSR1 ignored, Xvfb sends that signal to its parent,
    # this shell, once it is ready for clients.
    xvfb_ready=0
    trap 'xvfb_ready=1' USR1
    (trap '' USR1 && exec setsid setpriv --pdeathsig TERM \
      Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" >/dev/null 2>&1) &
    xvfb_pid=$!
    xvfb_start=$(x_process_start "$xvfb_pid") || true
    waited=0
    while [ "$xvfb_ready" = 0 ] && x_server_running "$xvfb_pid" "$xvfb_start" && [ "$waited" -lt "$limit" ]; do
      sleep 0.05
      waited=$((waited + 1))
    done
    # A server that resets says so again at each reset: from here on the
    # signal is taken and passed over, never left to end this shell.
    trap : USR1
    if [ "$xvfb_ready" = 1 ] && x_server_running "$xvfb_pid" "$xvfb_start"; then
      export DISPLAY=":$number"
      break
    fi
    # Another server took the number first, or this one hung.
    end_x_server "$xvfb_pid" "$xvfb_start" 10
    forget_x_server_files "$number" "$xvfb_pid"
    xvfb_pid=
    number=$((number + 1))
  done
  [ -z "$monitor" ] || set -m
  if [ -z "$xvfb_pid" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
}

# forget_x_server_files N PID: removes the lock and socket file of display N
# when the lock names PID, a server of ours that could not remove them.
forget_x_server_files() {
  if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$1-lock")" = "$2" ]; then
    rm -f "/tmp/.X11-unix/X$1" "/tmp/.X$1-lock"
  fi
}

# Stops the server start_xvfb started and waits for it. A server asked to
# end while it resets forgets the request, so one still there after five
# seconds is killed, and the lock and socket file it leaves are removed.
stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  end_x_server "$xvfb_pid" "$xvfb_start" 50
  forget_x_server_files "${DISPLAY#:}" "$xvfb_pid"
  xvfb_pid=
}

# run_program PROGRAM [ARGUMENTS...]: runs the program and returns its
# status once it has ended. SIGINT, SIGTERM and SIGHUP to this shell, as a
# closing terminal sends, are passed on to the program as SIGTERM, which
# closes it in order. The program starts with SIGINT and SIGQUIT at their
# defaults, which a shell would ignore for a program it starts in the
# background. program_signalled is then set when a signal was passed on.
run_program() {
  local program_pid= program_start status again
  program_signalled=
  trap 'program_signalled=1 && kill -TERM "$program_pid" 2>/dev/null || true' INT TERM HUP
  env --default-signal=INT,QUIT "$@" &
  program_pid=$!
  program_start=$(x_process_start "$program_pid") || true
  [ -z "$program_signalled" ] || kill -TERM "$program_pid" 2>/dev/null || true
  while true; do
    wait "$program_pid" && status=0 || status=$?
    [ "$status" -gt 128 ] || break
    # Any trapped signal interrupts wait (a server's ready signal too), with
    # the program still running, or ended and not yet reaped: wait again.
    [ -e "/proc/$program_pid" ] && [ "$(x_process_start "$program_pid")" = "$program_start" ] && continue
    # Reaped: by that wait, whose status is the program's, or by bash as it
    # ended, which keeps its status for another wait.
    wait "$program_pid" 2>/dev/null && status=0 || { again=$?; [ "$again" = 127 ] || status=$again; }
    break
  done
  trap - INT TERM HUP
  return "$status"
}

# run_on_own_xvfb PROGRAM [ARGUMENTS...]: runs the program as run_program
# does, on an Xvfb of its own (with the options in xvfb_options, if any),
# and returns its status; the server goes once the program has ended.
run_on_own_xvfb() {
  local status=0
  # shellcheck disable=SC2086 # the options are words
  start_xvfb ${xvfb_options:-} || return 1
  run_program "$@" || status=$?
  stop_xvfb
  return "$status"
}
