# Plays a list of moves on FreeCAD's height-field simulator (PathSimulator)
# and prints the time and the peak memory, for the side-by-side figures of
# bench_simulation_stock.
#   freecadcmd freecad_pathsim.py <moves.txt>
# moves.txt: a first line "stock x0 y0 z0 x1 y1 z1 cell radius corner length",
# then one move per line: "G0 x y z", "G1 x y z", or an arc "G2 x y z i j" or
# "G3 x y z i j" (the centre from the arc's start).
import resource
import sys
import time

import FreeCAD
import Part
import Path
import PathSimulator


def main(path):
    with open(path) as f:
        head = f.readline().split()
        x0, y0, z0, x1, y1, z1, cell, radius, corner, length = (float(v) for v in head[1:11])
        moves = [line.split() for line in f if line.strip()]
    commands = []
    for m in moves:
        words = {"X": float(m[1]), "Y": float(m[2]), "Z": float(m[3])}
        if len(m) >= 6:
            words["I"] = float(m[4])
            words["J"] = float(m[5])
            words["K"] = 0.0
        commands.append(Path.Command(m[0], words))
    stock = Part.makeBox(x1 - x0, y1 - y0, z1 - z0, FreeCAD.Vector(x0, y0, z0))
    if corner >= radius - 1e-9:
        tool = Part.makeCylinder(radius, length - radius, FreeCAD.Vector(0, 0, radius)).fuse(
            Part.makeSphere(radius, FreeCAD.Vector(0, 0, radius)))
    else:
        tool = Part.makeCylinder(radius, length)
    start = time.perf_counter()
    sim = PathSimulator.PathSim()
    sim.BeginSimulation(stock, cell)
    sim.SetToolShape(tool, cell / 2)
    pos = FreeCAD.Placement(FreeCAD.Vector(x0, y0, z1 + 50), FreeCAD.Rotation())
    for c in commands:
        pos = sim.ApplyCommand(pos, c)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("PATHSIM %.6f %d %d" % (seconds, peak, len(commands)), flush=True)


main(sys.argv[-1])
