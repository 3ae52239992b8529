// The contour operation: chains from picked pieces, the tool centre's
// distance from the picked wall (cut, leads and links), the Z, X repeats,
// picks of model edges and faces, and the record.
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <string>
#include <vector>

#include "ZLevelTestSupport.h"
#include "ops_milling/Contour.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/os/TextCodec.h"
#include "shell/Settings.h"
#include "postproc/PostProcessor.h"

using namespace zltest;
using namespace zavek::host;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct P3 {
  double x, y, z;
};

// Points along an element (lines and arcs), ends included.
std::vector<P3> Samples(const CElement* e, int n = 24) {
  std::vector<P3> out;
  if (e->type != 'L' && e->type != 'A' && e->type != 'C') return out;  // feed changes
  if (e->type == 'L') {
    for (int i = 0; i <= n; ++i) {
      const double t = double(i) / n;
      out.push_back({e->sx + t * (e->ex - e->sx), e->sy + t * (e->ey - e->sy), e->sz + t * (e->ez - e->sz)});
    }
    return out;
  }
  const double a0 = std::atan2(e->sy - e->cy, e->sx - e->cx);
  double a1 = std::atan2(e->ey - e->cy, e->ex - e->cx);
  double sweep = a1 - a0;
  // +1 turns clockwise.
  if (e->direction > 0) {
    while (sweep >= 0) sweep -= 2 * kPi;
  } else {
    while (sweep <= 0) sweep += 2 * kPi;
  }
  if (e->type == 'C') sweep = e->direction > 0 ? -2 * kPi : 2 * kPi;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({e->cx + e->radius * std::cos(a), e->cy + e->radius * std::sin(a), e->sz});
  }
  return out;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Distance in XY from a point to the boundary of the rectangle.
double RectDistance(double x, double y, double x1, double y1, double x2, double y2) {
  return std::min({SegmentDistance(x, y, x1, y1, x2, y1), SegmentDistance(x, y, x2, y1, x2, y2),
                   SegmentDistance(x, y, x2, y2, x1, y2), SegmentDistance(x, y, x1, y2, x1, y1)});
}

bool InsideRect(double x, double y, double x1, double y1, double x2, double y2) {
  return x > x1 && x < x2 && y > y1 && y < y2;
}

// One line piece per side of the rectangle, in the order given (1..4: bottom,
// right, top, left).
void RectanglePieces(CNodeList& pieces, double x1, double y1, double x2, double y2, double z,
                     std::vector<int> order = {1, 2, 3, 4}) {
  const double p[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int side : order) {
    CContour* c = (new CContour)->Init();
    c->elements.Append((new CElement)->Init(p[side - 1][0], p[side - 1][1], z, p[side][0], p[side][1], z, 'L', 0));
    pieces.Append(c);
  }
}

void Delete(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// The level cutting moves of a path in runs between its links and plunges:
// each run's first element starts a run (first = true), the others follow it.
template <class Visit>
void ForEachCuttingMove(const CContour* path, Visit visit) {
  bool inLink = true;
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (e->isSour || e->markLink) {
      inLink = true;
      continue;
    }
    if (std::fabs(e->sz - e->ez) > 1e-9) continue;  // the plunge
    visit(e, inLink);
    inLink = false;
  }
}

// The operation with a part solid of the test.
class TestContour : public CMill_CONTOUR {
 public:
  MbSolid* SidePartSolid() override { return part; }
  MbSolid* StartStockSolid() override { return stock; }
  double SafetyZ() override { return 30.0; }
  void SetRow(int row, double value) {
    CycleParamSlot& r = cycleG500.rows[row];
    r.nValue = static_cast<int>(value);
    r.dValue = value;
  }
  MbSolid* part = nullptr;
  MbSolid* stock = nullptr;
};

class ContourTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
    op.Rcorrect = 5;
    op.isQuiet = true;
  }
  void TearDown() override {
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }
  TestContour op;
};

// ---------------------------------------------------------------- chains

TEST_F(ContourTest, PiecesJoinIntoChainsWhateverThePickOrder) {
  // A rectangle picked 2, 4, 1, 3 is one closed chain.
  CNodeList pieces, chains;
  RectanglePieces(pieces, 0, 0, 40, 30, 0, {2, 4, 1, 3});
  CMill_CONTOUR::JoinChains(pieces, chains);
  ASSERT_EQ(chains.Count(), 1);
  CContour* chain = chains.Head()->As<CContour>();
  EXPECT_EQ(chain->Count(), 4);
  EXPECT_TRUE(chain->CloseWithLine());
  EXPECT_EQ(chain->Count(), 4);  // closed without a line added
  Delete(chain);
  chains.Clear();

  // An open chain of three sides picked middle first (one side reversed)
  // starts at a free end; a piece that touches nothing is a chain of its own.
  RectanglePieces(pieces, 0, 0, 40, 30, 0, {2, 1, 3});
  pieces.Head()->next->As<CContour>()->Reverse();
  CContour* lone = (new CContour)->Init();
  lone->elements.Append((new CElement)->Init(100, 100, 0, 110, 100, 0, 'L', 0));
  pieces.Append(lone);
  CMill_CONTOUR::JoinChains(pieces, chains);
  ASSERT_EQ(chains.Count(), 2);
  chain = chains.Head()->As<CContour>();
  if (chain->Count() == 1) chain = chains.Head()->next->As<CContour>();
  ASSERT_EQ(chain->Count(), 3);
  double sx, sy, ex, ey;
  chain->GetStartPoint(sx, sy);
  chain->GetEndPoint(ex, ey);
  const bool fromLeftEnd = (sx == 0 && sy == 0 && ex == 0 && ey == 30);
  const bool fromTopEnd = (sx == 0 && sy == 30 && ex == 0 && ey == 0);
  EXPECT_TRUE(fromLeftEnd || fromTopEnd) << sx << "," << sy << " -> " << ex << "," << ey;
  for (CNode* n = chains.Head(); n; n = n->next) Delete(n->As<CContour>());
  chains.Clear();
}

// ---------------------------------------------------------------- side and offset

struct SideCase {
  const char* name;
  bool boss;          // the part is the block inside the rectangle (else a pocket in a plate)
  double chainZ;      // the Z of the picked edges (the block spans -10..0)
  double allowance;
  int leadIn, leadInAngle, overrun, overrunAngle;
  bool reverse;       // indNapr
};

TEST_F(ContourTest, ToolCentreKeepsRadiusPlusAllowanceFromTheWallAllAlong) {
  const double x1 = 0, y1 = 0, x2 = 40, y2 = 30;
  const SideCase cases[] = {
      {"boss top, straight leads", true, 0, 0, 0, 0, 0, 0, false},
      {"boss top, arc right in, arc left out", true, 0, 0.5, 1, 0, 1, 0, false},
      {"boss top, arc left in, arc right out", true, 0, 0.5, 2, 0, 2, 0, false},
      {"boss top, side lines -90/+90", true, 0, 0, 0, 1, 0, 2, false},
      {"boss top, side lines +90/-90", true, 0, 0, 0, 2, 0, 1, false},
      {"boss bottom edges", true, -10, 0.25, 1, 0, 1, 0, false},
      {"boss top reversed", true, 0, 0, 1, 0, 2, 0, true},
      {"pocket top", false, 0, 0.5, 1, 0, 1, 0, false},
      {"pocket floor edges", false, -10, 0, 2, 0, 2, 0, false},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    op.part = c.boss ? Box(x1, y1, -10, x2, y2, 0) : nullptr;
    if (!c.boss) {
      // A plate -20..0 with the pocket -10..0 cut.
      Bstr text(u"");
      MbSolid* plate = Box(-50, -50, -20, 90, 80, 0);
      MbSolid* hole = Box(x1, y1, -10, x2, y2, 1);
      op.part = CMathFacade().BooleanDifference(plate, hole, text, 1);
      ASSERT_TRUE(op.part);
    }
    op.Pripusk = c.allowance;
    op.VrezanieType = c.leadIn;
    op.VrezanieLength = 3;
    op.VrezanieSegAngInd = c.leadInAngle;
    op.PerebegType = c.overrun;
    op.PerebegLength = 3;
    op.PerebegSegAngInd = c.overrunAngle;
    op.indNapr = c.reverse;
    // Two passes, the second entered by the plunge record's helix if it
    // were allowed to circle towards the wall.
    op.plungeZ.isHelix = 1;
    op.SetRow(kG500Nz, 2);
    op.SetRow(kG500dz, c.chainZ < -5 ? 2 : -2);
    CNodeList pieces;
    RectanglePieces(pieces, x1, y1, x2, y2, c.chainZ, {3, 1, 4, 2});
    CContour* path = op.BuildContourPath(pieces);
    ASSERT_TRUE(path);
    const double d = op.Rcorrect + op.Pripusk;
    double nearest = 1e9;
    int leadElements = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      for (const P3& p : Samples(e)) {
        if (p.z > 0.5) continue;  // above the part
        const double dist = RectDistance(p.x, p.y, x1, y1, x2, y2);
        nearest = std::min(nearest, dist);
        ASSERT_GE(dist, d - 1e-6) << "at " << p.x << ", " << p.y << ", " << p.z;
        // On the free side of the wall.
        ASSERT_EQ(InsideRect(p.x, p.y, x1, y1, x2, y2), !c.boss) << "at " << p.x << ", " << p.y;
      }
      if (e->markLink || e->isSour || e->type == 'F' || std::fabs(e->sz - e->ez) > 1e-9) continue;
      if (std::fabs(RectDistance(e->sx, e->sy, x1, y1, x2, y2) - d) > 1e-6 ||
          std::fabs(RectDistance(e->ex, e->ey, x1, y1, x2, y2) - d) > 1e-6)
        ++leadElements;
    }
    EXPECT_NEAR(nearest, d, 1e-6);
    // Leads that leave the offset line (arcs and turned lines), on both passes.
    EXPECT_EQ(leadElements, 2 * ((c.leadIn != 0 || c.leadInAngle != 0) + (c.overrun != 0 || c.overrunAngle != 0)));
    Delete(path);
    CMathFacade().DeleteSolid(op.part);
    op.part = nullptr;
  }
}

TEST_F(ContourTest, CorrectionToTheOtherSideAndUncorrectedChains) {
  op.part = Box(0, 0, -10, 40, 30, 0);
  op.Pripusk = 0.5;
  op.isG42 = true;
  op.VrezanieType = op.PerebegType = 9;  // no leads
  CNodeList pieces;
  RectanglePieces(pieces, 0, 0, 40, 30, 0);
  CContour* path = op.BuildContourPath(pieces);
  ASSERT_TRUE(path);
  for (CNode* n = path->elements.Head(); n; n = n->next)
    for (const P3& p : Samples(n->As<CElement>())) {
      EXPECT_TRUE(InsideRect(p.x, p.y, 0, 0, 40, 30));
      EXPECT_NEAR(RectDistance(p.x, p.y, 0, 0, 40, 30), 5.5, 1e-6);
    }
  Delete(path);

  // A chain that is not flat keeps its place and gets no leads.
  op.isG42 = false;
  op.VrezanieType = op.PerebegType = 0;
  CContour* ramp = (new CContour)->Init();
  ramp->elements.Append((new CElement)->Init(0, 0, 0, 10, 0, -2, 'L', 0));
  ramp->elements.Append((new CElement)->Init(10, 0, -2, 10, 10, -4, 'L', 0));
  pieces.Append(ramp);
  path = op.BuildContourPath(pieces);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->Count(), 2);
  EXPECT_EQ(path->ElementAt(0)->sx, 0);
  EXPECT_EQ(path->ElementAt(1)->ez, -4);
  Delete(path);
  CMathFacade().DeleteSolid(op.part);
  op.part = nullptr;
}

TEST_F(ContourTest, AHoleSmallerThanTheToolIsLeftOutNotRunOnItsWall) {
  Bstr text(u"");
  CMathFacade math;
  MbSolid* plate = Box(-20, -20, -10, 60, 50, 0);
  MbSolid* drill = math.MakeCylinderSolid(20, 15, -11, 8, 12);
  ASSERT_TRUE(drill);
  op.part = math.BooleanDifference(plate, drill, text, 1);
  ASSERT_TRUE(op.part);
  CNodeList pieces;
  CContour* hole = (new CContour)->Init();
  CElement* circle = (new CElement)->Init(24, 15, 0, 24, 15, 0, 'C', 0);
  circle->cx = 20, circle->cy = 15, circle->cz = 0, circle->radius = 4, circle->direction = -1;
  hole->elements.Append(circle);
  pieces.Append(hole);
  EXPECT_EQ(op.BuildContourPath(pieces), nullptr);
  EXPECT_TRUE(op.HasDiagnostic());
  op.ClearDiagnostic();

  // With a tool that fits, the hole is cut inside at radius 4 - 1.5.
  op.Rcorrect = 1.5;
  op.VrezanieType = op.PerebegType = 9;
  hole = (new CContour)->Init();
  circle = (new CElement)->Init(24, 15, 0, 24, 15, 0, 'C', 0);
  circle->cx = 20, circle->cy = 15, circle->cz = 0, circle->radius = 4, circle->direction = -1;
  hole->elements.Append(circle);
  pieces.Append(hole);
  CContour* path = op.BuildContourPath(pieces);
  ASSERT_TRUE(path);
  for (CNode* n = path->elements.Head(); n; n = n->next)
    for (const P3& p : Samples(n->As<CElement>())) EXPECT_NEAR(std::hypot(p.x - 20, p.y - 15), 2.5, 1e-6);
  Delete(path);
  math.DeleteSolid(op.part);
  op.part = nullptr;
}

TEST_F(ContourTest, ClosedChainStartsWhereItEntersTheStock) {
  op.part = Box(0, 0, -10, 40, 30, 0);
  op.VrezanieType = op.PerebegType = 9;
  struct Case {
    double stockX1, stockX2;  // the stock's X range (Y and Z cover the chain)
    bool reverse;
    double startX, startY;    // expected start (tool centre)
  } cases[] = {
      // Stock over the whole chain: the middle of the longest side.
      {-50, 90, false, 20, 35},
      // Stock only left of X 10: the chain (clockwise round the boss) runs
      // in the open from X 10 along the top side, round the right and back
      // along the bottom side to X 10, and enters the stock there.
      {-50, 10, false, 10, -5},
      // Reversed: it enters the stock at X 10 on the top side.
      {-50, 10, true, 10, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stockX2 << (c.reverse ? " reversed" : ""));
    op.stock = Box(c.stockX1, -50, -20, c.stockX2, 80, 5);
    op.indNapr = c.reverse;
    CNodeList pieces;
    RectanglePieces(pieces, 0, 0, 40, 30, 0);
    CContour* path = op.BuildContourPath(pieces);
    ASSERT_TRUE(path);
    double x = 0, y = 0;
    path->GetStartPoint(x, y);
    EXPECT_NEAR(x, c.startX, 0.51);
    EXPECT_NEAR(y, c.startY, 1e-6);
    Delete(path);
    CMathFacade().DeleteSolid(op.stock);
    op.stock = nullptr;
  }
  op.indNapr = false;
  CMathFacade().DeleteSolid(op.part);
  op.part = nullptr;
}

// ---------------------------------------------------------------- repeats and links

TEST_F(ContourTest, RepeatsCopyThePathAlongZAndXJoinedThroughTheSafetyPlane) {
  op.part = Box(0, 0, -10, 40, 30, 0);
  op.VrezanieType = op.PerebegType = 9;
  struct Case {
    int nz, nx;
    double dz, dx;
    int zigzag;
    std::vector<double> levels;   // cutting levels expected
    std::vector<double> shiftsX;  // X shift of each copy's start, in order
  } cases[] = {
      {1, 1, -5, 5, 0, {0}, {0}},
      {2, 1, -5, 5, 0, {0, -5}, {0, 0}},
      {3, 1, -4, 5, 1, {0, -4, -8}, {0, 0, 0}},
      {1, 3, -5, 5, 0, {0, 0, 0}, {-10, -5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nz) + " x " + std::to_string(c.nx));
    op.SetRow(kG500Nz, c.nz);
    op.SetRow(kG500dz, c.dz);
    op.SetRow(kG500Nx, c.nx);
    op.SetRow(kG500dx, c.dx);
    op.SetRow(kG500Zigzag, c.zigzag);
    CNodeList pieces;
    RectanglePieces(pieces, 0, 0, 40, 30, 0);
    CContour* path = op.BuildContourPath(pieces);
    ASSERT_TRUE(path);
    // Runs of cutting moves between the links.
    struct Run {
      double z, startX, startY;
      double area = 0;
    };
    std::vector<Run> runs;
    ForEachCuttingMove(path, [&](const CElement* e, bool first) {
      if (first) runs.push_back({e->sz, e->sx, e->sy});
      runs.back().area += e->sx * e->ey - e->ex * e->sy;
    });
    ASSERT_EQ(runs.size(), c.levels.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_NEAR(runs[i].z, c.levels[i], 1e-9);
      EXPECT_NEAR(runs[i].startX - runs[0].startX, c.shiftsX[i] - c.shiftsX[0], 1e-9);
      // Zigzag: every second copy runs the other way round.
      if (c.zigzag && i > 0) { EXPECT_LT(runs[i].area * runs[i - 1].area, 0); }
      if (!c.zigzag && i > 0) { EXPECT_GT(runs[i].area * runs[i - 1].area, 0); }
    }
    // Between copies the tool goes up to the safety plane by rapid moves.
    int atSafety = 0;
    for (CNode* n = path->elements.Head(); n; n = n->next) {
      const CElement* e = n->As<CElement>();
      if (e->isSour && std::fabs(e->sz - 30) < 1e-9 && std::fabs(e->ez - 30) < 1e-9) ++atSafety;
    }
    EXPECT_EQ(atSafety, int(c.levels.size()) - 1);
    Delete(path);
  }
  CMathFacade().DeleteSolid(op.part);
  op.part = nullptr;
}

// A formula in "Rz" is the correction radius of each Z copy as a function of
// "z", the copy's Z from the picked level: the copy keeps that radius, plus
// the allowance, from the wall ("Rz" less Rcorrect on top of the path's offset).
TEST_F(ContourTest, RzFormulaSetsTheCorrectionOfEachZCopy) {
  op.part = Box(0, 0, -10, 40, 30, 0);
  op.VrezanieType = op.PerebegType = 9;
  op.SetRow(kG500Nz, 2);
  op.SetRow(kG500dz, -5);
  op.SetRow(kG500z, 1.5);
  op.cycleG500.rows[kG500z].sText = u"1.5";
  struct Case {
    const char16_t* rz;
    std::vector<double> walls;  // distance of each copy from the wall, in order
  } cases[] = {
      {u"0", {5, 5}},
      {u"7", {7, 7}},
      {u"7-0.2*z", {7, 8}},   // z = 0, then -5
      {u"nosuch+1", {5, 5}},  // no value: the tool's own radius
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zavek::os::Utf16ToUtf8(c.rz));
    op.cycleG500.rows[kG500Rz].sText = c.rz;
    CNodeList pieces;
    RectanglePieces(pieces, 0, 0, 40, 30, 0);
    CContour* path = op.BuildContourPath(pieces);
    ASSERT_TRUE(path);
    std::vector<double> walls;
    ForEachCuttingMove(path, [&](const CElement* e, bool first) {
      if (first) walls.push_back(1e9);
      for (const P3& p : Samples(e)) walls.back() = std::min(walls.back(), RectDistance(p.x, p.y, 0, 0, 40, 30));
    });
    ASSERT_EQ(walls.size(), c.walls.size());
    for (size_t i = 0; i < walls.size(); ++i) EXPECT_NEAR(walls[i], c.walls[i], 1e-6) << "copy " << i;
    // The row "z" keeps its own value.
    EXPECT_EQ(op.cycleG500.rows[kG500z].dValue, 1.5);
    Delete(path);
  }
  CMathFacade().DeleteSolid(op.part);
  op.part = nullptr;
}

// ---------------------------------------------------------------- host objects

TEST_F(ContourTest, PickedFacesEdgesAndCirclesBecomePieces) {
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(40, 30, 10).Shape(), "Блок");
  part->AddBody(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(100, 0, 0), gp_Dir(0, 0, 1)), 8, 5).Shape(), "Цилиндр");
  // The top face of the block, one bottom edge of it, the top circle of the cylinder.
  int topFace = 0;
  for (int id : part->FaceIds(0)) {
    double box[6];
    ComPtr<IRegionHostFace>::QueryFrom(part->ModelObject(kObjectFace, id).Get())->SurfaceBox(box);
    if (box[2] > 9.9 && box[5] < 10.1) topFace = id;
  }
  ASSERT_NE(topFace, 0);
  auto edgeAt = [&](int body, double z, int kind) {
    for (int id : part->EdgeIds(body)) {
      auto curve = ComPtr<IHostCurve>::QueryFrom(part->ModelObject(kObjectEdge, id).Get());
      double t0, t1, p[3], q[3];
      curve->ParamRange(t0, t1);
      curve->PointAt(t0, p);
      curve->PointAt(t1, q);
      if (curve->CurveKind() == kind && std::fabs(p[2] - z) < 1e-9 && std::fabs(q[2] - z) < 1e-9) return id;
    }
    return 0;
  };
  const int bottomEdge = edgeAt(0, 0, 0), circle = edgeAt(1, 5, 2);
  ASSERT_NE(bottomEdge, 0);
  ASSERT_NE(circle, 0);
  for (auto [type, id] : {std::pair{kObjectFace, topFace}, {kObjectEdge, bottomEdge}, {kObjectEdge, circle}})
    op.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(type, id).Get())));

  CNodeList pieces;
  op.CollectPieces(pieces);
  ASSERT_EQ(pieces.Count(), 6);  // four edges of the face, the edge, the circle
  const CContour* last = pieces.FindNodeByIndex(5)->As<CContour>();
  ASSERT_EQ(last->Count(), 1);
  const CElement* c = last->ElementAt(0);
  EXPECT_EQ(c->type, 'C');
  EXPECT_NEAR(c->radius, 8, 1e-9);
  EXPECT_NEAR(c->cx, 100, 1e-9);
  EXPECT_NEAR(c->cz, 5, 1e-9);
  EXPECT_EQ(c->plane, 0);

  CNodeList chains;
  CMill_CONTOUR::JoinChains(pieces, chains);
  EXPECT_EQ(chains.Count(), 3);  // the face's loop, the lone edge, the circle
  for (CNode* n = chains.Head(); n; n = n->next) Delete(n->As<CContour>());
  chains.Clear();
}

// Arcs of a sketch and a B-spline edge of the part: the arcs stay arcs that
// bulge through their middle points, the spline becomes segments from its
// start to its end, and the corrected path keeps radius + allowance from the
// real outline all along (the spline within the approximation accuracy).
TEST_F(ContourTest, ArcsAndSplinesKeepTheToolOffTheirOutline) {
  const double savedAccuracy = g_Settings.ApproxAccuracy;
  g_Settings.ApproxAccuracy = 0.01;
  auto part = doc->TopPart();
  // A stadium boss: a 30 x 20 block between two half discs of radius 10.
  const TopoDS_Shape stadium =
      BRepAlgoAPI_Fuse(BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, -10), 30, 20, 10).Shape(),
                                        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 10, -10), gp_Dir(0, 0, 1)), 10, 10).Shape())
                           .Shape(),
                       BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(30, 10, -10), gp_Dir(0, 0, 1)), 10, 10).Shape())
          .Shape();
  const int sketch = part->AddSketch(u"Стадион", {0, 0, 0, 30, 0, 0, 40, 10, 0, 30, 20, 0, 0, 20, 0, -10, 10, 0, 0, 0, 0},
                                     true, {2, 5});
  ASSERT_GT(sketch, 0);
  // A D-shaped boss 110..150 in X under a B-spline arch up to Y 10.
  TColgp_Array1OfPnt knots(1, 5);
  const double arch[5][2] = {{110, 0}, {120, 8}, {130, 10}, {140, 8}, {150, 0}};
  for (int i = 0; i < 5; ++i) knots.SetValue(i + 1, gp_Pnt(arch[i][0], arch[i][1], 0));
  Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(knots).Curve();
  const TopoDS_Edge curved = BRepBuilderAPI_MakeEdge(spline);
  const TopoDS_Edge base = BRepBuilderAPI_MakeEdge(gp_Pnt(150, 0, 0), gp_Pnt(110, 0, 0));
  const TopoDS_Shape dShape =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(curved, base).Wire()).Face(),
                            gp_Vec(0, 0, -10))
          .Shape();
  ASSERT_EQ(part->AddBody(dShape, "Арка"), 0);
  std::vector<P3> splineSamples;
  for (int i = 0; i <= 4000; ++i) {
    const gp_Pnt p = spline->Value(spline->FirstParameter() + (spline->LastParameter() - spline->FirstParameter()) * i / 4000);
    splineSamples.push_back({p.X(), p.Y(), 0});
  }

  struct Case {
    const char* name;
    TopoDS_Shape shape;
    bool sketch;
    double tolerance;
  };
  const Case cases[] = {{"sketch with arcs", stadium, true, 1e-6}, {"spline edge", dShape, false, 0.01 + 1e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Distance from the outline; negative inside the stadium.
    auto outline = [&](double x, double y) {
      if (c.sketch) return SegmentDistance(x, y, 0, 10, 30, 10) - 10;
      double best = SegmentDistance(x, y, 110, 0, 150, 0);
      for (size_t i = 1; i < splineSamples.size(); ++i)
        best = std::min(best, SegmentDistance(x, y, splineSamples[i - 1].x, splineSamples[i - 1].y, splineSamples[i].x,
                                              splineSamples[i].y));
      return best;
    };
    op.part = MbOcct::NewSolid(c.shape, MbSNameMaker());
    CMathFacade().RecordSolid(op.part);
    op.Edges.ReleaseComObjects();
    if (c.sketch) {
      op.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectSketch, sketch).Get())));
    } else {
      for (int id : part->EdgeIds(0)) {
        auto curve = ComPtr<IHostCurve>::QueryFrom(part->ModelObject(kObjectEdge, id).Get());
        double t0, t1, p[3], q[3], m[3];
        curve->ParamRange(t0, t1);
        curve->PointAt(t0, p);
        curve->PointAt(t1, q);
        curve->PointAt(0.5 * (t0 + t1), m);
        if (std::fabs(p[2]) < 1e-9 && std::fabs(q[2]) < 1e-9 && std::fabs(m[2]) < 1e-9)
          op.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectEdge, id).Get())));
      }
      ASSERT_EQ(op.Edges.Count(), 2);
    }
    CNodeList pieces;
    op.CollectPieces(pieces);
    int arcs = 0, lines = 0;
    for (CNode* n = pieces.Head(); n; n = n->next) {
      const CContour* piece = n->As<CContour>();
      for (int i = 0; i < piece->Count(); ++i) {
        const CElement* e = piece->ElementAt(i);
        if (e->type == 'A') {
          ++arcs;
          EXPECT_EQ(e->plane, 0);
          // The middle of each arc is its sketch's through point.
          const P3 middle = Samples(e, 2)[1];
          EXPECT_NEAR(std::fabs(middle.x - 15), 25, 1e-6);
          EXPECT_NEAR(middle.y, 10, 1e-6);
        } else if (e->type == 'L') {
          ++lines;
        }
        EXPECT_NEAR(std::fabs(outline(e->sx, e->sy)), 0, c.tolerance);
        EXPECT_NEAR(std::fabs(outline(e->ex, e->ey)), 0, c.tolerance);
      }
    }
    EXPECT_EQ(arcs, c.sketch ? 2 : 0);
    if (!c.sketch) { EXPECT_GT(lines, 10); }  // the spline's segments and the base line
    op.Pripusk = 0.5;
    op.VrezanieType = 1;
    op.VrezanieLength = 3;
    op.PerebegType = 2;
    op.PerebegLength = 3;
    CContour* path = op.BuildContourPath(pieces);
    ASSERT_TRUE(path);
    const double d = op.Rcorrect + op.Pripusk;
    double nearest = 1e9;
    for (CNode* n = path->elements.Head(); n; n = n->next)
      for (const P3& p : Samples(n->As<CElement>())) {
        if (p.z > 0.5) continue;
        const double dist = outline(p.x, p.y);
        nearest = std::min(nearest, dist);
        ASSERT_GE(dist, d - c.tolerance) << "at " << p.x << ", " << p.y << ", " << p.z;
      }
    EXPECT_NEAR(nearest, d, c.tolerance);
    Delete(path);
    op.part = nullptr;
  }
  g_Settings.ApproxAccuracy = savedAccuracy;
}

TEST_F(ContourTest, RecordKeepsValuesAndPickedObjectsAcrossReopen) {
  const int savedVersion = g_HostMajorVersion;
  g_HostMajorVersion = 23;
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(40, 30, 10).Shape(), "Блок");
  const std::vector<int> edges = part->EdgeIds(0);
  const int vertexId = part->VertexIds(0)[2];
  const int sketch = part->AddSketch(u"Паз", {0, 0, 12, 10, 0, 12, 10, 5, 12}, false);
  ASSERT_GT(sketch, 0);
  {
    CMill_CONTOUR m;
    for (int k : {3, 0, 7}) m.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectEdge, edges[k]).Get())));
    m.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectSketch, sketch).Get())));
    m.isCorrectRadius = false;
    m.pVertex = ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectVertex, vertexId).Get()));
    m.Pripusk = 0.3;
    m.isG42 = true;
    m.VrezanieType = 1;
    m.VrezanieLength = 4;
    m.PerebegSegAngInd = 4;
    m.PerebegSegAngle = 33;
    m.VrezanieBeta = 45;
    m.cycleG500.rows[kG500Nz].sText = u"2";
    ASSERT_TRUE(m.Save(2));

    // Copies hold the same objects; a copy onto itself changes nothing.
    CMill_CONTOUR copy;
    copy = m;
    copy = copy;
    ASSERT_EQ(copy.Edges.Count(), 4);
    EXPECT_EQ(copy.Edges.Head()->ComObject(), m.Edges.Head()->ComObject());
    EXPECT_EQ(copy.VrezanieBeta, 45);
  }
  g_HostMajorVersion = savedVersion;
  part = nullptr;
  const std::u16string path = FromPath(dir + "/contour.m3d");
  ASSERT_TRUE(doc->SaveAs(path));
  ASSERT_TRUE(doc->Close(false));
  doc = Host().Documents()->Open(path, true, false);
  ASSERT_TRUE(doc);
  part = doc->TopPart();

  CMill_CONTOUR r;
  r.VrezanieBeta = 10;
  ASSERT_TRUE(r.Load(2));
  EXPECT_EQ(r.Pripusk, 0.3);
  EXPECT_TRUE(r.isG42);
  EXPECT_EQ(r.VrezanieType, 1);
  EXPECT_EQ(r.VrezanieLength, 4);
  EXPECT_EQ(r.PerebegSegAngInd, 4);
  EXPECT_EQ(r.PerebegSegAngle, 33);
  EXPECT_EQ(r.VrezanieBeta, 90);
  EXPECT_FALSE(r.isCorrectRadius);  // the switch is the user's, kept as stored
  ASSERT_EQ(r.Edges.Count(), 4);
  int k = 0;
  for (CNode* n = r.Edges.Head(); n && k < 3; n = n->next, ++k)
    EXPECT_TRUE(IsSameComObject(n->ComObject(), part->ModelObject(kObjectEdge, edges[std::vector<int>{3, 0, 7}[k]]).Get()));
  // The sketch comes back as a sketch, and gives one open piece of its two lines.
  EXPECT_TRUE(IsSameComObject(r.Edges.Head()->next->next->next->ComObject(), part->ModelObject(kObjectSketch, sketch).Get()));
  CMill_CONTOUR only;
  only.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectSketch, sketch).Get())));
  CNodeList pieces;
  only.CollectPieces(pieces);
  ASSERT_EQ(pieces.Count(), 1);
  EXPECT_EQ(pieces.Head()->As<CContour>()->Count(), 2);
  EXPECT_FALSE(pieces.Head()->As<CContour>()->CloseWithLine());
  Delete(pieces.Head()->As<CContour>());
  pieces.Clear();
  ASSERT_TRUE(r.pVertex);
  EXPECT_TRUE(IsSameComObject(r.pVertex.Get(), part->ModelObject(kObjectVertex, vertexId).Get()));
}

TEST_F(ContourTest, NewOperationDefaults) {
  CMill_CONTOUR m;
  EXPECT_EQ(m.nTypeMill, kMillContour);
  EXPECT_FALSE(m.isUseRegion);
  EXPECT_TRUE(m.isCorrectRadius);
  EXPECT_EQ(m.VrezanieType, 0);
  EXPECT_EQ(m.VrezanieLength, 1.5);
  EXPECT_EQ(m.PerebegSegAngle, 270.0);
  EXPECT_EQ(m.cycleG500.nRows, 22);
  EXPECT_EQ(m.cycleG500.rows[kG500dz].dValue, -5.0);
  EXPECT_EQ(m.cycleG500.rows[kG500Order].nChoices, 6);

  // The default overrun runs along the end tangent, not at the stored 270°.
  CContour* chain = (new CContour)->Init();
  chain->elements.Append((new CElement)->Init(0, 0, 0, 10, 0, 0, 'L', 0));
  m.ApplyLeads(chain);
  ASSERT_EQ(chain->Count(), 3);
  EXPECT_NEAR(chain->ElementAt(0)->sx, -1.5, 1e-12);
  EXPECT_NEAR(chain->ElementAt(2)->ex, 11.5, 1e-12);
  EXPECT_NEAR(chain->ElementAt(2)->ey, 0, 1e-12);
  EXPECT_EQ(m.PerebegSegAngle, 0.0);
  Delete(chain);
}

}  // namespace

// ---------------------------------------------------------------- machine cycles

// Output through the postprocessor's contour cycle: three rectangles equal
// up to a shift are one call with two copy positions, a larger one and the
// same rectangle lower down are calls of their own; each call's depth runs
// from the stock's top to the contour, and its motions are the tool path.
TEST_F(ContourTest, MachineCyclesCallEachDistinctContourOnce) {
  const std::string path = testing::TempDir() + "/zavek-contour-cycle.py3";
  {
    std::ofstream out(path);
    out << "# VERSION 17\n# FILE_EXTENSION tap\nMACHINE_CYCLES = r\"\"\"\nBEGIN_MACHINE_CYCLES\n"
           "CYCLE(G41C, 'Contour', Contouring);\nFEATURE(CONTOUR);\nPARAM(_FEED, d, 'Feed', 300);\n"
           "END_MACHINE_CYCLES\n\"\"\"\n";
  }
  CPostProcessor pp;
  pp.name = u"Contours";
  pp.path = zavek::os::Utf8ToUtf16(path);
  ASSERT_TRUE(pp.Read());
  op.SetPostProcessorData(&pp);
  op.stock = Box(-20, -20, -20, 120, 80, 5);
  op.isCorrectRadius = false;
  op.indShema = 1;
  op.indCycle = 0;
  op.VrezanieLength = 0;
  op.PerebegLength = 0;
  CNodeList pieces;
  RectanglePieces(pieces, 0, 0, 20, 10, 0);
  RectanglePieces(pieces, 30, 0, 50, 10, 0);
  RectanglePieces(pieces, 60, 0, 80, 10, 0);
  RectanglePieces(pieces, 0, 40, 30, 50, 0);
  RectanglePieces(pieces, 60, 40, 80, 50, -3);
  CContour* whole = op.BuildContourPath(pieces);
  ASSERT_TRUE(whole);
  Delete(whole);
  ASSERT_EQ(op.listCycleProfiles.Count(), 5);
  op.MachineCycles();
  std::vector<CCycle_Auto*> cycles;
  for (CNode* n = op.listCadres.Head(); n; n = n->next)
    if (auto* c = dynamic_cast<CCycle_Auto*>(n->As<CCadreISO>())) cycles.push_back(c);
  ASSERT_EQ(cycles.size(), 3u);
  ASSERT_TRUE(cycles[0]->pProfile);
  EXPECT_EQ(cycles[0]->GetType(), u"Contouring");
  EXPECT_EQ(cycles[0]->pProfile->points.Count(), 2);
  EXPECT_NEAR(cycles[0]->pProfile->baseX, 10, 1e-6);
  EXPECT_NEAR(cycles[0]->pProfile->baseY, 5, 1e-6);
  EXPECT_NEAR(cycles[0]->pProfile->outer->zLevel, 5, 1e-6);
  EXPECT_GE(cycles[0]->MotionCount(), 4u);
  EXPECT_EQ(cycles[1]->pProfile->points.Count(), 0);
  EXPECT_EQ(cycles[2]->pProfile->points.Count(), 0);
  EXPECT_NEAR(cycles[2]->pProfile->outer->zLevel, 8, 1e-6);
  CMathFacade().DeleteSolid(op.stock);
  op.stock = nullptr;
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- refusals

// Contours the operation must refuse rather than mill in part or into what
// the stock stands on: each case fails its computation with its reason and
// leaves no moves.
TEST_F(ContourTest, RefusesWhatItCannotMillWhole) {
  auto part = doc->TopPart();
  // A bow-tie whose lobes the offset would keep only one of, a closed square
  // 30 mm under the stock, and a plain square on the stock's top.
  const int bowTie = part->AddSketch(u"Бантик", {5, 6, 0, 60, 30, 0, 60, 6, 0, 5, 30, 0}, true);
  const int under = part->AddSketch(u"Под деталью", {0, 0, -50, 20, 0, -50, 20, 20, -50, 0, 20, -50}, true);
  const int square = part->AddSketch(u"Квадрат", {0, 0, 0, 20, 0, 0, 20, 20, 0, 0, 20, 0}, true);
  ASSERT_GT(bowTie, 0);
  ASSERT_GT(under, 0);
  ASSERT_GT(square, 0);
  op.stock = Box(-10, -10, -20, 80, 50, 0);
  struct Case {
    const char* name;
    int sketch;
    double rcorrect;
    bool corrected;
    const char* reason;  // empty: computed
  } cases[] = {
      {"bow-tie corrected", bowTie, 5, true, "пересекает сам себя"},
      {"bow-tie along its lines", bowTie, 5, false, ""},
      {"square under the stock", under, 5, true, "ниже низа заготовки (Z -20)"},
      {"square on the stock", square, 5, true, ""},
      {"tool of diameter 0", square, 0, true, "Rcorr должен быть больше нуля"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op.Edges.ReleaseComObjects();
    op.Edges.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(part->ModelObject(kObjectSketch, c.sketch).Get())));
    op.Rcorrect = c.rcorrect;
    op.isAutoRadius = op.isAutoTool = false;
    op.isCorrectRadius = c.corrected;
    op.ClearDiagnostic();
    const bool computed = op.CreateContourPath();
    int feeds = 0;
    for (CNode* n = op.listCadres.Head(); n; n = n->next)
      feeds += dynamic_cast<CCadre_LineG01*>(n->As<CCadreISO>()) && !n->As<CCadreISO>()->isRapid;
    if (*c.reason == 0) {
      EXPECT_TRUE(computed) << op.sDiagnostic.Utf8();
      EXPECT_EQ(op.FailureText(), u"");
      EXPECT_GE(feeds, 4);
    } else {
      EXPECT_FALSE(computed);
      EXPECT_NE(zavek::os::Utf16ToUtf8(op.FailureText()).find(c.reason), std::string::npos) << op.sDiagnostic.Utf8();
      EXPECT_EQ(feeds, 0);
    }
  }
  op.Edges.ReleaseComObjects();
  CMathFacade().DeleteSolid(op.stock);
  op.stock = nullptr;
}
