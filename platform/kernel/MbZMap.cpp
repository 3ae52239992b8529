#include "platform/kernel/MbZMap.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Lin.hxx>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"

namespace {

constexpr int kBlock = 64;
// Up to this many boxes the solid of a grid is glued into one shape.
constexpr std::size_t kFuseLimit = 5000;

// What the ray through one cell centre met.
struct ColumnHit {
  float bottom = 0, top = 0;
  int count = 0;  // points met
  const void* lowFace = nullptr;
  const void* highFace = nullptr;
};

class ColumnCaster {
 public:
  ColumnCaster(const TopoDS_Shape& shape, double zMin, double zMax) : zStart_(zMin - 1.0), span_(zMax - zMin + 2.0) {
    intersector_.Load(shape, 1e-7);
  }

  ColumnHit Cast(double x, double y) {
    ColumnHit hit;
    hit.bottom = hit.top = static_cast<float>(zStart_ + 1.0);
    intersector_.Perform(gp_Lin(gp_Pnt(x, y, zStart_), gp_Dir(0, 0, 1)), 0.0, span_);
    if (!intersector_.IsDone()) return hit;
    const int n = intersector_.NbPnt();
    double lo = 0, hi = 0;
    for (int k = 1; k <= n; ++k) {
      const double w = intersector_.WParameter(k);
      const void* face = intersector_.Face(k).TShape().get();
      if (hit.count == 0 || w < lo) {
        lo = w;
        hit.lowFace = face;
      }
      if (hit.count == 0 || w > hi) {
        hi = w;
        hit.highFace = face;
      }
      ++hit.count;
    }
    if (hit.count >= 2) {
      hit.bottom = static_cast<float>(zStart_ + lo);
      hit.top = static_cast<float>(zStart_ + hi);
    }
    return hit;
  }

  bool Planar(const void* face) {
    auto found = planar_.find(face);
    return found != planar_.end() && found->second;
  }
  void RecordFaces(const TopoDS_Shape& shape) {
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
      const TopoDS_Face& f = TopoDS::Face(e.Current());
      BRepAdaptor_Surface s(f, Standard_False);
      planar_[f.TShape().get()] = s.GetType() == GeomAbs_Plane;
      Bnd_Box box;
      BRepBndLib::Add(f, box);
      if (box.IsVoid()) continue;
      double x0, y0, z0, x1, y1, z1;
      box.Get(x0, y0, z0, x1, y1, z1);
      boxes_.push_back({f.TShape().get(), x0, y0, x1, y1});
    }
  }
  // True when no face but the two can meet a vertical line through the
  // rectangle (their boxes seen from above).
  bool OnlyFaces(const void* a, const void* b, double x0, double y0, double x1, double y1) const {
    for (const FaceBox& f : boxes_)
      if (f.face != a && f.face != b && f.x0 <= x1 && f.x1 >= x0 && f.y0 <= y1 && f.y1 >= y0) return false;
    return true;
  }

 private:
  struct FaceBox {
    const void* face;
    double x0, y0, x1, y1;
  };
  IntCurvesFace_ShapeIntersector intersector_;
  std::unordered_map<const void*, bool> planar_;
  std::vector<FaceBox> boxes_;
  double zStart_, span_;
};

// A solid bounded by vertical plane faces and by horizontal plane faces at
// its lowest and its highest level alone is a prism along Z: every vertical
// line through its outline meets it from the lowest to the highest level.
// Its columns are filled row by row from the outline (the edges of its lower
// faces, all straight) with the levels of one ray cast through it. False,
// with the columns left to the ray casting, for any other solid and where a
// cell centre or a row lies on the outline within the tolerance.
bool PrismColumns(const TopoDS_Shape& shape, double zMin, double zMax, ColumnCaster& caster, const MbColumnGrid& grid,
                  float empty, float* bottom, float* top) {
  constexpr double kOn = 1e-6;
  int solids = 0;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
  if (solids != 1) return false;
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Segment> outline;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    const TopoDS_Face& f = TopoDS::Face(e.Current());
    BRepAdaptor_Surface s(f, Standard_False);
    if (s.GetType() != GeomAbs_Plane) return false;
    const gp_Pln plane = s.Plane();
    const double nz = plane.Axis().Direction().Z();
    if (std::fabs(nz) < 1e-12) continue;  // vertical
    if (std::fabs(nz) < 1 - 1e-12) return false;
    const double z = plane.Location().Z();
    if (std::fabs(z - zMax) <= 1e-9) continue;
    if (std::fabs(z - zMin) > 1e-9) return false;
    for (TopExp_Explorer ee(f, TopAbs_EDGE); ee.More(); ee.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(ee.Current());
      if (BRep_Tool::Degenerated(edge)) continue;
      BRepAdaptor_Curve c(edge);
      if (c.GetType() != GeomAbs_Line) return false;
      TopoDS_Vertex v0, v1;
      TopExp::Vertices(edge, v0, v1);
      if (v0.IsNull() || v1.IsNull()) return false;
      const gp_Pnt p = BRep_Tool::Pnt(v0), q = BRep_Tool::Pnt(v1);
      outline.push_back({p.X(), p.Y(), q.X(), q.Y()});
    }
  }
  if (outline.size() < 3) return false;
  // The levels of the prism as a ray through it finds them.
  float zb = 0, zt = 0;
  bool levels = false;
  std::vector<double> xs;
  for (int j = 0; j < grid.ny; ++j) {
    const double y = grid.y0 + (j + 0.5) * grid.cell;
    xs.clear();
    for (const Segment& g : outline) {
      const double lo = std::min(g.y0, g.y1), hi = std::max(g.y0, g.y1);
      if (y < lo - kOn || y > hi + kOn) continue;
      if (std::fabs(y - g.y0) <= kOn || std::fabs(y - g.y1) <= kOn) return false;  // through a corner
      xs.push_back(g.x0 + (y - g.y0) * (g.x1 - g.x0) / (g.y1 - g.y0));
    }
    if (xs.size() % 2) return false;
    std::sort(xs.begin(), xs.end());
    float* b = bottom + static_cast<std::size_t>(j) * grid.nx;
    float* t = top + static_cast<std::size_t>(j) * grid.nx;
    int next = 0;  // the first cell of the row not filled yet
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const double u0 = (xs[k] - grid.x0) / grid.cell - 0.5, u1 = (xs[k + 1] - grid.x0) / grid.cell - 0.5;
      // A cell centre on the outline.
      if (std::fabs(u0 - std::round(u0)) * grid.cell <= kOn || std::fabs(u1 - std::round(u1)) * grid.cell <= kOn)
        return false;
      const int i0 = static_cast<int>(std::max(0.0, std::ceil(std::min(u0, 1e9))));
      const int i1 = static_cast<int>(std::min(grid.nx - 1.0, std::floor(std::max(u1, -1.0))));
      if (i0 > i1) continue;
      if (!levels) {
        const ColumnHit h = caster.Cast(grid.x0 + (i0 + 0.5) * grid.cell, y);
        if (h.count < 2 || std::fabs(h.bottom - zMin) > 1e-4 || std::fabs(h.top - zMax) > 1e-4) return false;
        zb = h.bottom;
        zt = h.top;
        levels = true;
      }
      std::fill(b + next, b + i0, empty);
      std::fill(t + next, t + i0, empty);
      std::fill(b + i0, b + i1 + 1, zb);
      std::fill(t + i0, t + i1 + 1, zt);
      next = i1 + 1;
    }
    std::fill(b + next, b + grid.nx, empty);
    std::fill(t + next, t + grid.nx, empty);
  }
  return true;
}

bool SameFaces(const ColumnHit& a, const ColumnHit& b) {
  return a.count == 2 && b.count == 2 && a.lowFace == b.lowFace && a.highFace == b.highFace;
}

}  // namespace

bool MbSolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* bottom,
                    float* top) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !bottom || !top) return false;
  return MbGuard([&] {
    TopoDS_Shape shape = TransformedShape(MbOcct::Shape(solid), into);
    if (shape.IsNull()) throw Standard_Failure("no shape");
    MbCube box;
    ExactBox(shape, box);
    if (box.IsEmpty()) throw Standard_Failure("empty");
    ColumnCaster caster(shape, box.pmin.z, box.pmax.z);
    const float empty = static_cast<float>(box.pmin.z);
    if (PrismColumns(shape, box.pmin.z, box.pmax.z, caster, grid, empty, bottom, top)) return;
    caster.RecordFaces(shape);
    auto cx = [&](int i) { return grid.x0 + (i + 0.5) * grid.cell; };
    auto cy = [&](int j) { return grid.y0 + (j + 0.5) * grid.cell; };
    auto store = [&](int i, int j, const ColumnHit& h) {
      const std::size_t k = static_cast<std::size_t>(j) * grid.nx + i;
      if (h.count >= 2) {
        bottom[k] = h.bottom;
        top[k] = h.top;
      } else {
        bottom[k] = top[k] = empty;
      }
    };
    // Blocks of kBlock cells, divided in four while the rays at their
    // corners do not meet the same two plane faces; a block whose corners do
    // is filled from them (exact for planes).
    std::unordered_map<std::uint64_t, ColumnHit> memo;
    auto at = [&](int i, int j) -> const ColumnHit& {
      const std::uint64_t key = (static_cast<std::uint64_t>(j) << 32) | static_cast<std::uint32_t>(i);
      auto found = memo.find(key);
      if (found != memo.end()) return found->second;
      return memo.emplace(key, caster.Cast(cx(i), cy(j))).first->second;
    };
    std::function<void(int, int, int, int)> fill = [&](int i0, int j0, int i1, int j1) {
      const ColumnHit c00 = at(i0, j0), c10 = at(i1, j0), c01 = at(i0, j1), c11 = at(i1, j1);
      const bool flat = SameFaces(c00, c10) && SameFaces(c00, c01) && SameFaces(c00, c11) &&
                        caster.Planar(c00.lowFace) && caster.Planar(c00.highFace) &&
                        caster.OnlyFaces(c00.lowFace, c00.highFace, cx(i0), cy(j0), cx(i1), cy(j1));
      if (flat) {
        const bool level = c00.top == c10.top && c00.top == c01.top && c00.top == c11.top &&
                           c00.bottom == c10.bottom && c00.bottom == c01.bottom && c00.bottom == c11.bottom;
        for (int j = j0; j <= j1; ++j) {
          const std::size_t row = static_cast<std::size_t>(j) * grid.nx;
          if (level) {
            std::fill(bottom + row + i0, bottom + row + i1 + 1, c00.bottom);
            std::fill(top + row + i0, top + row + i1 + 1, c00.top);
            continue;
          }
          const double v = j1 > j0 ? double(j - j0) / (j1 - j0) : 0.0;
          for (int i = i0; i <= i1; ++i) {
            const double u = i1 > i0 ? double(i - i0) / (i1 - i0) : 0.0;
            auto lerp = [&](float p00, float p10, float p01, float p11) {
              return static_cast<float>((1 - v) * ((1 - u) * p00 + u * p10) + v * ((1 - u) * p01 + u * p11));
            };
            ColumnHit h;
            h.count = 2;
            h.bottom = lerp(c00.bottom, c10.bottom, c01.bottom, c11.bottom);
            h.top = lerp(c00.top, c10.top, c01.top, c11.top);
            store(i, j, h);
          }
        }
        return;
      }
      if (i1 - i0 <= 1 && j1 - j0 <= 1) {
        for (int j = j0; j <= j1; ++j)
          for (int i = i0; i <= i1; ++i) store(i, j, at(i, j));
        return;
      }
      const int im = i1 - i0 > 1 ? (i0 + i1) / 2 : i0, jm = j1 - j0 > 1 ? (j0 + j1) / 2 : j0;
      if (im > i0 && jm > j0) {
        fill(i0, j0, im, jm);
        fill(im, j0, i1, jm);
        fill(i0, jm, im, j1);
        fill(im, jm, i1, j1);
      } else if (im > i0) {
        fill(i0, j0, im, j1);
        fill(im, j0, i1, j1);
      } else {
        fill(i0, j0, i1, jm);
        fill(i0, jm, i1, j1);
      }
    };
    for (int bj = 0; bj < grid.ny; bj += kBlock)
      for (int bi = 0; bi < grid.nx; bi += kBlock) {
        // Corner rays are shared by neighbouring blocks; the memo is let go
        // when it grows large.
        if (memo.size() > 200000) memo.clear();
        fill(bi, bj, std::min(bi + kBlock, grid.nx - 1), std::min(bj + kBlock, grid.ny - 1));
      }
  });
}

MbSolid* MbSolidFromColumns(const MbColumnGrid& grid, const float* bottom, const float* top, std::size_t maxBoxes) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !bottom || !top) return nullptr;
  // Runs of equal columns along each row, merged with the same run of the
  // rows after it into rectangles.
  struct Rect {
    int i0, i1, j0, j1;
    float b, t;
  };
  std::vector<Rect> rects;
  std::map<std::tuple<int, int, float, float>, size_t> open;  // run -> rect index, of the previous row
  for (int j = 0; j < grid.ny; ++j) {
    std::map<std::tuple<int, int, float, float>, size_t> next;
    const float* tb = top + static_cast<std::size_t>(j) * grid.nx;
    const float* bb = bottom + static_cast<std::size_t>(j) * grid.nx;
    for (int i = 0; i < grid.nx;) {
      if (!(tb[i] > bb[i])) {
        ++i;
        continue;
      }
      int e = i;
      while (e + 1 < grid.nx && tb[e + 1] == tb[i] && bb[e + 1] == bb[i]) ++e;
      const auto key = std::make_tuple(i, e, bb[i], tb[i]);
      auto found = open.find(key);
      if (found != open.end()) {
        rects[found->second].j1 = j;
        next[key] = found->second;
      } else {
        rects.push_back({i, e, j, j, bb[i], tb[i]});
        next[key] = rects.size() - 1;
      }
      if (rects.size() > maxBoxes) return nullptr;
      i = e + 1;
    }
    open.swap(next);
  }
  if (rects.empty()) return nullptr;
  TopoDS_Shape result;
  const bool ok = MbGuard([&] {
    TopTools_ListOfShape boxes;
    for (const Rect& r : rects) {
      const gp_Pnt p(grid.x0 + r.i0 * grid.cell, grid.y0 + r.j0 * grid.cell, r.b);
      const gp_Pnt q(grid.x0 + (r.i1 + 1) * grid.cell, grid.y0 + (r.j1 + 1) * grid.cell, r.t);
      boxes.Append(BRepPrimAPI_MakeBox(p, q).Shape());
    }
    if (boxes.Extent() == 1) {
      result = boxes.First();
      return;
    }
    if (boxes.Extent() > static_cast<int>(kFuseLimit)) {
      // Too many to glue in reasonable time: the boxes side by side in one
      // compound (each a valid solid, none overlapping).
      BRep_Builder builder;
      TopoDS_Compound compound;
      builder.MakeCompound(compound);
      for (const TopoDS_Shape& box : boxes) builder.Add(compound, box);
      result = compound;
      return;
    }
    TopTools_ListOfShape first;
    first.Append(boxes.First());
    boxes.RemoveFirst();
    BRepAlgoAPI_Fuse fuse;
    fuse.SetArguments(first);
    fuse.SetTools(boxes);
    fuse.SetGlue(BOPAlgo_GlueShift);
    fuse.SetRunParallel(Standard_False);
    fuse.SetNonDestructive(Standard_True);
    fuse.Build();
    if (!fuse.IsDone() || fuse.HasErrors() || fuse.Shape().IsNull()) throw Standard_Failure("fuse");
    ShapeUpgrade_UnifySameDomain unify(fuse.Shape(), Standard_True, Standard_True, Standard_False);
    unify.Build();
    result = unify.Shape();
    if (result.IsNull()) result = fuse.Shape();
    // One solid when the boxes hang together.
    int solids = 0;
    TopoDS_Shape single;
    for (TopExp_Explorer e(result, TopAbs_SOLID); e.More(); e.Next(), ++solids) single = e.Current();
    if (solids == 1) result = single;
  });
  if (!ok || result.IsNull()) return nullptr;
  return MbOcct::NewSolid(result, MbSNameMaker(1));
}
