#!/usr/bin/env python3
"""Checks the NC program of the hole-making example job (ISO words, the NC
origin on the top face of the block): every feed move below the top face
stays inside one hole (the tool's radius included) and above its bottom; no
rapid move goes below the top face except straight down a hole to a depth
already cut there; every move across the part runs above the top face; and
every hole of the part is reached; the first position after a tool change
gives both X and Y. Canned drilling and tapping cycles (G81,
G82, G83, G84)
drill at each position they are given down to their Z; in incremental mode
(G91) their R is taken from the initial level and their Z from R, and a K
word repeats the cycle K times, each a step further; positions may be polar
(G16: X radius, Y angle in degrees) about a local origin (G52). The thread tool may
cut a threaded hole out to the thread's major radius, and must do so over the
thread's whole length.

usage: check_holes_program.py [--cycles] [--thread-tool N] <program> <tool radius T1> [<tool radius T2> ...]
  --cycles: every hole must also be drilled by a canned cycle
  --thread-tool N: tool N mills the thread M10x1.5 of the d8.5 hole
"""
import math
import re
import sys

# x, y, radius, bottom z of the holes of the example part.
HOLES = ([(x, 12, 5, -20) for x in (20, 35, 50, 65)]
         + [(85 + 20 * math.cos(i * math.pi / 3), 45 + 20 * math.sin(i * math.pi / 3), 4, -10) for i in range(6)]
         + [(20, 60, 6, -12), (45, 60, 4.25, -20), (45, 35, 10, -20)])
EPS = 2e-3
# index of a threaded hole in HOLES -> the thread's major radius and the z
# range of its thread (the d8.5 part of the counterbored hole)
THREADS = {11: (5.0, -20.0, -6.0)}


def fail(text):
    sys.exit("check_holes_program: " + text)


def main():
    args = sys.argv[1:]
    want_cycles = "--cycles" in args
    args = [a for a in args if a != "--cycles"]
    thread_tool = None
    if "--thread-tool" in args:
        at = args.index("--thread-tool")
        thread_tool = int(args[at + 1])
        del args[at:at + 2]
    threaded = {}  # threaded hole index -> [lowest, highest] z where the tool reached the major radius
    program, radii = args[0], [float(r) for r in args[1:]]
    pos = {"X": 0.0, "Y": 0.0, "Z": 100.0}
    motion, tool = 0, 0
    lost_xy = False  # X and Y unknown since the last tool change
    deepest = {}  # hole index -> lowest z cut by feed
    cycled = set()  # holes drilled by a canned cycle
    cycle_z = 0.0
    incremental, polar = False, False
    local = (0.0, 0.0)  # G52 origin
    polar_at = [0.0, 0.0]  # radius, angle
    initial_z = 100.0  # the level the cycle returns to (G98)
    cycle_r = 0.0  # absolute R level of the cycle

    def check_cycle(number, line):
        r = radii[tool - 1] if 1 <= tool <= len(radii) else None
        i = None
        for k, (hx, hy, hr, hz) in enumerate(HOLES):
            if r is not None and math.hypot(pos["X"] - hx, pos["Y"] - hy) + r <= hr + EPS:
                i = k
        if i is None:
            fail("a drilling cycle outside every hole: line %d (%s)" % (number, line))
        if cycle_z < HOLES[i][3] - EPS:
            fail("a drilling cycle below the bottom of its hole: line %d (%s)" % (number, line))
        deepest[i] = min(deepest.get(i, 0.0), cycle_z)
        cycled.add(i)

    for number, line in enumerate(open(program, encoding="utf-8", errors="replace"), 1):
        line = re.sub(r"\(.*?\)", "", line).strip()
        words = dict((w[0], float(w[1:])) for w in re.findall(r"[A-Z][-+]?[0-9.]+", line))
        if "T" in words:
            tool = int(words["T"])
        if words.get("M") == 6:
            lost_xy = True  # the tool change may have moved the tool
        codes = [int(g) for g in re.findall(r"G0*([0-9]+)", line)]
        if 52 in codes:
            local = (words.get("X", 0.0), words.get("Y", 0.0))
            continue
        starts_cycle = False
        for g in codes:
            if g in (0, 1, 2, 3, 81, 82, 83, 84):
                starts_cycle = starts_cycle or (g in (81, 82, 83, 84) and motion not in (81, 82, 83, 84))
                motion = g
            elif g == 80:
                motion = 0
            elif g in (90, 91):
                incremental = g == 91
            elif g in (15, 16):
                polar = g == 16
        if not any(a in words for a in "XYZ"):
            continue
        if lost_xy and (motion in (81, 82, 83, 84) or "X" in words or "Y" in words):
            # The first position after a tool change is written whole.
            if "X" not in words or "Y" not in words:
                fail("a position after a tool change without X and Y: line %d (%s)" % (number, line))
            lost_xy = False
        if motion in (81, 82, 83, 84):
            # The cycle keeps the tool's height; its Z is the drilling depth.
            if starts_cycle:
                initial_z = pos["Z"]
            if incremental:
                cycle_r = initial_z + words["R"] if "R" in words else cycle_r
                cycle_z = cycle_r + words["Z"] if "Z" in words else cycle_z
            else:
                cycle_r = words.get("R", cycle_r)
                cycle_z = words.get("Z", cycle_z)
            for repeat in range(int(words.get("K", 1))):
                if polar:
                    for k, a in ((0, "X"), (1, "Y")):
                        if a in words:
                            polar_at[k] = polar_at[k] + words[a] if incremental else words[a]
                    pos["X"] = local[0] + polar_at[0] * math.cos(math.radians(polar_at[1]))
                    pos["Y"] = local[1] + polar_at[0] * math.sin(math.radians(polar_at[1]))
                else:
                    for a, origin in (("X", local[0]), ("Y", local[1])):
                        if a in words:
                            pos[a] = pos[a] + words[a] if incremental else origin + words[a]
                check_cycle(number, line)
            continue
        start = dict(pos)
        for a in "XYZ":
            if a in words:
                pos[a] = words[a]
        end = dict(pos)
        where = "line %d (%s)" % (number, line)
        low = min(start["Z"], end["Z"])
        moved_xy = math.hypot(end["X"] - start["X"], end["Y"] - start["Y"]) > EPS
        if low >= -EPS:
            continue  # at or above the top face
        if tool < 1 or tool > len(radii):
            fail("a move below the top face without a known tool: " + where)
        r = radii[tool - 1]

        def hole_of(px, py, reach):
            for i, (hx, hy, hr, hz) in enumerate(HOLES):
                if tool == thread_tool and i in THREADS:
                    hr = THREADS[i][0]
                if math.hypot(px - hx, py - hy) + reach <= hr + EPS:
                    return i
            return None

        if motion == 0:
            if moved_xy:
                fail("a rapid move across the part below its top face: " + where)
            i = hole_of(end["X"], end["Y"], r)
            if i is None or end["Z"] < deepest.get(i, 0.0) - EPS:
                fail("a rapid move into material: " + where)
            continue
        reach = r
        cx, cy = end["X"], end["Y"]
        if motion in (2, 3) and "R" in words:
            # The arc lies within its centre's distance plus its radius.
            R = abs(words["R"])
            mx, my = (start["X"] + end["X"]) / 2, (start["Y"] + end["Y"]) / 2
            half = math.hypot(end["X"] - start["X"], end["Y"] - start["Y"]) / 2
            h = math.sqrt(max(R * R - half * half, 0.0))
            cands = [(mx, my)] if half < EPS else [
                (mx + s * h * (start["Y"] - end["Y"]) / (2 * half), my + s * h * (end["X"] - start["X"]) / (2 * half))
                for s in (1, -1)]
            ok = [c for c in cands if hole_of(c[0], c[1], R + r) is not None]
            if not ok:
                fail("an arc outside every hole: " + where)
            cx, cy = ok[0]
            reach = R + r
        i = hole_of(start["X"], start["Y"], r) if motion == 1 else hole_of(cx, cy, reach)
        j = hole_of(end["X"], end["Y"], r)
        if i is None or j is None or i != j:
            fail("a cutting move outside its hole: " + where)
        if low < HOLES[i][3] - EPS:
            fail("a cutting move below the bottom of its hole: " + where)
        deepest[i] = min(deepest.get(i, 0.0), low)
        if tool == thread_tool and i in THREADS and motion == 1:
            hx, hy = HOLES[i][0], HOLES[i][1]
            if abs(math.hypot(end["X"] - hx, end["Y"] - hy) + r - THREADS[i][0]) <= EPS:
                span = threaded.setdefault(i, [end["Z"], end["Z"]])
                span[0], span[1] = min(span[0], end["Z"]), max(span[1], end["Z"])
    if thread_tool is not None:
        for i, (major, bottom, top) in THREADS.items():
            span = threaded.get(i)
            if not span or span[0] > bottom + EPS or span[1] < top - EPS:
                fail("the thread at %s is not milled over its length: %s" % (HOLES[i][:2], span))
    missing = [i for i in range(len(HOLES)) if deepest.get(i, 0.0) > HOLES[i][3] + EPS]
    if missing:
        fail("holes not cut to their bottom: %s" % [HOLES[i][:2] for i in missing])
    if want_cycles and len(cycled) != len(HOLES):
        fail("holes without a drilling cycle: %s" % [HOLES[i][:2] for i in range(len(HOLES)) if i not in cycled])


if __name__ == "__main__":
    main()
