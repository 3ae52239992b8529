// Queries on a solid leave it as it was: a section, a point classification,
// the points found inside it or a test against another solid answer the same
// whatever was asked of the solid before; its geometry, tolerances and
// topology do not move and no mesh is left on its faces.
// The solid is a piece of a random corpus part round a blind hole that a
// channel crosses (planes, cylinders and free-form faces).
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbCurve3D.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbShapeDigest.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/SolidTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace {

using namespace kerneltest;

const double kHeights[] = {-0.5, -12.0, -13.416, -15.19, -17.5, -19.9, -20.7};

std::unique_ptr<MbSolid> Piece() {
  TopoDS_Shape shape;
  EXPECT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-hole-under-cross-channel.brep", shape));
  if (shape.IsNull()) return nullptr;
  return std::unique_ptr<MbSolid>(MbOcct::NewSolid(shape, MbSNameMaker(612)));
}

MbPlacement3D PlaneAt(double z) { return MbPlacement3D({0, 0, z}, {0, 0, 1}, {1, 0, 0}); }

// A section's curves as text, every number in full: equal text, equal curves.
std::string Text(const std::vector<MbSectionCurve>& curves) {
  std::string out;
  char line[400];
  for (const MbSectionCurve& c : curves) {
    std::snprintf(line, sizeof line, "%zu %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                  c.faceIndex, int(c.kind), c.begin.x, c.begin.y, c.begin.z, c.end.x, c.end.y, c.end.z, c.middle.x,
                  c.middle.y, c.middle.z, c.radius, c.planar ? c.planar->Length() : -1.0);
    out += line;
  }
  return out;
}

std::string Bytes(const MbSolid& s) {
  std::string out;
  MbShapeBytes(BRepBuilderAPI_Copy(MbOcct::Shape(s), Standard_False, Standard_False).Shape(), out);
  return out;
}

// Everything the solid answers, in one text: the bytes of its shape (of a
// copy, which leaves out the flags a shape gets when an algorithm puts it in
// a compound of its own) and its faces' meshes, its sections one by one and
// side by side, and the classes of a grid of points through the hole, the
// channel and the walls.
struct Answers {
  std::string bytes, sections, tasks, classes;
  int meshed = 0;
};

Answers Ask(const MbSolid& solid) {
  Answers a;
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  a.bytes = Bytes(solid);
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    TopLoc_Location at;
    if (!BRep_Tool::Triangulation(TopoDS::Face(f.Current()), at).IsNull()) ++a.meshed;
  }
  std::vector<MbSectionTask> tasks;
  for (double z : kHeights) {
    std::vector<MbSectionCurve> curves;
    a.sections += SectionCurves(solid, PlaneAt(z), 0.001, curves) ? Text(curves) : "failed\n";
    MbSectionTask t;
    t.solid = &solid;
    t.plane = PlaneAt(z);
    tasks.push_back(std::move(t));
  }
  SectionCurvesOfTasks(tasks, 0.001);
  for (const MbSectionTask& t : tasks) a.tasks += t.ok ? Text(t.curves) : "failed\n";
  for (int i = 0; i <= 22; ++i)
    for (int k = 0; k <= 12; ++k)
      a.classes += char('1' + solid.PointClassification(MbCartPoint3D(22.5 + i, -345.0 + 0.25 * k, -2.0 * k), 1e-6));
  return a;
}

void ExpectSame(const Answers& got, const Answers& expected) {
  EXPECT_TRUE(got.bytes == expected.bytes);
  EXPECT_EQ(got.meshed, 0);
  EXPECT_EQ(got.sections, expected.sections);
  EXPECT_EQ(got.tasks, expected.tasks);
  EXPECT_EQ(got.classes, expected.classes);
}

struct Query {
  const char* name;
  std::function<void(MbSolid&)> run;
};

TEST(KernelQueriesApart, NoQueryChangesWhatTheSolidAnswersLater) {
  std::unique_ptr<MbSolid> pristine = Piece();
  ASSERT_TRUE(pristine);
  const Answers expected = Ask(*pristine);
  ASSERT_FALSE(expected.bytes.empty());
  ASSERT_EQ(expected.sections, expected.tasks);
  const SolidPtr inside = Box(30, -347, -19, 34, -341, -18);   // in the hole's air
  const SolidPtr across = Box(20, -350, -30, 50, -340, -16);   // through walls, hole and channel
  const Query queries[] = {
      {"classification", [](MbSolid& s) {
         for (int i = 0; i < 40; ++i) s.PointClassification(MbCartPoint3D(23 + 0.5 * i, -344.1, -0.5 * i), 1e-6);
       }},
      {"points inside", [](MbSolid& s) { PointsInsideSolid(s, 8); }},
      {"intersection with a box in its air", [&](MbSolid& s) { SolidsIntersect(s, *inside, true); }},
      {"intersection with a box across it", [&](MbSolid& s) { SolidsIntersect(s, *across, false); }},
      {"a box within it", [&](MbSolid& s) { SolidWithin(*across, s); }},
      {"a line through its faces", [](MbSolid& s) {
         CurveMeetsFaces(MbLineSegment3D(MbCartPoint3D(20, -344.1, -18), MbCartPoint3D(45, -344.1, -14)), s, 1e-6);
       }},
      {"meshes of its faces", [](MbSolid& s) {
         std::vector<MbGrid> grids;
         TriangulateSolid(s, 0.05, grids);
         MbGrid grid;
         for (size_t i = 0; i < s.GetFacesCount(); ++i) TriangulateFace(*s.GetFace(i), 0.05, grid);
       }},
      {"sections", [](MbSolid& s) {
         for (double z : {-1.0, -14.0, -18.0}) {
           std::vector<MbSectionCurve> curves;
           SectionCurves(s, PlaneAt(z), 0.01, curves);
         }
       }},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    // asked first of a fresh solid, and again after everything else was
    std::unique_ptr<MbSolid> fresh = Piece();
    ASSERT_TRUE(fresh);
    q.run(*fresh);
    ExpectSame(Ask(*fresh), expected);
    q.run(*pristine);
    ExpectSame(Ask(*pristine), expected);
  }
}


// Two cubes overlapping by a micron, the other's faces off this one's by a
// little more than their tolerance (1e-7): this one's edges lie within the
// tolerances of the other's faces, where a Boolean free to change its
// arguments widens the tolerances of both.
TEST(KernelQueriesApart, TestsAgainstAnotherSolidLeaveBothAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const MbSolid&, const MbSolid&)> run;
  };
  const Case cases[] = {
      {"intersection", [](const MbSolid& a, const MbSolid& b) { EXPECT_TRUE(SolidsIntersect(a, b, false)); }},
      {"touch", [](const MbSolid& a, const MbSolid& b) { EXPECT_TRUE(SolidsIntersect(a, b, true)); }},
      {"within", [](const MbSolid& a, const MbSolid& b) { EXPECT_FALSE(SolidWithin(b, a)); }},
  };
  for (double gap : {5e-8, 1.5e-7, 3e-7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << gap);
      const SolidPtr a = Box(0, 0, 0, 10, 10, 10), b = Box(10 - 1e-3, gap, -gap, 20, 10 + gap, 10);
      const std::string bytesA = Bytes(*a), bytesB = Bytes(*b);
      c.run(*a, *b);
      EXPECT_TRUE(Bytes(*a) == bytesA);
      EXPECT_TRUE(Bytes(*b) == bytesB);
    }
  }
}

}  // namespace
