// Domains of faces kept for many planes: each thread reads its own (the
// polygon classifier's queries are not safe side by side) and shares with
// the others what the face keeps, later runs of threads take the domains
// earlier ones made, a domain never answers for another face,
// what it keeps of the face's edges answers at every plane as the edges
// sampled afresh, the faces on planes and cylinders classify points by their
// edges' own curves as the exact classifier does, and points the polygons
// put on a boundary are answered as the exact classifier at the point.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <Geom_BezierCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <BRepTools.hxx>
#include <gp_Elips.hxx>
#include <ElCLib.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <Geom2d_Curve.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/kernel/MbFaceDomain.h"
#include "platform/kernel/MbFaceUvBoundary.h"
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

// Runs of threads one after another, each holding a Use while it reads:
// the threads of a later run (other threads: those of the earlier one are
// still alive) take the domains the earlier run made, no two threads of a
// run read one domain, and the domains taken over answer as before.
TEST(KernelFaceDomain, LaterRunsOfThreadsTakeTheDomainsEarlierRunsMadeAndNoTwoThreadsOfARunShareOne) {
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(5, 10).Shape();
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(cylinder, TopAbs_FACE, faces);
  const TopoDS_Face side = TopoDS::Face(faces(1));
  MbFaceDomains domains(size_t(faces.Extent()));
  std::vector<gp_Pnt2d> points;
  for (int i = 0; i < 40; ++i) points.emplace_back(0.3 + 0.15 * i, -2.0 + 0.35 * i);
  std::vector<int> expected;
  {
    const MbFaceDomain fresh(side);
    for (const gp_Pnt2d& p : points) expected.push_back(fresh.State(p));
  }
  constexpr int kThreads = 4;
  std::atomic<bool> release{false};
  std::atomic<int> wrong{0}, apart{0};
  std::vector<std::thread> alive;  // every run's threads, kept alive to the end
  for (int run = 0; run < 3; ++run) {
    std::vector<const MbFaceDomain*> taken(kThreads, nullptr);
    std::atomic<int> reading{0}, done{0};
    {
      MbFaceDomains::Use use(domains);
      for (int t = 0; t < kThreads; ++t)
        alive.emplace_back([&, t] {
          const MbFaceDomain& d = domains.Of(0, side);
          taken[size_t(t)] = &d;
          ++reading;
          while (reading.load() < kThreads) std::this_thread::yield();  // all of the run read at once
          for (size_t k = 0; k < points.size(); ++k)
            if (d.State(points[k]) != expected[k]) ++wrong;
          ++done;
          while (!release.load()) std::this_thread::yield();
        });
      while (done.load() < kThreads) std::this_thread::yield();
    }
    std::vector<const MbFaceDomain*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) ++apart;
    EXPECT_EQ(domains.MadeOf(0), size_t(kThreads)) << "run " << run;
  }
  release = true;
  for (std::thread& t : alive) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(apart.load(), 0);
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

// Faces of every kind of boundary curve the parameters' own classifier takes:
// a plate's top with rounded corners and a round hole (lines and arcs), a
// plane bounded by an ellipse, a whole cylinder's side (its seam twice), and a
// cylinder's side cut at a slant (a spline curve in its parameters); the faces
// reversed too. Over a grid of points in and about each face, every point it
// answers is answered as the exact classifier answers it, and only points
// near the boundary are left to the others. Faces on other surfaces (a
// sphere's, a torus's, a spline surface's) are left to the others whole.
TEST(KernelFaceDomain, FacesOnPlanesAndCylindersClassifyByTheirOwnCurvesAsTheExactClassifier) {
  const auto faceOf = [](const TopoDS_Shape& shape, GeomAbs_SurfaceType kind, double z) {
    TopoDS_Face found;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& f = TopoDS::Face(ex.Current());
      const BRepAdaptor_Surface s(f);
      if (s.GetType() != kind) continue;
      if (kind == GeomAbs_Plane && std::fabs(s.Plane().Location().Z() - z) > 1e-9) continue;
      found = f;
    }
    return found;
  };
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(40, 30, 10).Shape();
  {
    BRepFilletAPI_MakeFillet round(plate);
    for (TopExp_Explorer ex(plate, TopAbs_EDGE); ex.More(); ex.Next()) {
      const BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
      if (c.GetType() == GeomAbs_Line && std::fabs(c.Line().Direction().Z()) > 0.5) round.Add(4, TopoDS::Edge(ex.Current()));
    }
    plate = round.Shape();
  }
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(25, 12, -1), gp_Dir(0, 0, 1)), 5, 12).Shape())
              .Shape();
  const TopoDS_Edge ellipse = BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(gp_Pnt(3, -2, 0), gp_Dir(0, 0, 1)), 8, 3));
  const TopoDS_Face oval = BRepBuilderAPI_MakeFace(gp_Pln(), BRepBuilderAPI_MakeWire(ellipse).Wire());
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(6, 20).Shape();
  gp_Trsf tilt;
  tilt.SetRotation(gp_Ax1(gp_Pnt(0, 0, 12), gp_Dir(1, 0, 0)), 0.4);
  const TopoDS_Shape slab = BRepPrimAPI_MakeBox(gp_Pnt(-50, -50, 12), 100, 100, 40).Shape().Moved(TopLoc_Location(tilt));
  const TopoDS_Shape slanted = BRepAlgoAPI_Cut(cylinder, slab).Shape();
  struct Case {
    const char* name;
    TopoDS_Face face;
    GeomAbs_SurfaceType kind;
  };
  const Case cases[] = {{"plate top", faceOf(plate, GeomAbs_Plane, 10), GeomAbs_Plane},
                        {"ellipse", oval, GeomAbs_Plane},
                        {"cylinder side", faceOf(cylinder, GeomAbs_Cylinder, 0), GeomAbs_Cylinder},
                        {"slanted side", faceOf(slanted, GeomAbs_Cylinder, 0), GeomAbs_Cylinder}};
  for (const Case& c : cases) {
    for (const TopoDS_Face& face : {c.face, TopoDS::Face(c.face.Reversed())}) {
      SCOPED_TRACE(testing::Message() << c.name << (face.Orientation() == TopAbs_REVERSED ? " reversed" : ""));
      ASSERT_FALSE(face.IsNull());
      ASSERT_EQ(BRepAdaptor_Surface(face).GetType(), c.kind);
      const std::unique_ptr<MbFaceUvBoundary> boundary = MbFaceUvBoundary::Of(face, 1e-6);
      ASSERT_NE(boundary, nullptr);
      const MbFaceDomain domain(face);
      const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
      double u0, u1, v0, v1;
      BRepTools::UVBounds(forward, u0, u1, v0, v1);
      const BRepAdaptor_Surface surface(forward);
      // the grid reaches beyond the face, within a period (the exact
      // classifier takes no other)
      const auto reach = [](bool periodic, double period, double range) {
        return periodic ? std::min(0.1 * range, 0.5 * (period - range)) : 0.1 * range;
      };
      const double du = reach(surface.IsUPeriodic(), surface.IsUPeriodic() ? surface.UPeriod() : 0, u1 - u0);
      const double dv = reach(surface.IsVPeriodic(), surface.IsVPeriodic() ? surface.VPeriod() : 0, v1 - v0);
      int in = 0, out = 0, near = 0;
      constexpr int kSteps = 41;
      for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
          const gp_Pnt2d uv(u0 - du + (u1 - u0 + 2 * du) * (i + 0.37) / (kSteps + 1),
                            v0 - dv + (v1 - v0 + 2 * dv) * (j + 0.61) / (kSteps + 1));
          const TopAbs_State exact = BRepClass_FaceClassifier(forward, uv, 1e-9).State();
          const int expected = exact == TopAbs_IN ? 1 : exact == TopAbs_OUT ? 0 : -1;
          const int s = boundary->State(uv.X(), uv.Y());
          if (s < 0 || s == MbFaceUvBoundary::kOn) {
            ++near;
          } else {
            ASSERT_EQ(s, expected) << uv.X() << " " << uv.Y();
            (s == 1 ? in : out)++;
          }
          ASSERT_EQ(domain.State(uv), expected) << uv.X() << " " << uv.Y();
        }
      EXPECT_GT(in, 100);
      if (std::string(c.name) != "cylinder side") { EXPECT_GT(out, 100); }
      EXPECT_LT(near, 30);
    }
  }
  // a point on the boundary (the ellipse's end of its major axis, its
  // vertex) is on it, one a hair off it is left to the others, one just
  // inside it is told
  const std::unique_ptr<MbFaceUvBoundary> boundary = MbFaceUvBoundary::Of(oval, 1e-6);
  EXPECT_EQ(boundary->State(11, -2), MbFaceUvBoundary::kOn);
  EXPECT_EQ(boundary->State(11 + 1e-9, -2), -1);
  EXPECT_EQ(boundary->State(11 - 1e-5, -2), 1);
  EXPECT_EQ(boundary->State(11 + 1e-5, -2), 0);
}

// Where the boundary's own curves answer for a face off a plane and a
// cylinder, they answer as the exact classifier at the point (or as at the
// point moved back by the surface's periods), and the face's domain answers
// as the polygon classifier and the exact one did: at points all over the
// face's parameter box, on its curves, a hair and a little off them and about its
// vertices (where the exact classifier counts a ray's crossings with each
// curve taken a little past its ends).
struct CurvedFaceCounts {
  int answered = 0, in = 0, out = 0, on = 0, grid = 0, gridAnswered = 0;
};

void ExpectCurvedFaceAsTheExactClassifier(const TopoDS_Face& face, int steps, CurvedFaceCounts& n) {
  const std::unique_ptr<MbFaceUvBoundary> boundary = MbFaceUvBoundary::Of(face, 1e-7);
  ASSERT_NE(boundary, nullptr);
  const MbFaceDomain domain(face);
  const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
  const BRepAdaptor_Surface surface(forward, Standard_False);
  const bool periodic = surface.IsUPeriodic() || surface.IsVPeriodic();
  const BRepTopAdaptor_FClass2d polygons(forward, 1e-9);
  const auto exactAt = [&](const gp_Pnt2d& uv) {
    const TopAbs_State s = BRepClass_FaceClassifier(forward, uv, 1e-9).State();
    return s == TopAbs_IN ? 1 : s == TopAbs_OUT ? 0 : -1;
  };
  const auto oldAt = [&](const gp_Pnt2d& uv) {
    TopAbs_State s = polygons.Perform(uv);
    if (s == TopAbs_ON && periodic) s = BRepClass_FaceClassifier(forward, uv, 1e-9).State();
    return s == TopAbs_IN ? 1 : s == TopAbs_OUT ? 0 : -1;
  };
  double u0, u1, v0, v1;
  BRepTools::UVBounds(forward, u0, u1, v0, v1);
  const double pu = surface.IsUPeriodic() ? surface.UPeriod() : 0;
  const double pv = surface.IsVPeriodic() ? surface.VPeriod() : 0;
  // a point, asked of the exact classifier moved by the periods into the
  // face's box
  bool failed = false;
  const auto check = [&](const gp_Pnt2d& uv, bool onGrid) {
    if (failed) return;
    const gp_Pnt2d at(pu > 0 ? ElCLib::InPeriod(uv.X(), u0, u0 + pu) : uv.X(),
                      pv > 0 ? ElCLib::InPeriod(uv.Y(), v0, v0 + pv) : uv.Y());
    const int s = boundary->State(uv.X(), uv.Y());
    n.grid += onGrid;
    if (s >= 0) {
      // on the boundary only where the exact classifier puts the point itself
      const int exact = exactAt(s == MbFaceUvBoundary::kOn ? uv : at);
      if ((s == MbFaceUvBoundary::kOn ? -1 : s) != exact) {
        failed = true;
        ADD_FAILURE() << s << " at " << uv.X() << " " << uv.Y() << ", the exact classifier " << exact << " at "
                      << at.X() << " " << at.Y();
        return;
      }
      ++n.answered;
      n.gridAnswered += onGrid;
      (s == 1 ? n.in : s == 0 ? n.out : n.on)++;
    }
    const int was = oldAt(uv);
    if (domain.State(uv) != was) {
      failed = true;
      ADD_FAILURE() << "the domain at " << uv.X() << " " << uv.Y() << " not " << was;
    }
  };
  // the grid reaches beyond the face, within a period
  const auto reach = [](double period, double range) {
    return period > 0 ? std::min(0.1 * range, 0.5 * (period - range)) : 0.1 * range;
  };
  const double du = reach(pu, u1 - u0), dv = reach(pv, v1 - v0);
  for (int i = 0; i <= steps; ++i)
    for (int j = 0; j <= steps; ++j) {
      const gp_Pnt2d uv(u0 - du + (u1 - u0 + 2 * du) * (i + 0.37) / (steps + 1),
                        v0 - dv + (v1 - v0 + 2 * dv) * (j + 0.61) / (steps + 1));
      check(uv, true);
      // and moved by the periods
      for (int ku = -1; ku <= 1; ++ku)
        for (int kv = -1; kv <= 1; ++kv)
          if ((ku != 0 || kv != 0) && (ku == 0 || pu > 0) && (kv == 0 || pv > 0))
            check(gp_Pnt2d(uv.X() + ku * pu, uv.Y() + kv * pv), false);
    }
  for (TopExp_Explorer ex(forward, TopAbs_EDGE); ex.More(); ex.Next()) {
    double f = 0, l = 0;
    const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(TopoDS::Edge(ex.Current()), forward, f, l);
    ASSERT_FALSE(pc.IsNull());
    // about the curve's ends, all round
    for (const double t : {f, l})
      for (const double r : {2e-6, 1e-4, 1e-3, 6e-3, 2e-2})
        for (int k = 0; k < 8; ++k) {
          const gp_Pnt2d p = pc->Value(t);
          const gp_Pnt2d uv(p.X() + r * std::cos(k * M_PI / 4 + 0.1), p.Y() + r * std::sin(k * M_PI / 4 + 0.1));
          check(uv, false);
        }
    // off the curve either way
    for (int k = 1; k < 8; ++k) {
      gp_Pnt2d p;
      gp_Vec2d d;
      pc->D1(f + (l - f) * k / 8, p, d);
      if (d.Magnitude() < 1e-12) continue;
      d.Normalize();
      for (const double off : {0.0, 1e-8, -1e-8, 3e-7, -3e-7, 1e-5, -1e-5, 1e-3, -1e-3}) {
        const gp_Pnt2d uv(p.X() - off * d.Y(), p.Y() + off * d.X());
        check(uv, false);
      }
    }
  }
}

TEST(KernelFaceDomain, CurvedFacesClassifyByTheirOwnCurvesAsTheExactClassifier) {
  const auto facesOf = [](const TopoDS_Shape& shape, GeomAbs_SurfaceType kind) {
    std::vector<TopoDS_Face> found;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
      if (BRepAdaptor_Surface(TopoDS::Face(ex.Current())).GetType() == kind) found.push_back(TopoDS::Face(ex.Current()));
    return found;
  };
  const auto faceOf = [&](const TopoDS_Shape& shape, GeomAbs_SurfaceType kind) {
    const std::vector<TopoDS_Face> found = facesOf(shape, kind);
    return found.empty() ? TopoDS_Face() : found.front();
  };
  // a post's top edge rounded: a torus all round its axis, with a seam
  TopoDS_Shape post = BRepPrimAPI_MakeCylinder(10, 20).Shape();
  {
    BRepFilletAPI_MakeFillet round(post);
    for (TopExp_Explorer ex(post, TopAbs_EDGE); ex.More(); ex.Next()) {
      const BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
      if (c.GetType() == GeomAbs_Circle && c.Value(0).Z() > 10) round.Add(3, TopoDS::Edge(ex.Current()));
    }
    post = round.Shape();
  }
  // a cylinder's side with two holes through it, as a spline surface
  TopoDS_Shape drilled = BRepPrimAPI_MakeCylinder(10, 30).Shape();
  drilled = BRepAlgoAPI_Cut(drilled, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-20, 0, 10), gp_Dir(1, 0, 0)), 3, 40).Shape())
                .Shape();
  drilled = BRepAlgoAPI_Cut(drilled, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, -20, 21), gp_Dir(0, 1, 0)), 2, 15).Shape())
                .Shape();
  const TopoDS_Shape spline = BRepBuilderAPI_NurbsConvert(faceOf(drilled, GeomAbs_Cylinder)).Shape();
  // a spline profile turned about the axis, with a hole through it, and
  // drawn along a line
  TColgp_Array1OfPnt poles(1, 4);
  poles(1) = gp_Pnt(5, 0, 0), poles(2) = gp_Pnt(8, 0, 3), poles(3) = gp_Pnt(6, 0, 6), poles(4) = gp_Pnt(9, 0, 9);
  const TopoDS_Edge profile = BRepBuilderAPI_MakeEdge(new Geom_BezierCurve(poles));
  TopoDS_Shape revolved = BRepPrimAPI_MakeRevol(profile, gp_Ax1(gp_Pnt(), gp_Dir(0, 0, 1)), 4.5).Shape();
  revolved = BRepAlgoAPI_Cut(revolved, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, -20, 4.5), gp_Dir(0, 1, 0)), 1, 15).Shape())
                 .Shape();
  const TopoDS_Shape extruded = BRepPrimAPI_MakePrism(profile, gp_Vec(3, 4, 0)).Shape();
  struct Case {
    const char* name;
    TopoDS_Face face;
    GeomAbs_SurfaceType kind;
    bool out;  // some of the box out of the face
  };
  const Case cases[] = {
      {"fillet torus", faceOf(post, GeomAbs_Torus), GeomAbs_Torus, true},
      {"torus patch", faceOf(BRepPrimAPI_MakeTorus(gp_Ax2(), 9, 3, -1.0, 2.0, 2.5).Shape(), GeomAbs_Torus),
       GeomAbs_Torus, true},
      {"whole torus", faceOf(BRepPrimAPI_MakeTorus(9, 3).Shape(), GeomAbs_Torus), GeomAbs_Torus, false},
      {"cone to its apex", faceOf(BRepPrimAPI_MakeCone(6, 0, 10, 5.0).Shape(), GeomAbs_Cone), GeomAbs_Cone, true},
      {"sphere to its pole",
       faceOf(BRepPrimAPI_MakeSphere(gp_Ax2(), 7, -0.5, 0.5 * M_PI, 4.0).Shape(), GeomAbs_Sphere), GeomAbs_Sphere,
       true},
      {"spline with holes", faceOf(spline, GeomAbs_BSplineSurface), GeomAbs_BSplineSurface, true},
      {"revolved with a hole", faceOf(revolved, GeomAbs_SurfaceOfRevolution), GeomAbs_SurfaceOfRevolution, true},
      {"extruded", faceOf(extruded, GeomAbs_SurfaceOfExtrusion), GeomAbs_SurfaceOfExtrusion, true}};
  for (const Case& c : cases) {
    for (const TopoDS_Face& face : {c.face, TopoDS::Face(c.face.Reversed())}) {
      SCOPED_TRACE(testing::Message() << c.name << (face.Orientation() == TopAbs_REVERSED ? " reversed" : ""));
      ASSERT_FALSE(face.IsNull());
      ASSERT_EQ(BRepAdaptor_Surface(face).GetType(), c.kind);
      CurvedFaceCounts n;
      ExpectCurvedFaceAsTheExactClassifier(face, 23, n);
      if (HasFatalFailure()) return;
      EXPECT_GT(n.gridAnswered, 0.95 * n.grid);
      EXPECT_GT(n.in, 200);
      EXPECT_GT(n.on, 10);
      if (c.out) { EXPECT_GT(n.out, 100); }
    }
  }
}

// The curved faces of a part read from a file, fewer points a face.
TEST(KernelFaceDomain, ThePartsCurvedFacesClassifyByTheirOwnCurvesAsTheExactClassifier) {
  TopoDS_Shape part;
  ASSERT_TRUE(testsupport::ReadStepFile(ZAVEK_TEST_DATA_DIR "/nist_ftc_07_asme1_rd.stp", part));
  int faces = 0;
  CurvedFaceCounts n;
  for (const GeomAbs_SurfaceType kind :
       {GeomAbs_Cone, GeomAbs_Sphere, GeomAbs_Torus, GeomAbs_BSplineSurface, GeomAbs_SurfaceOfRevolution})
    for (TopExp_Explorer ex(part, TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& face = TopoDS::Face(ex.Current());
      if (BRepAdaptor_Surface(face).GetType() != kind) continue;
      SCOPED_TRACE(testing::Message() << "part face " << faces << " of kind " << int(kind));
      ++faces;
      ExpectCurvedFaceAsTheExactClassifier(face, 6, n);
      if (HasFatalFailure()) return;
    }
  EXPECT_GT(faces, 50);
  EXPECT_GT(n.gridAnswered, 0.9 * n.grid);
  EXPECT_GT(n.on, 1000);
}

// The threads' domains of one face (a blend's, of spline edges) share the
// box and the edges' samples the face's first domain made, and the samples
// asked on many threads at once answer every plane as the edges sampled
// afresh on one.
TEST(KernelFaceDomain, TheThreadsDomainsOfAFaceShareItsBoxAndEdgeSamplesAndAnswerAsOne) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-loose-corner-blends.brep", shape));
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  // a face with a spline edge: its curve keeps the span it last evaluated
  int index = 0;
  for (int i = 1; i <= faces.Extent() && index == 0; ++i)
    for (TopExp_Explorer ex(faces(i), TopAbs_EDGE); ex.More(); ex.Next())
      if (BRepAdaptor_Curve(TopoDS::Edge(ex.Current())).GetType() == GeomAbs_BSplineCurve) index = i;
  ASSERT_NE(index, 0);
  const TopoDS_Face face = TopoDS::Face(faces(index));
  Bnd_Box box;
  BRepBndLib::Add(face, box);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  std::vector<gp_Pln> planes;
  std::vector<const char*> fresh;
  for (const gp_Dir& normal : {gp_Dir(0, 1, 0), gp_Dir(0.3, 1, -0.2), gp_Dir(0, 0, 1)})
    for (int k = 0; k <= 60; ++k) {
      const gp_Pnt at(x0 + (x1 - x0) * k / 60, y0 + (y1 - y0) * k / 60, z0 + (z1 - z0) * k / 60);
      planes.emplace_back(at, normal);
      fresh.push_back(FaceNearPlaneWithinTolerance(face, planes.back()));
    }
  ASSERT_NE(std::count(fresh.begin(), fresh.end(), nullptr), 0);
  ASSERT_NE(std::count(fresh.begin(), fresh.end(), nullptr), std::ptrdiff_t(fresh.size()));
  MbFaceDomains domains(size_t(faces.Extent()));
  const MbFaceDomain& first = domains.Of(size_t(index - 1), face);
  std::atomic<int> wrong{0}, apart{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const MbFaceDomain& d = domains.Of(size_t(index - 1), face);
      if (&d.Box() != &first.Box() || &d.EdgeSamples() != &first.EdgeSamples()) ++apart;
      for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < planes.size(); ++k) {
          const size_t i = (k + size_t(t) * 7) % planes.size();
          const char* kept = d.EdgeSamples().NearPlaneWithinTolerance(planes[i]);
          if ((kept == nullptr) != (fresh[i] == nullptr) || (kept && std::strcmp(kept, fresh[i]) != 0)) ++wrong;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(apart.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

// Points on and about the boundaries of faces the polygon classifier takes
// (a spline face of no period, a sphere's and a torus's faces short of a
// turn), and those points moved by a period, are answered as the polygon
// classifier answers them, and where it puts them on the boundary as the
// exact classifier answers at the point itself: a point a period off the
// face lies out of it though its copy in the face's range lies on its
// boundary.
TEST(KernelFaceDomain, PointsThePolygonsPutOnTheBoundaryAreAnsweredAsTheExactClassifierAtThePoint) {
  const auto firstFace = [](const TopoDS_Shape& shape, GeomAbs_SurfaceType kind) {
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
      if (BRepAdaptor_Surface(TopoDS::Face(ex.Current())).GetType() == kind) return TopoDS::Face(ex.Current());
    return TopoDS_Face();
  };
  TopoDS_Shape plate = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(40, 30, 10).Shape(),
                                       BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(25, 12, -1), gp_Dir(0, 0, 1)), 5, 12).Shape())
                           .Shape();
  const TopoDS_Shape spline = BRepBuilderAPI_NurbsConvert(plate).Shape();
  const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Ax2(), 7, -0.5, 0.5 * M_PI, 4.0).Shape();
  const TopoDS_Shape torus = BRepPrimAPI_MakeTorus(gp_Ax2(), 9, 3, -1.0, 2.0, 2.5).Shape();
  struct Case {
    const char* name;
    TopoDS_Face face;
    bool periodic;
  };
  const Case cases[] = {{"spline plate", firstFace(spline, GeomAbs_BSplineSurface), false},
                        {"sphere", firstFace(sphere, GeomAbs_Sphere), true},
                        {"torus", firstFace(torus, GeomAbs_Torus), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.face.IsNull());
    const TopoDS_Face forward = TopoDS::Face(c.face.Oriented(TopAbs_FORWARD));
    const BRepAdaptor_Surface surface(forward, Standard_False);
    ASSERT_EQ(surface.IsUPeriodic() || surface.IsVPeriodic(), c.periodic);
    const MbFaceDomain domain(c.face);
    const BRepTopAdaptor_FClass2d polygons(forward, 1e-9);
    // points of the edges' parameter curves, a hair off them either way, and
    // moved by the periods
    std::vector<gp_Pnt2d> points;
    for (TopExp_Explorer ex(forward, TopAbs_EDGE); ex.More(); ex.Next()) {
      double f = 0, l = 0;
      const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(TopoDS::Edge(ex.Current()), forward, f, l);
      if (pc.IsNull()) continue;
      for (int k = 0; k <= 12; ++k) {
        const gp_Pnt2d p = pc->Value(f + (l - f) * (k + 0.31) / 13);
        for (double off : {0.0, 1e-8, -1e-8, 1e-4, -1e-4})
          for (int pu = -1; pu <= 1; ++pu)
            for (int pv = -1; pv <= 1; ++pv) {
              const double du = surface.IsUPeriodic() ? pu * surface.UPeriod() : 0;
              const double dv = surface.IsVPeriodic() ? pv * surface.VPeriod() : 0;
              if ((pu != 0 && du == 0) || (pv != 0 && dv == 0)) continue;
              points.emplace_back(p.X() + off + du, p.Y() + off + dv);
            }
      }
    }
    int onByPolygons = 0, movedOut = 0;
    for (const gp_Pnt2d& uv : points) {
      TopAbs_State expected = polygons.Perform(uv);
      if (expected == TopAbs_ON) {
        ++onByPolygons;
        expected = BRepClass_FaceClassifier(forward, uv, 1e-9).State();
        movedOut += expected == TopAbs_OUT;
      }
      ASSERT_EQ(domain.State(uv), expected == TopAbs_IN ? 1 : expected == TopAbs_OUT ? 0 : -1)
          << uv.X() << " " << uv.Y();
    }
    EXPECT_GT(onByPolygons, 20);
    if (c.periodic) { EXPECT_GT(movedOut, 0); }
  }
}

}  // namespace
