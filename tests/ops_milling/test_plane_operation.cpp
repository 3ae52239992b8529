// The plane facing: its new values and the factory, and the Z-level record
// it keeps.
#include "ZLevelTestSupport.h"

#include "ncout/WordFrames.h"
#include "ops_milling/Plane.h"
#include "shell/Plan.h"

using namespace zltest;

namespace {

// Runs the shared Z-level fixture with a plane facing in place of its operation. The tests check a
// new operation's values, copying and creation by type number, then a record written by one object
// and read by others, and last the refusal to compute a path when the region has no pieces.
class PlaneTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    // The base SetUp has already created an operation. It is deleted before op is overwritten, and
    // plan->turns is then reset to hold just the new one.
    delete op;
    plane = new CMill_PLANE();
    op = plane;
    op->nToolPosition = 0;
    op->GetAutoRadius();
    op->isQuiet = true;
    plan->turns = {op};
  }

  // A frame of another class casts to null and adds 0, so an empty list gives 0.
  int EndFrames() {
    int n = 0;
    for (CNode* node = op->listCadres.Head(); node; node = node->next)
      n += dynamic_cast<CCadre_EndOper*>(node->As<CCadreISO>()) ? 1 : 0;
    return n;
  }

  CMill_PLANE* plane = nullptr;
};

// The result points into the cycle's own rows, so it is valid only while that cycle lives; null
// means no row has the name.
const CycleParamSlot* Row(const CYCLE_ROWS& cycle, const char16_t* name) {
  for (int i = 0; i < cycle.nRows; ++i)
    if (cycle.rows[i].sName == name) return &cycle.rows[i];
  return nullptr;
}

}  // namespace

TEST_F(PlaneTest, NewOperationValuesCopyAndFactory) {
  CMill_PLANE fresh;
  EXPECT_EQ(fresh.nTypeMill, 3);
  EXPECT_EQ(fresh.sNameMill.Utf8(), "Плоскость");
  EXPECT_EQ(fresh.sNameDefault.Utf8(), "Плоскость");
  EXPECT_EQ(fresh.sCycleType.Utf8(), "Milling");
  EXPECT_EQ(fresh.indCycleElementar, 1);
  EXPECT_DOUBLE_EQ(fresh.Nshp, 1000.0);
  EXPECT_DOUBLE_EQ(fresh.NshpInput, 1000.0);
  EXPECT_DOUBLE_EQ(fresh.Spod, 100.0);
  EXPECT_DOUBLE_EQ(fresh.SpodInput, 100.0);
  EXPECT_EQ(fresh.GetPlungeZ(), &fresh.ParamPlungeZ);
  const CycleParamSlot* dir = Row(fresh.G401EL, u"_DIRR");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->nValue, 1);
  EXPECT_EQ(dir->sText, u"1");
  // The other schemes keep their own direction.
  EXPECT_EQ(Row(fresh.G400EL, u"_DIRR")->sText, Row(CMill_Z_LAYERS().G400EL, u"_DIRR")->sText);

  auto* source = new CMill_PLANE();
  source->Vrezanie = 4;
  source->indCycleElementar = 2;
  source->ParamPlungeZ.Angle = 6;
  source->G402EL.rows[1].sText = u"_VREZ*2";
  fresh = *source;
  // The source is gone before the checks, so the values below must be held by the copy itself.
  delete source;
  EXPECT_DOUBLE_EQ(fresh.Vrezanie, 4);
  EXPECT_EQ(fresh.indCycleElementar, 2);
  EXPECT_DOUBLE_EQ(fresh.ParamPlungeZ.Angle, 6);
  // The copied rows must resolve names in the copy's own parameters; a pointer taken over from the
  // source would now dangle.
  EXPECT_EQ(fresh.G402EL.pParentScope, static_cast<PARAMETERS*>(fresh.pParameters));

  RegisterPlaneOperation();
  ASSERT_TRUE(IsTurnClassRegistered(3));
  CMill* made = CPLAN::CreateTurnClass(3);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CMill_PLANE*>(made), nullptr);
  EXPECT_EQ(made->nTypeMill, 3);
  delete made;
}

TEST_F(PlaneTest, RecordIsTheZLevelRecord) {
  {
    // The writer is destroyed at the end of this block, so the values read below come from record
    // 2.
    CMill_PLANE m;
    m.Vrezanie = -2.5;
    m.indCycleElementar = 3;
    m.ParamPlungeZ.Angle = 3.5;
    m.ParamPlungeZ.Feed = 40;
    m.G401EL.rows[1].sText = u"2";
    ASSERT_TRUE(m.Save(2));
  }
  CMill_PLANE r;
  ASSERT_TRUE(r.Load(2));
  EXPECT_EQ(r.nTypeMill, 3);
  EXPECT_DOUBLE_EQ(r.Vrezanie, -2.5);
  EXPECT_EQ(r.indCycleElementar, 3);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Angle, 3.5);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Feed, 40);
  EXPECT_EQ(r.G401EL.rows[1].sText, u"2");
  EXPECT_EQ(Row(r.G401EL, u"_DIRR")->nValue, 1);  // "обратное"

  // The Z-level operation reads the same record.
  CMill_Z_LAYERS z;
  ASSERT_TRUE(z.Load(2));
  EXPECT_DOUBLE_EQ(z.Vrezanie, -2.5);
  EXPECT_DOUBLE_EQ(z.ParamPlungeZ.Angle, 3.5);
  EXPECT_FALSE(r.Load(9));
}

TEST_F(PlaneTest, WithoutRegionPiecesNothingIsComputed) {
  // An end frame is requested, yet the failed computation must leave none.
  op->isEndOper = true;
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_EQ(op->sDiagnostic.Utf8(), "Область обработки не определена");
  EXPECT_EQ(EndFrames(), 0);
}
