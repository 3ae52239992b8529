// A setup table's page of the setup panel: the list of rows with its
// buttons, the variable grid and the placement of the selected row.
#include <algorithm>
#include <cmath>
#include <optional>

#include "display/ModelTess.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "setup/SetupValues.h"
#include "setup/SpidPanel.h"
#include "setup/TableObj.h"
#include "shell/HostConnection.h"

using zavek::host::IDocument;
using zavek::host::IPropertyControl;
using zavek::host::IPropertyEdit;
using zavek::host::IPropertyGrid;
using zavek::host::IPropertyList;
using zavek::host::IPropertyListButtons;
using zavek::host::IPropertyTab;

namespace {

// Slots of controls[]; the six placement fields follow from kFirstEdit in the order
// PlacementMember uses.
constexpr int kList = 0, kButtons = 1, kGrid = 2, kFirstEdit = 3;
// BuildPage gives these ids to the buttons and OnButton switches on them.
constexpr int kFromCatalog = 10651, kFromFile = 10652, kDelete = 10653, kVariableTable = 10656;

// Null for an empty slot, such as the button bar of a table built without one, so callers test the
// result before using it.
template <class T>
ComPtr<T> As(const ComPtr<IUnknown>& u) {
  return u ? ComPtr<T>::QueryFrom(u.Get()) : nullptr;
}

// Unlike As, throws when the control cannot be had, so BuildPage may use what it returns without a
// test.
template <class T>
ComPtr<T> AddControl(IPropertyTab* tab, int kind) {
  ComPtr<T> typed = ComPtr<T>::QueryFrom(tab->Controls()->Add(kind).Get());
  if (!typed) throw ComError(E_POINTER, "the host made no control of that kind");
  return typed;
}

void SetTexts(IPropertyControl* c, const std::u16string& name, const std::u16string& tip) {
  c->SetName(name);
  c->SetCaption(name);
  c->SetTip(tip);
  c->SetHint(tip);
}

// The shown variables of a row: every slot whose note does not end with '%'.
std::vector<int> ShownSlots(const ParamTool& row) {
  std::vector<int> slots;
  // Npv is a stored count, so the array size bounds the loop as well.
  for (int k = 0; k < row.Npv && k < kMaxToolVariables; ++k)
    if (!row.Variables[k].IsHidden()) slots.push_back(k);
  return slots;
}

// The grid's caption, hint and tip (kept on every host: scripts and the
// user's help name the grid by it).
void SetGridTexts(const ComPtr<IUnknown>& grid, const std::u16string& text) {
  if (auto c = As<IPropertyControl>(grid)) SetTexts(c.Get(), text, text);
}

// k must be 0 to 5 and is not checked; 0 to 2 are the offsets, 3 to 5 the rotations.
double* PlacementMember(ParamTool& row, int k) {
  double* members[6] = {&row.CorrectX, &row.CorrectY, &row.CorrectZ, &row.AngleX, &row.AngleY, &row.AngleZ};
  return members[k];
}

}  // namespace

// A null on either side counts as different, so an event never matches a control that was not
// built. The objects' identity is compared because two interface pointers to one COM object need
// not be equal.
bool IsOtherControl(IUnknown* a, IUnknown* b) { return !a || !b || !IsSameComObject(a, b); }

void CTableStock::SetPageTitles() {
  if (auto list = As<IPropertyControl>(controls[kList]))
    SetTexts(list.Get(), u"Список форм заготовки", u"Список предопределенных форм заготовки");
  SetGridTexts(controls[kGrid], u"Параметры заготовки");
}

void CTableGadgets::SetPageTitles() {
  if (auto list = As<IPropertyControl>(controls[kList]))
    SetTexts(list.Get(), u"Список приспособлений", u"Список приспособлений");
  SetGridTexts(controls[kGrid], u"Параметры приспособления");
}

void CTableMachine::SetPageTitles() {
  if (auto list = As<IPropertyControl>(controls[kList])) SetTexts(list.Get(), u"Список деталей", u"Список деталей");
  SetGridTexts(controls[kGrid], u"Параметры детали станка");
}

void CTableObj::BuildPage(IPropertyTab* tab, const std::u16string& iconText) {
  if (!tab) return;
  auto list = AddControl<IPropertyList>(tab, zavek::host::kControlList);
  list->RemoveAll();
  controls[kList] = ComPtr<IUnknown>(list.Get());
  if (hasListButtons) {
    ComPtr<IPropertyListButtons> bar = list->ButtonBar();
    if (!bar) throw ComError(E_POINTER, "the list has no button bar");
    const std::pair<int, const char16_t*> buttons[] = {{kFromCatalog, u"Добавить из Каталога"},
                                                       {kFromFile, u"Добавить из файла"},
                                                       {kDelete, u"Удалить"},
                                                       {kVariableTable, u"Таблица переменных"}};
    const int images[] = {57445, 57433, 57448, 57449};
    for (size_t i = 0; i < 4; ++i) {
      // A non-empty iconText replaces the caption of all four buttons.
      bar->AddButton(buttons[i].first, images[i], iconText.empty() ? buttons[i].second : iconText, nullptr);
      // Deleting and the variable table need a selected row, so these two start disabled and
      // ShowRow enables them.
      bar->SetButtonEnabled(buttons[i].first, buttons[i].first != kDelete && buttons[i].first != kVariableTable);
    }
    controls[kButtons] = ComPtr<IUnknown>(bar.Get());
  }
  auto grid = AddControl<IPropertyGrid>(tab, zavek::host::kControlGrid);
  // Just the title row for now; FillGrid resizes the grid and writes from row 1 down.
  grid->SetSize(1, 3);
  grid->SetCell(0, 0, u"Параметр");
  grid->SetCell(0, 1, u"Имя");
  grid->SetCell(0, 2, u"Значение");
  const bool newHost = g_HostMajorVersion >= 17;
  const int oldWidths[3] = {270, 50, 65}, newWidths[3] = {250, 50, 50};
  for (int c = 0; c < 3; ++c) grid->SetColumnWidth(c, newHost ? newWidths[c] : oldWidths[c]);
  controls[kGrid] = ComPtr<IUnknown>(grid.Get());
  // The placement of the selected row. Newer hosts group the fields under
  // "Смещение по осям" and "Поворот вокруг осей"; older ones show six edits.
  static const char16_t* const kGrouped[6] = {u"Смещение по осям: X",    u"Смещение по осям: Y",
                                              u"Смещение по осям: Z",    u"Поворот вокруг осей: X",
                                              u"Поворот вокруг осей: Y", u"Поворот вокруг осей: Z"};
  static const char16_t* const kSingle[6][2] = {{u"Смещение по X", u"Смещение по координате X"},
                                                {u"Смещение по Y", u"Смещение по координате Y"},
                                                {u"Смещение по Z", u"Смещение по координате Z"},
                                                {u"Поворот вокруг X", u"Поворот вокруг оси OX"},
                                                {u"Поворот вокруг Y", u"Поворот вокруг оси OY"},
                                                {u"Поворот вокруг Z", u"Поворот вокруг оси OZ"}};
  for (int k = 0; k < 6; ++k) {
    auto edit = AddControl<IPropertyEdit>(tab, zavek::host::kControlRealEdit);
    SetTexts(edit.Get(), newHost ? kGrouped[k] : kSingle[k][0], kSingle[k][1]);
    // ShowRow clamps stored values to these same limits before it fills the fields, so the two
    // places must change together.
    edit->SetRange(-1000.0, 1000.0);
    edit->SetEnabled(false);
    // Ten ids are set aside per table, so the six fields of different tables cannot collide: table
    // 1 has 20011 to 20016, table 2 has 20021 to 20026.
    edit->SetId(20001 + 10 * nTableNo + k);
    controls[kFirstEdit + k] = ComPtr<IUnknown>(edit.Get());
  }
  // The titles are written to the controls stored above, so this comes after them. RefreshList is
  // last because selecting a row fills the grid, the fields and the buttons.
  SetPageTitles();
  RefreshList();
}

void CTableObj::ShowControls() {
  // The button bar is left out of the list because it was obtained from the list control itself.
  for (int i : {kList, kGrid, 3, 4, 5, 6, 7, 8})
    if (auto c = As<IPropertyControl>(controls[i])) c->SetVisible(true);
}

void CTableObj::HideControls() {
  for (int i : {kList, kGrid, 3, 4, 5, 6, 7, 8})
    if (auto c = As<IPropertyControl>(controls[i])) c->SetVisible(false);
}

namespace {

void FillGrid(IPropertyGrid* grid, const ParamTool* row) {
  if (!grid) return;
  const std::vector<int> slots = row ? ShownSlots(*row) : std::vector<int>();
  // One row more than the shown variables, for the titles. Without a row only the titles remain,
  // which is how the grid is emptied after a deletion.
  grid->SetSize(static_cast<int>(slots.size()) + 1, 3);
  for (size_t r = 0; r < slots.size(); ++r) {
    const ParamToolVariable& v = row->Variables[slots[r]];
    const int at = static_cast<int>(r) + 1;
    grid->SetCell(at, 0, v.sNote.Utf16());
    grid->SetCell(at, 1, v.sName.Utf16());
    grid->SetCell(at, 2, zavek::os::Utf8ToUtf16(zavek::os::FormatG(v.Value)));
  }
}

}  // namespace

int CTableObj::ShowRow(IPropertyControl* control, int item, bool selected) {
  // While the page refills its own list, a selection is reported as handled and changes nothing,
  // not even indObj.
  if (!isListEvents) return 1;
  if (!selected || IsOtherControl(control, controls[kList].Get())) return 0;
  // An item outside the rows clears the selection.
  indObj = item >= 0 && item < nRows ? item : -1;
  ParamTool* row = Selected();
  if (!row) return 1;
  for (int k = 0; k < 6; ++k)
    if (auto e = As<IPropertyControl>(controls[kFirstEdit + k])) e->SetEnabled(true);
  auto bar = As<IPropertyListButtons>(controls[kButtons]);
  // Enabled before the test for a missing model, so a row whose file is gone can still be deleted.
  if (bar) bar->SetButtonEnabled(kDelete, true);
  if (row->isModelMissing) {
    SetupMessageBox(u"Не найден файл: " + row->sFileName.Utf16(), 48);
    return 0;
  }
  // A stored value the fields cannot hold is shown at their nearest limit
  // (0 for one that is no number); the row keeps it until the user types one.
  for (int k = 0; k < 6; ++k)
    if (auto e = As<IPropertyEdit>(controls[kFirstEdit + k])) {
      const double v = *PlacementMember(*row, k);
      e->SetValue(Variant(std::isfinite(v) ? std::clamp(v, -1000.0, 1000.0) : 0.0));
    }
  // The model is loaded before the button and the grid are set, because both take their state from
  // the row. Rows that did not come from the catalogue are also read from their file.
  row->LoadModel();
  if (!row->isFromCatalog) row->ReadFileModel();
  if (bar) bar->SetButtonEnabled(kVariableTable, row->hasVariableTable);
  FillGrid(As<IPropertyGrid>(controls[kGrid]).Get(), row);
  return 1;
}

// Tries the six placement fields first, then the grid; 0 means the control is not one of these. A
// change without a selected row gives a message and still counts as handled.
int CTableObj::OnControlChanged(IPropertyControl* control) {
  for (int k = 0; k < 6; ++k) {
    if (IsOtherControl(control, controls[kFirstEdit + k].Get())) continue;
    ParamTool* row = Selected();
    if (!row) {
      SetupMessageBox(u"Объект не выбран", 48);
      return 1;
    }
    auto edit = As<IPropertyEdit>(controls[kFirstEdit + k]);
    *PlacementMember(*row, k) = edit->Value().ToDouble();
    delete row->pMesh;  // the display builds it again at the new place
    row->pMesh = nullptr;
    return 1;
  }
  if (IsOtherControl(control, controls[kGrid].Get())) return 0;
  ParamTool* row = Selected();
  if (!row) {
    SetupMessageBox(u"Объект не выбран", 48);
    return 1;
  }
  // Grid row r (the header is row 0) shows the r-th shown variable; its
  // value is the text of the third column, with a decimal point.
  auto grid = As<IPropertyGrid>(controls[kGrid]);
  // Has to be the same slot list FillGrid used. If slot 1 of four is hidden the list is {0, 2, 3},
  // so an edit in grid row 2 goes to slot 2.
  const std::vector<int> slots = ShownSlots(*row);
  // Without a grid the row is -1, which fails the range test below just as the title row does.
  const int gridRow = grid ? grid->CurrentRow() : -1;
  if (gridRow < 1 || gridRow > static_cast<int>(slots.size()) || grid->ColumnCount() < 3) return 1;
  // Trailing blanks are cut because the parse must use up the whole text: "12.5 " is accepted,
  // while "12mm" is refused.
  std::string text = zavek::os::Utf16ToUtf8(grid->Cell(gridRow, 2));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  double value = 0;
  size_t used = 0;
  if (!zavek::os::ParseDouble(text, value, &used) || used != text.size()) {
    // Not a number: the variable keeps its value and the grid shows it again.
    FillGrid(grid.Get(), row);
    return 1;
  }
  row->Variables[slots[static_cast<size_t>(gridRow - 1)]].Value = value;
  // The new value goes to the model first and the row is then read back, so the grid shows the
  // values as they stand after the change.
  row->ApplyVariablesToModel();
  row->ReadFileModel();
  FillGrid(grid.Get(), row);
  delete row->pMesh;  // the display builds it again with the new sizes
  row->pMesh = nullptr;
  return 1;
}

int CTableObj::OnButton(IPropertyControl* control, int buttonId) {
  // The event may name either the list or its bar as the control, so it is turned away only when
  // it is neither.
  if (IsOtherControl(control, controls[kList].Get()) && IsOtherControl(control, controls[kButtons].Get())) return 0;
  auto bar = As<IPropertyListButtons>(controls[kButtons]);
  switch (buttonId) {
    case kFromCatalog: {
      ToolCatalogRunner runner = CurrentCatalogRunner();
      if (!runner) return 0;
      // The row is made before the catalogue runs, because the runner writes straight into its
      // variable slots and count.
      ParamTool* row = AppendRow();
      Bstr folder(u""), name(u""), ext(u"");
      // The catalogue's kind is chosen by the table's folder and is separate from sObjKind: the
      // machine table asks for "Machine" although its rows carry the kind "Base".
      const Bstr kind(sFolder.Utf16() == u"\\MACHINES\\" ? u"Machine" : u"Device");
      if (!runner(kind, folder, name, ext, row->Variables, &row->Npv)) {
        // Nothing was chosen, so the new row is taken back. It is the last one, and nRows must
        // still count it when its position is worked out.
        Rows.RemoveAt(nRows - 1);
        delete row;
        --nRows;
        return 0;
      }
      // The row now stands for a newly chosen file, so nothing found out earlier about a file may
      // count.
      row->isModelLoaded = row->isModelMissing = row->isFileResolved = false;
      row->isFromCatalog = true;
      row->nIndex = nRows - 1;
      row->sFileName = Bstr(folder.Utf16() + name.Utf16() + u".m3d");
      row->sToolName = row->sPsevName = name;
      row->sCatalogDir = sFolder;
      row->sKind = sObjKind;
      row->CheckFileChanged(false);
      row->LoadModel();
      // Must be set before RefreshList, which selects whatever indObj names.
      indObj = nRows - 1;
      FillGrid(As<IPropertyGrid>(controls[kGrid]).Get(), row);
      if (bar) {
        bar->SetButtonEnabled(kVariableTable, row->hasVariableTable);
        bar->SetButtonEnabled(kDelete, true);
      }
      RefreshList();  // selects the new row
      return 1;
    }
    case kFromFile: {
      if (!AddFromFile()) return 0;
      if (bar) {
        bar->SetButtonEnabled(kVariableTable, Selected() && Selected()->hasVariableTable);
        bar->SetButtonEnabled(kDelete, true);
      }
      return 1;
    }
    case kVariableTable: {
      ParamTool* row = Selected();
      if (row && row->ChooseTableRow()) {
        // With list events off, RefreshList renews the captions and the selection, but its call of
        // ShowRow returns at once and the model is not loaded again. The grid is therefore filled
        // separately afterwards.
        isListEvents = false;
        RefreshList();
        isListEvents = true;
        FillGrid(As<IPropertyGrid>(controls[kGrid]).Get(), row);
        // The mesh was built with the old variable values, so it is dropped and will be built
        // anew.
        delete row->pMesh;
        row->pMesh = nullptr;
      }
      return 1;
    }
    case kDelete: {
      ParamTool* row = Selected();
      if (!row) return 1;
      if (!AskHostYesNo(u"Вы действительно хотите удалить из списка объект\n" + row->sToolName.Utf16() + u"?",
                        u"Да", u"Отмена"))
        return 1;
      // Taken out of the list by position before the object is deleted, so the list never holds a
      // pointer to a deleted row.
      Rows.RemoveAt(indObj);
      delete row;
      --nRows;
      // Cleared before the refill; otherwise the row that moved up into this place would appear
      // selected.
      indObj = -1;
      isListEvents = false;
      RefreshList();
      isListEvents = true;
      FillGrid(As<IPropertyGrid>(controls[kGrid]).Get(), nullptr);
      for (int k = 0; k < 6; ++k)
        if (auto e = As<IPropertyControl>(controls[kFirstEdit + k])) e->SetEnabled(false);
      if (bar) {
        bar->SetButtonEnabled(kDelete, false);
        bar->SetButtonEnabled(kVariableTable, false);
      }
      return 1;
    }
    default:
      // An unknown button of this page's bar still counts as handled.
      return 1;
  }
}

bool CTableObj::AddFromFile() {
  if (!g_Api7Application) return false;
  std::optional<std::u16string> path =
      g_Api7Application->ChooseFile(true, u"*.m3d,*.a3d", u"Модели (*.m3d)|*.m3d|Сборки (*.a3d)|*.a3d|", u"");
  if (!path) return false;
  ComPtr<IDocument> active = g_Api7Application->ActiveDocument();
  if (active && *path == active->PathName()) {
    ShowHostMessage(u"Файл открыт в текущем окне");
    return false;
  }
  ParamTool* row = AppendRow();
  indObj = nRows - 1;
  // AppendRow has just set these two; they are held aside over Reset and put back with the index.
  const Bstr catalogDir = row->sCatalogDir, kind = row->sKind;
  row->Reset();
  row->nIndex = indObj;
  // ShowRow, reached through RefreshList below, reads the file's model only for rows with this
  // flag clear, so it is set before that call.
  row->isFromCatalog = false;
  row->sCatalogDir = catalogDir;
  row->sKind = kind;
  // For a picked file both names hold the full path, not a name within the catalogue folder.
  row->sFileName = row->sModelPath = Bstr(*path);
  std::string name = zavek::os::FileNameOf(zavek::os::Utf16ToUtf8(*path));
  // Cut at the first dot, not the last: "vise.v2.m3d" is shown as "vise".
  if (const size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  row->sToolName = row->sPsevName = Bstr(name);
  RefreshList();  // selects the new row
  row->ReadFileModel();
  FillGrid(As<IPropertyGrid>(controls[kGrid]).Get(), row);
  if (active) {
    // A model below the active document's folder also gets its relative name: with the folder
    // "/work", "/work/jigs/vise.m3d" gives "jigs/vise.m3d". The added slash keeps
    // "/work2/vise.m3d" from matching.
    const std::u16string folder = active->Folder() + u"/";
    if (path->compare(0, folder.size(), folder) == 0) row->sRefrName = Bstr(path->substr(folder.size()));
  }
  return true;
}

// Rebuilds the captions from the rows and keeps the selection, so code that adds or removes a row
// sets indObj first. List rows and table rows share their numbering from 0.
void CTableObj::RefreshList() {
  auto list = As<IPropertyList>(controls[kList]);
  if (!list) return;
  list->RemoveAll();
  for (int i = 0; i < nRows; ++i)
    if (ParamTool* row = ObjectAt(i)) list->AddRow(u" " + row->sPsevName.Utf16());
  list->SetSelectedRow(Selected() ? indObj : -1);
  // Called directly so that the rest of the page follows the selection. An indObj past the end,
  // say 5 with three rows, also gets here, and ShowRow turns it into -1 while list events are on.
  if (indObj >= 0) ShowRow(list.Get(), indObj, true);
}
