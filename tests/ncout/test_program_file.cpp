// The NC program file on a disk that fills up and after a save that was
// killed: the program written earlier is kept whole, and the temporaries of
// killed saves of the same file are cleared away by the next save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "core/CoreMessages.h"
#include "ncout/ExternalPost.h"
#include "ncout/Program.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "tests/support/FileSizeLimit.h"

namespace {

class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputWorld();
    previousHandler = SetCoreMessageHandler([this](const std::u16string& message, const std::u16string&) {
      shown.push_back(zavek::os::Utf16ToUtf8(message));
    });
    char name[] = "/tmp/zavek-program-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    path = zavek::os::JoinPath(folder, "prog.nc");
  }
  void TearDown() override {
    zavek::os::RemoveTree(folder);
    SetCoreMessageHandler(previousHandler);
    ResetOutputWorld();
  }
  // A program of many blocks (some kilobytes).
  void Blocks(const char16_t* word, int count) {
    std::vector<std::u16string> lines;
    for (int i = 1; i <= count; ++i)
      lines.push_back(u"N" + zavek::os::Utf8ToUtf16(std::to_string(i)) + u" G01 " + word + u" F500");
    text.SetAll(lines);
  }

  CoreMessageHandler previousHandler;
  std::vector<std::string> shown;
  std::string folder, path;
  CProgramTextList text;
};

TEST_F(ProgramFileTest, AFullDiskKeepsTheEarlierProgram) {
  Blocks(u"X10", 100);
  ASSERT_TRUE(SaveProgramFile(path, &text));
  std::string earlier;
  ASSERT_TRUE(zavek::os::ReadFile(path, earlier));
  Blocks(u"X20 Y30 Z-5", 400);
  {
    zavek::test::FileSizeLimit full(earlier.size());
    ASSERT_TRUE(full.Active());
    EXPECT_FALSE(SaveProgramFile(path, &text));
  }
  std::string back;
  ASSERT_TRUE(zavek::os::ReadFile(path, back));
  EXPECT_TRUE(back == earlier) << back.size() << " bytes instead of " << earlier.size();
  EXPECT_EQ(zavek::os::ListFolder(folder), std::vector<std::string>{"prog.nc"});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Ошибка сохранения программы в файл");
}

TEST_F(ProgramFileTest, TheNextSaveRemovesTheTemporariesOfKilledSaves) {
  for (const char* left : {"prog.nc.~3f9a0c11d2e4", "prog.nc.~000000000000"})
    ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, left), "N1 G01 X"));
  ASSERT_TRUE(zavek::os::WriteFile(zavek::os::JoinPath(folder, "other.nc.~3f9a0c11d2e4"), "N1"));
  Blocks(u"X10", 3);
  ASSERT_TRUE(SaveProgramFile(path, &text));
  EXPECT_EQ(zavek::os::ListFolder(folder), (std::vector<std::string>{"other.nc.~3f9a0c11d2e4", "prog.nc"}));
}

}  // namespace
