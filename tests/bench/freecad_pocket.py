# FreeCAD's Path Pocket (Pocket Shape) over a STEP part, timed: the figure of
# comparison for bench_zlevel and bench_plan. freecadcmd takes no script
# arguments, so the bench passes them in the environment:
#   ZAVEK_FC_STEP      the part (STEP)
#   ZAVEK_FC_TOOL      tool diameter (mm)
#   ZAVEK_FC_STEPDOWN  level step (mm): set as a value, the setup sheet's expression cleared
#   ZAVEK_FC_STEPOVER  step-over (percent of the diameter)
#   ZAVEK_FC_PATTERN   fill pattern (default Offset: the passes follow the region's outline)
#   ZAVEK_FC_FACES     face numbers (1-based, as the part's faces are mapped); groups
#                      separated by ";" make one operation each, and one a height within a group
#   ZAVEK_FC_AXES      optional: the NC system's X and Z axes in the world (six numbers);
#                      the part is turned so that they become FreeCAD's X and Z
# Prints "FREECAD_POCKET seconds=<s> ops=<n> faces=<n> moves=<n> levels=<n> peak_mb=<MB>"; the time is
# the computation of the operations alone (job and tool set up before it), levels the distinct heights
# of the cutting moves in the plane.
import os
import resource
import time

import FreeCAD
import Part
from PathScripts import PathJob, PathPocketShape

shape = Part.Shape()
shape.read(os.environ["ZAVEK_FC_STEP"])
axes = [float(v) for v in os.environ.get("ZAVEK_FC_AXES", "").split()]
if len(axes) == 6:
    x = FreeCAD.Vector(*axes[0:3]).normalize()
    z = FreeCAD.Vector(*axes[3:6]).normalize()
    y = z.cross(x)
    m = FreeCAD.Matrix(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1)
    shape.transformShape(m)
doc = FreeCAD.newDocument("bench")
part = doc.addObject("Part::Feature", "Part")
part.Shape = shape
doc.recompute()
job = PathJob.Create("Job", [part], None)
tc = job.Tools.Group[0]
tc.Tool.Diameter = float(os.environ.get("ZAVEK_FC_TOOL", "10"))
model = job.Model.Group[0]
# Pocket Shape clears all the faces of one operation down to the highest of
# them: the faces of a group at different heights make one operation a height.
groups = []
for g in os.environ["ZAVEK_FC_FACES"].split(";"):
    heights = {}
    for f in g.split():
        heights.setdefault(round(shape.Faces[int(f) - 1].BoundBox.ZMax, 2), []).append(f)
    groups += [heights[z] for z in sorted(heights, reverse=True)]
ops = []
for n, group in enumerate(groups):
    op = PathPocketShape.Create("Pocket%d" % n)
    op.Base = [(model, ["Face%s" % f for f in group])]
    op.setExpression("StepDown", None)
    op.StepDown = float(os.environ.get("ZAVEK_FC_STEPDOWN", "1000"))
    op.StepOver = int(float(os.environ.get("ZAVEK_FC_STEPOVER", "50")))
    op.OffsetPattern = os.environ.get("ZAVEK_FC_PATTERN", "Offset")
    op.ToolController = tc
    ops.append(op)
t0 = time.time()
doc.recompute()
t1 = time.time()

moves = 0
heights = set()
for op in ops:
    at = [0.0, 0.0, 0.0]
    for c in op.Path.Commands:
        p = c.Parameters
        to = [p.get("X", at[0]), p.get("Y", at[1]), p.get("Z", at[2])]
        if c.Name in ("G1", "G01", "G2", "G02", "G3", "G03"):
            moves += 1
            if abs(to[2] - at[2]) < 1e-6 and (abs(to[0] - at[0]) > 1e-6 or abs(to[1] - at[1]) > 1e-6):
                heights.add(round(to[2], 2))
        at = to
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print("FREECAD_POCKET seconds=%.4f ops=%d faces=%d moves=%d levels=%d peak_mb=%.1f"
      % (t1 - t0, len(ops), sum(len(g) for g in groups), moves, len(heights), peak))
