// Domains of faces kept for many planes: each thread reads its own (the
// polygon classifier's queries are not safe side by side), a domain never
// answers for another face, and what it keeps of the face's edges answers
// at every plane as the edges sampled afresh.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/kernel/MbFaceDomain.h"
#include "platform/kernel/MbPlaneSectionOfFace.h"
#include "tests/support/ShapeFile.h"

namespace {

TEST(KernelFaceDomain, EachThreadReadsItsOwnDomainOfTheFaceAndNoneAnswersForAnotherFace) {
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(5, 10).Shape();
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(cylinder, TopAbs_FACE, faces);
  ASSERT_EQ(faces.Extent(), 3);
  MbFaceDomains domains(size_t(faces.Extent()));
  const TopoDS_Face side = TopoDS::Face(faces(1));
  const MbFaceDomain& mine = domains.Of(0, side);
  EXPECT_EQ(&domains.Of(0, TopoDS::Face(side.Reversed())), &mine);  // any orientation, the same
  EXPECT_THROW(domains.Of(0, TopoDS::Face(faces(2))), Standard_Failure);
  EXPECT_THROW(domains.Of(3, side), Standard_Failure);

  // Points of the side, in and out of it, classified on many threads at once
  // as by one.
  std::vector<gp_Pnt2d> points;
  for (int i = 0; i < 40; ++i) points.emplace_back(0.3 + 0.15 * i, -2.0 + 0.35 * i);
  std::vector<int> expected;
  for (const gp_Pnt2d& p : points) expected.push_back(mine.State(p));
  ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), 0);
  std::atomic<int> wrong{0}, shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        const MbFaceDomain& d = domains.Of(0, side);
        if (&d == &mine) ++shared;
        for (size_t k = 0; k < points.size(); ++k)
          if (d.State(points[k]) != expected[k]) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(shared.load(), 0);
}

// Faces of tolerances up to 6e-3 (corner blends from another system), their
// arcs' edges kept once and asked at planes that pass their extremes (where
// an edge comes nearest a plane it does not cross, between its samples)
// within and beyond their tolerances, and at planes across the faces.
TEST(KernelFaceDomain, KeptEdgeSamplesAnswerAsTheEdgesSampledAfreshAtEveryPlane) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep", shape));
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  const double shares[] = {-3, -1.5, -1.1, -0.9, -0.5, 0, 0.5, 0.9, 1.1, 1.5, 3, 12};
  int asked = 0, nearEdge = 0, clear = 0;
  for (const gp_Dir& normal : {gp_Dir(0, 1, 0), gp_Dir(0.3, 1, -0.2)}) {
    for (int i = 1; i <= faces.Extent(); ++i) {
      const TopoDS_Face& face = TopoDS::Face(faces(i));
      MbFaceDomain domain(face);
      // heights along the normal: a sweep across the face, and about each
      // curved edge's extremes by shares of its tolerance
      std::vector<double> heights;
      double faceLow = 1e300, faceHigh = -1e300;
      for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(e)) continue;
        const BRepAdaptor_Curve c(e);
        double low = 1e300, high = -1e300;
        for (int k = 0; k <= 4000; ++k) {
          const double t = c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * k / 4000;
          const double h = gp_Vec(c.Value(t).XYZ()).Dot(gp_Vec(normal));
          low = std::min(low, h);
          high = std::max(high, h);
        }
        faceLow = std::min(faceLow, low);
        faceHigh = std::max(faceHigh, high);
        if (c.GetType() == GeomAbs_Line) continue;
        const double near = BRep_Tool::Tolerance(e) + 1e-6;
        for (double share : shares) {
          heights.push_back(low - share * near);
          heights.push_back(high + share * near);
        }
      }
      for (int k = 0; k <= 40; ++k) heights.push_back(faceLow + (faceHigh - faceLow) * k / 40);
      for (double h : heights) {
        SCOPED_TRACE(testing::Message() << "face " << i << " at " << h);
        const gp_Pln plane(gp_Pnt(0, 0, 0).Translated(gp_Vec(normal) * h), normal);
        const char* fresh = FaceNearPlaneWithinTolerance(face, plane);
        const char* kept = domain.EdgeSamples().NearPlaneWithinTolerance(plane);
        ASSERT_EQ(fresh == nullptr, kept == nullptr) << (fresh ? fresh : kept);
        if (fresh) { EXPECT_STREQ(fresh, kept); }
        ++asked;
        if (fresh && std::strncmp(fresh, "edge", 4) == 0) ++nearEdge;
        if (!fresh) ++clear;
      }
    }
  }
  // planes an edge comes within its tolerance of, and planes every edge
  // keeps off
  EXPECT_GT(nearEdge, 50);
  EXPECT_GT(clear, 500);
  EXPECT_GT(asked, 2000);
}

}  // namespace
