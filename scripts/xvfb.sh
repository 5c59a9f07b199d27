# Sourced by the scripts that need an X display of their own.
#
# start_xvfb [Xvfb options...]: starts Xvfb, exports DISPLAY and sets
# xvfb_pid; stop_xvfb stops it. The server gets a session of its own: it ends on SIGINT, and
# Ctrl+C in a terminal reaches the whole foreground group, which would take
# the window away from a program that is still closing in order.
#
# The display number is ours to choose, never Xvfb's: left to pick one
# (-displayfd), Xvfb looks only for a socket it can bind, takes no lock file,
# and in a network namespace of its own, blind to the abstract sockets of the
# servers outside, takes one of their numbers and replaces that server's
# socket file. Here it gets the first number that has neither a socket file
# in /tmp/.X11-unix nor a lock file /tmp/.X<n>-lock. Given a number, Xvfb
# takes that lock file before it makes any socket, and ends at once when
# another server holds it; the next free number is then tried.
#
# The server never resets when its last client leaves, so a client that
# connects just then finds it ready.

# x_display_in_use N: whether display N has a socket file or a lock file.
x_display_in_use() {
  [ -e "/tmp/.X11-unix/X$1" ] || [ -L "/tmp/.X11-unix/X$1" ] ||
    [ -e "/tmp/.X$1-lock" ] || [ -L "/tmp/.X$1-lock" ]
}

start_xvfb() {
  local number=0 attempt waited monitor=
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
    (trap '' USR1 && exec setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" \
      >/dev/null 2>&1) &
    xvfb_pid=$!
    waited=0
    while [ "$xvfb_ready" = 0 ] && kill -0 "$xvfb_pid" 2>/dev/null && [ "$waited" -lt 200 ]; do
      sleep 0.05
      waited=$((waited + 1))
    done
    # A server that resets says so again at each reset: from here on the
    # signal is taken and passed over, never left to end this shell.
    trap : USR1
    if [ "$xvfb_ready" = 1 ] && kill -0 "$xvfb_pid" 2>/dev/null; then
      export DISPLAY=":$number"
      break
    fi
    # Another server took the number first, or this one hung.
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    number=$((number + 1))
  done
  [ -z "$monitor" ] || set -m
  if [ -z "$xvfb_pid" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
}

# Stops the server start_xvfb started and waits for it. A server asked to
# end while it resets forgets the request, so one still there after five
# seconds is killed, and the lock and socket file it leaves are removed.
stop_xvfb() {
  local waited=0 number
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  while kill -0 "$xvfb_pid" 2>/dev/null && [ "$waited" -lt 100 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  if kill -9 "$xvfb_pid" 2>/dev/null; then
    number=${DISPLAY#:}
    if [ "$(tr -d ' \n' <"/tmp/.X$number-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      rm -f "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock"
    fi
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
