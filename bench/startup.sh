#!/usr/bin/env bash
# Start-up beside Dolphin: from exec to the window showing, its first rows and the complete list
# of a folder of 10,000 and of 100,000 entries, every program on the same virtual X server, with
# the same window size, the same folder, the same fresh session (a D-Bus session with an unlocked
# keyring, so no keyring prompt for any) and the same screen criterion (bench/startup_screen.py
# says how it is judged), in interleaved rounds. Prints each round's ratio of the complete list to
# Dolphin's, medians with min-max, the ratios and the goals met or not. Installs what it needs
# with apt-get (Xvfb, xwd, xwininfo, gnome-keyring, Dolphin); not part of the test suite. Run
# after a build (bash scripts/test); BUILD_DIR, ROUNDS, SIZES (e.g. 10000,100000), BEFORE (an
# earlier vellfiles to measure beside), SHOTS (a folder for the final screens) and MODE (icons:
# the icon view beside Dolphin's, e.g. MODE=icons SIZES=100000) may be set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/src/App/vellfiles"
[ -x "$program" ] || { echo "no $program: build first (bash scripts/test)" >&2; exit 1; }

packages=(xvfb x11-apps x11-utils dbus gnome-keyring dolphin)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
xvfb_pid=
stop() {
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT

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

echo "vellfiles $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $(dpkg-query -W -f='dolphin ${Version}' dolphin)"
shots=()
[ -n "${SHOTS:-}" ] && shots=(--shots "$SHOTS")
before=()
[ -n "${BEFORE:-}" ] && before=(--before "$BEFORE")
/usr/bin/python3 "$root/bench/startup_screen.py" --vellfiles "$program" "${before[@]}" --work "$work" \
    --sizes "${SIZES:-10000,100000}" --rounds "${ROUNDS:-5}" --mode "${MODE:-list}" "${shots[@]}"
