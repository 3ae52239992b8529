# Writes a list of moves through FreeCAD's LinuxCNC postprocessor and prints
# the time, the lines written and the peak memory, for the side-by-side
# figures of bench_frames.
#   freecadcmd freecad_post.py <moves.txt> <out.ngc>
# moves.txt: one move per line, a G word and its values: "G0 X1 Y2 Z3",
# "G1 X1 Y2 Z3 F500", "G2 X1 Y2 Z3 I4 J5" (or R).
import resource
import sys
import time

import Path
from PathScripts.post import linuxcnc_post


class PathObject:
    # What the postprocessor reads of an operation.
    def __init__(self, commands):
        self.Name = "Array"
        self.Label = "Array"
        self.Path = Path.Path(commands)


def read_moves(path):
    commands = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            params = {w[0]: float(w[1:]) for w in words[1:]}
            commands.append(Path.Command(words[0], params))
    return commands


def main(moves, out):
    commands = read_moves(moves)
    start = time.perf_counter()
    obj = PathObject(commands)
    text = linuxcnc_post.export([obj], out, "--no-show-editor")
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    lines = text.count("\n") if text else 0
    print("FREECAD_POST %.6f %d %d %d" % (seconds, lines, peak, len(commands)), flush=True)


main(sys.argv[-2], sys.argv[-1])
