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
# the per-round ratio as median (min–max), then its goal and whether the median meets it:
#   copy:         speed of ours against cp's (cp seconds / our seconds; goal ≥ 1.0 where neither
#                 side cloned, ≥ 0.95 where both did). Where both sides cloned one file (each copy took almost no new space on the disk) the time
#                 is one clone call against another, a noise figure: no ratio is printed. A tree
#                 that both clone still has each side make every file and folder: its ratio is a
#                 real figure, printed and marked as cloned.
#   plain:        the same without cloning (ours with cloning off against `cp -a --reflink=never`,
#                 which also keeps from copy_file_range: every byte read and written; goal ≥ 1.0)
#   copy+verify:  our copy with verification against `cp -a` then `openssl dgst -sha256` of both
#                 trees, the copy first flushed (`sync -f`) and dropped from the page cache as ours
#                 does before reading it back, so both read it from the disk (our seconds / theirs;
#                 goal ≤ 1.15). Not coreutils' sha256sum: it does not
#                 use the processor's SHA instructions, is several times slower and would flatter
#                 the ratio.
#   perform:      the item copied the way a job does (with the record a folder keeps while it
#                 lands) against `cp -a`, as for copy (case "perform", not run by default)
# ROUNDS (5), FILE_MIB (1024), FILES (10000), CASES ("copy plain verify"), ITEMS ("big tree") and
# FILESYSTEMS ("ext4 xfs", the disks timed) may be set; TMPDIR chooses where the images go
# (/dev/shm keeps the host disk out of the figures). BEFORE may name another CopyBench (an earlier build): it runs in the same rounds, its
# turn rotating with the other two, and is reported the same way. Needs root.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CopyBench" >&2; exit 2; }
bench=$(realpath "$1")
rounds=${ROUNDS:-5} mib=${FILE_MIB:-1024} files=${FILES:-10000} cases=${CASES:-copy plain verify}
before=""
before_plain=0
if [ -n "${BEFORE:-}" ]; then
    before=$(realpath "$BEFORE")
    # An older CopyBench may not know the plain mode (it answers with its usage, status 2).
    status=0
    "$before" copy-plain /nonexistent/a /nonexistent/b >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || before_plain=1
fi
items=${ITEMS:-big tree}
filesystems=${FILESYSTEMS:-ext4 xfs}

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

declare -A values clones sizes
record() { values["$1"]+="$2 "; }
for item in empty $items; do sizes[$item]=$(du -sb --apparent-size "$work/ext4/src/$item" | cut -f1); done

# label: fs case item → seconds, into values["<fs>,<case>,<item>,<who>"]
# Every run starts with the source in the page cache (verification evicts what it read).
warm() { find "$work/$1/src/$2" -type f -exec cat {} + >/dev/null; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
free_bytes() { stat -f -c '%f %S' "$1" | awk '{ printf "%.0f", $1 * $2 }'; }
# A copy that took less than a quarter of its size in new space shares its data: it cloned.
# (Both file systems count space held for data not yet written as taken.)
note_clone() {   # key fs item free-before
    clones["$1"]+="$(awk -v b="$4" -v a="$(free_bytes "$work/$2")" -v s="${sizes[$3]}" \
        'BEGIN { print (s > 0 && b - a < s / 4) ? 1 : 0 }') "
}
run_ours() {   # fs case item who binary
    local mode=copy start end free
    [ "$2" = verify ] && mode=copy-verify
    [ "$2" = plain ] && mode=copy-plain
    [ "$2" = perform ] && mode=perform
    warm "$1" "$3"
    sync -f "$work/$1"
    free=$(free_bytes "$work/$1")
    start=$EPOCHREALTIME
    "$5" "$mode" "$work/$1/src/$3" "$work/$1/ours" >/dev/null
    end=$EPOCHREALTIME
    record "$1,$2,$3,$4" "$(elapsed "$start" "$end")"
    note_clone "$1,$2,$3,$4" "$1" "$3" "$free"
    rm -rf "$work/$1/ours"
}
run_theirs() {   # fs case item
    local start end free reflink=auto
    [ "$2" = plain ] && reflink=never
    warm "$1" "$3"
    sync -f "$work/$1"
    free=$(free_bytes "$work/$1")
    start=$EPOCHREALTIME
    cp -a --reflink=$reflink "$work/$1/src/$3" "$work/$1/theirs"
    if [ "$2" = verify ]; then
        # As ours: the copy written back to the disk and dropped from the cache before it is read.
        sync -f "$work/$1/theirs"
        "$bench" evict "$work/$1/theirs"
        (cd "$work/$1/src" && find "$3" -type f -print0 | sort -z | xargs -0 openssl dgst -sha256) >/dev/null
        (cd "$work/$1" && find theirs -type f -print0 | sort -z | xargs -0 openssl dgst -sha256) >/dev/null
    fi
    end=$EPOCHREALTIME
    record "$1,$2,$3,theirs" "$(elapsed "$start" "$end")"
    note_clone "$1,$2,$3,theirs" "$1" "$3" "$free"
    rm -rf "$work/$1/theirs"
}
run_one() {   # who fs case item
    case $1 in
        ours) run_ours "$2" "$3" "$4" ours "$bench" ;;
        before)
            if [ "$3" != plain ] || [ "$before_plain" = 1 ]; then
                run_ours "$2" "$3" "$4" before "$before"
            fi ;;
        theirs) run_theirs "$2" "$3" "$4" ;;
    esac
}

# Every disk gets the plain case: where nothing clones, copy still lets both sides use
# copy_file_range, which plain does not.
fs_cases() {   # fs
    local kind
    for kind in $cases; do
        echo "$kind"
    done
}

whos=(ours theirs ${before:+before})
for round in $(seq "$rounds"); do
    for fs in $filesystems; do
        for kind in $(fs_cases "$fs"); do
            for item in empty $items; do
                for i in "${!whos[@]}"; do
                    run_one "${whos[$(( (i + round) % ${#whos[@]} ))]}" "$fs" "$kind" "$item"
                done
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

all_ones() { [ -n "$1" ] && ! grep -qw 0 <<<"$1"; }

echo "copy: one ${mib} MiB file (big) and ${files} small files (tree); $rounds rounds, interleaved"
printf '%-5s %-12s %-8s %-7s %-26s %-26s %-26s %s\n' disk case item who "ours s" "cp -a s" "ratio" "goal"
for fs in $filesystems; do
    for kind in $(fs_cases "$fs"); do
        label=$kind
        [ "$kind" = verify ] && label="copy+verify"
        read -ra start_theirs <<<"${values["$fs,$kind,empty,theirs"]}"
        base_theirs=$(median "${start_theirs[@]}")
        for who in ours ${before:+before}; do
            [ -n "${values["$fs,$kind,empty,$who"]:-}" ] || continue
            read -ra start_ours <<<"${values["$fs,$kind,empty,$who"]}"
            base_ours=$(median "${start_ours[@]}")
            printf '%-5s %-12s %-8s %-7s %-26s %-26s\n' "$fs" "$label" start-up "$who" "$(stats "${start_ours[@]}")" \
                "$(stats "${start_theirs[@]}")"
            for item in $items; do
                # shellcheck disable=SC2046
                mapfile -t ours < <(net "$base_ours" ${values["$fs,$kind,$item,$who"]})
                # shellcheck disable=SC2046
                mapfile -t theirs < <(net "$base_theirs" ${values["$fs,$kind,$item,theirs"]})
                times="$(stats "${ours[@]}")"
                their_times="$(stats "${theirs[@]}")"
                both_clone=0
                if [ "$kind" != verify ] && all_ones "${clones["$fs,$kind,$item,$who"]}" \
                    && all_ones "${clones["$fs,$kind,$item,theirs"]}"; then
                    both_clone=1
                fi
                if [ "$both_clone" = 1 ] && [ "$item" != tree ]; then
                    printf '%-5s %-12s %-8s %-7s %-26s %-26s %s\n' "$fs" "$label" "$item" "$who" "$times" \
                        "$their_times" "both clone: no ratio (noise)"
                    continue
                fi
                ratios=()
                for i in "${!ours[@]}"; do
                    if [ "$kind" != verify ]; then
                        ratios+=("$(awk -v o="${ours[$i]}" -v t="${theirs[$i]}" 'BEGIN { printf "%.4f", t / o }')")
                    else
                        ratios+=("$(awk -v o="${ours[$i]}" -v t="${theirs[$i]}" 'BEGIN { printf "%.4f", o / t }')")
                    fi
                done
                middle=$(median "${ratios[@]}")
                if [ "$kind" != verify ]; then
                    # A copy that moves every byte has to be as fast as cp's.
                    least=0.95
                    [ "$kind" = plain ] && least=1.0
                    if ! grep -qw 1 <<<"${clones["$fs,$kind,$item,$who"]} ${clones["$fs,$kind,$item,theirs"]}"; then
                        least=1.0
                    fi
                    goal=">= $least: $(awk -v m="$middle" -v l="$least" 'BEGIN { print (m >= l) ? "met" : "not met" }')"
                    [ "$both_clone" = 1 ] && goal+=" (both clone; each makes every file)"
                else
                    goal="<= 1.15: $(awk -v m="$middle" 'BEGIN { print (m <= 1.15) ? "met" : "not met" }')"
                fi
                printf '%-5s %-12s %-8s %-7s %-26s %-26s %-26s %s\n' "$fs" "$label" "$item" "$who" "$times" \
                    "$their_times" "$(stats "${ratios[@]}")" "$goal"
            done
        done
    done
done
echo "ratio: copy and plain = cp seconds / ours (goal >= 1.0 where nothing cloned, else >= 0.95); copy+verify = ours / (cp -a + openssl dgst -sha256 of both) (goal <= 1.15)"
