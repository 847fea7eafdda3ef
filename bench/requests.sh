#!/usr/bin/env bash
# Memory of one request from another program: the running program's resident memory before and
# after org.freedesktop.FileManager1.ShowItems names one file in each of COUNT folders (50 by
# default), on a session bus and a home of its own, drawn offscreen. Prints both figures and the
# growth. Not part of the test suite; run after a build. BUILD_DIR, COUNT and METHOD (ShowItems or
# ShowFolders) may be set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/src/App/vellfiles"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
count=${COUNT:-50}
method=${METHOD:-ShowItems}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/bus"
chmod 700 "$work/runtime"
for i in $(seq 1 "$count"); do
    mkdir -p "$work/home/many/$i"
    echo "$i" >"$work/home/many/$i/file.txt"
done
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    VF_PROGRAM="$program" VF_COUNT="$count" VF_METHOD="$method"

dbus-run-session --config-file="$work/bus.conf" -- bash -euo pipefail -c '
rss() { awk "/^VmRSS:/ { print \$2 }" "/proc/$1/status"; }
# Resident memory once it has stopped growing: two readings a second apart within 1 MiB.
settled() {
    local last now
    last=$(rss "$1")
    for _ in $(seq 60); do
        sleep 1
        now=$(rss "$1")
        [ $((now - last)) -lt 1024 ] && [ $((last - now)) -lt 1024 ] && { echo "$now"; return; }
        last=$now
    done
    echo "$now"
}
"$VF_PROGRAM" >"$HOME/../program.log" 2>&1 &
pid=$!
for _ in $(seq 300); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.freedesktop.FileManager1 >/dev/null 2>&1 && break
    sleep 0.1
done
before=$(settled "$pid")
uris=""
for i in $(seq 1 "$VF_COUNT"); do
    if [ "$VF_METHOD" = ShowFolders ]; then uri="file://$HOME/many/$i"; else uri="file://$HOME/many/$i/file.txt"; fi
    uris="${uris:+$uris,}$uri"
done
dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 \
    "org.freedesktop.FileManager1.$VF_METHOD" "array:string:$uris" string: >/dev/null
after=$(settled "$pid")
kill -TERM "$pid"
wait "$pid" || true
echo "$VF_METHOD with $VF_COUNT folders: resident $((before / 1024)) MiB before, $((after / 1024)) MiB after, +$(((after - before) / 1024)) MiB"
echo "goal: none stated"
'
