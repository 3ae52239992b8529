#pragma once
// A small path checker for the clearing tests, written apart from the
// strategies: it samples every move of a toolpath contour (lines, arcs,
// circles, helical arcs) and measures the tool centre against a 2D region
// given as plain polygons and circles (an outer wall and islands, all
// vertical). It reports
//   - gouges: feed samples whose centre lies outside the region or closer
//     than the tool radius to a wall;
//   - rapids into material: rapid samples below the approach height, except
//     a straight retract that starts where the tool is;
//   - coverage: the share of raster points of the tool-centre area (the
//     region shrunk by the tool radius) that lie within the tool radius of a
//     feed move at the level;
//   - material coverage: the share of raster points of the material the
//     tool can reach at the level (within the tool radius of the tool-centre
//     area) that lie within the tool radius of a feed move at the level,
//     with the point left deepest in the material.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"

namespace path_audit {

struct P2 {
  double x, y;
};

struct Loop {
  std::vector<P2> poly;           // polygon vertices (closed implicitly)
  double cx = 0, cy = 0, r = -1;  // or a circle when r > 0
  double cx2 = 0;                 // with a circle: a slot with round ends when cx2 > cx (centres on y = cy)
};

struct Region {
  Loop outer;
  std::vector<Loop> islands;
};

inline Loop Poly(std::vector<P2> pts) {
  Loop l;
  l.poly = std::move(pts);
  return l;
}
inline Loop Round(double cx, double cy, double r) {
  Loop l;
  l.cx = cx;
  l.cy = cy;
  l.r = r;
  return l;
}
// A slot along X with round ends of radius r about (x0, y) and (x1, y).
inline Loop Slot(double x0, double x1, double y, double r) {
  Loop l = Round(x0, y, r);
  l.cx2 = x1;
  return l;
}
inline Loop Box(double x0, double y0, double x1, double y1) { return Poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

inline double SegDist(double px, double py, const P2& a, const P2& b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - a.x - t * dx, py - a.y - t * dy);
}

// Distance from the centre line of a round loop (a point for a circle).
inline double AxisDist(const Loop& l, double x, double y) {
  return l.cx2 > l.cx ? SegDist(x, y, {l.cx, l.cy}, {l.cx2, l.cy}) : std::hypot(x - l.cx, y - l.cy);
}

inline double WallDist(const Loop& l, double x, double y) {
  if (l.r > 0) return std::fabs(AxisDist(l, x, y) - l.r);
  double d = 1e18;
  for (size_t i = 0; i < l.poly.size(); ++i) d = std::min(d, SegDist(x, y, l.poly[i], l.poly[(i + 1) % l.poly.size()]));
  return d;
}

inline bool Inside(const Loop& l, double x, double y) {
  if (l.r > 0) return AxisDist(l, x, y) < l.r;
  bool in = false;
  for (size_t i = 0, j = l.poly.size() - 1; i < l.poly.size(); j = i++) {
    const P2 &a = l.poly[i], &b = l.poly[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Signed clearance of a tool centre: the distance to the nearest wall,
// negative when the point lies in material (outside the outer wall or in an
// island).
inline double Clearance(const Region& g, double x, double y) {
  double d = WallDist(g.outer, x, y);
  bool in = Inside(g.outer, x, y);
  for (const Loop& i : g.islands) {
    d = std::min(d, WallDist(i, x, y));
    in = in && !Inside(i, x, y);
  }
  return in ? d : -d;
}

struct P3 {
  double x, y, z;
};

// Points along one move at most `step` apart (ends included); nothing for
// elements that are no move.
inline std::vector<P3> Samples(const CElement* e, double step) {
  std::vector<P3> r;
  if (e->type == 'L') {
    double len = std::sqrt((e->ex - e->sx) * (e->ex - e->sx) + (e->ey - e->sy) * (e->ey - e->sy) +
                           (e->ez - e->sz) * (e->ez - e->sz));
    int n = std::max(1, int(std::ceil(len / step)));
    for (int i = 0; i <= n; ++i) {
      double t = double(i) / n;
      r.push_back({e->sx + (e->ex - e->sx) * t, e->sy + (e->ey - e->sy) * t, e->sz + (e->ez - e->sz) * t});
    }
    return r;
  }
  if (e->type != 'A' && e->type != 'C') return r;
  double a = std::atan2(e->sy - e->cy, e->sx - e->cx), b = std::atan2(e->ey - e->cy, e->ex - e->cx);
  double sweep = e->direction > 0 ? a - b : b - a;
  while (sweep < 0) sweep += 2 * M_PI;
  while (sweep > 2 * M_PI) sweep -= 2 * M_PI;
  if (e->type == 'C' || sweep < 1e-9) sweep = 2 * M_PI;
  int n = std::max(4, int(std::ceil(sweep * e->radius / step)));
  for (int i = 0; i <= n; ++i) {
    double phi = a - (e->direction > 0 ? 1 : -1) * sweep * i / n;
    double t = double(i) / n;
    r.push_back({e->cx + e->radius * std::cos(phi), e->cy + e->radius * std::sin(phi), e->sz + (e->ez - e->sz) * t});
  }
  return r;
}

struct Report {
  int moves = 0;
  int gouges = 0;         // feed samples within R of a wall or in material
  double worstGouge = 0;  // how far the tool reaches into a wall at worst
  int badRapids = 0;      // rapid moves below the approach height
  int gaps = 0;           // a move that does not start where the previous one ended
  double coverage = 0;    // share of the tool-centre raster swept at the level
  double materialCoverage = 0;  // share of the reachable material cut at the level
  P2 missed{0, 0};              // the reachable point left farthest from every cut
  std::string first;      // the first fault, for the message
};

inline std::string Where(const CElement* e, double x, double y, double z) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%c%s (%.3f %.3f %.3f)->(%.3f %.3f %.3f) at (%.3f %.3f %.3f)", e->type,
                e->isSour ? " rapid" : "", e->sx, e->sy, e->sz, e->ex, e->ey, e->ez, x, y, z);
  return buf;
}

// Audits one level: `level` is the Z of the level's cut, `approach` the
// lowest height a rapid may reach above uncut material.
inline Report Audit(const CContour* path, const Region& g, double R, double level, double approach,
                    double raster = 0.5) {
  Report rep;
  const double tol = 1e-3;
  std::vector<P2> cut;  // feed samples at the level
  const CElement* prev = nullptr;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    std::vector<P3> s = Samples(e, 0.2);
    if (s.empty()) continue;
    ++rep.moves;
    if (prev && std::fabs(prev->ex - e->sx) + std::fabs(prev->ey - e->sy) + std::fabs(prev->ez - e->sz) > 1e-4) {
      if (rep.first.empty()) rep.first = "gap before " + Where(e, e->sx, e->sy, e->sz);
      ++rep.gaps;
    }
    prev = e;
    if (e->isSour) {
      bool retract = std::fabs(e->sx - e->ex) < 1e-9 && std::fabs(e->sy - e->ey) < 1e-9 && e->ez >= e->sz;
      if (retract) continue;
      for (const P3& p : s)
        if (p.z < approach - tol) {
          if (rep.first.empty()) rep.first = "rapid into material: " + Where(e, p.x, p.y, p.z);
          ++rep.badRapids;
          break;
        }
      continue;
    }
    for (const P3& p : s) {
      double c = Clearance(g, p.x, p.y);
      if (c < R - tol) {
        if (rep.first.empty()) rep.first = "gouge " + std::to_string(R - c) + ": " + Where(e, p.x, p.y, p.z);
        ++rep.gouges;
        rep.worstGouge = std::max(rep.worstGouge, R - c);
      }
      if (std::fabs(p.z - level) < 1e-6) cut.push_back({p.x, p.y});
    }
  }
  // coverage on a raster of the tool-centre area
  double x0 = 1e18, x1 = -1e18, y0 = 1e18, y1 = -1e18;
  if (g.outer.r > 0) {
    x0 = g.outer.cx - g.outer.r, x1 = std::max(g.outer.cx, g.outer.cx2) + g.outer.r, y0 = g.outer.cy - g.outer.r,
    y1 = g.outer.cy + g.outer.r;
  }
  for (const P2& p : g.outer.poly) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // buckets of the samples for quick nearest queries
  const double cell = R;
  int nx = int((x1 - x0) / cell) + 1, ny = int((y1 - y0) / cell) + 1;
  std::vector<std::vector<P2>> grid(size_t(nx * ny));
  for (const P2& p : cut) {
    int i = std::clamp(int((p.x - x0) / cell), 0, nx - 1), j = std::clamp(int((p.y - y0) / cell), 0, ny - 1);
    grid[size_t(j * nx + i)].push_back(p);
  }
  int total = 0, swept = 0;
  for (double y = y0 + raster / 2; y < y1; y += raster)
    for (double x = x0 + raster / 2; x < x1; x += raster) {
      if (Clearance(g, x, y) < R) continue;
      ++total;
      int i = int((x - x0) / cell), j = int((y - y0) / cell);
      bool hit = false;
      for (int dj = -1; dj <= 1 && !hit; ++dj)
        for (int di = -1; di <= 1 && !hit; ++di) {
          int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= nx || b >= ny) continue;
          for (const P2& p : grid[size_t(b * nx + a)])
            if (std::hypot(p.x - x, p.y - y) <= R + 0.01) {
              hit = true;
              break;
            }
        }
      swept += hit;
    }
  rep.coverage = total ? double(swept) / total : 1.0;
  // the material: raster points inside the region that a tool-centre point
  // reaches (points closer to a wall than the raster are left to the judge
  // of the whole program)
  std::vector<std::vector<P2>> centres(size_t(nx * ny));
  const double fine = std::min(raster, 0.25);
  for (double y = y0 + fine / 2; y < y1; y += fine)
    for (double x = x0 + fine / 2; x < x1; x += fine)
      if (Clearance(g, x, y) >= R) {
        int i = std::clamp(int((x - x0) / cell), 0, nx - 1), j = std::clamp(int((y - y0) / cell), 0, ny - 1);
        centres[size_t(j * nx + i)].push_back({x, y});
      }
  // distance to the nearest point of the buckets, or the first one found
  // within `enough`
  auto nearest = [&](const std::vector<std::vector<P2>>& buckets, double x, double y, double enough) {
    double best = 1e18;
    int i = int((x - x0) / cell), j = int((y - y0) / cell);
    for (int dj = -2; dj <= 2; ++dj)
      for (int di = -2; di <= 2; ++di) {
        int a = i + di, b = j + dj;
        if (a < 0 || b < 0 || a >= nx || b >= ny) continue;
        for (const P2& p : buckets[size_t(b * nx + a)]) {
          best = std::min(best, std::hypot(p.x - x, p.y - y));
          if (best <= enough) return best;
        }
      }
    return best;
  };
  int reach = 0, cutMaterial = 0;
  double worst = 0;
  for (double y = y0 + raster / 2; y < y1; y += raster)
    for (double x = x0 + raster / 2; x < x1; x += raster) {
      if (Clearance(g, x, y) < fine || nearest(centres, x, y, R) > R) continue;
      ++reach;
      double d = nearest(grid, x, y, R + 0.05);
      if (d <= R + 0.05) {
        ++cutMaterial;
      } else if (d > worst) {
        worst = d;
        rep.missed = {x, y};
      }
    }
  rep.materialCoverage = reach ? double(cutMaterial) / reach : 1.0;
  return rep;
}

}  // namespace path_audit
