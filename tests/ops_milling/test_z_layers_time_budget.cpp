// A Z-level region whose solid computation runs out of its time budget is
// made in the plane: the operation still writes its program, says how its
// region was made and why, and the program keeps out of the part and clears
// what the pick asks for, as the program on the region's solids does.
#include "ZLevelTestSupport.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include <string>

#include "operation/RegionSetup.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"

namespace zltest {
namespace {

// The plate 100 x 80 x 20 (top at Z 0) with a pocket 60 x 40, 8 deep, and
// a round island of radius 8 standing in it to the plate's top; the stock
// 2 mm over the top.
class ZLevelTimeBudgetTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    stock = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 80, 2)).Shape();
    part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -20), gp_Pnt(100, 80, 0)).Shape();
    part = BRepAlgoAPI_Cut(part, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 1)).Shape()).Shape();
    part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 40, -8), gp_Dir(0, 0, 1)), 8, 8).Shape())
               .Shape();
    host = doc->TopPart();
    host->AddBody(part, "Плита");
    s_part = MbOcct::NewSolid(part, MbSNameMaker());
    s_stock = MbOcct::NewSolid(stock, MbSNameMaker());
    CMathFacade().RecordSolid(s_part);
    CMathFacade().RecordSolid(s_stock);
    RegionSetupAccess access;
    access.partSolid = [] { return s_part; };
    access.stockSolid = [] { return s_stock; };
    SetRegionSetupAccess(access);
    savedLimit = RegionTimeLimit();
  }
  void TearDown() override {
    SetRegionTimeLimit(savedLimit);
    SetRegionSetupAccess(RegionSetupAccess());
    ZLevelTest::TearDown();
  }

  // The part's up-facing planar faces: the plate's top, the island's and
  // the pocket's floor; and the island's side, so that the levels are made
  // on the region's solids (floors alone are leveled in the plane first).
  void PickFloors() {
    for (int id : host->FaceIds(0)) {
      ComPtr<IUnknown> face(static_cast<IUnknown*>(host->ModelObject(zavek::host::kObjectFace, id).Get()));
      auto hostFace = ComPtr<zavek::host::IRegionHostFace>::QueryFrom(face.Get());
      double box[6];
      hostFace->SurfaceBox(box);
      const bool floor = std::fabs(box[5] - box[2]) < 1e-6 && box[5] > -9 && hostFace->IsPlanar();
      const bool islandSide = !hostFace->IsPlanar() && box[3] - box[0] < 17;
      if (floor || islandSide) op->pRegion->listFaces.AddComObject(face);
    }
    ASSERT_EQ(op->pRegion->listFaces.Count(), 4);
  }

  // The program computed for the pick in the offset scheme, judged.
  pathcheck::Report Compute(bool& computed) {
    op->ClearFrames();
    op->indCycleElementar = 1;
    computed = op->CreateContourPath();
    pathcheck::Options options{0.25, 0.01, 0.25, 0, true};
    options.coverageFaces = pathcheck::UpFacingPlanes(part);
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), options);
    EXPECT_TRUE(checker.Ok()) << checker.Error();
    return checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  }

  TopoDS_Shape part, stock;
  ComPtr<zavek::host::IPart> host;
  double savedLimit = 0;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

TEST_F(ZLevelTimeBudgetTest, ARegionPastItsBudgetIsMadeInThePlaneAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(PickFloors());
  bool computed = false;
  // With the whole budget the region's solids are made.
  const pathcheck::Report solids = Compute(computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->sDiagnostic.Utf8().find("плоским сечениям"), std::string::npos) << op->sDiagnostic.Utf8();
  EXPECT_TRUE(solids.Clean(0.995)) << solids.Print(3);

  // A budget that passes at once: the region of each level is made in the
  // plane, with a warning naming the reason.
  SetRegionTimeLimit(1e-9);
  op->pRegion->MarkChanged();
  op->ClearDiagnostic();
  const pathcheck::Report plane = Compute(computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  const std::string said = op->sDiagnostic.Utf8();
  EXPECT_EQ(said.rfind("Предупреждение:", 0), 0u) << said;
  EXPECT_NE(said.find("по плоским сечениям детали и заготовки"), std::string::npos) << said;
  EXPECT_NE(said.find("превышено время расчёта"), std::string::npos) << said;
  EXPECT_GT(plane.moves, 10);
  EXPECT_TRUE(plane.Clean(0.995)) << plane.Print(3);
}

}  // namespace
}  // namespace zltest
