#!/usr/bin/env python3
"""Reads LinuxCNC's canonical calls (rs274 -g output) of the contour example
and checks the tool centre against the boss it mills: every feed move below
the boss top keeps at least the tool radius from the boss's rounded outline
(the cut itself at exactly that distance), and the cut along the boss runs
at the levels asked for.

    check_contour.py <rs274 output> <radius> <x1> <y1> <x2> <y2> <corner> <levels...>
"""
import math
import re
import sys


def outline_distance(x, y, x1, y1, x2, y2, r):
    """Signed distance from a rectangle with rounded corners (positive outside)."""
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
    hx, hy = (x2 - x1) / 2 - r, (y2 - y1) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def main():
    path = sys.argv[1]
    radius = float(sys.argv[2])
    x1, y1, x2, y2, corner = map(float, sys.argv[3:8])
    levels = sorted(float(v) for v in sys.argv[8:])
    number = r"(-?\d+(?:\.\d+)?)"
    straight = re.compile(r"STRAIGHT_(FEED|TRAVERSE)\(" + ", ".join([number] * 3))
    arc = re.compile(r"ARC_FEED\(" + ", ".join([number] * 4) + r", (-?\d+), " + number)
    def near_boss(p):
        return outline_distance(p[0], p[1], x1, y1, x2, y2, corner) < radius + 0.5

    pos = None
    nearest = math.inf
    cut_levels = set()
    samples = 0
    failures = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = straight.search(line)
            a = arc.search(line)
            points = []
            if m:
                end = tuple(float(v) for v in m.groups()[1:4])
                if m.group(1) == "FEED" and pos is not None:
                    points = [tuple(p + (e - p) * i / 20 for p, e in zip(pos, end)) for i in range(21)]
                    if abs(end[2] - pos[2]) < 1e-9 and near_boss(end):
                        cut_levels.add(round(end[2], 4))
                pos = end
            elif a:
                ex, ey, cx, cy, turn, ez = (float(v) for v in a.groups())
                r = math.hypot(pos[0] - cx, pos[1] - cy)
                a0 = math.atan2(pos[1] - cy, pos[0] - cx)
                a1 = math.atan2(ey - cy, ex - cx)
                sweep = a1 - a0
                if int(turn) > 0:
                    while sweep <= 0:
                        sweep += 2 * math.pi
                else:
                    while sweep >= 0:
                        sweep -= 2 * math.pi
                points = [(cx + r * math.cos(a0 + sweep * i / 24), cy + r * math.sin(a0 + sweep * i / 24),
                           pos[2] + (ez - pos[2]) * i / 24) for i in range(25)]
                if abs(ez - pos[2]) < 1e-9 and near_boss((ex, ey, ez)):
                    cut_levels.add(round(ez, 4))
                pos = (ex, ey, ez)
            for x, y, z in points:
                if z > max(levels) + 1e-6:
                    continue
                samples += 1
                d = outline_distance(x, y, x1, y1, x2, y2, corner)
                nearest = min(nearest, d)
                if d < radius - 1e-3:
                    failures.append(f"tool centre {x:.3f}, {y:.3f}, {z:.3f} is {d:.4f} from the boss")
    if failures:
        sys.exit("\n".join(failures[:10]))
    if samples == 0:
        sys.exit("no feed moves below the boss top")
    if abs(nearest - radius) > 1e-3:
        sys.exit(f"the cut never reaches the boss: nearest {nearest:.4f}, tool radius {radius}")
    if sorted(cut_levels) != levels:
        sys.exit(f"cutting levels {sorted(cut_levels)}, expected {levels}")
    print(f"{samples} tool positions at least {radius} from the boss; levels {levels}")


main()
