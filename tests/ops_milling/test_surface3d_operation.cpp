// The 3D-surface operation over a face of a part solid: the layers along
// the normal, the tool kept off the wall that rises beside the face, and
// the links between passes kept off the part.
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "ZLevelTestSupport.h"
#include "operation/FaceGroups.h"
#include "operation/RegionSetup.h"
#include "ops_milling/Surface3D.h"
#include "shell/Settings.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"
#include "platform/kernel/MbOcctPrivate.h"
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

TEST_F(Surface3DTest, LinksKeepTheBallOffTheRidgeAndThePostOnIt) {
  // A ridge on a plate: a block cut down to a cylinder of radius 30 about a
  // line along Y (top Z 20 at X 30, about 12.4 at its sides), with a post of
  // radius 3 rising from its crest to Z 28. Passes over the ridge are broken
  // by the post; a straight join across it, or a chord across the crest,
  // would cut into the part.
  const TopoDS_Shape drum = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(30, 0, -10), gp_Dir(0, 1, 0)), 30, 50).Shape();
  const TopoDS_Shape ridge = BRepAlgoAPI_Common(BRepPrimAPI_MakeBox(gp_Pnt(10, 5, 0), 40, 40, 30).Shape(), drum).Shape();
  const TopoDS_Shape shape = BRepAlgoAPI_Fuse(
      BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(60, 50, 5).Shape(), ridge).Shape(),
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(30, 25, 0), gp_Dir(0, 0, 1)), 3, 28).Shape()).Shape();
  MbSolid* part = MbOcct::NewSolid(shape, MbSNameMaker());
  CMathFacade().RecordSolid(part);
  // The crest (the kernel splits the cylinder in two faces at its top).
  std::vector<const MbFace*> crest;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    MbCube c;
    part->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmax.y - c.pmin.y > 39 && c.pmax.z > 19.9 && c.pmax.z < 20.1 && c.pmin.z > 12) crest.push_back(part->GetFace(i));
  }
  ASSERT_EQ(crest.size(), 2u);
  CMill_3DFACE op;
  op.Rcorrect = 4;
  op.G700EL.rows[kG700Step].sText = u"2";
  CContour* path = op.BuildSurfacePath(part, crest, false, 0, 50);
  ASSERT_TRUE(path);
  int straight = 0, retracts = 0, samples = 0;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e->markLink) continue;
    if (e->isSour) ++retracts;
    if (!e->isSour && std::hypot(e->ex - e->sx, e->ey - e->sy, e->ez - e->sz) > 1.5) ++straight;
    // The ball's centre along the link keeps the radius from the part
    // (within the accuracy the passes keep and the 0.1 by which the meshes
    // of the faces around, which place the tool, may fall short of them).
    for (int k = 0; k <= 8; ++k) {
      const double t = k / 8.0;
      const gp_Pnt centre(e->sx + t * (e->ex - e->sx), e->sy + t * (e->ey - e->sy), e->sz + t * (e->ez - e->sz) + 4);
      if (centre.Z() > 28 + 4 + 1) continue;  // above the part
      BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(centre).Vertex(), shape);
      ASSERT_TRUE(d.IsDone());
      ++samples;
      ASSERT_GE(d.Value(), 4 - 0.2 - 1e-6) << centre.X() << ", " << centre.Y() << ", " << centre.Z();
    }
  }
  EXPECT_GT(samples, 50);
  EXPECT_GT(straight, 3);  // passes joined straight where that is clear
  EXPECT_GT(retracts, 0);  // and lifted over the post
  path->Free();
  delete path;
}

// The whole operation on a part of the host document: picked host faces,
// the setup's part and stock, a tool in position 0; its frames read as
// moves for the path checker.
class Surface3DJobTest : public Surface3DTest {
 protected:
  void SetUp() override {
    Surface3DTest::SetUp();
    RegionSetupAccess access;
    access.partSolid = [] { return s_part; };
    access.stockSolid = [] { return s_stock; };
    SetRegionSetupAccess(access);
    setup->SaftyZone.Z0 = 30;
    op = new CMill_3DFACE();
  }
  void TearDown() override {
    plan->turns.clear();
    delete op;
    op = nullptr;
    SetRegionSetupAccess(RegionSetupAccess());
    s_part = s_stock = nullptr;
    Surface3DTest::TearDown();
  }
  // The part in the host document and as the setup's part solid, and a box
  // stock over it.
  void UsePart(const TopoDS_Shape& shape, double x2, double y2, double z2) {
    this->shape = shape;
    doc->TopPart()->AddBody(shape, "Деталь");
    s_part = MbOcct::NewSolid(shape, MbSNameMaker());
    CMathFacade().RecordSolid(s_part);
    stock = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(x2, y2, z2)).Shape();
    s_stock = MbOcct::NewSolid(stock, MbSNameMaker());
    CMathFacade().RecordSolid(s_stock);
  }
  // Picks the part's host faces whose surface box lies between the heights.
  int PickFaces(double zmin, double zmax) {
    auto part = doc->TopPart();
    int picked = 0;
    for (int id : part->FaceIds(0)) {
      ComPtr<IUnknown> face(static_cast<IUnknown*>(part->ModelObject(zavek::host::kObjectFace, id).Get()));
      double b[6];
      HostFaceOf(face.Get())->SurfaceBox(b);
      if (b[2] >= zmin && b[5] <= zmax) {
        op->pRegion->AddFace(face.Get());
        ++picked;
      }
    }
    return picked;
  }
  // A ball end mill of the radius in position 0.
  void UseBall(double radius) {
    ParamTool& tool = AddTool(u"Фреза сферическая", radius);
    tool.CornerR = tool.Rcorr = radius;
    op->nToolPosition = 0;
    op->GetAutoRadius();
    op->isQuiet = true;
    plan->turns = {op};
  }
  std::vector<pathcheck::Move> Moves() { return pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr); }

  CMill_3DFACE* op = nullptr;
  TopoDS_Shape shape, stock;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

// A ridge whose top is part of a cylinder of radius 10 along Y, finished by
// a ball D8 in passes along the ridge 2 mm apart: the passes are straight
// lines, the links between their ends go across the curve, where a straight
// chord between two ball centres dips into the top by about 0.036 mm. The
// links keep off the offset of the top and no move cuts the part.
TEST_F(Surface3DJobTest, StraightLinksDoNotCutIntoACurvedFace) {
  const TopoDS_Shape drum = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(30, 0, 2), gp_Dir(0, 1, 0)), 10, 40).Shape();
  const TopoDS_Shape ridge = BRepAlgoAPI_Common(BRepPrimAPI_MakeBox(gp_Pnt(22, 5, 0), 16, 30, 20).Shape(), drum).Shape();
  UsePart(BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(60, 40, 5).Shape(), ridge).Shape(), 60, 40, 14);
  ASSERT_GE(PickFaces(7.9, 12.1), 1);
  UseBall(4);
  op->G700EL.rows[kG700Step].sText = u"2";
  op->G700EL.rows[kG700Param].nValue = 1;  // the passes along the ridge
  op->isAutoName = true;
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  // The calculation names the operation as its panel does.
  EXPECT_EQ(op->sNameMill.Utf16(), u"3D-поверхность d8");
  // The picked faces are picked still.
  EXPECT_EQ(op->pRegion->listFaces.Count(), PickFaces(7.9, 12.1));
  EXPECT_FALSE(op->HasDiagnostic()) << op->sDiagnostic.Utf8();
  const std::vector<pathcheck::Move> moves = Moves();
  int along = 0;
  for (const pathcheck::Move& m : moves)
    if (m.kind == pathcheck::MoveKind::Feed && std::fabs(m.from.x - m.to.x) < 1e-6 && std::fabs(m.to.y - m.from.y) > 1)
      ++along;
  EXPECT_GE(along, 5);
  pathcheck::PathChecker checker(shape, TopoDS_Shape(), pathcheck::Tool::Ball(8), pathcheck::Options{0.25, 0.01, 0.1, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const pathcheck::Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  EXPECT_TRUE(r.rapidsThroughStock.empty()) << r.Print();
}

// A floor at Z 10 beside a step up to Z 20, both picked: a face whose sheet
// at the allowance lies outside the stock has nothing to cut; the picked
// faces stay the region's faces after the run.
TEST_F(Surface3DJobTest, FacesOutsideTheStockAreNotCut) {
  UsePart(BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(60, 40, 10).Shape(),
                           BRepPrimAPI_MakeBox(gp_Pnt(40, 0, 0), gp_Pnt(60, 40, 20)).Shape())
              .Shape(),
          60, 40, 22);
  ASSERT_EQ(PickFaces(9.9, 10.1) + PickFaces(19.9, 20.1), 2);
  UseBall(4);
  op->G700EL.rows[kG700Step].sText = u"3";
  struct Case {
    double x2, z2;  // the stock's box from the origin to (x2, 40, z2)
    bool floor, step;
  } cases[] = {{60, 22, true, true}, {40, 14, true, false}, {60, 14, true, false}, {60, 20, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stock to X " << c.x2 << " Z " << c.z2);
    CMathFacade().DeleteSolid(s_stock);
    s_stock = MbOcct::NewSolid(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(c.x2, 40, c.z2)).Shape(), MbSNameMaker());
    CMathFacade().RecordSolid(s_stock);
    op->ClearFrames();
    ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
    EXPECT_EQ(op->pRegion->listFaces.Count(), 2);
    EXPECT_FALSE(op->HasDiagnostic()) << op->sDiagnostic.Utf8();
    bool floor = false, step = false;
    for (const pathcheck::Move& m : Moves()) {
      if (m.kind != pathcheck::MoveKind::Feed || std::fabs(m.from.z - m.to.z) > 1e-9) continue;
      floor = floor || std::fabs(m.to.z - 10) < 1e-6;
      step = step || std::fabs(m.to.z - 20) < 1e-6;
    }
    EXPECT_EQ(floor, c.floor);
    EXPECT_EQ(step, c.step);
  }
}

// The contour example's 3D-surface finish: the arched part's ridge (its top
// part of a cylinder of radius 22 along Y), the NC origin on the boss's top
// at Z 25, the stock the part's box 2 mm higher, an end mill D10, passes
// 2 mm apart. The boss (its corners rounded in the example) stands far from
// the ridge and is a plain block here. Every move the program writes, its
// ends at three decimals, is at least the resolution long; the short
// moves the passes' crowded points and the ways along the ridge's straight
// ends would make are folded into longer ones, and the tool still leaves
// the part whole within the chord error the passes keep.
TEST_F(Surface3DJobTest, ExampleRidgeWritesNoMoveShorterThanTheResolution) {
  const TopoDS_Shape drum = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(95, 10, 0), gp_Dir(0, 1, 0)), 22, 60).Shape();
  const TopoDS_Shape ridge =
      BRepAlgoAPI_Common(BRepPrimAPI_MakeBox(gp_Pnt(80, 15, 5), gp_Pnt(110, 65, 30)).Shape(), drum).Shape();
  const TopoDS_Shape plate = BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(120, 80, 10).Shape(),
                                              BRepPrimAPI_MakeBox(gp_Pnt(15, 20, 10), gp_Pnt(65, 60, 25)).Shape())
                                 .Shape();
  UsePart(BRepAlgoAPI_Fuse(plate, ridge).Shape(), 120, 80, 27);
  const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
  g_LSC.SetFromAxes(0, 0, 25, ax, ay, az);
  ASSERT_GE(PickFaces(16, 22.1), 1);
  ParamTool& tool = AddTool(u"Фреза концевая D10", 5);
  tool.Rcorr = 5;
  tool.CornerR = 0;
  op->nToolPosition = 0;
  op->GetAutoRadius();
  op->isQuiet = true;
  plan->turns = {op};
  op->G700EL.rows[kG700Step].sText = u"2";
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  EXPECT_FALSE(op->HasDiagnostic()) << op->sDiagnostic.Utf8();

  const std::vector<pathcheck::Move> moves = Moves();
  auto written = [](double v) { return std::round(v * 1000) / 1000; };
  int cuts = 0, short_ = 0;
  for (const pathcheck::Move& m : moves) {
    if (m.from.z > 1000 || m.to.z > 1000) continue;  // from the start above everything
    const double length = std::hypot(written(m.to.x) - written(m.from.x), written(m.to.y) - written(m.from.y),
                                     written(m.to.z) - written(m.from.z));
    ASSERT_GE(length, 0.001 - 1e-9) << m.from.x << " " << m.from.y << " " << m.from.z << " -> " << m.to.x << " "
                                    << m.to.y << " " << m.to.z;
    if (m.kind == pathcheck::MoveKind::Feed) ++cuts;
    if (length < 0.06) ++short_;
  }
  EXPECT_GT(cuts, 300);
  EXPECT_LT(short_, cuts / 100) << short_ << " of " << cuts;

  // The part and the moves in the NC system.
  gp_Trsf down;
  down.SetTranslation(gp_Vec(0, 0, -25));
  const TopoDS_Shape part = BRepBuilderAPI_Transform(shape, down, true).Shape();
  const double chordError = 0.5 * g_Settings.ApproxAccuracy;
  pathcheck::PathChecker checker(part, TopoDS_Shape(), pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, chordError, 0.1, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const pathcheck::Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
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

// Steps that give no finish, and a run with no face to finish, fail the
// computation with their reason and leave no cut.
TEST_F(Surface3DTest, RefusesStepsAndRunsThatGiveNoPasses) {
  AddTool(u"Фреза сферическая", 4);
  struct Case {
    const char16_t* step;
    const char16_t* layers;
    const char16_t* layerStep;
    const char* reason;
  } cases[] = {
      {u"0", u"1", u"20", "Шаг вдоль главного параметра поверхности должен быть от 0.01 до диаметра инструмента (8 мм)"},
      {u"-2", u"1", u"20", "Шаг вдоль главного параметра"},
      {u"0.000001", u"1", u"20", "Шаг вдоль главного параметра"},
      {u"1000000000", u"1", u"20", "Шаг вдоль главного параметра"},
      {u"2", u"2", u"0", "Шаг по нормали к поверхности"},
      {u"2", u"3", u"-2", "Шаг по нормали к поверхности"},
      {u"2", u"1", u"20", "Не выбраны поверхности"},  // no part, no face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.step) + " " + zavek::os::Utf16ToUtf8(c.layers) + " " +
                 zavek::os::Utf16ToUtf8(c.layerStep));
    CMill_3DFACE op;
    op.isQuiet = true;
    op.nToolPosition = 0;
    op.Rcorrect = 4;
    op.G700EL.rows[kG700Step].sText = c.step;
    op.G700EL.rows[kG700nN].sText = c.layers;
    op.G700EL.rows[kG700dN].sText = c.layerStep;
    plan->turns = {&op};
    EXPECT_FALSE(op.CreateContourPath());
    plan->turns.clear();
    EXPECT_NE(zavek::os::Utf16ToUtf8(op.FailureText()).find(c.reason), std::string::npos) << op.sDiagnostic.Utf8();
    for (CNode* n = op.listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      EXPECT_FALSE(dynamic_cast<CCadre_LineG01*>(f) && !f->isRapid);
    }
  }
}

}  // namespace
