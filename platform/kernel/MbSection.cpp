// Planar sections of solids into the layer's own lines and arcs; biarc
// fitting of free-form curves.
#include "platform/kernel/MbFaceDomain.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "platform/kernel/MbPlaneSectionOfQuadric.h"
#include "platform/kernel/MbSolidOps.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

MbSectionCurve::MbSectionCurve(MbSectionCurve&& o) noexcept { *this = std::move(o); }

MbSectionCurve& MbSectionCurve::operator=(MbSectionCurve&& o) noexcept {
  if (this != &o) {
    delete planar;
    kind = o.kind;
    faceIndex = o.faceIndex;
    begin = o.begin;
    end = o.end;
    middle = o.middle;
    centre = o.centre;
    radius = o.radius;
    axis = o.axis;
    planar = o.planar;
    o.planar = nullptr;
  }
  return *this;
}

MbSectionCurve::~MbSectionCurve() { delete planar; }

// Biarcs ---------------------------------------------------------------------

namespace {

MbVector UnitOr(const MbVector& v, const MbVector& fallback) {
  double l = v.Length();
  if (l < 1e-12) {
    double lf = fallback.Length();
    return lf < 1e-300 ? MbVector(1, 0) : fallback * (1.0 / lf);
  }
  return v * (1.0 / l);
}

// Arc from p tangent to t at p through q; a line when (almost) straight.
MbCurve* ArcTangentThrough(const MbCartPoint& p, const MbVector& t, const MbCartPoint& q) {
  MbVector w = q - p;
  MbVector n(-t.y, t.x);
  double wn = Dot(w, n);
  double ww = Dot(w, w);
  if (ww < 1e-24) return nullptr;
  if (std::fabs(wn) < 1e-9 * std::sqrt(ww) || std::fabs(ww / (2.0 * wn)) > 1e7) return new MbLineSegment(p, q);
  double r = ww / (2.0 * wn);  // signed: > 0 centre on the left
  MbCartPoint c = p + n * r;
  return new MbArc(c, std::fabs(r), p, q, r > 0 ? 1 : -1);
}

// Arc ending at q with tangent t at q, starting at p.
MbCurve* ArcThroughTangentAtEnd(const MbCartPoint& p, const MbCartPoint& q, const MbVector& t) {
  MbCurve* c = ArcTangentThrough(q, t * -1.0, p);
  if (c) c->Inverse();
  return c;
}

// The curve's points at which a fit over [t0, t1] is measured: at the ninths
// inside, and a fine polyline of it, which starts at p0 (the curve's point at
// t0). They are evaluated in the order of their parameters: a spline's
// evaluator keeps the polynomial of one knot span, made again each time the
// parameter moves into another one.
struct FitSamples {
  static constexpr int kSamples = 9, kFine = 32;
  std::vector<MbCartPoint> inner, poly;
  FitSamples(const MbPlanarCurveSource& src, double t0, double t1, const MbCartPoint& p0)
      : inner(kSamples - 1), poly(kFine + 1) {
    poly[0] = p0;
    MbVector d;
    // the ninth i and the 32nd k next, merged by i / 9 against k / 32
    for (int i = 1, k = 1; i < kSamples || k <= kFine;) {
      if (k > kFine || (i < kSamples && i * kFine < k * kSamples)) {
        src.Eval(t0 + (t1 - t0) * i / kSamples, inner[size_t(i - 1)], d);
        ++i;
      } else {
        src.Eval(t0 + (t1 - t0) * k / kFine, poly[size_t(k)], d);
        ++k;
      }
    }
  }
};

// Whether the pieces lie within the accuracy of the curve at the samples.
bool WithinAccuracy(const FitSamples& at, const std::vector<MbCurve*>& pieces, double accuracy) {
  for (const MbCartPoint& p : at.inner) {
    double best = 1e300;
    for (const MbCurve* c : pieces) best = std::min(best, c->DistanceToPoint(p));
    if (!(best <= accuracy)) return false;
  }
  // The biarc's own middles must lie on the curve too (measured against a
  // fine polyline of the curve).
  for (const MbCurve* c : pieces) {
    MbCartPoint m;
    c->PointOn(0.5, m);
    double best = 1e300;
    for (size_t i = 0; i + 1 < at.poly.size(); ++i) {
      MbLineSegment s(at.poly[i], at.poly[i + 1]);
      best = std::min(best, s.DistanceToPoint(m));
    }
    if (!(best <= accuracy)) return false;
  }
  return true;
}

void FitBiarcs(const MbPlanarCurveSource& src, double t0, double t1, const MbCartPoint& p0, const MbVector& d0,
               const MbCartPoint& p1, const MbVector& d1, double accuracy, int depth, std::vector<MbCurve*>& out) {
  MbVector chord = p1 - p0;
  if (chord.Length() < 1e-9) return;  // nothing to span
  MbVector T0 = UnitOr(d0, chord), T1 = UnitOr(d1, chord);
  std::vector<MbCurve*> pieces;
  // the line and the biarc measured at the same points
  const FitSamples at(src, t0, t1, p0);
  // Straight enough: one line.
  {
    MbLineSegment line(p0, p1);
    std::vector<MbCurve*> one{&line};
    if (WithinAccuracy(at, one, accuracy)) {
      out.push_back(new MbLineSegment(p0, p1));
      return;
    }
  }
  if (depth < 18) {
    // Biarc with equal tangent lengths.
    MbVector t = T0 + T1;
    double vv = Dot(chord, chord), vt = Dot(chord, t);
    double a = 2.0 * (1.0 - Dot(T0, T1));
    double dlen = -1;
    if (a < 1e-12) {
      if (vt > 1e-12) dlen = vv / (2.0 * vt);
    } else {
      double disc = vt * vt + a * vv;
      if (disc >= 0) dlen = (-vt + std::sqrt(disc)) / a;
      if (dlen <= 0) dlen = (-vt - std::sqrt(std::max(0.0, disc))) / a;
    }
    if (dlen > 0) {
      MbCartPoint q0 = p0 + T0 * dlen, q1 = p1 - T1 * dlen;
      MbCartPoint j((q0.x + q1.x) * 0.5, (q0.y + q1.y) * 0.5);
      MbCurve* c1 = ArcTangentThrough(p0, T0, j);
      MbCurve* c2 = ArcThroughTangentAtEnd(j, p1, T1);
      if (c1 && c2) {
        pieces = {c1, c2};
        if (WithinAccuracy(at, pieces, accuracy)) {
          out.push_back(c1);
          out.push_back(c2);
          return;
        }
      }
      delete c1;
      delete c2;
    }
    // Split in the middle.
    double tm = 0.5 * (t0 + t1);
    MbCartPoint pm;
    MbVector dm;
    src.Eval(tm, pm, dm);
    FitBiarcs(src, t0, tm, p0, d0, pm, dm, accuracy, depth + 1, out);
    FitBiarcs(src, tm, t1, pm, dm, p1, d1, accuracy, depth + 1, out);
    return;
  }
  out.push_back(new MbLineSegment(p0, p1));
}

}  // namespace

MbContour* ApproximateByArcs(const MbPlanarCurveSource& src, double t0, double t1, double accuracy) {
  if (!(accuracy > 0) || !(t1 > t0)) return nullptr;
  MbCartPoint p0, p1;
  MbVector d0, d1;
  src.Eval(t0, p0, d0);
  src.Eval(t1, p1, d1);
  std::vector<MbCurve*> out;
  if (p0.IsSame(p1, 1e-9)) {
    // A closed curve: two halves.
    double tm = 0.5 * (t0 + t1);
    MbCartPoint pm;
    MbVector dm;
    src.Eval(tm, pm, dm);
    FitBiarcs(src, t0, tm, p0, d0, pm, dm, accuracy, 0, out);
    FitBiarcs(src, tm, t1, pm, dm, p1, d1, accuracy, 0, out);
  } else {
    FitBiarcs(src, t0, t1, p0, d0, p1, d1, accuracy, 0, out);
  }
  if (out.empty()) return nullptr;
  // Exact joints: each piece starts where the previous one ends.
  for (size_t i = 1; i < out.size(); ++i) {
    const MbCartPoint e = out[i - 1]->GetEnd();
    if (out[i]->IsStraight()) {
      static_cast<MbLineSegment*>(out[i])->SetPoints(e, out[i]->GetEnd());
    } else {
      static_cast<MbArc*>(out[i])->SetStartPoint(e);
    }
  }
  return new MbContour(out);
}

// Sections -------------------------------------------------------------------

namespace {

void SnapStart(MbCurve* c, const MbCartPoint& p) {
  if (c->IsStraight()) {
    static_cast<MbLineSegment*>(c)->SetPoints(p, c->GetEnd());
  } else if (!c->IsClosed()) {
    static_cast<MbArc*>(c)->SetStartPoint(p);
  }
}

void SnapEnd(MbCurve* c, const MbCartPoint& p) {
  if (c->IsStraight()) {
    static_cast<MbLineSegment*>(c)->SetPoints(c->GetStart(), p);
  } else if (!c->IsClosed()) {
    static_cast<MbArc*>(c)->SetEndPoint(p);
  }
}

}  // namespace


namespace {

class EdgeSource : public MbPlanarCurveSource {
 public:
  EdgeSource(const Adaptor3d_Curve& c, const MbPlacement3D& place, bool reversed)
      : c_(c), place_(place), rev_(reversed), f_(c.FirstParameter()), l_(c.LastParameter()) {}
  void Eval(double t, MbCartPoint& p, MbVector& d1) const override {
    double s = rev_ ? (f_ + l_ - t) : t;
    gp_Pnt q;
    gp_Vec v;
    c_.D1(s, q, v);
    if (rev_) v.Reverse();
    MbCartPoint3D lp = place_.PointToLocal(FromPnt(q));
    MbVector3D lv = place_.VectorToLocal(FromVec(v.XYZ()));
    p = MbCartPoint(lp.x, lp.y);
    d1 = MbVector(lv.x, lv.y);
  }

 private:
  const Adaptor3d_Curve& c_;
  const MbPlacement3D& place_;
  bool rev_;
  double f_, l_;
};

MbCartPoint Local2D(const MbPlacement3D& place, const MbCartPoint3D& p) {
  MbCartPoint3D l = place.PointToLocal(p);
  return MbCartPoint(l.x, l.y);
}

}  // namespace

namespace {

gp_Pln OcctPlane(const MbPlacement3D& plane) {
  const MbVector3D& z = plane.GetAxisZ();
  const MbVector3D& x = plane.GetAxisX();
  return gp_Pln(gp_Ax3(ToPnt(plane.GetOrigin()), gp_Dir(z.x, z.y, z.z), gp_Dir(x.x, x.y, x.z)));
}

// Indices (from 1) of the faces whose boxes reach the plane.
std::vector<int> FacesNearPlane(const TopTools_IndexedMapOfShape& faces, const std::vector<Bnd_Box>& boxes,
                                const gp_Pln& pln) {
  std::vector<int> near;
  for (int i = 1; i <= faces.Extent(); ++i) {
    const Bnd_Box& b = boxes[static_cast<size_t>(i - 1)];
    if (b.IsVoid()) continue;
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 8; ++k) {
      gp_Pnt c((k & 1) ? x1 : x0, (k & 2) ? y1 : y0, (k & 4) ? z1 : z0);
      double d = gp_Vec(pln.Location(), c).Dot(gp_Vec(pln.Axis().Direction()));
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    if (lo > 1e-6 || hi < -1e-6) continue;
    near.push_back(i);
  }
  return near;
}

TopoDS_Compound CompoundOf(const TopTools_IndexedMapOfShape& faces, const std::vector<int>& which) {
  BRep_Builder bb;
  TopoDS_Compound c;
  bb.MakeCompound(c);
  for (int i : which) bb.Add(c, faces(i));
  return c;
}

// Ends of curves closer than this meet.
constexpr double kMeet = 1e-5;

// The ends (ends[2 i], ends[2 i + 1] of curve i) that meet no end of another
// curve (nor the curve's own other end, nor a point of others) within kMeet.
std::vector<size_t> UnmetEnds(const std::vector<gp_Pnt>& ends, const std::vector<gp_Pnt>& others = {}) {
  // ends in order of x: an end's partners lie within kMeet of it in x
  std::vector<size_t> byX(ends.size());
  for (size_t i = 0; i < byX.size(); ++i) byX[i] = i;
  std::sort(byX.begin(), byX.end(), [&](size_t a, size_t b) { return ends[a].X() < ends[b].X(); });
  std::vector<size_t> loose;
  for (size_t k = 0; k < byX.size(); ++k) {
    const size_t i = byX[k];
    bool met = false;
    for (size_t m = k; m-- > 0 && !met && ends[i].X() - ends[byX[m]].X() <= kMeet;)
      met = (byX[m] ^ 1) != i && ends[i].Distance(ends[byX[m]]) <= kMeet;
    for (size_t m = k + 1; m < byX.size() && !met && ends[byX[m]].X() - ends[i].X() <= kMeet; ++m)
      met = (byX[m] ^ 1) != i && ends[i].Distance(ends[byX[m]]) <= kMeet;
    for (size_t m = 0; m < others.size() && !met; ++m) met = ends[i].Distance(others[m]) <= kMeet;
    if (!met) loose.push_back(i);
  }
  return loose;
}

// How many ends of the section's edges meet no end of another edge (nor
// the edge's own other end, nor one of `others`) within the tolerance: none
// where its curves run round in loops, as a solid's section does. (`others`:
// the ends of the curves of the faces sectioned apart, where the section of
// the rest of a solid's faces ends.)
int LooseEnds(const TopoDS_Shape& section, const std::vector<gp_Pnt>& others) {
  std::vector<gp_Pnt> ends;
  for (TopExp_Explorer ex(section, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(e)) continue;
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(e, v1, v2);
    if (v1.IsNull() || v2.IsNull()) continue;
    const gp_Pnt a = BRep_Tool::Pnt(v1), b = BRep_Tool::Pnt(v2);
    if (a.Distance(b) <= kMeet) continue;  // a closed curve
    ends.push_back(a);
    ends.push_back(b);
  }
  return int(UnmetEnds(ends, others).size());
}

// The loose ends (see UnmetEnds) of the section's curves, leaving out the
// curves of some faces (skip: their indices, sorted) and adding others.
std::vector<gp_Pnt> LooseEndsOf(const std::vector<MbSectionCurve>& curves, const std::vector<size_t>& skip = {},
                                const std::vector<MbSectionCurve>& more = {}) {
  std::vector<gp_Pnt> ends;
  for (const std::vector<MbSectionCurve>* list : {&curves, &more})
    for (const MbSectionCurve& c : *list) {
      if (list == &curves && std::binary_search(skip.begin(), skip.end(), c.faceIndex)) continue;
      const gp_Pnt a = ToPnt(c.begin), b = ToPnt(c.end);
      if (a.Distance(b) <= kMeet) continue;  // a closed curve
      ends.push_back(a);
      ends.push_back(b);
    }
  std::vector<gp_Pnt> loose;
  for (size_t i : UnmetEnds(ends)) loose.push_back(ends[i]);
  return loose;
}

// The record of a curve of a section over its parameter range (run
// backwards when reversed) from begin to end, on which its lines and arcs
// in the plane end; false when there is nothing to keep. rec.faceIndex is
// the caller's.
bool RecordOfCurve(const Adaptor3d_Curve& c, bool reversed, bool closedCurve, const gp_Pnt& begin, const gp_Pnt& end,
                   const MbPlacement3D& plane, double accuracy, MbSectionCurve& rec) {
  const double f = c.FirstParameter(), l = c.LastParameter();
  rec.begin = FromPnt(begin);
  rec.end = FromPnt(end);
  rec.middle = FromPnt(c.Value(0.5 * (f + l)));
  MbCartPoint b2 = Local2D(plane, rec.begin), e2 = Local2D(plane, rec.end);
  switch (c.GetType()) {
    case GeomAbs_Line: {
      rec.kind = MbSectionCurve::Line;
      if (b2.IsSame(e2, 1e-12)) return false;
      rec.planar = new MbContour(std::vector<MbCurve*>{new MbLineSegment(b2, e2)});
      break;
    }
    case GeomAbs_Circle: {
      gp_Circ circ = c.Circle();
      rec.centre = FromPnt(circ.Location());
      rec.radius = circ.Radius();
      gp_Dir ax = circ.Axis().Direction();
      if (reversed) ax.Reverse();
      rec.axis = FromVec(ax.XYZ());
      bool closed = (l - f) > 2 * M_PI - 1e-9 || closedCurve;
      rec.kind = closed ? MbSectionCurve::Circle : MbSectionCurve::Arc;
      int sense = Dot3D(rec.axis, plane.GetAxisZ()) > 0 ? 1 : -1;
      MbCartPoint c2 = Local2D(plane, rec.centre);
      rec.planar = new MbContour(std::vector<MbCurve*>{new MbArc(c2, rec.radius, b2, closed ? b2 : e2, sense)});
      break;
    }
    default: {
      rec.kind = MbSectionCurve::FreeForm;
      EdgeSource src(c, plane, reversed);
      rec.planar = ApproximateByArcs(src, f, l, accuracy);
      if (!rec.planar) return false;
      // The fitted ends on the edge's vertices, where the neighbouring
      // section edges end: the curve's own ends may lie off them by the
      // vertex tolerance (a few microns in files from other systems),
      // which would break the loop there.
      std::vector<MbCurve*> segs;
      while (rec.planar->GetSegmentsCount() > 0) segs.push_back(rec.planar->DetachSegment(0));
      delete rec.planar;
      rec.planar = nullptr;
      if (segs.empty()) return false;
      SnapStart(segs.front(), b2);
      SnapEnd(segs.back(), e2);
      rec.planar = new MbContour(segs);
      break;
    }
  }
  return true;
}

// The record of an edge of a face or a section, from its first vertex to its
// last in the edge's own sense.
bool RecordOfEdge(const TopoDS_Edge& e, const MbPlacement3D& plane, double accuracy, MbSectionCurve& rec) {
  BRepAdaptor_Curve c(e);
  const bool reversed = e.Orientation() == TopAbs_REVERSED;
  TopoDS_Vertex v1 = TopExp::FirstVertex(e, Standard_True), v2 = TopExp::LastVertex(e, Standard_True);
  const double f = c.FirstParameter(), l = c.LastParameter();
  const gp_Pnt begin = v1.IsNull() ? c.Value(reversed ? l : f) : BRep_Tool::Pnt(v1);
  const gp_Pnt end = v2.IsNull() ? c.Value(reversed ? f : l) : BRep_Tool::Pnt(v2);
  return RecordOfCurve(c, reversed, BRep_Tool::IsClosed(e), begin, end, plane, accuracy, rec);
}

// The faces given to GeneralSection (see MbGeneralSectionFaceCount).
std::atomic<size_t> g_generalSectionFaces{0};

// The curves in which the plane cuts the faces of input by Open CASCADE's
// general section, in the section's order; an Open CASCADE exception when the
// section fails. Its intersections of a plane with a few swept spline walls
// come out empty unless they are approximated: where the section's curves
// leave ends loose, it is made again with approximation, which is kept when
// it leaves fewer. Ends on `others` (see LooseEnds) are not loose.
void GeneralSection(const TopoDS_Shape& input, const gp_Pln& pln, const MbPlacement3D& plane,
                    const TopTools_IndexedMapOfShape& faces, double accuracy, std::vector<MbSectionCurve>& found,
                    const std::vector<gp_Pnt>& others = {}) {
  for (TopExp_Explorer ex(input, TopAbs_FACE); ex.More(); ex.Next()) ++g_generalSectionFaces;
  std::unique_ptr<BRepAlgoAPI_Section> made;
  int loose = 0;
  for (bool approximated : {false, true}) {
    auto sec = std::make_unique<BRepAlgoAPI_Section>(input, pln, Standard_False);
    sec->ComputePCurveOn1(Standard_False);
    sec->Approximation(approximated ? Standard_True : Standard_False);
    sec->SetRunParallel(Standard_False);
    sec->SetNonDestructive(Standard_True);
    MbWorkBreak stop;
    sec->Build(stop.Range());
    if (!sec->IsDone() || sec->HasErrors()) {
      if (!made) throw Standard_Failure("section failed");
      break;
    }
    const int left = LooseEnds(sec->Shape(), others);
    if (!made || left < loose) {
      made = std::move(sec);
      loose = left;
    }
    if (loose == 0) break;
  }
  BRepAlgoAPI_Section& sec = *made;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(sec.Shape(), TopAbs_EDGE, edges);
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& e = TopoDS::Edge(edges(i));
    if (BRep_Tool::Degenerated(e)) continue;
    MbSectionCurve rec;
    TopoDS_Shape face;
    rec.faceIndex = faces.Extent();
    if (sec.HasAncestorFaceOn1(e, face)) {
      int idx = faces.FindIndex(face);
      if (idx > 0) rec.faceIndex = static_cast<size_t>(idx - 1);
    }
    if (!RecordOfEdge(e, plane, accuracy, rec)) continue;
    found.push_back(std::move(rec));
  }
}

// A piece of a free-form face's own section in the plane's coordinates.
class FacePieceSource : public MbPlanarCurveSource {
 public:
  FacePieceSource(const MbPlaneSectionOfFace& sec, size_t piece, const MbPlacement3D& place)
      : sec_(sec), piece_(piece), place_(place) {}
  void Eval(double t, MbCartPoint& p, MbVector& d1) const override {
    gp_Pnt q;
    gp_Vec v;
    if (!sec_.Eval(piece_, t, q, v)) {
      broken_ = true;
      q = sec_.Begin(piece_);
      v = gp_Vec(1, 0, 0);
    }
    MbCartPoint3D lp = place_.PointToLocal(FromPnt(q));
    MbVector3D lv = place_.VectorToLocal(FromVec(v.XYZ()));
    p = MbCartPoint(lp.x, lp.y);
    d1 = MbVector(lv.x, lv.y);
  }
  bool Broken() const { return broken_; }

 private:
  const MbPlaneSectionOfFace& sec_;
  size_t piece_;
  const MbPlacement3D& place_;
  mutable bool broken_ = false;
};

// The curves of a face on a plane, cylinder, cone, sphere, torus or surface
// of revolution of its own (see MbPlaneSectionOfQuadric); false when the face is of another kind
// or its own section is in doubt.
bool OwnQuadricSection(const TopoDS_Face& face, size_t faceIndex, const gp_Pln& pln, const MbPlacement3D& plane,
                       double accuracy, MbFaceDomains& domains, std::vector<MbSectionCurve>& mine) {
  const GeomAbs_SurfaceType kind = BRepAdaptor_Surface(face, Standard_False).GetType();
  if (kind != GeomAbs_Plane && kind != GeomAbs_Cylinder && kind != GeomAbs_Cone && kind != GeomAbs_Sphere &&
      kind != GeomAbs_Torus && kind != GeomAbs_SurfaceOfRevolution)
    return false;
  MbPlaneSectionOfQuadric sec;
  sec.SetFace(face);
  sec.SetPlane(pln);
  sec.SetDomain(&domains.Of(faceIndex, face));
  if (sec.Run() != MbPlaneSectionOfQuadric::Result::Done) return false;
  for (size_t i = 0; i < sec.PieceCount(); ++i) {
    const GeomAdaptor_Curve c(sec.Curve(i), sec.T0(i), sec.T1(i));
    MbSectionCurve rec;
    rec.faceIndex = faceIndex;
    if (RecordOfCurve(c, false, sec.Closed(i), sec.Begin(i), sec.End(i), plane, accuracy, rec))
      mine.push_back(std::move(rec));
  }
  return true;
}

// The section of a face of its own: of a face on a plane, cylinder, cone,
// sphere, torus or surface of revolution (see MbPlaneSectionOfQuadric) its
// lines, arcs and circles,
// of a free-form face (see MbPlaneSectionOfFace) its curves fitted like the general
// section's free-form curves; false (nothing added) when the face is to be
// sectioned by the general section.
bool OwnFaceSection(const TopoDS_Face& face, size_t faceIndex, const gp_Pln& pln, const MbPlacement3D& plane,
                    double accuracy, MbFaceDomains& domains, std::vector<MbSectionCurve>& found) {
  if (!MbOwnFaceSections()) return false;
  const GeomAbs_SurfaceType kind = BRepAdaptor_Surface(face, Standard_False).GetType();
  if (kind == GeomAbs_Plane || kind == GeomAbs_Cylinder || kind == GeomAbs_Cone || kind == GeomAbs_Sphere ||
      kind == GeomAbs_Torus || kind == GeomAbs_SurfaceOfRevolution) {
    std::vector<MbSectionCurve> made;
    try {
      if (!OwnQuadricSection(face, faceIndex, pln, plane, accuracy, domains, made)) return false;
    } catch (const Standard_Failure&) {
      return false;
    }
    for (MbSectionCurve& r : made) found.push_back(std::move(r));
    return true;
  }
  if (kind != GeomAbs_BSplineSurface && kind != GeomAbs_BezierSurface && kind != GeomAbs_SurfaceOfExtrusion)
    return false;
  std::vector<MbSectionCurve> made;
  MbPlaneSectionOfFace sec;
  sec.SetFace(face);
  sec.SetPlane(pln);
  try {
    sec.SetDomain(&domains.Of(faceIndex, face));
    if (sec.Run() != MbPlaneSectionOfFace::Result::Done) return false;
    for (size_t i = 0; i < sec.PieceCount(); ++i) {
      MbSectionCurve rec;
      rec.kind = MbSectionCurve::FreeForm;
      rec.faceIndex = faceIndex;
      rec.begin = FromPnt(sec.Begin(i));
      rec.end = FromPnt(sec.End(i));
      gp_Pnt mid;
      gp_Vec dm;
      if (!sec.Eval(i, 0.5 * (sec.T0(i) + sec.T1(i)), mid, dm)) return false;
      rec.middle = FromPnt(mid);
      FacePieceSource src(sec, i, plane);
      std::unique_ptr<MbContour> fit(ApproximateByArcs(src, sec.T0(i), sec.T1(i), accuracy));
      if (src.Broken()) return false;
      if (!fit) continue;
      std::vector<MbCurve*> segs;
      while (fit->GetSegmentsCount() > 0) segs.push_back(fit->DetachSegment(0));
      if (segs.empty()) continue;
      SnapStart(segs.front(), Local2D(plane, rec.begin));
      SnapEnd(segs.back(), Local2D(plane, rec.end));
      rec.planar = new MbContour(segs);
      made.push_back(std::move(rec));
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  for (MbSectionCurve& r : made) found.push_back(std::move(r));
  return true;
}

// Moves the ends of the curves of the faces' own sections onto the end of
// the general section's curve found within kSnap (the vertex both made where
// an edge crosses the plane). False, with nothing moved, when an end meets
// neither such an end nor the end of another curve of the faces' own
// sections: the faces of those curves are then added to unmet (sorted, each
// once).
bool SnapOwnEnds(std::vector<MbSectionCurve>& own, const std::vector<MbSectionCurve>& general,
                 const MbPlacement3D& plane, std::vector<size_t>& unmet) {
  constexpr double kSnap = 1e-5;
  std::vector<MbCartPoint3D> ends;
  for (const MbSectionCurve& g : general) {
    ends.push_back(g.begin);
    ends.push_back(g.end);
  }
  std::vector<MbCartPoint3D> ownEnds;
  for (const MbSectionCurve& c : own) {
    ownEnds.push_back(c.begin);
    ownEnds.push_back(c.end);
  }
  const auto apart = [](const MbCartPoint3D& a, const MbCartPoint3D& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  };
  // Where each own end goes: a general section's end, or stays (null) where
  // it meets another own end; false when it meets neither.
  const auto target = [&](const MbCartPoint3D& p, size_t self, const MbCartPoint3D*& to) {
    double best = kSnap;
    to = nullptr;
    for (const MbCartPoint3D& q : ends) {
      const double d = apart(q, p);
      if (d < best) {
        best = d;
        to = &q;
      }
    }
    if (to) return true;
    for (size_t k = 0; k < ownEnds.size(); ++k)
      if (k != self && apart(ownEnds[k], p) < 1e-9) return true;
    return false;
  };
  std::vector<const MbCartPoint3D*> to(ownEnds.size(), nullptr);
  bool all = true;
  for (size_t k = 0; k < ownEnds.size(); ++k) {
    if (target(ownEnds[k], k, to[k])) continue;
    all = false;
    const size_t face = own[k / 2].faceIndex;
    const auto at = std::lower_bound(unmet.begin(), unmet.end(), face);
    if (at == unmet.end() || *at != face) unmet.insert(at, face);
  }
  if (!all) return false;
  for (size_t i = 0; i < own.size(); ++i) {
    MbSectionCurve& c = own[i];
    if (to[2 * i]) c.begin = *to[2 * i];
    if (to[2 * i + 1]) c.end = *to[2 * i + 1];
    std::vector<MbCurve*> segs;
    while (c.planar->GetSegmentsCount() > 0) segs.push_back(c.planar->DetachSegment(0));
    SnapStart(segs.front(), Local2D(plane, c.begin));
    SnapEnd(segs.back(), Local2D(plane, c.end));
    delete c.planar;
    c.planar = new MbContour(segs);
  }
  return true;
}

// Where the section's curves leave ends loose, the faces on planes,
// cylinders, cones and spheres at those ends are sectioned again of their
// own (see MbPlaneSectionOfQuadric): the general section may lose a curve of
// such a face (a line of a cylinder cut along its axis next to its seam),
// and the loop through the face stays open at either end of the curve lost.
// A face's own curves take the place of its curves in found where they leave
// fewer ends loose. The general section may also go wrong on two faces at
// once (a line of a cylinder run on across a hole that cuts it, and the
// hole's arc lost past its seam): either face's own curves alone leave as
// many ends loose, so the faces still at loose ends then take their own
// curves all together, where that leaves fewer.
void MendLooseEnds(const TopoDS_Shape& input, const gp_Pln& pln, const MbPlacement3D& plane,
                   const TopTools_IndexedMapOfShape& faces, double accuracy, MbFaceDomains& domains,
                   std::vector<MbSectionCurve>& found) {
  std::vector<gp_Pnt> loose = LooseEndsOf(found);
  if (loose.empty()) return;
  const auto atLooseEnd = [&](const TopoDS_Face& face) {
    Bnd_Box box;
    BRepBndLib::Add(face, box);
    box.Enlarge(10 * kMeet);
    return !std::all_of(loose.begin(), loose.end(), [&](const gp_Pnt& p) { return box.IsOut(p); });
  };
  const auto replace = [&](const std::vector<size_t>& which, std::vector<MbSectionCurve>& mine) {
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const MbSectionCurve& c) {
                                 return std::binary_search(which.begin(), which.end(), c.faceIndex);
                               }),
                found.end());
    for (MbSectionCurve& c : mine) found.push_back(std::move(c));
  };
  for (TopExp_Explorer ex(input, TopAbs_FACE); ex.More() && !loose.empty(); ex.Next()) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    const int index = faces.FindIndex(face);
    if (index <= 0 || !atLooseEnd(face)) continue;
    const size_t faceIndex = size_t(index - 1);
    std::vector<MbSectionCurve> mine;
    if (!OwnQuadricSection(face, faceIndex, pln, plane, accuracy, domains, mine)) continue;
    std::vector<gp_Pnt> left = LooseEndsOf(found, {faceIndex}, mine);
    if (left.size() >= loose.size()) continue;
    replace({faceIndex}, mine);
    loose.swap(left);
  }
  if (loose.empty()) return;
  std::vector<size_t> together;
  std::vector<MbSectionCurve> theirs;
  for (TopExp_Explorer ex(input, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    const int index = faces.FindIndex(face);
    if (index <= 0 || !atLooseEnd(face)) continue;
    const size_t faceIndex = size_t(index - 1);
    if (std::binary_search(together.begin(), together.end(), faceIndex)) continue;  // a face met twice
    if (!OwnQuadricSection(face, faceIndex, pln, plane, accuracy, domains, theirs)) continue;
    together.insert(std::upper_bound(together.begin(), together.end(), faceIndex), faceIndex);
  }
  if (together.size() < 2) return;
  if (LooseEndsOf(found, together, theirs).size() < loose.size()) replace(together, theirs);
}

// A section of some faces halfway: the faces' own sections made, the rest
// to be sectioned by the general section.
struct StagedSection {
  std::vector<MbSectionCurve> own;
  std::vector<std::pair<size_t, TopoDS_Face>> ownFaces;  // by index in the solid's faces
  TopoDS_Compound rest;
  size_t restCount = 0;
  size_t restFreeForm = 0;  // of the rest's faces, those not on planes and quadrics
};

// Faces sectioned of their own that hold a vertex within its tolerance of
// the plane which a face of the rest also holds join the rest, and so on
// for the vertices they bring: the general section ends the rest's curves
// at such a vertex (within its tolerance), the own curves end at the edges'
// crossings beside it, and the two would not meet. A vertex within its
// tolerance of the plane is a face's own only where every face at it is.
// False when none joins; the rest's compound is left to be made again.
bool JoinRestAtVerticesNearPlane(const gp_Pln& pln, StagedSection& staged) {
  TopTools_MapOfShape near;
  const auto addNear = [&](const TopoDS_Shape& shape) {
    for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next()) {
      const TopoDS_Vertex& v = TopoDS::Vertex(ex.Current());
      if (pln.Distance(BRep_Tool::Pnt(v)) <= BRep_Tool::Tolerance(v) + 1e-6) near.Add(v);
    }
  };
  addNear(staged.rest);
  if (near.IsEmpty()) return false;
  std::vector<size_t> joined;
  for (bool more = true; more;) {
    more = false;
    for (auto it = staged.ownFaces.begin(); it != staged.ownFaces.end();) {
      bool meets = false;
      for (TopExp_Explorer ex(it->second, TopAbs_VERTEX); ex.More() && !meets; ex.Next())
        meets = near.Contains(ex.Current());
      if (!meets) {
        ++it;
        continue;
      }
      addNear(it->second);
      ++staged.restCount;
      const GeomAbs_SurfaceType kind = BRepAdaptor_Surface(it->second, Standard_False).GetType();
      if (kind != GeomAbs_Plane && kind != GeomAbs_Cylinder && kind != GeomAbs_Cone && kind != GeomAbs_Sphere &&
          kind != GeomAbs_Torus)
        ++staged.restFreeForm;
      joined.insert(std::upper_bound(joined.begin(), joined.end(), it->first), it->first);
      it = staged.ownFaces.erase(it);
      more = true;
    }
  }
  staged.own.erase(std::remove_if(staged.own.begin(), staged.own.end(),
                                  [&](const MbSectionCurve& c) {
                                    return std::binary_search(joined.begin(), joined.end(), c.faceIndex);
                                  }),
                   staged.own.end());
  return !joined.empty();
}

// The first half of SectionOfShape: the own sections of the faces of input
// that have them (see OwnFaceSection), the others put in the rest (with the
// own faces at their vertices near the plane, see
// JoinRestAtVerticesNearPlane).
void OwnSectionsOfShape(const TopoDS_Shape& input, const gp_Pln& pln, const MbPlacement3D& plane,
                        const TopTools_IndexedMapOfShape& faces, double accuracy, MbFaceDomains& domains,
                        StagedSection& staged) {
  BRep_Builder bb;
  bb.MakeCompound(staged.rest);
  for (TopExp_Explorer ex(input, TopAbs_FACE); ex.More(); ex.Next()) {
    // the faces' own sections stop at the work's time limit as the general
    // section does
    if (MbWorkTimedOut()) throw Standard_Failure("work time limit passed");
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    const int index = faces.FindIndex(face);
    if (index > 0 && OwnFaceSection(face, size_t(index - 1), pln, plane, accuracy, domains, staged.own)) {
      staged.ownFaces.emplace_back(size_t(index - 1), face);
      continue;
    }
    bb.Add(staged.rest, face);
    ++staged.restCount;
    const GeomAbs_SurfaceType kind = BRepAdaptor_Surface(face, Standard_False).GetType();
    if (kind != GeomAbs_Plane && kind != GeomAbs_Cylinder && kind != GeomAbs_Cone && kind != GeomAbs_Sphere &&
        kind != GeomAbs_Torus)
      ++staged.restFreeForm;
  }
  if (staged.restCount > 0 && !staged.ownFaces.empty() && JoinRestAtVerticesNearPlane(pln, staged)) {
    // the rest in the input's order, as the general section would have it
    std::vector<size_t> own;
    for (const auto& f : staged.ownFaces) own.push_back(f.first);
    std::sort(own.begin(), own.end());
    bb.MakeCompound(staged.rest);
    for (TopExp_Explorer ex(input, TopAbs_FACE); ex.More(); ex.Next()) {
      const int index = faces.FindIndex(ex.Current());
      if (index <= 0 || !std::binary_search(own.begin(), own.end(), size_t(index - 1))) bb.Add(staged.rest, ex.Current());
    }
  }
}

// The second half of SectionOfShape: the general section of the rest, the
// own curves' ends snapped onto its curves', mended where ends stay loose.
void RestOfShapeSection(const TopoDS_Shape& input, const gp_Pln& pln, const MbPlacement3D& plane,
                        const TopTools_IndexedMapOfShape& faces, double accuracy, MbFaceDomains& domains,
                        StagedSection& staged, std::vector<MbSectionCurve>& found) {
  std::vector<MbSectionCurve>& own = staged.own;
  std::vector<MbSectionCurve> made;
  if (staged.ownFaces.empty()) {
    GeneralSection(input, pln, plane, faces, accuracy, made);
  } else {
    // Where the ends of some faces' own curves meet nothing (the general
    // section merged or lost a curve beside them, or ends it more than kSnap
    // away), those faces join the rest, and the rest is sectioned again; the
    // whole input only after a few such rounds.
    constexpr int kRounds = 3;
    BRep_Builder bb;
    for (int round = 0;; ++round) {
      // the rest's curves end where the own curves do: those ends are not loose
      std::vector<gp_Pnt> ownEnds;
      for (const MbSectionCurve& c : own)
        for (const MbCartPoint3D& p : {c.begin, c.end}) ownEnds.push_back(ToPnt(p));
      made.clear();
      if (staged.restCount > 0) GeneralSection(staged.rest, pln, plane, faces, accuracy, made, ownEnds);
      std::vector<size_t> unmet;
      if (SnapOwnEnds(own, made, plane, unmet)) {
        for (MbSectionCurve& c : own) made.push_back(std::move(c));
        break;
      }
      if (round + 1 == kRounds) {
        made.clear();
        GeneralSection(input, pln, plane, faces, accuracy, made);
        break;
      }
      own.erase(std::remove_if(own.begin(), own.end(),
                               [&](const MbSectionCurve& c) {
                                 return std::binary_search(unmet.begin(), unmet.end(), c.faceIndex);
                               }),
                own.end());
      TopoDS_Compound more;
      bb.MakeCompound(more);
      for (TopExp_Explorer ex(staged.rest, TopAbs_FACE); ex.More(); ex.Next()) bb.Add(more, ex.Current());
      for (const auto& [index, face] : staged.ownFaces)
        if (std::binary_search(unmet.begin(), unmet.end(), index)) {
          bb.Add(more, face);
          ++staged.restCount;
        }
      staged.rest = more;
    }
  }
  MendLooseEnds(input, pln, plane, faces, accuracy, domains, made);
  for (MbSectionCurve& c : made) found.push_back(std::move(c));
}

// The curves in which the plane cuts the faces of input (the solid's faces
// or some of them; faces: all the solid's faces): the faces' sections of
// their own where they can be made so (see OwnFaceSection), the general
// section of the rest, mended where it leaves ends loose (see MendLooseEnds); an Open
// CASCADE exception when the section fails.
void SectionOfShape(const TopoDS_Shape& input, const gp_Pln& pln, const MbPlacement3D& plane,
                    const TopTools_IndexedMapOfShape& faces, double accuracy, MbFaceDomains& domains,
                    std::vector<MbSectionCurve>& found) {
  StagedSection staged;
  OwnSectionsOfShape(input, pln, plane, faces, accuracy, domains, staged);
  RestOfShapeSection(input, pln, plane, faces, accuracy, domains, staged, found);
}

void SortByFace(std::vector<MbSectionCurve>& found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const MbSectionCurve& a, const MbSectionCurve& b) { return a.faceIndex < b.faceIndex; });
}

// The section of the solid by the plane (see SectionCurves), its faces'
// domains taken from domains (made for the solid's faces) or, without them,
// made for this section alone.
bool SectionCurvesWith(const MbSolid& solid, const MbPlacement3D& plane, double accuracy, MbFaceDomains* domains,
                       std::vector<MbSectionCurve>& out) {
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  if (shape.IsNull()) return false;
  if (!(accuracy > 0)) accuracy = 0.1;
  std::vector<MbSectionCurve> found;
  bool ok = MbGuard([&] {
    const gp_Pln pln = OcctPlane(plane);
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    // Only the faces whose boxes reach the plane take part.
    const std::vector<Bnd_Box>& boxes = MbOcct::FaceBoxes(solid);
    TopoDS_Shape input = shape;
    if (boxes.size() == static_cast<size_t>(faces.Extent())) {
      const std::vector<int> near = FacesNearPlane(faces, boxes, pln);
      if (near.empty()) return;  // the plane misses the solid
      input = CompoundOf(faces, near);
    }
    std::unique_ptr<MbFaceDomains> own;
    if (!domains || domains->Count() != size_t(faces.Extent())) {
      own = std::make_unique<MbFaceDomains>(size_t(faces.Extent()));
      domains = own.get();
    }
    SectionOfShape(input, pln, plane, faces, accuracy, *domains, found);
  });
  if (!ok) return false;
  SortByFace(found);
  for (MbSectionCurve& r : found) out.push_back(std::move(r));
  return true;
}

}  // namespace

size_t MbGeneralSectionFaceCount() { return g_generalSectionFaces; }

bool SectionCurves(const MbSolid& solid, const MbPlacement3D& plane, double accuracy,
                   std::vector<MbSectionCurve>& out) {
  return SectionCurvesWith(solid, plane, accuracy, nullptr, out);
}

namespace {

// The plane of a task given by its sheet (see MbSectionTask).
bool PlaneOfSheet(MbSectionTask& t) {
  const std::vector<MbCartPoint>& p = t.sheetOutline;
  MbContour outline;
  for (size_t i = 0; i < p.size(); ++i) outline.AddSegment(new MbLineSegment(p[i], p[(i + 1) % p.size()]));
  std::unique_ptr<MbSolid> sheet(MakePlanarSheet(t.sheetPlace, outline, MbSNameMaker()));
  return sheet && sheet->GetFacesCount() > 0 && PlanarFacePlacement(*sheet->GetFace(0), t.plane);
}


// Faces of precise solids are sectioned in groups apart: faces that share a
// vertex, or whose boxes come within kGroupGap of each other, are in one
// group. The section of a group alone has the curves and the order of curves
// on each face that the section of all faces has: nothing of another group
// lies within the tolerances that the section merges by.
constexpr double kGroupGap = 0.01;
// Faces with an edge or vertex of a larger tolerance keep the solid's
// section in one piece.
constexpr double kGroupTolerance = 1e-4;

// The groups of the near faces (indices from 1), or none when they are to be
// sectioned together.
std::vector<std::vector<int>> FaceGroups(const TopTools_IndexedMapOfShape& faces, const std::vector<Bnd_Box>& boxes,
                                         const std::vector<int>& near) {
  const size_t n = near.size();
  if (n < 2) return {};
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto join = [&](size_t a, size_t b) { parent[root(b)] = root(a); };
  std::vector<Bnd_Box> wide(n);
  std::map<const void*, size_t> byVertex;
  for (size_t i = 0; i < n; ++i) {
    const TopoDS_Shape& face = faces(near[i]);
    if (LargestToleranceOfFace(face) > kGroupTolerance) return {};
    wide[i] = boxes[static_cast<size_t>(near[i] - 1)];
    wide[i].Enlarge(kGroupGap);
    for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next()) {
      auto at = byVertex.emplace(v.Current().TShape().get(), i);
      if (!at.second) join(at.first->second, i);
    }
  }
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b)
      if (root(a) != root(b) && !wide[a].IsOut(wide[b])) join(a, b);
  std::map<size_t, std::vector<int>> groups;
  for (size_t i = 0; i < n; ++i) groups[root(i)].push_back(near[i]);
  if (groups.size() < 2) return {};
  std::vector<std::vector<int>> out;
  for (auto& g : groups) out.push_back(std::move(g.second));
  return out;
}

// One section of a task's faces (all of them, or some of its groups).
struct SectionPart {
  size_t task = 0;
  TopoDS_Shape input;
  std::vector<MbSectionCurve> curves;
  bool ok = false;
  StagedSection staged;  // between the own sections and the general one
  std::unique_ptr<MbFaceDomains> domains;  // the part's own, where the task has none
};

}  // namespace

void SectionCurvesOfTasks(std::vector<MbSectionTask>& tasks, double accuracy) {
  // Every section, or group of a section's faces, on a thread of its own
  // where cores allow: a section takes milliseconds, a thread's start
  // microseconds.
  constexpr size_t kWorkers = 8;
  // Groups are put together into parts of about this many faces at least.
  constexpr size_t kPartFaces = 6;
  if (!(accuracy > 0)) accuracy = 0.1;
  // The solids' face boxes are made here, before the threads read them.
  for (const MbSectionTask& t : tasks)
    if (t.solid) MbOcct::FaceBoxes(*t.solid);
  for (MbSectionTask& t : tasks) {
    t.curves.clear();
    t.ok = false;
  }

  // Each task's plane, the faces it meets and their groups.
  struct Plan {
    TopTools_IndexedMapOfShape faces;
    gp_Pln pln;
    bool planned = false;  // a plane, and a solid the plane meets or misses
    std::vector<int> near;
    std::vector<std::vector<int>> groups;
    bool whole = false;  // the whole shape is sectioned (no face boxes)
    MbFaceDomains* domains = nullptr;  // of the solid's faces, shared by its tasks
  };
  std::vector<Plan> plans(tasks.size());
  ForEachOnThreads(tasks.size(), kWorkers, [&](size_t i) {
    MbSectionTask& t = tasks[i];
    Plan& plan = plans[i];
    try {
      if (!t.solid || (!t.sheetOutline.empty() && !PlaneOfSheet(t))) return;
      MbGuard([&] {
        const TopoDS_Shape& shape = MbOcct::Shape(*t.solid);
        if (shape.IsNull()) return;
        plan.pln = OcctPlane(t.plane);
        TopExp::MapShapes(shape, TopAbs_FACE, plan.faces);
        const std::vector<Bnd_Box>& boxes = MbOcct::FaceBoxes(*t.solid);
        if (boxes.size() != static_cast<size_t>(plan.faces.Extent())) {
          plan.whole = true;
        } else {
          plan.near = FacesNearPlane(plan.faces, boxes, plan.pln);
          plan.groups = FaceGroups(plan.faces, boxes, plan.near);
        }
        plan.planned = true;
      });
    } catch (const std::exception&) {  // out of memory: no section
      plan.planned = false;
    }
  });

  // The faces' domains, kept by each solid for all the planes it is
  // sectioned by, held here until the last section is done.
  std::map<const MbSolid*, MbFaceDomains*> domains;
  std::deque<MbFaceDomains::Use> uses;
  for (size_t i = 0; i < tasks.size(); ++i) {
    Plan& plan = plans[i];
    if (!plan.planned) continue;
    const auto found = domains.find(tasks[i].solid);
    MbFaceDomains* d = nullptr;
    if (found != domains.end()) {
      d = found->second;
    } else {
      d = MbOcct::FaceDomains(*tasks[i].solid, size_t(plan.faces.Extent()));
      if (d) uses.emplace_back(*d);
      domains.emplace(tasks[i].solid, d);
    }
    if (d && d->Count() == size_t(plan.faces.Extent())) plan.domains = d;
  }

  // The parts: a task's groups put together in parts of similar size, as
  // many as the faces allow.
  std::deque<SectionPart> parts;  // no copies of the curves as it grows
  const auto addPart = [&](size_t task, const TopoDS_Shape& input) {
    parts.emplace_back();
    parts.back().task = task;
    parts.back().input = input;
  };
  for (size_t i = 0; i < tasks.size(); ++i) {
    Plan& plan = plans[i];
    if (!plan.planned) continue;
    if (plan.whole) {
      addPart(i, MbOcct::Shape(*tasks[i].solid));
      continue;
    }
    if (plan.near.empty()) {
      tasks[i].ok = true;  // the plane misses the solid
      continue;
    }
    if (plan.groups.empty()) {
      addPart(i, CompoundOf(plan.faces, plan.near));
      continue;
    }
    const size_t count = std::max<size_t>(1, std::min(plan.groups.size(), plan.near.size() / kPartFaces));
    std::vector<std::vector<int>> bins(count);
    std::stable_sort(plan.groups.begin(), plan.groups.end(),
                     [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
    for (const std::vector<int>& g : plan.groups) {
      auto least = std::min_element(bins.begin(), bins.end(), [](const std::vector<int>& a, const std::vector<int>& b) {
        return a.size() < b.size();
      });
      least->insert(least->end(), g.begin(), g.end());
    }
    for (std::vector<int>& bin : bins) {
      std::sort(bin.begin(), bin.end());
      addPart(i, CompoundOf(plan.faces, bin));
    }
  }

  // Each part in two steps on the threads: first the faces' own sections of
  // all parts, then the general sections of their rests, those of the most
  // free-form faces first (they take the longest, and begun last they would
  // keep one thread running long after the others).
  ForEachOnThreads(parts.size(), kWorkers, [&](size_t k) {
    SectionPart& part = parts[k];
    const MbSectionTask& t = tasks[part.task];
    const Plan& plan = plans[part.task];
    try {
      part.ok = MbGuard([&] {
        MbFaceDomains* domains = plan.domains;
        if (!domains) {
          part.domains = std::make_unique<MbFaceDomains>(size_t(plan.faces.Extent()));
          domains = part.domains.get();
        }
        OwnSectionsOfShape(part.input, plan.pln, t.plane, plan.faces, accuracy, *domains, part.staged);
      });
    } catch (const std::exception&) {  // out of memory: no section
      part.ok = false;
    }
  });
  std::vector<size_t> order;
  for (size_t k = 0; k < parts.size(); ++k)
    if (parts[k].ok) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const StagedSection &x = parts[a].staged, &y = parts[b].staged;
    return x.restFreeForm != y.restFreeForm ? x.restFreeForm > y.restFreeForm : x.restCount > y.restCount;
  });
  ForEachOnThreads(order.size(), kWorkers, [&](size_t k) {
    SectionPart& part = parts[order[k]];
    const MbSectionTask& t = tasks[part.task];
    const Plan& plan = plans[part.task];
    try {
      part.ok = MbGuard([&] {
        MbFaceDomains* domains = plan.domains ? plan.domains : part.domains.get();
        RestOfShapeSection(part.input, plan.pln, t.plane, plan.faces, accuracy, *domains, part.staged, part.curves);
      });
    } catch (const std::exception&) {  // out of memory: no section
      part.ok = false;
    }
    part.staged = StagedSection();
    part.domains.reset();
  });
  for (SectionPart& part : parts)
    if (!part.ok) part.curves.clear();

  // The parts of each task together, in the order of faces. A task whose
  // parts did not all succeed, or gave a curve of no face (an edge of the
  // solid in the plane), is sectioned again whole.
  std::vector<size_t> partCount(tasks.size(), 0), failed(tasks.size(), 0);
  for (const SectionPart& part : parts) {
    ++partCount[part.task];
    bool unowned = false;
    for (const MbSectionCurve& c : part.curves) unowned = unowned || c.faceIndex >= size_t(plans[part.task].faces.Extent());
    if (!part.ok || unowned) ++failed[part.task];
  }
  for (SectionPart& part : parts) {
    MbSectionTask& t = tasks[part.task];
    if (partCount[part.task] > 1 && failed[part.task] > 0) continue;
    if (!part.ok) continue;
    t.ok = true;
    for (MbSectionCurve& c : part.curves) t.curves.push_back(std::move(c));
  }
  for (size_t i = 0; i < tasks.size(); ++i) {
    MbSectionTask& t = tasks[i];
    if (partCount[i] > 1 && failed[i] > 0) {
      t.curves.clear();
      try {
        t.ok = SectionCurvesWith(*t.solid, t.plane, accuracy, plans[i].domains, t.curves);
      } catch (const std::exception&) {
        t.curves.clear();
        t.ok = false;
      }
      continue;
    }
    SortByFace(t.curves);
  }
}

bool SectionLoops(const MbSolid& solid, const MbPlacement3D& plane, double accuracy, double closeTol,
                  std::vector<MbContour*>& loops) {
  std::vector<MbSectionCurve> curves;
  if (!SectionCurves(solid, plane, accuracy, curves)) return false;
  if (!(closeTol > 0)) closeTol = MbPrecision::Point;
  // Pieces: each curve's chain of lines and arcs.
  std::vector<std::vector<MbCurve*>> pieces;
  for (MbSectionCurve& c : curves) {
    if (!c.planar || c.planar->IsEmpty()) continue;
    std::vector<MbCurve*> segs;
    while (c.planar->GetSegmentsCount() > 0) segs.push_back(c.planar->DetachSegment(0));
    pieces.push_back(std::move(segs));
  }
  std::vector<bool> used(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::vector<MbCurve*> chain = std::move(pieces[i]);
    bool grown = true;
    while (grown) {
      grown = false;
      MbCartPoint startPt = chain.front()->GetStart();
      MbCartPoint endPt = chain.back()->GetEnd();
      if (startPt.IsSame(endPt, closeTol)) break;  // closed
      for (size_t j = 0; j < pieces.size(); ++j) {
        if (used[j]) continue;
        std::vector<MbCurve*>& p = pieces[j];
        bool fwd = p.front()->GetStart().IsSame(endPt, closeTol);
        bool bwd = !fwd && p.back()->GetEnd().IsSame(endPt, closeTol);
        if (!fwd && !bwd) continue;
        if (bwd) {
          std::reverse(p.begin(), p.end());
          for (MbCurve* c : p) c->Inverse();
        }
        SnapStart(p.front(), endPt);
        chain.insert(chain.end(), p.begin(), p.end());
        p.clear();
        used[j] = true;
        grown = true;
        break;
      }
    }
    // Close within the tolerance: the last end snapped onto the first start.
    if (chain.size() > 1 && chain.back()->GetEnd().IsSame(chain.front()->GetStart(), closeTol))
      SnapEnd(chain.back(), chain.front()->GetStart());
    loops.push_back(new MbContour(chain));
  }
  return true;
}

bool PlanarFacePlacement(const MbFace& face, MbPlacement3D& place) {
  const MbSurface& s = face.GetSurface();
  if (s.Kind() != MbSurfaceKind::Plane) return false;
  MbVector3D n;
  double u = s.GetUMid(), v = s.GetVMid();
  if (!face.Normal(u, v, n)) return false;
  MbCartPoint3D p;
  if (!s.PointOn(u, v, p)) return false;
  place = MbPlacement3D(p, n, s.GetPlacement().GetAxisX());
  return true;
}

bool LevelFaces(const MbSolid& solid, const MbPlacement3D& frame, double accuracy, std::vector<MbLevelFace>& out) {
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  if (shape.IsNull()) return false;
  if (!(accuracy > 0)) accuracy = 0.1;
  std::vector<MbLevelFace> found;
  const bool ok = MbGuard([&] {
    const MbVector3D& axis = frame.GetAxisZ();
    const gp_Dir dir(axis.x, axis.y, axis.z);
    const gp_Pnt origin = ToPnt(frame.GetOrigin());
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      const BRepAdaptor_Surface surface(face, Standard_False);
      if (surface.GetType() != GeomAbs_Plane) continue;
      const gp_Pln pln = surface.Plane();
      gp_Dir normal = pln.Axis().Direction();
      if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
      if (gp_Vec(normal).Crossed(gp_Vec(dir)).Magnitude() > 1e-9) continue;
      MbLevelFace level;
      level.faceIndex = static_cast<size_t>(i - 1);
      level.height = gp_Vec(origin, pln.Location()).Dot(gp_Vec(dir));
      level.along = normal.Dot(dir) > 0;
      for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(e)) continue;
        if (e.Orientation() != TopAbs_FORWARD && e.Orientation() != TopAbs_REVERSED) continue;
        MbSectionCurve rec;
        rec.faceIndex = level.faceIndex;
        if (RecordOfEdge(e, frame, accuracy, rec))
          level.curves.push_back(std::move(rec));
      }
      if (!level.curves.empty()) found.push_back(std::move(level));
    }
  });
  if (!ok) return false;
  for (MbLevelFace& f : found) out.push_back(std::move(f));
  return true;
}
