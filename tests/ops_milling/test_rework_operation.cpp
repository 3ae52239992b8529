// The rework: its new values, copy and record, and the choice of the
// residual pieces it clears (parents usable before it, pieces not yet
// machined by an earlier operation).
#include "ZLevelTestSupport.h"

#include "ncout/WordFrames.h"
#include "ops_milling/Rework.h"
#include "shell/Plan.h"

using namespace zltest;

namespace {

const CycleParamSlot* Row(const CYCLE_ROWS& cycle, const char16_t* name) {
  for (int i = 0; i < cycle.nRows; ++i)
    if (cycle.rows[i].sName == name) return &cycle.rows[i];
  return nullptr;
}

// The Z-level operation of the base fixture is the parent at plan position 0;
// its region keeps one residual piece, a block 30 x 20 x 6 left on the plate.
class ReworkTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    parent = op;
    parent->nIndexInPlan = 0;
    CMathFacade math;
    Bstr text(u"");
    piece = Box(10, 10, -6, 40, 30, 0);
    MbSolid* part = math.BooleanDifference(Box(-20, -20, -20, 120, 80, 0), piece, text, 0);
    ASSERT_NE(part, nullptr);
    auto* pair = new PairRecord;
    pair->first = piece;
    pair->second = part;
    parent->pRegion->listLayerPairs.Append(pair);
    first = AddRework();
  }
  void TearDown() override {
    for (CMill_REWORK* r : reworks) delete r;
    reworks.clear();
    ZLevelTest::TearDown();
  }

  CMill_REWORK* AddRework() {
    auto* r = new CMill_REWORK();
    r->nToolPosition = 0;
    r->GetAutoRadius();
    r->isQuiet = true;
    r->nIndexInPlan = static_cast<int>(plan->turns.size());
    r->listLinkedMill.Append(static_cast<CMill*>(parent));
    plan->turns.push_back(r);
    reworks.push_back(r);
    return r;
  }

  CMill_Z_LAYERS* parent = nullptr;
  CMill_REWORK* first = nullptr;
  MbSolid* piece = nullptr;
  std::vector<CMill_REWORK*> reworks;
};

}  // namespace

TEST_F(ReworkTest, NewValuesCopyAndFactory) {
  CMill_REWORK fresh;
  EXPECT_EQ(fresh.nTypeMill, 2);
  EXPECT_EQ(fresh.sNameMill.Utf8(), "Фрезерная доработка");
  EXPECT_EQ(fresh.sNameDefault.Utf8(), "Фрезерная доработка");
  EXPECT_EQ(fresh.sCycleType.Utf8(), "Milling");
  EXPECT_FALSE(fresh.isUseRegion);
  EXPECT_EQ(fresh.indCycleElementar, 1);
  EXPECT_DOUBLE_EQ(fresh.Vrezanie, 1.5);
  EXPECT_DOUBLE_EQ(fresh.Nshp, 1000.0);
  EXPECT_DOUBLE_EQ(fresh.NshpInput, 1000.0);
  EXPECT_DOUBLE_EQ(fresh.Spod, 50.0);
  EXPECT_DOUBLE_EQ(fresh.SpodInput, 50.0);
  EXPECT_EQ(fresh.dirPodacha, 0);
  EXPECT_EQ(fresh.GetPlungeZ(), &fresh.ParamPlungeZ);
  EXPECT_EQ(Row(fresh.G401EL, u"_DIRR")->nValue, 1);
  EXPECT_EQ(Row(fresh.G401EL, u"_DIRR")->sText, u"1");

  auto* source = new CMill_REWORK();
  source->dirPodacha = 2;
  source->Vrezanie = 4;
  source->indCycleElementar = 0;
  source->ParamPlungeZ.Angle = 6;
  source->G400EL.rows[1].sText = u"_VREZ*2";
  fresh = *source;
  delete source;
  EXPECT_EQ(fresh.dirPodacha, 2);
  EXPECT_DOUBLE_EQ(fresh.Vrezanie, 4);
  EXPECT_EQ(fresh.indCycleElementar, 0);
  EXPECT_DOUBLE_EQ(fresh.ParamPlungeZ.Angle, 6);
  EXPECT_EQ(fresh.G400EL.rows[1].sText, u"_VREZ*2");
  EXPECT_EQ(fresh.G400EL.pParentScope, static_cast<PARAMETERS*>(fresh.pParameters));

  RegisterReworkOperation();
  ASSERT_TRUE(IsTurnClassRegistered(2));
  CMill* made = CPLAN::CreateTurnClass(2);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CMill_REWORK*>(made), nullptr);
  delete made;
}

TEST_F(ReworkTest, RecordRoundTrip) {
  {
    CMill_REWORK m;
    m.dirPodacha = 3;
    m.Vrezanie = -2.5;
    m.indCycleElementar = 0;
    m.ParamPlungeZ.Angle = 3.5;
    m.ParamPlungeZ.Feed = 40;
    m.G401EL.rows[1].sText = u"2";
    ASSERT_TRUE(m.Save(4));
  }
  CMill_REWORK r;
  ASSERT_TRUE(r.Load(4));
  EXPECT_EQ(r.nTypeMill, 2);
  EXPECT_EQ(r.dirPodacha, 3);
  EXPECT_DOUBLE_EQ(r.Vrezanie, -2.5);
  EXPECT_EQ(r.indCycleElementar, 0);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Angle, 3.5);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Feed, 40);
  EXPECT_EQ(r.G401EL.rows[1].sText, u"2");

  // The Z-level operation reads the leading part of the same record.
  CMill_Z_LAYERS z;
  ASSERT_TRUE(z.Load(4));
  EXPECT_DOUBLE_EQ(z.Vrezanie, -2.5);
  EXPECT_DOUBLE_EQ(z.ParamPlungeZ.Angle, 3.5);
  EXPECT_FALSE(r.Load(9));
  EXPECT_EQ(r.dirPodacha, 3);
}

TEST_F(ReworkTest, WithoutParentsNothingIsComputed) {
  first->listLinkedMill.Clear();
  EXPECT_FALSE(first->CreateContourPath());
  EXPECT_NE(first->sDiagnostic.Utf8().find("Не указаны зоны обработки, содержащие остаточный материал"),
            std::string::npos);
}

TEST_F(ReworkTest, ClearsTheFreeResidualPieceAndMarksItUsed) {
  first->isEndOper = true;
  ASSERT_TRUE(first->CreateContourPath()) << first->sDiagnostic.Utf8();
  EXPECT_FALSE(first->HasDiagnostic());
  EXPECT_NEAR(first->dZlevel, 0.0051, 1e-12);
  EXPECT_FALSE(CuttingLevels(first->listCadres).empty());
  EXPECT_GE(*CuttingLevels(first->listCadres).begin(), -6 - 1e-3);
  ASSERT_NE(first->listCadres.Tail(), nullptr);
  EXPECT_NE(dynamic_cast<CCadre_EndOper*>(first->listCadres.Tail()->As<CCadreISO>()), nullptr);
  EXPECT_TRUE(first->listZlevelWork.Contains(piece));
  // The pieces stay the parent's: the rework's region holds none afterwards.
  EXPECT_TRUE(first->pRegion->listPieces.IsEmpty());
  EXPECT_TRUE(first->pRegion->listWorkSurfaces.IsEmpty());
  EXPECT_EQ(parent->pRegion->listLayerPairs.Count(), 1);

  // A second rework of the same parent finds the piece machined: nothing to
  // cut, and the parent is no candidate for it.
  CMill_REWORK* second = AddRework();
  EXPECT_TRUE(IsUsedByPlanOperation(second, piece));
  EXPECT_FALSE(IsUsedByPlanOperation(first, piece));
  EXPECT_FALSE(HasFreeResidualPiece(second, parent));
  EXPECT_TRUE(HasFreeResidualPiece(first, parent));
  ASSERT_TRUE(second->CreateContourPath());
  EXPECT_TRUE(CuttingLevels(second->listCadres).empty());
  EXPECT_TRUE(second->listZlevelWork.IsEmpty());
  // A rework of a rework sections above its parent's sections.
  EXPECT_NEAR(second->dZlevel, 0.0051, 1e-12);
  second->listLinkedMill.Append(static_cast<CMill*>(first));
  first->dZlevel = 0.0051;
  ASSERT_TRUE(second->CreateContourPath());
  EXPECT_NEAR(second->dZlevel, 0.0052, 1e-12);

  // Once the first rework fails, the piece is free again for the second.
  first->sDiagnostic = Bstr(u"Ошибка");
  EXPECT_FALSE(IsUsedByPlanOperation(second, piece));
}

TEST_F(ReworkTest, UnusableParentsContributeNothing) {
  struct Case {
    const char* what;
    bool exclude;
    const char16_t* diagnostic;
    int parentPosition;
  } cases[] = {
      {"excluded", true, u"", 0},
      {"failed", false, u"Ошибка", 0},
      {"placed after the rework", false, u"", 5},
      {"at the rework's own place", false, u"", 1},
  };
  for (const Case& c : cases) {
    parent->isExclude = c.exclude;
    parent->sDiagnostic = Bstr(c.diagnostic);
    parent->nIndexInPlan = c.parentPosition;
    ASSERT_TRUE(first->CreateContourPath()) << c.what;
    EXPECT_TRUE(CuttingLevels(first->listCadres).empty()) << c.what;
    EXPECT_TRUE(first->listZlevelWork.IsEmpty()) << c.what;
    EXPECT_NEAR(first->dZlevel, 0.0001, 1e-12) << c.what;
    EXPECT_FALSE(HasFreeResidualPiece(first, parent)) << c.what;
    EXPECT_EQ(first->listLinkedMill.Count(), 1) << c.what;  // the link stays
  }
}
