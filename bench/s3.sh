#!/usr/bin/env bash
# S3 throughput of S3Backend beside curl --aws-sigv4, both against the test store (tests/peers/s3)
# on 127.0.0.1 with the same credentials: one object (256 MiB of random bytes) downloaded and
# uploaded. Then the peak resident memory of a 1 GiB download beside that of a 1-byte one.
#   bench/s3.sh build/bench/S3Bench
# Per round the two contenders take turns (the first one alternates), timed from the shell. Printed
# per direction: seconds as median (min–max), the per-round ratio (curl seconds / ours, above 1 is
# faster) as median (min–max), the goal (ratio ≥ 1.0) and whether it is met. ROUNDS (5), FILE_MIB
# (256) and DIRECTIONS ("download upload") may be set. BEFORE may name another S3Bench (an earlier
# build): it runs in the same rounds, its turn rotating with the others, and gets its own row
# against curl.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 S3Bench" >&2; exit 2; }
bench=$(realpath "$1")
before=""
[ -z "${BEFORE:-}" ] || before=$(realpath "$BEFORE")
rounds=${ROUNDS:-5} mib=${FILE_MIB:-256}
peer=$(cd "$(dirname "$0")/../tests/peers/s3" && pwd)
command -v node >/dev/null || { echo "skipped: node is not installed" >&2; exit 0; }
[ -d "$peer/node_modules/@20minutes/s3rver" ] || { echo "skipped: the S3 peer is not installed (scripts/setup)" >&2; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vf-s3-bench.XXXXXX")
peer_pid=""
cleanup() {
    [ -z "$peer_pid" ] || kill "$peer_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/data"
(cd "$peer" && exec node --openssl-legacy-provider launch.js "$work/data" 127.0.0.1) >"$work/peer.out" &
peer_pid=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/peer.out" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$work/peer.out")
[ -n "$port" ] || { echo "skipped: the S3 peer did not start" >&2; exit 0; }
export S3_ACCESS_KEY=S3RVER S3_SECRET_KEY=S3RVER
url="http://127.0.0.1:$port/bucket1"
# The store wants the payload hash header, which curl leaves to the caller.
curl_s3() { curl -sS --fail --aws-sigv4 "aws:amz:us-east-1:s3" -u "$S3_ACCESS_KEY:$S3_SECRET_KEY" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" "$@"; }

head -c "${mib}M" /dev/urandom >"$work/source"
curl_s3 -T "$work/source" "$url/source" >/dev/null

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}
ours() { # download|upload [S3Bench]
    local program=${2:-$bench}
    if [ "$1" = download ]; then "$program" download 127.0.0.1 "$port" bucket1 source "$work/down.ours"
    else "$program" upload 127.0.0.1 "$port" bucket1 up.ours "$work/source"; fi | grep -qv failed
}
check() { # download|upload who
    if [ "$1" = download ]; then cmp -s "$work/source" "$work/down.ours" || { echo "$2: wrong copy" >&2; exit 1; }
    else curl_s3 -o "$work/down.ours" "$url/up.ours" && cmp -s "$work/source" "$work/down.ours" \
        || { echo "$2: wrong upload" >&2; exit 1; }; fi
    rm -f "$work/down.ours"
}
theirs() {
    if [ "$1" = download ]; then curl_s3 -o "$work/down.curl" "$url/source"
    else curl_s3 -T "$work/source" "$url/up.curl"; fi
}

# The turn of each contender rotates over the rounds, so that none is always first or last.
orders=("ours theirs before" "theirs before ours" "before ours theirs")
for direction in ${DIRECTIONS:-download upload}; do
    : >"$work/$direction.times"
    for round in $(seq "$rounds"); do
        rm -f "$work/down.ours" "$work/down.curl"
        a="" b="" d=""
        for who in ${orders[$(((round - 1) % 3))]}; do
            case $who in
            ours) a=$(seconds ours "$direction"); check "$direction" ours ;;
            theirs) b=$(seconds theirs "$direction") ;;
            before) if [ -n "$before" ]; then d=$(seconds ours "$direction" "$before"); check "$direction" before; fi ;;
            esac
        done
        echo "$a $b $d" >>"$work/$direction.times"
    done
    python3 "$(dirname "$0")/transfer-ratios.py" "$direction" "$work/$direction.times" curl ${before:+--before}
done

# Memory: a 1 GiB download against a 1-byte one (the idle client).
rm -f "$work/source" "$work/down.ours" "$work/down.curl"
head -c 1G /dev/zero >"$work/big" && curl_s3 -T "$work/big" "$url/big" >/dev/null && rm -f "$work/big"
printf x >"$work/tiny" && curl_s3 -T "$work/tiny" "$url/tiny" >/dev/null
idle=$(/usr/bin/time -f %M "$bench" download 127.0.0.1 "$port" bucket1 tiny "$work/tiny.down" 2>&1 >/dev/null | tail -1)
big=$(/usr/bin/time -f %M "$bench" download 127.0.0.1 "$port" bucket1 big "$work/big.down" 2>&1 >/dev/null | tail -1)
python3 -c "
idle, big = $idle, $big
grown = (big - idle) / 1024
print('1 GiB download: peak %.1f MiB, idle client %.1f MiB, grown %.1f MiB' % (big / 1024, idle / 1024, grown))
print('memory goal: grown ≤ 32 MiB — %s' % ('met' if grown <= 32 else 'not met'))
"
