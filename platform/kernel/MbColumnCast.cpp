#include "platform/kernel/MbColumnCast.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <algorithm>
#include <cmath>

#include "platform/kernel/MbMeshFaces.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolid.h"

namespace {

// One crossing of a cell's line with a triangle: +1 entering the solid
// (the triangle faces down), -1 leaving it.
struct Crossing {
  std::uint32_t cell;
  float z;
  std::int32_t delta;
};

struct Pt {
  double x, y, z;
};

// Twice the signed area of (a, b, p) in XY, computed from the lower of a and b
// (x first, then y), so that the two triangles sharing an edge get values of
// exactly opposite sign at every point.
inline double EdgeValue(const Pt& a, const Pt& b, double px, double py) {
  const bool forward = a.x < b.x || (a.x == b.x && a.y < b.y);
  const Pt& s = forward ? a : b;
  const Pt& e = forward ? b : a;
  const double v = (e.x - s.x) * (py - s.y) - (e.y - s.y) * (px - s.x);
  return forward ? v : -v;
}

// Of a triangle turning counter-clockwise seen from above: whether a point
// on its edge a -> b belongs to it (the edges on its left and its horizontal
// top edge do), so that a point on an edge is counted once.
inline bool TakesEdge(const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dy < 0 || (dy == 0 && dx < 0);
}

class Rasteriser {
 public:
  Rasteriser(const MbColumnGrid& grid, std::vector<Crossing>& out) : g_(grid), out_(out) {}

  void Triangle(Pt p0, Pt p1, Pt p2, bool flipped) {
    double area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    if (!(area != 0) || !std::isfinite(area)) return;  // seen edge on from above, or not finite
    // The outward normal points up (the line leaves) for a counter-clockwise
    // triangle; a mirroring matrix turns it over.
    const bool up = (area > 0) != flipped;
    const std::int32_t delta = up ? -1 : 1;
    if (area < 0) std::swap(p1, p2);
    const double xmin = std::min({p0.x, p1.x, p2.x}), xmax = std::max({p0.x, p1.x, p2.x});
    const double ymin = std::min({p0.y, p1.y, p2.y}), ymax = std::max({p0.y, p1.y, p2.y});
    const int i0 = std::max(0, static_cast<int>(std::ceil((xmin - g_.x0) / g_.cell - 0.5)) - 1);
    const int i1 = std::min(g_.nx - 1, static_cast<int>(std::floor((xmax - g_.x0) / g_.cell - 0.5)) + 1);
    const int j0 = std::max(0, static_cast<int>(std::ceil((ymin - g_.y0) / g_.cell - 0.5)) - 1);
    const int j1 = std::min(g_.ny - 1, static_cast<int>(std::floor((ymax - g_.y0) / g_.cell - 0.5)) + 1);
    const bool t01 = TakesEdge(p0, p1), t12 = TakesEdge(p1, p2), t20 = TakesEdge(p2, p0);
    for (int j = j0; j <= j1; ++j) {
      const double cy = g_.y0 + (j + 0.5) * g_.cell;
      if (cy < ymin || cy > ymax) continue;
      for (int i = i0; i <= i1; ++i) {
        const double cx = g_.x0 + (i + 0.5) * g_.cell;
        if (cx < xmin || cx > xmax) continue;
        const double w12 = EdgeValue(p1, p2, cx, cy);
        if (w12 < 0 || (w12 == 0 && !t12)) continue;
        const double w20 = EdgeValue(p2, p0, cx, cy);
        if (w20 < 0 || (w20 == 0 && !t20)) continue;
        const double w01 = EdgeValue(p0, p1, cx, cy);
        if (w01 < 0 || (w01 == 0 && !t01)) continue;
        const double sum = w12 + w20 + w01;
        if (!(sum > 0)) continue;
        const double z = (w12 * p0.z + w20 * p1.z + w01 * p2.z) / sum;
        out_.push_back({static_cast<std::uint32_t>(static_cast<std::size_t>(j) * g_.nx + i), static_cast<float>(z),
                        delta});
      }
    }
  }

 private:
  const MbColumnGrid& g_;
  std::vector<Crossing>& out_;
};

// The spans of one cell from its crossings (sorted by level): material where
// more crossings entered than left; touching spans are joined. A list whose
// crossings do not pair up gives its lowest to its highest level.
void CellSpans(const Crossing* begin, const Crossing* end, std::vector<float>& levels) {
  if (begin == end) return;
  const std::size_t start = levels.size();
  int winding = 0;
  bool broken = false;
  float from = 0;
  for (const Crossing* c = begin; c != end; ++c) {
    const int before = winding;
    winding += c->delta;
    if (winding < 0) broken = true;
    if (before <= 0 && winding > 0) {
      from = c->z;
    } else if (before > 0 && winding <= 0 && c->z > from) {
      if (levels.size() > start && levels.back() >= from)
        levels.back() = c->z;  // touching the span below
      else
        levels.insert(levels.end(), {from, c->z});
    }
  }
  if (winding != 0) broken = true;
  if (broken) {
    levels.resize(start);
    if ((end - 1)->z > begin->z) levels.insert(levels.end(), {begin->z, (end - 1)->z});
  }
}

}  // namespace

bool MbSolidColumnSpans(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, double deflection,
                        MbColumnSpans& spans) {
  spans.Reset(MbColumnGrid());
  spans.first.clear();
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !(deflection > 0)) return false;
  if (grid.Cells() >= 0xFFFFFFFFu) return false;
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  if (shape.IsNull()) return false;
  std::vector<Crossing> crossings;
  const bool ok = MbGuard([&] {
    BRepBuilderAPI_Copy copier(shape, Standard_True, Standard_False);
    if (!copier.IsDone()) throw Standard_Failure("copy failed");
    const TopoDS_Shape copy = copier.Shape();
    if (!MbMeshFaces(copy, deflection, 0.5, false)) throw Standard_Failure("mesh failed");
    double m[3][4];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = into.El(r, c);
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) > 1e-12)) throw Standard_Failure("singular matrix");
    Rasteriser raster(grid, crossings);
    bool anyFace = false;
    for (TopExp_Explorer ex(copy, TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& face = TopoDS::Face(ex.Current());
      TopLoc_Location loc;
      Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
      if (tri.IsNull()) throw Standard_Failure("face without a mesh");
      anyFace = true;
      const gp_Trsf& tr = loc.Transformation();
      const bool reversed = face.Orientation() == TopAbs_REVERSED;
      std::vector<Pt> nodes(static_cast<std::size_t>(tri->NbNodes()));
      for (int n = 1; n <= tri->NbNodes(); ++n) {
        const gp_Pnt p = tri->Node(n).Transformed(tr);
        Pt& q = nodes[static_cast<std::size_t>(n - 1)];
        q.x = m[0][0] * p.X() + m[0][1] * p.Y() + m[0][2] * p.Z() + m[0][3];
        q.y = m[1][0] * p.X() + m[1][1] * p.Y() + m[1][2] * p.Z() + m[1][3];
        q.z = m[2][0] * p.X() + m[2][1] * p.Y() + m[2][2] * p.Z() + m[2][3];
      }
      for (int t = 1; t <= tri->NbTriangles(); ++t) {
        int a = 0, b = 0, c = 0;
        tri->Triangle(t).Get(a, b, c);
        if (reversed) std::swap(b, c);
        raster.Triangle(nodes[static_cast<std::size_t>(a - 1)], nodes[static_cast<std::size_t>(b - 1)],
                        nodes[static_cast<std::size_t>(c - 1)], det < 0);
      }
    }
    if (!anyFace) throw Standard_Failure("no faces");
  });
  if (!ok) return false;

  // The crossings by cell (counted, then placed), each cell's by level.
  const std::size_t cells = grid.Cells();
  std::vector<std::uint32_t> at(cells + 1, 0);
  for (const Crossing& c : crossings) ++at[c.cell + 1];
  for (std::size_t k = 0; k < cells; ++k) at[k + 1] += at[k];
  std::vector<Crossing> sorted(crossings.size());
  {
    std::vector<std::uint32_t> next(at.begin(), at.end() - 1);
    for (const Crossing& c : crossings) sorted[next[c.cell]++] = c;
  }
  crossings = std::vector<Crossing>();
  spans.grid = grid;
  spans.first.assign(cells + 1, 0);
  spans.levels.reserve(sorted.size());
  for (std::size_t k = 0; k < cells; ++k) {
    Crossing* b = sorted.data() + at[k];
    Crossing* e = sorted.data() + at[k + 1];
    if (e - b > 1)
      std::sort(b, e, [](const Crossing& p, const Crossing& q) { return p.z < q.z || (p.z == q.z && p.delta < q.delta); });
    CellSpans(b, e, spans.levels);
    spans.first[k + 1] = static_cast<std::uint32_t>(spans.levels.size() / 2);
  }
  spans.levels.shrink_to_fit();
  return true;
}
