// What a face's parameter box tells of its points: the face's own classifier's
// answer wherever it tells, at points on, beside and far from the box's sides,
// for rectangles of iso-parameter edges and for faces whose edges all run
// along the parameters but bound no rectangle.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <Geom_BezierSurface.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include <vector>

#include "platform/kernel/MbFaceBoxStates.h"
#include "platform/kernel/MbFaceDomain.h"

namespace {

TopoDS_Face FirstFace(const TopoDS_Shape& shape, GeomAbs_SurfaceType kind) {
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next())
    if (BRepAdaptor_Surface(TopoDS::Face(e.Current())).GetType() == kind) return TopoDS::Face(e.Current());
  return TopoDS_Face();
}

TopoDS_Wire Polygon(const std::vector<gp_Pnt>& points) {
  BRepBuilderAPI_MakePolygon p;
  for (const gp_Pnt& q : points) p.Add(q);
  p.Close();
  return p.Wire();
}

// A plate 20 x 10 in z = 0 with a square window 4 x 4 at its middle: every
// edge along x or y, the window's inside the box.
TopoDS_Face PlateWithWindow() {
  BRepBuilderAPI_MakeFace plate(gp_Pln(), Polygon({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}));
  plate.Add(TopoDS::Wire(Polygon({{8, 3, 0}, {8, 7, 0}, {12, 7, 0}, {12, 3, 0}})));
  return plate.Face();
}

// An L of iso-parameter edges: its notch (x > 10, y > 5) lies in its box.
TopoDS_Face LPlate() {
  return BRepBuilderAPI_MakeFace(
             gp_Pln(), Polygon({{0, 0, 0}, {20, 0, 0}, {20, 5, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}))
      .Face();
}

TopoDS_Face BezierPatch() {
  TColgp_Array2OfPnt poles(1, 3, 1, 3);
  const double z[3][3] = {{0, 2, 0}, {5, 7, 5}, {10, 12, 10}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) poles(i + 1, j + 1) = gp_Pnt(10.0 * i, 10.0 * j, z[i][j]);
  return BRepBuilderAPI_MakeFace(new Geom_BezierSurface(poles), 1e-7).Face();
}

// Values of one parameter across [lo, hi]: beyond it, on its ends, off them
// by a little and by less than a little either way, and within.
std::vector<double> Across(double lo, double hi) {
  std::vector<double> out;
  const double span = hi - lo;
  for (double end : {lo, hi})
    for (double d : {0.0, 1e-13, 1e-11, 1e-9, 1e-7, 1e-5, 1e-3}) {
      out.push_back(end + d * span);
      out.push_back(end - d * span);
    }
  for (int k = -2; k <= 10; ++k) out.push_back(lo + span * (k + 0.37) / 8);
  return out;
}

struct Case {
  const char* name;
  TopoDS_Face face;
  bool rectangle;
  // the points told in the face at least (of those deep inside the box)
  bool tellsIn;
};

TEST(KernelFaceBoxStates, WhereTheBoxTellsItIsTheClassifiersAnswer) {
  const std::vector<Case> cases = {
      {"plate", BRepBuilderAPI_MakeFace(gp_Pln(), 0, 20, 0, 10).Face(), true, true},
      {"plate with a window", PlateWithWindow(), false, false},
      {"L of iso-parameter edges", LPlate(), false, false},
      {"wall all round", FirstFace(BRepPrimAPI_MakeCylinder(5, 10).Shape(), GeomAbs_Cylinder), true, true},
      {"quarter wall", FirstFace(BRepPrimAPI_MakeCylinder(5, 10, M_PI / 2).Shape(), GeomAbs_Cylinder), true, true},
      {"sphere", FirstFace(BRepPrimAPI_MakeSphere(5).Shape(), GeomAbs_Sphere), true, true},
      {"torus", FirstFace(BRepPrimAPI_MakeTorus(8, 2).Shape(), GeomAbs_Torus), true, true},
      {"Bezier patch", BezierPatch(), true, true},
      {"Bezier patch reversed", TopoDS::Face(BezierPatch().Reversed()), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.face.IsNull());
    const MbFaceDomain domain(c.face);
    const MbFaceBoxStates box(domain);
    EXPECT_EQ(box.Rectangle(), c.rectangle);
    double u0, u1, v0, v1;
    domain.UVBounds(u0, u1, v0, v1);
    int told = 0, toldIn = 0, toldOn = 0;
    for (double u : Across(u0, u1))
      for (double v : Across(v0, v1)) {
        const int s = box.State(u, v);
        if (s == MbFaceBoxStates::kUntold) continue;
        ++told;
        toldIn += s == 1;
        toldOn += s == -1;
        ASSERT_EQ(s, domain.State(gp_Pnt2d(u, v))) << "at " << u << ", " << v;
      }
    EXPECT_GT(told, 0);
    EXPECT_EQ(toldIn > 0, c.tellsIn);
    EXPECT_EQ(toldOn > 0, c.rectangle);
  }
}

}  // namespace
