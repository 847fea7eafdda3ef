#!/bin/sh
# Runs the key probe against a real Secret Service: gnome-keyring on this private session bus, with
# its keyring in a temporary home. Exit 77: the daemon could not be started.
set -u
root=$1
probe=$2
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
       XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A non-empty password makes the daemon create the unlocked "login" keyring.
if ! printf 'vellfiles-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize \
        >"$root/daemon.out" 2>"$root/daemon.err"; then
    cat "$root/daemon.err" >&2
    exit 77
fi
# The daemon claims the Secret Service name after it has forked: a probe that came first would make
# the bus start a second daemon from its service file, outside this home and with no unlocked keyring.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "the keyring daemon never took the Secret Service name" >&2
        exit 77
    fi
    sleep 0.05
done
"$probe" count
"$probe" write "sealed by the first process"
"$probe" count
"$probe" read
"$probe" count
