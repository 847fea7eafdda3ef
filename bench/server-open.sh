#!/usr/bin/env bash
# Opening a server folder of 10,000 files beside Dolphin's sftp://: from the click on the server's
# sidebar row (vellfiles' saved server, Dolphin's place) to its first rows and to its complete
# list, both over the same loopback sshd with the same key, on the same virtual X server, with
# bench/startup.sh's screen criterion (bench/server_open_screen.py says how it is judged), in one
# run of interleaved rounds. Prints medians with min-max, the per-round ratio and the goal
# (complete list <= 0.5x Dolphin's) met or not. Installs what it needs with apt-get (Xvfb, xwd,
# xdotool, gnome-keyring, Dolphin with kio-extras for sftp://); not part of the test suite.
# Needs root: the programs run as "nobody", and ssh and libssh read ~/.ssh from the account's
# passwd home, which the script points at its own folder in a private mount namespace (nothing
# outside it changes). Run after a build; BUILD_DIR, ROUNDS (5), ENTRIES (10000), SHOTS (a folder
# for the final screens) and ONLY (one program's name, to try the setup) may be set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/src/App/vellfiles"
[ -x "$program" ] || [ "${ONLY:-}" = dolphin ] || { echo "no $program: build first (bash scripts/test)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (a private mount namespace for the programs' ~/.ssh)" >&2; exit 0; }

if [ -z "${VF_SERVER_OPEN_INSIDE:-}" ]; then
    packages=(xvfb x11-apps x11-utils xdotool dbus gnome-keyring openssh-server dolphin kio-extras)
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    export VF_SERVER_OPEN_INSIDE=1
    exec unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid= sshd_pid=
stop() {
    for pid in "$xvfb_pid" "$sshd_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap stop EXIT

# The account the programs run as, with a home of the script's and a shell, in this namespace only.
user=nobody
home="$work/sshhome"
mkdir -p "$home/.ssh"
awk -F: -v OFS=: -v home="$home" -v user="$user" '$1 == user { $6 = home; $7 = "/bin/sh" } { print }' \
    /etc/passwd >"$work/passwd"
mount --bind "$work/passwd" /etc/passwd

ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -C bench -f "$home/.ssh/id_ed25519"
cp "$home/.ssh/id_ed25519.pub" "$work/authorized_keys"
chmod 644 "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" >"$home/.ssh/known_hosts"
chown -R 65534:65534 "$home"
chmod 700 "$home" "$home/.ssh"
mkdir -p /run/sshd
cat >"$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_ed25519
PidFile none
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile $work/authorized_keys
Subsystem sftp internal-sftp
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done
grep -q "Server listening" "$work/sshd.log" || { echo "sshd did not start: $(cat "$work/sshd.log")" >&2; exit 1; }

display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
    xwd -root -silent >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
    sleep 0.1
done

echo "vellfiles $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $(dpkg-query -W -f='dolphin ${Version}' dolphin), $(dpkg-query -W -f='kio-extras ${Version}' kio-extras), $(ssh -V 2>&1)"
mkdir -p "$work/programs" "$work/served"
chmod 755 "$work/programs" "$work/served"
/usr/bin/python3 "$root/bench/server_open_screen.py" --vellfiles "$program" --work "$work/programs" \
    --folder "$work/served/Listing" --port "$port" --user "$user" --entries "${ENTRIES:-10000}" \
    --rounds "${ROUNDS:-5}" --only "${ONLY:-}" ${SHOTS:+--shots "$SHOTS"}
