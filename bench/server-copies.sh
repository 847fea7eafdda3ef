#!/usr/bin/env bash
# A server folder of 10,000 files shown as a local copy, beside OpenSSH's `sftp -b` through the same
# loopback sshd, key and cipher:
#   list:   the first listing into placeholders, beside `ls -l` of the folder (goal ≤ 1.5×: it also
#           writes 10,000 local items);
#   relist: listing the unchanged folder again once it is no longer fresh, beside `ls -l` (≤ 1.0×);
#   ahead:  listing until 100 small files fetched ahead are readable, beside `get` of those 100
#           files (≤ 1.0×).
#   bench/server-copies.sh build/bench/ServerCopyBench
# sftp is timed from the shell, connection included; ours prints the seconds of its timed part
# (connection included for list). Interleaved rounds (the first contender alternates); printed
# per case: seconds of each as median (min–max), the ratio ours/sftp as median (min–max), the
# goal and whether the median meets it. ROUNDS (5), FILES (10000) and CIPHER may be set.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 ServerCopyBench" >&2; exit 2; }
bench=$(realpath "$1")
rounds=${ROUNDS:-5} files=${FILES:-10000} cipher=${CIPHER:-aes128-gcm@openssh.com}
[ -x /usr/sbin/sshd ] || { echo "skipped: sshd is not installed (scripts/setup installs openssh-server)" >&2; exit 0; }

bench_name=copies
. "$(dirname "$0")/loopback-sshd.sh"

mkdir "$work/served"
python3 - "$work/served" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
        f.write(b"x" * 1024)
    os.chmod(os.path.join(folder, "f%05d.txt" % i), 0o644)
PY
: >"$work/get.batch"
for i in $(seq 0 99); do printf 'get %s/served/f%05d.txt %s/got/\n' "$work" "$i" "$work" >>"$work/get.batch"; done
echo "ls -l $work/served" >"$work/ls.batch"

ours() { # case
    rm -rf "$work/copies"
    local out
    out=$("$bench" "$1" "$work/ssh" vf-bench "$work/served" "$work/copies")
    case "$out" in failed*) echo "ours: $out" >&2; exit 1 ;; esac
    echo "$out"
}
theirs() { # case
    rm -rf "$work/got"; mkdir "$work/got"
    if [ "$1" = ahead ]; then seconds sftp -q -F "$work/ssh_config" -b "$work/get.batch" vf-bench
    else seconds sftp -q -F "$work/ssh_config" -b "$work/ls.batch" vf-bench; fi
}

for case in list relist ahead; do
    : >"$work/$case.times"
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) = 1 ]; then a=$(ours "$case"); b=$(theirs "$case")
        else b=$(theirs "$case"); a=$(ours "$case"); fi
        echo "$a $b" >>"$work/$case.times"
    done
    python3 - "$case" "$work/$case.times" <<'PY'
import statistics, sys
case, path = sys.argv[1], sys.argv[2]
goal = {"list": 1.5, "relist": 1.0, "ahead": 1.0}[case]
rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
ours = [r[0] for r in rows]; theirs = [r[1] for r in rows]; ratio = [r[0] / r[1] for r in rows]
def show(values): return "%.3f (%.3f–%.3f)" % (statistics.median(values), min(values), max(values))
print("%s: ours %s s, sftp %s s, ratio %s" % (case, show(ours), show(theirs), show(ratio)))
met = statistics.median(ratio) <= goal
print("%s goal: ratio ≤ %.1f — %s" % (case, goal, "met" if met else "not met"))
PY
done
