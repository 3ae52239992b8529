// Sections of free-form faces of their own against the general section: the
// same pieces where they are made, the general section wherever a face is
// in doubt (tangent to the plane, a saddle, an edge in the plane), and closed
// loops of a solid that mixes both.
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepLib.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax2d.hxx>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "platform/kernel/MbPlaneSectionOfQuadric.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/FaceSectionCompare.h"
#include "tests/support/ShapeFile.h"

namespace {

using face_section::Polyline;

// A prism 10 high over a profile whose front side is a free-form curve from
// (0, 0) to (40, 0), its top edge along that side rounded with radius 3: the
// round is a B-spline face from z = 7 on the wall up to z = 10, tangent to
// the top there.
TopoDS_Shape RoundedPrism() {
  Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, 4);
  pts->SetValue(1, gp_Pnt(0, 0, 0));
  pts->SetValue(2, gp_Pnt(13, -6, 0));
  pts->SetValue(3, gp_Pnt(27, -4, 0));
  pts->SetValue(4, gp_Pnt(40, 0, 0));
  GeomAPI_Interpolate fit(pts, Standard_False, 1e-9);
  fit.Perform();
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(fit.Curve()).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(40, 0, 0), gp_Pnt(40, 20, 0)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(40, 20, 0), gp_Pnt(0, 20, 0)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 20, 0), gp_Pnt(0, 0, 0)).Edge());
  BRepPrimAPI_MakePrism prism(BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face(), gp_Vec(0, 0, 10));
  const TopoDS_Shape body = prism.Shape();
  BRepFilletAPI_MakeFillet round(body);
  for (TopExp_Explorer e(body, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    const gp_Pnt m = c.Value(0.5 * (c.FirstParameter() + c.LastParameter()));
    if (c.GetType() == GeomAbs_BSplineCurve && m.Z() > 9.9) round.Add(3.0, TopoDS::Edge(e.Current()));
  }
  round.Build();
  return round.IsDone() ? round.Shape() : TopoDS_Shape();
}

TopoDS_Face FirstFreeFormFace(const TopoDS_Shape& shape, double zAbove) {
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    const TopoDS_Face& f = TopoDS::Face(e.Current());
    BRepAdaptor_Surface s(f);
    if (s.GetType() == GeomAbs_BSplineSurface &&
        s.Value(0.5 * (s.FirstUParameter() + s.LastUParameter()), 0.5 * (s.FirstVParameter() + s.LastVParameter()))
                .Z() > zAbove)
      return f;
  }
  return TopoDS_Face();
}

// A biquadratic Bezier patch over [0, 20] x [0, 20] with the heights given
// row by row (u along x).
Handle(Geom_BezierSurface) Patch(const double (&z)[3][3]) {
  TColgp_Array2OfPnt poles(1, 3, 1, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) poles(i + 1, j + 1) = gp_Pnt(10.0 * i, 10.0 * j, z[i][j]);
  return new Geom_BezierSurface(poles);
}

// The saddle z = (x - 10)(y - 10) / 10 (exact for these poles).
TopoDS_Face Saddle() {
  const double z[3][3] = {{10, 0, -10}, {0, 0, 0}, {-10, 0, 10}};
  return BRepBuilderAPI_MakeFace(Patch(z), 1e-7).Face();
}

// A slope rising 10 along x with a bump across y, with a round hole of
// radius 4 at its middle.
TopoDS_Face SlopeWithHole() {
  const double z[3][3] = {{0, 2, 0}, {5, 7, 5}, {10, 12, 10}};
  Handle(Geom_BezierSurface) s = Patch(z);
  BRepBuilderAPI_MakeFace outer(s, 1e-7);
  Handle(Geom2d_Circle) circle = new Geom2d_Circle(gp_Ax2d(gp_Pnt2d(0.5, 0.5), gp_Dir2d(1, 0)), 0.2, Standard_False);
  TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(circle, s).Edge();
  BRepLib::BuildCurves3d(edge);
  BRepBuilderAPI_MakeFace withHole(outer.Face());
  withHole.Add(BRepBuilderAPI_MakeWire(edge).Wire());
  return withHole.Face();
}

// The slope of SlopeWithHole with a square window [0.4, 0.6] x [0.4, 0.6] in
// its parameters instead of the hole: every edge runs along a parameter, the
// window's inside the face's parameter box.
TopoDS_Face SlopeWithWindow() {
  const double z[3][3] = {{0, 2, 0}, {5, 7, 5}, {10, 12, 10}};
  Handle(Geom_BezierSurface) s = Patch(z);
  BRepBuilderAPI_MakeWire window;
  const gp_Pnt2d corners[4] = {{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};  // clockwise
  for (int k = 0; k < 4; ++k) {
    const gp_Pnt2d& a = corners[k];
    const gp_Pnt2d& b = corners[(k + 1) % 4];
    Handle(Geom2d_Line) side = new Geom2d_Line(a, gp_Dir2d(gp_Vec2d(a, b)));
    TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(side, s, 0.0, a.Distance(b)).Edge();
    BRepLib::BuildCurves3d(edge);
    window.Add(edge);
  }
  BRepBuilderAPI_MakeFace withWindow(BRepBuilderAPI_MakeFace(s, 1e-7).Face());
  withWindow.Add(window.Wire());
  return withWindow.Face();
}

// A slope whose poles dip before they rise along x: the surface itself
// falls only over its first twelfth, to 1/12 below zero.
TopoDS_Face DippingSlope() {
  const double z[3][3] = {{0, 0, 0}, {-1, -1, -1}, {10, 12, 10}};
  return BRepBuilderAPI_MakeFace(Patch(z), 1e-7).Face();
}

// The first face of a shape on a linear extrusion.
TopoDS_Face FirstExtrusionFace(const TopoDS_Shape& shape) {
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next())
    if (BRepAdaptor_Surface(TopoDS::Face(e.Current())).GetType() == GeomAbs_SurfaceOfExtrusion)
      return TopoDS::Face(e.Current());
  return TopoDS_Face();
}

// The free-form curve of RoundedPrism's front side.
Handle(Geom_BSplineCurve) FrontCurve(double z) {
  Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, 4);
  pts->SetValue(1, gp_Pnt(0, 0, z));
  pts->SetValue(2, gp_Pnt(13, -6, z));
  pts->SetValue(3, gp_Pnt(27, -4, z));
  pts->SetValue(4, gp_Pnt(40, 0, z));
  GeomAPI_Interpolate fit(pts, Standard_False, 1e-9);
  fit.Perform();
  return fit.Curve();
}

// The curve swept along a direction into a wall (a face on a linear
// extrusion).
TopoDS_Face SweptWall(const Handle(Geom_Curve)& curve, const gp_Vec& along) {
  return TopoDS::Face(BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeEdge(curve).Edge(), along).Shape());
}

// RoundedPrism's front wall with a round hole of radius 2 across it at
// x = 20, z = 4.5.
TopoDS_Face WallWithHole() {
  const TopoDS_Shape rounded = RoundedPrism();
  if (rounded.IsNull()) return TopoDS_Face();
  const TopoDS_Shape drill =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, -20, 4.5), gp_Dir(0, 1, 0)), 2.0, 40.0).Shape();
  BRepAlgoAPI_Cut cut(rounded, drill);
  return cut.IsDone() ? FirstExtrusionFace(cut.Shape()) : TopoDS_Face();
}

gp_Pln Level(double z) { return gp_Pln(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1)); }

struct Case {
  const char* name;
  TopoDS_Face face;
  double z;
  bool made;      // the face's own section is made
  size_t pieces;  // then: its number of pieces
};

TEST(KernelFaceSections, OwnPiecesAreTheGeneralSectionsOrTheFaceIsLeftToIt) {
  const TopoDS_Shape rounded = RoundedPrism();
  ASSERT_FALSE(rounded.IsNull());
  const TopoDS_Face round = FirstFreeFormFace(rounded, 7.0);
  ASSERT_FALSE(round.IsNull());
  const TopoDS_Face saddle = Saddle(), slope = SlopeWithHole(), dipping = DippingSlope();
  const TopoDS_Face windowed = SlopeWithWindow();
  const TopoDS_Face wall = FirstExtrusionFace(rounded), holed = WallWithHole();
  ASSERT_FALSE(wall.IsNull());
  ASSERT_FALSE(holed.IsNull());
  const TopoDS_Face leaning = SweptWall(FrontCurve(0), gp_Vec(0, 4, 10));
  // a curve across the plane's normal swept along the plane: its lines of u
  // lie at one height each
  Handle(TColgp_HArray1OfPnt) wave = new TColgp_HArray1OfPnt(1, 3);
  wave->SetValue(1, gp_Pnt(0, 0, 0));
  wave->SetValue(2, gp_Pnt(10, 0, 6));
  wave->SetValue(3, gp_Pnt(20, 0, 2));
  GeomAPI_Interpolate waveFit(wave, Standard_False, 1e-9);
  waveFit.Perform();
  const TopoDS_Face flatSwept = SweptWall(waveFit.Curve(), gp_Vec(0, 10, 0));
  const std::vector<Case> cases = {
      {"round, low", round, 7.2, true, 1},
      {"round, middle", round, 8.5, true, 1},
      {"round, near the top", round, 9.99, true, 1},
      {"round, its edge on the wall", round, 7.0, false, 0},
      {"round, tangent to the top", round, 10.0, false, 0},
      {"saddle, through its saddle point", saddle, 0.0, false, 0},
      {"saddle, two branches", saddle, 4.0, false, 0},
      {"slope, below the hole", slope, 2.0, true, 1},
      {"slope, through the hole", slope, 6.0, true, 2},
      {"slope, past its lowest corner", slope, -1.0, true, 0},
      {"slope, below its window", windowed, 2.0, true, 1},
      {"slope, through its window", windowed, 6.0, true, 2},
      {"dipping slope, where it rises", dipping, 5.0, true, 1},
      {"dipping slope, through its dip", dipping, -0.05, false, 0},
      {"slope reversed, below the hole", TopoDS::Face(slope.Reversed()), 2.0, true, 1},
      {"slope reversed, through the hole", TopoDS::Face(slope.Reversed()), 6.0, true, 2},
      {"swept wall, middle", wall, 3.0, true, 1},
      {"swept wall, just over its bottom", wall, 0.01, true, 1},
      {"swept wall, its bottom edge in the plane", wall, 0.0, false, 0},
      {"swept wall, where the round meets it", wall, 7.0, false, 0},
      {"swept wall reversed", TopoDS::Face(wall.Reversed()), 3.0, true, 1},
      {"swept wall, under the hole", holed, 2.0, true, 1},
      {"swept wall, through the hole", holed, 4.5, true, 2},
      {"swept wall, touching its hole's top", holed, 6.5, false, 0},
      {"leaning swept wall", leaning, 4.0, true, 1},
      {"curve swept along the plane", flatSwept, 3.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MbPlaneSectionOfFace own;
    own.SetFace(c.face);
    own.SetPlane(Level(c.z));
    const bool made = own.Run() == MbPlaneSectionOfFace::Result::Done;
    ASSERT_EQ(made, c.made) << own.Reason();
    if (!made) continue;
    std::vector<Polyline> general;
    ASSERT_TRUE(face_section::GeneralPieces(c.face, Level(c.z), 400, general));
    const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
    EXPECT_EQ(ours.size(), c.pieces);
    EXPECT_EQ(general.size(), c.pieces);
    EXPECT_LT(face_section::Distance(ours, general), 1e-4);
    // Every point of the pieces on the plane.
    for (const Polyline& p : ours)
      for (const gp_Pnt& q : p) EXPECT_NEAR(q.Z(), c.z, 1e-7);
  }
}

// The solid's section loops with the round's section of its own close, and
// are the loops of the general section.
TEST(KernelFaceSections, LoopsThroughAnOwnSectionCloseAsTheGeneralOnes) {
  const TopoDS_Shape rounded = RoundedPrism();
  ASSERT_FALSE(rounded.IsNull());
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(rounded, MbSNameMaker(503)));
  ASSERT_TRUE(solid);
  for (double z : {3.0, 7.3, 8.0, 9.5, 9.9}) {
    SCOPED_TRACE(z);
    const MbPlacement3D plane({0, 0, z}, {0, 0, 1}, {1, 0, 0});
    double area[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (int own = 0; own < 2; ++own) {
      MbSetOwnFaceSections(own == 1);
      std::vector<MbContour*> loops;
      ASSERT_TRUE(SectionLoops(*solid, plane, 0.001, 1e-6, loops));
      count[own] = loops.size();
      for (MbContour* c : loops) {
        EXPECT_TRUE(c->IsClosed());
        EXPECT_TRUE(c->CheckConnection(1e-9));
        area[own] += std::fabs(c->OrientedArea());
        delete c;
      }
    }
    MbSetOwnFaceSections(true);
    EXPECT_EQ(count[1], 1u);
    EXPECT_EQ(count[0], count[1]);
    EXPECT_NEAR(area[1], area[0], 0.01);
  }
}

// The curve on the round carries the round's face index, as the general
// section's does.
TEST(KernelFaceSections, OwnCurvesKeepTheirFace) {
  const TopoDS_Shape rounded = RoundedPrism();
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(rounded, MbSNameMaker(504)));
  ASSERT_TRUE(solid);
  const MbPlacement3D plane({0, 0, 8.5}, {0, 0, 1}, {1, 0, 0});
  std::vector<MbSectionCurve> curves[2];
  for (int own = 0; own < 2; ++own) {
    MbSetOwnFaceSections(own == 1);
    ASSERT_TRUE(SectionCurves(*solid, plane, 0.001, curves[own]));
  }
  MbSetOwnFaceSections(true);
  ASSERT_EQ(curves[0].size(), curves[1].size());
  for (size_t i = 0; i < curves[0].size(); ++i) {
    EXPECT_EQ(curves[0][i].faceIndex, curves[1][i].faceIndex);
    EXPECT_EQ(curves[0][i].kind, curves[1][i].kind);
  }
}

// The corner blends of a pocket of the public part FTC 07 (B-spline faces
// whose edges and vertices have tolerances of 5.9e-3, in the world's
// coordinates, the part's Y up) with the faces round them: their own
// sections, made with those tolerances, are the general section's pieces
// within twice the tolerance; so are the loops of all the faces.
TopoDS_Shape LooseCornerBlends() {
  TopoDS_Shape shape;
  EXPECT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep", shape));
  return shape;
}

// The pieces less a tenth of their points at either end.
std::vector<Polyline> Inner(const std::vector<Polyline>& pieces) {
  std::vector<Polyline> inner;
  for (const Polyline& p : pieces) {
    const size_t cut = p.size() / 10;
    inner.emplace_back(p.begin() + long(cut), p.end() - long(cut));
  }
  return inner;
}

TEST(KernelFaceSections, FacesOfLooseTolerancesHaveSectionsOfTheirOwnWithinTheirTolerance) {
  const TopoDS_Shape shape = LooseCornerBlends();
  ASSERT_FALSE(shape.IsNull());
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  int blends = 0, sections = 0, made = 0;
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& face = TopoDS::Face(faces(i));
    if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
    ++blends;
    const double tolerance = LargestToleranceOfFace(face);
    EXPECT_GT(tolerance, 1e-3);
    // the blends span y -105.652 to -102.643
    for (double y = -105.64; y < -102.64; y += 0.25) {
      SCOPED_TRACE(testing::Message() << "face " << i << " at y " << y);
      const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
      ++sections;
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      if (own.Run() != MbPlaneSectionOfFace::Result::Done) continue;
      ++made;
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 400, general));
      const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
      EXPECT_EQ(ours.size(), general.size());
      // away from their ends within twice the tolerance; the ends at the
      // edges' crossings, which a loose edge along a side of the graph's own
      // parameter puts further along it from the surface's own crossing
      EXPECT_LT(face_section::OneSided(Inner(ours), general), 2 * tolerance);
      EXPECT_LT(face_section::Distance(ours, general), 4 * tolerance);
      for (const Polyline& p : ours)
        for (const gp_Pnt& q : p) EXPECT_NEAR(q.Y(), y, 1e-7);
    }
  }
  EXPECT_EQ(blends, 8);
  // most of them, short of the planes where an edge crosses at a shallow
  // angle or near a tangent side
  EXPECT_GT(made, sections / 3);

  // the loops of all the faces
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(505)));
  ASSERT_TRUE(solid);
  for (double y : {-105.5, -105.2, -104.9, -104.5, -104.0, -103.6, -103.2, -102.9}) {
    SCOPED_TRACE(y);
    const MbPlacement3D plane({0, y, 0}, {0, -1, 0}, {0, 0, -1});
    double area[2] = {0, 0};
    size_t count[2] = {0, 0}, open[2] = {0, 0};
    for (int own = 0; own < 2; ++own) {
      MbSetOwnFaceSections(own == 1);
      std::vector<MbContour*> loops;
      ASSERT_TRUE(SectionLoops(*solid, plane, 0.001, 1e-6, loops));
      count[own] = loops.size();
      for (MbContour* c : loops) {
        open[own] += c->IsClosed() ? 0 : 1;
        area[own] += std::fabs(c->OrientedArea());
        delete c;
      }
    }
    MbSetOwnFaceSections(true);
    EXPECT_GT(count[1], 0u);
    EXPECT_EQ(count[1], count[0]);
    EXPECT_EQ(open[1], open[0]);
    EXPECT_NEAR(area[1], area[0], 0.05);
  }
}

// Planes within a loose vertex's tolerance of it (the corner blends' vertices
// are 3 to 6 microns loose). Where an edge at the vertex crosses the plane
// within a few tolerances of it, or leaves the plane, the blend is sectioned
// of its own, its pieces the general section's within four tolerances (a
// plane a tenth of a micron under the vertices where the blends meet the
// walls' fillets at a tangent); where an edge runs along the plane within
// its tolerance from the vertex to a crossing far along it (the general
// section takes that run of the edge for a piece of its own), it is not.
TEST(KernelFaceSections, LooseBlendsAtPlanesWithinTheirVerticesTolerancesAreTheirOwnWhereTheGeneralAgrees) {
  const TopoDS_Shape shape = LooseCornerBlends();
  ASSERT_FALSE(shape.IsNull());
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  struct Case {
    double vertexY;  // the vertices' height
    double offset;   // of the plane from them
    bool own;        // whether every blend with a vertex there is sectioned of its own
  };
  const Case cases[] = {
      {-104.14, -1e-4, true},      // crossings 17 microns along the edges from the vertex
      {-104.14, 1e-4, true},       // the edges leave the plane
      {-105.637403, -2.6e-3, false},  // the bottom edge's run to its crossing 0.16 mm long
  };
  for (const Case& c : cases) {
    const double y = c.vertexY + c.offset;
    int blends = 0, made = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
      bool atVertex = false;
      for (TopExp_Explorer ex(face, TopAbs_VERTEX); ex.More(); ex.Next())
        atVertex = atVertex || std::fabs(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).Y() - c.vertexY) < 1e-6;
      if (!atVertex) continue;
      ++blends;
      SCOPED_TRACE(testing::Message() << "face " << i << " at y " << y);
      const double tolerance = LargestToleranceOfFace(face);
      const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      const bool done = own.Run() == MbPlaneSectionOfFace::Result::Done;
      EXPECT_EQ(done, c.own) << own.Reason();
      if (!done) continue;
      ++made;
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 400, general));
      const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
      EXPECT_EQ(ours.size(), general.size());
      EXPECT_LT(face_section::Distance(ours, general), 4 * tolerance);
    }
    EXPECT_EQ(blends, 8) << y;
  }
}

// Where the section of a blend leaves its parameter box through a side at a
// shallow angle in the parameters, the surface's side lies a few microns off
// the plane at the edge's crossing (within the face's tolerance), and the
// graph at the crossing's parameter lies 50 microns inside the face: the
// section is still the face's own, the general section's pieces within
// twice the tolerance and, away from their ends, within the 2 microns to
// which the plane path fits the part's sections.
TEST(KernelFaceSections, LooseBlendsLeavingTheirSidesAtAShallowAngleAreSectionedOfTheirOwn) {
  const TopoDS_Shape shape = LooseCornerBlends();
  ASSERT_FALSE(shape.IsNull());
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  int blends = 0;
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& face = TopoDS::Face(faces(i));
    if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
    ++blends;
    const double tolerance = LargestToleranceOfFace(face);
    for (double y : {-104.4, -104.0, -103.6, -103.3}) {
      SCOPED_TRACE(testing::Message() << "face " << i << " at y " << y);
      const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfFace::Result::Done) << own.Reason();
      // the pieces all along, their ends too, where the graph's tangent may
      // run along the solved parameter
      for (size_t p = 0; p < own.PieceCount(); ++p)
        for (int k = 0; k <= 64; ++k) {
          gp_Pnt q;
          gp_Vec d;
          EXPECT_TRUE(own.Eval(p, own.T0(p) + (own.T1(p) - own.T0(p)) * k / 64, q, d)) << "piece " << p << " at " << k;
          EXPECT_GT(d.Magnitude(), 0);
        }
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2000, general));
      const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
      ASSERT_EQ(ours.size(), general.size());
      EXPECT_LT(face_section::Distance(ours, general), 2 * tolerance);
      std::vector<Polyline> inner;
      for (const Polyline& p : ours) inner.emplace_back(p.begin() + 40, p.end() - 40);
      EXPECT_LT(face_section::OneSided(inner, general), 0.002);
    }
  }
  EXPECT_EQ(blends, 8);
}

// The four blends under the top of FTC 07's pockets (bicubic B-spline faces
// from y -0.795 to 0.348 whose edges and vertices have tolerances of 5.9e-3)
// with the faces round them. Their edges cross the planes at a shallow angle:
// the surface's side meets the plane far along the edge from the edge's
// crossing (the general section of the face alone ends there, up to 25
// microns off), while the graph at the crossing lies within twice the
// tolerance of it. The faces are sectioned of their own, and the loops of all
// the faces are the general section's within the tolerance.
// The loops of the whole solid at y with the faces' own sections match those
// of the general section alone: as many, as many open, within 5 um.
void ExpectLoopsAsTheGeneralSections(const MbSolid& solid, double y) {
  const MbPlacement3D plane({0, y, 0}, {0, -1, 0}, {0, 0, -1});
  std::vector<Polyline> lines[2];
  size_t open[2] = {0, 0};
  for (int own = 0; own < 2; ++own) {
    MbSetOwnFaceSections(own == 1);
    std::vector<MbContour*> loops;
    const bool made = SectionLoops(solid, plane, 0.001, 1e-6, loops);
    MbSetOwnFaceSections(true);
    ASSERT_TRUE(made);
    for (MbContour* c : loops) {
      open[own] += c->IsClosed() ? 0 : 1;
      const int samples = 100 * int(c->GetSegmentsCount());
      Polyline line;
      for (int k = 0; k <= samples; ++k) {
        MbCartPoint p;
        c->PointOn(c->GetTMax() * k / samples, p);
        line.emplace_back(p.x, p.y, 0);
      }
      lines[own].push_back(line);
      delete c;
    }
  }
  EXPECT_GT(lines[1].size(), 0u);
  EXPECT_EQ(lines[1].size(), lines[0].size());
  EXPECT_EQ(open[1], open[0]);
  EXPECT_LT(face_section::Distance(lines[0], lines[1]), 0.005);
}

TEST(KernelFaceSections, LooseBlendsCrossedByTheirEdgesAtAShallowAngleAreSectionedOfTheirOwn) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-top-blends.brep", shape));
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::vector<TopoDS_Face> blends;
  for (int i = 1; i <= faces.Extent(); ++i) {
    const TopoDS_Face& face = TopoDS::Face(faces(i));
    if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
    Bnd_Box box;
    BRepBndLib::Add(face, box);
    if (box.CornerMin().Y() < -0.79) blends.push_back(face);
  }
  ASSERT_EQ(blends.size(), 4u);
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(506)));
  ASSERT_TRUE(solid);
  for (double y : {-0.685076, -0.652682, -0.597858, 0.334587}) {
    SCOPED_TRACE(y);
    const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
    for (const TopoDS_Face& face : blends) {
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfFace::Result::Done) << own.Reason();
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 400, general));
      EXPECT_EQ(own.PieceCount(), general.size());
    }
    ExpectLoopsAsTheGeneralSections(*solid, y);
  }
}

// Just over the corner blends' lowest vertices (y -105.652) and just under
// those at y -104.140 (6 microns loose), their edges cross the planes at a
// shallow angle: the graph beside such a crossing runs within the edge's
// tolerance of the edge, and the classifier puts those points on the
// boundary, on the piece inside the face and on the one that leaves it. The
// blends are sectioned of their own, each piece the general section's
// within twice the tolerance, and the loops of all the faces are the
// general section's within the tolerance.
TEST(KernelFaceSections, LooseBlendsRunningAlongTheirEdgesNearACrossingAreSectionedOfTheirOwn) {
  const TopoDS_Shape shape = LooseCornerBlends();
  ASSERT_FALSE(shape.IsNull());
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(507)));
  ASSERT_TRUE(solid);
  for (double y : {-105.645435, -104.137049, -104.121651}) {
    SCOPED_TRACE(testing::Message() << "at y " << y);
    const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
    int blends = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
      ++blends;
      SCOPED_TRACE(testing::Message() << "face " << i);
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfFace::Result::Done) << own.Reason();
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 400, general));
      const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
      ASSERT_EQ(ours.size(), general.size());
      EXPECT_LT(face_section::Distance(ours, general), 2 * LargestToleranceOfFace(face));
    }
    EXPECT_EQ(blends, 8);
    ExpectLoopsAsTheGeneralSections(*solid, y);
  }
}

// Two more ways a loose edge runs beside the section at a shallow angle. The
// corner blends between y -102.69 and -102.96: an edge along a side of the
// graph's own parameter crosses the plane 13 to 15 microns along it from the
// side's crossing (twice the tolerance is 11.7), the graph's end within the
// tolerance of the edge's curve. The top blends between y 0.324 and 0.333: the
// graph between two crossings of one edge runs along that edge, on the face's
// boundary all the way, and both crossings end pieces in the face beside it.
// Each blend is sectioned of its own, its pieces away from their ends the
// general section's within twice the tolerance, and the loops of all the
// faces are the general section's within the tolerance.
TEST(KernelFaceSections, LooseBlendsRunningAlongTheirEdgesAtTheirEndsAreSectionedOfTheirOwn) {
  struct Case {
    const char* file;
    double y;
  };
  const std::string corner = ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep";
  const std::string top = ZAVEK_TEST_DATA_DIR "/section-loose-top-blends.brep";
  const Case cases[] = {{corner.c_str(), -102.691134}, {corner.c_str(), -102.772716}, {corner.c_str(), -102.863706},
                        {corner.c_str(), -102.956992}, {top.c_str(), 0.324046},       {top.c_str(), 0.327256},
                        {top.c_str(), 0.329337},       {top.c_str(), 0.332625}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " at y " << c.y);
    TopoDS_Shape shape;
    ASSERT_TRUE(testsupport::ReadBRepFile(c.file, shape));
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    const gp_Pln pln(gp_Pnt(0, c.y, 0), gp_Dir(0, 1, 0));
    int met = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType() != GeomAbs_BSplineSurface) continue;
      Bnd_Box box;
      BRepBndLib::Add(face, box);
      if (box.IsOut(pln)) continue;
      SCOPED_TRACE(testing::Message() << "face " << i);
      MbPlaneSectionOfFace own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfFace::Result::Done) << own.Reason();
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 400, general));
      const std::vector<Polyline> ours = face_section::OwnPieces(own, 400);
      // the piece along the edge is the neighbour's, not this face's (the
      // general section of the face alone keeps it)
      EXPECT_GT(ours.size(), 0u);
      EXPECT_LE(ours.size(), general.size());
      EXPECT_LT(face_section::OneSided(Inner(ours), general), 2 * LargestToleranceOfFace(face));
      ++met;
    }
    EXPECT_GE(met, 4);
    std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(509)));
    ASSERT_TRUE(solid);
    ExpectLoopsAsTheGeneralSections(*solid, c.y);
  }
}

// Loose quadric faces whose edges cross the plane at a shallow angle: the
// top blends' tori and the corner cylinders at y -0.3776 .. -0.3806, just
// under the vertices where they meet the walls, where the classifier puts a
// piece of each on the face's boundary. Each is sectioned of its own, none is
// left to the general section at those heights, and the loops are those of
// the general section of all the faces (the general section of a torus
// alone loses its piece beside one side of its corner at y -0.377603).
TEST(KernelFaceSections, LooseQuadricsCrossedByTheirEdgesAtAShallowAngleAreSectionedOfTheirOwn) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-top-blends.brep", shape));
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(511)));
  ASSERT_TRUE(solid);
  for (double y : {-0.377603, -0.3791, -0.3796, -0.3801, -0.3806}) {
    SCOPED_TRACE(testing::Message() << "y " << y);
    const gp_Pln pln(gp_Pnt(0, y, 0), gp_Dir(0, 1, 0));
    int met = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      const GeomAbs_SurfaceType kind = GeomAdaptor_Surface(BRep_Tool::Surface(face)).GetType();
      if (kind != GeomAbs_Cylinder && kind != GeomAbs_Torus) continue;
      Bnd_Box box;
      BRepBndLib::Add(face, box);
      if (box.IsOut(pln)) continue;
      SCOPED_TRACE(testing::Message() << "face " << i);
      MbPlaneSectionOfQuadric own;
      own.SetFace(face);
      own.SetPlane(pln);
      EXPECT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Done) << own.Reason();
      ++met;
    }
    EXPECT_GE(met, 4);
    const size_t before = MbGeneralSectionFaceCount();
    std::vector<MbSectionCurve> curves;
    ASSERT_TRUE(SectionCurves(*solid, MbPlacement3D({0, y, 0}, {0, -1, 0}, {0, 0, -1}), 0.001, curves));
    EXPECT_EQ(MbGeneralSectionFaceCount() - before, 0u);
    ExpectLoopsAsTheGeneralSections(*solid, y);
  }
}

// At y -0.3765 the corner blends' cylinders are left to the general section
// (vertices within their tolerance of the plane), with the faces sectioned
// of their own at those vertices; the own curves of four faces beside them
// end at nothing. Only those faces join the rest in the general section, not
// all 15 faces the plane meets, and the curves are those of the general
// section of all of them.
TEST(KernelFaceSections, OwnCurvesEndingAtNothingGiveOnlyTheirFacesToTheGeneralSection) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep", shape));
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(508)));
  ASSERT_TRUE(solid);
  const double y = -0.3765;
  const size_t before = MbGeneralSectionFaceCount();
  std::vector<MbSectionCurve> curves;
  ASSERT_TRUE(SectionCurves(*solid, MbPlacement3D({0, y, 0}, {0, -1, 0}, {0, 0, -1}), 0.001, curves));
  // the 4 cylinders with the 4 faces at their vertices, then they again
  // with the 4 faces beside them (all 15 again would give 8 + 15)
  EXPECT_EQ(MbGeneralSectionFaceCount() - before, 8u + 12u);
  std::vector<MbSectionCurve> general;
  MbSetOwnFaceSections(false);
  const bool made = SectionCurves(*solid, MbPlacement3D({0, y, 0}, {0, -1, 0}, {0, 0, -1}), 0.001, general);
  MbSetOwnFaceSections(true);
  ASSERT_TRUE(made);
  // Curve for curve the general section's, either way round (the loops,
  // open at the gaps, are chained from wherever a curve starts): the ends
  // where the general section's are, the middles within twice the faces'
  // tolerance of them.
  ASSERT_EQ(curves.size(), general.size());
  const auto apart = [](const MbCartPoint3D& a, const MbCartPoint3D& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
  };
  for (const MbSectionCurve& c : curves) {
    SCOPED_TRACE(testing::Message() << "face " << c.faceIndex);
    const auto same = std::find_if(general.begin(), general.end(), [&](const MbSectionCurve& g) {
      return g.faceIndex == c.faceIndex && std::max(std::min(apart(c.begin, g.begin), apart(c.begin, g.end)),
                                                    std::min(apart(c.end, g.begin), apart(c.end, g.end))) < 1e-6;
    });
    ASSERT_NE(same, general.end());
    EXPECT_LT(apart(c.middle, same->middle), 2 * LargestToleranceOfFace(faces(int(c.faceIndex) + 1)));
  }
}

// At y -0.374603, 0.4 microns under the vertices where the top blends meet
// the corner cylinders and the walls (vertices 3.4 microns loose), the
// blends and the cylinders stay with the general section (their edges cross
// the plane 24 microns along from the vertices), which ends their curves at
// the vertices; the walls' own curves would end at the edges' crossings and
// meet nothing. The walls at those vertices join the rest at once: one
// general section of the 16 faces, not the 12 and then the 16 again, and the
// curves those of the general section of all the faces.
TEST(KernelFaceSections, OwnFacesAtAVertexNearThePlaneJoinTheRestThatHoldsIt) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-top-blends.brep", shape));
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(shape, MbSNameMaker(510)));
  ASSERT_TRUE(solid);
  const MbPlacement3D plane({0, -0.374603135, 0}, {0, -1, 0}, {0, 0, -1});
  const size_t before = MbGeneralSectionFaceCount();
  std::vector<MbSectionCurve> curves;
  ASSERT_TRUE(SectionCurves(*solid, plane, 0.001, curves));
  EXPECT_EQ(MbGeneralSectionFaceCount() - before, 16u);
  std::vector<MbSectionCurve> general;
  MbSetOwnFaceSections(false);
  const bool made = SectionCurves(*solid, plane, 0.001, general);
  MbSetOwnFaceSections(true);
  ASSERT_TRUE(made);
  ASSERT_EQ(curves.size(), general.size());
  const auto apart = [](const MbCartPoint3D& a, const MbCartPoint3D& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
  };
  for (const MbSectionCurve& c : curves) {
    SCOPED_TRACE(testing::Message() << "face " << c.faceIndex);
    EXPECT_TRUE(std::any_of(general.begin(), general.end(), [&](const MbSectionCurve& g) {
      return g.faceIndex == c.faceIndex && std::max(std::min(apart(c.begin, g.begin), apart(c.begin, g.end)),
                                                    std::min(apart(c.end, g.begin), apart(c.end, g.end))) < 1e-6;
    }));
  }
}

}  // namespace
