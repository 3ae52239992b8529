// The helical hole path: rings, roughing levels, wall and bottom finishing,
// plunges, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OperationTestSupport.h"
#include "core/Globals.h"
#include "ncout/CycleAuto.h"
#include "operation/HelicalHole.h"
#include "postproc/CycleDefinition.h"
#include "postproc/Parameters.h"

using namespace optest;

namespace {

class HelicalHoleTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    cycle.pFeature = std::make_unique<MANUFACTUR_FEATURE>(&cycle, nullptr);
    cycle.pFeature->trajectory = new POCKET_MILLING;
    op.Rcorrect = 5;
    Set({{"_VOLM", 1}, {"_KOFR", 0.5}, {"_FWRK", 200}, {"_RADP", 1}, {"_PLNG", 1}, {"_DEPZ", 4}});
  }
  void TearDown() override {
    paths.clear();
    OperationTest::TearDown();
  }
  void Set(const std::map<std::string, double>& values) {
    for (const auto& [name, v] : values) *cycle.pFeature->trajectory->FindVariable(name) = v;
  }
  // The path of a hole of diameter D at (100, 50), bottom -10, depth 8, approach 2.
  CContour* Build(double D) {
    CContour* c = BuildHelicalHolePath(&op, &cycle, 100, 50, -10, D, 8, 2);
    if (c) paths.emplace_back(c, [](CContour* p) {
        p->Free();
        delete p;
      });
    return c;
  }
  static std::vector<CElement*> Elements(CContour* c) {
    std::vector<CElement*> r;
    for (CNode* n = c->elements.Head(); n; n = n->next) r.push_back(n->As<CElement>());
    return r;
  }
  // Radii of the ring arcs about the centre at each level (local z above the bottom).
  std::map<double, std::set<double>> RingRadii(CContour* c) {
    std::map<double, std::set<double>> r;
    for (CElement* e : Elements(c))
      if (e->type == 'A' && std::fabs(e->cx - 100) < 1e-9 && std::fabs(e->cy - 50) < 1e-9 &&
          std::fabs(std::fabs(e->sx - 100) - e->radius) < 1e-9)
        r[std::round((e->sz + 10) * 1000) / 1000].insert(std::round(e->radius * 1000) / 1000);
    return r;
  }
  // Motions run on from each other; the path starts and ends at the safety plane.
  void ExpectWhole(CContour* c) {
    auto el = Elements(c);
    ASSERT_FALSE(el.empty());
    EXPECT_EQ(el.front()->sz, 5);
    EXPECT_EQ(el.back()->ez, 5);
    EXPECT_EQ(el.front()->sx, 100);
    EXPECT_EQ(el.back()->ex, 100);
    const CElement* prev = nullptr;
    for (CElement* e : el) {
      if (e->type != 'L' && e->type != 'A' && e->type != 'C') continue;
      if (prev) {
        EXPECT_TRUE(std::fabs(prev->ex - e->sx) < 1e-6 && std::fabs(prev->ey - e->sy) < 1e-6 &&
                    std::fabs(prev->ez - e->sz) < 1e-6)
            << prev->ex << "," << prev->ey << "," << prev->ez << " -> " << e->sx << "," << e->sy << "," << e->sz;
      }
      prev = e;
    }
  }

  TestMill op;
  CCycle_Auto cycle;
  std::vector<std::unique_ptr<CContour, void (*)(CContour*)>> paths;
};

TEST_F(HelicalHoleTest, RingsGrowByEvenStepsToTheWallAllowance) {
  struct Case {
    double usid, kofr;
    std::set<double> radii;
  };
  const Case cases[] = {{0, 0.5, {2.5, 5}}, {0.5, 0.6, {4.5}}};
  for (const Case& k : cases) {
    Set({{"_USID", k.usid}, {"_KOFR", k.kofr}});
    CContour* c = Build(20);
    ASSERT_NE(c, nullptr);
    auto rings = RingRadii(c);
    // roughing only: levels 4 and 0 (step 4 from the top at 8), every one with all rings
    ASSERT_EQ(rings.size(), 2u) << k.usid;
    for (const auto& [level, radii] : rings) EXPECT_EQ(radii, k.radii) << level;
    EXPECT_EQ(rings.begin()->first, 0);
    ExpectWhole(c);
  }
  // the tool with its allowance does not fit, or no ring fits: nothing, silently
  Set({{"_USID", 0.5}});
  EXPECT_EQ(Build(10.5), nullptr);
  Set({{"_USID", 0}, {"_KOFR", 0.5}});
  EXPECT_EQ(Build(14.9), nullptr);  // dist 2.45 below the step 2.5
  EXPECT_TRUE(Messages().empty());
}

TEST_F(HelicalHoleTest, MachiningVolumesAndLevels) {
  // roughing only goes down to the bottom and finishes nothing
  Set({{"_VOLM", 1}, {"_UBOT", 0.3}, {"_USID", 0.3}});
  CContour* rough = Build(30);
  ASSERT_NE(rough, nullptr);
  auto levels = RingRadii(rough);
  EXPECT_EQ(levels.begin()->first, 0);
  EXPECT_EQ(levels.size(), 2u);

  // wall only: passes from depth - _FINZ down to _UBOT, no roughing, no bottom
  Set({{"_VOLM", 3}, {"_FINZ", 3}, {"_UBOT", 0.5}, {"_USID", 0.2}});
  CContour* wall = Build(30);
  ASSERT_NE(wall, nullptr);
  for (const auto& [level, radii] : RingRadii(wall))  // only the wall circle, no rings
    EXPECT_EQ(radii, (std::set<double>{10})) << level;
  std::set<double> wallLevels;
  for (CElement* e : Elements(wall))
    if (e->type == 'A' && std::fabs(e->radius - 10) < 1e-6) wallLevels.insert(std::round((e->sz + 10) * 1000) / 1000);
  EXPECT_EQ(wallLevels, (std::set<double>{0.5, 2, 5}));
  ExpectWhole(wall);

  // roughing and finishing of wall and bottom: the bottom level gets rings and the wall
  Set({{"_VOLM", 0}, {"_FINZ", 8}, {"_UBOT", 0.5}, {"_USID", 0.2}, {"_DEPZ", 0}});
  CContour* all = Build(30);
  ASSERT_NE(all, nullptr);
  auto full = RingRadii(all);
  EXPECT_EQ(full.size(), 2u);  // one roughing level (_DEPZ 0: the depth is the step) and the bottom
  EXPECT_EQ(full.begin()->first, 0);
  EXPECT_EQ(full.rbegin()->first, 0.5);
  ExpectWhole(all);

  // at most 500 roughing levels
  Set({{"_VOLM", 1}, {"_DEPZ", 0.001}, {"_UBOT", 0}, {"_USID", 0}});
  CContour* many = Build(20);
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(RingRadii(many).size(), 500u);
}

TEST_F(HelicalHoleTest, PlungesAndRefusals) {
  Set({{"_VOLM", 1}, {"_DEPZ", 8}});
  // straight at rapid (0) or at feed (1); a pendulum too narrow falls back to feed
  struct Case {
    double plng, lrcp;
    unsigned char rapid;
  };
  for (const Case& k : {Case{0, 0, 1}, Case{1, 0, 0}, Case{3, 0.05, 0}}) {
    Set({{"_PLNG", k.plng}, {"_LRCP", k.lrcp}, {"_ANHL", 3}});
    CContour* c = Build(20);
    ASSERT_NE(c, nullptr);
    bool found = false;
    for (CElement* e : Elements(c))
      if (e->type == 'L' && e->sx == 100 && e->ex == 100 && e->sy == 50 && std::fabs(e->sz - 0) < 1e-9 &&
          std::fabs(e->ez + 10) < 1e-9) {
        found = true;
        EXPECT_EQ(e->isSour, k.rapid) << k.plng;
      }
    EXPECT_TRUE(found) << k.plng;
  }
  // a helix: its marker keeps the helix through the move to the hole
  Set({{"_PLNG", 2}, {"_DMHL", 4}, {"_ANHL", 3}});
  CContour* helix = Build(20);
  ASSERT_NE(helix, nullptr);
  int markers = 0;
  for (CElement* e : Elements(helix))
    if (e->type == 'S') {
      ++markers;
      EXPECT_EQ(e->sx, 100);
      EXPECT_EQ(e->sy, 50);
      EXPECT_DOUBLE_EQ(e->sz, 0);
      EXPECT_DOUBLE_EQ(e->cz, -10);  // minus the depth of the descent
      EXPECT_DOUBLE_EQ(e->radius, 2);
      EXPECT_DOUBLE_EQ(e->ex, 1);  // the half-circle lead's radius, not moved
      EXPECT_LT(e->cx, 3);         // the angle after evening the turns
    }
  EXPECT_EQ(markers, 1);
  ExpectWhole(helix);

  // a helix too small to build leaves the level without a plunge
  op.Rcorrect = 0.5;
  Set({{"_DMHL", 0.15}});
  CContour* none = Build(20);
  ASSERT_NE(none, nullptr);
  for (CElement* e : Elements(none)) EXPECT_NE(e->type, 'S');
  op.Rcorrect = 5;
  EXPECT_TRUE(Messages().empty());

  struct Refusal {
    std::map<std::string, double> values;
    const char* message;
  };
  const Refusal refusals[] = {
      {{{"_PLNG", 2}, {"_ANHL", 0.4}, {"_DMHL", 4}}, "Угол спирали должен быть не менее 0.5"},
      {{{"_PLNG", 2}, {"_ANHL", 3}, {"_DMHL", 0.9}}, "Диаметр спирали должен быть не менее 0.1 радиуса фрезы"},
      {{{"_PLNG", 1}, {"_KOFR", 0.05}}, "Коэфф.радиуса фрезы должен быть не менее 0.1"},
      {{{"_PLNG", 1}, {"_KOFR", 2.1}}, "Коэфф.радиуса фрезы должен быть не менее 0.1"},
  };
  for (const Refusal& r : refusals) {
    zavek::ui::ClearTranscript();
    Set({{"_KOFR", 0.5}});
    Set(r.values);
    EXPECT_EQ(Build(20), nullptr) << r.message;
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << r.message;
    EXPECT_EQ(messages[0], r.message);
  }
  // a tool without a radius has no radial step: nothing, no division by zero
  Set({{"_KOFR", 0.5}, {"_PLNG", 1}});
  op.Rcorrect = 0;
  EXPECT_EQ(Build(20), nullptr);
}

}  // namespace
