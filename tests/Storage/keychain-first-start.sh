#!/bin/sh
# Runs the key probe against a real Secret Service that has no keyring yet, as on a first start in
# a fresh session: gnome-keyring on this private session bus, never unlocked, so storing an item
# would make it ask for a new keyring. A monitor on the bus counts the calls that create one.
# Exit 77: the daemon or the monitor could not be started.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
# No display: the keyring's prompt cannot be shown, and stands for one the user cancelled.
unset DISPLAY WAYLAND_DISPLAY
private_home
if ! gnome-keyring-daemon --components=secrets --daemonize </dev/null >"$root/daemon.out" 2>"$root/daemon.err"; then
    cat "$root/daemon.err" >&2
    exit 77
fi
wait_for_secret_service
dbus-monitor --session "type='method_call',interface='org.freedesktop.Secret.Service'" >"$root/monitor.log" 2>&1 &
monitor=$!
tries=0
until grep -q NameAcquired "$root/monitor.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "the bus monitor did not start" >&2
        kill "$monitor" 2>/dev/null
        exit 77
    fi
    sleep 0.05
done
created() {
    # The monitor prints a call as it passes; a ping through the bus makes sure it has caught up.
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null
    echo "create calls=$(grep -c 'member=CreateCollection' "$root/monitor.log")"
}
# The start: the history is read (there is none yet).
"$probe" read
created
# The first save.
"$probe" write "first save"
created
"$probe" count
kill "$monitor" 2>/dev/null
exit 0
