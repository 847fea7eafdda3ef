#!/usr/bin/env bash
# SFTP throughput of SFTPBackend beside OpenSSH's `sftp -b`, both through the same sshd on
# 127.0.0.1 with the same key, configuration and cipher: one file (256 MiB of random bytes)
# downloaded and uploaded.
#   bench/sftp.sh build/bench/SFTPBench
# Per round the contenders take turns (ours first in odd rounds, last in even ones): ours, `sftp`
# with its defaults, `sftp -R 16` (our window of 16 requests in flight) and `sftp -B 32768 -R 16`.
# All are timed from the shell, connection included. OpenSSH's sftp asks for up to 255 KiB a
# request where the server offers it (limits@openssh.com), eight times the 32 KiB ours sends:
# only `-B 32768 -R 16` makes the same requests as ours. Printed per direction: the seconds of each
# as median (min–max), and the per-round ratio (their seconds / our seconds, so above 1 is faster)
# as median (min–max), then the goal (ratio ≥ 1.0× sftp) and whether the median meets it; the
# other sftp rows are for comparison. ROUNDS (5), FILE_MIB (256), DIRECTIONS ("download upload")
# and CIPHER (aes128-gcm@openssh.com) may be set. BEFORE may name another SFTPBench (an earlier build): it
# runs in the same rounds, its turn rotating with the others, and gets its own row against sftp.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SFTPBench" >&2; exit 2; }
bench=$(realpath "$1")
before=""
[ -z "${BEFORE:-}" ] || before=$(realpath "$BEFORE")
rounds=${ROUNDS:-5} mib=${FILE_MIB:-256} cipher=${CIPHER:-aes128-gcm@openssh.com}
[ -x /usr/sbin/sshd ] || { echo "skipped: sshd is not installed (scripts/setup installs openssh-server)" >&2; exit 0; }

bench_name=sftp
. "$(dirname "$0")/loopback-sshd.sh"

head -c "${mib}M" /dev/urandom >"$work/source"

ours() { # download|upload [SFTPBench]
    local program=${2:-$bench}
    if [ "$1" = download ]; then "$program" download "$work/ssh" vf-bench "$work/source" "$work/down.ours"
    else "$program" upload "$work/ssh" vf-bench "$work/up.ours" "$work/source"; fi | grep -qv failed
}
check() { # download|upload who
    if [ "$1" = download ]; then cmp -s "$work/source" "$work/down.ours" || { echo "$2: wrong copy" >&2; exit 1; }
    else cmp -s "$work/source" "$work/up.ours" || { echo "$2: wrong upload" >&2; exit 1; }; fi
    rm -f "$work/down.ours" "$work/up.ours"
}
theirs() { # download|upload [sftp options...]
    local direction=$1; shift
    rm -f "$work/down.sftp" "$work/up.sftp"
    if [ "$direction" = download ]; then echo "get $work/source $work/down.sftp" >"$work/batch"
    else echo "put $work/source $work/up.sftp" >"$work/batch"; fi
    sftp -q "$@" -F "$work/ssh_config" -b "$work/batch" vf-bench
}

for direction in ${DIRECTIONS:-download upload}; do
    : >"$work/$direction.times"
    for round in $(seq "$rounds"); do
        rm -f "$work/down.ours" "$work/down.sftp" "$work/up.ours" "$work/up.sftp"
        d=""
        if [ $((round % 2)) = 1 ]; then
            a=$(seconds ours "$direction"); check "$direction" ours
            b=$(seconds theirs "$direction"); c=$(seconds theirs "$direction" -R 16)
            e=$(seconds theirs "$direction" -B 32768 -R 16)
            if [ -n "$before" ]; then d=$(seconds ours "$direction" "$before"); check "$direction" before; fi
        else
            if [ -n "$before" ]; then d=$(seconds ours "$direction" "$before"); check "$direction" before; fi
            e=$(seconds theirs "$direction" -B 32768 -R 16)
            c=$(seconds theirs "$direction" -R 16); b=$(seconds theirs "$direction")
            a=$(seconds ours "$direction"); check "$direction" ours
        fi
        echo "$a $b $c $e $d" >>"$work/$direction.times"
    done
    python3 "$(dirname "$0")/transfer-ratios.py" "$direction" "$work/$direction.times" sftp "sftp -R 16" \
        "sftp -B 32768 -R 16" ${before:+--before}
done
