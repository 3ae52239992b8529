// The postprocessor list dialog: the folder's files, deletion after the
// question, the properties with the machine cycles of a file, and the
// editor started from $VISUAL / $EDITOR with an argument vector.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "SetupTestSupport.h"
#include "platform/os/Folders.h"
#include "setup/PostProcessorsDialog.h"
#include "shell/Settings.h"

namespace {

using zavek::ui::ModalScript;
using setuptest::SetupTest;

class PostProcessorsDialogTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    folder = zavek::os::JoinPath(addin, "POSTPROCESSORS");
    std::ifstream sample(std::string(ZAVEK_STAGE_DIR) + "/POSTPROCESSORS/ISO_Fanuc.py3", std::ios::binary);
    std::ofstream(zavek::os::JoinPath(folder, "alpha.py3"), std::ios::binary) << sample.rdbuf();
    std::ofstream(zavek::os::JoinPath(folder, "beta.2.py3")) << "";
    std::ofstream(zavek::os::JoinPath(folder, "notes.txt")) << "";
    for (const char* name : {"VISUAL", "EDITOR"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? value : "");
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved)
      if (!value.empty()) setenv(name.c_str(), value.c_str(), 1);
    SetupTest::TearDown();
  }
  std::string folder;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(PostProcessorsDialogTest, ListDeleteAndProperties) {
  // The properties of alpha list its machine cycles; then beta.2 is deleted
  // after a "no" and a "yes".
  driver.QueueModal(ModalScript::Dialog("1120")
                        .Set("100", "0")
                        .Press("105")
                        .Set("100", "1")
                        .Press("103")
                        .Press("103")
                        .Press("2"));
  driver.QueueModal(ModalScript::Dialog("1121").Press("2"));
  driver.QueueAnswer(IDNO, "Вы действительно хотите удалить постпроцессор?");
  driver.QueueAnswer(IDYES, "Вы действительно хотите удалить постпроцессор?");
  CDialogPostProcessorsList dialog(nullptr);
  ASSERT_EQ(dialog.Count(), 2);
  dialog.DoModal();
  driver.ExpectAllConsumed();
  EXPECT_TRUE(zavek::os::FileExists(zavek::os::JoinPath(folder, "alpha.py3")));
  EXPECT_FALSE(zavek::os::FileExists(zavek::os::JoinPath(folder, "beta.2.py3")));
  EXPECT_EQ(dialog.Count(), 1);
  // The properties dialog is in the transcript with its caption.
  bool found = false;
  for (const auto& entry : zavek::ui::Transcript())
    if (entry.text == u"1121") {
      found = true;
      EXPECT_EQ(entry.caption, u"Свойства постпроцессора alpha");
    }
  EXPECT_TRUE(found);
}

TEST_F(PostProcessorsDialogTest, PropertiesListTheCyclesOfTheFile) {
  CPostProcessorsList list;
  CPostProcessor* alpha = list.Find(Bstr(u"alpha"));
  ASSERT_TRUE(alpha);
  driver.QueueModal(ModalScript::Dialog("1121").Press("2"));
  CPropertyPostProcessor properties(*alpha, nullptr);
  properties.DoModal();
  ASSERT_FALSE(properties.cycles.empty());
  EXPECT_TRUE(alpha->cycles.empty());  // the list's entry is not read
}

TEST_F(PostProcessorsDialogTest, EditorFromTheEnvironmentWithAnArgumentVector) {
  // $VISUAL before $EDITOR; blanks split the words, nothing else is
  // interpreted (no shell): the file is one argument whatever it holds.
  setenv("EDITOR", "ed", 1);
  setenv("VISUAL", "vi  -n", 1);
  EXPECT_EQ(EditorCommand("/p/a b;rm -rf x.py3"), (std::vector<std::string>{"vi", "-n", "/p/a b;rm -rf x.py3"}));
  unsetenv("VISUAL");
  EXPECT_EQ(EditorCommand("f"), (std::vector<std::string>{"ed", "f"}));

  // The editor gets the selected file after its own words: touch makes the
  // marker (and touches the file).
  const std::string marker = dir + "/editor-ran";
  setenv("EDITOR", ("touch " + marker).c_str(), 1);
  driver.QueueModal(ModalScript::Dialog("1120").Set("100", "0").Press("101").Press("2"));
  {
    CDialogPostProcessorsList dialog(nullptr);
    dialog.DoModal();
    EXPECT_EQ(dialog.selectedPath, zavek::os::JoinPath(folder, zavek::os::Utf16ToUtf8(dialog.NameAt(0).Utf16()) + ".py3"));
  }
  bool created = false;
  for (int i = 0; i < 100 && !created; ++i) {
    created = zavek::os::FileExists(marker);
    if (!created) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(created);

  // An editor that cannot be started is named in a message.
  setenv("EDITOR", "/nonexistent/editor --wait", 1);
  driver.QueueModal(ModalScript::Dialog("1120").Press("102").Press("2"));
  driver.QueueAnswer(IDOK, "Не удалось запустить процесс\n/nonexistent/editor");
  CDialogPostProcessorsList dialog(nullptr);
  dialog.DoModal();
  driver.ExpectAllConsumed();
}

}  // namespace
