#!/bin/sh
# Runs a test program in a network namespace of its own, whose only
# interface is a loopback of its own. The program binds the studio's fixed
# UDP ports; inside its own namespace no other test, and no other checkout
# testing on the same machine, can hold them, so its cases run side by side.
# X clients still reach the display through the socket file in
# /tmp/.X11-unix, which the file system shares.
exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' run_in_own_network "$@"
