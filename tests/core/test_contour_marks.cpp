// Marks of the open elements of a contour (isSour) and its coloured points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/CountedArray.h"
#include "core/Element.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

const MbSNameMaker kNames(503);

struct Pt {
  double x, y;
};

// A chain of lines through the points at height z (closed when the last
// point repeats the first).
CContour* Polyline(const std::vector<Pt>& pts, double z) {
  CContour* c = (new CContour)->Init();
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    c->elements.Append((new CElement)->Init(pts[i].x, pts[i].y, z, pts[i + 1].x, pts[i + 1].y, z, 'L', 0));
  return c;
}

void Destroy(CContour* c) {
  c->Free();
  delete c;
}

std::string Marks(const CContour* c) {
  std::string s;
  for (CNode* n = c->elements.Head(); n; n = n->next) s += n->As<CElement>()->isSour ? '1' : '0';
  return s;
}

// A box 10 x 20 x 30; the contours lie on its top (z = 30) or reach out of it.
class ContourMarks : public testing::Test {
 protected:
  void SetUp() override {
    box = MakeBoxSolid({0, 0, 0}, {10, 20, 30}, kNames);
    beside = MakeBoxSolid({10, 0, 0}, {20, 20, 30}, kNames);
    gw.RecordSolid(box);
    gw.RecordSolid(beside);
  }
  void TearDown() override { gw.ReleaseAll(); }
  CMathFacade gw;
  MbSolid* box = nullptr;
  MbSolid* beside = nullptr;
};

// Two notches out of the box's right side, 4 and 8 wide.
const std::vector<Pt> kNotched = {{0, 0},   {10, 0},  {10, 2},  {12, 2},  {12, 6},  {10, 6},  {10, 10},
                                  {12, 10}, {12, 18}, {10, 18}, {10, 20}, {0, 20},  {0, 0}};

TEST_F(ContourMarks, ElementsOnAndOffTheSolid) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    bool reduce;
    double tool;
    bool partSolid;
    const char* marks;
    int pieces;
  } cases[] = {
      {"closed, on the top face", {{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}, false, 3, false, "0000", 0},
      {"closed, one side out", {{0, 0}, {14, 0}, {14, 20}, {0, 20}, {0, 0}}, false, 3, false, "1110", 1},
      {"open chain on the face", {{2, 2}, {8, 2}, {8, 18}}, false, 3, false, "00", 0},
      {"two open stretches", {{0, 0}, {10, 0}, {14, 10}, {10, 20}, {0, 20}, {-4, 10}, {0, 0}}, false, 3, false,
       "011011", 2},
      // the open stretch runs across the start: the last chain joins the first
      {"open stretch across the start", {{14, 10}, {10, 20}, {0, 20}, {-4, 10}, {0, 0}, {10, 0}, {14, 10}}, false,
       3, false, "101101", 2},
      {"notches kept without reduction", kNotched, false, 3, false, "001110111000", 2},
      // the 4 wide notch is narrower than the tool (2 x 3): no way in
      {"narrow notch closed", kNotched, true, 3, false, "000000111000", 2},
      {"both notches closed for a wide tool", kNotched, true, 4.5, false, "000000000000", 2},
      {"out of the box but on the part solid", {{0, 0}, {14, 0}, {14, 20}, {0, 20}, {0, 0}}, false, 3, true,
       "0000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool keep : {true, false}) {
      CContour* k = Polyline(c.pts, 30);
      k->MarkIsSour(box, nullptr, c.tool, c.reduce, keep, c.partSolid ? beside : nullptr, nullptr);
      std::string want = c.marks;
      if (!keep && !c.reduce)
        for (char& ch : want) ch = ch == '1' ? '0' : '1';
      if (keep || !c.reduce) {
        EXPECT_EQ(Marks(k), want) << (keep ? "keep" : "inverted");
        EXPECT_EQ(k->someIsSour, want.find('1') != std::string::npos);
        EXPECT_EQ(k->allIsSour, want.find('0') == std::string::npos);
      }
      if (keep) { EXPECT_EQ(k->pieceCount, c.pieces); }
      Destroy(k);
    }
  }
}

// With a reference outline the solid is not asked: a point passes on the
// outline or inside an island.
TEST_F(ContourMarks, ReferenceOutlineAndIslands) {
  CContour* outline = Polyline({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}, 0);
  MbContour* ref = gw.ToMbContour(outline, 1);
  CNodeList islands;
  CContour* island = Polyline({{4, 4}, {8, 4}, {8, 8}, {4, 8}, {4, 4}}, 0);
  islands.Append(island);
  // along the outline's bottom, into the island, back: the middle piece
  // crosses the area between them
  CContour* c = Polyline({{0, 0}, {6, 0}, {6, 5}, {6, 7}}, 0);
  c->MarkIsSour(nullptr, ref, 3, false, true, nullptr, &islands);
  EXPECT_EQ(Marks(c), "010");
  c->MarkIsSour(nullptr, ref, 3, false, true, nullptr, nullptr);
  EXPECT_EQ(Marks(c), "011");
  // nothing to test against: the marks stay
  c->MarkIsSour(nullptr, nullptr, 3, false, false, nullptr, &islands);
  EXPECT_EQ(Marks(c), "011");
  gw.ReleaseContour(ref);
  for (CContour* x : {c, island, outline}) Destroy(x);
}

TEST(ContourColouredPoints, StartAndEndOfEveryElementInItsColour) {
  CContour* c = Polyline({{0, 0}, {5, 0}, {5, 5}}, 2);
  c->ElementAt(1)->isSour = 1;
  c->ElementAt(1)->ez = 3;
  CNodeList points;
  c->ToColoredPoints(points, 0x0000FF, 0x00FF00);
  ASSERT_EQ(points.Count(), 4);
  struct Want {
    double x, y, z;
    std::int32_t tag;
  } want[] = {{0, 0, 2, 0x00FF00}, {5, 0, 2, 0x00FF00}, {5, 0, 2, 0x0000FF}, {5, 5, 3, 0x0000FF}};
  int i = 0;
  for (CNode* n = points.Head(); n; n = n->next, ++i) {
    const CountedPoint3D* p = n->As<CountedPoint3D>();
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(p->x, want[i].x);
    EXPECT_DOUBLE_EQ(p->y, want[i].y);
    EXPECT_DOUBLE_EQ(p->z, want[i].z);
    EXPECT_EQ(p->tag, want[i].tag);
    delete p;
  }
  Destroy(c);
}

}  // namespace
