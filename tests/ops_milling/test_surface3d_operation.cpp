// The 3D-surface operation over a face of a part solid: the layers along
// the normal, and the tool kept off the wall that rises beside the face.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "ZLevelTestSupport.h"
#include "ops_milling/Surface3D.h"
#include "platform/kernel/MbSolid.h"

using namespace zltest;

namespace {

class Surface3DTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  }
  void TearDown() override {
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }
};

TEST_F(Surface3DTest, LayersOverAFloorBesideAWall) {
  // A floor at Z 10 for X 0..40, and a step up to Z 20 from X 40 on.
  CMathFacade math;
  MbSolid* part = math.UniteTwoSolids(Box(0, 0, 0, 60, 40, 10), Box(40, 0, 0, 60, 40, 20));
  ASSERT_TRUE(part);
  const MbFace* floor = nullptr;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    const MbSurface& s = part->GetFace(i)->GetSurface();
    MbCartPoint3D p;
    s.PointOn(s.GetUMid(), s.GetVMid(), p);
    MbVector3D n;
    part->GetFace(i)->Normal(s.GetUMid(), s.GetVMid(), n);
    if (std::fabs(p.z - 10) < 1e-9 && n.z > 0.9 && p.x < 40) floor = part->GetFace(i);
  }
  ASSERT_TRUE(floor);
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "ball");
    CMill_3DFACE op;
    op.Rcorrect = 4;
    op.G700EL.rows[kG700Step].sText = u"3";
    op.G700EL.rows[kG700nN].sText = u"2";
    op.G700EL.rows[kG700dN].sText = u"1.5";
    CContour* path = op.BuildSurfacePath(part, {floor}, flat, 0.25, 50);
    ASSERT_TRUE(path);
    std::vector<double> levels;
    double farthest = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      for (double t : {0.0, 0.5, 1.0}) {
        const double x = e->sx + t * (e->ex - e->sx), z = e->sz + t * (e->ez - e->sz);
        if (z > 20) continue;  // above the part
        // The tip never comes closer to the wall than the radius and the allowance.
        ASSERT_LE(x, 40 - 4 - 0.25 + 0.1) << x << ", " << z;
        farthest = std::max(farthest, x);
      }
      if (!e->markLink && !e->isSour && std::fabs(e->sz - e->ez) < 1e-9 &&
          (levels.empty() || std::fabs(levels.back() - e->sz) > 1e-9))
        levels.push_back(e->sz);
    }
    // The outer layer first (1.5 above the allowance), then the allowance.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 10 + 0.25 + 1.5, 1e-9);
    EXPECT_NEAR(levels[1], 10 + 0.25, 1e-9);
    EXPECT_GT(farthest, 40 - 4 - 0.25 - 3.1);
    path->Free();
    delete path;
  }
}

TEST_F(Surface3DTest, PassesStayOnTheTrimmedFaceNotOverItsHole) {
  // The top of a plate 60 x 40 x 10 with a hole d16 through it at (30, 20):
  // the face's surface spans the hole, the face does not.
  CMathFacade math;
  Bstr text(u"");
  MbSolid* hole = math.MakeCylinderSolid(30, 20, -1, 16, 12);
  MbSolid* part = math.BooleanDifference(Box(0, 0, 0, 60, 40, 10), hole, text, 1);
  ASSERT_TRUE(part);
  const MbFace* top = nullptr;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    MbCube c;
    part->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmin.z > 9.999 && c.pmax.z < 10.001) top = part->GetFace(i);
  }
  ASSERT_TRUE(top);
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "ball");
    CMill_3DFACE op;
    op.Rcorrect = 3;
    op.G700EL.rows[kG700Step].sText = u"2";
    CContour* path = op.BuildSurfacePath(part, {top}, flat, 0, 50);
    ASSERT_TRUE(path);
    int cuts = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->markLink || e->isSour) continue;
      ++cuts;
      // On a flat face the tip stands over its point of contact: never over the hole.
      for (double t : {0.0, 0.5, 1.0})
        ASSERT_GE(std::hypot(e->sx + t * (e->ex - e->sx) - 30, e->sy + t * (e->ey - e->sy) - 20), 8 - 1e-6)
            << e->sx << " " << e->sy << " -> " << e->ex << " " << e->ey;
    }
    EXPECT_GT(cuts, 10);
    path->Free();
    delete path;
  }
}

TEST_F(Surface3DTest, NewOperationAndItsCycle) {
  CMill_3DFACE op;
  EXPECT_EQ(op.nTypeMill, kMill3DFace);
  EXPECT_EQ(op.Vrezanie, 1.5);
  EXPECT_EQ(op.G700EL.nRows, 5);
  EXPECT_EQ(op.G700EL.rows[kG700Step].dValue, 2.5);
  EXPECT_EQ(op.G700EL.rows[kG700dN].dValue, 20.0);
  EXPECT_EQ(op.G700EL.rows[kG700Param].nChoices, 2);
  EXPECT_EQ(op.BuildSurfacePath(nullptr, {}, false, 0, 50), nullptr);
}

}  // namespace
