// The facing of a plate's top face: the single reference face, the region
// above it cut off by the plane of the face, levels and passes, and the
// frames' end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "operation/FaceGroups.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "ops_milling/Plane.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/operation/OperationTestSupport.h"

namespace {

MbSolid* Box(double x1, double y1, double z1, double x2, double y2, double z2) {
  MbSolid* s = MakeBoxSolid(MbCartPoint3D(x1, y1, z1), MbCartPoint3D(x2, y2, z2), MbSNameMaker(1));
  CMathFacade().RecordSolid(s);
  return s;
}

// A host face over a face of a kernel solid (the solid must outlive it).
class TestFace : public ComObjectBase<IRegionHostFace> {
 public:
  explicit TestFace(const MbFace* face) : face_(face) {}
  std::u16string FeatureName() override { return u"Плита"; }
  bool IsPlanar() override { return face_->GetSurface().Kind() == MbSurfaceKind::Plane; }
  double Area() override { return face_->Area(); }
  void SurfaceBox(double b[6]) override {
    MbCube c;
    face_->AddYourGabaritTo(c);
    b[0] = c.pmin.x, b[1] = c.pmin.y, b[2] = c.pmin.z, b[3] = c.pmax.x, b[4] = c.pmax.y, b[5] = c.pmax.z;
  }
  void ParamRanges(double& u0, double& u1, double& v0, double& v1) override {
    const MbSurface& s = face_->GetSurface();
    u0 = s.GetUMin(), u1 = s.GetUMax(), v0 = s.GetVMin(), v1 = s.GetVMax();
  }
  void PointAt(double u, double v, double p[3]) override {
    MbCartPoint3D q;
    face_->GetSurface().PointOn(u, v, q);
    p[0] = q.x, p[1] = q.y, p[2] = q.z;
  }
  bool IsConnected(IRegionHostFace*) override { return false; }
  void Mesh(std::vector<double>&, std::vector<double>&) override {}

 private:
  const MbFace* face_;
};

// The plate 100 x 80 x 20 (top at Z 0) in a stock 3 mm taller.
class PlaneFacingTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
    AddTool(u"Фреза 10", 5.0);
    s_part = part = Box(0, 0, -20, 100, 80, 0);
    s_stock = stock = Box(0, 0, -20, 100, 80, 3);
    RegionSetupAccess access;
    access.partSolid = [] { return s_part; };
    access.stockSolid = [] { return s_stock; };
    SetRegionSetupAccess(access);
    op = new CMill_PLANE();
    op->nToolPosition = 0;
    op->GetAutoRadius();
    op->isQuiet = true;
    plan->turns = {op};
  }
  void TearDown() override {
    plan->turns.clear();
    delete op;
    SetRegionSetupAccess(RegionSetupAccess());
    math.DeleteSolid(part);
    math.DeleteSolid(stock);
    math.ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }

  // The face of the plate whose box has these Z bounds.
  ComPtr<IUnknown> Face(double zMin, double zMax) {
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      if (std::fabs(c.pmin.z - zMin) < 1e-6 && std::fabs(c.pmax.z - zMax) < 1e-6)
        return ComPtr<IUnknown>(MakeComObject<TestFace>(part->GetFace(i)).Get());
    }
    return ComPtr<IUnknown>();
  }

  std::set<double> FeedLevels() {
    std::set<double> levels;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      if (!dynamic_cast<CCadre_LineG01*>(f) && !dynamic_cast<CCadre_ArcG02*>(f)) continue;
      if (!f->isRapid && std::fabs(f->Z1 - f->Z2) < 1e-6) levels.insert(std::round(f->Z2 * 1e4) / 1e4);
    }
    return levels;
  }

  int EndFrames() {
    int n = 0;
    for (CNode* node = op->listCadres.Head(); node; node = node->next)
      n += dynamic_cast<CCadre_EndOper*>(node->As<CCadreISO>()) ? 1 : 0;
    return n;
  }

  CMathFacade math;
  MbSolid* part = nullptr;
  MbSolid* stock = nullptr;
  CMill_PLANE* op = nullptr;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

TEST_F(PlaneFacingTest, OneHorizontalReferenceFace) {
  ComPtr<IUnknown> top = Face(0, 0), bottom = Face(-20, -20), side = Face(-20, 0);
  ASSERT_TRUE(top && bottom && side);
  CRegion3D& region = *op->pRegion;
  // A vertical face is refused.
  EXPECT_EQ(PickSingleFace(region, side.Get()), 0);
  EXPECT_TRUE(region.listFaces.IsEmpty());
  EXPECT_EQ(PickSingleFace(region, top.Get()), 1);
  // A second face replaces nothing.
  EXPECT_EQ(PickSingleFace(region, bottom.Get()), 0);
  ASSERT_EQ(region.listFaces.Count(), 1);
  EXPECT_TRUE(IsSameComObject(region.listFaces.Head()->ComObject(), top.Get()));
  // The listed face picked again leaves; then the other one goes in.
  EXPECT_EQ(PickSingleFace(region, top.Get()), 2);
  EXPECT_TRUE(region.listFaces.IsEmpty());
  EXPECT_EQ(PickSingleFace(region, bottom.Get()), 1);
  EXPECT_EQ(PickSingleFace(region, nullptr), 0);
  EXPECT_EQ(region.listFaces.Count(), 1);
}

TEST_F(PlaneFacingTest, StockAboveTheTopFaceIsClearedLevelByLevel) {
  ASSERT_EQ(PickSingleFace(*op->pRegion, Face(0, 0).Get()), 1);
  for (int i = 0; i < op->G401EL.nRows; ++i)
    if (op->G401EL.rows[i].sName == u"_DEPZ") op->G401EL.rows[i].sText = u"1.5";
  op->isEndOper = true;
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  EXPECT_EQ(FeedLevels(), (std::set<double>{0.0, 1.5}));
  // One end frame closes the operation, also though the Z-level part closes it too.
  EXPECT_EQ(EndFrames(), 1);
  EXPECT_NE(dynamic_cast<CCadre_EndOper*>(op->listCadres.Tail()->As<CCadreISO>()), nullptr);

  // The allowance raises the plane: the last level stays above the face.
  op->pRegion->Pripusk = 0.5;
  op->isEndOper = false;
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  const std::set<double> raised = FeedLevels();
  ASSERT_FALSE(raised.empty());
  EXPECT_NEAR(*raised.begin(), 0.5, 1e-6);
  EXPECT_EQ(EndFrames(), 0);
}

// The stock over the top face less a boss standing on it: a forced guess
// that the part stays out of the piece is found out after the levels, and
// the path made again from the start is the path made without the guess.
TEST_F(PlaneFacingTest, AGuessFoundOutMakesThePathAgainAsWithoutIt) {
  Bstr text(u"");
  MbSolid* boss = math.MakeCylinderSolid(50, 40, -1, 20, 4);
  MbSolid* withBoss = math.BooleanUnion(part, boss, text, 1);
  math.DeleteSolid(boss);
  ASSERT_TRUE(withBoss);
  s_part = withBoss;
  for (size_t i = 0; i < withBoss->GetFacesCount(); ++i) {
    MbCube c;
    withBoss->GetFace(i)->AddYourGabaritTo(c);
    if (std::fabs(c.pmin.z) < 1e-6 && std::fabs(c.pmax.z) < 1e-6 && c.pmax.x - c.pmin.x > 99)
      op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(withBoss->GetFace(i)));
  }
  ASSERT_EQ(op->pRegion->listFaces.Count(), 1);
  for (int i = 0; i < op->G401EL.nRows; ++i)
    if (op->G401EL.rows[i].sName == u"_DEPZ") op->G401EL.rows[i].sText = u"1.5";
  auto path = [&] {
    std::vector<std::array<double, 8>> moves;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      if (dynamic_cast<CCadre_LineG01*>(f) || dynamic_cast<CCadre_ArcG02*>(f))
        moves.push_back({f->X1, f->Y1, f->Z1, f->X2, f->Y2, f->Z2, f->isRapid ? 1.0 : 0.0,
                         dynamic_cast<CCadre_ArcG02*>(f) ? 1.0 : 0.0});
    }
    return moves;
  };
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  const auto plain = path();
  const size_t frames = op->listCadres.Count();
  ASSERT_FALSE(plain.empty());
  int guesses = 0;
  op->pRegion->partOutGuesser = [&guesses](MbSolid*, MbSolid*) { return ++guesses > 0; };
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  EXPECT_EQ(guesses, 1);  // the first attempt guessed, the second did not
  EXPECT_EQ(path(), plain);
  EXPECT_EQ(op->listCadres.Count(), frames);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  // The tool keeps off the boss (radius 10 at X50 Y40) below its top: the
  // straight moves there (an arc's ends lie on its circle, measured alike).
  for (const auto& m : plain) {
    if (m[6] > 0 || std::max(m[2], m[5]) > 3 - 1e-6) continue;
    if (m[7] > 0) {
      EXPECT_GE(std::hypot(m[3] - 50, m[4] - 40), 15 - 1e-3);
      continue;
    }
    const double dx = m[3] - m[0], dy = m[4] - m[1], len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((50 - m[0]) * dx + (40 - m[1]) * dy) / len2, 0.0, 1.0) : 0.0;
    EXPECT_GE(std::hypot(m[0] + t * dx - 50, m[1] + t * dy - 40), 15 - 1e-3);
  }
  op->pRegion->ReleaseSolids();
  op->pRegion->listFaces.ReleaseComObjects();
  s_part = part;
  math.DeleteSolid(withBoss);
}

}  // namespace
