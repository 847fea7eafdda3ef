#!/bin/sh
# Runs the share probe against a real gvfs on this private session bus (started with HOME and
# XDG_RUNTIME_DIR under $root, so gvfs's daemon puts its FUSE folder in $XDG_RUNTIME_DIR/gvfs) and
# a WebDAV share on 127.0.0.1 that wants a login. Exit 77, with the reason on stderr, when a piece
# can't be started here.
set -u
root=$1
probe=$2
mkdir -p "$root/share/docs"
echo "hello over webdav" > "$root/share/hello.txt"

cleanup() {
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null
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

rclone serve webdav --addr 127.0.0.1:0 --user ann --pass right "$root/share" >"$root/rclone.log" 2>&1 &
server=$!
tries=0
until port=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$root/rclone.log" 2>/dev/null | head -n1 | cut -d: -f3) && [ -n "$port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "rclone could not serve the share: $(cat "$root/rclone.log")" >&2
        cleanup
        exit 77
    fi
    sleep 0.05
done

"$probe" "http://127.0.0.1:$port/" ann right
status=$?
gio mount -u "dav://127.0.0.1:$port/" >/dev/null 2>&1
cleanup
exit $status
