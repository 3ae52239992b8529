// Booleans of solids with faces on a curve swept along a line in the
// curve's own plane: flat faces the kernel's Booleans do not take for
// planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <BRepCheck_Analyzer.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS_Iterator.hxx>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/ShapeTestSupport.h"
#include "tests/platform_kernel/SolidTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace {

using namespace kerneltest;

// Three pieces of the Z-level region of random corpus part 36 (floors
// picked), the columns of the stock over three floors, in the part's
// coordinates (the operation's Z along -z, the stock's top at z -226.507).
// The first piece's walls at y -23.288 and the second's are faces of a
// hyperbola flattened into a line (a cone cut by the wall, seen along the
// wall) swept along z, lying on one another; the third piece holds the
// first's narrow tongue there. A union of the first with either of the others
// failed at once at every fuzzy value, and every union holding such a pair
// with it (38 columns: half a minute a run).
std::vector<TopoDS_Shape> PiecesOnHyperbolaWalls() {
  TopoDS_Shape all;
  std::vector<TopoDS_Shape> pieces;
  EXPECT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/union-walls-swept-from-hyperbolas.brep", all));
  if (all.IsNull()) return pieces;
  for (TopoDS_Iterator it(all); it.More(); it.Next()) pieces.push_back(it.Value());
  return pieces;
}

TEST(KernelFlatSweeps, PiecesWhoseSweptWallsLieOnOneAnotherUnite) {
  const std::vector<TopoDS_Shape> shapes = PiecesOnHyperbolaWalls();
  ASSERT_EQ(shapes.size(), 3u);
  // a point inside each piece
  const gp_Pnt inside[] = {gp_Pnt(-80, -60, -200), gp_Pnt(-90, -25, -225.5), gp_Pnt(-73, -27, -220)};
  for (size_t i = 0; i < shapes.size(); ++i) {
    ASSERT_TRUE(BRepCheck_Analyzer(shapes[i]).IsValid()) << i;
    ASSERT_TRUE(Inside(shapes[i], inside[i])) << i;
  }
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(120, -35, 240));
  struct Case {
    std::string name;
    std::vector<size_t> pieces;
    bool moved;  // placed elsewhere by a location of each solid
  };
  const Case cases[] = {{"first and second", {0, 1}, false},
                        {"first and third", {0, 2}, false},
                        {"all three", {0, 1, 2}, false},
                        {"all three moved", {0, 1, 2}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SolidPtr> solids;
    double sum = 0, largest = 0;
    for (size_t i : c.pieces) {
      const TopoDS_Shape shape = c.moved ? shapes[i].Moved(TopLoc_Location(shift)) : shapes[i];
      solids.emplace_back(MbOcct::NewSolid(shape, kNames));
      ASSERT_TRUE(solids.back());
      sum += Volume(shapes[i]);
      largest = std::max(largest, Volume(shapes[i]));
    }
    std::vector<const MbSolid*> tools;
    for (size_t k = 1; k < solids.size(); ++k) tools.push_back(solids[k].get());
    MbSolid* raw = nullptr;
    ASSERT_EQ(BooleanResult(*solids[0], tools, bo_Union, kNames, raw), rt_Success);
    SolidPtr united(raw);
    const TopoDS_Shape& u = MbOcct::Shape(*united);
    EXPECT_TRUE(BRepCheck_Analyzer(u).IsValid());
    // the pieces overlap (the tongue): more than the largest, less than all
    const double v = Volume(u);
    EXPECT_GT(v, largest + 1);
    EXPECT_LT(v, sum - 1);
    for (size_t i : c.pieces) {
      const gp_Pnt p = c.moved ? inside[i].Transformed(shift) : inside[i];
      EXPECT_TRUE(Inside(u, p)) << "piece " << i;
    }
    EXPECT_FALSE(Inside(u, c.moved ? gp_Pnt(-80, -60, -170).Transformed(shift) : gp_Pnt(-80, -60, -170)));
  }
}

// The faces made planes keep the solid as it was: volume, validity and the
// side its faces look to (a difference by it takes its material away).
TEST(KernelFlatSweeps, FacesMadePlanesKeepTheSolid) {
  const std::vector<TopoDS_Shape> shapes = PiecesOnHyperbolaWalls();
  ASSERT_EQ(shapes.size(), 3u);
  const TopoDS_Shape flat = FlatSweepsOnPlanes(shapes[0]);
  EXPECT_FALSE(flat.IsSame(shapes[0]));
  EXPECT_TRUE(BRepCheck_Analyzer(flat).IsValid());
  EXPECT_NEAR(Volume(flat), Volume(shapes[0]), 1e-6 * Volume(shapes[0]));
  // a solid without such faces is given back as it is
  SolidPtr box = Box(0, 0, 0, 10, 10, 10);
  EXPECT_TRUE(FlatSweepsOnPlanes(MbOcct::Shape(*box)).IsSame(MbOcct::Shape(*box)));
  // the first piece less the third keeps the first's material outside the third
  SolidPtr first(MbOcct::NewSolid(shapes[0], kNames)), third(MbOcct::NewSolid(shapes[2], kNames));
  MbSolid* raw = nullptr;
  ASSERT_EQ(BooleanResult(*first, *third, bo_Difference, kNames, raw), rt_Success);
  SolidPtr less(raw);
  const TopoDS_Shape& l = MbOcct::Shape(*less);
  EXPECT_TRUE(BRepCheck_Analyzer(l).IsValid());
  EXPECT_TRUE(Inside(l, gp_Pnt(-80, -60, -200)));
  EXPECT_LT(Volume(l), Volume(shapes[0]) - 1);
}

}  // namespace
