// The path checker on a plate with a pocket: NC text read as moves, gouges
// into walls and floors by each tool shape (narrower than the grid too, and by
// the shank and the holder), rapids through stock not yet cut, the coverage of
// the pocket's levels and the patches left standing on them; an operation's
// frames read as moves (entries, subprogram calls).
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <TopExp_Explorer.hxx>
#include <Bnd_Box.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <BRepAdaptor_Curve.hxx>

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/CycleAuto.h"
#include "ncout/MotionFrames.h"
#include "ncout/SpiralFrame.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"
#include "tests/support/ShapeFile.h"

using namespace pathcheck;

namespace {

// 100 x 80 x 20 with a 60 x 40 pocket down to Z 10.
TopoDS_Shape PocketPlate() {
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
  TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, 10), 60, 40, 11).Shape();
  return BRepAlgoAPI_Cut(plate, pocket).Shape();
}

TopoDS_Shape Stock(double top) { return BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, top).Shape(); }

// A cutter with its edges at or below Z 10 (its bottom's) rounded by r.
TopoDS_Shape BottomRounded(const TopoDS_Shape& cutter, double r) {
  BRepFilletAPI_MakeFillet round(cutter);
  for (TopExp_Explorer e(cutter, TopAbs_EDGE); e.More(); e.Next()) {
    Bnd_Box box;
    BRepBndLib::Add(e.Current(), box);
    double x1, y1, z1, x2, y2, z2;
    box.Get(x1, y1, z1, x2, y2, z2);
    if (z2 < 10 + 1e-6) round.Add(r, TopoDS::Edge(e.Current()));
  }
  return round.Shape();
}

Move Line(MoveKind kind, Point a, Point b) {
  Move m;
  m.kind = kind;
  m.from = a;
  m.to = b;
  return m;
}

Move Circle(Point at, double cx, double cy) {
  Move m = Line(MoveKind::Feed, at, at);
  m.arc = -1;
  m.cx = cx;
  m.cy = cy;
  return m;
}

// One move judged without stock: clean (depth 0) or one gouge of that depth
// within `within`; the report, for more checks.
Report ExpectGouge(const TopoDS_Shape& part, const Tool& tool, const Move& move, double depth, double within) {
  PathChecker checker(part, TopoDS_Shape(), tool, Options{0.1, 0.01, 0.25, 0, false});
  EXPECT_TRUE(checker.Ok()) << checker.Error();
  const Report r = checker.Check({move});
  if (depth == 0) {
    EXPECT_TRUE(r.gouges.empty()) << r.Print();
  } else if (r.gouges.size() != 1) {
    ADD_FAILURE() << "one gouge expected\n" << r.Print();
  } else {
    EXPECT_NEAR(r.gouges[0].depth, depth, within) << r.Print();
  }
  return r;
}

}  // namespace

TEST(NcProgramText, MovesOfTheWordsInForce) {
  const NcProgram p = ParseNcProgram(
      "%\n"
      "(PLATE) ; a comment\n"
      "N10 G90 G17 G21\n"
      "N20 G00 X10 Y20 Z5\n"
      "N30 G1 Z-1 F100\n"
      "N40 X30\n"
      "N50 G02 X40 Y10 I0 J-10\n"
      "N60 G03 X50 Y20 R10\n"
      "N70 G02 X30 Y20 R-10\n"
      "N80 G91 G01 X5 Y-5\n"
      "N90 G90 G90.1 G03 X35 Y25 I35 J15 Z-2\n"
      "N100 G20 G0 X1\n"
      "%\n");
  ASSERT_TRUE(p.Ok()) << p.error;
  ASSERT_EQ(p.moves.size(), 9u);
  const Move& rapid = p.moves[0];
  EXPECT_EQ(rapid.kind, MoveKind::Rapid);
  EXPECT_EQ(rapid.line, 4);
  EXPECT_DOUBLE_EQ(rapid.from.x, 10);  // XY unknown before: reached at the start height
  EXPECT_DOUBLE_EQ(rapid.from.z, 1e4);
  EXPECT_DOUBLE_EQ(p.moves[1].to.z, -1);
  EXPECT_EQ(p.moves[2].kind, MoveKind::Feed);  // G1 stays in force
  EXPECT_DOUBLE_EQ(p.moves[2].to.x, 30);
  struct Arc {
    int index, dir;
    double cx, cy;
  };
  for (const Arc& a : {Arc{3, -1, 30, 10}, Arc{4, 1, 40, 20}, Arc{5, -1, 40, 20}, Arc{7, 1, 35, 15}}) {
    SCOPED_TRACE(a.index);
    EXPECT_EQ(p.moves[a.index].arc, a.dir);
    EXPECT_NEAR(p.moves[a.index].cx, a.cx, 1e-9);
    EXPECT_NEAR(p.moves[a.index].cy, a.cy, 1e-9);
  }
  EXPECT_DOUBLE_EQ(p.moves[6].to.x, 35);  // incremental
  EXPECT_DOUBLE_EQ(p.moves[6].to.y, 15);
  EXPECT_DOUBLE_EQ(p.moves[8].to.x, 25.4);  // inches
  EXPECT_TRUE(p.notes.empty());
}

TEST(NcProgramText, WhatCannotBeJudgedIsNotedAndBadWordsStop) {
  const NcProgram p = ParseNcProgram("G0 X0 Y0 Z5\nG41 D1 G1 X10\nG81 X20 Y20 Z-5 R2\nG80\nM98 P100\n");
  ASSERT_TRUE(p.Ok());
  EXPECT_EQ(p.notes.size(), 3u);
  EXPECT_EQ(p.moves.size(), 2u);  // the drilled hole is no move
  // An arc by radius short of its chord beyond rounding: judged, but a fault.
  const NcProgram shortArc = ParseNcProgram("G0 X0 Y0 Z5\nG2 X10 R5.0004\nG2 X0 R4.9\n");
  ASSERT_TRUE(shortArc.Ok());
  EXPECT_EQ(shortArc.moves.size(), 3u);
  ASSERT_EQ(shortArc.faults.size(), 1u);
  EXPECT_NE(shortArc.faults[0].find("line 3"), std::string::npos);
  for (const char* bad : {"G1 X\n", "G1 X1.0.0\n", "G0 X0 Y0\nG2 X0 R1\n", "G0 X0 Y0\nG2 X10\n", "G1 X#1\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseNcProgram(bad).Ok());
  }
}

TEST(PathCheckerTest, GougesIntoWallsAndFloorsByToolShape) {
  struct Case {
    const char* what;
    Tool tool;
    Move move;
    double depth;  // 0: clean
  };
  const Case cases[] = {
      {"along the pocket touching both walls", Tool::Flat(10), Line(MoveKind::Feed, {25, 40, 12}, {75, 40, 12}), 0},
      {"into the left wall", Tool::Flat(10), Line(MoveKind::Feed, {22, 40, 12}, {70, 40, 12}), 3},
      {"on the floor", Tool::Flat(10), Line(MoveKind::Feed, {30, 30, 10}, {70, 30, 10}), 0},
      {"under the floor", Tool::Flat(10), Line(MoveKind::Feed, {30, 30, 9}, {70, 30, 9}), 1},
      {"rapid across the top", Tool::Flat(10), Line(MoveKind::Rapid, {-10, 40, 20.5}, {110, 40, 20.5}), 0},
      {"rapid into the plate", Tool::Flat(10), Line(MoveKind::Rapid, {-10, 10, 30}, {10, 10, 15}), 5},
      {"ball plunge to the floor", Tool::Ball(10), Line(MoveKind::Feed, {50, 40, 15}, {50, 40, 10}), 0},
      {"ball plunge under the floor", Tool::Ball(10), Line(MoveKind::Feed, {50, 40, 15}, {50, 40, 9.5}), 0.5},
      // A ball whose tip is on the floor 2 mm from the wall: the wall's top
      // edge at Z 20 meets its shank; a bull nose's corner fits a corner of
      // the wall and the floor.
      {"ball beside the wall", Tool::Ball(10), Line(MoveKind::Feed, {23, 30, 10}, {23, 50, 10}), 2},
      {"bull nose touching wall and floor", Tool::BullNose(10, 2), Line(MoveKind::Feed, {25, 30, 10}, {25, 50, 10}), 0},
      {"helix ramp inside", Tool::Flat(10), [] {
         Move m = Line(MoveKind::Feed, {56, 40, 19}, {56, 40, 11});
         m.arc = 1;
         m.cx = 50;
         m.cy = 40;
         return m;
       }(), 0},
      {"circle within the pocket", Tool::Flat(10), Circle({64, 40, 12}, 50, 40), 0},
      {"circle past the walls in Y", Tool::Flat(10), Circle({66, 40, 12}, 50, 40), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectGouge(PocketPlate(), c.tool, c.move, c.depth, 0.11);
  }
}

TEST(PathCheckerTest, RapidsThroughStockNotYetCut) {
  // Stock 2 mm over the plate; the tool plunges at feed into the stock, cuts
  // a slot, leaves it and comes back by rapids above and within the slot, then
  // goes out of the slot's end by a rapid at the slot's depth.
  const NcProgram p = ParseNcProgram(
      "G90 G00 X50 Y40 Z30\n"
      "Z23\n"
      "G01 Z18 F100\n"
      "X60\n"
      "G00 Z23\n"
      "X55\n"
      "Z18.5\n"
      "X52\n"
      "X40\n");
  ASSERT_TRUE(p.Ok()) << p.error;
  PathChecker checker(PocketPlate(), Stock(22), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report r = checker.Check(p.moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  ASSERT_EQ(r.rapidsThroughStock.size(), 1u) << r.Print();
  EXPECT_EQ(r.rapidsThroughStock[0].line, 9);
  EXPECT_NEAR(r.rapidsThroughStock[0].depth, 3.5, 0.11);  // 22 - 18.5 over the uncut stock
  EXPECT_NEAR(r.rapidsThroughStock[0].at.x, 40, 0.2);
  EXPECT_NEAR(r.feedLength, 15, 1e-9);

  // The same rapid down into the slot's level before the slot is cut.
  const NcProgram early = ParseNcProgram("G90 G00 X50 Y40 Z30\nZ18\n");
  EXPECT_EQ(checker.Check(early.moves).rapidsThroughStock.size(), 1u);
}

TEST(PathCheckerTest, TheStockComesDownWhereTheToolSwept) {
  // A circle of short chords, a slanted line and a ramp down cut the 2 mm of
  // stock over the plate; a rapid just over their bottom with the tool
  // where they passed goes through none of it, the same rapid 0.3 mm further
  // out meets the stock left beside them.
  struct Case {
    const char* what;
    std::vector<Move> cut;
    Point inside, outside;  // rapids' tips, at the height they pass
  };
  const Case cases[] = {
      {"circle", {Circle({56, 40, 21}, 50, 40)}, {56, 40, 21.2}, {56.3, 40, 21.2}},
      {"slanted", {Line(MoveKind::Feed, {10, 10, 21}, {90, 70, 21})}, {54, 43, 21.2}, {54.18, 42.76, 21.2}},
      {"ramp", {Line(MoveKind::Feed, {60, 40, 21.9}, {80, 40, 21})}, {80, 40, 21.2}, {80.3, 40, 21.2}},
  };
  PathChecker checker(PocketPlate(), Stock(22), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  for (const Case& c : cases) {
    for (bool out : {false, true}) {
      std::vector<Move> moves = c.cut;
      const Point at = out ? c.outside : c.inside;
      moves.push_back(Line(MoveKind::Rapid, {at.x, at.y, at.z}, {at.x + 1e-3, at.y, at.z}));
      const Report r = checker.Check(moves);
      EXPECT_TRUE(r.gouges.empty()) << c.what << "\n" << r.Print();
      EXPECT_EQ(r.rapidsThroughStock.size(), out ? 1u : 0u) << c.what << (out ? " outside\n" : " inside\n") << r.Print();
    }
  }
}

TEST(PathCheckerTest, ABallCutsALevelToTheScallopItsPassesLeave) {
  // A ball of radius 4 on the pocket's level Z 10: a contour 4 mm from the
  // walls and zigzag rows 2 mm apart leave cusps of 4 - sqrt(15) mm between
  // them, as the scallop allowed; with a row left out the cusp between its
  // neighbours stands 0.54 mm and a band of the level is missed.
  auto pocket = [](double skipY) {
    std::vector<Move> moves;
    Point at{24, 24, 10};
    auto to = [&](double x, double y) {
      moves.push_back(Line(MoveKind::Feed, at, {x, y, 10}));
      at = {x, y, 10};
    };
    moves.push_back(Line(MoveKind::Feed, {24, 24, 25}, at));
    to(76, 24), to(76, 56), to(24, 56), to(24, 24);
    bool right = false;
    for (double y = 24; y <= 56 + 1e-9; y += 2) {
      if (std::fabs(y - skipY) < 1e-9) continue;
      to(at.x, y);
      to(right ? 24 : 76, y);
      right = !right;
    }
    return moves;
  };
  const Tool ball = Tool::Ball(8);
  Options options;
  options.scallop = ball.Bottom(1);
  EXPECT_NEAR(options.scallop, 4 - std::sqrt(15.0), 1e-12);
  EXPECT_NEAR(ball.Across(options.scallop), 1, 1e-12);
  PathChecker checker(PocketPlate(), Stock(20), ball, options);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report clean = checker.Check(pocket(-1));
  ASSERT_EQ(clean.levels.size(), 1u) << clean.Print();
  EXPECT_TRUE(clean.Clean(0.995)) << clean.Print();
  // the level within 1 mm of the centres 4 mm off the walls
  EXPECT_NEAR(clean.levels[0].reachableArea, 54 * 34, 30) << clean.Print();

  const Report missed = checker.Check(pocket(40));
  ASSERT_EQ(missed.levels.size(), 1u) << missed.Print();
  EXPECT_LT(missed.MinCoverage(), 0.97) << missed.Print();
  ASSERT_FALSE(missed.patches.empty()) << missed.Print();
  EXPECT_NEAR(missed.patches[0].at.y, 40, 0.3) << missed.Print();
  EXPECT_NEAR(missed.patches[0].height, 4 - std::sqrt(12.0), 0.05) << missed.Print();
  EXPECT_FALSE(missed.Clean(0.995));

  // Without a scallop a ball cuts no width of a level: nothing is judged.
  PathChecker none(PocketPlate(), Stock(20), ball);
  const Report unjudged = none.Check(pocket(-1));
  EXPECT_TRUE(unjudged.levels.empty()) << unjudged.Print();
  EXPECT_FALSE(unjudged.notes.empty());
}

TEST(PathCheckerTest, CoverageOfAPocketLevel) {
  // The pocket's level Z 10 cut by a contour at the tool radius from the
  // walls and zigzag rows between, against the same with the upper half of
  // the rows left out.
  auto pocket = [](bool half, double z = 10) {
    std::vector<Move> moves;
    Point at{25, 25, z};
    auto to = [&](double x, double y) {
      moves.push_back(Line(MoveKind::Feed, at, {x, y, z}));
      at = {x, y, z};
    };
    moves.push_back(Line(MoveKind::Feed, {25, 25, 25}, at));
    for (double y = 25; y <= 55 + 1e-9; y += 7.5) {
      if (half && y > 40) break;
      to(at.x, y);
      to(at.x < 50 ? 75 : 25, y);
    }
    if (!half) {
      to(75, 55);
      to(75, 25);
      to(25, 25);
      to(25, 55);
    }
    return moves;
  };
  PathChecker checker(PocketPlate(), Stock(20), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report full = checker.Check(pocket(false));
  EXPECT_TRUE(full.gouges.empty()) << full.Print();
  EXPECT_TRUE(full.rapidsThroughStock.empty()) << full.Print();
  ASSERT_EQ(full.levels.size(), 1u) << full.Print();
  EXPECT_NEAR(full.levels[0].z, 10, 1e-9);
  // The pocket less its four corners the tool cannot reach.
  EXPECT_NEAR(full.levels[0].reachableArea, 60 * 40 - 4 * (25 - 25 * M_PI / 4), 40);
  EXPECT_GE(full.MinCoverage(), 0.995) << full.Print();
  EXPECT_TRUE(full.Clean(0.995));

  const Report half = checker.Check(pocket(true));
  ASSERT_EQ(half.levels.size(), 1u);
  EXPECT_GT(half.MinCoverage(), 0.5);
  EXPECT_LT(half.MinCoverage(), 0.7);
  EXPECT_GT(half.levels[0].missed.y, 45) << half.Print();
  EXPECT_FALSE(half.Clean(0.995));

  // Cut 5 mm above the floor only: the floor is a level left whole. A
  // horizontal feed through air (a lead-in beside the stock) is no level.
  std::vector<Move> highMoves = pocket(false, 15);
  highMoves.push_back(Line(MoveKind::Feed, {-10, 40, 12}, {-8, 40, 12}));
  const Report high = checker.Check(highMoves);
  ASSERT_EQ(high.levels.size(), 2u) << high.Print();
  EXPECT_NEAR(high.levels[0].z, 15, 1e-9);
  EXPECT_GE(high.levels[0].fraction, 0.995) << high.Print();
  EXPECT_NEAR(high.levels[1].z, 10, 1e-9);
  EXPECT_EQ(high.levels[1].fraction, 0) << high.Print();

  // A fillet of radius 2 between the floor and the wall X 20: its rows of
  // cells along the wall have one height each, but they are no floors.
  const TopoDS_Shape plate = PocketPlate();
  BRepFilletAPI_MakeFillet fillet(plate);
  for (TopExp_Explorer e(plate, TopAbs_EDGE); e.More(); e.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(e.Current()));
    const gp_Pnt a = c.Value(c.FirstParameter()), b = c.Value(c.LastParameter());
    if (std::fabs(a.X() - 20) < 1e-6 && std::fabs(b.X() - 20) < 1e-6 && std::fabs(a.Z() - 10) < 1e-6 &&
        std::fabs(b.Z() - 10) < 1e-6)
      fillet.Add(2, TopoDS::Edge(e.Current()));
  }
  ASSERT_EQ(fillet.NbContours(), 1);
  PathChecker filleted(fillet.Shape(), Stock(20), Tool::Flat(10));
  ASSERT_TRUE(filleted.Ok()) << filleted.Error();
  const Report rounded = filleted.Check(pocket(false, 15));
  ASSERT_EQ(rounded.levels.size(), 2u) << rounded.Print();
  EXPECT_NEAR(rounded.levels[1].z, 10, 1e-9);

  // Levels above a height can be left out (a job that machines a pocket
  // leaves the stock on the top face).
  Options upper;
  upper.coverageBelow = 12;
  PathChecker below(PocketPlate(), Stock(20), Tool::Flat(10), upper);
  const Report floorOnly = below.Check(pocket(false, 15));
  ASSERT_EQ(floorOnly.levels.size(), 1u);
  EXPECT_NEAR(floorOnly.levels[0].z, 10, 1e-9);
}

TEST(PathCheckerTest, WallsOnRowsOfCellCentresAreCutByAPassAtTheRadius) {
  // Slots as wide as the tool with their walls on rows of the grid's cell
  // centres (the grid starts the tool's reach and three cells out from the
  // box), each cut by one pass down its middle: the rows on the walls lie
  // within the radius of the centre the tool reaches, and the pass takes
  // them, a few ulps beyond the radius or not. (Where the mesh's floats put
  // a wall a hair inside the pass's reach, the slot is a gap the tool does
  // not fit and asks for nothing.)
  const Tool tool = Tool::Flat(10);
  const double cell = 0.1;
  Bnd_Box box;
  BRepBndLib::Add(Stock(20), box);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  const double gridY0 = y0 - (tool.Reach() + 3 * cell);
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
  std::vector<Move> moves;
  for (int row : {161, 297, 433, 570}) {
    const double w = gridY0 + (row + 0.5) * cell;
    part = BRepAlgoAPI_Cut(part, BRepPrimAPI_MakeBox(gp_Pnt(20, w, 10), 60, 10, 11).Shape()).Shape();
    moves.push_back(Line(MoveKind::Feed, {25, w + 5, 25}, {25, w + 5, 10}));
    moves.push_back(Line(MoveKind::Feed, {25, w + 5, 10}, {75, w + 5, 10}));
    moves.push_back(Line(MoveKind::Rapid, {75, w + 5, 10}, {75, w + 5, 25}));
  }
  Options o;
  o.cell = cell;
  PathChecker checker(part, Stock(20), tool, o);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  EXPECT_TRUE(r.rapidsThroughStock.empty()) << r.Print();
  ASSERT_EQ(r.levels.size(), 1u) << r.Print();
  EXPECT_NEAR(r.levels[0].z, 10, 1e-9);
  EXPECT_EQ(r.levels[0].fraction, 1) << r.Print();
}

TEST(PathCheckerTest, OnlyTheMaterialOverTheFacesGivenIsAskedFor) {
  // A step down to Z 10 along X 0..30 and a hole of d 20 through the plate at
  // X 60 Y 40. The top and the step are cut by rows; the hole's material is
  // left: it is over no face, and the floors (the top and the step) ask for
  // none of it.
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeBox(gp_Pnt(-1, -1, 10), 31, 82, 11).Shape()).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(60, 40, -1), gp::DZ()), 10, 22).Shape())
              .Shape();
  const TopoDS_Shape floors = UpFacingPlanes(plate);
  std::vector<Move> moves;
  auto rows = [&](double x0, double x1, double z) {
    Point at{x0, -6, z};
    moves.push_back(Line(MoveKind::Rapid, {x0, -6, 30}, at));
    for (double y = -6; y <= 86; y += 7.5) {
      const Point a{at.x, y, z}, b{at.x == x0 ? x1 : x0, y, z};
      moves.push_back(Line(MoveKind::Feed, at, a));
      moves.push_back(Line(MoveKind::Feed, a, b));
      at = b;
    }
    moves.push_back(Line(MoveKind::Rapid, at, {at.x, at.y, 30}));
  };
  rows(-6, 106, 20);
  rows(-6, 25, 10);
  moves.push_back(Line(MoveKind::Rapid, {25, -6, 30}, {25, -6, 10}));
  moves.push_back(Line(MoveKind::Feed, {25, -6, 10}, {25, 86, 10}));  // along the step's wall
  for (bool overFloors : {false, true}) {
    SCOPED_TRACE(overFloors);
    Options options;
    if (overFloors) options.coverageFaces = floors;
    PathChecker checker(plate, Stock(22), Tool::Flat(10), options);
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    const Report r = checker.Check(moves);
    EXPECT_TRUE(r.gouges.empty()) << r.Print();
    const LevelCoverage* step = nullptr;
    for (const LevelCoverage& l : r.levels)
      if (std::fabs(l.z - 10) < 1e-6) step = &l;
    ASSERT_NE(step, nullptr) << r.Print();
    if (overFloors) {
      EXPECT_GE(step->fraction, 0.995) << r.Print();
      EXPECT_TRUE(r.Clean(0.995)) << r.Print();
    } else {
      // the hole, less nothing: a D10 tool reaches all of it
      EXPECT_NEAR(step->reachableArea - step->sweptArea, M_PI * 100, 15) << r.Print();
      EXPECT_NEAR(step->missed.x, 60, 3);
      EXPECT_NEAR(step->missed.y, 40, 3);
    }
  }
}

TEST(PathCheckerTest, MaterialLeftWhereNoFaceAsksForItWallsInWhatLiesBeyond) {
  // A pocket 60 x 40 down to Z 10 with a countersunk hole through its floor
  // (radius 6 at the floor, 3 below the countersink, centre X 66 Y 40) whose
  // rim comes within 8 of the wall at X 80. The floors (the top and the
  // pocket's floor) ask for nothing over the hole. Rows cut the floor at
  // Z 10, and near the hole either keep the tool off the hole's stock (left
  // standing, it walls in the gap between the hole and the wall, which no
  // D10 tool reaches without cutting into it: nothing is missed) or cut the
  // hole's stock and stop short of the gap (then the gap is open to the
  // tool: a patch is left there).
  TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, 10), 60, 40, 11).Shape()).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(66, 40, 4), gp::DZ()), 0, 6, 6).Shape()).Shape();
  plate = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(66, 40, -1), gp::DZ()), 3, 12).Shape()).Shape();
  const TopoDS_Shape floors = UpFacingPlanes(plate);
  for (bool holeCut : {false, true}) {
    SCOPED_TRACE(holeCut ? "the hole's stock cut" : "the hole's stock left");
    std::vector<Move> moves;
    moves.push_back(Line(MoveKind::Rapid, {-6, -6, 30}, {-6, -6, 20}));
    for (double y = -6; y <= 86; y += 7.5) {
      moves.push_back(Line(MoveKind::Feed, {-6, y, 20}, {106, y, 20}));
      moves.push_back(Line(MoveKind::Feed, {106, y, 20}, {-6, y + 7.5, 20}));
    }
    moves.push_back(Line(MoveKind::Rapid, {-6, 88.5, 20}, {-6, 88.5, 30}));
    // rows along X at Z 10, each in pieces between what it keeps off
    for (double y = 25; y <= 55 + 1e-9; y += 2.5) {
      std::vector<std::pair<double, double>> pieces{{25, 75}};
      const double dy = std::fabs(y - 40);
      if (!holeCut && dy < 11) {
        const double half = std::sqrt(121 - dy * dy);
        pieces = {{25, 66 - half}};
        if (66 + half < 75) pieces.push_back({66 + half, 75});
      } else if (holeCut && dy < 8) {
        pieces = {{25, 70}};
      }
      for (const auto& [x0, x1] : pieces) {
        moves.push_back(Line(MoveKind::Rapid, {x0, y, 30}, {x0, y, 11}));
        moves.push_back(Line(MoveKind::Feed, {x0, y, 11}, {x0, y, 10}));
        moves.push_back(Line(MoveKind::Feed, {x0, y, 10}, {x1, y, 10}));
        moves.push_back(Line(MoveKind::Rapid, {x1, y, 10}, {x1, y, 30}));
      }
    }
    auto feedAlong = [&](const std::vector<Point>& path) {
      moves.push_back(Line(MoveKind::Rapid, {path[0].x, path[0].y, 30}, {path[0].x, path[0].y, 11}));
      moves.push_back(Line(MoveKind::Feed, {path[0].x, path[0].y, 11}, path[0]));
      for (size_t i = 1; i < path.size(); ++i) moves.push_back(Line(MoveKind::Feed, path[i - 1], path[i]));
      moves.push_back(Line(MoveKind::Rapid, path.back(), {path.back().x, path.back().y, 30}));
    };
    if (!holeCut) {
      // round the hole 11 from its centre, and along the wall at X 80 up to it
      std::vector<Point> round;
      for (double a = 35.2; a <= 324.8; a += 2.5)
        round.push_back({66 + 11 * std::cos(a * M_PI / 180), 40 + 11 * std::sin(a * M_PI / 180), 10});
      feedAlong(round);
      feedAlong({{75, 25, 10}, {75, 33.6, 10}});
      feedAlong({{75, 46.4, 10}, {75, 55, 10}});
    }
    Options options;
    options.coverageFaces = floors;
    PathChecker checker(plate, Stock(20), Tool::Flat(10), options);
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    const Report r = checker.Check(moves);
    EXPECT_TRUE(r.gouges.empty()) << r.Print();
    const Patch* gap = nullptr;
    for (const Patch& p : r.patches)
      if (std::fabs(p.z - 10) < 1e-6 && p.xmax > 74 && p.xmin < 80 && p.ymin < 40 && p.ymax > 40) gap = &p;
    if (holeCut) {
      ASSERT_NE(gap, nullptr) << r.Print();
      EXPECT_GT(gap->area, 10) << r.Print();
    } else {
      EXPECT_EQ(gap, nullptr) << r.Print();
      EXPECT_TRUE(r.patches.empty()) << r.Print();
    }
  }
}

TEST(PathCheckerTest, SlopedWallsAreNoFloors) {
  // The pocket 60 x 40 down to Z 10 with its walls leaning out by 8 degrees,
  // roughed level by level every 2 mm: each level cut by a contour at the
  // tool radius from the walls as they are at that level and rows between.
  // A row of cells along an axis-parallel sloped wall shares one height; it
  // is no floor. Each level after the first is entered by a lead-in through
  // the air half a millimetre above the level cut before, which cuts no
  // level: the levels judged are the five cut and no others.
  const double slope = std::tan(8 * M_PI / 180), grow = 11 * slope;
  const TopoDS_Shape cutter =
      BRepPrimAPI_MakeWedge(gp_Ax2(gp_Pnt(20 - grow, 20 - grow, 21), gp_Dir(0, 1, 0), gp_Dir(1, 0, 0)),
                            60 + 2 * grow, 11, 40 + 2 * grow, grow, grow, 60 + grow, 40 + grow).Shape();
  const TopoDS_Shape part =
      BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape(), cutter).Shape();
  std::vector<Move> moves;
  Point at{50, 40, 30};
  auto to = [&](MoveKind kind, double x, double y, double z) {
    moves.push_back(Line(kind, at, {x, y, z}));
    at = {x, y, z};
  };
  for (double z = 18; z >= 10 - 1e-9; z -= 2) {
    const double g = (z - 10) * slope, x1 = 25 - g, x2 = 75 + g, y1 = 25 - g, y2 = 55 + g;
    to(MoveKind::Rapid, at.x, at.y, 30);
    if (z < 18) {
      to(MoveKind::Rapid, 45, 40, 30);
      to(MoveKind::Rapid, 45, 40, z + 2.5);
      to(MoveKind::Feed, 50, 40, z + 2.5);
      to(MoveKind::Rapid, 50, 40, 30);
    }
    to(MoveKind::Rapid, x1, y1, 30);
    to(MoveKind::Feed, x1, y1, z);
    for (double y = y1; y < y2 + 7.5; y += 7.5) {
      to(MoveKind::Feed, at.x, std::min(y, y2), z);
      to(MoveKind::Feed, at.x < 50 ? x2 : x1, at.y, z);
    }
    to(MoveKind::Feed, x2, y2, z);
    to(MoveKind::Feed, x2, y1, z);
    to(MoveKind::Feed, x1, y1, z);
    to(MoveKind::Feed, x1, y2, z);
    to(MoveKind::Feed, x2, y2, z);
  }
  PathChecker checker(part, Stock(20), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  EXPECT_TRUE(r.rapidsThroughStock.empty()) << r.Print();
  ASSERT_EQ(r.levels.size(), 5u) << r.Print();
  for (size_t i = 0; i < r.levels.size(); ++i) EXPECT_NEAR(r.levels[i].z, 18 - 2.0 * i, 1e-9);
  EXPECT_GE(r.MinCoverage(), 0.995) << r.Print();
}

TEST(PathCheckerTest, ALevelTriangleOfACurvedFaceIsNoFloor) {
  // A half-round groove along X in a plate's top beside a pocket down to Z 5,
  // and a half-sunk rod along X on a plate: each curved face is meshed with a
  // level strip along its lowest (highest) line, a chord's sag off the
  // surface, and the strip is level on the grid too. It is no flat area of
  // the part, and the material the tool reaches at its height (over the
  // pocket, beside the rod) is asked for at no level: the levels judged are
  // the floors.
  struct Case {
    const char* what;
    TopoDS_Shape part;
    double y;  // of the curved face's extreme line (along X)
    double line;
    std::vector<double> floors;
  };
  const double r = 9.75;
  const gp_Ax2 groove(gp_Pnt(-1, 70, 20), gp_Dir(1, 0, 0), gp_Dir(0, 0, 1));
  const gp_Ax2 rod(gp_Pnt(0, 40.05, 10), gp_Dir(1, 0, 0), gp_Dir(0, 0, -1));
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
  const Case cases[] = {
      {"groove",
       BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeBox(gp_Pnt(20, 10, 5), 60, 30, 16).Shape()).Shape(),
                       BRepPrimAPI_MakeCylinder(groove, r, 102).Shape())
           .Shape(),
       70, 20 - r, {20, 5}},
      {"rod",
       BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 10).Shape(),
                        BRepPrimAPI_MakeCylinder(rod, r, 100).Shape())
           .Shape(),
       40.05, 10 + r, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathChecker checker(c.part, Stock(22), Tool::Flat(10));
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    // the strip: a chord's sag off the line, level over three cells across
    const double strip = checker.PartTop(50.05, c.y);
    ASSERT_NEAR(strip, c.line, 0.0025);
    ASSERT_GT(std::fabs(strip - c.line), 1e-4);
    for (const double dy : {-0.1, 0.1}) ASSERT_NEAR(checker.PartTop(50.05, c.y + dy), strip, 1e-5);
    const Report r = checker.Check({Line(MoveKind::Feed, {50, 90, 25}, {50, 95, 25})});
    std::vector<double> levels;
    for (const LevelCoverage& l : r.levels) levels.push_back(l.z);
    EXPECT_EQ(levels, c.floors) << r.Print();
  }
}

TEST(PathCheckerTest, ARimOfFilletBelowTheToleranceIsNoFloorToCut) {
  // The pocket 60 x 40 down to Z 10 whose floor runs into the walls in
  // fillets of radius 2, cut at Z 10 by a contour exactly at the tool radius
  // from where the fillets leave the floor and rows between: no move touches
  // the part. The fillets' rim within the gouge tolerance above the floor
  // could only be cut by moves into the part; it is not asked for.
  const TopoDS_Shape cutter = BottomRounded(BRepPrimAPI_MakeBox(gp_Pnt(20, 20, 10), 60, 40, 11).Shape(), 2);
  const TopoDS_Shape part = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape(), cutter).Shape();
  std::vector<Move> moves;
  Point at{27, 27, 10};
  auto to = [&](double x, double y) {
    moves.push_back(Line(MoveKind::Feed, at, {x, y, 10}));
    at = {x, y, 10};
  };
  moves.push_back(Line(MoveKind::Feed, {27, 27, 25}, at));
  for (double y = 27; y < 53 + 7.5; y += 7.5) {
    to(at.x, std::min(y, 53.0));
    to(at.x < 50 ? 73 : 27, at.y);
  }
  to(73, 53);
  to(73, 27);
  to(27, 27);
  to(27, 53);
  PathChecker checker(part, Stock(20), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  ASSERT_EQ(r.levels.size(), 1u) << r.Print();
  EXPECT_NEAR(r.levels[0].z, 10, 1e-9);
  EXPECT_GE(r.MinCoverage(), 0.995) << r.Print();

  // Half a millimetre short of the fillets all round is a miss.
  for (Move& m : moves) {
    for (Point* p : {&m.from, &m.to}) {
      p->x = std::clamp(p->x, 27.5, 72.5);
      p->y = std::clamp(p->y, 27.5, 52.5);
    }
  }
  EXPECT_LT(checker.Check(moves).MinCoverage(), 0.995);
}

TEST(PathCheckerTest, GougesNarrowerThanTheGridAreMeasuredOnThePart) {
  // A fin 0.08 thick standing 5 mm on the pocket's floor falls between the
  // grid's sample points, and so does a wall gouge of 0.02: measured on the
  // part's triangles, both are found to their depth; a touch within the
  // tolerance is none.
  const TopoDS_Shape finned =
      BRepAlgoAPI_Fuse(PocketPlate(), BRepPrimAPI_MakeBox(gp_Pnt(49.96, 30, 10), gp_Pnt(50.04, 50, 15)).Shape()).Shape();
  struct Case {
    const char* what;
    TopoDS_Shape part;
    Tool tool;
    Move move;
    double depth;  // 0: clean
  };
  const Case cases[] = {
      {"0.02 into the wall", PocketPlate(), Tool::Flat(10), Line(MoveKind::Feed, {24.98, 30, 12}, {24.98, 50, 12}), 0.02},
      {"0.005 into the wall", PocketPlate(), Tool::Flat(10), Line(MoveKind::Feed, {24.995, 30, 12}, {24.995, 50, 12}), 0},
      {"0.02 into the wall by a ball", PocketPlate(), Tool::Ball(10), Line(MoveKind::Feed, {24.98, 30, 12}, {24.98, 50, 12}), 0.02},
      {"0.02 into the wall by a bull nose", PocketPlate(), Tool::BullNose(10, 2), Line(MoveKind::Feed, {24.98, 30, 10}, {24.98, 50, 10}), 0.02},
      {"0.02 into the floor's corner by a bull nose", PocketPlate(), Tool::BullNose(10, 2),
       Line(MoveKind::Feed, {24.98, 30, 9.98}, {24.98, 50, 9.98}), 0.02},
      {"across the fin", finned, Tool::Flat(10), Line(MoveKind::Feed, {30, 40, 12}, {70, 40, 12}), 3},
      {"beside the fin", finned, Tool::Flat(10), Line(MoveKind::Feed, {55.04, 30, 12}, {55.04, 50, 12}), 0},
      {"0.02 into the fin's side", finned, Tool::Flat(10), Line(MoveKind::Feed, {55.02, 30, 12}, {55.02, 50, 12}), 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectGouge(c.part, c.tool, c.move, c.depth, 0.005);
  }
}

TEST(PathCheckerTest, SplineWallsAreJudgedWithinTheMeshDeflection) {
  // A pocket corner of a random part: one spline face (its wall leaning out
  // below Z-1) whose mesh, left as the mesher makes it, runs a fan of long
  // triangles 0.03 off the surface into the tool. A D10 end mill rounding the
  // corner at Z-0.902 on the arc the operation programmed touches the wall
  // (0.0003 in, by the exact distance to the face); the same arc 0.02 wider
  // cuts 0.02 into it.
  TopoDS_Shape face;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/checker-spline-pocket-corner.brep", face));
  const NcProgram nc = ParseNcProgram("G90 G00 X-80.35 Y378.993 Z-0.902\nG02 X-83.701 Y380.381 R4.738\n");
  ASSERT_TRUE(nc.Ok() && nc.moves.size() == 2) << nc.error;
  const Move touching = nc.moves[1];
  Move into = touching;
  for (Point* p : {&into.from, &into.to}) {
    const double r = std::hypot(p->x - into.cx, p->y - into.cy), k = (r + 0.02) / r;
    p->x = into.cx + (p->x - into.cx) * k;
    p->y = into.cy + (p->y - into.cy) * k;
  }
  {
    SCOPED_TRACE("touching");
    ExpectGouge(face, Tool::Flat(10), touching, 0, 0);
  }
  {
    SCOPED_TRACE("0.02 into it");
    ExpectGouge(face, Tool::Flat(10), into, 0.02, 0.004);
  }
}

TEST(PathCheckerTest, AFaceWithAPointEdgeInItsOutlineIsMeshed) {
  // A drafted wall's spline face (a triangle of its parameters, x -307.7 to
  // -303.7, z 309 to 348.3) whose outline holds a degenerated edge of no
  // length where its two long edges meet: the mesher leaves it bare, yet
  // its top envelope is there to judge against.
  TopoDS_Shape face;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", face));
  const int nx = 50, ny = 80;
  std::vector<float> z;
  ASSERT_TRUE(TopEnvelope(face, -308.5, -154, 0.1, nx, ny, 0.001, z));
  const float top = *std::max_element(z.begin(), z.end());
  EXPECT_GT(top, 340);
  EXPECT_LT(top, 348.3);
}

TEST(PathCheckerTest, TheShankAndTheHolderGougeAsTheFlutesDo) {
  // A floor with a ledge 5 thick at Z 30 over X 0..30; the tool's tip runs
  // on the floor 6 from the ledge's edge: its flutes (D10, 15 long) keep
  // clear, a shank D16 above them comes 2 into the ledge, and a holder D40
  // comes into it when it is low enough.
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 10).Shape();
  part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeBox(gp_Pnt(-10, 0, 10), gp_Pnt(0, 80, 35)).Shape()).Shape();
  part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeBox(gp_Pnt(-10, 0, 30), gp_Pnt(30, 80, 35)).Shape()).Shape();
  Tool flutes = Tool::Flat(10);
  flutes.length = 15;
  struct Case {
    const char* what;
    Tool tool;
    double depth;
  };
  const Case cases[] = {
      {"shank as the flutes", flutes, 0},
      {"shank D16", flutes.WithShank(16), 2},
      {"shank D10 20 long, holder D40 above", flutes.WithShank(10, 20, 40), 0},
      {"shank D10 10 long, holder on the ledge", flutes.WithShank(10, 10, 40), 0},
      {"shank D10 5 long, holder in the ledge", flutes.WithShank(10, 5, 40), 5},
  };
  const Move move = Line(MoveKind::Feed, {36, 20, 10}, {36, 60, 10});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Report r = ExpectGouge(part, c.tool, move, c.depth, 0.005);
    if (!r.gouges.empty()) { EXPECT_NEAR(r.gouges[0].at.x, 36, 1e-6); }
  }
}

TEST(PathCheckerTest, AGapTheToolDoesNotFitIsNoMaterialToReach) {
  // A slot along X down to Z 10, across it a few hundredths narrower or
  // wider than the D10 tool, and nothing cut: the grid sees its walls to
  // within a cell, the tool's centres near them are judged on the part, so
  // a slot the tool does not fit holds no material it could reach, and one
  // that it fits is missed whole. The tool judged is the tool itself: one
  // shrunk by the gouge tolerance fits 9.99, and one lifted by it fits
  // between floor fillets of radius 1 that leave 9.93 at 0.0001 over the
  // floor (10.18 at 0.01).
  struct Case {
    double width;
    double fillet;
    bool fits;
  };
  for (const Case c : {Case{9.9, 0, false}, Case{9.95, 0, false}, Case{9.97, 0, false}, Case{9.99, 0, false},
                       Case{10.12, 0, true}, Case{10.2, 0, true}, Case{11.9, 1, false}, Case{12.2, 1, true}}) {
    for (const double y0 : {30.0, 30.03, 30.05, 30.07}) {
      TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
      TopoDS_Shape slot = BRepPrimAPI_MakeBox(gp_Pnt(20, y0, 10), 60, c.width, 11).Shape();
      if (c.fillet > 0) slot = BottomRounded(slot, c.fillet);
      PathChecker checker(BRepAlgoAPI_Cut(plate, slot).Shape(), Stock(20), Tool::Flat(10));
      ASSERT_TRUE(checker.Ok()) << checker.Error();
      const Report r = checker.Check({Line(MoveKind::Feed, {50, 90, 25}, {50, 95, 25})});
      double reachable = 0;
      for (const LevelCoverage& l : r.levels) reachable += l.reachableArea;
      if (c.fits) {
        EXPECT_GT(reachable, 100) << c.width << " at Y" << y0 << "\n" << r.Print();
        EXPECT_FALSE(r.patches.empty()) << c.width << " at Y" << y0 << "\n" << r.Print();
      } else {
        EXPECT_NEAR(reachable, 0, 1e-9) << c.width << " at Y" << y0 << "\n" << r.Print();
        EXPECT_TRUE(r.Clean(1)) << c.width << " at Y" << y0 << "\n" << r.Print();
      }
    }
  }
}

TEST(PathCheckerTest, MaterialNarrowerThanACellKeepsTheToolOut) {
  // A floor at Z 5 cut by rows on the open side of a wall 0.04 thick (X
  // 30.13..30.17, to the top) that lies between the grid's cell centres
  // (0.2 apart, at X = 0.1 mod 0.2); beyond it a slot 6 wide along the
  // block X 36.17..60: the tool fits neither over the wall nor into the
  // slot, so the floor cut up to the wall is the level's whole.
  const double wall = 30.13, thick = 0.04, block = 36.17;
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 60, 40, 5).Shape();
  part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeBox(gp_Pnt(wall, 0, 5), thick, 40, 5).Shape()).Shape();
  part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeBox(gp_Pnt(block, 0, 5), 60 - block, 40, 5).Shape()).Shape();
  const TopoDS_Shape stock = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 60, 40, 10).Shape();
  Options options;
  options.cell = 0.2;
  PathChecker checker(part, stock, Tool::Flat(10), options);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  // the fixture's point: no cell's sample lies on the wall
  for (double y : {1.0, 20.0, 39.0}) EXPECT_NEAR(checker.PartTop(wall + thick / 2, y), 5, 1e-3);
  std::vector<Move> moves;
  Point at{0, 0, 15};
  auto to = [&](double x, double y, double z) {
    moves.push_back(Line(MoveKind::Feed, at, {x, y, z}));
    at = {x, y, z};
  };
  to(0, 0, 5);
  for (double x : {0.0, 5.0, 10.0, 15.0, 20.0, wall - 5 - 0.005}) {
    to(x, at.y, 5);
    to(x, at.y < 20 ? 40 : 0, 5);
  }
  to(at.x, at.y, 15);
  const Report r = checker.Check(moves);
  EXPECT_TRUE(r.gouges.empty()) << r.Print();
  ASSERT_EQ(r.levels.size(), 1u) << r.Print();
  EXPECT_NEAR(r.levels[0].reachableArea, wall * 40, 15) << r.Print();
  EXPECT_TRUE(r.Clean(0.995)) << r.Print();
  // the tool over the wall cuts it
  EXPECT_EQ(checker.Check({Line(MoveKind::Feed, {wall - 4, 20, 5}, {wall - 4, 30, 5})}).gouges.size(), 1u);
}

TEST(PathCheckerTest, AWallThinnerThanACellPartsWhatTheToolReaches) {
  // A slot 14 wide along X down to Z 10 with a wall 0.04 thin standing to
  // the top along its middle, at offsets that the cells' centres miss or
  // meet: either side of the wall is narrower than the D10 tool, so nothing
  // in the slot is reachable; without the wall it is.
  for (const double thickness : {0.0, 0.04}) {
    for (const double offset : {0.0, 0.02, 0.04, 0.06, 0.08}) {
      TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();
      TopoDS_Shape part = BRepAlgoAPI_Cut(plate, BRepPrimAPI_MakeBox(gp_Pnt(20, 30, 10), 60, 14, 11).Shape()).Shape();
      if (thickness > 0)
        part = BRepAlgoAPI_Fuse(part, BRepPrimAPI_MakeBox(gp_Pnt(20, 37 + offset, 10), 60, thickness, 10).Shape())
                   .Shape();
      PathChecker checker(part, Stock(20), Tool::Flat(10));
      ASSERT_TRUE(checker.Ok()) << checker.Error();
      const Report r = checker.Check({Line(MoveKind::Feed, {50, 90, 25}, {50, 95, 25})});
      double reachable = 0;
      for (const LevelCoverage& l : r.levels) reachable += l.reachableArea;
      if (thickness == 0) {
        EXPECT_GT(reachable, 100) << "at Y" << 37 + offset << "\n" << r.Print();
      } else {
        EXPECT_NEAR(reachable, 0, 1e-9) << "at Y" << 37 + offset << "\n" << r.Print();
        EXPECT_TRUE(r.Clean(1)) << "at Y" << 37 + offset << "\n" << r.Print();
      }
    }
  }
}

TEST(PathCheckerTest, AFlatStepOfARampIsALevelOnlyWhenItCutsAlongTheLeastRun) {
  // A ramp down into the pocket with a flat step halfway (a ramp element so
  // short that the NC text writes it flat, or a real run at that height),
  // then the pocket's level Z 10 cut whole.
  struct Case {
    double flat;  // mm of the step at Z 15
    size_t levels;
  };
  for (const Case& c : {Case{0.005, 1}, Case{0.05, 1}, Case{2.0, 2}}) {
    std::vector<Move> moves;
    moves.push_back(Line(MoveKind::Feed, {25, 25, 20}, {40, 25, 15}));
    moves.push_back(Line(MoveKind::Feed, {40, 25, 15}, {40 + c.flat, 25, 15}));
    moves.push_back(Line(MoveKind::Feed, {40 + c.flat, 25, 15}, {60, 25, 10}));
    Point at{60, 25, 10};
    auto to = [&](double x, double y) {
      moves.push_back(Line(MoveKind::Feed, at, {x, y, 10}));
      at = {x, y, 10};
    };
    to(25, 25);
    for (double y = 25; y <= 55 + 1e-9; y += 7.5) {
      to(at.x, y);
      to(at.x < 50 ? 75 : 25, y);
    }
    to(75, 55);
    to(75, 25);
    to(25, 25);
    to(25, 55);
    PathChecker checker(PocketPlate(), Stock(20), Tool::Flat(10));
    ASSERT_TRUE(checker.Ok()) << checker.Error();
    const Report r = checker.Check(moves);
    ASSERT_EQ(r.levels.size(), c.levels) << "step " << c.flat << "\n" << r.Print();
    EXPECT_NEAR(r.levels.back().z, 10, 1e-9);
    EXPECT_TRUE(r.gouges.empty()) << r.Print();
  }
}

TEST(PathCheckerTest, APatchLeftStandingIsReportedWhateverTheLevelsCoverage) {
  // The pocket's floor cut by zigzag rows 7.5 apart and a contour at the tool
  // radius from the walls; the row at Y 40 leaves out 10.35 mm about X 60,
  // where the rows beside it do not reach either: a sliver of about 3.9 mm2
  // (two points between the rows and the ends of the gap, joined at Y 40),
  // 10 tall, stands on a level otherwise cut (coverage above 99.5 %).
  auto path = [](double gap) {
    std::vector<Move> moves;
    Point at{25, 25, 25};
    auto to = [&](MoveKind kind, double x, double y, double z) {
      moves.push_back(Line(kind, at, {x, y, z}));
      at = {x, y, z};
    };
    to(MoveKind::Feed, 25, 25, 10);
    for (double y = 25; y <= 55 + 1e-9; y += 7.5) {
      to(MoveKind::Feed, at.x, y, 10);
      const double end = at.x < 50 ? 75 : 25;
      if (std::fabs(y - 40) < 1e-9 && gap > 0) {
        to(MoveKind::Feed, 60 - gap / 2, y, 10);
        to(MoveKind::Rapid, at.x, y, 25);
        to(MoveKind::Rapid, 60 + gap / 2, y, 25);
        to(MoveKind::Feed, at.x, y, 10);
      }
      to(MoveKind::Feed, end, y, 10);
    }
    to(MoveKind::Feed, 75, 55, 10);
    to(MoveKind::Feed, 75, 25, 10);
    to(MoveKind::Feed, 25, 25, 10);
    to(MoveKind::Feed, 25, 55, 10);
    return moves;
  };
  PathChecker checker(PocketPlate(), Stock(20), Tool::Flat(10));
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const Report whole = checker.Check(path(0));
  EXPECT_TRUE(whole.Clean(0.995)) << whole.Print();
  EXPECT_TRUE(whole.patches.empty()) << whole.Print();

  const Report sliver = checker.Check(path(10.35));
  EXPECT_TRUE(sliver.gouges.empty() && sliver.rapidsThroughStock.empty()) << sliver.Print();
  ASSERT_EQ(sliver.levels.size(), 1u) << sliver.Print();
  EXPECT_GT(sliver.MinCoverage(), 0.995) << sliver.Print();
  ASSERT_EQ(sliver.patches.size(), 1u) << sliver.Print();
  const Patch& p = sliver.patches[0];
  EXPECT_NEAR(p.area, 3.9, 0.4) << sliver.Print();
  EXPECT_NEAR(p.height, 10, 0.01);
  EXPECT_NEAR(p.z, 10, 1e-9);
  EXPECT_NEAR(p.at.x, 60, 0.3);
  EXPECT_NEAR(p.at.y, 40, 2.5);  // between the rows beside
  EXPECT_FALSE(sliver.Clean(0.995));

  // A larger area asked for lets it pass; a smaller gap leaves too little.
  Options lenient;
  lenient.patchArea = 5;
  EXPECT_TRUE(PathChecker(PocketPlate(), Stock(20), Tool::Flat(10), lenient).Check(path(10.35)).patches.empty());
  EXPECT_TRUE(checker.Check(path(9.5)).patches.empty());

  // The left side of the path kept off the wall X 20: a skin 0.2 thick on the
  // wall (about 8 mm2, coverage 99.7 %) is no patch; 0.5 thick it is one,
  // the wall's length long (with what the corners keep beside it).
  for (double skin : {0.2, 0.5}) {
    SCOPED_TRACE(skin);
    std::vector<Move> moves = path(0);
    for (Move& m : moves)
      for (Point* p : {&m.from, &m.to}) p->x = std::max(p->x, 25 + skin);
    const Report r = checker.Check(moves);
    if (skin < 0.3) {
      EXPECT_GT(r.MinCoverage(), 0.995) << r.Print();
      EXPECT_LT(r.MinCoverage(), 0.998) << r.Print();
      EXPECT_TRUE(r.patches.empty()) << r.Print();
    } else {
      ASSERT_EQ(r.patches.size(), 1u) << r.Print();
      EXPECT_NEAR(r.patches[0].width, 0.5, 0.1) << r.Print();
      EXPECT_GT(r.patches[0].ymax - r.patches[0].ymin, 25) << r.Print();
      EXPECT_LT(r.patches[0].xmin, 20.1) << r.Print();
    }
  }
}

namespace {

// The pocket plate with an island 3 x 4 at X 40..43 standing to the top.
TopoDS_Shape PocketWithIsland() {
  return BRepAlgoAPI_Fuse(PocketPlate(), BRepPrimAPI_MakeBox(gp_Pnt(40, 38, 10), gp_Pnt(43, 42, 20)).Shape()).Shape();
}

// A helix (half turns of radius 4 about X 50 Y 40) or a pendulum (swings
// along X between 46 and 54) from Z 21 down to Z 11 as one entry frame, then
// a row at Z 11: the tool at X 46 comes 2 into the island.
CNodeList EntryFrames(bool pendulum) {
  CNodeList frames;
  frames.Append(new CCadre_LineG01(50, 40, 30, 54, 40, 21, 0, true, false, false));
  auto* entry = new CCadre_BegCylinderSpiral(50, 40, 21, 8, -10, 2, 0, 3, 0);
  double z = 21, x = 54;
  for (int k = 0; k < 4; ++k) {
    const double next = 100 - x, zn = z - 2.5;
    if (pendulum)
      entry->AddChild(new CCadre_LineG01(x, 40, z, next, 40, zn, 100, false, false, false));
    else
      entry->AddChild(new CCadre_ArcG03(0, 50, 40, zn, 4, x, 40, z, next, 40, zn, 100, false));
    x = next;
    z = zn;
  }
  frames.Append(entry);
  frames.Append(new CCadre_LineG01(x, 40, z, 60, 40, z, 100, false, false, false));
  return frames;
}

void FreeFrames(CNodeList& frames) {
  for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
  frames.Clear();
}

struct UnknownMotion : CCadreISO {
  UnknownMotion() { kind = 'Q'; }
};

}  // namespace

TEST(FrameMovesTest, HelixAndPendulumEntriesAreJudged) {
  PathChecker checker(PocketWithIsland(), TopoDS_Shape(), Tool::Flat(10), Options{0.1, 0.01, 0.25, 0, false});
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  for (bool pendulum : {false, true}) {
    SCOPED_TRACE(pendulum ? "pendulum" : "helix");
    CNodeList frames = EntryFrames(pendulum);
    const FrameMoves read = ReadFrameMoves(frames);
    EXPECT_TRUE(read.unread.empty());
    ASSERT_EQ(read.moves.size(), 6u);
    EXPECT_EQ(read.moves[1].arc, pendulum ? 0 : 1);
    EXPECT_DOUBLE_EQ(read.moves[1].from.z, 21);
    EXPECT_DOUBLE_EQ(read.moves[4].to.z, 11);
    EXPECT_DOUBLE_EQ(read.moves[5].from.x, 54);
    const Report r = checker.Check(read.moves);
    // Every half turn or swing comes to X 46 (the first 1.5 under the
    // island's top); the row after them does not reach the island.
    ASSERT_EQ(r.gouges.size(), 4u) << r.Print();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.gouges[i].move, i + 1);
    EXPECT_NEAR(r.gouges[0].depth, 1.5, 0.005) << r.Print();
    EXPECT_NEAR(r.MaxGouge(), 2, 0.005) << r.Print();
    FreeFrames(frames);
  }
}

TEST(FrameMovesTest, SubprogramCallsArePlacedAndUnknownMotionsNamed) {
  // A subprogram of a plunge and a line, called at X 10 Y 5 unturned and
  // turned a quarter turn (clockwise for a positive angle) about its start.
  CNodeList list;
  auto* sub = new CSubProgram(list);
  list.Append(new CCadre_LineG01(0, 0, 5, 0, 0, -2, 100, false, false, false));
  list.Append(new CCadre_LineG01(0, 0, -2, 4, 0, -2, 100, false, false, false));
  sub->BuildFrames(list);
  CNodeList frames;
  frames.Append(new CCadre_LineG01(0, 0, 30, 10, 5, 5, 0, true, false, false));
  frames.Append(new CCadre_CallSubProgram(10, 5, 0, 0, sub, 0));
  frames.Append(new CCadre_CallSubProgram(10, 5, 0, M_PI / 2, sub, 1));
  frames.Append(new CCadre_M30());
  FrameMoves read = ReadFrameMoves(frames);
  EXPECT_TRUE(read.unread.empty());
  ASSERT_EQ(read.moves.size(), 5u);
  EXPECT_NEAR(read.moves[2].to.x, 14, 1e-9);
  EXPECT_NEAR(read.moves[2].to.y, 5, 1e-9);
  EXPECT_NEAR(read.moves[3].from.x, 14, 1e-9);  // from where the first call ended
  EXPECT_NEAR(read.moves[4].to.x, 10, 1e-9);
  EXPECT_NEAR(read.moves[4].to.y, 1, 1e-9);
  EXPECT_DOUBLE_EQ(read.moves[4].to.z, -2);

  // A frame that moves the tool in a way not read is named, never dropped.
  frames.Append(new UnknownMotion());
  read = ReadFrameMoves(frames);
  ASSERT_EQ(read.unread.size(), 1u);
  EXPECT_NE(read.unread[0].find("'Q'"), std::string::npos);
  FreeFrames(frames);
  delete sub;
}

TEST(FrameMovesTest, MachineCyclesGiveTheirMovesOrSayWhatTheyLeaveToTheController) {
  // A cycle over a square 10 x 10 whose moves plunge at its centre: read as
  // moves; repeated at a place 30 away that its moves leave out, it is named.
  auto square = [] {
    auto* c = new CContour;
    const double p[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
      auto* e = new CElement;
      e->Init(p[i][0], p[i][1], -5, p[i + 1][0], p[i + 1][1], -5, 'L', 0);
      c->elements.Append(e);
    }
    return c;
  };
  for (bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "repeated" : "at its base");
    CYCLE_PROFILE profile;
    profile.InitWithContour(square());
    if (repeated) profile.points.Append(new PROFILE_POINT{30, 0, -5, 0, 0});
    auto* cycle = new CCycle_Auto;
    cycle->SetProfile(&profile);
    cycle->AppendMotion(new CCadre_LineG01(5, 5, 5, 5, 5, -5, 100, false, false, false));
    cycle->AppendMotion(new CCadre_LineG01(5, 5, -5, 5, 5, 5, 0, true, false, false));
    CNodeList frames;
    frames.Append(new CCadre_LineG01(5, 5, 30, 5, 5, 5, 0, true, false, false));
    frames.Append(cycle);
    const FrameMoves read = ReadFrameMoves(frames);
    ASSERT_EQ(read.moves.size(), 3u);
    EXPECT_DOUBLE_EQ(read.moves[1].to.z, -5);
    EXPECT_EQ(read.moves[2].kind, MoveKind::Rapid);
    if (repeated) {
      ASSERT_EQ(read.unread.size(), 1u);
      EXPECT_NE(read.unread[0].find("places"), std::string::npos);
    } else {
      EXPECT_TRUE(read.unread.empty());
    }
    FreeFrames(frames);
  }
}
