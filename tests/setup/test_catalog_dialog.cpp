// The catalogue dialog: the tree of a catalogue folder, the parameters of a
// standard and a non-standard model, the choice handed back to the caller,
// and the catalogue's own folders and files, driven as the user would.
#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "setup/CatalogTools.h"
#include "setup/SpidPanel.h"

using namespace setuptest;
using zavek::ui::ModalScript;
using zavek::ui::UiError;

namespace {

// The dialog with its controls made as DoModal makes them, so that a test
// can look at them between the user's steps.
class OpenCatalog : public CCatalogTools {
 public:
  using CCatalogTools::CCatalogTools;
  void Open() {
    for (const auto& c : zavek::ui::FindDialogTemplate(kDialogCatalogTools)->controls) AddControl(c);
    OnInitDialog();
  }
  CTreeCtrl* Tree() const { return Control<CTreeCtrl>(kCatalogTree); }
  CListCtrl* List() const { return Control<CListCtrl>(kCatalogList); }
  bool Enabled(int id) const { return GetDlgItem(id)->IsWindowEnabled(); }
  // "depth text" per tree item, in display order.
  std::vector<std::string> TreeLines() const {
    std::vector<std::string> out;
    for (const auto& [item, depth] : Tree()->Walk())
      out.push_back(std::to_string(depth) + " " + zavek::os::Utf16ToUtf8(Tree()->GetItemText(item)));
    return out;
  }
  std::string Selected() const { return zavek::os::Utf16ToUtf8(Tree()->GetItemText(Tree()->GetSelectedItem())); }
  std::vector<std::string> Row(int row) const {
    std::vector<std::string> out;
    for (int c = 0; c < List()->GetColumnCount(); ++c)
      out.push_back(zavek::os::Utf16ToUtf8(List()->GetItemText(row, c)));
    return out;
  }
  std::vector<std::string> Columns() const {
    std::vector<std::string> out;
    for (int c = 0; c < List()->GetColumnCount(); ++c)
      out.push_back(zavek::os::Utf16ToUtf8(List()->GetColumnHeading(c)));
    return out;
  }
};

class CatalogDialog : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    tools = addin + "/TOOLS";
    for (int i = 0; i < kMaxToolVariables; ++i) slots[i].sName = Bstr(u"old");
  }
  std::unique_ptr<OpenCatalog> Open(const char16_t* kind = u"Tool", const char16_t* current = u"") {
    name = Bstr(current);
    auto d = std::make_unique<OpenCatalog>(Bstr(kind), &folder, &name, &ext, slots, &count);
    d->Open();
    return d;
  }
  void Folder(const std::string& relative) { ASSERT_TRUE(zavek::os::MakeFolders(tools + "/" + relative)); }
  // A plain model: a diameter, a hidden type and a reference length.
  void Plain(const std::string& relative) {
    ASSERT_TRUE(zavek::os::MakeFolders(zavek::os::FolderOf(tools + "/" + relative)));
    WriteModel(tools + "/" + relative, {{u"__D", 10, u"Диаметр"}, {u"TYPE_", 1, u"Тип%"}, {u"L", 70, u"Длина*"},
                                        {u"K", 2, u""}});
  }

  std::string tools;
  Bstr folder{u""}, name{u""}, ext{u""};
  ParamToolVariable slots[kMaxToolVariables];
  int32_t count = 3;
};

}  // namespace

TEST_F(CatalogDialog, TreeShowsTwoFolderLevelsOfModels) {
  Plain("Фреза.m3d");
  Folder("Концевые/Сборные/Глубже");
  Plain("Концевые/Ф10.m3d");
  Plain("Концевые/Сборные/Ф20.m3d");
  Plain("Концевые/Сборные/Глубже/Ф30.m3d");
  Folder("a.m3");
  ASSERT_TRUE(zavek::os::WriteFile(tools + "/notes.txt", "x"));
  ASSERT_TRUE(zavek::os::CopyFile(tools + "/Фреза.m3d", tools + "/Фреза2.M3D"));
  ASSERT_TRUE(zavek::os::MakeFolders(tools + "/.svn"));

  auto d = Open(u"Tool", u"Ф10");
  EXPECT_EQ(d->GetWindowText(), u"Каталог инструментов");
  EXPECT_EQ(d->TreeLines(), (std::vector<std::string>{"0 КАТАЛОГ ИНСТРУМЕНТОВ", "1 a.m3", "1 Концевые", "2 Сборные",
                                                      "3 Ф20", "2 Ф10", "1 Фреза"}));
  // The caller's model is selected and shown.
  EXPECT_EQ(d->Selected(), "Ф10");
  EXPECT_EQ(d->Entries()[d->CurrentEntry()], u"Концевые\\");
  EXPECT_TRUE(d->Enabled(IDOK));
  EXPECT_EQ(d->Columns(), (std::vector<std::string>{"Параметр", "Имя", "Значение"}));

  // A folder shows nothing and cannot be chosen.
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Концевые/Сборные");
  for (int id : {static_cast<int>(IDOK), kCatalogDeleteFile, kCatalogList}) EXPECT_FALSE(d->Enabled(id)) << id;
  EXPECT_EQ(d->List()->GetColumnCount(), 0);

  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Концевые/Сборные/Ф20");
  d->Press("1");
  EXPECT_TRUE(d->IsFinished());
  EXPECT_EQ(folder, u"Концевые\\Сборные\\");
  EXPECT_EQ(name, u"Ф20");
  EXPECT_EQ(ext, u".m3d");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(slots[0].sName, u"__D");
  EXPECT_EQ(slots[3].sName, u"K");
  EXPECT_EQ(slots[4].sName, u"old");

  // Kinds give their own folder and texts; an unknown kind browses nothing.
  WriteModel(addin + "/DEVICES/Тиски.m3d", {});
  EXPECT_EQ(Open(u"Device")->TreeLines(), (std::vector<std::string>{"0 КАТАЛОГ ПРИСПОСОБЛЕНИЙ", "1 Тиски"}));
  EXPECT_EQ(Open(u"Machine")->GetWindowText(), u"Каталог деталей станков");
  auto unknown = Open(u"Stock");
  EXPECT_EQ(unknown->CatalogRoot(), "");
  EXPECT_EQ(unknown->TreeLines(), (std::vector<std::string>{"0 "}));
}

TEST_F(CatalogDialog, NonStandardModelShowsItsVisibleVariables) {
  WriteModel(tools + "/m.m3d", {{u"D", 10, u"Диаметр"}, {u"E", 1, u""}, {u"R", 5, u"Радиус*"}, {u"H", 3, u"Скрыт%"},
                                {u"isRotated", 0, u"isRotated"}});
  auto d = Open(u"Tool", u"");
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/m");
  ASSERT_EQ(d->List()->GetItemCount(), 1);
  EXPECT_EQ(d->Row(0), (std::vector<std::string>{"Диаметр", "D", "10"}));
  EXPECT_EQ(d->GetDlgItemText(kCatalogLabel), u"Параметры нестандартного инструмента");
}

TEST_F(CatalogDialog, StandardModelHandsBackTheChosenTableRow) {
  WriteModel(tools + "/s.m3d", {{u"D", 10, u"Диаметр"}, {u"L", 50, u"Длина"}, {u"Z", 4, u"Зубья*"}}, {u"D", u"L"},
             {u"D8", u"D10", u"D12"}, {{8, 40}, {10, 50}, {12, 60}});
  Plain("p.m3d");
  // The caller holds the model with a formula in slot 1 and the values of row
  // D12: that row is preselected.
  slots[0].sName = Bstr(u"D");
  slots[0].Value = 12;
  slots[1].sName = Bstr(u"L");
  slots[1].Value = 60;
  slots[1].Form = Bstr(u"_ZTOP*2");
  slots[2].sName = Bstr(u"Z");
  slots[2].Value = 4;
  count = 3;
  auto d = Open(u"Tool", u"s");
  EXPECT_EQ(d->Columns(), (std::vector<std::string>{"Обозначение", "D", "L"}));
  ASSERT_EQ(d->List()->GetItemCount(), 3);
  EXPECT_EQ(d->Row(2), (std::vector<std::string>{"D12", "12", "60"}));
  EXPECT_EQ(d->List()->GetSelectionMark(), 2);
  EXPECT_EQ(d->GetDlgItemText(kCatalogLabel), u"Параметры стандартного инструмента");

  // Looking at another model, then cancelling, leaves the caller's slots and
  // count as they were.
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/p");
  EXPECT_EQ(d->ShownVariableCount(), 4);
  d->Press("2");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(slots[0].sName, u"D");

  // Row D10 chosen: the columns' variables take its values, the others the
  // model's; a formula of the earlier model is not carried over.
  d = Open(u"Tool", u"s");
  d->SetControl("200", u"1");
  d->Press("1");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(slots[0].Value, 10.0);
  EXPECT_EQ(slots[1].Value, 50.0);
  EXPECT_TRUE(slots[1].Form.empty());
  EXPECT_EQ(slots[2].Value, 4.0);

  // A non-standard model chosen after a table row was picked elsewhere takes
  // its own values.
  d = Open(u"Tool", u"s");
  d->SetControl("200", u"0");
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/p");
  d->Press("1");
  EXPECT_EQ(name, u"p");
  EXPECT_EQ(slots[0].sName, u"__D");
  EXPECT_EQ(slots[0].Value, 10.0);
}

TEST_F(CatalogDialog, ModelNamedLikeItsFolderCanBeChosen) {
  Plain("Фрезы/Фреза.m3d");
  auto d = Open(u"Tool", u"Фреза");
  EXPECT_TRUE(d->Enabled(IDOK));
  d->Press("1");
  EXPECT_EQ(folder, u"Фрезы\\");
}

TEST_F(CatalogDialog, CatalogueFoldersAndFiles) {
  Plain("Фрезы/Ф10.m3d");
  auto d = Open(u"Tool", u"Ф10");

  // A folder is made beside models, never on a model or outside the catalogue.
  d->Press("500");
  EXPECT_EQ(Messages().back(), "Создайте папку уровнем выше");
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы");
  for (const char16_t* bad : {u"../Вне", u"a/b", u"..", u""}) {
    driver.QueueModal(ModalScript::Dialog("1250").Set("100", bad).Ok());
    d->Press("500");
  }
  EXPECT_FALSE(zavek::os::PathExists(addin + "/Вне"));
  EXPECT_FALSE(zavek::os::PathExists(tools + "/a"));
  driver.QueueModal(ModalScript::Dialog("1250").Set("100", u"Сферические").Ok());
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы");
  d->Press("500");
  EXPECT_TRUE(zavek::os::FolderExists(tools + "/Фрезы/Сферические"));
  EXPECT_EQ(d->TreeLines()[2], "2 Сферические");

  // A file is copied into the selected folder, never over one of its name.
  Plain("../outside.m3d");
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы/Сферические");
  driver.QueueFile(addin + "/outside.m3d");
  d->Press("501");
  EXPECT_TRUE(zavek::os::FileExists(tools + "/Фрезы/Сферические/outside.m3d"));
  EXPECT_EQ(d->TreeLines()[3], "3 outside");
  ASSERT_TRUE(zavek::os::WriteFile(addin + "/Ф10.m3d", "other"));
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы");
  driver.QueueFile(addin + "/Ф10.m3d");
  d->Press("501");
  EXPECT_EQ(Messages().back(), "Файл уже существует");
  EXPECT_EQ(ModelVariables(tools + "/Фрезы/Ф10.m3d").size(), 4u);

  // Deleting asks first and removes the file of the model shown.
  d->SetControl("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы/Ф10");
  driver.QueueAnswer(IDNO, "Вы действительно хотите удалить файл\nФ10.m3d?");
  d->Press("502");
  EXPECT_TRUE(zavek::os::FileExists(tools + "/Фрезы/Ф10.m3d"));
  driver.QueueAnswer(IDYES, "Вы действительно хотите удалить файл\nФ10.m3d?");
  d->Press("502");
  EXPECT_FALSE(zavek::os::FileExists(tools + "/Фрезы/Ф10.m3d"));
  EXPECT_TRUE(zavek::os::FileExists(tools + "/Фрезы/Сферические/outside.m3d"));
  driver.ExpectAllConsumed();
}

TEST_F(CatalogDialog, ToolTableRunsTheCatalogue) {
  Plain("Фрезы/Ф10.m3d");
  InstallCatalogDialogs();
  driver.QueueModal(ModalScript::Dialog("1201").Set("100", u"КАТАЛОГ ИНСТРУМЕНТОВ/Фрезы/Ф10").Ok());
  ASSERT_TRUE(RunCatalogTools(Bstr(u"Tool"), folder, name, ext, slots, &count));
  EXPECT_EQ(folder.Utf16() + name.Utf16() + ext.Utf16(), u"Фрезы\\Ф10.m3d");
  driver.QueueModal(ModalScript::Dialog("1201").Cancel());
  EXPECT_FALSE(RunCatalogTools(Bstr(u"Tool"), folder, name, ext, slots, &count));
  driver.ExpectAllConsumed();
}
