# Shared by the keyring scripts: a private home under $root, and a wait for the daemon to take
# the Secret Service name on this session bus.

private_home() {
    export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" \
           XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# The daemon claims the name after it has forked: a probe that came first would make the bus
# start a second daemon from its service file, outside this home. Exit 77 when it never does.
wait_for_secret_service() {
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
}

# The daemon with an unlocked "login" keyring (a non-empty password makes it create one), ready on
# this session bus. Exit 77 when it cannot be started.
start_unlocked_keyring() {
    if ! printf 'vellfiles-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize \
            >"$root/daemon.out" 2>"$root/daemon.err"; then
        cat "$root/daemon.err" >&2
        exit 77
    fi
    wait_for_secret_service
}
