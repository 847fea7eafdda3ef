#!/usr/bin/env python3
# Summarises "ours theirs" seconds per round: medians with min–max, and the ratio goal (≥ 1.0).
import statistics, sys

direction, path, peer = sys.argv[1], sys.argv[2], sys.argv[3]
rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
ours = [r[0] for r in rows]; theirs = [r[1] for r in rows]; ratio = [r[1] / r[0] for r in rows]
def show(values): return "%.3f (%.3f–%.3f)" % (statistics.median(values), min(values), max(values))
print("%s: ours %s s, %s %s s, ratio %s" % (direction, show(ours), peer, show(theirs), show(ratio)))
print("%s goal: ratio ≥ 1.0 — %s" % (direction, "met" if statistics.median(ratio) >= 1.0 else "not met"))
