/*
 * Runs a modal browser over one catalogue folder: the folder is read into a tree, the selected
 * model is opened through the host to list its parameters, and the choice goes back to the caller.
 * FillTree builds the tree together with entries_ and rows_, two parallel vectors indexed by the
 * number stored on each tree item. A selection change sets nEntry_ from that number;
 * ShowModelParameters and the button handlers then work from nEntry_ and the selected item.
 * Creating, loading or deleting rebuilds the tree, so item handles and entry numbers do not
 * outlive those commands.
 */
#include "setup/CatalogTools.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SetupFolders.h"
#include "setup/SpidPanel.h"
#include "shell/HostConnection.h"
#include "shell/UiTextDictionary.h"

using zavek::host::IDocument;
using zavek::host::IPart;
using zavek::host::IVariable;
using zavek::host::IVariableTable;
using zavek::ui::ControlTemplate;

namespace {

// Compared exactly, so a file ending in ".M3D" is not taken for a model. The name helpers below
// rely on its length of four characters.
const std::u16string kModelExt = u".m3d";

// One row per catalogue kind. kind is matched against the caller's string and folder is the
// directory under the add-in folder; the other texts go through Translate before they are shown.
// standard labels a model that has a variable table, other a model without one.
struct KindTexts {
  const char16_t* kind;
  const char16_t* folder;
  const char16_t* caption;
  const char16_t* root;
  const char16_t* standard;
  const char16_t* other;
};

const KindTexts kKinds[] = {
    {u"Tool", u"TOOLS", u"Каталог инструментов", u"КАТАЛОГ ИНСТРУМЕНТОВ", u"Параметры стандартного инструмента",
     u"Параметры нестандартного инструмента"},
    {u"Device", u"DEVICES", u"Каталог приспособлений", u"КАТАЛОГ ПРИСПОСОБЛЕНИЙ",
     u"Параметры стандартного приспособления", u"Параметры нестандартного приспособления"},
    {u"Machine", u"MACHINES", u"Каталог деталей станков", u"КАТАЛОГ ДЕТАЛЕЙ СТАНКОВ",
     u"Параметры стандартной детали", u"Параметры нестандартной детали"},
};

std::u16string Translate(const char16_t* text) { return TranslateUiText(Bstr(text)).Utf16(); }

// A model name: longer than 4 characters and ending exactly in ".m3d".
bool IsModelName(const std::u16string& name) {
  // The length test keeps a file named just ".m3d" from becoming a model with an empty name, and
  // keeps size() - 4 from wrapping below zero.
  return name.size() > 4 && name.compare(name.size() - 4, 4, kModelExt) == 0;
}

// A name with a three-letter extension that is no model.
bool IsOtherFile(const std::u16string& name) {
  // The decision rests on the name alone: "part.txt" has its dot four places from the end and is
  // left out of the tree. FillTree takes a name that is neither this nor a model for a folder.
  return name.size() > 4 && name[name.size() - 4] == u'.' && !IsModelName(name);
}

// A name without the extension is returned as it is, so this serves both file names from the disk
// and a caller's name that may come in either form.
std::u16string WithoutModelExt(const std::u16string& name) {
  return IsModelName(name) ? name.substr(0, name.size() - 4) : name;
}

std::vector<std::u16string> FolderNames(const std::string& path) {
  std::vector<std::u16string> out;
  // Dropping names that begin with a dot also drops "." and "..", should the listing contain them;
  // they would otherwise appear in the tree as folders.
  for (const std::string& n : zavek::os::ListFolder(path))
    if (!n.empty() && n[0] != '.') out.push_back(zavek::os::Utf8ToUtf16(n));
  return out;
}

// A folder name the user may give: one path part, not hidden, no separators.
bool IsPlainFolderName(const std::u16string& name) {
  // The name is appended to a catalogue path, so it has to stay a single part below the chosen
  // folder: ".." fails on its dot, "a\b" on the separator, and control characters such as a tab
  // are refused too.
  if (name.empty() || name[0] == u'.' || name.size() > 200) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

// The document types that ShowModelParameters asks for a top part. For other types its part stays
// null and the parameter list stays empty.
bool IsModelDocument(IDocument* doc) {
  const int type = doc->Type();
  return type == zavek::host::kDocumentPart || type == zavek::host::kDocumentAssembly;
}

}  // namespace

void RegisterCatalogDialogs() {
  // Returns early only when both templates are present, so the function can be called from each
  // dialog's constructor without registering anything twice.
  if (zavek::ui::FindDialogTemplate(kDialogCatalogTools) && zavek::ui::FindDialogTemplate(kDialogNewDirCatalog))
    return;
  const int kStatic = -1;
  zavek::ui::DialogTemplate t;
  t.id = kDialogCatalogTools;
  t.caption = u"Каталог инструментов";
  t.controls = {
      {kCatalogTree, ControlKind::TreeCtrl, u""},
      {kCatalogList, ControlKind::ListCtrl, u""},
      {kCatalogPicture, ControlKind::Picture, u""},
      {kCatalogLabel, ControlKind::Static, u"Параметры"},
      {kCatalogCreateFolder, ControlKind::Button, u"Создать папку..."},
      {kCatalogLoadFile, ControlKind::Button, u"Загрузить файл..."},
      {kCatalogDeleteFile, ControlKind::Button, u"Удалить файл..."},
      {IDOK, ControlKind::Button, u"Выбрать"},
      {IDCANCEL, ControlKind::Button, u"Отмена"},
  };
  zavek::ui::RegisterDialogTemplate(t);
  zavek::ui::DialogTemplate n;
  n.id = kDialogNewDirCatalog;
  n.caption = u"Имя новой папки";
  n.controls = {
      {kStatic, ControlKind::Static, u"Имя новой папки:"},
      {100, ControlKind::Edit, u""},
      {IDOK, ControlKind::Button, u"ОК"},
      {IDCANCEL, ControlKind::Button, u"Отмена"},
  };
  zavek::ui::RegisterDialogTemplate(n);
}

// The dialog works on pointers to the caller's strings and slots, which must therefore outlive
// DoModal. After a cancel they are unchanged, because only OnOK writes through them.
bool RunCatalogTools(const Bstr& kind, Bstr& folder, Bstr& name, Bstr& ext, ParamToolVariable* variables,
                     int32_t* count) {
  RegisterCatalogDialogs();
  CCatalogTools dialog(kind, &folder, &name, &ext, variables, count, CWnd::FromHandle(g_HostMainWindow));
  return dialog.DoModal() == IDOK;
}

// The runner is also set by the static initialiser below; this call additionally registers the
// dialog templates, which the initialiser leaves to the constructors.
void InstallCatalogDialogs() {
  RegisterCatalogDialogs();
  SetToolCatalogRunner(&RunCatalogTools);
}

namespace {
// The add-in's setup panel gets its catalogue with the library.
const bool g_CatalogInstalled = (SetToolCatalogRunner(&RunCatalogTools), true);
}  // namespace

// ---------------------------------------------------------------- CCatalogTools

CCatalogTools::CCatalogTools(const Bstr& kind, Bstr* folder, Bstr* name, Bstr* ext, ParamToolVariable* variables,
                             int32_t* count, CWnd* parent)
    : CDialog(kDialogCatalogTools, parent),
      pFolder_(folder),
      pName_(name),
      pExt_(ext),
      pVariables_(variables),
      pCount_(count),
      kind_(kind.Utf16()) {
  (void)g_CatalogInstalled;
  // Lets a CCatalogTools created directly, without RunCatalogTools, have its template registered
  // as well.
  RegisterCatalogDialogs();
  // The match is exact: "Tool" gives the folder TOOLS, while "tool" matches no row and leaves the
  // labels and catalogRoot_ empty. The tree then shows its root alone, and the create, load and
  // delete commands return at once.
  for (const KindTexts& k : kKinds)
    if (kind_ == k.kind) {
      folderName_ = k.folder;
      rootLabel_ = Translate(k.root);
      standardLabel_ = Translate(k.standard);
      otherLabel_ = Translate(k.other);
    }
  // An unknown kind has no catalogue: never the add-in's folder itself.
  if (!folderName_.empty())
    catalogRoot_ = zavek::os::JoinPath(AddinFolder(), zavek::os::Utf16ToUtf8(folderName_));
  MapCommand(kCatalogCreateFolder, [this] { OnCreateFolder(); });
  MapCommand(kCatalogLoadFile, [this] { OnLoadFile(); });
  MapCommand(kCatalogDeleteFile, [this] { OnDeleteFile(); });
}

CCatalogTools::~CCatalogTools() = default;

// Any extension is cut off because the tree shows model names without one, and this result is
// compared with those names.
std::u16string CCatalogTools::CallerModelName() const { return pName_ ? WithoutModelExt(pName_->Utf16()) : u""; }

// Entries use backslashes while the disk path uses slashes: the entry "F\S\" with the file "A.m3d"
// becomes "F/S/A.m3d" below catalogRoot_.
std::string CCatalogTools::DiskPath(const std::u16string& relative) const {
  std::string r = zavek::os::Utf16ToUtf8(relative);
  for (char& c : r)
    if (c == '\\') c = '/';
  return zavek::os::JoinPath(catalogRoot_, r);
}

bool CCatalogTools::OnInitDialog() {
  TranslateWindowTexts(this);
  CDialog::OnInitDialog();
  // FillTree and ShowModelParameters return at once while these pointers are null, so they must be
  // set before FillTree is called below.
  tree_ = Control<CTreeCtrl>(kCatalogTree);
  list_ = Control<CListCtrl>(kCatalogList);
  picture_ = Control<CPictureCtrl>(kCatalogPicture);
  for (const KindTexts& k : kKinds)
    if (kind_ == k.kind) SetWindowText(Translate(k.caption));
  // OK starts disabled, since only a model can be handed back; ShowModelParameters enables it when
  // a model item is selected.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(false);
  FillTree();
  return true;
}

// Both vectors grow together, so the returned index is valid for either. The 0 in rows_ means that
// the first list row is marked until another one is remembered.
int CCatalogTools::AddEntry(const std::u16string& entry) {
  entries_.push_back(entry);
  rows_.push_back(0);
  return static_cast<int>(entries_.size()) - 1;
}

HTREEITEM CCatalogTools::AddModelItem(const std::u16string& fileName, const std::u16string& entry,
                                      HTREEITEM parent) {
  const std::u16string name = WithoutModelExt(fileName);
  HTREEITEM item = tree_->InsertItem(name, parent);
  // Each model has an entry of its own, although the entry holds only its folder's path; that
  // gives every model its own remembered row in rows_. Entry 2 is stored on the item as 1000002,
  // which IsModelItem recognises and OnNotify turns back into 2.
  tree_->SetItemData(item, static_cast<uintptr_t>(AddEntry(entry) + kCatalogModelItem));
  // When several folders hold a model with the caller's name, the first one added is remembered.
  if (!remembered_ && name == CallerModelName()) remembered_ = item;
  return item;
}

void CCatalogTools::FillTree() {
  if (!tree_) return;
  entries_.clear();
  rows_.clear();
  remembered_ = nullptr;
  tree_->DeleteAllItems();
  HTREEITEM root = tree_->InsertItem(rootLabel_);
  tree_->SetItemData(root, 0);
  // Must be the first AddEntry after the clearing above, so that the empty path gets index 0, the
  // number just stored on the root item.
  AddEntry(u"");
  // Entries are numbered below the model items' range.
  auto full = [this] { return static_cast<int>(entries_.size()) >= kCatalogModelItem - 1; };
  if (!catalogRoot_.empty()) {
    for (const std::u16string& name : FolderNames(catalogRoot_)) {
      if (full()) break;
      if (IsModelName(name)) {
        AddModelItem(name, u"", root);
        continue;
      }
      if (IsOtherFile(name)) continue;
      const std::u16string f = name + u"\\";
      HTREEITEM folder = tree_->InsertItem(name, root);
      for (const std::u16string& inner : FolderNames(DiskPath(f))) {
        if (full()) break;
        if (IsModelName(inner)) {
          AddModelItem(inner, f, folder);
          continue;
        }
        if (IsOtherFile(inner)) continue;
        const std::u16string s = f + inner + u"\\";
        HTREEITEM sub = tree_->InsertItem(inner, folder);
        // The third level takes models only, so folders inside a sub-folder do not appear in the
        // tree.
        for (const std::u16string& model : FolderNames(DiskPath(s)))
          if (IsModelName(model) && !full()) {
            AddModelItem(model, s, sub);
            tree_->Expand(sub, TVE_EXPAND);
          }
        tree_->SetItemData(sub, static_cast<uintptr_t>(AddEntry(s)));
      }
      // A folder is numbered after its contents: if the catalogue holds just the folder F with the
      // model A, A is entry 1 and F is entry 2. Lookups go through the item's stored number, so
      // tree order and entry order need not agree.
      tree_->SetItemData(folder, static_cast<uintptr_t>(AddEntry(f)));
    }
  }
  tree_->Expand(root, TVE_EXPAND);
  // The old number belonged to the emptied vectors, so the current entry goes back to the root
  // until a selection sets another one.
  nEntry_ = 0;
  // Selecting runs the selection handling (OnNotify) at once.
  if (remembered_ && tree_->GetSelectedItem() != remembered_)
    tree_->SelectItem(remembered_);
  else
    ShowModelParameters();
}

// A null item gives false, so the handlers can pass GetSelectedItem() straight in when nothing is
// selected.
bool CCatalogTools::IsModelItem(HTREEITEM item) const {
  return item && tree_ && tree_->GetItemData(item) >= static_cast<uintptr_t>(kCatalogModelItem);
}

// These controls make sense only for a model. The create and load buttons are not among them,
// because they act on a folder or the root.
void CCatalogTools::EnableModelControls(bool enable) {
  for (int id : {kCatalogList, kCatalogPicture, kCatalogLabel, static_cast<int>(IDOK), kCatalogDeleteFile})
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
}

// Rebuilds the list from nothing for the selected item. The model's variables are first copied
// into varNames_, varValues_ and varNotes_, where OnOK finds them later; then either the table's
// rows or the single variables are listed.
void CCatalogTools::ShowModelParameters() {
  if (!list_ || !tree_) return;
  list_->DeleteAllItems();
  while (list_->GetColumnCount() > 0) list_->DeleteColumn(0);
  nColumns_ = 0;
  isStandard_ = false;
  if (nEntry_ < 0 || nEntry_ >= static_cast<int>(entries_.size())) return;
  HTREEITEM item = tree_->GetSelectedItem();
  const std::u16string t = item ? tree_->GetItemText(item) : u"";
  const std::u16string p = entries_[static_cast<size_t>(nEntry_)];
  // Only model items show parameters (a model may share a part of its name
  // with its folder's).
  if (t.empty() || t == rootLabel_ || !IsModelItem(item)) {
    EnableModelControls(false);
    return;
  }
  // The entry supplies the folder and the tree text the name: "F\" and "A" give F/A.m3d below the
  // catalogue root.
  picturePath_ = zavek::os::Utf8ToUtf16(DiskPath(p + t + kModelExt));
  EnableModelControls(true);
  if (picture_) picture_->SetImagePath(picturePath_);

  ComPtr<IDocument> doc =
      g_Api7Application ? g_Api7Application->Documents()->Open(picturePath_, false, true) : nullptr;
  if (!doc) return;
  ComPtr<IPart> part = IsModelDocument(doc.Get()) ? doc->TopPart() : nullptr;
  if (part) {
    // For the caller's own model the values come from the caller's slots, which may differ from
    // those stored in the file; other models are read from their files. The names are compared
    // without their folders.
    const bool current = t == CallerModelName();
    if (!current) {
      // The count is held between 0 and the size of the variable arrays, so variables beyond that
      // size are dropped. A null variable still takes its place, with an empty name and the value
      // 0.
      nVariables_ = std::min(std::max(part->VariableCount(), 0), kMaxToolVariables);
      for (int k = 0; k < nVariables_; ++k) {
        ComPtr<IVariable> v = part->Variable(k);
        varNames_[k] = v ? v->Name() : u"";
        varValues_[k] = v ? v->Value() : 0;
        varNotes_[k] = v ? v->Note() : u"";
      }
    } else {
      nVariables_ = pCount_ ? std::min(std::max(*pCount_, 0), kMaxToolVariables) : 0;
      for (int k = 0; k < nVariables_; ++k) {
        varNames_[k] = pVariables_[k].sName.Utf16();
        varValues_[k] = pVariables_[k].Value;
        varNotes_[k] = pVariables_[k].sNote.Utf16();
      }
    }
    ComPtr<IVariableTable> table = part->VariableTable();
    nColumns_ = table ? table->ColumnCount() : 0;
    nRows_ = table ? table->RowCount() : 0;
    CWnd* label = GetDlgItem(kCatalogLabel);
    // A table without columns or without rows counts as no table: the model is then listed
    // variable by variable.
    if (nColumns_ > 0 && nRows_ > 0) {
      isStandard_ = true;
      if (label) label->SetWindowText(standardLabel_);
      nColumns_ = std::min(nColumns_, static_cast<int32_t>(kMaxToolVariables));
      list_->InsertColumn(0, u"Обозначение", 0, 80);
      for (int j = 0; j < nColumns_; ++j) {
        columnNames_[j] = table->ColumnName(j);
        // List column 0 holds the row's designation, so table column j stands in list column j +
        // 1. OnOK reads the cells back with the same shift.
        list_->InsertColumn(j + 1, columnNames_[j], 0, 50);
      }
      // For the caller's model, the table row closest to its present values is looked for. A
      // column scores once if its value equals that of some variable within g_Tolerance: with the
      // variables 10 and 25, the row 10, 25 scores 2 and the row 10, 30 scores 1.
      int best = -1, bestCount = 0;
      for (int l = 0; l < nRows_; ++l) {
        const std::vector<double> values = table->RowValues(l);
        const int row = list_->InsertItem(l, table->RowDesignation(l));
        int matches = 0;
        // A row may supply fewer values than there are columns; the remaining cells are left
        // unset.
        for (int j = 0; j < nColumns_ && j < static_cast<int>(values.size()); ++j) {
          list_->SetItemText(row, j + 1, zavek::os::Utf8ToUtf16(zavek::os::FormatG(values[j])));
          for (int k = 0; k < nVariables_; ++k)
            if (std::fabs(values[j] - varValues_[k]) < g_Tolerance) {
              ++matches;
              break;
            }
        }
        // The strict comparison keeps the first of equally good rows, and a row without any match
        // is not chosen because bestCount starts at 0.
        if (current && matches > bestCount) {
          best = l;
          bestCount = matches;
        }
      }
      if (best >= 0) rows_[static_cast<size_t>(nEntry_)] = best;
    } else {
      if (label) label->SetWindowText(otherLabel_);
      list_->InsertColumn(0, u"Параметр", 0, 270);
      list_->InsertColumn(1, u"Имя", 0, 70);
      list_->InsertColumn(2, u"Значение", 0, 70);
      nColumns_ = 3;
      for (int k = 0; k < nVariables_; ++k) {
        const std::u16string& note = varNotes_[k];
        // The empty test must come first, since back() needs a character. Variables skipped here
        // are only hidden from the list: OnOK still hands them over, because it copies from the
        // arrays and not from the list rows.
        if (note.empty() || note == u"isSimple" || note == u"isRotated" || note.back() == u'*' ||
            note.back() == u'%')
          continue;
        const int row = list_->InsertItem(list_->GetItemCount(), note);
        list_->SetItemText(row, 1, varNames_[k]);
        list_->SetItemText(row, 2, zavek::os::Utf8ToUtf16(zavek::os::FormatG(varValues_[k])));
      }
    }
  }
  doc->Close(false);
  // This is the best match found above, a row clicked earlier, or 0. The range test covers a list
  // that is empty or shorter than the remembered row.
  const int row = rows_[static_cast<size_t>(nEntry_)];
  if (row >= 0 && row < list_->GetItemCount()) list_->SetSelectionMark(row);
}

bool CCatalogTools::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  const int id = header ? static_cast<int>(header->idFrom) : static_cast<int>(wParam);
  if (header && id == kCatalogTree && header->code == TVN_SELCHANGEDW && tree_) {
    HTREEITEM item = tree_->GetSelectedItem();
    int number = item ? static_cast<int>(tree_->GetItemData(item)) : 0;
    // A model's 1000002 becomes entry 2, while a folder's 2 stays as it is, so nEntry_ is a plain
    // index in both cases.
    if (number >= kCatalogModelItem) number -= kCatalogModelItem;
    nEntry_ = number;
    ShowModelParameters();
    if (CWnd* b = GetDlgItem(kCatalogCreateFolder)) b->EnableWindow(true);
  } else if (id == kCatalogList && list_) {
    const int sel = list_->GetSelectionMark();
    if (sel >= 0 && sel != nListSel_) {
      nListSel_ = sel;
      // OnOK takes the table values from the row remembered here.
      if (nEntry_ >= 0 && nEntry_ < static_cast<int>(rows_.size())) rows_[static_cast<size_t>(nEntry_)] = sel;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CCatalogTools::OnOK() {
  if (nEntry_ < 0 || nEntry_ >= static_cast<int>(entries_.size()) || !tree_) return;
  HTREEITEM item = tree_->GetSelectedItem();
  // Returning without EndDialog keeps the dialog open and the caller's data untouched, for
  // instance while a folder is selected.
  if (!IsModelItem(item)) return;
  *pFolder_ = Bstr(entries_[static_cast<size_t>(nEntry_)]);
  *pName_ = Bstr(tree_->GetItemText(item));
  *pExt_ = Bstr(kModelExt);
  // The slots take the chosen model's variables; a formula of the model
  // comes back from its notes when the model is loaded.
  *pCount_ = nVariables_;
  for (int k = 0; k < nVariables_; ++k) {
    ParamToolVariable& slot = pVariables_[k];
    slot.sName = Bstr(varNames_[k]);
    slot.Value = varValues_[k];
    slot.sNote = Bstr(varNotes_[k]);
    slot.Form = Bstr(u"");
    slot.isFormValid = false;
  }
  const int row = rows_[static_cast<size_t>(nEntry_)];
  // The chosen table row overrides the model's own values by name: a column "D" with the cell "12"
  // sets the slot named D to 12. A column whose name matches no variable changes nothing.
  if (isStandard_ && row >= 0 && row < list_->GetItemCount()) {
    for (int j = 0; j < nColumns_; ++j) {
      const double value = zavek::os::AtoF(zavek::os::Utf16ToUtf8(list_->GetItemText(row, j + 1)));
      for (int k = 0; k < nVariables_; ++k)
        if (pVariables_[k].sName.Utf16() == columnNames_[j]) {
          pVariables_[k].Value = value;
          break;
        }
    }
  }
  EndDialog(IDOK);
}

void CCatalogTools::OnCreateFolder() {
  if (nEntry_ < 0 || nEntry_ >= static_cast<int>(entries_.size()) || catalogRoot_.empty()) return;
  if (IsModelItem(tree_->GetSelectedItem())) {
    ShowDebugText(Translate(u"Создайте папку уровнем выше"));
    return;
  }
  std::u16string name;
  CNewDirCatalog ask(&name, this);
  if (ask.DoModal() != IDOK) return;
  if (!IsPlainFolderName(name)) {
    ShowModuleMessage(u"Недопустимое имя папки: " + name);
    return;
  }
  // An entry ends in its separator or is empty for the root, so the name can be appended directly:
  // "F\" and "New" make F/New.
  zavek::os::MakeFolders(DiskPath(entries_[static_cast<size_t>(nEntry_)] + name), 0755);
  FillTree();
  ShowModelParameters();
}

void CCatalogTools::OnLoadFile() {
  if (nEntry_ < 0 || nEntry_ >= static_cast<int>(entries_.size()) || catalogRoot_.empty()) return;
  CFileDialog open(true, u"m3d", u"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, Translate(u"Деталь (*.m3d)|*.m3d|"),
                   this);
  if (open.DoModal() != IDOK) {
    if (g_Api7Application) g_Api7Application->EnableTaskAccess(1);
    return;
  }
  const std::string source = zavek::os::Utf16ToUtf8(open.GetPathName());
  const std::u16string name = zavek::os::Utf8ToUtf16(zavek::os::FileNameOf(source));
  // For a selected model the entry is the folder it lies in, so the new file lands beside that
  // model; for the root it lands in the catalogue folder itself.
  const std::string target = DiskPath(entries_[static_cast<size_t>(nEntry_)] + name);
  // Never over an existing file.
  if (IsPlainFolderName(name) && !zavek::os::PathExists(target) && zavek::os::FileExists(source) &&
      zavek::os::CopyFile(source, target)) {
    FillTree();
    ShowModelParameters();
  } else {
    ShowHostMessage(Translate(u"Файл уже существует"));
  }
  // The next tree selection change enables the create button again in OnNotify; the delete button
  // comes back once a model is shown.
  for (int id : {kCatalogCreateFolder, kCatalogDeleteFile})
    if (CWnd* b = GetDlgItem(id)) b->EnableWindow(false);
}

void CCatalogTools::OnDeleteFile() {
  if (nEntry_ < 0 || nEntry_ >= static_cast<int>(entries_.size()) || catalogRoot_.empty()) return;
  // The file of the model shown (list cells hold parameters, not file names).
  HTREEITEM item = tree_->GetSelectedItem();
  if (!IsModelItem(item)) return;
  const std::u16string name = tree_->GetItemText(item);
  if (!AskHostYesNo(Translate(u"Вы действительно хотите удалить файл\n") + name + kModelExt + u"?", Translate(u"Да"),
                    Translate(u"Отмена"), this))
    return;
  // The tree text lost its extension in AddModelItem, so it is put back here to name the file.
  zavek::os::RemoveFile(DiskPath(entries_[static_cast<size_t>(nEntry_)] + name + kModelExt));
  FillTree();
  ShowModelParameters();
  for (int id : {kCatalogCreateFolder, kCatalogDeleteFile})
    if (CWnd* b = GetDlgItem(id)) b->EnableWindow(false);
}

// ---------------------------------------------------------------- CNewDirCatalog

CNewDirCatalog::CNewDirCatalog(std::u16string* text, CWnd* parent)
    : CDialog(kDialogNewDirCatalog, parent), text_(text) {
  RegisterCatalogDialogs();
}

// The edit is exchanged directly with the string behind text_, which must outlive the dialog;
// OnCreateFolder passes a local that does.
void CNewDirCatalog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, 100, *text_); }
