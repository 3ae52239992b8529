// Features recognised on a part: pockets, holes, chamfers and the outer
// region from the chains of its horizontal edges, and the groups of the host
// part's faces a feature list shows for them.
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <string>
#include <vector>

#include "OperationTestSupport.h"
#include "core/MathFacade.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/os/TextCodec.h"

namespace optest {
namespace {

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); }

TopoDS_Shape Cylinder(double x, double y, double z, double r, double h) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z), gp_Dir(0, 0, 1)), r, h).Shape();
}

// A plate 100 x 100 x 20: a pocket 30 x 30, 10 deep; a through hole d10
// with a 2 x 45 degree countersink; blind holes d8 (8 deep) and d6 (6 deep).
TopoDS_Shape FeaturePlate() {
  TopoDS_Shape s = BRepPrimAPI_MakeBox(100, 100, 20).Shape();
  s = Cut(s, BRepPrimAPI_MakeBox(gp_Pnt(10, 10, 10), gp_Pnt(40, 40, 21)).Shape());
  s = Cut(s, Cylinder(70, 30, -1, 5, 22));
  s = Cut(s, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(70, 30, 18), gp_Dir(0, 0, 1)), 5, 8, 3).Shape());
  s = Cut(s, Cylinder(70, 70, 12, 4, 9));
  return Cut(s, Cylinder(30, 70, 14, 3, 7));
}

class FeatureRecognitionTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    shape = FeaturePlate();
    solid = MbOcct::NewSolid(shape, MbSNameMaker());
    CMathFacade().RecordSolid(solid);
    s_part = solid;
    RegionSetupAccess access;
    access.partSolid = [] { return s_part; };
    access.stockSolid = [] { return s_stock; };
    SetRegionSetupAccess(access);
  }
  void TearDown() override {
    SetRegionSetupAccess(RegionSetupAccess());
    CMathFacade().DeleteSolid(solid);
    OperationTest::TearDown();
  }
  TopoDS_Shape shape;
  MbSolid* solid = nullptr;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

TEST_F(FeatureRecognitionTest, ChainsGetTheKindsAndSizesOfTheirFeatures) {
  CNodeList chains;
  ASSERT_EQ(RecognizeFeatureChains(solid, chains), 6);
  struct Expected {
    int kind;
    int walls;
    double diameter, distance, angle;
  };
  // In the order a feature list shows them (the two blind holes in the
  // order of the part's edges).
  const Expected expected[] = {{1, 5, 0, 0, 0},  {22, 4, 0, 0, 0},  {11, 2, 6, 0, 0},
                               {11, 2, 8, 0, 0}, {21, 1, 10, 0, 0}, {41, 1, 10, 2, 45}};
  int i = 0;
  for (CNode* n = chains.Head(); n; n = n->next, ++i) {
    const CEdgeChain* c = n->As<CEdgeChain>();
    SCOPED_TRACE(i);
    EXPECT_EQ(c->nKind, expected[i].kind);
    EXPECT_EQ(c->listWalls.Count(), expected[i].walls);
    if (c->nKind == 11)
      EXPECT_TRUE(std::fabs(c->dDiameter - 6) < 1e-6 || std::fabs(c->dDiameter - 8) < 1e-6) << c->dDiameter;
    else
      EXPECT_NEAR(c->dDiameter, expected[i].diameter, 1e-6);
    EXPECT_NEAR(c->dWallDistance, expected[i].distance, 0.02);
    EXPECT_NEAR(c->dWallAngle, expected[i].angle, 0.5);
  }
  FreeEdgeChains(chains);
  EXPECT_EQ(RecognizeFeatureChains(nullptr, chains), 0);
}

TEST_F(FeatureRecognitionTest, GroupsHoldTheHostFacesAndNestLikeFeatures) {
  auto part = doc->TopPart();
  part->AddBody(shape, "Плита");
  CRegion3D region(nullptr);
  CNodeList groups;
  region.RecognizeFeatureGroups(groups);
  std::vector<std::string> labels;
  for (CNode* n = groups.Head(); n; n = n->next)
    labels.push_back(zavek::os::Utf16ToUtf8(FeatureGroupLabel(*n->As<CFaceGroup>())));
  EXPECT_EQ(labels, (std::vector<std::string>{" Карман", " Внешняя область", " Отверстие глухое",
                                              " Отверстие сквозное", " Фаска 2*45"}));
  ASSERT_EQ(groups.Count(), 5);
  const CFaceGroup* pocket = groups.Head()->As<CFaceGroup>();
  EXPECT_EQ(pocket->listFaces.Count(), 5);
  // The second blind hole is nested in the first; both holes' faces are collected.
  const CFaceGroup* blind = groups.NodeAt(2)->As<CFaceGroup>();
  ASSERT_EQ(blind->listNested.Count(), 1);
  EXPECT_NEAR(blind->dDiameter + blind->listNested.Head()->As<CFaceGroup>()->dDiameter, 14, 1e-6);
  CNodeList faces;
  blind->CollectObjects(faces);
  EXPECT_EQ(faces.Count(), 4);
  // Every face is one of the part's own face objects.
  const std::vector<int> ids = part->FaceIds(0);
  for (CNode* n = faces.Head(); n; n = n->next) {
    bool found = false;
    for (int id : ids) found = found || IsSameComObject(n->ComObject(), part->ModelObject(kObjectFace, id).Get());
    EXPECT_TRUE(found);
  }
  faces.ReleaseComObjects();
  for (CNode* n = groups.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  groups.Clear();
}

// The host face of the part whose surface box is the given one.
ComPtr<IUnknown> HostFace(IPart* part, int body, double x1, double y1, double z1, double x2, double y2, double z2) {
  for (int id : part->FaceIds(body)) {
    ComPtr<IUnknown> face(static_cast<IUnknown*>(part->ModelObject(kObjectFace, id).Get()));
    double b[6];
    HostFaceOf(face.Get())->SurfaceBox(b);
    const double want[6] = {x1, y1, z1, x2, y2, z2};
    bool same = true;
    for (int i = 0; i < 6; ++i) same = same && std::fabs(b[i] - want[i]) < 1e-6;
    if (same) return face;
  }
  return {};
}

TEST_F(FeatureRecognitionTest, ReferenceFacesAndFeaturesAreHeldOnceAndToggle) {
  auto part = doc->TopPart();
  part->AddBody(shape, "Плита");
  CRegion3D region(nullptr);
  ComPtr<IUnknown> floor = HostFace(part.Get(), 0, 10, 10, 10, 40, 40, 10);
  ASSERT_TRUE(floor);
  CNode* added = region.AddFace(floor.Get());
  ASSERT_TRUE(added);
  EXPECT_EQ(region.AddFace(floor.Get()), added);
  EXPECT_EQ(region.listFaces.Count(), 1);
  region.RemoveFace(floor.Get());
  EXPECT_TRUE(region.listFaces.IsEmpty());

  ComPtr<IUnknown> body(static_cast<IUnknown*>(part->ModelObject(kObjectFeature, part->BodyId(0)).Get()));
  EXPECT_TRUE(region.ToggleFeature(body.Get()));
  EXPECT_EQ(region.listFeatures.Count(), 1);
  EXPECT_FALSE(region.ToggleFeature(body.Get()));
  EXPECT_TRUE(region.listFeatures.IsEmpty());
}

TEST_F(FeatureRecognitionTest, WorkFacesAreThePickedFacesWithASheetAndTheirNeighbours) {
  auto part = doc->TopPart();
  part->AddBody(shape, "Плита");
  part->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(200, 0, 0), gp_Pnt(210, 10, 10)).Shape(), "Прихват");
  CRegion3D region(nullptr);
  ComPtr<IUnknown> floor = HostFace(part.Get(), 0, 10, 10, 10, 40, 40, 10);
  // A face of a body that is not the part's solid: no sheet can be made of it.
  ComPtr<IUnknown> clamp = HostFace(part.Get(), 1, 200, 0, 10, 210, 10, 10);
  ASSERT_TRUE(floor && clamp);
  region.AddFace(floor.Get());
  region.AddFace(clamp.Get());
  region.CollectWorkFaces(0.5);
  // The floor and its four walls; the clamp's face only in the list of all.
  EXPECT_EQ(region.listFaces.Count(), 5);
  EXPECT_FALSE(region.listFaces.FindComObject(clamp));
  EXPECT_EQ(region.listFacesShelled.Count(), 1);
  EXPECT_EQ(region.listFacesAll.Count(), 2);
  region.RestoreFacesA();
  ASSERT_EQ(region.listFaces.Count(), 1);
  EXPECT_TRUE(IsSameComObject(region.listFaces.Head()->ComObject(), floor.Get()));
  EXPECT_TRUE(region.listFacesShelled.IsEmpty());
  region.RestoreFacesB();
  EXPECT_EQ(region.listFaces.Count(), 2);
  EXPECT_TRUE(region.listFaces.FindComObject(clamp));
}

// The faces of a sheet that are planes of constant X, Y or Z (axis 0, 1, 2)
// at the value; other faces do not count.
int PlaneFacesAt(MbSolid* sheet, int axis, double value) {
  int count = 0;
  for (size_t i = 0; sheet && i < sheet->GetFacesCount(); ++i) {
    MbCube c;
    sheet->GetFace(i)->AddYourGabaritTo(c);
    const double lo[3] = {c.pmin.x, c.pmin.y, c.pmin.z}, hi[3] = {c.pmax.x, c.pmax.y, c.pmax.z};
    if (std::fabs(lo[axis] - value) < 1e-6 && std::fabs(hi[axis] - value) < 1e-6) ++count;
  }
  return count;
}

TEST_F(FeatureRecognitionTest, OffsetShellsOneForEachGroupOfConnectedFaces) {
  auto part = doc->TopPart();
  part->AddBody(shape, "Плита");
  part->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(200, 0, 0), gp_Pnt(210, 10, 10)).Shape(), "Прихват");
  ComPtr<IUnknown> floor = HostFace(part.Get(), 0, 10, 10, 10, 40, 40, 10);
  ComPtr<IUnknown> wall = HostFace(part.Get(), 0, 10, 10, 10, 10, 40, 20);
  ComPtr<IUnknown> bottom = HostFace(part.Get(), 0, 0, 0, 0, 100, 100, 0);
  ComPtr<IUnknown> clamp = HostFace(part.Get(), 1, 200, 0, 10, 210, 10, 10);
  ASSERT_TRUE(floor && wall && bottom && clamp);
  TestMill mill;
  mill.isQuiet = true;
  CNodeList sheets;
  auto release = [&sheets] {
    for (CNode* n = sheets.Head(); n; n = n->next) CMathFacade().DeleteSolid(static_cast<MbSolid*>(n->Ptr()));
    sheets.Clear();
  };

  // Without a stock nothing is made, and the operation says why.
  {
    CRegion3D region(&mill);
    region.AddFace(floor.Get());
    region.CreateOffsetShells(sheets, 0.25);
    EXPECT_TRUE(sheets.IsEmpty());
    EXPECT_NE(mill.sDiagnostic.Utf16().find(u"Не найден файл заготовки"), std::u16string::npos);
    mill.ClearDiagnostic();
  }

  s_stock = CMathFacade().CopySolid(solid);
  {
    // The pocket's floor and a wall of it (one group) and the plate's bottom
    // (another): one sheet each, at the allowance raised by delta; the
    // allowance itself is kept.
    CRegion3D region(&mill);
    region.Pripusk = 0.5;
    for (auto* face : {floor.Get(), wall.Get(), bottom.Get()}) region.AddFace(face);
    region.CreateOffsetShells(sheets, 0.25);
    EXPECT_EQ(region.Pripusk, 0.5);
    ASSERT_EQ(sheets.Count(), 2);
    MbSolid* pocket = static_cast<MbSolid*>(sheets.Head()->Ptr());
    MbSolid* under = static_cast<MbSolid*>(sheets.Tail()->Ptr());
    if (PlaneFacesAt(pocket, 2, 10.75) == 0) std::swap(pocket, under);
    EXPECT_EQ(PlaneFacesAt(pocket, 2, 10.75), 1);  // the floor, 0.75 up
    EXPECT_EQ(PlaneFacesAt(pocket, 0, 10.75), 1);  // the wall, 0.75 into the pocket
    EXPECT_EQ(PlaneFacesAt(under, 2, -0.75), 1);   // the bottom, 0.75 down
    EXPECT_FALSE(mill.HasDiagnostic()) << zavek::os::Utf16ToUtf8(mill.sDiagnostic.Utf16());
    release();

    // A group whose sheet cannot be made (a face of another body) is
    // reported; the other groups still get theirs.
    region.listFaces.ReleaseComObjects();
    region.AddFace(clamp.Get());
    region.AddFace(floor.Get());
    region.CreateOffsetShells(sheets, 0);
    EXPECT_EQ(sheets.Count(), 1);
    EXPECT_NE(mill.sDiagnostic.Utf16().find(u"Невозможно создать эквидистантную поверхность"), std::u16string::npos);
    release();
  }
  CMathFacade().DeleteSolid(s_stock);
  s_stock = nullptr;
}

}  // namespace
}  // namespace optest
