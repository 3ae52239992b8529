// The machining region: boundary chains of sheets, the work sheet past them,
// pieces cut from the stock of a step, the stock and result chain of a plan,
// face groups and the region record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "OperationTestSupport.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacade.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbSpace.h"
#include "platform/kernel/MbSolid.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbContour.h"

namespace {

using optest::OperationTest;
using optest::TestMill;

MbSolid* Box(double x1, double y1, double z1, double x2, double y2, double z2) {
  MbSolid* s = MakeBoxSolid(MbCartPoint3D(x1, y1, z1), MbCartPoint3D(x2, y2, z2), MbSNameMaker(1));
  CMathFacade().RecordSolid(s);
  return s;
}

double Volume(const MbSolid* s) { return s ? s->Volume() : -1.0; }

// A host face over a face of a kernel solid (the solid must outlive it).
class TestFace : public ComObjectBase<IRegionHostFace> {
 public:
  explicit TestFace(const MbFace* face) : face_(face) {}
  std::u16string FeatureName() override { return u"Вырез"; }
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
  bool IsConnected(IRegionHostFace* other) override {
    double a[6], b[6];
    SurfaceBox(a);
    other->SurfaceBox(b);
    // Boxes of planar faces of a box-shaped fixture touch exactly where the faces meet.
    for (int i = 0; i < 3; ++i)
      if (a[i] > b[i + 3] + 1e-6 || b[i] > a[i + 3] + 1e-6) return false;
    return true;
  }
  void Mesh(std::vector<double>& points, std::vector<double>& normals) override {
    double b[6];
    SurfaceBox(b);
    const MbSurface& s = face_->GetSurface();
    MbVector3D n;
    face_->Normal(s.GetUMid(), s.GetVMid(), n);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        points.insert(points.end(), {i ? b[3] : b[0], j ? b[4] : b[1], (i == j) ? b[5] : b[2]});
        normals.insert(normals.end(), {n.x, n.y, n.z});
      }
  }

 private:
  const MbFace* face_;
};

// A plate 100 x 100 x 20 with a pocket 40 x 40, 10 deep, in a stock 5 mm
// taller than the plate; the pocket's floor and walls are the reference faces.
class RegionTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    solidsBefore = g_SolidRegistry.Count();
    MbSolid* plate = Box(0, 0, 0, 100, 100, 20);
    MbSolid* cutter = Box(30, 30, 10, 70, 70, 30);
    Bstr text(u"");
    part = math.BooleanDifference(plate, cutter, text, 1);
    math.DeleteSolid(cutter);
    ASSERT_TRUE(part);
    stock = Box(0, 0, 0, 100, 100, 25);
    s_part = part;
    s_stock = stock;
    RegionSetupAccess access;
    access.partSolid = [] { return s_part; };
    access.stockSolid = [] { return s_stock; };
    SetRegionSetupAccess(access);
  }
  void TearDown() override {
    SetRegionSetupAccess(RegionSetupAccess());
    math.DeleteSolid(part);
    math.DeleteSolid(stock);
    // Every solid the regions made is gone with them.
    EXPECT_EQ(g_SolidRegistry.Count(), solidsBefore);
    OperationTest::TearDown();
  }
  // The faces of the part inside the pocket's box.
  void AddPocketFaces(CRegion3D& region) {
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      if (c.pmin.x > 29 && c.pmax.x < 71 && c.pmin.y > 29 && c.pmax.y < 71 && c.pmax.z < 20.5)
        region.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
  }
  // The part's flat faces at height z.
  void PickFlatFacesAt(CRegion3D& region, double z) {
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      if (c.pmax.z - c.pmin.z < 1e-6 && std::fabs(c.pmin.z - z) < 1e-6)
        region.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
  }
  // The part's flat faces looking up (its floors), at height `only` alone
  // when it is given.
  void PickFloors(CRegion3D& region, double only = -1) {
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      MbVector3D n;
      const MbSurface& surface = part->GetFace(i)->GetSurface();
      part->GetFace(i)->Normal(surface.GetUMid(), surface.GetVMid(), n);
      if (c.pmax.z - c.pmin.z < 1e-6 && n.z > 0.5 && (only < 0 || std::fabs(c.pmin.z - only) < 1e-6))
        region.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
  }
  std::unique_ptr<TestMill> Operation(int position) {
    auto m = std::make_unique<TestMill>();
    m->nIndexInPlan = position;
    plan->turns.push_back(m.get());
    return m;
  }
  // The part replaced by `made` (the stock the 100 x 100 x 20 plate's box)
  // and an operation with a D10 tool, nothing picked yet.
  std::unique_ptr<TestMill> OperationOn(MbSolid* made) {
    math.DeleteSolid(part);
    part = s_part = made;
    math.DeleteSolid(stock);
    stock = s_stock = Box(0, 0, 0, 100, 100, 20);
    auto op = Operation(0);
    op->Rcorrect = 5;
    return op;
  }
  // The region of such an operation over the part's one flat face at height
  // z, computed.
  std::unique_ptr<TestMill> FloorRegionOf(MbSolid* made, double z) {
    auto op = OperationOn(made);
    PickFlatFacesAt(*op->pRegion, z);
    EXPECT_EQ(op->pRegion->listFaces.Count(), 1);
    op->pRegion->RaschetRegion();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    return op;
  }

  CMathFacade math;
  int solidsBefore = 0;
  MbSolid* part = nullptr;
  MbSolid* stock = nullptr;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

TEST(EdgeChains, OpenBoxHasOneClosedPlanarRimWithTheOutwardSense) {
  CMathFacade math;
  MbSolid* box = Box(0, 0, 0, 10, 20, 5);
  // The box without its top face: the rim is the boundary.
  int top = -1;
  for (size_t i = 0; i < box->GetFacesCount(); ++i) {
    MbCube c;
    box->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmin.z > 4.9) top = int(i);
  }
  MbSolid* open = RemoveSolidFace(*box, top);
  math.RecordSolid(open);
  CNodeList chains;
  EXPECT_EQ(CollectEdgeChains(open, chains, false), 4);
  ASSERT_EQ(chains.Count(), 1);
  CEdgeChain* rim = chains.Head()->As<CEdgeChain>();
  EXPECT_TRUE(rim->EndsTouch());
  MeasureEdgeChain(*rim);
  EXPECT_TRUE(rim->isPlanar);
  EXPECT_NEAR(rim->dAbsArea, 200.0, 1e-6);
  EXPECT_NEAR(rim->dTopZ, 5.0, 1e-9);
  EXPECT_NEAR(rim->dLength, 60.0, 1e-9);
  EXPECT_EQ(rim->nKind, 1);  // edges on four faces: straight up
  // Straight up by 7: the walls grow to 12, the sheet keeps one rim.
  MbSolid* extended = ExtendSolidEdges(math.CopySolid(open), *rim, 7.0, 1);
  ASSERT_TRUE(extended);
  EXPECT_NEAR(extended->GetBox().pmax.z, 12.0, 1e-6);
  EXPECT_EQ(math.BoundaryEdgeCount(extended), 4);
  // A cap closes the rim again.
  MbSolid* cap = rim->MakeCapSolid();
  ASSERT_TRUE(cap);
  EXPECT_NEAR(cap->Area(), 200.0, 1e-6);
  FreeEdgeChains(chains);
  math.DeleteSolid(cap);
  math.DeleteSolid(extended);
  math.DeleteSolid(open);
  math.DeleteSolid(box);
  // Nothing from a null solid.
  EXPECT_EQ(CollectEdgeChains(nullptr, chains, false), 0);
}

// A square sheet and, beside it, a disc whose circle's seam vertex lies on
// one of the square's corners: the circle is a rim of its own, and the
// square's outline stays one closed chain whichever corner the circle meets.
TEST(EdgeChains, CircleMeetingTheOutlineAtItsSeamIsAChainOfItsOwn) {
  CMathFacade math;
  const MbSNameMaker names(1);
  MbContour square;
  const MbCartPoint c[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int k = 0; k < 4; ++k) square.AddSegment(new MbLineSegment(c[k], c[(k + 1) % 4]));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    MbSolid* sheet = MakePlanarSheet(MbPlacement3D(), square, names);
    ASSERT_TRUE(sheet);
    math.RecordSolid(sheet);
    // the disc outside the square, its seam (its X axis from the centre) on the corner
    const double r = 2;
    const MbVector3D out(c[k].x - 5, c[k].y - 5, 0);
    const MbVector3D u = out * (1 / std::hypot(out.x, out.y));
    MbContour circle;
    circle.AddSegment(new MbArc(MbCartPoint(0, 0), r));
    MbSolid* disc = MakePlanarSheet(
        MbPlacement3D(MbCartPoint3D(c[k].x + r * u.x, c[k].y + r * u.y, 0), MbVector3D(0, 0, 1), u * -1), circle,
        names);
    ASSERT_TRUE(disc);
    math.RecordSolid(disc);
    MbFaceShell* shell = sheet->GetShell()->Copy();
    shell->AddFaces({disc->GetFace(0)});
    MbSolid* both = MbSolid::FromShell(shell, names);
    delete shell;
    ASSERT_TRUE(both);
    math.RecordSolid(both);
    CNodeList chains;
    EXPECT_EQ(CollectEdgeChains(both, chains, false), 5);
    EXPECT_EQ(chains.Count(), 2);
    for (CNode* n = chains.Head(); n; n = n->next) EXPECT_TRUE(n->As<CEdgeChain>()->EndsTouch());
    FreeEdgeChains(chains);
    math.DeleteSolid(both);
    math.DeleteSolid(sheet);
    math.DeleteSolid(disc);
  }
}

TEST(EdgeChains, ChoiceOfTheMainChain) {
  // Chains without a positive signed area: the largest, the highest of equals.
  CRegion3D region(nullptr);
  CNodeList chains;
  std::vector<CEdgeChain*> made;
  for (double top : {3.0, 9.0, 5.0}) {
    CEdgeChain* c = new CEdgeChain();
    made.push_back(c);
    chains.Append(c);
    c->dTopZ = top;
  }
  // Chains without edges keep the values set here when measured.
  made[0]->dSignedArea = -50, made[0]->dAbsArea = 50;
  made[1]->dSignedArea = -50, made[1]->dAbsArea = 50;
  made[2]->dSignedArea = -10, made[2]->dAbsArea = 10;
  EXPECT_EQ(region.ChooseMainChain(chains), made[1]);
  made[2]->dSignedArea = 10;
  EXPECT_EQ(region.ChooseMainChain(chains), made[2]);
  FreeEdgeChains(chains);
}

TEST_F(RegionTest, PocketRegionIsTheStockAboveTheFloorAndTheResultPassesToTheNextStep) {
  auto first = Operation(0);
  AddPocketFaces(*first->pRegion);
  ASSERT_EQ(first->pRegion->listFaces.Count(), 5);
  first->pRegion->RaschetRegion();
  CRegion3D& r = *first->pRegion;
  EXPECT_EQ(first->sDiagnostic.Utf8(), "");
  EXPECT_NEAR(Volume(r.pSourceSolid), Volume(stock), 1e-6);  // first step: the setup's stock
  ASSERT_EQ(r.listPieces.Count(), 1);
  EXPECT_EQ(r.listWorkSurfaces.Count(), 1);
  EXPECT_EQ(r.listGroups.Count(), 1);
  // The pocket's volume up to the top of the stock.
  EXPECT_NEAR(Volume(r.listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0, 1e-3);
  EXPECT_NEAR(r.GetMaxPieceExtent(), 15.0, 1e-6);
  EXPECT_NEAR(Volume(r.pResultSolid), 100.0 * 100.0 * 25.0 - 40.0 * 40.0 * 15.0, 1e-3);

  // The next step starts from that result; one that does not use its region
  // passes its stock on unchanged.
  auto second = Operation(1);
  second->nTypeMill = kMillContour;
  second->isUseRegion = false;
  auto third = Operation(2);
  third->nTypeMill = kMillRework;
  third->pRegion->RaschetRegion();
  EXPECT_NEAR(Volume(third->pRegion->pSourceSolid), Volume(r.pResultSolid), 1e-3);
  EXPECT_NEAR(Volume(second->pRegion->pResultSolid), Volume(r.pResultSolid), 1e-3);
  EXPECT_TRUE(third->pRegion->listPieces.IsEmpty());

  // An excluded operation is passed over: the third step takes the first's result.
  r.ReleaseSolids();
  second->isExclude = true;
  second->pRegion->ReleaseSolids();
  third->pRegion->ReleaseSolids();
  third->pRegion->RaschetRegion();
  EXPECT_NEAR(Volume(third->pRegion->pSourceSolid), 100.0 * 100.0 * 25.0 - 40.0 * 40.0 * 15.0, 1e-3);
  plan->turns.clear();
}

// A piece the part most likely stays out of is taken as it is while the
// difference that proves it runs beside; a wrong guess (here forced) is
// found out, and without the guess the part is taken out.
TEST_F(RegionTest, AGuessThatThePartStaysOutIsProvedOrFoundOut) {
  auto op = Operation(0);
  AddPocketFaces(*op->pRegion);
  CRegion3D& r = *op->pRegion;
  r.SetPartOutGuess(true);
  r.RaschetRegion();
  ASSERT_EQ(r.listPieces.Count(), 1);
  EXPECT_NEAR(Volume(r.listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0, 1e-3);
  EXPECT_TRUE(r.PartOutConfirmed());

  // An island in the pocket; the floor alone picked.
  Bstr text(u"");
  MbSolid* island = math.MakeCylinderSolid(50, 50, 10, 10, 10);
  MbSolid* withIsland = math.BooleanUnion(part, island, text, 1);
  math.DeleteSolid(island);
  ASSERT_TRUE(withIsland);
  s_part = withIsland;
  auto pickFloor = [&] {
    r.listFaces.ReleaseComObjects();
    for (size_t i = 0; i < withIsland->GetFacesCount(); ++i) {
      MbCube c;
      withIsland->GetFace(i)->AddYourGabaritTo(c);
      if (std::fabs(c.pmax.z - 10) < 1e-6 && std::fabs(c.pmin.z - 10) < 1e-6)
        r.listFaces.AddComObject(MakeComObject<TestFace>(withIsland->GetFace(i)));
    }
  };
  pickFloor();
  const double islandVolume = g_Pi * 25.0 * 10.0;
  r.partOutGuesser = [](MbSolid*, MbSolid*) { return true; };
  r.RaschetRegion();
  ASSERT_EQ(r.listPieces.Count(), 1);
  EXPECT_NEAR(Volume(r.listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0, 1e-3);  // taken as it is
  EXPECT_FALSE(r.PartOutConfirmed());
  r.SetPartOutGuess(false);
  r.RaschetRegion();
  ASSERT_EQ(r.listPieces.Count(), 1);
  EXPECT_NEAR(Volume(r.listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0 - islandVolume, 1e-2);
  EXPECT_TRUE(r.PartOutConfirmed());
  // The guess itself sees the island.
  r.SetPartOutGuess(true);
  r.partOutGuesser = nullptr;
  r.RaschetRegion();
  ASSERT_EQ(r.listPieces.Count(), 1);
  EXPECT_NEAR(Volume(r.listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0 - islandVolume, 1e-2);
  EXPECT_TRUE(r.PartOutConfirmed());
  r.ReleaseSolids();
  r.listFaces.ReleaseComObjects();
  s_part = part;
  math.DeleteSolid(withIsland);
  plan->turns.clear();
}

TEST_F(RegionTest, AllowanceLeavesMaterialOnTheFaces) {
  auto op = Operation(0);
  AddPocketFaces(*op->pRegion);
  op->pRegion->Pripusk = 1.0;
  op->pRegion->RaschetRegion();
  ASSERT_EQ(op->pRegion->listPieces.Count(), 1);
  EXPECT_NEAR(Volume(op->pRegion->listPieces.Head()->As<MbSolid>()), 38.0 * 38.0 * 14.0, 1.0);
  plan->turns.clear();
}

TEST_F(RegionTest, DepthLimitKeepsTheTopOfThePiece) {
  auto op = Operation(0);
  AddPocketFaces(*op->pRegion);
  op->indDepth = 1;
  op->Depth = 6.0;
  op->pRegion->RaschetRegion();
  ASSERT_EQ(op->pRegion->listPieces.Count(), 1);
  EXPECT_NEAR(Volume(op->pRegion->listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 6.0, 1e-3);
  plan->turns.clear();
}

TEST_F(RegionTest, WithoutStockTheOperationReportsAndTheRegionStaysEmpty) {
  s_stock = nullptr;
  auto op = Operation(0);
  AddPocketFaces(*op->pRegion);
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->pRegion->pSourceSolid, nullptr);
  EXPECT_TRUE(op->pRegion->listPieces.IsEmpty());
  EXPECT_NE(op->sDiagnostic.Utf8().find("Не найден файл заготовки"), std::string::npos);
  plan->turns.clear();
}

TEST_F(RegionTest, OperationsWithoutPiecesKeepOnlyStockAndResult) {
  for (int type : {kMillRework, kMillContour, kMill3DFace, kMillThread}) {
    auto op = Operation(0);
    op->nTypeMill = type;
    AddPocketFaces(*op->pRegion);
    op->pRegion->RaschetRegion();
    EXPECT_TRUE(op->pRegion->listPieces.IsEmpty()) << type;
    EXPECT_NEAR(Volume(op->pRegion->pResultSolid), Volume(stock), 1e-6) << type;
    plan->turns.clear();
  }
}

TEST_F(RegionTest, FaceGroupsSplitByConnectionAndMatchMovedCopiesOnly) {
  CRegion3D region(nullptr);
  AddPocketFaces(region);
  region.BuildFaceGroups();
  ASSERT_EQ(region.listGroups.Count(), 1);
  CFaceGroup* pocket = region.listGroups.Head()->As<CFaceGroup>();
  EXPECT_EQ(pocket->listFaces.Count(), 5);
  EXPECT_NEAR(pocket->dArea, 40 * 40 + 4 * 40 * 10, 1e-6);
  EXPECT_NEAR(pocket->dRefX, 30, 1e-6);
  EXPECT_NEAR(pocket->dRefZ, 10, 1e-6);
  // Its mesh points are collected when a match needs them: the same faces
  // grouped again match it (moved by nothing).
  EXPECT_TRUE(pocket->listPoints.IsEmpty());
  CRegion3D again(nullptr);
  AddPocketFaces(again);
  again.BuildFaceGroups();
  ASSERT_EQ(again.listGroups.Count(), 1);
  CFaceGroup* same = again.listGroups.Head()->As<CFaceGroup>();
  EXPECT_TRUE(pocket->MatchCopy(*same));
  EXPECT_FALSE(pocket->listPoints.IsEmpty());
  EXPECT_EQ(pocket->listPoints.Count(), same->listPoints.Count());

  // A single planar face never matches another one.
  CFaceGroup a, b;
  a.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(0)));
  b.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(0)));
  EXPECT_FALSE(a.MatchCopy(b));
  // Points that coincide after the move match; others do not.
  CFaceGroup c, d;
  for (CFaceGroup* g : {&c, &d}) {
    g->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(0)));
    g->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(1)));
    g->dArea = 10;
  }
  c.listPoints.Append(new CGroupPoint{0, 0, 0, 0});
  c.listNormals.Append(new CGroupPoint{0, 0, 1, 0});
  d.listPoints.Append(new CGroupPoint{5, 0, 0, 0});
  d.listNormals.Append(new CGroupPoint{0, 0, 1, 0});
  d.dRefX = 5;
  const double tolerance = g_Tolerance;
  EXPECT_TRUE(c.MatchCopy(d));
  EXPECT_EQ(g_Tolerance, tolerance);
  ASSERT_EQ(c.listCopies.Count(), 1);
  EXPECT_EQ(c.listCopies.Head()->As<CGroupPoint>()->x, 5);
  d.listNormals.Head()->As<CGroupPoint>()->z = -1;  // mirrored
  EXPECT_FALSE(c.MatchCopy(d));
  EXPECT_EQ(g_Tolerance, tolerance);
}

TEST_F(RegionTest, PlaneFaceLevel) {
  CRegion3D region(nullptr);
  double z = -1;
  EXPECT_FALSE(region.GetPlaneFaceZ(z));
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    MbCube c;
    part->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmin.z > 9.9 && c.pmax.z < 10.1) region.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
  }
  ASSERT_EQ(region.listFaces.Count(), 1);
  EXPECT_TRUE(region.GetPlaneFaceZ(z));
  EXPECT_NEAR(z, 10.0, 1e-9);
}

TEST_F(RegionTest, RecordKeepsTheSettings) {
  CRegion3D region(nullptr);
  region.indSposob = 0;
  region.Pripusk = 0.25;
  region.isDifferenceDetail = true;
  ASSERT_TRUE(region.Save(u"Zavek.MILL.Mill.3.RGN"));
  CRegion3D loaded(nullptr);
  EXPECT_FALSE(loaded.Load(u"Zavek.MILL.Mill.4.RGN"));
  EXPECT_EQ(loaded.Pripusk, 0.0);
  ASSERT_TRUE(loaded.Load(u"Zavek.MILL.Mill.3.RGN"));
  EXPECT_EQ(loaded.Pripusk, 0.25);
  EXPECT_TRUE(loaded.isDifferenceDetail);
  EXPECT_EQ(loaded.indSposob, 0);
  EXPECT_TRUE(loaded.listFaces.IsEmpty());
}

}  // namespace

// The pocket with an island 10 x 10 standing on its floor: the floor has a
// hole where the island stands. With the floor and the pocket's walls picked
// (the island's walls not), the hole of the floor is capped, not extended
// along the floor past itself: the region is the pocket less the island.
// With the island's walls picked too they rise to the top of the stock.
TEST_F(RegionTest, FloorWithTheHoleOfAnIslandIsCappedAndTheRegionLeavesTheIsland) {
  Bstr text(u"");
  MbSolid* island = Box(45, 45, 5, 55, 55, 20);
  MbSolid* withIsland = math.BooleanUnion(part, island, text, 1);
  math.DeleteSolid(island);
  ASSERT_TRUE(withIsland);
  math.DeleteSolid(part);
  part = s_part = withIsland;

  // Island walls picked: none, some (the hole's boundary then climbs the
  // picked walls and leaves the floor's plane), all.
  for (int walls : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(::testing::Message() << walls << " island walls picked");
    const bool islandWalls = walls == 4;
    auto op = Operation(0);
    int picked = 0;
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      const bool inPocket = c.pmin.x > 29 && c.pmax.x < 71 && c.pmin.y > 29 && c.pmax.y < 71 && c.pmax.z < 20.5;
      const bool ofIsland = c.pmin.x > 44 && c.pmax.x < 56 && c.pmin.y > 44 && c.pmax.y < 56;
      const bool islandTop = ofIsland && c.pmin.z > 19.5;
      if (!inPocket || islandTop || (ofIsland && picked++ >= walls)) continue;
      op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
    ASSERT_EQ(op->pRegion->listFaces.Count(), 5 + walls);
    if (walls == 0) {
      // The floor alone cannot be extended along itself past the hole.
      for (size_t i = 0; i < part->GetFacesCount(); ++i) {
        MbCube c;
        part->GetFace(i)->AddYourGabaritTo(c);
        if (c.pmax.z - c.pmin.z > 1e-6 || std::fabs(c.pmin.z - 10) > 1e-6) continue;
        MbSolid* floor = KeepSolidFaces(*part, {static_cast<int>(i)});
        ASSERT_TRUE(floor);
        MbEdgeSet edges(floor);
        std::vector<const MbCurveEdge*> hole;
        for (size_t k = 0; k < edges.Count(); ++k)
          if (edges.Edge(k)->IsFree() && edges.Edge(k)->GetBegin().x > 44 && edges.Edge(k)->GetBegin().x < 56 &&
              edges.Edge(k)->GetBegin().y > 44 && edges.Edge(k)->GetBegin().y < 56)
            hole.push_back(edges.Edge(k));
        EXPECT_EQ(hole.size(), 4u);
        MbSolid* extended = ExtendSheetEdges(*floor, hole, 100.0, 0, MbVector3D(0, 0, 1));
        EXPECT_EQ(extended, nullptr);
        if (extended) extended->Release();
        floor->Release();
      }
    }
    op->pRegion->RaschetRegion();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    ASSERT_EQ(op->pRegion->listPieces.Count(), 1);
    // The pocket up to the top of the stock, less the island: up to the top
    // of the plate, or with all its walls picked up to the top of the stock.
    const double island = 10.0 * 10.0 * (islandWalls ? 15.0 : 10.0);
    EXPECT_NEAR(Volume(op->pRegion->listPieces.Head()->As<MbSolid>()), 40.0 * 40.0 * 15.0 - island, 1e-3);
    plan->turns.clear();
  }
}

// A computation past its time limit stops, leaves no region and says so.
TEST_F(RegionTest, ComputationPastItsTimeLimitStopsWithAMessage) {
  const double limit = RegionTimeLimit();
  SetRegionTimeLimit(0.001);
  auto op = Operation(0);
  AddPocketFaces(*op->pRegion);
  op->pRegion->RaschetRegion();
  SetRegionTimeLimit(limit);
  EXPECT_TRUE(op->pRegion->listPieces.IsEmpty());
  EXPECT_NE(op->sDiagnostic.Utf8().find("превышено время"), std::string::npos) << op->sDiagnostic.Utf8();
  EXPECT_NEAR(Volume(op->pRegion->pResultSolid), Volume(stock), 1e-6);
  // With time enough the same region is computed.
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->pRegion->listPieces.Count(), 1);
  plan->turns.clear();
}

// A plane facing at the pocket's floor cuts the stock over the whole plate:
// the stock above it less the part holds the pocket, the skin over the
// plate, and the inside of a tunnel through the plate, which the part closes
// over: that lump goes.
TEST_F(RegionTest, LumpsTheToolCouldReachOnlyThroughThePartAreNoRegion) {
  Bstr text(u"");
  MbSolid* tunnel = Box(-1, 10, 14, 101, 14, 17);
  MbSolid* drilled = math.BooleanDifference(part, tunnel, text, 1);
  math.DeleteSolid(tunnel);
  ASSERT_TRUE(drilled);
  part = s_part = drilled;
  auto op = Operation(0);
  op->nTypeMill = kMillPlane;
  PickFlatFacesAt(*op->pRegion, 10);
  ASSERT_EQ(op->pRegion->listFaces.Count(), 1);
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  double volume = 0;
  for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next) volume += Volume(n->As<MbSolid>());
  EXPECT_NEAR(volume, 40.0 * 40.0 * 10.0 + 100.0 * 100.0 * 5.0, 1e-3);
  EXPECT_EQ(op->pRegion->listPieces.Count(), op->pRegion->listWorkSurfaces.Count());
  plan->turns.clear();
}

// A lip of the part reaching over the pocket from its wall: the room under
// it is no material a tool from above may take, so no piece holds it (a
// level there ran the tool's shank into the lip). Picked: the pocket's floor
// for a plane facing, or every face but those seen only from below (the
// bottom, the lip's underside), which is a pick all round the part as a
// tool from above sees it (its open sheet could cut no stock).
TEST_F(RegionTest, RoomUnderAnOverhangOfThePartIsNoRegion) {
  Bstr text(u"");
  MbSolid* lip = Box(30, 30, 15, 40, 70, 20);
  MbSolid* withLip = math.BooleanUnion(lip, part, text, 1);
  math.DeleteSolid(lip);
  ASSERT_TRUE(withLip);
  math.DeleteSolid(part);
  part = s_part = withLip;
  for (bool plane : {true, false}) {
    SCOPED_TRACE(plane ? "plane facing on the floor" : "every face seen from above");
    auto op = Operation(0);
    if (plane) op->nTypeMill = kMillPlane;
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      const bool flat = c.pmax.z - c.pmin.z < 1e-6;
      const bool take = plane ? flat && std::fabs(c.pmin.z - 10) < 1e-6
                              : !(flat && (c.pmin.z < 1e-6 || std::fabs(c.pmin.z - 15) < 1e-6));
      if (take) op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
    ASSERT_EQ(op->pRegion->listFaces.Count(), plane ? 1 : static_cast<int>(part->GetFacesCount()) - 2);
    op->pRegion->RaschetRegion();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
    double volume = 0;
    for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next) {
      volume += Volume(n->As<MbSolid>());
      EXPECT_FALSE(math.PointInSolid(n->As<MbSolid>(), 35, 50, 12));
    }
    // The pocket less the lip and the room under it, and the skin over the plate.
    EXPECT_NEAR(volume, 40.0 * 40.0 * 10.0 - 2 * 10.0 * 40.0 * 5.0 + 100.0 * 100.0 * 5.0, 1e-3);
    plan->turns.clear();
  }
}

// The plate's bottom edge along y = 0 rounded: the round turns from facing
// down to level where it meets the side, so a tool from above touches it
// along that line only. Every face but the bottom and the round picked (as
// a pick of the floors and the walls leaves them) is a pick all round the
// part as well: the region is the pocket, the skin over the plate and the
// room under the round, as with every face picked.
TEST_F(RegionTest, EveryFaceButTheBottomAndARoundUnderASideIsAPickAllRound) {
  Bstr text(u"");
  MbSolid* corner = Box(-1, -1, -1, 101, 3, 3);
  MbSolid* cornerless = math.BooleanDifference(part, corner, text, 1);
  math.DeleteSolid(corner);
  ASSERT_TRUE(cornerless);
  MbSolid* round = MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(0, 3, 3), MbVector3D(1, 0, 0), MbVector3D(0, 1, 0)),
                                     3, 100, MbSNameMaker(1));
  math.RecordSolid(round);
  MbSolid* rounded = math.BooleanUnion(round, cornerless, text, 1);
  math.DeleteSolid(round);
  math.DeleteSolid(cornerless);
  ASSERT_TRUE(rounded);
  math.DeleteSolid(part);
  part = s_part = rounded;
  auto op = Operation(0);
  int rounds = 0;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    const MbFace* face = part->GetFace(i);
    MbCube c;
    face->AddYourGabaritTo(c);
    const bool bottom = c.pmax.z < 1e-6;
    const bool isRound = face->GetSurface().Kind() != MbSurfaceKind::Plane;
    rounds += isRound;
    if (!bottom && !isRound) op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(face));
  }
  ASSERT_EQ(rounds, 1);
  ASSERT_EQ(op->pRegion->listFaces.Count(), static_cast<int>(part->GetFacesCount()) - 2);
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
  double volume = 0;
  for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next) volume += Volume(n->As<MbSolid>());
  EXPECT_NEAR(volume, 40.0 * 40.0 * 10.0 + 100.0 * 100.0 * 5.0 + 100.0 * (9.0 - 9.0 * M_PI / 4.0), 1e-2);
  plan->turns.clear();
}

// Every face of the part picked (a tunnel drilled through it): the faces
// close round the part, so no sheet cuts the stock; the region is all the
// stock a tool from above reaches less the part grown by the allowance: the
// skin over the plate and the pocket, not the inside of the tunnel.
TEST_F(RegionTest, EveryFacePickedTakesTheStockTheToolReachesLessThePart) {
  Bstr text(u"");
  MbSolid* tunnel = Box(-1, 10, 14, 101, 14, 17);
  MbSolid* drilled = math.BooleanDifference(part, tunnel, text, 1);
  math.DeleteSolid(tunnel);
  ASSERT_TRUE(drilled);
  part = s_part = drilled;
  struct Case {
    double allowance, volume, tolerance;
  };
  // With an allowance the grown part's rounded pocket rim leaves a little more.
  for (const Case& c : {Case{0.0, 40.0 * 40.0 * 10.0 + 100.0 * 100.0 * 5.0, 1e-3},
                        Case{1.0, 38.0 * 38.0 * 10.0 + 100.0 * 100.0 * 4.0, 60.0}}) {
    SCOPED_TRACE(c.allowance);
    auto op = Operation(0);
    op->pRegion->Pripusk = c.allowance;
    for (size_t i = 0; i < part->GetFacesCount(); ++i)
      op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    op->pRegion->RaschetRegion();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
    double volume = 0;
    for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next) {
      volume += Volume(n->As<MbSolid>());
      EXPECT_FALSE(math.SolidsIntersect(n->As<MbSolid>(), part, false));
    }
    EXPECT_NEAR(volume, c.volume, c.tolerance);
    EXPECT_EQ(op->pRegion->listPieces.Count(), op->pRegion->listWorkSurfaces.Count());
    ASSERT_TRUE(op->pRegion->pResultSolid);
    EXPECT_NEAR(Volume(op->pRegion->pResultSolid), 100.0 * 100.0 * 25.0 - c.volume, c.tolerance);
    plan->turns.clear();
  }
}

namespace {
// The cutter of a pocket from the square floor (x1, y1)-(x2, y2) at height 10
// up through 21, its walls leaning out by the angle in degrees.
MbSolid* DraftedCutter(CMathFacade& math, double x1, double y1, double x2, double y2, double degrees) {
  CContour* outline = (new CContour)->Init();
  const double p[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i) {
    CElement* e = (new CElement)->Init(p[i][0], p[i][1], 10, p[i + 1][0], p[i + 1][1], 10, 'L', 0);
    e->cz = 10;
    outline->elements.Append(e);
  }
  MbSolid* cutter = math.ExtrudeContourLSC(math.ToMbContour(outline, 1), 11, 10, -degrees);
  outline->Free();
  delete outline;
  return cutter;
}
}  // namespace

// The floor of a pocket whose walls lean out by 10 degrees picked alone: the
// region is all the pocket above the floor, not only the column over the
// floor, and not the material over the floor's level in the other pocket.
TEST_F(RegionTest, FloorOfADraftedPocketTakesThePocketUpToItsLeaningWalls) {
  Bstr text(u"");
  const double slope = std::tan(10 * M_PI / 180);
  MbSolid* cutter = DraftedCutter(math, 30, 30, 70, 70, 10);
  ASSERT_TRUE(cutter);
  MbSolid* other = Box(5, 5, 5, 20, 20, 30);
  MbSolid* plate = Box(0, 0, 0, 100, 100, 20);
  MbSolid* drafted = math.BooleanDifference(plate, cutter, text, 1);
  ASSERT_TRUE(drafted);
  MbSolid* withOther = math.BooleanDifference(drafted, other, text, 1);
  math.DeleteSolid(plate);
  math.DeleteSolid(cutter);
  math.DeleteSolid(drafted);
  math.DeleteSolid(other);
  ASSERT_TRUE(withOther);
  math.DeleteSolid(part);
  part = s_part = withOther;
  math.DeleteSolid(stock);
  stock = s_stock = Box(0, 0, 0, 100, 100, 20);

  auto op = Operation(0);
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    MbCube c;
    part->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmax.z - c.pmin.z < 1e-6 && std::fabs(c.pmin.z - 10) < 1e-6 && c.pmin.x > 25)
      op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
  }
  ASSERT_EQ(op->pRegion->listFaces.Count(), 1);
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  ASSERT_EQ(op->pRegion->listPieces.Count(), 1);
  // The pocket's square grows from 40 at the floor by 2 h tan(10) at height h.
  const double pocket = 16000 + 8000 * slope + 4000.0 / 3 * slope * slope;
  EXPECT_NEAR(Volume(op->pRegion->listPieces.Head()->As<MbSolid>()), pocket, 1.0);
  plan->turns.clear();
}

// The floor of a pocket whose walls lean out by 10 degrees, at the depth of a
// step cut across the plate at its far end: the pocket's floor and the
// step's lie in one plane, in faces of their own that meet, and those faces
// picked make one floor. A level just under the top reaches the pocket's
// leaning walls all round, as a floor of one face does: the tool touching
// the floor goes up to them. Extended straight up from the floor's outline,
// the floor kept a band of air over each leaning wall out of the region. A
// square boss in the pocket, its top picked too, changes nothing of that.
TEST_F(RegionTest, FloorInFacesOfOnePlaneTakesThePocketUpToItsLeaningWalls) {
  struct Row {
    const char* name;
    bool step, boss;
  };
  for (const Row& row : {Row{"the step", true, false}, Row{"the step and a boss", true, true},
                         Row{"a boss alone", false, true}}) {
    SCOPED_TRACE(row.name);
    Bstr text(u"");
    MbSolid* made = Box(0, 0, 0, 100, 100, 20);
    std::vector<MbSolid*> cutters{DraftedCutter(math, 30, 30, 70, 70, 10)};
    if (row.step) cutters.push_back(Box(0, 60, 10, 100, 101, 30));
    for (MbSolid* cutter : cutters) {
      ASSERT_TRUE(cutter);
      MbSolid* cut = math.BooleanDifference(made, cutter, text, 1);  // takes the plate
      math.DeleteSolid(cutter);
      ASSERT_TRUE(cut);
      made = cut;
    }
    if (row.boss) {
      MbSolid* boss = Box(48, 43, 10, 52, 47, 20);
      MbSolid* with = math.BooleanUnion(made, boss, text, 1);
      math.DeleteSolid(boss);
      ASSERT_TRUE(with);
      if (with != made) math.DeleteSolid(made);
      made = with;
    }
    auto op = OperationOn(made);
    PickFlatFacesAt(*op->pRegion, 10);
    if (row.step) { ASSERT_GE(op->pRegion->listFaces.Count(), 2); }  // the floor's plane in faces of its own
    for (size_t i = 0; row.boss && i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      if (c.pmin.z > 19.999 && c.pmin.x > 47 && c.pmax.x < 53 && c.pmin.y > 42 && c.pmax.y < 48)
        op->pRegion->listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
    op->pRegion->RaschetRegion();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
    // At height 19 the walls stand 9 tan(10) = 1.59 out from the floor's
    // outline: over each leaning wall, 0.8 out, and over the floor.
    for (const auto& [x, y] : {std::pair{29.2, 45.0}, {70.8, 45.0}, {50.0, 29.2}, {35.0, 45.0}})
      for (double z : {19.0, 12.0}) {
        if (z < 15 && (x < 30 || x > 70 || y < 30)) continue;  // the part lies there
        SCOPED_TRACE("X" + std::to_string(x) + " Y" + std::to_string(y) + " Z" + std::to_string(z));
        bool inside = false;
        for (CNode* n = op->pRegion->listPieces.Head(); n && !inside; n = n->next)
          inside = math.PointInSolid(n->As<MbSolid>(), x, y, z);
        EXPECT_TRUE(inside);
      }
    for (CNode* n = op->pRegion->listPieces.Head(); n; n = n->next)
      EXPECT_FALSE(math.SolidsIntersect(n->As<MbSolid>(), part, false));
    plan->turns.clear();
  }
}

// Floors alone picked on a plate with a notch through its corner: the stock
// in the notch lies under no floor, yet the tool cuts the floors' levels
// there too. It goes down to the lowest floor picked (the pocket's), the
// floors' own pieces stay as they were.
TEST_F(RegionTest, FloorsAloneAlsoTakeTheStockWithNoPartUnderIt) {
  Bstr text(u"");
  MbSolid* notch = Box(-1, -1, -1, 20, 20, 30);
  MbSolid* notched = math.BooleanDifference(part, notch, text, 1);
  math.DeleteSolid(notch);
  ASSERT_TRUE(notched);
  part = s_part = notched;

  auto op = Operation(0);
  PickFloors(*op->pRegion);
  ASSERT_EQ(op->pRegion->listFaces.Count(), 2);
  op->pRegion->RaschetRegion();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
  // Left: the plate, and the stock beside the pocket under the top and in
  // the notch under the pocket's floor.
  const double taken = 100.0 * 100.0 * 5 - 20.0 * 20.0 * 5 + 40.0 * 40.0 * 10 + 20.0 * 20.0 * 15;
  EXPECT_NEAR(Volume(op->pRegion->pResultSolid), 100.0 * 100.0 * 25 - taken, 1.0);
  plan->turns.clear();
}

// Pieces that meet become one piece (in the place of the last of them) with
// their companions united alongside, whether they lie inside the largest of
// them, share a face with it from inside or reach out of it; a piece apart
// stays a piece of its own.
TEST_F(RegionTest, MeetingPiecesBecomeOnePieceAndAPieceApartStaysApart) {
  auto op = Operation(0);
  CRegion3D& r = *op->pRegion;
  ASSERT_TRUE(r.InitSourceSolid());
  const double boxes[][6] = {{10, 10, 12, 20, 20, 20},   // inside the column
                             {0, 0, 10, 60, 60, 25},     // the column
                             {30, 30, 15, 40, 40, 25},   // inside, on its top
                             {50, 50, 15, 80, 80, 25},   // reaching out of it
                             {85, 85, 5, 95, 95, 25}};   // apart
  for (const auto& b : boxes) {
    r.listPieces.Append(Box(b[0], b[1], b[2], b[3], b[4], b[5]));
    r.listWorkSurfaces.Append(Box(b[0], b[1], b[5] - 1, b[3], b[4], b[5]));
  }
  r.RaschetRegionEnd();
  ASSERT_EQ(r.listPieces.Count(), 2);
  ASSERT_EQ(r.listWorkSurfaces.Count(), 2);
  MbSolid* united = r.listPieces.Head()->As<MbSolid>();
  EXPECT_NEAR(Volume(united), 60.0 * 60 * 15 + 30.0 * 30 * 10 - 10.0 * 10 * 10, 1e-3);
  EXPECT_TRUE(math.PointInSolid(united, 15, 15, 16));
  EXPECT_TRUE(math.PointInSolid(united, 75, 75, 20));
  EXPECT_NEAR(Volume(r.listPieces.NodeAt(1)->As<MbSolid>()), 10.0 * 10 * 20, 1e-6);
  // the companions' union: the column's top slab, the one reaching out, and
  // the inner block's slab (under the top)
  MbSolid* companion = r.listWorkSurfaces.Head()->As<MbSolid>();
  EXPECT_NEAR(Volume(companion), 60.0 * 60 + 30.0 * 30 - 10.0 * 10 + 10.0 * 10, 1e-3);
  EXPECT_TRUE(math.PointInSolid(companion, 15, 15, 19.5));
  plan->turns.clear();
}

// Floors side by side at five heights (the plate's top, a step open to the
// side, the pocket's floor, the top of a round boss in it, a slot's floor),
// with a lip over the pocket: picked together, their pieces overlap where
// the floors' grown columns do, and become one piece. It holds the same
// material, measured and probed on a grid at heights between the floors,
// as the pieces of each floor picked alone united by a Boolean.
TEST_F(RegionTest, FloorsPickedTogetherTakeTheUnionOfEachFloorsRegion) {
  Bstr text(u"");
  MbSolid* made = part;
  const auto cut = [&](MbSolid* tool) {
    MbSolid* less = math.BooleanDifference(made, tool, text, 1);
    math.DeleteSolid(tool);
    ASSERT_TRUE(less);
    made = less;
  };
  const auto add = [&](MbSolid* tool) {
    MbSolid* more = math.BooleanUnion(made, tool, text, 1);
    math.DeleteSolid(tool);
    ASSERT_TRUE(more);
    math.DeleteSolid(made);
    made = more;
  };
  cut(Box(-1, 40, 15, 20, 101, 30));              // the step, floor at 15
  cut(Box(55, 35, 6, 65, 45, 11));                // the slot, floor at 6
  add(math.MakeCylinderSolid(50, 55, 10, 12, 6));  // the boss, top at 16
  add(Box(30, 30, 15, 38, 70, 20));               // the lip over the pocket
  part = s_part = made;
  auto together = Operation(0);
  together->Rcorrect = 5;
  PickFloors(*together->pRegion);
  ASSERT_GE(together->pRegion->listFaces.Count(), 5);
  together->pRegion->RaschetRegion();
  EXPECT_EQ(together->sDiagnostic.Utf8(), "");
  ASSERT_EQ(together->pRegion->listPieces.Count(), 1);
  MbSolid* all = together->pRegion->listPieces.Head()->As<MbSolid>();
  EXPECT_TRUE(all->IsValid());

  CNodeList alone;
  std::vector<std::unique_ptr<TestMill>> singles;
  for (double z : {20.0, 15.0, 10.0, 16.0, 6.0}) {
    SCOPED_TRACE(z);
    plan->turns.clear();  // each on the setup's stock
    singles.push_back(Operation(0));
    TestMill& op = *singles.back();
    op.Rcorrect = 5;
    PickFloors(*op.pRegion, z);
    ASSERT_GE(op.pRegion->listFaces.Count(), 1);
    op.pRegion->RaschetRegion();
    EXPECT_EQ(op.sDiagnostic.Utf8(), "");
    for (CNode* n = op.pRegion->listPieces.Head(); n; n = n->next) alone.Append(n->As<MbSolid>());
  }
  ASSERT_GE(alone.Count(), 2);
  MbSolid* first = alone.Head()->As<MbSolid>();
  alone.RemoveAt(0);
  MbSolid* united = math.BooleanUnionList(first, alone, text);
  alone.Clear();
  ASSERT_TRUE(united);
  EXPECT_NEAR(Volume(all), Volume(united), 1e-6 * Volume(united) + 1e-3);
  int differ = 0, inside = 0;
  for (double z : {6.5, 9.3, 12.1, 15.4, 16.7, 19.2, 22.9})
    for (int i = 0; i < 25; ++i)
      for (int j = 0; j < 25; ++j) {
        const double x = 0.37 + 4.0 * i, y = 0.61 + 4.0 * j;
        const bool in = math.PointInSolid(united, x, y, z);
        inside += in;
        differ += in != math.PointInSolid(all, x, y, z);
      }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(inside, 500);
  math.DeleteSolid(united);
  plan->turns.clear();
}

// A slot 4.9 wide (narrower than the D10 tool), 5 deep, in the floor of a
// pocket 45 wide: its floor picked alone takes, besides the slot, the
// material over the pocket's floor within the tool's diameter of the slot's
// floor (what a tool that touches the slot's floor sweeps: its centre goes
// up to a radius past the floor), and nothing further out. The column
// straight up from the slot's floor held no place for the tool.
TEST_F(RegionTest, FloorTakesTheMaterialItsToolReachesPastItsOutline) {
  Bstr text(u"");
  MbSolid* plate = Box(0, 0, 0, 100, 100, 20);
  MbSolid* pocket = Box(20, 25, 15, 65, 75, 21);
  MbSolid* slot = Box(40, 30, 10, 44.9, 70, 16);
  MbSolid* stepped = math.BooleanDifference(plate, pocket, text, 1);  // takes the plate
  ASSERT_TRUE(stepped);
  MbSolid* withSlot = math.BooleanDifference(stepped, slot, text, 1);  // takes the stepped plate
  math.DeleteSolid(pocket);
  math.DeleteSolid(slot);
  ASSERT_TRUE(withSlot);
  auto op = FloorRegionOf(withSlot, 10);
  ASSERT_EQ(op->pRegion->listPieces.Count(), 1);
  MbSolid* piece = op->pRegion->listPieces.Head()->As<MbSolid>();
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  math.SolidBoxLSC(piece, maxX, maxY, maxZ, minX, minY, minZ);
  const double r = 10.05;
  EXPECT_NEAR(minX, 40 - r, 0.01);
  EXPECT_NEAR(maxX, 44.9 + r, 0.01);
  EXPECT_NEAR(minY, 25, 0.01);  // the pocket's end walls stop it
  EXPECT_NEAR(maxY, 75, 0.01);
  // the slot, and over the pocket's floor the slot's floor grown by 10.05
  // (corners rounded) up to the pocket's ends, 5 past the slot's: there the
  // grown floor is 4.9 + 2 sqrt(r^2 - d^2) wide, d from the slot's end
  const double a = 5, ends = 2 * (4.9 * a + a * std::sqrt(r * r - a * a) + r * r * std::asin(a / r));
  EXPECT_NEAR(Volume(piece), 4.9 * 40 * 5 + 5 * ((4.9 + 2 * r) * 40 + ends), 2.0);
  plan->turns.clear();
}

// A counterbore of radius 11 at the plate's side over a blind hole of
// radius 9, its floor 5 deep: the floor is a band 2 wide bent round the
// hole, narrower than the D10 tool, and the hole's own floor lies under the
// band's middle. Its pick takes the stock over the hole's middle too: the
// tool's centre has to go there (a radius off the counterbore's wall) to
// reach the band. The floor grown by the tool's radius alone kept a hole of
// radius 4 in the column there, and no place for the tool's centre was left.
TEST_F(RegionTest, FloorBandRoundAHoleTakesTheStockOverTheHolesMiddle) {
  Bstr text(u"");
  MbSolid* plate = Box(0, 0, 0, 100, 100, 20);
  MbSolid* counterbore = math.MakeCylinderSolid(50, 2, 15, 22, 6);
  MbSolid* hole = math.MakeCylinderSolid(50, 2, 5, 18, 11);
  ASSERT_TRUE(counterbore && hole);
  MbSolid* bored = math.BooleanDifference(plate, counterbore, text, 1);  // takes the plate
  ASSERT_TRUE(bored);
  MbSolid* withHole = math.BooleanDifference(bored, hole, text, 1);
  math.DeleteSolid(counterbore);
  math.DeleteSolid(hole);
  ASSERT_TRUE(withHole);
  auto op = FloorRegionOf(withHole, 15);
  ASSERT_FALSE(op->pRegion->listPieces.IsEmpty());
  // over the hole's middle, and the band itself, just above the floor and
  // under the top
  for (const auto& [x, y] : {std::pair{50.0, 2.0}, {50.0, 6.0}, {50.0, 12.0}, {40.5, 2.5}})
    for (double z : {15.5, 19.5}) {
      SCOPED_TRACE("X" + std::to_string(x) + " Y" + std::to_string(y) + " Z" + std::to_string(z));
      bool inside = false;
      for (CNode* n = op->pRegion->listPieces.Head(); n && !inside; n = n->next)
        inside = math.PointInSolid(n->As<MbSolid>(), x, y, z);
      EXPECT_TRUE(inside);
    }
  plan->turns.clear();
}

namespace {
// A 300 x 100 x 20 plate with two square pockets 40 x 40 x 10 (at x 20 and
// 130) and a third whose walls lean out by 30 degrees from a 30 x 30 floor
// (at x 240); the stock is the plate's box.
MbSolid* PlateOfThreePockets(CMathFacade& math, double degrees) {
  Bstr text(u"");
  MbSolid* drafted = DraftedCutter(math, 240, 35, 270, 65, degrees);
  MbSolid* plate = Box(0, 0, 0, 300, 100, 20);
  for (MbSolid* cutter : {Box(20, 30, 10, 60, 70, 30), Box(130, 30, 10, 170, 70, 30), drafted}) {
    MbSolid* cut = cutter ? math.BooleanDifference(plate, cutter, text, 1) : nullptr;
    math.DeleteSolid(cutter);
    if (cut != plate) math.DeleteSolid(plate);
    plate = cut;
    if (!plate) return nullptr;
  }
  return plate;
}
}  // namespace

// One operation a pocket. From the second on an operation works on the
// earlier result trimmed to its reach (the picked faces' box grown by the
// tool's diameter, the allowance and 10 mm): earlier pockets elsewhere are
// not in its stock, yet it cuts what the whole stock gives, and the whole
// result the next steps and the result model get is the stock less every
// pocket. A floor whose region leans out past half that growth (the drafted
// pocket) is computed on the whole stock.
TEST_F(RegionTest, LaterStepsWorkOnTheEarlierResultWithinTheirReach) {
  MbSolid* plate = PlateOfThreePockets(math, 30);
  ASSERT_TRUE(plate);
  math.DeleteSolid(part);
  part = s_part = plate;
  math.DeleteSolid(stock);
  stock = s_stock = Box(0, 0, 0, 300, 100, 20);
  auto floorOf = [&](CRegion3D& region, double x1, double x2) {
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      MbCube c;
      part->GetFace(i)->AddYourGabaritTo(c);
      if (c.pmax.z - c.pmin.z < 1e-6 && std::fabs(c.pmin.z - 10) < 1e-6 && c.pmin.x > x1 && c.pmax.x < x2)
        region.listFaces.AddComObject(MakeComObject<TestFace>(part->GetFace(i)));
    }
    return region.listFaces.Count();
  };
  auto a = Operation(0), b = Operation(1), c = Operation(2);
  ASSERT_EQ(floorOf(*a->pRegion, 19, 61), 1);
  ASSERT_EQ(floorOf(*b->pRegion, 129, 171), 1);
  ASSERT_EQ(floorOf(*c->pRegion, 239, 271), 1);
  const double slope = std::tan(30 * M_PI / 180);
  const double pocket = 40.0 * 40.0 * 10, drafted = 9000 + 6000 * slope + 4000.0 / 3 * slope * slope;
  const double whole = 300.0 * 100.0 * 20;

  c->pRegion->RaschetRegion();  // asks b's result, which asks a's
  for (TestMill* m : {a.get(), b.get(), c.get()}) {
    EXPECT_EQ(m->sDiagnostic.Utf8(), "") << m->nIndexInPlan;
    ASSERT_EQ(m->pRegion->listPieces.Count(), 1) << m->nIndexInPlan;
  }
  // The first step takes the setup's stock as it is.
  EXPECT_FALSE(a->pRegion->Reach().active);
  EXPECT_NEAR(Volume(a->pRegion->listPieces.Head()->As<MbSolid>()), pocket, 1e-3);
  // The second sees only the stock within 10 mm of its floor, where the
  // first pocket is not, and cuts its whole pocket.
  const CRegion3D::StockReach& reach = b->pRegion->Reach();
  ASSERT_TRUE(reach.active);
  EXPECT_FALSE(reach.refused);
  EXPECT_NEAR(reach.box[0], 120, 1e-6);
  EXPECT_NEAR(reach.box[3], 80, 1e-6);
  EXPECT_NEAR(Volume(b->pRegion->pSourceSolid), 60.0 * 60.0 * 20, 1e-3);
  EXPECT_NEAR(Volume(b->pRegion->listPieces.Head()->As<MbSolid>()), pocket, 1e-3);
  EXPECT_NEAR(Volume(b->pRegion->pResultSolid), 60.0 * 60.0 * 20 - pocket, 1e-3);
  EXPECT_NEAR(Volume(GetResultSolid(b.get())), whole - 2 * pocket, 1e-2);
  // The drafted pocket's region leaves the reach at its top: the third step
  // works on the whole result of the second.
  EXPECT_TRUE(c->pRegion->Reach().refused);
  EXPECT_FALSE(c->pRegion->Reach().active);
  EXPECT_NEAR(Volume(c->pRegion->pSourceSolid), whole - 2 * pocket, 1e-2);
  EXPECT_NEAR(Volume(c->pRegion->listPieces.Head()->As<MbSolid>()), drafted, 1.0);
  c->pRegion->RaschetResult();
  EXPECT_NEAR(Volume(GetResultSolid(c.get())), whole - 2 * pocket - drafted, 1.0);

  // Each region computed again on its own gives the same: the trimmed
  // stock is built from the earlier steps as they stand.
  b->pRegion->ReleaseSolids();
  b->pRegion->RaschetRegion();
  ASSERT_TRUE(b->pRegion->Reach().active);
  EXPECT_NEAR(Volume(b->pRegion->listPieces.Head()->As<MbSolid>()), pocket, 1e-3);
  plan->turns.clear();
}
