#!/bin/sh
# Runs the named tests of the program given against a real gvfs on this private session bus (HOME
# and XDG_RUNTIME_DIR under $root, so gvfs puts its FUSE folder in $XDG_RUNTIME_DIR/gvfs) and two
# WebDAV shares on 127.0.0.1: one open to all, one that wants a login. Exit 77, with the reason
# on stderr, when a piece can't be started here.
set -u
root=$1
program=$2
filter=$3
mkdir -p "$root/open/docs" "$root/open/src" "$root/locked/docs"

open_pid=
locked_pid=
cleanup() {
    [ -n "$open_pid" ] && kill "$open_pid" 2>/dev/null
    [ -n "$locked_pid" ] && kill "$locked_pid" 2>/dev/null
    fusermount3 -u "$XDG_RUNTIME_DIR/gvfs" 2>/dev/null
}

# Any question to gvfs starts its daemon, which mounts its FUSE folder.
gio mount -l >/dev/null 2>"$root/gio.log"
tries=0
until grep -q " $XDG_RUNTIME_DIR/gvfs " /proc/self/mountinfo; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "gvfs's daemon mounted no FUSE folder at $XDG_RUNTIME_DIR/gvfs: $(cat "$root/gio.log")" >&2
        exit 77
    fi
    sleep 0.05
done

# Serves a folder over WebDAV and prints its port.
serve() {
    folder=$1
    host=$2
    shift 2
    rclone serve webdav --addr "$host:0" "$@" "$root/$folder" >"$root/$folder.log" 2>&1 &
    echo $! >"$root/$folder.pid"
}
port_of() {
    grep -o 'http://127\.0\.0\.[12]:[0-9]*' "$root/$1.log" 2>/dev/null | head -n1 | cut -d: -f3
}
serve open 127.0.0.1
open_pid=$(cat "$root/open.pid")
# On an address of its own: two shares of one host that differ only by port count as one.
serve locked 127.0.0.2 --user ann --pass right
locked_pid=$(cat "$root/locked.pid")
tries=0
until [ -n "$(port_of open)" ] && [ -n "$(port_of locked)" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$open_pid" 2>/dev/null || ! kill -0 "$locked_pid" 2>/dev/null; then
        echo "rclone could not serve the shares: $(cat "$root/open.log" "$root/locked.log")" >&2
        cleanup
        exit 77
    fi
    sleep 0.05
done

VF_WORKSPACE_OPEN_SHARE="http://127.0.0.1:$(port_of open)/" \
VF_WORKSPACE_LOCKED_SHARE="http://127.0.0.2:$(port_of locked)/" \
    "$program" --gtest_filter="$filter"
status=$?
gio mount -u "dav://127.0.0.1:$(port_of open)/" >/dev/null 2>&1
gio mount -u "dav://127.0.0.2:$(port_of locked)/" >/dev/null 2>&1
cleanup
exit $status
