// Z-level toolpaths judged by the independent path checker: pockets of the
// plate (plain, with an island, with an island smaller than the tool, L-shaped)
// in every scheme and entry; the part and stock are built apart from the
// operation's own solids. No move may come into the part or rapid through
// stock not yet cut, and every level's reachable material must be cut.
//
// The combinations that fail today are listed in kKnownFaults and are passed
// over; with ZAVEK_RUN_KNOWN_FAULTS=1 in the environment they run too, print
// their report, and a known fault that passes says so, to be taken off the
// list.
#include "ZLevelTestSupport.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRep_Builder.hxx>
#include <TopExp.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "operation/LevelVolume.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"

namespace zltest {
namespace {

struct PocketKind {
  const char* name;
  std::vector<Pocket> pockets;
};

const PocketKind kKinds[] = {
    {"plain", {{20, 20, 80, 60, 8}}},
    {"island", {{20, 15, 80, 65, 8, 50, 40, 8}}},
    {"small_island", {{20, 20, 80, 60, 10, 50, 40, 3}}},
    {"two_pockets", {{5, 5, 45, 35, 6}, {55, 10, 95, 70, 10, 75, 40, 6}}},
};

const char* const kSchemes[] = {"zigzag", "offset", "rows", "hsm"};
// Straight plunge, helix, pendulum (a helix of two segments a turn), ramp
// along the region's contour.
const char* const kEntries[] = {"plunge", "helix", "pendulum", "ramp"};

// <kind>/<scheme>/<entry> that fail today (none: the medial-axis scheme's
// pockets with a small island and two pockets pass under the harder checker).
const std::set<std::string> kKnownFaults = {};

class ZLevelCheckedTest : public ZLevelTest {
 protected:
  void CheckEverySchemeAndEntry(const PocketKind& kind);
  // Each cavity (the material the operation takes out of the stock) cut in
  // every scheme, levels 4 apart, judged by the checker. With setupStock
  // the setup's stock is the plate's block as well (its sides are the
  // stock sides of the levels).
  void CheckCavitiesInEveryScheme(const TopoDS_Shape& stock,
                                  const std::vector<std::pair<const char*, TopoDS_Shape>>& cavities,
                                  bool setupStock = false);

  // The plate (top at Z 0) with the pockets cut and their islands standing.
  static TopoDS_Shape Part(const std::vector<Pocket>& pockets) {
    TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
    for (const Pocket& p : pockets) {
      TopoDS_Shape hole = BRepPrimAPI_MakeBox(gp_Pnt(p.x1, p.y1, -p.depth), gp_Pnt(p.x2, p.y2, 1)).Shape();
      part = BRepAlgoAPI_Cut(part, hole).Shape();
      if (p.islandR > 0) {
        TopoDS_Shape island = BRepPrimAPI_MakeCylinder(
            gp_Ax2(gp_Pnt(p.islandX, p.islandY, -p.depth), gp_Dir(0, 0, 1)), p.islandR, p.depth).Shape();
        part = BRepAlgoAPI_Fuse(part, island).Shape();
      }
    }
    return part;
  }
};

void ZLevelCheckedTest::CheckEverySchemeAndEntry(const PocketKind& kind) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const char* flag = std::getenv("ZAVEK_RUN_KNOWN_FAULTS");
  const bool runKnown = flag && std::string(flag) == "1";
  std::vector<std::string> failed, nowPassing;
  {
    const TopoDS_Shape part = Part(kind.pockets);
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    for (int scheme = 0; scheme < 4; ++scheme)
      for (int entry = 0; entry < 4; ++entry) {
        const std::string name = std::string(kind.name) + "/" + kSchemes[scheme] + "/" + kEntries[entry];
        const bool known = kKnownFaults.count(name) > 0;
        if (known && !runKnown) continue;
        SCOPED_TRACE(name);
        op->ClearFrames();
        op->pRegion->ReleaseSolids();
        MakePlate(kind.pockets);
        for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G400EL), static_cast<CCycle_Auto*>(&op->G401EL),
                                   static_cast<CCycle_Auto*>(&op->G402EL), static_cast<CCycle_Auto*>(&op->G403EL)})
          SetRow(*cycle, 1, u"4");  // levels 4 mm apart
        op->ParamPlungeZ.isHelix = entry > 0;
        op->ParamPlungeZ.Diameter = 8;
        op->ParamPlungeZ.Angle = 3;
        op->ParamPlungeZ.isSegments = entry == 2;
        op->ParamPlungeZ.SegmentsPerTurn = 2;
        op->ParamPlungeZ.isHelixNotRamp = entry == 3 ? 0 : 1;
        op->Elementar(scheme);
        int otherPlane = 0;
        const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(op->listCadres, 1e4, &otherPlane);
        pathcheck::Report r = checker.Check(moves);
        std::string problem;
        if (!op->sDiagnostic.Utf8().empty()) problem = "diagnostic: " + op->sDiagnostic.Utf8() + "\n";
        if (moves.empty()) problem += "no moves\n";
        if (otherPlane) problem += std::to_string(otherPlane) + " arcs outside the XY plane\n";
        if (!r.Clean(0.995)) problem += r.Print(3);
        if (!problem.empty() && !known) {
          ADD_FAILURE() << problem;
          failed.push_back(name);
        } else if (!problem.empty()) {
          std::cout << "[ known fault ] " << name << "\n" << problem;
        } else if (known) {
          nowPassing.push_back(name);
        }
      }
  }
  for (const std::string& name : failed) std::cout << "[ failed ] " << name << "\n";
  for (const std::string& name : nowPassing) std::cout << "[ passes now: take it off the known faults ] " << name << "\n";
}

// A slot 17 wide, 14 deep, across a pocket 10 deep, cut as one piece: the
// slot's level below the pocket starts where the levels above left the
// slot's square corners standing, which a descent by rapid to the level
// above must not run into.
TEST_F(ZLevelCheckedTest, SlotBelowAWiderPocket) {
  CMathFacade math;
  Bstr text(u"");
  MbSolid* piece = math.BooleanUnion(Box(10, 41.5, -14, 95, 58.5, 0), Box(20, 25, -10, 80, 75, 0), text, 1);
  ASSERT_NE(piece, nullptr);
  MbSolid* plate = Box(-20, -20, -20, 120, 80, 0);
  MbSolid* part = math.BooleanDifference(plate, piece, text, 1);
  math.DeleteSolid(plate);
  ASSERT_NE(part, nullptr);
  op->pRegion->listPieces.Append(piece);
  op->pRegion->listWorkSurfaces.Append(part);
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  TopoDS_Shape shape = BRepAlgoAPI_Cut(stock, BRepPrimAPI_MakeBox(gp_Pnt(10, 41.5, -14), gp_Pnt(95, 58.5, 1)).Shape()).Shape();
  shape = BRepAlgoAPI_Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(20, 25, -10), gp_Pnt(80, 75, 1)).Shape()).Shape();
  pathcheck::PathChecker checker(shape, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G400EL, 1, u"4");
  op->Elementar(0);
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.rapidsThroughStock.empty()) << r.Print(3);
  EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
}

// A slot 12 wide, 14 deep, narrowed by a round island reaching into it,
// opening into a pocket 18 deep: the zigzag rows of the slot's level leave
// the strip along the slot's far wall past the island, which the level's
// passes along the wall must take.
TEST_F(ZLevelCheckedTest, SlotNarrowedByAnIslandBesideADeeperPocket) {
  CMathFacade math;
  Bstr text(u"");
  MbSolid* open = math.BooleanUnion(Box(10, 44, -14, 95, 56, 0), Box(65, 55, -18, 105, 90, 0), text, 1);
  MbSolid* island = math.MakeCylinderSolid(38, 62, -15, 16, 16);
  MbSolid* piece = math.BooleanDifference(open, island, text, 1);
  math.DeleteSolid(open);
  math.DeleteSolid(island);
  ASSERT_NE(piece, nullptr);
  MbSolid* plate = Box(-20, -20, -20, 120, 80, 0);
  MbSolid* part = math.BooleanDifference(plate, piece, text, 1);
  math.DeleteSolid(plate);
  ASSERT_NE(part, nullptr);
  op->pRegion->listPieces.Append(piece);
  op->pRegion->listWorkSurfaces.Append(part);
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  TopoDS_Shape shape = BRepAlgoAPI_Cut(stock, BRepPrimAPI_MakeBox(gp_Pnt(10, 44, -14), gp_Pnt(95, 56, 1)).Shape()).Shape();
  shape = BRepAlgoAPI_Cut(shape, BRepPrimAPI_MakeBox(gp_Pnt(65, 55, -18), gp_Pnt(105, 90, 1)).Shape()).Shape();
  shape = BRepAlgoAPI_Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(38, 62, -14), gp_Dir(0, 0, 1)), 8, 14).Shape()).Shape();
  pathcheck::PathChecker checker(shape, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G400EL, 1, u"4");
  op->Elementar(0);
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.Clean(0.995)) << r.Print(3);
}

// A pocket whose floor meets its walls in fillets of radius 2: the flat
// tool at the floor's level keeps off the fillets by what they rise under
// it, to within the checker's tolerance (sections taken 0.05 above the level
// let it into them by 0.03).
TEST_F(ZLevelCheckedTest, PocketWithFilletedFloor) {
  CMathFacade math;
  Bstr text(u"");
  MbSolid* box = Box(20, 20, -8, 80, 60, 5);
  MbSolid* rounded = nullptr;
  ASSERT_EQ(FilletEdges(*box, 2, 2, MbSNameMaker(1), rounded), rt_Success);
  math.DeleteSolid(box);
  math.RecordSolid(rounded);
  MbSolid* piece = math.BooleanIntersection(rounded, Box(-20, -20, -20, 120, 80, 0), text, 1);
  math.DeleteSolid(rounded);
  ASSERT_NE(piece, nullptr);
  MbSolid* plate = Box(-20, -20, -20, 120, 80, 0);
  MbSolid* part = math.BooleanDifference(plate, piece, text, 1);
  math.DeleteSolid(plate);
  ASSERT_NE(part, nullptr);
  op->pRegion->listPieces.Append(piece);
  op->pRegion->listWorkSurfaces.Append(part);
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);

  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape cavity = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 5)).Shape();
  BRepFilletAPI_MakeFillet fillet(cavity);
  for (TopExp_Explorer e(cavity, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    if (std::fabs(c.Value(c.FirstParameter()).Z() + 8) < 1e-6 && std::fabs(c.Value(c.LastParameter()).Z() + 8) < 1e-6)
      fillet.Add(2, TopoDS::Edge(e.Current()));
  }
  pathcheck::PathChecker checker(BRepAlgoAPI_Cut(stock, fillet.Shape()).Shape(), stock, pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"4");
  op->Elementar(1);
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
}

// The operation's region: the piece with the part as its companion, the
// stock the plate's block up to Z `stockTop`.
void UseRegion(CMill_Z_LAYERS* op, const TopoDS_Shape& piece, const TopoDS_Shape& part, double stockTop) {
  CMathFacade math;
  MbSolid* region = MbOcct::NewSolid(piece, MbSNameMaker(1));
  MbSolid* companion = MbOcct::NewSolid(part, MbSNameMaker(1));
  ASSERT_TRUE(region && companion);
  math.RecordSolid(region);
  math.RecordSolid(companion);
  op->pRegion->listPieces.Append(region);
  op->pRegion->listWorkSurfaces.Append(companion);
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, stockTop);
}

// A dovetail pocket: 60 x 40 at its floor (Z -10), its walls leaning in up
// to 56 x 36 at the top (Z 0). The part overhangs every level, most at the
// top, where the plane through the top face shows nothing of it: a level cut
// to its own section, or to sections taken at the top face, runs the tool's
// shank into the overhang.
TEST_F(ZLevelCheckedTest, DovetailPocketKeepsTheShankUnderItsRim) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  // local x along X, local y up (Z -10 to 1), local z along -Y (Y 60 to 20)
  const gp_Ax2 frame(gp_Pnt(20, 60, -10), gp_Dir(0, -1, 0), gp_Dir(1, 0, 0));
  const TopoDS_Shape cavity = BRepPrimAPI_MakeWedge(frame, 60, 11, 40, 2.2, 2.2, 57.8, 37.8).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, cavity).Shape();
  const TopoDS_Shape piece = BRepAlgoAPI_Cut(stock, part).Shape();
  UseRegion(op, piece, part, 0);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"4");
  op->Elementar(1);
  ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
}

// Material over a level that reaches out furthest between the heights where
// its faces end: a horizontal boss standing out of a pocket's wall (widest at
// its axis), and a drafted pocket over a horizontal hole (where the hole's rim
// crosses the drafted wall it reaches out further than at the hole's top or
// the pocket's floor). The tool goes round the floors under them.
TEST_F(ZLevelCheckedTest, MaterialReachingOutBetweenFaceEndsKeepsTheToolOff) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  // a pocket 60 x 40, 16 deep, with a boss of radius 3 along -Y, 12 out of
  // its wall at Y 60, axis at Z -7 (its seam along the top: no edge of it at
  // the axis' height)
  const TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -16), gp_Pnt(80, 60, 1)).Shape();
  const TopoDS_Shape boss =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 61, -7), gp_Dir(0, -1, 0), gp_Dir(0, 0, 1)), 3, 13).Shape();
  // a drafted pocket 12 deep (40 x 16 at its floor, 48 x 24 at the top) over
  // a hole of radius 8 along X whose axis lies 2 under the pocket's floor
  const gp_Ax2 tapered(gp_Pnt(36, 56, -12), gp_Dir(0, -1, 0), gp_Dir(1, 0, 0));
  const TopoDS_Shape drafted = BRepPrimAPI_MakeWedge(tapered, 40, 13, 16, -4, -4, 44, 20).Shape();
  const TopoDS_Shape bore = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10, 42, -14), gp_Dir(1, 0, 0)), 8, 80).Shape();
  for (bool withBoss : {true, false}) {
    SCOPED_TRACE(withBoss ? "boss" : "drafted pocket over a hole");
    TopoDS_Shape part = stock;
    if (withBoss) {
      part = BRepAlgoAPI_Cut(part, pocket).Shape();
      part = BRepAlgoAPI_Fuse(part, boss).Shape();
    } else {
      part = BRepAlgoAPI_Cut(part, drafted).Shape();
      part = BRepAlgoAPI_Cut(part, bore).Shape();
    }
    const TopoDS_Shape piece = BRepAlgoAPI_Cut(stock, part).Shape();
    TearDown();
    SetUp();
    UseRegion(op, piece, part, 0);
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                   pathcheck::Options{0.25, 0.01, 0.25, 0, false});
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    SetRow(op->G401EL, 1, u"20");
    op->Elementar(1);
    ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
    const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
    EXPECT_TRUE(r.gouges.empty()) << r.Print(5);
  }
}

// The lip at the shallow floor's rim (see PartWithALipAtAFloorsRim): judged
// 0.002 under the floor, its edge lay 0.23 back from where it is, and the
// levels of the deep pocket under the floor ran the tool's side into it.
// They keep off it, and are made of the region's solids.
TEST_F(ZLevelCheckedTest, ALipAtAFloorsRimKeepsTheLevelsUnderTheFloorOffIt) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape part = PartWithALipAtAFloorsRim();
  UseRegion(op, BRepAlgoAPI_Cut(stock, part).Shape(), part, 0);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, 0.01, 0.25, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"4");
  op->Elementar(1);
  ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(5);
  const std::set<double> levels = CuttingLevels(op->listCadres);
  EXPECT_EQ(std::count_if(levels.begin(), levels.end(), [](double z) { return z < -4.3; }), 3) << r.Print(5);
}

// The region of a pocket under 3 mm of stock (Z 3 to the pocket's floor at
// Z -10), whose rim edges at Z 0 (all, or only the first `count`) carry the
// given tolerance, as on parts read from other systems.
void TolerantRimRegion(CMill_Z_LAYERS* op, const TopoDS_Shape& part, double tolerance, int count) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 3)).Shape();
  TopoDS_Shape piece = BRepAlgoAPI_Cut(stock, part).Shape();
  BRep_Builder builder;
  int tolerant = 0;
  for (TopExp_Explorer e(piece, TopAbs_EDGE); e.More() && tolerant < count; e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    const TopoDS_Vertex a = TopExp::FirstVertex(edge), b = TopExp::LastVertex(edge);
    const gp_Pnt pa = BRep_Tool::Pnt(a), pb = BRep_Tool::Pnt(b);
    if (std::fabs(pa.Z()) > 1e-9 || std::fabs(pb.Z()) > 1e-9) continue;
    // the pocket's rim, not the part's outer edges
    if (pa.X() < 0 || pa.X() > 100 || pb.X() < 0 || pb.X() > 100) continue;
    builder.UpdateEdge(edge, tolerance);
    builder.UpdateVertex(a, tolerance);
    builder.UpdateVertex(b, tolerance);
    ++tolerant;
  }
  ASSERT_GE(tolerant, std::min(count, 4));
  UseRegion(op, piece, part, 3);
}

// Rim edges with a tolerance of 0.003: the outline of the top level is taken
// clear of it. Taken nearer, the plane meets the rim edges and the pocket
// shows as an island of the top level, which then keeps the tool out of the
// pocket on every level.
TEST_F(ZLevelCheckedTest, PocketWithTolerantRimEdges) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 3)).Shape();
  const TopoDS_Shape part = Part({{20, 20, 80, 60, 10}});
  TolerantRimRegion(op, part, 0.003, 1000);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G400EL, 1, u"4");
  op->Elementar(0);
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.Clean(0.995)) << r.Print(3);
}

// One rim edge with a tolerance of 0.1 meets every plane near the top level
// in an open piece: no outline of that height can be made, and the operation
// fails saying so (the top level was dropped without a word).
TEST_F(ZLevelCheckedTest, ARimEdgeTooTolerantForAnyOutlineFailsTheOperation) {
  TolerantRimRegion(op, Part({{20, 20, 80, 60, 10}}), 0.1, 1);
  SetRow(op->G400EL, 1, u"4");
  op->Elementar(0);
  EXPECT_EQ(op->FailureText(), u"Невозможно построить сечение области обработки на высоте Z0.000");
  EXPECT_TRUE(op->listCadres.IsEmpty());
}

// Pieces whose levels give the tool nowhere to go: the operation fails
// saying why, where it wrote a program without a move and without a word.
// A slab a hair thick stands for a piece of no volume: each of its sections
// runs along the slab's face and back, enclosing no area, which is no
// outline of a level at all. A slot narrower than the tool is a sound piece
// that the tool cannot enter.
TEST_F(ZLevelCheckedTest, PiecesThatLeaveTheToolNoRoomFailTheOperationSayingWhy) {
  struct Case {
    const char* name;
    gp_Pnt low, high;
    std::u16string failure;
  };
  const Case cases[] = {
      {"slab of no volume", gp_Pnt(42.5, 35, -8), gp_Pnt(57.5, 35 + 5e-7, 0),
       u"Сечение области обработки на высоте Z-4.000 не ограничивает площади"},
      {"slot narrower than the tool", gp_Pnt(40, 30, -8), gp_Pnt(60, 34, 0),
       u"Траектория не построена: ни на одном Z-уровне области обработки нет места для фрезы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op->ClearFrames();
    op->ClearDiagnostic();
    op->pRegion->ReleaseSolids();
    MbSolid* piece = MbOcct::NewSolid(BRepPrimAPI_MakeBox(c.low, c.high).Shape(), MbSNameMaker(1));
    CMathFacade().RecordSolid(piece);  // so that the region deletes it
    op->pRegion->listPieces.Append(piece);
    op->pRegion->listWorkSurfaces.Append(Box(-20, -20, -20, 120, 80, 0));
    op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
    SetRow(op->G400EL, 1, u"4");
    op->Elementar(0);
    EXPECT_EQ(zavek::os::Utf16ToUtf8(op->FailureText()), zavek::os::Utf16ToUtf8(c.failure));
    EXPECT_TRUE(Moves(op->listCadres).empty());
  }
}

TEST_F(ZLevelCheckedTest, PlainPocket) { CheckEverySchemeAndEntry(kKinds[0]); }
TEST_F(ZLevelCheckedTest, PocketWithAnIsland) { CheckEverySchemeAndEntry(kKinds[1]); }
TEST_F(ZLevelCheckedTest, PocketWithAnIslandSmallerThanTheTool) { CheckEverySchemeAndEntry(kKinds[2]); }
TEST_F(ZLevelCheckedTest, TwoPocketsOfOtherDepths) { CheckEverySchemeAndEntry(kKinds[3]); }

// The medial-axis scheme links its paths the way the other schemes link
// their passes: down at the level where the link runs inside the area
// already cleared, up only where it would leave it. Its rapid travel per mm
// of feed stays near the offset scheme's on every kind of pocket, and the
// checker still finds nothing wrong with its moves.
TEST_F(ZLevelCheckedTest, MedialAxisLinksStayDownInsideTheClearedArea) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  for (const PocketKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const TopoDS_Shape part = Part(kind.pockets);
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    double share[4] = {0, 0, 0, 0};
    int retracts[4] = {0, 0, 0, 0};
    for (int scheme : {1, 3}) {
      op->ClearFrames();
      op->pRegion->ReleaseSolids();
      MakePlate(kind.pockets);
      for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G401EL), static_cast<CCycle_Auto*>(&op->G403EL)})
        SetRow(*cycle, 1, u"4");
      op->ParamPlungeZ.isHelix = 0;
      op->Elementar(scheme);
      const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr);
      const pathcheck::Report r = checker.Check(moves);
      EXPECT_TRUE(r.Clean(0.995)) << kSchemes[scheme] << "\n" << r.Print(3);
      // the travel between the first and the last feed move (the way in
      // from the tool change and out to it are not the scheme's)
      size_t first = moves.size(), last = 0;
      for (size_t i = 0; i < moves.size(); ++i)
        if (moves[i].kind == pathcheck::MoveKind::Feed) {
          first = std::min(first, i);
          last = i;
        }
      ASSERT_LT(first, moves.size());
      double feed = 0, rapid = 0;
      for (size_t i = first; i <= last; ++i) {
        const pathcheck::Move& m = moves[i];
        const double l = std::hypot(std::hypot(m.to.x - m.from.x, m.to.y - m.from.y), m.to.z - m.from.z);
        if (m.kind == pathcheck::MoveKind::Feed) {
          feed += l;
        } else {
          rapid += l;
          if (m.to.z > m.from.z + 1e-6) ++retracts[scheme];
        }
      }
      share[scheme] = rapid / feed;
      if (scheme == 3) {
        // the straight moves at a level (links, transitions between
        // crescents, leads) run where the material is cut already: taken as
        // rapids they pass through no stock
        // (the passes along a pocket's walls, which take its corners, are
        // no links: a move on the tool-centre outline of a pocket is left)
        auto alongWall = [&](const pathcheck::Move& m) {
          for (const Pocket& p : kind.pockets) {
            const double x1 = p.x1 + 5, y1 = p.y1 + 5, x2 = p.x2 - 5, y2 = p.y2 - 5;
            auto on = [&](double x, double y) {
              return std::min({std::fabs(x - x1), std::fabs(x - x2), std::fabs(y - y1), std::fabs(y - y2)}) < 0.05;
            };
            if (on(m.from.x, m.from.y) && on(m.to.x, m.to.y)) return true;
          }
          return false;
        };
        std::vector<pathcheck::Move> asRapids = moves;
        int straight = 0;
        for (pathcheck::Move& m : asRapids)
          if (m.kind == pathcheck::MoveKind::Feed && m.arc == 0 && std::fabs(m.to.z - m.from.z) < 1e-6 &&
              std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) > 0.5 && !alongWall(m)) {
            m.kind = pathcheck::MoveKind::Rapid;
            ++straight;
          }
        EXPECT_GT(straight, 0);
        const pathcheck::Report links = checker.Check(asRapids);
        EXPECT_TRUE(links.rapidsThroughStock.empty()) << links.Print(8);
      }
    }
    std::cout << kind.name << ": rapid per mm of feed, offset " << share[1] << " (" << retracts[1]
              << " retracts), medial axis " << share[3] << " (" << retracts[3] << " retracts)\n";
    EXPECT_LT(share[3], 2 * share[1] + 0.05);
    EXPECT_LT(retracts[3], 8 * retracts[1] + 20);
  }
}

void ZLevelCheckedTest::CheckCavitiesInEveryScheme(
    const TopoDS_Shape& stock, const std::vector<std::pair<const char*, TopoDS_Shape>>& cavities, bool setupStock) {
  for (const auto& [name, cavity] : cavities)
    for (int scheme = 0; scheme < 4; ++scheme) {
      SCOPED_TRACE(std::string(name) + "/" + kSchemes[scheme]);
      const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, cavity).Shape();
      const TopoDS_Shape piece = BRepAlgoAPI_Cut(stock, part).Shape();
      TearDown();
      SetUp();
      UseRegion(op, piece, part, 0);
      if (setupStock) setup->pStockSolid = Box(-20, -20, -20, 120, 80, 0);
      pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                     pathcheck::Options{0.25, 0.01, 0.25, 0, true});
      ASSERT_TRUE(checker.Ok()) << checker.Error();
      for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G400EL), static_cast<CCycle_Auto*>(&op->G401EL),
                                 static_cast<CCycle_Auto*>(&op->G402EL), static_cast<CCycle_Auto*>(&op->G403EL)})
        SetRow(*cycle, 1, u"4");
      op->Elementar(scheme);
      ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
      const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
      EXPECT_TRUE(r.Clean(0.995)) << r.Print(3);
    }
}

// Room for the tool's centre only a sliver wide (well under a millimetre)
// that the material round it walls in at a level, so that it lies inside
// what the grown islands cover: a round hole of radius 5.5 in a boss whose
// rim breaks out of the boss's side by 0.1 (a disc of radius 0.5 for the
// centre), a chamber 10.4 wide inside a boss behind a neck 4 wide, the
// space between four bars with gaps of 2 between them, and a hole like the
// first breaking into a pocket's wall. The tool gets into each and clears
// it, in every scheme.
TEST_F(ZLevelCheckedTest, RoomForTheToolCentreOnlyASliverWideIsCleared) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double x2, double y2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, -10), gp_Pnt(x2, y2, 1)).Shape();
  };
  auto bore = [](double x, double y, double r) {
    return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, -10), gp_Dir(0, 0, 1)), r, 11).Shape();
  };
  auto fuse = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); };
  auto cut = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); };
  const TopoDS_Shape pocket = box(10, 10, 90, 70);
  const TopoDS_Shape boss = BRepPrimAPI_MakeBox(gp_Pnt(40, 25, -11), gp_Pnt(60, 55, 2)).Shape();
  TopoDS_Shape bars = BRepPrimAPI_MakeBox(gp_Pnt(40, 30, -11), gp_Pnt(45, 50.4, 2)).Shape();
  bars = fuse(bars, BRepPrimAPI_MakeBox(gp_Pnt(55.4, 30, -11), gp_Pnt(60.4, 50.4, 2)).Shape());
  bars = fuse(bars, BRepPrimAPI_MakeBox(gp_Pnt(47, 30, -11), gp_Pnt(53.4, 35, 2)).Shape());
  bars = fuse(bars, BRepPrimAPI_MakeBox(gp_Pnt(47, 45.4, -11), gp_Pnt(53.4, 50.4, 2)).Shape());
  const std::pair<const char*, TopoDS_Shape> cases[] = {
      {"hole breaking out of a boss's side", fuse(cut(pocket, boss), bore(54.6, 40, 5.5))},
      {"chamber in a boss behind a neck", fuse(fuse(cut(pocket, boss), box(44, 34, 54.4, 46)), box(54, 38, 61, 42))},
      {"space between four bars", cut(pocket, bars)},
      {"hole breaking into a pocket's wall", fuse(box(10, 10, 50, 70), bore(55.4, 40, 5.5))},
  };
  CheckCavitiesInEveryScheme(stock, {cases, cases + sizeof cases / sizeof cases[0]});
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// Strips of a level narrower than the tool between a part wall and a side
// of the stock: a ledge 8 wide along the side X -20 running into the
// stock's corner, and a notch 8 deep and 40 long in the side Y -20. There is no room
// for the tool's centre inside them; it clears them from beyond the stock's
// side, in every scheme.
TEST_F(ZLevelCheckedTest, StripsNarrowerThanTheToolAlongTheStocksSidesAreCleared) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double x2, double y2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, -8), gp_Pnt(x2, y2, 1)).Shape();
  };
  auto fuse = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); };
  const std::pair<const char*, TopoDS_Shape> cases[] = {
      {"ledge along a side into the stock's corner", fuse(box(-21, -21, 121, 30), box(-21, 29, -12, 81))},
      {"notch in a side", fuse(box(20, 20, 80, 50), box(30, -21, 70, -12))},
  };
  CheckCavitiesInEveryScheme(stock, {cases, cases + sizeof cases / sizeof cases[0]});
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// Part faces a hair inside the stock's sides (under the 0.05 within which an
// outline's lines along the stock's box are taken as its sides): along the
// side Y -20 for 50, 0.01 and 0.04 in, and 0.007 in along both sides at the
// stock's corner X -20 Y -20. The sliver between face and side is a strip
// of the level that runs on into an open pocket at the side. The face is a
// wall of the level, not a side of the stock: no tool centre comes over the
// part behind it, in every scheme.
TEST_F(ZLevelCheckedTest, APartFaceAHairInsideAStockSideStaysAWall) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double x2, double y2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, -8), gp_Pnt(x2, y2, 1)).Shape();
  };
  auto fuse = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); };
  const TopoDS_Shape pocket = box(60, -21, 90, 30);
  const std::pair<const char*, TopoDS_Shape> cases[] = {
      {"face 0.01 inside a side", fuse(box(10, -21, 60, -19.99), pocket)},
      {"face 0.04 inside a side", fuse(box(10, -21, 60, -19.96), pocket)},
      {"faces 0.007 inside both sides at a corner",
       fuse(fuse(box(-21, -21, 60, -19.993), box(-21, -21, -19.993, 40)), pocket)},
  };
  CheckCavitiesInEveryScheme(stock, {cases, cases + sizeof cases / sizeof cases[0]}, true);
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

MbSolid* s_wholePlate = nullptr;

// The region setup hands the guard s_wholePlate as the part while one lives.
struct WholePlateAsPart {
  WholePlateAsPart() {
    RegionSetupAccess access;
    access.partSolid = [] { return s_wholePlate; };
    SetRegionSetupAccess(access);
  }
  ~WholePlateAsPart() {
    SetRegionSetupAccess(RegionSetupAccess());
    s_wholePlate = nullptr;
  }
};

// A region that holds the part's material at a level less than half the
// tool's radius under the part's top: the region is a pocket 1, 2 and 2.4
// deep where the part is the whole plate. The tool's whole disc would go
// into the part there, yet by no more than the level's depth: no move
// that comes into the part is written.
TEST_F(ZLevelCheckedTest, ARegionHoldingThePartAtAShallowLevelWritesNoCut) {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  pathcheck::PathChecker checker(plate, plate, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const WholePlateAsPart partAccess;
  for (double depth : {1.0, 2.0, 2.4}) {
    SCOPED_TRACE(depth);
    TearDown();
    SetUp();
    UseRegion(op, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -depth), gp_Pnt(80, 60, 0)).Shape(), plate, 0);
    s_wholePlate = MbOcct::NewSolid(plate, MbSNameMaker(1));
    ASSERT_TRUE(s_wholePlate);
    CMathFacade().RecordSolid(s_wholePlate);
    SetRow(op->G401EL, 1, u"4");
    op->Elementar(1);
    const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
    EXPECT_TRUE(r.gouges.empty()) << r.Print(3) << op->sDiagnostic.Utf8();
    EXPECT_FALSE(op->sDiagnostic.Utf8().empty());  // and it says why
  }
}

// A slot under the part that opens only through the stock's side (its wall
// flush with the side, 4 mm of part over it) next to a pocket open from
// above: the slot is a piece of the region of its own, whose top is the
// part. No tool coming from above reaches it; its level, widened out past
// the side, ran the shank through the part over it by the tool's radius.
// The region's solids give the pocket's levels alone, none in the slot.
TEST_F(ZLevelCheckedTest, ASlotUnderThePartOpenOnlyAtTheStocksSideGetsNoLevel) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -10), gp_Pnt(80, 60, 1)).Shape();
  const TopoDS_Shape slot = BRepPrimAPI_MakeBox(gp_Pnt(100, 20, -16), gp_Pnt(121, 40, -12)).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(stock, pocket).Shape(), slot).Shape();
  const WholePlateAsPart partAccess;
  UseRegion(op, BRepAlgoAPI_Common(stock, pocket).Shape(), part, 0);
  s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
  ASSERT_TRUE(s_wholePlate);
  CMathFacade math;
  MbSolid* slotPiece = MbOcct::NewSolid(BRepAlgoAPI_Common(stock, slot).Shape(), MbSNameMaker(1));
  MbSolid* companion = MbOcct::NewSolid(part, MbSNameMaker(1));
  ASSERT_TRUE(slotPiece && companion);
  math.RecordSolid(slotPiece);
  math.RecordSolid(s_wholePlate);
  math.RecordSolid(companion);
  op->pRegion->listPieces.Append(slotPiece);
  op->pRegion->listWorkSurfaces.Append(companion);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, 0.01, 0.25, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"5");
  op->Elementar(1);
  ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(5);
  const std::set<double> levels = CuttingLevels(op->listCadres);
  ASSERT_FALSE(levels.empty());
  EXPECT_GT(*levels.begin(), -10 - 1e-3) << r.Print(5);
}

// A region that reaches a hair past a pocket's wall into the part (0.05 and
// 0.3 past the wall X 80, both well under half the tool's radius): the
// passes along that wall made on it would cut the wall by as much. No such
// move is written, in any scheme; the warning says where the region led the
// tool into the part.
TEST_F(ZLevelCheckedTest, ARegionAHairPastAWallWritesNoCut) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 1)).Shape()).Shape();
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const WholePlateAsPart partAccess;
  for (double past : {0.05, 0.3})
    for (int scheme = 0; scheme < 4; ++scheme) {
      SCOPED_TRACE(std::to_string(past) + " " + kSchemes[scheme]);
      TearDown();
      SetUp();
      UseRegion(op, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80 + past, 60, 0)).Shape(), part, 0);
      s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
      ASSERT_TRUE(s_wholePlate);
      CMathFacade().RecordSolid(s_wholePlate);
      for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G400EL), static_cast<CCycle_Auto*>(&op->G401EL),
                                 static_cast<CCycle_Auto*>(&op->G402EL), static_cast<CCycle_Auto*>(&op->G403EL)})
        SetRow(*cycle, 1, u"4");
      op->Elementar(scheme);
      const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
      EXPECT_TRUE(r.gouges.empty()) << r.Print(3) << op->sDiagnostic.Utf8();
      EXPECT_NE(op->sDiagnostic.Utf8().find("задевала деталь у X"), std::string::npos) << op->sDiagnostic.Utf8();
    }
}

// A region 0.02 and 0.06 past a pocket's wall (a level's outline a few
// hundredths short of a wall): the only level's passes would cut that wall
// by as much. The level is cut with the tool kept that far (and the
// tolerance) off the walls, not left standing; the warning says by how much.
TEST_F(ZLevelCheckedTest, ALevelAFewHundredthsPastAWallIsCutKeptOffIt) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 1)).Shape()).Shape();
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const WholePlateAsPart partAccess;
  for (double past : {0.02, 0.06})
    for (int scheme = 0; scheme < 4; ++scheme) {
      SCOPED_TRACE(std::to_string(past) + " " + kSchemes[scheme]);
      TearDown();
      SetUp();
      UseRegion(op, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60 + past, 0)).Shape(), part, 0);
      s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
      ASSERT_TRUE(s_wholePlate);
      CMathFacade().RecordSolid(s_wholePlate);
      for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G400EL), static_cast<CCycle_Auto*>(&op->G401EL),
                                 static_cast<CCycle_Auto*>(&op->G402EL), static_cast<CCycle_Auto*>(&op->G403EL)})
        SetRow(*cycle, 1, u"20");
      op->Elementar(scheme);
      const std::string said = op->sDiagnostic.Utf8();
      ASSERT_FALSE(op->listCadres.IsEmpty()) << said;
      const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
      EXPECT_TRUE(r.gouges.empty()) << r.Print(3) << said;
      EXPECT_NE(said.find("проходы уровня Z-8.000 отведены от стенок на"), std::string::npos) << said;
      EXPECT_EQ(said.find("задевает"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// A pocket 32 deep parted by two walls as tall as the pocket is deep, cut
// by the medial-axis scheme: the tool crosses over the walls between the
// rooms they part. Where the levels share one outline the first level's
// path is moved down to the others, and the ways it crosses at a rise
// above that level must not come down with it into the walls; where the
// walls widen at a foot, the levels there are made anew and a rise above
// them is lower than the walls' tops.
TEST_F(ZLevelCheckedTest, WaysOverTallWallsStayClearOfThem) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -40), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double z1, double x2, double y2, double z2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, z1), gp_Pnt(x2, y2, z2)).Shape();
  };
  auto fuse = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); };
  const TopoDS_Shape walls = fuse(box(30, -1, -33, 36, 40, 2), box(64, 20, -33, 70, 61, 2));
  const TopoDS_Shape feet = fuse(box(28, -1, -33, 38, 40, -22), box(62, 20, -33, 72, 61, -22));
  const std::pair<const char*, TopoDS_Shape> cases[] = {{"straight walls", walls},
                                                       {"walls with a foot", fuse(walls, feet)}};
  const WholePlateAsPart partAccess;
  for (const auto& [name, standing] : cases) {
    SCOPED_TRACE(name);
    const TopoDS_Shape cavity = BRepAlgoAPI_Cut(box(0, 0, -32, 100, 60, 1), standing).Shape();
    const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, cavity).Shape();
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                   pathcheck::Options{0.25, 0.01, 0.25, 0, true});
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    TearDown();
    SetUp();
    UseRegion(op, BRepAlgoAPI_Cut(stock, part).Shape(), part, 0);
    s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
    ASSERT_TRUE(s_wholePlate);
    CMathFacade().RecordSolid(s_wholePlate);
    SetRow(op->G403EL, 1, u"4");
    op->Elementar(3);
    ASSERT_FALSE(op->listCadres.IsEmpty()) << op->sDiagnostic.Utf8();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
    EXPECT_TRUE(r.Clean(0.995)) << r.Print(3);
  }
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// Thin walls of the part standing at the stock's sides: a pocket's face a
// hair inside a side (under the 0.05 within which an outline's lines along
// the stock's box are looked at as its sides) with the part between face
// and side: 0.02 thin along the side Y -20, 0.04 thin between two stretches
// where the pocket runs out to that side, and 0.008 thin along both sides at
// the stock's corner X -20 Y -20. The face is a wall of the level, not a
// side of the stock: no tool comes past it into the thin wall, in every
// scheme.
TEST_F(ZLevelCheckedTest, AThinPartWallAtAStockSideStaysAWall) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double x2, double y2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, -8), gp_Pnt(x2, y2, 1)).Shape();
  };
  auto fuse = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Fuse(a, b).Shape(); };
  const std::pair<const char*, TopoDS_Shape> cases[] = {
      {"wall 0.02 thin along a side", box(10, -19.98, 60, 30)},
      {"wall 0.04 thin between stretches open to the side",
       fuse(fuse(box(0, -21, 10, 30), box(10, -19.96, 60, 30)), box(60, -21, 70, 30))},
      {"walls 0.008 thin along both sides at a corner", box(-19.992, -19.992, 40, 30)},
  };
  CheckCavitiesInEveryScheme(stock, {cases, cases + sizeof cases / sizeof cases[0]}, true);
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// Two pockets of the same outline, one of them 0.3 short of its piece at a
// wall: the pieces are congruent, so one is machined as a copy of the other
// (shifted, or turned a quarter), and the passes along that wall would cut
// the part at the short pocket by as much. The moves are checked at each
// place: wherever the short pocket lies, first or as the copy, its levels
// that would cut are left out and said where, and the other pocket is
// cleared whole. The region holds what the levels written machined, each
// level once.
TEST_F(ZLevelCheckedTest, ACopyOfALayerIsCheckedWhereItLies) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  struct Rect {
    double x1, y1, x2, y2;
  };
  auto pocket = [](const Rect& r, double z2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(r.x1, r.y1, -8), gp_Pnt(r.x2, r.y2, z2)).Shape();
  };
  auto cut = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); };
  const WholePlateAsPart partAccess;
  struct Case {
    const char* name;
    Rect first, second;  // the pieces in their order
    bool firstShort;
    Rect shortInPart;    // the short pocket as the part has it
  };
  const Case cases[] = {
      {"the copy short", {10, 20, 40, 50}, {60, 20, 90, 50}, false, {60, 20, 89.7, 50}},
      {"the first short", {10, 20, 40, 50}, {60, 20, 90, 50}, true, {10, 20, 39.7, 50}},
      {"the turned copy short", {10, 20, 40, 40}, {60, 10, 80, 40}, false, {60, 10, 80, 39.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect& clean = c.firstShort ? c.second : c.first;
    const TopoDS_Shape part = cut(cut(stock, pocket(clean, 1)), pocket(c.shortInPart, 1));
    pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
    // the other pocket's material alone, for its coverage
    pathcheck::PathChecker whole(cut(stock, pocket(clean, 1)), stock, pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, 0.01, 0.25, 0, true});
    ASSERT_TRUE(checker.Ok() && whole.Ok()) << checker.Error() << whole.Error();
    TearDown();
    SetUp();
    for (const Rect& r : {c.first, c.second}) {
      MbSolid* piece = MbOcct::NewSolid(pocket(r, 0), MbSNameMaker(1));
      MbSolid* companion = MbOcct::NewSolid(part, MbSNameMaker(1));
      ASSERT_TRUE(piece && companion);
      CMathFacade().RecordSolid(piece);
      CMathFacade().RecordSolid(companion);
      op->pRegion->listPieces.Append(piece);
      op->pRegion->listWorkSurfaces.Append(companion);
    }
    op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
    s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
    ASSERT_TRUE(s_wholePlate);
    CMathFacade().RecordSolid(s_wholePlate);
    op->isSubProg = true;
    SetRow(op->G401EL, 1, u"4");
    op->Elementar(1);
    const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr);
    const pathcheck::Report r = checker.Check(moves);
    EXPECT_TRUE(r.gouges.empty()) << r.Print(3) << op->sDiagnostic.Utf8();
    EXPECT_NE(op->sDiagnostic.Utf8().find("проход уровня не построен"), std::string::npos) << op->sDiagnostic.Utf8();
    const pathcheck::Report cleared = whole.Check(moves);
    EXPECT_GE(cleared.MinCoverage(), 0.995) << cleared.Print(3) << op->sDiagnostic.Utf8();
    std::set<double> bases;
    for (CNode* n = op->pRegion->listLayerVolumes.Head(); n; n = n->next) {
      const CLevelVolume* volume = n->As<CLevelVolume>();
      EXPECT_TRUE(bases.insert(std::round(volume->Base() * 1e4)).second) << "a volume twice at " << volume->Base();
      double minX = 0, maxX = 0, minY = 0, maxY = 0;
      const_cast<CContour*>(volume->Outline())->GetBox(minX, maxX, minY, maxY);
      EXPECT_GT(minX, clean.x1 - 1e-6);
      EXPECT_LT(maxX, clean.x2 + 1e-6);
    }
    EXPECT_FALSE(bases.empty());
  }
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// A pocket parted below Z-5 by a rib into two rooms, its piece one solid: the
// levels under the rib's top have two areas. The part's right room is 0.3
// short at its far wall, so the passes along that wall would cut the part
// there. Only that room's levels are left out, and said where; the left room
// keeps its passes at every level and is cleared whole, and the region holds
// what was machined of it.
TEST_F(ZLevelCheckedTest, AnAreaOfALevelThatWouldCutIsLeftAlone) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  auto box = [](double x1, double y1, double z1, double x2, double y2, double z2) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, z1), gp_Pnt(x2, y2, z2)).Shape();
  };
  auto cut = [](const TopoDS_Shape& a, const TopoDS_Shape& b) { return BRepAlgoAPI_Cut(a, b).Shape(); };
  const TopoDS_Shape piece = cut(box(10, 20, -8, 90, 50, 0), box(45, 19, -9, 55, 51, -5));
  const TopoDS_Shape upperAndLeft = cut(cut(stock, box(10, 20, -5, 90, 50, 1)), box(10, 20, -8, 45, 50, -4));
  const TopoDS_Shape part = cut(upperAndLeft, box(55, 20, -8, 89.7, 50, -4));
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  // the upper room and the left one alone, for their coverage
  pathcheck::PathChecker kept(upperAndLeft, stock, pathcheck::Tool::Flat(10),
                              pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok() && kept.Ok()) << checker.Error() << kept.Error();
  const WholePlateAsPart partAccess;
  for (int scheme : {0, 1}) {
    SCOPED_TRACE(kSchemes[scheme]);
    TearDown();
    SetUp();
    MbSolid* region = MbOcct::NewSolid(piece, MbSNameMaker(1));
    MbSolid* companion = MbOcct::NewSolid(part, MbSNameMaker(1));
    ASSERT_TRUE(region && companion);
    CMathFacade().RecordSolid(region);
    CMathFacade().RecordSolid(companion);
    op->pRegion->listPieces.Append(region);
    op->pRegion->listWorkSurfaces.Append(companion);
    op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
    s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
    ASSERT_TRUE(s_wholePlate);
    CMathFacade().RecordSolid(s_wholePlate);
    for (CCycle_Auto* cycle : {static_cast<CCycle_Auto*>(&op->G400EL), static_cast<CCycle_Auto*>(&op->G401EL)})
      SetRow(*cycle, 1, u"2");
    op->Elementar(scheme);
    const std::string said = op->sDiagnostic.Utf8();
    const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr);
    EXPECT_TRUE(checker.Check(moves).gouges.empty()) << checker.Check(moves).Print(3) << said;
    EXPECT_NE(said.find("проход участка уровня не построен, участок оставлен у X"), std::string::npos) << said;
    const pathcheck::Report cleared = kept.Check(moves);
    EXPECT_GE(cleared.MinCoverage(), 0.995) << cleared.Print(3) << said;
    // under the rib's top the region holds the left room alone
    bool leftBelow = false;
    for (CNode* n = op->pRegion->listLayerVolumes.Head(); n; n = n->next) {
      const CLevelVolume* volume = n->As<CLevelVolume>();
      if (volume->Base() > -5.5) continue;
      double minX = 0, maxX = 0, minY = 0, maxY = 0;
      const_cast<CContour*>(volume->Outline())->GetBox(minX, maxX, minY, maxY);
      EXPECT_LT(maxX, 45 + 1e-6) << "at " << volume->Base();
      leftBelow = true;
    }
    EXPECT_TRUE(leftBelow);
  }
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// A pocket whose piece holds a sheet of no volume beside it: the sheet's
// sections run along its face and back, enclosing no area. It outlines
// nothing: the levels stay and are cleared, and the sheet gives no profile
// of its own to a machine cycle.
TEST_F(ZLevelCheckedTest, ASheetOfNoVolumeInAPieceOutlinesNothing) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(stock, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 1)).Shape()).Shape();
  const TopoDS_Shape piece = BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 0)).Shape(),
                                              BRepPrimAPI_MakeBox(gp_Pnt(90, 20, -8), gp_Pnt(105, 20 + 5e-7, 0)).Shape())
                                 .Shape();
  UseRegion(op, piece, part, 0);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"4");
  op->Elementar(1);
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.Clean(0.995)) << r.Print(3) << op->sDiagnostic.Utf8();
  op->ClearFrames();
  op->Elementar(-1);
  ASSERT_EQ(op->listCycleProfiles.Count(), 1) << op->sDiagnostic.Utf8();
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  op->listCycleProfiles.Head()->As<CYCLE_PROFILE>()->outer->GetBox(minX, maxX, minY, maxY);
  EXPECT_NEAR(maxX, 80, 1e-6);  // the pocket's
}

// A pocket beside a cone-shaped hollow lying on its side, a piece of its
// own: the cone's base stands upright and its lowest point is a point of
// the base circle. A hair over that point the material is a sliver 0.2 wide
// and a thousandth deep, thinner than the section's fit, so the level at the
// cone's bottom encloses no area. The piece has volume all the same: that
// level outlines nothing and goes, and the pocket is cleared on the region's
// solids.
TEST_F(ZLevelCheckedTest, ASolidPieceNarrowingToAPointOutlinesNothingThere) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -8), gp_Pnt(80, 60, 0)).Shape();
  const TopoDS_Shape cone = BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(100, 40, -5), gp_Dir(0, 1, 0)), 3, 0, 2.5).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(stock, pocket).Shape(), cone).Shape();
  UseRegion(op, pocket, part, 0);
  UseRegion(op, cone, part, 0);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10), pathcheck::Options{0.25, 0.01, 0.25, 0, true});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"4");
  op->Elementar(1);
  EXPECT_EQ(zavek::os::Utf16ToUtf8(op->FailureText()), "");
  const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr);
  ASSERT_FALSE(moves.empty()) << op->sDiagnostic.Utf8();
  const pathcheck::Report r = checker.Check(moves);
  EXPECT_TRUE(r.Clean(0.995)) << r.Print(3) << op->sDiagnostic.Utf8();
}

}  // namespace
}  // namespace zltest

namespace zltest {
namespace {

// A thin rib standing 13 out of a pocket's wall, its sharp edge along X at
// Z -7 where its two sloped faces end: the rib reaches 6.5 times as far back
// per height as the plane leaves the edge. Seen only by the sections a gap
// of 0.002 off that end, its edge lay 0.013 back from where it is and the
// pass under it ran the tool's side into it. The levels keep off by
// themselves: the guard (given the part) has nothing to put right.
TEST_F(ZLevelCheckedTest, ASharpRibAtAFaceEndKeepsTheToolOff) {
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  const TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -16), gp_Pnt(80, 60, 1)).Shape();
  BRepBuilderAPI_MakePolygon triangle(gp_Pnt(40, 61, -9), gp_Pnt(40, 61, -5), gp_Pnt(40, 48, -7), true);
  const TopoDS_Shape rib =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(triangle.Wire()).Face(), gp_Vec(20, 0, 0)).Shape();
  const TopoDS_Shape part = BRepAlgoAPI_Fuse(BRepAlgoAPI_Cut(stock, pocket).Shape(), rib).Shape();
  UseRegion(op, BRepAlgoAPI_Cut(stock, part).Shape(), part, 0);
  const WholePlateAsPart partAccess;
  s_wholePlate = MbOcct::NewSolid(part, MbSNameMaker(1));
  ASSERT_TRUE(s_wholePlate);
  CMathFacade().RecordSolid(s_wholePlate);
  pathcheck::PathChecker checker(part, stock, pathcheck::Tool::Flat(10),
                                 pathcheck::Options{0.25, 0.01, 0.25, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  SetRow(op->G401EL, 1, u"20");
  op->Elementar(1);
  const std::string said = op->sDiagnostic.Utf8();
  ASSERT_FALSE(op->listCadres.IsEmpty()) << said;
  const pathcheck::Report r = checker.Check(pathcheck::MovesOfFrames(op->listCadres, 1e4, nullptr));
  EXPECT_TRUE(r.gouges.empty()) << r.Print(3);
  EXPECT_EQ(said.find("задева"), std::string::npos) << said;
}

}  // namespace
}  // namespace zltest
