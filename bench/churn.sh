#!/usr/bin/env bash
# A busy folder, two builds side by side: runs ChurnBench of build A and of build B interleaved
# (alternating which goes first) over a folder of 100,000 files, ROUNDS times, and prints each
# figure as median (min–max) for both, the ratio of the medians B/A, and each goal with "met" or
# "not met" for both builds (a build that does not count a figure shows "not measured").
#   bench/churn.sh A/bench/ChurnBench B/bench/ChurnBench
# FILES, INTERVAL_MS, CHURN_SECONDS and ROUNDS may be set (100000, 100, 10, 3); VIEW=icons
# shows the folder as icons (a build whose ChurnBench knows no VIEW measures its list). A run that gave
# up waiting counts its time-out (5 minutes) as its catch-up time.
# To measure the code before a change, build ChurnBench in a worktree of the older commit (copy
# this folder's ChurnBench.cpp and its CMake lines there if it is missing).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BENCH_A BENCH_B" >&2; exit 2; }
a=$1 b=$2
files=${FILES:-100000} interval=${INTERVAL_MS:-100} seconds=${CHURN_SECONDS:-10} rounds=${ROUNDS:-3}
view=${VIEW:-list}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/files"

declare -A values
run() {   # label binary
    local out
    out=$("$2" "$folder" "$files" "$interval" "$seconds" "$view" || true)
    while read -r key value _; do
        [ -n "$key" ] && values["$1,$key"]+="$value "
    done <<<"$out"
}

for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then run A "$a"; run B "$b"; else run B "$b"; run A "$a"; fi
done

stats() {   # values… → "median (min–max)" and the bare median on the last line; "–" for none
    if [ $# -eq 0 ]; then printf '–\n\n'; return; fi
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f–%.2f)\n%.4f\n", m, v[1], v[NR], m }'
}

declare -A medians
echo "busy folder ($view): $files files, one more every $interval ms for $seconds s, $rounds rounds"
printf '%-24s %-26s %-26s %s\n' figure A B "B/A"
for key in updates_per_second whole_reads_per_minute most_reading_threads longest_stall_ms catch_up_seconds; do
    # shellcheck disable=SC2086
    mapfile -t sa < <(stats ${values["A,$key"]:-})
    # shellcheck disable=SC2086
    mapfile -t sb < <(stats ${values["B,$key"]:-})
    medians["A,$key"]=${sa[1]} medians["B,$key"]=${sb[1]}
    ratio=$(awk -v x="${sa[1]}" -v y="${sb[1]}" 'BEGIN { if (x != "" && y != "" && x > 0) printf "%.2f", y / x; else print "–" }')
    printf '%-24s %-26s %-26s %s\n' "$key" "${sa[0]}" "${sb[0]}" "$ratio"
done

# The goals, judged on the medians of each build.
goal() {   # label key comparison limit
    local build verdict
    for build in A B; do
        local m=${medians["$build,$2"]}
        if [ -z "$m" ]; then verdict="not measured"
        elif awk -v m="$m" -v l="$4" -v c="$3" 'BEGIN { exit !((c == ">=") ? m >= l : m <= l) }'; then verdict=met
        else verdict="not met"; fi
        printf 'goal %-40s %s: %s\n' "$1" "$build" "$verdict"
    done
}
goal "updates per second >= 2" updates_per_second ">=" 2
goal "catch-up <= 0.5 s" catch_up_seconds "<=" 0.5
goal "whole reads <= 1 per minute of churn" whole_reads_per_minute "<=" 1
goal "longest GUI stall while churning <= 50 ms" longest_stall_ms "<=" 50
