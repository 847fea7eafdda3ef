#!/bin/sh
# A default keyring that comes to exist while the program runs: the first save's question for a
# new keyring cannot be answered (no display, as if cancelled); then the daemon's unlocked session
# keyring is made the default one (as a keyring manager's "Set as default" does), and the next
# save of the same process keeps the key there. Exit 77: the daemon could not be started.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
unset DISPLAY WAYLAND_DISPLAY
private_home
if ! gnome-keyring-daemon --components=secrets --daemonize </dev/null >"$root/daemon.out" 2>"$root/daemon.err"; then
    cat "$root/daemon.err" >&2
    exit 77
fi
wait_for_secret_service
"$probe" write-later "first save" "second save" "$root/go" >"$root/probe.out" &
probe_pid=$!
tries=0
until grep -q '^waiting' "$root/probe.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ] || ! kill -0 "$probe_pid" 2>/dev/null; then
        echo "the probe never reached its second save" >&2
        break
    fi
    sleep 0.05
done
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.SetAlias string:default objpath:/org/freedesktop/secrets/collection/session \
    >/dev/null
touch "$root/go"
wait "$probe_pid"
cat "$root/probe.out"
"$probe" read
"$probe" count
