// The thread-making operation: its record, copy and variables, its support
// faces, the moves of tapping in one and several passes, helical thread
// milling on the example part's counterbored hole, and the calls of the
// postprocessor's tapping cycle.
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/CycleAuto.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "operation/Region3D.h"
#include "ops_holes/Thread.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "tests/ops_holes/HoleTestSupport.h"
#include "tests/operation/OperationTestSupport.h"
#include "tests/support/FrameMoves.h"

using namespace zavek::host;

namespace {

class ThreadTest : public holetest::HoleOperationTest<CMill_THREAD> {
 protected:
  void AddPart() {
    TopoDS_Shape shape;
    ASSERT_TRUE(holetest::ReadHolesPart(shape));
    doc->TopPart()->AddBody(shape, "holes");
  }
  // The part's concave cylinder faces of the radius, as model objects.
  std::vector<ComPtr<IUnknown>> Faces(double radius) {
    std::vector<ComPtr<IUnknown>> faces;
    ComPtr<IPart> part = doc->TopPart();
    for (const RoundFaceData& face : PartRoundFaces(part.Get()))
      if (face.kind == RoundSurfaceKind::Cylinder && face.concave && std::fabs(face.radius - radius) < 1e-6)
        faces.emplace_back(static_cast<IUnknown*>(part->ModelObject(kObjectFace, face.faceId).Get()));
    return faces;
  }
  // The first of those faces as the operation's face; a failure, not a
  // crash, when the part has none.
  void AddFaceOfRadius(double radius) {
    const std::vector<ComPtr<IUnknown>> faces = Faces(radius);
    ASSERT_FALSE(faces.empty()) << "no hole face of radius " << radius;
    op->pRegion->listFaces.AddComObject(faces[0]);
  }
  void AddTool(double diameter) {
    ParamTool tool;
    tool.sPsevName = Bstr(u"Фреза");
    tool.sFileName = Bstr(u"/tools/mill.m3d");
    tool.variables.push_back({"__D", diameter});
    tool.variables.push_back({"SPIN", 2000});
    setup->tools.push_back(tool);
  }
  // The spindle, feed and dwell frames and the feed moves, in order:
  // "SF<s>/<f>", "M3", "M4", "G04", "F<z1>><z2>".
  std::string Trace() {
    std::string trace;
    double z = 0;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      std::string item;
      if (dynamic_cast<CCadre_S_F*>(f)) item = zavek::os::FormatC("SF%g/%g", f->S, f->F);
      else if (dynamic_cast<CCadre_M3*>(f)) item = "M3";
      else if (dynamic_cast<CCadre_M4*>(f)) item = "M4";
      else if (dynamic_cast<CCadre_G04*>(f)) item = "G04";
      else if (dynamic_cast<CCadre_LineG01*>(f) && !f->isRapid) item = zavek::os::FormatC("F%g>%g", z, f->Z2);
      if (dynamic_cast<CCadre_LineG01*>(f)) z = f->Z2;
      if (!item.empty()) trace += (trace.empty() ? "" : " ") + item;
    }
    return trace;
  }
  static void SetRow(CCycle_Auto& cycle, const char16_t* name, const char16_t* text) {
    CycleParamSlot* row = cycle.FindParam(name);
    ASSERT_TRUE(row);
    row->sText = text;
  }
  std::vector<pathcheck::Move> Moves() {
    CNodeList flat;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) flat.Append(n->As<CCadreISO>());
    std::vector<pathcheck::Move> moves = pathcheck::MovesOfFrames(flat);
    flat.Clear();
    return moves;
  }
};

}  // namespace

TEST_F(ThreadTest, RecordSavesReopensCopiesAndGivesItsVariables) {
  EXPECT_EQ(op->nTypeMill, kMillThread);
  EXPECT_EQ(op->Step, 1.5);
  EXPECT_EQ(op->Nzahod, 1);
  EXPECT_EQ(op->Nshp, 100);
  EXPECT_EQ(op->Spod, 150);
  op->isVnutr = false;
  op->Diametr = 10;
  op->Step = 1.25;
  op->Nzahod = 2;
  op->Vrezanie = 3;
  op->Perebeg = 2;
  op->indCycleElementar = 2;
  SetRow(op->G302EL, u"Nsegm", u"40");
  ASSERT_TRUE(op->Save(0));
  ASSERT_TRUE(op->Store.Commit());

  CMill_THREAD read;
  plan->turns = {&read};
  ASSERT_TRUE(read.Load(0));
  plan->turns = {op};
  EXPECT_EQ(read.nTypeMill, kMillThread);
  EXPECT_FALSE(read.isVnutr);
  EXPECT_EQ(read.Diametr, 10);
  EXPECT_EQ(read.Step, 1.25);
  EXPECT_EQ(read.Nzahod, 2);
  EXPECT_EQ(read.Vrezanie, 3);
  EXPECT_EQ(read.Perebeg, 2);
  EXPECT_EQ(read.indCycleElementar, 2);
  EXPECT_EQ(read.G302EL.FindParam(u"Nsegm")->sText, u"40");
  ASSERT_TRUE(read.GetVariable("_NTHR"));
  EXPECT_EQ(*read.GetVariable("_NTHR"), 2.0);
  EXPECT_EQ(*read.GetVariable("_STEP"), 1.25);
  EXPECT_EQ(read.GetVariable("_NOSUCH"), nullptr);

  CMill_THREAD copy;
  copy = read;
  EXPECT_EQ(copy.Step, 1.25);
  EXPECT_EQ(copy.G302EL.FindParam(u"Nsegm")->sText, u"40");
  EXPECT_EQ(copy.G302EL.pParentScope, copy.pParameters);

  // The cycle variables: a value below 0.001 (the right hand) is left out.
  copy.Rcorrect = 3;
  copy.Nzahod = 1;
  std::u16string text;
  copy.AppendCycleVariables(nullptr, text);
  EXPECT_EQ(zavek::os::Utf16ToUtf8(text), "_STEP=1.25 _NTHREADS=1 _Rmill=3 _Zsafe=5 _L1=3 ");
  copy.indNapr = true;
  text.clear();
  copy.AppendCycleVariables(nullptr, text);
  EXPECT_NE(zavek::os::Utf16ToUtf8(text).find("_LEFT=1 "), std::string::npos);
}

// A hole face carries an internal thread only; a stored face that no longer
// fits the stored kind leaves on reading.
TEST_F(ThreadTest, SupportFacesFollowTheKindOfThread) {
  ASSERT_NO_FATAL_FAILURE(AddPart());
  const std::vector<ComPtr<IUnknown>> faces = Faces(4.25);
  ASSERT_EQ(faces.size(), 1u);
  for (bool inner : {true, false}) {
    SCOPED_TRACE(inner);
    CMill_THREAD written;
    written.isVnutr = inner;
    EXPECT_EQ(written.IsSupportFace(faces[0].Get()), inner);
    written.pRegion->listFaces.AddComObject(faces[0]);
    plan->turns = {&written};
    ASSERT_TRUE(written.Save(0));
    ASSERT_TRUE(written.Store.Commit());
    CMill_THREAD read;
    plan->turns = {&read};
    ASSERT_TRUE(read.Load(0));
    plan->turns = {op};
    EXPECT_EQ(read.pRegion->listFaces.Count(), inner ? 1 : 0);
  }
}

// Tapping the d8.5 part of the counterbored hole (NC top -6, bottom -20,
// overrun 2, approach 2.5): the tap goes down at the feed, the spindle turns
// back, the tap comes out (faster by K), the spindle turns forward again.
TEST_F(ThreadTest, TappingMovesAndSpindleTurns) {
  ASSERT_NO_FATAL_FAILURE(AddPart());
  ASSERT_NO_FATAL_FAILURE(AddFaceOfRadius(4.25));
  op->Perebeg = 2;
  struct Case {
    int cycle;
    bool left;
    const char16_t* K;
    int type;  // 0 chip breaking, 1 chip removal
    const char* moves;
  };
  const Case cases[] = {
      {0, false, u"1", 1, "SF100/150 M3 F-3.5>-22 M4 F-22>-3.5 M3"},
      {0, false, u"2", 1, "SF100/150 M3 F-3.5>-22 M4 SF200/300 F-22>-3.5 M3"},
      {0, true, u"1", 1, "SF100/150 M4 M4 F-3.5>-22 M3 F-22>-3.5"},
      // Length 16 in passes of 10: two passes, the last one to the bottom.
      {1, false, u"1", 1, "SF100/150 M3 F-3.5>-16 M4 F-16>-3.5 M3 F-3.5>-22 M4 F-22>-3.5 M3"},
      {1, false, u"1", 0, "SF100/150 M3 F-3.5>-16 M4 F-16>-11 M3 F-11>-22 M4 F-22>-3.5 M3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    op->ClearFrames();
    op->indCycleElementar = c.cycle;
    op->indNapr = c.left;
    CCycle_Auto& cycle = *op->ElementarCycle(c.cycle);
    SetRow(cycle, u"K", c.K);
    if (c.cycle == 1) cycle.FindParam(u"type")->nValue = c.type;
    ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
    EXPECT_EQ(Trace(), c.moves);
  }
  // Checks that stop the computation.
  op->indNapr = false;
  SetRow(op->G300EL, u"K", u"0.5");
  op->indCycleElementar = 0;
  op->ClearFrames();
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_NE(op->sDiagnostic.Utf8().find("Коэффициент увеличения скорости обратного хода"), std::string::npos);
  op->indCycleElementar = 2;
  SetRow(op->G302EL, u"Nsegm", u"5");
  op->ClearFrames();
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_NE(op->sDiagnostic.Utf8().find("Число отрезков должно быть от 8 до 500"), std::string::npos);
}

TEST(ThreadHelix, EndsAtTheBottomAndTurnsByTheHand) {
  struct Case {
    bool segments, right;
  };
  for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.segments) + std::to_string(c.right));
    // 10 deep with a lead of 3: three turns and a third.
    CContour* helix = BuildThreadHelix(5, 5, 2, 0, -10, 3, c.right, 0, c.segments, 8);
    ASSERT_EQ(helix->Count(), c.segments ? 27 : 7);
    double angle = 0, z = 0;
    for (CNode* n = helix->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      EXPECT_NEAR(std::hypot(e->ex - 5, e->ey - 5), 2, 1e-9);
      double turn = std::atan2(e->ey - 5, e->ex - 5) - std::atan2(e->sy - 5, e->sx - 5);
      while (turn > M_PI + 1e-9) turn -= 2 * M_PI;
      while (turn < -M_PI - 1e-9) turn += 2 * M_PI;
      if (!c.segments) {
        EXPECT_EQ(e->type, 'A');
        EXPECT_EQ(e->direction, c.right ? 1 : -1);
        if (std::fabs(std::fabs(turn) - M_PI) < 1e-9) turn = c.right ? -M_PI : M_PI;
      }
      // Going down, a right-hand helix turns clockwise; z falls by the lead per turn.
      EXPECT_LT(turn * (c.right ? 1 : -1), 0);
      EXPECT_NEAR(e->ez - e->sz, 3 * std::fabs(turn) / (2 * M_PI) * -1, 1e-9);
      angle += turn;
      z = e->ez;
    }
    EXPECT_DOUBLE_EQ(z, -10);
    EXPECT_NEAR(std::fabs(angle), 2 * M_PI * 10 / 3, 1e-9);
    helix->Free();
    delete helix;
  }
}

// Helical milling of an M10x1.5 thread with a D6 mill: the tool centre runs
// on the circle of diameter 10 - 6 from the thread's bottom up to the
// approach level, rising by the pitch per turn, turning counter-clockwise for
// a right-hand thread; two starts give two helices of twice the lead.
TEST_F(ThreadTest, HelicalMillingFollowsTheThread) {
  ASSERT_NO_FATAL_FAILURE(AddPart());
  AddTool(6);
  ASSERT_NO_FATAL_FAILURE(AddFaceOfRadius(4.25));
  op->Diametr = 10;
  op->indCycleElementar = 2;
  for (int starts : {1, 2}) {
    SCOPED_TRACE(starts);
    op->Nzahod = starts;
    op->ClearFrames();
    ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    EXPECT_EQ(op->Spod, 100);  // the tangential feed of the cycle
    int onHelix = 0, helices = 0;
    double lowest = 0, highest = -100;
    bool wasOn = false;
    pathcheck::Point from{0, 0, 0};
    for (const pathcheck::Move& m : Moves()) {
      const double r = std::hypot(m.to.x - 45, m.to.y - 60);
      const bool on = m.kind == pathcheck::MoveKind::Feed && std::fabs(r - 2) < 1e-6 &&
                      std::fabs(std::hypot(from.x - 45, from.y - 60) - 2) < 1e-6;
      if (on) {
        ++onHelix;
        helices += !wasOn;
        lowest = std::min(lowest, std::min(from.z, m.to.z));
        highest = std::max(highest, m.to.z);
        double turn = std::atan2(m.to.y - 60, m.to.x - 45) - std::atan2(from.y - 60, from.x - 45);
        while (turn < 0) turn += 2 * M_PI;
        EXPECT_NEAR(m.to.z - from.z, 1.5 * starts * turn / (2 * M_PI), 1e-6);
      }
      // Nothing reaches beyond the thread's major radius.
      if (m.to.z < -3.5 + 1e-9) {
        EXPECT_LE(r + 3, 5 + 1e-6);
      }
      wasOn = on;
      from = m.to;
    }
    EXPECT_EQ(helices, starts);
    EXPECT_GT(onHelix, 100);
    EXPECT_NEAR(lowest, -20, 1e-6);
    EXPECT_NEAR(highest, -3.5, 1e-6);
  }
}

// With machine cycles each group of equal threads is one call of the
// postprocessor's tapping cycle: the six d8 blind holes are one call with
// five further points, the d8.5 hole another.
TEST_F(ThreadTest, MachineCyclesCallTheTappingCycleOncePerGroup) {
  CPostProcessor pp;
  ASSERT_TRUE(holetest::ReadFanuc(pp));
  op->SetPostProcessorData(&pp);
  ASSERT_NE(op->PostProcessor.FindCycle(u"Threading_Tap_Die", 0), nullptr);
  ASSERT_NO_FATAL_FAILURE(AddPart());
  for (const ComPtr<IUnknown>& face : Faces(4)) op->pRegion->listFaces.AddComObject(face);
  ASSERT_NO_FATAL_FAILURE(AddFaceOfRadius(4.25));
  op->Perebeg = 1;
  op->indShema = 1;
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  std::vector<CCycle_Auto*> calls;
  for (CNode* n = op->listCadres.Head(); n; n = n->next)
    if (auto* cycle = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) calls.push_back(cycle);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[0]->pProfile && calls[1]->pProfile);
  EXPECT_EQ(calls[0]->GetCode(), u"G84");
  EXPECT_EQ(calls[0]->pProfile->points.Count(), 5);
  EXPECT_NEAR(calls[0]->pProfile->outer->zLevel, 11, 1e-6);  // 10 deep and the overrun
  EXPECT_NEAR(calls[0]->pProfile->baseZ, 0, 1e-6);
  EXPECT_EQ(calls[1]->pProfile->points.Count(), 0);
  EXPECT_NEAR(calls[1]->pProfile->baseZ, -6, 1e-6);
  EXPECT_NEAR(calls[1]->pProfile->outer->zLevel, 15, 1e-6);
  EXPECT_EQ(op->listCycleProfiles.Count(), 2);
}

// An external M10 thread on a shaft d10 milled with a D6 mill: the tool
// centre runs on the circle of diameter 10 + 6, and goes up and down outside
// the shaft, never through it.
TEST_F(ThreadTest, ExternalThreadIsMilledFromOutside) {
  doc->TopPart()->AddBody(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 50, 0), gp_Dir(0, 0, 1)), 5, 20).Shape(),
                          "shaft");
  AddTool(6);
  ComPtr<IPart> part = doc->TopPart();
  op->isVnutr = false;
  for (const RoundFaceData& face : PartRoundFaces(part.Get()))
    if (face.kind == RoundSurfaceKind::Cylinder && !face.concave)
      op->pRegion->listFaces.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectFace, face.faceId).Get())));
  ASSERT_EQ(op->pRegion->listFaces.Count(), 1);
  op->Diametr = 10;
  op->indCycleElementar = 2;
  for (int bottomUp : {1, 0}) {
    SCOPED_TRACE(bottomUp);
    op->G302EL.FindParam(u"axis_dir")->nValue = bottomUp;
    op->ClearFrames();
    ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
    double nearest = 1e9;
    int onHelix = 0;
    for (const pathcheck::Move& m : Moves()) {
      if (m.to.z > -1e-9) continue;  // above the shaft's top
      const double r = std::hypot(m.to.x - 50, m.to.y - 50);
      nearest = std::min(nearest, r);
      onHelix += std::fabs(r - 8) < 1e-6;
    }
    EXPECT_NEAR(nearest, 8, 1e-6);
    EXPECT_GT(onHelix, 100);
  }
}

// A fine pitch on a large diameter lays the helix flatter than half a
// degree (M100x1.5 with a D6 mill: 0.29°): the thread is still milled along
// its helix, dropping by the pitch per turn down to the bottom.
TEST_F(ThreadTest, FlatHelixOfAFinePitchIsMilled) {
  ASSERT_NO_FATAL_FAILURE(AddPart());
  AddTool(6);
  ASSERT_NO_FATAL_FAILURE(AddFaceOfRadius(4.25));
  op->Diametr = 100;
  op->Step = 1.5;
  op->indCycleElementar = 2;
  ASSERT_TRUE(op->CreateContourPath()) << op->sDiagnostic.Utf8();
  EXPECT_EQ(op->FailureText(), u"");
  int onHelix = 0;
  double lowest = 0;
  pathcheck::Point from{0, 0, 0};
  for (const pathcheck::Move& m : Moves()) {
    const bool on = m.kind == pathcheck::MoveKind::Feed && std::fabs(std::hypot(m.to.x - 45, m.to.y - 60) - 47) < 1e-6 &&
                    std::fabs(std::hypot(from.x - 45, from.y - 60) - 47) < 1e-6;
    if (on) {
      ++onHelix;
      lowest = std::min({lowest, from.z, m.to.z});
      double turn = std::atan2(m.to.y - 60, m.to.x - 45) - std::atan2(from.y - 60, from.x - 45);
      while (turn < 0) turn += 2 * M_PI;
      EXPECT_NEAR(m.to.z - from.z, 1.5 * turn / (2 * M_PI), 1e-6);
    }
    from = m.to;
  }
  EXPECT_GT(onHelix, 10);
  EXPECT_NEAR(lowest, -20, 1e-6);
}

// What gives no thread is refused with its reason, in the elementary cycles
// and the machine cycle alike: no moves are left to write.
TEST_F(ThreadTest, RefusesWhatGivesNoThread) {
  CPostProcessor pp;
  ASSERT_TRUE(holetest::ReadFanuc(pp));
  op->SetPostProcessorData(&pp);
  ASSERT_NO_FATAL_FAILURE(AddPart());
  AddTool(6);
  struct Case {
    const char* name;
    double pitch, diameter;
    bool face;
    int cycle, scheme;
    const char* reason;
  } cases[] = {
      {"pitch 0", 0, 10, true, 2, 0, "Шаг резьбы должен быть"},
      {"pitch -2", -2, 10, true, 0, 0, "Шаг резьбы должен быть"},
      {"pitch 1e-6", 1e-6, 10, true, 2, 0, "Шаг резьбы должен быть"},
      {"pitch 1e9", 1e9, 10, true, 1, 0, "Шаг резьбы должен быть"},
      {"no face, milled", 1.5, 10, false, 2, 0, "Не выбраны поверхности резьбы"},
      {"no face, tapped", 1.5, 10, false, 0, 0, "Не выбраны поверхности резьбы"},
      {"no face, machine cycle", 1.5, 10, false, 0, 1, "Не выбраны поверхности резьбы"},
      {"mill as wide as the thread", 1.5, 6, true, 2, 0, "не помещается"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op->pRegion->listFaces.ReleaseComObjects();
    if (c.face) {
      ASSERT_NO_FATAL_FAILURE(AddFaceOfRadius(4.25));
    }
    op->Step = c.pitch;
    op->Diametr = c.diameter;
    op->indCycleElementar = c.cycle;
    op->indShema = c.scheme;
    op->ClearDiagnostic();
    op->ClearFrames();
    op->CreateContourPath();
    EXPECT_NE(zavek::os::Utf16ToUtf8(op->FailureText()).find(c.reason), std::string::npos) << op->sDiagnostic.Utf8();
    int cuts = 0;
    for (CNode* n = op->listCadres.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      cuts += (dynamic_cast<CCadre_LineG01*>(f) && !f->isRapid) || dynamic_cast<CCycle_Auto*>(f);
    }
    EXPECT_EQ(cuts, 0);
  }
}
