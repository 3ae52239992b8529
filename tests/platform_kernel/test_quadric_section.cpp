// Sections of faces on planes, cylinders, cones, spheres and tori of their own:
// the same pieces as the general section where both are made, and the
// curves the general section loses where a plane cuts a cylinder along its
// axis next to its seam, or a cone near its axis, or runs on across a hole.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "platform/kernel/MbPlaneSectionOfQuadric.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/FaceSectionCompare.h"
#include "tests/support/ShapeFile.h"

namespace {

using face_section::Polyline;

TopoDS_Shape ReadShape(const char* path) {
  TopoDS_Shape shape;
  EXPECT_TRUE(testsupport::ReadBRepFile(path, shape));
  return shape;
}

// A fixture's faces as a solid, the count of its faces checked.
void ReadFixtureSolid(const char* path, int name, int faceCount, std::unique_ptr<MbSolid>& solid) {
  const TopoDS_Shape shape = ReadShape(path);
  ASSERT_FALSE(shape.IsNull());
  solid.reset(MbOcct::NewSolid(shape, MbSNameMaker(name)));
  ASSERT_TRUE(solid);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  ASSERT_EQ(faces.Extent(), faceCount);
}

// The section by the plane both ways a level is sectioned: alone, and as a
// task of a batch.
void SectionBothWays(MbSolid& solid, const MbPlacement3D& plane, double accuracy, std::vector<MbSectionCurve>& alone,
                     std::vector<MbSectionCurve>& batched) {
  std::vector<MbSectionTask> tasks(1);
  tasks[0].solid = &solid;
  tasks[0].plane = plane;
  SectionCurvesOfTasks(tasks, accuracy);
  ASSERT_TRUE(SectionCurves(solid, plane, accuracy, alone));
  ASSERT_TRUE(tasks[0].ok);
  batched = std::move(tasks[0].curves);
}

std::vector<Polyline> QuadricPieces(const MbPlaneSectionOfQuadric& own, int samples) {
  std::vector<Polyline> out;
  for (size_t p = 0; p < own.PieceCount(); ++p) {
    Polyline line;
    for (int k = 0; k <= samples; ++k)
      line.push_back(k == 0         ? own.Begin(p)
                     : k == samples ? own.End(p)
                                    : own.Curve(p)->Value(own.T0(p) + (own.T1(p) - own.T0(p)) * k / samples));
    out.push_back(line);
  }
  return out;
}

double Length(const std::vector<Polyline>& lines) {
  double l = 0;
  for (const Polyline& p : lines)
    for (size_t i = 0; i + 1 < p.size(); ++i) l += p[i].Distance(p[i + 1]);
  return l;
}

// Three faces of a random corpus part (seed 47, in the world's coordinates):
// a channel of radius 2.028 along x (a cylinder whose axis runs at y
// -319.673, z -189.525, its seam along the top at z -187.497) from the
// plane x -75.158 to a free-form wall near x -93.6. A plane y = c cuts the
// cylinder in two lines along x; the general section loses the upper one
// (next to the seam) for c in about [-319.61, -319.53] and [-319.44, -319.35].
constexpr double kAxisY = -319.673, kAxisZ = -189.525, kRadius = 2.028;

TEST(KernelQuadricSection, AChannelCutAlongItsAxisGivesBothLinesAndTheLoopRunsOnThroughThem) {
  std::unique_ptr<MbSolid> solid;
  ASSERT_NO_FATAL_FAILURE(ReadFixtureSolid(ZAVEK_TEST_DATA_DIR "/section-channel-cut-along-its-axis.brep", 47, 3, solid));
  const size_t kChannel = 1;  // the faces: the plane wall, the channel, the free-form wall
  for (double y : {-319.55, -319.58, -319.40, -319.50, -319.62}) {
    SCOPED_TRACE(y);
    const MbPlacement3D plane({0, y, 0}, {0, -1, 0}, {0, 0, -1});
    const double half = std::sqrt(kRadius * kRadius - (y - kAxisY) * (y - kAxisY));
    std::vector<MbSectionCurve> alone, batched;
    ASSERT_NO_FATAL_FAILURE(SectionBothWays(*solid, plane, 0.01, alone, batched));
    for (const std::vector<MbSectionCurve>* curves : {&alone, &batched}) {
      std::vector<const MbSectionCurve*> channel;
      for (const MbSectionCurve& c : *curves)
        if (c.faceIndex == kChannel) channel.push_back(&c);
      ASSERT_EQ(channel.size(), 2u);
      std::vector<double> heights;
      for (const MbSectionCurve* c : channel) {
        EXPECT_EQ(c->kind, MbSectionCurve::Line);
        EXPECT_NEAR(c->begin.z, c->end.z, 1e-4);
        EXPECT_NEAR(std::max(c->begin.x, c->end.x), -75.158, 1e-6);
        EXPECT_NEAR(std::min(c->begin.x, c->end.x), -93.6, 0.1);
        heights.push_back(c->middle.z);
      }
      std::sort(heights.begin(), heights.end());
      EXPECT_NEAR(heights[0], kAxisZ - half, 1e-5);
      EXPECT_NEAR(heights[1], kAxisZ + half, 1e-5);
      // Each end of the upper line is an end of a wall's curve.
      const MbSectionCurve* upper = channel[0]->begin.z > channel[1]->begin.z ? channel[0] : channel[1];
      for (const MbCartPoint3D& end : {upper->begin, upper->end}) {
        bool met = false;
        for (const MbSectionCurve& c : *curves)
          if (c.faceIndex != kChannel)
            for (const MbCartPoint3D& p : {c.begin, c.end})
              met = met || std::hypot(std::hypot(p.x - end.x, p.y - end.y), p.z - end.z) < 1e-5;
        EXPECT_TRUE(met) << "at x " << end.x;
      }
    }
  }
}

// Four faces of a random corpus part (seed 96, in the world's coordinates):
// a countersink, a cone of semi-angle 59.04 degrees about an axis along -z
// at x -31.994, y -184.127 (apex at z -212.974), in two halves parted at
// y -184.127, between a free-form wall at its top and a cylinder of its
// radius below it (from z -217.887). A plane y = c cuts the cone in a branch
// of a hyperbola; the general section loses it for most c within about 0.8
// of the axis, which left the loop from the wall to the cylinder open.
constexpr double kSinkX = -31.994, kSinkY = -184.127, kSinkApexZ = -212.974, kSinkAngle = 59.0362 * M_PI / 180;

TEST(KernelQuadricSection, ACountersinkCutNearItsAxisGivesItsHyperbolaAndTheLoopRunsOnThroughIt) {
  std::unique_ptr<MbSolid> solid;
  ASSERT_NO_FATAL_FAILURE(ReadFixtureSolid(ZAVEK_TEST_DATA_DIR "/section-countersink-cut-near-its-axis.brep", 96, 4, solid));
  const size_t kWall = 0, kCylinder = 1, kFarHalf = 2, kNearHalf = 3;  // the cone's halves: y below, above the axis
  const double accuracy = 0.01;
  for (double y : {-183.353, -183.6, -184.05, -184.3, -184.696, -183.0, -185.3}) {
    SCOPED_TRACE(y);
    const MbPlacement3D plane({0, y, 0}, {0, -1, 0}, {0, 0, -1});
    std::vector<MbSectionCurve> alone, batched;
    ASSERT_NO_FATAL_FAILURE(SectionBothWays(*solid, plane, accuracy, alone, batched));
    for (const std::vector<MbSectionCurve>* curves : {&alone, &batched}) {
      std::vector<const MbSectionCurve*> cone;
      for (const MbSectionCurve& c : *curves)
        if (c.faceIndex == kFarHalf || c.faceIndex == kNearHalf) cone.push_back(&c);
      ASSERT_EQ(cone.size(), 1u);
      EXPECT_EQ(cone[0]->faceIndex, y < kSinkY ? kFarHalf : kNearHalf);
      // its ends are the ends of the wall's curve and of the cylinder's line
      for (const MbCartPoint3D& end : {cone[0]->begin, cone[0]->end}) {
        int met = 0;
        for (const MbSectionCurve& c : *curves)
          if (c.faceIndex == kWall || c.faceIndex == kCylinder)
            for (const MbCartPoint3D& q : {c.begin, c.end})
              met += std::hypot(std::hypot(end.x - q.x, end.y - q.y), end.z - q.z) < 1e-5 ? 1 : 0;
        EXPECT_EQ(met, 1) << "at z " << end.z;
      }
      // the curve fitted in the plane lies on the cone
      ASSERT_TRUE(cone[0]->planar);
      const MbContour& fit = *cone[0]->planar;
      ASSERT_GT(fit.GetSegmentsCount(), 0u);
      double worst = 0;
      for (size_t s = 0; s < fit.GetSegmentsCount(); ++s)
        for (double f : {0.0, 0.25, 0.5, 0.75}) {
          MbCartPoint p;
          fit.PointOn(double(s) + f, p);
          const MbCartPoint3D w = plane.PointToWorld(MbCartPoint3D(p.x, p.y, 0));
          const double radius = (kSinkApexZ - w.z) * std::tan(kSinkAngle);
          const double off = (std::hypot(w.x - kSinkX, w.y - kSinkY) - radius) * std::cos(kSinkAngle);
          worst = std::max(worst, std::fabs(off));
        }
      EXPECT_LT(worst, accuracy + 1e-4);
    }
  }
}

// Two faces of a random corpus part (seed 135, in the world's coordinates):
// a cylinder of radius 8.616 along y (axis at x -55.822, z 53.505) and a
// hole of radius 7.173 along x (axis at y 65.831, z 52.049, its seam along
// the bottom at z 44.876) whose bottom dips just under the cylinder's. A
// plane x = c cuts the cylinder's bottom in a line along y, parted by the
// hole's arc; for some c the general section runs the line on across the
// hole and gives the arc only up to the hole's seam, and neither face's own
// section alone closes the loop there.
TEST(KernelQuadricSection, AHoleDippingUnderACylinderPartsItsLineAndTheLoopRunsRoundTheHole) {
  std::unique_ptr<MbSolid> solid;
  ASSERT_NO_FATAL_FAILURE(ReadFixtureSolid(ZAVEK_TEST_DATA_DIR "/section-hole-across-a-cylinder.brep", 135, 2, solid));
  const size_t kCylinder = 0, kHole = 1;
  constexpr double kHoleY = 65.831, kHoleZ = 52.049, kHoleRadius = 7.173;
  for (double x : {-56.561, -56.35, -56.42, -56.55, -56.6, -56.75, -56.5, -57.0}) {
    SCOPED_TRACE(x);
    const MbPlacement3D plane({x, 0, 0}, {1, 0, 0}, {0, 1, 0});
    std::vector<MbSectionCurve> alone, batched;
    ASSERT_NO_FATAL_FAILURE(SectionBothWays(*solid, plane, 0.01, alone, batched));
    for (const std::vector<MbSectionCurve>* curves : {&alone, &batched}) {
      // the cylinder's lower line stops at the hole: no curve of it passes
      // the hole's axis
      const double bottom = 53.505 - std::sqrt(8.616 * 8.616 - (x + 55.822) * (x + 55.822));
      const double half = std::sqrt(kHoleRadius * kHoleRadius - (bottom - kHoleZ) * (bottom - kHoleZ));
      double arc = 0;
      for (const MbSectionCurve& c : *curves) {
        if (c.faceIndex == kCylinder && std::fabs(c.begin.z - bottom) < 1e-3) {
          EXPECT_FALSE((c.begin.y - kHoleY) * (c.end.y - kHoleY) < 0) << "from y " << c.begin.y << " to " << c.end.y;
        }
        if (c.faceIndex == kHole) arc += std::fabs(c.end.y - c.begin.y);
      }
      // the hole's arc spans the gap, and the curves meet end to end there
      EXPECT_NEAR(arc, 2 * half, 1e-4);
      for (const MbSectionCurve& c : *curves)
        for (const MbCartPoint3D& end : {c.begin, c.end}) {
          if (std::fabs(end.y - kHoleY) > half + 1e-3) continue;
          int met = 0;
          for (const MbSectionCurve& d : *curves)
            if (&d != &c)
              for (const MbCartPoint3D& q : {d.begin, d.end})
                met += std::hypot(std::hypot(end.x - q.x, end.y - q.y), end.z - q.z) < 1e-5 ? 1 : 0;
          EXPECT_EQ(met, 1) << "face " << c.faceIndex << " at y " << end.y;
        }
    }
  }
}

// Two faces of a random corpus part (seed 180, in the world's coordinates):
// a hole of radius 8.641 along x (axis at y -269.17, z 151.554) and a
// countersink, a cone of semi-angle 59.04 degrees about an axis along x
// (apex at x 101.3736, y -270.31, z 160.018), which meet in a B-spline edge
// fitted to the hole: it lies up to 2.6e-4 off the cone, for a tolerance of
// 5.9e-5. A plane x = c a little over the apex cuts the cone in an arc of
// radius about 0.1 between two crossings of that edge, which lie up to
// 4.5e-4 off the arc's circle (the plane meets the cone at a low angle
// there); the general section loses the arc, and the loop round the hole
// stayed open.
constexpr double kApexX = 101.3736, kApexY = -270.31, kApexZ = 160.018, kApexAngle = 59.03624 * M_PI / 180;

TEST(KernelQuadricSection, ACountersinkCutJustOverItsApexGivesItsArcThoughItsEdgeLiesOffTheCone) {
  std::unique_ptr<MbSolid> solid;
  ASSERT_NO_FATAL_FAILURE(ReadFixtureSolid(ZAVEK_TEST_DATA_DIR "/section-countersink-just-over-its-apex.brep", 180, 2, solid));
  const size_t kHole = 0, kCone = 1;
  for (double x : {101.435, 101.438, 101.44, 101.442, 101.445, 101.448, 101.45, 101.453}) {
    SCOPED_TRACE(x);
    const MbPlacement3D plane({x, 0, 0}, {1, 0, 0}, {0, 1, 0});
    std::vector<MbSectionCurve> alone, batched;
    ASSERT_NO_FATAL_FAILURE(SectionBothWays(*solid, plane, 0.01, alone, batched));
    for (const std::vector<MbSectionCurve>* curves : {&alone, &batched}) {
      std::vector<const MbSectionCurve*> cone;
      for (const MbSectionCurve& c : *curves)
        if (c.faceIndex == kCone) cone.push_back(&c);
      ASSERT_EQ(cone.size(), 1u);
      // an arc of the cone's circle at that height
      EXPECT_EQ(cone[0]->kind, MbSectionCurve::Arc);
      EXPECT_NEAR(cone[0]->radius, (x - kApexX) * std::tan(kApexAngle), 1e-5);
      EXPECT_NEAR(cone[0]->centre.y, kApexY, 1e-5);
      EXPECT_NEAR(cone[0]->centre.z, kApexZ, 1e-5);
      // its ends are ends of the hole's curves
      for (const MbCartPoint3D& end : {cone[0]->begin, cone[0]->end}) {
        int met = 0;
        for (const MbSectionCurve& c : *curves)
          if (c.faceIndex == kHole)
            for (const MbCartPoint3D& q : {c.begin, c.end})
              met += std::hypot(std::hypot(end.x - q.x, end.y - q.y), end.z - q.z) < 1e-5 ? 1 : 0;
        EXPECT_EQ(met, 1) << "at y " << end.y << " z " << end.z;
      }
    }
  }
}

// The faces' own sections against the general sections of the same faces
// wherever both are made: the channel's faces over heights the general
// section gets right, a piece round a blind hole that a channel opens at
// one side (planes, cylinders and a few free-form faces) over its height,
// across it and aslant, and the countersink's cone across its axis off it.
TEST(KernelQuadricSection, OwnSectionsOfQuadricFacesMatchTheGeneralSection) {
  struct Fixture {
    const char* file;
    gp_Dir normal;
    std::vector<double> at;  // planes through (0, 0, 0) + at * normal
  };
  const Fixture fixtures[] = {
      {ZAVEK_TEST_DATA_DIR "/section-channel-cut-along-its-axis.brep", gp_Dir(0, 1, 0),
       {-321.6, -320.9, -320.3, -319.8, -319.5, -319.3, -318.6, -317.8}},
      {ZAVEK_TEST_DATA_DIR "/section-channel-cut-along-its-axis.brep", gp_Dir(1, 0, 0), {-92.0, -85.0, -76.0}},
      {ZAVEK_TEST_DATA_DIR "/section-hole-under-cross-channel.brep", gp_Dir(0, 0, 1),
       {-0.5, -5.0, -11.2, -12.0, -14.3, -17.1, -17.5, -20.5, -20.7}},
      {ZAVEK_TEST_DATA_DIR "/section-hole-under-cross-channel.brep", gp_Dir(1, 0, 0), {30.0, 33.5, 36.0, 38.5}},
      // oblique: ellipses of the cylinders
      {ZAVEK_TEST_DATA_DIR "/section-hole-under-cross-channel.brep", gp_Dir(0.02, -0.25, 1), {79.0, 74.0, 69.5, 66.0}},
      // hyperbolas of the countersink's cone
      {ZAVEK_TEST_DATA_DIR "/section-countersink-cut-near-its-axis.brep", gp_Dir(0, 1, 0),
       {-189.0, -186.5, -185.3, -183.0, -181.0}},
      {ZAVEK_TEST_DATA_DIR "/section-countersink-cut-near-its-axis.brep", gp_Dir(1, 0, 0), {-38.5, -36.0}},
      // faces of tolerances up to 5.9e-3
      {ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep", gp_Dir(0, 1, 0),
       {-105.5, -105.1, -104.7, -104.3, -103.9, -103.5, -103.1, -102.8}},
  };
  int compared = 0, curved = 0, ellipses = 0, hyperbolas = 0, loose = 0, tori = 0;
  for (const Fixture& f : fixtures) {
    const TopoDS_Shape shape = ReadShape(f.file);
    ASSERT_FALSE(shape.IsNull()) << f.file;
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (double at : f.at) {
      const gp_Pln pln(gp_Pnt(0, 0, 0).Translated(gp_Vec(f.normal) * at), f.normal);
      for (int i = 1; i <= faces.Extent(); ++i) {
        SCOPED_TRACE(testing::Message() << f.file << " at " << at << " face " << i);
        const TopoDS_Face& face = TopoDS::Face(faces(i));
        MbPlaneSectionOfQuadric own;
        own.SetFace(face);
        own.SetPlane(pln);
        if (own.Run() != MbPlaneSectionOfQuadric::Result::Done) continue;
        // the general section's losses (see above) are not compared
        if (f.normal.Y() != 0 && (std::fabs(at + 319.57) < 0.05 || std::fabs(at + 319.4) < 0.06)) continue;
        // each sampled coarsely against the other sampled finely
        std::vector<Polyline> general, generalFine;
        if (!face_section::GeneralPieces(face, pln, 16, general)) continue;
        ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2048, generalFine));
        const std::vector<Polyline> mine = QuadricPieces(own, 16), mineFine = QuadricPieces(own, 2048);
        // the ends on the edges' curves, which lie off the faces by up to 4e-5
        // (by up to their tolerance where it is larger)
        const double tolerance = LargestToleranceOfFace(face);
        const double within = std::max(1e-4, 2 * tolerance);
        EXPECT_LT(face_section::OneSided(mine, generalFine), within);
        EXPECT_LT(face_section::OneSided(general, mineFine), within);
        EXPECT_NEAR(Length(mineFine), Length(generalFine), within);
        ++compared;
        loose += tolerance > 1e-4 ? 1 : 0;
        tori += BRepAdaptor_Surface(face).GetType() == GeomAbs_Torus ? 1 : 0;
        for (size_t p = 0; p < own.PieceCount(); ++p) {
          curved += own.Curve(p)->IsKind(STANDARD_TYPE(Geom_Line)) ? 0 : 1;
          ellipses += own.Curve(p)->IsKind(STANDARD_TYPE(Geom_Ellipse)) ? 1 : 0;
          hyperbolas += own.Curve(p)->IsKind(STANDARD_TYPE(Geom_Hyperbola)) ? 1 : 0;
        }
      }
    }
  }
  // the comparison covers many faces' lines, arcs, circles, ellipses and
  // hyperbolas, and the arcs of tori cut across their axes
  EXPECT_GT(compared, 150);
  EXPECT_GT(curved, 10);
  EXPECT_GT(ellipses, 4);
  EXPECT_GT(hyperbolas, 4);
  EXPECT_GT(loose, 20);
  EXPECT_GT(tori, 4);
}

}  // namespace

namespace {

// A hole's wall all round, cut across its axis: the circle lies in the face
// however its points fall on the wall's seam (a bound of its parameters,
// not of the face).
TEST(KernelQuadricSection, AWallAllRoundCutAcrossItsAxisGivesItsCircleWhereverItsSeamLies) {
  for (double turn : {0.0, 0.5 * M_PI, M_PI, 1.5 * M_PI, 1.0}) {
    SCOPED_TRACE(turn);
    const gp_Ax2 axes(gp_Pnt(1, 2, 0), gp_Dir(0, 0, 1), gp_Dir(std::cos(turn), std::sin(turn), 0));
    const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(axes, 5, 10).Shape();
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(cylinder, TopAbs_FACE, faces);
    int walls = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (BRepAdaptor_Surface(face).GetType() != GeomAbs_Cylinder) continue;
      ++walls;
      for (const gp_Dir& normal : {gp_Dir(0, 0, 1), gp_Dir(0, 0, -1)}) {
        MbPlaneSectionOfQuadric own;
        own.SetFace(face);
        own.SetPlane(gp_Pln(gp_Pnt(0, 0, 4), normal));
        ASSERT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Done) << own.Reason();
        ASSERT_EQ(own.PieceCount(), 1u);
        EXPECT_TRUE(own.Closed(0));
        EXPECT_NEAR(own.Curve(0)->Value(0.3).Distance(gp_Pnt(1, 2, 4)), 5, 1e-9);
      }
    }
    EXPECT_EQ(walls, 1);
  }
}

}  // namespace

namespace {

// Tori cut across their axes: the two circles of the tube, bounded by the
// face, are the general section's curves, where the face turns all round
// the axis (its seam anywhere) or a quarter of it, a whole tube or the outer
// or inner half of one (a blend of a boss or of a pocket's floor), and where
// the plane cuts the tube through its middle or a few microns below its top
// or above its bottom (where the levels take sections beside a face's end).
// (A plane through the circle of an edge or of the seam round the tube is
// the general section's case.)
// A plane at a slant to the axis is left to the general section.
TEST(KernelQuadricSection, TorusFacesCutAcrossTheirAxisMatchTheGeneralSection) {
  constexpr double R = 6, r = 1.5;
  struct Shape {
    double turn;       // of the seam about the axis
    double v0, v1;     // round the tube
    double angle;      // about the axis
  };
  const Shape shapes[] = {
      {0.0, 0, 2 * M_PI, 2 * M_PI},          {1.0, 0, 2 * M_PI, 2 * M_PI},
      {M_PI, -0.5 * M_PI, 0.5 * M_PI, 2 * M_PI}, {0.3, 0.5 * M_PI, 1.5 * M_PI, 2 * M_PI},
      {0.0, 0, 2 * M_PI, 0.5 * M_PI},        {2.0, -0.5 * M_PI, 0.5 * M_PI, 0.5 * M_PI},
      {4.0, M_PI, 1.5 * M_PI, 0.5 * M_PI},
  };
  const double heights[] = {0.013, 0.4, -0.9, r - 0.005, -(r - 0.005), r - 0.05, 1.2};
  int done = 0, nearTop = 0, arcs = 0;
  for (const Shape& sh : shapes) {
    const gp_Pnt centre(2, -3, 1);
    const gp_Ax2 axes(centre, gp_Dir(0, 0, 1), gp_Dir(std::cos(sh.turn), std::sin(sh.turn), 0));
    const TopoDS_Shape torus = BRepPrimAPI_MakeTorus(axes, R, r, sh.v0, sh.v1, sh.angle).Shape();
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(torus, TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (BRepAdaptor_Surface(face).GetType() != GeomAbs_Torus) continue;
      for (double h : heights) {
        SCOPED_TRACE(testing::Message() << "turn " << sh.turn << " v " << sh.v0 << ".." << sh.v1 << " angle "
                                        << sh.angle << " height " << h);
        const gp_Pln pln(centre.Translated(gp_Vec(0, 0, h)), gp_Dir(0, 0, 1));
        std::vector<Polyline> general, generalFine;
        ASSERT_TRUE(face_section::GeneralPieces(face, pln, 16, general));
        ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2048, generalFine));
        MbPlaneSectionOfQuadric own;
        own.SetFace(face);
        own.SetPlane(pln);
        ASSERT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Done) << own.Reason();
        if (general.empty()) {
          EXPECT_EQ(own.PieceCount(), 0u);
          continue;
        }
        const std::vector<Polyline> mine = QuadricPieces(own, 16), mineFine = QuadricPieces(own, 2048);
        EXPECT_LT(face_section::OneSided(mine, generalFine), 1e-4);
        EXPECT_LT(face_section::OneSided(general, mineFine), 1e-4);
        EXPECT_NEAR(Length(mineFine), Length(generalFine), 1e-4);
        for (size_t p = 0; p < own.PieceCount(); ++p) {
          const gp_Pnt mid = own.Curve(p)->Value(0.5 * (own.T0(p) + own.T1(p)));
          const double radial = std::hypot(mid.X() - centre.X(), mid.Y() - centre.Y());
          EXPECT_NEAR(std::hypot(radial - R, mid.Z() - centre.Z()), r, 1e-9);
          arcs += own.Closed(p) ? 0 : 1;
        }
        ++done;
        nearTop += std::fabs(std::fabs(h) - r) < 0.01 ? 1 : 0;
      }
    }
    // a plane at a slant to the axis
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      if (BRepAdaptor_Surface(face).GetType() != GeomAbs_Torus) continue;
      MbPlaneSectionOfQuadric own;
      own.SetFace(face);
      own.SetPlane(gp_Pln(centre, gp_Dir(0.1, 0, 1)));
      EXPECT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Doubt);
    }
  }
  EXPECT_GT(done, 35);
  EXPECT_GT(nearTop, 8);
  EXPECT_GT(arcs, 20);
}

}  // namespace

namespace {

// A hole's wall across a vertical wall (a cylinder along x, its rims two
// circles) cut by planes y = c through the points at which its rims are
// sampled for their crossings, the heights the levels often take their
// sections at: the rims cross those planes twice, and the wall's own section
// is its two lines; a plane at the top or bottom of a rim touches it there,
// and one through the rim's vertex meets it there: those are left to the
// general section.
TEST(KernelQuadricSection, PlanesThroughTheRimsSamplesCrossThemAndCutTheWallOfItsOwn) {
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), 2.2, 10).Shape();
  TopoDS_Face wall;
  for (TopExp_Explorer f(cylinder, TopAbs_FACE); f.More(); f.Next())
    if (BRepAdaptor_Surface(TopoDS::Face(f.Current())).GetType() == GeomAbs_Cylinder) wall = TopoDS::Face(f.Current());
  ASSERT_FALSE(wall.IsNull());
  TopoDS_Edge rim;
  for (TopExp_Explorer e(wall, TopAbs_EDGE); e.More() && rim.IsNull(); e.Next())
    if (BRepAdaptor_Curve(TopoDS::Edge(e.Current())).GetType() == GeomAbs_Circle) rim = TopoDS::Edge(e.Current());
  ASSERT_FALSE(rim.IsNull());
  const BRepAdaptor_Curve c(rim);
  const double f = c.FirstParameter(), l = c.LastParameter();
  int crossed = 0, touched = 0;
  for (int k = 1; k < 16; ++k) {
    const double t = f + (l - f) * k / 16;
    gp_Pnt p;
    gp_Vec d;
    c.D1(t, p, d);
    SCOPED_TRACE(testing::Message() << "sample " << k << " at y " << p.Y());
    const gp_Pln pln(p, gp_Dir(0, 1, 0));
    const bool touches = std::fabs(d.Y()) < 1e-9 || std::fabs(c.Value(f).Y() - p.Y()) < 1e-6;
    std::vector<double> roots;
    const bool crosses = EdgeCrossesPlane(c, pln, roots);
    MbPlaneSectionOfQuadric own;
    own.SetFace(wall);
    own.SetPlane(pln);
    const bool made = own.Run() == MbPlaneSectionOfQuadric::Result::Done;
    if (touches) {
      ++touched;
      EXPECT_FALSE(crosses);
      EXPECT_FALSE(made);
      continue;
    }
    ++crossed;
    ASSERT_TRUE(crosses);
    ASSERT_EQ(roots.size(), 2u);
    for (double r : roots) EXPECT_NEAR(c.Value(r).Y(), p.Y(), 1e-9);
    EXPECT_TRUE(std::any_of(roots.begin(), roots.end(), [&](double r) { return std::fabs(r - t) < 1e-9; }));
    ASSERT_TRUE(made) << own.Reason();
    EXPECT_EQ(own.PieceCount(), 2u);
  }
  EXPECT_EQ(crossed, 12);
  EXPECT_EQ(touched, 3);
}

}  // namespace

namespace {

// Faces of revolution of a free-form profile cut across their axis: the
// circles through the profile's crossings, bounded by the face, are the
// general section's curves, where the face turns all round the axis (its
// seam anywhere) or a part of it, the profile rising once (a corner blend)
// or rising and falling again (two circles); a plane at the profile's top
// touches the surface, and a plane at a slant to the axis is left to the
// general section.
TEST(KernelQuadricSection, FacesOfRevolutionCutAcrossTheirAxisMatchTheGeneralSection) {
  const auto bezier = [](std::initializer_list<gp_Pnt> poles) {
    TColgp_Array1OfPnt p(1, int(poles.size()));
    int i = 1;
    for (const gp_Pnt& q : poles) p(i++) = q;
    return Handle(Geom_BezierCurve)(new Geom_BezierCurve(p));
  };
  // profiles in the plane y = 0 about the z axis: z rising once; rising to
  // 3 and falling again
  const Handle(Geom_BezierCurve) profiles[] = {
      bezier({gp_Pnt(7, 0, 0), gp_Pnt(7, 0, 3), gp_Pnt(4, 0, 6), gp_Pnt(1.3, 0, 6.5)}),
      bezier({gp_Pnt(4, 0, 0), gp_Pnt(5, 0, 4), gp_Pnt(7, 0, 4), gp_Pnt(8, 0, 0)}),
  };
  const double heights[] = {0.4, 1.7, 2.999, 3.0, 4.2, 6.3};
  int done = 0, pairs = 0, closed = 0, touched = 0;
  for (const Handle(Geom_BezierCurve)& profile : profiles)
    for (double turn : {0.0, 1.0})
      for (double angle : {2 * M_PI, 0.5 * M_PI}) {
        const gp_Ax1 axis(gp_Pnt(2, -3, 1), gp_Dir(0, 0, 1));
        gp_Trsf move;
        move.SetTranslation(gp_Vec(2, -3, 1));
        gp_Trsf spin;
        spin.SetRotation(axis, turn);
        const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(profile).Edge();
        const TopoDS_Shape placed = BRepBuilderAPI_Transform(edge, spin * move).Shape();
        const TopoDS_Shape swept = BRepPrimAPI_MakeRevol(placed, axis, angle).Shape();
        TopExp_Explorer f(swept, TopAbs_FACE);
        ASSERT_TRUE(f.More());
        const TopoDS_Face& face = TopoDS::Face(f.Current());
        ASSERT_EQ(BRepAdaptor_Surface(face).GetType(), GeomAbs_SurfaceOfRevolution);
        for (double h : heights) {
          SCOPED_TRACE(testing::Message() << "turn " << turn << " angle " << angle << " height " << h);
          const gp_Pln pln(gp_Pnt(0, 0, 1 + h), gp_Dir(0, 0, 1));
          MbPlaneSectionOfQuadric own;
          own.SetFace(face);
          own.SetPlane(pln);
          const bool made = own.Run() == MbPlaneSectionOfQuadric::Result::Done;
          if (profile == profiles[1] && h == 3.0) {
            EXPECT_FALSE(made) << "the plane touches the profile's top";
            ++touched;
            continue;
          }
          ASSERT_TRUE(made) << own.Reason();
          std::vector<Polyline> general, generalFine;
          ASSERT_TRUE(face_section::GeneralPieces(face, pln, 16, general));
          ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2048, generalFine));
          const std::vector<Polyline> mine = QuadricPieces(own, 16), mineFine = QuadricPieces(own, 2048);
          EXPECT_EQ(mine.empty(), general.empty());
          EXPECT_LT(face_section::OneSided(mine, generalFine), 1e-4);
          EXPECT_LT(face_section::OneSided(general, mineFine), 1e-4);
          // (the general section's curves lie up to 3e-5 inside the circles)
          EXPECT_NEAR(Length(mineFine), Length(generalFine), 1e-4 + 1e-5 * Length(generalFine));
          // the circles on the surface
          for (const Polyline& line : mine)
            for (const gp_Pnt& p : line) {
              GeomAPI_ProjectPointOnSurf on(p, BRep_Tool::Surface(face));
              ASSERT_GT(on.NbPoints(), 0);
              EXPECT_LT(on.LowerDistance(), 1e-9);
            }
          ++done;
          pairs += own.PieceCount() == 2 ? 1 : 0;
          for (size_t p = 0; p < own.PieceCount(); ++p) closed += own.Closed(p) ? 1 : 0;
        }
        MbPlaneSectionOfQuadric slant;
        slant.SetFace(face);
        slant.SetPlane(gp_Pln(gp_Pnt(2, -3, 3), gp_Dir(0.1, 0, 1)));
        EXPECT_EQ(slant.Run(), MbPlaneSectionOfQuadric::Result::Doubt);
      }
  EXPECT_GT(done, 25);
  EXPECT_GT(pairs, 4);
  EXPECT_GT(closed, 4);
  EXPECT_EQ(touched, 4);
}

// A solid turned about its axis from that blend's profile: its sections
// across the axis are its circles, made without the general section.
TEST(KernelQuadricSection, ASolidOfRevolutionIsSectionedAcrossItsAxisWithoutTheGeneralSection) {
  TColgp_Array1OfPnt poles(1, 4);
  poles(1) = gp_Pnt(7, 0, 0), poles(2) = gp_Pnt(7, 0, 3), poles(3) = gp_Pnt(4, 0, 6), poles(4) = gp_Pnt(1.3, 0, 6.5);
  const Handle(Geom_BezierCurve) profile = new Geom_BezierCurve(poles);
  BRepBuilderAPI_MakeWire wire(BRepBuilderAPI_MakeEdge(profile).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(1.3, 0, 6.5), gp_Pnt(0, 0, 6.5)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 6.5), gp_Pnt(0, 0, 0)).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(7, 0, 0)).Edge());
  const TopoDS_Face half = BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face();
  const TopoDS_Shape turned = BRepPrimAPI_MakeRevol(half, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1))).Shape();
  std::unique_ptr<MbSolid> solid(MbOcct::NewSolid(turned, MbSNameMaker(1)));
  ASSERT_TRUE(solid);
  for (double z : {0.7, 3.1, 5.9}) {
    SCOPED_TRACE(z);
    const size_t general = MbGeneralSectionFaceCount();
    const MbPlacement3D plane({0, 0, z}, {0, 0, 1}, {1, 0, 0});
    std::vector<MbSectionCurve> alone, batched;
    ASSERT_NO_FATAL_FAILURE(SectionBothWays(*solid, plane, 0.01, alone, batched));
    EXPECT_EQ(MbGeneralSectionFaceCount(), general);
    for (const std::vector<MbSectionCurve>* curves : {&alone, &batched}) {
      ASSERT_EQ(curves->size(), 1u);
      EXPECT_EQ((*curves)[0].kind, MbSectionCurve::Circle);
      EXPECT_NEAR(std::hypot((*curves)[0].middle.x, (*curves)[0].middle.y), (*curves)[0].radius, 1e-9);
    }
  }
}

// A wall all round a hole, crossed by a radial hole: a plane across the axis
// through the radial hole cuts the wall in an arc from one side of it round
// to the other, whose middle lies on the wall's seam (a bound of its
// parameters, not of the face) where the radial hole lies opposite it.
TEST(KernelQuadricSection, AnArcOverTheSeamOfAWallAllRoundIsInTheFace) {
  for (double turn : {0.0, 0.5 * M_PI, 2.0}) {
    SCOPED_TRACE(turn);
    const gp_Dir seam(std::cos(turn), std::sin(turn), 0);
    const TopoDS_Shape wall = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 2, 0), gp_Dir(0, 0, 1), seam), 5, 10).Shape();
    // the radial hole opposite the seam
    const TopoDS_Shape radial =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 2, 5), gp_Dir(-seam.X(), -seam.Y(), 0)), 1, 8).Shape();
    const TopoDS_Shape cut = BRepAlgoAPI_Cut(wall, radial).Shape();
    TopoDS_Face face;
    for (TopExp_Explorer f(cut, TopAbs_FACE); f.More(); f.Next()) {
      const TopoDS_Face& c = TopoDS::Face(f.Current());
      BRepAdaptor_Surface s(c);
      if (s.GetType() == GeomAbs_Cylinder && std::fabs(s.Cylinder().Radius() - 5) < 1e-9) face = c;
    }
    ASSERT_FALSE(face.IsNull());
    for (double h : {4.3, 4.8, 5.6}) {
      SCOPED_TRACE(h);
      const gp_Pln pln(gp_Pnt(0, 0, h), gp_Dir(0, 0, 1));
      MbPlaneSectionOfQuadric own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Done) << own.Reason();
      ASSERT_EQ(own.PieceCount(), 1u);
      std::vector<Polyline> generalFine;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2048, generalFine));
      const std::vector<Polyline> mineFine = QuadricPieces(own, 2048);
      EXPECT_LT(face_section::Distance(mineFine, generalFine), 1e-4);
      EXPECT_NEAR(Length(mineFine), Length(generalFine), 1e-4);
      // it runs the long way round, over the seam
      const double half = std::sqrt(1 - (h - 5) * (h - 5));
      EXPECT_NEAR(Length(mineFine), 5 * (2 * M_PI - 2 * std::asin(half / 5)), 1e-3);
    }
  }
}

// Edges of lines, arcs, whole circles and ellipses (a tall box's, a
// cylinder's cut at a slant, both turned off the axes) left out of the
// search for crossings at a plane are edges the search finds crossing
// nowhere and coming near nowhere: at planes just past each edge's extremes
// by shares of the near distance, and past a tall edge's end by as much as
// the search's finest step finds it near (a plane 0.03 under a 1000 mm edge
// standing on it), and across them.
TEST(KernelQuadricSection, EdgesLeftOutOfTheSearchForCrossingsAreThoseItFindsNeitherCrossingNorComingNear) {
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(1, 2, 3), gp_Dir(0.3, -0.5, 0.8)), 0.7);
  const TopoDS_Shape tall = BRepPrimAPI_MakeBox(10, 12, 1000).Shape();
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -20), gp_Dir(0, 0, 1)), 6, 40).Shape();
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(0, 0, 5), gp_Dir(1, 0, 0)), 0.4);
  const TopoDS_Shape slab = BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, 5), 100, 100, 40).Shape().Moved(TopLoc_Location(tilt));
  const TopoDS_Shape slanted = BRepAlgoAPI_Cut(cylinder, slab).Shape();
  int far = 0, near = 0, ellipses = 0;
  for (const TopoDS_Shape& shape : {tall, slanted, tall.Moved(TopLoc_Location(turn)), slanted.Moved(TopLoc_Location(turn))}) {
    for (TopExp_Explorer fx(shape, TopAbs_FACE); fx.More(); fx.Next()) {
      const MbFaceDomain domain(TopoDS::Face(fx.Current()));
      for (const MbFaceDomain::Edge& e : domain.Edges()) {
        if (e.degenerated || e.seam) continue;
        ellipses += e.kind == GeomAbs_Ellipse;
        const BRepAdaptor_Curve c(e.edge);
        for (const gp_Dir& normal : {gp_Dir(0, 0, 1), gp_Dir(0.2, -0.1, 1), gp_Dir(1, 0.3, 0.02)}) {
          double low = 1e300, high = -1e300;
          for (int k = 0; k <= 20000; ++k) {
            const double t = c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 20000;
            const double h = gp_Vec(c.Value(t).XYZ()).Dot(gp_Vec(normal));
            low = std::min(low, h);
            high = std::max(high, h);
          }
          std::vector<double> heights;
          for (double past : {0.0, 5e-7, 1e-6, 1.5e-6, 3e-6, 1e-5, 1e-4, 0.01, 0.02, 0.0305, 0.031, 0.06, 0.062, 0.1, 1.0}) {
            heights.push_back(low - past);
            heights.push_back(high + past);
          }
          for (int k = 1; k < 8; ++k) heights.push_back(low + (high - low) * k / 8);
          for (double h : heights) {
            SCOPED_TRACE(testing::Message() << "edge of kind " << int(e.kind) << " at " << h);
            const gp_Pln plane(gp_Pnt(0, 0, 0).Translated(gp_Vec(normal) * h), normal);
            if (!EdgeKeepsFarOffPlane(e, plane)) {
              ++near;
              continue;
            }
            ++far;
            std::vector<double> roots;
            ASSERT_TRUE(EdgeCrossesPlane(c, plane, roots));
            ASSERT_TRUE(roots.empty());
          }
        }
      }
    }
  }
  EXPECT_GT(ellipses, 0);
  EXPECT_GT(far, 1000);
  EXPECT_GT(near, 500);
}

}  // namespace

namespace {

// A wall all round (radius 5, 10 high, its seam at +x) with a window 4 wide
// and 2 high cut through it, across its seam or opposite it: every edge of
// the face runs along its parameters, but the window lies inside the face's
// parameter box. Cut across the axis through the window, the circle's arc
// over it is out of the face (its middle, across the seam, on the seam);
// below it the circle is whole.
TEST(KernelQuadricSection, AWallWithAWindowAlongItsParametersLeavesOutTheArcOverTheWindow) {
  const TopoDS_Shape wall = BRepPrimAPI_MakeCylinder(5, 10).Shape();
  for (const double x : {4.0, -6.0}) {
    SCOPED_TRACE(testing::Message() << "window at x " << x);
    BRepAlgoAPI_Cut cut(wall, BRepPrimAPI_MakeBox(gp_Pnt(x, -2, 4), 2, 4, 2).Shape());
    ASSERT_TRUE(cut.IsDone());
    TopoDS_Face face;
    for (TopExp_Explorer e(cut.Shape(), TopAbs_FACE); e.More(); e.Next())
      if (BRepAdaptor_Surface(TopoDS::Face(e.Current())).GetType() == GeomAbs_Cylinder) face = TopoDS::Face(e.Current());
    ASSERT_FALSE(face.IsNull());
    for (const double z : {5.0, 4.6, 2.0}) {
      SCOPED_TRACE(testing::Message() << "z " << z);
      const gp_Pln pln(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1));
      MbPlaneSectionOfQuadric own;
      own.SetFace(face);
      own.SetPlane(pln);
      ASSERT_EQ(own.Run(), MbPlaneSectionOfQuadric::Result::Done) << own.Reason();
      std::vector<Polyline> general;
      ASSERT_TRUE(face_section::GeneralPieces(face, pln, 2048, general));
      const std::vector<Polyline> mine = QuadricPieces(own, 2048);
      EXPECT_LT(face_section::Distance(mine, general), 1e-4);
      // the window's arc, 2 asin(2 / 5) of the turn, left out
      const double whole = 2 * M_PI * 5, window = z > 4 ? 2 * 5 * std::asin(2.0 / 5) : 0.0;
      EXPECT_NEAR(Length(mine), whole - window, 1e-3);
    }
  }
}

}  // namespace
