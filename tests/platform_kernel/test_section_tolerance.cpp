// Sections of solids read from other systems, whose vertices lie off the ends
// of their curves within the vertex tolerance: the section loops still close.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TopoDS_Vertex.hxx>

#include <memory>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"

namespace {

// A prism 10 high over a profile whose lower side is a free-form curve from
// (0, 0) to (20, 0); the curve's end vertices sit `gap` above its ends (with
// a tolerance that takes them in), the rest of the profile runs through them.
MbSolid* FreeFormPrism(double gap) {
  Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, 4);
  pts->SetValue(1, gp_Pnt(0, 0, 0));
  pts->SetValue(2, gp_Pnt(7, -3, 0));
  pts->SetValue(3, gp_Pnt(13, -2, 0));
  pts->SetValue(4, gp_Pnt(20, 0, 0));
  GeomAPI_Interpolate fit(pts, Standard_False, 1e-9);
  fit.Perform();
  Handle(Geom_BSplineCurve) curve = fit.Curve();
  BRep_Builder b;
  TopoDS_Vertex v1, v2, v3, v4;
  b.MakeVertex(v1, gp_Pnt(0, gap, 0), 2 * gap + 1e-7);
  b.MakeVertex(v2, gp_Pnt(20, gap, 0), 2 * gap + 1e-7);
  b.MakeVertex(v3, gp_Pnt(20, 10, 0), 1e-7);
  b.MakeVertex(v4, gp_Pnt(0, 10, 0), 1e-7);
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(curve, v1, v2, curve->FirstParameter(), curve->LastParameter()).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(v2, v3).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(v3, v4).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(v4, v1).Edge());
  BRepBuilderAPI_MakeFace face(wire.Wire(), Standard_True);
  BRepPrimAPI_MakePrism prism(face.Face(), gp_Vec(0, 0, 10));
  return MbOcct::NewSolid(prism.Shape(), MbSNameMaker(502));
}

TEST(KernelSections, AFreeFormEdgeMeetsItsNeighboursAtTheirVertices) {
  for (double gap : {0.0, 0.002}) {
    SCOPED_TRACE(gap);
    std::unique_ptr<MbSolid> solid(FreeFormPrism(gap));
    ASSERT_TRUE(solid);
    std::vector<MbContour*> loops;
    ASSERT_TRUE(SectionLoops(*solid, MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-4, loops));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_TRUE(loops[0]->IsClosed());
    EXPECT_TRUE(loops[0]->CheckConnection(1e-6));
    for (MbContour* c : loops) delete c;
  }
}

}  // namespace
