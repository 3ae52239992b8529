// Assembly of the program's frame arrays from the gathered frames: which
// frames are the program's own, and what the program keeps after its own
// frames are deleted or after a panel's copy lets them go. The programs are
// large (tens of thousands of operation frames) as an array of copies makes
// them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NcTestSupport.h"
#include "ncout/MotionFrames.h"
#include "ncout/Program.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"

namespace {

class ProgramAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    ModalState.VERSION = "17";
  }
  void TearDown() override { ResetOutputWorld(); }

  // The operations' frames (owned here), in runs between the program's own
  // comments: runs x perRun moves.
  void Gather(int runs, int perRun) {
    program.BeginAssembly();
    const double box[3] = {0, 0, 0};
    program.AppendHeaderFrames(programList, u"part", box, box);
    for (int r = 0; r < runs; ++r) {
      programList.Append(new CCadre_Comment(Bstr(u"run")));
      for (int k = 0; k < perRun; ++k) {
        auto* move = new CCadre_LineG01(k, r, 0, k + 1, r, 0, 100, false, false, false);
        operations.emplace_back(move);
        programList.Append(move);
        operationFrames.Append(move);
      }
    }
  }

  std::vector<CCadreISO*> Cadres() const {
    std::vector<CCadreISO*> out;
    for (std::uint32_t i = 0; i < program.arCadres.Count(); ++i) out.push_back(program.arCadres[i]);
    return out;
  }
  std::vector<CCadreISO*> OperationFrames() const {
    std::vector<CCadreISO*> out;
    for (const auto& f : operations) out.push_back(f.get());
    return out;
  }

  CPROGRAM program;
  CNodeList programList, operationFrames, subPrograms;
  std::vector<std::unique_ptr<CCadreISO>> operations;
};

TEST_F(ProgramAssemblyTest, TheOwnFramesAreThoseOfNoOperationInProgramOrder) {
  const int runs = 300, perRun = 100;
  Gather(runs, perRun);
  program.FinishAssembly(programList, operationFrames, subPrograms);

  // Header (comment, two stock corners, safe start), a comment per run, the
  // closing comment, M05 and M30.
  ASSERT_EQ(program.arOwnCadres.Count(), static_cast<std::uint32_t>(4 + runs + 3));
  ASSERT_EQ(program.arCadres.Count(), static_cast<std::uint32_t>(4 + runs * (perRun + 1) + 3));
  std::uint32_t own = 0;
  for (CNode* n = programList.Head(); n; n = n->next) {
    CCadreISO* frame = n->As<CCadreISO>();
    if (dynamic_cast<CCadre_LineG01*>(frame)) continue;
    ASSERT_LT(own, program.arOwnCadres.Count());
    EXPECT_EQ(program.arOwnCadres[own++], frame);
  }
  EXPECT_EQ(own, program.arOwnCadres.Count());

  program.DeleteOwnFrames();
  // The operations' frames stay, in their order; the own ones are gone.
  EXPECT_EQ(Cadres(), OperationFrames());
  EXPECT_EQ(program.arOwnCadres.Count(), 0u);
}

TEST_F(ProgramAssemblyTest, DeletingTheOwnFramesKeepsTheSubprogramBlocks) {
  Gather(20, 500);
  // A subprogram block of two moves after the program's frames.
  CNodeList body;
  auto* sub = new CSubProgram(body);
  auto* a = new CCadre_LineG01(0, 0, 0, 1, 0, 0, 100, false, false, false);
  auto* b = new CCadre_LineG01(1, 0, 0, 1, 1, 0, 100, false, false, false);
  sub->output.Append(a);
  sub->output.Append(b);
  std::unique_ptr<CSubProgram> subOwner(sub);
  subPrograms.Append(sub);
  program.FinishAssembly(programList, operationFrames, subPrograms);
  ASSERT_GE(program.arCadres.Count(), 2u);
  EXPECT_EQ(program.arCadres[program.arCadres.Count() - 2], a);
  EXPECT_EQ(program.arCadres[program.arCadres.Count() - 1], b);

  program.DeleteOwnFrames();
  std::vector<CCadreISO*> expected = OperationFrames();
  expected.push_back(a);
  expected.push_back(b);
  EXPECT_EQ(Cadres(), expected);
}

TEST_F(ProgramAssemblyTest, APanelsCopyLetsTheOwnFramesGoAndTheCallerDeletesThem) {
  Gather(50, 400);
  program.FinishAssembly(programList, operationFrames, subPrograms);
  const std::uint32_t own = program.arOwnCadres.Count();
  ASSERT_GT(own, 0u);
  // The panel works on a copy that shares the frames; the guard makes the
  // copy forget its own frames when the panel ends.
  CPROGRAM copy;
  copy = program;
  auto guard = std::make_unique<ProgramPanelFramesGuard>(copy);
  EXPECT_EQ(copy.arCadres.Count(), program.arCadres.Count());
  guard.reset();
  {
    std::vector<CCadreISO*> left;
    for (std::uint32_t i = 0; i < copy.arCadres.Count(); ++i) left.push_back(copy.arCadres[i]);
    EXPECT_EQ(left, OperationFrames());
    EXPECT_EQ(copy.arOwnCadres.Count(), 0u);
  }
  // The caller still owns and deletes them once.
  EXPECT_EQ(program.arOwnCadres.Count(), own);
  program.DeleteOwnFrames();
  EXPECT_EQ(Cadres(), OperationFrames());
}

}  // namespace
