// Section heights beside loose vertices and edges are taken outside their
// tolerance, on both sides of the band they fell in.
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <cmath>
#include <vector>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ops_milling/ToleranceBandHeights.h"
#include "platform/kernel/MbOcctPrivate.h"

namespace {

// A cylinder r 5 from Z 0 to Z 10 whose vertices and edges hold the tolerance.
TopoDS_Shape CylinderOfTolerance(double tol) {
  TopoDS_Shape shape = BRepPrimAPI_MakeCylinder(5, 10).Shape();
  BRep_Builder b;
  for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) b.UpdateEdge(TopoDS::Edge(ex.Current()), tol);
  for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next())
    b.UpdateVertex(TopoDS::Vertex(ex.Current()), tol);
  return shape;
}

}  // namespace

TEST(ToleranceBandHeights, HeightsBesideALooseRimLandOutsideItsTolerance) {
  const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
  g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
  struct Case {
    double tol;
    double height;
    std::vector<double> expected;
  };
  const double loose = 0.006, beyond = loose + kBandMargin;
  const Case cases[] = {
      // a face's end a kEndOffset either side of the loose rim at Z 10
      {loose, 10 - 0.005, {10 - beyond, 10 + beyond}},
      {loose, 10 + 0.005, {10 - beyond, 10 + beyond}},
      {loose, 0.001, {-beyond, beyond}},
      {loose, 5, {5}},
      {loose, 10.01, {10.01}},
      // tight: left as they are
      {1e-7, 10 - 0.005, {10 - 0.005}},
      {1e-7, 10 + 1e-3, {10 + 1e-3}},
      // a band too wide to step over
      {0.03, 10 - 0.005, {10 - 0.005}},
  };
  for (const Case& c : cases) {
    CMathFacade math;
    MbSolid* part = MbOcct::NewSolid(CylinderOfTolerance(c.tol), MbSNameMaker());
    ASSERT_NE(part, nullptr);
    math.RecordSolid(part);
    std::vector<double> heights{c.height};
    StepOverToleranceBands(math.ToleranceBandsLSC(part, kLooseTolerance), heights);
    ASSERT_EQ(heights.size(), c.expected.size()) << "tol " << c.tol << " at Z" << c.height;
    for (size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], c.expected[i], 1e-9) << "at Z" << c.height;
    if (c.tol > kLooseTolerance && 2 * c.tol < kBandWidest) {
      for (double h : heights)
        for (double rim : {0.0, 10.0}) EXPECT_GT(std::fabs(h - rim), c.tol) << "Z" << h;
    }
    math.ReleaseAll();
  }
  g_LSC.Clear();
}
