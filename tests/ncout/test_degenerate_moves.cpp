// Moves that the NC text cannot carry as they stand: elements shorter than
// the output resolution, arcs whose R form is ill-conditioned (near a half or
// a full turn, a radius tiny against the rounding, no length at all). Each
// case goes through the frame building and the LinuxCNC sample
// postprocessor's templates (and the default texts in both arc formats), and
// LinuxCNC's own interpreter reads the program: to its end, with the arcs it
// rebuilds about the planned centre and the tool where the path ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/Element.h"
#include "display/Unit.h"
#include "ncout/ArcBlocks.h"
#include "ncout/ContourFrames.h"
#include "ncout/MotionFrames.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// ---- the planner alone ------------------------------------------------------------

TEST(ArcBlockPlannerTest, WhichArcsTheRFormCarries) {
  struct Case {
    double radius, degrees;
    bool well;
  } cases[] = {
      {5, 90, true},      {5, 135, true},    {5, 10, true},       {5, 150, false},  {5, 179.9999, false},
      {5, 180, false},    {5, 270, true},    {5, 300, true},      {5, 340, false},  {5, 359.9, false},
      {0.0015, 90, false}, {0.01, 90, true}, {0.001, 60, false},  {100, 0.001, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArcBlockPlanner::IsWellConditioned(c.radius, c.degrees * kDeg, 0.001), c.well)
        << "R " << c.radius << ", " << c.degrees << " degrees";
}

// The blocks of an arc of radius R about the origin from angle 0.
std::vector<ArcBlock> Blocks(double radius, double degrees, double rise = 0) {
  ArcBlockPlanner plan;
  const double end = degrees * kDeg;
  plan.SetArc(0, 0, radius, radius, 0, 0, radius * std::cos(end), radius * std::sin(end), rise, true);
  plan.Run();
  return plan.Blocks();
}

TEST(ArcBlockPlannerTest, BlocksKeepArcsAndSplitIntoQuarters) {
  struct Case {
    double radius, degrees;
    size_t count;
    bool arcs;
  } cases[] = {
      {5, 90, 1, true},           // a real arc stays one arc
      {5, 135, 1, true},
      {5, 179.9999, 2, true},     // two quarters
      {5, 359.9, 4, true},        // four quarters
      {0.0015, 90, 1, false},     // its sagitta is under the resolution: a line
      {0.0015, 359.9, 4, false},  // a tiny circle as four lines
      {0.001, 0.0001, 0, false},  // nowhere to go: nothing
  };
  for (const Case& c : cases) {
    const std::vector<ArcBlock> blocks = Blocks(c.radius, c.degrees);
    ASSERT_EQ(blocks.size(), c.count) << "R " << c.radius << ", " << c.degrees << " degrees";
    for (const ArcBlock& b : blocks) {
      EXPECT_EQ(b.isArc, c.arcs) << "R " << c.radius << ", " << c.degrees << " degrees";
      EXPECT_NEAR(std::hypot(b.a, b.b), c.radius, 1e-9);
      EXPECT_NEAR(b.sweep, c.degrees * kDeg / c.count, 1e-9);
    }
  }
  // A helix rises evenly over its blocks and ends at its end.
  const std::vector<ArcBlock> helix = Blocks(5, 359.9, -2);
  ASSERT_EQ(helix.size(), 4u);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(helix[k].w, -2.0 * (k + 1) / 4, 1e-12);
}

// ---- through frames, the postprocessor and rs274 --------------------------------------

// One canonical move rs274 reports: the end, and for an arc its centre.
struct CanonMove {
  bool arc = false;
  double x = 0, y = 0, z = 0, cx = 0, cy = 0;
};

bool ReadCanon(const std::string& out, std::vector<CanonMove>& moves) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    CanonMove m;
    const size_t feed = line.find("STRAIGHT_FEED(");
    const size_t arc = line.find("ARC_FEED(");
    if (feed != std::string::npos) {
      if (std::sscanf(line.c_str() + feed, "STRAIGHT_FEED(%lf, %lf, %lf", &m.x, &m.y, &m.z) != 3) return false;
    } else if (arc != std::string::npos) {
      int turn = 0;
      m.arc = true;
      if (std::sscanf(line.c_str() + arc, "ARC_FEED(%lf, %lf, %lf, %lf, %d, %lf", &m.x, &m.y, &m.cx, &m.cy, &turn,
                      &m.z) != 6)
        return false;
    } else {
      continue;
    }
    moves.push_back(m);
  }
  return true;
}

struct Point {
  double x, y, z;
};

// A toolpath element as the table gives it (elements themselves do not copy).
struct Move {
  char type;
  Point s, e, c;
  double radius;
  int direction;  // > 0 clockwise
};

// A degenerate element between two normal moves; `centre` is the centre of
// the case's arcs, `arcs` how many arcs rs274 must read (the normal moves
// are straight), `end` where the path ends.
struct Case {
  const char* name;
  std::vector<Move> elements;
  Point centre;
  int arcs;
  Point end;
};

Move Line(Point s, Point e) { return {'L', s, e, {0, 0, 0}, 0, 0}; }

Move Arc(Point c, double radius, Point s, Point e, int direction, char type = 'A') {
  return {type, s, e, {c.x, c.y, s.z}, radius, direction};
}

std::unique_ptr<CElement> ElementOf(const Move& m) {
  auto el = std::make_unique<CElement>();
  el->Init(m.s.x, m.s.y, m.s.z, m.e.x, m.e.y, m.e.z, m.type, 0);
  el->cx = m.c.x, el->cy = m.c.y, el->cz = m.c.z;
  el->radius = m.radius;
  el->direction = m.direction;
  el->feed = 100;
  return el;
}

// An arc about c of radius r from angle a0 sweeping `degrees` counter-clockwise, at z.
Move ArcFrom(Point c, double r, double a0, double degrees, double z = -1) {
  const double a1 = a0 + degrees * kDeg;
  return Arc(c, r, {c.x + r * std::cos(a0), c.y + r * std::sin(a0), z},
             {c.x + r * std::cos(a1), c.y + r * std::sin(a1), z}, -1);
}

Point EndOf(const Move& m) { return m.e; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const Point a{0, 0, -1}, b{10, 0, -1};
  auto around = [&](const char* name, Move middle, Point centre, int arcs) {
    const Point m = EndOf(middle);
    const Point out{m.x, m.y + 10, m.z};
    cases.push_back({name, {Line(a, b), middle, Line(m, out)}, centre, arcs, out});
  };
  // No length at all, R 0.001.
  around("zero-length arc", Arc({10, 0.001, -1}, 0.001, b, b, -1), {10, 0.001, -1}, 0);
  // 0.001 mm long, R 0.001.
  around("0.001 mm arc", ArcFrom({10 - 0.001, 0, -1}, 0.001, 0, 180 / kPi), {9.999, 0, -1}, 0);
  around("arc of 179.9999 degrees", ArcFrom({15, 0, -1}, 5, kPi, 179.9999), {15, 0, -1}, 2);
  around("arc of radius 0.0015", ArcFrom({10, 0.0015, -1}, 0.0015, -kPi / 2, 90), {10, 0.0015, -1}, 0);
  around("quarter arc (a real arc stays one)", ArcFrom({10, 5, -1}, 5, -kPi / 2, 90), {10, 5, -1}, 1);
  around("arc of 135 degrees (one arc)", ArcFrom({10, 5, -1}, 5, -kPi / 2, 135), {10, 5, -1}, 1);
  around("full circle", Arc({15, 0, -1}, 5, b, b, -1, 'C'), {15, 0, -1}, 4);
  {
    Move helix = Arc({15, 0, -1}, 5, b, {10, 0, -3}, 1, 'C');
    around("helix of a full turn", helix, {15, 0, -1}, 4);
  }
  {
    const Point t{10.0004, 0, -1}, out{10.0004, 10, -1};
    cases.push_back({"line of 0.0004 between two moves", {Line(a, b), Line(b, t), Line(t, out)}, {0, 0, 0}, 0, out});
    Move arc = ArcFrom({10.0004, 5, -1}, 5, -kPi / 2, 90);
    const Point m = EndOf(arc), after{m.x, m.y + 10, m.z};
    cases.push_back({"line of 0.0004 before an arc", {Line(a, b), Line(b, t), arc, Line(m, after)},
                     {10.0004, 5, -1}, 1, after});
  }
  {
    // A wall pass round a pocket's circle where the region was parted at many
    // heights: forty chords of 0.01 mm near the circle's extreme in X, each
    // moving X by less than a thousandth, 0.012 mm in all.
    const double r = 6.576, step = 0.0015;
    const Point centre{b.x - r, b.y, b.z};
    std::vector<Move> elements{Line(a, b)};
    Point at = b;
    for (int k = 1; k <= 40; ++k) {
      const Point next{centre.x + r * std::cos(k * step), centre.y + r * std::sin(k * step), b.z};
      elements.push_back(Line(at, next));
      at = next;
    }
    const Point out{at.x, at.y + 10, at.z};
    elements.push_back(Line(at, out));
    cases.push_back({"forty chords each moving X by less than 0.001", elements, {0, 0, 0}, 0, out});
  }
  return cases;
}

// The frames of the elements: through the contour conversion, or made
// directly (as an operation's driver does) so that only the frames' own
// writing stands between a degenerate move and the text.
void MakeFrames(const std::vector<Move>& moves, bool direct, CNodeList& frames) {
  for (const Move& move : moves) {
    std::unique_ptr<CElement> element = ElementOf(move);
    CElement& e = *element;
    if (!direct) {
      ElementToFrame(&e, frames);
      continue;
    }
    auto arc = [&](double x1, double y1, double z1, double x2, double y2, double z2) {
      CCadreISO* f = e.direction > 0
                         ? static_cast<CCadreISO*>(new CCadre_ArcG02(0, e.cx, e.cy, e.cz, e.radius, x1, y1, z1, x2,
                                                                     y2, z2, e.feed, false))
                         : new CCadre_ArcG03(0, e.cx, e.cy, e.cz, e.radius, x1, y1, z1, x2, y2, z2, e.feed, false);
      f->BuildUnits();
      frames.Append(f);
    };
    if (e.type == 'L') {
      auto* f = new CCadre_LineG01(e.sx, e.sy, e.sz, e.ex, e.ey, e.ez, e.feed, false, false, false);
      f->BuildUnits();
      frames.Append(f);
    } else if (e.type == 'A') {
      arc(e.sx, e.sy, e.sz, e.ex, e.ey, e.ez);
    } else if (e.type == 'C') {
      const double ox = 2 * e.cx - e.sx, oy = 2 * e.cy - e.sy, oz = (e.sz + e.ez) / 2;
      arc(e.sx, e.sy, e.sz, ox, oy, oz);
      arc(ox, oy, oz, e.sx, e.sy, e.ez);
    }
  }
}

// Writes every frame of the list in turn, unnumbered.
void WriteFrames(CNodeList& frames, Lines& out) {
  int number = -1;
  for (CNode* n = frames.Head(); n; n = n->next) {
    CCadreISO* frame = n->As<CCadreISO>();
    frame->SetOutputValues();
    number = frame->Write(out.list, number);
  }
}

class DegenerateMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    home_ = zavek::os::JoinPath(::testing::TempDir(), "zavek_rs274_" + std::to_string(::getpid()));
    zavek::os::MakeFolders(home_);
  }
  void TearDown() override {
    ResetOutputWorld();
    zavek::os::RemoveTree(home_);
  }

  // 0: the LinuxCNC templates; 1, 2: default texts with R, with I J words.
  void InstallOutput(int form) {
    ResetOutputWorld();
    if (form == 0) {
      CPostProcessor pp;
      pp.path =
          zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/LinuxCNC.py3");
      ASSERT_TRUE(pp.Read());
      pp.InstallGlobals();
    } else {
      NcFrameSettings().ArcFormat = form == 2 ? 1 : 0;
    }
  }

  // Writes the frames; the program text around the lines.
  std::string Program(CNodeList& frames) {
    Lines out;
    WriteFrames(frames, out);
    std::string text = "%\nG21 G17 G40 G49 G80 G90\nG00 X0 Y0 Z5\nG01 Z-1 F100\n";
    for (const std::string& line : out.Utf8()) text += line + "\n";
    return text + "M30\n%\n";
  }

  // rs274's reading; false when rs274 is not installed.
  bool Read(const std::string& program, zavek::os::ProcessResult& result) {
    const std::string path = zavek::os::JoinPath(home_, "case.ngc");
    EXPECT_TRUE(zavek::os::WriteFile(path, program));
    zavek::os::ProcessOptions options;
    options.program = "rs274";
    options.args = {"-g", "-t", std::string(ZAVEK_TEST_DATA_DIR) + "/linuxcnc.tbl", path};
    options.workingFolder = home_;
    options.environment = {{"HOME", home_}};
    options.timeoutMs = 60000;
    result = zavek::os::RunProcess(options);
    return result.started;
  }

  std::string home_;
};

TEST_F(DegenerateMovesTest, EveryCaseIsReadByLinuxCncAsPlanned) {
  static const char* const kForms[] = {"LinuxCNC templates", "default text, R", "default text, I J"};
  for (const Case& c : Cases()) {
    for (bool direct : {false, true}) {
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(std::string(c.name) + (direct ? ", frames made directly, " : ", from elements, ") +
                     kForms[form]);
        InstallOutput(form);
        CNodeList frames;
        MakeFrames(c.elements, direct, frames);
        // The path elements show what is written: each move's run from its
        // start to its end without a gap.
        for (CNode* n = frames.Head(); n; n = n->next) {
          const CCadreISO* f = n->As<CCadreISO>();
          double x = f->X1, y = f->Y1, z = f->Z1;
          for (int k = 0; k < f->units.Count; ++k) {
            // Straight elements keep their points as they are; arcs give
            // theirs through their sampling (on their circle: a start merged
            // from a left-out element lies off it by far less than the
            // resolution).
            const CUnit* unit = const_cast<CCadreISO*>(f)->units.GetUnit(k);
            CCountedArray<CountedPoint3D> points(16);
            if (unit->Kind == 'L') {
              points.Add40(CountedPoint3D{unit->Start.x, unit->Start.y, unit->Start.z, 0, 0, 0});
              points.Add40(CountedPoint3D{unit->End.x, unit->End.y, unit->End.z, 0, 0, 0});
            } else {
              unit->Discretize3D(points, 0.5, false);
            }
            ASSERT_GE(points.Count(), 2u);
            const CountedPoint3D &p = points[0], &q = points[points.Count() - 1];
            EXPECT_NEAR(std::hypot(p.x - x, p.y - y), 0, 1e-6);
            EXPECT_NEAR(p.z - z, 0, 1e-9);
            x = q.x, y = q.y, z = q.z;
          }
          if (f->units.Count > 0) {
            EXPECT_NEAR(std::hypot(f->X2 - x, f->Y2 - y), 0, 1e-6);
            EXPECT_NEAR(f->Z2 - z, 0, 1e-9);
          }
          if (n->next && !direct) {  // the next move starts where this one ended
            const CCadreISO* g = n->next->As<CCadreISO>();
            EXPECT_EQ(g->X1, f->X2);
            EXPECT_EQ(g->Y1, f->Y2);
            EXPECT_EQ(g->Z1, f->Z2);
          }
        }
        const std::string program = Program(frames);
        for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
        frames.Clear();

        zavek::os::ProcessResult read;
        if (!Read(program, read)) GTEST_SKIP() << "rs274 (linuxcnc-uspace) is not installed";
        ASSERT_TRUE(read.Succeeded()) << read.err << "\n" << program;
        ASSERT_NE(read.out.find("PROGRAM_END"), std::string::npos) << read.out << "\n" << program;
        std::vector<CanonMove> moves;
        ASSERT_TRUE(ReadCanon(read.out, moves)) << read.out;
        ASSERT_FALSE(moves.empty());
        int arcs = 0;
        for (const CanonMove& m : moves) {
          if (!m.arc) continue;
          ++arcs;
          // The arc rs274 rebuilds goes about the planned centre.
          EXPECT_NEAR(std::hypot(m.cx - c.centre.x, m.cy - c.centre.y), 0, 0.005) << program;
        }
        EXPECT_EQ(arcs, c.arcs) << program;
        const CanonMove& last = moves.back();
        EXPECT_NEAR(last.x, c.end.x, 0.0015) << program;
        EXPECT_NEAR(last.y, c.end.y, 0.0015) << program;
        EXPECT_NEAR(last.z, c.end.z, 0.0015) << program;
      }
    }
  }
}

// The full circle through the LinuxCNC templates, line by line: four quarter
// arcs, each R form well conditioned, numbered in turn.
TEST_F(DegenerateMovesTest, FullCircleIsWrittenAsFourQuarters) {
  InstallOutput(0);
  CNodeList frames;
  MakeFrames({Arc({15, 0, -1}, 5, {10, 0, -1}, {10, 0, -1}, -1, 'C')}, false, frames);
  ASSERT_EQ(frames.Count(), 2);
  Lines out;
  WriteFrames(frames, out);
  for (CNode* n = frames.Head(); n; n = n->next) {
    EXPECT_EQ(n->As<CCadreISO>()->GetLineCount(), 2);  // each half as two quarters, shown as written
    EXPECT_EQ(n->As<CCadreISO>()->units.Count, 2);
  }
  const std::vector<std::string> lines = out.Utf8();
  const std::vector<std::vector<std::string>> expected = {
      {" G03 X15 Y-5 ", " R5 "}, {" G03 X20 Y0 ", " R5 "}, {" G03 X15 Y5 ", " R5 "}, {" G03 X10 Y0 ", " R5 "}};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t k = 0; k < lines.size(); ++k)
    for (const std::string& word : expected[k]) EXPECT_NE((lines[k] + " ").find(word), std::string::npos) << lines[k];
  for (CNode* n = frames.Head(); n; n = n->next) delete n->As<CCadreISO>();
  frames.Clear();
}

}  // namespace
