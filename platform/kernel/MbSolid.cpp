#include <BRepAlgoAPI_Fuse.hxx>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
// Solids, faces, shells, surfaces, items and models over Open CASCADE.
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbFaceDomain.h"
#include "platform/kernel/MbShapeDigest.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <TopTools_ListOfShape.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_GTransform.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_Edge.hxx>
#include <BRepCheck_ListIteratorOfListOfStatus.hxx>
#include <BRepCheck_Vertex.hxx>
#include <Standard_ErrorHandler.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Iterator.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Conic.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <Precision.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Lin.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <gp_Cone.hxx>
#include <gp_Elips.hxx>
#include <gp_Circ.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <gp_Cylinder.hxx>
#include <gp_GTrsf.hxx>
#include <gp_Pln.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <cmath>

// Open CASCADE side ---------------------------------------------------------

void MbOcctInit() {
  static const bool done = [] {
    try {
      const Handle(Message_Messenger)& m = Message::DefaultMessenger();
      if (!m.IsNull()) m->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    } catch (...) {
    }
    return true;
  }();
  (void)done;
}

gp_Trsf ToTrsf(const MbMatrix3D& m) {
  gp_Trsf t;
  t.SetValues(m.El(0, 0), m.El(0, 1), m.El(0, 2), m.El(0, 3), m.El(1, 0), m.El(1, 1), m.El(1, 2), m.El(1, 3),
              m.El(2, 0), m.El(2, 1), m.El(2, 2), m.El(2, 3));
  return t;
}

namespace {

// A rotation (orthonormal, determinant +1) with a translation.
bool IsRigid(const MbMatrix3D& m) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += m.El(k, i) * m.El(k, j);
      if (std::fabs(d - (i == j ? 1.0 : 0.0)) > 1e-9) return false;
    }
  }
  double det = m.El(0, 0) * (m.El(1, 1) * m.El(2, 2) - m.El(1, 2) * m.El(2, 1)) -
               m.El(0, 1) * (m.El(1, 0) * m.El(2, 2) - m.El(1, 2) * m.El(2, 0)) +
               m.El(0, 2) * (m.El(1, 0) * m.El(2, 1) - m.El(1, 1) * m.El(2, 0));
  return det > 0;
}

void FacesOf(const TopoDS_Shape& s, TopTools_IndexedMapOfShape& map) {
  if (!s.IsNull()) TopExp::MapShapes(s, TopAbs_FACE, map);
}

}  // namespace

TopoDS_Shape TransformedShape(const TopoDS_Shape& s, const MbMatrix3D& m) {
  TopoDS_Shape out;
  MbGuard([&] {
    if (s.IsNull()) return;
    double det = m.El(0, 0) * (m.El(1, 1) * m.El(2, 2) - m.El(1, 2) * m.El(2, 1)) -
                 m.El(0, 1) * (m.El(1, 0) * m.El(2, 2) - m.El(1, 2) * m.El(2, 0)) +
                 m.El(0, 2) * (m.El(1, 0) * m.El(2, 1) - m.El(1, 1) * m.El(2, 0));
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;  // singular: refused
    if (IsRigid(m)) {
      out = s.Moved(TopLoc_Location(ToTrsf(m)));
    } else {
      gp_GTrsf g;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) g.SetValue(r + 1, c + 1, m.El(r, c));
      BRepBuilderAPI_GTransform b(s, g, Standard_True);
      if (b.IsDone()) out = b.Shape();
    }
  });
  return out;
}

bool RunsParallel(const TopoDS_Shape& a, const TopTools_ListOfShape& tools) {
  // The kernel's threads pay where there are many faces and many of them
  // curved otherwise than planes, cylinders and cones: intersections of
  // spheres, tori and splines take long. Below that they cost more than
  // they save (two 25-face solids took half as long again on them, a plate
  // with 96 round islands a tenth longer).
  // The faces are counted first; their surfaces are looked at only where
  // there are enough of them, and no longer than needed.
  constexpr int kParallelFaces = 200, kParallelCurved = 20;
  TopTools_ListOfShape all(tools);
  all.Prepend(a);
  int faces = 0;
  for (TopTools_ListIteratorOfListOfShape t(all); t.More() && faces < kParallelFaces; t.Next())
    for (TopExp_Explorer e(t.Value(), TopAbs_FACE); e.More() && faces < kParallelFaces; e.Next()) ++faces;
  if (faces < kParallelFaces) return false;
  int curved = 0;
  for (TopTools_ListIteratorOfListOfShape t(all); t.More() && curved < kParallelCurved; t.Next())
    for (TopExp_Explorer e(t.Value(), TopAbs_FACE); e.More() && curved < kParallelCurved; e.Next())
      switch (BRepAdaptor_Surface(TopoDS::Face(e.Current()), Standard_False).GetType()) {
        case GeomAbs_Plane:
        case GeomAbs_Cylinder:
        case GeomAbs_Cone:
          break;
        default:
          ++curved;
      }
  return curved >= kParallelCurved;
}

TopoDS_Shape FuseAll(TopTools_ListOfShape shapes) {
  if (shapes.IsEmpty()) return TopoDS_Shape();
  if (shapes.Extent() == 1) return shapes.First();
  TopTools_ListOfShape first;
  first.Append(shapes.First());
  shapes.RemoveFirst();
  BRepAlgoAPI_Fuse fuse;
  fuse.SetArguments(first);
  fuse.SetTools(shapes);
  fuse.SetRunParallel(RunsParallel(first.First(), shapes));
  MbWorkBreak stop;
  fuse.Build(stop.Range());
  return fuse.IsDone() && !fuse.HasErrors() ? fuse.Shape() : TopoDS_Shape();
}

namespace {
// The plane of a face whose surface is a line or a conic swept along a line
// lying in one plane with the curve's arc that bounds the face (a conic in
// a plane along the sweep, or one flattened into a line: the outline of a
// hyperbola of a wall, seen along the wall), turned as the surface's
// natural normal. Sampled points of the arc prove it: a conic meets a plane
// other than its own in two points at most, unless it is a line.
bool PlaneOfFlatSweep(const TopoDS_Face& face, Handle(Geom_Plane)& plane) {
  TopLoc_Location at;
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face, at);
  if (surface.IsNull()) return false;
  if (surface->IsKind(STANDARD_TYPE(Geom_RectangularTrimmedSurface)))
    surface = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface)->BasisSurface();
  Handle(Geom_SurfaceOfLinearExtrusion) swept = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(surface);
  if (swept.IsNull()) return false;
  Handle(Geom_Curve) curve = swept->BasisCurve();
  while (curve->IsKind(STANDARD_TYPE(Geom_TrimmedCurve))) curve = Handle(Geom_TrimmedCurve)::DownCast(curve)->BasisCurve();
  if (!curve->IsKind(STANDARD_TYPE(Geom_Conic)) && !curve->IsKind(STANDARD_TYPE(Geom_Line))) return false;
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  if (!(u1 > u0) || !(v1 > v0)) return false;
  constexpr int kSamples = 8;
  constexpr double kOff = 1e-9;  // mm off the plane
  const gp_Vec along(swept->Direction());
  const gp_Pnt first = curve->Value(u0);
  gp_Vec normal = gp_Vec(first, curve->Value(u1)).Crossed(along);
  if (normal.Magnitude() < 1e-7) normal = gp_Vec(first, curve->Value(0.5 * (u0 + u1))).Crossed(along);
  if (normal.Magnitude() < 1e-7) return false;
  normal.Normalize();
  for (int i = 1; i < kSamples; ++i)
    if (std::fabs(gp_Vec(first, curve->Value(u0 + (u1 - u0) * i / kSamples)).Dot(normal)) > kOff) return false;
  gp_Ax3 axes(first, gp_Dir(normal), gp_Dir(along));
  gp_Pnt p;
  gp_Vec du, dv;
  surface->D1(0.5 * (u0 + u1), 0.5 * (v0 + v1), p, du, dv);
  const gp_Vec natural = du.Crossed(dv);
  if (natural.Magnitude() < 1e-12) return false;
  if (natural.Dot(gp_Vec(axes.Direction())) < 0) axes.ZReverse();
  plane = new Geom_Plane(axes);
  return true;
}
}  // namespace

TopoDS_Shape FlatSweepsOnPlanes(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return shape;
  TopoDS_Shape result = shape;
  MbGuard([&] {
    Handle(BRepTools_ReShape) reshape;
    TopTools_MapOfShape seen;
    BRep_Builder builder;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
      const TopoDS_Face face = TopoDS::Face(e.Current());
      Handle(Geom_Plane) plane;
      if (!seen.Add(face) || !PlaneOfFlatSweep(face, plane)) continue;
      // the same boundary (its edges shared with the neighbouring faces) on
      // the plane; edges find their curves on a plane without stored ones
      TopLoc_Location at;
      BRep_Tool::Surface(face, at);
      const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
      TopoDS_Face onPlane = TopoDS::Face(forward.EmptyCopied());
      builder.UpdateFace(onPlane, plane, at, BRep_Tool::Tolerance(face));
      for (TopoDS_Iterator w(forward); w.More(); w.Next()) builder.Add(onPlane, w.Value());
      if (reshape.IsNull()) reshape = new BRepTools_ReShape();
      reshape->Replace(forward, onPlane);
    }
    if (!reshape.IsNull()) result = reshape->Apply(shape);
  });
  return result.IsNull() ? shape : result;
}

namespace {

// Optimal boxes of faces kept by face (its shape and its place): the solids
// of a computation share most of their faces with the solids they come from
// (a Boolean's result keeps the faces it leaves untouched, a piece the
// part's), and the optimal box of a torus or a spline face is a search on
// its surface that takes milliseconds. A kept face is held, so that no other
// face can take its place in memory; past a bound the store starts afresh.
class FaceBoxStore {
  struct Entry {
    Handle(TopoDS_TShape) held;
    TopLoc_Location place;
    Bnd_Box box;
  };

 public:
  static FaceBoxStore& Instance() {
    static FaceBoxStore store;
    return store;
  }

  // The kept box of the face into `box`; false when the face is not kept.
  // A face kept in another place whose move to this one takes the axes onto
  // the axes (the NC systems of most parts) gives its box moved: the optimal
  // box searches each coordinate over the face alone, so such a move only
  // renames, flips and shifts the coordinates it finds (the kernel asked in
  // the new place may differ by its widening of 1e-7 at a coordinate where
  // it tells the edges' bound from the surface's by a hair).
  // A face met as a new shape (a solid read back from a model file) whose
  // geometry is that of a kept face, written out byte for byte, takes the
  // kept face's boxes; its bytes go into `bytes` for Keep. Only faces whose
  // box is a search are written out.
  bool Find(const TopoDS_Face& face, Bnd_Box& box, std::string* bytes = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = kept_.find(face.TShape().get());
      if (it != kept_.end()) return FindAmong(it->second, face, box);
    }
    if (!bytes || !Searched(face) || !MbShapeBytes(Bare(face), *bytes)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto same = byBytes_.find(*bytes);
    if (same == byBytes_.end()) return false;
    auto it = kept_.find(same->second.get());
    if (it == kept_.end()) return false;
    // the kept places move the same geometry alike: this face takes them
    std::vector<Entry>& entries = kept_[face.TShape().get()];
    for (const Entry& e : std::vector<Entry>(it->second)) entries.push_back({face.TShape(), e.place, e.box});
    count_ += it->second.size();
    return FindAmong(entries, face, box);
  }

  void Keep(const TopoDS_Face& face, const Bnd_Box& box, const std::string& bytes = std::string()) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= kMostFaces) {
      kept_.clear();
      byBytes_.clear();
      count_ = 0;
      bytesKept_ = 0;
    }
    std::vector<Entry>& entries = kept_[face.TShape().get()];
    if (!bytes.empty()) {
      if (bytesKept_ + bytes.size() > kMostBytes) {
        byBytes_.clear();
        bytesKept_ = 0;
      }
      if (byBytes_.emplace(bytes, face.TShape()).second) bytesKept_ += bytes.size();
    }
    for (const Entry& e : entries)
      if (SamePlace(e.place, face.Location())) return;
    entries.push_back({face.TShape(), face.Location(), box});
    ++count_;
  }

  // Faces whose boxes the kernel searched for (not a plane's, a cylinder's
  // or a cone's, which it takes from the edges).
  void Counted(const TopoDS_Face& face) {
    if (Searched(face)) ++searched_;
  }
  size_t Searches() const { return searched_; }

  Bnd_Box Box(const TopoDS_Face& face) {
    Bnd_Box box;
    std::string bytes;
    if (Find(face, box, &bytes)) return box;
    BRepBndLib::AddOptimal(face, box, Standard_False, Standard_False);
    if (Searched(face)) ++searched_;
    Keep(face, box, bytes);
    return box;
  }

 private:
  // Places that move the face alike, made apart or not: a face is moved
  // into the NC system anew for each box asked there, each time with a
  // place of its own.
  static bool SamePlace(const TopLoc_Location& a, const TopLoc_Location& b) {
    if (a.IsEqual(b)) return true;
    const gp_Trsf& s = a.Transformation();
    const gp_Trsf& t = b.Transformation();
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c)
        if (s.Value(r, c) != t.Value(r, c)) return false;
    return true;
  }

  // The box kept at place `from` moved to place `to`, where the move between
  // them takes each axis onto an axis (a rotation whose entries are 0 and
  // plus or minus 1 exactly, then a shift).
  static bool AxesMoved(const TopLoc_Location& from, const TopLoc_Location& to, const Bnd_Box& kept, Bnd_Box& moved) {
    if (kept.IsVoid() || kept.IsOpen()) return false;
    const gp_Trsf t = to.Transformation().Multiplied(from.Transformation().Inverted());
    if (std::fabs(t.ScaleFactor()) != 1.0) return false;
    int axis[3];
    double sign[3];
    for (int r = 0; r < 3; ++r) {
      axis[r] = -1;
      for (int c = 0; c < 3; ++c) {
        const double v = t.Value(r + 1, c + 1);
        if (v == 0.0) continue;
        if ((v != 1.0 && v != -1.0) || axis[r] >= 0) return false;
        axis[r] = c;
        sign[r] = v;
      }
      if (axis[r] < 0) return false;
    }
    Bnd_Box bare = kept;
    bare.SetGap(0.0);
    double lo[3], hi[3];
    bare.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    double a[3], b[3];
    for (int r = 0; r < 3; ++r) {
      const double shift = t.Value(r + 1, 4);
      const int c = axis[r];
      a[r] = (sign[r] > 0 ? lo[c] : -hi[c]) + shift;
      b[r] = (sign[r] > 0 ? hi[c] : -lo[c]) + shift;
    }
    moved = Bnd_Box();
    moved.Update(a[0], a[1], a[2], b[0], b[1], b[2]);
    moved.SetGap(kept.GetGap());
    return true;
  }

  bool FindAmong(const std::vector<Entry>& entries, const TopoDS_Face& face, Bnd_Box& box) const {
    for (const Entry& e : entries)
      if (SamePlace(e.place, face.Location())) {
        box = e.box;
        return true;
      }
    for (const Entry& e : entries)
      if (AxesMoved(e.place, face.Location(), e.box, box)) return true;
    return false;
  }

  // The kernel bounds a plane, a cylinder or a cone by its edges at once; the
  // other surfaces it searches.
  static bool Searched(const TopoDS_Face& face) {
    BRepAdaptor_Surface s(face, Standard_False);
    switch (s.GetType()) {
      case GeomAbs_Plane:
      case GeomAbs_Cylinder:
      case GeomAbs_Cone:
      case GeomAbs_SurfaceOfExtrusion:
        return false;
      default:
        return true;
    }
  }

  // The face by its geometry alone: in no place, forward.
  static TopoDS_Shape Bare(const TopoDS_Face& face) {
    return face.Located(TopLoc_Location()).Oriented(TopAbs_FORWARD);
  }

  static constexpr size_t kMostFaces = 50000;
  // the faces' written geometry kept at most (curved faces of a few parts)
  static constexpr size_t kMostBytes = size_t(32) << 20;
  std::atomic<size_t> searched_{0};
  std::mutex mutex_;
  std::unordered_map<const TopoDS_TShape*, std::vector<Entry>> kept_;
  std::unordered_map<std::string, Handle(TopoDS_TShape)> byBytes_;
  size_t count_ = 0;
  size_t bytesKept_ = 0;
};

// BRepBndLib::AddOptimal(s, b, false, false), with the faces' boxes from the
// store: the same box, the faces' boxes added in the same order, where every
// edge of the shape lies on a face and every vertex on an edge (the kernel
// then adds nothing else).
void AddOptimalBox(const TopoDS_Shape& s, Bnd_Box& b) {
  if (TopExp_Explorer(s, TopAbs_EDGE, TopAbs_FACE).More() || TopExp_Explorer(s, TopAbs_VERTEX, TopAbs_EDGE).More()) {
    BRepBndLib::AddOptimal(s, b, Standard_False, Standard_False);
    return;
  }
  std::vector<TopoDS_Face> faces;
  for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) faces.push_back(TopoDS::Face(ex.Current()));
  FaceBoxStore& store = FaceBoxStore::Instance();
  std::vector<Bnd_Box> boxes(faces.size());
  std::vector<size_t> missing;
  std::vector<std::string> bytes(faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    if (!store.Find(faces[i], boxes[i], &bytes[i])) missing.push_back(i);
  // Faces met for the first time (a Boolean's new faces) are measured side
  // by side where there are many; a failure on a thread leaves the whole
  // shape to the kernel's own box, on the calling thread.
  constexpr size_t kFacesPerThread = 16, kWorkers = 8;
  std::atomic<bool> failed{false};
  ForEachOnThreads(missing.size(), std::max<size_t>(1, std::min(kWorkers, missing.size() / kFacesPerThread)),
                   [&](size_t k) {
                     const size_t i = missing[k];
                     if (!MbGuard([&] { BRepBndLib::AddOptimal(faces[i], boxes[i], Standard_False, Standard_False); }))
                       failed = true;
                   });
  for (size_t i : missing) store.Counted(faces[i]);
  if (failed) {
    BRepBndLib::AddOptimal(s, b, Standard_False, Standard_False);
    return;
  }
  for (size_t i : missing) store.Keep(faces[i], boxes[i], bytes[i]);
  for (const Bnd_Box& box : boxes) b.Add(box);
}

}  // namespace

Bnd_Box OptimalFaceBox(const TopoDS_Face& face) { return FaceBoxStore::Instance().Box(face); }

size_t OptimalFaceBoxesMade() { return FaceBoxStore::Instance().Searches(); }

void ExactBox(const TopoDS_Shape& s, MbCube& box) {
  MbGuard([&] {
    if (s.IsNull()) return;
    Bnd_Box b;
    AddOptimalBox(s, b);
    if (b.IsVoid()) return;
    b.SetGap(0.0);
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    box.Include(MbCartPoint3D(x0, y0, z0));
    box.Include(MbCartPoint3D(x1, y1, z1));
  });
}

MbSolid* MbOcct::NewSolid(const TopoDS_Shape& shape, const MbSNameMaker& names) {
  if (shape.IsNull()) return nullptr;
  MbSolid* s = new MbSolid();
  s->data_->shape = shape;
  s->names_ = names;
  return s;
}

MbFace* MbOcct::NewFace(const TopoDS_Face& face) {
  MbFace* f = new MbFace();
  f->data_->shape = face;
  return f;
}

MbFaceShell* MbOcct::NewShell(const TopoDS_Shape& shape) {
  MbFaceShell* s = new MbFaceShell();
  s->data_->shape = shape;
  return s;
}

MbSurface* MbOcct::NewSurface(const TopoDS_Face& face) {
  MbSurface* s = new MbSurface();
  s->data_->shape = face;
  MbGuard([&] {
    s->data_->surface = BRep_Tool::Surface(face);
    if (s->data_->surface.IsNull()) return;
    BRepTools::UVBounds(face, s->u0_, s->u1_, s->v0_, s->v1_);
    GeomAdaptor_Surface a(s->data_->surface);
    s->uPeriodic_ = a.IsUPeriodic();
    s->vPeriodic_ = a.IsVPeriodic();
    auto place = [](const gp_Ax3& ax) {
      return MbPlacement3D(FromPnt(ax.Location()), FromVec(ax.Direction().XYZ()), FromVec(ax.XDirection().XYZ()));
    };
    switch (a.GetType()) {
      case GeomAbs_Plane:
        s->kind_ = MbSurfaceKind::Plane;
        s->placement_ = place(a.Plane().Position());
        break;
      case GeomAbs_Cylinder:
        s->kind_ = MbSurfaceKind::Cylinder;
        s->radius_ = a.Cylinder().Radius();
        s->placement_ = place(a.Cylinder().Position());
        break;
      case GeomAbs_Cone:
        s->kind_ = MbSurfaceKind::Cone;
        s->radius_ = a.Cone().RefRadius();
        s->placement_ = place(a.Cone().Position());
        break;
      case GeomAbs_Sphere:
        s->kind_ = MbSurfaceKind::Sphere;
        s->radius_ = a.Sphere().Radius();
        s->placement_ = place(a.Sphere().Position());
        break;
      case GeomAbs_Torus:
        s->kind_ = MbSurfaceKind::Torus;
        s->radius_ = a.Torus().MajorRadius();
        s->placement_ = place(a.Torus().Position());
        break;
      default:
        s->kind_ = MbSurfaceKind::Other;
        break;
    }
  });
  return s;
}

void MbOcct::SetShape(MbSolid& s, const TopoDS_Shape& shape) {
  s.data_->shape = shape;
  s.ResetCaches();
}

// Surface ------------------------------------------------------------------

MbSurface::MbSurface() : data_(new MbShapeData) {}
MbSurface::~MbSurface() = default;

bool MbSurface::PointOn(double u, double v, MbCartPoint3D& p) const {
  if (data_->surface.IsNull()) return false;
  return MbGuard([&] { p = FromPnt(data_->surface->Value(u, v)); });
}

bool MbSurface::Normal(double u, double v, MbVector3D& n) const {
  if (data_->surface.IsNull()) return false;
  bool ok = false;
  MbGuard([&] {
    GeomLProp_SLProps props(data_->surface, u, v, 1, 1e-9);
    if (!props.IsNormalDefined()) return;
    n = FromVec(props.Normal().XYZ());
    ok = true;
  });
  return ok;
}

bool MbSurface::NearPointProjection(const MbCartPoint3D& p, double& u, double& v) const {
  if (data_->surface.IsNull()) return false;
  bool ok = false;
  MbGuard([&] {
    GeomAPI_ProjectPointOnSurf proj(ToPnt(p), data_->surface);
    if (!proj.IsDone() || proj.NbPoints() == 0) return;
    proj.LowerDistanceParameters(u, v);
    ok = true;
  });
  return ok;
}

double MbSurface::DistanceToPoint(const MbCartPoint3D& p) const {
  double d = 1e300;
  if (data_->surface.IsNull()) return d;
  MbGuard([&] {
    GeomAPI_ProjectPointOnSurf proj(ToPnt(p), data_->surface);
    if (proj.IsDone() && proj.NbPoints() > 0) d = proj.LowerDistance();
  });
  return d;
}

double MbSurface::DeviationStep(bool alongU, double u, double v, double tol) const {
  if (data_->surface.IsNull() || tol <= 0) return 0.0;
  double step = 0.0;
  MbGuard([&] {
    GeomLProp_SLProps props(data_->surface, u, v, 2, 1e-9);
    gp_Vec d1 = alongU ? props.D1U() : props.D1V();
    gp_Vec d2 = alongU ? props.D2U() : props.D2V();
    double speed = d1.Magnitude();
    if (speed < 1e-12) return;
    double range = alongU ? (u1_ - u0_) : (v1_ - v0_);
    double k = d1.Crossed(d2).Magnitude() / (speed * speed * speed);
    if (k < 1e-12) {
      step = range;
      return;
    }
    double r = 1.0 / k;
    double t = std::min(tol, r);
    double chord = 2.0 * std::sqrt(t * (2.0 * r - t));
    step = std::min(chord / speed, range);
  });
  return step;
}

// Face -----------------------------------------------------------------------

struct MbFace::Domain {
  explicit Domain(const TopoDS_Face& face) : classifier(face, 1e-7) {}
  BRepTopAdaptor_FClass2d classifier;
};

MbFace::MbFace() : data_(new MbShapeData) {}
MbFace::~MbFace() = default;

bool MbFace::ContainsParam(double u, double v) const {
  if (data_->shape.IsNull() || data_->shape.ShapeType() != TopAbs_FACE) return false;
  if (!domain_) domain_ = std::make_unique<Domain>(TopoDS::Face(data_->shape));
  return domain_->classifier.Perform(gp_Pnt2d(u, v)) != TopAbs_OUT;
}

const MbSurface& MbFace::GetSurface() const {
  if (!surface_) surface_.reset(MbOcct::NewSurface(TopoDS::Face(data_->shape)));
  return *surface_;
}

bool MbFace::Normal(double u, double v, MbVector3D& n) const {
  if (!GetSurface().Normal(u, v, n)) return false;
  if (data_->shape.Orientation() == TopAbs_REVERSED) n = n * -1.0;
  return true;
}

void MbFace::AddYourGabaritTo(MbCube& box, const MbMatrix3D* m) const {
  if (m) {
    ExactBox(TransformedShape(data_->shape, *m), box);
  } else {
    ExactBox(data_->shape, box);
  }
}

size_t MbFace::LoopsCount() const {
  size_t n = 0;
  MbGuard([&] {
    for (TopExp_Explorer e(data_->shape, TopAbs_WIRE); e.More(); e.Next()) ++n;
  });
  return n;
}

size_t MbFace::EdgesCount() const {
  size_t n = 0;
  MbGuard([&] {
    TopTools_IndexedMapOfShape m;
    TopExp::MapShapes(data_->shape, TopAbs_EDGE, m);
    n = static_cast<size_t>(m.Extent());
  });
  return n;
}

double MbFace::Area() const {
  double a = 0;
  MbGuard([&] {
    GProp_GProps g;
    BRepGProp::SurfaceProperties(data_->shape, g);
    a = g.Mass();
  });
  return a;
}

bool MbFace::IsSameSurface(const MbFace& other, double eps) const {
  const MbSurface& s1 = GetSurface();
  const MbSurface& s2 = other.GetSurface();
  if (s1.data_->surface.IsNull() || s2.data_->surface.IsNull()) return false;
  bool same = false;
  MbGuard([&] {
    TopLoc_Location l1, l2;
    Handle(Geom_Surface) g1 = BRep_Tool::Surface(TopoDS::Face(data_->shape), l1);
    Handle(Geom_Surface) g2 = BRep_Tool::Surface(TopoDS::Face(other.data_->shape), l2);
    bool sameOrientation = data_->shape.Orientation() == other.data_->shape.Orientation();
    if (g1 == g2 && l1 == l2) {
      same = sameOrientation;
      return;
    }
    if (s1.Kind() != s2.Kind() || s1.Kind() == MbSurfaceKind::Other) return;
    const MbPlacement3D& p1 = s1.GetPlacement();
    const MbPlacement3D& p2 = s2.GetPlacement();
    // Outward normals of both faces must agree at a common point.
    MbVector3D n1, n2;
    double u = s1.GetUMid(), v = s1.GetVMid();
    MbCartPoint3D p;
    if (!s1.PointOn(u, v, p) || s2.DistanceToPoint(p) > eps) return;
    double u2 = 0, v2 = 0;
    if (!s2.NearPointProjection(p, u2, v2)) return;
    if (!Normal(u, v, n1) || !other.Normal(u2, v2, n2)) return;
    if (Dot3D(n1, n2) < 1.0 - 1e-9) return;
    switch (s1.Kind()) {
      case MbSurfaceKind::Plane:
        same = true;  // a common point and parallel normals
        break;
      case MbSurfaceKind::Cylinder:
      case MbSurfaceKind::Sphere: {
        MbVector3D d = p2.GetOrigin() - p1.GetOrigin();
        double off = Length3D(Cross3D(d, p1.GetAxisZ()));
        bool axis = s1.Kind() == MbSurfaceKind::Sphere
                        ? Length3D(d) < eps
                        : (off < eps && Length3D(Cross3D(p1.GetAxisZ(), p2.GetAxisZ())) < 1e-9);
        same = axis && std::fabs(s1.GetRadius() - s2.GetRadius()) < eps;
        break;
      }
      default: {
        // Cones and tori: compare sample points of one on the other.
        same = true;
        for (int i = 0; i <= 4 && same; ++i) {
          for (int j = 0; j <= 4 && same; ++j) {
            MbCartPoint3D q;
            double uu = s1.GetUMin() + (s1.GetUMax() - s1.GetUMin()) * i / 4.0;
            double vv = s1.GetVMin() + (s1.GetVMax() - s1.GetVMin()) * j / 4.0;
            same = s1.PointOn(uu, vv, q) && s2.DistanceToPoint(q) < eps;
          }
        }
      }
    }
  });
  return same;
}


namespace {

// What the extent of a face along a direction needs: the face's boundary
// (its vertices, the ends of its straight edges, the poles of its spline
// edges, its conic arcs) and the kind of its surface. On a plane, a cylinder
// or a cone a linear function takes its extremes over a face on the face's
// boundary (through every point of such a face runs a straight line of the
// surface, along which the function is linear, to the boundary), so the
// boundary's extent is the face's extent.
struct FaceOutline {
  struct Arc {
    gp_XYZ c, x, y;  // c + x cos t + y sin t (x, y scaled by the radii)
    double t0 = 0, t1 = 0;
  };
  bool usable = false;
  bool planar = false;
  bool typed = false;  // the surface's kind is known
  GeomAbs_SurfaceType type = GeomAbs_OtherSurface;
  gp_XYZ normal;                    // a plane's normal (that of its parameters)
  gp_XYZ origin;                    // a point of the plane
  std::vector<gp_XYZ> points;       // the extent of these and of the arcs is the face's extent
  std::vector<Arc> arcs;
  std::vector<gp_XYZ> directions;   // unit normals of planes that may part this face from another
  struct Hole {
    gp_XYZ c;
    double r = 0;
  };
  // Round holes of a planar face: loops of one whole circle with the face's
  // material outside, no other edge of the face entering the circle.
  std::vector<Hole> holes;
};

void AddDirection(std::vector<gp_XYZ>& out, const gp_XYZ& d) {
  const double m = d.Modulus();
  if (m > 1e-12) out.push_back(d / m);
}

// A circle or ellipse edge as c + x cos t + y sin t over its range, checked
// against the edge's own points (false when they differ).
bool ArcOf(const BRepAdaptor_Curve& c, FaceOutline::Arc& arc) {
  gp_Ax2 position;
  double rx = 0, ry = 0;
  if (c.GetType() == GeomAbs_Circle) {
    const gp_Circ circle = c.Circle();
    position = circle.Position();
    rx = ry = circle.Radius();
  } else if (c.GetType() == GeomAbs_Ellipse) {
    const gp_Elips ellipse = c.Ellipse();
    position = ellipse.Position();
    rx = ellipse.MajorRadius();
    ry = ellipse.MinorRadius();
  } else {
    return false;
  }
  arc.c = position.Location().XYZ();
  arc.x = rx * position.XDirection().XYZ();
  arc.y = ry * position.YDirection().XYZ();
  arc.t0 = c.FirstParameter();
  arc.t1 = c.LastParameter();
  for (double t : {arc.t0, 0.5 * (arc.t0 + arc.t1), arc.t1}) {
    const gp_XYZ p = arc.c + arc.x * std::cos(t) + arc.y * std::sin(t);
    if ((c.Value(t).XYZ() - p).Modulus() > 1e-9 * (1 + rx)) return false;
  }
  return true;
}

FaceOutline OutlineOf(const TopoDS_Face& face) {
  FaceOutline o;
  BRepAdaptor_Surface surface(face, Standard_False);
  o.type = surface.GetType();
  o.typed = true;
  gp_Ax3 position;
  gp_XYZ axis, origin;
  switch (surface.GetType()) {
    case GeomAbs_Plane:
      position = surface.Plane().Position();
      o.planar = true;
      // The surface's own normal (its u direction across its v direction):
      // the main direction reversed for an indirect placement.
      o.normal = position.XDirection().XYZ().Crossed(position.YDirection().XYZ());
      o.origin = position.Location().XYZ();
      break;
    case GeomAbs_Cylinder: position = surface.Cylinder().Position(); break;
    case GeomAbs_Cone: position = surface.Cone().Position(); break;
    default: return o;  // no straight line through every point: the boundary may not hold the extent
  }
  axis = position.Direction().XYZ();
  origin = position.Location().XYZ();
  if (!o.planar) AddDirection(o.directions, axis);
  AddDirection(o.directions, position.XDirection().XYZ());
  AddDirection(o.directions, position.YDirection().XYZ());
  for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next())
    o.points.push_back(BRep_Tool::Pnt(TopoDS::Vertex(v.Current())).XYZ());
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(face, TopAbs_EDGE, edges);
  bool splines = false;  // (their poles are no points of the face's boundary)
  std::vector<gp_XYZ> rulings;  // a point of each straight edge of a cylinder's face
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& e = TopoDS::Edge(edges(i));
    if (BRep_Tool::Degenerated(e)) continue;  // a point: a vertex of the face
    double first = 0, last = 0;
    if (BRep_Tool::Curve(e, first, last).IsNull()) return o;  // no curve in space to take the extent of
    BRepAdaptor_Curve c(e);
    const double t0 = c.FirstParameter(), t1 = c.LastParameter();
    if (!(t0 <= t1) || Precision::IsInfinite(t0) || Precision::IsInfinite(t1)) return o;
    switch (c.GetType()) {
      case GeomAbs_Line: {
        const gp_XYZ a = c.Value(t0).XYZ(), b = c.Value(t1).XYZ();
        o.points.push_back(a);
        o.points.push_back(b);
        const gp_XYZ along = c.Line().Direction().XYZ();
        if (o.planar)
          AddDirection(o.directions, o.normal.Crossed(along));
        else if (surface.GetType() == GeomAbs_Cylinder) {
          AddDirection(o.directions, axis.Crossed(0.5 * (a + b) - origin));
          rulings.push_back(0.5 * (a + b));
        }
        else
          AddDirection(o.directions, axis.Crossed(along));
        break;
      }
      case GeomAbs_Circle:
      case GeomAbs_Ellipse: {
        FaceOutline::Arc arc;
        if (!ArcOf(c, arc)) return o;
        o.arcs.push_back(arc);
        break;
      }
      case GeomAbs_BSplineCurve: {
        // The curve lies in the hull of its poles (weights are positive).
        const Handle(Geom_BSplineCurve) spline = c.BSpline();
        if (spline.IsNull()) return o;
        for (int k = 1; k <= spline->NbPoles(); ++k) o.points.push_back(spline->Pole(k).XYZ());
        splines = true;
        break;
      }
      case GeomAbs_BezierCurve: {
        const Handle(Geom_BezierCurve) bezier = c.Bezier();
        if (bezier.IsNull()) return o;
        for (int k = 1; k <= bezier->NbPoles(); ++k) o.points.push_back(bezier->Pole(k).XYZ());
        splines = true;
        break;
      }
      default: return o;
    }
  }
  // On a cylinder, the plane through two of the face's straight edges (a
  // face less than half round lies on its one side, the rest of the round
  // on its other side).
  if (surface.GetType() == GeomAbs_Cylinder)
    for (size_t i = 0; i < rulings.size() && i < 8; ++i)
      for (size_t j = i + 1; j < rulings.size() && j < 8; ++j)
        AddDirection(o.directions, axis.Crossed(rulings[j] - rulings[i]));
  o.usable = !o.points.empty() || !o.arcs.empty();
  if (o.planar && !splines) {
    const gp_XYZ up = face.Orientation() == TopAbs_REVERSED ? o.normal.Reversed() : o.normal;
    for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next()) {
      TopExp_Explorer x(w.Current(), TopAbs_EDGE);
      if (!x.More()) continue;
      const TopoDS_Edge e = TopoDS::Edge(x.Current());
      x.Next();
      if (x.More() || BRep_Tool::Degenerated(e)) continue;  // more than one edge
      const TopAbs_Orientation eo = e.Orientation();
      if (eo != TopAbs_FORWARD && eo != TopAbs_REVERSED) continue;
      BRepAdaptor_Curve c(e);
      FaceOutline::Arc arc;
      if (c.GetType() != GeomAbs_Circle || c.LastParameter() - c.FirstParameter() < 2 * M_PI - 1e-9 || !ArcOf(c, arc))
        continue;
      // The material lies left of the edge's run seen from the face's side
      // (the circle runs round x across y as its parameter grows).
      const double turn = (eo == TopAbs_FORWARD ? 1.0 : -1.0) * arc.x.Crossed(arc.y).Dot(up);
      if (!(turn < 0)) continue;
      const FaceOutline::Hole hole{arc.c, arc.x.Modulus()};
      bool clear = true;
      for (const gp_XYZ& p : o.points) clear = clear && (p - hole.c).Modulus() >= hole.r - 1e-9;
      for (const FaceOutline::Arc& a : o.arcs) {
        if ((a.c - hole.c).Modulus() < 1e-12 && std::fabs(a.x.Modulus() - hole.r) < 1e-12 &&
            std::fabs(a.y.Modulus() - hole.r) < 1e-12)
          continue;  // the hole's own circle
        const double far = (a.c - hole.c).Modulus();
        clear = clear && std::fabs(a.x.Modulus() - a.y.Modulus()) < 1e-12 &&
                std::fabs(far - a.x.Modulus()) >= hole.r - 1e-9;
      }
      if (clear) o.holes.push_back(hole);
    }
  }
  return o;
}

void ExtentAlong(const FaceOutline& o, const gp_XYZ& d, double& lo, double& hi) {
  lo = Precision::Infinite();
  hi = -Precision::Infinite();
  for (const gp_XYZ& p : o.points) {
    const double w = p.Dot(d);
    lo = std::min(lo, w);
    hi = std::max(hi, w);
  }
  constexpr double kTwoPi = 2 * M_PI;
  for (const FaceOutline::Arc& a : o.arcs) {
    const double cd = a.c.Dot(d), xd = a.x.Dot(d), yd = a.y.Dot(d);
    for (double t : {a.t0, a.t1}) {
      const double w = cd + xd * std::cos(t) + yd * std::sin(t);
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
    const double radius = std::hypot(xd, yd);
    if (!(radius > 0)) continue;
    const double top = std::atan2(yd, xd);  // the highest point's parameter, less whole turns
    // Whether the arc passes a parameter (a turn of it): a doubtful case counts as passed.
    const auto passes = [&](double t) {
      if (a.t1 - a.t0 >= kTwoPi - 1e-9) return true;
      const double first = t + kTwoPi * std::ceil((a.t0 - t) / kTwoPi - 1e-9);
      return first <= a.t1 + 1e-9;
    };
    if (passes(top)) hi = std::max(hi, cd + radius);
    if (passes(top + M_PI)) lo = std::min(lo, cd - radius);
  }
}

// Whether the face lies in the closed disc of a round hole of the other.
bool InHole(const FaceOutline& inner, const FaceOutline& holed) {
  for (const FaceOutline::Hole& h : holed.holes) {
    bool in = true;
    for (const gp_XYZ& p : inner.points) in = in && (p - h.c).Modulus() <= h.r + 1e-9;
    for (const FaceOutline::Arc& a : inner.arcs)
      in = in && (a.c - h.c).Modulus() + std::max(a.x.Modulus(), a.y.Modulus()) <= h.r + 1e-9;
    if (in) return true;
  }
  return false;
}

// Whether the faces are proved to share no area: a plane parts them (one
// lies on its one side, the other on its other side, and neither has an
// area on it: it is not a planar face's own plane), or one lies in a round
// hole of the other. What they share then lies on that plane or circle.
// Gaps below Precision::Confusion (the least tolerance of any edge or
// vertex) are no gap for the face Boolean either.
bool FacesApart(const FaceOutline& a, const FaceOutline& b) {
  if (!a.usable || !b.usable) return false;
  constexpr double kGap = 1e-9;
  const auto tryAll = [&](const std::vector<gp_XYZ>& directions) {
    for (const gp_XYZ& d : directions) {
      if (a.planar && std::fabs(d.Dot(a.normal)) > 1 - 1e-6) continue;
      if (b.planar && std::fabs(d.Dot(b.normal)) > 1 - 1e-6) continue;
      double alo, ahi, blo, bhi;
      ExtentAlong(a, d, alo, ahi);
      ExtentAlong(b, d, blo, bhi);
      if (ahi <= blo + kGap || bhi <= alo + kGap) return true;
    }
    return false;
  };
  return tryAll(a.directions) || tryAll(b.directions) || InHole(a, b) || InHole(b, a);
}

}  // namespace

bool MbFace::OverlapsFace(const MbFace& other, double eps) const {
  bool overlap = false;
  MbGuard([&] {
    // Faces whose boxes (with their tolerances) are apart have no area in
    // common: no Boolean for them.
    Bnd_Box b1, b2;
    BRepBndLib::Add(data_->shape, b1, Standard_False);
    BRepBndLib::Add(other.data_->shape, b2, Standard_False);
    if (b1.IsOut(b2)) return;
    if (FacesApart(OutlineOf(TopoDS::Face(data_->shape)), OutlineOf(TopoDS::Face(other.data_->shape)))) return;
    // The faces' solid is only looked at: the run must not widen the
    // tolerances of its edges and vertices.
    BRepAlgoAPI_Common common;
    TopTools_ListOfShape args, tools;
    args.Append(data_->shape);
    tools.Append(other.data_->shape);
    common.SetArguments(args);
    common.SetTools(tools);
    common.SetRunParallel(Standard_False);
    common.SetNonDestructive(Standard_True);
    MbWorkBreak stop;
    common.Build(stop.Range());
    if (!common.IsDone() || common.HasErrors()) return;
    GProp_GProps g;
    BRepGProp::SurfaceProperties(common.Shape(), g);
    overlap = g.Mass() > eps * eps;
  });
  return overlap;
}

// Shell ------------------------------------------------------------------------

MbFaceShell::MbFaceShell() : data_(new MbShapeData) {}
MbFaceShell::~MbFaceShell() = default;

size_t MbFaceShell::GetFacesCount() const {
  if (!facesValid_) {
    faces_.clear();
    MbGuard([&] {
      TopTools_IndexedMapOfShape map;
      FacesOf(data_->shape, map);
      for (int i = 1; i <= map.Extent(); ++i) faces_.emplace_back(MbOcct::NewFace(TopoDS::Face(map(i))));
    });
    facesValid_ = true;
  }
  return faces_.size();
}

const MbFace* MbFaceShell::GetFace(size_t i) const { return i < GetFacesCount() ? faces_[i].get() : nullptr; }

MbFaceShell* MbFaceShell::Copy() const {
  TopoDS_Shape copy;
  MbGuard([&] {
    BRepBuilderAPI_Copy c(data_->shape, Standard_True, Standard_False);
    if (c.IsDone()) copy = c.Shape();
  });
  if (copy.IsNull()) return nullptr;
  return MbOcct::NewShell(copy);
}

void MbFaceShell::AddFaces(const std::vector<const MbFace*>& faces) {
  MbGuard([&] {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    if (!data_->shape.IsNull()) b.Add(c, data_->shape);
    for (const MbFace* f : faces)
      if (f) b.Add(c, MbOcct::Face(*f));
    data_->shape = c;
  });
  facesValid_ = false;
  faces_.clear();
}

namespace {
size_t CountBoundaryEdges(const TopoDS_Shape& s) {
  size_t n = 0;
  MbGuard([&] {
    TopTools_IndexedDataMapOfShapeListOfShape m;
    TopExp::MapShapesAndUniqueAncestors(s, TopAbs_EDGE, TopAbs_FACE, m);
    for (int i = 1; i <= m.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(m.FindKey(i));
      if (BRep_Tool::Degenerated(e)) continue;
      const TopTools_ListOfShape& faces = m(i);
      if (faces.Extent() == 1 && !BRep_Tool::IsClosed(e, TopoDS::Face(faces.First()))) ++n;
    }
  });
  return n;
}
}  // namespace

size_t MbFaceShell::BoundaryEdgesCount() const { return CountBoundaryEdges(data_->shape); }
bool MbFaceShell::IsClosed() const { return !data_->shape.IsNull() && CountBoundaryEdges(data_->shape) == 0; }

// Items --------------------------------------------------------------------

size_t MbItem::Release() const {
  if (refs_ > 0) --refs_;
  size_t left = refs_;
  if (left == 0) delete this;
  return left;
}

// Solid --------------------------------------------------------------------

struct MbSolid::Cache {
  std::unique_ptr<BRepClass3d_SolidClassifier> classifier;
  // Further classifiers of the same shape, one per worker thread past the
  // first (a classifier is not shared between threads).
  std::vector<std::unique_ptr<BRepClass3d_SolidClassifier>> workerClassifiers;
  std::vector<std::unique_ptr<SolidRayTester>> rayTesters;  // per worker
  // Exact boxes, of the shape and of the shape under the last matrix asked
  // for (the NC coordinate system's, as a rule): an exact box of a real part
  // takes a global search over every curved face. Threads that read a
  // solid's box at once (the levels of a layer computed side by side) take
  // them under boxLock: the moved box is made anew for another matrix.
  std::mutex boxLock;
  bool boxMade = false;
  MbCube box;
  bool movedBoxMade = false;
  double movedMatrix[3][4] = {};
  MbCube movedBox;
  bool boxesMade = false;
  std::vector<Bnd_Box> faceBoxes;
  // The faces' domains for their sections, made by the first section that
  // asks for them (sections run side by side take them under domainsLock).
  std::mutex domainsLock;
  std::unique_ptr<MbFaceDomains> faceDomains;
  // Checks of the shape, made once.
  bool boundaryEdgesMade = false;
  size_t boundaryEdges = 0;
  bool invalidEdgesMade = false;
  size_t invalidEdges = 0;
  bool overlapMade = false;
  double overlapEps = 0;
  bool overlap = false;
  // The volume: an exact one integrates over every curved face.
  bool volumeMade = false;
  double volume = 0;
};

const std::vector<Bnd_Box>& MbOcct::FaceBoxes(const MbSolid& s) {
  MbSolid::Cache& c = *s.cache_;
  if (!c.boxesMade) {
    c.boxesMade = true;
    c.faceBoxes.clear();
    bool ok = MbGuard([&] {
      TopTools_IndexedMapOfShape map;
      FacesOf(s.data_->shape, map);
      for (int i = 1; i <= map.Extent(); ++i) {
        Bnd_Box b;
        BRepBndLib::Add(map(i), b, Standard_False);
        c.faceBoxes.push_back(b);
      }
    });
    if (!ok) c.faceBoxes.clear();
  }
  return c.faceBoxes;
}

MbFaceDomains* MbOcct::FaceDomains(const MbSolid& s, size_t faceCount) {
  MbSolid::Cache& c = *s.cache_;
  std::lock_guard<std::mutex> hold(c.domainsLock);
  if (!c.faceDomains) c.faceDomains = std::make_unique<MbFaceDomains>(faceCount);
  return c.faceDomains->Count() == faceCount ? c.faceDomains.get() : nullptr;
}

BRepClass3d_SolidClassifier& MbOcct::Classifier(const MbSolid& s, size_t worker) {
  MbSolid::Cache& c = *s.cache_;
  std::unique_ptr<BRepClass3d_SolidClassifier>* slot = &c.classifier;
  if (worker > 0) {
    if (c.workerClassifiers.size() < worker) c.workerClassifiers.resize(worker);
    slot = &c.workerClassifiers[worker - 1];
  }
  if (!*slot) {
    slot->reset(new BRepClass3d_SolidClassifier());
    (*slot)->Load(s.data_->shape);
  }
  return **slot;
}

SolidRayTester& MbOcct::RayTester(const MbSolid& s, size_t worker) {
  MbSolid::Cache& c = *s.cache_;
  if (c.rayTesters.size() <= worker) c.rayTesters.resize(worker + 1);
  std::unique_ptr<SolidRayTester>& slot = c.rayTesters[worker];
  if (!slot) {
    // Another worker's tester is read only for its faces and boxes.
    if (worker > 0 && c.rayTesters[0])
      slot = SolidRayTester::Like(*c.rayTesters[0]);
    else
      slot.reset(new SolidRayTester(s.data_->shape));
  }
  return *slot;
}

void MbOcct::ReserveRayTesters(const MbSolid& s, size_t workers) {
  MbSolid::Cache& c = *s.cache_;
  if (c.rayTesters.size() < workers) c.rayTesters.resize(workers);
}

SolidRayTester::SolidRayTester(const TopoDS_Shape& shape) {
  if (shape.IsNull()) return;
  // Closed: every edge but the degenerate ones is used once forward and
  // once reversed over all faces (a seam twice by its face), and no face or
  // edge is internal or external to the solid.
  TopTools_IndexedMapOfShape edges;
  std::vector<int> balance;
  bool solid = false;
  for (TopExp_Explorer sx(shape, TopAbs_SOLID); sx.More(); sx.Next()) solid = true;
  if (!solid) return;
  for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
    const TopoDS_Face& f = TopoDS::Face(fx.Current());
    const TopAbs_Orientation fo = f.Orientation();
    if (fo != TopAbs_FORWARD && fo != TopAbs_REVERSED) return;
    for (TopExp_Explorer ex(f, TopAbs_EDGE); ex.More(); ex.Next()) {
      const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
      const TopAbs_Orientation eo = e.Orientation();
      if (eo != TopAbs_FORWARD && eo != TopAbs_REVERSED) return;
      if (BRep_Tool::Degenerated(e)) continue;
      const int i = edges.Add(e);
      if (static_cast<size_t>(i) > balance.size()) balance.resize(i, 0);
      balance[i - 1] += eo == TopAbs_FORWARD ? 1 : -1;
    }
    Bnd_Box box;
    BRepBndLib::Add(f, box, Standard_False);
    if (box.IsVoid() || box.IsOpen()) return;
    box.Enlarge(1e-6);
    boxes_.push_back(box);
    shapes_.push_back(f);
  }
  faces_.resize(shapes_.size());
  if (faces_.empty()) return;
  for (int b : balance)
    if (b != 0) return;
  usable_ = true;
}

std::unique_ptr<SolidRayTester> SolidRayTester::Like(const SolidRayTester& model) {
  std::unique_ptr<SolidRayTester> t(new SolidRayTester());
  t->usable_ = model.usable_;
  t->boxes_ = model.boxes_;
  t->shapes_ = model.shapes_;
  t->faces_.resize(model.shapes_.size());
  return t;
}

SolidRayTester::~SolidRayTester() = default;

namespace {

// Whether the half-line from p along d (from tol behind p on) misses the box.
bool RayMissesBox(const gp_Pnt& p, const gp_Dir& d, const Bnd_Box& box, double tol) {
  double lo[3], hi[3];
  box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  const double o[3] = {p.X(), p.Y(), p.Z()}, v[3] = {d.X(), d.Y(), d.Z()};
  double t0 = -tol, t1 = Precision::Infinite();
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(v[k]) < 1e-12) {
      if (o[k] < lo[k] || o[k] > hi[k]) return true;
      continue;
    }
    double a = (lo[k] - o[k]) / v[k], b = (hi[k] - o[k]) / v[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return true;
  }
  return false;
}

}  // namespace

int SolidRayTester::Inside(const gp_Pnt& p, double tol) {
  if (!usable_) return -1;
  // Directions along no axis and no diagonal, where the edges of machined
  // parts seldom lie.
  static const double kDirections[][3] = {
      {0.5182, 0.3317, 0.7879}, {-0.2871, 0.8164, -0.5009}, {0.7433, -0.6021, 0.2917}, {-0.4127, -0.1983, 0.8891}};
  std::vector<double> hits;
  for (const auto& d : kDirections) {
    const gp_Lin ray(p, gp_Dir(d[0], d[1], d[2]));
    hits.clear();
    bool ambiguous = false;
    for (size_t i = 0; i < faces_.size() && !ambiguous; ++i) {
      if (RayMissesBox(p, ray.Direction(), boxes_[i], tol)) continue;
      if (!faces_[i]) {
        try {
          faces_[i].reset(new IntCurvesFace_Intersector(shapes_[i], 1e-6));
        } catch (const Standard_Failure&) {
          return -1;  // the solid classifier decides
        }
      }
      IntCurvesFace_Intersector& face = *faces_[i];
      face.Perform(ray, -tol, Precision::Infinite());
      if (!face.IsDone()) return -1;
      if (face.IsParallel()) {
        ambiguous = true;
        break;
      }
      for (int k = 1; k <= face.NbPnt(); ++k) {
        const double w = face.WParameter(k);
        if (std::fabs(w) <= tol) return 0;  // on the face
        if (w < 0) continue;
        if (face.State(k) != TopAbs_IN || face.Transition(k) == IntCurveSurface_Tangent) {
          ambiguous = true;
          break;
        }
        hits.push_back(w);
      }
    }
    if (ambiguous) continue;
    // Two crossings at one place: the ray went through an edge.
    std::sort(hits.begin(), hits.end());
    for (size_t k = 1; k < hits.size() && !ambiguous; ++k)
      if (hits[k] - hits[k - 1] <= 1e-7) ambiguous = true;
    if (ambiguous) continue;
    return hits.size() % 2 == 1 ? 1 : 0;
  }
  return -1;
}

MbSolid::MbSolid() : data_(new MbShapeData), cache_(new Cache) {}
MbSolid::~MbSolid() = default;

void MbSolid::ResetCaches() {
  cache_.reset(new Cache);
  if (!shell_) return;
  // Keep the face objects (callers hold them) when the new shape has the
  // same faces in the same order (a moved shape); else rebuild them.
  size_t had = shell_->faces_.size();
  bool valid = shell_->facesValid_;
  shell_->data_->shape = data_->shape;
  if (!valid) return;
  bool kept = false;
  MbGuard([&] {
    TopTools_IndexedMapOfShape map;
    FacesOf(data_->shape, map);
    if (static_cast<size_t>(map.Extent()) != had) return;
    for (size_t i = 0; i < had; ++i) {
      MbFace& f = *shell_->faces_[i];
      f.data_->shape = map(static_cast<int>(i) + 1);
      f.surface_.reset();
    }
    kept = true;
  });
  if (!kept) {
    shell_->faces_.clear();
    shell_->facesValid_ = false;
  }
}

MbSolid* MbSolid::FromShell(const MbFaceShell* shell, const MbSNameMaker& names) {
  if (!shell) return nullptr;
  TopoDS_Shape copy;
  MbGuard([&] {
    BRepBuilderAPI_Copy c(shell->data_->shape, Standard_True, Standard_False);
    if (c.IsDone()) copy = c.Shape();
  });
  MbSolid* s = MbOcct::NewSolid(copy, names);
  // A copy of a solid's own faces has the solid's geometry.
  if (s && shell->owner_ && shell->data_->shape.IsEqual(shell->owner_->data_->shape))
    shell->owner_->ShareCachesWith(*s);
  return s;
}

void MbSolid::ShareCachesWith(MbSolid& copy) const {
  // The exact boxes depend on the geometry only, which the copy has alike.
  std::lock_guard<std::mutex> lock(cache_->boxLock);
  copy.cache_->boxMade = cache_->boxMade;
  copy.cache_->box = cache_->box;
  copy.cache_->movedBoxMade = cache_->movedBoxMade;
  copy.cache_->movedBox = cache_->movedBox;
  std::memcpy(copy.cache_->movedMatrix, cache_->movedMatrix, sizeof cache_->movedMatrix);
  copy.cache_->volumeMade = cache_->volumeMade;
  copy.cache_->volume = cache_->volume;
}

MbSolid* MbSolid::Duplicate() const {
  TopoDS_Shape copy;
  MbGuard([&] {
    BRepBuilderAPI_Copy c(data_->shape, Standard_True, Standard_False);
    if (c.IsDone()) copy = c.Shape();
  });
  MbSolid* s = MbOcct::NewSolid(copy, names_);
  if (s) {
    ShareCachesWith(*s);
    s->SetColor(GetColor());
    s->SetName(GetName());
    s->SetVisible(IsVisible());
  }
  return s;
}

const MbFaceShell* MbSolid::GetShell() const {
  if (data_->shape.IsNull()) return nullptr;
  if (!shell_) {
    shell_.reset(MbOcct::NewShell(data_->shape));
    shell_->owner_ = this;
  }
  if (shell_->GetFacesCount() == 0) return nullptr;
  return shell_.get();
}

size_t MbSolid::GetFacesCount() const {
  const MbFaceShell* s = GetShell();
  return s ? s->GetFacesCount() : 0;
}

const MbFace* MbSolid::GetFace(size_t i) const {
  const MbFaceShell* s = GetShell();
  return s ? s->GetFace(i) : nullptr;
}

size_t MbSolid::FaceIndex(const MbFace* face) const {
  size_t n = GetFacesCount();
  for (size_t i = 0; i < n; ++i)
    if (GetFace(i) == face) return i;
  return n;
}

bool MbSolid::IsEmpty() const { return GetFacesCount() == 0; }

size_t MbSolid::SolidsCount() const {
  size_t n = 0;
  MbGuard([&] {
    for (TopExp_Explorer e(data_->shape, TopAbs_SOLID); e.More(); e.Next()) ++n;
  });
  return n;
}

bool MbSolid::IsSheet() const { return !IsEmpty() && SolidsCount() == 0; }

bool MbSolid::IsClosed() const { return SolidsCount() > 0 && BoundaryEdgesCount() == 0; }

double MbSolid::Volume() const {
  if (cache_->volumeMade) return cache_->volume;
  double v = 0;
  const bool ok = MbGuard([&] {
    if (data_->shape.IsNull()) return;
    GProp_GProps g;
    BRepGProp::VolumeProperties(data_->shape, g);
    v = std::fabs(g.Mass());
  });
  if (ok) {
    cache_->volumeMade = true;
    cache_->volume = v;
  }
  return v;
}

double MbSolid::Area() const {
  double a = 0;
  MbGuard([&] {
    if (data_->shape.IsNull()) return;
    GProp_GProps g;
    BRepGProp::SurfaceProperties(data_->shape, g);
    a = g.Mass();
  });
  return a;
}

MbCube MbOcct::ExactBoxOf(const MbSolid& s, const MbMatrix3D* m) {
  MbSolid::Cache& c = *s.cache_;
  std::lock_guard<std::mutex> lock(c.boxLock);
  if (!m) {
    if (!c.boxMade) {
      c.box.SetEmpty();
      ExactBox(s.data_->shape, c.box);
      c.boxMade = true;
    }
    return c.box;
  }
  bool same = c.movedBoxMade;
  for (int i = 0; i < 3 && same; ++i)
    for (int j = 0; j < 4 && same; ++j) same = c.movedMatrix[i][j] == m->El(i, j);
  if (!same) {
    c.movedBox.SetEmpty();
    ExactBox(TransformedShape(s.data_->shape, *m), c.movedBox);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) c.movedMatrix[i][j] = m->El(i, j);
    c.movedBoxMade = true;
  }
  return c.movedBox;
}

void MbSolid::AddYourGabaritTo(MbCube& box, const MbMatrix3D* m) const {
  const MbCube exact = MbOcct::ExactBoxOf(*this, m);
  if (exact.IsEmpty()) return;
  box.Include(exact.pmin);
  box.Include(exact.pmax);
}

int MbSolid::PointClassification(const MbCartPoint3D& p, double eps) const {
  int answer = -2;
  if (data_->shape.IsNull()) return answer;
  MbGuard([&] {
    BRepClass3d_SolidClassifier& classifier = MbOcct::Classifier(*this, 0);
    classifier.Perform(ToPnt(p), eps);
    switch (classifier.State()) {
      case TopAbs_IN: answer = 1; break;
      case TopAbs_ON: answer = 0; break;
      case TopAbs_OUT: answer = -1; break;
      default: break;
    }
  });
  return answer;
}

size_t MbSolid::BoundaryEdgesCount() const {
  if (!cache_->boundaryEdgesMade) {
    cache_->boundaryEdges = CountBoundaryEdges(data_->shape);
    cache_->boundaryEdgesMade = true;
  }
  return cache_->boundaryEdges;
}

namespace {

bool FirstStatusIsError(const BRepCheck_ListOfStatus& list) {
  return !list.IsEmpty() && list.First() != BRepCheck_NoError;
}

}  // namespace

namespace {

size_t CountInvalidEdges(const TopoDS_Shape& shape) {
  // What the shape checker (BRepCheck_Analyzer, without geometric controls)
  // says of each edge, from the checks that bear on an edge alone: the edge's
  // own check and that of the polygon of a triangulation on it, its vertices
  // on it, and any failure while the edge or its vertices are looked at on
  // their faces. The checks of wires, faces and shells (most of the
  // checker's work) decide nothing about an edge and are left out.
  size_t n = 0;
  MbGuard([&] {
    if (shape.IsNull()) return;
    TopTools_IndexedMapOfShape edges, vertices, faces;
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::vector<Handle(BRepCheck_Edge)> edgeChecks(edges.Extent());
    std::vector<Handle(BRepCheck_Vertex)> vertexChecks(vertices.Extent());
    for (int i = 1; i <= edges.Extent(); ++i) {
      edgeChecks[i - 1] = new BRepCheck_Edge(TopoDS::Edge(edges(i)));
      edgeChecks[i - 1]->GeometricControls(Standard_False);
    }
    for (int i = 1; i <= vertices.Extent(); ++i) vertexChecks[i - 1] = new BRepCheck_Vertex(TopoDS::Vertex(vertices(i)));
    const auto vertexCheck = [&](const TopoDS_Shape& v) -> const Handle(BRepCheck_Vertex)& {
      return vertexChecks[vertices.FindIndex(v) - 1];
    };
    // Each edge and its vertices on it.
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(edges(i));
      const Handle(BRepCheck_Edge)& check = edgeChecks[i - 1];
      try {
        const BRepCheck_Status status = check->CheckPolygonOnTriangulation(e);
        if (status != BRepCheck_NoError) check->SetStatus(status);
      } catch (const Standard_Failure&) {
        check->SetFailStatus(e);
      }
      TopTools_MapOfShape seen;
      for (TopExp_Explorer v(e, TopAbs_VERTEX); v.More(); v.Next()) {
        if (!seen.Add(v.Current())) continue;
        const Handle(BRepCheck_Vertex)& vc = vertexCheck(v.Current());
        try {
          OCC_CATCH_SIGNALS
          vc->InContext(e);
        } catch (const Standard_Failure&) {
          check->SetFailStatus(e);
          vc->SetFailStatus(v.Current());
          vc->SetFailStatus(e);
        }
      }
    }
    // A failure on a face marks the edge or vertex looked at as failed.
    for (int f = 1; f <= faces.Extent(); ++f) {
      const TopoDS_Shape& face = faces(f);
      TopTools_MapOfShape seen;
      for (TopExp_Explorer v(face, TopAbs_VERTEX); v.More(); v.Next()) {
        if (!seen.Add(v.Current())) continue;
        const Handle(BRepCheck_Vertex)& vc = vertexCheck(v.Current());
        try {
          OCC_CATCH_SIGNALS
          vc->InContext(face);
        } catch (const Standard_Failure&) {
          vc->SetFailStatus(v.Current());
          vc->SetFailStatus(face);
        }
      }
      seen.Clear();
      for (TopExp_Explorer x(face, TopAbs_EDGE); x.More(); x.Next()) {
        if (!seen.Add(x.Current())) continue;
        const Handle(BRepCheck_Edge)& check = edgeChecks[edges.FindIndex(x.Current()) - 1];
        try {
          OCC_CATCH_SIGNALS
          check->InContext(face);
        } catch (const Standard_Failure&) {
          check->SetFailStatus(x.Current());
          check->SetFailStatus(face);
        }
      }
    }
    // An edge is valid when its own status, its vertices' own statuses and
    // their statuses on it are all clear.
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& e = TopoDS::Edge(edges(i));
      bool valid = !FirstStatusIsError(edgeChecks[i - 1]->Status());
      for (TopoDS_Iterator v(e); v.More() && valid; v.Next())
        if (v.Value().ShapeType() == TopAbs_VERTEX)
          valid = !FirstStatusIsError(vertexCheck(v.Value())->Status());
      for (TopExp_Explorer v(e, TopAbs_VERTEX); v.More() && valid; v.Next()) {
        const Handle(BRepCheck_Vertex)& vc = vertexCheck(v.Current());
        if (!vc->IsStatusOnShape(e)) break;
        for (BRepCheck_ListIteratorOfListOfStatus s(vc->StatusOnShape(e)); s.More() && valid; s.Next())
          valid = s.Value() == BRepCheck_NoError;
      }
      if (!valid) ++n;
    }
  });
  return n;
}

}  // namespace

size_t MbSolid::InvalidEdgesCount() const {
  if (cache_->invalidEdgesMade) return cache_->invalidEdges;
  const size_t n = CountInvalidEdges(data_->shape);
  cache_->invalidEdgesMade = true;
  cache_->invalidEdges = n;
  return n;
}

void MbSolid::MakeChecks(double overlapEps) const {
  std::thread edges;
  if (!cache_->invalidEdgesMade) {
    try {
      edges = std::thread([this] {
        cache_->invalidEdges = CountInvalidEdges(data_->shape);
        cache_->invalidEdgesMade = true;
      });
    } catch (const std::system_error&) {
      // no thread: counted below
    }
  }
  BoundaryEdgesCount();
  HasOverlappingFaces(overlapEps);
  if (edges.joinable()) edges.join();
  InvalidEdgesCount();
}

bool MbSolid::HasOverlappingFaces(double eps) const {
  if (cache_->overlapMade && cache_->overlapEps == eps) return cache_->overlap;
  const size_t n = GetFacesCount();
  // Faces whose boxes are apart do not overlap (the face test says so too):
  // such pairs are passed over at once. So are pairs proved apart (before
  // the costlier surface test: their answer is no either way). The pairs
  // left are decided by a face Boolean, side by side on a few threads (they
  // only read the faces).
  const std::vector<Bnd_Box>& boxes = MbOcct::FaceBoxes(*this);
  const bool boxed = boxes.size() == n;
  std::vector<std::unique_ptr<FaceOutline>> outlines(n);
  const auto outline = [&](size_t i) -> const FaceOutline& {
    if (!outlines[i]) {
      outlines[i].reset(new FaceOutline());
      MbGuard([&] { *outlines[i] = OutlineOf(TopoDS::Face(GetFace(i)->data_->shape)); });
    }
    return *outlines[i];
  };
  std::vector<std::pair<const MbFace*, const MbFace*>> left;
  // With boxes, the pairs come from a sweep along X over the boxes by their
  // lowest X (a box starting past another's end is apart from it), so that a
  // solid of many small faces is not paid for in pairs of all of them.
  std::vector<std::array<double, 2>> spanX(boxed ? n : 0);
  std::vector<size_t> byX;
  if (boxed) {
    byX.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (boxes[i].IsVoid()) continue;  // apart from every box
      double y0, z0, y1, z1;
      boxes[i].Get(spanX[i][0], y0, z0, spanX[i][1], y1, z1);
      byX.push_back(i);
    }
    std::sort(byX.begin(), byX.end(), [&](size_t a, size_t b) {
      return spanX[a][0] < spanX[b][0] || (spanX[a][0] == spanX[b][0] && a < b);
    });
  }
  const auto pair = [&](size_t i, size_t j) {
    if (boxed && boxes[i].IsOut(boxes[j])) return;
    bool decided = false;
    MbGuard([&] {
      const FaceOutline& a = outline(i);
      const FaceOutline& b = outline(j);
      // Surfaces of two kinds, and planes at an angle or apart, are no one
      // surface (the surface test asks for one kind, parallel normals and
      // a common point), and faces proved apart share no area.
      decided = (a.typed && b.typed && a.type != b.type) || (a.planar && b.planar &&
                 (std::fabs(a.normal.Dot(b.normal)) < 1 - 1e-6 ||
                  std::fabs(a.normal.Dot(b.origin - a.origin)) > std::max(1e-4, 100 * eps))) ||
                FacesApart(a, b);
    });
    if (decided || !GetFace(i)->IsSameSurface(*GetFace(j), eps)) return;
    left.emplace_back(GetFace(i), GetFace(j));
  };
  if (boxed) {
    for (size_t a = 0; a < byX.size(); ++a)
      for (size_t b = a + 1; b < byX.size() && spanX[byX[b]][0] <= spanX[byX[a]][1]; ++b)
        pair(std::min(byX[a], byX[b]), std::max(byX[a], byX[b]));
  } else {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) pair(i, j);
  }
  std::atomic<bool> found{false};
  constexpr size_t kWorkers = 4;
  ForEachOnThreads(left.size(), kWorkers, [&](size_t k) {
    if (!found && left[k].first->OverlapsFace(*left[k].second, eps)) found = true;
  });
  cache_->overlapMade = true;
  cache_->overlapEps = eps;
  cache_->overlap = found;
  return found;
}

bool MbSolid::IsValid() const {
  bool ok = false;
  MbGuard([&] {
    if (data_->shape.IsNull()) return;
    BRepCheck_Analyzer check(data_->shape);
    ok = check.IsValid();
  });
  return ok;
}

void MbSolid::Reverse() {
  TopoDS_Shape r;
  MbGuard([&] { r = data_->shape.Reversed(); });
  if (!r.IsNull()) {
    data_->shape = r;
    ResetCaches();
  }
}

void MbSolid::Transform(const MbMatrix3D& m) {
  TopoDS_Shape moved = TransformedShape(data_->shape, m);
  if (moved.IsNull()) return;
  data_->shape = moved;
  ResetCaches();
}

// Assembly and model ----------------------------------------------------------

MbAssembly::~MbAssembly() {
  for (Entry& e : items_) e.item->Release();
}

void MbAssembly::AddItem(MbItem* item, const MbPlacement3D& place) {
  if (!item) return;
  item->AddRef();
  items_.push_back({item, place});
}

void MbAssembly::GetSolids(std::vector<MbSolid*>& solids, std::vector<MbPlacement3D>* places) const {
  for (const Entry& e : items_) {
    if (e.item->IsA() != st_Solid) continue;
    solids.push_back(static_cast<MbSolid*>(e.item));
    if (places) places->push_back(e.place);
  }
}

void MbAssembly::Transform(const MbMatrix3D& m) {
  for (Entry& e : items_) e.place.Transform(m);
}

MbModel::~MbModel() {
  for (Entry& e : items_) e.item->Release();
}

void MbModel::AddItem(MbItem* item, long number) {
  if (!item) return;
  if (number < 0) {
    number = 1;
    for (const Entry& e : items_) number = std::max(number, e.number + 1);
  }
  item->AddRef();
  items_.push_back({item, number});
}

void MbModel::DeleteItem(MbItem* item) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].item == item) {
      items_.erase(items_.begin() + static_cast<long>(i));
      item->Release();
      return;
    }
  }
}

void MbModel::DetachItem(MbItem* item) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].item == item) {
      items_.erase(items_.begin() + static_cast<long>(i));
      item->ReleaseKeep();
      return;
    }
  }
}
