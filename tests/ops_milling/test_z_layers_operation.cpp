// The Z-level operation as the plan sees it: defaults, copy, record, the
// variable text of its cycle profiles, congruent layers as subprograms,
// machine cycles, the driver and the factory.
#include "ZLevelTestSupport.h"

#include "core/Globals.h"
#include "display/Unit.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/WordFrames.h"
#include "platform/os/TextCodec.h"
#include "shell/Plan.h"

using namespace zltest;

namespace {

// A picked host vertex as the record sees it: any automation object.
class TestVertex : public ComObjectBase<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

int CountFrames(const CNodeList& frames, bool (*test)(CCadreISO*)) {
  int n = 0;
  for (CNode* node = frames.Head(); node; node = node->next) n += test(node->As<CCadreISO>()) ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(ZLevelTest, NewOperationDefaultsAndCopy) {
  CMill_Z_LAYERS fresh;
  EXPECT_EQ(fresh.sNameMill.Utf8(), "Фрезерование на Z-уровнях");
  EXPECT_EQ(fresh.sCycleType.Utf8(), "Milling");
  EXPECT_EQ(fresh.nTypeMill, 1);
  EXPECT_EQ(fresh.indCycleElementar, 1);
  EXPECT_DOUBLE_EQ(fresh.Vrezanie, 1.5);
  EXPECT_DOUBLE_EQ(fresh.Nshp, 1000.0);
  EXPECT_DOUBLE_EQ(fresh.Spod, 100.0);
  EXPECT_TRUE(fresh.isCorrectRadius);
  EXPECT_EQ(fresh.indDepth, 0);
  EXPECT_EQ(fresh.indShema, 0);
  EXPECT_FALSE(fresh.isSubProg);
  EXPECT_EQ(fresh.GetPlungeZ(), &fresh.ParamPlungeZ);

  // A copy evaluates its cycles in its own scope, also after the source is gone.
  auto* source = new CMill_Z_LAYERS();
  source->Depth = 7;
  source->indDepth = 1;
  source->ParamPlungeZ.Angle = 4;
  source->G401EL.rows[1].sText = u"_VREZ*2";
  fresh = *source;
  delete source;
  EXPECT_EQ(fresh.indDepth, 1);
  EXPECT_DOUBLE_EQ(fresh.Depth, 7);
  EXPECT_DOUBLE_EQ(fresh.ParamPlungeZ.Angle, 4);
  EXPECT_EQ(fresh.G401EL.pParentScope, static_cast<PARAMETERS*>(fresh.pParameters));
  fresh.nToolPosition = 0;
  fresh.Vrezanie = 8;
  fresh.G401EL.CalculateParams(false);
  EXPECT_DOUBLE_EQ(fresh.G401EL.rows[1].dValue, 16);
}

TEST_F(ZLevelTest, PlungeFeedFollowsTheOutputKind) {
  op->ParamPlungeZ.Feed = 33;
  op->Fver = 50;
  op->indShema = 1;
  op->UpdatePlungeFeed();
  EXPECT_DOUBLE_EQ(op->Fver, 50);
  op->indShema = 0;
  op->UpdatePlungeFeed();
  EXPECT_DOUBLE_EQ(op->Fver, 33);
}

TEST_F(ZLevelTest, RecordRoundTrip) {
  {
    CMill_Z_LAYERS m;
    m.indDepth = 2;
    m.Depth = 12.5;
    m.Vrezanie = 3.25;
    m.isCorrectRadius = false;
    m.ParamPlungeZ.isHelix = 1;
    m.ParamPlungeZ.Angle = 3.5;
    m.ParamPlungeZ.Diameter = 8;
    m.ParamPlungeZ.Direction = 0;
    m.ParamPlungeZ.isOwnFeed = 0;
    m.ParamPlungeZ.Feed = 40;
    m.ParamPlungeZ.isSegments = 1;
    m.ParamPlungeZ.SegmentsPerTurn = 12;
    m.G400EL.rows[1].sText = u"4";
    m.G403EL.rows[2].sText = u"0.3";
    ASSERT_TRUE(m.Save(2));
  }
  CMill_Z_LAYERS r;
  ASSERT_TRUE(r.Load(2));
  EXPECT_EQ(r.indDepth, 2);
  EXPECT_DOUBLE_EQ(r.Depth, 12.5);
  EXPECT_DOUBLE_EQ(r.Vrezanie, 3.25);
  EXPECT_FALSE(r.pPointDepth);
  EXPECT_TRUE(r.isCorrectRadius);  // always on after loading
  EXPECT_EQ(r.ParamPlungeZ.isHelix, 1);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Angle, 3.5);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Diameter, 8);
  EXPECT_EQ(r.ParamPlungeZ.Direction, 0);
  EXPECT_EQ(r.ParamPlungeZ.isOwnFeed, 0);
  EXPECT_DOUBLE_EQ(r.ParamPlungeZ.Feed, 40);
  EXPECT_EQ(r.ParamPlungeZ.isSegments, 1);
  EXPECT_EQ(r.ParamPlungeZ.SegmentsPerTurn, 12);
  EXPECT_EQ(r.G400EL.rows[1].sText, u"4");
  EXPECT_EQ(r.G403EL.rows[2].sText, u"0.3");

  // A value that is no object clears the reference; a record of the base
  // alone reads 0 for the Z-level numbers.
  r.pPointDepth = ComPtr<IUnknown>(MakeComObject<TestVertex>().Get());
  ASSERT_TRUE(r.Load(2));
  EXPECT_FALSE(r.pPointDepth);
  {
    CMill base;
    ASSERT_TRUE(base.Save(4));
  }
  ASSERT_TRUE(r.Load(4));
  EXPECT_EQ(r.indDepth, 0);
  EXPECT_DOUBLE_EQ(r.Depth, 0);
  EXPECT_DOUBLE_EQ(r.Vrezanie, 0);
  EXPECT_FALSE(r.Load(9));
}

TEST_F(ZLevelTest, VariableTextOfACycleProfile) {
  setup->SaftyZone.Z0 = 12;
  op->Rcorrect = 4;
  op->ParamPlungeZ.Angle = 2.5;
  op->Vrezanie = 1.5;
  auto* profile = new CYCLE_PROFILE();
  profile->InitWithContour(Rectangle(0, 0, 10, 10, 0));
  profile->outer->zLevel = -6;
  op->listCycleProfiles.Append(profile);
  auto* flat = new CYCLE_PROFILE();
  flat->InitWithContour(Rectangle(0, 0, 10, 10, 0));
  flat->outer->zLevel = 0;
  op->listCycleProfiles.Append(flat);
  op->listCycleProfiles.Append(new CYCLE_PROFILE());  // no outer contour

  std::u16string text;
  op->AppendCycleVariablesAt(0, text);
  EXPECT_EQ(zavek::os::Utf16ToUtf8(text), "_Depth=-6 _Rmill=4 _Angle=2.5 _Z0=-6 _Zsafe=12 _L1=1.5 ");
  text.clear();
  op->AppendCycleVariablesAt(1, text);
  EXPECT_EQ(zavek::os::Utf16ToUtf8(text), "_Rmill=4 _Angle=2.5 _Z0=0 _Zsafe=12 _L1=1.5 ");
  text.clear();
  op->AppendCycleVariablesAt(2, text);
  op->AppendCycleVariablesAt(7, text);
  op->AppendCycleVariables(nullptr, text);
  EXPECT_TRUE(text.empty());
}

// Equal pockets in a row: one subprogram, a work offset and a call per
// pocket, the offsets back to zero at the end; the setting is kept.
TEST_F(ZLevelTest, CongruentPocketsBecomeOneSubprogram) {
  MakePlate({{0, 0, 20, 10, 5}, {30, 0, 50, 10, 5}, {70, 0, 90, 10, 5}});
  op->isSubProg = true;
  op->isQuiet = false;
  ModalState.nSubProgram = 1;
  SetRow(op->G401EL, 1, u"5");
  op->Elementar(1);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  EXPECT_TRUE(op->isSubProg);
  ASSERT_EQ(op->listSubPrograms.Count(), 1);
  CSubProgram* sub = op->listSubPrograms.Head()->As<CSubProgram>();
  EXPECT_EQ(sub->nNumber, 1);
  EXPECT_EQ(sub->name.Utf8(), op->sNameMill.Utf8());
  std::vector<CCadre_G54*> offsets;
  std::vector<CCadre_CallSubProgram*> calls;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) {
    if (auto* g54 = dynamic_cast<CCadre_G54*>(n->As<CCadreISO>())) offsets.push_back(g54);
    if (auto* call = dynamic_cast<CCadre_CallSubProgram*>(n->As<CCadreISO>())) {
      calls.push_back(call);
      EXPECT_EQ(call->pSubProgram, sub);
      EXPECT_NE(dynamic_cast<CCadre_G54*>(n->prev->As<CCadreISO>()), nullptr);  // each call after its offset
    }
  }
  EXPECT_EQ(CountFrames(op->listCadres, [](CCadreISO* f) { return dynamic_cast<CCadre_G73*>(f) != nullptr; }), 0);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(offsets.size(), 4u);
  // The copies are 30 and 70 to the right of the first pocket.
  EXPECT_NEAR(offsets[1]->dX - offsets[0]->dX, 30, 1e-6);
  EXPECT_NEAR(offsets[2]->dX - offsets[0]->dX, 70, 1e-6);
  EXPECT_NEAR(offsets[1]->dY, offsets[0]->dY, 1e-6);
  EXPECT_DOUBLE_EQ(offsets[3]->dX, 0);
  EXPECT_DOUBLE_EQ(offsets[3]->dY, 0);
  EXPECT_DOUBLE_EQ(offsets[3]->dZ, 0);
  // The subprogram's moves start at its own origin.
  bool origin = false;
  for (CNode* n = sub->output.Head(); n && !origin; n = n->next)
    if (auto* p = dynamic_cast<CCadre_Point2D*>(n->As<CCadreISO>())) origin = p->X2 == 0 && p->Y2 == 0;
  EXPECT_TRUE(origin);
  EXPECT_EQ(ModalState.nSubProgram, 2);
}

// A pocket and the same pocket turned a quarter: one subprogram, the second
// place reached by a rotation about Z around its call. The call's path
// elements, its samples and its meshes lie in the turned pocket, and the
// operation's totals are the ones the moves give written out, plus the
// shift travel.
TEST_F(ZLevelTest, RotatedCopiesAreDrawnPlayedAndCountedAtTheirPlace) {
  struct Sum {
    double work = 0, idle = 0;
  };
  auto totals = [](const CNodeList& frames) {
    Sum sum;
    for (CNode* n = frames.Head(); n; n = n->next) {
      PATH_TOTALS* part = n->As<CCadreISO>()->NewStatistics();
      sum.work += part->workLength;
      sum.idle += part->idleLength;
      delete part;
    }
    return sum;
  };
  auto compute = [&](bool subprograms) {
    op->ClearFrames();
    op->pRegion->ReleaseSolids();
    MakePlate({{0, 0, 24, 12, 5}, {50, 0, 62, 24, 5}});
    op->isSubProg = subprograms;
    ModalState.nSubProgram = 1;
    SetRow(op->G401EL, 1, u"5");
    op->Elementar(1);
  };
  compute(false);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  const Sum plain = totals(op->listCadres);
  ASSERT_GT(plain.work, 0);

  compute(true);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  ASSERT_EQ(op->listSubPrograms.Count(), 1);
  CSubProgram* sub = op->listSubPrograms.Head()->As<CSubProgram>();
  std::vector<CCadre_CallSubProgram*> calls;
  std::vector<CCadre_G73*> turns;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) {
    if (auto* call = dynamic_cast<CCadre_CallSubProgram*>(n->As<CCadreISO>())) calls.push_back(call);
    if (auto* turn = dynamic_cast<CCadre_G73*>(n->As<CCadreISO>())) turns.push_back(turn);
  }
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(turns.size(), 2u);  // the turn before the second call and the turn back after it
  EXPECT_NEAR(std::fabs(turns[0]->dAngle), g_Pi / 2, 1e-6);
  EXPECT_DOUBLE_EQ(turns[1]->dAngle, 0);
  EXPECT_NEAR(calls[1]->dPlaceAngle, turns[0]->dAngle, 1e-12);

  int elements = 0;
  for (CNode* n = sub->output.Head(); n; n = n->next) elements += n->As<CCadreISO>()->units.Count;
  ASSERT_GT(elements, 0);
  // Every element of a call lies in its own pocket (the tool's centre keeps
  // its radius off the walls, the plunge starts above the top).
  struct Box {
    double x1, y1, x2, y2;
  };
  const Box pockets[2] = {{0, 0, 24, 12}, {50, 0, 62, 24}};
  for (int k = 0; k < 2; ++k) {
    CCadre_CallSubProgram* call = calls[static_cast<size_t>(k)];
    ASSERT_EQ(call->units.Count, elements) << "call " << k;
    const Box& b = pockets[k];
    for (int i = 0; i < call->units.Count; ++i) {
      const CUnit* u = call->units.GetUnit(i);
      if (u->Kind != 'L') continue;
      for (const UnitPoint* p : {&u->Start, &u->End}) {
        EXPECT_GT(p->x, b.x1 - 1e-6) << "call " << k << " element " << i;
        EXPECT_LT(p->x, b.x2 + 1e-6) << "call " << k << " element " << i;
        EXPECT_GT(p->y, b.y1 - 1e-6) << "call " << k << " element " << i;
        EXPECT_LT(p->y, b.y2 + 1e-6) << "call " << k << " element " << i;
      }
    }
    // The samples the simulation plays for the call are there too.
    CCountedArray<CountedPoint3D*> samples(64);
    call->SampleMotion3D(samples);
    ASSERT_GT(samples.Count(), 0u);
    for (std::uint32_t i = 0; i < samples.Count(); ++i) {
      EXPECT_GT(samples[i]->x, b.x1 - 1e-6) << "call " << k;
      EXPECT_LT(samples[i]->x, b.x2 + 1e-6) << "call " << k;
      EXPECT_GT(samples[i]->y, b.y1 - 1e-6) << "call " << k;
      EXPECT_LT(samples[i]->y, b.y2 + 1e-6) << "call " << k;
      delete samples[i];
    }
  }
  // The rotated call's cut length is the block's; the operation's totals
  // count each copy once through its call, the shifts as idle travel.
  Sum block;
  for (CNode* n = sub->output.Head(); n; n = n->next) {
    PATH_TOTALS* part = n->As<CCadreISO>()->NewStatistics();
    block.work += part->workLength;
    delete part;
  }
  PATH_TOTALS* second = calls[1]->NewStatistics();
  EXPECT_NEAR(second->workLength, block.work, 1e-9);
  delete second;
  const Sum called = totals(op->listCadres);
  EXPECT_NEAR(called.work, plain.work, 1e-6);
  EXPECT_GT(called.idle, 0);
}

TEST_F(ZLevelTest, PocketsOfOtherDepthOrAloneMakeNoSubprogram) {
  MakePlate({{0, 0, 20, 10, 5}, {30, 0, 50, 10, 8}});
  op->isSubProg = true;
  SetRow(op->G401EL, 1, u"5");
  op->Elementar(1);
  EXPECT_EQ(op->listSubPrograms.Count(), 2);  // two layers, each its own subprogram

  op->ClearFrames();
  op->pRegion->ReleaseSolids();
  MakePlate({{0, 0, 20, 10, 5}});
  op->Elementar(1);
  EXPECT_EQ(op->listSubPrograms.Count(), 0);
  EXPECT_TRUE(op->isSubProg);  // the setting survives the computation
  EXPECT_EQ(CountFrames(op->listCadres, [](CCadreISO* f) { return dynamic_cast<CCadre_G54*>(f) != nullptr; }), 0);
}

TEST_F(ZLevelTest, CopiesAreOrderedNearestFirst) {
  ZLayer layer;
  for (double x : {100.0, 10.0}) {
    ZLayerCopy copy;
    copy.dx = x;
    layer.copies.push_back(copy);
  }
  OrderLayerCopies(&layer);
  ASSERT_EQ(layer.copies.size(), 3u);
  EXPECT_EQ(layer.copies[0].dx, 0);
  EXPECT_EQ(layer.copies[1].dx, 10);
  EXPECT_EQ(layer.copies[2].dx, 100);
}

// The panel recomputes the path as its values change, before any face is
// picked: the text the operation keeps when it has no region is not shown
// then, nor on the next recomputation as if the region had given it; nor is
// a warning an earlier path left. A reason the region gives is shown, the
// kept text is the operation's failure.
TEST_F(ZLevelTest, OnlyAReasonOfTheRegionItselfIsShownWhenItHasNoPieces) {
  auto shown = [this](const std::string& text) {
    int n = 0;
    for (const std::string& m : Messages()) n += m.find(text) != std::string::npos;
    return n;
  };
  const std::string undefined = "Область обработки не определена";
  op->isQuiet = false;
  for (int recomputation = 0; recomputation < 3; ++recomputation) {
    SCOPED_TRACE(recomputation);
    EXPECT_FALSE(op->CreateContourPath());
    EXPECT_EQ(op->sDiagnostic.Utf8(), undefined);
    EXPECT_EQ(Bstr(op->FailureText()).Utf8(), undefined);
  }
  op->isQuiet = true;
  op->ReportWarning(Bstr(u"Траектория заходит в деталь у X1 Y2 Z3"));
  op->isQuiet = false;
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_EQ(op->sDiagnostic.Utf8(), undefined);
  EXPECT_EQ(shown(undefined), 0);
  EXPECT_EQ(shown("Траектория заходит"), 0);

  const std::string subtract = "Невозможно вычесть деталь из области обработки";
  op->isQuiet = true;
  op->ReportMessage(Bstr(zavek::os::Utf8ToUtf16(subtract)), true);
  op->isQuiet = false;
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_EQ(shown(subtract), 1);
  EXPECT_EQ(Bstr(op->FailureText()).Utf8(), subtract);
  EXPECT_EQ(shown(undefined), 0);
  op->isQuiet = true;
}

TEST_F(ZLevelTest, DriverWithoutRegionPiecesAndTheFactory) {
  op->isQuiet = true;
  EXPECT_FALSE(op->CreateContourPath());
  EXPECT_EQ(op->sDiagnostic.Utf8(), "Область обработки не определена");

  RegisterZLayersOperation();
  EXPECT_TRUE(IsTurnClassRegistered(1));
  CMill* made = CPLAN::CreateTurnClass(1);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<CMill_Z_LAYERS*>(made), nullptr);
  EXPECT_EQ(made->nTypeMill, 1);
  delete made;
}

// Output in machine cycles: the pocket profiles collected at the levels
// become cycles of the postprocessor; equal profiles share one cycle.
TEST_F(ZLevelTest, MachineCyclesOfEqualPocketsShareOneCycle) {
  CPostProcessor pp;
  ASSERT_TRUE(UseSamplePostprocessor(pp, "Generic_V17.py3"));
  ASSERT_NE(op->PostProcessor.FindCycle(u"Milling", 0), nullptr);
  MakePlate({{0, 0, 20, 10, 5}, {30, 0, 50, 10, 5}, {70, 0, 90, 10, 8}});
  op->indShema = 1;
  op->indCycle = 0;
  op->Elementar(-1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  ASSERT_GE(op->listCycleProfiles.Count(), 2);
  const int profiles = op->listCycleProfiles.Count();
  op->MachineCycles();
  std::vector<CCycle_Auto*> cycles;
  for (CNode* n = op->listCadres.Head(); n; n = n->next)
    if (auto* c = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) cycles.push_back(c);
  ASSERT_FALSE(cycles.empty());
  EXPECT_LT(int(cycles.size()), profiles);
  // The first cycle carries the copy positions of the equal pocket.
  ASSERT_TRUE(cycles[0]->pProfile);
  EXPECT_GE(cycles[0]->pProfile->points.Count(), 1);
  EXPECT_EQ(cycles[0]->pOwner, op);
  EXPECT_DOUBLE_EQ(cycles[0]->dVrez, op->Vrezanie);
  EXPECT_NE(cycles[0]->sOperationVars.find(u"_Rmill=5"), std::u16string::npos);
}

// A milling cycle that writes rows of pockets: three equal pockets on a line
// give one cycle over the first pocket, the other two as its copy positions,
// with the row as its feature point.
TEST_F(ZLevelTest, MachineCyclesOfAPatternCycleCallEachRowOnce) {
  const std::string path = testing::TempDir() + "/zavek-row-pockets.py3";
  {
    std::ofstream out(path);
    out << "# VERSION 17\n# FILE_EXTENSION tap\nMACHINE_CYCLES = r\"\"\"\nBEGIN_MACHINE_CYCLES\n"
           "CYCLE(G400L, 'Row of pockets', Milling);\nPATTERN(LINE);\nFEATURE(POCKET_RECT);\n"
           "TRAJECTORY(POCKET_MILLING, '_DEPZ=_ZDEP', '_KOFR=0.6');\nPARAM(_ZDEP, O, 'Depth', 5);\n"
           "END_MACHINE_CYCLES\n\"\"\"\n";
  }
  CPostProcessor pp;
  pp.name = u"Rows";
  pp.path = zavek::os::Utf8ToUtf16(path);
  ASSERT_TRUE(pp.Read());
  op->SetPostProcessorData(&pp);
  MakePlate({{0, 0, 20, 10, 5}, {30, 0, 50, 10, 5}, {60, 0, 80, 10, 5}, {0, 40, 20, 50, 8}});
  op->indShema = 1;
  op->indCycle = 0;
  op->Elementar(-1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  op->MachineCycles();
  std::vector<CCycle_Auto*> cycles;
  for (CNode* n = op->listCadres.Head(); n; n = n->next)
    if (auto* c = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) cycles.push_back(c);
  // The row of three equal pockets (the deeper pocket makes no row).
  ASSERT_EQ(cycles.size(), 1u);
  ASSERT_TRUE(cycles[0]->pProfile);
  EXPECT_EQ(cycles[0]->pProfile->points.Count(), 2);
  EXPECT_EQ(cycles[0]->pProfile->angles.Count(), 2);
  ASSERT_TRUE(cycles[0]->pFeature && cycles[0]->pFeature->point);
  EXPECT_EQ(cycles[0]->pFeature->point->_PN, 3);
  EXPECT_NEAR(cycles[0]->pFeature->point->_PB, 30, 1e-6);
  std::remove(path.c_str());
}

// In machine cycles with a pocket no cycle takes (an island in it): its
// explicit moves start where the operation starts, at the position, feed and
// speed in force before it, whatever the cycles built for the other pocket.
TEST_F(ZLevelTest, ExplicitMovesBesideMachineCyclesStartWhereTheOperationStarts) {
  CPostProcessor pp;
  ASSERT_TRUE(UseSamplePostprocessor(pp, "ISO_Fanuc.py3"));
  Pocket withIsland{50, 0, 90, 40, 5};
  withIsland.islandX = 70;
  withIsland.islandY = 20;
  withIsland.islandR = 5;
  MakePlate({{0, 0, 40, 30, 5}, withIsland});
  op->indShema = 1;
  op->indCycle = 0;
  ModalState.X = 1;
  ModalState.Y = 2;
  ModalState.Z = 77;
  ModalState.F = op->Spod;
  ModalState.S = op->Nshp;
  op->Elementar(-1);
  op->MachineCycles();
  std::vector<CCadre_Point2D*> starts;
  int cycles = 0;
  for (CNode* n = op->listCadres.Head(); n; n = n->next) {
    CCadreISO* f = n->As<CCadreISO>();
    if (auto* p = dynamic_cast<CCadre_Point2D*>(f)) starts.push_back(p);
    if (dynamic_cast<CCycle_Auto*>(f)) ++cycles;
  }
  ASSERT_GE(cycles, 1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]->X1, 1);
  EXPECT_EQ(starts[0]->Y1, 2);
  EXPECT_EQ(starts[0]->Z2, 77);
}

// A postprocessor without a milling cycle leaves no pocket out: the pieces
// are machined by explicit moves, down to the floor.
TEST_F(ZLevelTest, MachineCyclesWithoutAMillingCycleMachineByExplicitMoves) {
  CPostProcessor pp;
  ASSERT_TRUE(UseSamplePostprocessor(pp, "LinuxCNC.py3"));
  ASSERT_EQ(op->PostProcessor.FindCycle(u"Milling", 0), nullptr);
  MakePlate({{0, 0, 40, 30, 5}});
  op->indShema = 1;
  op->indCycle = 0;
  op->Elementar(-1);
  op->MachineCycles();
  EXPECT_FALSE(Moves(op->listCadres).empty());
  EXPECT_EQ(CuttingLevels(op->listCadres).count(-5.0), 1u);
}
