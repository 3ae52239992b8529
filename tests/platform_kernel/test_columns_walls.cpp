// The columns over a part's faces seen from above where those faces meet
// walls along the axis, and the open stock beside the part made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepTools.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GProp_GProps.hxx>
#include <gp_Pnt2d.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/ShapeTestSupport.h"
#include "tests/platform_kernel/SolidTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace {

using namespace kerneltest;

// A block 40 x 30 x 20 stepped down to z = 5 beyond a drafted wall (x = 22
// at the step's floor, 20.5 at the top; a free-form face, as imported parts
// hold them), a hole along z through the wall (its meeting with the wall is
// an approximated curve on the hole's cylinder) and a hole along x coming
// out through the wall (the wall's outline holds the hole's loop, over the
// material under the hole).
TopoDS_Shape SteppedBlockWithHolesThroughADraftedWall() {
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(40, 30, 20)).Shape();
  BRepBuilderAPI_MakePolygon outline(gp_Pnt(22, -1, 5), gp_Pnt(45, -1, 5), gp_Pnt(45, -1, 25), gp_Pnt(20, -1, 25),
                                     Standard_True);
  const TopoDS_Shape step = BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(outline.Wire()).Face(), gp_Vec(0, 32, 0));
  const TopoDS_Shape cutters[] = {
      BRepBuilderAPI_NurbsConvert(step).Shape(),
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(21, 9, -1), gp_Dir(0, 0, 1)), 2.5, 22).Shape(),
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-1, 21, 12), gp_Dir(1, 0, 0)), 3, 30).Shape()};
  for (const TopoDS_Shape& cutter : cutters) {
    BRepAlgoAPI_Cut cut(part, cutter);
    EXPECT_TRUE(cut.IsDone());
    part = cut.Shape();
  }
  return part;
}

// The columns' side along the hole through the drafted wall lies on the
// hole's cylinder, where the wall's outline meets it as well as where the
// floor's and the top's do: made from the wall's edge on the hole (an
// approximated curve) it wandered off the cylinder within that curve's
// tolerance, to and fro.
TEST(KernelColumns, ColumnsSideAlongAHoleThroughADraftedWallLiesOnTheHole) {
  const TopoDS_Shape shape = SteppedBlockWithHolesThroughADraftedWall();
  SolidPtr part(MbOcct::NewSolid(shape, kNames));
  ASSERT_TRUE(part);
  bool failed = true;
  SolidPtr columns(ColumnsThroughFaces(*part, {0, 0, 1}, -1, 26, 0, kNames, &failed, MbColumnsWay::Outlines));
  ASSERT_TRUE(columns);
  EXPECT_FALSE(failed);
  const gp_Pnt2d axis(21, 9);
  constexpr double kRadius = 2.5;
  double worst = 0;
  int sides = 0;
  for (TopExp_Explorer ex(MbOcct::Shape(*columns), TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face& face = TopoDS::Face(ex.Current());
    const BRepAdaptor_Surface surface(face);
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    const gp_Pnt middle = surface.Value(0.5 * (u0 + u1), 0.5 * (v0 + v1));
    if (std::fabs(gp_Pnt2d(middle.X(), middle.Y()).Distance(axis) - kRadius) > 0.05) continue;
    ++sides;
    for (int i = 0; i <= 10; ++i)
      for (int j = 0; j <= 2; ++j) {
        const gp_Pnt p = surface.Value(u0 + (u1 - u0) * i / 10, v0 + (v1 - v0) * j / 2);
        worst = std::max(worst, std::fabs(gp_Pnt2d(p.X(), p.Y()).Distance(axis) - kRadius));
      }
  }
  EXPECT_GT(sides, 0);
  EXPECT_LT(worst, 1e-9);
}

// The stock over a floor's plane (at `floorZ`, the side along `up` kept)
// beside the part: made as the region asks for it, from the columns of the
// whole stock's height.
SolidPtr OpenStock(const MbSolid& part, const MbSolid& stock, double up, double floorZ, double low, double high) {
  const MbPlacement3D floor(MbCartPoint3D(0, 0, floorZ), MbVector3D(0, 0, up), MbVector3D(1, 0, 0));
  const MbCartPoint corners[4] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
  MbOpenStockAhead ahead(part, stock, MbVector3D(0, 0, up), low, high, 0, floor, corners, kNames, MbSNameMaker(509));
  MbSolid* open = nullptr;
  MbSolid* trimmed = nullptr;
  ahead.Take(open, trimmed);
  delete trimmed;
  return SolidPtr(open);
}

// Each solid of the open stock less the part is a valid solid; their count.
int SolidsValidLessThePart(const TopoDS_Shape& open, const TopoDS_Shape& part) {
  int solids = 0;
  for (TopExp_Explorer ex(open, TopAbs_SOLID); ex.More(); ex.Next(), ++solids) {
    SCOPED_TRACE(solids);
    BRepAlgoAPI_Cut less(ex.Current(), part);
    EXPECT_TRUE(less.IsDone());
    if (less.IsDone()) { EXPECT_TRUE(BRepCheck_Analyzer(less.Shape()).IsValid()); }
  }
  return solids;
}

// The stock beside the part over the step's floor is the stock's margin
// round the part and the column of the hole along z, each a valid solid
// once the part is taken out of it. Nothing is left over the loop of the
// hole along x in the wall: that stock lies over the part's material (under
// it the hole's cylinder, a face that looks up only in part), and its side
// on the loop touched the hole's cylinder, so that its difference with the
// part was no valid solid.
TEST(KernelColumns, OpenStockBesideADraftedWallWithHolesStaysValidLessThePart) {
  const TopoDS_Shape shape = SteppedBlockWithHolesThroughADraftedWall();
  ASSERT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  SolidPtr part(MbOcct::NewSolid(shape, kNames));
  ASSERT_TRUE(part);
  SolidPtr stock = Box(-5, -5, 0, 45, 35, 25);
  SolidPtr open = OpenStock(*part, *stock, 1, 5, -1, 26);
  ASSERT_TRUE(open);
  const TopoDS_Shape& stockOpen = MbOcct::Shape(*open);
  const double margin = (50 * 40 - 40 * 30) * 20.0, hole = kPi * 2.5 * 2.5 * 20;
  EXPECT_NEAR(Volume(stockOpen), margin + hole, 1e-4 * (margin + hole));
  EXPECT_TRUE(Inside(stockOpen, gp_Pnt(21, 9, 22)));    // over the hole along z
  EXPECT_TRUE(Inside(stockOpen, gp_Pnt(-2, 15, 10)));   // beside the part
  EXPECT_FALSE(Inside(stockOpen, gp_Pnt(21, 21, 22)));  // over the loop of the hole along x
  EXPECT_EQ(SolidsValidLessThePart(stockOpen, shape), 2);
}

// Random corpus part 16, turned over (its top looks along -z): drafted walls
// of a pocket (free-form faces) that a hole along z and a hole across them
// pass through. Of the stock beside it over its lowest floor (z 227.03), the
// solid over the hole across where it opens into the walls (all over the
// part's material) gave no valid solid less the part, and the Z-level
// operation's section of the region at Z-40.435 did not close.
TEST(KernelColumns, OpenStockOfACorpusPartWithHolesThroughDraftedWallsStaysValidLessThePart) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/columns-drafted-walls-crossed-by-holes.brep", shape));
  ASSERT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  SolidPtr part(MbOcct::NewSolid(shape, kNames));
  ASSERT_TRUE(part);
  SolidPtr stock = Box(65.09, -24.751, 152, 115.092, 72.62, 278.75);
  SolidPtr open = OpenStock(*part, *stock, -1, 227.03, -279.75, -151);
  ASSERT_TRUE(open);
  const TopoDS_Shape& stockOpen = MbOcct::Shape(*open);
  EXPECT_TRUE(Inside(stockOpen, gp_Pnt(79.36, 8.11, 200)));  // over the hole along z
  EXPECT_FALSE(Inside(stockOpen, gp_Pnt(80.3, 18, 160)));   // over the hole across, at the wall
  EXPECT_EQ(SolidsValidLessThePart(stockOpen, shape), 4);
}

}  // namespace
