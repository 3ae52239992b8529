// Construction, Booleans, cuts and analysis of solids over Open CASCADE.
#include "platform/kernel/MbSolidOps.h"

#include "platform/kernel/MbOcctPrivate.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass_FClassifier.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepClass_FaceExplorer.hxx>
#include <Bnd_Box.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepFill_Filling.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <BRepOffsetAPI_MakeOffsetShape.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAbs_JoinType.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <system_error>
#include <mutex>
#include <condition_variable>
#include <thread>

// Shared helpers ---------------------------------------------------------------

bool PointInsideFace(const TopoDS_Face& face, double& u, double& v) {
  bool found = false;
  MbGuard([&] {
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    double tol = BRep_Tool::Tolerance(face);
    // The middle first, then a growing grid.
    for (int n = 1; n <= 64 && !found; n *= 2) {
      for (int i = 0; i < n && !found; ++i) {
        for (int j = 0; j < n && !found; ++j) {
          double uu = u0 + (u1 - u0) * (i + 0.5) / n;
          double vv = v0 + (v1 - v0) * (j + 0.5) / n;
          BRepClass_FaceClassifier fc(face, gp_Pnt2d(uu, vv), tol);
          if (fc.State() == TopAbs_IN) {
            u = uu;
            v = vv;
            found = true;
          }
        }
      }
    }
  });
  return found;
}

bool FaceNormalAt(const TopoDS_Face& face, double u, double v, gp_Pnt& p, gp_Dir& n) {
  bool ok = false;
  MbGuard([&] {
    Handle(Geom_Surface) s = BRep_Tool::Surface(face);
    GeomLProp_SLProps props(s, u, v, 1, 1e-9);
    if (!props.IsNormalDefined()) return;
    p = props.Value();
    n = props.Normal();
    if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
    ok = true;
  });
  return ok;
}

TopoDS_Wire ContourToWire(const MbPlacement3D& place, const MbContour& contour, bool* ok) {
  TopoDS_Wire wire;
  *ok = false;
  MbGuard([&] {
    size_t n = contour.GetSegmentsCount();
    if (n == 0) return;
    auto world = [&](const MbCartPoint& p) { return ToPnt(place.PointToWorld(MbCartPoint3D(p.x, p.y, 0))); };
    // Vertices shared by neighbours: ends within the snap tolerance meet.
    std::vector<TopoDS_Vertex> starts(n);
    TopoDS_Vertex first = BRepBuilderAPI_MakeVertex(world(contour.GetSegment(0)->GetStart()));
    starts[0] = first;
    for (size_t i = 1; i < n; ++i) {
      const MbCartPoint& prevEnd = contour.GetSegment(i - 1)->GetEnd();
      const MbCartPoint& start = contour.GetSegment(i)->GetStart();
      if (!prevEnd.IsSame(start, MbPrecision::Snap)) return;  // a gap: not a chain
      starts[i] = BRepBuilderAPI_MakeVertex(world(start));
    }
    const MbCartPoint& lastEnd = contour.GetSegment(n - 1)->GetEnd();
    bool closed = lastEnd.IsSame(contour.GetSegment(0)->GetStart(), MbPrecision::Snap);
    TopoDS_Vertex last = closed ? first : TopoDS_Vertex(BRepBuilderAPI_MakeVertex(world(lastEnd)));
    BRepBuilderAPI_MakeWire mw;
    gp_Dir z(place.GetAxisZ().x, place.GetAxisZ().y, place.GetAxisZ().z);
    for (size_t i = 0; i < n; ++i) {
      const MbCurve* c = contour.GetSegment(i);
      const TopoDS_Vertex& v1 = starts[i];
      const TopoDS_Vertex& v2 = (i + 1 < n) ? starts[i + 1] : last;
      TopoDS_Edge e;
      if (c->IsStraight()) {
        BRepBuilderAPI_MakeEdge me(v1, v2);
        if (!me.IsDone()) return;
        e = me.Edge();
      } else {
        const MbArc* a = static_cast<const MbArc*>(c);
        gp_Pnt centre = world(a->GetCentre());
        gp_Dir axis = a->Sweep() > 0 ? z : z.Reversed();
        gp_Circ circ(gp_Ax2(centre, axis), a->GetRadius());
        if (v1.IsSame(v2)) {
          // A full circle through the vertex.
          gp_Vec xdir(centre, BRep_Tool::Pnt(v1));
          if (xdir.Magnitude() < 1e-12) return;
          circ = gp_Circ(gp_Ax2(centre, axis, gp_Dir(xdir)), a->GetRadius());
          BRepBuilderAPI_MakeEdge me(circ, v1, v2);
          if (!me.IsDone()) return;
          e = me.Edge();
        } else {
          BRepBuilderAPI_MakeEdge me(circ, v1, v2);
          if (!me.IsDone()) return;
          e = me.Edge();
        }
      }
      mw.Add(e);
      if (!mw.IsDone()) return;
    }
    wire = mw.Wire();
    *ok = !wire.IsNull();
  });
  return wire;
}

namespace {

bool SolidHasVolume(const TopoDS_Shape& s) {
  TopExp_Explorer e(s, TopAbs_SOLID);
  return e.More();
}

size_t CountFaces(const TopoDS_Shape& s) {
  TopTools_IndexedMapOfShape m;
  TopExp::MapShapes(s, TopAbs_FACE, m);
  return static_cast<size_t>(m.Extent());
}

bool ShapeIsEmpty(const TopoDS_Shape& s) { return s.IsNull() || CountFaces(s) == 0; }

// Whether the builder left every face of the argument as it was.
bool ArgumentUntouched(BRepAlgoAPI_BooleanOperation& op, const TopoDS_Shape& arg, const TopoDS_Shape& result) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(arg, TopAbs_FACE, faces);
  for (int i = 1; i <= faces.Extent(); ++i) {
    if (op.IsDeleted(faces(i))) return false;
    if (!op.Modified(faces(i)).IsEmpty()) return false;
  }
  return CountFaces(result) == static_cast<size_t>(faces.Extent());
}

// Whether a face of a tool (not shared with the argument) made it into the
// result: then material was removed for sure, without measuring volumes.
bool ToolLeftFaces(BRepAlgoAPI_BooleanOperation& op, const TopoDS_Shape& arg, const TopTools_ListOfShape& tools,
                   const TopoDS_Shape& result) {
  TopTools_IndexedMapOfShape resultFaces, argImages;
  TopExp::MapShapes(result, TopAbs_FACE, resultFaces);
  TopTools_IndexedMapOfShape argFaces;
  TopExp::MapShapes(arg, TopAbs_FACE, argFaces);
  for (int i = 1; i <= argFaces.Extent(); ++i) {
    argImages.Add(argFaces(i));
    for (TopTools_ListIteratorOfListOfShape it(op.Modified(argFaces(i))); it.More(); it.Next()) argImages.Add(it.Value());
  }
  for (TopTools_ListIteratorOfListOfShape t(tools); t.More(); t.Next()) {
    TopTools_IndexedMapOfShape toolFaces;
    TopExp::MapShapes(t.Value(), TopAbs_FACE, toolFaces);
    for (int i = 1; i <= toolFaces.Extent(); ++i) {
      const TopTools_ListOfShape& mod = op.Modified(toolFaces(i));
      if (mod.IsEmpty()) {
        if (resultFaces.Contains(toolFaces(i)) && !argImages.Contains(toolFaces(i))) return true;
        continue;
      }
      for (TopTools_ListIteratorOfListOfShape it(mod); it.More(); it.Next())
        if (resultFaces.Contains(it.Value()) && !argImages.Contains(it.Value())) return true;
    }
  }
  return false;
}

// How many edges of a shape bound three faces or more: none in a solid's
// shell, nor in solids that touch along edges only.
int CrowdedEdges(const TopoDS_Shape& s) {
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  TopExp::MapShapesAndAncestors(s, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  int crowded = 0;
  for (int i = 1; i <= edgeFaces.Extent(); ++i)
    if (edgeFaces(i).Extent() > 2) ++crowded;
  return crowded;
}

// Whether a difference's result of a solid contradicts its inputs, as the
// kernel's mode that leaves its inputs untouched gives on some (a stock and
// a part sharing side faces, a piece of that stock less the room under the
// part's overhangs): nothing left of an argument whose box the tools' boxes
// do not cover, or the argument given back whole with the tools' faces
// inside it (edges of three faces or more where neither the argument nor a
// tool has one, and the argument's volume as it was).
bool CutContradicted(const TopoDS_Shape& arg, const TopTools_ListOfShape& tools, const TopoDS_Shape& result) {
  if (ShapeIsEmpty(result)) {
    Bnd_Box argBox, toolBox;
    BRepBndLib::Add(arg, argBox);
    for (TopTools_ListIteratorOfListOfShape t(tools); t.More(); t.Next()) BRepBndLib::Add(t.Value(), toolBox);
    if (argBox.IsVoid() || toolBox.IsVoid()) return false;
    double a[6], t[6];
    argBox.Get(a[0], a[1], a[2], a[3], a[4], a[5]);
    toolBox.Get(t[0], t[1], t[2], t[3], t[4], t[5]);
    constexpr double kSlack = 1e-3;  // past the boxes' own enlargement by the shapes' tolerances
    return a[0] < t[0] - kSlack || a[1] < t[1] - kSlack || a[2] < t[2] - kSlack || a[3] > t[3] + kSlack ||
           a[4] > t[4] + kSlack || a[5] > t[5] + kSlack;
  }
  if (CrowdedEdges(result) == 0 || CrowdedEdges(arg) > 0) return false;
  for (TopTools_ListIteratorOfListOfShape t(tools); t.More(); t.Next())
    if (CrowdedEdges(t.Value()) > 0) return false;
  GProp_GProps ga, gr;
  BRepGProp::VolumeProperties(arg, ga);
  BRepGProp::VolumeProperties(result, gr);
  const double va = std::fabs(ga.Mass());
  return std::fabs(va - std::fabs(gr.Mass())) <= 1e-9 * std::max(1.0, va);
}

// Builds the Boolean that make gives anew for each run, of a and the tools:
// exact first; faces of two solids that meet within their tolerances (a
// part read from a file and sheets offset from its own faces) can stop the
// exact run, which is then tried again with small fuzzy values. False when
// no run succeeds or the work's time is up; fuzzy: the value of the run
// that succeeded (0: exact).
template <class Op, class Make>
bool BuildWithFuzzyRetries(std::unique_ptr<Op>& b, Make make, const TopoDS_Shape& a, const TopTools_ListOfShape& tools,
                           double* fuzzyUsed = nullptr) {
  for (double fuzzy : {0.0, 1e-5, 1e-4}) {
    b.reset(make());
    TopTools_ListOfShape args;
    args.Append(a);
    b->SetArguments(args);
    b->SetTools(tools);
    b->SetRunParallel(RunsParallel(a, tools));
    b->SetNonDestructive(Standard_True);
    if (fuzzy > 0) b->SetFuzzyValue(fuzzy);
    if (MbWorkTimedOut()) return false;
    MbWorkBreak stop;
    b->Build(stop.Range());
    if (b->IsDone() && !b->HasErrors()) {
      if (fuzzyUsed) *fuzzyUsed = fuzzy;
      return true;
    }
  }
  return false;
}

MbResultType RunBoolean(const TopoDS_Shape& given, const TopTools_ListOfShape& givenTools, MbBooleanOp op,
                        TopoDS_Shape& out) {
  out.Nullify();
  MbResultType code = rt_BooleanError;
  bool guarded = MbGuard([&] {
    const TopoDS_Shape a = FlatSweepsOnPlanes(given);
    TopTools_ListOfShape tools;
    for (TopTools_ListIteratorOfListOfShape t(givenTools); t.More(); t.Next()) tools.Append(FlatSweepsOnPlanes(t.Value()));
    std::unique_ptr<BRepAlgoAPI_BooleanOperation> b;
    const bool built = BuildWithFuzzyRetries(
        b,
        [op]() -> BRepAlgoAPI_BooleanOperation* {
          switch (op) {
            case bo_Union: return new BRepAlgoAPI_Fuse();
            case bo_Difference: return new BRepAlgoAPI_Cut();
            case bo_Intersect: break;
          }
          return new BRepAlgoAPI_Common();
        },
        a, tools);
    if (!built) return;
    TopoDS_Shape r = Simplified(b->Shape());
    bool aSolid = SolidHasVolume(a);
    const TopoDS_Shape* arg = &a;
    const TopTools_ListOfShape* cutBy = &tools;
    TopoDS_Shape argCopy;
    TopTools_ListOfShape toolCopies;
    if (op == bo_Difference && aSolid && CutContradicted(a, tools, r)) {
      // The same difference made in the kernel's other mode, which may
      // change its inputs: on private copies of them.
      // Where that one is no better, the first result stands.
      argCopy = BRepBuilderAPI_Copy(a).Shape();
      for (TopTools_ListIteratorOfListOfShape t(tools); t.More(); t.Next())
        toolCopies.Append(BRepBuilderAPI_Copy(t.Value()).Shape());
      TopTools_ListOfShape args;
      args.Append(argCopy);
      std::unique_ptr<BRepAlgoAPI_BooleanOperation> again(new BRepAlgoAPI_Cut());
      again->SetArguments(args);
      again->SetTools(toolCopies);
      again->SetRunParallel(RunsParallel(argCopy, toolCopies));
      again->SetNonDestructive(Standard_False);
      if (MbWorkTimedOut()) return;
      MbWorkBreak stop;
      again->Build(stop.Range());
      if (again->IsDone() && !again->HasErrors()) {
        TopoDS_Shape made = Simplified(again->Shape());
        if (!CutContradicted(argCopy, toolCopies, made)) {
          b = std::move(again);
          r = made;
          arg = &argCopy;
          cutBy = &toolCopies;
        }
      }
    }
    if (op == bo_Difference) {
      if (ShapeIsEmpty(r) || (aSolid && !SolidHasVolume(r))) {
        code = rt_Absorbed;
        return;
      }
      if (ArgumentUntouched(*b, *arg, r)) {
        code = rt_NoIntersect;
        return;
      }
      if (aSolid && !ToolLeftFaces(*b, *arg, *cutBy, r)) {
        // Touched but nothing removed (a tool that only touches the solid).
        GProp_GProps ga, gr;
        BRepGProp::VolumeProperties(*arg, ga);
        BRepGProp::VolumeProperties(r, gr);
        double va = std::fabs(ga.Mass());
        if (std::fabs(va - std::fabs(gr.Mass())) <= 1e-9 * std::max(1.0, va)) {
          code = rt_NoIntersect;
          return;
        }
      }
    } else if (op == bo_Intersect) {
      if (ShapeIsEmpty(r) || (aSolid && !SolidHasVolume(r))) {
        code = rt_NoIntersect;
        return;
      }
    } else if (ShapeIsEmpty(r)) {
      code = rt_Empty;
      return;
    }
    out = r;
    code = rt_Success;
  });
  if (!guarded) {
    out.Nullify();
    return rt_BooleanError;
  }
  return code;
}

bool BoxesMeet(const MbSolid& a, const MbSolid& b) {
  return MbOcct::ExactBoxOf(a).Intersects(MbOcct::ExactBoxOf(b), 1e-6);
}

}  // namespace

// Construction -------------------------------------------------------------------

MbSolid* MakeBoxSolid(const MbCartPoint3D& p1, const MbCartPoint3D& p2, const MbSNameMaker& names) {
  TopoDS_Shape s;
  MbGuard([&] {
    gp_Pnt a(std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::min(p1.z, p2.z));
    gp_Pnt b(std::max(p1.x, p2.x), std::max(p1.y, p2.y), std::max(p1.z, p2.z));
    if (!(b.X() - a.X() >= 1e-7) || !(b.Y() - a.Y() >= 1e-7) || !(b.Z() - a.Z() >= 1e-7)) return;
    if (!std::isfinite(b.X() - a.X()) || !std::isfinite(b.Y() - a.Y()) || !std::isfinite(b.Z() - a.Z())) return;
    BRepPrimAPI_MakeBox mb(a, b);
    mb.Build();
    if (mb.IsDone()) s = mb.Solid();
  });
  return MbOcct::NewSolid(s, names);
}

namespace {
gp_Ax2 ToAx2(const MbPlacement3D& p) {
  const MbVector3D& z = p.GetAxisZ();
  const MbVector3D& x = p.GetAxisX();
  return gp_Ax2(ToPnt(p.GetOrigin()), gp_Dir(z.x, z.y, z.z), gp_Dir(x.x, x.y, x.z));
}
}  // namespace

MbSolid* MakeCylinderSolid(const MbPlacement3D& place, double radius, double height, const MbSNameMaker& names) {
  TopoDS_Shape s;
  if (!(radius >= 1e-7) || !(std::fabs(height) >= 1e-7)) return nullptr;
  MbGuard([&] {
    gp_Ax2 ax = ToAx2(place);
    if (height < 0) {
      ax.SetLocation(ax.Location().Translated(gp_Vec(ax.Direction()) * height));
    }
    BRepPrimAPI_MakeCylinder mc(ax, radius, std::fabs(height));
    mc.Build();
    if (mc.IsDone()) s = mc.Solid();
  });
  return MbOcct::NewSolid(s, names);
}

MbSolid* MakeConeSolid(const MbPlacement3D& place, double r1, double r2, double height, const MbSNameMaker& names) {
  TopoDS_Shape s;
  if (!(height >= 1e-7) || r1 < 0 || r2 < 0 || std::fabs(r1 - r2) < 1e-9) return nullptr;
  MbGuard([&] {
    BRepPrimAPI_MakeCone mc(ToAx2(place), r1, r2, height);
    mc.Build();
    if (mc.IsDone()) s = mc.Solid();
  });
  return MbOcct::NewSolid(s, names);
}

MbSolid* MakeSphereSolid(const MbCartPoint3D& centre, double radius, const MbSNameMaker& names) {
  TopoDS_Shape s;
  if (!(radius >= 1e-7)) return nullptr;
  MbGuard([&] {
    BRepPrimAPI_MakeSphere ms(ToPnt(centre), radius);
    ms.Build();
    if (ms.IsDone()) s = ms.Solid();
  });
  return MbOcct::NewSolid(s, names);
}

MbSolid* MakePlanarSheet(const MbPlacement3D& place, const MbContour& contour, const MbSNameMaker& names) {
  bool ok = false;
  TopoDS_Wire w = ContourToWire(place, contour, &ok);
  if (!ok || !w.Closed()) return nullptr;
  TopoDS_Shape s;
  MbGuard([&] {
    gp_Pln pln(ToAx2(place));
    BRepBuilderAPI_MakeFace mf(pln, w, Standard_True);
    if (!mf.IsDone()) return;
    TopoDS_Face f = mf.Face();
    // The sheet faces the placement's Z whatever the contour's sense.
    gp_Pnt p;
    gp_Dir n;
    double u = 0, v = 0;
    if (PointInsideFace(f, u, v) && FaceNormalAt(f, u, v, p, n) && n.Dot(pln.Axis().Direction()) < 0) f.Reverse();
    s = f;
  });
  return MbOcct::NewSolid(s, names);
}

namespace {
// The one face of a sheet when it is planar; false for more faces or none.
bool OnlyPlanarFace(const TopoDS_Shape& sheet, TopoDS_Face& face) {
  TopExp_Explorer e(sheet, TopAbs_FACE);
  if (!e.More()) return false;
  face = TopoDS::Face(e.Current());
  e.Next();
  return !e.More() && BRepAdaptor_Surface(face, false).GetType() == GeomAbs_Plane;
}
}  // namespace

MbSolid* GrowPlanarSheet(const MbSolid& sheet, double distance, const MbSNameMaker& names) {
  const TopoDS_Shape& shape = MbOcct::Shape(sheet);
  if (shape.IsNull() || !(distance > 0)) return nullptr;
  TopoDS_Shape grown;
  MbGuard([&] {
    TopoDS_Face face;
    if (!OnlyPlanarFace(shape, face)) return;
    const gp_Pln plane = BRepAdaptor_Surface(face, false).Plane();
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    if (outer.IsNull()) return;
    BRepBuilderAPI_MakeFace bare(plane, outer, Standard_True);
    if (!bare.IsDone()) return;
    BRepOffsetAPI_MakeOffset offset(bare.Face(), GeomAbs_Arc);
    offset.Perform(distance);
    if (!offset.IsDone()) return;
    TopoDS_Wire wire;
    int wires = 0;
    for (TopExp_Explorer w(offset.Shape(), TopAbs_WIRE); w.More(); w.Next(), ++wires) wire = TopoDS::Wire(w.Current());
    if (wires != 1 || !BRep_Tool::IsClosed(wire)) return;
    BRepBuilderAPI_MakeFace made(plane, wire, Standard_True);
    if (!made.IsDone()) return;
    TopoDS_Face f = made.Face();
    // the grown face looks the way the face did, and holds the face
    gp_Pnt p, q;
    gp_Dir n, m;
    double u = 0, v = 0, fu = 0, fv = 0;
    if (!PointInsideFace(f, u, v) || !FaceNormalAt(f, u, v, p, n) || !PointInsideFace(face, fu, fv) ||
        !FaceNormalAt(face, fu, fv, q, m))
      return;
    if (n.Dot(m) < 0) f.Reverse();
    GProp_GProps a, b;
    BRepGProp::SurfaceProperties(f, a);
    BRepGProp::SurfaceProperties(face, b);
    if (!(a.Mass() > b.Mass())) return;
    grown = f;
  });
  return grown.IsNull() ? nullptr : MbOcct::NewSolid(grown, names);
}

MbSolid* ColumnOverSheet(const MbSolid& sheet, double height, const MbSNameMaker& names) {
  const TopoDS_Shape& shape = MbOcct::Shape(sheet);
  if (shape.IsNull() || !(height > 0)) return nullptr;
  TopoDS_Shape column;
  MbGuard([&] {
    TopoDS_Face face;
    if (!OnlyPlanarFace(shape, face)) return;
    gp_Pnt p;
    gp_Dir n;
    double u = 0, v = 0;
    if (!PointInsideFace(face, u, v) || !FaceNormalAt(face, u, v, p, n)) return;
    BRepPrimAPI_MakePrism prism(face, gp_Vec(n) * height);
    if (!prism.IsDone()) return;
    const TopoDS_Shape top = prism.LastShape();
    // the prism's faces look out of it: turned, less its top, they look in
    BRep_Builder b;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    int faces = 0;
    for (TopExp_Explorer f(prism.Shape(), TopAbs_FACE); f.More(); f.Next()) {
      if (f.Current().IsSame(top)) continue;
      b.Add(shell, f.Current().Reversed());
      ++faces;
    }
    if (faces < 2) return;
    shell.Closed(Standard_False);
    column = shell;
  });
  return column.IsNull() ? nullptr : MbOcct::NewSolid(column, names);
}

MbResultType ExtrudeContour(const MbPlacement3D& place, const MbContour& contour, double distance, double taper,
                            const MbSNameMaker& names, MbSolid*& result) {
  result = nullptr;
  if (!(std::fabs(distance) >= 1e-7) || !(std::fabs(taper) < 1.5)) return rt_ParameterError;
  bool ok = false;
  TopoDS_Wire w = ContourToWire(place, contour, &ok);
  if (!ok || !w.Closed()) return rt_ParameterError;
  TopoDS_Shape s;
  MbGuard([&] {
    gp_Pln pln(ToAx2(place));
    gp_Vec dir(pln.Axis().Direction());
    dir *= distance;
    if (std::fabs(taper) < 1e-12) {
      BRepBuilderAPI_MakeFace mf(pln, w, Standard_True);
      if (!mf.IsDone()) return;
      BRepPrimAPI_MakePrism mp(mf.Face(), dir);
      if (mp.IsDone()) s = mp.Shape();
      return;
    }
    // Tapered: the section offset by distance * tan(taper) at the far end,
    // then a ruled loft between the two sections.
    BRepBuilderAPI_MakeFace mf(pln, w, Standard_True);
    if (!mf.IsDone()) return;
    BRepOffsetAPI_MakeOffset off(mf.Face(), GeomAbs_Intersection);
    off.Perform(std::fabs(distance) * std::tan(taper));
    if (!off.IsDone()) return;
    TopoDS_Shape top = off.Shape().Moved(TopLoc_Location(gp_Trsf()));
    gp_Trsf t;
    t.SetTranslation(dir);
    top = top.Moved(TopLoc_Location(t));
    TopExp_Explorer ex(top, TopAbs_WIRE);
    if (!ex.More()) return;
    BRepOffsetAPI_ThruSections loft(Standard_True, Standard_True);
    loft.AddWire(w);
    loft.AddWire(TopoDS::Wire(ex.Current()));
    loft.CheckCompatibility(Standard_False);
    loft.Build();
    if (loft.IsDone()) s = loft.Shape();
  });
  if (s.IsNull()) return rt_Error;
  result = MbOcct::NewSolid(Simplified(s), names);
  return result ? rt_Success : rt_Error;
}

MbResultType FilletEdges(const MbSolid& solid, double radius, int which, const MbSNameMaker& names,
                         MbSolid*& result) {
  result = nullptr;
  if (!(radius > 1e-7)) return rt_ParameterError;
  TopoDS_Shape s;
  MbGuard([&] {
    const TopoDS_Shape& in = MbOcct::Shape(solid);
    BRepFilletAPI_MakeFillet mf(in);
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(in, TopAbs_EDGE, edges);
    int added = 0;
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(e)) continue;
      if (which != 0) {
        BRepAdaptor_Curve c(e);
        gp_Pnt a = c.Value(c.FirstParameter()), b = c.Value(c.LastParameter());
        bool vertical = c.GetType() == GeomAbs_Line && std::fabs(a.X() - b.X()) < 1e-9 &&
                        std::fabs(a.Y() - b.Y()) < 1e-9;
        bool flat = std::fabs(a.Z() - b.Z()) < 1e-9 &&
                    std::fabs(c.Value(0.5 * (c.FirstParameter() + c.LastParameter())).Z() - a.Z()) < 1e-9;
        if ((which == 1 && !vertical) || (which == 2 && !flat)) continue;
      }
      mf.Add(radius, e);
      ++added;
    }
    if (added == 0) return;
    mf.Build();
    if (mf.IsDone()) s = mf.Shape();
  });
  if (s.IsNull()) return rt_Error;
  result = MbOcct::NewSolid(Simplified(s), names);
  return rt_Success;
}

TopoDS_Shape Simplified(const TopoDS_Shape& s) {
  if (s.IsNull() || s.ShapeType() != TopAbs_COMPOUND) return s;
  TopoDS_Iterator it(s);
  if (!it.More()) return TopoDS_Shape();
  TopoDS_Shape first = it.Value();
  it.Next();
  if (it.More()) return s;
  return Simplified(first);
}

// Booleans ---------------------------------------------------------------------------

MbResultType BooleanResult(const MbSolid& a, const MbSolid& b, MbBooleanOp op, const MbSNameMaker& names,
                           MbSolid*& result) {
  result = nullptr;
  const TopoDS_Shape& sa = MbOcct::Shape(a);
  const TopoDS_Shape& sb = MbOcct::Shape(b);
  if (sa.IsNull() || sb.IsNull()) return rt_SolidError;
  if (op != bo_Union && !BoxesMeet(a, b)) return rt_NoIntersect;
  TopTools_ListOfShape tools;
  tools.Append(sb);
  TopoDS_Shape out;
  MbResultType code = RunBoolean(sa, tools, op, out);
  if (code == rt_Success) {
    result = MbOcct::NewSolid(out, names);
    if (result) result->SetColor(a.GetColor());
  }
  return code;
}

MbResultType BooleanResult(const MbSolid& a, const std::vector<const MbSolid*>& list, MbBooleanOp op,
                           const MbSNameMaker& names, MbSolid*& result) {
  result = nullptr;
  const TopoDS_Shape& sa = MbOcct::Shape(a);
  if (sa.IsNull()) return rt_SolidError;
  TopTools_ListOfShape tools;
  for (const MbSolid* s : list) {
    if (!s || MbOcct::Shape(*s).IsNull()) return rt_SolidError;
    if (op == bo_Union || BoxesMeet(a, *s)) tools.Append(MbOcct::Shape(*s));
  }
  if (tools.IsEmpty()) {
    if (!list.empty() && op != bo_Union) return rt_NoIntersect;
    result = a.Duplicate();
    return result ? rt_Success : rt_Error;
  }
  TopoDS_Shape out;
  MbResultType code = RunBoolean(sa, tools, op, out);
  if (code == rt_Success) {
    result = MbOcct::NewSolid(out, names);
    if (result) result->SetColor(a.GetColor());
  }
  return code;
}

struct MbBooleanAhead::Run {
  Run(const MbSolid& s, std::vector<const MbSolid*> t, MbBooleanOp o, const MbSNameMaker& n, bool c)
      : a(s), tools(std::move(t)), op(o), names(n), copyFirst(c) {}
  const MbSolid& a;
  std::vector<const MbSolid*> tools;
  MbBooleanOp op;
  MbSNameMaker names;
  bool copyFirst = false;
  std::thread thread;
  bool done = false;
  MbResultType code = rt_Error;
  MbSolid* result = nullptr;
  std::unique_ptr<MbSolid> copy;  // a's copy (copyFirst)
  std::mutex mutex;
  std::condition_variable copiedSignal;
  bool copied = false;  // the thread reads a no more

  void SignalCopied() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      copied = true;
    }
    copiedSignal.notify_all();
  }

  void Compute() {
    try {
      const MbSolid* arg = &a;
      if (copyFirst) {
        // The shape alone is copied: a's kept boxes and testers may be
        // changing on the caller's thread meanwhile.
        TopoDS_Shape shape;
        MbGuard([&] {
          BRepBuilderAPI_Copy c(MbOcct::Shape(a), Standard_True, Standard_False);
          if (c.IsDone()) shape = c.Shape();
        });
        copy.reset(MbOcct::NewSolid(shape, names));
        SignalCopied();
        arg = copy.get();
      }
      code = arg ? BooleanResult(*arg, tools, op, names, result) : rt_Error;
    } catch (const std::exception&) {  // out of memory: a failed Boolean
      delete result;
      result = nullptr;
      code = rt_BooleanError;
    }
    if (!copied) SignalCopied();
    done = true;
  }
};

MbBooleanAhead::MbBooleanAhead(const MbSolid& a, std::vector<const MbSolid*> tools, MbBooleanOp op,
                               const MbSNameMaker& names, bool copyFirst)
    : run_(new Run(a, std::move(tools), op, names, copyFirst)) {
  // The solids' exact boxes (kept by each solid once made) are made here,
  // so that the thread only reads them.
  MbCube box;
  a.AddYourGabaritTo(box);
  for (const MbSolid* t : run_->tools)
    if (t) t->AddYourGabaritTo(box);
  try {
    run_->thread = std::thread([run = run_.get()] { run->Compute(); });
  } catch (const std::system_error&) {
  }
}

MbBooleanAhead::~MbBooleanAhead() {
  if (run_->thread.joinable()) run_->thread.join();
  delete run_->result;
}

void MbBooleanAhead::Wait() {
  if (run_->thread.joinable()) run_->thread.join();
}

void MbBooleanAhead::WaitCopied() {
  if (!run_->thread.joinable()) {
    if (!run_->done) run_->Compute();  // no thread could be started
    return;
  }
  std::unique_lock<std::mutex> lock(run_->mutex);
  run_->copiedSignal.wait(lock, [this] { return run_->copied; });
}

bool PartLikelyOutside(const MbSolid& piece, const MbSolid& part) {
  bool outside = false;
  MbGuard([&] {
    SolidRayTester& tester = MbOcct::RayTester(piece, 0);
    if (!tester.Usable()) return;
    const MbCube& box = MbOcct::ExactBoxOf(piece);
    if (box.IsEmpty()) return;
    Bnd_Box pieceBox;
    pieceBox.Update(box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z);
    const std::vector<Bnd_Box>& faceBoxes = MbOcct::FaceBoxes(part);
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(MbOcct::Shape(part), TopAbs_FACE, faces);
    if (static_cast<size_t>(faces.Extent()) != faceBoxes.size()) return;
    TopTools_IndexedMapOfShape edges;  // of the faces near the piece, each once
    for (int i = 1; i <= faces.Extent(); ++i) {
      if (faceBoxes[static_cast<size_t>(i - 1)].IsOut(pieceBox)) continue;
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      TopExp::MapShapes(face, TopAbs_EDGE, edges);
      double u = 0, v = 0;
      if (!PointInsideFace(face, u, v)) return;
      gp_Pnt p;
      gp_Dir n;
      if (!FaceNormalAt(face, u, v, p, n)) return;
      // inside (1) or undecided (-1): no guess
      if (tester.Inside(p, 1e-5) != 0) return;
    }
    // A face of the part can cross the piece with its one sample outside
    // it; where it does, its edges, or the edges of a face cut through by
    // it, pass inside. Points along every edge of the faces near the piece
    // are tried, at most an eighth of the piece's least side apart.
    const double least = std::min({box.pmax.x - box.pmin.x, box.pmax.y - box.pmin.y, box.pmax.z - box.pmin.z});
    const double spacing = std::max(least / 8, 1e-3);
    constexpr int kMaxEdgeSamples = 512;
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      Bnd_Box edgeBox;
      BRepBndLib::Add(edge, edgeBox);
      if (edgeBox.IsOut(pieceBox)) continue;
      BRepAdaptor_Curve curve(edge);
      const double f = curve.FirstParameter(), l = curve.LastParameter();
      const double length = std::sqrt(edgeBox.SquareExtent());  // the box's diagonal for the edge's length
      const int samples = std::clamp(static_cast<int>(std::ceil(length / spacing)), 4, kMaxEdgeSamples);
      for (int k = 0; k <= samples; ++k) {
        const gp_Pnt p = curve.Value(f + (l - f) * k / samples);
        if (pieceBox.IsOut(p)) continue;
        if (tester.Inside(p, 1e-5) != 0) return;
      }
    }
    outside = true;
  });
  return outside;
}

bool MbBooleanAhead::LeavesFirstWhole() {
  MbSolid* result = nullptr;
  const MbResultType code = Take(result);
  std::unique_ptr<MbSolid> left(result);
  if (code == rt_NoIntersect) return true;
  if (code != rt_Success || !left || !run_->copy || run_->op != bo_Difference) return false;
  const double before = run_->copy->Volume(), after = left->Volume();
  return before > 0 && left->SolidsCount() == 1 && std::fabs(before - after) <= 1e-6 * before;
}

MbResultType MbBooleanAhead::Take(MbSolid*& result) {
  if (run_->thread.joinable()) run_->thread.join();
  if (!run_->done) run_->Compute();
  result = run_->result;
  run_->result = nullptr;
  return run_->code;
}

MbResultType UniteSolids(const std::vector<const MbSolid*>& solids, const MbSNameMaker& names, MbSolid*& result) {
  result = nullptr;
  if (solids.empty()) return rt_Empty;
  for (const MbSolid* s : solids)
    if (!s) return rt_SolidError;
  if (solids.size() == 1) {
    result = solids[0]->Duplicate();
    return result ? rt_Success : rt_Error;
  }
  std::vector<const MbSolid*> rest(solids.begin() + 1, solids.end());
  return BooleanResult(*solids[0], rest, bo_Union, names, result);
}

namespace {

// The pieces of a split solid on the wanted side of a sheet into `keep`:
// a piece's side is read at a face of it that lies on the sheet (one of
// `images`, the sheet's faces as the split left them), against the normal of
// the sheet's face (of `sheetFaces`) there. Returns how many were kept.
int KeepPiecesOnSide(const std::vector<TopoDS_Shape>& pieces, const TopTools_IndexedMapOfShape& sheetFaces,
                     const TopTools_IndexedMapOfShape& images, bool keepPositive, TopoDS_Compound& keep) {
  BRep_Builder bb;
  bb.MakeCompound(keep);
  int kept = 0;
  for (const TopoDS_Shape& piece : pieces) {
    int side = 0;
    for (TopExp_Explorer fe(piece, TopAbs_FACE); fe.More() && side == 0; fe.Next()) {
      const TopoDS_Face& f = TopoDS::Face(fe.Current());
      if (!images.Contains(f)) continue;
      double u = 0, v = 0;
      gp_Pnt p;
      gp_Dir n;
      if (!PointInsideFace(f, u, v) || !FaceNormalAt(f, u, v, p, n)) continue;
      // The sheet's own normal at that point.
      for (int i = 1; i <= sheetFaces.Extent() && side == 0; ++i) {
        const TopoDS_Face& sf = TopoDS::Face(sheetFaces(i));
        GeomAPI_ProjectPointOnSurf proj(p, BRep_Tool::Surface(sf));
        if (!proj.IsDone() || proj.NbPoints() == 0 || proj.LowerDistance() > 1e-5) continue;
        double su, sv;
        proj.LowerDistanceParameters(su, sv);
        gp_Pnt sp2;
        gp_Dir sn;
        if (!FaceNormalAt(sf, su, sv, sp2, sn)) continue;
        // The piece's outward normal points away from it: against the
        // sheet's normal when the piece lies on the sheet's positive side.
        side = n.Dot(sn) < 0 ? 1 : -1;
      }
    }
    if ((side > 0 && keepPositive) || (side < 0 && !keepPositive)) {
      bb.Add(keep, piece);
      ++kept;
    }
  }
  return kept;
}

// The pieces of a split solid on the wanted side of the sheet as one shape
// into `out` (see KeepPiecesOnSide): rt_NoIntersect when the sheet did not
// split the solid, rt_Empty when no piece lies on that side.
MbResultType PiecesOnSide(const std::vector<TopoDS_Shape>& pieces, const TopTools_IndexedMapOfShape& sheetFaces,
                          const TopTools_IndexedMapOfShape& images, bool keepPositive, TopoDS_Shape& out) {
  if (pieces.size() < 2) return rt_NoIntersect;
  TopoDS_Compound keep;
  if (KeepPiecesOnSide(pieces, sheetFaces, images, keepPositive, keep) == 0) return rt_Empty;
  out = Simplified(keep);
  return rt_Success;
}

// Pieces of the split solid on the wanted side of the sheet.
MbResultType KeepSide(const TopoDS_Shape& solid, const TopoDS_Shape& sheet, bool keepPositive, TopoDS_Shape& out) {
  out.Nullify();
  MbResultType code = rt_CuttingError;
  MbGuard([&] {
    BRepAlgoAPI_Splitter sp;
    TopTools_ListOfShape args, tools;
    args.Append(solid);
    tools.Append(sheet);
    sp.SetArguments(args);
    sp.SetTools(tools);
    sp.SetRunParallel(Standard_False);
    sp.SetNonDestructive(Standard_True);
    if (MbWorkTimedOut()) return;
    MbWorkBreak stop;
    sp.Build(stop.Range());
    if (!sp.IsDone() || sp.HasErrors()) return;
    // Images of the sheet's faces (split to the solid).
    TopTools_IndexedMapOfShape sheetFaces, images;
    TopExp::MapShapes(sheet, TopAbs_FACE, sheetFaces);
    for (int i = 1; i <= sheetFaces.Extent(); ++i) {
      const TopTools_ListOfShape& mod = sp.Modified(sheetFaces(i));
      if (mod.IsEmpty()) {
        images.Add(sheetFaces(i));
      } else {
        for (TopTools_ListIteratorOfListOfShape it(mod); it.More(); it.Next()) images.Add(it.Value());
      }
    }
    std::vector<TopoDS_Shape> pieces;
    for (TopExp_Explorer e(sp.Shape(), TopAbs_SOLID); e.More(); e.Next()) pieces.push_back(e.Current());
    code = PiecesOnSide(pieces, sheetFaces, images, keepPositive, out);
  });
  return code;
}

int CountSolids(const TopoDS_Shape& s) {
  int n = 0;
  for (TopExp_Explorer e(s, TopAbs_SOLID); e.More(); e.Next()) ++n;
  return n;
}

}  // namespace

MbResultType TruncateSolid(const MbSolid& solid, const MbSolid& cutter, bool keepPositive, const MbSNameMaker& names,
                           MbSolid*& result) {
  result = nullptr;
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  const TopoDS_Shape& c = MbOcct::Shape(cutter);
  if (s.IsNull() || c.IsNull()) return rt_SolidError;
  if (!BoxesMeet(solid, cutter)) return rt_NoIntersect;
  if (SolidHasVolume(c)) {
    // Outside of a solid cutter is the side of its outward normals.
    return BooleanResult(solid, cutter, keepPositive ? bo_Difference : bo_Intersect, names, result);
  }
  TopoDS_Shape out;
  MbResultType code = KeepSide(s, c, keepPositive, out);
  if (code == rt_Success) {
    result = MbOcct::NewSolid(out, names);
    if (result) result->SetColor(solid.GetColor());
  }
  return code;
}

MbResultType TruncateSheetAndSolid(const MbSolid& sheet, const MbSolid& solid, const MbSNameMaker& names,
                                   MbSolid*& trimmed, MbSolid*& piece, MbResultType& pieceCode) {
  trimmed = piece = nullptr;
  pieceCode = rt_Error;
  const TopoDS_Shape& sh = MbOcct::Shape(sheet);
  const TopoDS_Shape& so = MbOcct::Shape(solid);
  // The piece of the solid from the trimmed sheet by a run of its own.
  auto truncateSolid = [&] {
    if (trimmed) pieceCode = TruncateSolid(solid, *trimmed, true, names, piece);
  };
  if (sh.IsNull() || so.IsNull() || SolidHasVolume(sh) || CountSolids(so) != 1) {
    const MbResultType code = TruncateSolid(sheet, solid, false, names, trimmed);
    truncateSolid();
    return code;
  }
  if (!BoxesMeet(sheet, solid)) return rt_NoIntersect;
  // The sheet less what lies outside the solid, as the Boolean common of the
  // two (a run that could not be exact is tried again with small fuzzy
  // values). The run splits the solid by the whole sheet on the way: the
  // images of the solid are the pieces the trimmed sheet splits it into
  // (its faces are the images of the sheet's faces inside the solid).
  std::unique_ptr<BRepAlgoAPI_Common> b;
  bool exact = false;
  TopoDS_Shape common;
  MbResultType code = rt_BooleanError;
  const bool guarded = MbGuard([&] {
    TopTools_ListOfShape tools;
    tools.Append(so);
    double fuzzy = 0;
    if (!BuildWithFuzzyRetries(b, [] { return new BRepAlgoAPI_Common(); }, sh, tools, &fuzzy)) return;
    exact = fuzzy == 0;
    TopoDS_Shape r = Simplified(b->Shape());
    if (ShapeIsEmpty(r)) {
      code = rt_NoIntersect;
      return;
    }
    common = r;
    code = rt_Success;
  });
  if (!guarded || code != rt_Success) return guarded ? code : rt_BooleanError;
  trimmed = MbOcct::NewSolid(common, names);
  if (!trimmed) return code;
  trimmed->SetColor(sheet.GetColor());
  // A fuzzy run's pieces are not those an exact run of the solid and the
  // trimmed sheet gives; nor are they where the sheet lies on the solid's
  // boundary (faces, edges or vertices of one domain: the run may take the
  // sheet's one of them, where a split by the trimmed sheet takes the
  // solid's). Such a piece is made by its own run.
  if (!exact || !b->Builder()->ShapesSD().IsEmpty()) {
    truncateSolid();
    return code;
  }
  TopoDS_Shape out;
  const bool split = MbGuard([&] {
    std::vector<TopoDS_Shape> pieces;
    const TopoDS_Shape body = TopExp_Explorer(so, TopAbs_SOLID).Current();
    const TopTools_DataMapOfShapeListOfShape& images = b->Builder()->Images();
    if (images.IsBound(body))
      for (TopTools_ListIteratorOfListOfShape it(images.Find(body)); it.More(); it.Next()) pieces.push_back(it.Value());
    TopTools_IndexedMapOfShape sheetFaces;
    TopExp::MapShapes(common, TopAbs_FACE, sheetFaces);
    pieceCode = PiecesOnSide(pieces, sheetFaces, sheetFaces, true, out);
  });
  if (!split) {
    truncateSolid();
    return code;
  }
  if (pieceCode == rt_Success) {
    piece = MbOcct::NewSolid(out, names);
    if (piece) piece->SetColor(solid.GetColor());
  }
  return code;
}

MbResultType CutSolidBySurface(const MbSolid& solid, const MbFace& face, int side, const MbSNameMaker& names,
                               MbSolid*& result) {
  result = nullptr;
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  if (s.IsNull()) return rt_SolidError;
  TopoDS_Shape sheet;
  MbGuard([&] {
    const TopoDS_Face& f = MbOcct::Face(face);
    Handle(Geom_Surface) surf = BRep_Tool::Surface(f);
    if (surf.IsNull()) return;
    const MbCube box = MbOcct::ExactBoxOf(solid);
    if (box.IsEmpty()) return;
    double size = box.GetDiagonal() * 2.0 + 1.0;
    const MbSurface& ms = face.GetSurface();
    double u0 = ms.GetUMin(), u1 = ms.GetUMax(), v0 = ms.GetVMin(), v1 = ms.GetVMax();
    double su0, su1, sv0, sv1;
    surf->Bounds(su0, su1, sv0, sv1);
    switch (ms.Kind()) {
      case MbSurfaceKind::Plane: {
        // Centred on the foot of the box's centre.
        MbCartPoint3D c((box.pmin.x + box.pmax.x) / 2, (box.pmin.y + box.pmax.y) / 2, (box.pmin.z + box.pmax.z) / 2);
        double uc = 0, vc = 0;
        if (!ms.NearPointProjection(c, uc, vc)) return;
        u0 = uc - size;
        u1 = uc + size;
        v0 = vc - size;
        v1 = vc + size;
        break;
      }
      case MbSurfaceKind::Cylinder: {
        u0 = su0;
        u1 = su1;
        MbCartPoint3D c((box.pmin.x + box.pmax.x) / 2, (box.pmin.y + box.pmax.y) / 2, (box.pmin.z + box.pmax.z) / 2);
        double along = Dot3D(c - ms.GetPlacement().GetOrigin(), ms.GetPlacement().GetAxisZ());
        v0 = along - size;
        v1 = along + size;
        break;
      }
      case MbSurfaceKind::Cone: {
        // Full turn; along the axis the face's own range widened (a cone
        // must not pass its apex).
        u0 = su0;
        u1 = su1;
        double dv = (v1 - v0) * 0.5;
        v0 -= dv;
        v1 += dv;
        break;
      }
      case MbSurfaceKind::Sphere:
      case MbSurfaceKind::Torus:
        u0 = su0;
        u1 = su1;
        v0 = sv0;
        v1 = sv1;
        break;
      default: {
        double du = (u1 - u0) * 0.5, dv = (v1 - v0) * 0.5;
        u0 = std::max(su0, u0 - du);
        u1 = std::min(su1, u1 + du);
        v0 = std::max(sv0, v0 - dv);
        v1 = std::min(sv1, v1 + dv);
      }
    }
    BRepBuilderAPI_MakeFace mf(surf, u0, u1, v0, v1, 1e-7);
    if (!mf.IsDone()) return;
    TopoDS_Face big = mf.Face();
    if (f.Orientation() == TopAbs_REVERSED) big.Reverse();
    sheet = big;
  });
  if (sheet.IsNull()) return rt_CuttingError;
  TopoDS_Shape out;
  MbResultType code = KeepSide(s, sheet, side > 0, out);
  if (code == rt_Success) {
    result = MbOcct::NewSolid(out, names);
    if (result) result->SetColor(solid.GetColor());
  }
  return code;
}

MbSolid* MergeSolidsFaces(const std::vector<const MbSolid*>& solids, const MbSNameMaker& names) {
  if (solids.empty()) return nullptr;
  for (const MbSolid* s : solids)
    if (!s || MbOcct::Shape(*s).IsNull()) return nullptr;
  TopoDS_Shape merged;
  MbGuard([&] {
    BRep_Builder bb;
    TopoDS_Compound c;
    bb.MakeCompound(c);
    BRepBuilderAPI_Copy first(MbOcct::Shape(*solids[0]), Standard_True, Standard_False);
    if (!first.IsDone()) return;
    bb.Add(c, first.Shape());
    for (size_t i = 1; i < solids.size(); ++i) {
      TopTools_IndexedMapOfShape faces;
      TopExp::MapShapes(MbOcct::Shape(*solids[i]), TopAbs_FACE, faces);
      for (int k = 1; k <= faces.Extent(); ++k) {
        BRepBuilderAPI_Copy f(faces(k), Standard_True, Standard_False);
        if (f.IsDone()) bb.Add(c, f.Shape());
      }
    }
    merged = solids.size() == 1 ? first.Shape() : TopoDS_Shape(c);
  });
  MbSolid* r = MbOcct::NewSolid(merged, names);
  if (r) r->SetColor(solids[0]->GetColor());
  return r;
}

MbResultType DetachParts(const MbSolid& solid, const MbSNameMaker& names, std::vector<MbSolid*>& parts) {
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  if (s.IsNull()) return rt_SolidError;
  std::vector<TopoDS_Shape> found;
  bool ok = MbGuard([&] {
    for (TopExp_Explorer e(s, TopAbs_SOLID); e.More(); e.Next()) {
      BRepBuilderAPI_Copy c(e.Current(), Standard_True, Standard_False);
      if (c.IsDone()) found.push_back(c.Shape());
    }
    if (found.empty()) {
      // Sheets: the separate shells and free faces.
      for (TopExp_Explorer e(s, TopAbs_SHELL); e.More(); e.Next()) {
        BRepBuilderAPI_Copy c(e.Current(), Standard_True, Standard_False);
        if (c.IsDone()) found.push_back(c.Shape());
      }
      for (TopExp_Explorer e(s, TopAbs_FACE, TopAbs_SHELL); e.More(); e.Next()) {
        BRepBuilderAPI_Copy c(e.Current(), Standard_True, Standard_False);
        if (c.IsDone()) found.push_back(c.Shape());
      }
    }
  });
  if (!ok || found.empty()) return rt_Empty;
  for (const TopoDS_Shape& f : found) {
    MbSolid* p = MbOcct::NewSolid(f, names);
    if (p) {
      p->SetColor(solid.GetColor());
      parts.push_back(p);
    }
  }
  return rt_Success;
}

MbResultType ThickenFaces(const MbSolid& solid, const std::vector<const MbFace*>& faces, double t1, double t2,
                          const MbSNameMaker& names, MbSolid*& result) {
  result = nullptr;
  if (MbOcct::Shape(solid).IsNull() || faces.empty()) return rt_FaceError;
  double offset = std::fabs(t1) > 1e-9 ? t1 : -t2;
  if (!(std::fabs(offset) > 1e-9)) return rt_ParameterError;
  TopoDS_Shape s;
  MbGuard([&] {
    TopoDS_Shape input;
    if (faces.size() == 1) {
      input = MbOcct::Face(*faces[0]);
    } else {
      BRepBuilderAPI_Sewing sew(1e-6);
      for (const MbFace* f : faces)
        if (f) sew.Add(MbOcct::Face(*f));
      sew.Perform();
      input = sew.SewedShape();
    }
    BRepBuilderAPI_Copy copy(input, Standard_True, Standard_False);
    if (!copy.IsDone()) return;
    BRepOffsetAPI_MakeThickSolid thick;
    thick.MakeThickSolidBySimple(copy.Shape(), offset);
    thick.Build();
    if (thick.IsDone()) s = thick.Shape();
  });
  if ((s.IsNull() || CountFaces(s) == 0) && faces.size() == solid.GetFacesCount() && solid.IsClosed()) {
    // All faces of a closed solid: the wall between the solid and its
    // offset (outwards for t1, inwards for t2).
    MbGuard([&] {
      const TopoDS_Shape& in = MbOcct::Shape(solid);
      TopoDS_Shape o = OffsetShapeByJoin(in, offset);
      if (o.IsNull()) return;
      TopoDS_Shape wall;
      MbWorkBreak stop;
      BRepAlgoAPI_Cut cut(offset > 0 ? o : in, offset > 0 ? in : o, stop.Range());
      if (cut.IsDone() && !cut.HasErrors()) wall = cut.Shape();
      if (!wall.IsNull() && SolidHasVolume(wall)) s = wall;
    });
  }
  if (s.IsNull() || CountFaces(s) == 0) return rt_ThinError;
  result = MbOcct::NewSolid(Simplified(s), names);
  return rt_Success;
}

namespace {
TopoDS_Edge CurveToEdge(const MbCurve3D& c, const TopoDS_Vertex& v1, const TopoDS_Vertex& v2) {
  if (c.Kind() == MbCurve3DKind::Line) {
    BRepBuilderAPI_MakeEdge me(v1, v2);
    return me.IsDone() ? me.Edge() : TopoDS_Edge();
  }
  const MbArc3D& a = static_cast<const MbArc3D&>(c);
  MbVector3D n = a.Sweep() >= 0 ? a.Normal() : a.Normal() * -1.0;
  gp_Ax2 ax(ToPnt(a.GetCentre()), gp_Dir(n.x, n.y, n.z), gp_Dir(a.XDir().x, a.XDir().y, a.XDir().z));
  gp_Circ circ(ax, a.GetRadius());
  BRepBuilderAPI_MakeEdge me(circ, v1, v2);
  return me.IsDone() ? me.Edge() : TopoDS_Edge();
}
}  // namespace

MbResultType SheetFromCurves(const std::vector<const MbCurve3D*>& curves, const MbSNameMaker& names,
                             MbSolid*& result) {
  result = nullptr;
  if (curves.empty()) return rt_Empty;
  for (const MbCurve3D* c : curves)
    if (!c) return rt_ParameterError;
  TopoDS_Shape s;
  MbGuard([&] {
    // One chain: ends within the snap tolerance share a vertex.
    size_t n = curves.size();
    std::vector<TopoDS_Vertex> v(n + 1);
    v[0] = BRepBuilderAPI_MakeVertex(ToPnt(curves[0]->GetStart()));
    for (size_t i = 1; i < n; ++i) {
      if (Distance3D(curves[i - 1]->GetEnd(), curves[i]->GetStart()) > MbPrecision::Snap * 10) return;
      v[i] = BRepBuilderAPI_MakeVertex(ToPnt(curves[i]->GetStart()));
    }
    if (Distance3D(curves[n - 1]->GetEnd(), curves[0]->GetStart()) > MbPrecision::Snap * 10) return;
    v[n] = v[0];
    BRepBuilderAPI_MakeWire mw;
    std::vector<TopoDS_Edge> edges;
    for (size_t i = 0; i < n; ++i) {
      TopoDS_Edge e = CurveToEdge(*curves[i], v[i], v[i + 1]);
      if (e.IsNull()) return;
      edges.push_back(e);
      mw.Add(e);
      if (!mw.IsDone()) return;
    }
    BRepBuilderAPI_MakeFace mf(mw.Wire(), Standard_True);
    if (mf.IsDone()) {
      s = mf.Face();
      return;
    }
    BRepFill_Filling fill;
    for (const TopoDS_Edge& e : edges) fill.Add(e, GeomAbs_C0);
    fill.Build();
    if (fill.IsDone()) s = fill.Face();
  });
  if (s.IsNull()) return rt_Empty;
  result = MbOcct::NewSolid(s, names);
  return rt_Success;
}

// Analysis -------------------------------------------------------------------------

bool CurveMeetsFaces(const MbCurve3D& curve, const MbSolid& solid, double tolerance) {
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  if (shape.IsNull()) return false;
  bool answer = false;
  MbGuard([&] {
    // The curve as a wire of chords: an arc in steps whose sag stays below a
    // thousandth of its radius.
    int steps = 1;
    if (curve.Kind() == MbCurve3DKind::Arc) {
      const auto& arc = static_cast<const MbArc3D&>(curve);
      const double r = arc.GetRadius();
      const double sweep = r > 0 ? curve.Length() / r : 0;
      const double maxStep = 2 * std::acos(1 - 1e-3);
      steps = std::max(8, static_cast<int>(std::ceil(sweep / maxStep)));
    }
    BRepBuilderAPI_MakeWire wire;
    MbCartPoint3D a;
    curve.PointOn(0.0, a);
    for (int i = 1; i <= steps; ++i) {
      MbCartPoint3D b;
      curve.PointOn(static_cast<double>(i) / steps, b);
      const gp_Pnt pa(a.x, a.y, a.z), pb(b.x, b.y, b.z);
      if (pa.Distance(pb) > 1e-7) wire.Add(BRepBuilderAPI_MakeEdge(pa, pb).Edge());
      a = b;
    }
    if (!wire.IsDone()) return;
    // The faces alone: the distance to a solid is 0 inside it as well.
    TopoDS_Compound faces;
    BRep_Builder builder;
    builder.MakeCompound(faces);
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) builder.Add(faces, e.Current());
    BRepExtrema_DistShapeShape d(wire.Wire(), faces);
    answer = d.IsDone() && d.Value() <= tolerance;
  });
  return answer;
}

namespace {

// Two shapes with vertices within d of each other: their distance, the
// smallest of all their sub-shapes' distances, is at most d. (Pieces cut by
// sheets made from a part's own faces share the part's corners: found here
// without the exact distance of all their faces.)
bool VerticesMeet(const TopoDS_Shape& a, const TopoDS_Shape& b, double d) {
  const auto points = [](const TopoDS_Shape& s) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(s, TopAbs_VERTEX, map);
    std::vector<gp_Pnt> p;
    p.reserve(map.Extent());
    for (int i = 1; i <= map.Extent(); ++i) p.push_back(BRep_Tool::Pnt(TopoDS::Vertex(map(i))));
    return p;
  };
  const std::vector<gp_Pnt> pa = points(a);
  std::vector<gp_Pnt> pb = points(b);
  std::sort(pb.begin(), pb.end(), [](const gp_Pnt& p, const gp_Pnt& q) { return p.X() < q.X(); });
  for (const gp_Pnt& p : pa) {
    auto it = std::lower_bound(pb.begin(), pb.end(), p.X() - d,
                               [](const gp_Pnt& q, double x) { return q.X() < x; });
    for (; it != pb.end() && it->X() <= p.X() + d; ++it)
      if (p.Distance(*it) <= d) return true;
  }
  return false;
}

// A vertex of `a` inside the solid `b` (on its boundary too where `touch`),
// told by points alone: the solids then share material, or meet, for sure.
// Only vertices in the box of `b` are classified (the others lie outside).
// Inside means farther in than kDeep and ten times the vertex's tolerance,
// so that a vertex lying on a face of the other within a file's tolerance
// never counts as shared material; on the boundary means within the
// vertex's own tolerance, where the kernel's section finds the two meeting
// as well.
bool VertexInside(const TopoDS_Shape& a, const MbSolid& b, bool touch) {
  constexpr double kDeep = 1e-4;
  const MbCube& box = MbOcct::ExactBoxOf(b);
  if (box.IsEmpty()) return false;
  TopTools_IndexedMapOfShape vertices;
  TopExp::MapShapes(a, TopAbs_VERTEX, vertices);
  BRepClass3d_SolidClassifier& classifier = MbOcct::Classifier(b, 0);
  for (int i = 1; i <= vertices.Extent(); ++i) {
    const TopoDS_Vertex& v = TopoDS::Vertex(vertices(i));
    const gp_Pnt p = BRep_Tool::Pnt(v);
    const double tol = BRep_Tool::Tolerance(v);
    if (p.X() < box.pmin.x - tol || p.Y() < box.pmin.y - tol || p.Z() < box.pmin.z - tol ||
        p.X() > box.pmax.x + tol || p.Y() > box.pmax.y + tol || p.Z() > box.pmax.z + tol)
      continue;
    classifier.Perform(p, std::max(kDeep, 10 * tol));
    if (classifier.State() == TopAbs_IN) return true;
    if (touch && classifier.State() == TopAbs_ON) {
      classifier.Perform(p, tol);
      if (classifier.State() == TopAbs_ON || classifier.State() == TopAbs_IN) return true;
    }
  }
  return false;
}

}  // namespace

bool SolidsIntersect(const MbSolid& a, const MbSolid& b, bool touch) {
  const TopoDS_Shape& sa = MbOcct::Shape(a);
  const TopoDS_Shape& sb = MbOcct::Shape(b);
  if (sa.IsNull() || sb.IsNull()) return false;
  bool answer = false;
  MbGuard([&] {
    if (!BoxesMeet(a, b)) return;
    if (touch && VerticesMeet(sa, sb, 1e-6)) {
      answer = true;
      return;
    }
    // A vertex of one inside the other (the solid with fewer faces
    // classifies faster: it is asked first).
    const bool solids = SolidHasVolume(sa) && SolidHasVolume(sb);
    if (solids) {
      const bool aFirst = CountFaces(sa) <= CountFaces(sb);
      const MbSolid& first = aFirst ? a : b;
      const MbSolid& second = aFirst ? b : a;
      if (VertexInside(MbOcct::Shape(second), first, touch) || VertexInside(MbOcct::Shape(first), second, touch)) {
        answer = true;
        return;
      }
    }
    if (touch) {
      // Boundaries that meet leave a vertex in their section (cheaper than
      // the distance between the shapes, which searches every curved face).
      BRepAlgoAPI_Section sec(sa, sb, Standard_False);
      sec.ComputePCurveOn1(Standard_False);
      sec.ComputePCurveOn2(Standard_False);
      sec.Approximation(Standard_False);
      sec.SetNonDestructive(Standard_True);
      MbWorkBreak stop;
      sec.Build(stop.Range());
      const bool sectionDone = sec.IsDone() && !sec.HasErrors();
      if (sectionDone && TopExp_Explorer(sec.Shape(), TopAbs_VERTEX).More()) {
        answer = true;
        return;
      }
      // No boundary meets: the solids lie apart or one inside the other,
      // where its vertices, all of them, lie inside the other (asked above).
      if (sectionDone && solids && TopExp_Explorer(sa, TopAbs_VERTEX).More() &&
          TopExp_Explorer(sb, TopAbs_VERTEX).More())
        return;
    }
    if (MbWorkTimedOut()) return;
    // Non-destructive: a Boolean free to change its arguments widens the
    // tolerances of edges that lie within the other's, and the solids
    // would answer later sections and classifications otherwise.
    BRepAlgoAPI_Common common;
    TopTools_ListOfShape args, tools;
    args.Append(sa);
    tools.Append(sb);
    common.SetArguments(args);
    common.SetTools(tools);
    common.SetNonDestructive(Standard_True);
    MbWorkBreak stop;
    common.Build(stop.Range());
    if (!common.IsDone() || common.HasErrors()) return;
    GProp_GProps g;
    BRepGProp::VolumeProperties(common.Shape(), g);
    if (std::fabs(g.Mass()) > 1e-9) {
      answer = true;
      return;
    }
    if (!SolidHasVolume(sa) || !SolidHasVolume(sb)) {
      // Sheets meet where the common part has faces or edges.
      TopExp_Explorer e(common.Shape(), TopAbs_EDGE);
      answer = e.More();
    }
  });
  return answer;
}

bool SolidBoxWithin(const MbSolid& inner, const MbSolid& outer) {
  constexpr double kBoxSlack = 1e-6;
  const MbCube& bi = MbOcct::ExactBoxOf(inner);
  const MbCube& bo = MbOcct::ExactBoxOf(outer);
  if (bi.IsEmpty() || bo.IsEmpty()) return false;
  return bi.pmin.x >= bo.pmin.x - kBoxSlack && bi.pmin.y >= bo.pmin.y - kBoxSlack && bi.pmin.z >= bo.pmin.z - kBoxSlack &&
         bi.pmax.x <= bo.pmax.x + kBoxSlack && bi.pmax.y <= bo.pmax.y + kBoxSlack && bi.pmax.z <= bo.pmax.z + kBoxSlack;
}

bool SolidWithin(const MbSolid& inner, const MbSolid& outer) { return SolidsWithin({&inner}, outer).front(); }

std::vector<bool> SolidsWithin(const std::vector<const MbSolid*>& inners, const MbSolid& outer) {
  // Threads for the Booleans: each is a kernel run of its own, on shapes
  // only read.
  constexpr size_t kWithinWorkers = 4;
  std::vector<char> within(inners.size(), 0);
  const TopoDS_Shape& so = MbOcct::Shape(outer);
  if (so.IsNull() || !SolidHasVolume(so)) return std::vector<bool>(inners.size(), false);
  std::vector<size_t> asked;
  for (size_t i = 0; i < inners.size(); ++i) {
    if (!inners[i]) continue;
    const TopoDS_Shape& si = MbOcct::Shape(*inners[i]);
    if (!si.IsNull() && SolidHasVolume(si) && SolidBoxWithin(*inners[i], outer)) asked.push_back(i);
  }
  TopTools_ListOfShape tools;
  tools.Append(so);
  ForEachOnThreads(asked.size(), kWithinWorkers, [&](size_t k) {
    TopoDS_Shape out;
    within[asked[k]] = RunBoolean(MbOcct::Shape(*inners[asked[k]]), tools, bo_Difference, out) == rt_Absorbed;
  });
  return std::vector<bool>(within.begin(), within.end());
}

std::vector<MbCartPoint3D> PointsInsideSolid(const MbSolid& solid, size_t count) {
  // Off the face by this much: well past the tolerances of files from other
  // systems, well inside any wall a region's piece has.
  constexpr double kInside = 0.02;
  std::vector<MbCartPoint3D> points;
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  if (shape.IsNull() || count == 0) return points;
  MbGuard([&] {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::vector<std::pair<double, int>> planar;  // area, face index
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (BRepAdaptor_Surface(face, false).GetType() != GeomAbs_Plane) continue;
      GProp_GProps g;
      BRepGProp::SurfaceProperties(face, g);
      planar.push_back({g.Mass(), i});
    }
    std::sort(planar.begin(), planar.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : planar) {
      if (points.size() >= count) break;
      const TopoDS_Face& face = TopoDS::Face(faces(entry.second));
      double u = 0, v = 0;
      gp_Pnt p;
      gp_Dir n;
      if (!PointInsideFace(face, u, v) || !FaceNormalAt(face, u, v, p, n)) continue;
      const MbCartPoint3D q(p.X() - kInside * n.X(), p.Y() - kInside * n.Y(), p.Z() - kInside * n.Z());
      if (solid.PointClassification(q, 1e-7) == 1) points.push_back(q);
    }
  });
  return points;
}

namespace {

// Sample points of a sheet for the side test: the middle of every cell of a
// grid x grid division of each face's parameter box, in face order.
struct SheetSample {
  int face;
  double u, v;
};

// Threads that classify the points of one side test (the calling thread is
// one of them). Classification dominates the test and every point is
// independent, so the answer does not depend on how the points are shared.
constexpr size_t kSideTestWorkers = 4;
constexpr size_t kPointsPerWorker = 24;  // fewer points per thread: not worth a thread

}  // namespace

namespace {

// Whether the face looks away from `up` at every point of a grid over it
// (points outside a trimmed face are read over). With `rimMayBeLevel` the
// points on the rim of the grid may look level, where one looks down: a round
// under a wall (the part's bottom edge rounded) turns level where it meets
// the wall, and is seen from above along that line only.
bool FaceLooksDown(const TopoDS_Face& face, const gp_Dir& up, bool rimMayBeLevel) {
  constexpr double kLevel = 1e-3;
  bool down = true, any = false;
  MbGuard([&] {
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    const double tol = BRep_Tool::Tolerance(face);
    const int n = BRep_Tool::Surface(face)->IsKind(STANDARD_TYPE(Geom_Plane)) ? 1 : 7;
    for (int i = 0; i <= n && down; ++i)
      for (int j = 0; j <= n && down; ++j) {
        double u = n == 1 ? 0.5 * (u0 + u1) : u0 + (u1 - u0) * i / n;
        double v = n == 1 ? 0.5 * (v0 + v1) : v0 + (v1 - v0) * j / n;
        if (n == 1 && !PointInsideFace(face, u, v)) return;
        if (n > 1 && BRepClass_FaceClassifier(face, gp_Pnt2d(u, v), tol).State() == TopAbs_OUT) continue;
        gp_Pnt p;
        gp_Dir d;
        if (!FaceNormalAt(face, u, v, p, d)) continue;
        const bool rim = rimMayBeLevel && n > 1 && (i == 0 || i == n || j == 0 || j == n);
        down = d.Dot(up) < (rim ? kLevel : -kLevel);
        any = any || d.Dot(up) < -kLevel;
        if (n == 1) return;
      }
  });
  return down && any;
}

}  // namespace

double FaceVertexSpread(const MbFace& face, const MbVector3D& direction) {
  double low = 1e300, high = -1e300, tolerance = 0;
  MbGuard([&] {
    for (TopExp_Explorer v(MbOcct::Face(face), TopAbs_VERTEX); v.More(); v.Next()) {
      const TopoDS_Vertex& vertex = TopoDS::Vertex(v.Current());
      const gp_Pnt p = BRep_Tool::Pnt(vertex);
      const double h = p.X() * direction.x + p.Y() * direction.y + p.Z() * direction.z;
      low = std::min(low, h);
      high = std::max(high, h);
      tolerance = std::max(tolerance, BRep_Tool::Tolerance(vertex));
    }
  });
  return high > low ? std::max(0.0, high - low - 2 * tolerance) : 0.0;
}

bool FaceLooksAgainst(const MbFace& face, const MbVector3D& up) {
  const double length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
  if (!(length > 1e-12)) return false;
  return FaceLooksDown(MbOcct::Face(face), gp_Dir(up.x, up.y, up.z), true);
}

MbSolid* ShadowUnderFaces(const MbSolid& solid, const MbVector3D& up, double floor, double depth,
                          const MbSNameMaker& names, bool* failed, std::vector<MbCartPoint3D>* under, size_t most) {
  // how far under its face a point of the room is taken
  constexpr double kUnder = 0.02;
  TopoDS_Shape result;
  bool any = false;
  if (under) under->clear();
  const bool ran = MbGuard([&] {
    const gp_Dir dir(up.x, up.y, up.z);
    const gp_Vec sweep = gp_Vec(dir) * -depth;
    TopTools_ListOfShape prisms;
    for (TopExp_Explorer ex(MbOcct::Shape(solid), TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& face = TopoDS::Face(ex.Current());
      const Bnd_Box box = OptimalFaceBox(face);
      if (box.IsVoid()) continue;
      double x0, y0, z0, x1, y1, z1;
      box.Get(x0, y0, z0, x1, y1, z1);
      double top = -1e300;
      for (int k = 0; k < 8; ++k)
        top = std::max(top, gp_XYZ(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0).Dot(dir.XYZ()));
      if (top <= floor + 1e-6 || !FaceLooksDown(face, dir, false)) continue;
      any = true;
      BRepPrimAPI_MakePrism prism(face, sweep, Standard_True);
      if (!prism.IsDone()) return;
      prisms.Append(prism.Shape());
      double u = 0, v = 0;
      gp_Pnt p;
      gp_Dir n;
      if (under && under->size() < most && top > floor + 2 * kUnder && PointInsideFace(face, u, v) &&
          FaceNormalAt(face, u, v, p, n)) {
        const gp_Pnt q = p.Translated(gp_Vec(dir) * -kUnder);
        under->push_back(MbCartPoint3D(q.X(), q.Y(), q.Z()));
      }
    }
    result = Simplified(FuseAll(prisms));
  });
  if (failed) *failed = (!ran || any) && result.IsNull();
  if (under && result.IsNull()) under->clear();
  return result.IsNull() ? nullptr : MbOcct::NewSolid(result, names);
}

int SheetClearSides(const MbSolid& sheet, const MbSolid& solid, double offset, int grid) {
  const TopoDS_Shape& sh = MbOcct::Shape(sheet);
  if (sh.IsNull() || MbOcct::Shape(solid).IsNull()) return 0;
  if (grid < 1) grid = 1;
  std::atomic<bool> plusBlocked{false}, minusBlocked{false};
  const auto bothBlocked = [&] { return plusBlocked.load() && minusBlocked.load(); };
  std::vector<TopoDS_Face> faces;
  std::vector<double> faceTol;
  std::vector<SheetSample> samples;
  Bnd_Box box;
  // A failure on a face leaves the samples of the faces before it, which are
  // tested as they would have been before the failure.
  MbGuard([&] {
    // Points outside the solid's box are outside the solid: no classification.
    BRepBndLib::Add(MbOcct::Shape(solid), box);
    if (box.IsVoid()) return;
    box.Enlarge(1e-6);
    for (TopExp_Explorer fx(sh, TopAbs_FACE); fx.More(); fx.Next()) {
      const TopoDS_Face& f = TopoDS::Face(fx.Current());
      double u0, u1, v0, v1;
      BRepTools::UVBounds(f, u0, u1, v0, v1);
      const int index = static_cast<int>(faces.size());
      faces.push_back(f);
      faceTol.push_back(BRep_Tool::Tolerance(f));
      for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j)
          samples.push_back({index, u0 + (u1 - u0) * (i + 0.5) / grid, v0 + (v1 - v0) * (j + 0.5) / grid});
    }
  });
  if (box.IsVoid()) return 3;

  // One worker's share: the samples taken from a shared counter, each tested
  // on the sides not yet found blocked. Points the worker's ray tester
  // cannot decide are classified after the workers, on this thread.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex undecidedLock;
  struct Undecided {
    size_t sample;
    int side;
    gp_Pnt point;
  };
  std::vector<Undecided> undecided;
  const auto work = [&](SolidRayTester* tester, BRepClass3d_SolidClassifier* classifier) {
    try {
      // The worker's explorers of the sheet's faces, each made on its face's
      // first point (they keep the face's bounds between points; the answers
      // are those of a classifier made per point).
      std::vector<std::unique_ptr<BRepClass_FaceExplorer>> explorers(faces.size());
      for (size_t k = next++; k < samples.size() && !bothBlocked() && !failed.load(); k = next++) {
        const SheetSample& sample = samples[k];
        const TopoDS_Face& f = faces[sample.face];
        // Whether the sample lies on the trimmed face, found when first
        // needed: with the ray tester only for a point inside the solid (a
        // point outside blocks nothing wherever its sample lies).
        int onFace = -1;
        const auto sampleOnFace = [&] {
          if (onFace < 0) {
            std::unique_ptr<BRepClass_FaceExplorer>& explorer = explorers[sample.face];
            if (!explorer) {
              explorer.reset(new BRepClass_FaceExplorer(f));
              explorer->SetMaxTolerance(0.1);
              explorer->SetUseBndBox(Standard_False);
            }
            BRepClass_FClassifier fc;
            fc.Perform(*explorer, gp_Pnt2d(sample.u, sample.v), faceTol[sample.face]);
            onFace = fc.State() == TopAbs_IN ? 1 : 0;
          }
          return onFace == 1;
        };
        if (!tester && !sampleOnFace()) continue;
        gp_Pnt p;
        gp_Dir n;
        if (!FaceNormalAt(f, sample.u, sample.v, p, n)) continue;
        for (int side : {1, -1}) {
          std::atomic<bool>& blocked = side > 0 ? plusBlocked : minusBlocked;
          if (blocked.load()) continue;
          const gp_Pnt q = p.Translated(gp_Vec(n) * (side * offset));
          if (box.IsOut(q)) continue;
          // A point the classifier fails on counts as not inside.
          int answer = 0;
          MbGuard([&] {
            if (tester) {
              answer = tester->Inside(q, 1e-7);
              return;
            }
            classifier->Perform(q, 1e-7);
            answer = classifier->State() == TopAbs_IN ? 1 : 0;
          });
          if (answer == 0 || !sampleOnFace()) continue;
          if (answer == 1) {
            blocked = true;
          } else {
            std::lock_guard<std::mutex> hold(undecidedLock);
            undecided.push_back({k, side, q});
          }
        }
      }
    } catch (const Standard_Failure&) {
      failed = true;
    } catch (const std::exception&) {
      failed = true;
    }
  };
  const size_t workers = std::max<size_t>(
      1, std::min<size_t>({kSideTestWorkers, size_t(std::max(1u, std::thread::hardware_concurrency())),
                           samples.size() / kPointsPerWorker}));
  // The first worker's ray tester tells whether the solid has one; every
  // other worker makes its own on its thread (they are alike: one shape).
  bool rays = false;
  std::vector<BRepClass3d_SolidClassifier*> classifiers;
  if (!MbGuard([&] {
        rays = MbOcct::RayTester(solid, 0).Usable();
        if (rays)
          MbOcct::ReserveRayTesters(solid, workers);
        else
          for (size_t w = 0; w < workers; ++w) classifiers.push_back(&MbOcct::Classifier(solid, w));
      }))
    return 0;
  const auto worker = [&](size_t w) {
    if (!rays) {
      work(nullptr, classifiers[w]);
      return;
    }
    if (bothBlocked()) return;  // answered before this worker started: no tester to make
    SolidRayTester* tester = nullptr;
    if (!MbGuard([&] { tester = &MbOcct::RayTester(solid, w); }) || !tester->Usable()) {
      failed = true;  // taken again on this thread with the classifier
      return;
    }
    work(tester, nullptr);
  };
  {
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
      // Without another thread the ones running take its share.
      try {
        threads.emplace_back(worker, w);
      } catch (const std::system_error&) {
        break;
      }
    }
    worker(0);
    for (std::thread& t : threads) t.join();
  }
  if (failed) {
    // A failure stops the test where it happened, as one thread would: the
    // points are taken again in order, the answer being what was found up
    // to the failure.
    plusBlocked = minusBlocked = false;
    next = 0;
    failed = false;
    undecided.clear();
    rays = false;
    if (classifiers.empty() && !MbGuard([&] { classifiers.push_back(&MbOcct::Classifier(solid, 0)); })) return 0;
    worker(0);
  }
  if (!bothBlocked() && !undecided.empty()) {
    // In sample order, as one thread would meet them.
    std::sort(undecided.begin(), undecided.end(),
              [](const Undecided& a, const Undecided& b) { return a.sample < b.sample || (a.sample == b.sample && a.side > b.side); });
    MbGuard([&] {
      BRepClass3d_SolidClassifier& classifier = MbOcct::Classifier(solid, 0);
      for (const Undecided& point : undecided) {
        std::atomic<bool>& blocked = point.side > 0 ? plusBlocked : minusBlocked;
        if (blocked.load()) continue;
        classifier.Perform(point.point, 1e-7);
        if (classifier.State() == TopAbs_IN) blocked = true;
      }
    });
  }
  return (plusBlocked ? 0 : 1) | (minusBlocked ? 0 : 2);
}

void EdgeFaces(const MbSolid& solid, const MbFace& face, size_t edgeIndex, std::vector<const MbFace*>& out) {
  MbGuard([&] {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(MbOcct::Face(face), TopAbs_EDGE, edges);
    if (edgeIndex >= static_cast<size_t>(edges.Extent())) return;
    const TopoDS_Shape& e = edges(static_cast<int>(edgeIndex) + 1);
    size_t n = solid.GetFacesCount();
    for (size_t i = 0; i < n; ++i) {
      const MbFace* f = solid.GetFace(i);
      TopTools_IndexedMapOfShape fe;
      TopExp::MapShapes(MbOcct::Face(*f), TopAbs_EDGE, fe);
      if (fe.Contains(e)) out.push_back(f);
    }
  });
}

namespace {

// The lowest and highest heights of a box's corners along the direction.
void BoxHeights(const Bnd_Box& box, const MbCartPoint3D& origin, const MbVector3D& direction, double& low,
                double& high) {
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
  box.Get(x0, y0, z0, x1, y1, z1);
  low = 1e300;
  high = -1e300;
  for (double x : {x0, x1})
    for (double y : {y0, y1})
      for (double z : {z0, z1}) {
        const double h = (x - origin.x) * direction.x + (y - origin.y) * direction.y + (z - origin.z) * direction.z;
        low = std::min(low, h);
        high = std::max(high, h);
      }
}

}  // namespace

std::vector<MbEdgeSpan> EdgeSpans(const MbSolid& solid, const MbCartPoint3D& origin, const MbVector3D& direction) {
  std::vector<MbEdgeSpan> spans;
  MbGuard([&] {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(MbOcct::Shape(solid), TopAbs_EDGE, edges);
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      Bnd_Box box;
      BRepBndLib::AddOptimal(edge, box, Standard_False, Standard_False);
      if (box.IsVoid()) continue;
      MbEdgeSpan span;
      BoxHeights(box, origin, direction, span.low, span.high);
      span.tolerance = BRep_Tool::Tolerance(edge);
      spans.push_back(span);
    }
  });
  return spans;
}

namespace {

// The first length from a corner at which the edges of a wall's wedge are
// sampled. What no section shows of the wall is this short a stretch at the
// corner, and the tool rounding the end of what a section shows comes into
// so short a stretch by a few millionths of a millimetre.
constexpr double kWedgeSample = 0.02;

// Whether a face's sections across the direction stay where they are at
// every height: a plane along the direction, a cylinder about it.
bool FaceStaysPut(const TopoDS_Face& face, const gp_Dir& d) {
  BRepAdaptor_Surface s(face, Standard_False);
  switch (s.GetType()) {
    case GeomAbs_Plane:
      return std::fabs(s.Plane().Axis().Direction().Dot(d)) < 1e-9;
    case GeomAbs_Cylinder:
      return s.Cylinder().Axis().Direction().IsParallel(d, 1e-9);
    default:
      return false;
  }
}

}  // namespace

std::vector<double> OutlineHeights(const MbSolid& solid, const MbCartPoint3D& origin, const MbVector3D& direction,
                                   double deflection, const std::vector<const MbFace*>* faces,
                                   std::vector<MbCube>* from) {
  std::vector<std::pair<double, MbCube>> heights;  // with what gives each
  auto cube = [](const Bnd_Box& box) {
    MbCube c;
    if (box.IsVoid()) return c;
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    box.Get(x0, y0, z0, x1, y1, z1);
    c.Include(MbCartPoint3D(x0, y0, z0));
    c.Include(MbCartPoint3D(x1, y1, z1));
    return c;
  };
  auto edgeBox = [&](const TopoDS_Shape& edge) {
    Bnd_Box box;
    if (from) BRepBndLib::AddOptimal(TopoDS::Edge(edge), box, Standard_False, Standard_False);
    return cube(box);
  };
  auto height = [&](const gp_Pnt& p) {
    return (p.X() - origin.x) * direction.x + (p.Y() - origin.y) * direction.y + (p.Z() - origin.z) * direction.z;
  };
  MbGuard([&] {
    const TopoDS_Shape& shape = MbOcct::Shape(solid);
    TopTools_MapOfShape only;
    if (faces)
      for (const MbFace* f : *faces)
        if (f) only.Add(MbOcct::Face(*f));
    auto counts = [&](const TopoDS_Shape& face) { return !faces || only.Contains(face); };
    if (!(deflection > 0)) {
      TopTools_IndexedMapOfShape vertices;
      if (faces)
        for (TopTools_MapIteratorOfMapOfShape f(only); f.More(); f.Next())
          TopExp::MapShapes(f.Key(), TopAbs_VERTEX, vertices);
      else
        TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
      // (a vertex bounds the outline along the edges that meet there)
      TopTools_IndexedDataMapOfShapeListOfShape vertexEdges;
      if (from && faces)
        for (TopTools_MapIteratorOfMapOfShape f(only); f.More(); f.Next())
          TopExp::MapShapesAndAncestors(f.Key(), TopAbs_VERTEX, TopAbs_EDGE, vertexEdges);
      else if (from)
        TopExp::MapShapesAndAncestors(shape, TopAbs_VERTEX, TopAbs_EDGE, vertexEdges);
      for (int i = 1; i <= vertices.Extent(); ++i) {
        const TopoDS_Vertex& vertex = TopoDS::Vertex(vertices(i));
        MbCube box;
        const gp_Pnt p = BRep_Tool::Pnt(vertex);
        box.Include(MbCartPoint3D(p.X(), p.Y(), p.Z()));
        if (from && vertexEdges.Contains(vertex))
          for (TopTools_ListIteratorOfListOfShape e(vertexEdges.FindFromKey(vertex)); e.More(); e.Next())
            if (!BRep_Tool::Degenerated(TopoDS::Edge(e.Value()))) box.Include(edgeBox(e.Value()));
        heights.emplace_back(height(p), box);
      }
      return;
    }
    const gp_Dir d(direction.x, direction.y, direction.z);
    // Faces that reach out furthest inside their own height range: a
    // cylinder or cone lying across the direction at its axis, a sphere and
    // a torus at their centres.
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
      if (!counts(f.Current())) continue;
      BRepAdaptor_Surface surface(TopoDS::Face(f.Current()), Standard_False);
      gp_Pnt widest;
      switch (surface.GetType()) {
        case GeomAbs_Cylinder:
          if (std::fabs(surface.Cylinder().Axis().Direction().Dot(d)) > 1e-9) continue;
          widest = surface.Cylinder().Location();
          break;
        case GeomAbs_Cone:
          if (std::fabs(surface.Cone().Axis().Direction().Dot(d)) > 1e-9) continue;
          widest = surface.Cone().Location();
          break;
        case GeomAbs_Sphere:
          widest = surface.Sphere().Location();
          break;
        case GeomAbs_Torus:
          widest = surface.Torus().Location();
          break;
        default:
          continue;
      }
      const Bnd_Box box = OptimalFaceBox(TopoDS::Face(f.Current()));
      if (box.IsVoid()) continue;
      double low = 0, high = 0;
      BoxHeights(box, origin, direction, low, high);
      const double h = height(widest);
      if (h > low + 1e-3 && h < high - 1e-3) heights.emplace_back(h, cube(box));
    }
    // A face that stays put (a wall) between two edges that both rise from
    // a corner, or both fall (a hole under the wall and a curved face over
    // it meeting at a sharp angle), stands at each place of its outline
    // near the corner only in a narrow band of heights between the two
    // edges, which neither the corner's height nor the edges' other ends
    // meet: the edges are sampled at lengths doubling from the corner, each
    // section through one showing the wall over a stretch about as long as
    // the point lies from the corner.
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
      const TopoDS_Face& face = TopoDS::Face(f.Current());
      if (!counts(face) || !FaceStaysPut(face, d)) continue;
      TopTools_IndexedDataMapOfShapeListOfShape vertexEdges;
      TopExp::MapShapesAndAncestors(face, TopAbs_VERTEX, TopAbs_EDGE, vertexEdges);
      for (int v = 1; v <= vertexEdges.Extent(); ++v) {
        const TopoDS_Vertex& corner = TopoDS::Vertex(vertexEdges.FindKey(v));
        const gp_Pnt at = BRep_Tool::Pnt(corner);
        // each edge's rise over its first stretch from the corner: +1, -1,
        // or 0 (up the wall, or level)
        std::vector<std::pair<TopoDS_Edge, int>> leaving;
        for (TopTools_ListIteratorOfListOfShape e(vertexEdges(v)); e.More(); e.Next()) {
          const TopoDS_Edge& edge = TopoDS::Edge(e.Value());
          if (BRep_Tool::Degenerated(edge)) continue;
          BRepAdaptor_Curve curve(edge);
          const double length = GCPnts_AbscissaPoint::Length(curve);
          if (!(length > 4 * kWedgeSample)) continue;
          const bool fromFirst = curve.Value(curve.FirstParameter()).Distance(at) <=
                                 curve.Value(curve.LastParameter()).Distance(at);
          const double from = fromFirst ? curve.FirstParameter() : curve.LastParameter();
          GCPnts_AbscissaPoint next(curve, fromFirst ? kWedgeSample : -kWedgeSample, from);
          if (!next.IsDone()) continue;
          const gp_Vec run(curve.Value(from), curve.Value(next.Parameter()));
          const double rise = run.Dot(gp_Vec(d)), across = run.CrossMagnitude(gp_Vec(d));
          const int sense = across < 1e-3 * kWedgeSample || std::fabs(rise) < 1e-3 * kWedgeSample ? 0 : rise > 0 ? 1 : -1;
          leaving.emplace_back(edge, sense);
        }
        if (leaving.size() != 2 || leaving[0].second == 0 || leaving[0].second != leaving[1].second) continue;
        for (const auto& [edge, sense] : leaving) {
          BRepAdaptor_Curve curve(edge);
          const double length = GCPnts_AbscissaPoint::Length(curve);
          const bool fromFirst = curve.Value(curve.FirstParameter()).Distance(at) <=
                                 curve.Value(curve.LastParameter()).Distance(at);
          const double from = fromFirst ? curve.FirstParameter() : curve.LastParameter();
          const MbCube box = edgeBox(edge);
          for (double s = kWedgeSample; s < 0.5 * length; s *= 2) {
            GCPnts_AbscissaPoint point(curve, fromFirst ? s : -s, from);
            if (point.IsDone()) heights.emplace_back(height(curve.Value(point.Parameter())), box);
          }
        }
      }
    }
    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
    for (int i = 1; i <= edgeFaces.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(edgeFaces.FindKey(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      // Along a face that stays put the edge only moves within the face's
      // fixed outline, where the sections at its ends bound it.
      bool moves = true, along = false;
      for (TopTools_ListIteratorOfListOfShape f(edgeFaces(i)); moves && f.More(); f.Next()) {
        moves = !FaceStaysPut(TopoDS::Face(f.Value()), d);
        along = along || counts(f.Value());
      }
      if (!moves || !along) continue;
      BRepAdaptor_Curve curve(edge);
      const MbCube box = edgeBox(edge);
      if (curve.GetType() == GeomAbs_Line) {
        heights.emplace_back(height(curve.Value(curve.FirstParameter())), box);
        heights.emplace_back(height(curve.Value(curve.LastParameter())), box);
        continue;
      }
      const double first = curve.FirstParameter(), last = curve.LastParameter();
      double low = 1e300, high = -1e300;
      for (int k = 0; k <= 8; ++k) {
        const double h = height(curve.Value(first + (last - first) * k / 8));
        low = std::min(low, h);
        high = std::max(high, h);
      }
      if (high - low < 1e-3) continue;  // a curve across the direction: one section meets all of it
      GCPnts_TangentialDeflection points(curve, 0.2, deflection);
      for (int k = 1; k <= points.NbPoints(); ++k) heights.emplace_back(height(points.Value(k)), box);
    }
  });
  std::sort(heights.begin(), heights.end(),
            [](const std::pair<double, MbCube>& a, const std::pair<double, MbCube>& b) { return a.first > b.first; });
  std::vector<double> kept;
  if (from) from->clear();
  for (const auto& h : heights)
    if (kept.empty() || kept.back() - h.first >= 1e-3) {
      kept.push_back(h.first);
      if (from) from->push_back(h.second);
    } else if (from) {
      from->back().Include(h.second);
    }
  return kept;
}
