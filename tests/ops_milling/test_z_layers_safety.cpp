// The Z-level operation's frames over a pocket with an island, every scheme:
// the moves join up (no gap for the control to bridge on its own), no rapid
// goes below the lowest level cut so far, and no feed move comes within the
// tool radius of the walls.
#include "ZLevelTestSupport.h"

#include "ncout/CycleAuto.h"
#include "platform/os/TextCodec.h"
#include "tests/strategy/PathAudit.h"

using namespace zltest;
namespace pa = path_audit;

namespace {

struct FrameAudit {
  int moves = 0, gaps = 0, rapidsIntoMaterial = 0, gouges = 0;
  std::string first;
};

void Note(FrameAudit& a, const std::string& what, CCadreISO* f) {
  if (!a.first.empty()) return;
  char buf[200];
  std::snprintf(buf, sizeof buf, " (%.3f %.3f %.3f)->(%.3f %.3f %.3f)%s", f->X1, f->Y1, f->Z1, f->X2, f->Y2, f->Z2,
                f->isRapid ? " rapid" : "");
  a.first = what + buf;
}

FrameAudit AuditFrames(const std::vector<CCadreISO*>& moves, const pa::Region& g, double R) {
  FrameAudit a;
  double lowestCut = 0;  // the stock top
  CCadreISO* prev = nullptr;
  for (CCadreISO* f : moves) {
    ++a.moves;
    if (prev && std::fabs(prev->X2 - f->X1) + std::fabs(prev->Y2 - f->Y1) + std::fabs(prev->Z2 - f->Z1) > 1e-3) {
      ++a.gaps;
      Note(a, "gap before", f);
    }
    prev = f;
    if (f->isRapid) {
      bool retract = std::fabs(f->X1 - f->X2) < 1e-9 && std::fabs(f->Y1 - f->Y2) < 1e-9 && f->Z2 >= f->Z1;
      if (!retract && std::min(f->Z1, f->Z2) < lowestCut + 1e-6) {
        ++a.rapidsIntoMaterial;
        Note(a, "rapid into material", f);
      }
      continue;
    }
    std::vector<std::pair<double, double>> pts;
    if (auto* arc = dynamic_cast<CCadre_ArcG02*>(f)) {
      double a0 = std::atan2(f->Y1 - arc->YC, f->X1 - arc->XC), a1 = std::atan2(f->Y2 - arc->YC, f->X2 - arc->XC);
      double sweep = arc->IsCounterClockwise() ? a1 - a0 : a0 - a1;
      while (sweep <= 1e-9) sweep += 2 * M_PI;
      for (int i = 0; i <= 32; ++i) {
        double phi = a0 + (arc->IsCounterClockwise() ? 1 : -1) * sweep * i / 32;
        pts.push_back({arc->XC + arc->R * std::cos(phi), arc->YC + arc->R * std::sin(phi)});
      }
    } else {
      for (int i = 0; i <= 32; ++i)
        pts.push_back({f->X1 + (f->X2 - f->X1) * i / 32, f->Y1 + (f->Y2 - f->Y1) * i / 32});
    }
    if (std::min(f->Z1, f->Z2) < -1e-3)
      for (auto [x, y] : pts)
        if (pa::Clearance(g, x, y) < R - 1e-3) {
          ++a.gouges;
          Note(a, "gouge", f);
          break;
        }
    lowestCut = std::min(lowestCut, std::min(f->Z1, f->Z2));
  }
  return a;
}

}  // namespace

// Rows fall back to loops in a closed pocket; like every scheme they enter
// each level from above the material and link their passes.
TEST_F(ZLevelTest, EverySchemeEntersAboveTheMaterialAndLinksItsPasses) {
  const Pocket pocket{0, 0, 60, 40, 10, 30, 20, 4};
  pa::Region g;
  g.outer = pa::Box(0, 0, 60, 40);
  g.islands.push_back(pa::Round(30, 20, 4));
  CCycle_Auto* rows[] = {&op->G400EL, &op->G401EL, &op->G402EL};
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE(scheme);
    op->ClearFrames();
    op->pRegion->ReleaseSolids();
    MakePlate({pocket});
    SetRow(*rows[scheme], 1, u"4");
    op->Elementar(scheme);
    ASSERT_EQ(op->sDiagnostic.Utf8(), "");
    std::vector<CCadreISO*> moves = Moves(op->listCadres);
    FrameAudit a = AuditFrames(moves, g, 5.0);
    EXPECT_GT(a.moves, 20);
    EXPECT_EQ(a.gaps, 0) << a.first;
    EXPECT_EQ(a.rapidsIntoMaterial, 0) << a.first;
    EXPECT_EQ(a.gouges, 0) << a.first;
    EXPECT_EQ(CuttingLevels(op->listCadres).size(), 3u);
  }
}

// Machine cycles: a pocket with an island does not fit the rectangular
// pocket cycle (which would clear the island away); it is machined by
// explicit moves round the island, and the plain pocket beside it keeps its
// cycle.
TEST_F(ZLevelTest, OnlyMatchedProfilesBecomeMachineCycles) {
  CPostProcessor pp;
  ASSERT_TRUE(UseSamplePostprocessor(pp, "Generic_V17.py3"));
  MakePlate({{0, 0, 60, 40, 6, 30, 20, 4}, {70, 0, 90, 30, 6}});
  op->indShema = 1;
  op->indCycle = 0;
  op->indCycleElementar = 1;
  op->Elementar(-1);
  op->MachineCycles();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  std::vector<CCycle_Auto*> cycles;
  for (CNode* n = op->listCadres.Head(); n; n = n->next)
    if (auto* c = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) cycles.push_back(c);
  ASSERT_EQ(cycles.size(), 1u);
  ASSERT_TRUE(cycles[0]->pProfile && cycles[0]->pProfile->outer);
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  cycles[0]->pProfile->outer->GetBox(minX, maxX, minY, maxY);
  EXPECT_GE(minX, 70 - 1e-6);  // the plain pocket's cycle
  // the pocket with the island: explicit moves at its bottom, all clear of
  // the island and the walls
  pa::Region g;
  g.outer = pa::Box(0, 0, 60, 40);
  g.islands.push_back(pa::Round(30, 20, 4));
  int cuts = 0;
  for (CCadreISO* f : Moves(op->listCadres)) {
    if (f->isRapid || f->Z2 > -1e-3) continue;
    ++cuts;
    EXPECT_LT(f->X2, 60);
    EXPECT_GE(pa::Clearance(g, f->X2, f->Y2), 5 - 1e-3) << f->X2 << " " << f->Y2;
  }
  EXPECT_GT(cuts, 10);
  EXPECT_EQ(CuttingLevels(op->listCadres).count(-6.0), 1u);
}

// Every move down into a level at feed runs at the plunge feed, not the
// cutting feed, and every retract reaches the safety plane itself.
TEST_F(ZLevelTest, PlungesRunAtThePlungeFeedAndRetractsReachTheSafetyPlane) {
  const Pocket pocket{0, 0, 60, 40, 10, 30, 20, 4};
  CCycle_Auto* rows[] = {&op->G400EL, &op->G401EL, &op->G402EL};
  const double z0 = 5.0, plungeFeed = op->GetPlungeZ()->Feed;
  ASSERT_GT(std::fabs(op->Spod - plungeFeed), 1.0);
  for (int scheme : {0, 1, 2}) {
    SCOPED_TRACE(scheme);
    op->ClearFrames();
    op->pRegion->ReleaseSolids();
    MakePlate({pocket});
    SetRow(*rows[scheme], 1, u"4");
    op->Elementar(scheme);
    ASSERT_EQ(op->sDiagnostic.Utf8(), "");
    int plunges = 0, retracts = 0;
    double feed = 0;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      if (dynamic_cast<CCadre_S_F*>(f)) feed = f->F;
      if (!dynamic_cast<CCadre_LineG01*>(f) && !dynamic_cast<CCadre_ArcG02*>(f)) continue;
      if (!f->isRapid && f->F > 0.001) feed = f->F;
      const bool vertical = std::fabs(f->X1 - f->X2) < 1e-9 && std::fabs(f->Y1 - f->Y2) < 1e-9;
      if (vertical && !f->isRapid && f->Z2 < f->Z1 - 1e-3) {
        ++plunges;
        EXPECT_DOUBLE_EQ(feed, plungeFeed) << "plunge at " << f->X1 << " " << f->Y1 << " to Z" << f->Z2;
      }
      if (vertical && f->isRapid && f->Z2 > f->Z1 + 1e-3 && f->Z2 > z0 - 1.0 && f->Z2 < z0 + 1.0) {
        ++retracts;
        EXPECT_DOUBLE_EQ(f->Z2, z0);
      }
    }
    EXPECT_GT(plunges, 1);
    EXPECT_GT(retracts, 1);
  }
}
