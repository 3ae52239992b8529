// The vertical room taken by a solid as seen from above: the room over and
// under the faces that look up, over a height range, made from the faces'
// outlines in the plane or from prisms swept through them.
#include "platform/kernel/MbSolidOps.h"

#include "platform/kernel/MbOcctPrivate.h"

#include <Bnd_Box.hxx>
#include <BOPAlgo_Tools.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <GeomProjLib.hxx>
#include <gp_Ax3.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt2d.hxx>
#include <GProp_GProps.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <Precision.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopTools_DataMapOfShapeShape.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Whether the face's outward normal has a part along `up` at every point of
// a grid over it (one normal for a plane: wherever its middle lies).
bool FaceLooksUp(const TopoDS_Face& face, const gp_Dir& up) {
  bool looks = true, any = false;
  MbGuard([&] {
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    const bool plane = BRep_Tool::Surface(face)->IsKind(STANDARD_TYPE(Geom_Plane));
    const double tol = BRep_Tool::Tolerance(face);
    const int n = plane ? 1 : 7;
    for (int i = 0; i <= n && looks; ++i)
      for (int j = 0; j <= n && looks; ++j) {
        const double u = plane ? 0.5 * (u0 + u1) : u0 + (u1 - u0) * i / n;
        const double v = plane ? 0.5 * (v0 + v1) : v0 + (v1 - v0) * j / n;
        if (!plane && BRepClass_FaceClassifier(face, gp_Pnt2d(u, v), tol).State() == TopAbs_OUT) continue;
        gp_Pnt p;
        gp_Dir d;
        if (!FaceNormalAt(face, u, v, p, d)) continue;
        any = true;
        looks = d.Dot(up) > 1e-3;
        if (plane) return;
      }
  });
  return looks && any;
}

// The columns last made, kept: a pick of floors asks for the same columns
// of the part once a floor, and each takes as long as uniting all of them.
struct KeptColumns {
  TopoDS_Shape solid;  // held, so that no other solid can come to look the same
  gp_XYZ up;
  double low, high;
  int maxFaces;
  MbColumnsWay way;
  TopoDS_Shape result;
  bool any, many;
};
constexpr size_t kKeptColumns = 4;
std::mutex g_keptMutex;
std::vector<KeptColumns> g_keptColumns;

bool FindKept(const TopoDS_Shape& solid, const gp_XYZ& up, double low, double high, int maxFaces, MbColumnsWay way,
              KeptColumns& out) {
  std::lock_guard<std::mutex> lock(g_keptMutex);
  for (const KeptColumns& k : g_keptColumns)
    if (k.solid.IsEqual(solid) && k.up.IsEqual(up, 0) && k.low == low && k.high == high && k.maxFaces == maxFaces &&
        k.way == way) {
      out = k;
      return true;
    }
  return false;
}

void Keep(KeptColumns k) {
  std::lock_guard<std::mutex> lock(g_keptMutex);
  if (g_keptColumns.size() >= kKeptColumns) g_keptColumns.erase(g_keptColumns.begin());
  g_keptColumns.push_back(std::move(k));
}

// Whether the columns between `low` and `high` lie over the faces and
// nowhere else, seen at the height halfway: every face's middle is inside
// them, and a line along `dir` on a grid over them passes through them just
// where it meets a face (lines at a boundary, where either test is on it,
// decide nothing).
bool ColumnsLikeTheFaces(const std::vector<TopoDS_Face>& faces, const gp_Dir& dir, double low, double high,
                         const TopoDS_Shape& columns) {
  const gp_Ax3 axes(gp_Pnt(dir.XYZ() * low), dir);
  const double mid = 0.5 * (low + high);
  std::vector<std::unique_ptr<BRepClass3d_SolidClassifier>> solids;
  for (TopExp_Explorer ex(columns, TopAbs_SOLID); ex.More(); ex.Next())
    solids.emplace_back(new BRepClass3d_SolidClassifier(ex.Current()));
  const auto state = [&](const gp_Pnt& p) {
    for (auto& s : solids) {
      s->Perform(p, 1e-7);
      if (s->State() != TopAbs_OUT) return s->State();
    }
    return TopAbs_OUT;
  };
  const gp_XYZ o = axes.Location().XYZ(), x = axes.XDirection().XYZ(), y = axes.YDirection().XYZ();
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  std::vector<std::array<double, 4>> boxes;
  for (const TopoDS_Face& face : faces) {
    double u, v;
    gp_Pnt p;
    gp_Dir n;
    if (PointInsideFace(face, u, v) && FaceNormalAt(face, u, v, p, n) &&
        state(gp_Pnt(p.XYZ() + dir.XYZ() * (mid - p.XYZ().Dot(dir.XYZ())))) == TopAbs_OUT)
      return false;
    const Bnd_Box box = OptimalFaceBox(face);
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    if (!box.IsVoid()) {
      double a0, b0, c0, a1, b1, c1;
      box.Get(a0, b0, c0, a1, b1, c1);
      for (int k = 0; k < 8; ++k) {
        const gp_XYZ corner = gp_XYZ(k & 1 ? a1 : a0, k & 2 ? b1 : b0, k & 4 ? c1 : c0) - o;
        b[0] = std::min(b[0], corner.Dot(x));
        b[1] = std::min(b[1], corner.Dot(y));
        b[2] = std::max(b[2], corner.Dot(x));
        b[3] = std::max(b[3], corner.Dot(y));
      }
    }
    boxes.push_back(b);
    x0 = std::min(x0, b[0]);
    y0 = std::min(y0, b[1]);
    x1 = std::max(x1, b[2]);
    y1 = std::max(y1, b[3]);
  }
  if (!(x1 > x0) || !(y1 > y0)) return false;
  std::vector<std::unique_ptr<IntCurvesFace_Intersector>> meets(faces.size());
  constexpr int kLines = 40;
  for (int i = 0; i < kLines; ++i)
    for (int j = 0; j < kLines; ++j) {
      // off the round numbers a part is drawn in
      const double s = x0 + (x1 - x0) * (i + 0.5 + 0.1713 * ((j % 3) - 1)) / kLines;
      const double t = y0 + (y1 - y0) * (j + 0.5 + 0.1391 * ((i % 3) - 1)) / kLines;
      const gp_Pnt p(o + x * s + y * t + dir.XYZ() * (mid - low));
      const TopAbs_State inside = state(p);
      if (inside == TopAbs_ON) continue;
      bool meet = false, on = false;
      for (size_t k = 0; k < faces.size() && !meet; ++k) {
        if (s < boxes[k][0] - 1e-6 || s > boxes[k][2] + 1e-6 || t < boxes[k][1] - 1e-6 || t > boxes[k][3] + 1e-6)
          continue;
        if (!meets[k]) meets[k].reset(new IntCurvesFace_Intersector(faces[k], 1e-7));
        meets[k]->Perform(gp_Lin(p, dir), -1e100, 1e100);
        if (!meets[k]->IsDone()) return false;
        for (int m = 1; m <= meets[k]->NbPnt(); ++m) {
          if (meets[k]->State(m) == TopAbs_IN) meet = true;
          else on = true;
        }
      }
      if (!on && meet != (inside == TopAbs_IN)) return false;
    }
  return true;
}

// The prism of each face, its top moved to `low` and swept up past `high`,
// all of them united in space. Null on failure.
TopoDS_Shape ColumnsOfPrisms(const std::vector<TopoDS_Face>& faces, const gp_Dir& dir, double low, double high) {
  TopTools_ListOfShape prisms;
  for (const TopoDS_Face& face : faces) {
    const Bnd_Box box = OptimalFaceBox(face);
    if (box.IsVoid()) continue;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    double bottom = 1e300, top = -1e300;
    for (int k = 0; k < 8; ++k) {
      const double h = gp_XYZ(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0).Dot(dir.XYZ());
      bottom = std::min(bottom, h);
      top = std::max(top, h);
    }
    gp_Trsf down;
    down.SetTranslation(gp_Vec(dir) * (low - top));
    const TopoDS_Shape moved = face.Moved(TopLoc_Location(down));
    BRepPrimAPI_MakePrism prism(moved, gp_Vec(dir) * (high - low + top - bottom), Standard_True);
    if (!prism.IsDone()) return TopoDS_Shape();
    prisms.Append(prism.Shape());
  }
  return Simplified(FuseAll(prisms));
}

// The columns of faces seen from above made in the plane: the outline of
// each face projected along `dir` onto the plane at `low` and filled again,
// the flat faces united there and each united face swept once up to `high`.
// Prisms of free-form faces united in space meet along swept free-form
// walls and take minutes where these take a fraction of a second. The
// result is checked against the faces themselves: the middle of every face
// lies over it, and lines along `dir` on a grid over it pass through it
// just where they meet one of the faces.
class ColumnsOfOutlines {
 public:
  ColumnsOfOutlines(const TopoDS_Shape& solid, const std::vector<TopoDS_Face>& faces, const gp_Dir& dir, double low,
                    double high)
      : faces_(faces), dir_(dir), low_(low), high_(high), plane_(new Geom_Plane(gp_Pnt(dir.XYZ() * low), dir)) {
    TopExp::MapShapesAndAncestors(solid, TopAbs_EDGE, TopAbs_FACE, edgeFaces_);
  }

  // False when an outline cannot be made, united or swept, or the check
  // finds the columns unlike the faces.
  bool Run() {
    result_.Nullify();
    JoinEndOnEdges();
    TopTools_ListOfShape flat;
    std::vector<double> areas;
    for (const TopoDS_Face& face : faces_) {
      TopTools_ListOfShape outline;
      if (!Outline(face, outline)) return false;
      double area = 0;
      for (const TopoDS_Shape& f : outline) area += Area(f);
      if (!AreaFits(face, area)) return false;
      areas.push_back(area);
      flat.Append(outline);
    }
    TopoDS_Shape united = flat.Extent() == 1 ? flat.First() : FuseAll(flat);
    // the union of faces below takes no break: it is not begun past the limit
    if (united.IsNull() || MbWorkTimedOut()) return false;
    ShapeUpgrade_UnifySameDomain unify(united, Standard_True, Standard_True, Standard_False);
    unify.Build();
    united = unify.Shape();
    if (united.IsNull()) return false;
    BRep_Builder builder;
    TopoDS_Compound solids;
    builder.MakeCompound(solids);
    int count = 0;
    for (TopExp_Explorer ex(united, TopAbs_FACE); ex.More(); ex.Next()) {
      BRepPrimAPI_MakePrism prism(ex.Current(), gp_Vec(dir_) * (high_ - low_), Standard_True);
      if (!prism.IsDone() || prism.Shape().IsNull()) return false;
      for (TopExp_Explorer s(prism.Shape(), TopAbs_SOLID); s.More(); s.Next(), ++count) builder.Add(solids, s.Current());
    }
    if (count == 0) return false;
    // Outlines left meeting along an edge, or overlapping where the plane's
    // union missed a crossing of spline edges, make columns that meet: one
    // solid of them all (walls along `dir` alone, so quickly united).
    TopoDS_Shape result = Simplified(solids);
    if (count > 1) {
      TopTools_ListOfShape pieces;
      for (TopExp_Explorer ex(solids, TopAbs_SOLID); ex.More(); ex.Next()) pieces.Append(ex.Current());
      result = Simplified(FuseAll(pieces));
      if (result.IsNull()) return false;
    }
    // The columns' cross-section is at least the largest outline and at
    // most their sum (to the faces' tolerances).
    double largest = 0, sum = 0;
    for (double a : areas) {
      largest = std::max(largest, a);
      sum += a;
    }
    GProp_GProps props;
    BRepGProp::VolumeProperties(result, props, 1e-7);
    const double section = props.Mass() / (high_ - low_), slack = 1e-4 * sum + 1e-6;
    if (!(section > largest - slack) || !(section < sum + slack)) return false;
    if (!BRepCheck_Analyzer(result).IsValid() || !ColumnsLikeTheFaces(faces_, dir_, low_, high_, result)) return false;
    result_ = result;
    return true;
  }

  const TopoDS_Shape& Result() const { return result_; }

 private:
  gp_Pnt Flat(const gp_Pnt& p) const { return gp_Pnt(p.XYZ() + dir_.XYZ() * (low_ - p.XYZ().Dot(dir_.XYZ()))); }

  // (to a relative 1e-7: the fixed Gauss rule errs by 1e-5 on boundaries
  // of many spline spans)
  static double Area(const TopoDS_Shape& face) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props, 1e-7);
    return props.Mass();
  }

  // A planar face's outline has its area times the cosine of its tilt; any
  // other's at most its own area.
  bool AreaFits(const TopoDS_Face& face, double flat) const {
    const double own = Area(face);
    if (!(flat > 0)) return false;
    Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
    if (plane.IsNull()) return flat <= own * (1 + 1e-6) + 1e-6;
    const double expected = own * std::fabs(plane->Axis().Direction().Dot(dir_));
    return std::fabs(flat - expected) <= 1e-6 * own + 1e-6;
  }

  // An edge along `dir` (a face's vertical side seen end-on) has no
  // outline: its two ends become one point of the outlines.
  bool EndOn(const TopoDS_Edge& edge) const {
    if (BRep_Tool::Degenerated(edge)) return true;
    double f, l;
    const Handle(Geom_Curve) c = BRep_Tool::Curve(edge, f, l);
    if (c.IsNull()) return false;
    const double tol = std::max(BRep_Tool::Tolerance(edge), Precision::Confusion());
    const gp_Pnt first = Flat(c->Value(f));
    for (int i = 1; i <= 8; ++i)
      if (Flat(c->Value(f + (l - f) * i / 8)).Distance(first) > tol) return false;
    return true;
  }

  size_t VertexIndex(const TopoDS_Shape& v) {
    const int i = vertices_.Add(v);
    if (static_cast<size_t>(i) > joined_.size()) joined_.push_back(i - 1);
    return static_cast<size_t>(i - 1);
  }
  size_t Root(size_t i) {
    while (joined_[i] != i) i = joined_[i] = joined_[joined_[i]];
    return i;
  }

  void JoinEndOnEdges() {
    for (const TopoDS_Face& face : faces_)
      for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge edge = TopoDS::Edge(ex.Current());
        TopoDS_Vertex v1, v2;
        TopExp::Vertices(edge, v1, v2);
        if (v1.IsNull() || v2.IsNull()) continue;
        const size_t a = VertexIndex(v1), b = VertexIndex(v2);
        if (EndOn(edge)) joined_[Root(a)] = Root(b);
      }
  }

  // The point of the outlines that the vertex (and every vertex joined to
  // it) becomes, its tolerance grown to reach `p` where it must.
  TopoDS_Vertex FlatVertex(const TopoDS_Vertex& v, const gp_Pnt& p) {
    const size_t root = Root(VertexIndex(v));
    auto it = flatVertices_.find(root);
    BRep_Builder builder;
    if (it == flatVertices_.end()) {
      TopoDS_Vertex made;
      builder.MakeVertex(made, Flat(BRep_Tool::Pnt(v)), std::max(BRep_Tool::Tolerance(v), Precision::Confusion()));
      it = flatVertices_.emplace(root, made).first;
    }
    const double d = BRep_Tool::Pnt(it->second).Distance(p);
    if (d > BRep_Tool::Tolerance(it->second)) builder.UpdateVertex(it->second, 1.001 * d);
    return it->second;
  }

  // The edge's outline (one for each edge, shared by the faces it bounds);
  // a null edge for an edge seen end-on. False when it cannot be made.
  bool FlatEdge(const TopoDS_Edge& edge, TopoDS_Edge& out) {
    if (flatEdges_.IsBound(edge)) {
      out = TopoDS::Edge(flatEdges_.Find(edge));
      return true;
    }
    out.Nullify();
    const TopoDS_Edge e = TopoDS::Edge(edge.Oriented(TopAbs_FORWARD));
    if (!EndOn(e)) {
      double f, l;
      const Handle(Geom_Curve) c = BRep_Tool::Curve(e, f, l);
      TopoDS_Vertex v1, v2;
      TopExp::Vertices(e, v1, v2);
      if (c.IsNull() || v1.IsNull() || v2.IsNull()) return false;
      const Handle(Geom_Curve) flat =
          GeomProjLib::ProjectOnPlane(new Geom_TrimmedCurve(c, f, l), plane_, dir_, Standard_True);
      if (flat.IsNull()) return false;
      if (!WallEdge(e, flat, f, l, v1, v2, out)) {
        const TopoDS_Vertex a = FlatVertex(v1, flat->Value(f)), b = FlatVertex(v2, flat->Value(l));
        BRepBuilderAPI_MakeEdge make(flat, a, b, f, l);
        if (!make.IsDone()) return false;
        out = make.Edge();
      }
    }
    flatEdges_.Bind(edge, out);
    return true;
  }

  // The curve across `dir` that the face's surface sweeps along `dir` (a
  // wall's base: the line of a plane along `dir`, the circle of a cylinder
  // about it, the curve of a surface extruded along it), or null.
  Handle(Geom_Curve) WallBase(const TopoDS_Face& face) const {
    const BRepAdaptor_Surface surface(face, Standard_False);
    constexpr double kAngle = 1e-9;
    switch (surface.GetType()) {
      case GeomAbs_Plane: {
        const gp_Pln pln = surface.Plane();
        const gp_Dir n = pln.Axis().Direction();
        if (std::fabs(n.Dot(dir_)) > kAngle) return nullptr;
        return new Geom_Line(pln.Location(), n.Crossed(dir_));
      }
      case GeomAbs_Cylinder: {
        const gp_Cylinder cylinder = surface.Cylinder();
        if (!cylinder.Axis().Direction().IsParallel(dir_, kAngle)) return nullptr;
        return new Geom_Circle(cylinder.Position().Ax2(), cylinder.Radius());
      }
      case GeomAbs_SurfaceOfExtrusion: {
        if (!surface.Direction().IsParallel(dir_, kAngle)) return nullptr;
        Handle(Geom_Surface) own = BRep_Tool::Surface(face);
        if (own->IsKind(STANDARD_TYPE(Geom_RectangularTrimmedSurface)))
          own = Handle(Geom_RectangularTrimmedSurface)::DownCast(own)->BasisSurface();
        Handle(Geom_SurfaceOfLinearExtrusion) swept = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(own);
        return swept.IsNull() ? nullptr : swept->BasisCurve();
      }
      default:
        return nullptr;
    }
  }

  // The outline of an edge on a wall along `dir` made from the wall's own
  // base, so that the columns' side there lies on the wall itself: the
  // edge's own curve (where the wall meets a drafted or curved face, an
  // approximation of where they meet) makes a side that crosses the wall
  // back and forth within the edge's tolerance, and the Boolean of such
  // columns with the part gives no valid solid. Taken only where the base
  // runs along the edge's outline `flat` (first..last) both ways.
  bool WallEdge(const TopoDS_Edge& edge, const Handle(Geom_Curve)& flat, double first, double last,
                const TopoDS_Vertex& v1, const TopoDS_Vertex& v2, TopoDS_Edge& out) {
    if (!edgeFaces_.Contains(edge)) return false;
    Handle(Geom_Curve) base;
    for (const TopoDS_Shape& f : edgeFaces_.FindFromKey(edge)) {
      base = WallBase(TopoDS::Face(f));
      if (!base.IsNull()) break;
    }
    if (base.IsNull()) return false;
    base = GeomProjLib::ProjectOnPlane(base, plane_, dir_, Standard_True);
    if (base.IsNull()) return false;
    const gp_Pnt p1 = flat->Value(first), p2 = flat->Value(last), mid = flat->Value(0.5 * (first + last));
    GeomAPI_ProjectPointOnCurve at1(p1, base), at2(p2, base), atMid(mid, base);
    if (at1.NbPoints() == 0 || at2.NbPoints() == 0 || atMid.NbPoints() == 0) return false;
    double t1 = at1.LowerDistanceParameter(), t2 = at2.LowerDistanceParameter();
    const double tm = atMid.LowerDistanceParameter();
    bool reversed = false;
    if (base->IsPeriodic()) {
      const double period = base->Period();
      const auto after = [period](double t, double from) {
        while (t <= from) t += period;
        while (t > from + period) t -= period;
        return t;
      };
      if (p1.Distance(p2) < Precision::Confusion()) return false;  // a whole circle: left as it is
      t2 = after(t2, t1);
      if (after(tm, t1) > t2) {  // the outline runs the other way round
        std::swap(t1, t2);
        t2 = after(t2, t1);
        reversed = true;
      }
    } else if (t1 > t2) {
      std::swap(t1, t2);
      reversed = true;
    }
    if (!(t2 - t1 > Precision::PConfusion())) return false;
    // both ways within the edge's tolerance (and a few microns)
    const double tol = std::max(10 * BRep_Tool::Tolerance(edge), 1e-4);
    const Handle(Geom_Curve) trimmed = new Geom_TrimmedCurve(base, t1, t2);
    for (int i = 0; i <= 16; ++i) {
      const gp_Pnt q = flat->Value(first + (last - first) * i / 16);
      GeomAPI_ProjectPointOnCurve onBase(q, trimmed);
      if (onBase.NbPoints() == 0 || onBase.LowerDistance() > tol) return false;
      const gp_Pnt r = base->Value(t1 + (t2 - t1) * i / 16);
      GeomAPI_ProjectPointOnCurve onFlat(r, flat, first, last);
      if (onFlat.NbPoints() == 0 || onFlat.LowerDistance() > tol) return false;
    }
    const TopoDS_Vertex a = FlatVertex(reversed ? v2 : v1, base->Value(t1)),
                        b = FlatVertex(reversed ? v1 : v2, base->Value(t2));
    BRepBuilderAPI_MakeEdge make(base, a, b, t1, t2);
    if (!make.IsDone()) return false;
    out = make.Edge();
    if (reversed) out.Reverse();
    return true;
  }

  // The face's outline filled: its edges projected (the seams of a closed
  // surface lie inside it and are left out), joined into loops and made
  // into a face on the plane, the loops inside the outer one its holes.
  bool Outline(const TopoDS_Face& face, TopTools_ListOfShape& out) {
    BRep_Builder builder;
    TopoDS_Compound edges;
    builder.MakeCompound(edges);
    TopTools_IndexedMapOfShape own;
    TopExp::MapShapes(face, TopAbs_EDGE, own);
    int count = 0;
    for (int i = 1; i <= own.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(own(i));
      if (BRep_Tool::IsClosed(edge, face)) continue;
      TopoDS_Edge flat;
      if (!FlatEdge(edge, flat)) return false;
      if (flat.IsNull()) continue;
      builder.Add(edges, flat);
      ++count;
    }
    if (count == 0) return false;
    TopoDS_Shape wires, made;
    if (BOPAlgo_Tools::EdgesToWires(edges, wires, Standard_True) != 0) return false;
    if (!BOPAlgo_Tools::WiresToFaces(wires, made)) return false;
    // A face's outline is one region: the face made of its outer loop,
    // whose box holds the boxes of all the others (the others fill its
    // holes).
    TopoDS_Shape outer;
    double extent = -1;
    for (TopExp_Explorer ex(made, TopAbs_FACE); ex.More(); ex.Next()) {
      Bnd_Box box;
      BRepBndLib::Add(ex.Current(), box, Standard_False);
      if (box.IsVoid()) continue;
      const double size = box.SquareExtent();
      if (size > extent) {
        extent = size;
        outer = ex.Current();
      }
    }
    if (outer.IsNull()) return false;
    // all the outlines face along `dir`, so that those meeting merge
    double u, v;
    gp_Pnt p;
    gp_Dir n;
    const TopoDS_Face& flat = TopoDS::Face(outer);
    if (!PointInsideFace(flat, u, v) || !FaceNormalAt(flat, u, v, p, n)) return false;
    if (n.Dot(dir_) < 0) outer.Reverse();
    out.Append(outer);
    return true;
  }

  const std::vector<TopoDS_Face>& faces_;
  gp_Dir dir_;
  double low_, high_;
  Handle(Geom_Plane) plane_;
  TopTools_IndexedMapOfShape vertices_;
  std::vector<size_t> joined_;
  std::map<size_t, TopoDS_Vertex> flatVertices_;
  TopTools_DataMapOfShapeShape flatEdges_;
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces_;
  TopoDS_Shape result_;
};

// The solids of `open` beside the part: a solid where every line along
// `dir` through it (on a grid over its faces across `dir`) meets the part
// lies over or under material of the part whose faces look up only in part
// (the inside of a hole across `dir` where it opens into a drafted wall):
// no stock beside the part, and it is left out. Null when none is left;
// `open` itself when every solid stays.
TopoDS_Shape SolidsBesidePart(const TopoDS_Shape& open, const TopoDS_Shape& part, const gp_Dir& dir) {
  IntCurvesFace_ShapeIntersector meets;
  meets.Load(part, 1e-7);
  BRep_Builder builder;
  TopoDS_Compound kept;
  builder.MakeCompound(kept);
  int all = 0, left = 0;
  for (TopExp_Explorer ex(open, TopAbs_SOLID); ex.More(); ex.Next(), ++all) {
    int lines = 0, meeting = 0;
    for (TopExp_Explorer fx(ex.Current(), TopAbs_FACE); fx.More() && meeting == lines; fx.Next()) {
      const TopoDS_Face& face = TopoDS::Face(fx.Current());
      const BRepAdaptor_Surface surface(face, Standard_False);
      if (surface.GetType() != GeomAbs_Plane || !surface.Plane().Axis().Direction().IsParallel(dir, 1e-9)) continue;
      double u0, u1, v0, v1;
      BRepTools::UVBounds(face, u0, u1, v0, v1);
      constexpr int kGrid = 5;
      for (int i = 0; i < kGrid && meeting == lines; ++i)
        for (int j = 0; j < kGrid && meeting == lines; ++j) {
          const gp_Pnt2d uv(u0 + (u1 - u0) * (i + 0.5) / kGrid, v0 + (v1 - v0) * (j + 0.5) / kGrid);
          if (BRepClass_FaceClassifier(face, uv, 1e-7).State() != TopAbs_IN) continue;
          ++lines;
          meets.Perform(gp_Lin(surface.Value(uv.X(), uv.Y()), dir), -1e100, 1e100);
          if (meets.IsDone() && meets.NbPnt() > 0) ++meeting;
        }
    }
    if (lines > 0 && meeting == lines) continue;
    builder.Add(kept, ex.Current());
    ++left;
  }
  if (left == all) return open;
  return left == 0 ? TopoDS_Shape() : Simplified(kept);
}

}  // namespace

MbSolid* ColumnsThroughFaces(const MbSolid& solid, const MbVector3D& up, double low, double high, int maxFaces,
                             const MbSNameMaker& names, bool* failed, MbColumnsWay way) {
  TopoDS_Shape result;
  bool any = false, many = false, refused = false;
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  const gp_XYZ upKey(up.x, up.y, up.z);
  KeptColumns kept;
  if (FindKept(shape, upKey, low, high, maxFaces, way, kept)) {
    // a copy: the solid made of it is the caller's own
    const bool copied = MbGuard([&] {
      if (!kept.result.IsNull()) result = BRepBuilderAPI_Copy(kept.result, Standard_True, Standard_False).Shape();
    });
    if (copied) {
      if (failed) *failed = (kept.any || kept.many) && result.IsNull();
      return result.IsNull() ? nullptr : MbOcct::NewSolid(result, names);
    }
    result.Nullify();
  }
  const bool ran = MbGuard([&] {
    const double length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (!(length > 1e-12) || !(high > low)) return;
    const gp_Dir dir(up.x, up.y, up.z);
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer ex(MbOcct::Shape(solid), TopAbs_FACE); ex.More(); ex.Next())
      if (FaceLooksUp(TopoDS::Face(ex.Current()), dir)) faces.push_back(TopoDS::Face(ex.Current()));
    if (maxFaces > 0 && faces.size() > static_cast<size_t>(maxFaces)) {
      many = true;
      return;
    }
    any = !faces.empty();
    if (!any) return;
    if (way == MbColumnsWay::Outlines) {
      ColumnsOfOutlines outlines(MbOcct::Shape(solid), faces, dir, low, high);
      if (outlines.Run()) {
        result = outlines.Result();
        return;
      }
    }
    // (a union of prisms has been seen to lose most of them, silently)
    result = ColumnsOfPrisms(faces, dir, low, high);
    refused = !result.IsNull() && !ColumnsLikeTheFaces(faces, dir, low, high, result);
    if (refused) result.Nullify();
  });
  // (a failure, which a time limit may have caused, is tried again next time;
  // a union refused by the check is not)
  if (ran && (!result.IsNull() || !any || many || refused)) Keep({shape, upKey, low, high, maxFaces, way, result, any, many});
  if (failed) *failed = (!ran || any || many) && result.IsNull();
  return result.IsNull() ? nullptr : MbOcct::NewSolid(result, names);
}

struct MbOpenStockAhead::Run {
  const MbSolid& part;
  const MbSolid& stock;
  MbVector3D up;
  double low, high;
  int maxFaces;
  MbPlacement3D place;
  MbCartPoint corners[4];
  MbSNameMaker newNames, booleanNames;
  std::thread thread;
  bool done = false;
  MbSolid* open = nullptr;
  MbSolid* trimmed = nullptr;

  void Compute() {
    MbSolid* columns = nullptr;
    MbSolid* plane = nullptr;
    MbSolid* slab = nullptr;
    MbSolid* left = nullptr;
    MbSolid* trim = nullptr;
    try {
      columns = ColumnsThroughFaces(part, up, low, high, maxFaces, newNames, nullptr);
      if (columns) {
        MbContour outline;
        for (int i = 0; i < 4; ++i) outline.AddSegment(new MbLineSegment(corners[i], corners[(i + 1) % 4]));
        plane = MakePlanarSheet(place, outline, newNames);
        if (plane) ::TruncateSolid(*plane, stock, false, newNames, trim);
        if (trim) ::TruncateSolid(stock, *trim, true, newNames, slab);
        if (slab) {
          MbSolid* r = nullptr;
          const MbResultType code = BooleanResult(*slab, *columns, bo_Difference, booleanNames, r);
          if (code == rt_NoIntersect) {
            delete r;
            left = slab;  // the columns miss the slab: all of it is left
          } else {
            delete slab;
            // nothing left (absorbed) gives no solid; a failure none either
            if (code == rt_Success) left = r;
            else delete r;
          }
          slab = nullptr;
        }
        if (left) {
          TopoDS_Shape beside;
          const gp_Dir dir(up.x, up.y, up.z);
          const bool ran = MbGuard([&] { beside = SolidsBesidePart(MbOcct::Shape(*left), MbOcct::Shape(part), dir); });
          if (ran && !beside.IsSame(MbOcct::Shape(*left))) {
            MbSolid* fewer = beside.IsNull() ? nullptr : MbOcct::NewSolid(beside, newNames);
            delete left;
            left = fewer;
          }
        }
      }
    } catch (const std::exception&) {  // out of memory: nothing made
      delete slab;
      delete left;
      left = nullptr;
    }
    delete columns;
    delete plane;
    if (!left) {
      delete trim;
      trim = nullptr;
    }
    open = left;
    trimmed = trim;
    done = true;
  }
};

MbOpenStockAhead::MbOpenStockAhead(const MbSolid& part, const MbSolid& stock, const MbVector3D& up,
                                   double columnsLow, double columnsHigh, int maxFaces, const MbPlacement3D& place,
                                   const MbCartPoint corners[4], const MbSNameMaker& newNames,
                                   const MbSNameMaker& booleanNames)
    : run_(new Run{part, stock, up, columnsLow, columnsHigh, maxFaces, place, {corners[0], corners[1], corners[2], corners[3]},
                   newNames, booleanNames, std::thread(), false, nullptr, nullptr}) {
  // The stock's exact box (kept by the solid once made) is made here, so
  // that the thread only reads it.
  MbCube box;
  stock.AddYourGabaritTo(box);
  try {
    run_->thread = std::thread([run = run_.get()] { run->Compute(); });
  } catch (const std::system_error&) {
  }
}

MbOpenStockAhead::~MbOpenStockAhead() {
  if (run_->thread.joinable()) run_->thread.join();
  delete run_->open;
  delete run_->trimmed;
}

void MbOpenStockAhead::Take(MbSolid*& open, MbSolid*& trimmed) {
  if (run_->thread.joinable()) run_->thread.join();
  if (!run_->done) run_->Compute();  // no thread could be started
  open = run_->open;
  trimmed = run_->trimmed;
  run_->open = run_->trimmed = nullptr;
}

MbSolid* JoinedPlanarSheet(const MbSolid& sheet, const MbSNameMaker& names) {
  const TopoDS_Shape& shape = MbOcct::Shape(sheet);
  if (shape.IsNull()) return nullptr;
  TopoDS_Shape joined;
  MbGuard([&] {
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) faces.push_back(TopoDS::Face(f.Current()));
    if (faces.size() < 2) return;
    // one plane, every face looking the same way
    gp_Pln plane;
    gp_Dir first;
    double area = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      BRepAdaptor_Surface surface(faces[i], false);
      if (surface.GetType() != GeomAbs_Plane) return;
      gp_Pnt p;
      gp_Dir n;
      double u = 0, v = 0;
      if (!PointInsideFace(faces[i], u, v) || !FaceNormalAt(faces[i], u, v, p, n)) return;
      if (i == 0) {
        plane = surface.Plane();
        first = n;
      } else if (n.Dot(first) < 1 - 1e-9 || plane.Distance(p) > 1e-6 ||
                 !surface.Plane().Axis().Direction().IsParallel(plane.Axis().Direction(), 1e-9)) {
        return;
      }
      GProp_GProps props;
      BRepGProp::SurfaceProperties(faces[i], props);
      area += props.Mass();
    }
    ShapeUpgrade_UnifySameDomain unify(shape, Standard_True, Standard_True, Standard_False);
    unify.Build();
    TopExp_Explorer f(unify.Shape(), TopAbs_FACE);
    if (!f.More()) return;
    TopoDS_Face face = TopoDS::Face(f.Current());
    f.Next();
    if (f.More()) return;  // faces that meet at a point or not at all
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props);
    if (std::fabs(props.Mass() - area) > 1e-6 * area + 1e-6) return;
    gp_Pnt p;
    gp_Dir n;
    double u = 0, v = 0;
    if (!PointInsideFace(face, u, v) || !FaceNormalAt(face, u, v, p, n)) return;
    if (n.Dot(first) < 0) face.Reverse();
    joined = face;
  });
  return joined.IsNull() ? nullptr : MbOcct::NewSolid(joined, names);
}
