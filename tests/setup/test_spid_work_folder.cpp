// Setup: the work folder of each setup instance, its clean-up, and the
// kernel gateway's use of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/SolidGateway.h"
#include "platform/os/FolderLock.h"
#include "platform/os/Folders.h"
#include "setup/SPID.h"

namespace {

class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this test's own: ctest runs the tests side by side.
    std::string tmpl = zavek::os::JoinPath(::testing::TempDir(), "zavek_spid_testXXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    ReleaseSPID();
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    zavek::os::RemoveTree(root_);
  }
  std::string Parent() const { return zavek::os::JoinPath(zavek::os::UserTempFolder(), "TEMP_Zavek_MILL"); }
  std::string root_, oldTmp_;
  bool hadTmp_ = false;
};

}  // namespace

TEST_F(WorkFolder, EachSetupHasItsOwnFolderRemovedWithIt) {
  CSPID* a = GetSPID();
  std::string first = a->sSessionFolder.Utf8();
  EXPECT_EQ(zavek::os::FolderOf(first), Parent());
  std::string name = zavek::os::FileNameOf(first);
  ASSERT_EQ(name.size(), 41u);
  EXPECT_EQ(name.substr(0, 4), "NC_{");
  EXPECT_TRUE(zavek::os::FolderExists(first));
  EXPECT_EQ(GetSPID(), a);
  EXPECT_EQ(SolidGatewayWorkFolder(), first);
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(first, "Model.c3d"), "x"));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(first, "SF_3.c3d"), "x"));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(first, "output.tmp"), "x"));
  ReleaseSPID();
  EXPECT_FALSE(zavek::os::PathExists(first));
  EXPECT_EQ(CurrentSPID(), nullptr);
  EXPECT_EQ(SolidGatewayWorkFolder(), "");
  std::string second = GetSPID()->sSessionFolder.Utf8();
  EXPECT_NE(second, first);
  // Working copies have no folder, and assigning one back keeps the folder.
  CSPID copy(*GetSPID());
  EXPECT_TRUE(copy.sSessionFolder.View().empty());
  *GetSPID() = copy;
  EXPECT_EQ(GetSPID()->sSessionFolder.Utf8(), second);
}

TEST_F(WorkFolder, FoldersOfEarlierRunsAreCleanedUp) {
  ASSERT_TRUE(zavek::os::MakeFolders(Parent()));
  std::string guid = "{00000000-0000-0000-0000-000000000001}";
  std::string stale = zavek::os::JoinPath(Parent(), "NC_" + guid);
  std::string keeps = zavek::os::JoinPath(Parent(), "NC_{00000000-0000-0000-0000-000000000002}");
  std::string shortName = zavek::os::JoinPath(Parent(), "NC_short");
  std::string other = zavek::os::JoinPath(Parent(), "Other");
  for (const std::string& f : {stale, keeps, shortName, other}) ASSERT_TRUE(zavek::os::MakeFolders(f));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(stale, "Model1.c3d"), "x"));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(keeps, "Model1.c3d"), "x"));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(keeps, "LSC.txt"), "x"));  // 7 characters: kept
  Bstr folder;
  ASSERT_TRUE(CSPID::CreateSessionFolder(folder));
  EXPECT_FALSE(zavek::os::PathExists(stale));
  EXPECT_TRUE(zavek::os::FileExists(zavek::os::JoinPath(keeps, "LSC.txt")));
  EXPECT_FALSE(zavek::os::FileExists(zavek::os::JoinPath(keeps, "Model1.c3d")));
  EXPECT_TRUE(zavek::os::FolderExists(shortName));
  EXPECT_TRUE(zavek::os::FolderExists(other));
  // An empty work folder is simply removed.
  CSPID::DeleteSessionFiles(folder);
  EXPECT_FALSE(zavek::os::PathExists(folder.Utf8()));
}

// Runs side by side with other runs of the program: every run cleans up the
// folders of earlier runs while the others make and drop their own. A run's
// folder must never go from under it, not even in the moment it is made.
TEST_F(WorkFolder, FoldersOfRunsSideBySideStayWithTheirRuns) {
  constexpr int kRuns = 4;
  constexpr int kRounds = 150;
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; ++r) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The run ends here, whatever happens (never back into the test).
      int lost = 0;
      try {
        for (int k = 0; k < kRounds; ++k) {
          Bstr folder;
          if (!CSPID::CreateSessionFolder(folder)) {
            ++lost;
            continue;
          }
          const std::string f = folder.Utf8();
          const std::string model = zavek::os::JoinPath(f, "Model1.c3d");
          if (!zavek::os::IsFolderLocked(f) || !zavek::os::WriteFile(model, "x") || !zavek::os::FileExists(model))
            ++lost;
          CSPID::DeleteSessionFiles(folder);
        }
      } catch (...) {
        ++lost;  // the failure message found no one to answer it
      }
      _exit(lost == 0 ? 0 : 1);
    }
    runs.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0) << "runs whose work folder went from under them";
  EXPECT_TRUE(zavek::os::ListFolder(Parent()).empty());
}
