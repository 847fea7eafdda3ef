#!/bin/sh
# A keyring daemon that stops answering (SIGSTOP) while the key is needed: a read with the quit's
# give-up set ends soon after it instead of at the bus's timeout. Exit 77: no daemon.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
private_home
start_unlocked_keyring
"$probe" write "sealed before the daemon stopped"
pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')
[ -n "$pid" ] || exit 77
kill -STOP "$pid"
# The bus would end the call after 25 s; 10 s tells the two apart.
timeout 10 "$probe" read-at-quit
echo "status=$?"
kill -CONT "$pid"
kill "$pid"
