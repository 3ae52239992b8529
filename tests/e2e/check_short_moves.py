#!/usr/bin/env python3
"""Reads LinuxCNC's canonical calls (rs274 -g output) of a program and
checks the straight moves of one operation, from its name comment to the
next operation's: none is shorter than the resolution the program writes
(nothing to move), and fewer than the given share are shorter than the
given length (a path of crowded points or of a way along an edge cut into
many pieces).

    check_short_moves.py <rs274 output> <operation comment> <resolution> <length> <share>
"""
import math
import re
import sys


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    path, name = sys.argv[1], sys.argv[2]
    resolution, length, share = (float(v) for v in sys.argv[3:6])
    move = re.compile(r"STRAIGHT_(FEED|TRAVERSE)\(([-\d.]+), ([-\d.]+), ([-\d.]+)")
    comment = re.compile(r'COMMENT\("(.*)"\)')
    inside, at, moves, short, tiny = False, None, 0, 0, []
    with open(path, encoding="utf-8", errors="replace") as canon:
        for line in canon:
            c = comment.search(line)
            if c and not c.group(1).startswith("interpreter"):
                inside = c.group(1) == name
                continue
            m = move.search(line)
            if not m:
                continue
            to = tuple(float(v) for v in m.groups()[1:4])
            if inside and at is not None:
                d = math.dist(at, to)
                moves += 1
                if d < resolution - 1e-9:
                    tiny.append((line.split()[0], d))
                if d < length:
                    short += 1
            at = to
    if moves == 0:
        print(f"no moves of the operation {name}")
        return 1
    if tiny:
        print(f"{len(tiny)} moves shorter than {resolution}, the first at line {tiny[0][0]} ({tiny[0][1]:.4f})")
        return 1
    if short >= share * moves:
        print(f"{short} of {moves} moves shorter than {length}")
        return 1
    print(f"{name}: {moves} moves, {short} shorter than {length}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
