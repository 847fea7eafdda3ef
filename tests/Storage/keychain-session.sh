#!/bin/sh
# Runs the key probe against a real Secret Service: gnome-keyring on this private session bus, with
# its keyring in a temporary home. Exit 77: the daemon could not be started.
set -u
root=$1
probe=$2
. "$(dirname "$0")/keychain-common.sh"
private_home
start_unlocked_keyring
"$probe" count
"$probe" write "sealed by the first process"
"$probe" count
"$probe" read
"$probe" count
