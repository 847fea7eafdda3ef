#!/usr/bin/env bash
# Start-up time: from starting the program to its first window showing the complete listing of
# a folder of 10,000 entries, beside `ls -f` of the same folder. Prints the medians and their
# ratio. Run after a build (bash scripts/test); BUILD_DIR, RUNS and ENTRIES may be set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/src/App/vellfiles"
runs=${RUNS:-7}
entries=${ENTRIES:-10000}
[ -x "$program" ] || { echo "no $program: build first (bash scripts/test)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder is the home of a fresh account, so the first window opens at it; everything the
# program writes goes elsewhere.
folder="$work/home"
mkdir -p "$folder" "$work/config" "$work/data" "$work/cache" "$work/run"
chmod 700 "$work/run"
(cd "$folder" && seq -f 'entry-%05g.txt' 1 "$entries" | xargs touch)

now() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

program_times=()
for _ in $(seq "$runs"); do
    rm -rf "${work:?}/config/"* "${work:?}/data/"* "${work:?}/cache/"*
    start=$(now)
    coproc VELLFILES {
        HOME="$folder" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
            XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen VELLFILES_REPORT_FIRST_LISTING=1 \
            exec "$program" 2>/dev/null
    }
    pid=$VELLFILES_PID
    if ! read -r -t 120 line <&"${VELLFILES[0]}"; then
        kill -TERM "$pid" 2>/dev/null || true
        echo "the program reported no first listing" >&2
        exit 1
    fi
    end=$(now)
    kill -TERM "$pid"
    wait "$pid" || true
    case "$line" in
        "first listing shown: $entries items") ;;
        *) echo "unexpected report: $line" >&2; exit 1 ;;
    esac
    program_times+=($(((end - start) / 1000)))
done

ls_times=()
for _ in $(seq "$runs"); do
    start=$(now)
    ls -f "$folder" >/dev/null
    end=$(now)
    ls_times+=($(((end - start) / 1000)))
done

program_median=$(printf '%s\n' "${program_times[@]}" | median)
ls_median=$(printf '%s\n' "${ls_times[@]}" | median)
echo "runs: $runs, folder of $entries entries"
echo "vellfiles start to first listing shown: median ${program_median} us (${program_times[*]})"
echo "ls -f of the same folder:               median ${ls_median} us (${ls_times[*]})"
awk -v p="$program_median" -v l="$ls_median" 'BEGIN { printf "ratio vellfiles / ls -f: %.1f\n", p / l }'
