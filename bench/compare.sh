#!/usr/bin/env bash
# The folder comparison beside the usual command-line tools on the same two trees in the same run:
#   dates:    ours (sizes and modification times)   beside `rsync -n -a --delete` (the same test)
#   contents: ours (bytes of every same-size pair)  beside `diff -rq` (reads the files too)
#   bash bench/compare.sh build/bench/CompareBench
# Two trees of FILES (100,000) files in folders of 100, 0 to 4 KiB each; the right one is a copy
# with 1% of files edited (newer), 1% removed and 1% added. Per round the four runs take turns
# (the first one rotates), with a warm page cache. Ours is timed inside its process (as in the
# program, where no process starts); the peers from the shell, their start-up of a millisecond or
# two included. Printed:
# seconds as median (min–max) and the per-round ratio ours / theirs as median (min–max); below 1
# means ours is faster; each beside its goal (≤ 1.0: at least the peer's pace) and whether the
# median meets it. ROUNDS (5) and FILES may be set; TMPDIR chooses where the trees go. BEFORE may
# name another CompareBench (an earlier build), run in the same rounds and reported the same way.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CompareBench" >&2; exit 2; }
bench=$(realpath "$1")
rounds=${ROUNDS:-5} files=${FILES:-100000}
for tool in rsync diff python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup installs it)" >&2; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vf-compare-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$files" <<'PY'
import os, random, shutil, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
left = os.path.join(root, "left")
for i in range(count):
    folder = os.path.join(left, "d%04d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "f%06d.txt" % i)
    with open(path, "wb") as f:
        f.write(random.randbytes(random.randint(0, 4096)))
    os.utime(path, (1_700_000_000 + i, 1_700_000_000 + i))
shutil.copytree(left, os.path.join(root, "right"), copy_function=shutil.copy2)
right = os.path.join(root, "right")
names = sorted(os.path.relpath(os.path.join(d, n), right) for d, _, ns in os.walk(right) for n in ns)
sample = random.sample(names, 3 * count // 100)
step = count // 100
for name in sample[:step]:                      # edited on the right, newer
    path = os.path.join(right, name)
    with open(path, "ab") as f:
        f.write(b"edit")
    os.utime(path, (1_800_000_000, 1_800_000_000))
for name in sample[step:2 * step]:              # gone from the right
    os.remove(os.path.join(right, name))
for i, name in enumerate(sample[2 * step:]):    # only on the right
    with open(os.path.join(right, os.path.dirname(name), "new%06d.txt" % i), "wb") as f:
        f.write(b"new")
PY
sync

declare -A values
record() { values["$1"]+="$2 "; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
timed() {   # label command… (a difference found is not a failure: diff answers 1)
    local start end status=0
    start=$EPOCHREALTIME
    "${@:2}" >/dev/null 2>&1 || status=$?
    end=$EPOCHREALTIME
    [ "$status" -le 1 ] || { echo "$1 failed ($status)" >&2; exit 1; }
    record "$1" "$(elapsed "$start" "$end")"
}
ours() {   # label binary mode
    local out
    out=$("$2" "$3" "$work/left" "$work/right") || { echo "$1-$3 failed: $out" >&2; exit 1; }
    record "$1-$3" "${out%% *}"
}
run() {
    case $1 in
        ours-dates) ours ours "$bench" dates ;;
        ours-contents) ours ours "$bench" contents ;;
        before-dates) ours before "$before" dates ;;
        before-contents) ours before "$before" contents ;;
        rsync) timed "$1" rsync -n -a --delete "$work/left/" "$work/right/" ;;
        diff) timed "$1" diff -rq "$work/left" "$work/right" ;;
    esac
}

# Warm the cache and check that the comparison sees what was made.
"$bench" contents "$work/left" "$work/right" | sed 's/^/first contents run: seconds /'
runs=(ours-dates rsync ours-contents diff)
before=""
if [ -n "${BEFORE:-}" ]; then
    before=$(realpath "$BEFORE")
    runs+=(before-dates before-contents)
fi
for round in $(seq "$rounds"); do
    shift_by=$(( (round - 1) % ${#runs[@]} ))
    for i in "${!runs[@]}"; do
        run "${runs[$(( (i + shift_by) % ${#runs[@]} ))]}"
    done
done

stats() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f–%.3f)", m, v[1], v[NR] }'
}
echo "compare: two trees of $files files, $rounds rounds, interleaved, warm cache"
printf '%-16s %-26s %-16s %-26s %-26s %s\n' case "ours s" peer "peer s" "ratio ours/peer" "goal"
report() {   # label kind peer peer-label
    local ratios=() median verdict label=$2
    [ "$1" = ours ] || label="$2 ($1)"
    read -ra ours <<<"${values["$1-$2"]}"
    read -ra theirs <<<"${values["$3"]}"
    for i in "${!ours[@]}"; do
        ratios+=("$(awk -v o="${ours[$i]}" -v t="${theirs[$i]}" 'BEGIN { printf "%.4f", o / t }')")
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
        printf "%.4f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    verdict=$(awk -v m="$median" 'BEGIN { print (m <= 1.0) ? "met" : "not met" }')
    printf '%-16s %-26s %-16s %-26s %-26s %s\n' "$label" "$(stats "${ours[@]}")" "$4" \
        "$(stats "${theirs[@]}")" "$(stats "${ratios[@]}")" "<= 1.00: $verdict"
}
for who in ours ${before:+before}; do
    report "$who" dates rsync "rsync -n -a"
    report "$who" contents diff "diff -rq"
done
