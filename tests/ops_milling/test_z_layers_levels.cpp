// Levels, passes and frames of the Z-level computation on a plate with a
// rectangular pocket and a round island.
#include "ZLevelTestSupport.h"

#include "ncout/WordFrames.h"
#include "platform/kernel/MbSolid.h"
#include "strategy/MedialAxis.h"

using namespace zltest;

namespace {

struct LevelCase {
  const char16_t* step;
  const char16_t* bottomAllowance;
  int extent;  // the chosen item of "_VOLM"
  std::vector<double> levels;
};

const Pocket kPocket{0, 0, 60, 40, 10, 30, 20, 5};

}  // namespace

// Face levels 0 and -10 with the level step and the bottom allowance of the
// offset scheme.
TEST_F(ZLevelTest, LevelsFromDepthStepAndBottomAllowance) {
  const LevelCase cases[] = {
      {u"3", u"0", 0, {-10, -7.5, -5, -2.5}},         // 10/3 -> 3 steps of 3.33 > 3 -> 4 steps
      {u"5", u"0", 0, {-10, -5}},
      {u"20", u"0", 0, {-10}},
      {u"3", u"0.5", 0, {-10, -9.5, -7.5, -5, -2.5}},  // finishing level above the bottom
      {u"3", u"0.5", 1, {-9.5, -7.5, -5, -2.5}},       // rough only: the bottom is left
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::string("step ") + Bstr(c.step).Utf8() + " allowance " + Bstr(c.bottomAllowance).Utf8());
    op->ClearFrames();
    op->pRegion->ReleaseSolids();
    MakePlate({kPocket});
    op->G401EL.rows[0].nValue = c.extent;
    SetRow(op->G401EL, 1, c.step);
    SetRow(op->G401EL, 6, c.bottomAllowance);
    op->Elementar(1);
    EXPECT_EQ(op->sDiagnostic.Utf8(), "");
    const std::set<double> levels = CuttingLevels(op->listCadres);
    EXPECT_EQ(std::vector<double>(levels.begin(), levels.end()), c.levels);
  }
}

// Two pieces computed together: a pocket 10 deep whose walls are two faces
// each, split at Z -4 where the floor of the other, shallower pocket lies.
// The face level -4 of the deep pocket has the same section as its bottom
// and goes; its levels divide 0..-10 evenly, the shallow pocket's 0..-4.
TEST_F(ZLevelTest, AFaceLevelWithTheSectionOfTheLevelBelowGoes) {
  CMathFacade math;
  Bstr text(u"");
  MbSolid* deep = math.BooleanUnion(Box(0, 0, -10, 20, 10, -4), Box(0, 0, -4, 20, 10, 0), text, 0);
  MbSolid* shallow = Box(30, 0, -4, 50, 10, 0);
  ASSERT_NE(deep, nullptr);
  CNodeList faceLevels;
  math.CollectFaceLevels(deep, nullptr, faceLevels);
  ASSERT_EQ(faceLevels.Count(), 3);  // 0, -4 and -10: the walls stay split
  faceLevels.Clear();
  for (MbSolid* piece : {deep, shallow}) {
    MbSolid* part = Box(-20, -20, -20, 120, 80, 0);
    for (MbSolid* cut : {deep, shallow}) part = math.BooleanDifference(part, cut, text, 0);
    ASSERT_NE(part, nullptr);
    op->pRegion->listPieces.Append(piece);
    op->pRegion->listWorkSurfaces.Append(part);
  }
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
  SetRow(op->G401EL, 1, u"3");
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  const std::set<double> levels = CuttingLevels(op->listCadres);
  EXPECT_EQ(std::vector<double>(levels.begin(), levels.end()), (std::vector<double>{-10, -7.5, -5, -4, -2.5, -2}));
}

// Two floors of one pocket closer than the lift (Z -5 and -5.004): the
// sections at the lifted heights cannot tell them apart, but the passes of
// the lower one keep off the upper floor, so both are levels; the upper
// floor was left 5 mm thick.
TEST_F(ZLevelTest, FloorsCloserThanTheLiftAreBothLevels) {
  CMathFacade math;
  Bstr text(u"");
  MbSolid* piece = math.BooleanUnion(Box(0, 0, -5, 40, 20, 0), Box(20, 0, -5.004, 40, 20, -5), text, 0);
  ASSERT_NE(piece, nullptr);
  MbSolid* part = math.BooleanDifference(Box(-20, -20, -20, 120, 80, 0), piece, text, 0);
  ASSERT_NE(part, nullptr);
  op->pRegion->listPieces.Append(piece);
  op->pRegion->listWorkSurfaces.Append(part);
  op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
  SetRow(op->G401EL, 1, u"20");
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  const std::set<double> levels = CuttingLevels(op->listCadres);
  EXPECT_EQ(std::vector<double>(levels.begin(), levels.end()), (std::vector<double>{-5.004, -5}));
}

// Every feed move below the top stays inside the pocket less the tool
// radius and outside the island plus the tool radius; arcs keep their radius
// and turn as their G02/G03 frame says.
TEST_F(ZLevelTest, PassesStayInsideThePocketLessTheToolRadius) {
  MakePlate({kPocket});
  SetRow(op->G401EL, 1, u"5");
  op->Elementar(1);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  int cutting = 0, arcs = 0;
  for (CCadreISO* f : Moves(op->listCadres)) {
    if (f->isRapid || f->Z2 > -1e-3) continue;
    ++cutting;
    for (auto [x, y] : {std::pair{f->X1, f->Y1}, std::pair{f->X2, f->Y2}}) {
      EXPECT_GE(x, 5 - 1e-6);
      EXPECT_LE(x, 55 + 1e-6);
      EXPECT_GE(y, 5 - 1e-6);
      EXPECT_LE(y, 35 + 1e-6);
      EXPECT_GE(std::hypot(x - 30, y - 20), 10 - 1e-6);
    }
    if (auto* arc = dynamic_cast<CCadre_ArcG02*>(f)) {
      ++arcs;
      EXPECT_NEAR(std::hypot(arc->X1 - arc->XC, arc->Y1 - arc->YC), arc->R, 1e-6);
      EXPECT_NEAR(std::hypot(arc->X2 - arc->XC, arc->Y2 - arc->YC), arc->R, 1e-6);
      // The middle of the swept arc lies on the side the direction says.
      ArcSweepValues(arc);
      const double cross = (arc->X1 - arc->XC) * (arc->Y3 - arc->YC) - (arc->Y1 - arc->YC) * (arc->X3 - arc->XC);
      if (std::fabs(cross) > 1e-6) {
        EXPECT_EQ(cross < 0, !arc->IsCounterClockwise());
      }
    }
  }
  EXPECT_GT(cutting, 10);
  EXPECT_GT(arcs, 0);  // around the island
}

// The frames start with the approach from the safety zone and end with the
// retract; levels are reached by rapid moves down from the retract height.
TEST_F(ZLevelTest, FramesBeginAndEndAtTheSafetyZone) {
  MakePlate({kPocket});
  SetRow(op->G401EL, 1, u"5");
  op->Elementar(1);
  ASSERT_GE(op->listCadres.Count(), 4);
  CNode* n = op->listCadres.Head();
  auto* point = dynamic_cast<CCadre_Point2D*>(n->As<CCadreISO>());
  ASSERT_NE(point, nullptr);
  auto* down = dynamic_cast<CCadre_LineG01*>(n->next->As<CCadreISO>());
  ASSERT_NE(down, nullptr);
  EXPECT_TRUE(down->isRapid);
  EXPECT_DOUBLE_EQ(down->Z1, 50.0);  // Z1 of the safety zone
  EXPECT_DOUBLE_EQ(down->Z2, 5.0);   // the retract height Z0
  EXPECT_NE(dynamic_cast<CCadre_M8*>(n->next->next->As<CCadreISO>()), nullptr);

  std::vector<CCadreISO*> moves = Moves(op->listCadres);
  CCadreISO* last = moves.back();
  EXPECT_TRUE(last->isRapid);
  EXPECT_DOUBLE_EQ(last->Z2, 50.0);
  EXPECT_NE(dynamic_cast<CCadre_M9*>(op->listCadres.Tail()->prev->As<CCadreISO>()), nullptr);
  // Each level is reached by a rapid move down from the retract height.
  int descents = 0;
  for (CCadreISO* m : moves)
    if (m->isRapid && std::fabs(m->Z1 - 5.0) < 1e-9 && m->Z2 < m->Z1 - 1e-3 && std::fabs(m->X1 - m->X2) < 1e-9)
      ++descents;
  EXPECT_GE(descents, 2);  // levels -5 and -10
  double ex = 0, ey = 0, ez = 0;
  op->GetEndPoint(ex, ey, ez);
  EXPECT_DOUBLE_EQ(ez, 50.0);
}

// Wrong strategy values stop the computation with their message.
TEST_F(ZLevelTest, StrategyValuesOutsideTheirRangeAreRefused) {
  struct Case {
    int row;
    const char16_t* text;
    const char* message;
  } cases[] = {
      {2, u"2", "Ошибка:\nКоэффициент перекрытия радиуса фрезы должен быть от 0.01 до 2"},
      {2, u"1.99", ""},
      {10, u"0.05", "Ошибка:\nКоэффициент перекрытия радиуса фрезы для плунжерной обработки должен быть от 0.1 до 2"},
      {10, u"0", ""},
      {1, u"0", "Ошибка:\nМаксимальное расстояние между Z-уровнями должно быть больше нуля"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    op->ClearFrames();
    op->sDiagnostic = Bstr(u"");
    op->pRegion->ReleaseSolids();
    MakePlate({kPocket});
    CCycle_G401EL fresh;
    for (int r = 0; r < fresh.nRows; ++r) op->G401EL.rows[r].sText = fresh.rows[r].sText;
    SetRow(op->G401EL, 1, u"10");
    SetRow(op->G401EL, c.row, c.text);
    op->Elementar(1);
    EXPECT_EQ(op->sDiagnostic.Utf8(), c.message);
    EXPECT_EQ(op->listCadres.IsEmpty(), *c.message != 0);
  }
}

// A step that makes more levels than memory holds is refused with the
// estimate before any level is made (a 100 m stock at 0.001 mm); a step the
// memory holds still runs.
TEST_F(ZLevelTest, LevelsBeyondTheMemoryAreRefusedWithTheEstimate) {
  MakePlate({kPocket});
  CMathFacade().DeleteSolid(op->pRegion->pSourceSolid);
  op->pRegion->pSourceSolid = Box(-20, -20, -100000, 120, 80, 0);
  SetRow(op->G401EL, 1, u"0.001");
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8().rfind("Ошибка:\nШаг между Z-уровнями слишком мал: потребуется около ", 0), 0u)
      << op->sDiagnostic.Utf8();
  EXPECT_TRUE(op->listCadres.IsEmpty());
  op->sDiagnostic = Bstr(u"");
  SetRow(op->G401EL, 1, u"10");
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  EXPECT_FALSE(op->listCadres.IsEmpty());
}

TEST_F(ZLevelTest, ToolChecksAndTheHsmScheme) {
  MakePlate({kPocket});
  op->nToolPosition = 5;  // no tool there
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "Ошибка:\nИнструмент не задан");
  EXPECT_TRUE(op->listCadres.IsEmpty());

  op->sDiagnostic = Bstr(u"");
  op->nToolPosition = 0;
  op->Rcorrect = 0;
  op->Elementar(1);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "Ошибка:\nПараметр инструмента Rcorr должен быть больше нуля");

  // the HSM scheme clears along the medial axis with the settings of its rows
  op->sDiagnostic = Bstr(u"");
  op->Rcorrect = 5;
  SetRow(op->G403EL, 1, u"10");
  SetRow(op->G403EL, 2, u"0.4");
  SetRow(op->G403EL, 10, u"0.7");
  SetRow(op->G403EL, 11, u"2");
  SetRow(op->G403EL, 12, u"2");  // "ускоренно"
  SetRow(op->G403EL, 13, u"1.5");
  SetRow(op->G403EL, 14, u"6");
  op->Elementar(3);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");
  EXPECT_FALSE(op->listCadres.IsEmpty());
  EXPECT_FALSE(CuttingLevels(op->listCadres).empty());
  const MedialAxisSettings& hsm = CurrentMedialAxisSettings();
  EXPECT_DOUBLE_EQ(hsm.step, 2.0);
  EXPECT_DOUBLE_EQ(hsm.Rmin, 0.7);
  EXPECT_DOUBLE_EQ(hsm.rmax, 2.0);
  EXPECT_TRUE(hsm.line);
  EXPECT_DOUBLE_EQ(hsm.h, 1.5);
  EXPECT_DOUBLE_EQ(hsm.lmin, 6.0);
  CurrentMedialAxisSettings() = MedialAxisSettings();
}

TEST_F(ZLevelTest, AutomaticNameAndStepVariable) {
  MakePlate({kPocket});
  SetRow(op->G401EL, 1, u"10");
  SetRow(op->G401EL, 2, u"0.6");
  op->Elementar(1);
  EXPECT_EQ(op->sNameMill.Utf8(), "Фрезерование d10");
  EXPECT_DOUBLE_EQ(*op->GetVariable("_DEPT"), 3.0);
  op->isAutoName = false;
  op->sNameMill = Bstr(u"Карман");
  op->ClearFrames();
  op->Elementar(1);
  EXPECT_EQ(op->sNameMill.Utf8(), "Карман");
}

// The side allowance: roughing alone ("только черновая") leaves it on the
// walls and around the island with every scheme, the passes running along
// them at the tool radius plus the allowance (within the arc fitting of the
// medial-axis scheme); roughing with finishing takes it away at the end.
TEST_F(ZLevelTest, SideAllowanceStaysOnTheWallsUntilTheyAreFinished) {
  const double allowance = 0.5, r = 5, fit = 0.01;
  struct Scheme {
    int index;
    CCycle_Auto* cycle;
    int sideRow;
  };
  const Scheme schemes[] = {{0, &op->G400EL, 8}, {1, &op->G401EL, 5}, {2, &op->G402EL, 8}, {3, &op->G403EL, 4}};
  for (int extent : {1, 0})
    for (const Scheme& s : schemes) {
      SCOPED_TRACE("extent " + std::to_string(extent) + " scheme " + std::to_string(s.index));
      op->ClearFrames();
      op->pRegion->ReleaseSolids();
      MakePlate({kPocket});
      s.cycle->rows[0].nValue = extent;
      SetRow(*s.cycle, 1, u"5");
      SetRow(*s.cycle, s.sideRow, u"0.5");
      op->Elementar(s.index);
      ASSERT_EQ(op->sDiagnostic.Utf8(), "");
      // The nearest the tool centre comes to the four walls and the island.
      double nearest = 1e9;
      int cutting = 0;
      for (CCadreISO* f : Moves(op->listCadres)) {
        if (f->isRapid || f->Z2 > -1e-3) continue;
        ++cutting;
        for (auto [x, y] : {std::pair{f->X1, f->Y1}, std::pair{f->X2, f->Y2}})
          nearest = std::min({nearest, x, 60 - x, y, 40 - y, std::hypot(x - 30, y - 20) - 5});
      }
      ASSERT_GT(cutting, 10);
      const double expected = extent == 1 ? r + allowance : r;
      EXPECT_GE(nearest, expected - fit);
      EXPECT_LE(nearest, expected + fit);
    }
}

// A pocket whose walls lean out by 20 degrees around a cone-shaped island
// (radius 8 at the floor, narrower upwards): the material is widest where
// the tool's bottom meets it, so every feed move of a level keeps the tool
// radius from the walls and the island as they are at that level.
TEST_F(ZLevelTest, DraftedWallsKeepTheToolOffWhereItsBottomMeetsThem) {
  CMathFacade math;
  Bstr text(u"");
  const double draft = 20, slope = std::tan(draft * M_PI / 180);
  CContour* outline = Rectangle(0, 0, 60, 40, -10);
  MbSolid* pocket = math.ExtrudeContourLSC(math.ToMbContour(outline, 1), 10, -10, -draft);
  outline->Free();
  delete outline;
  ASSERT_NE(pocket, nullptr);
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  math.SolidBoxLSC(pocket, maxX, maxY, maxZ, minX, minY, minZ);
  ASSERT_NEAR(maxX, 60 + 10 * slope, 1e-3) << "the pocket widens upwards";
  CContour* circle = (new CContour)->Init();
  CElement* full = (new CElement)->Init(38, 20, -10, 38, 20, -10, 'C', 0);
  full->cx = 30;
  full->cy = 20;
  full->cz = -10;
  full->radius = 8;
  full->direction = -1;
  circle->elements.Append(full);
  MbSolid* island = math.ExtrudeContourLSC(math.ToMbContour(circle, 1), 10, -10, draft);
  circle->Free();
  delete circle;
  ASSERT_NE(island, nullptr);
  math.SolidBoxLSC(island, maxX, maxY, maxZ, minX, minY, minZ);
  ASSERT_NEAR(maxX, 38, 1e-3) << "the island narrows upwards";
  MbSolid* piece = math.BooleanDifference(pocket, island, text, 0);
  ASSERT_TRUE(UsePieceInPlate(piece));
  SetRow(op->G401EL, 1, u"2.5");
  op->Elementar(1);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  const double R = 5, tol = 1e-3;
  int checked = 0;
  double worst = 0;
  for (CCadreISO* f : Moves(op->listCadres)) {
    if (f->isRapid || f->Z2 > -1e-3 || std::fabs(f->Z1 - f->Z2) > 1e-6) continue;
    const double z = f->Z2, grow = (z + 10) * slope;  // the walls and the island at the level
    for (auto [x, y] : {std::pair{f->X1, f->Y1}, std::pair{f->X2, f->Y2}}) {
      ++checked;
      const double wall = std::min({x + grow, 60 + grow - x, y + grow, 40 + grow - y});
      const double rim = std::hypot(x - 30, y - 20) - (8 - (z + 10) * slope);
      worst = std::max({worst, R - wall, R - rim});
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_LT(worst, tol) << "the tool comes into the walls or the island";
}

// A section's sides come split where two faces of a piece meet on them (a
// side of the stock beside a wall split by a column's seam 1.65 from the
// wall): the loops made of it have each straight side as one line, the face
// of its longer piece kept, while corners, arcs and lines that turn stay.
TEST_F(ZLevelTest, SectionLoopsJoinTheStraightPiecesOfASide) {
  int faceA = 0, faceB = 0;
  struct Piece {
    char type;
    double sx, sy, ex, ey;
    void* face;
  };
  // a 10 x 10 square from the middle of its bottom, its right side split at
  // Y 1.65 (the upper piece given reversed), its top turning by a hair at
  // X 5, its bottom in three pieces, the last two after the left side
  const std::vector<Piece> pieces = {
      {'L', 5, 0, 10, 0, &faceA},         {'L', 10, 10, 10, 1.65, &faceB}, {'L', 10, 0, 10, 1.65, &faceA},
      {'L', 10, 10, 5, 10.001, nullptr},  {'L', 5, 10.001, 0, 10, nullptr}, {'L', 0, 10, 0, 0, &faceA},
      {'L', 0, 0, 2, 0, &faceB},          {'L', 2, 0, 5, 0, &faceB},
  };
  CContour* section = (new CContour)->Init();
  for (const Piece& p : pieces) {
    CElement* e = (new CElement)->Init(p.sx, p.sy, 0, p.ex, p.ey, 0, p.type, 0);
    e->sourceFace = p.face;
    section->elements.Append(e);
  }
  CNodeList loops;
  SplitSectionIntoLoops(section, loops);
  ASSERT_EQ(loops.Count(), 1);
  CContour* loop = loops.Head()->As<CContour>();
  struct Side {
    double sx, sy, ex, ey;
    void* face;
  };
  // the bottom runs on from its last pieces into its first (the loop's
  // start moves to the bottom's own start)
  const std::vector<Side> expected = {
      {0, 0, 10, 0, &faceA}, {10, 0, 10, 10, &faceB}, {10, 10, 5, 10.001, nullptr},
      {5, 10.001, 0, 10, nullptr}, {0, 10, 0, 0, &faceA},
  };
  ASSERT_EQ(loop->Count(), int(expected.size()));
  // the loop may start at any side: find the bottom
  std::vector<const CElement*> got;
  for (CNode* n = loop->elements.Head(); n; n = n->next) got.push_back(n->As<CElement>());
  size_t at = 0;
  while (at < got.size() && !(std::fabs(got[at]->sx) < 1e-9 && std::fabs(got[at]->sy) < 1e-9)) ++at;
  ASSERT_LT(at, got.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CElement* e = got[(at + i) % got.size()];
    const Side& s = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e->type, 'L');
    EXPECT_NEAR(e->sx, s.sx, 1e-9);
    EXPECT_NEAR(e->sy, s.sy, 1e-9);
    EXPECT_NEAR(e->ex, s.ex, 1e-9);
    EXPECT_NEAR(e->ey, s.ey, 1e-9);
    EXPECT_EQ(e->sourceFace, s.face);
  }
  for (CNode* n = loops.Head(); n; n = n->next) {
    n->As<CContour>()->Free();
    delete n->As<CContour>();
  }
  loops.Clear();
  section->Free();
  delete section;
}

// A section with a sliver 10 long and 5e-5 wide along its bottom (a face a
// hair over the bottom face, ending at X 20 on a wall piece shorter than the
// chaining's tolerance), given with the bottom side ahead of the sliver's
// tip; and the same section with the tip lost, its ends left 5e-5 apart.
// Either way it is one loop of six elements, each starting where the one
// before it ends: the tip is taken where it goes on from the sliver's top
// (the bottom side beyond it lies within the tolerance too), the lost tip is
// made good by a line.
TEST_F(ZLevelTest, SectionLoopsTakeTheNearestElementAndJoinTheGapsTheyLeave) {
  const double w = 5e-5;
  struct Piece {
    double sx, sy, ex, ey;
  };
  const std::vector<Piece> withTip = {
      {0, 0, 0, 10}, {20, 0, 0, 0}, {0, 10, 10, 10}, {10, 10, 10, w}, {10, w, 20, w}, {20, w, 20, 0}};
  const std::vector<Piece> tipLost(withTip.begin(), withTip.end() - 1);
  for (const std::vector<Piece>* pieces : {&withTip, &tipLost}) {
    SCOPED_TRACE(pieces == &withTip ? "tip given" : "tip lost");
    CContour* section = (new CContour)->Init();
    for (const Piece& p : *pieces) section->elements.Append((new CElement)->Init(p.sx, p.sy, 0, p.ex, p.ey, 0, 'L', 0));
    CNodeList loops;
    SplitSectionIntoLoops(section, loops);
    EXPECT_EQ(loops.Count(), 1);
    CContour* loop = loops.Head()->As<CContour>();
    EXPECT_EQ(loop->Count(), 6);
    for (CNode* n = loop->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      const CElement* next = (n->next ? n->next : loop->elements.Head())->As<CElement>();
      EXPECT_NEAR(std::hypot(e->ex - next->sx, e->ey - next->sy), 0, 1e-9) << "at " << e->ex << " " << e->ey;
    }
    for (CNode* n = loops.Head(); n; n = n->next) {
      n->As<CContour>()->Free();
      delete n->As<CContour>();
    }
    loops.Clear();
    section->Free();
    delete section;
  }
}

// A pocket (X 0..60, Y 10..30, 10 deep) with a recess 8 wide cut into its
// side wall at Y 10 down to the same floor; the recess's floor fillet
// (radius 3 along its far wall) runs out against the pocket's wall 0.005
// over the floor, leaving there a sliver of material 0.06 thin where the
// tool's bottom meets it. The recess is narrower than the D10 tool: it is
// reached only from the pocket, over the sliver, so the floor level's
// passes go into its mouth, still clear of its side walls by the radius.
TEST_F(ZLevelTest, ARecessCutIntoTheSideOfAFloorOpensIntoTheAreaOverTheFloor) {
  CMathFacade math;
  Bstr text(u"");
  const double r = 3, tangent = 9.83, wall = tangent + r;
  MbSolid* roll = math.MakeCylinderSolid(0, 0, 0, 2 * r, 8);
  ASSERT_NE(roll, nullptr);
  math.RotateItemLSCY(roll, M_PI / 2);
  math.MoveItem(roll, 20, tangent, -10 + r);
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  math.SolidBoxLSC(roll, maxX, maxY, maxZ, minX, minY, minZ);
  ASSERT_NEAR(minX, 20, 1e-3) << "the fillet's roll lies along X";
  ASSERT_NEAR(maxX, 28, 1e-3);
  ASSERT_NEAR(minZ, -10, 1e-3);
  MbSolid* fillet = math.BooleanDifference(Box(20, tangent, -10, 28, wall, -10 + r), roll, text, 0);
  ASSERT_NE(fillet, nullptr);
  MbSolid* recess = math.BooleanDifference(Box(20, -5, -10, 28, wall, 0), fillet, text, 0);
  ASSERT_NE(recess, nullptr);
  MbSolid* piece = math.BooleanUnion(Box(0, 10, -10, 60, 30, 0), recess, text, 0);
  ASSERT_TRUE(UsePieceInPlate(piece));
  op->Elementar(1);
  ASSERT_EQ(op->sDiagnostic.Utf8(), "");
  const double R = 5, tol = 1e-3;
  double deepest = 30;  // the least Y of a floor pass over the recess
  int floorMoves = 0;
  for (CCadreISO* f : Moves(op->listCadres)) {
    if (f->isRapid || std::fabs(f->Z1 - f->Z2) > 1e-6 || std::fabs(f->Z2 + 10) > 0.01) continue;
    ++floorMoves;
    for (auto [x, y] : {std::pair{f->X1, f->Y1}, std::pair{f->X2, f->Y2}}) {
      if (x > 20 && x < 28) deepest = std::min(deepest, y);
      for (double cx : {20.0, 28.0})
        EXPECT_GT(std::hypot(x - cx, y - 10), R - tol) << "the tool cuts the recess's side at X" << x << " Y" << y;
      EXPECT_GT(y, -5 + R - tol);
    }
  }
  EXPECT_GT(floorMoves, 5);
  EXPECT_LT(deepest, 14) << "the floor's passes stop short of the recess's mouth";
}
