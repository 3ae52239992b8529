// The hole-making operation: its record and copy, the depths of multi-pass
// drilling, and its toolpath on the example part with holes, judged by the
// independent path checker against the part.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Transform.hxx>

#include <gp_Trsf.hxx>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/CylinderHole.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "display/TessellationObject.h"
#include "ncout/CycleAuto.h"
#include "ncout/SpiralFrame.h"
#include "ncout/SubProgram.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbSolidOps.h"
#include "ops_holes/Drill.h"
#include "ops_holes/HoleOrder.h"
#include "ops_holes/HoleRecognition.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "postproc/FrameTemplates.h"
#include "strategy/CycleProfile.h"
#include "tests/ops_holes/HoleTestSupport.h"
#include "tests/operation/OperationTestSupport.h"
#include "tests/support/FrameMoves.h"
#include "tests/support/PathChecker.h"

using namespace zavek::host;

namespace {

class DrillTest : public holetest::HoleOperationTest<CMill_DRILL> {
 protected:
  // The part in the document, its hole faces as the operation's faces.
  TopoDS_Shape AddPartWithHoleFaces() {
    TopoDS_Shape shape;
    EXPECT_TRUE(holetest::ReadHolesPart(shape));
    ComPtr<IPart> part = doc->TopPart();
    part->AddBody(shape, "holes");
    for (const RoundFaceData& face : PartRoundFaces(part.Get())) {
      double d, second;
      if (HoleFaceParameters(face, d, second)) op->pRegion->listFaces.AddComObject(part->ModelObject(kObjectFace, face.faceId));
    }
    gp_Trsf down;
    down.SetTranslation(gp_Vec(0, 0, -20));
    return BRepBuilderAPI_Transform(shape, down, true).Shape();
  }
  // The operation bound to the shipped ISO postprocessor, read into pp (its
  // machine cycles and its detail-only helix template).
  void UseSamplePostProcessor(CPostProcessor& pp) {
    ASSERT_TRUE(holetest::ReadFanucAsSetupPost(pp));
    op->SetPostProcessorData(&pp);
  }
  // Peck drilling (built-in cycle or machine cycle by scheme) to the depth,
  // nothing computed yet.
  void PeckDrillWithDepth(int depthMode, double depth, double overrun, int scheme) {
    op->indCycleElementar = 2;
    op->indDepth = depthMode;
    op->Depth = depth;
    op->Perebeg = overrun;
    op->indShema = scheme;
    op->ClearDiagnostic();
    op->ClearFrames();
  }
  // The operation's moves from its faces, with no stock: the holes start at
  // the part's top.
  std::vector<pathcheck::Move> Compute() {
    CNodeList solids;
    op->BuildRemovalSolids(solids);
    EXPECT_TRUE(op->PostRaschet(false)) << (Messages().empty() ? "" : Messages().back());
    // A helix is one frame holding its moves.
    CNodeList flat;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* frame = n->As<CCadreISO>();
      if (dynamic_cast<CCadre_BegCylinderSpiral*>(frame))
        for (uint32_t i = 0; i < frame->children.Count(); ++i) flat.Append(frame->children[i]);
      else
        flat.Append(frame);
    }
    std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(flat);
    flat.Clear();
    return moves;
  }
};

}  // namespace

TEST_F(DrillTest, RecordSavesReopensAndCopies) {
  op->indDepth = 1;
  op->Depth = 7.5;
  op->isRecognizeAll = true;
  op->isSort = false;
  op->Dmill = 12;
  op->Vrezanie = 2.5;
  op->Perebeg = 1.25;
  op->indCycleElementar = 4;
  op->G802EL.rows[0].sText.assign(1, u'6');
  ASSERT_TRUE(op->Save(0));
  ASSERT_TRUE(op->Store.Commit());

  CMill_DRILL read;
  plan->turns = {&read};
  ASSERT_TRUE(read.Load(0));
  plan->turns = {op};
  EXPECT_EQ(read.nTypeMill, kMillDrill);
  EXPECT_EQ(read.indDepth, 1);
  EXPECT_EQ(read.Depth, 7.5);
  EXPECT_TRUE(read.isRecognizeAll);
  EXPECT_FALSE(read.isSort);
  EXPECT_EQ(read.Dmill, 12);
  EXPECT_EQ(read.Vrezanie, 2.5);
  EXPECT_EQ(read.Perebeg, 1.25);
  EXPECT_EQ(read.indCycleElementar, 4);
  EXPECT_EQ(read.G802EL.rows[0].sText, u"6");

  CMill_DRILL copy;
  copy = read;
  EXPECT_EQ(copy.Depth, 7.5);
  EXPECT_EQ(copy.Perebeg, 1.25);
  EXPECT_EQ(copy.G802EL.rows[0].sText, u"6");
  EXPECT_EQ(copy.G802EL.pParentScope, copy.pParameters);

  // An older record whose "isDepth" is set reads as a fixed depth.
  CDocumentStore store;
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(MillRecordKey(0))));
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"version")).ToInt(), 181);
  EXPECT_TRUE(store.ReadNamedValue(Bstr(u"isDepth")).ToBool());
}

TEST(PeckLevels, PassesShrinkToTheMinimumAndStopAtTheBottom) {
  EXPECT_EQ(PeckLevels(0, -20, 10, 0.85, 3), (std::vector<double>{-10, -18.5, -20}));
  EXPECT_EQ(PeckLevels(0, -20, 5, 0.05, 0), (std::vector<double>{-5, -10, -15, -20}));  // factor taken as 1
  EXPECT_EQ(PeckLevels(0, -4, 10, 0.85, 3), (std::vector<double>{-4}));
  const std::vector<double> small = PeckLevels(0, -30, 8, 0.5, 3);
  for (size_t i = 1; i < small.size(); ++i) EXPECT_GE(small[i - 1] - small[i], 3 - 1e-9);
}

// Every hole drilled with the D8 drill in passes: each hole is reached to its
// bottom once, in nearest-neighbour order, and the drill never cuts the part.
TEST_F(DrillTest, DrilledHolesStayInsideTheirHoles) {
  AddTool(u"Сверло 8", 4.0);
  const TopoDS_Shape part = AddPartWithHoleFaces();
  op->indCycleElementar = 2;
  const std::vector<pathcheck::Move> moves = Compute();
  ASSERT_FALSE(moves.empty());

  pathcheck::Options options;
  options.coverage = false;
  pathcheck::PathChecker checker(part, TopoDS_Shape(), pathcheck::Tool::Flat(8), options);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  const pathcheck::Report report = checker.Check(moves);
  EXPECT_TRUE(report.gouges.empty()) << report.Print();

  // The bottoms reached, in the order of the tour, and every move between
  // holes above the part.
  std::vector<std::array<double, 2>> visited;
  for (const pathcheck::Move& m : moves) {
    if (std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) > 1e-6) {
      EXPECT_GT(std::min(m.from.z, m.to.z), 0.0);
    }
    const bool bottom = m.kind == pathcheck::MoveKind::Feed && (std::fabs(m.to.z + 20) < 1e-6 ||
                                                                 std::fabs(m.to.z + 10) < 1e-6 ||
                                                                 std::fabs(m.to.z + 12) < 1e-6);
    if (bottom && (visited.empty() || std::hypot(visited.back()[0] - m.to.x, visited.back()[1] - m.to.y) > 1e-6))
      visited.push_back({m.to.x, m.to.y});
  }
  ASSERT_EQ(visited.size(), 13u);
  std::vector<size_t> tour = NearestNeighbourTour(visited, true);
  for (size_t i = 0; i < tour.size(); ++i) EXPECT_EQ(tour[i], i);
}

// The d20 hole milled with an end mill D10, along a helix (one pass and
// several) and as a circular pocket: the tool touches the wall without
// cutting it and reaches the bottom.
TEST_F(DrillTest, MilledHoleStaysInsideTheHole) {
  AddTool(u"Фреза 10", 5.0);
  const TopoDS_Shape part = AddPartWithHoleFaces();
  // Only the d20 face.
  std::vector<ComPtr<IUnknown>> others;
  for (CNode* n = op->pRegion->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    if (!ReadRoundFaceOf(n->ComObject(), face) || std::fabs(face.radius - 10) > 1e-6)
      others.push_back(ComPtr<IUnknown>(n->ComObject()));
  }
  for (const ComPtr<IUnknown>& face : others) op->pRegion->listFaces.RemoveComObject(face);
  ASSERT_EQ(op->pRegion->listFaces.Count(), 1);
  pathcheck::Options options;
  options.coverage = false;
  options.tolerance = 0.02;
  pathcheck::PathChecker checker(part, TopoDS_Shape(), pathcheck::Tool::Flat(10), options);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  for (int cycle : {3, 4, 5}) {
    SCOPED_TRACE(cycle);
    op->ClearFrames();
    op->indCycleElementar = cycle;
    const std::vector<pathcheck::Move> moves = Compute();
    int arcs = 0;
    double lowest = 0;
    for (const pathcheck::Move& m : moves) {
      arcs += m.arc != 0;
      lowest = std::min(lowest, m.to.z);
      if (m.to.z < 0) {
        EXPECT_LE(std::hypot(m.to.x - 45, m.to.y - 35), 5 + 1e-6);  // hole less tool
      }
    }
    EXPECT_GT(arcs, 2);
    EXPECT_NEAR(lowest, -20, 1e-6);
    // The levels each pass reaches before the tool rises: one pass, or the
    // multi-pass depths (10 first, factor 0.85, then the bottom).
    std::vector<double> reached;
    for (size_t i = 0; i + 1 < moves.size(); ++i)
      if (moves[i].to.z < 0 && moves[i + 1].kind == pathcheck::MoveKind::Rapid && moves[i + 1].to.z > moves[i].to.z)
        reached.push_back(moves[i].to.z);
    if (cycle == 4) {
      ASSERT_EQ(reached.size(), 3u);
      EXPECT_NEAR(reached[0], -10, 1e-6);
      EXPECT_NEAR(reached[1], -18.5, 1e-6);
      EXPECT_NEAR(reached[2], -20, 1e-6);
    } else if (cycle == 3) {
      EXPECT_EQ(reached.size(), 1u);
    }
    const pathcheck::Report report = checker.Check(moves);
    EXPECT_TRUE(report.gouges.empty()) << report.Print();
  }
}

// Links to later operations by plan position: records up to version 180 keep
// their count in "Nind", later ones in "NN"; a position without an operation
// links nothing.
TEST_F(DrillTest, LinksComeBackByPlanPosition) {
  CMill_DRILL later;
  plan->turns = {op, &later};
  struct Case {
    int version;
    int nind, nn;
    std::vector<int> positions;
    size_t linked;
  };
  const Case cases[] = {{180, 1, 0, {1}, 1}, {181, 1, 0, {1}, 0}, {181, 0, 2, {1, 7}, 1}, {0, 1, 5, {1}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CDocumentStore store;
    ASSERT_TRUE(store.OpenRecordForWrite(Bstr(MillRecordKey(0))));
    store.AppendInt(c.nind, Bstr(u"Nind"));
    if (c.version) store.AppendInt(c.version, Bstr(u"version"));
    store.AppendInt(c.nn, Bstr(u"NN"));
    for (size_t i = 0; i < c.positions.size(); ++i)
      store.AppendInt(c.positions[i], Bstr(("p" + std::to_string(i)).c_str()));
    ASSERT_TRUE(store.Commit());
    op->nIndexInPlan = 0;
    op->ResolveLinks();
    ASSERT_EQ(static_cast<size_t>(op->linkedOperations.Count()), c.linked);
    if (c.linked) {
      EXPECT_EQ(op->linkedOperations.Head()->As<CMill>(), &later);
    }
    EXPECT_EQ(op->NeedsPostRaschet(), static_cast<int>(c.linked));
  }
  plan->turns = {op};
}

// On reading, a reference face that is no hole face any more leaves with its
// flag, and a face whose same-size flag is set brings every hole face of its
// size along.
TEST_F(DrillTest, ReadFacesAreCheckedAndCompletedBySize) {
  AddPartWithHoleFaces();
  ComPtr<IPart> part = doc->TopPart();
  int rowFace = 0, planeFace = 0;
  for (int id : part->FaceIds(0)) {
    RoundFaceData face;
    if (!ReadRoundFace(part->FaceById(id), face)) planeFace = planeFace ? planeFace : id;
    else if (std::fabs(face.radius - 5) < 1e-6 && !rowFace) rowFace = id;
  }
  ASSERT_TRUE(rowFace && planeFace);
  struct Case {
    unsigned char rowFlag, planeFlag;
    int faces;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{1, 0, 4}}) {
    SCOPED_TRACE(int(c.rowFlag));
    CMill_DRILL written;
    written.pRegion->listFaces.AddComObject(part->ModelObject(kObjectFace, rowFace));
    written.pRegion->listFaces.AddComObject(part->ModelObject(kObjectFace, planeFace));
    written.sameSizeFlags.AppendChar(c.rowFlag);
    written.sameSizeFlags.AppendChar(c.planeFlag);
    plan->turns = {&written};
    ASSERT_TRUE(written.Save(0));
    ASSERT_TRUE(written.Store.Commit());
    CMill_DRILL read;
    plan->turns = {&read};
    ASSERT_TRUE(read.Load(0));
    plan->turns = {op};
    EXPECT_EQ(read.pRegion->listFaces.Count(), c.faces);
    ASSERT_EQ(read.sameSizeFlags.Count(), c.faces);
    EXPECT_EQ(read.sameSizeFlags.Head()->Char(), c.rowFlag);
    for (CNode* n = read.pRegion->listFaces.Head(); n; n = n->next) {
      RoundFaceData face;
      ASSERT_TRUE(ReadRoundFaceOf(n->ComObject(), face));
      EXPECT_NEAR(face.radius, 5, 1e-6);
    }
  }
}

// With the postprocessor's pattern cycle, the row of four equal holes is one
// call of its LINE child, the ring of six one call of its CIRCLE child (each
// with the pattern as its feature point), and the other holes single calls
// of the plain child: no hole is drilled twice.
TEST_F(DrillTest, PatternCycleCallsRowsAndRingsOnce) {
  CPostProcessor pp;
  ASSERT_NO_FATAL_FAILURE(UseSamplePostProcessor(pp));
  AddTool(u"Сверло 8", 4.0);
  AddPartWithHoleFaces();
  op->indShema = 1;
  op->indCycle = 3;
  ASSERT_TRUE(op->PostProcessor.FindCycle(u"Drilling", 3)->isGroup);
  Compute();
  // The composite's children that run take its place among the frames.
  struct Call {
    std::u16string child;
    int holes;
    double patternCount, radius;
  };
  std::vector<Call> calls;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) {
    auto* child = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>());
    if (!child) continue;
    ASSERT_TRUE(child->pProfile);
    const FEATURE_POINT* point = child->pFeature ? child->pFeature->point : nullptr;
    calls.push_back({child->GetCode(), 1 + child->pProfile->points.Count(), point ? point->_PN : 0,
                     point ? point->_PR : 0});
  }
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].child, u"G81L");
  EXPECT_EQ(calls[0].holes, 4);
  EXPECT_EQ(calls[0].patternCount, 4);
  EXPECT_EQ(calls[1].child, u"G81C");
  EXPECT_EQ(calls[1].holes, 6);
  EXPECT_EQ(calls[1].patternCount, 6);
  EXPECT_NEAR(calls[1].radius, 20, 1e-6);
  int single = 0;
  for (size_t i = 2; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].child, u"G81");
    single += calls[i].holes;
  }
  EXPECT_EQ(single, 3);
}

// A machine cycle is drawn by its motions: through the postprocessor's G83
// every hole the cycles drill has a path line down into it in the view.
TEST_F(DrillTest, MachineCycleMovesAreDrawnAsPathLines) {
  CPostProcessor pp;
  ASSERT_NO_FATAL_FAILURE(UseSamplePostProcessor(pp));
  AddTool(u"Сверло 8", 4.0);
  AddPartWithHoleFaces();
  op->indShema = 1;
  op->indCycle = -1;
  for (int k = 0; k < op->PostProcessor.CountCycles(u"Drilling"); ++k)
    if (op->PostProcessor.FindCycle(u"Drilling", k)->sCode == u"G83") op->indCycle = k;
  ASSERT_GE(op->indCycle, 0);
  Compute();
  size_t holes = 0;
  for (CNode* n = op->listCadres.Head(); n; n = n->next)
    if (auto* cycle = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>()))
      if (cycle->pProfile) holes += 1 + static_cast<size_t>(cycle->pProfile->points.Count());
  ASSERT_GT(holes, 0u);
  // The places the drawn lines reach below the top of the part.
  std::set<std::pair<long, long>> reached;
  for (int i = 0; i < op->SceneFrameCount(); ++i) {
    CCountedArray<MeshPoint> points(100);
    op->SceneFramePoints(i, points);
    for (std::uint32_t k = 0; k < points.Count(); ++k) {
      if (points[k].z < -1) reached.insert({std::lround(points[k].x * 10), std::lround(points[k].y * 10)});
    }
  }
  EXPECT_EQ(reached.size(), holes);
}

// Equal holes (same top and depth) are drilled through one subprogram each,
// written about the hole's top centre, with a shift and a call per hole and a
// closing shift back to zero; a single hole makes no subprogram.
TEST_F(DrillTest, EqualHolesShareOneSubprogram) {
  AddTool(u"Сверло 8", 4.0);
  AddPartWithHoleFaces();
  op->indCycleElementar = 1;
  op->isSubProg = true;
  Compute();
  int shifts = 0, calls = 0;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) {
    shifts += dynamic_cast<CCadre_G54*>(n->As<CCadreISO>()) != nullptr;
    calls += dynamic_cast<CCadre_CallSubProgram*>(n->As<CCadreISO>()) != nullptr;
  }
  // Depth 20 (the row, the counterbored and the large hole), 10 (the ring)
  // and 12 (the blind hole).
  EXPECT_EQ(op->listSubPrograms.Count(), 3);
  EXPECT_EQ(calls, 13);
  EXPECT_EQ(shifts, 14);
  EXPECT_TRUE(op->isSubProg);
  // The bodies cut at the hole's centre, down from its top.
  for (CNode* n = op->listSubPrograms.Head(); n; n = n->next) {
    const std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(n->As<CSubProgram>()->output);
    double lowest = 0;
    for (const pathcheck::Move& m : moves) {
      EXPECT_NEAR(m.to.x, 0, 1e-9);
      EXPECT_NEAR(m.to.y, 0, 1e-9);
      lowest = std::min(lowest, m.to.z);
    }
    EXPECT_TRUE(std::fabs(lowest + 20) < 1e-6 || std::fabs(lowest + 10) < 1e-6 || std::fabs(lowest + 12) < 1e-6)
        << lowest;
  }

  // One hole: no subprogram, and the switch goes off.
  std::vector<ComPtr<IUnknown>> others;
  for (CNode* n = op->pRegion->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    if (!ReadRoundFaceOf(n->ComObject(), face) || std::fabs(face.radius - 10) > 1e-6)
      others.push_back(ComPtr<IUnknown>(n->ComObject()));
  }
  for (const ComPtr<IUnknown>& face : others) op->pRegion->listFaces.RemoveComObject(face);
  op->ClearFrames();
  Compute();
  EXPECT_EQ(op->listSubPrograms.Count(), 0);
  EXPECT_FALSE(op->isSubProg);
}

namespace {
MbSolid* g_preDrillStock = nullptr;
}  // namespace

// A later pocket operation's plunge points are drilled before it: each point
// from the stock's surface down to its level (the lower of two levels at one
// place), with the operation's own holes; a link to an operation before this
// one is dropped, one to an operation without points (excluded, say) gives
// nothing but is kept and stored.
TEST_F(DrillTest, PreDrillPointsOfALaterPocketAreDrilled) {
  AddTool(u"Сверло 8", 4.0);
  // The stock: the block of the example part (world z 0 to 20, NC top 0).
  g_preDrillStock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(120, 80, 20), MbSNameMaker(1));
  CMathFacade().RecordSolid(g_preDrillStock);
  RegionSetupAccess access;
  access.stockSolid = [] { return g_preDrillStock; };
  SetRegionSetupAccess(access);
  optest::TestMill pocket, earlier, empty;
  for (auto [x, y, z] : {std::array<double, 3>{30, 40, -4}, {30, 40, -8}, {60, 40, -8}}) {
    auto* record = static_cast<RegionPointRecord*>(pocket.NewWorkRecord(sizeof(RegionPointRecord)));
    new (record) RegionPointRecord{x, y, z, 0};
  }
  auto* record = static_cast<RegionPointRecord*>(earlier.NewWorkRecord(sizeof(RegionPointRecord)));
  new (record) RegionPointRecord{10, 10, -3, 0};
  plan->turns = {&earlier, op, &pocket, &empty};
  for (int i = 0; i < 4; ++i) plan->turns[size_t(i)]->nIndexInPlan = i;
  ASSERT_EQ(PreDrillPoints(&pocket).size(), 2u);
  op->linkedOperations.Append(&earlier);
  op->linkedOperations.Append(&pocket);
  op->linkedOperations.Append(&empty);
  op->indCycleElementar = 1;
  op->Perebeg = 1;
  ASSERT_TRUE(op->PostRaschet(false)) << op->sDiagnostic.Utf8();
  // The region shows each pre-drill hole's material as an extra piece: the
  // drill's diameter from the stock's top down to the point; a computation
  // replaces the pieces of the one before and keeps no other solid.
  auto checkExtraPieces = [&] {
    ASSERT_EQ(op->pRegion->listExtraPieces.Count(), 2);
    for (CNode* n = op->pRegion->listExtraPieces.Head(); n; n = n->next) {
      double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
      CMathFacade().SolidBoxLSC(n->As<MbSolid>(), maxX, maxY, maxZ, minX, minY, minZ);
      EXPECT_NEAR(maxX - minX, 8, 1e-3);
      EXPECT_NEAR(maxZ, 0, 1e-3);
      EXPECT_NEAR(minZ, -8, 1e-3);
    }
  };
  checkExtraPieces();
  const int solidsAfterFirst = g_SolidRegistry.Count();
  ASSERT_EQ(op->linkedOperations.Count(), 2);
  EXPECT_EQ(op->linkedOperations.Head()->As<CMill>(), &pocket);
  std::vector<std::array<double, 2>> bottoms;
  CNodeList flat;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) flat.Append(n->As<CCadreISO>());
  for (const pathcheck::Move& m : pathcheck::MovesOfFrames(flat))
    if (m.kind == pathcheck::MoveKind::Feed) bottoms.push_back({m.to.x, m.to.z});
  flat.Clear();
  ASSERT_EQ(bottoms.size(), 2u);
  // Each pre-drill hole ends at its point, without the overrun.
  for (const auto& b : bottoms) EXPECT_NEAR(b[1], -8, 1e-6) << b[0];

  op->ClearFrames();
  ASSERT_TRUE(op->PostRaschet(false)) << op->sDiagnostic.Utf8();
  checkExtraPieces();
  EXPECT_EQ(g_SolidRegistry.Count(), solidsAfterFirst);

  // Stored: both links that are still in the plan after this operation.
  ASSERT_TRUE(op->Save(1));
  CDocumentStore store;
  ASSERT_TRUE(op->Store.Commit());
  ASSERT_TRUE(store.OpenRecordForRead(Bstr(MillRecordKey(1))));
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"NN")).ToInt(), 2);
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"p0")).ToInt(), 2);
  EXPECT_EQ(store.ReadNamedValue(Bstr(u"p1")).ToInt(), 3);
  plan->turns = {op};
  op->linkedOperations.Clear();
  SetRegionSetupAccess(RegionSetupAccess());
  CMathFacade().DeleteSolid(g_preDrillStock);
  g_preDrillStock = nullptr;
}

// The drill's diameter: the tool model's correction radius, else its
// diameter variable; a tool model without either is reported and gives 0.
TEST_F(DrillTest, ToolDiameterFromTheToolModel) {
  struct Case {
    const char* variable;
    double value, diameter;
  } cases[] = {{"Rcorr", 4, 8}, {"D", 10, 10}, {"d", 6, 6}, {"FEED", 300, 0}};
  for (const Case& c : cases) {
    setup->tools.clear();
    ParamTool& tool = AddTool(u"Фреза", 0);
    tool.variables.clear();
    tool.variables.push_back({c.variable, c.value});
    op->Rcorrect = 0;
    op->sDiagnostic = Bstr(u"");
    op->RaschetDopRegion();
    EXPECT_NEAR(op->toolDiameter, c.diameter, 1e-9) << c.variable;
    EXPECT_NEAR(op->Rcorrect, c.diameter / 2, 1e-9) << c.variable;
    const bool reported = op->sDiagnostic.Utf8().find("не содержит параметра D") != std::string::npos;
    EXPECT_EQ(reported, c.diameter == 0) << c.variable;
  }
}

namespace {
MbSolid* g_tallStock = nullptr;
}  // namespace

// A fixed depth counts from the stock's surface above the hole when the stock
// stands above the part: each removal solid and hole runs from there down by
// the depth.
TEST_F(DrillTest, FixedDepthCountsFromTheStockAboveTheHole) {
  AddPartWithHoleFaces();
  g_tallStock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(120, 80, 25), MbSNameMaker(1));
  CMathFacade().RecordSolid(g_tallStock);
  RegionSetupAccess access;
  access.stockSolid = [] { return g_tallStock; };
  SetRegionSetupAccess(access);
  op->indDepth = 1;
  op->Depth = 6;
  const int solidsBefore = g_SolidRegistry.Count();
  CNodeList solids;
  op->BuildRemovalSolids(solids);
  ASSERT_GT(solids.Count(), 0);
  EXPECT_EQ(solids.Count(), op->recognizedHoles.Count());
  EXPECT_EQ(g_SolidRegistry.Count(), solidsBefore + solids.Count());  // no stock copy left behind
  for (CNode* n = solids.Head(); n; n = n->next) {
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    CMathFacade().SolidBoxLSC(n->As<MbSolid>(), maxX, maxY, maxZ, minX, minY, minZ);
    EXPECT_NEAR(maxZ, 5, 1e-3);
    EXPECT_NEAR(minZ, -1, 1e-3);
    CMathFacade().DeleteSolid(n->As<MbSolid>());
  }
  solids.Clear();
  for (CNode* n = op->recognizedHoles.Head(); n; n = n->next) {
    EXPECT_NEAR(n->As<CCylinderHole>()->z, 5, 1e-3);
    EXPECT_NEAR(n->As<CCylinderHole>()->depth, 6, 1e-3);
  }
  SetRegionSetupAccess(RegionSetupAccess());
  CMathFacade().DeleteSolid(g_tallStock);
  g_tallStock = nullptr;
}

// Centring goes down by its depth at every hole, never past a hole's bottom,
// without the overrun; with no depth given, to each hole's bottom.
TEST_F(DrillTest, CentringStopsAtItsDepth) {
  AddTool(u"Сверло 8", 4.0);
  AddPartWithHoleFaces();
  op->indCycleElementar = 0;
  op->Perebeg = 1;
  for (const char16_t* depth : {u"2", u"30", u""}) {
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(depth));
    op->ClearFrames();
    op->G800EL.rows[0].sFormula = depth;
    std::map<std::pair<long, long>, double> lowest;  // per hole centre
    for (const pathcheck::Move& m : Compute())
      if (m.to.z < 0) {
        double& z = lowest.try_emplace({std::lround(m.to.x * 100), std::lround(m.to.y * 100)}, 0.0).first->second;
        z = std::min(z, m.to.z);
      }
    ASSERT_EQ(lowest.size(), 13u);
    for (const auto& [at, z] : lowest) {
      const CCylinderHole* hole = nullptr;
      for (CNode* n = op->recognizedHoles.Head(); n; n = n->next)
        if (std::lround(n->As<CCylinderHole>()->x * 100) == at.first &&
            std::lround(n->As<CCylinderHole>()->y * 100) == at.second)
          hole = n->As<CCylinderHole>();
      ASSERT_NE(hole, nullptr);
      const double expected = depth[0] == u'2' ? -2 : -hole->depth;
      EXPECT_NEAR(z, expected, 1e-6) << at.first << " " << at.second;
    }
  }
}

// Every hole of the part milled with an end mill D6, along a helix (one pass
// and several) and as a circular pocket: no cut of any hole wall, and every
// hole reached down to its bottom, but for the pockets where the tool centre
// has less room than one radial step (1.5 mm): those are left and said so.
TEST_F(DrillTest, EveryMilledHoleStaysInsideItsHole) {
  AddTool(u"Фреза 6", 3.0);
  const TopoDS_Shape part = AddPartWithHoleFaces();
  pathcheck::Options options;
  options.coverage = false;
  options.tolerance = 0.02;
  pathcheck::PathChecker checker(part, TopoDS_Shape(), pathcheck::Tool::Flat(6), options);
  ASSERT_TRUE(checker.Ok()) << checker.Error();
  for (int cycle : {3, 4, 5}) {
    SCOPED_TRACE(cycle);
    op->ClearFrames();
    op->ClearDiagnostic();
    op->indCycleElementar = cycle;
    const std::vector<pathcheck::Move> moves = Compute();
    const pathcheck::Report report = checker.Check(moves);
    EXPECT_TRUE(report.gouges.empty()) << report.Print();
    ASSERT_EQ(op->recognizedHoles.Count(), 14);
    bool anyLeft = false;
    for (CNode* n = op->recognizedHoles.Head(); n; n = n->next) {
      const CCylinderHole* h = n->As<CCylinderHole>();
      bool bottom = false;
      for (const pathcheck::Move& m : moves)
        bottom = bottom || (m.to.z < h->z - h->depth + 1e-6 && std::hypot(m.to.x - h->x, m.to.y - h->y) < h->diameter / 2);
      const bool left = cycle == 5 && h->diameter / 2 - 3 < 1.5;
      anyLeft = anyLeft || left;
      EXPECT_EQ(bottom, !left) << h->x << " " << h->y << " d" << h->diameter;
    }
    EXPECT_EQ(op->sDiagnostic.Utf8().find("не обработаны") != std::string::npos, anyLeft) << op->sDiagnostic.Utf8();
  }
}

namespace {

// The holes a path reaches the bottom of.
int HolesReached(const CNodeList& holes, const std::vector<pathcheck::Move>& moves) {
  int reached = 0;
  for (CNode* n = holes.Head(); n; n = n->next) {
    const CCylinderHole* h = n->As<CCylinderHole>();
    bool bottom = false;
    for (const pathcheck::Move& m : moves)
      bottom = bottom || (m.to.z < h->z - h->depth + 1e-6 && std::hypot(m.to.x - h->x, m.to.y - h->y) < 1e-6);
    reached += bottom;
  }
  return reached;
}

}  // namespace

// A drill wider than some holes of the part leaves them out in both schemes:
// no moves or cycle calls for them, and one warning (which the plan shows).
TEST_F(DrillTest, HolesNarrowerThanTheToolAreLeftOutWithAWarning) {
  CPostProcessor pp;
  ASSERT_NO_FATAL_FAILURE(UseSamplePostProcessor(pp));
  AddTool(u"Сверло 9", 4.5);
  AddPartWithHoleFaces();
  struct Case {
    const char* name;
    int scheme, cycle;
  } cases[] = {{"elementary G801EL", 0, 1}, {"machine G83", 1, 2}, {"machine G81 patterns", 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op->ClearFrames();
    op->ClearDiagnostic();
    op->indShema = c.scheme;
    op->indCycle = c.cycle;
    op->indCycleElementar = c.cycle;
    const std::vector<pathcheck::Move> moves = Compute();
    int wide = 0;
    for (CNode* n = op->recognizedHoles.Head(); n; n = n->next) wide += n->As<CCylinderHole>()->diameter >= 9 - 1e-6;
    ASSERT_GT(wide, 0);
    ASSERT_LT(wide, op->recognizedHoles.Count());
    int drilled = 0;
    if (c.scheme == 0) {
      drilled = HolesReached(op->recognizedHoles, moves);
    } else {
      for (CNode* n = op->listCadres.Head(); n; n = n->next)
        if (auto* call = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) {
          ASSERT_TRUE(call->pProfile);
          drilled += 1 + call->pProfile->points.Count();
          // No call is left with a hole narrower than the drill.
          const double d = call->pFeature && call->pFeature->feature ? call->pFeature->feature->words[FW_FD] : 0;
          EXPECT_GE(d, 9 - 1e-6);
        }
    }
    EXPECT_EQ(drilled, wide);
    EXPECT_EQ(op->sDiagnostic.Utf16(), u"Предупреждение:\nДиаметр инструмента больше диаметра отверстия");
    EXPECT_TRUE(op->FailureText().empty());  // a warning: the other holes are drilled
  }
}

// Helical milling of a through hole ends with a full circle at the bottom
// also when the postprocessor writes helices itself (the ISO sample's
// detail-only template): the last turn alone reaches the bottom only at its
// end and would leave a wedge up to one pitch high.
TEST_F(DrillTest, HelicalMillingFinishesWithAFullCircleAtTheBottom) {
  CPostProcessor pp;
  AddTool(u"Фреза 10", 5.0);
  AddPartWithHoleFaces();
  for (bool withTemplate : {false, true}) {
    SCOPED_TRACE(withTemplate ? "helix template" : "no template");
    if (withTemplate) {
      ASSERT_NO_FATAL_FAILURE(UseSamplePostProcessor(pp));
      pp.InstallGlobals();  // its templates are the ones written with
      ASSERT_TRUE(g_FrameTemplates[FK_SpiralCyl]);
    }
    for (int cycle : {3, 4}) {
      for (int segments : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle << (segments ? " by lines" : " by arcs"));
        op->ClearFrames();
        op->ClearDiagnostic();
        op->indCycleElementar = cycle;
        CCycle_Auto* helix = op->ElementarCycle(cycle);
        for (int i = 0; i < helix->nRows; ++i)
          if (helix->rows[i].sName == u"aproxim") {
            helix->rows[i].nValue = segments;
            helix->rows[i].sText = segments ? u"1" : u"0";
          }
        const std::vector<pathcheck::Move> moves = Compute();
        // The d20 hole (centre 45, 35, 20 deep): the arcs at its bottom
        // about its axis sweep the whole circle of the helix.
        double swept = 0;
        for (const pathcheck::Move& m : moves) {
          if (!m.arc || std::fabs(m.from.z + 20) > 1e-6 || std::fabs(m.to.z + 20) > 1e-6) continue;
          if (std::hypot(m.cx - 45, m.cy - 35) > 1e-6 || std::fabs(std::hypot(m.from.x - 45, m.from.y - 35) - 5) > 1e-6)
            continue;
          double a = std::atan2(m.to.y - 35, m.to.x - 45) - std::atan2(m.from.y - 35, m.from.x - 45);
          if (m.arc < 0) a = -a;
          while (a <= 1e-9) a += 2 * M_PI;
          swept += a;
        }
        EXPECT_GE(swept, 2 * M_PI - 1e-6);
      }
    }
  }
  ResetPostProcessorGlobals();
}

// The cycle parameter dialog evaluates a machine cycle's rows in the scope of
// the operation's first cycle call: the first hole with its overrun.
TEST_F(DrillTest, FirstCycleFeatureIsTheFirstHoleOfTheCycles) {
  FEATURE_GEOMETRY none;
  EXPECT_FALSE(op->FirstCycleFeature(none));
  EXPECT_EQ(none.words[FW_FH], 0);
  AddTool(u"Сверло 8", 4.0);
  AddPartWithHoleFaces();
  op->Perebeg = 2;
  Compute();
  ASSERT_FALSE(op->recognizedHoles.IsEmpty());
  CNodeList ordered;
  for (CNode* n = op->recognizedHoles.Head(); n; n = n->next) ordered.Append(new CCylinderHole(*n->As<CCylinderHole>()));
  OrderHoles(op->isSort, ordered);
  const CCylinderHole first = *ordered.Head()->As<CCylinderHole>();
  FreeHoles(ordered);
  FEATURE_GEOMETRY feature;
  ASSERT_TRUE(op->FirstCycleFeature(feature));
  EXPECT_EQ(feature.words[FW_FT], kFeatureHole);
  EXPECT_DOUBLE_EQ(feature.words[FW_FX], first.x);
  EXPECT_DOUBLE_EQ(feature.words[FW_FY], first.y);
  EXPECT_DOUBLE_EQ(feature.words[FW_FZ], first.z);
  EXPECT_DOUBLE_EQ(feature.words[FW_FD], first.diameter);
  EXPECT_DOUBLE_EQ(feature.words[FW_FH], first.depth + 2);
  op->indDepth = 1;
  op->Depth = 7;
  ASSERT_TRUE(op->FirstCycleFeature(feature));
  EXPECT_DOUBLE_EQ(feature.words[FW_FH], 7);
}

// Depths that take the tool through a blind hole's bottom or out under the
// stock, and runs that find nothing to drill, are refused with their reason
// and leave no cut; the depths the holes allow are drilled. The stock is the
// part's block (NC z -20..0), its holes blind (10 and 12 deep) and through.
TEST_F(DrillTest, RefusesDepthsThroughTheBottomAndRunsWithNoHole) {
  CPostProcessor pp;
  ASSERT_TRUE(holetest::ReadFanuc(pp));
  op->SetPostProcessorData(&pp);
  g_tallStock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(120, 80, 20), MbSNameMaker(1));
  CMathFacade().RecordSolid(g_tallStock);
  RegionSetupAccess access;
  access.stockSolid = [] { return g_tallStock; };
  SetRegionSetupAccess(access);
  struct Case {
    const char* name;
    bool faces;
    double toolRadius;
    int depthMode;
    double depth, overrun;
    int scheme;
    const char* reason;  // empty: drilled
  } cases[] = {
      {"fixed depth 500", true, 4, 1, 500, 0, 0, "больше глубины отверстия"},
      {"fixed depth 500, machine cycle", true, 4, 1, 500, 0, 1, "больше глубины отверстия"},
      {"fixed depth 11 in a hole 10 deep", true, 4, 1, 11, 0, 0, "больше глубины отверстия"},
      {"overrun 100 under the through holes", true, 4, 0, 0, 100, 0, "ниже низа заготовки (Z -20)"},
      {"overrun 100, machine cycle", true, 4, 0, 0, 100, 1, "ниже низа заготовки (Z -20)"},
      {"no hole face", false, 4, 0, 0, 0, 0, "Не найдено ни одного отверстия"},
      {"no hole face, machine cycle", false, 4, 0, 0, 0, 1, "Не найдено ни одного отверстия"},
      {"drill wider than every hole", true, 15, 0, 0, 0, 0, "Диаметр инструмента больше диаметра отверстия"},
      {"fixed depth 5", true, 4, 1, 5, 0, 0, ""},
      {"model depth, overrun 2", true, 4, 0, 0, 2, 0, ""},
  };
  AddPartWithHoleFaces();
  std::vector<ComPtr<IUnknown>> holeFaces;
  for (CNode* n = op->pRegion->listFaces.Head(); n; n = n->next) holeFaces.emplace_back(n->ComObject());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup->tools.clear();
    AddTool(u"Сверло", c.toolRadius);
    op->pRegion->listFaces.ReleaseComObjects();
    if (c.faces)
      for (const ComPtr<IUnknown>& face : holeFaces) op->pRegion->listFaces.AddComObject(face);
    PeckDrillWithDepth(c.depthMode, c.depth, c.overrun, c.scheme);
    CNodeList solids;
    op->BuildRemovalSolids(solids);
    for (CNode* n = solids.Head(); n; n = n->next) CMathFacade().DeleteSolid(n->As<MbSolid>());
    solids.Clear();
    const bool computed = op->PostRaschet(false);
    int cuts = 0;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      cuts += (dynamic_cast<CCadre_LineG01*>(f) && !f->isRapid) || dynamic_cast<CCycle_Auto*>(f);
    }
    if (*c.reason == 0) {
      EXPECT_TRUE(computed);
      EXPECT_EQ(op->FailureText(), u"");
      EXPECT_GT(cuts, 0);
    } else {
      EXPECT_FALSE(computed);
      EXPECT_NE(zavek::os::Utf16ToUtf8(op->FailureText()).find(c.reason), std::string::npos) << op->sDiagnostic.Utf8();
      EXPECT_EQ(cuts, 0);
    }
  }
  SetRegionSetupAccess(RegionSetupAccess());
  CMathFacade().DeleteSolid(g_tallStock);
  g_tallStock = nullptr;
}

namespace {
MbSolid* g_plate = nullptr;       // 120 x 80 x 20, a blind and a through hole
MbSolid* g_plateStock = nullptr;  // the plate's block

// A d10 hole record at (x, 40) from the plate's top (NC z 0) down by depth.
CCylinderHole* PlateHole(double x, double depth) {
  auto* h = new CCylinderHole();
  h->x = x;
  h->y = 40;
  h->z = 0;
  h->diameter = 10;
  h->depth = depth;
  return h;
}
}  // namespace

// Whether a depth passes a hole's bottom into the part is read from the part
// itself: its material on the hole's axis under the bottom makes the hole
// blind; a through hole may be drilled past its exit (the stock's floor still
// bounds it). A fixed depth into a blind hole's bottom is refused; the overrun
// of a blind hole is drilled and warned about.
TEST_F(DrillTest, BlindHoleBottomsAreReadFromThePart) {
  CMathFacade math;
  g_plateStock = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(120, 80, 20), MbSNameMaker(1));
  math.RecordSolid(g_plateStock);
  MbSolid* block = MakeBoxSolid(MbCartPoint3D(0, 0, 0), MbCartPoint3D(120, 80, 20), MbSNameMaker(1));
  math.RecordSolid(block);
  MbSolid* blindCutter = math.MakeCylinderSolid(30, 40, -10, 10, 15);     // NC z -10..5
  MbSolid* throughCutter = math.MakeCylinderSolid(80, 40, -25, 10, 30);   // NC z -25..5
  ASSERT_TRUE(blindCutter && throughCutter);
  math.TransformFromLSC(blindCutter, g_LSC);
  math.TransformFromLSC(throughCutter, g_LSC);
  Bstr text(u"");
  MbSolid* withBlind = math.BooleanDifference(block, blindCutter, text, 1);
  ASSERT_TRUE(withBlind);
  g_plate = math.BooleanDifference(withBlind, throughCutter, text, 1);
  ASSERT_TRUE(g_plate);
  for (MbSolid* s : {block, blindCutter, throughCutter, withBlind}) math.DeleteSolid(s);

  {
    struct Case {
      const char* name;
      double x, holeDepth, depth;
      double material;  // below 0: none in the way
    } cases[] = {
        {"blind, 2 past its bottom", 30, 10, 12, 10.01},
        {"blind, to its bottom", 30, 10, 10, -1},
        {"blind, 500 deep", 30, 10, 500, 10.01},
        {"through, 10 past its exit", 80, 20, 30, -1},
        {"through, 500 deep", 80, 20, 500, -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::unique_ptr<CCylinderHole> h(PlateHole(c.x, c.holeDepth));
      const double found = PartMaterialUnderHole(g_plate, *h, c.depth);
      if (c.material < 0) EXPECT_LT(found, 0);
      else EXPECT_NEAR(found, c.material, 1e-9);
    }
    std::unique_ptr<CCylinderHole> h(PlateHole(30, 10));
    EXPECT_LT(PartMaterialUnderHole(nullptr, *h, 12), 0);
  }

  CPostProcessor pp;
  ASSERT_TRUE(holetest::ReadFanuc(pp));
  op->SetPostProcessorData(&pp);
  RegionSetupAccess access;
  access.stockSolid = [] { return g_plateStock; };
  access.partSolid = [] { return g_plate; };
  SetRegionSetupAccess(access);
  AddTool(u"Сверло", 4);
  struct Case {
    const char* name;
    bool blindHole;
    int depthMode;
    double depth, overrun;
    int scheme;
    const char* error;    // empty: drilled
    const char* warning;  // when drilled: a warning that must be given, empty: none
  } cases[] = {
      {"fixed depth 12 into the blind bottom", true, 1, 12, 0, 0, "больше глубины отверстия d10 (10 мм)", ""},
      {"fixed depth 12, machine cycle", true, 1, 12, 0, 1, "больше глубины отверстия d10 (10 мм)", ""},
      {"fixed depth 22 out of the through hole", false, 1, 22, 0, 0, "", ""},
      {"fixed depth 30 under the stock's floor", false, 1, 30, 0, 0, "ниже низа заготовки (Z -20)", ""},
      {"model depth, overrun 2", true, 0, 0, 2, 0, "", "Перебег 2 мм проходит через дно глухого отверстия d10"},
      {"model depth, overrun 2, machine cycle", true, 0, 0, 2, 1, "",
       "Перебег 2 мм проходит через дно глухого отверстия d10"},
      {"model depth, no overrun", true, 0, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeHoles(op->recognizedHoles);
    op->recognizedHoles.Append(PlateHole(80, 20));
    if (c.blindHole) op->recognizedHoles.Append(PlateHole(30, 10));
    PeckDrillWithDepth(c.depthMode, c.depth, c.overrun, c.scheme);
    const bool computed = op->PostRaschet(false);
    const std::string diagnostic = op->sDiagnostic.Utf8();
    if (*c.error) {
      EXPECT_FALSE(computed);
      EXPECT_NE(zavek::os::Utf16ToUtf8(op->FailureText()).find(c.error), std::string::npos) << diagnostic;
    } else {
      EXPECT_TRUE(computed) << diagnostic;
      EXPECT_EQ(op->FailureText(), u"");
      if (*c.warning) EXPECT_NE(diagnostic.find(c.warning), std::string::npos) << diagnostic;
      else EXPECT_EQ(diagnostic.find("Предупреждение"), std::string::npos) << diagnostic;
    }
  }
  FreeHoles(op->recognizedHoles);
  SetRegionSetupAccess(RegionSetupAccess());
  math.DeleteSolid(g_plate);
  math.DeleteSolid(g_plateStock);
  g_plate = g_plateStock = nullptr;
}
