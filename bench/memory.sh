#!/usr/bin/env bash
# Memory beside Dolphin: each program is started on one folder of FILES empty files (100,000 by
# default, the name mix of PaneViewBench) in a fresh private home and XDG folders, under its own
# virtual X server (xvfb-run) and D-Bus session; once its listing is complete its resident memory
# (VmRSS) is read from /proc and it is ended. Complete means the same for both programs: for
# STABLE seconds (2) the process neither grew by more than 1 MiB nor used more than 0.1 s of CPU.
# Rounds are interleaved (A B B A …); prints each round's ratio, the median with min–max for each
# program, the ratio of the medians and the goal (at most half of Dolphin's with 100,000 files or
# more, at most Dolphin's with fewer) met or not. Not part of the test suite.
#   bench/memory.sh    BUILD_DIR, VELLFILES (the program, else BUILD_DIR's), FILES, ROUNDS (5), STABLE (2)
#                      and TIMEOUT (180) may be set
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program=${VELLFILES:-$build/src/App/vellfiles}
files=${FILES:-100000}
rounds=${ROUNDS:-5}
stable=${STABLE:-2}
timeout=${TIMEOUT:-180}
goal=1.0
[ "$files" -ge 100000 ] && goal=0.5
[ -x "$program" ] || { echo "no $program: build first (bash scripts/test)" >&2; exit 1; }
for tool in xvfb-run dbus-run-session dolphin python3; do
    command -v "$tool" >/dev/null || { echo "memory.sh needs $tool (apt-get install xvfb dbus dolphin)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vf-memory.XXXXXX")
chmod 755 "$work"
group=
finish() {
    [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

folder="$work/folder/Listing"
mkdir -p "$folder"
python3 - "$folder" "$files" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
extensions = [".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md"]
for i in range(count):
    open(os.path.join(folder, f"file{i}{extensions[i % len(extensions)]}"), "wb").close()
EOF
ls -f "$folder" >/dev/null   # a warm directory cache for both

# Fresh private folders for one start.
fresh() {
    local base
    base=$(mktemp -d "$work/$1.XXXXXX")
    for sub in home config data cache run; do
        mkdir -m 700 "$base/$sub"
    done
    if [ "$1" = dolphin ]; then
        # Dolphin shows the folder in its details view, the peer of vellfiles' list.
        printf '[General]\nGlobalViewProps=true\n' >"$base/config/dolphinrc"
        mkdir -p "$base/data/dolphin/view_properties/global"
        printf '[Dolphin]\nViewMode=1\nVersion=4\n' >"$base/data/dolphin/view_properties/global/.directory"
    fi
    echo "$base"
}

# The descendants of a process, itself first.
tree() {
    local pid=$1 child
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
        tree "$child"
    done
}

rss_kib() { awk '/^VmRSS:/ {print $2}' /proc/"$1"/status 2>/dev/null || echo 0; }
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat 2>/dev/null || echo 0; }

# Runs one program on the folder; prints "<own RSS KiB> <RSS KiB with its child processes>".
measure() {
    local name=$1 base pid="" start now last_growth peak rss window_cpu ticks
    base=$(fresh "$name")
    local -a command
    if [ "$name" = vellfiles ]; then
        # vellfiles opens its home on a first launch: its home is the folder.
        command=(env HOME="$folder" "$program")
    else
        command=(env HOME="$base/home" dolphin --new-window "$folder")
    fi
    setsid env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER -u WAYLAND_DISPLAY -u DISPLAY \
        XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" XDG_CACHE_HOME="$base/cache" \
        XDG_RUNTIME_DIR="$base/run" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- "${command[@]}" \
        >"$base/out.log" 2>&1 &
    group=$!
    start=$(date +%s.%N)
    while [ -z "$pid" ]; do
        for candidate in $(tree "$group"); do
            [ "$(cat /proc/"$candidate"/comm 2>/dev/null)" = "$name" ] && pid=$candidate
        done
        now=$(date +%s.%N)
        if awk -v a="$now" -v b="$start" 'BEGIN {exit !(a - b > 30)}'; then
            echo "$name did not start: $(tail -5 "$base/out.log")" >&2
            return 1
        fi
        sleep 0.05
    done
    local hz
    hz=$(getconf CLK_TCK)
    local -a times=() sizes=() cpus=()
    while :; do
        [ -d /proc/"$pid" ] || { echo "$name ended early: $(tail -5 "$base/out.log")" >&2; return 1; }
        now=$(date +%s.%N)
        times+=("$now")
        sizes+=("$(rss_kib "$pid")")
        ticks=0
        for p in $(tree "$pid"); do
            ticks=$((ticks + $(cpu_ticks "$p")))
        done
        cpus+=("$ticks")
        # Complete: over the last STABLE seconds, no growth past 1 MiB and at most 0.1 s of CPU.
        if printf '%s\n' "${times[@]}" | paste - <(printf '%s\n' "${sizes[@]}") <(printf '%s\n' "${cpus[@]}") |
            awk -v now="$now" -v stable="$stable" -v hz="$hz" -v started="$start" '
                { t[NR] = $1; r[NR] = $2; c[NR] = $3 }
                END {
                    if (now - started < stable + 0.5) exit 1
                    first = 0
                    for (i = 1; i <= NR; i++) if (now - t[i] <= stable) { first = i; break }
                    if (first <= 1) exit 1
                    base = r[first - 1]; most = base
                    for (i = first; i <= NR; i++) if (r[i] > most) most = r[i]
                    exit !(most - base <= 1024 && (c[NR] - c[first - 1]) / hz <= 0.1 && r[NR] > 0)
                }'; then
            break
        fi
        if awk -v a="$now" -v b="$start" -v t="$timeout" 'BEGIN {exit !(a - b > t)}'; then
            echo "$name did not settle within $timeout s" >&2
            return 1
        fi
        sleep 0.1
    done
    local own total=0
    own=$(rss_kib "$pid")
    for p in $(tree "$pid"); do
        total=$((total + $(rss_kib "$p")))
    done
    kill -TERM -- "-$group" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 -- "-$group" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    group=
    echo "$own $total"
}

# "median (min–max)" in MiB of KiB values.
summary() {
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1 / 1024} END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f MiB (%.1f–%.1f)", m, v[1], v[NR] }'
}
median() {
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "vellfiles $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $(dpkg-query -W -f='dolphin ${Version}' dolphin 2>/dev/null)"
echo "$files files, $rounds interleaved rounds; resident memory once the listing is complete"
declare -A own total last
for round in $(seq "$rounds"); do
    order=(vellfiles dolphin)
    [ $((round % 2)) -eq 0 ] && order=(dolphin vellfiles)
    for name in "${order[@]}"; do
        measure "$name" >"$work/result"
        read -r o t <"$work/result"
        own[$name]+="$o "
        total[$name]+="$t "
        last[$name]="$o $t"
    done
    read -r vo vt <<<"${last[vellfiles]}"
    read -r do_ dt <<<"${last[dolphin]}"
    awk -v r="$round" -v n="$rounds" -v vo="$vo" -v do_="$do_" -v vt="$vt" -v dt="$dt" -v g="$goal" 'BEGIN {
        printf "round %d of %d: vellfiles %.1f MiB, dolphin %.1f MiB, RSS ratio %.2f (goal ≤ %s: %s); with child processes %.2f\n",
            r, n, vo / 1024, do_ / 1024, vo / do_, g, (vo / do_ <= g ? "met" : "not met"), vt / dt }'
done
for name in vellfiles dolphin; do
    # shellcheck disable=SC2086
    printf '%-10s %s   with its child processes %s\n' "$name" "$(summary ${own[$name]})" "$(summary ${total[$name]})"
done
# shellcheck disable=SC2086
ratio=$(awk -v a="$(median ${own[vellfiles]})" -v b="$(median ${own[dolphin]})" 'BEGIN {printf "%.2f", a / b}')
# shellcheck disable=SC2086
whole=$(awk -v a="$(median ${total[vellfiles]})" -v b="$(median ${total[dolphin]})" 'BEGIN {printf "%.2f", a / b}')
verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN {print (r <= g ? "met" : "not met")}')
echo "RSS ratio vellfiles/dolphin: $ratio   goal ≤ $goal: $verdict   (with child processes: $whole)"
