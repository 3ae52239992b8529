// Private to the kernel layer's .cpp files: the Open CASCADE side of the
// solid wrapper. Never included by a public header of the layer.
#pragma once

#include <BRepClass3d_SolidClassifier.hxx>
#include <Bnd_Box.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include <utility>

#include "platform/kernel/MbSolid.h"
#include "platform/os/Threads.h"

struct MbShapeData {
  TopoDS_Shape shape;
  Handle(Geom_Surface) surface;  // surfaces: the face's surface with its location applied
};

// Silences Open CASCADE's console printers once per process.
void MbOcctInit();

// Runs f; an Open CASCADE failure (or an allocation failure) gives false.
template <class F>
bool MbGuard(F&& f) {
  MbOcctInit();
  try {
    f();
    return true;
  } catch (const Standard_Failure&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// The work's time limit (MbSetWorkTimeLimit) handed to an Open CASCADE
// algorithm: given the range, the algorithm polls the limit between and
// inside its steps and, once it has passed, stops with an error (IsDone
// false or HasErrors), so that nothing of the run is taken as a result. One
// break per run, alive until the run ends.
class MbWorkBreak {
 public:
  MbWorkBreak();
  Message_ProgressRange Range();

 private:
  Handle(Message_ProgressIndicator) indicator_;
};

class IntCurvesFace_Intersector;

// Inside test of points by the parity of a ray's crossings with the faces of a
// closed solid, the faces' intersectors made once (the solid classifier
// rebuilds maps of the whole shape per point). Not shared between threads.
class SolidRayTester {
 public:
  explicit SolidRayTester(const TopoDS_Shape& shape);
  // A tester of the same solid as the model, which it reads only (the faces
  // and their boxes); the faces' intersectors are its own.
  static std::unique_ptr<SolidRayTester> Like(const SolidRayTester& model);
  ~SolidRayTester();
  SolidRayTester(const SolidRayTester&) = delete;
  SolidRayTester& operator=(const SolidRayTester&) = delete;
  // False when the shape is not a closed solid of bounded faces (no parity
  // answer): a caller then classifies otherwise.
  bool Usable() const { return usable_; }
  // 1: inside; 0: outside, or within tol of a face; -1: undecided (every
  // ray tried met an edge or touched a face).
  int Inside(const gp_Pnt& p, double tol);

 private:
  struct FaceHit;
  SolidRayTester() = default;
  bool usable_ = false;
  std::vector<Bnd_Box> boxes_;
  std::vector<TopoDS_Face> shapes_;
  // Made when a ray first meets the face's box: most faces of a part are
  // never in the way of the rays of one test.
  std::vector<std::unique_ptr<IntCurvesFace_Intersector>> faces_;
};

class MbFaceDomains;

// Access to the private parts of the wrapper classes.
struct MbOcct {
  static const TopoDS_Shape& Shape(const MbSolid& s) { return s.data_->shape; }
  static const TopoDS_Face& Face(const MbFace& f) { return TopoDS::Face(f.data_->shape); }
  static const TopoDS_Shape& Shape(const MbFaceShell& s) { return s.data_->shape; }
  // A new solid holding the shape (null for a null shape).
  static MbSolid* NewSolid(const TopoDS_Shape& shape, const MbSNameMaker& names);
  static MbFace* NewFace(const TopoDS_Face& face);
  static MbFaceShell* NewShell(const TopoDS_Shape& shape);
  static MbSurface* NewSurface(const TopoDS_Face& face);
  static void SetShape(MbSolid& s, const TopoDS_Shape& shape);
  // Loose boxes of the solid's faces in face order, made once per shape
  // (prefilters only: they may be larger than the faces).
  static const std::vector<Bnd_Box>& FaceBoxes(const MbSolid& s);
  // The domains of the solid's faces (faceCount of them, its map of faces'),
  // kept while the shape is: the sections of one operation, plane after
  // plane, read them (holding a MbFaceDomains::Use). Null when the domains
  // kept are of another count of faces.
  static MbFaceDomains* FaceDomains(const MbSolid& s, size_t faceCount);
  // The point classifier of the solid's shape kept for a worker (0: the one
  // PointClassification uses), loaded when first asked. The slots must be
  // asked for on one thread before workers use them; each worker then uses
  // its own slot only.
  static BRepClass3d_SolidClassifier& Classifier(const MbSolid& s, size_t worker);
  // The ray tester of the solid's shape kept for a worker, same rules; once
  // the slots are reserved on one thread, each worker may make its own.
  static SolidRayTester& RayTester(const MbSolid& s, size_t worker);
  static void ReserveRayTesters(const MbSolid& s, size_t workers);
  // The exact box of the solid (under the matrix when one is given), made
  // once per shape and matrix; empty when it cannot be made.
  static MbCube ExactBoxOf(const MbSolid& s, const MbMatrix3D* m = nullptr);
};

inline gp_Pnt ToPnt(const MbCartPoint3D& p) { return gp_Pnt(p.x, p.y, p.z); }
inline MbCartPoint3D FromPnt(const gp_Pnt& p) { return MbCartPoint3D(p.X(), p.Y(), p.Z()); }
inline MbVector3D FromVec(const gp_XYZ& v) { return MbVector3D(v.X(), v.Y(), v.Z()); }
gp_Trsf ToTrsf(const MbMatrix3D& m);
// The shape moved or transformed by the matrix (a moved shape for rigid
// motions, a transformed copy otherwise); null shape on failure.
TopoDS_Shape TransformedShape(const TopoDS_Shape& s, const MbMatrix3D& m);
// Exact box of a shape (no tolerance gap, no triangulation).
void ExactBox(const TopoDS_Shape& s, MbCube& box);
// BRepBndLib::AddOptimal of the face alone (no tolerance, no triangulation),
// made once per face and place while the face is kept.
Bnd_Box OptimalFaceBox(const TopoDS_Face& face);
// How many curved faces' optimal boxes (searches on their surfaces, not a
// plane's, a cylinder's or a cone's) the kernel has made for the store.
size_t OptimalFaceBoxesMade();
using zavek::os::ForEachOnThreads;
// Whether a kernel Boolean of a and the tools has faces enough (all of them
// together) to run its intersections on the kernel's threads. The result
// is the same either way.
bool RunsParallel(const TopoDS_Shape& a, const TopTools_ListOfShape& tools);
// The union of the shapes (the one shape itself when there is one); a null
// shape when the kernel fails or the list is empty.
TopoDS_Shape FuseAll(TopTools_ListOfShape shapes);
// The shape with every face whose surface is a line or a conic swept along
// a line lying in one plane with it made a face of that plane, its boundary
// kept (a conic whose plane holds the sweep's direction, or one flattened
// into a line: the hyperbola where a cone cuts a wall, seen along the wall
// and swept up along it). Such faces are flat, but the Booleans take two of
// them lying on one another for no coincidence and fail at any fuzzy value.
// The shape itself where it has none.
TopoDS_Shape FlatSweepsOnPlanes(const TopoDS_Shape& shape);
// The result shape of a builder as one shape: a compound of one shape
// (nested or not) becomes that shape, an empty compound a null shape.
TopoDS_Shape Simplified(const TopoDS_Shape& s);

// The offset of a shell or solid by the distance, its faces joined along
// their edges by intersections; faces on one surface are merged where the
// join fails on them. Null shape on failure.
TopoDS_Shape OffsetShapeByJoin(const TopoDS_Shape& shape, double distance);

class MbContour;
// A point of the face's region (its (u, v) parameters); false when none is found.
bool PointInsideFace(const TopoDS_Face& face, double& u, double& v);
// Point and normal of the face at (u, v), the face's orientation applied.
bool FaceNormalAt(const TopoDS_Face& face, double u, double v, gp_Pnt& p, gp_Dir& n);
// A wire of the contour (x, y in the placement); ends within the snap
// tolerance share vertices. *ok false when the contour is not a chain.
TopoDS_Wire ContourToWire(const MbPlacement3D& place, const MbContour& contour, bool* ok);
