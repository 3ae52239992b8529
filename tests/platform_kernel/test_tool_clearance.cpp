// Tool-against-part clearance: depths of plunges, floors, walls, overhangs,
// helices, ramps, a bulge and arcs round a tall pin on small solids, the
// highest material under a path, bad input, frames and the batch form;
// depths against the exact surfaces of planes, cylinders, tori and a
// B-spline face;
// vertical prisms decided on the mesh against the exact intersection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepTools.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <TopoDS_Compound.hxx>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/SolidTestSupport.h"
#include "platform/kernel/MbToolClearance.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "tests/support/RandomPart.h"
#include "tests/support/ShapeFile.h"

namespace {

using namespace kerneltest;

SolidPtr Cylinder(const MbCartPoint3D& origin, const MbVector3D& axis, double radius, double height) {
  const MbVector3D x = std::fabs(axis.z) > 0.5 ? MbVector3D(1, 0, 0) : MbVector3D(0, 0, 1);
  return SolidPtr(MakeCylinderSolid(MbPlacement3D(origin, axis, x), radius, height, kNames));
}

SolidPtr Combine(const SolidPtr& a, const SolidPtr& b, MbBooleanOp op) {
  MbSolid* r = nullptr;
  EXPECT_EQ(BooleanResult(*a, *b, op, kNames, r), rt_Success);
  return SolidPtr(r);
}

// A plate 60 x 60 x 10 (its top, the floor, at z = 10) with a round boss of
// radius 8 at the origin up to z = 30.
SolidPtr BossPart() {
  return Combine(Box(-30, -30, 0, 30, 30, 10), Cylinder(MbCartPoint3D(0, 0, 5), MbVector3D(0, 0, 1), 8, 25), bo_Union);
}

// A block 60 x 60 x 20 with a round pocket of radius 15 at the origin, its
// floor at z = 5.
SolidPtr PocketPart() {
  return Combine(Box(-30, -30, 0, 30, 30, 20), Cylinder(MbCartPoint3D(0, 0, 5), MbVector3D(0, 0, 1), 15, 20),
                 bo_Difference);
}

// A base (z 0..5) with a wall at x 50..60 and a slab over the base from x =
// 20 at z 20..30: a gap of 15 under the slab.
SolidPtr OverhangPart() {
  SolidPtr base = Combine(Box(0, -20, 0, 60, 20, 5), Box(50, -20, 0, 60, 20, 30), bo_Union);
  return Combine(base, Box(20, -20, 20, 60, 20, 30), bo_Union);
}

// A tall block (x 0..40, z 0..60) with a horizontal cylinder of radius 6
// along Y on its side x = 40 at z = 30: it bulges out to x = 46.
SolidPtr BulgePart() {
  return Combine(Box(0, -20, 0, 40, 20, 60), Cylinder(MbCartPoint3D(40, -20, 30), MbVector3D(0, 1, 0), 6, 40),
                 bo_Union);
}

// A step: z = 10 over x 0..20, z = 25 over x 20..40 (y -20..20).
SolidPtr StepPart() { return Combine(Box(0, -20, 0, 40, 20, 10), Box(20, -20, 0, 40, 20, 25), bo_Union); }

// A plate 60 x 60 x 10 with a tall pin of a slight draft at the origin:
// radius 2.19 on the plate, 1.97 at its top 46 higher. Finely meshed, its
// side holds thousands of triangles close to a tool that runs round its foot.
SolidPtr PinPart() {
  SolidPtr pin(MakeConeSolid(MbPlacement3D(MbCartPoint3D(0, 0, 10), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0)), 2.19,
                             1.97, 46, kNames));
  return Combine(Box(-30, -30, 0, 30, 30, 10), pin, bo_Union);
}

// A quarter turn about the origin at radius r and height z, from the +X
// axis clockwise.
MbToolMove QuarterTurn(double r, double z) {
  return MbToolMove::Arc(r, 0, z, 0, -r, z, 0, 0, true);
}

const MbToolShape kFlat{5, 0, 50};
const MbToolShape kBall{5, 5, 50};
const MbToolShape kBull{5, 2, 50};

struct Case {
  const char* what;
  SolidPtr (*part)();
  MbToolMove move;
  MbToolShape tool;
  double depth;  // expected depth; 0: clear (within the deflection)
};

MbToolMove Plunge(double x, double y, double zTop, double zBottom) { return MbToolMove::Line(x, y, zTop, x, y, zBottom); }

std::vector<Case> Cases() {
  return {
      {"plunge beside the boss at R - 0.05", BossPart, Plunge(12.95, 0, 40, 15), kFlat, 0.05},
      {"plunge beside the boss at R + 0.05", BossPart, Plunge(13.05, 0, 40, 15), kFlat, 0},
      {"bull nose beside the boss at R - 0.05", BossPart, Plunge(0, -12.95, 40, 15), kBull, 0.05},
      {"ball beside the boss at R - 0.05", BossPart, Plunge(-12.95 / std::sqrt(2.0), 12.95 / std::sqrt(2.0), 40, 15), kBall, 0.05},
      {"flat end standing on the floor", BossPart, Plunge(20, 20, 40, 10), kFlat, 0},
      {"flat end 0.02 below the floor", BossPart, Plunge(20, 20, 40, 9.98), kFlat, 0.02},
      {"ball standing on the floor", BossPart, Plunge(20, -20, 40, 10), kBall, 0},
      {"ball 0.02 below the floor", BossPart, Plunge(20, -20, 40, 9.98), kBall, 0.02},
      {"bull nose 0.02 below the floor", BossPart, Plunge(-20, -20, 40, 9.98), kBull, 0.02},
      {"horizontal move on the floor past the boss", BossPart, MbToolMove::Line(-25, 13, 10, 25, 13, 10), kFlat, 0},
      {"horizontal move on the floor into the boss", BossPart, MbToolMove::Line(-25, 12.9, 10, 25, 12.9, 10), kFlat, 0.1},
      {"shank inside the overhanging slab", OverhangPart, MbToolMove::Line(5, 0, 8, 40, 0, 8), MbToolShape{5, 0, 20}, 5},
      {"short tool under the slab", OverhangPart, MbToolMove::Line(5, 0, 8, 40, 0, 8), MbToolShape{5, 0, 10}, 0},
      {"short tool up to the slab's underside", OverhangPart, MbToolMove::Line(5, 0, 8, 40, 0, 8), MbToolShape{5, 0, 12}, 0},
      {"short tool 0.1 into the slab", OverhangPart, MbToolMove::Line(5, 0, 8, 40, 0, 8), MbToolShape{5, 0, 12.1}, 0.1},
      {"rapid buried in the wall", OverhangPart, MbToolMove::Line(55, -10, 10, 55, 10, 10), MbToolShape{4, 0, 6}, 3},
      {"helix around the boss, clear", BossPart, MbToolMove::Arc(13.5, 0, 25, 13.5, 0, 15, 0, 0, false, true), kFlat, 0},
      {"helix around the boss, 0.1 in", BossPart, MbToolMove::Arc(12.9, 0, 25, 12.9, 0, 15, 0, 0, true, true), kFlat, 0.1},
      {"helix down to the floor", BossPart, MbToolMove::Arc(14, 0, 12, 14, 0, 10, 0, 0, false, true), kBall, 0},
      {"helix 0.05 below the floor", BossPart, MbToolMove::Arc(14, 0, 12, 14, 0, 9.95, 0, 0, false, true), kBull, 0.05},
      {"quarter turn round a tall pin's foot a hair off it", PinPart, QuarterTurn(7.195, 10), kFlat, 0},
      {"quarter turn round a tall pin's foot 0.05 into it", PinPart, QuarterTurn(7.14, 10), kFlat, 0.05},
      {"full turn round a tall pin's foot a hair off it", PinPart, MbToolMove::Arc(7.195, 0, 10, 7.195, 0, 10, 0, 0, false, true), kFlat, 0},
      {"ramp down to the floor", BossPart, MbToolMove::Line(20, -20, 15, 20, 20, 10), kFlat, 0},
      {"ramp 0.05 below the floor", BossPart, MbToolMove::Line(20, -20, 15, 20, 20, 9.95), kBall, 0.05},
      {"ramp past the boss at R - 0.05", BossPart, MbToolMove::Line(-20, 12.95, 25, 20, 12.95, 15), kFlat, 0.05},
      {"along the pocket's wall at R", PocketPart, MbToolMove::Arc(10, 0, 5, 0, 10, 5, 0, 0, false), kFlat, 0},
      {"full turn along the pocket's wall at R", PocketPart, MbToolMove::Arc(10, 0, 12, 10, 0, 12, 0, 0, true, true), kFlat, 0},
      {"along the pocket's wall 0.05 in", PocketPart, MbToolMove::Arc(0, 10.05, 8, -10.05, 0, 8, 0, 0, false), kFlat, 0.05},
      {"ball along the pocket's wall and floor", PocketPart, MbToolMove::Arc(-10, 0, 5, 0, -10, 5, 0, 0, false), kBall, 0},
      {"plunge 3.7 from the bulge", BulgePart, Plunge(49.7, 0, 80, 10), MbToolShape{5, 0, 100}, 1.3},
      {"plunge 5.1 from the bulge", BulgePart, Plunge(51.1, 0, 80, 10), MbToolShape{5, 0, 100}, 0},
  };
}

class ToolClearanceCases : public ::testing::Test {};

TEST_F(ToolClearanceCases, DepthsOfTheTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    SolidPtr part = c.part();
    ASSERT_TRUE(part);
    MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
    ASSERT_TRUE(clearance.Ok());
    const double tol = clearance.Deflection();
    EXPECT_LT(tol, 0.01);
    const MbClearanceHit h = clearance.Penetration(c.move, c.tool);
    EXPECT_TRUE(h.known);
    if (c.depth == 0) {
      EXPECT_LE(h.depth, tol) << "depth " << h.depth;
      EXPECT_GE(h.depth, 0);
    } else {
      EXPECT_TRUE(h.hit);
      EXPECT_NEAR(h.depth, c.depth, tol) << "depth " << h.depth;
    }
    // A caller that takes only depths over 0.015 as cuts: those come as
    // before, the rest at most at that depth.
    for (double above : {0.015, 0.07}) {
      const MbClearanceHit f = clearance.Penetration(c.move, c.tool, above);
      EXPECT_TRUE(f.known);
      if (h.depth > above)
        EXPECT_EQ(f.depth, h.depth) << "above " << above;
      else
        EXPECT_LE(f.depth, above) << "above " << above;
    }
  }
}

// Where the deepest material is, and the move's parameter there.
TEST_F(ToolClearanceCases, HitsTellWhere) {
  SolidPtr part = BossPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double tol = clearance.Deflection();
  MbClearanceHit h = clearance.Penetration(Plunge(12.95, 0, 40, 15), kFlat);
  EXPECT_NEAR(h.x, 8, tol);
  EXPECT_NEAR(h.y, 0, 0.2);
  EXPECT_GE(h.z, 15 - 1e-6);
  EXPECT_LE(h.z, 30 + 1e-6);
  // Into the floor at the ramp's end.
  h = clearance.Penetration(MbToolMove::Line(20, -20, 15, 20, 20, 9.9), kFlat);
  EXPECT_NEAR(h.depth, 0.1, tol);
  EXPECT_NEAR(h.z, 10, 1e-6);
  EXPECT_GT(h.t, 0.99);
  // A horizontal move reaching the boss halfway.
  h = clearance.Penetration(MbToolMove::Line(-25, 12.5, 20, 25, 12.5, 20), kFlat);
  EXPECT_NEAR(h.depth, 0.5, tol);
  EXPECT_NEAR(h.t, 0.5, 0.01);
  EXPECT_NEAR(h.x, 0, 0.2);
  EXPECT_NEAR(h.y, 8, tol);
}

TEST(ToolClearance, TopUnderAPathOverAStep) {
  SolidPtr part = StepPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Segment(-20, 0, 10, 0), 5), 10, 1e-9);
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Segment(-20, 0, 14.9, 0), 5), 10, 1e-9);
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Segment(-20, 0, 15, 0), 5), 25, 1e-9);
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Segment(10, -40, 30, 40), 0), 25, 1e-9);
  EXPECT_EQ(clearance.TopUnder(MbToolMove2D::Segment(-20, -40, -20, 40), 5), -inf);
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Segment(-4, 0, -4, 10), 5), 10, 1e-9);
  // An arc whose reach comes 0.1 short of the step, and one that touches it.
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Arc(0, 16, 16, 0, 0, 0, true), 3.9), 10, 1e-9);
  EXPECT_NEAR(clearance.TopUnder(MbToolMove2D::Arc(0, 16, 0, -16, 0, 0, true), 4.1), 25, 1e-9);
  // Under a sloped face: the highest point within reach of the path.
  SolidPtr wedge = Combine(Box(0, -10, 0, 20, 10, 20),
                           Cylinder(MbCartPoint3D(20, -10, 20), MbVector3D(0, 1, 0), 10, 20), bo_Difference);
  MbToolClearance round(*wedge, MbMatrix3D(), 0.003);
  ASSERT_TRUE(round.Ok());
  // The hollow's surface z = 20 - sqrt(100 - (x - 20)^2) rises towards x =
  // 10: its highest within reach of x = 13 is at x = 11.
  EXPECT_NEAR(round.TopUnder(MbToolMove2D::Segment(13, -5, 13, 5), 2), 20 - std::sqrt(100 - 81.0), round.Deflection());
  EXPECT_NEAR(round.TopUnder(MbToolMove2D::Segment(3, -5, 3, 5), 2), 20, 1e-9);
}

TEST(ToolClearance, BadInputIsNotClear) {
  SolidPtr part = BossPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const MbToolMove ok = Plunge(20, 20, 40, 15);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MbToolShape bad[] = {{0, 0, 50}, {5, 6, 50}, {5, -1, 50}, {5, 0, 0}, {nan, 0, 50}};
  for (const MbToolShape& t : bad) {
    const MbClearanceHit h = clearance.Penetration(ok, t);
    EXPECT_FALSE(h.known);
    EXPECT_TRUE(h.hit);
    EXPECT_TRUE(std::isinf(h.depth));
  }
  for (const MbToolMove& m : {Plunge(nan, 0, 40, 15), MbToolMove::Arc(20, 20, 15, 20, 20, 15, 20, 20, false)}) {
    const MbClearanceHit h = clearance.Penetration(m, kFlat);
    EXPECT_FALSE(h.known);
    EXPECT_TRUE(h.hit);
  }
  EXPECT_TRUE(std::isnan(clearance.TopUnder(MbToolMove2D::Segment(0, 0, 1, 1), -1)));
  // A clearance that could not be built answers nothing as clear.
  for (double deflection : {0.0, -1.0, nan}) {
    MbToolClearance failed(*part, MbMatrix3D(), deflection);
    EXPECT_FALSE(failed.Ok());
    const MbClearanceHit h = failed.Penetration(Plunge(100, 100, 40, 15), kFlat);
    EXPECT_FALSE(h.known);
    EXPECT_TRUE(h.hit);
    EXPECT_TRUE(std::isnan(failed.TopUnder(MbToolMove2D::Segment(100, 100, 101, 101), 5)));
  }
  // An arc whose ends coincide without a full turn is the line between them.
  const MbClearanceHit h =
      clearance.Penetration(MbToolMove::Arc(20, 20, 15, 20, 20, 9.9, 0, 0, false, false), kFlat);
  EXPECT_TRUE(h.known);
  EXPECT_NEAR(h.depth, 0.1, clearance.Deflection());
}

// The part placed in another system: the answers in that system are the
// answers of the part made there.
TEST(ToolClearance, MatrixIntoTheNcSystem) {
  const MbPlacement3D nc(MbCartPoint3D(100, -50, 20), MbVector3D(0, -1, 1), MbVector3D(1, 0, 0));
  SolidPtr part = BossPart();
  part->Transform(nc.GetMatrixFrom());  // the part as it stands in the world
  MbToolClearance clearance(*part, nc.GetMatrixInto(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double tol = clearance.Deflection();
  EXPECT_NEAR(clearance.Penetration(Plunge(12.95, 0, 40, 15), kFlat).depth, 0.05, tol);
  EXPECT_LE(clearance.Penetration(Plunge(13.05, 0, 40, 15), kFlat).depth, tol);
  EXPECT_NEAR(clearance.Penetration(Plunge(20, 20, 40, 9.98), kFlat).depth, 0.02, tol);
  EXPECT_LE(clearance.Penetration(Plunge(20, 20, 40, 10), kFlat).depth, tol);
  const MbCube box = clearance.Box();
  EXPECT_NEAR(box.pmin.z, 0, 1e-6);
  EXPECT_NEAR(box.pmax.z, 30, 1e-6);
}

// The mesh of a part is made once for clearances of the same part, system
// and deflection; a part moved, another system or deflection gets its own.
TEST(ToolClearance, KeptMeshesFollowThePartAndTheSystem) {
  SolidPtr part = BossPart();
  const MbCube first = MbToolClearance(*part, MbMatrix3D(), 0.003).Box();
  const MbToolClearance again(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(again.Ok());
  EXPECT_NEAR(again.Box().pmax.z, first.pmax.z, 1e-9);
  const MbPlacement3D nc(MbCartPoint3D(100, -50, 20), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0));
  const MbToolClearance moved(*part, nc.GetMatrixInto(), 0.003);
  EXPECT_NEAR(moved.Box().pmin.x, first.pmin.x - 100, 1e-6);
  const MbToolClearance coarse(*part, MbMatrix3D(), 0.03);
  EXPECT_GT(coarse.Deflection(), again.Deflection());
  part->Transform(nc.GetMatrixFrom());
  const MbToolClearance afterMove(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(afterMove.Ok());
  EXPECT_NEAR(afterMove.Box().pmin.x, first.pmin.x + 100, 1e-6);
  EXPECT_NEAR(afterMove.Box().pmin.z, first.pmin.z + 20, 1e-6);
}

TEST(ToolClearance, InsideTheMaterial) {
  SolidPtr part = OverhangPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  EXPECT_TRUE(clearance.Closed());
  EXPECT_TRUE(clearance.Inside(55, 0, 10));
  EXPECT_TRUE(clearance.Inside(30, 0, 25));
  EXPECT_FALSE(clearance.Inside(30, 0, 10));
  EXPECT_FALSE(clearance.Inside(30, 0, 40));
  // On the meshes' edges and vertices seen from above (x = 20, 50, 60; y = 0).
  EXPECT_TRUE(clearance.Inside(50, 0, 25));
  EXPECT_TRUE(clearance.Inside(20.5, 0, 2.5));
  EXPECT_FALSE(clearance.Inside(20, 0, -1));
  EXPECT_FALSE(clearance.Inside(60, 20, 10.5));
  EXPECT_FALSE(clearance.Inside(70, 0, 10));
}

// The batch form answers what single queries answer, whatever the threads.
TEST(ToolClearance, BatchIsDeterministic) {
  SolidPtr part = BossPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  std::vector<MbToolMove> moves;
  for (int i = 0; i < 300; ++i) {
    const double a = 2 * kPi * i / 300, r = 11 + 3.0 * (i % 7) / 6;
    moves.push_back(MbToolMove::Line(r * std::cos(a), r * std::sin(a), 30, r * std::cos(a + 0.3), r * std::sin(a + 0.3),
                                     9.9 + (i % 5) * 0.05));
  }
  const std::vector<MbClearanceHit> one = clearance.Penetrations(moves, kBull, 1);
  const std::vector<MbClearanceHit> four = clearance.Penetrations(moves, kBull, 4);
  ASSERT_EQ(one.size(), moves.size());
  ASSERT_EQ(four.size(), moves.size());
  int hits = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    const MbClearanceHit s = clearance.Penetration(moves[i], kBull);
    EXPECT_EQ(one[i].depth, s.depth) << i;
    EXPECT_EQ(four[i].depth, s.depth) << i;
    EXPECT_EQ(four[i].t, s.t) << i;
    hits += s.hit;
  }
  EXPECT_GT(hits, 0);
}

// A plate 60 x 60 x 10 with a dome on it: the upper half of a ball of
// radius 8 about (0, 0, 10), meshed into many small triangles.
SolidPtr DomePart() {
  return Combine(Box(-30, -30, 0, 30, 30, 10), SolidPtr(MakeSphereSolid(MbCartPoint3D(0, 0, 10), 8, kNames)),
                 bo_Union);
}

// Arcs about a finely meshed surface: every triangle near the tool is
// judged down to the mesh's error, however many there are, so an arc that
// passes the dome reports no depth its chords would.
TEST(ToolClearance, ArcsPastAFinelyMeshedSurface) {
  SolidPtr part = DomePart();
  ASSERT_TRUE(part);
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double tol = clearance.Deflection();
  struct Arc {
    const char* what;
    MbToolMove move;
    double depth;
  };
  const double s = std::sqrt(0.5);
  const Arc arcs[] = {
      {"a quarter past the dome", MbToolMove::Arc(13.05, 0, 10, 0, 13.05, 10, 0, 0, false), 0},
      {"a half past the dome", MbToolMove::Arc(0, -13.05, 10, 0, 13.05, 10, 0, 0, false), 0},
      {"an eighth past the dome", MbToolMove::Arc(13.05, 0, 10, 13.05 * s, 13.05 * s, 10, 0, 0, false), 0},
      {"a full turn past the dome", MbToolMove::Arc(13.05, 0, 10, 13.05, 0, 10, 0, 0, true, true), 0},
      {"a quarter 0.05 into the dome", MbToolMove::Arc(12.95, 0, 10, 0, 12.95, 10, 0, 0, false), 0.05},
  };
  for (const Arc& a : arcs) {
    SCOPED_TRACE(a.what);
    const MbClearanceHit h = clearance.Penetration(a.move, MbToolShape{5, 0, 50});
    EXPECT_TRUE(h.known);
    if (a.depth == 0) EXPECT_LE(h.depth, tol) << "depth " << h.depth << " at X" << h.x << " Y" << h.y << " Z" << h.z;
    else EXPECT_NEAR(h.depth, a.depth, tol);
  }
}

// A free-form wall whose mesh strays from it: random part 93 has a drafted
// pocket's wall of one B-spline face that the mesher, asked for 3 microns,
// leaves up to 12 microns off between the points it checks. A pass of a
// tool of radius 5 that runs along a boss with the wall on its other side
// stands a micron clear of the wall (by the exact distance of the tool's rim
// from the face); the clearance may report no more than its deflection
// there, and 0.05 mm nearer the wall, that much.
TEST(ToolClearance, APassBesideAFreeFormWallIsClearWhereTheSurfaceIs) {
  randompart::RandomPartMaker maker;
  maker.SetSeed(93);
  ASSERT_TRUE(maker.Run() && maker.Result().Ok());
  SolidPtr part(MbOcct::NewSolid(maker.Result().shape, kNames));
  ASSERT_TRUE(part);
  // the NC system of the part's floors pick: its top floor at Z 0
  const MbPlacement3D nc(MbCartPoint3D(0, -9.208, 0), MbVector3D(0, -1, 0), MbVector3D(-1, 0, 0));
  MbToolClearance clearance(*part, nc.GetMatrixInto(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double tol = clearance.Deflection();
  // the pass at Z-1.024 round the boss, and the way to the wall
  const double cx = -129.7029, cy = 285.5808, z = -1.024;
  const double toWall[2] = {0.824, 0.567};
  for (double in : {0.0, 0.05}) {
    SCOPED_TRACE(in);
    const double dx = in * toWall[0], dy = in * toWall[1];
    const MbToolMove pass =
        MbToolMove::Arc(-124.0035 + dx, 289.7551 + dy, z, -122.6384 + dx, 285.5808 + dy, z, cx + dx, cy + dy, true);
    const MbClearanceHit h = clearance.Penetration(pass, kFlat);
    EXPECT_TRUE(h.known);
    if (in == 0) EXPECT_LE(h.depth, tol) << "depth " << h.depth << " at X" << h.x << " Y" << h.y << " Z" << h.z;
    else EXPECT_NEAR(h.depth, in, tol);
  }
}

}  // namespace

// Vertical prisms against the part: the mesh decides only where it is sure,
// and what it decides is what the exact intersection of the body with the
// part says.
namespace bodies {

// The rectangle of half width w about the segment, from z0 up by h.
SolidPtr LinkPrism(double x0, double y0, double x1, double y1, double w, double z0, double h) {
  const double len = std::hypot(x1 - x0, y1 - y0);
  const double nx = -(y1 - y0) / len * w, ny = (x1 - x0) / len * w;
  const MbCartPoint p[4] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
  MbContour c;
  for (int k = 0; k < 4; ++k) c.AddSegment(new MbLineSegment(p[k], p[(k + 1) % 4]));
  MbSolid* s = nullptr;
  EXPECT_EQ(ExtrudeContour(MbPlacement3D({0, 0, z0}, {0, 0, 1}, {1, 0, 0}), c, h, 0.0, kNames, s), rt_Success);
  return SolidPtr(s);
}

// A block 60 x 60 x 20 with a pocket 40 x 30 down to z = 5 whose vertical
// corners are rounded by 6 (its floor bounded by lines and arcs).
SolidPtr RoundCornerPocket() {
  SolidPtr cut = Box(-20, -15, 5, 20, 15, 25);
  MbSolid* round = nullptr;
  EXPECT_EQ(FilletEdges(*cut, 6, 1, kNames, round), rt_Success);
  return Combine(Box(-30, -30, 0, 30, 30, 20), SolidPtr(round), bo_Difference);
}

struct Body {
  const char* what;
  SolidPtr (*part)();
  bool disc;
  double x0, y0, x1, y1, w, zlo, zhi;  // a disc at (x0, y0) of radius w
  MbBodyVerdict expected;
};

MbBodyVerdict Ask(const MbToolClearance& c, const Body& b) {
  return b.disc ? c.CylinderVerdict(b.x0, b.y0, b.w, b.zlo, b.zhi)
                : c.BoxVerdict(b.x0, b.y0, b.x1, b.y1, b.w, b.zlo, b.zhi);
}

bool ExactlyMeets(const MbSolid& part, const Body& b) {
  SolidPtr body = b.disc ? Cylinder(MbCartPoint3D(b.x0, b.y0, b.zlo), MbVector3D(0, 0, 1), b.w, b.zhi - b.zlo)
                         : LinkPrism(b.x0, b.y0, b.x1, b.y1, b.w, b.zlo, b.zhi - b.zlo);
  EXPECT_TRUE(body);
  return body && SolidsIntersect(*body, part, false);
}

constexpr auto kClear = MbBodyVerdict::Clear;
constexpr auto kMeets = MbBodyVerdict::Meets;

}  // namespace bodies

// A drafted wall's B-spline face (a triangle of its parameters, x -307.7
// to -303.7, z 309 to 348.3) whose outline holds, at the corner where its
// two long edges meet, a degenerated edge of no length: the mesher leaves
// the face without triangles. The clearance is made all the same, and a
// pass over the face's middle finds its material.
TEST(ToolClearance, AFaceWithAPointEdgeInItsOutlineIsMeshed) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", shape));
  SolidPtr part(MbOcct::NewSolid(shape, kNames));
  ASSERT_TRUE(part);
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double top = clearance.TopUnder(MbToolMove2D::Segment(-306, -151.5, -305, -149.5), 1);
  EXPECT_GT(top, 309);
  EXPECT_LT(top, 348.3);
}

// A block beside a plane face whose outline crosses itself (a bow tie): the
// mesher leaves that face bare and nothing mends it, so the clearance
// fails. A second clearance of the same part, system and deflection fails
// at once without meshing again; another deflection meshes anew.
TEST(ToolClearance, AFailedMeshIsKept) {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 10, 10)).Shape());
  BRepBuilderAPI_MakePolygon bow(gp_Pnt(20, 0, 0), gp_Pnt(30, 10, 0), gp_Pnt(30, 0, 0), gp_Pnt(20, 10, 0), true);
  BRepBuilderAPI_MakeFace face(bow.Wire(), true);
  ASSERT_TRUE(face.IsDone());
  builder.Add(both, face.Face());
  SolidPtr part(MbOcct::NewSolid(both, kNames));
  ASSERT_TRUE(part);
  const std::size_t before = MbToolClearance::MeshesMade();
  EXPECT_FALSE(MbToolClearance(*part, MbMatrix3D(), 0.003).Ok());
  EXPECT_FALSE(MbToolClearance(*part, MbMatrix3D(), 0.003).Ok());
  EXPECT_EQ(MbToolClearance::MeshesMade() - before, 1u);
  EXPECT_FALSE(MbToolClearance(*part, MbMatrix3D(), 0.01).Ok());
  EXPECT_EQ(MbToolClearance::MeshesMade() - before, 2u);
}

TEST(ToolClearanceBodies, DecidedWhereTheMeshIsSure) {
  using namespace bodies;
  const Body table[] = {
      // a link on the floor along the step's wall, 0.001 off the floor and the wall
      {"link along the step's wall", StepPart, false, 15, -10, 15, 10, 4.999, 10.001, 60.001, kClear},
      {"link 0.05 into the step's wall", StepPart, false, 15.05, -10, 15.05, 10, 4.999, 10.001, 60.001, kMeets},
      {"link 0.05 into the step's floor", StepPart, false, 2, -5, 8, 5, 3, 9.95, 59.95, kMeets},
      {"link under the overhanging slab", OverhangPart, false, 5, 0, 40, 0, 4.999, 5.001, 19.999, kClear},
      {"link up into the slab", OverhangPart, false, 5, 0, 40, 0, 4.999, 5.001, 55.001, kMeets},
      {"link buried in the wall", OverhangPart, false, 52, -5, 58, 5, 1, 10, 15, kMeets},
      {"link over the part", BossPart, false, -40, -40, 40, 40, 5, 30.001, 80, kClear},
      {"disc on the plate's floor", BossPart, true, 20, 20, 0, 0, 4.999, 10.001, 60, kClear},
      {"disc 0.5 into the boss", BossPart, true, 12.5, 0, 0, 0, 4.999, 10.001, 60, kMeets},
      {"disc buried in the plate", BossPart, true, 20, 20, 0, 0, 2, 2, 8, kMeets},
      {"disc beside a rounded pocket corner, on its floor", RoundCornerPocket, true, 0, 0, 0, 0, 4.999, 5.001, 60,
       kClear},
      {"disc 0.3 into a rounded pocket corner", RoundCornerPocket, true, 20 - 6 + (6 - 4.7) * std::sqrt(0.5),
       15 - 6 + (6 - 4.7) * std::sqrt(0.5), 0, 0, 5, 5.001, 60, kMeets},
  };
  for (const Body& b : table) {
    SCOPED_TRACE(b.what);
    SolidPtr part = b.part();
    ASSERT_TRUE(part);
    MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
    ASSERT_TRUE(clearance.Ok());
    EXPECT_EQ(Ask(clearance, b), b.expected);
    EXPECT_EQ(ExactlyMeets(*part, b), b.expected == kMeets);
  }
}

// Bodies scattered over the parts, many of them just off a wall or a floor:
// a decided verdict never differs from the exact one, and most are decided.
TEST(ToolClearanceBodies, NeverDisagreesWithTheExactIntersection) {
  using namespace bodies;
  SolidPtr (*parts[])() = {BossPart, PocketPart, OverhangPart, RoundCornerPocket};
  unsigned seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) & 0xffff) / 65535.0;
  };
  int decided = 0, asked = 0;
  for (auto make : parts) {
    SolidPtr part = make();
    ASSERT_TRUE(part);
    MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
    ASSERT_TRUE(clearance.Ok());
    for (int i = 0; i < 60; ++i) {
      Body b{"random", make, i % 2 == 0, 0, 0, 0, 0, 0, 0, 0, kClear};
      b.x0 = -35 + 70 * next(), b.y0 = -35 + 70 * next();
      const double a = 2 * kPi * next(), len = 1 + 30 * next();
      b.x1 = b.x0 + len * std::cos(a), b.y1 = b.y0 + len * std::sin(a);
      b.w = 1 + 6 * next();
      // floors at 0, 5, 10, 20, 30 among the parts: bottoms just over them now and then
      const double floors[] = {5, 10, 20, 30};
      b.zlo = i % 3 == 0 ? floors[i % 4] + 0.001 : -5 + 40 * next();
      b.zhi = b.zlo + 1 + 40 * next();
      const MbBodyVerdict v = Ask(clearance, b);
      ++asked;
      if (v == MbBodyVerdict::Unknown) continue;
      ++decided;
      SCOPED_TRACE(::testing::Message() << (b.disc ? "disc " : "link ") << b.x0 << " " << b.y0 << " " << b.x1
                                        << " " << b.y1 << " w " << b.w << " z " << b.zlo << ".." << b.zhi);
      EXPECT_EQ(v == kMeets, ExactlyMeets(*part, b));
    }
  }
  EXPECT_GT(decided, asked * 3 / 4);
}

TEST(ToolClearanceBodies, BadInputIsNotDecided) {
  SolidPtr part = BossPart();
  MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
  ASSERT_TRUE(clearance.Ok());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clearance.BoxVerdict(20, 20, 20, 20, 3, 11, 20), MbBodyVerdict::Unknown);
  EXPECT_EQ(clearance.BoxVerdict(20, 20, 25, 20, 0, 11, 20), MbBodyVerdict::Unknown);
  EXPECT_EQ(clearance.BoxVerdict(20, 20, 25, 20, 3, 20, 11), MbBodyVerdict::Unknown);
  EXPECT_EQ(clearance.CylinderVerdict(nan, 20, 3, 11, 20), MbBodyVerdict::Unknown);
  EXPECT_EQ(clearance.CylinderVerdict(20, 20, -1, 11, 20), MbBodyVerdict::Unknown);
}

// A block 60 x 60 x 20 with a pocket 40 x 30 down to z = 5, its vertical
// corners rounded by 6 and its floor's edges by 2 (cylinders along the
// straight ones, tori round the corners), and a lofted boss from a circle
// of radius 4 on the floor to an ellipse 8 x 4 at z = 15 (a B-spline side).
namespace exactdepth {

TopoDS_Shape BlendedPocketWithLoftedBoss() {
  TopoDS_Shape cut = BRepPrimAPI_MakeBox(gp_Pnt(-20, -15, 5), gp_Pnt(20, 15, 25)).Shape();
  BRepFilletAPI_MakeFillet corners(cut);
  for (TopExp_Explorer e(cut, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    if (std::fabs(c.Value(c.FirstParameter()).Z() - c.Value(c.LastParameter()).Z()) > 1) corners.Add(6, TopoDS::Edge(e.Current()));
  }
  cut = corners.Shape();
  BRepFilletAPI_MakeFillet floor(cut);
  for (TopExp_Explorer e(cut, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    const double mid = 0.5 * (c.FirstParameter() + c.LastParameter());
    if (std::fabs(c.Value(mid).Z() - 5) < 1e-6) floor.Add(2, TopoDS::Edge(e.Current()));
  }
  cut = floor.Shape();
  TopoDS_Shape part = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-30, -30, 0), gp_Pnt(30, 30, 20)).Shape(), cut).Shape();
  BRepOffsetAPI_ThruSections loft(true, false);
  loft.AddWire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(-4, 0, 4), gp_Dir(0, 0, 1)), 4))));
  loft.AddWire(BRepBuilderAPI_MakeWire(
      BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(gp_Pnt(-2, 1, 15), gp_Dir(0, 0, 1)), 8, 4))));
  loft.Build();
  return BRepAlgoAPI_Fuse(part, loft.Shape()).Shape();
}

// A block 60 x 60 x 20 with a pocket 40 x 30 down to z = 5, on its floor a
// cone narrowing to radius 1.5 at z = 11 and a dome, the cap of a sphere of
// radius 3 whose centre lies 1 under the floor.
TopoDS_Shape PocketWithConeAndDome() {
  TopoDS_Shape part = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-30, -30, 0), gp_Pnt(30, 30, 20)).Shape(),
                                      BRepPrimAPI_MakeBox(gp_Pnt(-20, -15, 5), gp_Pnt(20, 15, 25)).Shape())
                          .Shape();
  part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(8, -6, 4), gp_Dir(0, 0, 1)), 3.5, 1.5, 7).Shape())
             .Shape();
  return BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeSphere(gp_Pnt(-8, 6, 4), 3).Shape()).Shape();
}

// The material within s of a flat end tool's surface at the tip: the tool
// of radius R and length L shrunk by s on every side.
bool DeeperThan(const MbSolid& part, double x, double y, double z, double R, double L, double s) {
  SolidPtr core = Cylinder(MbCartPoint3D(x, y, z + s), MbVector3D(0, 0, 1), R - s, L - 2 * s);
  return core && SolidsIntersect(*core, part, false);
}

}  // namespace exactdepth

// A flat end tool placed against points of every face of the part (the rim
// of its end on the point, or its end on a face looking straight up), just
// clear of the surface and a little into it: the depth the mesh reports is the exact depth
// within the clearance's deflection, which the tool shrunk by the reported
// depth less the deflection still meets and shrunk by it plus the
// deflection does not.
TEST(ToolClearance, DepthsAgreeWithTheExactSurfaces) {
  using namespace exactdepth;
  const double R = 3, L = 30;
  std::map<GeomAbs_SurfaceType, int> kinds;
  int checked = 0;
  for (const TopoDS_Shape& shape : {BlendedPocketWithLoftedBoss(), PocketWithConeAndDome()}) {
    SolidPtr part(MbOcct::NewSolid(shape, kNames));
    ASSERT_TRUE(part);
    MbToolClearance clearance(*part, MbMatrix3D(), 0.003);
    ASSERT_TRUE(clearance.Ok());
    const double tol = clearance.Deflection();
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
      const TopoDS_Face& face = TopoDS::Face(e.Current());
      const BRepAdaptor_Surface surface(face);
      ++kinds[surface.GetType()];
      double u0, u1, v0, v1;
      BRepTools::UVBounds(face, u0, u1, v0, v1);
      for (const auto& [fu, fv] : {std::pair{0.3, 0.4}, std::pair{0.6, 0.7}}) {
        const gp_Pnt2d uv(u0 + fu * (u1 - u0), v0 + fv * (v1 - v0));
        if (BRepClass_FaceClassifier(face, uv, 1e-7).State() != TopAbs_IN) continue;
        gp_Pnt p;
        gp_Vec du, dv;
        surface.D1(uv.X(), uv.Y(), p, du, dv);
        gp_Vec n = du.Crossed(dv);
        if (!(n.Magnitude() > 1e-12)) continue;
        n.Normalize();
        if (face.Orientation() == TopAbs_REVERSED) n.Reverse();  // out of the material
        if (n.Z() < -0.7) continue;  // looks down: no tool from above reaches it
        for (double in : {-0.002, 0.0, 0.02}) {
          // the end's rim on the point, the tool out in the direction the face
          // looks (seen from above), or the end on a face looking straight up;
          // then moved into the material by `in`
          double x = p.X() - in * n.X(), y = p.Y() - in * n.Y(), z = p.Z() - in * n.Z();
          const double side = std::hypot(n.X(), n.Y());
          if (side > 1e-6) x += n.X() / side * R, y += n.Y() / side * R;
          SCOPED_TRACE(::testing::Message() << "face of kind " << surface.GetType() << " at " << p.X() << " " << p.Y()
                                            << " " << p.Z() << ", " << in << " in: tool at " << x << " " << y << " " << z);
          const MbClearanceHit h = clearance.Penetration(MbToolMove::Line(x, y, z, x, y, z), MbToolShape{R, 0, L});
          ASSERT_TRUE(h.known);
          ++checked;
          if (h.depth + tol < R) EXPECT_FALSE(DeeperThan(*part, x, y, z, R, L, h.depth + tol)) << "depth " << h.depth;
          if (h.depth > tol) EXPECT_TRUE(DeeperThan(*part, x, y, z, R, L, h.depth - tol)) << "depth " << h.depth;
        }
      }
    }
  }
  for (GeomAbs_SurfaceType k :
       {GeomAbs_Plane, GeomAbs_Cylinder, GeomAbs_Cone, GeomAbs_Sphere, GeomAbs_Torus, GeomAbs_BSplineSurface})
    EXPECT_GT(kinds[k], 0) << "no face of kind " << k;
  EXPECT_GT(checked, 60);
}
