# FreeCAD's Path Pocket (Pocket Shape) over a STEP part, timed: the figure of
# comparison for bench_zlevel. freecadcmd takes no script arguments, so the
# bench passes them in the environment:
#   ZAVEK_FC_STEP      the part (STEP)
#   ZAVEK_FC_TOOL      tool diameter (mm)
#   ZAVEK_FC_STEPDOWN  level step (mm)
#   ZAVEK_FC_STEPOVER  step-over (percent of the diameter)
#   ZAVEK_FC_FACES     face numbers (1-based, as the part's faces are mapped)
# Prints "FREECAD_POCKET seconds=<s> faces=<n> moves=<n>"; the time is the
# computation of the operation alone (job and tool set up before it).
import os
import time

import FreeCAD
import Part
from PathScripts import PathJob, PathPocketShape

shape = Part.Shape()
shape.read(os.environ["ZAVEK_FC_STEP"])
doc = FreeCAD.newDocument("bench")
part = doc.addObject("Part::Feature", "Part")
part.Shape = shape
doc.recompute()
job = PathJob.Create("Job", [part], None)
tc = job.Tools.Group[0]
tc.Tool.Diameter = float(os.environ.get("ZAVEK_FC_TOOL", "10"))
model = job.Model.Group[0]
faces = ["Face%s" % f for f in os.environ["ZAVEK_FC_FACES"].split()]
op = PathPocketShape.Create("Pocket")
op.Base = [(model, faces)]
op.StepDown = float(os.environ.get("ZAVEK_FC_STEPDOWN", "1000"))
op.StepOver = int(float(os.environ.get("ZAVEK_FC_STEPOVER", "50")))
op.ToolController = tc
t0 = time.time()
doc.recompute()
t1 = time.time()
moves = sum(1 for c in op.Path.Commands if c.Name in ("G1", "G01", "G2", "G02", "G3", "G03"))
print("FREECAD_POCKET seconds=%.4f faces=%d moves=%d" % (t1 - t0, len(faces), moves))
