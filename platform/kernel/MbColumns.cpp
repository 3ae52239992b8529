// The vertical room taken by a solid as seen from above: prisms swept through
// the faces that look up, from below to above a height range.
#include "platform/kernel/MbSolidOps.h"

#include "platform/kernel/MbOcctPrivate.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Pnt2d.hxx>

#include <algorithm>
#include <cmath>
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
  TopoDS_Shape result;
  bool any, many;
};
constexpr size_t kKeptColumns = 4;
std::mutex g_keptMutex;
std::vector<KeptColumns> g_keptColumns;

bool FindKept(const TopoDS_Shape& solid, const gp_XYZ& up, double low, double high, int maxFaces, KeptColumns& out) {
  std::lock_guard<std::mutex> lock(g_keptMutex);
  for (const KeptColumns& k : g_keptColumns)
    if (k.solid.IsEqual(solid) && k.up.IsEqual(up, 0) && k.low == low && k.high == high && k.maxFaces == maxFaces) {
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

}  // namespace

MbSolid* ColumnsThroughFaces(const MbSolid& solid, const MbVector3D& up, double low, double high, int maxFaces,
                             const MbSNameMaker& names, bool* failed) {
  TopoDS_Shape result;
  bool any = false, many = false;
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  const gp_XYZ upKey(up.x, up.y, up.z);
  KeptColumns kept;
  if (FindKept(shape, upKey, low, high, maxFaces, kept)) {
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
      // The face moved down until its top is at `low`, then swept up past `high`.
      gp_Trsf down;
      down.SetTranslation(gp_Vec(dir) * (low - top));
      const TopoDS_Shape moved = face.Moved(TopLoc_Location(down));
      any = true;
      BRepPrimAPI_MakePrism prism(moved, gp_Vec(dir) * (high - low + top - bottom), Standard_True);
      if (!prism.IsDone()) return;
      prisms.Append(prism.Shape());
    }
    result = Simplified(FuseAll(prisms));
  });
  // (a failure, which a time limit may have caused, is tried again next time)
  if (ran && (!result.IsNull() || !any || many)) Keep({shape, upKey, low, high, maxFaces, result, any, many});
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
