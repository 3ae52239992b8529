#pragma once
// What the tests of the widenings of a level's loops share: a loop of lines
// through corner points, whether a tool kept within a section's loops
// reaches a point, and a fixture in the NC system of the world that frees
// the contours it is given.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbOffset.h"

namespace levelreach {

inline CContour* Polygon(const std::vector<std::pair<double, double>>& points, double z) {
  CContour* c = (new CContour)->Init();
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& [x1, y1] = points[i];
    const auto& [x2, y2] = points[(i + 1) % points.size()];
    CElement* e = (new CElement)->Init(x1, y1, z, x2, y2, z, 'L', 0);
    e->cz = z;
    c->elements.Append(e);
  }
  c->zLevel = z;
  return c;
}

// Whether a tool of the radius kept within the section's loops (its child
// contours) reaches (x, y): the centres' room grown back by the radius.
inline bool Reaches(CMathFacade& math, CContour* section, double radius, double x, double y) {
  std::vector<MbContour*> loops;
  for (CNode* n = section->children.Head(); n; n = n->next) {
    MbContour* k = math.ToMbContour(n->As<CContour>(), 0);
    loops.push_back(k->Duplicate());
    math.ReleaseContour(k);
    n->As<CContour>()->kernelContour = nullptr;
  }
  std::vector<MbRegion> centres, reach;
  EXPECT_TRUE(MbOffsetRegion({loops.begin(), loops.end()}, radius, centres));
  std::vector<const MbContour*> room;
  for (MbRegion& r : centres)
    for (MbContour* c : r) room.push_back(c);
  bool in = false;
  if (!room.empty() && MbOffsetRegion(room, -radius - 1e-3, reach))
    for (const MbRegion& r : reach) {
      bool here = r[0]->PointClassification(MbCartPoint(x, y), 1e-6) >= 0;
      for (size_t i = 1; i < r.size() && here; ++i) here = r[i]->PointClassification(MbCartPoint(x, y), 1e-6) <= 0;
      in = in || here;
    }
  for (std::vector<MbRegion>* set : {&centres, &reach})
    for (MbRegion& r : *set)
      for (MbContour* c : r) delete c;
  for (MbContour* k : loops) delete k;
  return in;
}

class LevelLoopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override {
    for (CContour* c : owned) {
      c->Free();
      delete c;
    }
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
  }

  // Appends the loop to the section's loops (and its copy to its elements),
  // running the negative way as the levels' loops do.
  void AddLoop(CContour* section, CContour* loop) {
    MbContour* m = math.ToMbContour(loop, 0);
    if (m && m->Orientation() > 0) loop->Reverse();
    math.ReleaseContour(m);
    loop->kernelContour = nullptr;
    section->children.Append(loop);
    section->AppendCopy(loop);
  }

  CMathFacade math;
  std::vector<CContour*> owned;
};

}  // namespace levelreach
