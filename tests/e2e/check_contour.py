#!/usr/bin/env python3
"""Reads LinuxCNC's canonical calls (rs274 -g output) of the contour example
and checks the tool centre against the boss it mills: every feed move below
the boss top keeps at least the tool radius from the boss's rounded outline
(the cut itself at exactly that distance), and the cut along the boss runs
at the levels asked for. With --arc, a groove along an arc from (ax1, ay1)
through (ax2, ay2) to (ax3, ay3) at height az is cut by circular moves on
that circle that bulge through its middle point.

    check_contour.py <rs274 output> <radius> <x1> <y1> <x2> <y2> <corner> <levels...>
                     [--arc ax1 ay1 ax2 ay2 ax3 ay3 az]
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


def circle_through(p1, p2, p3):
    """Centre and radius of the circle through three points in XY."""
    (ax, ay), (bx, by), (cx, cy) = p1, p2, p3
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
    uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
    return (ux, uy), math.hypot(ax - ux, ay - uy)


def main():
    args = sys.argv[1:]
    groove = None
    if "--arc" in args:
        at = args.index("--arc")
        values = [float(v) for v in args[at + 1:at + 8]]
        groove = ([(values[0], values[1]), (values[2], values[3]), (values[4], values[5])], values[6])
        del args[at:at + 8]
    path = args[0]
    radius = float(args[1])
    x1, y1, x2, y2, corner = map(float, args[2:7])
    levels = sorted(float(v) for v in args[7:])
    groove_arcs = []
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
                if groove and abs(ez - groove[1]) < 1e-6 and abs(pos[2] - groove[1]) < 1e-6:
                    groove_arcs.append(((cx, cy), r, points[12]))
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
    if groove:
        (ux, uy), r = circle_through(*groove[0])
        mx, my = groove[0][1]
        if not groove_arcs:
            sys.exit(f"no circular move at the groove's height {groove[1]}")
        for (cx, cy), ar, middle in groove_arcs:
            if math.hypot(cx - ux, cy - uy) > 1e-3 or abs(ar - r) > 1e-3:
                sys.exit(f"groove arc about {cx:.4f}, {cy:.4f} radius {ar:.4f}; expected {ux:.4f}, {uy:.4f} radius {r:.4f}")
            if math.hypot(middle[0] - mx, middle[1] - my) > 1e-3:
                sys.exit(f"the groove arc bulges through {middle[0]:.4f}, {middle[1]:.4f}, not {mx}, {my}")
        print(f"{len(groove_arcs)} groove arc(s) through {mx}, {my}")
    print(f"{samples} tool positions at least {radius} from the boss; levels {levels}")


main()
