// Slivers of material a few thousandths over a level: sections made of
// rectangles and polygons in code, the section at the tool's bottom against
// the one a little higher.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "ops_milling/LowSliverOpening.h"
#include "ops_milling/ZLayerRecord.h"
#include "platform/kernel/MbContour.h"

namespace {

using Polygon = std::vector<std::pair<double, double>>;

Polygon Rect(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }

// A section at height z whose elements are the closed polygons one after
// another, as a plane section of a solid gives them.
CContour* Section(const std::vector<Polygon>& loops, double z) {
  CContour* c = (new CContour)->Init();
  c->zLevel = z;
  for (const Polygon& p : loops)
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      c->elements.Append((new CElement)->Init(a.first, a.second, z, b.first, b.second, z, 'L', 0));
    }
  return c;
}

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// Whether the point lies inside an odd number of the section's loops, and
// the area they bound.
struct Judged {
  bool inside = false;
  double area = 0;
};

Judged Judge(CContour* section, double x, double y) {
  CMathFacade math;
  CContour* copy = section->Clone();
  CNodeList loops;
  SplitSectionIntoLoops(copy, loops);
  std::vector<MbContour*> ks;
  for (CNode* n = loops.Head(); n; n = n->next) ks.push_back(math.ToMbContour(n->As<CContour>(), 0));
  Judged j;
  int around = 0;
  for (size_t i = 0; i < ks.size(); ++i) {
    if (ks[i]->PointClassification(MbCartPoint(x, y), 1e-9) == mbInside) ++around;
    int depth = 0;
    MbCartPoint m;
    ks[i]->GetSegment(0)->PointOn(0.5, m);
    for (size_t k = 0; k < ks.size(); ++k)
      if (k != i && ks[k]->PointClassification(m, 1e-9) == mbInside) ++depth;
    j.area += (depth % 2 ? -1 : 1) * std::fabs(ks[i]->OrientedArea());
  }
  j.inside = around % 2 == 1;
  for (CNode* n = loops.Head(); n; n = n->next) FreeContour(n->As<CContour>());
  loops.Clear();
  FreeContour(copy);
  math.ReleaseAllContours();
  return j;
}

struct SliverCase {
  const char* what;
  std::vector<Polygon> low, high;
  bool opened;
  double x, y;  // a point in the sliver's place
  double area;  // of the result (of the section as it was when nothing opens)
};

// A 20 x 20 area; a wall 0.06 thin at y 10 across it or sticking in from
// its side, gone from the higher section unless it stands higher.
const Polygon kSquare = Rect(0, 0, 20, 20);
const Polygon kPeninsula = {{0, 0}, {20, 0}, {20, 9.97}, {5, 9.97}, {5, 10.03}, {20, 10.03}, {20, 20}, {0, 20}};

TEST(LowSliverOpeningTest, OpensOnlyThinLowMaterialBetweenOpenAreas) {
  const std::vector<SliverCase> cases = {
      {"a thin low wall parting two areas", {Rect(0, 0, 20, 9.97), Rect(0, 10.03, 20, 20)}, {kSquare}, true, 10, 10,
       400},
      {"a thin low wall sticking in from a side", {kPeninsula}, {kSquare}, true, 12, 10, 400},
      {"a thin low ring around a small open area", {kSquare, Rect(8, 8, 12, 12), Rect(8.06, 8.06, 11.94, 11.94)},
       {kSquare}, true, 8.03, 10, 400},
      {"a thin wall as tall as the higher section", {Rect(0, 0, 20, 9.97), Rect(0, 10.03, 20, 20)},
       {Rect(0, 0, 20, 9.97), Rect(0, 10.03, 20, 20)}, false, 10, 10, 400 - 1.2},
      {"a low wall too wide to be a sliver", {Rect(0, 0, 20, 9.7), Rect(0, 10.3, 20, 20)}, {kSquare}, false, 10, 10,
       400 - 12},
      {"a fillet's foot along a wall", {Rect(0.1, 0, 20, 20)}, {Rect(0.05, 0, 20, 20)}, false, 0.07, 10, 398},
  };
  for (const SliverCase& c : cases) {
    SCOPED_TRACE(c.what);
    CContour* low = Section(c.low, -10 + 0.002);
    CContour* high = Section(c.high, -10 + 0.008);
    LowSliverOpening opening;
    opening.SetSection(low);
    opening.SetHigher(high);
    opening.SetWidth(0.2);
    opening.SetLeastArea(0.01);
    EXPECT_EQ(opening.Run(), c.opened);
    CContour* result = opening.TakeResult();
    EXPECT_EQ(result != nullptr, c.opened);
    CContour* judged = result ? result : low;
    const Judged j = Judge(judged, c.x, c.y);
    EXPECT_EQ(j.inside, c.opened) << "the sliver's place";
    EXPECT_NEAR(j.area, c.area, 1e-3);
    if (result) {
      EXPECT_NEAR(opening.OpenedArea(), c.area - Judge(low, c.x, c.y).area, 1e-3);
      for (CNode* n = result->elements.Head(); n; n = n->next)
        EXPECT_DOUBLE_EQ(n->As<CElement>()->sz, -10 + 0.002) << "the result stays at the section's height";
    }
    FreeContour(result);
    FreeContour(low);
    FreeContour(high);
  }
}

// A section or a higher one with a loop that does not close is not judged.
TEST(LowSliverOpeningTest, AnOpenLoopLeavesTheSectionAlone) {
  CContour* low = Section({Rect(0, 0, 20, 9.97), Rect(0, 10.03, 20, 20)}, -9.998);
  CContour* high = Section({kSquare}, -9.992);
  CElement* last = high->elements.Tail()->As<CElement>();
  high->elements.Remove(last);
  delete last;
  LowSliverOpening opening;
  opening.SetSection(low);
  opening.SetHigher(high);
  EXPECT_FALSE(opening.Run());
  EXPECT_EQ(opening.TakeResult(), nullptr);
  FreeContour(low);
  FreeContour(high);
}

}  // namespace
