// Kernel layer solids: construction, exact boxes, Booleans with their codes,
// truncation, sections into lines and arcs, meshes and model files, and the
// guard that keeps every Open CASCADE failure inside the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Vertex.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <TopoDS.hxx>
#include <gp.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BinTools.hxx>
#include <sstream>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopExp_Explorer.hxx>
#include <gp_Circ.hxx>
#include <BRep_Builder.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Compound.hxx>
#include <Bnd_Box.hxx>
#include <BRepBndLib.hxx>
#include <gp_Ax2.hxx>

#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/platform_kernel/SolidTestSupport.h"
#include "tests/support/ShapeFile.h"

namespace {
using namespace kerneltest;

// Rectangle with rounded corners (radius r), counter-clockwise.
ContourPtr RoundedRect(double x0, double y0, double x1, double y1, double r) {
  ContourPtr c(new MbContour());
  c->AddSegment(new MbLineSegment({x0 + r, y0}, {x1 - r, y0}));
  c->AddSegment(new MbArc({x1 - r, y0 + r}, r, {x1 - r, y0}, {x1, y0 + r}, 1));
  c->AddSegment(new MbLineSegment({x1, y0 + r}, {x1, y1 - r}));
  c->AddSegment(new MbArc({x1 - r, y1 - r}, r, {x1, y1 - r}, {x1 - r, y1}, 1));
  c->AddSegment(new MbLineSegment({x1 - r, y1}, {x0 + r, y1}));
  c->AddSegment(new MbArc({x0 + r, y1 - r}, r, {x0 + r, y1}, {x0, y1 - r}, 1));
  c->AddSegment(new MbLineSegment({x0, y1 - r}, {x0, y0 + r}));
  c->AddSegment(new MbArc({x0 + r, y0 + r}, r, {x0, y0 + r}, {x0 + r, y0}, 1));
  return c;
}

SolidPtr Prism(const MbContour& c, double z0, double h) {
  MbSolid* s = nullptr;
  MbPlacement3D place({0, 0, z0}, {0, 0, 1}, {1, 0, 0});
  EXPECT_EQ(ExtrudeContour(place, c, h, 0.0, kNames, s), rt_Success);
  return SolidPtr(s);
}

SolidPtr Diff(const MbSolid& a, const MbSolid& b) {
  MbSolid* r = nullptr;
  EXPECT_EQ(BooleanResult(a, b, bo_Difference, MbSNameMaker(509), r), rt_Success);
  return SolidPtr(r);
}

SolidPtr Unite(const MbSolid& a, const MbSolid& b) {
  MbSolid* r = nullptr;
  EXPECT_EQ(BooleanResult(a, b, bo_Union, MbSNameMaker(509), r), rt_Success);
  return SolidPtr(r);
}

// Plate 100 x 60 x 20 with a pocket 60 x 30 (corner radius 5) 10 deep and a
// round island of radius 6 left standing in the pocket.
SolidPtr PlateWithPocket() {
  SolidPtr plate = Box(0, 0, 0, 100, 60, 20);
  SolidPtr pocket = Prism(*RoundedRect(20, 15, 80, 45, 5), 10, 11);
  SolidPtr cut = Diff(*plate, *pocket);
  SolidPtr island(MakeCylinderSolid(MbPlacement3D({50, 30, 10}, {0, 0, 1}, {1, 0, 0}), 6, 10, kNames));
  return Unite(*cut, *island);
}

double LoopArea(const MbContour& c) { return std::fabs(c.OrientedArea()); }

}  // namespace

TEST(KernelSolids, BoxIsExactClosedAndClassifiesPoints) {
  SolidPtr b = Box(0, 0, 0, 1, 2, 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetFacesCount(), 6u);
  EXPECT_TRUE(b->IsClosed());
  EXPECT_FALSE(b->IsSheet());
  EXPECT_NEAR(b->Volume(), 6.0, 1e-9);
  MbCube c = b->GetBox();
  EXPECT_NEAR(c.pmin.x, 0, 1e-9);
  EXPECT_NEAR(c.pmin.y, 0, 1e-9);
  EXPECT_NEAR(c.pmin.z, 0, 1e-9);
  EXPECT_NEAR(c.pmax.x, 1, 1e-9);
  EXPECT_NEAR(c.pmax.y, 2, 1e-9);
  EXPECT_NEAR(c.pmax.z, 3, 1e-9);
  EXPECT_EQ(b->PointClassification({0.5, 0.5, 0.5}, 1e-6), 1);
  EXPECT_EQ(b->PointClassification({1, 0.5, 0.5}, 1e-6), 0);
  EXPECT_EQ(b->PointClassification({5, 5, 5}, 1e-6), -1);
  EXPECT_EQ(b->BoundaryEdgesCount(), 0u);
  EXPECT_TRUE(b->IsValid());
}

TEST(KernelSolids, CylinderBoxIsExactAlsoWhenPlacedInAnotherSystem) {
  // Cylinder r 5, h 10 standing on (10, 0, 0); the box in a system turned
  // 90 degrees about Z (its X is world Y).
  SolidPtr cyl(MakeCylinderSolid(MbPlacement3D({10, 0, 0}, {0, 0, 1}, {1, 0, 0}), 5, 10, kNames));
  ASSERT_TRUE(cyl);
  MbCube w = cyl->GetBox();
  EXPECT_NEAR(w.pmin.x, 5, 1e-7);
  EXPECT_NEAR(w.pmax.x, 15, 1e-7);
  EXPECT_NEAR(w.pmax.z, 10, 1e-7);
  MbPlacement3D nc({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  MbMatrix3D into = nc.GetMatrixInto();
  MbCube l;
  cyl->AddYourGabaritTo(l, &into);
  EXPECT_NEAR(l.pmin.x, -5, 1e-7);  // world y
  EXPECT_NEAR(l.pmax.x, 5, 1e-7);
  EXPECT_NEAR(l.pmin.y, -15, 1e-7);  // minus world x
  EXPECT_NEAR(l.pmax.y, -5, 1e-7);
  // The boxes are kept per shape and matrix: another matrix, the world again
  // and a moved solid each get their own.
  MbCube shifted;
  const MbMatrix3D up = MbMatrix3D::Translation({0, 0, 7});
  cyl->AddYourGabaritTo(shifted, &up);
  EXPECT_NEAR(shifted.pmax.z, 17, 1e-7);
  MbCube again;
  cyl->AddYourGabaritTo(again, &into);
  EXPECT_NEAR(again.pmin.y, -15, 1e-7);
  EXPECT_NEAR(cyl->GetBox().pmax.z, 10, 1e-7);
  // Copies start with the boxes of the original and keep their own after.
  SolidPtr copy(MbSolid::FromShell(cyl->GetShell(), kNames));
  SolidPtr twin(cyl->Duplicate());
  ASSERT_TRUE(copy && twin);
  EXPECT_NEAR(copy->GetBox().pmax.z, 10, 1e-7);
  copy->Transform(up);
  EXPECT_NEAR(copy->GetBox().pmax.z, 17, 1e-7);
  MbCube twinInNc;
  twin->AddYourGabaritTo(twinInNc, &into);
  EXPECT_NEAR(twinInNc.pmin.y, -15, 1e-7);
  cyl->Transform(up);
  EXPECT_NEAR(cyl->GetBox().pmax.z, 17, 1e-7);
  EXPECT_NEAR(twin->GetBox().pmax.z, 10, 1e-7);
  MbCube movedInNc;
  cyl->AddYourGabaritTo(movedInNc, &into);
  EXPECT_NEAR(movedInNc.pmax.z, 17, 1e-7);
  // Downward height.
  SolidPtr down(MakeCylinderSolid(MbPlacement3D({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), 1, -20, kNames));
  ASSERT_TRUE(down);
  EXPECT_NEAR(down->GetBox().pmin.z, -20, 1e-7);
  EXPECT_NEAR(down->GetBox().pmax.z, 0, 1e-7);
}

// Exact boxes are made of the optimal boxes of their faces, kept per face:
// the same figures as the kernel's optimal box of the whole shape, a face
// in another place measured there, and a loose edge counted.
TEST(KernelSolids, ExactBoxesFromKeptFaceBoxesAreTheKernelsOptimalBoxes) {
  auto optimal = [](const TopoDS_Shape& s) {
    Bnd_Box b;
    BRepBndLib::AddOptimal(s, b, Standard_False, Standard_False);
    b.SetGap(0.0);
    return b;
  };
  auto expectSame = [](const MbCube& box, const Bnd_Box& b) {
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    EXPECT_EQ(box.pmin.x, x0);
    EXPECT_EQ(box.pmin.y, y0);
    EXPECT_EQ(box.pmin.z, z0);
    EXPECT_EQ(box.pmax.x, x1);
    EXPECT_EQ(box.pmax.y, y1);
    EXPECT_EQ(box.pmax.z, z1);
  };
  // A plate with a pocket and an island, and a tilted cylinder cut from it:
  // planes, cylinders and faces whose boxes are searched for.
  SolidPtr plate = PlateWithPocket();
  SolidPtr tilted(MakeCylinderSolid(MbPlacement3D({0, 0, 20}, {1, 1, -1}, {1, -1, 0}), 8, 40, kNames));
  ASSERT_TRUE(plate && tilted);
  SolidPtr cut = Diff(*plate, *tilted);
  ASSERT_TRUE(cut);
  // And a copy of a plate drilled by many tilted holes: its faces, met for
  // the first time, are measured side by side.
  SolidPtr drilled = Box(0, 0, 0, 100, 60, 20);
  for (int i = 0; i < 5 && drilled; ++i)
    for (int j = 0; j < 4 && drilled; ++j) {
      SolidPtr hole(MakeCylinderSolid(MbPlacement3D({10.0 + 20 * i, 8.0 + 15 * j, 25}, {0.3, 0.2, -1}, {1, 0, -0.3}), 3,
                                      40, kNames));
      ASSERT_TRUE(hole);
      drilled = Diff(*drilled, *hole);
    }
  ASSERT_TRUE(drilled);
  const TopoDS_Shape fresh = BRepBuilderAPI_Copy(MbOcct::Shape(*drilled)).Shape();
  for (const TopoDS_Shape& s : {MbOcct::Shape(*plate), MbOcct::Shape(*cut), fresh, MbOcct::Shape(*plate)}) {
    MbCube box;
    ExactBox(s, box);
    expectSame(box, optimal(s));
  }
  // The same faces in another place.
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(3, -4, 5));
  const TopoDS_Shape moved = MbOcct::Shape(*cut).Moved(TopLoc_Location(shift));
  MbCube movedBox;
  ExactBox(moved, movedBox);
  expectSame(movedBox, optimal(moved));
  EXPECT_NEAR(movedBox.pmax.z, 25, 1e-6);
  // A face with a loose edge beside it.
  BRep_Builder bb;
  TopoDS_Compound both;
  bb.MakeCompound(both);
  TopExp_Explorer face(MbOcct::Shape(*plate), TopAbs_FACE);
  bb.Add(both, face.Current());
  bb.Add(both, BRepBuilderAPI_MakeEdge(gp_Pnt(-50, 0, 0), gp_Pnt(-40, 0, 90)).Edge());
  MbCube withEdge;
  ExactBox(both, withEdge);
  expectSame(withEdge, optimal(both));
  EXPECT_NEAR(withEdge.pmin.x, -50, 1e-6);
  EXPECT_NEAR(withEdge.pmax.z, 90, 1e-6);
}

// Boxes of curved faces are searched for once per face: the same faces moved
// axis onto axis, read back from a file or bounded again for their heights
// take the kept boxes, which then match the kernel's own in that place within
// its 1e-7 (it widens a searched box by it where the edges do not bound it).
// Threads asking one solid for its box in two places by turns (the levels
// of a layer read the stock's box side by side): each gets its own place's
// box, never the other's or one half made.
TEST(KernelSolids, ABoxAskedInTwoPlacesOnThreadsIsEachPlacesBox) {
  const gp_Ax2 tilted(gp_Pnt(3, -2, 7), gp_Dir(0.3, -0.2, 1), gp_Dir(1, 0, -0.3));
  SolidPtr solid(MbOcct::NewSolid(BRepPrimAPI_MakeTorus(tilted, 20, 5).Shape(), kNames));
  ASSERT_TRUE(solid);
  MbMatrix3D places[2];
  places[1].SetEl(0, 3, 100);
  places[1].SetEl(2, 3, -7.5);
  MbCube expected[2];
  for (int k = 0; k < 2; ++k) solid->AddYourGabaritTo(expected[k], &places[k]);
  ASSERT_FALSE(expected[0].IsEmpty());
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int k = int((i + t) % 2);
        MbCube box;
        solid->AddYourGabaritTo(box, &places[k]);
        if (box.IsEmpty() || box.pmin.x != expected[k].pmin.x || box.pmax.z != expected[k].pmax.z) ++wrong[t];
      }
    });
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(KernelSolids, CurvedFaceBoxesAreSearchedOncePerFaceAlsoMovedAxisOntoAxis) {
  auto optimal = [](const TopoDS_Shape& s) {
    Bnd_Box b;
    BRepBndLib::AddOptimal(s, b, Standard_False, Standard_False);
    return b;
  };
  auto within = [](const MbCube& box, const Bnd_Box& b, double tol, const std::string& what) {
    double c[6];
    b.Get(c[0], c[1], c[2], c[3], c[4], c[5]);
    const double got[6] = {box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z};
    for (int i = 0; i < 6; ++i) EXPECT_LE(std::fabs(got[i] - c[i]), tol) << what << " coordinate " << i;
  };
  auto cut = [](const TopoDS_Shape& a, const TopoDS_Shape& b) {
    BRepAlgoAPI_Cut op(a, b);
    EXPECT_TRUE(op.IsDone());
    return op.Shape();
  };
  const gp_Ax2 tilted(gp_Pnt(3, -2, 7), gp_Dir(0.3, -0.2, 1), gp_Dir(1, 0, -0.3));
  const TopoDS_Shape corner = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 40, 40, 40).Shape();
  struct Case {
    const char* name;
    TopoDS_Shape shape;
    bool searched;  // curved faces whose boxes the kernel searches for
  };
  const Case cases[] = {
      {"cut torus", cut(BRepPrimAPI_MakeTorus(tilted, 20, 5).Shape(), corner), true},
      {"torus quarter", BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(1, 2, 3), gp::DZ()), 15, 4, M_PI / 2).Shape(), true},
      {"cut sphere", cut(BRepPrimAPI_MakeSphere(gp_Pnt(5, 5, 5), 12).Shape(), corner), true},
      {"sphere band", BRepPrimAPI_MakeSphere(tilted, 9, -0.4, 0.9, 4.0).Shape(), true},
      {"cut cone", cut(BRepPrimAPI_MakeCone(tilted, 10, 3, 25).Shape(), corner), false},
      {"trimmed cylinder", cut(BRepPrimAPI_MakeCylinder(tilted, 6, 30, 2.5).Shape(), corner), false},
  };
  // Rigid moves that take the axes onto the axes (with signs), then shift.
  auto axesMove = [](double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
                     double a33, gp_Vec shift) {
    gp_Trsf t;
    t.SetValues(a11, a12, a13, shift.X(), a21, a22, a23, shift.Y(), a31, a32, a33, shift.Z());
    return t;
  };
  const gp_Trsf moves[] = {
      axesMove(1, 0, 0, 0, 1, 0, 0, 0, 1, gp_Vec(0, 12.7, 0)),
      axesMove(0, -1, 0, 1, 0, 0, 0, 0, 1, gp_Vec(-50, 3.25, 8)),
      axesMove(-1, 0, 0, 0, 0, 1, 0, 1, 0, gp_Vec(100, -20, 0.1)),
      axesMove(0, 0, 1, 1, 0, 0, 0, 1, 0, gp_Vec(1e3, 0, -7)),
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.shape.IsNull()) << c.name;
    MbCube first;
    ExactBox(c.shape, first);
    within(first, optimal(c.shape), 0, c.name);
    const size_t made = OptimalFaceBoxesMade();
    for (const gp_Trsf& t : moves) {
      const TopoDS_Shape moved = c.shape.Moved(TopLoc_Location(t));
      MbCube box;
      ExactBox(moved, box);
      within(box, optimal(moved), 1e-7 + 1e-12, std::string(c.name) + " moved");
    }
    EXPECT_EQ(OptimalFaceBoxesMade(), made) << c.name << ": moved axis onto axis";
    // A model file read twice gives new shapes of the same geometry, the
    // second with the first's boxes.
    std::ostringstream file;
    BinTools::Write(c.shape, file);
    TopoDS_Shape read[2];
    for (TopoDS_Shape& r : read) {
      std::istringstream in(file.str());
      BinTools::Read(r, in);
      ASSERT_FALSE(r.IsNull());
    }
    ASSERT_FALSE(read[1].IsPartner(read[0]));
    MbCube firstRead;
    ExactBox(read[0], firstRead);
    const size_t madeRead = OptimalFaceBoxesMade();
    MbCube again;
    ExactBox(read[1], again);
    within(again, optimal(read[1]), 0, std::string(c.name) + " read back");
    EXPECT_EQ(OptimalFaceBoxesMade(), madeRead) << c.name << ": read back";
    // The heights of the outline over the faces' boxes.
    SolidPtr solid(MbOcct::NewSolid(read[1], kNames));
    ASSERT_TRUE(solid);
    OutlineHeights(*solid, MbCartPoint3D(0, 0, 0), MbVector3D(0, 0, 1), 0.01);
    EXPECT_EQ(OptimalFaceBoxesMade(), madeRead) << c.name << ": outline heights";
    // A turn off the axes is searched again, exactly as the kernel does.
    gp_Trsf turn;
    turn.SetRotation(gp_Ax1(gp_Pnt(1, 1, 1), gp_Dir(0.2, 0.5, 1)), 0.6);
    const TopoDS_Shape turned = c.shape.Moved(TopLoc_Location(turn));
    MbCube turnedBox;
    ExactBox(turned, turnedBox);
    within(turnedBox, optimal(turned), 0, std::string(c.name) + " turned");
    if (c.searched) EXPECT_GT(OptimalFaceBoxesMade(), madeRead) << c.name << ": turned";
  }
}

TEST(KernelSolids, PlacementsAndMatricesRoundTrip) {
  MbPlacement3D p({1, 2, 3}, {1, 0, 0}, {0, 1, 0});
  MbCartPoint3D q(4, -5, 6);
  MbCartPoint3D l = p.PointToLocal(q);
  MbCartPoint3D back = p.GetMatrixFrom().TransformPoint(p.GetMatrixInto().TransformPoint(q));
  EXPECT_NEAR(Distance3D(back, q), 0, 1e-12);
  EXPECT_NEAR(Distance3D(p.PointToWorld(l), q), 0, 1e-12);
  MbMatrix3D r = MbMatrix3D::Rotation({0, 0, 0}, {0, 0, 1}, kPi / 2);
  MbCartPoint3D t = r.TransformPoint({1, 0, 0});
  EXPECT_NEAR(t.x, 0, 1e-12);
  EXPECT_NEAR(t.y, 1, 1e-12);
  bool ok = false;
  EXPECT_TRUE((r * r.Inverted(&ok)).IsIdentity(1e-12));
  EXPECT_TRUE(ok);
}

TEST(KernelSolids, MovedSolidKeepsItsFaceObjects) {
  SolidPtr b = Box(0, 0, 0, 1, 1, 1);
  const MbFace* f0 = b->GetFace(0);
  b->Move({10, 0, 0});
  EXPECT_EQ(b->GetFace(0), f0);
  EXPECT_NEAR(b->GetBox().pmin.x, 10, 1e-9);
  b->Rotate(MbAxis3D({0, 0, 0}, {0, 0, 1}), kPi);
  EXPECT_NEAR(b->GetBox().pmax.x, -10, 1e-9);
  EXPECT_NEAR(b->Volume(), 1, 1e-9);
}

TEST(KernelSolids, BooleanCodesTable) {
  SolidPtr a = Box(0, 0, 0, 10, 10, 10);
  SolidPtr inside = Box(2, 2, 2, 4, 4, 12);
  SolidPtr far = Box(20, 20, 20, 30, 30, 30);
  SolidPtr touching = Box(10, 0, 0, 20, 10, 10);
  SolidPtr huge = Box(-1, -1, -1, 11, 11, 11);
  struct Case {
    const char* name;
    const MbSolid* b;
    MbBooleanOp op;
    MbResultType code;
    double volume;  // of the result, -1 for none
  } cases[] = {
      {"difference", inside.get(), bo_Difference, rt_Success, 1000 - 32},
      {"difference far", far.get(), bo_Difference, rt_NoIntersect, -1},
      {"difference touching", touching.get(), bo_Difference, rt_NoIntersect, -1},
      {"difference swallowed", huge.get(), bo_Difference, rt_Absorbed, -1},
      {"intersection", inside.get(), bo_Intersect, rt_Success, 32},
      {"intersection far", far.get(), bo_Intersect, rt_NoIntersect, -1},
      {"intersection touching", touching.get(), bo_Intersect, rt_NoIntersect, -1},
      {"union", inside.get(), bo_Union, rt_Success, 1000 + 8},
      {"union touching", touching.get(), bo_Union, rt_Success, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MbSolid* r = nullptr;
    EXPECT_EQ(BooleanResult(*a, *c.b, c.op, MbSNameMaker(509), r), c.code);
    if (c.volume < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_NEAR(r->Volume(), c.volume, 1e-6);
    }
    delete r;
  }
  // The operands are untouched.
  EXPECT_NEAR(a->Volume(), 1000, 1e-9);
  EXPECT_EQ(a->GetFacesCount(), 6u);
}

TEST(KernelSolids, ListBooleansTakeManyToolsInOneRun) {
  SolidPtr plate = Box(0, 0, 0, 100, 100, 10);
  std::vector<SolidPtr> holes;
  std::vector<const MbSolid*> tools;
  for (int i = 0; i < 5; ++i) {
    holes.emplace_back(MakeCylinderSolid(MbPlacement3D({10.0 + 20 * i, 50, -1}, {0, 0, 1}, {1, 0, 0}), 2, 12, kNames));
    tools.push_back(holes.back().get());
  }
  MbSolid* r = nullptr;
  ASSERT_EQ(BooleanResult(*plate, tools, bo_Difference, MbSNameMaker(509), r), rt_Success);
  EXPECT_NEAR(r->Volume(), 100000 - 5 * kPi * 4 * 10, 1e-3);
  delete r;
  std::vector<const MbSolid*> none;
  ASSERT_EQ(BooleanResult(*plate, none, bo_Difference, MbSNameMaker(509), r), rt_Success);
  EXPECT_NEAR(r->Volume(), 100000, 1e-6);
  EXPECT_NE(r, plate.get());
  delete r;
}

TEST(KernelSolids, TruncationBySheetKeepsTheSideOfItsNormal) {
  SolidPtr b = Box(0, 0, 0, 10, 10, 10);
  // A sheet larger than the solid at z = 4, normal +Z.
  ContourPtr sq(new MbContour());
  sq->AddSegment(new MbLineSegment({-20, -20}, {20, -20}));
  sq->AddSegment(new MbLineSegment({20, -20}, {20, 20}));
  sq->AddSegment(new MbLineSegment({20, 20}, {-20, 20}));
  sq->AddSegment(new MbLineSegment({-20, 20}, {-20, -20}));
  SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, 4}, {0, 0, 1}, {1, 0, 0}), *sq, kNames));
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->IsSheet());
  MbVector3D n;
  const MbSurface& s = sheet->GetFace(0)->GetSurface();
  ASSERT_TRUE(sheet->GetFace(0)->Normal(s.GetUMid(), s.GetVMid(), n));
  EXPECT_NEAR(n.z, 1, 1e-12);
  MbSolid* up = nullptr;
  MbSolid* down = nullptr;
  ASSERT_EQ(TruncateSolid(*b, *sheet, true, kNames, up), rt_Success);
  ASSERT_EQ(TruncateSolid(*b, *sheet, false, kNames, down), rt_Success);
  EXPECT_NEAR(up->GetBox().pmin.z, 4, 1e-7);
  EXPECT_NEAR(up->Volume(), 600, 1e-6);
  EXPECT_NEAR(down->GetBox().pmax.z, 4, 1e-7);
  EXPECT_NEAR(down->Volume(), 400, 1e-6);
  delete up;
  delete down;
  // A sheet that misses the solid.
  SolidPtr far(MakePlanarSheet(MbPlacement3D({0, 0, 40}, {0, 0, 1}, {1, 0, 0}), *sq, kNames));
  MbSolid* none = nullptr;
  EXPECT_EQ(TruncateSolid(*b, *far, true, kNames, none), rt_NoIntersect);
  EXPECT_EQ(none, nullptr);
  // A solid cutter: outside (positive) or inside.
  SolidPtr cutter = Box(5, -1, -1, 11, 11, 11);
  MbSolid* out = nullptr;
  ASSERT_EQ(TruncateSolid(*b, *cutter, true, kNames, out), rt_Success);
  EXPECT_NEAR(out->Volume(), 500, 1e-6);
  delete out;
}

// The faces of a solid at or above z as one sheet, each face as the solid
// has it (normals out of the solid).
SolidPtr FacesAbove(const TopoDS_Shape& solid, double z) {
  BRep_Builder bb;
  TopoDS_Shell shell;
  bb.MakeShell(shell);
  for (TopExp_Explorer e(solid, TopAbs_FACE); e.More(); e.Next()) {
    Bnd_Box box;
    BRepBndLib::Add(e.Current(), box);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    if (z0 > z - 1e-3) bb.Add(shell, e.Current());
  }
  return SolidPtr(MbOcct::NewSolid(shell, kNames));
}

// The faces of a solid in their order: orientation, area and the first
// vertex of each edge (what later work reads in this order).
std::vector<std::vector<double>> FaceSequence(const MbSolid& s) {
  std::vector<std::vector<double>> out;
  for (TopExp_Explorer f(MbOcct::Shape(s), TopAbs_FACE); f.More(); f.Next()) {
    GProp_GProps g;
    BRepGProp::SurfaceProperties(f.Current(), g);
    std::vector<double> face{static_cast<double>(f.Current().Orientation()), g.Mass()};
    for (TopExp_Explorer e(f.Current(), TopAbs_EDGE); e.More(); e.Next()) {
      TopoDS_Vertex a, b;
      TopExp::Vertices(TopoDS::Edge(e.Current()), a, b, Standard_True);
      const gp_Pnt p = BRep_Tool::Pnt(a);
      face.insert(face.end(), {static_cast<double>(e.Current().Orientation()), p.X(), p.Y(), p.Z()});
    }
    out.push_back(face);
  }
  return out;
}

TEST(KernelSolids, SheetAndSolidTruncatedTogetherAsOneAfterTheOther) {
  auto rect = [](double x0, double y0, double x1, double y1) {
    ContourPtr c(new MbContour());
    c->AddSegment(new MbLineSegment({x0, y0}, {x1, y0}));
    c->AddSegment(new MbLineSegment({x1, y0}, {x1, y1}));
    c->AddSegment(new MbLineSegment({x1, y1}, {x0, y1}));
    c->AddSegment(new MbLineSegment({x0, y1}, {x0, y0}));
    return c;
  };
  ContourPtr sq = rect(-20, -20, 20, 20), exact = rect(0, 0, 10, 10);
  ContourPtr inner = RoundedRect(3, 3, 7, 7, 1);
  // A stepped sheet: a pocket's floor at z = 1 and walls in a top at z = 4
  // wider than the solid, normals into the pocket and upwards.
  TopoDS_Shape pocket = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(20, 20, 4)).Shape(),
                                        BRepPrimAPI_MakeBox(gp_Pnt(2, 2, 1), gp_Pnt(8, 8, 10)).Shape())
                            .Shape();
  // A floor at z = 4 with walls up the solid's sides (on its faces), normals
  // into the room above the floor.
  TopoDS_Shape room = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 4), gp_Pnt(10, 10, 30)).Shape();
  BRep_Builder rb;
  TopoDS_Shell roomSheet;
  rb.MakeShell(roomSheet);
  for (TopExp_Explorer e(room, TopAbs_FACE); e.More(); e.Next()) {
    Bnd_Box box;
    BRepBndLib::Add(e.Current(), box);
    if (box.CornerMin().Z() < 29) rb.Add(roomSheet, e.Current().Reversed());
  }
  auto planar = [](const MbContour& c, double z) {
    return SolidPtr(MakePlanarSheet(MbPlacement3D({0, 0, z}, {0, 0, 1}, {1, 0, 0}), c, kNames));
  };
  TopoDS_Compound twoBoxes;
  BRep_Builder bb;
  bb.MakeCompound(twoBoxes);
  bb.Add(twoBoxes, BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 10, 10)).Shape());
  bb.Add(twoBoxes, BRepPrimAPI_MakeBox(gp_Pnt(12, 0, 0), gp_Pnt(18, 10, 10)).Shape());
  struct Case {
    const char* what;
    SolidPtr sheet, solid;
    MbResultType sheetCode, pieceCode;
    double pieceVolume;
  };
  Case cases[] = {
      {"sheet wider than the solid", planar(*sq, 4), Box(0, 0, 0, 10, 10, 10), rt_Success, rt_Success, 600},
      {"sheet ending on the solid's sides", planar(*exact, 4), Box(0, 0, 0, 10, 10, 10), rt_Success, rt_Success, 600},
      {"stepped sheet", FacesAbove(pocket, 1), Box(0, 0, 0, 10, 10, 10), rt_Success, rt_Success, 708},
      {"sheet on the solid's sides", SolidPtr(MbOcct::NewSolid(roomSheet, kNames)), Box(0, 0, 0, 10, 10, 10),
       rt_Success, rt_Success, 600},
      {"sheet apart from the solid", planar(*sq, 40), Box(0, 0, 0, 10, 10, 10), rt_NoIntersect, rt_Error, 0},
      {"sheet inside that splits nothing", planar(*inner, 4), Box(0, 0, 0, 10, 10, 10), rt_Success,
       rt_NoIntersect, 0},
      {"solid of two bodies", planar(*sq, 4), SolidPtr(MbOcct::NewSolid(twoBoxes, kNames)), rt_Success,
       rt_Success, 960},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.sheet && c.solid);
    MbSolid* trimmedOne = nullptr;
    MbSolid* pieceOne = nullptr;
    const MbResultType sheetCode = TruncateSolid(*c.sheet, *c.solid, false, kNames, trimmedOne);
    MbResultType pieceCode = rt_Error;
    if (trimmedOne) pieceCode = TruncateSolid(*c.solid, *trimmedOne, true, kNames, pieceOne);
    SolidPtr t1(trimmedOne), p1(pieceOne);
    EXPECT_EQ(sheetCode, c.sheetCode);
    EXPECT_EQ(pieceCode, c.pieceCode);

    MbSolid* trimmedBoth = nullptr;
    MbSolid* pieceBoth = nullptr;
    MbResultType pieceCodeBoth = rt_Error;
    EXPECT_EQ(TruncateSheetAndSolid(*c.sheet, *c.solid, kNames, trimmedBoth, pieceBoth, pieceCodeBoth), sheetCode);
    SolidPtr t2(trimmedBoth), p2(pieceBoth);
    EXPECT_EQ(pieceCodeBoth, pieceCode);
    ASSERT_EQ(!t1, !t2);
    ASSERT_EQ(!p1, !p2);
    if (t1) {
      EXPECT_TRUE(t2->IsSheet());
      EXPECT_EQ(FaceSequence(*t2), FaceSequence(*t1));
    }
    if (p1) {
      EXPECT_NEAR(p1->Volume(), c.pieceVolume, 1e-6);
      EXPECT_NEAR(p2->Volume(), p1->Volume(), 1e-6);
      EXPECT_EQ(FaceSequence(*p2), FaceSequence(*p1));
    }
  }
}

TEST(KernelSolids, CutBySurfaceOfAFaceExtendsTheFace) {
  SolidPtr b = Box(0, 0, 0, 10, 10, 10);
  // A small box whose top face (z = 3, normal +Z) is far narrower than b.
  SolidPtr small = Box(2, 2, 0, 3, 3, 3);
  const MbFace* top = nullptr;
  for (size_t i = 0; i < small->GetFacesCount(); ++i) {
    MbCube c;
    small->GetFace(i)->AddYourGabaritTo(c);
    if (c.pmin.z > 2.9) top = small->GetFace(i);
  }
  ASSERT_NE(top, nullptr);
  MbSolid* r = nullptr;
  ASSERT_EQ(CutSolidBySurface(*b, *top, 1, MbSNameMaker(510), r), rt_Success);
  EXPECT_NEAR(r->Volume(), 700, 1e-6);
  EXPECT_NEAR(r->GetBox().pmin.z, 3, 1e-7);
  delete r;
  ASSERT_EQ(CutSolidBySurface(*b, *top, -1, MbSNameMaker(510), r), rt_Success);
  EXPECT_NEAR(r->Volume(), 300, 1e-6);
  delete r;
}

TEST(KernelSolids, PlateWithPocketAndIslandSectionsIntoClosedLineArcLoops) {
  SolidPtr part = PlateWithPocket();
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->IsClosed());
  EXPECT_NEAR(part->Volume(), 100 * 60 * 20 - (60 * 30 - (4 - kPi) * 25) * 10 + kPi * 36 * 10, 1e-3);
  std::vector<MbContour*> loops;
  ASSERT_TRUE(SectionLoops(*part, MbPlacement3D({0, 0, 15}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-6, loops));
  ASSERT_EQ(loops.size(), 3u);  // outer, pocket wall, island
  std::vector<double> areas;
  int arcs = 0, lines = 0;
  for (MbContour* c : loops) {
    EXPECT_TRUE(c->IsClosed());
    EXPECT_TRUE(c->CheckConnection(1e-9));
    for (size_t i = 0; i < c->GetSegmentsCount(); ++i) (c->GetSegment(i)->IsStraight() ? lines : arcs)++;
    areas.push_back(LoopArea(*c));
    delete c;
  }
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], kPi * 36, 1e-6);
  EXPECT_NEAR(areas[1], 60 * 30 - (4 - kPi) * 25, 1e-6);
  EXPECT_NEAR(areas[2], 6000, 1e-6);
  EXPECT_EQ(lines, 8);
  EXPECT_EQ(arcs, 5);
  // Below the pocket: only the outer boundary; above the part: nothing.
  loops.clear();
  ASSERT_TRUE(SectionLoops(*part, MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-6, loops));
  ASSERT_EQ(loops.size(), 1u);
  delete loops[0];
  loops.clear();
  ASSERT_TRUE(SectionLoops(*part, MbPlacement3D({0, 0, 25}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-6, loops));
  EXPECT_TRUE(loops.empty());
}

TEST(KernelSolids, SectionCurvesCarryTheirFacesAndArcData) {
  SolidPtr cyl(MakeCylinderSolid(MbPlacement3D({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), 5, 10, kNames));
  std::vector<MbSectionCurve> curves;
  ASSERT_TRUE(SectionCurves(*cyl, MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), 0.1, curves));
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].kind, MbSectionCurve::Circle);
  EXPECT_NEAR(curves[0].radius, 5, 1e-9);
  EXPECT_NEAR(curves[0].centre.z, 5, 1e-9);
  EXPECT_EQ(cyl->GetFace(curves[0].faceIndex)->GetSurface().Kind(), MbSurfaceKind::Cylinder);
  SolidPtr b = Box(0, 0, 0, 10, 10, 10);
  curves.clear();
  ASSERT_TRUE(SectionCurves(*b, MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), 0.1, curves));
  ASSERT_EQ(curves.size(), 4u);
  for (size_t i = 0; i < curves.size(); ++i) {
    EXPECT_EQ(curves[i].kind, MbSectionCurve::Line);
    if (i > 0) {
      EXPECT_LT(curves[i - 1].faceIndex, curves[i].faceIndex);  // in face order
    }
  }
}

// Sections taken together, the faces of a solid in groups apart (holes far
// from each other and from the walls, two holes closer than the groups'
// gap, a hole of an edge with a loose tolerance), are the sections taken one
// by one, bit for bit and in the same order.
TEST(KernelSolids, SectionsTakenTogetherAreTheSectionsOneByOne) {
  SolidPtr plate = Box(0, 0, 0, 100, 100, 10);
  std::vector<SolidPtr> holes;
  std::vector<const MbSolid*> tools;
  auto hole = [&](double x, double y, double r) {
    holes.emplace_back(MakeCylinderSolid(MbPlacement3D({x, y, -1}, {0, 0, 1}, {1, 0, 0}), r, 12, kNames));
    tools.push_back(holes.back().get());
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) hole(15.0 + 20 * i, 15.0 + 20 * j, 3);
  hole(90, 40, 2);
  hole(90, 44.005, 2);  // 0.005 from the one before
  MbSolid* r = nullptr;
  ASSERT_EQ(BooleanResult(*plate, tools, bo_Difference, MbSNameMaker(509), r), rt_Success);
  SolidPtr holed(r);
  // the same with one hole's edges of a loose tolerance
  TopoDS_Shape loose = BRepBuilderAPI_Copy(MbOcct::Shape(*holed)).Shape();
  BRep_Builder builder;
  for (TopExp_Explorer e(loose, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    if (c.GetType() == GeomAbs_Circle && c.Circle().Location().Distance(gp_Pnt(15, 15, 0)) < 1e-6)
      builder.UpdateEdge(TopoDS::Edge(e.Current()), 1e-3);
  }
  SolidPtr tolerant(MbOcct::NewSolid(loose, kNames));
  const MbPlacement3D planes[] = {
      MbPlacement3D({0, 0, 0.5}, {0, 0, 1}, {1, 0, 0}),       MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}),
      MbPlacement3D({0, 0, 9.999}, {0, 0, 1}, {1, 0, 0}),     MbPlacement3D({0, 0, 20}, {0, 0, 1}, {1, 0, 0}),
      MbPlacement3D({50, 50, 5}, {0.2, 0.1, 1}, {1, 0, 0}),  // ellipses, fitted by arcs
  };
  std::vector<MbSectionTask> tasks;
  for (const MbSolid* s : {holed.get(), tolerant.get(), plate.get()})
    for (const MbPlacement3D& p : planes) {
      tasks.emplace_back();
      tasks.back().solid = s;
      tasks.back().plane = p;
    }
  tasks.emplace_back();  // no solid
  tasks.emplace_back();  // a sheet of no area: no plane
  tasks.back().solid = holed.get();
  tasks.back().sheetPlace = planes[1];
  tasks.back().sheetOutline = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  SectionCurvesOfTasks(tasks, 0.01);
  EXPECT_FALSE(tasks[tasks.size() - 2].ok);
  EXPECT_FALSE(tasks.back().ok);
  const auto same = [](const MbCartPoint3D& a, const MbCartPoint3D& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  for (size_t i = 0; i + 2 < tasks.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<MbSectionCurve> alone;
    ASSERT_TRUE(SectionCurves(*tasks[i].solid, tasks[i].plane, 0.01, alone));
    ASSERT_TRUE(tasks[i].ok);
    ASSERT_EQ(tasks[i].curves.size(), alone.size());
    if (i % std::size(planes) == 3) {
      EXPECT_TRUE(alone.empty());  // above the plate
    }
    if (i % std::size(planes) == 1) {
      EXPECT_EQ(alone.size(), 4u + (i < std::size(planes) * 2 ? 18u : 0u));
    }
    for (size_t k = 0; k < alone.size(); ++k) {
      const MbSectionCurve &a = alone[k], &b = tasks[i].curves[k];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.faceIndex, b.faceIndex);
      EXPECT_TRUE(same(a.begin, b.begin) && same(a.end, b.end) && same(a.middle, b.middle) && same(a.centre, b.centre));
      EXPECT_EQ(a.radius, b.radius);
      EXPECT_TRUE(a.axis.x == b.axis.x && a.axis.y == b.axis.y && a.axis.z == b.axis.z);
      ASSERT_TRUE(a.planar && b.planar);
      ASSERT_EQ(a.planar->GetSegmentsCount(), b.planar->GetSegmentsCount());
      for (size_t q = 0; q < a.planar->GetSegmentsCount(); ++q) {
        const MbCurve *ca = a.planar->GetSegment(q), *cb = b.planar->GetSegment(q);
        EXPECT_EQ(ca->IsStraight(), cb->IsStraight());
        EXPECT_TRUE(ca->GetStart().x == cb->GetStart().x && ca->GetStart().y == cb->GetStart().y);
        EXPECT_TRUE(ca->GetEnd().x == cb->GetEnd().x && ca->GetEnd().y == cb->GetEnd().y);
      }
    }
  }
}

TEST(KernelSolids, InclinedCylinderSectionIsFittedByArcsWithinTheAccuracy) {
  // Axis tilted 30 degrees from Z in the XZ plane; the section at z = 0 is an
  // ellipse with semi-axes r / cos 30 (along x) and r (along y).
  const double r = 5, tilt = kPi / 6, accuracy = 0.01;
  MbVector3D axis(std::sin(tilt), 0, std::cos(tilt));
  MbCartPoint3D base(-axis.x * 20, 0, -axis.z * 20);
  SolidPtr cyl(MakeCylinderSolid(MbPlacement3D(base, axis, {1, 0, 0}), r, 40, kNames));
  ASSERT_TRUE(cyl);
  std::vector<MbContour*> loops;
  ASSERT_TRUE(SectionLoops(*cyl, MbPlacement3D(), accuracy, 1e-6, loops));
  ASSERT_EQ(loops.size(), 1u);
  MbContour& c = *loops[0];
  EXPECT_TRUE(c.IsClosed());
  EXPECT_TRUE(c.CheckConnection(1e-9));
  EXPECT_GT(c.GetSegmentsCount(), 2u);
  double a = r / std::cos(tilt), bb = r;
  EXPECT_NEAR(LoopArea(c), kPi * a * bb, kPi * (a + bb) * accuracy * 2);
  // Every point of the fit lies within the accuracy of the ellipse.
  for (int i = 0; i <= 400; ++i) {
    MbCartPoint p;
    c.PointOn(c.GetTMax() * i / 400.0, p);
    double phi = std::atan2(p.y / bb, p.x / a);
    double best = 1e9;
    for (int k = -50; k <= 50; ++k) {
      double t = phi + k * 0.002;
      best = std::min(best, std::hypot(p.x - a * std::cos(t), p.y - bb * std::sin(t)));
    }
    EXPECT_LT(best, accuracy * 1.05);
  }
  delete loops[0];
}

TEST(KernelSolids, FilletsAndBossesAndTaperedExtrusions) {
  SolidPtr b = Box(0, 0, 0, 40, 30, 10);
  MbSolid* f = nullptr;
  ASSERT_EQ(FilletEdges(*b, 3, 1, kNames, f), rt_Success);
  SolidPtr rounded(f);
  EXPECT_NEAR(rounded->Volume(), (40 * 30 - (4 - kPi) * 9) * 10, 1e-3);
  std::vector<MbContour*> loops;
  ASSERT_TRUE(SectionLoops(*rounded, MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), 0.01, 1e-6, loops));
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0]->GetSegmentsCount(), 8u);
  delete loops[0];
  // A boss on top.
  SolidPtr boss(MakeCylinderSolid(MbPlacement3D({20, 15, 10}, {0, 0, 1}, {1, 0, 0}), 4, 5, kNames));
  SolidPtr withBoss = Unite(*rounded, *boss);
  EXPECT_NEAR(withBoss->GetBox().pmax.z, 15, 1e-7);
  // Tapered extrusion of a square: 10 x 10 growing by tan(10 deg) * 5 per side.
  ContourPtr sq(new MbContour());
  sq->AddSegment(new MbLineSegment({0, 0}, {10, 0}));
  sq->AddSegment(new MbLineSegment({10, 0}, {10, 10}));
  sq->AddSegment(new MbLineSegment({10, 10}, {0, 10}));
  sq->AddSegment(new MbLineSegment({0, 10}, {0, 0}));
  MbSolid* t = nullptr;
  ASSERT_EQ(ExtrudeContour(MbPlacement3D(), *sq, 5, 10 * kPi / 180, kNames, t), rt_Success);
  double g = 5 * std::tan(10 * kPi / 180);
  EXPECT_NEAR(t->GetBox().pmax.x, 10 + g, 1e-6);
  EXPECT_NEAR(t->GetBox().pmax.z, 5, 1e-6);
  EXPECT_TRUE(t->IsClosed());
  delete t;
}

TEST(KernelSolids, MeshesFaceOutwards) {
  SolidPtr part = PlateWithPocket();
  std::vector<MbGrid> grids;
  ASSERT_TRUE(TriangulateSolid(*part, 0.05, grids));
  ASSERT_EQ(grids.size(), part->GetFacesCount());
  size_t triangles = 0;
  for (const MbGrid& g : grids) {
    ASSERT_EQ(g.points.size(), g.normals.size());
    triangles += g.TrianglesCount();
    for (size_t t = 0; t < g.TrianglesCount(); ++t) {
      const float* p = &g.points[9 * t];
      const float* n = &g.normals[9 * t];
      MbVector3D e1(p[3] - p[0], p[4] - p[1], p[5] - p[2]), e2(p[6] - p[0], p[7] - p[1], p[8] - p[2]);
      MbVector3D w = Cross3D(e1, e2);
      if (Length3D(w) < 1e-9) continue;
      // The winding agrees with the corner normals.
      EXPECT_GT(Dot3D(w, MbVector3D(n[0], n[1], n[2])), 0);
      // Outward: a point along the normal, beyond the deflection, is outside.
      MbCartPoint3D c((p[0] + p[3] + p[6]) / 3, (p[1] + p[4] + p[7]) / 3, (p[2] + p[5] + p[8]) / 3);
      MbVector3D nn = Normalized3D(w);
      if (t % 7 == 0) {
        EXPECT_EQ(part->PointClassification(c + nn * 0.2, 1e-6), -1);
      }
    }
  }
  EXPECT_GT(triangles, 20u);
  // The solid itself carries no mesh afterwards and a face meshes alone.
  MbGrid one;
  ASSERT_TRUE(TriangulateFace(*part->GetFace(0), 0.1, one));
  EXPECT_GT(one.TrianglesCount(), 0u);
}

// A drafted wall's B-spline face whose outline holds, where its two long
// edges meet, a degenerated edge of no length: the mesher leaves it bare,
// and the display mesh has triangles on it all the same, whole or alone.
TEST(KernelSolids, MeshesAFaceWithAPointEdgeInItsOutline) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", shape));
  SolidPtr part(MbOcct::NewSolid(shape, kNames));
  ASSERT_TRUE(part);
  std::vector<MbGrid> grids;
  ASSERT_TRUE(TriangulateSolid(*part, MbMeshDefaultStep, grids));
  ASSERT_EQ(grids.size(), part->GetFacesCount());
  for (size_t i = 0; i < grids.size(); ++i) {
    EXPECT_GT(grids[i].TrianglesCount(), 0u) << "face " << i;
    MbGrid one;
    ASSERT_TRUE(TriangulateFace(*part->GetFace(i), MbMeshDefaultStep, one));
    EXPECT_GT(one.TrianglesCount(), 0u) << "face " << i;
  }
}

TEST(KernelSolids, ModelFilesRoundTripAndRefuseDamage) {
  MbModel model;
  MbSolid* b = MakeBoxSolid({0, 0, 0}, {1, 2, 3}, kNames);
  b->SetColor(0x123456);
  b->SetName("Заготовка");
  model.AddItem(b);
  MbAssembly* a = new MbAssembly();
  MbSolid* cyl = MakeCylinderSolid(MbPlacement3D(), 1, 2, kNames);
  cyl->SetVisible(false);
  a->AddItem(cyl, MbPlacement3D({5, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  model.AddItem(a, 7);
  std::string buf;
  ASSERT_TRUE(WriteModelToBuffer(model, buf));
  std::unique_ptr<MbModel, Deleter> back(ReadModelFromBuffer(buf));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->ItemsCount(), 2u);
  ASSERT_EQ(back->GetItem(0)->IsA(), st_Solid);
  const MbSolid* b2 = static_cast<const MbSolid*>(back->GetItem(0));
  EXPECT_EQ(b2->GetColor(), 0x123456u);
  EXPECT_EQ(b2->GetName(), "Заготовка");
  EXPECT_NEAR(b2->Volume(), 6, 1e-9);
  EXPECT_EQ(back->GetItemNumber(1), 7);
  ASSERT_EQ(back->GetItem(1)->IsA(), st_Assembly);
  const MbAssembly* a2 = static_cast<const MbAssembly*>(back->GetItem(1));
  ASSERT_EQ(a2->ItemsCount(), 1u);
  EXPECT_FALSE(a2->GetItem(0)->IsVisible());
  EXPECT_NEAR(a2->GetPlacement(0)->GetOrigin().x, 5, 1e-15);

  // Damage of any kind reads as null: a flipped byte, a cut, foreign data, nothing.
  std::string error;
  std::string flipped = buf;
  flipped[buf.size() / 2] ^= 0x40;
  std::string cut = buf.substr(0, buf.size() - 10);
  std::string foreign = "ISO-10303-21;\nHEADER;\n" + std::string(100, 'x');
  for (const std::string* bad : {&flipped, &cut, &foreign}) {
    error.clear();
    EXPECT_EQ(ReadModelFromBuffer(*bad, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(ReadModelFromBuffer(std::string()), nullptr);
  EXPECT_EQ(ReadModelFile("/nonexistent/folder/Model.c3d"), nullptr);
  // Files: written whole, read back.
  std::string path = ::testing::TempDir() + "kernel_model_test.c3d";
  ASSERT_TRUE(WriteModelFile(model, path));
  std::unique_ptr<MbModel, Deleter> file(ReadModelFile(path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->ItemsCount(), 2u);
  EXPECT_FALSE(WriteModelFile(model, "/nonexistent/folder/Model.c3d", &error));
  std::remove(path.c_str());
}

namespace {
uint32_t TestCrc32(const std::string& d, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<unsigned char>(d[i]);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}
}  // namespace

// Damage behind a valid checksum reaches the BREP reader itself: it must be
// refused (or read) without anything escaping the layer.
TEST(KernelSolids, DamagedBrepBehindAValidChecksumIsRefused) {
  MbModel model;
  model.AddItem(MakeCylinderSolid(MbPlacement3D(), 2, 5, kNames));
  std::string buf;
  ASSERT_TRUE(WriteModelToBuffer(model, buf));
  size_t body = buf.size() - 4;
  int refused = 0;
  for (size_t pos = 80; pos < body; pos += 37) {
    std::string bad = buf;
    bad[pos] = static_cast<char>(bad[pos] ^ 0x5A);
    uint32_t crc = TestCrc32(bad, body);
    for (int i = 0; i < 4; ++i) bad[body + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    MbModel* m = ReadModelFromBuffer(bad);
    if (!m) ++refused;
    delete m;
  }
  EXPECT_GT(refused, 0);
}

TEST(KernelSolids, NoOpenCascadeFailureLeavesTheLayer) {
  SolidPtr b = Box(0, 0, 0, 10, 10, 10);
  // An open sheet (one face) and degenerate inputs everywhere.
  ContourPtr tri(new MbContour());
  tri->AddSegment(new MbLineSegment({0, 0}, {1, 0}));
  tri->AddSegment(new MbLineSegment({1, 0}, {0, 1}));
  tri->AddSegment(new MbLineSegment({0, 1}, {0, 0}));
  SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, 20}, {0, 0, 1}, {1, 0, 0}), *tri, kNames));
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->IsClosed());
  EXPECT_EQ(sheet->BoundaryEdgesCount(), 3u);
  ContourPtr open(new MbContour());
  open->AddSegment(new MbLineSegment({0, 0}, {1, 0}));
  ContourPtr empty(new MbContour());
  ContourPtr bow(new MbContour());  // self-crossing
  bow->AddSegment(new MbLineSegment({0, 0}, {1, 1}));
  bow->AddSegment(new MbLineSegment({1, 1}, {1, 0}));
  bow->AddSegment(new MbLineSegment({1, 0}, {0, 1}));
  bow->AddSegment(new MbLineSegment({0, 1}, {0, 0}));
  const double nan = std::nan("");
  MbSolid* r = nullptr;
  EXPECT_EQ(MakeBoxSolid({0, 0, 0}, {0, 1, 1}, kNames), nullptr);
  EXPECT_EQ(MakeBoxSolid({nan, 0, 0}, {1, 1, 1}, kNames), nullptr);
  EXPECT_EQ(MakeCylinderSolid(MbPlacement3D(), nan, 1, kNames), nullptr);
  EXPECT_EQ(MakeCylinderSolid(MbPlacement3D(), 1, 0, kNames), nullptr);
  EXPECT_EQ(MakeConeSolid(MbPlacement3D(), 1, 1, 1, kNames), nullptr);
  EXPECT_EQ(MakePlanarSheet(MbPlacement3D(), *empty, kNames), nullptr);
  EXPECT_EQ(MakePlanarSheet(MbPlacement3D(), *open, kNames), nullptr);
  EXPECT_NE(ExtrudeContour(MbPlacement3D(), *open, 5, 0, kNames, r), rt_Success);
  EXPECT_NE(ExtrudeContour(MbPlacement3D(), *empty, 5, 0, kNames, r), rt_Success);
  EXPECT_NE(ExtrudeContour(MbPlacement3D(), *tri, nan, 0, kNames, r), rt_Success);
  ExtrudeContour(MbPlacement3D(), *bow, 5, 0, kNames, r);
  delete r;
  r = nullptr;
  EXPECT_NE(FilletEdges(*b, 50, 0, kNames, r), rt_Success);  // radius too large
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(FilletEdges(*sheet, nan, 0, kNames, r), rt_Success);
  // Booleans, cuts and sections with the open sheet: a code, never a throw.
  for (MbBooleanOp op : {bo_Union, bo_Difference, bo_Intersect}) {
    BooleanResult(*b, *sheet, op, kNames, r);
    delete r;
    BooleanResult(*sheet, *b, op, kNames, r);
    delete r;
  }
  TruncateSolid(*sheet, *b, true, kNames, r);
  delete r;
  CutSolidBySurface(*sheet, *b->GetFace(0), 1, kNames, r);
  delete r;
  std::vector<MbSolid*> parts;
  EXPECT_EQ(DetachParts(*sheet, kNames, parts), rt_Success);
  for (MbSolid* p : parts) delete p;
  ThickenFaces(*sheet, {sheet->GetFace(0)}, 0, 0, kNames, r);
  EXPECT_EQ(r, nullptr);
  ThickenFaces(*sheet, {sheet->GetFace(0)}, nan, 0, kNames, r);
  delete r;
  EXPECT_NE(SheetFromCurves({}, kNames, r), rt_Success);
  std::vector<MbContour*> loops;
  SectionLoops(*sheet, MbPlacement3D({0, 0, 20}, {0, 0, 1}, {1, 0, 0}), 0.1, 1e-6, loops);
  for (MbContour* c : loops) delete c;
  loops.clear();
  SectionLoops(*b, MbPlacement3D({nan, 0, 0}, {0, 0, 1}, {1, 0, 0}), 0.1, 1e-6, loops);
  for (MbContour* c : loops) delete c;
  EXPECT_FALSE(SolidsIntersect(*sheet, *Box(50, 50, 50, 60, 60, 60), false));
  MbGrid g;
  TriangulateFace(*sheet->GetFace(0), nan, g);
  std::vector<MbGrid> grids;
  TriangulateSolid(*sheet, -1, grids);
  MbVector3D n;
  sheet->GetFace(0)->Normal(nan, nan, n);
  MbCartPoint3D p;
  sheet->GetFace(0)->GetSurface().PointOn(nan, 1e300, p);
  EXPECT_EQ(sheet->PointClassification({nan, 0, 0}, 1e-6) >= -2, true);
  MbSolid* moved = b->Duplicate();
  MbMatrix3D singular;
  for (int i = 0; i < 3; ++i) singular.SetEl(i, i, 0.0);
  moved->Transform(singular);  // refused, the solid stays as it was
  EXPECT_NEAR(moved->Volume(), 1000, 1e-9);
  delete moved;
}

TEST(KernelSolids, SolidIntersectionAndTouch) {
  SolidPtr a = Box(0, 0, 0, 10, 10, 10);
  SolidPtr touching = Box(10, 0, 0, 20, 10, 10);
  SolidPtr overlapping = Box(5, 5, 5, 15, 15, 15);
  SolidPtr inside = Box(2, 2, 2, 3, 3, 3);
  SolidPtr far = Box(30, 0, 0, 40, 10, 10);
  SolidPtr corner = Box(10, 10, 10, 20, 20, 20);      // one common vertex only
  SolidPtr onFace = Box(4, 4, 10, 6, 6, 12);          // on a face, no common vertex
  SolidPtr nearly = Box(4, 4, 10.001, 6, 6, 12);      // a gap above the face
  EXPECT_TRUE(SolidsIntersect(*a, *corner, true));
  EXPECT_TRUE(SolidsIntersect(*onFace, *a, true));
  EXPECT_FALSE(SolidsIntersect(*a, *nearly, true));
  EXPECT_TRUE(SolidsIntersect(*a, *overlapping, false));
  EXPECT_TRUE(SolidsIntersect(*a, *inside, false));
  EXPECT_TRUE(SolidsIntersect(*a, *inside, true));
  EXPECT_FALSE(SolidsIntersect(*a, *touching, false));
  EXPECT_TRUE(SolidsIntersect(*a, *touching, true));
  EXPECT_FALSE(SolidsIntersect(*a, *far, true));
}

// Solids whose boxes overlap: apart in a notch or a hole of the other, met
// only by a face lying on the other's face, one inside the other,
// or crossing with no vertex of either inside the other.
TEST(KernelSolids, SolidIntersectionWithinTheOthersBox) {
  MbSolid* l = nullptr;
  ASSERT_EQ(BooleanResult(*Box(0, 0, 0, 10, 10, 5), *Box(0, 0, 5, 5, 10, 10), bo_Union, kNames, l), rt_Success);
  SolidPtr lShape(l);
  MbSolid* f = nullptr;
  ASSERT_EQ(BooleanResult(*Box(0, 0, 0, 30, 30, 10), *Box(10, 10, -1, 20, 20, 11), bo_Difference, kNames, f),
            rt_Success);
  SolidPtr frame(f);
  SolidPtr bar = Box(0, 10, 0, 30, 20, 10);
  struct Case {
    const char* what;
    SolidPtr a;
    const MbSolid* b;
    bool touch, overlap;
  } cases[] = {{"in the L's notch", Box(6, 1, 6, 9, 9, 9), lShape.get(), false, false},
               {"on the notch's floor", Box(6, 1, 5, 9, 9, 9), lShape.get(), true, false},
               {"on the notch's wall", Box(5, 3, 6, 8, 4, 7), lShape.get(), true, false},
               {"in the L's step", Box(1, 1, 1, 4, 9, 9), lShape.get(), true, true},
               {"through the frame's hole", Box(12, 12, -5, 18, 18, 15), frame.get(), false, false},
               {"along the hole's wall", Box(10, 12, -5, 18, 18, 15), frame.get(), true, false},
               {"across the frame's hole", Box(5, 12, 2, 25, 18, 8), frame.get(), true, true},
               {"across a bar", Box(10, 0, 2, 20, 30, 8), bar.get(), true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(SolidsIntersect(*c.a, *c.b, true), c.touch) << c.what;
    EXPECT_EQ(SolidsIntersect(*c.b, *c.a, true), c.touch) << c.what;
    EXPECT_EQ(SolidsIntersect(*c.a, *c.b, false), c.overlap) << c.what;
    EXPECT_EQ(SolidsIntersect(*c.b, *c.a, false), c.overlap) << c.what;
  }
}

// A solid lies within another only where their difference leaves nothing:
// sharing faces of the outer one counts as within, the notch of an L-shaped
// solid (inside its box, outside its material) does not, nor does a sheet.
TEST(KernelSolids, SolidWithinAnother) {
  SolidPtr outer = Box(0, 0, 0, 10, 10, 10);
  MbSolid* l = nullptr;
  ASSERT_EQ(BooleanResult(*Box(0, 0, 0, 10, 10, 5), *Box(0, 0, 5, 5, 10, 10), bo_Union, kNames, l), rt_Success);
  SolidPtr lShape(l);
  SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), *RoundedRect(2, 2, 4, 4, 0.5), kNames));
  ASSERT_TRUE(sheet);
  struct Case {
    const char* what;
    SolidPtr inner;
    const MbSolid* outer;
    bool within;
  } cases[] = {{"inside", Box(2, 2, 2, 3, 3, 3), outer.get(), true},
               {"on a face", Box(2, 2, 5, 3, 3, 10), outer.get(), true},
               {"the same", Box(0, 0, 0, 10, 10, 10), outer.get(), true},
               {"through a face", Box(2, 2, 5, 3, 3, 11), outer.get(), false},
               {"overlapping", Box(5, 5, 5, 15, 15, 15), outer.get(), false},
               {"far", Box(30, 0, 0, 40, 10, 10), outer.get(), false},
               {"in the L's step", Box(1, 1, 1, 4, 9, 9), lShape.get(), true},
               {"in the L's notch", Box(6, 1, 6, 9, 9, 9), lShape.get(), false},
               {"across the notch", Box(4, 1, 4, 6, 9, 6), lShape.get(), false}};
  for (const Case& c : cases) EXPECT_EQ(SolidWithin(*c.inner, *c.outer), c.within) << c.what;
  // asked all at once of each outer solid (a null one and a sheet among
  // them), the answers are those asked one by one
  for (const MbSolid* o : {static_cast<const MbSolid*>(outer.get()), static_cast<const MbSolid*>(lShape.get())}) {
    std::vector<const MbSolid*> inners = {nullptr, sheet.get()};
    for (const Case& c : cases) inners.push_back(c.inner.get());
    const std::vector<bool> within = SolidsWithin(inners, *o);
    ASSERT_EQ(within.size(), inners.size());
    EXPECT_FALSE(within[0]);
    EXPECT_FALSE(within[1]);
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(within[i + 2], SolidWithin(*cases[i].inner, *o)) << cases[i].what;
  }
  // the boxes alone cannot tell the notch from the step
  EXPECT_TRUE(SolidBoxWithin(*cases[7].inner, *lShape));
  EXPECT_FALSE(SolidBoxWithin(*cases[3].inner, *outer));
  EXPECT_FALSE(SolidWithin(*outer, *Box(2, 2, 2, 3, 3, 3)));
  EXPECT_FALSE(SolidWithin(*sheet, *outer));  // no closed solid
  EXPECT_FALSE(SolidWithin(*outer, *sheet));
}

// A sheet lying on a solid's face is clear on its outer side only; one that
// runs through the solid is clear on neither side; one far off on both. On a
// fine grid the points are shared among threads: a single sample point
// caught by a small solid still blocks its side.
TEST(KernelSolids, SheetClearSidesAgainstASolid) {
  SolidPtr block = Box(0, 0, 0, 10, 10, 10);
  // Around the sample point (15, 15) of a 12 x 12 grid over the sheet below.
  SolidPtr bothSides = Box(14.9, 14.9, 9.8, 15.1, 15.1, 10.2);
  SolidPtr below = Box(14.9, 14.9, 9.8, 15.1, 15.1, 10.05);
  ContourPtr sq(new MbContour());
  sq->AddSegment(new MbLineSegment({-20, -20}, {20, -20}));
  sq->AddSegment(new MbLineSegment({20, -20}, {20, 20}));
  sq->AddSegment(new MbLineSegment({20, 20}, {-20, 20}));
  sq->AddSegment(new MbLineSegment({-20, 20}, {-20, -20}));
  struct Case {
    const MbSolid* solid;
    double z;
    int grid;
    int sides;
  } cases[] = {{block.get(), 10.0, 6, 1},  {block.get(), 5.0, 6, 0},      {block.get(), 0.0, 6, 2},
               {block.get(), 30.0, 6, 3},  {block.get(), 10.0, 12, 1},    {block.get(), 5.0, 12, 0},
               {bothSides.get(), 10.0, 12, 0}, {below.get(), 10.0, 12, 1}, {below.get(), 10.0, 6, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " grid " << c.grid << " case " << (&c - cases));
    SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, c.z}, {0, 0, 1}, {1, 0, 0}), *sq, kNames));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(SheetClearSides(*sheet, *c.solid, 0.1, c.grid), c.sides);
  }
}

// The ray tester answers as the solid classifier does: points inside, outside,
// on a face, in a through hole and on its wall, on an edge and a vertex (the
// rays are not along the axes, so points in line with the block's edges are
// taken too). A sheet has no inside: the tester gives no answer.
TEST(KernelSolids, RayTesterClassifiesPointsOfASolidWithAThroughHole) {
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(40, 20, 10)).Shape();
  const TopoDS_Shape drill = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 10, -5), gp_Dir(0, 0, 1)), 4, 20).Shape();
  BRepAlgoAPI_Cut cut(block, drill);
  ASSERT_TRUE(cut.IsDone());
  SolidPtr holed(MbOcct::NewSolid(cut.Shape(), kNames));
  ASSERT_TRUE(holed);
  SolidRayTester tester(cut.Shape());
  ASSERT_TRUE(tester.Usable());
  struct Case {
    gp_Pnt p;
    int inside;
  } cases[] = {
      {{5, 5, 5}, 1},       {{35, 15, 9.9}, 1},   {{20, 15, 5}, 1},    {{20, 14.1, 5}, 1},   // inside, by the hole
      {{20, 10, 5}, 0},     {{20, 13.9, 5}, 0},   {{20, 10, 20}, 0},   {{-1, 5, 5}, 0},      // hole, outside
      {{50, 30, 30}, 0},    {{5, 5, 10.001}, 0},  {{45, 10, 5}, 0},    {{20, 10, -3}, 0},
      {{5, 5, 10}, 0},      {{0, 10, 5}, 0},      {{20, 14, 5}, 0},    {{24, 10, 0}, 0},     // on faces
      {{10, 0, 0}, 0},      {{40, 20, 10}, 0},    {{10, 10, 0.001}, 1}, {{39.999, 1, 1}, 1},  // edge, vertex, near
  };
  BRepClass3d_SolidClassifier classifier(cut.Shape());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X() << " " << c.p.Y() << " " << c.p.Z());
    const int answer = tester.Inside(c.p, 1e-7);
    // Undecided points are left to the classifier: still right.
    if (answer >= 0) {
      EXPECT_EQ(answer, c.inside);
    }
    classifier.Perform(c.p, 1e-7);
    EXPECT_EQ(classifier.State() == TopAbs_IN ? 1 : 0, c.inside);
  }
  // None of these points needs the classifier: the rays miss the edges.
  int decided = 0;
  for (const Case& c : cases) decided += tester.Inside(c.p, 1e-7) >= 0;
  EXPECT_EQ(decided, static_cast<int>(std::size(cases)));
  // Testers made like another (the side test's further workers get theirs
  // so) answer alike, made before the model met any face or after it met
  // them all, and outlive their model.
  std::unique_ptr<SolidRayTester> early = SolidRayTester::Like(SolidRayTester(cut.Shape()));
  std::unique_ptr<SolidRayTester> late = SolidRayTester::Like(tester);
  ASSERT_TRUE(early && late && early->Usable() && late->Usable());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "like " << c.p.X() << " " << c.p.Y() << " " << c.p.Z());
    EXPECT_EQ(early->Inside(c.p, 1e-7), tester.Inside(c.p, 1e-7));
    EXPECT_EQ(late->Inside(c.p, 1e-7), tester.Inside(c.p, 1e-7));
  }

  ContourPtr sq(new MbContour());
  sq->AddSegment(new MbLineSegment({0, 0}, {10, 0}));
  sq->AddSegment(new MbLineSegment({10, 0}, {10, 10}));
  sq->AddSegment(new MbLineSegment({10, 10}, {0, 10}));
  sq->AddSegment(new MbLineSegment({0, 10}, {0, 0}));
  SolidPtr sheet(MakePlanarSheet(MbPlacement3D({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), *sq, kNames));
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(SolidRayTester(MbOcct::Shape(*sheet)).Usable());
  EXPECT_EQ(SolidRayTester(TopoDS_Shape()).Inside(gp_Pnt(0, 0, 0), 1e-7), -1);

  // The side test gives the same answers through the tester: a sheet through
  // the holed block at mid height is blocked on both sides, one in the hole
  // (a small square around its axis) on neither.
  ContourPtr small(new MbContour());
  small->AddSegment(new MbLineSegment({18, 8}, {22, 8}));
  small->AddSegment(new MbLineSegment({22, 8}, {22, 12}));
  small->AddSegment(new MbLineSegment({22, 12}, {18, 12}));
  small->AddSegment(new MbLineSegment({18, 12}, {18, 8}));
  SolidPtr inHole(MakePlanarSheet(MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), *small, kNames));
  SolidPtr through(MakePlanarSheet(MbPlacement3D({0, 5, 5}, {0, 0, 1}, {1, 0, 0}), *sq, kNames));
  ASSERT_TRUE(inHole && through);
  EXPECT_EQ(SheetClearSides(*inHole, *holed, 0.1, 12), 3);
  EXPECT_EQ(SheetClearSides(*through, *holed, 0.1, 12), 0);
}

// Faces of one plane overlap only where they share an area: apart or meeting
// along an edge they do not.
TEST(KernelSolids, CoplanarFacesOverlapOnlyByArea) {
  auto square = [](double x0, double y0, double x1, double y1) {
    ContourPtr c(new MbContour());
    c->AddSegment(new MbLineSegment({x0, y0}, {x1, y0}));
    c->AddSegment(new MbLineSegment({x1, y0}, {x1, y1}));
    c->AddSegment(new MbLineSegment({x1, y1}, {x0, y1}));
    c->AddSegment(new MbLineSegment({x0, y1}, {x0, y0}));
    return SolidPtr(MakePlanarSheet(MbPlacement3D({0, 0, 2}, {0, 0, 1}, {1, 0, 0}), *c, kNames));
  };
  SolidPtr base = square(0, 0, 10, 10);
  struct Case {
    double x0, y0, x1, y1;
    bool overlap;
  } cases[] = {{5, 5, 15, 15, true}, {10, 0, 20, 10, false}, {30, 30, 40, 40, false}, {2, 2, 3, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x0);
    SolidPtr other = square(c.x0, c.y0, c.x1, c.y1);
    ASSERT_TRUE(base && other);
    EXPECT_EQ(base->GetFace(0)->OverlapsFace(*other->GetFace(0), 1e-6), c.overlap);
  }
}

// Faces proved apart without a face Boolean (a plane parts them, or one lies
// in a round hole of the other) and faces left to the Boolean get the
// Boolean's answer: the common area of the two faces.
TEST(KernelSolids, FaceOverlapAgreesWithTheCommonArea) {
  const gp_Pln plane(gp_Ax3(gp_Pnt(0, 0, 2), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)));
  auto circle = [](double x, double y, double r) {
    return BRepBuilderAPI_MakeWire(
               BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 2), gp_Dir(0, 0, 1)), r)).Edge())
        .Wire();
  };
  auto disc = [&](double x, double y, double r) { return BRepBuilderAPI_MakeFace(plane, circle(x, y, r)).Face(); };
  auto square = [&](double x0, double y0, double x1, double y1) {
    BRepBuilderAPI_MakePolygon p(gp_Pnt(x0, y0, 2), gp_Pnt(x1, y0, 2), gp_Pnt(x1, y1, 2), gp_Pnt(x0, y1, 2), true);
    return BRepBuilderAPI_MakeFace(plane, p.Wire()).Face();
  };
  // A square with a round hole (the hole's loop runs against the outer one).
  auto holed = [&](double hx, double hy, double r) {
    BRepBuilderAPI_MakeFace f(square(0, 0, 10, 10));
    f.Add(TopoDS::Wire(circle(hx, hy, r).Reversed()));
    return f.Face();
  };
  // Bands of a cylinder of radius 5 round the z axis: angles a0..a1, heights z0..z1.
  auto band = [](double a0, double a1, double z0, double z1) {
    Handle(Geom_CylindricalSurface) c = new Geom_CylindricalSurface(gp_Ax3(gp::XOY()), 5);
    return BRepBuilderAPI_MakeFace(c, a0, a1, z0, z1, 1e-7).Face();
  };
  // A disc on a plane whose parameters turn the other way (its normal is the
  // plane's main direction reversed): its outer circle runs round that normal.
  gp_Ax3 left(gp_Pnt(0, 0, 2), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
  left.YReverse();
  const TopoDS_Face leftDisc =
      BRepBuilderAPI_MakeFace(gp_Pln(left), BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(
                                                gp_Ax2(gp_Pnt(5, 5, 2), gp_Dir(0, 0, -1)), 3))
                                                .Edge())
                                                .Wire())
          .Face();
  struct Case {
    const char* what;
    TopoDS_Face a, b;
  } cases[] = {
      {"disc filling the hole", holed(5, 5, 3), disc(5, 5, 3)},
      {"disc in the hole", holed(5, 5, 3), disc(4, 5, 1.5)},
      {"disc over the hole's rim", holed(5, 5, 3), disc(5, 5, 3.5)},
      {"disc on the face beside the hole", holed(3, 3, 2), disc(7.5, 7.5, 1)},
      {"hole turned with its face", TopoDS::Face(holed(5, 5, 3).Reversed()), TopoDS::Face(disc(5, 5, 3).Reversed())},
      {"disc on a square", square(0, 0, 10, 10), disc(5, 5, 3)},
      {"square on a disc of a left-handed plane", square(4, 4, 6, 6), leftDisc},
      {"squares side by side", square(0, 0, 10, 10), square(10, 2, 20, 8)},
      {"squares overlapping", square(0, 0, 10, 10), square(9, 2, 20, 8)},
      {"square corner to corner", square(0, 0, 10, 10), square(10, 10, 20, 20)},
      {"half rounds", band(0, M_PI, 0, 10), band(M_PI, 2 * M_PI, 0, 10)},
      {"a third and the rest", band(0, 2 * M_PI / 3, 0, 10), band(2 * M_PI / 3, 2 * M_PI, 0, 10)},
      {"bands one over the other", band(0, 2 * M_PI, 0, 5), band(0, 2 * M_PI, 5, 10)},
      {"bands overlapping round", band(0, M_PI, 0, 10), band(M_PI / 2, 3 * M_PI / 2, 0, 10)},
      {"bands overlapping in height", band(0, M_PI, 0, 6), band(0, M_PI, 5, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BRepAlgoAPI_Common common(c.a, c.b);
    ASSERT_TRUE(common.IsDone());
    GProp_GProps g;
    BRepGProp::SurfaceProperties(common.Shape(), g);
    const bool shared = g.Mass() > 1e-12;
    SolidPtr a(MbOcct::NewSolid(c.a, kNames)), b(MbOcct::NewSolid(c.b, kNames));
    ASSERT_TRUE(a && b && a->GetFacesCount() == 1 && b->GetFacesCount() == 1);
    EXPECT_EQ(a->GetFace(0)->OverlapsFace(*b->GetFace(0), 1e-6), shared);
    EXPECT_EQ(b->GetFace(0)->OverlapsFace(*a->GetFace(0), 1e-6), shared);
  }
}

// The count of faulty edges is the shape checker's, whatever the fault: a
// vertex off its edge, contradicting flags, a bad range.
TEST(KernelSolids, InvalidEdgesAsTheShapeCheckerFindsThem) {
  auto checkerCount = [](const TopoDS_Shape& s) {
    BRepCheck_Analyzer check(s, Standard_False);
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(s, TopAbs_EDGE, edges);
    size_t n = 0;
    for (int i = 1; i <= edges.Extent(); ++i) n += !check.IsValid(edges(i));
    return n;
  };
  auto boxCopy = [] {
    return BRepBuilderAPI_Copy(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 20, 30)).Shape()).Shape();
  };
  auto anEdge = [](const TopoDS_Shape& s, int k) {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(s, TopAbs_EDGE, edges);
    return TopoDS::Edge(edges(k));
  };
  BRep_Builder b;
  TopoDS_Shape moved = boxCopy();  // a vertex far from its edges
  {
    TopoDS_Vertex v = TopExp::FirstVertex(anEdge(moved, 1));
    b.UpdateVertex(v, gp_Pnt(-1, -1, -1), 1e-7);
  }
  TopoDS_Shape flagged = boxCopy();  // an edge said to keep its parameters but not its range
  b.SameRange(anEdge(flagged, 2), Standard_False);
  TopoDS_Shape ranged = boxCopy();  // an edge whose range is turned round
  {
    TopoDS_Edge e = anEdge(ranged, 3);
    double f = 0, l = 0;
    BRep_Tool::Range(e, f, l);
    b.Range(e, l, f);
  }
  struct Case {
    const char* what;
    TopoDS_Shape shape;
    bool faulty;
  } cases[] = {{"sound box", boxCopy(), false},
               {"vertex moved", moved, true},
               {"range flag", flagged, true},
               {"range turned", ranged, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t expected = checkerCount(c.shape);
    EXPECT_EQ(expected > 0, c.faulty);
    SolidPtr s(MbOcct::NewSolid(c.shape, kNames));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->InvalidEdgesCount(), expected);
  }
}

// The room straight over and under the faces seen from above: a block with a
// hole drilled through leaves the hole's column out, so the stock around it
// less the columns is the hole's column alone; a pocketed plate with an
// island covers its whole box.
TEST(KernelSolids, ColumnsThroughFacesSeenFromAbove) {
  auto volume = [](const MbSolid& s) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(MbOcct::Shape(s), props);
    return props.Mass();
  };
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(40, 20, 10)).Shape();
  const TopoDS_Shape drill = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 10, -5), gp_Dir(0, 0, 1)), 4, 20).Shape();
  BRepAlgoAPI_Cut cut(block, drill);
  ASSERT_TRUE(cut.IsDone());
  SolidPtr holed(MbOcct::NewSolid(cut.Shape(), kNames));
  bool failed = true;
  SolidPtr columns(ColumnsThroughFaces(*holed, {0, 0, 1}, -5, 15, 0, kNames, &failed));
  ASSERT_TRUE(columns);
  EXPECT_FALSE(failed);
  EXPECT_NEAR(volume(*columns), (800 - 16 * kPi) * 20, 1e-3);
  EXPECT_GT(columns->PointClassification({5, 5, 12}, 1e-6), 0);   // over the block
  EXPECT_GT(columns->PointClassification({5, 5, -3}, 1e-6), 0);   // under it
  EXPECT_LE(columns->PointClassification({20, 10, 12}, 1e-6), 0); // over the hole
  MbSolid* open = nullptr;
  ASSERT_EQ(BooleanResult(*Box(0, 0, -5, 40, 20, 15), *columns, bo_Difference, MbSNameMaker(509), open), rt_Success);
  SolidPtr hole(open);
  EXPECT_NEAR(volume(*hole), 16 * kPi * 20, 1e-3);
  // Seen along another axis nothing of the block lies beside its faces there.
  SolidPtr side(ColumnsThroughFaces(*holed, {1, 0, 0}, -5, 45, 0, kNames, &failed));
  ASSERT_TRUE(side);
  EXPECT_NEAR(volume(*side), 20 * 10 * 50, 1e-3);
  // Asked for again (once a floor of a pick), the columns are kept: they come
  // back as a solid of their own, and another height range is made anew.
  SolidPtr again(ColumnsThroughFaces(*holed, {0, 0, 1}, -5, 15, 0, kNames, &failed));
  ASSERT_TRUE(again);
  EXPECT_FALSE(failed);
  EXPECT_NE(MbOcct::Shape(*again).TShape(), MbOcct::Shape(*columns).TShape());
  columns.reset();
  EXPECT_NEAR(volume(*again), (800 - 16 * kPi) * 20, 1e-3);
  SolidPtr taller(ColumnsThroughFaces(*holed, {0, 0, 1}, -5, 25, 0, kNames, &failed));
  ASSERT_TRUE(taller);
  EXPECT_NEAR(volume(*taller), (800 - 16 * kPi) * 30, 1e-3);

  SolidPtr plate = PlateWithPocket();
  // More faces seen from above than asked for: none made, and that is said.
  EXPECT_FALSE(ColumnsThroughFaces(*plate, {0, 0, 1}, -5, 25, 2, kNames, &failed));
  EXPECT_TRUE(failed);
  SolidPtr whole(ColumnsThroughFaces(*plate, {0, 0, 1}, -5, 25, 0, kNames, &failed));
  ASSERT_TRUE(whole);
  MbSolid* rest = nullptr;
  EXPECT_EQ(BooleanResult(*Box(0, 0, -5, 100, 60, 25), *whole, bo_Difference, MbSNameMaker(509), rest), rt_Absorbed);
  delete rest;
}

// A wall (the block's side x = 20) between a roof under it that rises from a
// point V of the wall and a chamfer over it that rises twice as steeply from
// V: the wall stands at y = 20 + t only between the roof's height there and
// the chamfer's, a band that narrows to nothing at V. A section shows the
// wall at a place only through a height inside its band there, and the
// sections at the edges' ends (V, the top) show none of it; the roof either a
// plane or a lying hole's cylinder through V.
TEST(KernelSolids, OutlineHeightsShowAWallStandingInANarrowBandOfHeights) {
  const auto prismX = [](std::initializer_list<gp_Pnt2d> yz, double x0, double x1) {
    BRepBuilderAPI_MakePolygon polygon;
    for (const gp_Pnt2d& p : yz) polygon.Add(gp_Pnt(x0, p.X(), p.Y()));
    polygon.Close();
    return BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(polygon.Wire()).Face(), gp_Vec(x1 - x0, 0, 0)).Shape();
  };
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(20, 0, -30), gp_Pnt(40, 40, 0)).Shape();
  // over z = -15 + 2 (y - 20)
  const TopoDS_Shape chamfer = prismX({{10, -35}, {30, 5}, {10, 5}}, 19, 41);
  const double r = std::sqrt(200.0);  // about (y 30, z -25), through V
  struct Case {
    const char* name;
    TopoDS_Shape roof;                   // taken out from under the wall
    std::function<double(double)> under;  // the roof's height at y = 20 + t
  } cases[] = {
      {"plane roof", prismX({{5, -30}, {45, -30}, {45, 10}}, 19, 30), [](double t) { return -15 + t; }},
      {"lying hole", BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(19, 30, -25), gp_Dir(1, 0, 0)), r, 11).Shape(),
       [r](double t) { return -25 + std::sqrt(r * r - (t - 10) * (t - 10)); }},
  };
  for (const Case& c : cases) {
    const TopoDS_Shape part = BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(block, c.roof).Shape(), chamfer).Shape();
    SolidPtr solid(MbOcct::NewSolid(part, kNames));
    ASSERT_TRUE(solid) << c.name;
    const std::vector<double> heights = OutlineHeights(*solid, MbCartPoint3D(0, 0, 0), MbVector3D(0, 0, 1), 0.005);
    for (double t : {0.05, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0, 3.0, 5.0}) {
      const double low = c.under(t), high = std::min(0.0, -15 + 2 * t);
      ASSERT_LT(low, high) << c.name << " t " << t;
      EXPECT_TRUE(std::any_of(heights.begin(), heights.end(), [&](double h) { return h > low && h < high; }))
          << c.name << ": no height shows the wall at y " << 20 + t << " (between Z" << low << " and Z" << high << ")";
    }
  }
}

// What the vertices of each face prove it spans along a direction: for the
// faces of a box exactly their extent, along an axis and across the axes; a
// sphere's poles tell its height and nothing of its width.
TEST(KernelSolids, FaceVertexSpreadIsWhatTheFaceSpansAtLeast) {
  SolidPtr box = Box(0, 0, 0, 10, 20, 30);
  const double r = std::sqrt(0.5);
  for (const MbVector3D& d : {MbVector3D(0, 0, 1), MbVector3D(1, 0, 0), MbVector3D(r, r, 0)}) {
    int flat = 0;
    for (size_t i = 0; i < box->GetFacesCount(); ++i) {
      const MbFace* face = box->GetFace(i);
      MbCube b;
      face->AddYourGabaritTo(b);
      double low = 1e300, high = -1e300;
      for (int k = 0; k < 8; ++k) {
        const double h = (k & 1 ? b.pmax.x : b.pmin.x) * d.x + (k & 2 ? b.pmax.y : b.pmin.y) * d.y +
                         (k & 4 ? b.pmax.z : b.pmin.z) * d.z;
        low = std::min(low, h);
        high = std::max(high, h);
      }
      const double spread = FaceVertexSpread(*face, d);
      EXPECT_NEAR(spread, high - low, 1e-6) << "face " << i << " along " << d.x << " " << d.y << " " << d.z;
      if (spread < 1e-6) ++flat;
    }
    EXPECT_EQ(flat, d.y == 0 ? 2 : 0);
  }
  SolidPtr ball(MbOcct::NewSolid(BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 5).Shape(), kNames));
  ASSERT_EQ(ball->GetFacesCount(), 1u);
  EXPECT_NEAR(FaceVertexSpread(*ball->GetFace(0), {0, 0, 1}), 10, 1e-6);
  EXPECT_NEAR(FaceVertexSpread(*ball->GetFace(0), {1, 0, 0}), 0, 1e-6);
}

// The room under a cap standing on a post comes with points a little under
// the cap's underside: in the room, in none of the part, as many as asked
// for at most. A part with nothing overhanging gives no room and no point.
TEST(KernelSolids, ShadowUnderFacesGivesPointsUnderTheOverhangs) {
  BRepAlgoAPI_Fuse fuse(MbOcct::Shape(*Box(0, 0, 0, 10, 10, 20)), MbOcct::Shape(*Box(-10, -10, 20, 20, 20, 25)));
  ASSERT_TRUE(fuse.IsDone());
  SolidPtr part(MbOcct::NewSolid(fuse.Shape(), kNames));
  for (size_t most : {size_t(8), size_t(1)}) {
    std::vector<MbCartPoint3D> under;
    bool failed = true;
    SolidPtr shadow(ShadowUnderFaces(*part, {0, 0, 1}, 0, 30, kNames, &failed, &under, most));
    ASSERT_TRUE(shadow);
    EXPECT_FALSE(failed);
    ASSERT_FALSE(under.empty());
    EXPECT_LE(under.size(), most);
    for (const MbCartPoint3D& p : under) {
      EXPECT_NEAR(p.z, 19.98, 1e-9);
      EXPECT_EQ(shadow->PointClassification(p, 1e-6), 1);
      EXPECT_EQ(part->PointClassification(p, 1e-6), -1);
    }
  }
  std::vector<MbCartPoint3D> under{MbCartPoint3D(1, 2, 3)};
  bool failed = true;
  EXPECT_FALSE(ShadowUnderFaces(*Box(0, 0, 0, 10, 10, 20), {0, 0, 1}, 0, 30, kNames, &failed, &under, 8));
  EXPECT_FALSE(failed);
  EXPECT_TRUE(under.empty());
}

// A plate with its bottom edge along y = 0 and its top edge along y = 60
// rounded: the bottom round turns from facing down to level where it meets
// the side, and is seen only from below, as the bottom is; the top round,
// the sides and the top are seen from above.
TEST(KernelSolids, ARoundUnderASideLooksAgainstUp) {
  const TopoDS_Shape plate = MbOcct::Shape(*Box(0, 0, 0, 100, 60, 20));
  BRepFilletAPI_MakeFillet fillet(plate);
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(plate, TopAbs_EDGE, edges);
  for (int k = 1; k <= edges.Extent(); ++k) {
    Bnd_Box b;
    BRepBndLib::Add(edges(k), b);
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    const bool alongX = x1 - x0 > 50;
    if (alongX && ((y1 < 1 && z1 < 1) || (y0 > 59 && z0 > 19))) fillet.Add(3, TopoDS::Edge(edges(k)));
  }
  ASSERT_EQ(fillet.NbContours(), 2);
  fillet.Build();
  ASSERT_TRUE(fillet.IsDone());
  SolidPtr part(MbOcct::NewSolid(fillet.Shape(), kNames));
  int rounds = 0;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) {
    const MbFace& face = *part->GetFace(i);
    MbCube c;
    face.AddYourGabaritTo(c);
    const bool round = face.GetSurface().Kind() != MbSurfaceKind::Plane;
    rounds += round;
    const bool seenFromBelowOnly = c.pmax.z < 1e-6 || (round && c.pmax.z < 3 + 1e-6);
    EXPECT_EQ(FaceLooksAgainst(face, {0, 0, 1}), seenFromBelowOnly)
        << "face " << i << " at z " << c.pmin.z << ".." << c.pmax.z << " y " << c.pmin.y << ".." << c.pmax.y;
  }
  EXPECT_EQ(rounds, 2);
}

// A floor that Booleans left in faces of its own (a pocket's floor and a
// step's at its depth that meet) joins into one face of their area, looking
// the way they did; faces in two planes, faces that meet only at a corner
// and a sheet of one face give none.
TEST(KernelSolids, FacesOfOnePlaneJoinIntoOneFace) {
  auto area = [](const TopoDS_Shape& s) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(s, props);
    return props.Mass();
  };
  // the up-facing faces of the solid at height z (and its top, when asked)
  auto floorFaces = [](const MbSolid& solid, double z, bool withTop) {
    std::vector<int> picked;
    for (size_t i = 0; i < solid.GetFacesCount(); ++i) {
      Bnd_Box box;
      BRepBndLib::AddOptimal(MbOcct::Face(*solid.GetFace(i)), box, false, false);
      double x0, y0, z0, x1, y1, z1;
      box.Get(x0, y0, z0, x1, y1, z1);
      if (z1 - z0 < 1e-6 && (std::fabs(z0 - z) < 1e-6 || (withTop && std::fabs(z0 - 20) < 1e-6)))
        picked.push_back(static_cast<int>(i));
    }
    return picked;
  };
  SolidPtr plate = Box(0, 0, 0, 100, 60, 20);
  SolidPtr pocket = Diff(*plate, *Box(20, 15, 10, 80, 45, 21));
  SolidPtr stepped = Diff(*pocket, *Box(0, 40, 10, 100, 61, 21));
  SolidPtr corners = Diff(*Diff(*plate, *Box(10, 10, 10, 30, 30, 21)), *Box(30, 30, 10, 50, 50, 21));
  struct Case {
    const char* name;
    const MbSolid* solid;
    bool withTop;
    double joined;  // the joined face's area; 0: none
  };
  for (const Case& c : {Case{"pocket and step", stepped.get(), false, 60 * 25 + 100 * 20},
                        Case{"with the top", stepped.get(), true, 0}, Case{"one face", pocket.get(), false, 0},
                        Case{"meeting at a corner", corners.get(), false, 0}}) {
    SCOPED_TRACE(c.name);
    const std::vector<int> picked = floorFaces(*c.solid, 10, c.withTop);
    ASSERT_FALSE(picked.empty());
    if (c.joined > 0) { ASSERT_GE(picked.size(), 2u); }  // the floor is in faces of its own
    SolidPtr sheet(KeepSolidFaces(*c.solid, picked));
    ASSERT_TRUE(sheet);
    SolidPtr joined(JoinedPlanarSheet(*sheet, kNames));
    if (c.joined == 0) {
      EXPECT_FALSE(joined);
      continue;
    }
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->GetFacesCount(), 1u);
    const TopoDS_Face& face = MbOcct::Face(*joined->GetFace(0));
    EXPECT_NEAR(area(face), c.joined, 1e-6);
    double u = 0, v = 0;
    gp_Pnt p;
    gp_Dir n;
    ASSERT_TRUE(PointInsideFace(face, u, v) && FaceNormalAt(face, u, v, p, n));
    EXPECT_GT(n.Z(), 0.999);
    EXPECT_NEAR(p.Z(), 10, 1e-9);
  }
}

// Columns made from the faces' outlines in the plane are the room the
// prisms of the faces take within the height range: on a block with a
// chamfer, a countersunk through hole (a cone closed by its seam) and a
// spherical dimple, seen from above and along a tilted axis (the prisms of
// the curved faces reach beyond the range; the outlines' columns do not).
TEST(KernelSolids, ColumnsFromOutlinesAreThePrismsRoomWithinTheRange) {
  auto volume = [](const TopoDS_Shape& s) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(s, props);
    return props.Mass();
  };
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(40, 30, 10)).Shape();
  BRepBuilderAPI_MakePolygon wedge(gp_Pnt(-1, 26, 12), gp_Pnt(-1, 32, 12), gp_Pnt(-1, 32, 6), Standard_True);
  const TopoDS_Shape cutters[] = {
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(wedge.Wire()).Face(), gp_Vec(42, 0, 0)).Shape(),
      BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(10, 15, 7), gp_Dir(0, 0, 1)), 2, 5, 3.5).Shape(),
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10, 15, -1), gp_Dir(0, 0, 1)), 2, 12).Shape(),
      BRepPrimAPI_MakeSphere(gp_Pnt(28, 15, 13), 4).Shape()};
  for (const TopoDS_Shape& cutter : cutters) {
    BRepAlgoAPI_Cut cut(part, cutter);
    ASSERT_TRUE(cut.IsDone());
    part = cut.Shape();
  }
  SolidPtr solid(MbOcct::NewSolid(part, kNames));
  ASSERT_TRUE(solid);
  struct Case {
    const char* what;
    gp_Dir up;
  };
  const Case cases[] = {{"from above", gp_Dir(0, 0, 1)}, {"along a tilted axis", gp_Dir(0, 0.3, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MbVector3D up(c.up.X(), c.up.Y(), c.up.Z());
    const double low = -5, high = 15;
    bool failed = true;
    SolidPtr outlines(ColumnsThroughFaces(*solid, up, low, high, 0, kNames, &failed, MbColumnsWay::Outlines));
    ASSERT_TRUE(outlines);
    EXPECT_FALSE(failed);
    SolidPtr prisms(ColumnsThroughFaces(*solid, up, low, high, 0, kNames, &failed, MbColumnsWay::Prisms));
    ASSERT_TRUE(prisms);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(BRepCheck_Analyzer(MbOcct::Shape(*outlines)).IsValid());
    // The range: a box with its bottom on the plane at `low` across `up`.
    gp_Ax2 frame(gp_Pnt(c.up.XYZ() * low), c.up);
    frame.SetLocation(frame.Location().Translated(gp_Vec(frame.XDirection()) * -100 + gp_Vec(frame.YDirection()) * -100));
    const TopoDS_Shape range = BRepPrimAPI_MakeBox(frame, 200, 200, high - low).Shape();
    BRepAlgoAPI_Common within(MbOcct::Shape(*prisms), range);
    ASSERT_TRUE(within.IsDone());
    const double expected = volume(within.Shape());
    EXPECT_NEAR(volume(MbOcct::Shape(*outlines)), expected, 1e-6 * expected);
    BRepAlgoAPI_Cut more(MbOcct::Shape(*outlines), within.Shape()), less(within.Shape(), MbOcct::Shape(*outlines));
    ASSERT_TRUE(more.IsDone() && less.IsDone());
    EXPECT_NEAR(volume(more.Shape()), 0, 1e-6 * expected);
    EXPECT_NEAR(volume(less.Shape()), 0, 1e-6 * expected);
  }
  // From above the hole's column is left out; the countersink's and the
  // dimple's are in.
  SolidPtr columns(ColumnsThroughFaces(*solid, {0, 0, 1}, -5, 15, 0, kNames));
  ASSERT_TRUE(columns);
  EXPECT_NEAR(volume(MbOcct::Shape(*columns)), (1200 - 4 * kPi) * 20, 1e-3);
  EXPECT_LE(columns->PointClassification({10, 15, 12}, 1e-6), 0);
  EXPECT_GT(columns->PointClassification({12.5, 15, 12}, 1e-6), 0);  // over the countersink
  EXPECT_GT(columns->PointClassification({28, 15, 12}, 1e-6), 0);
  EXPECT_GT(columns->PointClassification({20, 29, -4}, 1e-6), 0);  // under the chamfer
}

// A blind slot with a round end cut into a plate: the slot's floor stays in
// two faces on one plane (the box's and the end's). The offset of all the
// part's faces by an allowance, as a sheet and as the wall between the part
// and its offset, is made all round the part.
TEST(KernelSolids, OffsetOfAllFacesOfAPartWithARoundEndedBlindSlot) {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(100, 80, 15)).Shape();
  BRepAlgoAPI_Fuse slot(BRepPrimAPI_MakeBox(gp_Pnt(25, 43, 7), gp_Pnt(75, 57, 16)).Shape(),
                        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(25, 50, 7), gp_Dir(0, 0, 1)), 7, 9).Shape());
  ASSERT_TRUE(slot.IsDone());
  BRepAlgoAPI_Cut cut(plate, slot.Shape());
  ASSERT_TRUE(cut.IsDone());
  TopExp_Explorer solid(cut.Shape(), TopAbs_SOLID);
  ASSERT_TRUE(solid.More());
  SolidPtr part(MbOcct::NewSolid(solid.Current(), kNames));
  ASSERT_TRUE(part);
  std::vector<const MbFace*> faces;
  for (size_t i = 0; i < part->GetFacesCount(); ++i) faces.push_back(part->GetFace(i));

  SolidPtr sheet(OffsetFacesSheet(faces, 1));
  ASSERT_TRUE(sheet);
  MbCube box;
  sheet->AddYourGabaritTo(box);
  EXPECT_NEAR(box.pmin.x, -1, 0.01);
  EXPECT_NEAR(box.pmax.y, 81, 0.01);
  EXPECT_NEAR(box.pmax.z, 16, 0.01);

  MbSolid* wall = nullptr;
  ASSERT_EQ(ThickenFaces(*part, faces, 1, 0, kNames, wall), rt_Success);
  SolidPtr owned(wall);
  // The wall 1 mm thick over the part's area (its outside and the slot's
  // walls and floor), less at its convex edges.
  GProp_GProps area, volume;
  BRepGProp::SurfaceProperties(cut.Shape(), area);
  BRepGProp::VolumeProperties(MbOcct::Shape(*wall), volume);
  EXPECT_GT(volume.Mass(), 0.9 * area.Mass());
  EXPECT_LT(volume.Mass(), 1.1 * area.Mass());
  BRepClass3d_SolidClassifier inWall(MbOcct::Shape(*wall), gp_Pnt(50, 50, 7.5), 1e-6);
  EXPECT_EQ(inWall.State(), TopAbs_IN);  // over the slot's floor
  BRepClass3d_SolidClassifier inPart(MbOcct::Shape(*wall), gp_Pnt(50, 20, 5), 1e-6);
  EXPECT_EQ(inPart.State(), TopAbs_OUT);
}
