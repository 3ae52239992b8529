/*
 * Builds two modal dialogs over a folder scan. The list dialog is itself the scanned list, so its
 * constructor reads the folder and FillList copies the entries into the list control. Rows are
 * tied back to files by the name in column 0, which the button handlers turn into a path or a list
 * entry. The properties dialog works on its own copy of an entry and reads the file into that
 * copy. The plan reaches all this through the function pointer set by InstallPostProcessorsDialog.
 */
#include "setup/PostProcessorsDialog.h"

#include <cstdlib>

#include "platform/os/Folders.h"
#include "platform/os/Process.h"
#include "platform/os/TextCodec.h"
#include "setup/SetupFolders.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/Settings.h"

using zavek::ui::ControlTemplate;
using zavek::ui::DialogTemplate;

namespace {

constexpr int kList = 100;
constexpr int kEdit = 101, kNew = 102, kDelete = 103, kLoad = 104, kProperties = 105;

// Splits at runs of blanks and tabs without making empty words, so "vi  -n" gives "vi" and "-n",
// and blank text gives an empty vector.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to push it out, so it is added here.
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

// Both dialog constructors call this. Each template is looked up first, so repeated calls register
// nothing twice.
void RegisterPostProcessorDialogs() {
  if (!zavek::ui::FindDialogTemplate(kDialogPostProcessors)) {
    DialogTemplate t;
    t.id = kDialogPostProcessors;
    t.caption = u"Список постпроцессоров";
    t.controls = {{kList, ControlKind::ListCtrl, u""},
                  {kEdit, ControlKind::Button, u"Редактировать..."},
                  {kNew, ControlKind::Button, u"Создать..."},
                  {kDelete, ControlKind::Button, u"Удалить"},
                  {kLoad, ControlKind::Button, u"Загрузить..."},
                  {kProperties, ControlKind::Button, u"Свойства..."},
                  {IDCANCEL, ControlKind::Button, u"Закрыть окно"}};
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
  if (!zavek::ui::FindDialogTemplate(kDialogPostProcessorProperties)) {
    DialogTemplate t;
    t.id = kDialogPostProcessorProperties;
    t.caption = u"Свойства постпроцессора";
    t.controls = {{-1, ControlKind::Static, u"Поддерживаемые циклы"},
                  {kList, ControlKind::ListCtrl, u""},
                  {IDCANCEL, ControlKind::Button, u"Закрыть окно"}};
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
}

std::vector<std::string> EditorCommand(const std::string& file) {
  std::string editor;
  // The first variable that is set and not empty wins; a variable set to "" counts as absent and
  // the next one is tried.
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      editor = value;
      break;
    }
  }
  if (editor.empty()) editor = zavek::os::Utf16ToUtf8(g_Settings.EditorPath);
  std::vector<std::string> args = SplitWords(editor);
  // The file is added after the splitting, so blanks in its path stay within one argument: editor
  // "vi -n" and file "/a b/x.py3" give {"vi", "-n", "/a b/x.py3"}. Without an editor the vector
  // stays empty, which StartEditor takes as failure.
  if (!args.empty()) args.push_back(file);
  return args;
}

// ---------------------------------------------------------------- list dialog

CDialogPostProcessorsList::CDialogPostProcessorsList(CWnd* parent) : CDialog(kDialogPostProcessors, parent) {
  RegisterPostProcessorDialogs();
  MapCommand(kEdit, [this] { OnEditPostProcessor(); });
  MapCommand(kNew, [this] { OnNewPostProcessor(); });
  MapCommand(kDelete, [this] { OnDeletePostProcessor(); });
  MapCommand(kLoad, [this] { OnLoadPostProcessor(); });
  MapCommand(kProperties, [this] { OnPostProcessorProperties(); });
}

bool CDialogPostProcessorsList::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* list = Control<CListCtrl>(kList)) {
    list->InsertColumn(0, u"Постпроцессор", 0, 150);
    list->InsertColumn(1, u"Размещение", 0, 250);
    list->InsertColumn(2, u"Примечание", 0, 200);
  }
  FillList();
  return true;
}

// Rebuilds all rows from the entries in memory; it does not scan the folder, so a caller that
// changed files has to renew the list first. At(i) is never null here because i stays below
// Count().
void CDialogPostProcessorsList::FillList() {
  auto* list = Control<CListCtrl>(kList);
  if (!list) return;
  list->DeleteAllItems();
  for (int i = 0; i < Count(); ++i) {
    const int row = list->InsertItem(i, u"");
    list->SetItemText(row, 0, At(i)->name);
    list->SetItemText(row, 1, At(i)->path);
  }
}

// Name in column 0 of the marked row. A missing control counts as row -1, so it gives the same
// empty string as no selection.
std::u16string CDialogPostProcessorsList::SelectedName() const {
  auto* list = Control<CListCtrl>(kList);
  const int row = list ? list->GetSelectionMark() : -1;
  return row < 0 ? std::u16string() : list->GetItemText(row, 0);
}

// Reacts to item changes of this list only, then hands every notification on to CDialog, whose
// return value is the answer.
bool CDialogPostProcessorsList::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->idFrom == kList && header->code == LVN_ITEMCHANGED) OnListItemChanged();
  return CDialog::OnNotify(wParam, lParam, result);
}

void CDialogPostProcessorsList::OnListItemChanged() {
  auto* list = Control<CListCtrl>(kList);
  const bool onRow = list && list->GetSelectionMark() >= 0;
  // These three commands need a row; creating and loading work without one and are left alone.
  for (int id : {kEdit, kDelete, kProperties})
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(onRow);
}

void CDialogPostProcessorsList::StartEditor(const std::string& file) {
  const std::vector<std::string> command = EditorCommand(file);
  std::string error;
  // The empty test comes first because command[0] and begin() + 1 need at least one word. A
  // missing editor and a failed start end in the same message, which names the program when there
  // is one.
  const bool started =
      !command.empty() &&
      zavek::os::StartDetached(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                               std::string(), &error);
  if (!started)
    ShowModuleMessage(u"Не удалось запустить процесс\n" +
                      zavek::os::Utf8ToUtf16(command.empty() ? std::string() : command[0]));
}

void CDialogPostProcessorsList::OnEditPostProcessor() {
  // Puts back the ".py3" that the folder scan cut off: row "fanuc" becomes "fanuc.py3" in
  // Folder().
  selectedPath = zavek::os::JoinPath(Folder(), zavek::os::Utf16ToUtf8(SelectedName()) + ".py3");
  StartEditor(selectedPath);
}

void CDialogPostProcessorsList::OnNewPostProcessor() {
  StartEditor(zavek::os::JoinPath(zavek::os::JoinPath(Folder(), "sample"), "sample.py3"));
}

void CDialogPostProcessorsList::OnDeletePostProcessor() {
  if (!AskHostYesNo(u"Вы действительно хотите удалить постпроцессор?", u"Да", u"Отмена", this)) return;
  const std::u16string name = SelectedName();
  if (name.empty()) return;  // no row: nothing to delete (never the folder's ".py3")
  selectedPath = zavek::os::JoinPath(Folder(), zavek::os::Utf16ToUtf8(name) + ".py3");
  zavek::os::RemoveFile(selectedPath);
  // A fresh scan replaces the entries, so the rows show what is really on disk after the removal.
  // Pointers obtained earlier from Find or At are dead from here on.
  static_cast<CPostProcessorsList&>(*this) = CPostProcessorsList();
  FillList();
}

void CDialogPostProcessorsList::OnLoadPostProcessor() {
  CFileDialog dialog(true, u"py3", u"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, u"Постпроцессоры (*.py3)|*.py3|",
                     this);
  if (dialog.DoModal() == IDOK) loadedPath = dialog.GetPathName();
}

void CDialogPostProcessorsList::OnPostProcessorProperties() {
  auto* list = Control<CListCtrl>(kList);
  if (!list || list->GetSelectionMark() < 0) return;
  // The pointer belongs to this list. The properties dialog copies the entry, so reading the file
  // there leaves the list's entry unchanged.
  CPostProcessor* entry = Find(Bstr(SelectedName()));
  if (!entry) return;
  CPropertyPostProcessor properties(*entry, this);
  properties.DoModal();
}

// ---------------------------------------------------------------- properties

CPropertyPostProcessor::CPropertyPostProcessor(const CPostProcessor& source, CWnd* parent)
    : CDialog(kDialogPostProcessorProperties, parent) {
  RegisterPostProcessorDialogs();
  // The base operator is named explicitly because the class also derives from CDialog, and only
  // the postprocessor part is to be copied.
  CPostProcessor::operator=(source);
}

bool CPropertyPostProcessor::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"Свойства постпроцессора " + name);
  auto* list = Control<CListCtrl>(kList);
  if (!list) return true;
  list->DeleteAllItems();
  list->InsertColumn(0, u"Код", 0, 60);
  list->InsertColumn(1, u"Название цикла", 0, 400);
  // The cycles are listed from this dialog's own entry, so the file has to be read before the
  // loop.
  Read();
  for (const auto& cycle : cycles) {
    if (!cycle) continue;
    // Appending at the current row count keeps the rows without gaps when null cycles are skipped:
    // for {A, null, B}, B goes to row 1.
    const int row = list->InsertItem(list->GetItemCount(), cycle->GetCode());
    list->SetItemText(row, 1, cycle->GetTitle());
  }
  return true;
}

// ---------------------------------------------------------------- command

void ShowPostProcessorsDialog() {
  // Each call constructs a new dialog and so scans the folder again; selectedPath and loadedPath
  // end with it.
  CDialogPostProcessorsList dialog(&g_HostMainWindow);
  dialog.DoModal();
}

void InstallPostProcessorsDialog() { GetPlanServices().showPostProcessorsList = &ShowPostProcessorsDialog; }
