#include "strategy/IsoParamPasses.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"

namespace {

using P3 = std::array<double, 3>;

// The output resolution: the NC text writes coordinates to three decimals.
constexpr double kMergeDeviation = 0.001;

P3 ToNC(const double w[3]) {
  P3 p{w[0], w[1], w[2]};
  g_LSC.WorldToLSC(p[0], p[1], p[2]);
  return p;
}

P3 DirectionToNC(const double d[3]) {
  double o[3] = {0, 0, 0};
  double e[3] = {d[0], d[1], d[2]};
  g_LSC.LSCToWorld(o[0], o[1], o[2]);  // the NC origin in the world
  e[0] += o[0], e[1] += o[1], e[2] += o[2];
  P3 a = ToNC(o), b = ToNC(e);
  return {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
}

double Distance(const P3& a, const P3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Closest point of the triangle to p.
P3 ClosestOnTriangle(const P3& p, const P3& a, const P3& b, const P3& c) {
  auto sub = [](const P3& x, const P3& y) { return P3{x[0] - y[0], x[1] - y[1], x[2] - y[2]}; };
  auto dot = [](const P3& x, const P3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  auto at = [&](double s, double t) {
    return P3{a[0] + s * (b[0] - a[0]) + t * (c[0] - a[0]), a[1] + s * (b[1] - a[1]) + t * (c[1] - a[1]),
              a[2] + s * (b[2] - a[2]) + t * (c[2] - a[2])};
  };
  const P3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const P3 bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  const P3 cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return P3{b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])};
  }
  const double denom = 1 / (va + vb + vc);
  return at(vb * denom, vc * denom);
}

struct Obstacle {
  P3 a, b, c;
  double minZ, maxZ, minX, maxX, minY, maxY;
};

std::vector<Obstacle> ToNC(const std::vector<IsoTriangle>& triangles) {
  std::vector<Obstacle> out;
  out.reserve(triangles.size());
  for (const IsoTriangle& t : triangles) {
    Obstacle o{ToNC(t.a), ToNC(t.b), ToNC(t.c), 0, 0, 0, 0, 0, 0};
    o.minX = std::min({o.a[0], o.b[0], o.c[0]}), o.maxX = std::max({o.a[0], o.b[0], o.c[0]});
    o.minY = std::min({o.a[1], o.b[1], o.c[1]}), o.maxY = std::max({o.a[1], o.b[1], o.c[1]});
    o.minZ = std::min({o.a[2], o.b[2], o.c[2]}), o.maxZ = std::max({o.a[2], o.b[2], o.c[2]});
    out.push_back(o);
  }
  return out;
}

double SegmentDistance2D(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The distance in XY from (x, y) to the part of the triangle above the height.
double XYDistanceAbove(const Obstacle& o, double height, double x, double y) {
  // The triangle clipped to z >= height.
  std::vector<P3> poly;
  const P3 v[3] = {o.a, o.b, o.c};
  for (int i = 0; i < 3; ++i) {
    const P3& a = v[i];
    const P3& b = v[(i + 1) % 3];
    const bool ain = a[2] >= height, bin = b[2] >= height;
    if (ain) poly.push_back(a);
    if (ain != bin) {
      const double t = (height - a[2]) / (b[2] - a[2]);
      poly.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), height});
    }
  }
  if (poly.empty()) return 1e300;
  double best = 1e300;
  bool inside = poly.size() >= 3;
  double sign = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const P3& a = poly[i];
    const P3& b = poly[(i + 1) % poly.size()];
    best = std::min(best, SegmentDistance2D(x, y, a[0], a[1], b[0], b[1]));
    const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    if (std::fabs(cross) < 1e-12) continue;
    if (sign == 0) sign = cross;
    if (cross * sign < 0) inside = false;
  }
  return inside && sign != 0 ? 0 : best;
}

// The tool at the tip: a ball of the radius centred the radius above it, or a
// flat-bottomed cylinder; both with the shank going up. `slack` allows for
// the facets of the obstacles' meshes.
bool ClearOf(const IsoParams& p, const P3& tip, const std::vector<Obstacle>& obstacles, double slack) {
  const double r = p.toolRadius;
  const double need = r + p.allowance - slack;
  const P3 centre{tip[0], tip[1], tip[2] + (p.flatEnd ? 0 : r)};
  for (const Obstacle& o : obstacles) {
    if (o.maxX < tip[0] - r - p.allowance || o.minX > tip[0] + r + p.allowance || o.maxY < tip[1] - r - p.allowance ||
        o.minY > tip[1] + r + p.allowance || o.maxZ < tip[2] - p.allowance)
      continue;
    if (!p.flatEnd) {
      // The ball, then the shank above its equator.
      if (Distance(ClosestOnTriangle(centre, o.a, o.b, o.c), centre) < need) return false;
    }
    // Cylinder part (the whole flat tool, the ball's shank): the piece of
    // the triangle above the bottom of that part must stay the radius away
    // from the axis.
    const double bottom = (p.flatEnd ? tip[2] : centre[2]) - p.allowance + slack;
    if (o.maxZ <= bottom) continue;
    if (XYDistanceAbove(o, bottom, tip[0], tip[1]) < need) return false;
  }
  return true;
}

double SegmentDistance(const P3& p, const P3& a, const P3& b) {
  const P3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = len2 > 0 ? ((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2]) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Distance(p, P3{a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]});
}

// Which points of a run of tool positions the moves go through: the ends,
// and of the points between only those that a straight move from the last
// kept point past them would leave by more than `deviation`. The passes'
// own points lie a chord error apart on a surface's curve, but near the
// face's boundary and where the tool's place jumps they crowd together, and
// a way along a straight edge is one move, not many short ones.
std::vector<bool> KeptPoints(const std::vector<P3>& points, double deviation) {
  std::vector<bool> keep(points.size(), false);
  if (points.empty()) return keep;
  keep.front() = keep.back() = true;
  size_t anchor = 0;
  while (anchor + 1 < points.size()) {
    size_t reach = anchor + 1;
    for (size_t j = anchor + 2; j < points.size(); ++j) {
      bool within = true;
      for (size_t k = anchor + 1; k < j && within; ++k)
        within = SegmentDistance(points[k], points[anchor], points[j]) <= deviation;
      if (!within) break;
      reach = j;
    }
    keep[reach] = true;
    anchor = reach;
  }
  return keep;
}

CElement* Line(CContour* c, const P3& a, const P3& b, bool rapid) {
  CElement* e = (new CElement)->Init(a[0], a[1], a[2], b[0], b[1], b[2], 'L', rapid ? 1 : 0);
  c->elements.Append(e);
  return e;
}

}  // namespace

void IsoToolTip(const IsoParams& p, const double point[3], const double normal[3], double tip[3]) {
  const P3 q = ToNC(point);
  P3 n = DirectionToNC(normal);
  const double len = std::hypot(n[0], n[1], n[2]);
  if (len > 1e-12) n = {n[0] / len, n[1] / len, n[2] / len};
  for (int i = 0; i < 3; ++i) tip[i] = q[i] + p.allowance * n[i];
  if (p.flatEnd) {
    // The rim of the flat bottom touches the surface.
    const double h = std::hypot(n[0], n[1]);
    if (h > 1e-9) tip[0] += p.toolRadius * n[0] / h, tip[1] += p.toolRadius * n[1] / h;
  } else {
    // The ball touches the surface; the tip lies the radius below its centre.
    for (int i = 0; i < 3; ++i) tip[i] += p.toolRadius * n[i];
    tip[2] -= p.toolRadius;
  }
}

bool IsoToolClear(const IsoParams& p, const double tip[3], const std::vector<IsoTriangle>& obstacles) {
  return ClearOf(p, P3{tip[0], tip[1], tip[2]}, ToNC(obstacles), p.accuracy);
}

CContour* IsoParamPasses(const IsoFace& face, const IsoParams& params, const std::vector<IsoTriangle>& triangles) {
  if (!face.point || !face.normal || params.step <= 0) return nullptr;
  const std::vector<Obstacle> obstacles = ToNC(triangles);
  const double slack = params.accuracy;
  // The tool tip at a parameter point; false where the face has no point,
  // the normal points down or the tool would cut into the obstacles.
  auto tipAt = [&](double u, double v, P3& tip, P3* contact = nullptr) {
    if (face.onFace && !face.onFace(u, v)) return false;
    double pt[3], n[3];
    if (!face.point(u, v, pt) || !face.normal(u, v, n)) return false;
    if (DirectionToNC(n)[2] < -1e-9) return false;
    IsoToolTip(params, pt, n, tip.data());
    if (contact) *contact = P3{pt[0], pt[1], pt[2]};
    return ClearOf(params, tip, obstacles, slack);
  };
  // The point whose spacing the step limits: the ball's centre (its passes
  // lie on the offset surface) or, for the flat end, the point of contact
  // (the flat tool's centre jumps across a ridge).
  auto rawTip = [&](double u, double v, P3& tip) {
    double pt[3], n[3];
    if (!face.point(u, v, pt) || !face.normal(u, v, n)) return false;
    if (params.flatEnd) {
      tip = ToNC(pt);
      return true;
    }
    IsoToolTip(params, pt, n, tip.data());
    return true;
  };
  const bool alongU = params.mainIsU;
  const double h = alongU ? face.u0 : face.v0, l = alongU ? face.u1 : face.v1;
  const double oh = alongU ? face.v0 : face.u0, ol = alongU ? face.v1 : face.u1;
  auto uv = [alongU](double main, double other, double& u, double& v) {
    u = alongU ? main : other;
    v = alongU ? other : main;
  };
  // The longest run of the tool along the main parameter, over several
  // values of the other one: no two neighbouring passes lie farther apart.
  double longest = 0;
  for (int k = 0; k <= 8; ++k) {
    const double other = oh + (ol - oh) * k / 8;
    double length = 0;
    P3 prev{};
    bool have = false;
    for (int i = 0; i <= 512; ++i) {
      double u, v;
      uv(h + (l - h) * i / 512, other, u, v);
      P3 t;
      if (!rawTip(u, v, t)) continue;
      if (have) length += Distance(prev, t);
      prev = t;
      have = true;
    }
    longest = std::max(longest, length);
  }
  const int count = std::max(1, static_cast<int>(std::ceil(longest * (1 + 1e-3) / params.step - 1e-9)) + 1);
  const double delta = count > 1 ? (l - h) / (count - 1) : 0;

  CContour* path = (new CContour)->Init();
  const double diameter = 2 * params.toolRadius;
  bool haveEnd = false;
  P3 end{};
  // A straight move between two tool tips: short, clear of the part by the
  // caller's test, and the tool's shape clear of the face and the faces
  // around at every sample along it.
  const std::vector<Obstacle> ownFace = ToNC(face.mesh);
  auto straight = [&](const P3& a, const P3& b) {
    const double length = Distance(a, b);
    if (!params.straightClear || length >= 2 * diameter) return false;
    const int n = std::max(1, static_cast<int>(std::ceil(length / std::max(params.accuracy, 0.05 * params.toolRadius))));
    for (int k = 1; k < n; ++k) {
      const double t = static_cast<double>(k) / n;
      const P3 q{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
      if (!ClearOf(params, q, obstacles, slack) || !ClearOf(params, q, ownFace, slack)) return false;
      if (!params.flatEnd && face.nearSurface) {
        // The ball's centre, the radius and the allowance off the surface
        // (less the chord error the passes keep).
        double centre[3] = {q[0], q[1], q[2] + params.toolRadius};
        g_LSC.LSCToWorld(centre[0], centre[1], centre[2]);
        if (face.nearSurface(centre, params.toolRadius + params.allowance - 0.5 * params.accuracy)) return false;
      }
    }
    return params.straightClear(a.data(), b.data());
  };
  // Joins the path's end to the next start: straight when that is clear,
  // else along the surface when the caller found such a way (the face's
  // edge between two passes), else by a retract through the safety height.
  // How far a move may leave the points it was made from when runs of them
  // are joined into one move: the output resolution (a tenth of the chord
  // error when that is finer), so that the surface left changes by no more
  // than the program can tell.
  const double merge = std::min(kMergeDeviation, 0.1 * params.accuracy);
  auto link = [&](const P3& start, const std::vector<P3>& along) {
    if (!haveEnd) return;
    if (Distance(end, start) < 1e-3) return;
    if (straight(end, start)) {
      Line(path, end, start, false)->markLink = 1;
      return;
    }
    if (!along.empty()) {
      std::vector<P3> way{end};
      way.insert(way.end(), along.begin(), along.end());
      way.push_back(start);
      const std::vector<bool> keep = KeptPoints(way, merge);
      P3 from = end;
      for (size_t k = 1; k < way.size(); ++k) {
        if (!keep[k]) continue;
        Line(path, from, way[k], false)->markLink = 1;
        from = way[k];
      }
      return;
    }
    const double safe = std::max(params.safeZ, std::max(end[2], start[2]));
    const P3 up{end[0], end[1], safe}, over{start[0], start[1], safe},
        above{start[0], start[1], start[2] + params.approach};
    Line(path, end, up, true)->markLink = 1;
    Line(path, up, over, true)->markLink = 1;
    Line(path, over, above, true)->markLink = 1;
    Line(path, above, start, false)->markLink = 1;
  };
  double previousMain = 0, previousEndT = 0;
  bool previousEndsOk = false;

  for (int i = 0; i < count; ++i) {
    const double main = params.reverse ? l - i * delta : h + i * delta;
    // The pass's points: refined until every chord keeps the accuracy.
    struct Sample {
      double t;
      bool ok;
      P3 tip;
      P3 contact;
    };
    std::vector<Sample> samples;
    auto sample = [&](double t) {
      double u, v;
      uv(main, t, u, v);
      Sample s{t, false, {}, {}};
      s.ok = tipAt(u, v, s.tip, &s.contact);
      return s;
    };
    const int coarse = 16;
    for (int k = 0; k <= coarse; ++k) samples.push_back(sample(oh + (ol - oh) * k / coarse));
    for (int round = 0; round < 12; ++round) {
      std::vector<Sample> refined{samples.front()};
      bool split = false;
      for (size_t k = 1; k < samples.size(); ++k) {
        const Sample& a = samples[k - 1];
        const Sample& b = samples[k];
        const Sample m = sample(0.5 * (a.t + b.t));
        bool need = a.ok != b.ok || m.ok != a.ok;
        if (!need && a.ok) {
          const P3 mid{(a.tip[0] + b.tip[0]) / 2, (a.tip[1] + b.tip[1]) / 2, (a.tip[2] + b.tip[2]) / 2};
          need = Distance(mid, m.tip) > 0.5 * params.accuracy;
        }
        if (need && std::fabs(b.t - a.t) > 1e-9 * std::max(1.0, std::fabs(ol - oh))) {
          refined.push_back(m);
          split = true;
        }
        refined.push_back(b);
      }
      samples.swap(refined);
      if (!split) break;
    }
    // Back and forth.
    if (i % 2 == 1) std::reverse(samples.begin(), samples.end());
    // Within each run of placed positions, only the points the moves need.
    std::vector<bool> skip(samples.size(), false);
    for (size_t a = 0; a < samples.size();) {
      if (!samples[a].ok) {
        ++a;
        continue;
      }
      size_t b = a;
      while (b < samples.size() && samples[b].ok) ++b;
      std::vector<P3> run;
      for (size_t k = a; k < b; ++k) run.push_back(samples[k].tip);
      const std::vector<bool> keep = KeptPoints(run, merge);
      for (size_t k = a; k < b; ++k) skip[k] = !keep[k - a];
      a = b;
    }
    bool inRun = false;
    bool firstRun = true;
    P3 last{}, lastContact{};
    for (size_t k = 0; k < samples.size(); ++k) {
      const Sample& s = samples[k];
      if (skip[k]) continue;
      if (!s.ok) {
        inRun = false;
        firstRun = false;
        continue;
      }
      if (!inRun) {
        // From the end of the last pass along the face's edge to this one.
        std::vector<P3> along;
        if (firstRun && i > 0 && previousEndsOk && std::fabs(previousEndT - s.t) < 1e-12) {
          for (int k = 1; k < 32; ++k) {
            double u, v;
            uv(previousMain + (main - previousMain) * k / 32, s.t, u, v);
            P3 q;
            if (!tipAt(u, v, q)) {
              along.clear();
              break;
            }
            along.push_back(q);
          }
        }
        link(s.tip, along);
        inRun = true;
      } else if (Distance(last, s.tip) > 1e-6) {
        // The element keeps the surface points it was made from (world):
        // x and y in the cached end points, z in the centre's x and y.
        CElement* e = Line(path, last, s.tip, false);
        e->cacheSx = lastContact[0], e->cacheSy = lastContact[1], e->cx = lastContact[2];
        e->cacheEx = s.contact[0], e->cacheEy = s.contact[1], e->cy = s.contact[2];
      }
      last = s.tip;
      lastContact = s.contact;
      end = s.tip;
      haveEnd = true;
    }
    previousMain = main;
    previousEndsOk = !samples.empty() && samples.back().ok;
    previousEndT = samples.empty() ? 0 : samples.back().t;
  }
  if (path->Count() == 0) {
    path->Free();
    delete path;
    return nullptr;
  }
  return path;
}
