// Extension of a planar sheet along its own plane past an arc of its
// outline: the strip ends on the concentric arc, made of lines and circles
// only, and the extended sheet cuts a stock as its area says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/SolidTestSupport.h"

namespace {
using namespace kerneltest;

TopoDS_Edge Line(double x0, double y0, double x1, double y1) {
  return BRepBuilderAPI_MakeEdge(gp_Pnt(x0, y0, 0), gp_Pnt(x1, y1, 0)).Edge();
}

TopoDS_Edge Arc(const gp_Pnt& a, const gp_Pnt& m, const gp_Pnt& b) {
  return BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(a, m, b).Value()).Edge();
}

// A sheet in the plane z = 0 whose outline has one arc of radius 10 about
// the origin: a half disc on a 20 x 20 square (convex), or a 40 x 40
// square with a half disc notched out of it (concave).
SolidPtr ArcSheet(bool concave) {
  BRepBuilderAPI_MakeWire w;
  if (!concave) {
    w.Add(Line(-20, -10, 0, -10));
    w.Add(Arc(gp_Pnt(0, -10, 0), gp_Pnt(10, 0, 0), gp_Pnt(0, 10, 0)));
    w.Add(Line(0, 10, -20, 10));
    w.Add(Line(-20, 10, -20, -10));
  } else {
    w.Add(Line(0, -20, 40, -20));
    w.Add(Line(40, -20, 40, 20));
    w.Add(Line(40, 20, 0, 20));
    w.Add(Line(0, 20, 0, 10));
    w.Add(Arc(gp_Pnt(0, 10, 0), gp_Pnt(10, 0, 0), gp_Pnt(0, -10, 0)));
    w.Add(Line(0, -10, 0, -20));
  }
  BRepBuilderAPI_MakeFace f(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), w.Wire(), Standard_True);
  return SolidPtr(MbOcct::NewSolid(f.Face(), kNames));
}

TEST(SheetExtension, StripPastAnArcEndsOnTheConcentricArc) {
  struct Case {
    const char* name;
    bool concave;
    double distance;
    double stripArea;  // negative: no strip can be made
    double keptFrom;   // the stock from x = keptFrom on
    double keptArea;   // of the extended sheet within that stock
  };
  const double half = kPi / 2;
  const double convexBase = 400 + half * 100, concaveBase = 1600 - half * 100;
  const std::vector<Case> cases = {
      {"convex, far", false, 100, half * (110 * 110 - 100), -5, convexBase + half * (110 * 110 - 100) - 300},
      {"convex, near", false, 5, half * (15 * 15 - 100), -5, convexBase + half * (15 * 15 - 100) - 300},
      {"concave, less than the radius", true, 6, half * (100 - 4 * 4), 20, 800},
      {"concave, past the centre", true, 12, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolidPtr sheet = ArcSheet(c.concave);
    ASSERT_TRUE(sheet);
    MbEdgeSet edges(sheet.get());
    std::vector<const MbCurveEdge*> arc;
    for (size_t i = 0; i < edges.Count(); ++i)
      if (!edges.Edge(i)->IsStraight()) arc.push_back(edges.Edge(i));
    ASSERT_EQ(arc.size(), 1u);
    SolidPtr extended(ExtendSheetEdges(*sheet, arc, c.distance, 0, MbVector3D(0, 0, 1)));
    if (c.stripArea < 0) {
      EXPECT_FALSE(extended);
      continue;
    }
    ASSERT_TRUE(extended);
    EXPECT_NEAR(extended->Area(), (c.concave ? concaveBase : convexBase) + c.stripArea, 1e-6 * c.stripArea + 1e-6);

    // Lines and circles only; the circles are the arc and its offset.
    const double far = c.concave ? 10 - c.distance : 10 + c.distance;
    int arcs = 0;
    for (TopExp_Explorer e(MbOcct::Shape(*extended), TopAbs_EDGE); e.More(); e.Next()) {
      const BRepAdaptor_Curve curve(TopoDS::Edge(e.Current()));
      if (curve.GetType() == GeomAbs_Line) continue;
      ASSERT_EQ(curve.GetType(), GeomAbs_Circle) << "edge of curve type " << curve.GetType();
      const gp_Circ circle = curve.Circle();
      EXPECT_NEAR(circle.Location().Distance(gp_Pnt(0, 0, 0)), 0, 1e-9);
      const double r = circle.Radius();
      EXPECT_TRUE(std::fabs(r - 10) < 1e-9 || std::fabs(r - far) < 1e-9) << "radius " << r;
      arcs += std::fabs(r - far) < 1e-9;
    }
    EXPECT_GE(arcs, 1);

    // The sheet cuts a stock that takes part of it.
    SolidPtr stock = Box(c.keptFrom, -200, -5, 200, 200, 5);
    MbSolid* trimmed = nullptr;
    MbSolid* piece = nullptr;
    MbResultType pieceCode = rt_Error;
    EXPECT_EQ(TruncateSheetAndSolid(*extended, *stock, kNames, trimmed, piece, pieceCode), rt_Success);
    SolidPtr keptTrimmed(trimmed), keptPiece(piece);
    ASSERT_TRUE(keptTrimmed);
    EXPECT_NEAR(keptTrimmed->Area(), c.keptArea, 1e-6 * c.keptArea);
  }
}

}  // namespace
