#include "platform/kernel/MbEdges.h"

#include "platform/kernel/MbOcctPrivate.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepFill_Filling.hxx>
#include <BRepGProp.hxx>
#include <BRepLib_FindSurface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepOffsetAPI_MakeOffsetShape.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shell.hxx>

#include <algorithm>
#include <cmath>

struct MbEdgeData {
  TopoDS_Shape owner;  // keeps the solid's shape alive
  TopoDS_Edge edge;
  TopoDS_Face face;  // the edge's face (plus, else minus)
};

MbCurveEdge::MbCurveEdge() : data_(new MbEdgeData) {}
MbCurveEdge::~MbCurveEdge() = default;

std::vector<MbCartPoint3D> MbCurveEdge::Points(int n) const {
  std::vector<MbCartPoint3D> out;
  if (n < 1) n = 1;
  MbGuard([&] {
    BRepAdaptor_Curve c(data_->edge);
    const double t0 = c.FirstParameter(), t1 = c.LastParameter();
    for (int i = 0; i <= n; ++i) out.push_back(FromPnt(c.Value(t0 + (t1 - t0) * i / n)));
  });
  return out;
}

bool MbCurveEdge::SameAs(const MbCurveEdge& o, double eps) const {
  const bool ends = (Distance3D(begin_, o.begin_) < eps && Distance3D(end_, o.end_) < eps) ||
                    (Distance3D(begin_, o.end_) < eps && Distance3D(end_, o.begin_) < eps);
  return ends && Distance3D(middle_, o.middle_) < eps;
}

struct MbEdgeAccess {
  static const MbEdgeData& Data(const MbCurveEdge& e) { return *e.data_; }
};

namespace {

bool CurveIsPlanar(const TopoDS_Edge& e) {
  bool planar = false;
  MbGuard([&] {
    BRepAdaptor_Curve c(e);
    switch (c.GetType()) {
      case GeomAbs_Line:
      case GeomAbs_Circle:
      case GeomAbs_Ellipse:
      case GeomAbs_Parabola:
      case GeomAbs_Hyperbola:
        planar = true;
        return;
      default:
        break;
    }
    BRepBuilderAPI_MakeWire w(e);
    if (!w.IsDone()) return;
    BRepLib_FindSurface fs(w.Wire(), 1e-6, Standard_True);
    planar = fs.Found();
  });
  return planar;
}

}  // namespace

MbEdgeSet::MbEdgeSet(const MbSolid* solid) {
  if (!solid) return;
  const TopoDS_Shape& shape = MbOcct::Shape(*solid);
  if (shape.IsNull()) return;
  MbGuard([&] {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    TopTools_IndexedDataMapOfShapeListOfShape e2f;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, e2f);
    for (int i = 1; i <= e2f.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(e2f.FindKey(i));
      if (BRep_Tool::Degenerated(e)) continue;
      std::unique_ptr<MbCurveEdge> r(new MbCurveEdge());
      MbEdgeData& d = *r->data_;
      d.owner = shape;
      d.edge = e;
      // Faces on either side, each once (a seam has one face twice).
      std::vector<int> found;
      std::vector<TopoDS_Face> faceShapes;
      for (TopTools_ListIteratorOfListOfShape it(e2f.FindFromIndex(i)); it.More(); it.Next()) {
        int index = faces.FindIndex(it.Value()) - 1;
        bool seen = false;
        for (int f : found) seen = seen || f == index;
        if (!seen) {
          found.push_back(index);
          faceShapes.push_back(TopoDS::Face(it.Value()));
        }
      }
      if (found.empty()) continue;
      // The edge's orientation in its first face decides which side it is.
      TopoDS_Face f0 = faceShapes[0];
      TopAbs_Orientation inFace = TopAbs_FORWARD;
      for (TopExp_Explorer x(f0, TopAbs_EDGE); x.More(); x.Next())
        if (x.Current().IsSame(e)) {
          inFace = x.Current().Orientation();
          break;
        }
      const bool reversed = inFace == TopAbs_REVERSED;
      if (found.size() == 1) {
        if (reversed)
          r->minus_ = found[0];
        else
          r->plus_ = found[0];
      } else {
        r->plus_ = reversed ? found[1] : found[0];
        r->minus_ = reversed ? found[0] : found[1];
      }
      r->reversed_ = reversed;
      d.face = f0;
      BRepAdaptor_Curve c(e);
      const double t0 = c.FirstParameter(), t1 = c.LastParameter();
      r->begin_ = FromPnt(c.Value(t0));
      r->end_ = FromPnt(c.Value(t1));
      r->middle_ = FromPnt(c.Value(0.5 * (t0 + t1)));
      r->straight_ = c.GetType() == GeomAbs_Line;
      r->closed_ = BRep_Tool::IsClosed(e) || Distance3D(r->begin_, r->end_) < 1e-7;
      GProp_GProps props;
      BRepGProp::LinearProperties(e, props);
      r->length_ = props.Mass();
      r->planar_ = CurveIsPlanar(e);
      BRepAdaptor_Surface fs(f0, Standard_False);
      gp_Dir axis(0, 0, 1);
      switch (fs.GetType()) {
        case GeomAbs_Plane: axis = fs.Plane().Axis().Direction(); break;
        case GeomAbs_Cylinder: axis = fs.Cylinder().Axis().Direction(); break;
        case GeomAbs_Cone: axis = fs.Cone().Axis().Direction(); break;
        case GeomAbs_Sphere: axis = fs.Sphere().Position().Direction(); break;
        case GeomAbs_Torus: axis = fs.Torus().Axis().Direction(); break;
        default: break;
      }
      r->faceAxis_ = MbVector3D(axis.X(), axis.Y(), axis.Z());
      edges_.push_back(std::move(r));
    }
  });
}

MbEdgeSet::~MbEdgeSet() = default;

namespace {

MbSolid* Wrap(const TopoDS_Shape& s) {
  if (s.IsNull()) return nullptr;
  TopExp_Explorer x(s, TopAbs_FACE);
  if (!x.More()) return nullptr;
  return MbOcct::NewSolid(s, MbSNameMaker(502));
}

// The shape's free edges with their faces.
void FreeEdges(const TopoDS_Shape& shape, std::vector<std::pair<TopoDS_Edge, TopoDS_Face>>& out) {
  TopTools_IndexedDataMapOfShapeListOfShape e2f;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, e2f);
  for (int i = 1; i <= e2f.Extent(); ++i) {
    const TopTools_ListOfShape& l = e2f.FindFromIndex(i);
    const TopoDS_Edge& e = TopoDS::Edge(e2f.FindKey(i));
    if (BRep_Tool::Degenerated(e)) continue;
    if (l.Extent() != 1) continue;
    // Take the edge with its orientation in the face.
    const TopoDS_Face& f = TopoDS::Face(l.First());
    for (TopExp_Explorer x(f, TopAbs_EDGE); x.More(); x.Next())
      if (x.Current().IsSame(e)) {
        out.emplace_back(TopoDS::Edge(x.Current()), f);
        break;
      }
  }
}

bool EdgeMatches(const TopoDS_Edge& e, const MbCurveEdge& ref) {
  BRepAdaptor_Curve c(e);
  const double t0 = c.FirstParameter(), t1 = c.LastParameter();
  MbCartPoint3D b = FromPnt(c.Value(t0)), en = FromPnt(c.Value(t1)), m = FromPnt(c.Value(0.5 * (t0 + t1)));
  const double eps = 1e-6;
  const bool ends = (Distance3D(b, ref.GetBegin()) < eps && Distance3D(en, ref.GetEnd()) < eps) ||
                    (Distance3D(b, ref.GetEnd()) < eps && Distance3D(en, ref.GetBegin()) < eps);
  return ends && Distance3D(m, ref.GetMiddle()) < eps;
}

// Unit direction in the face's surface, across the edge at its middle,
// pointing away from the face.
bool OutwardAcross(const TopoDS_Edge& e, const TopoDS_Face& f, gp_Pnt& p, gp_Vec& out) {
  BRepAdaptor_Curve c(e);
  const double tm = 0.5 * (c.FirstParameter() + c.LastParameter());
  gp_Vec tangent;
  c.D1(tm, p, tangent);
  if (tangent.Magnitude() < 1e-12) return false;
  BRepAdaptor_Surface s(f);
  Handle(Geom_Surface) gs = BRep_Tool::Surface(f);
  double u = 0, v = 0;
  {
    // Parameters of the point on the face's surface.
    GeomAPI_ProjectPointOnSurf proj(p, gs);
    if (proj.NbPoints() == 0) return false;
    proj.LowerDistanceParameters(u, v);
  }
  gp_Pnt q;
  gp_Vec du, dv;
  s.D1(u, v, q, du, dv);
  gp_Vec n = du.Crossed(dv);
  if (n.Magnitude() < 1e-12) return false;
  out = tangent.Crossed(n);
  if (out.Magnitude() < 1e-12) return false;
  out.Normalize();
  // Away from the face: a point a little inside along -out lies in the face.
  const double h = std::max(1e-4, 1e-3 * BRep_Tool::Tolerance(e) * 1000.0);
  gp_Pnt inside = p.Translated(out * h);
  GeomAPI_ProjectPointOnSurf proj(inside, gs);
  if (proj.NbPoints() > 0) {
    double ui = 0, vi = 0;
    proj.LowerDistanceParameters(ui, vi);
    BRepClass_FaceClassifier cls(f, gp_Pnt2d(ui, vi), 1e-7);
    if (cls.State() == TopAbs_IN) out.Reverse();
  }
  return true;
}

// The strip that extends the face past the edge by the distance.
TopoDS_Shape Strip(const TopoDS_Edge& e, const TopoDS_Face& f, double distance, int mode, const gp_Vec& dir) {
  TopoDS_Shape strip;
  if (mode == 1) {
    BRepPrimAPI_MakePrism prism(e, dir * distance, Standard_True);
    if (prism.IsDone()) strip = prism.Shape();
    return strip;
  }
  gp_Pnt p;
  gp_Vec out;
  if (!OutwardAcross(e, f, p, out)) return strip;
  BRepAdaptor_Curve c(e);
  BRepAdaptor_Surface s(f);
  if (c.GetType() == GeomAbs_Line) {
    BRepPrimAPI_MakePrism prism(e, out * distance, Standard_True);
    if (prism.IsDone()) strip = prism.Shape();
    return strip;
  }
  if (s.GetType() != GeomAbs_Plane) return strip;
  // Only a circle has an offset that stays a curve at any distance away from
  // its centre; the offset of an ellipse or a spline by hundreds of
  // millimetres folds over itself (no strip: the boundary is capped).
  if (c.GetType() != GeomAbs_Circle) return strip;
  const gp_Circ circle = c.Circle();
  const bool towardCentre = gp_Vec(p, circle.Location()).Dot(out) > 0;
  if (towardCentre && distance >= circle.Radius()) return strip;
  // The offset of an arc in its plane is the concentric arc over the same
  // angles, made as a circle, and the strip between them is a face of the
  // plane: an offset curve and a surface ruled to it would be the same
  // points, but the Booleans that cut the stock by the sheet cross other
  // edges with such curves by search, which took them many minutes on one
  // strip.
  const gp_Circ offset(circle.Position(), towardCentre ? circle.Radius() - distance : circle.Radius() + distance);
  BRepBuilderAPI_MakeEdge e2(offset, c.FirstParameter(), c.LastParameter());
  if (!e2.IsDone()) return strip;
  const TopoDS_Edge base = TopoDS::Edge(e.Oriented(TopAbs_FORWARD));
  const TopoDS_Vertex v0 = TopExp::FirstVertex(base), v1 = TopExp::LastVertex(base);
  const TopoDS_Vertex w0 = TopExp::FirstVertex(e2.Edge()), w1 = TopExp::LastVertex(e2.Edge());
  if (!v0.IsNull() && !v1.IsNull() && !v0.IsSame(v1) && !w0.IsNull() && !w1.IsNull()) {
    BRepBuilderAPI_MakeEdge side1(v1, w1), side0(w0, v0);
    if (!side1.IsDone() || !side0.IsDone()) return strip;
    BRepBuilderAPI_MakeWire wire;
    for (const TopoDS_Edge& edge : {base, side1.Edge(), TopoDS::Edge(e2.Edge().Reversed()), side0.Edge()}) {
      wire.Add(edge);
      if (!wire.IsDone()) return strip;
    }
    BRepBuilderAPI_MakeFace face(s.Plane(), wire.Wire(), Standard_True);
    if (face.IsDone()) strip = face.Face();
    return strip;
  }
  // a whole circle: the ring ruled between the two circles
  BRepOffsetAPI_ThruSections ruled(Standard_False, Standard_True, 1e-6);
  ruled.AddWire(BRepBuilderAPI_MakeWire(e).Wire());
  ruled.AddWire(BRepBuilderAPI_MakeWire(e2.Edge()).Wire());
  ruled.Build();
  if (ruled.IsDone()) strip = ruled.Shape();
  return strip;
}

TopoDS_Shape Unified(const TopoDS_Shape& s) {
  TopoDS_Shape out = s;
  MbGuard([&] {
    // Faces on one surface are merged; their edges stay as they are (merging
    // the edges of every face of a real part's solid took minutes).
    ShapeUpgrade_UnifySameDomain u(s, Standard_False, Standard_True, Standard_False);
    u.SetLinearTolerance(1e-6);
    u.Build();
    if (!u.Shape().IsNull()) out = u.Shape();
  });
  return out;
}

}  // namespace

namespace {
// Whether the edge bounds the face from outside (lies on its outer wire).
bool OnOuterWire(const TopoDS_Edge& edge, const TopoDS_Face& face) {
  const TopoDS_Wire outer = BRepTools::OuterWire(face);
  if (outer.IsNull()) return true;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(outer, TopAbs_EDGE, edges);
  return edges.Contains(edge);
}
}  // namespace

MbSolid* ExtendSheetEdges(const MbSolid& sheet, const std::vector<const MbCurveEdge*>& edges, double distance,
                          int mode, const MbVector3D& direction) {
  const TopoDS_Shape& shape = MbOcct::Shape(sheet);
  if (shape.IsNull() || edges.empty() || !(distance > 0)) return nullptr;
  TopoDS_Shape result;
  MbGuard([&] {
    BRepBuilderAPI_Copy copy(shape, Standard_True, Standard_False);
    if (!copy.IsDone()) return;
    TopoDS_Shape own = copy.Shape();
    std::vector<std::pair<TopoDS_Edge, TopoDS_Face>> free;
    FreeEdges(own, free);
    gp_Vec dir(direction.x, direction.y, direction.z);
    if (dir.Magnitude() < 1e-12) return;
    dir.Normalize();
    BRepBuilderAPI_Sewing sew(1e-5);
    sew.Add(own);
    int strips = 0;
    for (const MbCurveEdge* ref : edges) {
      if (!ref) return;
      // Mode 1 leaves out vertical straight edges: their strips would have no area.
      if (mode == 1 && ref->IsStraight()) {
        gp_Vec along(ref->GetEnd().x - ref->GetBegin().x, ref->GetEnd().y - ref->GetBegin().y,
                     ref->GetEnd().z - ref->GetBegin().z);
        if (along.Magnitude() > 0 && along.Crossed(dir).Magnitude() < 1e-6 * along.Magnitude()) continue;
      }
      bool matched = false;
      for (auto& [e, f] : free) {
        if (!EdgeMatches(e, *ref)) continue;
        matched = true;
        // Along its own surface a face extends past its outer boundary only:
        // past a hole the strips run into the hole, across each other and
        // over the face beyond it, which is no sheet. Such a hole is capped.
        if (mode == 0 && !OnOuterWire(e, f)) return;
        TopoDS_Shape strip = Strip(e, f, distance, mode, dir);
        if (strip.IsNull()) return;
        sew.Add(strip);
        ++strips;
        break;
      }
      if (!matched) return;
    }
    if (strips == 0) return;
    sew.Perform();
    TopoDS_Shape sewn = sew.SewedShape();
    if (sewn.IsNull()) return;
    // The strips stay faces of their own: merging them with the sheet's
    // faces would run over the whole sheet (hundreds of faces on a real
    // part) for no change of the surface it spans.
    result = sewn;
  });
  return Wrap(result);
}

MbSolid* CapSheetFromEdges(const std::vector<const MbCurveEdge*>& edges) {
  if (edges.empty()) return nullptr;
  TopoDS_Shape face;
  MbGuard([&] {
    BRepBuilderAPI_MakeWire wire;
    for (const MbCurveEdge* e : edges) {
      if (!e) return;
      wire.Add(MbEdgeAccess::Data(*e).edge);
      if (!wire.IsDone()) return;
    }
    if (!wire.Wire().Closed() && !BRep_Tool::IsClosed(wire.Wire())) return;
    BRepBuilderAPI_MakeFace f(wire.Wire(), Standard_True);
    if (f.IsDone()) {
      face = f.Face();
      return;
    }
    // A chain that leaves its plane (a hole whose walls are picked in part)
    // is closed by a surface filled between its edges.
    BRepFill_Filling fill;
    for (TopExp_Explorer x(wire.Wire(), TopAbs_EDGE); x.More(); x.Next()) fill.Add(TopoDS::Edge(x.Current()), GeomAbs_C0);
    fill.Build();
    if (fill.IsDone()) face = fill.Face();
  });
  return Wrap(face);
}

MbSolid* OffsetFacesSheet(const std::vector<const MbFace*>& faces, double distance) {
  if (faces.empty()) return nullptr;
  TopoDS_Shape result;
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
    if (std::fabs(distance) < 1e-7) {
      result = copy.Shape();
      return;
    }
    result = OffsetShapeByJoin(copy.Shape(), distance);
  });
  return Wrap(result);
}

TopoDS_Shape OffsetShapeByJoin(const TopoDS_Shape& shape, double distance) {
  const auto offset = [distance](const TopoDS_Shape& s) {
    TopoDS_Shape out;
    MbGuard([&] {
      BRepOffsetAPI_MakeOffsetShape off;
      off.PerformByJoin(s, distance, 1e-6, BRepOffset_Skin, Standard_False, Standard_False, GeomAbs_Intersection);
      if (off.IsDone()) out = off.Shape();
    });
    return out;
  };
  const auto empty = [](const TopoDS_Shape& s) { return s.IsNull() || !TopExp_Explorer(s, TopAbs_FACE).More(); };
  TopoDS_Shape result = offset(shape);
  if (!empty(result)) return result;
  // The join reports success with no shape where faces on one surface meet
  // (a slot's floor left in two pieces by its round end): those faces are
  // merged first, and the offset of the merged shape is taken only when it
  // is a valid shape.
  result = offset(Unified(shape));
  if (!empty(result) && !BRepCheck_Analyzer(result).IsValid()) result.Nullify();
  return empty(result) ? TopoDS_Shape() : result;
}

MbSolid* UnifySameDomainFaces(const MbSolid& solid) {
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  if (s.IsNull()) return nullptr;
  return Wrap(Unified(s));
}

MbSolid* KeepSolidFaces(const MbSolid& solid, const std::vector<int>& keep) {
  const TopoDS_Shape& s = MbOcct::Shape(solid);
  if (s.IsNull() || keep.empty()) return nullptr;
  TopoDS_Shape result;
  MbGuard([&] {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(s, TopAbs_FACE, faces);
    BRepBuilderAPI_Sewing sew(1e-6);
    int n = 0;
    for (int i : keep)
      if (i >= 0 && i < faces.Extent()) {
        sew.Add(faces(i + 1));
        ++n;
      }
    if (n == 0) return;
    sew.Perform();
    BRepBuilderAPI_Copy copy(sew.SewedShape(), Standard_True, Standard_False);
    if (copy.IsDone()) result = copy.Shape();
  });
  return Wrap(result);
}

MbSolid* RemoveSolidFace(const MbSolid& solid, int face) {
  std::vector<int> keep;
  for (int i = 0; i < static_cast<int>(solid.GetFacesCount()); ++i)
    if (i != face) keep.push_back(i);
  return KeepSolidFaces(solid, keep);
}
