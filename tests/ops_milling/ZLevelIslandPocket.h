#pragma once
// The plate 100 x 80 x 20 (top at Z 0) with a pocket 60 x 40, 8 deep, and a
// round island of radius 8 standing in it to the plate's top; the stock 2 mm
// over the top. The region's setup reads both; the operations pick their
// faces from the host's part as a user does.
#include "ZLevelTestSupport.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include "operation/RegionSetup.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"

namespace zltest {

class ZLevelIslandPocketTest : public ZLevelTest {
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
  }
  void TearDown() override {
    SetRegionSetupAccess(RegionSetupAccess());
    ZLevelTest::TearDown();
  }

  // The part's faces into the operation's region: the flat ones facing up
  // (the plate's top, the island's and the pocket's floor), and the
  // island's side with them when asked.
  void Pick(CMill_Z_LAYERS& m, bool withIslandSide) {
    for (int id : host->FaceIds(0)) {
      ComPtr<IUnknown> face(static_cast<IUnknown*>(host->ModelObject(zavek::host::kObjectFace, id).Get()));
      auto hostFace = ComPtr<zavek::host::IRegionHostFace>::QueryFrom(face.Get());
      double box[6];
      hostFace->SurfaceBox(box);
      const bool floor = std::fabs(box[5] - box[2]) < 1e-6 && box[5] > -9 && hostFace->IsPlanar();
      const bool islandSide = !hostFace->IsPlanar() && box[3] - box[0] < 17;
      if (floor || (withIslandSide && islandSide)) m.pRegion->listFaces.AddComObject(face);
    }
    ASSERT_EQ(m.pRegion->listFaces.Count(), withIslandSide ? 4 : 3);
  }

  // The program of the operation in the offset scheme, judged.
  pathcheck::Report Compute(CMill_Z_LAYERS& m, bool& computed) {
    m.ClearFrames();
    m.indCycleElementar = 1;
    computed = m.CreateContourPath();
    pathcheck::Options options{0.25, 0.01, 0.25, 0, true};
    options.coverageFaces = pathcheck::UpFacingPlanes(part);
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), options);
    EXPECT_TRUE(checker.Ok()) << checker.Error();
    return checker.Check(pathcheck::MovesOfFrames(m.listCadres, 1e4, nullptr));
  }

  TopoDS_Shape part, stock;
  ComPtr<zavek::host::IPart> host;
  static inline MbSolid* s_part = nullptr;
  static inline MbSolid* s_stock = nullptr;
};

}  // namespace zltest
