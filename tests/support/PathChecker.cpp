#include "tests/support/PathChecker.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace pathcheck {

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
constexpr int kBlock = 8;
constexpr double kPi = 3.14159265358979323846;

struct P2 {
  double x, y;
};

// Squared distance from p to the segment ab and the parameter of the nearest point.
double SegmentDistance2(P2 p, P2 a, P2 b, double* t) {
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

double Tool::Bottom(double d) const {
  const double rc = std::clamp(cornerRadius, 0.0, radius);
  const double flat = radius - rc;
  if (d <= flat || rc <= 0) return 0;
  const double u = std::min(d - flat, rc);
  return rc - std::sqrt(std::max(0.0, rc * rc - u * u));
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

bool TopEnvelope(const TopoDS_Shape& shape, double x0, double y0, double cell, int nx, int ny, double deflection,
                 std::vector<float>& z) {
  z.assign(size_t(nx) * ny, kNone);
  try {
    BRepBuilderAPI_Copy copier(shape, true, false);
    TopoDS_Shape mesh = copier.Shape();
    BRepMesh_IncrementalMesh mesher(mesh, deflection, false, 0.1, false);
    if (!mesher.IsDone()) return false;
    for (TopExp_Explorer e(mesh, TopAbs_FACE); e.More(); e.Next()) {
      TopLoc_Location loc;
      const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(TopoDS::Face(e.Current()), loc);
      if (tri.IsNull()) return false;
      const gp_Trsf trsf = loc.Transformation();
      std::vector<gp_Pnt> nodes(tri->NbNodes() + 1);
      for (int i = 1; i <= tri->NbNodes(); ++i) nodes[i] = tri->Node(i).Transformed(trsf);
      for (int t = 1; t <= tri->NbTriangles(); ++t) {
        int n1, n2, n3;
        tri->Triangle(t).Get(n1, n2, n3);
        const gp_Pnt &a = nodes[n1], &b = nodes[n2], &c = nodes[n3];
        const double area = (b.X() - a.X()) * (c.Y() - a.Y()) - (c.X() - a.X()) * (b.Y() - a.Y());
        if (std::fabs(area) < 1e-12) continue;  // seen edge-on from above
        const double eps = 1e-9 * std::fabs(area) + 1e-12;
        const double minx = std::min({a.X(), b.X(), c.X()}), maxx = std::max({a.X(), b.X(), c.X()});
        const double miny = std::min({a.Y(), b.Y(), c.Y()}), maxy = std::max({a.Y(), b.Y(), c.Y()});
        const int i0 = std::max(0, int(std::ceil((minx - x0) / cell - 0.5 - 1e-9)));
        const int i1 = std::min(nx - 1, int(std::floor((maxx - x0) / cell - 0.5 + 1e-9)));
        const int j0 = std::max(0, int(std::ceil((miny - y0) / cell - 0.5 - 1e-9)));
        const int j1 = std::min(ny - 1, int(std::floor((maxy - y0) / cell - 0.5 + 1e-9)));
        for (int j = j0; j <= j1; ++j) {
          const double py = y0 + (j + 0.5) * cell;
          for (int i = i0; i <= i1; ++i) {
            const double px = x0 + (i + 0.5) * cell;
            double w0 = (b.X() - px) * (c.Y() - py) - (c.X() - px) * (b.Y() - py);
            double w1 = (c.X() - px) * (a.Y() - py) - (a.X() - px) * (c.Y() - py);
            double w2 = (a.X() - px) * (b.Y() - py) - (b.X() - px) * (a.Y() - py);
            if (area < 0) {
              w0 = -w0;
              w1 = -w1;
              w2 = -w2;
            }
            if (w0 < -eps || w1 < -eps || w2 < -eps) continue;
            const double s = std::fabs(area);
            const double h = (w0 * a.Z() + w1 * b.Z() + w2 * c.Z()) / s;
            float& cellZ = z[size_t(j) * nx + i];
            if (h > cellZ) cellZ = float(h);
          }
        }
      }
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  return true;
}

struct PathChecker::Grid {
  double x0 = 0, y0 = 0, cell = 0.1;
  int nx = 0, ny = 0;
  std::vector<float> part, stock;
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
  const double margin = tool_.radius + options_.allowance + 3 * g.cell;
  g.x0 = xmin - margin;
  g.y0 = ymin - margin;
  g.nx = int(std::ceil((xmax - xmin + 2 * margin) / g.cell));
  g.ny = int(std::ceil((ymax - ymin + 2 * margin) / g.cell));
  if (double(g.nx) * g.ny > 6e7) {
    error_ = "grid too large: use a larger cell";
    return;
  }
  const double deflection = options_.tolerance / 4;
  if (!TopEnvelope(part, g.x0, g.y0, g.cell, g.nx, g.ny, deflection, g.part)) {
    error_ = "the part cannot be meshed";
    return;
  }
  g.hasStock = !stock.IsNull();
  if (g.hasStock && !TopEnvelope(stock, g.x0, g.y0, g.cell, g.nx, g.ny, deflection, g.stock)) {
    error_ = "the stock cannot be meshed";
    return;
  }
  if (!g.hasStock) g.stock = g.part;
}

PathChecker::~PathChecker() { delete grid_; }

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
  // Heights of horizontal feed pieces that cut stock (1/1000 mm), for coverage.
  std::set<long long> levels;

  // The deepest point of material `map` inside the tool along a piece.
  // The highest material of each block of kBlock x kBlock cells: blocks
  // under a piece's height are passed over whole. The stock's stay exact
  // as it is cut.
  const int bx = (g.nx + kBlock - 1) / kBlock, by = (g.ny + kBlock - 1) / kBlock;
  auto blockTops = [&](const std::vector<float>& map) {
    std::vector<float> tops(size_t(bx) * by, kNone);
    for (int j = 0; j < g.ny; ++j)
      for (int i = 0; i < g.nx; ++i) {
        float& t = tops[size_t(j / kBlock) * bx + i / kBlock];
        t = std::max(t, map[size_t(j) * g.nx + i]);
      }
    return tops;
  };
  const std::vector<float> partTops = blockTops(g.part);
  std::vector<float> stockTops = blockTops(stock);
  // Visits the cells within the tool's reach of a piece in the blocks whose
  // top passes `above`; f(i, j, cellIndex) returns whether it changed the cell.
  auto visit = [&](const Piece& pc, const std::vector<float>& tops, float above, auto&& f) {
    const int i0 = std::max(0, int(std::floor((std::min(pc.a.x, pc.b.x) - g.x0) / g.cell)) - reach);
    const int i1 = std::min(g.nx - 1, int(std::floor((std::max(pc.a.x, pc.b.x) - g.x0) / g.cell)) + reach);
    const int j0 = std::max(0, int(std::floor((std::min(pc.a.y, pc.b.y) - g.y0) / g.cell)) - reach);
    const int j1 = std::min(g.ny - 1, int(std::floor((std::max(pc.a.y, pc.b.y) - g.y0) / g.cell)) + reach);
    for (int bj = j0 / kBlock; bj <= j1 / kBlock; ++bj)
      for (int bi = i0 / kBlock; bi <= i1 / kBlock; ++bi) {
        if (!(tops[size_t(bj) * bx + bi] > above)) continue;
        const int ja = std::max(j0, bj * kBlock), jb = std::min(j1, bj * kBlock + kBlock - 1);
        const int ia = std::max(i0, bi * kBlock), ib = std::min(i1, bi * kBlock + kBlock - 1);
        bool changed = false;
        for (int j = ja; j <= jb; ++j)
          for (int i = ia; i <= ib; ++i) changed = f(i, j, size_t(j) * g.nx + i) || changed;
        if (changed) {  // the block's top anew
          float t = kNone;
          for (int j = bj * kBlock; j < std::min(g.ny, bj * kBlock + kBlock); ++j)
            for (int i = bi * kBlock; i < std::min(g.nx, bi * kBlock + kBlock); ++i) t = std::max(t, stock[size_t(j) * g.nx + i]);
          stockTops[size_t(bj) * bx + bi] = t;
        }
      }
  };
  // The deepest point of material inside the tool along a piece.
  auto deepest = [&](const std::vector<float>& map, const std::vector<float>& tops, const Piece& pc, double* depth,
                     Point* at) {
    const float floor = float(pc.z + tol);
    visit(pc, tops, floor, [&](int i, int j, size_t c) {
      if (!(map[c] > floor)) return false;
      double t;
      const double d2 = SegmentDistance2({g.X(i), g.Y(j)}, pc.a, pc.b, &t);
      if (d2 >= R * R) return false;
      const double p = Penetration(tool_, std::sqrt(d2), map[c] - pc.z);
      if (p > *depth) {
        *depth = p;
        *at = {pc.a.x + (pc.b.x - pc.a.x) * t, pc.a.y + (pc.b.y - pc.a.y) * t, pc.z};
      }
      return false;
    });
  };
  // Cuts the stock along a piece; whether it took material off (more than
  // the tolerance).
  auto cut = [&](const Piece& pc) {
    const float top = float(pc.cutZ);
    bool removed = false;
    visit(pc, stockTops, top, [&](int i, int j, size_t c) {
      if (!(stock[c] > top)) return false;
      double t;
      const double d2 = SegmentDistance2({g.X(i), g.Y(j)}, pc.a, pc.b, &t);
      if (d2 > R * R) return false;
      const float after = std::min(stock[c], float(pc.cutZ + tool_.Bottom(std::sqrt(d2))));
      removed = removed || stock[c] > after + tol;
      stock[c] = after;
      return true;
    });
    return removed;
  };

  for (size_t k = 0; k < moves.size(); ++k) {
    const Move& m = moves[k];
    Pieces(m, options_, pieces);
    double length = 0;
    for (const Piece& pc : pieces) length += std::hypot(pc.b.x - pc.a.x, pc.b.y - pc.a.y);
    length = std::max(length, std::fabs(m.to.z - m.from.z));
    (m.kind == MoveKind::Rapid ? report.rapidLength : report.feedLength) += length;

    double gouge = 0, rapid = 0;
    Point gougeAt, rapidAt;
    for (const Piece& pc : pieces) {
      deepest(g.part, partTops, pc, &gouge, &gougeAt);
      if (m.kind == MoveKind::Rapid && g.hasStock) deepest(stock, stockTops, pc, &rapid, &rapidAt);
    }
    if (gouge > tol) report.gouges.push_back({int(k), m.line, m.kind, gougeAt, gouge});
    if (rapid > tol) report.rapidsThroughStock.push_back({int(k), m.line, m.kind, rapidAt, rapid});
    if (m.kind == MoveKind::Feed) {
      // A level is a height the tool cuts at: a horizontal move through
      // air (a lead-in at the approach height) makes none.
      for (const Piece& pc : pieces)
        if (cut(pc) && pc.level && options_.coverage && (pc.a.x != pc.b.x || pc.a.y != pc.b.y))
          levels.insert(std::llround(pc.z * 1000));
    }
  }

  if (!options_.coverage || !g.hasStock) return report;
  // Coverage of each level, after the last move: the material at the level
  // (stock above it, part below it) that the tool could reach from a centre
  // within the stock's outline and clear of the part by its radius and the
  // allowance, against what of it the moves cut down to the level. The
  // levels are the heights of horizontal feed moves that cut and of the part's flat
  // areas under the stock (its floors: reached or not). One cell of margin
  // each way keeps the grid's rim out.
  const size_t n = size_t(g.nx) * g.ny;
  // A flat area is one of cells at one height with their four neighbours at
  // the same height: a row of cells along a fillet or a slope that runs with
  // the grid has one height too, but no floor.
  std::map<long long, long> floors;
  auto key = [&](size_t i) { return std::llround(g.part[i] * 1000.0); };
  for (int j = 1; j + 1 < g.ny; ++j)
    for (int i = 1; i + 1 < g.nx; ++i) {
      const size_t c = size_t(j) * g.nx + i;
      if (g.part[c] == kNone || !(g.stock[c] > g.part[c] + tol)) continue;
      const long long k = key(c);
      bool flat = true;
      for (size_t m : {c - 1, c + 1, c - size_t(g.nx), c + size_t(g.nx)}) flat = flat && g.part[m] != kNone && key(m) == k;
      if (flat) ++floors[k];
    }
  const long floorCells = long(std::ceil(2.0 / (g.cell * g.cell)));
  for (const auto& [key, cells] : floors)
    if (cells >= floorCells) levels.insert(key);
  for (long long key : levels) {
    const double z = key / 1000.0;
    if (z > options_.coverageBelow) continue;
    std::vector<char> blocked(n, 0);
    for (size_t i = 0; i < n; ++i) blocked[i] = g.part[i] > z + tol;
    const std::vector<float> toPart = DistanceTransform(blocked, g.nx, g.ny);
    const double clear = (R + options_.allowance - tol) / g.cell;
    std::vector<char> centre(n, 0);
    for (size_t i = 0; i < n; ++i) centre[i] = toPart[i] >= clear * clear && g.stock[i] != kNone;
    const std::vector<float> toCentre = DistanceTransform(centre, g.nx, g.ny);
    const double within = (R - g.cell) / g.cell;
    std::vector<char> kept(n, 1);  // every cell but the missed ones
    long target = 0, hit = 0;
    for (size_t c = 0; c < n; ++c) {
      if (!(g.stock[c] > z + tol) || blocked[c] || toCentre[c] > within * within) continue;
      ++target;
      if (stock[c] <= z + tol)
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
    }
    report.levels.push_back(level);
  }
  std::sort(report.levels.begin(), report.levels.end(),
            [](const LevelCoverage& a, const LevelCoverage& b) { return a.z > b.z; });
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
  for (const std::string& note : notes) out << "note: " << note << "\n";
  return out.str();
}

}  // namespace pathcheck
