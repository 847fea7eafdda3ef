#!/usr/bin/env python3
# Summarises "ours theirs [others...]" seconds per round: medians with min–max, and the ratio goal
# (≥ 1.0) against the first peer; further peers are rows for comparison. With --before the last
# column is an earlier build of ours, shown with its own ratio against the first peer.
#   transfer-ratios.py DIRECTION TIMES PEER [OTHER_PEER...] [--before]
import statistics, sys

direction, path, peers = sys.argv[1], sys.argv[2], sys.argv[3:]
before = "--before" in peers
peers = [p for p in peers if p != "--before"]
rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
ours = [r[0] for r in rows]
def show(values): return "%.3f (%.3f–%.3f)" % (statistics.median(values), min(values), max(values))
for column, peer in enumerate(peers, start=1):
    theirs = [r[column] for r in rows]; ratio = [r[column] / r[0] for r in rows]
    print("%s: ours %s s, %s %s s, ratio %s%s" % (direction, show(ours), peer, show(theirs), show(ratio),
                                                   "" if column == 1 else " (for comparison)"))
    if column == 1:
        goal = statistics.median(ratio)
if before:
    earlier = [r[len(peers) + 1] for r in rows]; theirs = [r[1] for r in rows]
    print("%s: before %s s, %s %s s, ratio %s (the earlier build); ours %s× as fast as before" % (
        direction, show(earlier), peers[0], show(theirs), show([t / e for t, e in zip(theirs, earlier)]),
        show([e / o for e, o in zip(earlier, ours)])))
print("%s goal: ratio ≥ 1.0× %s — %s" % (direction, peers[0], "met" if goal >= 1.0 else "not met"))
