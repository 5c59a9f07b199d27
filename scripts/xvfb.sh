# Sourced by the scripts that need an X display of their own.
#
# start_xvfb: starts Xvfb on a free display (Xvfb picks the number and writes
# it to a descriptor), exports DISPLAY and sets xvfb_pid. The server gets a
# session of its own: it ends on SIGINT, and Ctrl+C in a terminal reaches
# the whole foreground group, which would take the window away from a
# program that is still closing in order.
start_xvfb() {
  local display_file
  display_file=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    rm -f "$display_file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
}
