#include "tests/support/PathChecker.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom2d_Curve.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt2d.hxx>

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace pathcheck {

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
constexpr int kBlock = 8;
// Tool centres this many cells or fewer beyond the clearance the grid
// gives are judged on the part's triangles.
constexpr double kExactCells = 1.5;
constexpr double kPi = 3.14159265358979323846;
// Part this little (a fraction of the tolerance) above a level is at it.
double Contact(double tolerance) { return tolerance / 100; }

struct P2 {
  double x, y;
};

// Squared distance from p to the segment ab and the parameter of the nearest point.
[[gnu::always_inline]] inline double SegmentDistance2(P2 p, P2 a, P2 b, double* t) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double s = 0;
  if (len2 > 0) s = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  *t = s;
  const double ex = p.x - (a.x + s * dx), ey = p.y - (a.y + s * dy);
  return ex * ex + ey * ey;
}

// Squared Euclidean distance transform along one line (Felzenszwalb and
// Huttenlocher): d[i] = min_j (f[j] + (i - j)^2).
void Transform1D(const float* f, int n, float* d, std::vector<int>& v, std::vector<float>& zz) {
  const float inf = std::numeric_limits<float>::infinity();
  v.resize(n);
  zz.resize(n + 1);
  int k = -1;
  for (int q = 0; q < n; ++q) {
    if (f[q] == inf) continue;
    if (k < 0) {
      k = 0;
      v[0] = q;
      zz[0] = -inf;
      zz[1] = inf;
      continue;
    }
    float s;
    while (true) {
      const int p = v[k];
      s = ((f[q] + float(q) * q) - (f[p] + float(p) * p)) / (2.0f * (q - p));
      if (s <= zz[k] && k > 0) {
        --k;
        continue;
      }
      break;
    }
    if (s <= zz[k]) {  // k == 0: the new parabola hides the first one
      v[0] = q;
      zz[0] = -inf;
      zz[1] = inf;
      continue;
    }
    ++k;
    v[k] = q;
    zz[k] = s;
    zz[k + 1] = inf;
  }
  if (k < 0) {
    std::fill(d, d + n, inf);
    return;
  }
  int j = 0;
  for (int q = 0; q < n; ++q) {
    while (zz[j + 1] < q) ++j;
    const float dq = float(q - v[j]);
    d[q] = dq * dq + f[v[j]];
  }
}

// Squared distances (in cells) from every cell to the nearest seed cell.
std::vector<float> DistanceTransform(const std::vector<char>& seed, int nx, int ny) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> d(size_t(nx) * ny);
  for (size_t i = 0; i < d.size(); ++i) d[i] = seed[i] ? 0.f : inf;
  std::vector<float> f(std::max(nx, ny)), out(std::max(nx, ny));
  std::vector<int> v;
  std::vector<float> zz;
  for (int y = 0; y < ny; ++y) {
    Transform1D(&d[size_t(y) * nx], nx, out.data(), v, zz);
    std::copy(out.begin(), out.begin() + nx, d.begin() + size_t(y) * nx);
  }
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) f[y] = d[size_t(y) * nx + x];
    Transform1D(f.data(), ny, out.data(), v, zz);
    for (int y = 0; y < ny; ++y) d[size_t(y) * nx + x] = out[y];
  }
  return d;
}

std::string Fixed(double v, int digits = 3) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

}  // namespace

double Tool::Reach() const {
  double r = std::max(radius, ShankRadius());
  if (holderRadius > 0 && std::isfinite(shankLength)) r = std::max(r, holderRadius);
  return r;
}

double Tool::Bottom(double d) const {
  const double rc = std::clamp(cornerRadius, 0.0, radius);
  const double flat = radius - rc;
  if (d <= flat || rc <= 0) return 0;
  const double u = std::min(d - flat, rc);
  return rc - std::sqrt(std::max(0.0, rc * rc - u * u));
}

double Tool::Across(double h) const {
  const double rc = std::clamp(cornerRadius, 0.0, radius);
  if (rc <= 0 || h >= rc) return radius;
  if (h <= 0) return radius - rc;
  return std::min(radius, radius - rc + std::sqrt(h * (2 * rc - h)));
}

// ---------------------------------------------------------------------------
// NC text

namespace {

struct Word {
  char letter;
  double value;
};

bool ReadWords(const std::string& line, std::vector<Word>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '(') {
      const size_t end = line.find(')', i);
      if (end == std::string::npos) return true;  // an open comment runs to the end
      i = end + 1;
      continue;
    }
    if (c == ';') return true;
    if (c == '%') {
      ++i;
      continue;
    }
    const char letter = char(std::toupper(static_cast<unsigned char>(c)));
    if (letter < 'A' || letter > 'Z') {
      error = std::string("unexpected character '") + c + "'";
      return false;
    }
    ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
    while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
    const char* first = line.data() + i;
    if (*first == '+') ++first;
    double value = 0;
    auto [end, ec] = std::from_chars(first, line.data() + j, value);
    if (ec != std::errc() || end != line.data() + j || j == i) {
      error = std::string("word ") + letter + " has no number";
      return false;
    }
    words.push_back({letter, value});
    i = j;
  }
  return true;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }

}  // namespace

NcProgram ParseNcProgram(const std::string& text, double startZ) {
  NcProgram program;
  std::map<std::string, bool> noted;
  auto note = [&](const std::string& what) {
    if (!noted[what]) {
      noted[what] = true;
      program.notes.push_back(what);
    }
  };
  double pos[3] = {0, 0, startZ};
  bool knownXY = false;
  int motion = -1;  // 0..3, 80+ canned cycles
  int plane = 17;
  bool absolute = true, arcAbsolute = false;
  double scale = 1;
  std::istringstream in(text);
  std::string line;
  std::vector<Word> words;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string error;
    if (!ReadWords(line, words, error)) {
      program.error = "line " + std::to_string(number) + ": " + error;
      return program;
    }
    bool has[3] = {false, false, false}, hasI = false, hasJ = false, hasR = false;
    double axis[3] = {0, 0, 0}, I = 0, J = 0, R = 0;
    bool nonModalSkip = false;
    for (const Word& w : words) {
      switch (w.letter) {
        case 'G': {
          const double g = w.value;
          if (Near(g, 0)) motion = 0;
          else if (Near(g, 1)) motion = 1;
          else if (Near(g, 2)) motion = 2;
          else if (Near(g, 3)) motion = 3;
          else if (Near(g, 17)) plane = 17;
          else if (Near(g, 18)) plane = 18;
          else if (Near(g, 19)) plane = 19;
          else if (Near(g, 20)) scale = 25.4;
          else if (Near(g, 21)) scale = 1;
          else if (Near(g, 90)) absolute = true;
          else if (Near(g, 91)) absolute = false;
          else if (Near(g, 90.1)) arcAbsolute = true;
          else if (Near(g, 91.1)) arcAbsolute = false;
          else if (Near(g, 41) || Near(g, 42)) note("cutter radius compensation: moves judged as programmed");
          else if (Near(g, 80)) motion = motion >= 80 ? -1 : motion;
          else if (g >= 73 && g <= 89) {
            motion = 80;
            note("canned cycles: not judged");
          } else if (Near(g, 28) || Near(g, 30) || Near(g, 53) || Near(g, 10) || Near(g, 92)) {
            nonModalSkip = true;
            note("G" + Fixed(g, 0) + ": a move or offset in machine terms, not judged");
          } else if (g >= 54.5 && g <= 59.5 && !Near(g, 54)) {
            note("work offsets other than G54: moves judged in program coordinates");
          }
          break;
        }
        case 'X': has[0] = true; axis[0] = w.value * scale; break;
        case 'Y': has[1] = true; axis[1] = w.value * scale; break;
        case 'Z': has[2] = true; axis[2] = w.value * scale; break;
        case 'I': hasI = true; I = w.value * scale; break;
        case 'J': hasJ = true; J = w.value * scale; break;
        case 'R': hasR = true; R = w.value * scale; break;
        case 'A': case 'B': case 'C': note("rotary axes: not judged"); break;
        case 'M':
          if (Near(w.value, 98) || Near(w.value, 97)) note("subprogram calls: not followed");
          break;
        default: break;  // N O F S T H D P Q L K E ...
      }
    }
    if (!has[0] && !has[1] && !has[2]) continue;
    double target[3] = {pos[0], pos[1], pos[2]};
    for (int a = 0; a < 3; ++a)
      if (has[a]) target[a] = absolute ? axis[a] : pos[a] + axis[a];
    if (nonModalSkip) continue;
    if (motion < 0) {
      note("coordinates without a motion mode: read over");
      continue;
    }
    if (motion >= 80) {  // hole positions of a canned cycle
      pos[0] = target[0];
      pos[1] = target[1];
      knownXY = true;
      continue;
    }
    Move m;
    m.kind = motion == 0 ? MoveKind::Rapid : MoveKind::Feed;
    m.line = number;
    m.from = {knownXY ? pos[0] : target[0], knownXY ? pos[1] : target[1], pos[2]};
    m.to = {target[0], target[1], target[2]};
    if (motion >= 2) {
      if (plane != 17) {
        note("arcs outside the XY plane: judged as their chords");
      } else if (hasR) {
        const double dx = m.to.x - m.from.x, dy = m.to.y - m.from.y;
        const double chord = std::hypot(dx, dy);
        if (chord < 1e-9) {
          program.error = "line " + std::to_string(number) + ": an arc by radius with no chord";
          return program;
        }
        // Beyond the rounding of the words a controller refuses the arc;
        // it is still judged, as the half circle it comes nearest to.
        if (chord > 2 * std::fabs(R) + 2e-3)
          program.faults.push_back("line " + std::to_string(number) + ": arc radius " + Fixed(std::fabs(R)) +
                                   " does not reach its end (chord " + Fixed(chord) + ")");
        const double h = std::sqrt(std::max(0.0, R * R - chord * chord / 4));
        // Clockwise, radius > 0: the centre is right of the chord.
        double side = (motion == 2 ? 1 : -1) * (R > 0 ? 1 : -1);
        m.arc = motion == 2 ? -1 : 1;
        m.cx = (m.from.x + m.to.x) / 2 + side * h * dy / chord;
        m.cy = (m.from.y + m.to.y) / 2 - side * h * dx / chord;
      } else if (hasI || hasJ) {
        m.arc = motion == 2 ? -1 : 1;
        m.cx = arcAbsolute ? I : m.from.x + I;
        m.cy = arcAbsolute ? J : m.from.y + J;
      } else {
        program.error = "line " + std::to_string(number) + ": arc without centre or radius";
        return program;
      }
    }
    program.moves.push_back(m);
    pos[0] = target[0];
    pos[1] = target[1];
    pos[2] = target[2];
    knownXY = knownXY || (has[0] && has[1]);
  }
  return program;
}

// ---------------------------------------------------------------------------
// Height maps

namespace {

// One face's triangulation with its nodes' surface parameters, refined
// where it strays from the surface by more than the deflection: the mesher
// keeps it on the boundary and on analytic surfaces, but leaves fans of long
// triangles on some spline faces far off them (ten times the deflection). A
// triangle is judged at its edges' midpoints and its centre, each against the
// surface point of the same parameters (never nearer than the surface
// itself); an inner edge of a triangle found off is split at its surface
// midpoint, and every triangle on a split edge is cut along it, so the
// faces' triangles stay edge to edge. Boundary edges keep the nodes the
// neighbouring face shares.
class FaceMesh {
 public:
  FaceMesh(const TopoDS_Face& face, const Handle(Poly_Triangulation)& tri, const gp_Trsf& trsf)
      : surface_(face) {
    nodes_.resize(tri->NbNodes());
    for (int i = 1; i <= tri->NbNodes(); ++i) nodes_[i - 1] = tri->Node(i).Transformed(trsf);
    if (tri->HasUVNodes()) {
      uv_.resize(tri->NbNodes());
      for (int i = 1; i <= tri->NbNodes(); ++i) uv_[i - 1] = tri->UVNode(i);
    }
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int n[3];
      tri->Triangle(t).Get(n[0], n[1], n[2]);
      triangles_.push_back({n[0] - 1, n[1] - 1, n[2] - 1});
    }
  }

  // Splits until every triangle keeps within the deflection or `passes` run out.
  void Refine(double deflection, int passes) {
    if (uv_.empty() || surface_.GetType() == GeomAbs_Plane) return;
    std::vector<char> checked(triangles_.size(), 0);  // judged within the deflection
    for (int pass = 0; pass < passes; ++pass) {
      std::unordered_map<uint64_t, int> uses;
      for (const auto& t : triangles_)
        for (int e = 0; e < 3; ++e) ++uses[Key(t[e], t[(e + 1) % 3])];
      std::unordered_map<uint64_t, int> split;  // edge -> its midpoint node
      for (size_t k = 0; k < triangles_.size(); ++k) {
        if (checked[k]) continue;
        const auto& t = triangles_[k];
        if (Deviation(t) <= deflection) {
          checked[k] = 1;
          continue;
        }
        for (int e = 0; e < 3; ++e) {
          const uint64_t key = Key(t[e], t[(e + 1) % 3]);
          if (uses[key] == 2) split.emplace(key, -1);
        }
      }
      if (split.empty()) return;
      for (auto& [key, node] : split) {
        const int a = int(key >> 32), b = int(key & 0xffffffffu);
        const gp_Pnt2d m((uv_[a].X() + uv_[b].X()) / 2, (uv_[a].Y() + uv_[b].Y()) / 2);
        node = int(nodes_.size());
        uv_.push_back(m);
        nodes_.push_back(surface_.Value(m.X(), m.Y()));
      }
      std::vector<std::array<int, 3>> next;
      std::vector<char> nextChecked;
      next.reserve(triangles_.size() * 2);
      for (size_t k = 0; k < triangles_.size(); ++k) {
        const size_t before = next.size();
        Split(triangles_[k], split, next);
        nextChecked.resize(next.size(), next.size() == before + 1 ? checked[k] : 0);
      }
      triangles_.swap(next);
      checked.swap(nextChecked);
    }
  }

  // True when the face lies level within `spread`: its nodes and, off a
  // plane, its surface at each triangle's centre. A face curving through a
  // height (the bottom of a horizontal hole, the top of a horizontal boss)
  // can be meshed with a level triangle along its lowest or highest line,
  // a chord's sag off the surface: no flat area of the part.
  bool Level(double spread) const {
    if (nodes_.empty()) return false;
    double low = nodes_[0].Z(), high = low;
    auto take = [&](double z) {
      low = std::min(low, z);
      high = std::max(high, z);
      return high - low <= spread;
    };
    for (const gp_Pnt& p : nodes_)
      if (!take(p.Z())) return false;
    if (surface_.GetType() == GeomAbs_Plane) return true;
    if (uv_.empty()) return false;
    for (const auto& t : triangles_) {
      const double u = (uv_[t[0]].X() + uv_[t[1]].X() + uv_[t[2]].X()) / 3;
      const double v = (uv_[t[0]].Y() + uv_[t[1]].Y() + uv_[t[2]].Y()) / 3;
      if (!take(surface_.Value(u, v).Z())) return false;
    }
    return true;
  }

  void Append(std::vector<float>& xyz) const {
    for (const auto& t : triangles_)
      for (int k : t) {
        xyz.push_back(float(nodes_[k].X()));
        xyz.push_back(float(nodes_[k].Y()));
        xyz.push_back(float(nodes_[k].Z()));
      }
  }

 private:
  static uint64_t Key(int a, int b) {
    if (a > b) std::swap(a, b);
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
  }

  // The largest distance between the triangle and the surface points of the
  // same parameters at its edges' midpoints and its centre.
  double Deviation(const std::array<int, 3>& t) const {
    static constexpr double kW[4][3] = {{0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {1 / 3.0, 1 / 3.0, 1 / 3.0}};
    double worst = 0;
    for (const auto& w : kW) {
      double u = 0, v = 0, x = 0, y = 0, z = 0;
      for (int i = 0; i < 3; ++i) {
        u += w[i] * uv_[t[i]].X();
        v += w[i] * uv_[t[i]].Y();
        x += w[i] * nodes_[t[i]].X();
        y += w[i] * nodes_[t[i]].Y();
        z += w[i] * nodes_[t[i]].Z();
      }
      worst = std::max(worst, surface_.Value(u, v).Distance(gp_Pnt(x, y, z)));
    }
    return worst;
  }

  // The triangle cut along its split edges: into 2, 3 or 4.
  void Split(const std::array<int, 3>& t, const std::unordered_map<uint64_t, int>& split,
             std::vector<std::array<int, 3>>& out) const {
    int mid[3], count = 0;
    for (int e = 0; e < 3; ++e) {
      const auto it = split.find(Key(t[e], t[(e + 1) % 3]));
      mid[e] = it == split.end() ? -1 : it->second;
      count += mid[e] >= 0;
    }
    if (count == 0) {
      out.push_back(t);
      return;
    }
    if (count == 3) {
      out.push_back({t[0], mid[0], mid[2]});
      out.push_back({mid[0], t[1], mid[1]});
      out.push_back({mid[2], mid[1], t[2]});
      out.push_back({mid[0], mid[1], mid[2]});
      return;
    }
    // Turned so that edge 0 (t0 t1) is split and, with two, edge 1 (t1 t2) too.
    int r = 0;
    if (count == 1) {
      while (mid[r] < 0) ++r;
    } else {
      while (!(mid[r] >= 0 && mid[(r + 1) % 3] >= 0)) ++r;
    }
    const int a = t[r], b = t[(r + 1) % 3], c = t[(r + 2) % 3];
    const int ab = mid[r], bc = mid[(r + 1) % 3];
    if (count == 1) {
      out.push_back({a, ab, c});
      out.push_back({ab, b, c});
      return;
    }
    out.push_back({ab, b, bc});
    // the rest, a quadrilateral a ab bc c, across its shorter diagonal
    if (nodes_[a].SquareDistance(nodes_[bc]) <= nodes_[ab].SquareDistance(nodes_[c])) {
      out.push_back({a, ab, bc});
      out.push_back({a, bc, c});
    } else {
      out.push_back({a, ab, c});
      out.push_back({ab, bc, c});
    }
  }

  BRepAdaptor_Surface surface_;
  std::vector<gp_Pnt> nodes_;
  std::vector<gp_Pnt2d> uv_;
  std::vector<std::array<int, 3>> triangles_;
};

// The triangles of a face the mesher left bare, meshed again alone without
// the degenerated edges of its outline that stay within a millionth of its
// parameters' span (a point edge where two edges meet, which the mesher
// takes for a wire crossing itself); null where there are none or the face
// stays bare.
Handle(Poly_Triangulation) MeshWithoutPointEdges(const TopoDS_Face& face, double deflection,
                                                 TopLoc_Location& loc) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const double most = 1e-6 * std::hypot(u1 - u0, v1 - v0);
  BRepTools_ReShape reshape;
  bool any = false;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    if (!BRep_Tool::Degenerated(edge)) continue;
    double first = 0, last = 0;
    const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (curve.IsNull()) continue;
    const gp_Pnt2d a = curve->Value(first);
    if (a.Distance(curve->Value(last)) <= most && a.Distance(curve->Value(0.5 * (first + last))) <= most) {
      reshape.Remove(edge);
      any = true;
    }
  }
  if (!any) return nullptr;
  const TopoDS_Shape made = reshape.Apply(face);
  if (made.IsNull() || made.ShapeType() != TopAbs_FACE) return nullptr;
  BRepMesh_IncrementalMesh mesher(made, deflection, false, 0.1, false);
  const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(TopoDS::Face(made), loc);
  return !tri.IsNull() && tri->NbTriangles() > 0 ? tri : nullptr;
}

// The triangles of a shape's mesh, 9 coordinates each, within the deflection
// of its faces; false if the shape cannot be meshed. The shape's own
// triangulation is left as it was. With `level`, the triangles of the faces
// that lie level within `spread` go there as well.
bool Triangulate(const TopoDS_Shape& shape, double deflection, std::vector<float>& xyz,
                 std::vector<float>* level = nullptr, double spread = 0) {
  xyz.clear();
  if (level) level->clear();
  try {
    BRepBuilderAPI_Copy copier(shape, true, false);
    TopoDS_Shape mesh = copier.Shape();
    BRepMesh_IncrementalMesh mesher(mesh, deflection, false, 0.1, false);
    if (!mesher.IsDone()) return false;
    for (TopExp_Explorer e(mesh, TopAbs_FACE); e.More(); e.Next()) {
      const TopoDS_Face& face = TopoDS::Face(e.Current());
      TopLoc_Location loc;
      Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, loc);
      if (tri.IsNull()) tri = MeshWithoutPointEdges(face, deflection, loc);
      if (tri.IsNull()) return false;
      FaceMesh faceMesh(face, tri, loc.Transformation());
      faceMesh.Refine(deflection, 8);
      faceMesh.Append(xyz);
      if (level && faceMesh.Level(spread)) faceMesh.Append(*level);
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  return true;
}

// The top envelope of triangles on the grid.
void Rasterize(const std::vector<float>& xyz, double x0, double y0, double cell, int nx, int ny,
               std::vector<float>& z) {
  z.assign(size_t(nx) * ny, kNone);
  for (size_t t = 0; t + 9 <= xyz.size(); t += 9) {
    struct {
      double x, y, z;
    } a{xyz[t], xyz[t + 1], xyz[t + 2]}, b{xyz[t + 3], xyz[t + 4], xyz[t + 5]}, c{xyz[t + 6], xyz[t + 7], xyz[t + 8]};
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(area) < 1e-12) continue;  // seen edge-on from above
    const double eps = 1e-9 * std::fabs(area) + 1e-12;
    const double minx = std::min({a.x, b.x, c.x}), maxx = std::max({a.x, b.x, c.x});
    const double miny = std::min({a.y, b.y, c.y}), maxy = std::max({a.y, b.y, c.y});
    const int i0 = std::max(0, int(std::ceil((minx - x0) / cell - 0.5 - 1e-9)));
    const int i1 = std::min(nx - 1, int(std::floor((maxx - x0) / cell - 0.5 + 1e-9)));
    const int j0 = std::max(0, int(std::ceil((miny - y0) / cell - 0.5 - 1e-9)));
    const int j1 = std::min(ny - 1, int(std::floor((maxy - y0) / cell - 0.5 + 1e-9)));
    for (int j = j0; j <= j1; ++j) {
      const double py = y0 + (j + 0.5) * cell;
      for (int i = i0; i <= i1; ++i) {
        const double px = x0 + (i + 0.5) * cell;
        double w0 = (b.x - px) * (c.y - py) - (c.x - px) * (b.y - py);
        double w1 = (c.x - px) * (a.y - py) - (a.x - px) * (c.y - py);
        double w2 = (a.x - px) * (b.y - py) - (b.x - px) * (a.y - py);
        if (area < 0) {
          w0 = -w0;
          w1 = -w1;
          w2 = -w2;
        }
        if (w0 < -eps || w1 < -eps || w2 < -eps) continue;
        const double h = (w0 * a.z + w1 * b.z + w2 * c.z) / std::fabs(area);
        float& cellZ = z[size_t(j) * nx + i];
        if (h > cellZ) cellZ = float(h);
      }
    }
  }
}

// The part's highest point over each cell's square (kNone where none), or a
// height above it: a triangle that meets the square gives the least of its
// highest corner and its plane's highest value at the square's corners. It
// sees material narrower than a cell that the samples at the cells' centres
// miss (a knife edge between a pocket and a slope, a thin wall).
void RasterizeHighest(const std::vector<float>& xyz, double x0, double y0, double cell, int nx, int ny,
                      std::vector<float>& z) {
  z.assign(size_t(nx) * ny, kNone);
  for (size_t t = 0; t + 9 <= xyz.size(); t += 9) {
    const double px[3] = {xyz[t], xyz[t + 3], xyz[t + 6]}, py[3] = {xyz[t + 1], xyz[t + 4], xyz[t + 7]};
    const double pz[3] = {xyz[t + 2], xyz[t + 5], xyz[t + 8]};
    const double top = std::max({pz[0], pz[1], pz[2]});
    const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    const bool flat = std::fabs(area) >= 1e-12;  // not seen edge-on from above
    const double gx = flat ? ((pz[1] - pz[0]) * (py[2] - py[0]) - (pz[2] - pz[0]) * (py[1] - py[0])) / area : 0;
    const double gy = flat ? ((pz[2] - pz[0]) * (px[1] - px[0]) - (pz[1] - pz[0]) * (px[2] - px[0])) / area : 0;
    const int i0 = std::max(0, int(std::floor((std::min({px[0], px[1], px[2]}) - x0) / cell)));
    const int i1 = std::min(nx - 1, int(std::floor((std::max({px[0], px[1], px[2]}) - x0) / cell)));
    const int j0 = std::max(0, int(std::floor((std::min({py[0], py[1], py[2]}) - y0) / cell)));
    const int j1 = std::min(ny - 1, int(std::floor((std::max({py[0], py[1], py[2]}) - y0) / cell)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const double cx[4] = {x0 + i * cell, x0 + (i + 1) * cell, x0 + (i + 1) * cell, x0 + i * cell};
        const double cy[4] = {y0 + j * cell, y0 + j * cell, y0 + (j + 1) * cell, y0 + (j + 1) * cell};
        // apart when the square's corners all lie outside one side
        bool apart = false;
        for (int e = 0; flat && e < 3 && !apart; ++e) {
          const int a = e, b = (e + 1) % 3;
          const double ex = px[b] - px[a], ey = py[b] - py[a];
          apart = true;
          for (int k = 0; k < 4 && apart; ++k)
            apart = (ex * (cy[k] - py[a]) - ey * (cx[k] - px[a])) * area < 0;
        }
        if (apart) continue;
        double h = top;
        if (flat) {
          double plane = -std::numeric_limits<double>::infinity();
          for (int k = 0; k < 4; ++k) plane = std::max(plane, pz[0] + gx * (cx[k] - px[0]) + gy * (cy[k] - py[0]));
          h = std::min(h, plane);
        }
        float& cellZ = z[size_t(j) * nx + i];
        if (h > cellZ) cellZ = float(h);
      }
  }
}

}  // namespace

bool TopEnvelope(const TopoDS_Shape& shape, double x0, double y0, double cell, int nx, int ny, double deflection,
                 std::vector<float>& z) {
  std::vector<float> xyz;
  if (!Triangulate(shape, deflection, xyz)) {
    z.assign(size_t(nx) * ny, kNone);
    return false;
  }
  Rasterize(xyz, x0, y0, cell, nx, ny, z);
  return true;
}

// ---------------------------------------------------------------------------
// The tool against the part's triangles

namespace {

struct V3 {
  double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The point of triangle abc nearest to p.
V3 NearestOnTriangle(V3 p, V3 a, V3 b, V3 c) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const V3 bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + (d1 / (d1 - d3)) * ab;
  const V3 cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + (d2 / (d2 - d6)) * ac;
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
  const double denom = va + vb + vc;
  if (std::fabs(denom) < 1e-300) return a;  // a degenerate triangle
  return a + (vb / denom) * ab + (vc / denom) * ac;
}

// Squared distance between segments p1q1 and p2q2; s: the parameter on the first.
double SegmentSegment2(V3 p1, V3 q1, V3 p2, V3 q2, double* sOut = nullptr) {
  const V3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  double s = 0, t = 0;
  const double eps = 1e-18;
  if (a <= eps && e <= eps) {
  } else if (a <= eps) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = Dot(d1, r);
    if (e <= eps) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = Dot(d1, d2), denom = a * e - b * b;
      s = denom > eps * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  if (sOut) *sOut = s;
  const V3 d = (p1 + s * d1) - (p2 + t * d2);
  return Dot(d, d);
}

// Squared distance between segment pq and triangle abc.
double SegmentTriangle2(V3 p, V3 q, V3 a, V3 b, V3 c) {
  const V3 n = Cross(b - a, c - a);
  const double dp = Dot(p - a, n), dq = Dot(q - a, n);
  if ((dp <= 0 && dq >= 0) || (dp >= 0 && dq <= 0)) {  // the segment meets the plane: inside the triangle?
    const double den = dp - dq;
    const V3 x = std::fabs(den) > 1e-300 ? p + (dp / den) * (q - p) : p;
    const V3 e = NearestOnTriangle(x, a, b, c) - x;
    if (Dot(e, e) < 1e-24) return 0;
  }
  double best = std::numeric_limits<double>::infinity();
  for (V3 x : {p, q}) {
    const V3 e = NearestOnTriangle(x, a, b, c) - x;
    best = std::min(best, Dot(e, e));
  }
  best = std::min({best, SegmentSegment2(p, q, a, b), SegmentSegment2(p, q, b, c), SegmentSegment2(p, q, c, a)});
  return best;
}

// The part of triangle abc between two heights, as a convex polygon (at most 5 corners).
int ClipToSlab(const V3 (&tri)[3], double zlo, double zhi, V3 (&out)[8]) {
  V3 a[8], b[8];
  int n = 3;
  for (int i = 0; i < 3; ++i) a[i] = tri[i];
  auto clip = [](const V3* in, int count, V3* res, double h, bool keepAbove) {
    int m = 0;
    for (int i = 0; i < count; ++i) {
      const V3 &p = in[i], &q = in[(i + 1) % count];
      const bool pin = keepAbove ? p.z >= h : p.z <= h, qin = keepAbove ? q.z >= h : q.z <= h;
      if (pin) res[m++] = p;
      if (pin != qin) res[m++] = p + ((h - p.z) / (q.z - p.z)) * (q - p);
    }
    return m;
  };
  n = clip(a, n, b, zlo, true);
  if (n == 0) return 0;
  if (std::isfinite(zhi)) {
    n = clip(b, n, out, zhi, false);
  } else {
    for (int i = 0; i < n; ++i) out[i] = b[i];
  }
  return n;
}

// Does the vertical prism over the points within r of segment ab (in XY)
// between heights zlo and zhi meet triangle tri?
bool PrismMeets(P2 a, P2 b, double r, double zlo, double zhi, const V3 (&tri)[3]) {
  if (r <= 0 || zhi <= zlo) return false;
  V3 poly[8];
  const int n = ClipToSlab(tri, zlo, zhi, poly);
  if (n == 0) return false;
  const double r2 = r * r;
  const V3 pa{a.x, a.y, 0}, pb{b.x, b.y, 0};
  // a inside the polygon's shadow
  if (n >= 3) {
    double sign = 0;
    bool inside = true;
    for (int i = 0; i < n && inside; ++i) {
      const V3 &p = poly[i], &q = poly[(i + 1) % n];
      const double w = (q.x - p.x) * (a.y - p.y) - (q.y - p.y) * (a.x - p.x);
      if (std::fabs(w) < 1e-15) continue;
      if (sign == 0) sign = w;
      else if ((w > 0) != (sign > 0)) inside = false;
    }
    if (inside && sign != 0) return true;
  }
  for (int i = 0; i < n; ++i) {
    const V3 &p = poly[i], &q = poly[(i + 1) % n];
    if (SegmentSegment2(pa, pb, {p.x, p.y, 0}, {q.x, q.y, 0}) < r2) return true;
    if (n == 1) break;
  }
  return false;
}

// One body of revolution of the tool: from `bottom` to `top` above the tip,
// of radius `radius` with a corner of radius `corner` at its bottom.
struct Body {
  double radius, corner, bottom, top;
};

std::vector<Body> Bodies(const Tool& tool) {
  std::vector<Body> bodies;
  const double inf = std::numeric_limits<double>::infinity();
  const double rc = std::clamp(tool.cornerRadius, 0.0, tool.radius);
  bodies.push_back({tool.radius, rc, 0, std::max(tool.length, rc)});
  auto add = [&](double radius, double top) {
    Body& last = bodies.back();
    if (radius <= 0 || top <= last.top) return;
    if (std::fabs(radius - last.radius) < 1e-12) last.top = top;
    else bodies.push_back({radius, 0, last.top, top});
  };
  const bool holder = tool.holderRadius > 0 && std::isfinite(tool.shankLength);
  add(tool.ShankRadius(), holder ? bodies.back().top + std::max(0.0, tool.shankLength) : inf);
  if (holder) add(tool.holderRadius, inf);
  bodies.back().top = inf;
  return bodies;
}

// Does the tool, shrunk by delta all round, swept along the horizontal piece
// ab at tip height z, meet triangle tri? `sag`: the chord height allowed where
// a bull nose's torus is taken as a polygon.
bool ToolMeets(const std::vector<Body>& bodies, double delta, P2 a, P2 b, double z, const V3 (&tri)[3], double sag) {
  for (const Body& body : bodies) {
    const double R = body.radius - delta, rc = std::max(0.0, body.corner - delta);
    const double zb = z + body.bottom + delta, zt = z + body.top - delta;
    if (R <= 0 || zt <= zb) continue;
    if (rc <= 0) {
      if (PrismMeets(a, b, R, zb, zt, tri)) return true;
      continue;
    }
    // A bull nose: a flat disc of radius r0 at the corner's centre height
    // grown by a ball of radius rc, under the cylinder of radius R.
    const double zc = zb + rc, r0 = R - rc;
    if (PrismMeets(a, b, R, zc, zt, tri)) return true;
    if (r0 > 1e-9 && PrismMeets(a, b, r0, zb, zc, tri)) return true;
    const double rc2 = rc * rc;
    auto capsule = [&](double x1, double y1, double x2, double y2) {
      return SegmentTriangle2({x1, y1, zc}, {x2, y2, zc}, tri[0], tri[1], tri[2]) < rc2;
    };
    if (r0 <= 1e-9) {
      if (capsule(a.x, a.y, b.x, b.y)) return true;
      continue;
    }
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len > 1e-12) {
      const double nx = -dy / len * r0, ny = dx / len * r0;
      if (capsule(a.x + nx, a.y + ny, b.x + nx, b.y + ny) || capsule(a.x - nx, a.y - ny, b.x - nx, b.y - ny))
        return true;
    }
    // The torus at each end as a ring of capsules along chords of its core circle.
    const int n = std::max(8, int(std::ceil(kPi / std::acos(std::max(-1.0, 1 - sag / r0)))));
    for (P2 o : {a, b}) {
      for (int k = 0; k < n; ++k) {
        const double t0 = 2 * kPi * k / n, t1 = 2 * kPi * (k + 1) / n;
        if (capsule(o.x + r0 * std::cos(t0), o.y + r0 * std::sin(t0), o.x + r0 * std::cos(t1),
                    o.y + r0 * std::sin(t1)))
          return true;
      }
      if (len <= 1e-12) break;
    }
  }
  return false;
}

// Squared XY distance from segment ab to the rectangle [x0, x1] x [y0, y1].
double SegmentRect2(P2 a, P2 b, double x0, double y0, double x1, double y1) {
  auto inside = [&](P2 p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
  if (inside(a) || inside(b)) return 0;
  const V3 pa{a.x, a.y, 0}, pb{b.x, b.y, 0};
  const V3 c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i) best = std::min(best, SegmentSegment2(pa, pb, c[i], c[(i + 1) % 4]));
  return best;
}

}  // namespace

// The part's triangles, in square buckets of XY; each bucket's list runs from
// the highest triangle down.
struct PathChecker::Mesh {
  std::vector<float> xyz;         // 9 per triangle
  std::vector<float> box;         // xmin, ymin, xmax, ymax per triangle
  std::vector<float> top;         // highest z per triangle
  double x0 = 0, y0 = 0, size = 1;
  int nx = 0, ny = 0;
  std::vector<std::vector<int>> buckets;
  std::vector<float> bucketTop;
  std::vector<Body> bodies;
  mutable std::vector<int> seen;  // stamp per triangle
  mutable int stamp = 0;

  void Build(double bx0, double by0, double width, double height, double bucket) {
    x0 = bx0;
    y0 = by0;
    size = bucket;
    nx = std::max(1, int(std::ceil(width / size)));
    ny = std::max(1, int(std::ceil(height / size)));
    buckets.assign(size_t(nx) * ny, {});
    bucketTop.assign(size_t(nx) * ny, kNone);
    const size_t count = xyz.size() / 9;
    box.resize(4 * count);
    top.resize(count);
    seen.assign(count, 0);
    for (size_t t = 0; t < count; ++t) {
      const float* p = &xyz[9 * t];
      box[4 * t] = std::min({p[0], p[3], p[6]});
      box[4 * t + 1] = std::min({p[1], p[4], p[7]});
      box[4 * t + 2] = std::max({p[0], p[3], p[6]});
      box[4 * t + 3] = std::max({p[1], p[4], p[7]});
      top[t] = std::max({p[2], p[5], p[8]});
      const int i0 = std::clamp(int(std::floor((box[4 * t] - x0) / size)), 0, nx - 1);
      const int i1 = std::clamp(int(std::floor((box[4 * t + 2] - x0) / size)), 0, nx - 1);
      const int j0 = std::clamp(int(std::floor((box[4 * t + 1] - y0) / size)), 0, ny - 1);
      const int j1 = std::clamp(int(std::floor((box[4 * t + 3] - y0) / size)), 0, ny - 1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
          buckets[size_t(j) * nx + i].push_back(int(t));
          bucketTop[size_t(j) * nx + i] = std::max(bucketTop[size_t(j) * nx + i], top[t]);
        }
    }
    for (auto& list : buckets)
      std::sort(list.begin(), list.end(), [&](int a, int b) { return top[a] > top[b]; });
  }

  void Triangle(int t, V3 (&tri)[3]) const {
    const float* p = &xyz[9 * size_t(t)];
    for (int k = 0; k < 3; ++k) tri[k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
  }

  // The triangles that rise more than `above` over the tip height z within
  // the tool's reach of piece ab.
  void Near(P2 a, P2 b, double z, double above, double reach, std::vector<int>& out) const {
    out.clear();
    if (++stamp == std::numeric_limits<int>::max()) {
      std::fill(seen.begin(), seen.end(), 0);
      stamp = 1;
    }
    const double floor = z + above, reach2 = reach * reach;
    // Whatever lies farther than this from the piece's midpoint lies out of reach.
    const P2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double far = reach + std::hypot(b.x - a.x, b.y - a.y) / 2 + 1e-9, far2 = far * far;
    const double xa = std::min(a.x, b.x) - reach, xb = std::max(a.x, b.x) + reach;
    const double ya = std::min(a.y, b.y) - reach, yb = std::max(a.y, b.y) + reach;
    const int i0 = std::max(0, int(std::floor((xa - x0) / size))), i1 = std::min(nx - 1, int(std::floor((xb - x0) / size)));
    const int j0 = std::max(0, int(std::floor((ya - y0) / size))), j1 = std::min(ny - 1, int(std::floor((yb - y0) / size)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const size_t k = size_t(j) * nx + i;
        if (!(bucketTop[k] > floor)) continue;
        if (SegmentRect2(a, b, x0 + i * size, y0 + j * size, x0 + (i + 1) * size, y0 + (j + 1) * size) >= reach2)
          continue;
        for (int t : buckets[k]) {
          if (!(top[t] > floor)) break;
          if (seen[t] == stamp) continue;
          seen[t] = stamp;
          const float* bx = &box[4 * size_t(t)];
          if (bx[0] > xb || bx[2] < xa || bx[1] > yb || bx[3] < ya) continue;
          const double ex = std::max({bx[0] - mid.x, mid.x - bx[2], 0.0});
          const double ey = std::max({bx[1] - mid.y, mid.y - bx[3], 0.0});
          if (ex * ex + ey * ey >= far2) continue;
          if (SegmentRect2(a, b, bx[0], bx[1], bx[2], bx[3]) >= reach2) continue;
          out.push_back(t);
        }
      }
  }
};

struct PathChecker::Grid {
  double x0 = 0, y0 = 0, cell = 0.1;
  int nx = 0, ny = 0;
  std::vector<float> part, stock;
  std::vector<float> partHighest;  // the part's highest point over each cell's square (or above it)
  std::vector<char> onLevelFace;   // the part's top there is a face lying level
  std::vector<float> over;  // top of the coverage faces; empty: every cell asked for
  bool hasStock = false;
  double stockTop = 0;

  double X(int i) const { return x0 + (i + 0.5) * cell; }
  double Y(int j) const { return y0 + (j + 0.5) * cell; }
};

PathChecker::PathChecker(const TopoDS_Shape& part, const TopoDS_Shape& stock, const Tool& tool, const Options& options)
    : grid_(new Grid), tool_(tool), options_(options) {
  Bnd_Box box;
  try {
    BRepBndLib::Add(part, box);
    if (!stock.IsNull()) BRepBndLib::Add(stock, box);
  } catch (const Standard_Failure&) {
    error_ = "no bounding box";
    return;
  }
  if (box.IsVoid()) {
    error_ = "empty part";
    return;
  }
  double xmin, ymin, zmin, xmax, ymax, zmax;
  box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
  Grid& g = *grid_;
  g.cell = options_.cell;
  const double margin = tool_.Reach() + options_.allowance + 3 * g.cell;
  g.x0 = xmin - margin;
  g.y0 = ymin - margin;
  g.nx = int(std::ceil((xmax - xmin + 2 * margin) / g.cell));
  g.ny = int(std::ceil((ymax - ymin + 2 * margin) / g.cell));
  if (double(g.nx) * g.ny > 6e7) {
    error_ = "grid too large: use a larger cell";
    return;
  }
  const double deflection = options_.tolerance / 4;
  mesh_ = new Mesh;
  const double contact = Contact(options_.tolerance);
  std::vector<float> levelXyz;
  if (!Triangulate(part, deflection, mesh_->xyz, &levelXyz, contact)) {
    error_ = "the part cannot be meshed";
    return;
  }
  Rasterize(mesh_->xyz, g.x0, g.y0, g.cell, g.nx, g.ny, g.part);
  {
    std::vector<float> level;
    Rasterize(levelXyz, g.x0, g.y0, g.cell, g.nx, g.ny, level);
    g.onLevelFace.assign(level.size(), 0);
    for (size_t c = 0; c < level.size(); ++c) g.onLevelFace[c] = level[c] != kNone && level[c] >= g.part[c] - contact;
  }
  RasterizeHighest(mesh_->xyz, g.x0, g.y0, g.cell, g.nx, g.ny, g.partHighest);
  mesh_->bodies = Bodies(tool_);
  mesh_->Build(g.x0, g.y0, g.nx * g.cell, g.ny * g.cell, std::max(1.0, tool_.radius / 2));
  g.hasStock = !stock.IsNull();
  if (g.hasStock && !TopEnvelope(stock, g.x0, g.y0, g.cell, g.nx, g.ny, deflection, g.stock)) {
    error_ = "the stock cannot be meshed";
    return;
  }
  if (!g.hasStock) g.stock = g.part;
  if (!options_.coverageFaces.IsNull() &&
      !TopEnvelope(options_.coverageFaces, g.x0, g.y0, g.cell, g.nx, g.ny, deflection, g.over)) {
    error_ = "the coverage faces cannot be meshed";
    return;
  }
}

PathChecker::~PathChecker() {
  delete grid_;
  delete mesh_;
}

double PathChecker::PartTop(double x, double y) const {
  const Grid& g = *grid_;
  const int i = int(std::floor((x - g.x0) / g.cell)), j = int(std::floor((y - g.y0) / g.cell));
  if (i < 0 || j < 0 || i >= g.nx || j >= g.ny || g.part.empty()) return kNone;
  return g.part[size_t(j) * g.nx + i];
}

namespace {

// A straight piece of a move judged at one tool height.
struct Piece {
  P2 a, b;
  double z;          // tip height used to judge the piece
  double cutZ;       // tip height used to cut the stock with it
  bool level;        // horizontal, at the move's own height
};

// The pieces of a move: arcs as chords within a small fraction of the
// tolerance, sloped moves cut so that each piece's height varies by less than
// half the tolerance and is judged at its lowest point.
void Pieces(const Move& m, const Options& o, std::vector<Piece>& out) {
  out.clear();
  std::vector<Point> pts;
  if (m.arc != 0) {
    const double r0 = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
    const double r1 = std::hypot(m.to.x - m.cx, m.to.y - m.cy);
    const double a0 = std::atan2(m.from.y - m.cy, m.from.x - m.cx);
    const double a1 = std::atan2(m.to.y - m.cy, m.to.x - m.cx);
    double sweep;
    const bool closed = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) < 1e-7;
    if (m.arc > 0) {
      sweep = closed ? 2 * kPi : std::fmod(a1 - a0 + 4 * kPi, 2 * kPi);
      if (!closed && sweep < 1e-12) sweep = 2 * kPi;
    } else {
      sweep = closed ? -2 * kPi : -std::fmod(a0 - a1 + 4 * kPi, 2 * kPi);
      if (!closed && sweep > -1e-12) sweep = -2 * kPi;
    }
    const double r = std::max(r0, r1);
    const double sag = o.tolerance / 4;
    double da = r > sag ? 2 * std::acos(1 - sag / r) : kPi / 4;
    da = std::min(da, kPi / 36);
    const int n = std::max(1, int(std::ceil(std::fabs(sweep) / da)));
    for (int k = 0; k <= n; ++k) {
      const double t = double(k) / n;
      const double a = a0 + sweep * t, rr = r0 + (r1 - r0) * t;
      pts.push_back({m.cx + rr * std::cos(a), m.cy + rr * std::sin(a), m.from.z + (m.to.z - m.from.z) * t});
    }
    pts.front() = m.from;
    pts.back() = m.to;
  } else {
    pts = {m.from, m.to};
  }
  for (size_t k = 1; k < pts.size(); ++k) {
    const Point &p = pts[k - 1], &q = pts[k];
    const double len = std::hypot(q.x - p.x, q.y - p.y), dz = std::fabs(q.z - p.z);
    if (dz < 1e-7) {
      out.push_back({{p.x, p.y}, {q.x, q.y}, p.z, p.z, true});
      continue;
    }
    if (len < 1e-7) {  // a plunge or a lift: judged and cut at its bottom
      const double z = std::min(p.z, q.z);
      out.push_back({{q.x, q.y}, {q.x, q.y}, z, z, false});
      continue;
    }
    const int n = std::max(int(std::ceil(len / o.step)), int(std::ceil(dz / (o.tolerance / 2))));
    for (int s = 0; s < n; ++s) {
      const double t0 = double(s) / n, t1 = double(s + 1) / n;
      const double z0 = p.z + (q.z - p.z) * t0, z1 = p.z + (q.z - p.z) * t1;
      out.push_back({{p.x + (q.x - p.x) * t0, p.y + (q.y - p.y) * t0},
                     {p.x + (q.x - p.x) * t1, p.y + (q.y - p.y) * t1},
                     std::min(z0, z1),
                     std::max(z0, z1),
                     false});
    }
  }
}

// How deep a material point at distance d from the axis and height h above the
// tip lies inside the tool (<= 0: outside).
double Penetration(const Tool& tool, double d, double h) {
  const double R = tool.radius, rc = std::clamp(tool.cornerRadius, 0.0, R);
  if (d >= R || h <= tool.Bottom(d)) return 0;
  if (rc > 0 && d > R - rc && h < rc) return std::max(0.0, rc - std::hypot(d - (R - rc), h - rc));
  return std::min(R - d, h - tool.Bottom(d));
}

}  // namespace

Report PathChecker::Check(const std::vector<Move>& moves) const {
  Report report;
  report.moves = int(moves.size());
  if (!Ok()) {
    report.notes.push_back("not checked: " + error_);
    return report;
  }
  const Grid& g = *grid_;
  std::vector<float> stock = g.stock;  // cut as the feed moves go
  const double R = tool_.radius, tol = options_.tolerance;
  const int reach = int(std::ceil(R / g.cell)) + 1;
  std::vector<Piece> pieces;
  std::vector<size_t> order;
  const Mesh& mesh = *mesh_;
  const double reachAll = tool_.Reach(), sag = tol / 20;
  std::vector<int> near;
  std::vector<std::pair<int, int>> hits, deeper;  // piece, triangle
  V3 tri[3];
  // Heights of horizontal feed pieces (1/1000 mm), for coverage.
  std::set<long long> levels;
  // The run of horizontal feed pieces the moves make at one height (a
  // length below 0: none), and whether any of them cut.
  long long runKey = 0;
  double runLength = -1;
  bool runCuts = false;

  // The highest material of each block of kBlock x kBlock cells: blocks
  // under a piece's height are passed over whole. A block the moves cut is
  // marked stale and its top taken anew only when a rapid asks for it: a
  // stale top stands above the material (the stock only comes down), and
  // that is all the cutting needs to pass a block over.
  const int bx = (g.nx + kBlock - 1) / kBlock, by = (g.ny + kBlock - 1) / kBlock;
  std::vector<float> stockTops(size_t(bx) * by, kNone);
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) {
      float& t = stockTops[size_t(j / kBlock) * bx + i / kBlock];
      t = std::max(t, stock[size_t(j) * g.nx + i]);
    }
  std::vector<char> stale(stockTops.size(), 0);
  auto freshen = [&](int bi, int bj) {
    const size_t b = size_t(bj) * bx + bi;
    if (!stale[b]) return;
    float t = kNone;
    for (int j = bj * kBlock; j < std::min(g.ny, bj * kBlock + kBlock); ++j)
      for (int i = bi * kBlock; i < std::min(g.nx, bi * kBlock + kBlock); ++i) t = std::max(t, stock[size_t(j) * g.nx + i]);
    stockTops[b] = t;
    stale[b] = 0;
  };
  // Spans of columns a row at a time: row j's line across the capsule of
  // radius R about a piece, as the cells whose centres lie in it: `outer`
  // with a cell more each side (centres possibly within R), `inner`, when
  // given, with a cell less (centres surely within R).
  struct Spans {
    int j0 = 0;
    std::vector<int> lo, hi;
    bool Has(int j) const { return j >= j0 && j < j0 + int(lo.size()); }
    void Reset(int first, int last, int none) {
      j0 = first;
      lo.assign(size_t(std::max(0, last - first + 1)), none);
      hi.assign(lo.size(), -1);
    }
  };
  const double grownR = R + g.cell, sureR = std::max(0.0, R - g.cell);
  // A cell whose centre lies at the tool's radius from a pass (on a wall the
  // pass follows at that radius) is cut: the coverage asks for the material
  // within the radius of a centre the tool reaches with the same relative
  // slack, and a centre computed a few ulps beyond the radius is no
  // material the tool left.
  const double cutR2 = R * R * (1 + 2e-6);
  auto spans = [&](const Piece& pc, int j0, int j1, Spans* outer, Spans* inner) {
    if (outer) outer->Reset(j0, j1, g.nx);
    if (inner) inner->Reset(j0, j1, g.nx);
    const double dx = pc.b.x - pc.a.x, dy = pc.b.y - pc.a.y, len = std::hypot(dx, dy);
    const bool band = len > 1e-12;
    const double ux = band ? dx / len : 0, uy = band ? dy / len : 0;
    const bool alongX = std::fabs(ux) >= 1e-12, acrossX = std::fabs(uy) >= 1e-12;
    const double kAlong = alongX ? 1 / ux : 0, kAcross = acrossX ? -1 / uy : 0;
    const double inf = std::numeric_limits<double>::infinity();
    // columns from the X span [lo, hi]
    auto put = [&](Spans* out, int j, double lo, double hi, bool grown) {
      if (!out || !(lo <= hi)) return;
      const double u = (lo - g.x0) / g.cell - 0.5, v = (hi - g.x0) / g.cell - 0.5;
      out->lo[size_t(j - j0)] = std::max(0, grown ? int(std::floor(u)) - 1 : int(std::ceil(u)) + 1);
      out->hi[size_t(j - j0)] = std::min(g.nx - 1, grown ? int(std::ceil(v)) + 1 : int(std::floor(v)) - 1);
    };
    for (int j = j0; j <= j1; ++j) {
      const double y = g.Y(j);
      double lo[2] = {inf, inf}, hi[2] = {-inf, -inf};  // grown, sure
      const double r[2] = {grownR, sureR};
      for (P2 e : {pc.a, pc.b}) {  // the discs at its ends
        const double d2 = (y - e.y) * (y - e.y);
        for (int k = 0; k < 2; ++k) {
          const double h2 = r[k] * r[k] - d2;
          if (h2 < 0) continue;
          const double h = std::sqrt(h2);
          lo[k] = std::min(lo[k], e.x - h);
          hi[k] = std::max(hi[k], e.x + h);
        }
      }
      if (band) {  // the band along it: 0 <= along <= len, |across| <= r
        const double cAlong = -pc.a.x * ux + (y - pc.a.y) * uy, cAcross = pc.a.x * uy + (y - pc.a.y) * ux;
        double a = -inf, b = inf;
        bool none = false;
        if (alongX) {
          double x1 = (0 - cAlong) * kAlong, x2 = (len - cAlong) * kAlong;
          if (x1 > x2) std::swap(x1, x2);
          a = x1, b = x2;
        } else {
          none = cAlong < 0 || cAlong > len;
        }
        for (int k = 0; k < 2 && !none; ++k) {
          double ak = a, bk = b;
          if (acrossX) {
            double x1 = (-r[k] - cAcross) * kAcross, x2 = (r[k] - cAcross) * kAcross;
            if (x1 > x2) std::swap(x1, x2);
            ak = std::max(ak, x1), bk = std::min(bk, x2);
          } else if (cAcross < -r[k] || cAcross > r[k]) {
            continue;
          }
          if (ak <= bk) lo[k] = std::min(lo[k], ak), hi[k] = std::max(hi[k], bk);
        }
      }
      put(outer, j, lo[0], hi[0], true);
      put(inner, j, lo[1], hi[1], false);
    }
  };
  // Visits the cells within the tool's reach of a piece in the blocks whose
  // top passes `above` (taken anew first), a run of a row at a time:
  // f(j, ia, ib) for columns ia to ib - 1.
  auto visit = [&](const Piece& pc, float above, auto&& f) {
    const int i0 = std::max(0, int(std::floor((std::min(pc.a.x, pc.b.x) - g.x0) / g.cell)) - reach);
    const int i1 = std::min(g.nx - 1, int(std::floor((std::max(pc.a.x, pc.b.x) - g.x0) / g.cell)) + reach);
    const int j0 = std::max(0, int(std::floor((std::min(pc.a.y, pc.b.y) - g.y0) / g.cell)) - reach);
    const int j1 = std::min(g.ny - 1, int(std::floor((std::max(pc.a.y, pc.b.y) - g.y0) / g.cell)) + reach);
    if (i0 > i1 || j0 > j1) return;
    for (int bj = j0 / kBlock; bj <= j1 / kBlock; ++bj)
      for (int bi = i0 / kBlock; bi <= i1 / kBlock; ++bi) {
        freshen(bi, bj);
        if (!(stockTops[size_t(bj) * bx + bi] > above)) continue;
        const int ja = std::max(j0, bj * kBlock), jb = std::min(j1, bj * kBlock + kBlock - 1);
        const int ia = std::max(i0, bi * kBlock), ib = std::min(i1, bi * kBlock + kBlock - 1);
        for (int j = ja; j <= jb; ++j) f(j, ia, ib + 1);
      }
  };
  // The deepest point of the stock inside the tool along a piece.
  auto deepest = [&](const Piece& pc, double* depth, Point* at) {
    const float floor = float(pc.z + tol);
    visit(pc, floor, [&](int j, int ia, int ib) {
      const float* row = &stock[size_t(j) * g.nx];
      for (int i = ia; i < ib; ++i) {
        if (!(row[i] > floor)) continue;
        double t;
        const double d2 = SegmentDistance2({g.X(i), g.Y(j)}, pc.a, pc.b, &t);
        if (d2 >= R * R) continue;
        const double p = Penetration(tool_, std::sqrt(d2), row[i] - pc.z);
        if (p > *depth) {
          *depth = p;
          *at = {pc.a.x + (pc.b.x - pc.a.x) * t, pc.a.y + (pc.b.y - pc.a.y) * t, pc.z};
        }
      }
    });
  };
  // Cuts the stock along a piece; true when it took material off (more than
  // the tolerance somewhere).
  // Cuts the stock along a piece, a row at a time across its capsule; true
  // when it took material off (more than the tolerance somewhere). A flat
  // end leaves the cells surely within its radius of the piece it cut last
  // at that piece's height or lower: a piece no lower passes them over (a
  // move's short pieces, one beside the other, take little new).
  const bool flatEnd = !(tool_.cornerRadius > 0);
  Spans outer, inner, lastInner;
  float lastTop = kNone;
  auto cut = [&](const Piece& pc) {
    const float top = float(pc.cutZ);
    const int i0 = std::max(0, int(std::floor((std::min(pc.a.x, pc.b.x) - g.x0) / g.cell)) - reach);
    const int i1 = std::min(g.nx - 1, int(std::floor((std::max(pc.a.x, pc.b.x) - g.x0) / g.cell)) + reach);
    const int j0 = std::max(0, int(std::floor((std::min(pc.a.y, pc.b.y) - g.y0) / g.cell)) - reach);
    const int j1 = std::min(g.ny - 1, int(std::floor((std::max(pc.a.y, pc.b.y) - g.y0) / g.cell)) + reach);
    const Spans* skip = flatEnd && lastTop != kNone && lastTop <= top ? &lastInner : nullptr;
    bool spanned = false;
    if (flatEnd) {
      spans(pc, j0, j1, &outer, &inner);
      spanned = true;
    }
    auto done = [&](bool removed) {
      if (flatEnd) {
        std::swap(inner, lastInner);
        lastTop = top;
      }
      return removed;
    };
    if (i0 > i1 || j0 > j1) return done(false);
    bool any = false;  // a block over the piece's height
    for (int bj = j0 / kBlock; bj <= j1 / kBlock && !any; ++bj)
      for (int bi = i0 / kBlock; bi <= i1 / kBlock && !any; ++bi) any = stockTops[size_t(bj) * bx + bi] > top;
    if (!any) return done(false);
    if (!spanned) spans(pc, j0, j1, &outer, nullptr);
    bool removed = false;
    auto run = [&](int j, int ia, int ib) {
      float* row = &stock[size_t(j) * g.nx];
      for (int i = ia; i <= ib; ++i) {
        if (!(row[i] > top)) continue;
        double t;
        const double d2 = SegmentDistance2({g.X(i), g.Y(j)}, pc.a, pc.b, &t);
        if (d2 > cutR2) continue;
        const float after = flatEnd ? top : std::min(row[i], float(pc.cutZ + tool_.Bottom(std::sqrt(d2))));
        if (!(after < row[i])) continue;
        removed = removed || row[i] > after + tol;
        row[i] = after;
        stale[size_t(j / kBlock) * bx + i / kBlock] = 1;
      }
    };
    for (int j = j0; j <= j1; ++j) {
      const int sa = std::max(i0, outer.lo[size_t(j - j0)]), sb = std::min(i1, outer.hi[size_t(j - j0)]);
      if (sa > sb) continue;
      int ea = sb + 1, eb = sb;  // the columns passed over
      if (skip && skip->Has(j)) {
        ea = std::max(sa, skip->lo[size_t(j - skip->j0)]);
        eb = std::min(sb, skip->hi[size_t(j - skip->j0)]);
        if (ea > eb) ea = sb + 1, eb = sb;
      }
      run(j, sa, ea - 1);
      run(j, std::max(sa, eb + 1), sb);
    }
    return done(removed);
  };

  for (size_t k = 0; k < moves.size(); ++k) {
    const Move& m = moves[k];
    Pieces(m, options_, pieces);
    double length = 0;
    for (const Piece& pc : pieces) length += std::hypot(pc.b.x - pc.a.x, pc.b.y - pc.a.y);
    length = std::max(length, std::fabs(m.to.z - m.from.z));
    (m.kind == MoveKind::Rapid ? report.rapidLength : report.feedLength) += length;

    double rapid = 0;
    Point rapidAt;
    if (m.kind == MoveKind::Rapid && g.hasStock)
      for (const Piece& pc : pieces) deepest(pc, &rapid, &rapidAt);
    // Gouges: the pieces and triangles that the tool shrunk by the tolerance
    // meets, then the depth by halving over them.
    hits.clear();
    for (size_t p = 0; p < pieces.size(); ++p) {
      const Piece& pc = pieces[p];
      mesh.Near(pc.a, pc.b, pc.z, tol, reachAll, near);
      for (int t : near) {
        mesh.Triangle(t, tri);
        if (ToolMeets(mesh.bodies, tol, pc.a, pc.b, pc.z, tri, sag)) hits.push_back({int(p), t});
      }
    }
    if (!hits.empty()) {
      double lo = tol, hi = reachAll;
      for (int iteration = 0; iteration < 14 && hi - lo > tol / 20; ++iteration) {
        const double mid = (lo + hi) / 2;
        deeper.clear();
        for (const auto& [p, t] : hits) {
          mesh.Triangle(t, tri);
          if (ToolMeets(mesh.bodies, mid, pieces[p].a, pieces[p].b, pieces[p].z, tri, sag)) deeper.push_back({p, t});
        }
        if (deeper.empty()) {
          hi = mid;
        } else {
          lo = mid;
          hits.swap(deeper);
        }
      }
      // The tip where the piece comes nearest the deepest triangle.
      const Piece& pc = pieces[hits.front().first];
      mesh.Triangle(hits.front().second, tri);
      double s = 0, best = std::numeric_limits<double>::infinity();
      const V3 pa{pc.a.x, pc.a.y, 0}, pb{pc.b.x, pc.b.y, 0};
      for (int e = 0; e < 3; ++e) {
        double se;
        const double d2 = SegmentSegment2(pa, pb, {tri[e].x, tri[e].y, 0}, {tri[(e + 1) % 3].x, tri[(e + 1) % 3].y, 0}, &se);
        if (d2 < best) best = d2, s = se;
      }
      const Point at{pc.a.x + (pc.b.x - pc.a.x) * s, pc.a.y + (pc.b.y - pc.a.y) * s, pc.z};
      report.gouges.push_back({int(k), m.line, m.kind, at, (lo + hi) / 2});
    }
    if (rapid > tol) report.rapidsThroughStock.push_back({int(k), m.line, m.kind, rapidAt, rapid});
    if (m.kind == MoveKind::Feed) {
      // A level is a height at which horizontal moves cut, one after another,
      // over Options::levelRun at least: one through air (a lead-in above the
      // level cut last) cuts no level, nor does a sloped move so short that
      // the NC text's decimals write it flat (a ramp along a loop with tiny
      // elements).
      // A move with no level piece cuts its pieces from the lowest up: the
      // stock it leaves is the same (each cell comes down to the lowest
      // piece over it), and a flat end passes over what the piece below
      // took.
      const bool sloped = std::none_of(pieces.begin(), pieces.end(), [](const Piece& pc) { return pc.level; });
      if (sloped) {
        order.resize(pieces.size());
        for (size_t p = 0; p < pieces.size(); ++p) order[p] = p;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return float(pieces[a].cutZ) < float(pieces[b].cutZ); });
        for (size_t p : order) cut(pieces[p]);
      }
      for (const Piece& pc : pieces) {
        const bool removed = sloped ? false : cut(pc);
        if (!pc.level) {
          runLength = -1;
          continue;
        }
        const double along = std::hypot(pc.b.x - pc.a.x, pc.b.y - pc.a.y);
        if (!(along > 0)) continue;
        const long long key = std::llround(pc.z * 1000);
        if (runLength < 0 || key != runKey) {
          runKey = key;
          runLength = 0;
          runCuts = false;
        }
        runLength += along;
        runCuts = runCuts || removed;
        if (runCuts && runLength >= options_.levelRun - 1e-9 && options_.coverage) levels.insert(key);
      }
    } else {
      runLength = -1;
    }
  }

  if (!options_.coverage || !g.hasStock) return report;
  // Coverage of each level, after the last move: the material at the level
  // (stock above it, part below it) that the tool could reach from a centre
  // within the stock's outline and clear of the part by its radius and the
  // allowance, against what of it the moves cut down to the level. The
  // levels are the heights of horizontal feed moves and of the part's flat
  // areas under the stock (its floors: reached or not). One cell of margin
  // each way keeps the grid's rim out.
  const size_t n = size_t(g.nx) * g.ny;
  // A floor cell lies on a face of the part that is level and is level with
  // its four neighbours: a row of cells along a sloped wall (a draft, a
  // fillet running into a floor) shares one height too, but it is a strip of
  // the slope, not a flat area; so is a level triangle of a curved face.
  const double contact = Contact(tol);
  auto flat = [&](size_t c) {
    if (!g.onLevelFace[c]) return false;
    const int i = int(c % g.nx), j = int(c / g.nx);
    const float h = g.part[c];
    for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int a = i + di, b = j + dj;
      if (a < 0 || b < 0 || a >= g.nx || b >= g.ny) continue;
      const float other = g.part[size_t(b) * g.nx + a];
      if (other == kNone || std::fabs(other - h) > contact) return false;
    }
    return true;
  };
  // A cell over a coverage face where that face is the part's top (within
  // the mesh).
  auto overFace = [&](size_t c) { return g.over[c] != kNone && g.over[c] >= g.part[c] - 0.05; };
  std::map<long long, long> floors;
  for (size_t i = 0; i < n; ++i)
    if (g.part[i] != kNone && g.stock[i] > g.part[i] + tol && flat(i)) ++floors[std::llround(g.part[i] * 1000.0)];
  const long floorCells = long(std::ceil(2.0 / (g.cell * g.cell)));
  for (const auto& [key, cells] : floors)
    if (cells >= floorCells) levels.insert(key);
  // The missed cells of a level in 8-connected patches; those of the area
  // asked for or more are reported.
  auto Patches = [&](const std::vector<char>& kept, const std::vector<float>& toKept, const std::vector<float>& cut,
                     double z, std::vector<Patch>& out) {
    std::vector<char> done(n, 0);
    std::vector<size_t> queue;
    std::vector<unsigned short> runX(n, 0), runY(n, 0);
    auto runs = [&](std::vector<unsigned short>& run, size_t lines, size_t length, size_t lineStep, size_t step) {
      for (size_t l = 0; l < lines; ++l)
        for (size_t a = 0; a < length;) {
          const size_t c = l * lineStep + a * step;
          if (kept[c]) {
            ++a;
            continue;
          }
          size_t b = a;
          while (b < length && !kept[l * lineStep + b * step]) ++b;
          for (size_t k = a; k < b; ++k) run[l * lineStep + k * step] = (unsigned short)std::min<size_t>(b - a, 65535);
          a = b;
        }
    };
    runs(runX, g.ny, g.nx, g.nx, 1);
    runs(runY, g.nx, g.ny, 1, g.nx);
    const long least = long(std::ceil(options_.patchArea / (g.cell * g.cell) - 1e-9));
    for (size_t c0 = 0; c0 < n; ++c0) {
      if (kept[c0] || done[c0]) continue;
      queue.assign(1, c0);
      done[c0] = 1;
      Patch patch;
      patch.z = z;
      size_t deepest = c0;
      int i0 = g.nx, i1 = -1, j0 = g.ny, j1 = -1;
      for (size_t q = 0; q < queue.size(); ++q) {
        const size_t c = queue[q];
        const int i = int(c % g.nx), j = int(c / g.nx);
        i0 = std::min(i0, i), i1 = std::max(i1, i), j0 = std::min(j0, j), j1 = std::max(j1, j);
        if (toKept[c] > toKept[deepest]) deepest = c;
        patch.height = std::max(patch.height, double(cut[c]) - z);
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            const int a = i + di, b = j + dj;
            if (a < 0 || b < 0 || a >= g.nx || b >= g.ny) continue;
            const size_t o = size_t(b) * g.nx + a;
            if (kept[o] || done[o]) continue;
            done[o] = 1;
            queue.push_back(o);
          }
      }
      if (long(queue.size()) < least) continue;
      // Its width: the most, over its cells, of the shorter of the runs of
      // missed cells through the cell along X and along Y.
      int widest = 0;
      for (size_t c : queue) widest = std::max(widest, int(std::min(runX[c], runY[c])));
      patch.width = widest * g.cell;
      if (patch.width < options_.patchWidth - 1e-9) continue;
      patch.area = queue.size() * g.cell * g.cell;
      patch.at = {g.X(int(deepest % g.nx)), g.Y(int(deepest / g.nx)), z};
      patch.xmin = g.x0 + i0 * g.cell;
      patch.xmax = g.x0 + (i1 + 1) * g.cell;
      patch.ymin = g.y0 + j0 * g.cell;
      patch.ymax = g.y0 + (j1 + 1) * g.cell;
      out.push_back(patch);
    }
  };
  // A rounded bottom cuts a level down to it only across its flat (a ball at
  // its tip alone): between passes it leaves cusps, as high as the scallop
  // allowed where the passes lie as far apart as they may; the level is
  // judged that high, on what the tool cuts there.
  const double left = tool_.cornerRadius > 0 ? std::max(0.0, options_.scallop) : 0.0;
  const double across = tool_.Across(left);
  if (across < 2 * g.cell) {
    report.notes.push_back("coverage not judged: the tool cuts no width on a level within the scallop allowed");
    return report;
  }
  for (long long key : levels) {
    const double z = key / 1000.0;
    if (z > options_.coverageBelow) continue;
    std::vector<char> blocked(n, 0);
    // The material a tool at the level reaches without touching the part:
    // the gouge tolerance lets a move come this near, it does not ask it to.
    for (size_t i = 0; i < n; ++i) blocked[i] = g.part[i] > z + contact;
    // With coverage faces, what the moves left standing at the level over a
    // face of the part that is none of them (or over no part) is a wall as
    // well: the faces do not ask for it, nor for a cut into it to reach what
    // lies beyond (the stock over a countersunk hole beside a floor, nearer
    // to a wall than the tool is wide, keeps the tool out of the gap between
    // them).
    if (!g.over.empty())
      for (size_t i = 0; i < n; ++i)
        if (!blocked[i] && !overFace(i) && stock[i] > z + tol) blocked[i] = 1;
    const std::vector<float> toPart = DistanceTransform(blocked, g.nx, g.ny);
    const double clear = (R + options_.allowance - tol) / g.cell;
    std::vector<char> centre(n, 0);
    for (size_t i = 0; i < n; ++i) centre[i] = toPart[i] >= clear * clear && g.stock[i] != kNone;
    const std::vector<float> toCentre = DistanceTransform(centre, g.nx, g.ny);
    // The grid knows the part's walls to within a cell, its centres may lie
    // up to a cell too near them (so they reach a cell less). Near a gap a
    // few hundredths narrower than the tool that is not enough: there the
    // centres that close to the clearance are judged on the triangles (the
    // whole tool, shank and holder too), and the material asked for is also
    // within the tool's radius of a centre so judged. (With an allowance the
    // grid alone judges.) Material narrower than a cell that no cell's centre
    // meets (a knife edge, a thin wall) is not in the grid at all: the centres
    // near cells over such material, apart from the walls the grid sees, are
    // judged on the triangles as well. They are judged with the tool's own
    // shape, its tip at the level (part within `contact` of it is at it):
    // the gouge tolerance lets a move into the part by that much, it is no
    // reach (the tool shrunk by it and lifted by it, where a floor's fillet
    // rises slowly, fits a few hundredths nearer the walls and islands).
    const double within = (across - g.cell) / g.cell;
    std::vector<float> toExact;
    if (options_.allowance <= tol) {
      const double exact = clear + kExactCells;
      std::vector<char> unseen(n, 0);
      bool anyUnseen = false;
      for (size_t i = 0; i < n; ++i) {
        if (blocked[i] || !(g.partHighest[i] > z + contact)) continue;
        const int ci = int(i % g.nx), cj = int(i / g.nx);
        bool besideSeen = false;
        for (int dj = -1; dj <= 1 && !besideSeen; ++dj)
          for (int di = -1; di <= 1 && !besideSeen; ++di) {
            const int a = ci + di, b = cj + dj;
            besideSeen = a >= 0 && b >= 0 && a < g.nx && b < g.ny && blocked[size_t(b) * g.nx + a];
          }
        unseen[i] = !besideSeen;
        anyUnseen = anyUnseen || unseen[i];
      }
      const std::vector<float> toUnseen = anyUnseen ? DistanceTransform(unseen, g.nx, g.ny) : std::vector<float>();
      for (size_t i = 0; i < n; ++i) {
        if (!centre[i] || (toPart[i] >= exact * exact && (toUnseen.empty() || toUnseen[i] >= exact * exact))) continue;
        const P2 p{g.X(int(i % g.nx)), g.Y(int(i / g.nx))};
        mesh.Near(p, p, z, contact, reachAll, near);
        for (int t : near) {
          mesh.Triangle(t, tri);
          if (ToolMeets(mesh.bodies, 0, p, p, z + contact, tri, sag)) {
            centre[i] = 0;
            break;
          }
        }
      }
      toExact = DistanceTransform(centre, g.nx, g.ny);
    }
    const double withinExact = across / g.cell * (1 + 1e-6);
    std::vector<char> kept(n, 1);  // every cell but the missed ones
    long target = 0, hit = 0;
    for (size_t c = 0; c < n; ++c) {
      if (!(g.stock[c] > z + tol) || blocked[c] || toCentre[c] > within * within) continue;
      if (!toExact.empty() && toExact[c] > withinExact * withinExact) continue;
      // over a coverage face where it is the part's top (within the mesh)
      if (!g.over.empty() && !overFace(c)) continue;
      ++target;
      if (stock[c] <= z + left + tol)
        ++hit;
      else
        kept[c] = 0;
    }
    if (target == 0) continue;
    LevelCoverage level;
    level.z = z;
    level.reachableArea = target * g.cell * g.cell;
    level.sweptArea = hit * g.cell * g.cell;
    level.fraction = double(hit) / target;
    if (hit < target) {  // the missed point deepest inside what was missed
      const std::vector<float> toKept = DistanceTransform(kept, g.nx, g.ny);
      size_t worst = 0;
      for (size_t c = 0; c < n; ++c)
        if (toKept[c] > toKept[worst]) worst = c;
      level.missed = {g.X(int(worst % g.nx)), g.Y(int(worst / g.nx)), z};
      if (options_.patchArea > 0) Patches(kept, toKept, stock, z, report.patches);
    }
    report.levels.push_back(level);
  }
  std::sort(report.levels.begin(), report.levels.end(),
            [](const LevelCoverage& a, const LevelCoverage& b) { return a.z > b.z; });
  std::stable_sort(report.patches.begin(), report.patches.end(), [](const Patch& a, const Patch& b) { return a.z > b.z; });
  return report;
}

double Report::MaxGouge() const {
  double worst = 0;
  for (const Violation& v : gouges) worst = std::max(worst, v.depth);
  return worst;
}

double Report::MinCoverage() const {
  double worst = 1;
  for (const LevelCoverage& l : levels) worst = std::min(worst, l.fraction);
  return worst;
}

std::string Report::Print(int limit) const {
  std::ostringstream out;
  out << "moves " << moves << " (feed " << Fixed(feedLength, 1) << " mm, rapid " << Fixed(rapidLength, 1) << " mm)\n";
  auto list = [&](const char* title, const std::vector<Violation>& v) {
    double worst = 0;
    for (const Violation& x : v) worst = std::max(worst, x.depth);
    out << title << ": " << v.size();
    if (!v.empty()) out << " (deepest " << Fixed(worst) << " mm)";
    out << "\n";
    std::vector<Violation> sorted = v;
    std::sort(sorted.begin(), sorted.end(), [](const Violation& a, const Violation& b) { return a.depth > b.depth; });
    for (int i = 0; i < int(sorted.size()) && i < limit; ++i) {
      const Violation& x = sorted[i];
      out << "  move " << x.move;
      if (x.line) out << " (line " << x.line << ")";
      out << (x.kind == MoveKind::Rapid ? " rapid" : " feed") << " at X" << Fixed(x.at.x) << " Y" << Fixed(x.at.y)
          << " Z" << Fixed(x.at.z) << ": " << Fixed(x.depth) << " mm\n";
    }
  };
  list("gouges", gouges);
  list("rapids through stock", rapidsThroughStock);
  out << "levels: " << levels.size() << ", least coverage " << Fixed(100 * MinCoverage(), 2) << "%\n";
  for (const LevelCoverage& l : levels) {
    out << "  Z" << Fixed(l.z) << ": " << Fixed(100 * l.fraction, 2) << "% of " << Fixed(l.reachableArea, 1) << " mm2";
    if (l.fraction < 1) out << ", missed near X" << Fixed(l.missed.x, 2) << " Y" << Fixed(l.missed.y, 2);
    out << "\n";
  }
  out << "patches left standing: " << patches.size() << "\n";
  for (int i = 0; i < int(patches.size()) && i < limit; ++i) {
    const Patch& p = patches[i];
    out << "  Z" << Fixed(p.z) << ": " << Fixed(p.area, 1) << " mm2, " << Fixed(p.width, 2) << " mm wide, "
        << Fixed(p.height, 1) << " mm tall, at X"
        << Fixed(p.at.x, 2) << " Y" << Fixed(p.at.y, 2) << " (X" << Fixed(p.xmin, 1) << ".." << Fixed(p.xmax, 1)
        << " Y" << Fixed(p.ymin, 1) << ".." << Fixed(p.ymax, 1) << ")\n";
  }
  for (const std::string& note : notes) out << "note: " << note << "\n";
  return out.str();
}

TopoDS_Shape UpFacingPlanes(const TopoDS_Shape& shape) {
  BRep_Builder builder;
  TopoDS_Compound faces;
  builder.MakeCompound(faces);
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    BRepAdaptor_Surface s(TopoDS::Face(e.Current()));
    if (s.GetType() != GeomAbs_Plane) continue;
    gp_Dir n = s.Plane().Axis().Direction();
    if (e.Current().Orientation() == TopAbs_REVERSED) n.Reverse();
    if (n.Z() > 1 - 1e-6) builder.Add(faces, e.Current());
  }
  return faces;
}

}  // namespace pathcheck
