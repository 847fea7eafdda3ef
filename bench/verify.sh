#!/usr/bin/env bash
# Verification beside sha256sum: one large file and a tree of many small files are copied with
# `cp -a`, then, in interleaved rounds (alternating which goes first), VerifyBench verifies the
# copy against the original and `sha256sum` hashes both trees. Every round starts with both trees
# read once, so each contender starts from the same page cache. `openssl dgst -sha256` of both
# trees runs as well: coreutils' sha256sum does not use the processor's SHA instructions, so the
# second ratio tells the cost of the walk and reads apart from the speed of the hash itself.
# Prints seconds as median (min–max) and the ratios of the medians (below 1: verification is
# faster).
#   bench/verify.sh build/bench/VerifyBench
# DIR (a folder to work in; /dev/shm for tmpfs), BIG_MIB (512), SMALL_FILES (10000) and
# ROUNDS (5) may be set.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 VERIFY_BENCH" >&2; exit 2; }
bench=$(realpath "$1")
big_mib=${BIG_MIB:-512} small=${SMALL_FILES:-10000} rounds=${ROUNDS:-5}
work=$(mktemp -d "${DIR:-${TMPDIR:-/tmp}}/vf-verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/big/original" "$work/tree/original"
head -c "$((big_mib * 1048576))" /dev/urandom >"$work/big/original/file"
python3 - "$work/tree/original" "$small" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(1)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(random.randbytes(random.randint(1, 16384)))
PY
for set in big tree; do cp -a "$work/$set/original" "$work/$set/copy"; done
sync

declare -A values
warm() { find "$work/$1" -type f -print0 | xargs -0 cat >/dev/null; }
now() { date +%s.%N; }
run_verify() {   # set
    local out
    out=$("$bench" "$work/$1/original" "$work/$1/copy")
    values["$1,verify"]+="$(awk '$1 == "seconds" { print $2 }' <<<"$out") "
}
run_hash() {   # set, label, command…
    local set=$1 label=$2 start end
    shift 2
    start=$(now)
    (cd "$work/$set" && find original copy -type f -print0 | xargs -0 "$@" >/dev/null)
    end=$(now)
    values["$set,$label"]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') "
}
run_sha() { run_hash "$1" sha256sum sha256sum; }
run_openssl() { run_hash "$1" openssl openssl dgst -sha256; }

for round in $(seq "$rounds"); do
    for set in big tree; do
        warm "$set"
        if [ $((round % 2)) -eq 1 ]; then
            run_verify "$set"; warm "$set"; run_sha "$set"; warm "$set"; run_openssl "$set"
        else
            run_openssl "$set"; warm "$set"; run_sha "$set"; warm "$set"; run_verify "$set"
        fi
    done
done

stats() {   # values… → "median (min–max)" and the bare median on the second line
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f–%.3f)\n%.5f\n", m, v[1], v[NR], m }'
}

fs=$(df --output=fstype "$work" | tail -1)
echo "verification beside sha256sum of both trees on $fs, $rounds rounds, warm page cache"
echo "big: one file of $big_mib MiB; tree: $small files of 1–16384 bytes in $(((small + 99) / 100)) folders"
printf '%-6s %-26s %-26s %-26s %-18s %s\n' set "verify s" "sha256sum s" "openssl s" "verify/sha256sum" "verify/openssl"
for set in big tree; do
    # shellcheck disable=SC2086
    mapfile -t sv < <(stats ${values["$set,verify"]})
    # shellcheck disable=SC2086
    mapfile -t ss < <(stats ${values["$set,sha256sum"]})
    # shellcheck disable=SC2086
    mapfile -t so < <(stats ${values["$set,openssl"]})
    r1=$(awk -v x="${ss[1]}" -v y="${sv[1]}" 'BEGIN { printf "%.2f", y / x }')
    r2=$(awk -v x="${so[1]}" -v y="${sv[1]}" 'BEGIN { printf "%.2f", y / x }')
    printf '%-6s %-26s %-26s %-26s %-18s %s\n' "$set" "${sv[0]}" "${ss[0]}" "${so[0]}" "$r1" "$r2"
done
echo "goal: none stated"
