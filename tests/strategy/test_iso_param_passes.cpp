// Iso-parametric passes on a plane, a cylinder and a sphere patch, for a
// ball and a flat end mill: neighbouring passes no farther apart than the
// step, and every tool position along the passes clear of the face (and of
// a neighbouring wall) for the tool's real shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "strategy/IsoParamPasses.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct P3 {
  double x, y, z;
};

double Dist(const P3& a, const P3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

double SegmentDistance(const P3& p, const P3& a, const P3& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Dist(p, {a.x + t * dx, a.y + t * dy, a.z + t * dz});
}

// The cutting runs of a path (feed lines that are no links), as polylines
// of the tool tip or of the surface points the elements were made from.
std::vector<std::vector<P3>> Runs(const CContour* path, bool contacts = false) {
  std::vector<std::vector<P3>> runs;
  bool open = false;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->markLink || e->isSour) {
      open = false;
      continue;
    }
    if (!open) runs.push_back({contacts ? P3{e->cacheSx, e->cacheSy, e->cx} : P3{e->sx, e->sy, e->sz}});
    open = true;
    runs.back().push_back(contacts ? P3{e->cacheEx, e->cacheEy, e->cy} : P3{e->ex, e->ey, e->ez});
  }
  return runs;
}

// Points along every element of the path, links included.
std::vector<P3> Samples(const CContour* path, bool withLinks) {
  std::vector<P3> out;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!withLinks && (e->markLink || e->isSour)) continue;
    for (int i = 0; i <= 8; ++i) {
      const double t = i / 8.0;
      out.push_back({e->sx + t * (e->ex - e->sx), e->sy + t * (e->ey - e->sy), e->sz + t * (e->ez - e->sz)});
    }
  }
  return out;
}

struct Surface {
  const char* name;
  IsoFace face;
  // Distance from a ball centre to the surface patch (positive outside).
  std::function<double(const P3&)> ballGap;
  // Height of the surface over (x, y) where the patch has a point there.
  std::function<bool(double x, double y, double& z)> height;
};

Surface Plane() {
  Surface s{"plane", {}, nullptr, nullptr};
  s.face.u0 = 0, s.face.u1 = 40, s.face.v0 = 0, s.face.v1 = 30;
  s.face.point = [](double u, double v, double p[3]) { return p[0] = u, p[1] = v, p[2] = 0, true; };
  s.face.normal = [](double, double, double n[3]) { return n[0] = 0, n[1] = 0, n[2] = 1, true; };
  s.ballGap = [](const P3& c) { return c.z; };
  s.height = [](double x, double y, double& z) { return z = 0, x >= 0 && x <= 40 && y >= 0 && y <= 30; };
  return s;
}

// A ridge: a cylinder of radius 20 about the Y axis, 60..120 degrees.
Surface Cylinder() {
  Surface s{"cylinder", {}, nullptr, nullptr};
  s.face.u0 = kPi / 3, s.face.u1 = 2 * kPi / 3, s.face.v0 = 0, s.face.v1 = 30;
  s.face.point = [](double u, double v, double p[3]) {
    return p[0] = 20 * std::cos(u), p[1] = v, p[2] = 20 * std::sin(u), true;
  };
  s.face.normal = [](double u, double, double n[3]) { return n[0] = std::cos(u), n[1] = 0, n[2] = std::sin(u), true; };
  s.ballGap = [](const P3& c) { return std::hypot(c.x, c.z) - 20; };
  s.height = [](double x, double y, double& z) {
    if (std::fabs(x) > 10 || y < 0 || y > 30) return false;
    z = std::sqrt(400 - x * x);
    return true;
  };
  return s;
}

// A dome: a sphere of radius 30, longitude 0..60, latitude 30..80 degrees.
Surface Sphere() {
  Surface s{"sphere", {}, nullptr, nullptr};
  const double d = kPi / 180;
  s.face.u0 = 0, s.face.u1 = 60 * d, s.face.v0 = 30 * d, s.face.v1 = 80 * d;
  s.face.point = [](double u, double v, double p[3]) {
    return p[0] = 30 * std::cos(v) * std::cos(u), p[1] = 30 * std::cos(v) * std::sin(u), p[2] = 30 * std::sin(v), true;
  };
  s.face.normal = [](double u, double v, double n[3]) {
    return n[0] = std::cos(v) * std::cos(u), n[1] = std::cos(v) * std::sin(u), n[2] = std::sin(v), true;
  };
  s.ballGap = [](const P3& c) { return std::hypot(c.x, c.y, c.z) - 30; };
  s.height = [d](double x, double y, double& z) {
    const double r2 = x * x + y * y;
    if (r2 > 900) return false;
    z = std::sqrt(900 - r2);
    const double lon = std::atan2(y, x), lat = std::atan2(z, std::sqrt(r2));
    return lon >= 0 && lon <= 60 * d && lat >= 30 * d && lat <= 80 * d;
  };
  return s;
}

// The face as triangles of a 40 x 40 grid of its parameters.
std::vector<IsoTriangle> Mesh(const IsoFace& f) {
  std::vector<IsoTriangle> out;
  const int n = 40;
  auto at = [&](int i, int j, double p[3]) {
    f.point(f.u0 + (f.u1 - f.u0) * i / n, f.v0 + (f.v1 - f.v0) * j / n, p);
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      IsoTriangle a, b;
      at(i, j, a.a), at(i + 1, j, a.b), at(i + 1, j + 1, a.c);
      at(i, j, b.a), at(i + 1, j + 1, b.b), at(i, j + 1, b.c);
      out.push_back(a);
      out.push_back(b);
    }
  return out;
}

class IsoPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override { g_LSC.Clear(); }
};

TEST_F(IsoPasses, SpacingWithinTheStepAndTheToolClearOfTheFace) {
  for (const Surface& s : {Plane(), Cylinder(), Sphere()})
    for (bool flat : {false, true})
      for (bool mainIsU : {true, false}) {
        SCOPED_TRACE(std::string(s.name) + (flat ? " flat" : " ball") + (mainIsU ? " u" : " v"));
        // Straight links are offered everywhere: the passes themselves must
        // keep them off the face (its mesh, and its surface for the ball).
        IsoFace face = s.face;
        face.mesh = Mesh(face);
        face.nearSurface = [&s](const double p[3], double d) {
          return std::fabs(s.ballGap({p[0], p[1], p[2]})) < d;
        };
        IsoParams p;
        p.step = 2.5;
        p.mainIsU = mainIsU;
        p.toolRadius = 4;
        p.flatEnd = flat;
        p.allowance = 0.2;
        p.accuracy = 0.02;
        p.safeZ = 60;
        p.straightClear = [](const double*, const double*) { return true; };
        CContour* path = IsoParamPasses(face, p, {});
        ASSERT_TRUE(path);
        // Every point of a pass lies within the step of the next pass: the
        // ball's centres, the flat tool's points of contact.
        const auto runs = Runs(path, flat);
        ASSERT_GE(runs.size(), 3u);
        for (size_t i = 0; i + 1 < runs.size(); ++i)
          for (const P3& q : runs[i]) {
            double nearest = 1e9;
            for (size_t k = 0; k + 1 < runs[i + 1].size(); ++k)
              nearest = std::min(nearest, SegmentDistance(q, runs[i + 1][k], runs[i + 1][k + 1]));
            ASSERT_LE(nearest, p.step + 1e-6) << "pass " << i;
          }
        // The tool along the whole path (links too) leaves the allowance.
        double closest = 1e9;
        for (const P3& t : Samples(path, true)) {
          if (!flat) {
            const double gap = s.ballGap({t.x, t.y, t.z + p.toolRadius}) - p.toolRadius;
            closest = std::min(closest, gap);
            ASSERT_GE(gap, p.allowance - p.accuracy) << t.x << ", " << t.y << ", " << t.z;
          } else {
            // No point of the surface under the flat bottom rises above it.
            for (int a = 0; a < 24; ++a)
              for (double r : {0.0, 0.5 * p.toolRadius, p.toolRadius}) {
                const double x = t.x + r * std::cos(a * kPi / 12), y = t.y + r * std::sin(a * kPi / 12);
                double z = 0;
                if (!s.height(x, y, z)) continue;
                closest = std::min(closest, t.z - z);
                ASSERT_LE(z, t.z + p.accuracy) << x << ", " << y;
              }
          }
        }
        // And the cut touches the surface at the allowance (not far above it).
        if (!flat) EXPECT_NEAR(closest, p.allowance, p.accuracy);
        else EXPECT_LT(closest, p.allowance + p.accuracy);  // sampled disc
        path->Free();
        delete path;
      }
}

TEST_F(IsoPasses, ToolStaysOffANeighbouringWall) {
  // The plane runs up to a wall at X 40 that rises 10 above it.
  std::vector<IsoTriangle> wall;
  for (int k = 0; k < 6; ++k) {
    const double y0 = k * 5, y1 = y0 + 5;
    wall.push_back({{40, y0, 0}, {40, y1, 0}, {40, y1, 10}});
    wall.push_back({{40, y0, 0}, {40, y1, 10}, {40, y0, 10}});
  }
  for (bool flat : {false, true})
    for (bool mainIsU : {true, false}) {
      SCOPED_TRACE(std::string(flat ? "flat" : "ball") + (mainIsU ? " u" : " v"));
      IsoParams p;
      p.step = 3;
      p.mainIsU = mainIsU;
      p.toolRadius = 5;
      p.flatEnd = flat;
      p.accuracy = 0.01;
      p.safeZ = 60;
      CContour* path = IsoParamPasses(Plane().face, p, wall);
      ASSERT_TRUE(path);
      double farthest = 0;
      for (const P3& t : Samples(path, true)) {
        if (t.z > 10 + 1e-9) continue;  // over the wall
        farthest = std::max(farthest, t.x);
        ASSERT_LE(t.x, 35 + p.accuracy) << t.x << ", " << t.y << ", " << t.z;
        double tip[3] = {t.x, t.y, t.z};
        ASSERT_TRUE(IsoToolClear(p, tip, wall));
      }
      EXPECT_GT(farthest, 35 - p.step);  // the cut comes up to the wall
      path->Free();
      delete path;
    }
}

}  // namespace
