#!/bin/sh
# Runs the key probe against a real Secret Service: gnome-keyring on this private session bus, with
# its keyring in a temporary home. Exit 77: the daemon could not be started.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
private_home
# A non-empty password makes the daemon create the unlocked "login" keyring.
if ! printf 'vellfiles-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize \
        >"$root/daemon.out" 2>"$root/daemon.err"; then
    cat "$root/daemon.err" >&2
    exit 77
fi
wait_for_secret_service
"$probe" count
"$probe" write "sealed by the first process"
"$probe" count
"$probe" read
"$probe" count
