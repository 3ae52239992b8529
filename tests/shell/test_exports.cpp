/*
 * Checks the add-in's outer surface: the version gate, the number-text helpers, the exported entry
 * points, registration, the host connection and the interface-text dictionary. The table and
 * export tests call free functions directly, while the TEST_F cases run commands against the test
 * host and read back what was shown from the message transcript. The busy flag, host pointers,
 * registry path and text dictionary are globals shared by the whole test program. A test that
 * changes one therefore has to put it back, and the order of calls inside a test matters.
 */
#include "ShellTestSupport.h"
#include "core/CoreMessages.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/Dialog.h"
#include "shell/Exports.h"
#include "shell/Resources.h"
#include "shell/UiTextDictionary.h"

using namespace shelltest;

// The lowest accepted version is 15.0.2: 15.0.1 and 14.0.2 fail, while 16.0.0 passes although its
// third number is smaller, so a higher major number decides alone.
TEST(HostVersion, GateTable) {
  struct Case {
    int v[4];
    bool accepted;
  } cases[] = {{{15, 0, 2, 0}, true},  {{15, 7, 2, 9}, true}, {{15, 0, 1, 0}, false}, {{14, 0, 2, 0}, false},
               {{16, 0, 0, 0}, true},  {{23, 0, 0, 0}, true}, {{0, 0, 0, 0}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsHostVersionAccepted(c.v[0], c.v[1], c.v[2], c.v[3]), c.accepted) << c.v[0] << "." << c.v[2];
}

TEST(NumberText, HelpersTable) {
  struct Norm {
    const char16_t* in;
    const char16_t* out;
  } norms[] = {{u"12,5", u"12.5"}, {u"-3.25", u"-3.25"}, {u"1.2.3", u""}, {u"12a", u""},
               {u"abc", u""},      {u"", u""},           {u"7", u"7"}};
  // A decimal comma becomes a point, and text that is not one whole number gives an empty result:
  // "1.2.3" has two points, "12a" a trailing letter. Empty input gives the same result as bad
  // input.
  for (const auto& n : norms) EXPECT_EQ(NormalizeNumberText(n.in), n.out) << zavek::os::Utf16ToUtf8(n.in);

  // SkipToNumber edits its argument as well as returning a position: for "L=1,5,7" it returns 2
  // and turns both commas into points. When it finds no number it returns npos and leaves the text
  // alone, comma included.
  std::string t = "L=1,5,7";
  size_t pos = SkipToNumber(t);
  ASSERT_EQ(pos, 2u);
  EXPECT_EQ(t.substr(pos), "1.5.7");
  std::string none = "abc,";
  EXPECT_EQ(SkipToNumber(none), std::string::npos);
  EXPECT_EQ(none, "abc,");
  // Unlike SkipToNumber, these two change the first separator only, so "1,5,6" becomes "1.5,6".
  std::string a = "1,5,6";
  CommaToPoint(a);
  EXPECT_EQ(a, "1.5,6");
  std::string b = "1.5.6";
  PointToComma(b);
  EXPECT_EQ(b, "1,5.6");
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_TRUE(IsBlankText("   "));
  EXPECT_FALSE(IsBlankText(" x "));
}

TEST(Exports, ProtocolAnswers) {
  EXPECT_EQ(LIBRARYID(), 210u);
  EXPECT_EQ(LibToolBarId(1, 0), 6001);
  EXPECT_EQ(LibToolBarId(0, 0), -1);
  EXPECT_EQ(LibToolBarId(1, 1), -1);
  // Indexes 0 to 3 give 1000 to 4000 in steps of 1000; either side of that range the answer is 0.
  EXPECT_EQ(LibraryBmpBeginID(0), 1000);
  EXPECT_EQ(LibraryBmpBeginID(3), 4000);
  EXPECT_EQ(LibraryBmpBeginID(4), 0);
  EXPECT_EQ(LibraryBmpBeginID(-1), 0);
  EXPECT_EQ(LibIsOnApplication7(), 1);
  EXPECT_EQ(std::u16string(LIBRARYNAMEW()), u"Модуль ЗАВЕК.Фрезерная обработка V23");
  // One shared buffer: the first result now holds the second text.
  const char16_t* first = LoadLibraryString(300);
  const char16_t* second = LoadLibraryString(301);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::u16string(first), u"Документ не является деталью");
  std::string bar = ToolbarLayoutBytes();
  ASSERT_EQ(bar.size(), 42u);
  // The length is passed because the literal holds zero bytes; without it the string would end
  // after the first byte.
  EXPECT_EQ(bar.substr(0, 4), std::string("\x1e\x00\x01\x00", 4));
  EXPECT_EQ(bar.substr(40), std::string("\xff\xff", 2));
  EXPECT_EQ(CommandBitmapId(1, 30), 2030);
  EXPECT_EQ(CommandBitmapId(0, 13), 0);
}

TEST(Exports, RegistrationWritesAndDeletesTheKey) {
  std::string path = ::testing::TempDir() + "zavek_shell_registry.txt";
  // A file left by an earlier run would hold a key, and the first unregistration would then
  // succeed.
  zavek::os::RemoveFile(path);
  SetRegistryStorePath(path);
  EXPECT_EQ(DllUnregisterServer(), E_UNEXPECTED);  // nothing to delete
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // A separate store reads the file back, so the checks see what was really written; it must load
  // again after the key is deleted.
  zavek::os::RegistryStore store(path);
  ASSERT_TRUE(store.Load());
  std::string module;
  uint32_t autoConnect = 0;
  EXPECT_TRUE(store.GetString(kAddinRegistryKey, "Path", module));
  EXPECT_NE(module.find("test_shell"), std::string::npos);  // the module holding the add-in code
  EXPECT_TRUE(store.GetDword(kAddinRegistryKey, "AutoConnect", autoConnect));
  EXPECT_EQ(autoConnect, 1u);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  ASSERT_TRUE(store.Load());
  EXPECT_FALSE(store.KeyExists(kAddinRegistryKey));
  // A damaged store is neither overwritten nor reported as registered.
  ASSERT_TRUE(zavek::os::WriteFile(path, "\x01garbage\n"));
  EXPECT_EQ(DllRegisterServer(), E_UNEXPECTED);
  SetRegistryStorePath("");
  zavek::os::RemoveFile(path);
}

TEST_F(ShellTest, EntryChecksTheDocumentWithItsMessages) {
  LIBRARYENTRY(1);
  auto doc = Host().Documents()->Add(kDocumentAssembly, true);
  LIBRARYENTRY(1);
  auto part = NewPart();
  LIBRARYENTRY(1);
  // Both documents are closed next, so a command that got past the busy check would add a "no open
  // documents" message and change the count.
  g_IsBusy = 1;
  part->Close(false);
  doc->Close(false);
  const size_t shown = zavek::ui::TranscriptMessages().size();
  LIBRARYENTRY(1);  // busy: ignored without a message
  g_IsBusy = 0;
  EXPECT_EQ(zavek::ui::TranscriptMessages().size(), shown);
  // The part's command went on to the plan (which shows its own messages).
  std::vector<std::string> messages = zavek::ui::TranscriptMessages();
  // If fewer than two messages were shown, resize pads with empty strings and the comparison still
  // fails.
  messages.resize(2);
  EXPECT_EQ(messages, (std::vector<std::string>{"Нет открытых документов", "Документ не является деталью"}));
}

TEST_F(ShellTest, ConnectionVersionAndQuestions) {
  Host().SetVersion(15, 0, 1, 0);
  EXPECT_FALSE(CheckHostVersion(true));
  // The version is stored even when the host is refused.
  EXPECT_EQ(g_HostMajorVersion, 15);
  LIBRARYENTRY(1);  // refused host: nothing happens
  // One message stands for both calls: the explicit check shows it, and the refused command adds
  // none.
  EXPECT_EQ(zavek::ui::TranscriptMessages(),
            (std::vector<std::string>{"Приложение должно работать в версии КОМПАС-3D не ниже V16.1"}));
  Host().SetVersion(23, 0, 0, 0);
  EXPECT_EQ(LibInterfaceNotifyEntry(), 0);
  EXPECT_EQ(g_HostMajorVersion, 23);
  EXPECT_TRUE(IsWindow(g_HostMainWindow.GetSafeHwnd()));
  // From 17 on the application's message box asks, with the two captions.
  driver.QueueAnswer(IDOK, "Удалить?");
  EXPECT_TRUE(AskHostYesNo(u"Удалить?", u"Да", u"Отмена"));
  // Answers are queued before the call, because the box is answered while AskHostYesNo runs.
  driver.QueueAnswer(IDCANCEL);
  EXPECT_FALSE(AskHostYesNo(u"Удалить?", u"Да", u"Отмена"));
  // The core's messages reach the host's message box.
  zavek::ui::ClearTranscript();
  ShowCoreMessage(u"из ядра");
  EXPECT_EQ(zavek::ui::TranscriptMessages(), (std::vector<std::string>{"из ядра"}));
  EXPECT_EQ(zavek::ui::Transcript().back().caption, u"Модуль ЗАВЕК");
  ReleaseHost();
  EXPECT_FALSE(g_Api7Application);
  EXPECT_EQ(g_HostMainWindow.GetSafeHwnd(), nullptr);
}

TEST(UiTexts, EmptyDictionaryPassesEverythingAndEntriesReplace) {
  for (const char16_t* t : {u"", u" ", u"Настройки"}) {
    EXPECT_EQ(LookupUiText(Bstr(t)).Utf16(), t);
    EXPECT_EQ(ReplaceUiText(Bstr(t)).Utf16(), t);
  }
  RegisterAddinDialogs();
  CDialog dlg(kDialogSettings);
  dlg.AddControl({5, ControlKind::Static, u"Путь к временной папке"});
  dlg.SetWindowText(u"Настройки");
  TranslateWindowTexts(&dlg);
  EXPECT_EQ(dlg.GetWindowText(), u"Настройки");
  EXPECT_EQ(dlg.GetDlgItemText(5), u"Путь к временной папке");

  // This entry is only a fragment of the label. ReplaceUiText swaps it inside the longer text,
  // while TranslateUiText returns the same text unchanged, since the whole text has no entry.
  AddUiText(Bstr(u"папке"), Bstr(u"каталоге"));
  AddUiText(Bstr(u"Настройки"), Bstr(u"Параметры"));
  EXPECT_EQ(ReplaceUiText(Bstr(u"Путь к временной папке")).Utf16(), u"Путь к временной каталоге");
  EXPECT_EQ(TranslateUiText(Bstr(u"Путь к временной папке")).Utf16(), u"Путь к временной папке");
  TranslateWindowTexts(&dlg);
  EXPECT_EQ(dlg.GetWindowText(), u"Параметры");
  // Entries would otherwise stay for later tests in the same process; once freed, lookups return
  // their input again.
  FreeUiTextDictionary();
  EXPECT_EQ(LookupUiText(Bstr(u"Настройки")).Utf16(), u"Настройки");
}

// Detaching first drops a connection an earlier test may have left, so the empty pointers show
// that the connection attempt itself set nothing.
TEST(Connection, WithoutTheHostLibraryBesideTheProgramNothingConnects) {
  // The test program's folder holds no libkhost.so.
  LibraryDetach();
  EXPECT_FALSE(ConnectToHost());
  EXPECT_FALSE(g_Api5Object);
  EXPECT_FALSE(g_Api7Application);
  EXPECT_FALSE(CheckHostVersion(false));
  EXPECT_EQ(LibInterfaceNotifyEntry(), 0);  // still answers, connected to nothing
  LIBRARYENTRY(1);                          // and ignores commands
}
