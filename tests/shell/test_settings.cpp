/*
 * Checks how the settings become a fixed-size byte record, how that record is saved, loaded or
 * refused, and how the settings dialog edits it. The code under test works on the global
 * g_Settings, so the fixture resets it around each test and collects core messages in a list. The
 * file tests build records with SerializeSettings, alter bytes and pass them through LoadSettings.
 * The dialog tests queue their script before DoModal, then read the result from g_Settings, the
 * settings file or the message transcript.
 */
#include <cstring>

#include "ShellTestSupport.h"
#include "core/CoreMessages.h"
#include "platform/os/TextCodec.h"
#include "shell/Settings.h"

using namespace shelltest;
using zavek::ui::ModalScript;

namespace {

class SettingsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_Settings = SETTINGS();
    messages.clear();
    // The lambda captures this, so TearDown must put the old handler back before the fixture is
    // destroyed; otherwise a later message would write into a dead vector.
    oldHandler = SetCoreMessageHandler(
        [this](const std::u16string& text, const std::u16string&) { messages.push_back(text); });
  }
  void TearDown() override {
    SetCoreMessageHandler(oldHandler);
    g_Settings = SETTINGS();
    ShellTest::TearDown();
  }
  // Replaces the settings file with raw bytes, making its folder first. A failed ASSERT leaves
  // just this helper, so the calling test would run on.
  void WriteBytes(const std::string& bytes) {
    zavek::os::MakeFolders(zavek::os::FolderOf(SettingsFilePath()));
    ASSERT_TRUE(zavek::os::WriteFile(SettingsFilePath(), bytes));
  }
  std::vector<std::u16string> messages;
  CoreMessageHandler oldHandler;
};

// Copies the bytes because the record is packed: doubles start at offsets such as 4 and 20, which
// are not multiples of 8, so a cast pointer would be misaligned.
double F64At(const std::string& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);  // the test machine is little-endian
  return v;
}
int32_t I32At(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace

TEST_F(SettingsTest, FileBytesSitAtTheirOffsets) {
  SETTINGS s;
  s.StockTransparency = 11;
  s.RegionTransparency = 12;
  s.ApproxAccuracy = 0.05;
  s.isVerticalArcsToLines = 1;
  s.isAllArcsToLines = 1;
  s.ArcFormat = 1;
  s.ArrowLength = 7;
  s.isNoRapidArrows = 1;
  s.RapidSpeed = 15;
  s.ToolChangeTime = 3;
  s.SpindleTime = 0.5;
  SETTINGS::SetPath(s.PythonPath, u"/usr/bin/python3");
  // Index 200 lands at byte 76 + 2 * 200 = 476, inside the range expected to be all zeros below.
  s.PythonPath[200] = u'x';  // garbage after the terminator is not written
  SETTINGS::SetPath(s.EditorPath, u"редактор");
  s.isTestVisualization = 0;
  s.isSolidVisualization = 1;
  std::string b = SerializeSettings(s);
  ASSERT_EQ(b.size(), 2132u);
  EXPECT_EQ(I32At(b, 0), 173);
  EXPECT_EQ(F64At(b, 4), 11);
  EXPECT_EQ(F64At(b, 12), 12);
  EXPECT_EQ(F64At(b, 20), 0.05);
  EXPECT_EQ(I32At(b, 28), 1);
  EXPECT_EQ(I32At(b, 32), 1);
  EXPECT_EQ(I32At(b, 36), 1);
  EXPECT_EQ(F64At(b, 40), 7);
  EXPECT_EQ(I32At(b, 48), 1);
  EXPECT_EQ(F64At(b, 52), 15);
  EXPECT_EQ(F64At(b, 60), 3);
  EXPECT_EQ(F64At(b, 68), 0.5);
  // Each path field takes 1024 bytes, or 512 UTF-16 units. This path has 16 characters, so 32
  // bytes of text are followed by 992 zeros; the second field starts at 76 + 1024 = 1100.
  EXPECT_EQ(zavek::os::Utf16LeBytesToUtf16(b.substr(76, 32)), u"/usr/bin/python3");
  EXPECT_EQ(b.substr(76 + 32, 1024 - 32), std::string(1024 - 32, '\0'));
  EXPECT_EQ(zavek::os::Utf16LeBytesToUtf16(b.substr(1100, 16)), u"редактор");
  EXPECT_EQ(b.substr(1116, 1008), std::string(1008, '\0'));
  EXPECT_EQ(I32At(b, 2124), 0);
  EXPECT_EQ(I32At(b, 2128), 1);

  // Save and load through the host's settings folder; colours keep their defaults.
  g_Settings = s;
  // The colour is not part of the record: the bytes still equal those of s after loading, and the
  // colour returns to its default.
  g_Settings.ColorStock = 0x123456;
  ASSERT_TRUE(SaveSettings());
  g_Settings = SETTINGS();
  EXPECT_EQ(LoadSettings(), SettingsLoad::Loaded);
  EXPECT_EQ(SerializeSettings(g_Settings), SerializeSettings(s));
  EXPECT_EQ(g_Settings.ColorStock, 0xBEC8AAu);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsTest, BadFilesAreReportedAndChangeNothing) {
  g_Settings.RapidSpeed = 22;  // a value held so far
  const std::string good = SerializeSettings(SETTINGS());
  std::string wrongVersion = good;
  // The version is a little-endian 173, so changing its lowest byte alone gives 172.
  wrongVersion[0] = 172;
  std::string noTerminator = good;
  // Filling the low byte of each two-byte unit makes all 512 units nonzero, which leaves the path
  // field without a terminator.
  for (size_t i = 76; i < 1100; i += 2) noTerminator[i] = 'a';
  std::string badRange = good;
  std::memset(&badRange[52], 0, 8);  // rapid speed 0
  std::string badFlag = good;
  badFlag[28] = 5;
  std::string nanValue = good;
  // Eight 0xFF bytes form a NaN. Ordered comparisons with NaN are false, so a range check written
  // as "refuse if below or above" would let it through.
  std::memset(&nanValue[20], 0xFF, 8);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"short", good.substr(0, 100)},
               {"long", good + "x"},
               {"tiny", "ab"},
               {"wrong version", wrongVersion},
               {"path without end", noTerminator},
               {"value out of range", badRange},
               {"flag", badFlag},
               {"not a number", nanValue}};
  for (const auto& c : cases) {
    messages.clear();
    WriteBytes(c.bytes);
    std::string reason;
    EXPECT_EQ(LoadSettings(&reason), SettingsLoad::Refused) << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
    EXPECT_EQ(messages.size(), 1u) << c.name;
    // The held 22 must survive each refusal, so a record has to be checked before anything is
    // copied into g_Settings.
    EXPECT_EQ(g_Settings.RapidSpeed, 22) << c.name;
    EXPECT_EQ(g_Settings.SettingsVersion, 173) << c.name;
    EXPECT_EQ(SETTINGS::GetPath(g_Settings.PythonPath), u"python3") << c.name;
  }
  // A missing file is no fault: nothing is shown.
  zavek::os::RemoveFile(SettingsFilePath());
  messages.clear();
  EXPECT_EQ(LoadSettings(), SettingsLoad::Missing);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsTest, FailedSaveIsReported) {
  // The settings folder is a file: nothing can be written there.
  Host().SetFolder(kFolderSettings, dir + "/blocked/settings");
  ASSERT_TRUE(zavek::os::WriteFile(dir + "/blocked", "x"));
  std::string reason;
  EXPECT_FALSE(SaveSettings(&reason));
  EXPECT_FALSE(reason.empty());
}

TEST_F(SettingsTest, DefaultProgramsAreFoundInPath) {
  EXPECT_EQ(SETTINGS::GetPath(g_Settings.PythonPath), u"python3");
  // The bare name python3 is resolved to a path with a folder, so the test needs python3 installed
  // on the machine. An unresolved name gives an empty string.
  std::string python = ResolveSettingsProgram(g_Settings.PythonPath);
  EXPECT_NE(python.find("/python3"), std::string::npos) << python;
  SETTINGS::SetPath(g_Settings.PythonPath, u"no-such-program-zavek");
  EXPECT_EQ(ResolveSettingsProgram(g_Settings.PythonPath), "");
  SETTINGS::SetPath(g_Settings.PythonPath, u"python3; rm -rf /");
  EXPECT_EQ(ResolveSettingsProgram(g_Settings.PythonPath), "");
}

TEST_F(SettingsTest, DialogAcceptsSavesAndDisablesArcControls) {
  driver.QueueModal(ModalScript::Dialog("1501")
                        .Set("200", "0.001")
                        .Set("100", "1")
                        .Set("101", "99.5")
                        .Set("300", "0.5")
                        .Set("301", "0.1")
                        .Set("302", "0.1")
                        .Set("203", " через центр дуги I J")
                        .Check("202", true)
                        .Set("600", "/opt/python/bin/python3")
                        .Ok());
  CDialogSettings dlg(&g_HostMainWindow);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(g_Settings.ApproxAccuracy, 0.001);
  EXPECT_EQ(g_Settings.StockTransparency, 1);
  EXPECT_EQ(g_Settings.RegionTransparency, 99.5);
  EXPECT_EQ(g_Settings.ArcFormat, 1);
  EXPECT_EQ(g_Settings.isAllArcsToLines, 1);
  EXPECT_EQ(SETTINGS::GetPath(g_Settings.PythonPath), u"/opt/python/bin/python3");
  SETTINGS saved = g_Settings;
  // Clearing the global first proves that the values come back from the file that Ok wrote, not
  // from memory.
  g_Settings = SETTINGS();
  ASSERT_EQ(LoadSettings(), SettingsLoad::Loaded);
  EXPECT_EQ(SerializeSettings(g_Settings), SerializeSettings(saved));

  // Opened again with all arcs as lines: 201 and 203 are disabled, so the
  // driver cannot operate them.
  driver.QueueModal(ModalScript::Dialog("1501").Check("201", true));
  CDialogSettings again(&g_HostMainWindow);
  try {
    again.DoModal();
    FAIL();
  } catch (const zavek::ui::UiError& e) {
    EXPECT_NE(std::string(e.what()).find("disabled"), std::string::npos);
  }
}

TEST_F(SettingsTest, DialogRefusesBadValuesWithOneMessageEach) {
  SETTINGS before = g_Settings;
  // Three values are below their limits at the first Ok: 0.0009 < 0.001, 0 < 1 and 0.4 < 0.5. The
  // second Ok has those corrected and fails on 101 alone, where 100 is not below 100. A refused Ok
  // keeps the dialog open, so the script can go on to Cancel.
  driver.QueueModal(ModalScript::Dialog("1501")
                        .Set("200", "0.0009")
                        .Set("100", "0")
                        .Set("300", "0.4")
                        .Ok()
                        .Set("101", "100")
                        .Set("100", "50")
                        .Set("200", "0.1")
                        .Set("300", "1")
                        .Ok()
                        .Cancel());
  CDialogSettings dlg(&g_HostMainWindow);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  std::string all;
  for (auto& l : zavek::ui::TranscriptMessages()) all += l + "\n";
  for (const char* text : {"Точность аппроксимации  должна быть >= 0.001", "Прозрачность должна быть >= 1%",
                           "Скорость быстрых перемещений должна быть >= 0.5 м/мин", "Прозрачность должна быть < 100%"})
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
  EXPECT_EQ(SerializeSettings(g_Settings), SerializeSettings(before));
  EXPECT_FALSE(zavek::os::PathExists(SettingsFilePath()));
}

TEST_F(SettingsTest, BrowseRefusesTheOpenDocumentsOwnFile) {
  auto doc = NewPart();
  ASSERT_TRUE(doc->SaveAs(zavek::os::Utf8ToUtf16(dir + "/part.m3d")));
  // The queued files are used in order: 601 gets the open part and is refused, 701 gets the
  // editor. The refusal leaves the Python path at its default and does not stop the final Ok.
  driver.QueueModal(ModalScript::Dialog("1501").Press("601").Press("701").Ok());
  driver.QueueFile(dir + "/part.m3d");
  driver.QueueFile("/usr/bin/vi");
  CDialogSettings dlg(&g_HostMainWindow);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(SETTINGS::GetPath(g_Settings.PythonPath), u"python3");
  EXPECT_EQ(SETTINGS::GetPath(g_Settings.EditorPath), u"/usr/bin/vi");
  std::string all;
  for (auto& l : zavek::ui::TranscriptMessages()) all += l + "\n";
  EXPECT_NE(all.find("Файл открыт в текущем окне"), std::string::npos) << all;
}
