#include "platform/kernel/MbZMap.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Lin.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"

namespace {

constexpr int kBlock = 64;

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

// Where the bottoms go: a whole array, or a band of rows at a time handed to
// a sink once its rows are final (the band's rows, plus the first row of the
// next band, which the ray casting's blocks share and write again).
class BottomRows {
 public:
  BottomRows(const MbColumnGrid& grid, float* whole, const MbColumnBottoms* sink,
             const MbColumnBottomRows* rowSink = nullptr)
      : nx_(static_cast<std::size_t>(grid.nx)), ny_(grid.ny), whole_(whole), sink_(sink), rowSink_(rowSink) {
    // Not cleared: every row handed on is written first, and the rows a
    // prism's fill tells repeated are never read, so their pages are never
    // touched at all.
    if (!whole_) band_.reset(new float[nx_ * static_cast<std::size_t>(std::min(grid.ny, kBlock + 1))]);
    if (rowSink_) repeats_.resize(static_cast<std::size_t>(std::min(grid.ny, kBlock + 1)));
  }
  // Rows from j0 on are written next (up to kBlock + 1 of them), none told
  // repeated yet.
  void Begin(int j0) {
    start_ = j0;
    std::fill(repeats_.begin(), repeats_.end(), std::uint8_t(0));
  }
  // Whether a row the prism repeats may be told rather than written.
  bool TellsRepeats() const { return rowSink_ != nullptr; }
  // Row j (j > start) holds the tops and bottoms of row j - 1; its bottoms
  // are left unwritten.
  void Repeat(int j) { repeats_[static_cast<std::size_t>(j - start_)] = 1; }
  float* Row(int j) {
    return whole_ ? whole_ + static_cast<std::size_t>(j) * nx_
                  : band_.get() + static_cast<std::size_t>(j - start_) * nx_;
  }
  float& At(std::size_t k) { return whole_ ? whole_[k] : band_[k - static_cast<std::size_t>(start_) * nx_]; }
  // Rows [start, j1) are final.
  void Hand(int j1) {
    j1 = std::min(j1, ny_);
    if (sink_ && j1 > start_) (*sink_)(start_, j1, band_.get());
    if (rowSink_ && j1 > start_) (*rowSink_)(start_, j1, band_.get(), repeats_.data());
  }

 private:
  std::size_t nx_;
  int ny_;
  float* whole_;
  const MbColumnBottoms* sink_;
  const MbColumnBottomRows* rowSink_;
  std::unique_ptr<float[]> band_;
  std::vector<std::uint8_t> repeats_;
  int start_ = 0;
};

// A solid bounded by vertical plane faces and by horizontal plane faces at
// its lowest and its highest level alone is a prism along Z: every vertical
// line through its outline meets it from the lowest to the highest level.
// Its columns are filled row by row from the outline (the edges of its lower
// faces, all straight) with the levels of one ray cast through it. False,
// with the columns left to the ray casting, for any other solid and where a
// cell centre or a row lies on the outline within the tolerance.
bool PrismColumns(const TopoDS_Shape& shape, double zMin, double zMax, ColumnCaster& caster, const MbColumnGrid& grid,
                  float empty, BottomRows& bottom, float* top) {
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
  std::vector<int> spans, lastSpans;  // the cells each row fills, first and last
  for (int j = 0; j < grid.ny; ++j) {
    if (j % kBlock == 0) bottom.Begin(j);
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
    spans.clear();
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
      spans.push_back(i0);
      spans.push_back(i1);
    }
    float* b = bottom.Row(j);
    float* t = top + static_cast<std::size_t>(j) * grid.nx;
    const std::size_t rowBytes = static_cast<std::size_t>(grid.nx) * sizeof(float);
    // A row crossing the outline where the row before did is a copy of it
    // (the bottoms of the band's first row are filled: the row before may
    // have been handed on).
    // Where rows are told, neither the tops nor the bottoms of a told row are
    // written, so a row after it that is not told (a band's first) is filled
    // from its spans.
    const bool asBefore = j > 0 && spans == lastSpans;
    const bool copyTops = asBefore && !bottom.TellsRepeats();
    if (copyTops) std::memcpy(t, t - grid.nx, rowBytes);
    if (asBefore && j % kBlock != 0) {
      if (bottom.TellsRepeats())
        bottom.Repeat(j);
      else
        std::memcpy(b, bottom.Row(j - 1), rowBytes);
    } else {
      int next = 0;  // the first cell of the row not filled yet
      for (std::size_t k = 0; k + 1 < spans.size(); k += 2) {
        const int i0 = spans[k], i1 = spans[k + 1];
        std::fill(b + next, b + i0, empty);
        std::fill(b + i0, b + i1 + 1, zb);
        if (!copyTops) {
          std::fill(t + next, t + i0, empty);
          std::fill(t + i0, t + i1 + 1, zt);
        }
        next = i1 + 1;
      }
      std::fill(b + next, b + grid.nx, empty);
      if (!copyTops) std::fill(t + next, t + grid.nx, empty);
    }
    spans.swap(lastSpans);
    if (j % kBlock == kBlock - 1 || j == grid.ny - 1) bottom.Hand(j + 1);
  }
  return true;
}

bool SameFaces(const ColumnHit& a, const ColumnHit& b) {
  return a.count == 2 && b.count == 2 && a.lowFace == b.lowFace && a.highFace == b.highFace;
}

}  // namespace

namespace {

bool SolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, BottomRows& bottom,
                  float* top) {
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
        bottom.At(k) = h.bottom;
        top[k] = h.top;
      } else {
        bottom.At(k) = top[k] = empty;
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
            std::fill(bottom.Row(j) + i0, bottom.Row(j) + i1 + 1, c00.bottom);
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
    for (int bj = 0; bj < grid.ny; bj += kBlock) {
      bottom.Begin(bj);
      for (int bi = 0; bi < grid.nx; bi += kBlock) {
        // Corner rays are shared by neighbouring blocks; the memo is let go
        // when it grows large.
        if (memo.size() > 200000) memo.clear();
        fill(bi, bj, std::min(bi + kBlock, grid.nx - 1), std::min(bj + kBlock, grid.ny - 1));
      }
      // The band's last row is the next band's first: written again there.
      bottom.Hand(bj + kBlock);
    }
  });
}

}  // namespace

bool MbSolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* bottom,
                    float* top) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !bottom || !top) return false;
  BottomRows rows(grid, bottom, nullptr);
  return SolidColumns(solid, into, grid, rows, top);
}

bool MbSolidColumns(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* top,
                    const MbColumnBottoms& bottoms) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !top || !bottoms) return false;
  BottomRows rows(grid, nullptr, &bottoms);
  return SolidColumns(solid, into, grid, rows, top);
}

bool MbSolidColumnRows(const MbSolid& solid, const MbMatrix3D& into, const MbColumnGrid& grid, float* top,
                       const MbColumnBottomRows& bottoms) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !top || !bottoms) return false;
  BottomRows rows(grid, nullptr, nullptr, &bottoms);
  return SolidColumns(solid, into, grid, rows, top);
}

namespace {

// The boundary of the material of a grid of columns, made face by face with
// the vertices and edges the faces share: the tops of the rectangles of
// columns of equal top, the bottoms of those of equal bottom, and the walls
// where neighbouring columns differ.
// Every face is a rectangle whose sides pass through each grid point and each
// column level on them, so that faces meeting along a line meet in the same
// edges; points through which a single straight edge passes are dropped
// afterwards. Where two columns meet along an edge only (diagonal neighbours,
// or a column whose bottom is the top of the one beside it) each column gets
// an edge of its own there, so that every edge bounds exactly two faces. The
// faces that hang together through edges make one shell and one solid.
class ColumnShell {
 public:
  ColumnShell(const MbColumnGrid& grid, const float* bottom, const float* top)
      : g_(grid), bottom_(bottom), top_(top) {}

  // The rectangles of columns of equal top and of equal bottom: runs along
  // each row, merged with the same run of the rows after it. False for a
  // column that is not finite, or for more than maxRects rectangles of either.
  bool Rectangles(std::size_t maxRects);
  bool Empty() const { return tops_.empty(); }
  // The faces, their shared edges and the shells; false when they do not
  // close up (every edge must bound two faces, once each way).
  bool Faces();
  // The solid (or a compound of one solid per piece of material).
  TopoDS_Shape Shape() const;

 private:
  struct Rect {
    int i0, i1, j0, j1;
    float z;
  };
  struct Point {
    int i, j;
    float z;
  };
  struct Plane {
    int axis;  // 0: x = const, 1: y = const, 2: z = const
    double at;
    int sign;  // outward normal along +axis or -axis
  };
  struct EdgeKey {
    int u, w, side;
    bool operator==(const EdgeKey& o) const { return u == o.u && w == o.w && side == o.side; }
  };
  struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
      std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.u)) << 32) ^
                        static_cast<std::uint32_t>(k.w) ^ (static_cast<std::uint64_t>(k.side) << 61);
      h ^= h >> 29;
      h *= 0xbf58476d1ce4e5b9ULL;
      h ^= h >> 32;
      return static_cast<std::size_t>(h);
    }
  };
  struct FinalEdge {
    int u, w;  // u < w: the edge runs from u to w
    int face0 = -1, face1 = -1;
  };

  // Levels are taken to a binary step of about 1e-6 (exact in a float under
  // 16 mm; above, floats lie farther apart than that), so that distinct
  // levels are farther apart than the edges' tolerance.
  static float Snap(float z) {
    return static_cast<float>(std::ldexp(std::nearbyint(std::ldexp(static_cast<double>(z), 20)), -20));
  }
  bool Filled(int i, int j) const {
    if (i < 0 || j < 0 || i >= g_.nx || j >= g_.ny) return false;
    return T(i, j) > B(i, j);
  }
  float B(int i, int j) const { return Snap(bottom_[static_cast<std::size_t>(j) * g_.nx + i]); }
  float T(int i, int j) const { return Snap(top_[static_cast<std::size_t>(j) * g_.nx + i]); }
  // The column's material just below and just above the level.
  bool Below(int i, int j, float z) const { return Filled(i, j) && B(i, j) < z && z <= T(i, j); }
  bool Above(int i, int j, float z) const { return Filled(i, j) && B(i, j) <= z && z < T(i, j); }
  bool Covers(int i, int j, double z) const { return Filled(i, j) && B(i, j) < z && z < T(i, j); }

  // The edge key's side of a face along the grid line between the cells
  // (ai, aj) (the lower index) and (bi, bj) at the level: 0 where two faces
  // meet there, 1 or 2 (the material of the first cell or of the second)
  // where the two columns meet along the edge only.
  int LineSide(int ai, int aj, int bi, int bj, float z, bool materialFirst) const {
    const bool ab = Below(ai, aj, z), aa = Above(ai, aj, z), bb = Below(bi, bj, z), ba = Above(bi, bj, z);
    if (ab != aa && ab == ba && aa == bb) return materialFirst ? 1 : 2;
    return 0;
  }
  // Likewise for a face on the vertical line through the grid point (I, J)
  // between the levels, its material in a cell of the row mj (J - 1 or J):
  // the two columns that meet there are one of each row.
  int CornerSide(int I, int J, float z0, float z1, int mj) const {
    const double z = 0.5 * (static_cast<double>(z0) + z1);
    const bool f00 = Covers(I - 1, J - 1, z), f10 = Covers(I, J - 1, z), f01 = Covers(I - 1, J, z),
               f11 = Covers(I, J, z);
    if (f00 == f11 && f10 == f01 && f00 != f10) return mj == J - 1 ? 1 : 2;
    return 0;
  }
  // The column levels strictly between z0 and z1 on the vertical line
  // through the grid point (I, J), rising.
  void Breaks(int I, int J, float z0, float z1, std::vector<float>& out) const {
    out.clear();
    for (int dj = -1; dj <= 0; ++dj)
      for (int di = -1; di <= 0; ++di)
        if (Filled(I + di, J + dj))
          for (float z : {B(I + di, J + dj), T(I + di, J + dj)})
            if (z > z0 && z < z1) out.push_back(z);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  int Vertex(int i, int j, float z);
  void BeginFace(const Plane& plane);
  void Add(int i, int j, float z, int side) {
    loopVertex_.push_back(Vertex(i, j, z));
    loopSide_.push_back(static_cast<std::uint8_t>(side));
  }
  // Turns the face begun last the other way round (its first vertex kept).
  void ReverseFace();
  bool Merge(bool tops, std::vector<Rect>& rects, std::size_t maxRects) const;
  // The top (up) or the bottom of the rectangle's columns.
  void Cap(const Rect& r, bool up);
  void Walls();
  void Wall(int axis, int line, int ka, int kb, float z0, float z1, bool materialLow);
  bool Join();

  const MbColumnGrid& g_;
  const float* bottom_;
  const float* top_;
  std::vector<Rect> tops_, bottoms_;
  std::vector<Point> points_;
  std::unordered_map<std::uint64_t, int> pointIndex_;
  std::vector<Plane> planes_;
  std::vector<int> facePlane_;
  std::vector<std::size_t> faceStart_;  // into loopVertex_, one past the end last
  std::vector<int> loopVertex_;
  std::vector<std::uint8_t> loopSide_;  // of the edge to the next vertex
  std::vector<float> breaks_;
  // After Join: the faces' loops as edges, forward or reversed, and the
  // piece of material of each face.
  std::vector<FinalEdge> edges_;
  std::vector<std::size_t> faceEdgeStart_;
  std::vector<int> faceEdge_;  // edge index + 1, negative when reversed
  std::vector<int> facePiece_;
  int pieces_ = 0;
};

bool ColumnShell::Rectangles(std::size_t maxRects) {
  for (int j = 0; j < g_.ny; ++j)
    for (int i = 0; i < g_.nx; ++i)
      if (Filled(i, j) && (!std::isfinite(B(i, j)) || !std::isfinite(T(i, j)))) return false;
  return Merge(true, tops_, maxRects) && Merge(false, bottoms_, maxRects);
}

bool ColumnShell::Merge(bool tops, std::vector<Rect>& rects, std::size_t maxRects) const {
  auto level = [&](int i, int j) { return tops ? T(i, j) : B(i, j); };
  struct Run {
    int i0, i1;
    float z;
    std::size_t rect;
  };
  std::vector<Run> previous, current;
  for (int j = 0; j < g_.ny; ++j) {
    current.clear();
    std::size_t p = 0;
    for (int i = 0; i < g_.nx;) {
      if (!Filled(i, j)) {
        ++i;
        continue;
      }
      const float z = level(i, j);
      int e = i;
      while (e + 1 < g_.nx && level(e + 1, j) == z && Filled(e + 1, j)) ++e;
      while (p < previous.size() && previous[p].i0 < i) ++p;
      std::size_t rect;
      if (p < previous.size() && previous[p].i0 == i && previous[p].i1 == e && previous[p].z == z) {
        rect = previous[p].rect;
        rects[rect].j1 = j;
      } else {
        rect = rects.size();
        rects.push_back({i, e, j, j, z});
        if (rects.size() > maxRects) return false;
      }
      current.push_back({i, e, z, rect});
      i = e + 1;
    }
    previous.swap(current);
  }
  return true;
}

int ColumnShell::Vertex(int i, int j, float z) {
  std::uint32_t bits;
  std::memcpy(&bits, &z, sizeof bits);
  const std::uint64_t at = static_cast<std::uint64_t>(j) * (g_.nx + 1) + i;
  const std::uint64_t key = (at << 32) | bits;
  auto found = pointIndex_.emplace(key, static_cast<int>(points_.size()));
  if (found.second) points_.push_back({i, j, z});
  return found.first->second;
}

void ColumnShell::BeginFace(const Plane& plane) {
  faceStart_.push_back(loopVertex_.size());
  planes_.push_back(plane);
  facePlane_.push_back(static_cast<int>(planes_.size()) - 1);
}

void ColumnShell::ReverseFace() {
  const std::size_t start = faceStart_.back(), end = loopVertex_.size();
  std::reverse(loopVertex_.begin() + start + 1, loopVertex_.begin() + end);
  std::reverse(loopSide_.begin() + start, loopSide_.begin() + end);
}

// The top counter-clockwise seen from above, the bottom the other way round.
void ColumnShell::Cap(const Rect& r, bool up) {
  const float z = r.z;
  BeginFace({2, z, up ? 1 : -1});
  for (int i = r.i0; i <= r.i1; ++i) Add(i, r.j0, z, LineSide(i, r.j0 - 1, i, r.j0, z, false));
  for (int j = r.j0; j <= r.j1; ++j) Add(r.i1 + 1, j, z, LineSide(r.i1, j, r.i1 + 1, j, z, true));
  for (int i = r.i1; i >= r.i0; --i) Add(i + 1, r.j1 + 1, z, LineSide(i, r.j1, i, r.j1 + 1, z, true));
  for (int j = r.j1; j >= r.j0; --j) Add(r.i0, j + 1, z, LineSide(r.i0 - 1, j, r.i0, j, z, false));
  if (!up) ReverseFace();
}

// A wall on the grid line `line` across the axis (0: x = x0 + line * cell,
// running along y; 1: y = ..., running along x), along the cells ka..kb of
// the line, between the levels; its material in the cells on the lower side
// of the line or on the upper side.
void ColumnShell::Wall(int axis, int line, int ka, int kb, float z0, float z1, bool materialLow) {
  // Grid point k of the line and the cells either side of its piece k.
  auto pi = [&](int k) { return axis == 0 ? line : k; };
  auto pj = [&](int k) { return axis == 0 ? k : line; };
  auto li = [&](int k) { return axis == 0 ? line - 1 : k; };
  auto lj = [&](int k) { return axis == 0 ? k : line - 1; };
  auto hi = [&](int k) { return axis == 0 ? line : k; };
  auto hj = [&](int k) { return axis == 0 ? k : line; };
  auto mj = [&](int k) { return materialLow ? lj(k) : hj(k); };
  const double at = (axis == 0 ? g_.x0 : g_.y0) + line * g_.cell;
  BeginFace({axis, at, materialLow ? 1 : -1});
  // Along the line at z0, up the far end, back at z1, down the near end: the
  // normal of this way round is (along the line) x z, +x for walls across x
  // and -y for walls across y.
  for (int k = ka; k <= kb; ++k) Add(pi(k), pj(k), z0, LineSide(li(k), lj(k), hi(k), hj(k), z0, materialLow));
  Breaks(pi(kb + 1), pj(kb + 1), z0, z1, breaks_);
  for (std::size_t n = 0; n <= breaks_.size(); ++n) {
    const float from = n == 0 ? z0 : breaks_[n - 1], to = n < breaks_.size() ? breaks_[n] : z1;
    Add(pi(kb + 1), pj(kb + 1), from, CornerSide(pi(kb + 1), pj(kb + 1), from, to, mj(kb)));
  }
  for (int k = kb; k >= ka; --k)
    Add(pi(k + 1), pj(k + 1), z1, LineSide(li(k), lj(k), hi(k), hj(k), z1, materialLow));
  Breaks(pi(ka), pj(ka), z0, z1, breaks_);
  for (std::size_t n = breaks_.size() + 1; n-- > 0;) {
    const float from = n == breaks_.size() ? z1 : breaks_[n], to = n == 0 ? z0 : breaks_[n - 1];
    Add(pi(ka), pj(ka), from, CornerSide(pi(ka), pj(ka), to, from, mj(ka)));
  }
  const bool outward = axis == 0 ? materialLow : !materialLow;
  if (!outward) ReverseFace();
}

// Where the columns either side of a grid line differ, the material of one
// that the other lacks: walls, merged along the line while their levels stay.
void ColumnShell::Walls() {
  struct Open {
    float z0, z1;
    int ka;
  };
  for (int axis = 0; axis < 2; ++axis) {
    const int lines = axis == 0 ? g_.nx : g_.ny, cells = axis == 0 ? g_.ny : g_.nx;
    for (int line = 0; line <= lines; ++line)
      for (int side = 0; side < 2; ++side) {
        const bool materialLow = side == 0;
        std::vector<Open> open, still;
        for (int k = 0; k <= cells; ++k) {
          // The pieces of the material cell's column the other lacks.
          float piece[2][2];
          int pieces = 0;
          if (k < cells) {
            const int ai = axis == 0 ? line - 1 : k, aj = axis == 0 ? k : line - 1;
            const int bi = axis == 0 ? line : k, bj = axis == 0 ? k : line;
            const int mi = materialLow ? ai : bi, mj = materialLow ? aj : bj;
            const int oi = materialLow ? bi : ai, oj = materialLow ? bj : aj;
            if (Filled(mi, mj)) {
              const float m0 = B(mi, mj), m1 = T(mi, mj);
              if (!Filled(oi, oj)) {
                piece[pieces][0] = m0;
                piece[pieces++][1] = m1;
              } else {
                const float o0 = B(oi, oj), o1 = T(oi, oj);
                if (m0 < std::min(m1, o0)) {
                  piece[pieces][0] = m0;
                  piece[pieces++][1] = std::min(m1, o0);
                }
                if (std::max(m0, o1) < m1) {
                  piece[pieces][0] = std::max(m0, o1);
                  piece[pieces++][1] = m1;
                }
              }
            }
          }
          bool taken[2] = {false, false};
          still.clear();
          for (const Open& o : open) {
            bool goesOn = false;
            for (int p = 0; p < pieces; ++p)
              if (!taken[p] && piece[p][0] == o.z0 && piece[p][1] == o.z1) {
                taken[p] = goesOn = true;
                break;
              }
            if (goesOn)
              still.push_back(o);
            else
              Wall(axis, line, o.ka, k - 1, o.z0, o.z1, materialLow);
          }
          for (int p = 0; p < pieces; ++p)
            if (!taken[p]) still.push_back({piece[p][0], piece[p][1], k});
          open.swap(still);
        }
      }
  }
}

// The loops' edges shared: each elementary edge (between neighbouring points
// of a loop) must bound two faces, once each way. A point with two edges
// alone, in line, is dropped and its edges joined.
bool ColumnShell::Join() {
  struct Use {
    int uses = 0, forward = 0;
  };
  const int nv = static_cast<int>(points_.size());
  std::vector<int> degree(nv, 0);
  std::vector<int> neighbour(2 * static_cast<std::size_t>(nv), -1);
  std::vector<std::uint8_t> sided(nv, 0);
  std::unordered_map<EdgeKey, Use, EdgeKeyHash> uses;
  uses.reserve(loopVertex_.size());
  const std::size_t faces = facePlane_.size();
  faceStart_.push_back(loopVertex_.size());
  for (std::size_t f = 0; f < faces; ++f) {
    const std::size_t s = faceStart_[f], e = faceStart_[f + 1];
    for (std::size_t k = s; k < e; ++k) {
      const int u = loopVertex_[k], w = loopVertex_[k + 1 < e ? k + 1 : s];
      if (u == w) return false;
      const EdgeKey key{std::min(u, w), std::max(u, w), loopSide_[k]};
      auto found = uses.emplace(key, Use());
      if (found.second)
        for (int v : {u, w}) {
          if (degree[v] < 2) neighbour[2 * static_cast<std::size_t>(v) + degree[v]] = u + w - v;
          ++degree[v];
          if (key.side) sided[v] = 1;
        }
      ++found.first->second.uses;
      if (u < w) ++found.first->second.forward;
    }
  }
  for (const auto& edge : uses)
    if (edge.second.uses != 2 || edge.second.forward != 1) return false;
  uses = {};
  auto inLine = [&](int v) {
    if (degree[v] != 2 || sided[v]) return false;
    const Point &p = points_[v], &a = points_[neighbour[2 * static_cast<std::size_t>(v)]],
                &b = points_[neighbour[2 * static_cast<std::size_t>(v) + 1]];
    const int da[3] = {a.i - p.i, a.j - p.j, a.z < p.z ? -1 : a.z > p.z ? 1 : 0};
    const int db[3] = {b.i - p.i, b.j - p.j, b.z < p.z ? -1 : b.z > p.z ? 1 : 0};
    int along = 0;
    for (int c = 0; c < 3; ++c) {
      if ((da[c] != 0) != (db[c] != 0)) return false;
      if (da[c] != 0) {
        if ((da[c] > 0) == (db[c] > 0)) return false;
        ++along;
      }
    }
    return along == 1;
  };
  std::vector<std::uint8_t> dropped(nv, 0);
  for (int v = 0; v < nv; ++v) dropped[v] = inLine(v);
  // The joined edges, and the pieces of material: faces that share edges.
  std::unordered_map<EdgeKey, int, EdgeKeyHash> index;
  std::vector<int> parent(faces);
  for (std::size_t f = 0; f < faces; ++f) parent[f] = static_cast<int>(f);
  auto root = [&](int f) {
    while (parent[f] != f) f = parent[f] = parent[parent[f]];
    return f;
  };
  for (std::size_t f = 0; f < faces; ++f) {
    faceEdgeStart_.push_back(faceEdge_.size());
    const std::size_t s = faceStart_[f], e = faceStart_[f + 1], n = e - s;
    std::size_t first = 0;
    while (first < n && dropped[loopVertex_[s + first]]) ++first;
    if (first == n) return false;
    int from = loopVertex_[s + first];
    for (std::size_t m = 1; m <= n; ++m) {
      const std::size_t k = s + (first + m) % n;
      const int v = loopVertex_[k];
      if (dropped[v]) continue;
      const int side = loopSide_[s + (first + m + n - 1) % n];
      const EdgeKey key{std::min(from, v), std::max(from, v), side};
      auto found = index.emplace(key, static_cast<int>(edges_.size()));
      if (found.second) edges_.push_back({key.u, key.w});
      FinalEdge& edge = edges_[found.first->second];
      if (edge.face0 < 0) {
        edge.face0 = static_cast<int>(f);
      } else {
        edge.face1 = static_cast<int>(f);
        parent[root(edge.face0)] = root(static_cast<int>(f));
      }
      faceEdge_.push_back(from < v ? found.first->second + 1 : -(found.first->second + 1));
      from = v;
    }
  }
  faceEdgeStart_.push_back(faceEdge_.size());
  std::unordered_map<int, int> piece;
  facePiece_.resize(faces);
  for (std::size_t f = 0; f < faces; ++f)
    facePiece_[f] = piece.emplace(root(static_cast<int>(f)), static_cast<int>(piece.size())).first->second;
  pieces_ = static_cast<int>(piece.size());
  return true;
}

bool ColumnShell::Faces() {
  if ((static_cast<std::uint64_t>(g_.nx) + 1) * (static_cast<std::uint64_t>(g_.ny) + 1) >= (1ULL << 32))
    return false;
  for (const Rect& r : tops_) Cap(r, true);
  for (const Rect& r : bottoms_) Cap(r, false);
  Walls();
  return Join();
}

TopoDS_Shape ColumnShell::Shape() const {
  constexpr double kTolerance = 1e-7;
  BRep_Builder builder;
  auto position = [&](int v) {
    const Point& p = points_[v];
    return gp_Pnt(g_.x0 + p.i * g_.cell, g_.y0 + p.j * g_.cell, p.z);
  };
  std::vector<TopoDS_Vertex> vertices(points_.size());
  auto vertex = [&](int v) -> const TopoDS_Vertex& {
    if (vertices[v].IsNull()) builder.MakeVertex(vertices[v], position(v), kTolerance);
    return vertices[v];
  };
  std::vector<TopoDS_Edge> edges(edges_.size());
  for (std::size_t k = 0; k < edges_.size(); ++k) {
    const gp_Pnt p = position(edges_[k].u), q = position(edges_[k].w);
    const double length = p.Distance(q);
    if (!(length > kTolerance)) throw Standard_Failure("short edge");
    builder.MakeEdge(edges[k], new Geom_Line(p, gp_Dir(gp_Vec(p, q))), kTolerance);
    builder.Add(edges[k], vertex(edges_[k].u).Oriented(TopAbs_FORWARD));
    builder.Add(edges[k], vertex(edges_[k].w).Oriented(TopAbs_REVERSED));
    builder.Range(edges[k], 0.0, length);
  }
  // One surface per plane the faces lie in.
  std::map<std::tuple<int, double, int>, Handle(Geom_Plane)> surfaces;
  std::vector<TopoDS_Shell> shells(pieces_);
  for (TopoDS_Shell& shell : shells) builder.MakeShell(shell);
  for (std::size_t f = 0; f < facePlane_.size(); ++f) {
    const Plane& pl = planes_[facePlane_[f]];
    Handle(Geom_Plane)& surface = surfaces[std::make_tuple(pl.axis, pl.at, pl.sign)];
    if (surface.IsNull()) {
      gp_Pnt origin(0, 0, 0);
      gp_Dir normal(0, 0, 1);
      if (pl.axis == 0) {
        origin.SetX(pl.at);
        normal = gp_Dir(pl.sign, 0, 0);
      } else if (pl.axis == 1) {
        origin.SetY(pl.at);
        normal = gp_Dir(0, pl.sign, 0);
      } else {
        origin.SetZ(pl.at);
        normal = gp_Dir(0, 0, pl.sign);
      }
      surface = new Geom_Plane(gp_Pln(origin, normal));
    }
    TopoDS_Wire wire;
    builder.MakeWire(wire);
    for (std::size_t k = faceEdgeStart_[f]; k < faceEdgeStart_[f + 1]; ++k) {
      const int e = faceEdge_[k];
      builder.Add(wire, e > 0 ? edges[e - 1] : TopoDS::Edge(edges[-e - 1].Reversed()));
    }
    wire.Closed(Standard_True);
    TopoDS_Face face;
    builder.MakeFace(face, surface, kTolerance);
    builder.Add(face, wire);
    builder.Add(shells[facePiece_[f]], face);
  }
  std::vector<TopoDS_Solid> solids;
  for (TopoDS_Shell& shell : shells) {
    shell.Closed(Standard_True);
    TopoDS_Solid solid;
    builder.MakeSolid(solid);
    builder.Add(solid, shell);
    solids.push_back(solid);
  }
  if (solids.size() == 1) return solids.front();
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const TopoDS_Solid& solid : solids) builder.Add(compound, solid);
  return compound;
}

}  // namespace

MbSolid* MbSolidFromColumns(const MbColumnGrid& grid, const float* bottom, const float* top, std::size_t maxBoxes) {
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cell > 0) || !std::isfinite(grid.cell) || !std::isfinite(grid.x0) ||
      !std::isfinite(grid.y0) || !bottom || !top)
    return nullptr;
  TopoDS_Shape result;
  const bool ok = MbGuard([&] {
    ColumnShell shell(grid, bottom, top);
    if (!shell.Rectangles(maxBoxes) || shell.Empty() || !shell.Faces()) return;
    result = shell.Shape();
  });
  if (!ok || result.IsNull()) return nullptr;
  return MbOcct::NewSolid(result, MbSNameMaker(1));
}
