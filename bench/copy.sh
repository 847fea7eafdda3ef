#!/usr/bin/env bash
# The engine's copy beside `cp -a --reflink=auto` (which keeps the same metadata) on the same file
# system in the same run: one 1 GiB file and a tree of 10,000 small files, on ext4 (no cloning)
# and on XFS (cloning), each in loop-mounted images inside a private mount namespace.
#   bench/copy.sh build/bench/CopyBench
# Per round the two contenders take turns (the first one alternates), each copy into a fresh
# destination on the same disk, the disk flushed before each run and not timed. Both are timed the
# same way, from the shell, and each has its own start-up taken away: the median time of the same
# commands on an empty file, measured in the same rounds (starting a program costs tens of
# milliseconds on some machines). Printed per case: the seconds of each as median (min–max), and
# the per-round ratio as median (min–max):
#   copy:         speed of ours against cp's (cp seconds / our seconds; goal ≥ 0.95)
#   copy+verify:  our copy with verification against `cp -a` then sha256sum of both trees
#                 (our seconds / theirs; goal ≤ 1.15)
#   perform:      the item copied the way a job does (with the record a folder keeps while it
#                 lands) against `cp -a`, as for copy (case "perform", not run by default)
# ROUNDS (5), FILE_MIB (1024), FILES (10000), CASES ("copy verify") and ITEMS ("big tree") may be
# set; TMPDIR chooses where the images go (/dev/shm keeps the host disk out of the figures).
# Needs root.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CopyBench" >&2; exit 2; }
bench=$(realpath "$1")
rounds=${ROUNDS:-5} mib=${FILE_MIB:-1024} files=${FILES:-10000} cases=${CASES:-copy verify}
items=${ITEMS:-big tree}

if [ -z "${VF_COPY_BENCH_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "skipped: the loop-mounted disks need root" >&2
        exit 0
    fi
    exec unshare -m --propagation private env VF_COPY_BENCH_INSIDE=1 bash "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vf-copy-bench.XXXXXX")
cleanup() {
    for fs in ext4 xfs; do umount "$work/$fs" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

size_mib=$(( 2 * mib + 8 * files / 1024 * 2 + 1024 ))
for fs in ext4 xfs; do
    truncate -s "${size_mib}M" "$work/$fs.img"
    case $fs in
        ext4) mkfs.ext4 -q -F -b 4096 "$work/$fs.img" ;;
        xfs) mkfs.xfs -q -f "$work/$fs.img" ;;
    esac
    mkdir "$work/$fs"
    mount -o loop "$work/$fs.img" "$work/$fs"
    mkdir "$work/$fs/src"
done

# The same data on both disks: random bytes, small files of 1 to 16 KiB in 100 folders.
head -c "${mib}M" /dev/urandom >"$work/ext4/src/big"
python3 - "$work/ext4/src/tree" "$files" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(1)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
        f.write(os.urandom(random.randint(1024, 16384)))
EOF
: >"$work/ext4/src/empty"
cp -a "$work/ext4/src/big" "$work/ext4/src/tree" "$work/ext4/src/empty" "$work/xfs/src/"
sync

declare -A values
record() { values["$1"]+="$2 "; }

# label: fs case item → seconds, into values["<fs>,<case>,<item>,<who>"]
# Every run starts with the source in the page cache (verification evicts what it read).
warm() { find "$work/$1/src/$2" -type f -exec cat {} + >/dev/null; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
run_ours() {   # fs case item
    local mode=copy start end
    [ "$2" = verify ] && mode=copy-verify
    [ "$2" = perform ] && mode=perform
    warm "$1" "$3"
    sync -f "$work/$1"
    start=$EPOCHREALTIME
    "$bench" "$mode" "$work/$1/src/$3" "$work/$1/ours" >/dev/null
    end=$EPOCHREALTIME
    record "$1,$2,$3,ours" "$(elapsed "$start" "$end")"
    rm -rf "$work/$1/ours"
}
run_theirs() {   # fs case item
    local start end
    warm "$1" "$3"
    sync -f "$work/$1"
    start=$EPOCHREALTIME
    cp -a --reflink=auto "$work/$1/src/$3" "$work/$1/theirs"
    if [ "$2" = verify ]; then
        (cd "$work/$1/src" && find "$3" -type f -print0 | sort -z | xargs -0 sha256sum) >/dev/null
        (cd "$work/$1" && find theirs -type f -print0 | sort -z | xargs -0 sha256sum) >/dev/null
    fi
    end=$EPOCHREALTIME
    record "$1,$2,$3,theirs" "$(elapsed "$start" "$end")"
    rm -rf "$work/$1/theirs"
}

for round in $(seq "$rounds"); do
    for fs in ext4 xfs; do
        for kind in $cases; do
            for item in empty $items; do
                if [ $(( round % 2 )) -eq 1 ]; then
                    run_ours "$fs" "$kind" "$item"; run_theirs "$fs" "$kind" "$item"
                else
                    run_theirs "$fs" "$kind" "$item"; run_ours "$fs" "$kind" "$item"
                fi
            done
        done
    done
done

stats() {   # values… → "median (min–max)"
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f–%.3f)", m, v[1], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
net() {   # start-up, values… → each minus the start-up
    local base=$1; shift
    for v in "$@"; do awk -v v="$v" -v b="$base" 'BEGIN { printf "%.6f\n", v - b }'; done
}

echo "copy: one ${mib} MiB file (big) and ${files} small files (tree); $rounds rounds, interleaved"
printf '%-5s %-12s %-5s %-26s %-26s %s\n' disk case item "ours s" "cp -a s" "ratio"
for fs in ext4 xfs; do
    for kind in $cases; do
        read -ra start_ours <<<"${values["$fs,$kind,empty,ours"]}"
        read -ra start_theirs <<<"${values["$fs,$kind,empty,theirs"]}"
        base_ours=$(median "${start_ours[@]}")
        base_theirs=$(median "${start_theirs[@]}")
        label=$kind
        [ "$kind" = verify ] && label="copy+verify"
        printf '%-5s %-12s %-5s %-26s %-26s\n' "$fs" "$label" start-up "$(stats "${start_ours[@]}")" \
            "$(stats "${start_theirs[@]}")"
        for item in $items; do
            # shellcheck disable=SC2046
            mapfile -t ours < <(net "$base_ours" ${values["$fs,$kind,$item,ours"]})
            # shellcheck disable=SC2046
            mapfile -t theirs < <(net "$base_theirs" ${values["$fs,$kind,$item,theirs"]})
            ratios=()
            for i in "${!ours[@]}"; do
                if [ "$kind" != verify ]; then
                    ratios+=("$(awk -v o="${ours[$i]}" -v t="${theirs[$i]}" 'BEGIN { printf "%.4f", t / o }')")
                else
                    ratios+=("$(awk -v o="${ours[$i]}" -v t="${theirs[$i]}" 'BEGIN { printf "%.4f", o / t }')")
                fi
            done
            printf '%-5s %-12s %-5s %-26s %-26s %s\n' "$fs" "$label" "$item" "$(stats "${ours[@]}")" \
                "$(stats "${theirs[@]}")" "$(stats "${ratios[@]}")"
        done
    done
done
echo "ratio: copy = cp seconds / ours (goal >= 0.95); copy+verify = ours / (cp -a + sha256sum of both) (goal <= 1.15)"
