// Domains of faces kept for many planes: each thread reads its own (the
// polygon classifier's queries are not safe side by side), and a domain
// never answers for another face.
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/kernel/MbFaceDomain.h"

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

}  // namespace
