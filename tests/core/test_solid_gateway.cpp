// Kernel gateway, solid side: NC placement and measurement, construction,
// Booleans with their codes and safe failures, sections into own elements,
// part solids and model files, the converter launcher, holes and meshes.
#include <gtest/gtest.h>

#include <TopoDS_Shape.hxx>

#include <cstdlib>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/CylinderHole.h"
#include "core/Element.h"
#include "core/FaceTRNG.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/SolidConverter.h"
#include "core/SolidGateway.h"
#include "platform/kernel/MbEdges.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"
#include "tests/support/ShapeFile.h"

namespace {

CMathFacade gw;
const MbSNameMaker kNames(502);

void SetLsc(const double o[3], const double x[3], const double y[3], const double z[3]) {
  g_LSC.SetFromAxes(o[0], o[1], o[2], x, y, z);
}

void WorldLsc() {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  SetLsc(o, x, y, z);
}

// Captures the core's messages.
struct Messages {
  std::vector<std::u16string> texts;
  CoreMessageHandler old;
  Messages() {
    old = SetCoreMessageHandler([this](const std::u16string& t, const std::u16string&) { texts.push_back(t); });
  }
  ~Messages() { SetCoreMessageHandler(old); }
};

class SolidGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    WorldLsc();
    g_SolidGateway = SolidGatewayConfig();
    g_SolidGateway.hostMajorVersion = 18;
    // A folder of this test's own: ctest runs the tests side by side.
    std::string tmpl = zavek::os::JoinPath(::testing::TempDir(), "zavek_solid_gatewayXXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
    std::string f = folder_;
    g_SolidGateway.workFolder = [f] { return f; };
  }
  void TearDown() override {
    gw.ReleaseAll();
    ReleaseLoadedModels();
    g_SolidGateway = SolidGatewayConfig();
    zavek::os::RemoveTree(folder_);
  }
  // Recorded box (as a gateway operation would give it).
  MbSolid* Box(double x0, double y0, double z0, double x1, double y1, double z1) {
    MbSolid* s = MakeBoxSolid({x0, y0, z0}, {x1, y1, z1}, kNames);
    gw.RecordSolid(s);
    return s;
  }
  std::string File(const char* name) const { return zavek::os::JoinPath(folder_, name); }
  void WriteModel(const char* name, std::vector<MbItem*> items) {
    MbModel m;
    for (MbItem* i : items) m.AddItem(i);
    ASSERT_TRUE(WriteModelFile(m, File(name)));
  }
  std::string folder_;
};

double Volume(MbSolid* s) { return s ? s->Volume() : -1; }

}  // namespace

// Placement and measurement ------------------------------------------------------

TEST_F(SolidGateway, BoxAndSizeInNcCoordinates) {
  MbSolid* b = Box(0, 0, 0, 1, 2, 3);
  double v[6] = {-9, -9, -9, -9, -9, -9};
  gw.SolidBoxLSC(b, v[0], v[1], v[2], v[3], v[4], v[5]);
  const double want[6] = {1, 2, 3, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], want[i], 1e-9);
  double size = -1;
  gw.SolidSizeLSC(b, size);
  EXPECT_NEAR(size, 3, 1e-9);
  // A system moved to (10, 0, 0) whose X axis is world Y.
  const double o[3] = {10, 0, 0}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  SetLsc(o, x, y, z);
  gw.SolidBoxLSC(b, v[0], v[1], v[2], v[3], v[4], v[5]);
  const double turned[6] = {2, 10, 3, 0, 9, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], turned[i], 1e-9);
  // Null: the message and the outputs as they were.
  Messages m;
  double keep[6] = {7, 7, 7, 7, 7, 7};
  gw.SolidBoxLSC(nullptr, keep[0], keep[1], keep[2], keep[3], keep[4], keep[5]);
  EXPECT_EQ(keep[0], 7);
  ASSERT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(m.texts[0], u"Не обнаружено тело детали");
  size = 5;
  gw.SolidSizeLSC(nullptr, size);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(gw.FaceCount(nullptr), 0);
  EXPECT_EQ(gw.FaceCount(b), 6);
}

TEST_F(SolidGateway, MovesAndTurnsInTheNcSystem) {
  // NC system: origin (5, 5, 0), Z along world X.
  const double o[3] = {5, 5, 0}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {1, 0, 0};
  SetLsc(o, x, y, z);
  MbSolid* a = Box(0, 0, 0, 1, 1, 1);
  MbSolid* b = Box(0, 0, 0, 1, 1, 1);
  gw.RotateItemVertical(a, 0, 0, 0.7);
  gw.RotateItemLSCZ(b, 0.7);
  MbCube ca = a->GetBox(), cb = b->GetBox();
  EXPECT_NEAR(Distance3D(ca.pmin, cb.pmin), 0, 1e-9);
  EXPECT_NEAR(Distance3D(ca.pmax, cb.pmax), 0, 1e-9);
  // A body built in NC coordinates goes to world by the transform.
  MbSolid* local = Box(0, 0, 0, 1, 2, 3);
  gw.TransformFromLSC(local, g_LSC);
  MbCube w = local->GetBox();
  EXPECT_NEAR(w.pmin.x, 5, 1e-9);  // NC z 0..3 along world x
  EXPECT_NEAR(w.pmax.x, 8, 1e-9);
  EXPECT_NEAR(w.pmin.y, 5, 1e-9);  // NC x 0..1 along world y
  EXPECT_NEAR(w.pmax.y, 6, 1e-9);
  gw.MoveItem(local, 0, 0, 1);
  EXPECT_NEAR(local->GetBox().pmax.z, 3, 1e-9);
  gw.MoveItem(nullptr, 1, 1, 1);
}

TEST_F(SolidGateway, FirstFaceOffSolid) {
  MbSolid* a = Box(0, 0, 0, 10, 10, 10);
  MbSolid* far = Box(50, 50, 50, 60, 60, 60);
  EXPECT_FALSE(gw.FirstFaceOffSolid(a, a));
  EXPECT_TRUE(gw.FirstFaceOffSolid(a, far));
  EXPECT_FALSE(gw.FirstFaceOffSolid(nullptr, a));
  EXPECT_EQ(gw.FaceAt(a, 0), a->GetFace(0));
  EXPECT_EQ(gw.FaceAt(nullptr, 0), nullptr);
}

// Registry and Booleans ---------------------------------------------------------------

TEST_F(SolidGateway, DeleteSolidOnlyDeletesRecordedSolids) {
  std::unique_ptr<MbSolid> own(MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames));
  gw.DeleteSolid(own.get());
  EXPECT_NEAR(own->Volume(), 1, 1e-9);  // still usable
  MbSolid* rec = Box(0, 0, 0, 1, 1, 1);
  int before = g_SolidRegistry.Count();
  gw.DeleteSolid(rec);
  EXPECT_EQ(g_SolidRegistry.Count(), before - 1);
  gw.DeleteSolid(rec);  // no longer recorded: nothing
  gw.DeleteSolid(nullptr);
}

TEST_F(SolidGateway, BooleanOutcomesTable) {
  struct Case {
    const char* name;
    int op;  // -1 difference, -2 intersection, 1 union
    double bx0, bx1;
    int code;
    bool firstKept;   // the first operand is still recorded afterwards
    bool returnsFirst;
    double volume;    // -1: null result
  } cases[] = {
      {"difference", -1, 5, 15, 0, false, false, 500},
      {"difference apart", -1, 20, 30, 25, true, true, 1000},
      {"intersection", -2, 5, 15, 0, false, false, 500},
      {"intersection apart", -2, 20, 30, 25, false, false, -1},
      {"union", 1, 5, 15, 0, true, false, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MbSolid* a = Box(0, 0, 0, 10, 10, 10);
    MbSolid* b = Box(c.bx0, 0, 0, c.bx1, 10, 10);
    Bstr text(u"");
    int code = -1;
    MbSolid* r = c.op == -1   ? gw.BooleanDifference(a, b, text, 0, &code)
                 : c.op == -2 ? gw.BooleanIntersection(a, b, text, 0, &code)
                              : gw.BooleanUnion(a, b, text, 0, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(text.View().empty());
    EXPECT_EQ(r == a, c.returnsFirst);
    EXPECT_NEAR(Volume(r), c.volume, 1e-6);
    EXPECT_EQ(g_SolidRegistry.Contains(static_cast<MbRefItem*>(a)), c.firstKept);
    EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(b)));  // never deleted
    if (r && r != a) {
      EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(r)));
    }
  }
}

TEST_F(SolidGateway, FailedBooleanKeepsTheStockAndSaysWhy) {
  MbSolid* stock = Box(0, 0, 0, 10, 10, 10);
  // A sheet through the stock: the kernel refuses the difference.
  MbContour sq;
  sq.AddSegment(new MbLineSegment({-5, -5}, {15, -5}));
  sq.AddSegment(new MbLineSegment({15, -5}, {15, 15}));
  sq.AddSegment(new MbLineSegment({15, 15}, {-5, 15}));
  sq.AddSegment(new MbLineSegment({-5, 15}, {-5, -5}));
  MbSolid* sheet = MakePlanarSheet(MbPlacement3D({0, 0, 5}, {0, 0, 1}, {1, 0, 0}), sq, kNames);
  gw.RecordSolid(sheet);
  Bstr text(u"");
  int code = 0;
  EXPECT_EQ(gw.BooleanDifference(stock, sheet, text, 0, &code), nullptr);
  EXPECT_EQ(code, 27);
  EXPECT_EQ(text.Utf16(), u"Ошибка в булевой операции.");
  // The stock survived and goes on.
  ASSERT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(stock)));
  EXPECT_NEAR(stock->Volume(), 1000, 1e-9);
  EXPECT_EQ(gw.BooleanDifference(stock, sheet, text, 0), nullptr);
  EXPECT_EQ(text.Utf16(), u"Ошибка в булевой операции.Ошибка в булевой операции.");
  // A chain of differences keeps only its last result recorded.
  MbSolid* w = stock;
  int start = g_SolidRegistry.Count();
  for (int i = 0; i < 3; ++i) {
    MbSolid* tool = Box(1 + 3 * i, 1, 5, 2 + 3 * i, 2, 11);
    MbSolid* next = gw.BooleanDifference(w, tool, text, 0);
    ASSERT_NE(next, nullptr);
    w = next;
  }
  EXPECT_EQ(g_SolidRegistry.Count(), start + 3);  // the tools and the last result
  EXPECT_NEAR(w->Volume(), 1000 - 3 * 5, 1e-6);
}

TEST_F(SolidGateway, DifferenceListBegunAheadAnswersAsTheDifferenceList) {
  MbSolid* plate = Box(0, 0, 0, 100, 100, 10);
  struct Case {
    const char* name;
    std::vector<std::array<double, 6>> tools;
  };
  const Case cases[] = {
      {"two tools cut", {{10, 10, -1, 20, 20, 11}, {50, 50, 5, 60, 60, 11}}},
      {"tools beside the plate", {{200, 0, 0, 210, 10, 10}}},
      {"a tool swallows it", {{-1, -1, -1, 101, 101, 11}}},
      {"no tools", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNodeList tools;
    for (const auto& t : c.tools) tools.Append(Box(t[0], t[1], t[2], t[3], t[4], t[5]));
    Bstr textNow(u""), textAhead(u"");
    int codeNow = -1, codeAhead = -1;
    MbSolid* now = gw.BooleanDifferenceList(plate, tools, textNow, &codeNow);
    MbBooleanAhead* ahead = gw.StartDifferenceList(plate, tools);
    ASSERT_NE(ahead, nullptr);
    MbSolid* later = gw.FinishDifferenceList(ahead, plate, textAhead, &codeAhead);
    EXPECT_EQ(codeNow, codeAhead);
    EXPECT_EQ(textNow.Utf16(), textAhead.Utf16());
    ASSERT_EQ(now == nullptr, later == nullptr);
    if (now) {
      EXPECT_NEAR(now->Volume(), later->Volume(), 1e-9);
      EXPECT_EQ(gw.FaceCount(now), gw.FaceCount(later));
      EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(later)));
    }
    gw.DeleteSolid(now);
    gw.DeleteSolid(later);
    for (CNode* n = tools.Head(); n; n = n->next) gw.DeleteSolid(n->As<MbSolid>());
    tools.Clear();
  }
  // A null tool: nothing begun.
  CNodeList bad;
  bad.Append(nullptr);
  EXPECT_EQ(gw.StartDifferenceList(plate, bad), nullptr);
  bad.Clear();
  // Begun and never finished: dropped without a leak.
  CNodeList one;
  one.Append(Box(10, 10, -1, 20, 20, 11));
  delete gw.StartDifferenceList(plate, one);
  gw.DeleteSolid(one.Head()->As<MbSolid>());
  one.Clear();
}

// The proof of a guess that the part stays out of a piece: the piece is a
// pocket's column on a plate with the pocket cut; the guess looks at points
// of the part's faces, the proof runs the difference on a copy of the piece,
// which may go before the answer is in.
TEST_F(SolidGateway, PartOutOfAPieceIsGuessedAndProvedOnACopy) {
  Bstr text(u"");
  MbSolid* plate = Box(0, 0, 0, 100, 100, 20);
  MbSolid* pocket = Box(30, 30, 10, 70, 70, 30);
  MbSolid* part = gw.BooleanDifference(plate, pocket, text, 1);
  gw.DeleteSolid(pocket);
  ASSERT_NE(part, nullptr);
  MbSolid* island = gw.MakeCylinderSolid(50, 50, 10, 10, 10);
  MbSolid* withIsland = gw.BooleanUnion(part, island, text, 1);
  ASSERT_NE(withIsland, nullptr);
  // a long bar through the column: the middles of its faces lie outside it
  MbSolid* bar = Box(-200, 48, 14, 100, 52, 16);
  struct Case {
    const char* name;
    MbSolid* part;
    std::array<double, 6> piece;
    bool guess, outside;
  };
  const Case cases[] = {
      {"the pocket's column touches the part", part, {30, 30, 10, 70, 70, 25}, true, true},
      {"an island stands in the column", withIsland, {30, 30, 10, 70, 70, 25}, false, false},
      {"the column reaches into the plate", part, {20, 30, 10, 70, 70, 25}, false, false},
      {"a bar passes through the column", bar, {30, 30, 10, 70, 70, 25}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = c.piece;
    MbSolid* piece = Box(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ(gw.PartLikelyOutside(piece, c.part), c.guess);
    MbBooleanAhead* proof = gw.StartDifferenceOfCopy(piece, c.part);
    ASSERT_NE(proof, nullptr);
    proof->WaitCopied();
    gw.DeleteSolid(piece);  // the proof works on its own copy
    EXPECT_EQ(gw.ProvesNoIntersect(proof), c.outside);
  }
  // Begun on a copy before the guess is made, the difference serves a piece
  // the guess then fails on as the difference of the piece itself: the
  // piece as it is where the part stays out, else the same new solid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& b = c.piece;
    MbSolid* piece = Box(b[0], b[1], b[2], b[3], b[4], b[5]);
    MbSolid* direct = gw.BooleanDifference(gw.CopySolid(piece), c.part, text, 1);
    ASSERT_NE(direct, nullptr);
    MbBooleanAhead* ahead = gw.StartDifferenceOfCopy(piece, c.part);
    ASSERT_NE(ahead, nullptr);
    int code = 0;
    MbSolid* less = gw.FinishDifference(ahead, piece, text, &code);
    ASSERT_NE(less, nullptr);
    EXPECT_EQ(less == piece, c.outside);
    EXPECT_EQ(gw.FaceCount(less), gw.FaceCount(direct));
    EXPECT_NEAR(gw.SolidVolume(less), gw.SolidVolume(direct), 1e-6);
    gw.DeleteSolid(less);
    gw.DeleteSolid(direct);
  }
  EXPECT_FALSE(gw.PartLikelyOutside(nullptr, part));
  EXPECT_EQ(gw.StartDifferenceOfCopy(nullptr, part), nullptr);
  EXPECT_FALSE(gw.ProvesNoIntersect(nullptr));
  gw.DeleteSolid(bar);
  gw.DeleteSolid(withIsland);
  gw.DeleteSolid(island);
  gw.DeleteSolid(part);
}

TEST_F(SolidGateway, ListBooleansAndUnions) {
  MbSolid* plate = Box(0, 0, 0, 100, 100, 10);
  CNodeList tools;
  for (int i = 0; i < 4; ++i) tools.Append(gw.MakeCylinderSolid(10 + 20 * i, 50, 11, 4, -12));
  Bstr text(u"");
  MbSolid* r = gw.BooleanDifferenceList(plate, tools, text);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->Volume(), 100000 - 4 * g_Pi * 4 * 10, 1e-3);
  EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(plate)));  // no operand deleted
  tools.Append(nullptr);
  EXPECT_EQ(gw.BooleanDifferenceList(plate, tools, text), nullptr);
  EXPECT_EQ(gw.BooleanUnion(plate, plate, text, 1) != nullptr, true);
  EXPECT_NEAR(plate->Volume(), 100000, 1e-6);
  // Unions: one solid gives a copy, a null entry gives null.
  CNodeList one;
  one.Append(plate);
  MbSolid* copy = gw.UniteSolids(one);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, plate);
  EXPECT_NEAR(copy->Volume(), 100000, 1e-6);
  one.Append(nullptr);
  EXPECT_EQ(gw.UniteSolids(one), nullptr);
  MbSolid* u = gw.UniteTwoSolids(Box(0, 0, 0, 1, 1, 1), Box(0.5, 0, 0, 1.5, 1, 1));
  EXPECT_NEAR(Volume(u), 1.5, 1e-9);
  CNodeList merge;
  merge.Append(plate);
  MbSolid* dup = gw.MergeSolidFaces(merge);
  ASSERT_NE(dup, nullptr);
  EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(dup)));
  EXPECT_EQ(dup->GetFacesCount(), 6u);
}

TEST_F(SolidGateway, TruncationAndCutsKeepTheOrientedSide) {
  MbSolid* b = Box(0, 0, 0, 10, 10, 10);
  MbSolid* plane = gw.MakeSectionPlane(50, 4);  // faces NC +Z
  MbSolid* up = gw.TruncateSolid(b, plane, 1);
  MbSolid* down = gw.TruncateSolid(b, plane, 0);
  EXPECT_NEAR(Volume(up), 600, 1e-6);
  EXPECT_NEAR(Volume(down), 400, 1e-6);
  EXPECT_NEAR(b->Volume(), 1000, 1e-9);
  MbSolid* small = Box(2, 2, 0, 3, 3, 3);
  MbSolid* cut = gw.CutSolidByFace(b, small);  // first face: x = 2, outward -X
  ASSERT_NE(cut, nullptr);
  EXPECT_NEAR(cut->Volume(), 200, 1e-6);
  EXPECT_EQ(gw.CutSolidByFaces(b, b), nullptr);  // nothing missing: no cut
  EXPECT_EQ(gw.TruncateSolid(nullptr, plane, 1), nullptr);
}

TEST_F(SolidGateway, SectionPlaneAndSectionElements) {
  MbSolid* plane = gw.MakeSectionPlane(10, 5);
  ASSERT_NE(plane, nullptr);
  MbCube c = plane->GetBox();
  EXPECT_NEAR(c.pmin.x, -10, 1e-9);
  EXPECT_NEAR(c.pmax.y, 10, 1e-9);
  EXPECT_NEAR(c.pmin.z, 5, 1e-9);
  EXPECT_NEAR(c.pmax.z, 5, 1e-9);
  // A box through its middle: four lines, cached, no mark, with their faces.
  MbSolid* b = Box(-5, -5, 0, 5, 5, 10);
  std::unique_ptr<CContour> s(gw.SectionContour(b, plane, 5));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    CElement* e = s->ElementAt(i);
    EXPECT_EQ(e->type, 'L');
    EXPECT_EQ(e->cached, 1);
    EXPECT_EQ(e->markApprox, 0);
    EXPECT_NE(e->sourceFace, nullptr);
    EXPECT_NEAR(e->sz, 5, 1e-9);
  }
  s->Free();
  // A cylinder: one full circle of direction 0.
  MbSolid* cyl = gw.MakeCylinderSolid(0, 0, 0, 8, 10);
  std::unique_ptr<CContour> circle(gw.SectionContour(cyl, plane, 5));
  ASSERT_TRUE(circle);
  ASSERT_EQ(circle->Count(), 1);
  EXPECT_EQ(circle->ElementAt(0)->type, 'C');
  EXPECT_EQ(circle->ElementAt(0)->direction, 0);
  EXPECT_NEAR(circle->ElementAt(0)->radius, 4, 1e-9);
  circle->Free();
  // Above everything: null.
  EXPECT_EQ(gw.SectionContour(b, gw.MakeSectionPlane(10, 50), 50), nullptr);
}

TEST_F(SolidGateway, SectionArcsTurnTheRightWayAndFreeFormIsApproximated) {
  // Half cylinder (x >= 0): its arcs lie on the side x > 0.
  MbSolid* cyl = gw.MakeCylinderSolid(0, 0, 0, 8, 10);
  MbSolid* half = gw.TruncateSolid(cyl, Box(-10, -10, -1, 0, 10, 11), 1);
  ASSERT_NE(half, nullptr);
  MbSolid* plane = gw.MakeSectionPlane(20, 5);
  std::unique_ptr<CContour> s(gw.SectionContour(half, plane, 5));
  ASSERT_TRUE(s);
  int arcs = 0;
  for (int i = 0; i < s->Count(); ++i) {
    CElement* e = s->ElementAt(i);
    if (e->type != 'A') continue;
    ++arcs;
    double mx = 0, my = 0;
    e->MidPoint(mx, my);
    EXPECT_NEAR(std::hypot(mx, my), 4, 1e-6);  // the element's own midpoint lies on the real arc
    EXPECT_GT(mx, 1);
    EXPECT_NEAR(mx, e->cacheMx, 1e-6);
    EXPECT_NEAR(my, e->cacheMy, 1e-6);
  }
  EXPECT_GE(arcs, 1);
  s->Free();
  // Inclined cylinder: an ellipse, fitted by marked lines and arcs at the level.
  g_SolidGateway.approxAccuracy = 0.01;
  MbSolid* inclined = MakeCylinderSolid(MbPlacement3D({-10, 0, -17.32}, {0.5, 0, 0.866}, {1, 0, 0}), 5, 40, kNames);
  gw.RecordSolid(inclined);
  std::unique_ptr<CContour> e(gw.SectionContour(inclined, plane, 5));
  ASSERT_TRUE(e);
  EXPECT_GT(e->Count(), 2);
  for (int i = 0; i < e->Count(); ++i) {
    EXPECT_EQ(e->ElementAt(i)->markApprox, 1);
    EXPECT_NEAR(e->ElementAt(i)->sz, 5, 1e-12);
    EXPECT_TRUE(e->ElementAt(i)->type == 'L' || e->ElementAt(i)->type == 'A');
  }
  e->Free();
}

// A pocket's corner of a random part as the Z-level cut it out, in its NC
// system: planes a few microns under the top edge of a fillet beside the
// corner's cylinder (r 6.254) meet the cylinder's arc at ends that lie a few
// microns round from where its middle puts them. Each arc still takes the
// short way through its middle; the long way round lost the corner from the
// area open above every level under it.
TEST_F(SolidGateway, SectionArcsWithEndsOffTheirMiddleStillTakeTheShortWay) {
  TopoDS_Shape shape;
  ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/section-corner-under-a-fillet-edge.brep", shape));
  MbSolid* corner = MbOcct::NewSolid(shape, MbSNameMaker());
  ASSERT_NE(corner, nullptr);
  gw.RecordSolid(corner);
  for (double z : {-30.0605, -30.061}) {
    SCOPED_TRACE(z);
    MbSolid* plane = gw.MakeSectionPlane(100, z);
    std::unique_ptr<CContour> s(gw.SectionContour(corner, plane, z));
    ASSERT_TRUE(s);
    int arcs = 0;
    for (int i = 0; i < s->Count(); ++i) {
      CElement* e = s->ElementAt(i);
      if (e->type != 'A' || e->markApprox) continue;
      ++arcs;
      double mx = 0, my = 0;
      e->MidPoint(mx, my);
      EXPECT_LT(std::hypot(mx - e->cacheMx, my - e->cacheMy), 1e-4) << "arc r " << e->radius;
    }
    EXPECT_GE(arcs, 1);
    s->Free();
  }
}

TEST_F(SolidGateway, SectionsTakenTogetherAreTheSectionsOneByOne) {
  g_SolidGateway.approxAccuracy = 0.01;
  MbSolid* box = Box(-5, -5, 0, 5, 5, 10);
  MbSolid* half = gw.TruncateSolid(gw.MakeCylinderSolid(0, 0, 0, 8, 10), Box(-10, -10, -1, 0, 10, 11), 1);
  MbSolid* inclined = MakeCylinderSolid(MbPlacement3D({-10, 0, -17.32}, {0.5, 0, 0.866}, {1, 0, 0}), 5, 40, kNames);
  gw.RecordSolid(inclined);
  ASSERT_NE(half, nullptr);
  // Several planes per solid, two sheet sizes, a plane above everything and no solid.
  std::vector<CMathFacade::SectionQuery> queries;
  for (MbSolid* s : {box, half, inclined})
    for (double z : {0.5, 3.25, 5.0, 9.75, 50.0}) queries.push_back({s, z < 5 ? 1000.0 : 100000.0, z});
  queries.push_back({nullptr, 1000, 1});
  const std::vector<CContour*> together = gw.SectionContours(queries);
  ASSERT_EQ(together.size(), queries.size());
  std::vector<CContour*> alones;
  for (const CMathFacade::SectionQuery& q : queries) {
    MbSolid* plane = gw.MakeSectionPlane(q.halfSize, q.z);
    alones.push_back(gw.SectionContour(q.solid, plane, q.z));
    gw.DeleteSolid(plane);
  }
  EXPECT_NE(together.front(), nullptr);
  EXPECT_EQ(together.back(), nullptr);
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    CContour* alone = alones[i];
    // a plane above everything meets nothing: an empty section, not a failure
    if (!alone && queries[i].solid) {
      ASSERT_NE(together[i], nullptr);
      EXPECT_EQ(together[i]->Count(), 0);
      continue;
    }
    EXPECT_EQ(alone == nullptr, together[i] == nullptr);
    if (!alone || !together[i]) continue;
    ASSERT_EQ(alone->Count(), together[i]->Count());
    for (int k = 0; k < alone->Count(); ++k) {
      const CElement* a = alone->ElementAt(k);
      const CElement* b = together[i]->ElementAt(k);
      EXPECT_EQ(a->type, b->type);
      EXPECT_EQ(a->direction, b->direction);
      EXPECT_EQ(a->markApprox, b->markApprox);
      EXPECT_EQ(a->sourceFace, b->sourceFace);
      const double va[] = {a->sx, a->sy, a->sz, a->ex, a->ey, a->ez, a->cx, a->cy, a->cz, a->radius, a->cacheMx, a->cacheMy};
      const double vb[] = {b->sx, b->sy, b->sz, b->ex, b->ey, b->ez, b->cx, b->cy, b->cz, b->radius, b->cacheMx, b->cacheMy};
      for (size_t v = 0; v < std::size(va); ++v) EXPECT_EQ(va[v], vb[v]) << "value " << v;  // bit for bit
    }
  }
  for (size_t i = 0; i < queries.size(); ++i) {
    std::unique_ptr<CContour> a(alones[i]), b(together[i]);
    if (a) a->Free();
    if (b) b->Free();
  }
}

TEST_F(SolidGateway, DefectReport) {
  MbSolid* b = Box(0, 0, 0, 1, 1, 1);
  Bstr text(u" Заготовка");
  EXPECT_FALSE(gw.ReportSolidDefects(b, text));
  EXPECT_EQ(text.Utf16(), u" Заготовка");
  MbSolid* sheet = gw.MakeSectionPlane(5, 0);
  EXPECT_TRUE(gw.ReportSolidDefects(sheet, text));
  EXPECT_EQ(text.Utf16(), u" Заготовка имеет краевые ребра\n не замкнута\n");
  EXPECT_FALSE(gw.ReportSolidDefects(nullptr, text));
}

// Part solid and model files -----------------------------------------------------------

TEST_F(SolidGateway, SolidFilesRoundTripAndFailuresAreReported) {
  MbSolid* b = Box(0, 0, 0, 1, 2, 3);
  EXPECT_TRUE(gw.WriteSolidFile(Bstr(File("SF_1.c3d")), b));
  Bstr path(File("SF_1.c3d"));
  std::unique_ptr<MbModel> m(gw.LoadModelFile(path));
  ASSERT_TRUE(m);
  MbSolid* back = gw.ExtractPartSolid(m.get(), 1);
  EXPECT_NEAR(Volume(back), 6, 1e-9);
  Messages msg;
  std::string bad = File("no/such/folder/SF_2.c3d");
  EXPECT_FALSE(gw.WriteSolidFile(Bstr(bad), b));
  ASSERT_EQ(msg.texts.size(), 1u);
  EXPECT_EQ(msg.texts[0], u"Ошибка при записи файла " + Bstr(bad).Utf16());
  EXPECT_NEAR(b->Volume(), 6, 1e-9);  // the solid stays usable
  // A damaged file reads as nothing.
  std::string data;
  ASSERT_TRUE(zavek::os::ReadFile(File("SF_1.c3d"), data));
  data[data.size() / 2] ^= 1;
  ASSERT_TRUE(zavek::os::WriteFile(File("SF_3.c3d"), data));
  Bstr damaged(File("SF_3.c3d"));
  EXPECT_EQ(gw.LoadModelFile(damaged), nullptr);
}

TEST_F(SolidGateway, PartSolidOfAModel) {
  int recorded = g_SolidRegistry.Count();
  {
    MbModel m;
    MbSolid* s = MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames);
    m.AddItem(s);
    EXPECT_EQ(gw.ExtractPartSolid(&m, 1), s);  // the model's own solid
    EXPECT_EQ(g_SolidRegistry.Count(), recorded);
    s->SetVisible(false);
    EXPECT_EQ(gw.ExtractPartSolid(&m, 1), nullptr);  // fails the attribute test
    EXPECT_EQ(gw.ExtractPartSolid(&m, 0), s);
  }
  {
    MbModel m;
    m.AddItem(MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames));
    m.AddItem(MakeBoxSolid({5, 0, 0}, {6, 1, 1}, kNames));
    MbAssembly* a = new MbAssembly();
    MbSolid* nested = MakeBoxSolid({9, 9, 9}, {10, 10, 10}, kNames);
    a->AddItem(nested);
    m.AddItem(a);
    EXPECT_EQ(gw.ExtractPartSolid(&m, 0), nested);
    MbModel empty;
    empty.AddItem(new MbAssembly());
    empty.AddItem(MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames));
    EXPECT_EQ(gw.ExtractPartSolid(&empty, 0), nullptr);
  }
  {
    MbModel m;
    m.AddItem(MakeBoxSolid({0, 0, 0}, {2, 1, 1}, kNames));
    m.AddItem(MakeBoxSolid({1, 0, 0}, {3, 1, 1}, kNames));
    MbSolid* u = gw.ExtractPartSolid(&m, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(u->Volume(), 3, 1e-9);
    EXPECT_TRUE(g_SolidRegistry.Contains(static_cast<MbRefItem*>(u)));
    // An open second solid is left out: the first comes back unchanged.
    MbModel open;
    MbSolid* first = MakeBoxSolid({0, 0, 0}, {2, 1, 1}, kNames);
    open.AddItem(first);
    MbContour tri;
    tri.AddSegment(new MbLineSegment({0, 0}, {1, 0}));
    tri.AddSegment(new MbLineSegment({1, 0}, {0, 1}));
    tri.AddSegment(new MbLineSegment({0, 1}, {0, 0}));
    open.AddItem(MakePlanarSheet(MbPlacement3D(), tri, kNames));
    EXPECT_EQ(gw.ExtractPartSolid(&open, 0), first);
  }
  EXPECT_EQ(gw.ExtractPartSolid(nullptr, 0), nullptr);
}

TEST_F(SolidGateway, SolidByBoxWithinTheTolerance) {
  MbModel m;
  MbSolid* a = MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames);
  MbSolid* b = MakeBoxSolid({2, 0, 0}, {3, 1, 1}, kNames);
  m.AddItem(a);
  m.AddItem(b);
  EXPECT_EQ(gw.FindSolidByBox(&m, 2 + 5e-7, 5e-7, 5e-7, 3 + 5e-7, 1 + 5e-7, 1 + 5e-7), b);
  EXPECT_EQ(gw.FindSolidByBox(&m, 2 + 2e-6, 0, 0, 3, 1, 1), nullptr);
  EXPECT_EQ(gw.FindSolidByBox(nullptr, 0, 0, 0, 1, 1, 1), nullptr);
}

TEST_F(SolidGateway, PartSolidFilesTakeOnlyThePartsOwnFile) {
  WriteModel("Model.c3d", {MakeBoxSolid({0, 0, 0}, {1, 1, 1}, kNames)});
  // Stale exchange files of earlier runs and searches.
  WriteModel("Model1.c3d", {MakeBoxSolid({5, 5, 5}, {7, 7, 7}, kNames)});
  WriteModel("ModelF.c3d", {MakeBoxSolid({9, 9, 9}, {12, 12, 12}, kNames)});
  Bstr path(File("Model.c3d"));
  MbSolid* part = gw.LoadPartSolidFiles(Bstr(folder_), path);
  ASSERT_NE(part, nullptr);
  EXPECT_NEAR(part->Volume(), 1, 1e-9);
  Bstr missing(File("Nothing.c3d"));
  EXPECT_EQ(gw.LoadPartSolidFiles(Bstr(folder_), missing), nullptr);
}

// The converter --------------------------------------------------------------------------

namespace {
std::string Converter() { return std::string(ZAVEK_STAGE_DIR) + "/ars/solid"; }
}  // namespace

TEST_F(SolidGateway, ConverterRunsOnModelFilesOfNewerHosts) {
  if (!zavek::os::FileExists(Converter())) GTEST_SKIP() << "the converter is not built";
  g_SolidGateway.hostMajorVersion = 19;
  g_SolidGateway.converterPath = Converter();
  // Bytes written by another process (not through this one's WriteModelFile).
  {
    MbModel part;
    part.AddItem(MakeBoxSolid({0, 0, 0}, {1, 2, 3}, kNames));
    part.AddItem(MakeBoxSolid({4, 0, 0}, {5, 1, 1}, kNames));
    std::string bytes;
    ASSERT_TRUE(WriteModelToBuffer(part, bytes));
    ASSERT_FALSE(IsOwnModelFile(bytes));
    ASSERT_TRUE(zavek::os::WriteFile(File("Part.c3d"), bytes));
  }
  Bstr path(File("Part.c3d"));
  std::unique_ptr<MbModel> m(gw.LoadModelFile(path));
  EXPECT_EQ(path.Utf8(), File("Model1.c3d"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ItemsCount(), 2u);
  // A stale output of an earlier run is never read as fresh.
  ASSERT_TRUE(zavek::os::WriteFile(File("Broken.c3d"), "not a model"));
  Bstr broken(File("Broken.c3d"));
  EXPECT_EQ(gw.LoadModelFile(broken), nullptr);
  EXPECT_FALSE(zavek::os::FileExists(File("Model1.c3d")));
  // The box search of the converter.
  WriteModel("Model.c3d", {MakeBoxSolid({0, 0, 0}, {1, 2, 3}, kNames), MakeBoxSolid({4, 0, 0}, {5, 1, 1}, kNames)});
  MbSolid* found = gw.FindSolidByBox(nullptr, 4, 0, 0, 5, 1, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_NEAR(found->Volume(), 1, 1e-9);
  EXPECT_EQ(gw.FindSolidByBox(nullptr, 4, 0, 0, 5, 1, 2), nullptr);
}

// A model file this process wrote is taken as it is, without the converter;
// the same file once anything else has changed it goes through the converter.
TEST_F(SolidGateway, OwnModelFilesNeedNoConverter) {
  g_SolidGateway.hostMajorVersion = 19;
  // A converter that leaves a mark of its run and copies its input.
  const std::string mark = File("started");
  const std::string copy = File("copy.sh");
  ASSERT_TRUE(zavek::os::WriteFile(copy, "#!/bin/sh\necho run >> \"" + mark + "\"\ncp \"$1\" \"$2\"\n"));
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  g_SolidGateway.converterPath = copy;
  struct Case {
    const char* what;
    bool rewrite;   // the file rewritten by another writer afterwards (same model, other bytes)
    bool started;   // the converter is expected to run
  } cases[] = {{"written here", false, false}, {"changed since", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zavek::os::RemoveFile(mark);
    WriteModel("Stock.c3d", {MakeBoxSolid({0, 0, 0}, {2, 3, 4}, kNames)});
    if (c.rewrite) {
      MbModel other;
      other.AddItem(MakeBoxSolid({0, 0, 0}, {2, 3, 5}, kNames));
      std::string bytes;
      ASSERT_TRUE(WriteModelToBuffer(other, bytes));
      ASSERT_TRUE(zavek::os::WriteFile(File("Stock.c3d"), bytes));
    }
    Bstr path(File("Stock.c3d"));
    std::unique_ptr<MbModel> m(gw.LoadModelFile(path));
    EXPECT_EQ(path.Utf8(), File("Model1.c3d"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->ItemsCount(), 1u);
    EXPECT_NEAR(static_cast<MbSolid*>(m->GetItem(0))->Volume(), c.rewrite ? 30 : 24, 1e-9);
    EXPECT_EQ(zavek::os::FileExists(mark), c.started);
  }
  // A stale Model1.c3d never stands for a file that could not be read.
  Bstr missing(File("Nothing.c3d"));
  ASSERT_TRUE(zavek::os::WriteFile(File("Model1.c3d"), "stale"));
  EXPECT_EQ(gw.LoadModelFile(missing), nullptr);
}

TEST_F(SolidGateway, ConverterFailuresLeaveNoFile) {
  g_SolidGateway.hostMajorVersion = 19;
  // A converter that hangs is killed at the timeout.
  std::string hang = File("hang.sh");
  ASSERT_TRUE(zavek::os::WriteFile(hang, "#!/bin/sh\necho partial > \"$2\"\nsleep 30\n"));
  ASSERT_EQ(chmod(hang.c_str(), 0700), 0);
  g_SolidGateway.converterPath = hang;
  g_SolidGateway.converterTimeoutMs = 300;
  Bstr path(File("Part.c3d"));
  EXPECT_FALSE(RunSolidProcess(path));
  EXPECT_EQ(path.Utf8(), File("Model1.c3d"));
  EXPECT_FALSE(zavek::os::FileExists(File("Model1.c3d")));
  // A converter that fails: its output is not used.
  std::string fail = File("fail.sh");
  ASSERT_TRUE(zavek::os::WriteFile(fail, "#!/bin/sh\necho partial > \"$2\"\nexit 3\n"));
  ASSERT_EQ(chmod(fail.c_str(), 0700), 0);
  g_SolidGateway.converterPath = fail;
  Bstr p2(File("Part.c3d"));
  EXPECT_FALSE(RunSolidProcess(p2));
  EXPECT_FALSE(zavek::os::FileExists(File("Model1.c3d")));
  // A missing converter: the start failure is shown with the program path.
  Messages m;
  g_SolidGateway.converterPath = File("ars/solid");
  Bstr p3(File("Part.c3d"));
  EXPECT_FALSE(RunSolidProcess(p3));
  ASSERT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(m.texts[0], u"Не удалось запустить процесс\n" + Bstr(File("ars/solid")).Utf16());
  // Box numbers: seven decimals each, as separate arguments.
  std::string echo = File("echo.sh");
  ASSERT_TRUE(zavek::os::WriteFile(echo, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$2\"\n"));
  ASSERT_EQ(chmod(echo.c_str(), 0700), 0);
  g_SolidGateway.converterPath = echo;
  Bstr out;
  EXPECT_TRUE(RunSolidProcessBox(out, 1, -2.5, 0, 10, 20.25, 1.0 / 3));
  std::string args;
  ASSERT_TRUE(zavek::os::ReadFile(out.Utf8(), args));
  EXPECT_EQ(args, File("Model.c3d") + "|" + File("ModelF.c3d") +
                      "|1.0000000|-2.5000000|0.0000000|10.0000000|20.2500000|0.3333333|");
}

// A plate with a ridge along it and a short post standing against the ridge:
// the kernel's offset of the whole solid inwards by 2 crashes the process.
MbSolid* PlateRidgePost() {
  std::unique_ptr<MbSolid> plate(MakeBoxSolid({0, 0, 0}, {100, 60, 10}, kNames));
  std::unique_ptr<MbSolid> ridge(MakeBoxSolid({0, 25, 10}, {100, 30, 20}, kNames));
  std::unique_ptr<MbSolid> post(
      MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(30, 30, 10), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0)), 3, 5,
                        kNames));
  MbSolid* part = nullptr;
  UniteSolids({plate.get(), ridge.get(), post.get()}, kNames, part);
  gw.RecordSolid(part);
  return part;
}

TEST_F(SolidGateway, WholeSolidOffsetRunsInTheConverter) {
  if (!zavek::os::FileExists(Converter())) GTEST_SKIP() << "the converter is not built";
  g_SolidGateway.offsetTimeoutMs = 60000;
  // Results through the converter equal those made in this process; on the
  // plate with the ridge the kernel gives none (both ways) or crashes.
  MbSolid* a = PlateRidgePost();
  ASSERT_NE(a, nullptr);
  MbSolid* b = Box(0, 0, 0, 10, 10, 10);
  std::unique_ptr<MbSolid> post(
      MakeCylinderSolid(MbPlacement3D(MbCartPoint3D(5, 5, 10), MbVector3D(0, 0, 1), MbVector3D(1, 0, 0)), 3, 5, kNames));
  MbSolid* c = nullptr;
  UniteSolids({b, post.get()}, kNames, c);
  gw.RecordSolid(c);
  const struct {
    MbSolid* solid;
    double t;
  } cases[] = {{a, 0.5}, {b, 1.0 / 3}, {b, -2}, {c, 1.5}, {c, -0.5}};
  std::vector<double> here;
  g_SolidGateway.converterPath = File("no-converter");
  for (const auto& k : cases) here.push_back(Volume(gw.ThickenSolid(k.solid, k.t)));
  g_SolidGateway.converterPath = Converter();
  for (size_t i = 0; i < here.size(); ++i) EXPECT_EQ(Volume(gw.ThickenSolid(cases[i].solid, cases[i].t)), here[i]) << i;
  EXPECT_EQ(here[0], -1);
  // No solid from the kernel: the same reason either way.
  for (const char* converter : {"no-converter", ""}) {
    g_SolidGateway.converterPath = *converter ? File(converter) : Converter();
    Bstr why(u"");
    EXPECT_EQ(gw.ThickenSolid(a, 0.5, &why), nullptr);
    EXPECT_EQ(why.Utf16(), u"Не удалось построить эквидистанту тела детали");
  }
  EXPECT_GT(here[1], 0);
  EXPECT_GT(here[3], 0);
  // The offset that crashes the kernel: an error, and this process goes on.
  Bstr why(u"");
  EXPECT_EQ(gw.ThickenSolid(a, -2, &why), nullptr);
  // (Signal 11; 6 under the address sanitizer, which aborts on it.)
  EXPECT_EQ(why.Utf16().rfind(u"Построение эквидистанты тела детали завершилось аварийно (сигнал ", 0), 0u)
      << why.Utf8();
  // A converter that hangs is stopped at the time limit.
  std::string hang = File("hang.sh");
  ASSERT_TRUE(zavek::os::WriteFile(hang, "#!/bin/sh\nsleep 30\n"));
  ASSERT_EQ(chmod(hang.c_str(), 0700), 0);
  g_SolidGateway.converterPath = hang;
  g_SolidGateway.offsetTimeoutMs = 300;
  EXPECT_EQ(gw.ThickenSolid(a, 1, &why), nullptr);
  EXPECT_EQ(why.Utf16(), u"Построение эквидистанты тела детали не завершилось за отведённое время");
  // Within a computation's time limit the converter is stopped at that
  // limit (the hang would end by itself long before the gateway's own).
  g_SolidGateway.offsetTimeoutMs = 600000;
  MbSetWorkTimeLimit(0.3);
  EXPECT_EQ(gw.ThickenSolid(a, 1, &why), nullptr);
  MbSetWorkTimeLimit(0);
  EXPECT_EQ(why.Utf16(), u"Построение эквидистанты тела детали не завершилось за отведённое время");
}

// Holes and link bodies --------------------------------------------------------------------

namespace {
struct HoleList {
  CNodeList list;
  ~HoleList() {
    for (CNode* n = list.Head(); n; n = n->next) delete n->As<CCylinderHole>();
  }
  CCylinderHole* At(int i) const { return list.NodeAt(i)->As<CCylinderHole>(); }
};
}  // namespace

TEST_F(SolidGateway, HolesOfAPlateWithTheirOwnDepths) {
  // Plate 100 x 50 x 20 with: a through hole d 10 at (20, 25); a blind hole
  // d 6, 8 deep at (50, 25); a counterbore d 16 x 5 over d 8 through at
  // (80, 25); a boss d 12 on top at (50, 40); a hole along X.
  MbSolid* part = Box(0, 0, 0, 100, 50, 20);
  Bstr text(u"");
  auto cut = [&](MbSolid* tool) {
    MbSolid* r = gw.BooleanDifference(part, tool, text, 0);
    ASSERT_NE(r, nullptr);
    part = r;
  };
  cut(gw.MakeCylinderSolid(20, 25, 21, 10, -22));
  cut(gw.MakeCylinderSolid(50, 25, 20, 6, -8));
  cut(gw.MakeCylinderSolid(80, 25, 20, 16, -5));
  cut(gw.MakeCylinderSolid(80, 25, 20, 8, -21));
  MbSolid* side = MakeCylinderSolid(MbPlacement3D({-1, 10, 10}, {1, 0, 0}, {0, 1, 0}), 2, 30, kNames);
  gw.RecordSolid(side);
  cut(side);
  MbSolid* withBoss = gw.BooleanUnion(part, gw.MakeCylinderSolid(50, 40, 20, 12, 6), text, 1);
  ASSERT_NE(withBoss, nullptr);
  HoleList holes;
  gw.FindCylindricalHoles(withBoss, holes.list);
  ASSERT_EQ(holes.list.Count(), 3);
  struct Want {
    double x, y, z, d, depth, d2;
  } want[] = {{20, 25, 20, 10, 20, 0}, {50, 25, 20, 6, 8, 0}, {80, 25, 20, 16, 5, 0}};
  for (const Want& w : want) {
    const CCylinderHole* h = nullptr;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(holes.At(i)->x - w.x) < 1e-6 && std::fabs(holes.At(i)->y - w.y) < 1e-6) h = holes.At(i);
    ASSERT_NE(h, nullptr) << w.x;
    EXPECT_NEAR(h->z, w.z, 1e-6);
    if (w.x == 80) {
      // The counterbore: the record of the face met first.
      EXPECT_TRUE(std::fabs(h->diameter - 16) < 1e-6 || std::fabs(h->diameter - 8) < 1e-6);
      EXPECT_NEAR(h->z - h->depth, h->diameter > 10 ? 15 : 0, 1e-6);
    } else {
      EXPECT_NEAR(h->diameter, w.d, 1e-9);
      EXPECT_NEAR(h->depth, w.depth, 1e-6);
      EXPECT_EQ(h->diameter2, 0);
    }
  }
  // A tapered (conical) hole and an outer cylinder are no cylindrical holes.
  MbSolid* round = gw.MakeCylinderSolid(0, 0, 0, 30, 10);
  MbSolid* cone = MakeConeSolid(MbPlacement3D({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), 3, 6, 10, kNames);
  gw.RecordSolid(cone);
  MbSolid* tapered = gw.BooleanDifference(round, cone, text, 0);
  ASSERT_NE(tapered, nullptr);
  HoleList none;
  gw.FindCylindricalHoles(tapered, none.list);
  EXPECT_EQ(none.list.Count(), 0);
  // A hole pointing down counts like one pointing up (axis reversed).
  MbSolid* plate = Box(0, 0, 0, 20, 20, 10);
  MbSolid* down = MakeCylinderSolid(MbPlacement3D({10, 10, 11}, {0, 0, -1}, {1, 0, 0}), 2, 12, kNames);
  gw.RecordSolid(down);
  HoleList one;
  gw.FindCylindricalHoles(gw.BooleanDifference(plate, down, text, 0), one.list);
  ASSERT_EQ(one.list.Count(), 1);
  EXPECT_NEAR(one.At(0)->depth, 10, 1e-6);
  EXPECT_TRUE(text.View().empty());
}

TEST_F(SolidGateway, CylinderExtrusionAndLinkBodies) {
  EXPECT_EQ(gw.MakeCylinderSolid(0, 0, 0, 0.0009, 10), nullptr);
  EXPECT_EQ(gw.MakeCylinderSolid(0, 0, 0, 1, 0.0005), nullptr);
  MbSolid* c = gw.MakeCylinderSolid(0, 0, 5, 0.001, -20);
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->GetBox().pmin.z, -15, 1e-9);
  MbSolid* link = gw.MakeLinkBody(0, 0, 10, 0, 2, 5);
  ASSERT_NE(link, nullptr);
  MbCube b = link->GetBox();
  EXPECT_NEAR(b.pmin.x, 0, 1e-9);
  EXPECT_NEAR(b.pmin.y, -2, 1e-9);
  EXPECT_NEAR(b.pmin.z, 5, 1e-9);
  EXPECT_NEAR(b.pmax.x, 10, 1e-9);
  EXPECT_NEAR(b.pmax.y, 2, 1e-9);
  EXPECT_NEAR(b.pmax.z, 55, 1e-9);
  EXPECT_EQ(gw.MakeLinkBody(1, 1, 1, 1, 2, 0), nullptr);
  // The extruded contour is used up and leaves the registry.
  MbContour* k = new MbContour();
  k->AddSegment(new MbArc({0, 0}, 3));
  gw.RecordContour(k);
  int before = g_ContourRegistry.Count();
  MbSolid* prism = gw.ExtrudeContourLSC(k, 10, 2, 0);
  EXPECT_EQ(g_ContourRegistry.Count(), before - 1);
  ASSERT_NE(prism, nullptr);
  EXPECT_NEAR(prism->Volume(), g_Pi * 9 * 10, 1e-6);
  EXPECT_NEAR(prism->GetBox().pmin.z, 2, 1e-9);
}

// Meshes -------------------------------------------------------------------------------------

TEST_F(SolidGateway, MeshRecordsFromArrays) {
  CFaceTRNG* m = gw.NewMesh();
  EXPECT_EQ(m->colour, 0);
  EXPECT_EQ(m->transparency, 1.0);
  EXPECT_TRUE(m->vertices.empty() && m->edges2.empty());
  const double v[21] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 9, 9, 9};
  const double n[21] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 9, 9, 9};
  std::int32_t colour = 0x00FF00;
  gw.MeshAddTriangles(m, v, n, 2, &colour);
  EXPECT_EQ(m->colour, 0);  // nothing added, colour untouched
  gw.MeshAddTriangles(m, v, n, 7, &colour);
  EXPECT_EQ(m->TrianglesCount(), 2u);
  EXPECT_EQ(m->vertices.size(), 6u);
  EXPECT_EQ(m->edges.size(), 6u);
  EXPECT_EQ(m->colour, 0x00FF00);
  const CTrianTRNG* t = m->triangles[0];
  EXPECT_EQ(t->edge[2]->from, t->vertex[2]);
  EXPECT_EQ(t->edge[2]->to, t->vertex[0]);
  EXPECT_EQ(t->normal[1], m->normals[1]);
  double *va = nullptr, *na = nullptr;
  int len = 0;
  std::int32_t col = 0;
  double tr = 0;
  gw.MeshToArrays(m, va, na, len, col, tr);
  ASSERT_EQ(len, 18);
  EXPECT_EQ(va[3], 1);
  EXPECT_EQ(na[10], 1);
  EXPECT_EQ(col, 0x00FF00);
  delete[] va;
  delete[] na;
  CFaceTRNG* empty = gw.NewMesh();
  gw.SetMeshColor(empty, 7);
  va = nullptr;
  gw.MeshToArrays(empty, va, na, len, col, tr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(va, nullptr);
  EXPECT_EQ(col, 7);
  gw.FreeMesh(m);
  gw.FreeMesh(m);  // no longer recorded: nothing
  CFaceTRNG unrecorded;
  gw.FreeMesh(&unrecorded);
  gw.FreeMesh(empty);
}

TEST_F(SolidGateway, MeshMovesAndTurnsVerticesAndNormalsInTheNcSystem) {
  // NC Z is world X.
  const double o[3] = {0, 0, 0}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {1, 0, 0};
  SetLsc(o, x, y, z);
  CFaceTRNG* m = gw.NewMesh();
  double p[9], n[9];
  auto nc = [](double a, double b, double c, double* out) {
    g_LSC.LSCToWorld(a, b, c);
    out[0] = a;
    out[1] = b;
    out[2] = c;
  };
  nc(10, 0, 3, p);
  nc(0, 0, 7, p + 3);
  nc(1, 1, 0, p + 6);
  // Normals: NC +X direction at every corner.
  for (int k = 0; k < 3; ++k) {
    n[3 * k] = 0;
    n[3 * k + 1] = 1;
    n[3 * k + 2] = 0;
  }
  gw.MeshAddTriangles(m, p, n, 3, nullptr);
  gw.MeshMoveLSC(m, 0, 0, 5);
  EXPECT_NEAR(m->vertices[0]->x, 3 + 5, 1e-12);  // along world X
  EXPECT_NEAR(m->normals[0]->y, 1, 1e-12);       // a move leaves normals alone
  gw.MeshMoveLSC(m, 0, 0, -5);
  gw.MeshRotateLSC(m, g_Pi / 2);
  double a = m->vertices[0]->x, b = m->vertices[0]->y, c = m->vertices[0]->z;
  g_LSC.WorldToLSC(a, b, c);
  EXPECT_NEAR(a, 0, 1e-9);
  EXPECT_NEAR(b, 10, 1e-9);
  EXPECT_NEAR(c, 3, 1e-9);
  a = m->vertices[1]->x, b = m->vertices[1]->y, c = m->vertices[1]->z;
  g_LSC.WorldToLSC(a, b, c);
  EXPECT_NEAR(a, 0, 1e-9);  // on the axis: stays
  EXPECT_NEAR(b, 0, 1e-9);
  // The normal turned with the vertices: NC +X became NC +Y (world Z).
  EXPECT_NEAR(m->normals[0]->x, 0, 1e-9);
  EXPECT_NEAR(m->normals[0]->y, 0, 1e-9);
  EXPECT_NEAR(m->normals[0]->z, 1, 1e-9);
  gw.FreeMesh(m);
}

TEST_F(SolidGateway, SolidMeshesAreOneRecordedMeshFacingOutwards) {
  MbSolid* a = Box(0, 0, 0, 10, 10, 10);
  a->SetColor(0x112233);
  MbSolid* b = gw.MakeCylinderSolid(30, 0, 0, 10, 10);
  int meshes = g_MeshRegistry.Count();
  CFaceTRNG* ma = gw.SolidMesh(a);
  CFaceTRNG* mb = gw.SolidMesh(b);
  size_t ta = ma->TrianglesCount(), tb = mb->TrianglesCount();
  gw.FreeMesh(ma);
  gw.FreeMesh(mb);
  CNodeList both;
  both.Append(a);
  both.Append(b);
  CFaceTRNG* m = gw.SolidsMesh(both);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->TrianglesCount(), ta + tb);
  EXPECT_EQ(m->colour, 0x112233);
  EXPECT_EQ(g_MeshRegistry.Count(), meshes + 1);  // no intermediate meshes stay recorded
  // The box's triangles face away from its centre.
  for (size_t i = 0; i < ta; ++i) {
    const CTrianTRNG* t = m->triangles[i];
    double cx = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3 - 5;
    double cy = (t->vertex[0]->y + t->vertex[1]->y + t->vertex[2]->y) / 3 - 5;
    double cz = (t->vertex[0]->z + t->vertex[1]->z + t->vertex[2]->z) / 3 - 5;
    EXPECT_GT(cx * t->normal[0]->x + cy * t->normal[0]->y + cz * t->normal[0]->z, 0);
  }
  both.Append(nullptr);
  EXPECT_EQ(gw.SolidsMesh(both), nullptr);
  CNodeList none;
  EXPECT_EQ(gw.SolidsMesh(none), nullptr);
  CFaceTRNG* fm = gw.FaceMesh(a->GetFace(0));
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->TrianglesCount(), 2u);
  // ReleaseAll (TearDown) frees the meshes still recorded.
}

// Sheets over faces and over edges -----------------------------------------------------------------

// The key of a face as the region makes it: the surface points at the low
// corner, the high corner and the middle of its parameter ranges.
std::array<double, 9> FaceKeyOf(const MbFace* f) {
  const MbSurface& s = f->GetSurface();
  MbCartPoint3D lo, hi, mid;
  s.PointOn(s.GetUMin(), s.GetVMin(), lo);
  s.PointOn(s.GetUMax(), s.GetVMax(), hi);
  s.PointOn(s.GetUMid(), s.GetVMid(), mid);
  return {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, mid.x, mid.y, mid.z};
}

TEST_F(SolidGateway, MatchingFacesBecomeASheetMovedOutByTheAllowance) {
  MbSolid* box = Box(0, 0, 0, 10, 20, 5);
  std::array<double, 9> top{}, side{}, none{};
  for (size_t i = 0; i < box->GetFacesCount(); ++i) {
    const std::array<double, 9> k = FaceKeyOf(box->GetFace(i));
    if (std::fabs(k[2] - 5) < 1e-9 && std::fabs(k[5] - 5) < 1e-9) top = k;
    if (std::fabs(k[0]) < 1e-9 && std::fabs(k[3]) < 1e-9) side = k;
  }
  none = top;
  none[8] += 1;  // a key of no face
  struct Case {
    const char* name;
    std::vector<std::array<double, 9>*> keys;
    size_t faces;
    double area, zmax, xmin;
  };
  // a face matched by two keys is taken once
  const Case cases[] = {{"top", {&top}, 1, 200, 7, 0},
                        {"top twice", {&top, &top}, 1, 200, 7, 0},
                        {"top and side", {&top, &side}, 2, 0, 7, -2},
                        {"none", {&none}, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNodeList keys;
    for (std::array<double, 9>* k : c.keys) keys.Append(k->data());
    MbSolid* sheet = gw.ThickenMatchingFaces(box, keys, 2);
    keys.Clear();
    if (c.faces == 0) {
      EXPECT_EQ(sheet, nullptr);
      continue;
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetFacesCount(), c.faces);
    const MbCube b = sheet->GetBox();
    EXPECT_NEAR(b.pmax.z, c.zmax, 1e-6);  // the top moved up by the allowance
    EXPECT_NEAR(b.pmin.x, c.xmin, 1e-6);  // the side out along -X
    if (c.area > 0) {
      EXPECT_NEAR(sheet->Area(), c.area, 1e-6);
    }
    gw.DeleteSolid(sheet);
  }
  gw.DeleteSolid(box);
}

TEST_F(SolidGateway, SheetOverASolidsEdgesFacesNcUp) {
  MbSolid* box = Box(0, 0, 0, 10, 20, 5);
  // the rim of the top and of the bottom: each runs round its own face the
  // other way as seen from above
  for (double z : {5.0, 0.0}) {
    SCOPED_TRACE(z);
    MbEdgeSet set(box);
    std::vector<const MbCurveEdge*> rim;
    for (size_t i = 0; i < set.Count(); ++i) {
      const MbCurveEdge* e = set.Edge(i);
      if (std::fabs(e->GetBegin().z - z) < 1e-9 && std::fabs(e->GetEnd().z - z) < 1e-9) rim.push_back(e);
    }
    ASSERT_EQ(rim.size(), 4u);
    // in the order they run round, as a chain holds them
    auto touch = [](const MbCartPoint3D& a, const MbCartPoint3D& b) { return Distance3D(a, b) < 1e-9; };
    for (size_t i = 1; i < rim.size(); ++i)
      for (size_t j = i; j < rim.size(); ++j) {
        const MbCurveEdge* p = rim[i - 1];
        if (touch(p->GetEnd(), rim[j]->GetBegin()) || touch(p->GetEnd(), rim[j]->GetEnd()) ||
            touch(p->GetBegin(), rim[j]->GetBegin()) || touch(p->GetBegin(), rim[j]->GetEnd())) {
          std::swap(rim[i], rim[j]);
          break;
        }
      }
    CNodeList edges;
    for (const MbCurveEdge* e : rim) edges.Append(const_cast<MbCurveEdge*>(e));
    MbSolid* sheet = gw.MakeSheetFromCurves(edges, false);
    edges.Clear();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NEAR(sheet->Area(), 200, 1e-6);
    const MbFace* f = sheet->GetFace(0);
    const MbSurface& s = f->GetSurface();
    MbVector3D n;
    ASSERT_TRUE(f->Normal(s.GetUMid(), s.GetVMid(), n));
    EXPECT_GT(n.z, 0.99);
    gw.DeleteSolid(sheet);
  }
  CNodeList empty;
  EXPECT_EQ(gw.MakeSheetFromCurves(empty, false), nullptr);
  gw.DeleteSolid(box);
}

// Null inputs everywhere ------------------------------------------------------------------------

TEST_F(SolidGateway, NullInputsGiveNeutralResults) {
  Bstr text(u"x");
  CNodeList list;
  EXPECT_EQ(gw.CopySolid(nullptr), nullptr);
  EXPECT_EQ(gw.MergeSolidFaces(list), nullptr);
  gw.DetachSolidParts(nullptr, list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(gw.CutSolidByFace(nullptr, nullptr), nullptr);
  EXPECT_EQ(gw.CutSolidByFaces(nullptr, nullptr), nullptr);
  EXPECT_EQ(gw.ThickenSolidSide(nullptr, 1, true), nullptr);
  EXPECT_EQ(gw.ThickenMatchingFaces(nullptr, list, 1), nullptr);
  EXPECT_EQ(gw.ThickenSolid(nullptr, 1), nullptr);
  EXPECT_EQ(gw.MakeSheetFromCurves(list, true), nullptr);
  EXPECT_EQ(gw.UniteTwoSolids(nullptr, nullptr), nullptr);
  gw.CollectFaceLevels(nullptr, nullptr, list);
  EXPECT_EQ(gw.BoundaryEdgeCount(nullptr), 0);
  EXPECT_EQ(gw.SurfaceParamStep(nullptr, 0.1, true), 0);
  EXPECT_FALSE(gw.SolidsIntersect(nullptr, nullptr, true));
  EXPECT_FALSE(gw.SolidsCross(nullptr, nullptr));
  EXPECT_FALSE(gw.HasOverlappingFaces(nullptr));
  EXPECT_EQ(gw.BooleanDifference(nullptr, nullptr, text, 0), nullptr);
  EXPECT_EQ(gw.BooleanIntersection(nullptr, nullptr, text, 0), nullptr);
  EXPECT_EQ(gw.BooleanUnion(nullptr, nullptr, text, 0), nullptr);
  EXPECT_EQ(gw.BooleanDifferenceList(nullptr, list, text), nullptr);
  EXPECT_EQ(gw.BooleanUnionList(nullptr, list, text), nullptr);
  EXPECT_EQ(gw.SectionContour(nullptr, nullptr, 0), nullptr);
  EXPECT_FALSE(gw.WriteSolidFile(Bstr(u"x"), nullptr));
  EXPECT_EQ(text.Utf16(), u"x");
  HoleList holes;
  gw.FindCylindricalHoles(nullptr, holes.list);
  EXPECT_EQ(holes.list.Count(), 0);
  EXPECT_EQ(gw.ExtrudeContourLSC(nullptr, 1, 0, 0), nullptr);
  EXPECT_EQ(gw.FaceMesh(nullptr), nullptr);
  EXPECT_EQ(gw.SolidMesh(nullptr), nullptr);
  gw.MeshAddTriangles(nullptr, nullptr, nullptr, 3, nullptr);
  gw.MeshMoveLSC(nullptr, 1, 1, 1);
  gw.MeshRotateLSC(nullptr, 1);
  gw.SetMeshColor(nullptr, 1);
  gw.SetMeshTransparency(nullptr, 1);
  double* v = nullptr;
  double* n = nullptr;
  int len = 5;
  std::int32_t col = 3;
  double tr = 2;
  gw.MeshToArrays(nullptr, v, n, len, col, tr);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(col, 3);
}

// Analysis --------------------------------------------------------------------------------------

TEST_F(SolidGateway, FaceLevelsFromTheTopDown) {
  MbSolid* b = Box(0, 0, 0, 10, 10, 10);
  CNodeList levels;
  gw.CollectFaceLevels(b, nullptr, levels);
  ASSERT_EQ(levels.Count(), 2);
  EXPECT_NEAR(levels.NodeAt(0)->Double(), 10, 1e-9);
  EXPECT_NEAR(levels.NodeAt(1)->Double(), 0, 1e-9);
  MbSolid* near = Box(20, 0, 0, 30, 10, 10.0005);
  gw.CollectFaceLevels(near, nullptr, levels);
  EXPECT_EQ(levels.Count(), 2);
  // A stepped part: levels 10, 6, 3, 0; B has a horizontal face at 6.0005 only.
  MbSolid* step = gw.UniteTwoSolids(gw.UniteTwoSolids(Box(0, 0, 0, 10, 10, 3), Box(0, 0, 0, 5, 10, 6)),
                                    Box(0, 0, 0, 2, 10, 10));
  CNodeList l2;
  gw.CollectFaceLevels(step, nullptr, l2);
  ASSERT_EQ(l2.Count(), 4);
  MbSolid* flat = Box(40, 0, 5, 50, 10, 6.0005);
  CNodeList l3;
  gw.CollectFaceLevels(step, flat, l3);
  ASSERT_EQ(l3.Count(), 3);
  EXPECT_NEAR(l3.NodeAt(1)->Double(), 6, 1e-9);
  MbSolid* off = Box(40, 0, 5, 50, 10, 6.002);
  CNodeList l4;
  gw.CollectFaceLevels(step, off, l4);
  EXPECT_EQ(l4.Count(), 2);
}

TEST_F(SolidGateway, IntersectionsOverlapsAndBoundaries) {
  MbSolid* a = Box(0, 0, 0, 10, 10, 10);
  MbSolid* touching = Box(10, 0, 0, 20, 10, 10);
  EXPECT_TRUE(gw.SolidsIntersect(a, touching, true));
  EXPECT_FALSE(gw.SolidsIntersect(a, touching, false));
  EXPECT_FALSE(gw.SolidsCross(a, touching));
  EXPECT_TRUE(gw.SolidsCross(a, Box(5, 5, 5, 15, 15, 15)));
  EXPECT_EQ(gw.BoundaryEdgeCount(a), 0);
  EXPECT_EQ(gw.BoundaryEdgeCount(gw.MakeSectionPlane(3, 0)), 4);
  EXPECT_FALSE(gw.HasOverlappingFaces(a));
  // Two faces on one plane that overlap: a merge of two overlapping boxes' faces.
  CNodeList two;
  two.Append(a);
  two.Append(Box(5, 0, 0, 15, 10, 10));
  MbSolid* merged = gw.MergeSolidFaces(two);
  EXPECT_TRUE(gw.HasOverlappingFaces(merged));
  // Thick solids and the parameter step.
  MbSolid* thick = gw.ThickenSolid(gw.MakeSectionPlane(5, 0), -2);
  ASSERT_NE(thick, nullptr);
  EXPECT_NEAR(thick->Volume(), 10 * 10 * 2, 1e-6);
  EXPECT_NEAR(thick->GetBox().pmin.z, -2, 1e-7);
  // All faces of a closed solid: a wall around it (outwards) or inside it.
  EXPECT_NEAR(Volume(gw.ThickenSolidSide(a, 1, true)), 12 * 12 * 12 - 1000, 1e-6);
  EXPECT_NEAR(Volume(gw.ThickenSolidSide(a, 1, false)), 1000 - 8 * 8 * 8, 1e-6);
  MbSolid* cyl = gw.MakeCylinderSolid(0, 0, 0, 20, 10);
  const MbSurface* side = nullptr;
  for (size_t i = 0; i < cyl->GetFacesCount(); ++i)
    if (cyl->GetFace(i)->GetSurface().Kind() == MbSurfaceKind::Cylinder) side = &cyl->GetFace(i)->GetSurface();
  ASSERT_NE(side, nullptr);
  double step = gw.SurfaceParamStep(side, 0.01, true);
  // Chord of radius 10 with sagitta 0.01: 2 sqrt(0.01 (20 - 0.01)) long, in radians / 10.
  EXPECT_NEAR(step, 2 * std::sqrt(0.01 * (20 - 0.01)) / 10, 1e-6);
}

TEST_F(SolidGateway, OverlapsAmongManyFacesAreFoundWhereverTheyLie) {
  // Faces merged from a row of boxes apart from each other, listed right to
  // left; with one more box overlapping the first in the list (the right
  // end) the merge holds faces on one plane that overlap, without it none.
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    CNodeList row;
    for (int k = 29; k >= 0; --k) row.Append(Box(3 * k, 0, 0, 3 * k + 2, 10, 10));
    if (overlap) row.Append(Box(79.5, 0, 0, 91, 10, 10));  // over the last three, past others in X
    MbSolid* merged = gw.MergeSolidFaces(row);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(gw.HasOverlappingFaces(merged), overlap);
  }
}
