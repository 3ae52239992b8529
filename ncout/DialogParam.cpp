/*
 * Lets the user edit the parameters of a machine cycle in a list with an editor or drop-down list
 * per row, or tick the nested cycles of a group. The dialog is itself a cycle: it copies the
 * edited one on construction, works on the copy's rows and assigns it back when OK is accepted. A
 * change in an editor reads the controls into the rows, recalculates the formulas and refreshes
 * the value column and the note. Controls are tied to rows by id, base plus row index, so row
 * order must not change while the dialog is open.
 */
#include "ncout/DialogParam.h"

#include "ncout/NcFormat.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostServices.h"
#include "shell/HostConnection.h"
#include "shell/UiTextDictionary.h"

using zavek::ui::ControlTemplate;
using zavek::ui::DialogTemplate;
using zavek::ui::UiError;

namespace {

constexpr int kStatic = -1;
constexpr int kRowsShown = 10;  // lines the list shows at once
constexpr int kListWidth = 720;
constexpr int kListHeight = 240;

std::u16string U16(const std::string& utf8) { return zavek::os::Utf8ToUtf16(utf8); }

// A separator is known by its name alone; it gets no editor and shows just its caption.
bool IsSeparator(const CycleParamSlot& row) { return row.sName == u"SEPARATOR"; }

// Kinds 'O' and 'K' are obligatory, and so is a row whose caption already ends in a star.
bool IsObligatory(const CycleParamSlot& row) {
  return row.cKind == 'O' || row.cKind == 'K' || (!row.sCaption.empty() && row.sCaption.back() == u'*');
}

// The value text of a row as column 3 shows it.
std::u16string ValueText(const CycleParamSlot& row) {
  // Kind 'i' keeps its value in nValue; other kinds are shown from dValue.
  if (row.cKind == 'i') return U16(FormatIntWord("", row.nValue, "%d"));
  return U16(FormatAddressValue("", row.dValue, true));
}

// Leading real number of a text ("2*_R" gives 2), 0 when none.
double LeadingReal(const std::u16string& text) { return zavek::os::AtoF(zavek::os::Utf16ToUtf8(text)); }

int LeadingInt(const std::u16string& text) {
  // A text that ParseInt rejects gives 0. Values outside the int range are held at its ends, so
  // 3000000000 becomes 2147483647 instead of wrapping in the cast.
  long long value = 0;
  if (!zavek::os::ParseInt(zavek::os::Utf16ToUtf8(text), value)) return 0;
  if (value > 2147483647LL) return 2147483647;
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal, so
  // negating it would not give an int.
  if (value < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

void RegisterCycleParamDialog() {
  // Each CDialogParam constructor calls this, so a template that is already registered is kept.
  if (zavek::ui::FindDialogTemplate(kDialogCycleParams)) return;
  DialogTemplate t;
  t.id = kDialogCycleParams;
  t.caption = u"Параметры цикла";
  t.controls = {
      {IDOK, ControlKind::Button, u"ОК"},
      {IDCANCEL, ControlKind::Button, u"Отмена"},
      {kCycleParamNote, ControlKind::Edit, u"", true, true, true},
      {kCycleParamDescription, ControlKind::Edit, u"", true, true, true},
      {14, ControlKind::Static, u"Код цикла"},
      {15, ControlKind::Static, u"Наименование цикла"},
      {10, ControlKind::Static, u"Имя"},
      {11, ControlKind::Static, u"Комментарий к параметру"},
      {12, ControlKind::Static, u"Выражение"},
      {13, ControlKind::Static, u"Значение"},
  };
  zavek::ui::RegisterDialogTemplate(std::move(t));
}

// ---------------------------------------------------------------- list

bool CListParam::GetCheck(int item) const {
  // A line whose state was never set lies beyond the end of checks_ and reads as unchecked.
  return item >= 0 && item < static_cast<int>(checks_.size()) && checks_[item] != 0;
}

void CListParam::SetCheck(int item, bool checked) {
  // The line must already be in the list, so lines are inserted before their checks are set. The
  // state array grows on first use, with new entries unchecked. The owner is not notified from
  // here.
  if (item < 0 || item >= GetItemCount()) return;
  if (static_cast<int>(checks_.size()) < GetItemCount()) checks_.resize(GetItemCount(), 0);
  checks_[item] = checked ? 1 : 0;
}

void CListParam::Scroll(int firstVisible) {
  if (firstVisible < 0) firstVisible = 0;
  firstVisible_ = firstVisible;
  if (pOwner) pOwner->OnListScroll(firstVisible);
}

// Takes "<row>,<0|1>" with the row counted from zero: "2,1" checks the third line. Text without a
// comma goes to the base list, and anything malformed or out of range throws UiError before a
// check is changed.
void CListParam::UserSet(const std::u16string& value) {
  const size_t comma = value.find(u',');
  if (comma == std::u16string::npos) {
    CListCtrl::UserSet(value);
    return;
  }
  long long row = -1, state = -1;
  if (!zavek::os::ParseInt(zavek::os::Utf16ToUtf8(value.substr(0, comma)), row) ||
      !zavek::os::ParseInt(zavek::os::Utf16ToUtf8(value.substr(comma + 1)), state) || row < 0 ||
      row >= GetItemCount() || (state != 0 && state != 1))
    throw UiError("list " + std::to_string(GetDlgCtrlID()) + ": \"" + zavek::os::Utf16ToUtf8(value) +
                  "\" is no \"<row>,<0|1>\" of its lines");
  // Setting a line to the state it already has does nothing, so the owner hears only of real
  // changes. The check is stored before the owner is told, because OnItemCheckChanged reads it
  // back.
  if (GetCheck(static_cast<int>(row)) == (state != 0)) return;
  SetCheck(static_cast<int>(row), state != 0);
  if (pOwner) pOwner->OnItemCheckChanged(static_cast<int>(row));
}

void CListParam::UserPress() {
  // A press stands for a double click on the selected line, so a selection has to exist first.
  if (GetSelectionMark() < 0) throw UiError("list " + std::to_string(GetDlgCtrlID()) + ": no line is selected");
  if (pOwner) pOwner->OnListDoubleClick();
}

// ---------------------------------------------------------------- drop-down list

int CCombo::AddItem(const std::u16string& text, int column) {
  const int index = nLastItem + 1;
  if (index >= kItems || column < 0 || column >= kColumns) return -1;
  // The texts lie column by column in one array: item 3 of column 2 is at 2 * kItems + 3. ItemText
  // uses the same formula.
  texts_[column * kItems + index] = text;
  nLastItem = index;
  return CComboBox::AddString(text);
}

int CCombo::SetCurSel(int index) {
  nCurSel = index;
  return CComboBox::SetCurSel(index);
}

const std::u16string& CCombo::ItemText(int item, int column) const {
  // The function returns a reference, so the empty text for a bad index needs static storage to
  // outlive the call.
  static const std::u16string empty;
  if (item < 0 || item >= kItems || column < 0 || column >= kColumns) return empty;
  return texts_[column * kItems + item];
}

// ---------------------------------------------------------------- rows read back

void CCadreCycle::ReadDialogValues(CDataExchange* pDX, CListParam* list) {
  // Works in one direction only, from the controls to the rows. An exchange the other way returns
  // at once, as OnInitDialog fills the controls itself.
  if (!pDX || !pDX->m_bSaveAndValidate || !pDX->m_pDlgWnd) return;
  CDialog& dialog = *pDX->m_pDlgWnd;
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) {
    CycleParamSlot& row = rows[i];
    if (row.nChoices > 0) {
      auto* combo = dialog.Control<CComboBox>(kCycleParamComboBase + i);
      if (!combo) continue;
      // The index is stored from zero and the text from one: the third choice gives nValue 2 and
      // sText "3". With nothing selected the first choice is taken.
      row.nValue = combo->GetCurSel() < 0 ? 0 : combo->GetCurSel();
      row.sText = U16(zavek::os::FormatInt(row.nValue + 1));
    } else if (isGroup) {
      // In a group each row is a tick in the list, stored as 0 or 1 in both value and text.
      // Without a list the rows read as unticked.
      const int state = list && list->GetCheck(i) ? 1 : 0;
      row.nValue = state;
      row.sText = U16(zavek::os::FormatInt(state));
    } else if (row.cKind != 'A') {
      auto* edit = dialog.Control<CEdit>(kCycleParamEditBase + i);
      if (!edit) continue;
      const std::u16string typed = edit->GetWindowText();
      std::u16string text = NormalizeNumberText(typed);
      // Text that does not normalize to a number is kept as typed, which is how formulas survive.
      if (text.empty()) text = typed;
      row.sText = text;
      // Only kinds 'i' and 'd' take a number directly from the text here. Recalculate runs
      // CalculateParams after this step, before the values are shown.
      if (row.cKind == 'i')
        row.nValue = LeadingInt(text);
      else if (row.cKind == 'd')
        row.dValue = LeadingReal(text);
    }
  }
}

// ---------------------------------------------------------------- dialog

int CCycle_Auto::EditParams() {
  // Returns 1 when the dialog ended with OK and 0 otherwise.
  CDialogParam dialog(this, &g_HostMainWindow);
  return dialog.DoModal() == IDOK ? 1 : 0;
}

CDialogParam::CDialogParam(CCycle_Auto* cycle, CWnd* parent, UINT templateId)
    : CDialog(templateId, parent), pEditedCycle(cycle), pParentWindow(parent) {
  RegisterCycleParamDialog();
  if (cycle) {
    // The qualified call copies just the cycle part of the dialog and leaves its window part
    // alone. With a null cycle the dialog keeps default rows and writes nothing back.
    CCycle_Auto::operator=(*cycle);
    // The copy evaluates its formulas in the scope the cycle reads.
    AttachFeatureScope(cycle->pParentScope);
  }
}

CDialogParam::~CDialogParam() {
  // The editors and the list are children of the window and go with it.
  editors.clear();
  combos.clear();
  pList = nullptr;
}

bool CDialogParam::HasOkButton() const { return GetDlgItem(IDOK) != nullptr; }

void CDialogParam::DoDataExchange(CDataExchange* pDX) { ReadDialogValues(pDX, pList); }

bool CDialogParam::OnInitDialog() {
  CDialog::OnInitDialog();
  // The list is created once. Its pointer back to the dialog is what lets scrolling, checks and
  // double clicks reach it.
  if (!pList) {
    pList = &CreateOwnedChild<CListParam>(kCycleParamList, u"");
    pList->pOwner = this;
  }
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;

  // Title.
  if (!sCode.empty() && !sPostProcessorName.empty())
    SetWindowText(sCode + u" - " + sTitle);
  else
    SetWindowText(sTitle);

  // Header labels.
  auto show = [this](int id, bool visible) {
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(visible);
  };
  if (isGroup) {
    for (int id = 10; id <= 13; ++id) show(id, false);
  } else if (HasOkButton()) {
    show(14, false);
    show(15, false);
  }

  // Columns: the list is kListWidth wide.
  const int w = (kListWidth - 70) / 2;
  // With w = (720 - 70) / 2 = 325 the four columns take 70 + 335 + 225 + 70 = 700 of the 720
  // units. A group has two columns, 70 + 610 = 680.
  pList->InsertColumn(0, u"", 0, 70);
  if (isGroup) {
    pList->InsertColumn(1, u"", 0, 2 * w - 40);
  } else {
    pList->InsertColumn(1, u"", 0, w + 10);
    pList->InsertColumn(2, u"", 0, w - 100);
    pList->InsertColumn(3, u"", 0, 70);
  }
  pList->SetBkColor(RGB(250, 250, 250));
  pList->SetTextBkColor(RGB(250, 250, 250));

  // The values shown are those of the copy's own scope.
  if (!isGroup) {
    // The error text is shared modal state, so it is cleared before the calculation; otherwise the
    // note could show an error from an earlier one.
    PostModalState().sEvalError.clear();
    CalculateParams(false);
  }

  // One line per row.
  for (int i = 0; i < n; ++i) {
    CycleParamSlot& row = rows[i];
    pList->InsertItem(i, u"");
    // The star goes into the copy's caption, which OK writes back to the cycle. Testing for an
    // existing star keeps a second one from being added the next time the dialog opens.
    if (IsObligatory(row) && (row.sCaption.empty() || row.sCaption.back() != u'*')) row.sCaption += u"*";
    if (!IsSeparator(row)) pList->SetItemText(i, 0, row.sName);
    pList->SetItemText(i, 1, row.sCaption);
  }

  // Editor geometry.
  nRowHeight = n > 0 ? kListHeight / (n > kRowsShown ? kRowsShown : n) : 0;
  // For a plain cycle the editors cover the third column: it starts at 70 + 335 = 405, which is w
  // + 80, and is w - 100 = 225 wide.
  nEditLeft = isGroup ? w + 180 : w + 80;
  nEditWidth = w - 100;

  // Both arrays have one entry per row and stay null where a row has no such control, so they can
  // be indexed by row and must be tested before use.
  editors.assign(n, nullptr);
  combos.assign(n, nullptr);
  for (int i = 0; i < n; ++i) {
    CycleParamSlot& row = rows[i];
    if (row.nChoices > 0) {
      CCombo& combo = CreateOwnedChild<CCombo>(kCycleParamComboBase + i, u"");
      for (int k = 0; k < row.nChoices && k < kCycleMaxChoices; ++k) combo.AddString(row.sChoices[k]);
      combo.SetCurSel(row.nValue);
      if (row.cKind == 'A') combo.EnableWindow(false);
      combos[i] = &combo;
      // A stored index outside the choices shows an empty text instead of reading past them.
      pList->SetItemText(i, 2, row.nValue >= 0 && row.nValue < row.nChoices ? row.sChoices[row.nValue] : u"");
    } else if (IsSeparator(row)) {
      continue;
    } else if (!isGroup) {
      CEdit& edit = CreateOwnedChild<CEdit>(kCycleParamEditBase + i, u"");
      if (row.cKind == 'A') {
        edit.SetWindowText(u"auto");
        edit.SetReadOnly(true);
      } else {
        edit.SetWindowText(row.sText);
        if (row.cKind == 'R') edit.SetReadOnly(true);
      }
      editors[i] = &edit;
      pList->SetItemText(i, 2, edit.GetWindowText());
      if (row.cKind != 'A') ShowRowValue(i);
    } else {
      // A group row keeps its tick as text, so the number is taken from there before the check is
      // set.
      row.nValue = LeadingInt(row.sText);
      pList->SetCheck(i, row.nValue != 0);
    }
  }
  PlaceEditors(0);

  // Note.
  bool hasAuto = false, hasObligatory = false;
  for (int i = 0; i < n; ++i) {
    hasAuto = hasAuto || rows[i].cKind == 'A';
    hasObligatory = hasObligatory || IsObligatory(rows[i]);
  }
  sNote = u"Примечание:  ";
  if (hasAuto) sNote += u"auto - " + TranslateUiText(Bstr(u"параметр определяется автоматически")).Utf16();
  if (hasObligatory)
    sNote += (hasAuto ? u"; * - " : u" * - ") + TranslateUiText(Bstr(u"обязательный параметр")).Utf16();
  if (isGroup) sNote = u"Для редактирования вложенного цикла сделайте двойной щелчок по соответствующей строке";

  if (CWnd* label = GetDlgItem(10)) label->SetWindowText(u"Параметр");

  if (HasOkButton()) {
    ShowNote();
    if (CWnd* description = GetDlgItem(kCycleParamDescription)) description->SetWindowText(sDescription);
  }
  // Set last, because OnItemCheckChanged ignores checks until the rows and controls are complete.
  isInitialised = true;
  return true;
}

// Returns false only for a row whose formula failed. It raises isError but does not clear it, so a
// caller that goes over the rows resets the flag first. Rows without a calculated value count as
// good.
bool CDialogParam::ShowRowValue(int i) {
  CycleParamSlot& row = rows[i];
  if (row.nChoices > 0 || row.cKind == 'A' || IsSeparator(row) || isGroup) return true;
  if (row.isError) {
    pList->SetItemText(i, 3, u"Error");
    isError = true;
    return false;
  }
  pList->SetItemText(i, 3, FormatRowValue(row));
  return true;
}

std::u16string CDialogParam::FormatRowValue(const CycleParamSlot& row) const { return ValueText(row); }

void CDialogParam::CreateAsChild(CWnd* parent, int id) {
  Create(parent, id);
  // Template controls that Create did not make are added here, before OnInitDialog looks up labels
  // and the OK button by id.
  if (const zavek::ui::DialogTemplate* tpl = zavek::ui::FindDialogTemplate(GetTemplateId()))
    for (const auto& c : tpl->controls)
      if (!GetDlgItem(c.id)) zavek::ui::CreateControl(*this, c);
  OnInitDialog();
}

void CDialogParam::ShowCalculatedValues() {
  // Shows what the rows already hold and calculates nothing, so the flag reflects just the errors
  // present now.
  isError = false;
  if (!pList) return;
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) ShowRowValue(i);
}

void CDialogParam::ShowNote() {
  CWnd* note = GetDlgItem(kCycleParamNote);
  if (!note) return;
  if (isGroup)
    note->SetWindowText(sNote);
  else
    note->SetWindowText(sNote + u"       " + zavek::os::Cp1251ToUtf16(PostModalState().sEvalError));
}

void CDialogParam::PlaceEditors(int firstVisible) {
  // Headless windows keep no rectangles: the editors follow their lines by
  // construction. The geometry is still worked out for the record.
  (void)firstVisible;
}

void CDialogParam::Recalculate() {
  if (isGroup) return;
  // The order matters: the controls are read into the rows, the old error is cleared, the formulas
  // are calculated, and then the list and the note show the result. Calculating before the read
  // would use the previous texts.
  UpdateData(true);
  PostModalState().sEvalError.clear();
  CalculateParams(true);
  isError = false;
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) {
    if (editors[i]) pList->SetItemText(i, 2, editors[i]->GetWindowText());
    ShowRowValue(i);
  }
  ShowNote();
}

void CDialogParam::OnEditFocus(int controlId) {
  isEditing = true;
  nCurrentId = controlId;
}

void CDialogParam::OnEditKillFocus() {
  isEditing = false;
  Recalculate();
}

void CDialogParam::OnItemCheckChanged(int item) {
  if (!isGroup || !isInitialised || isUpdatingChecks || !pList) return;
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  if (item < 0 || item >= n) return;
  // Rows of kind 'R' exclude one another, while a row of another kind just takes its own tick.
  if (rows[item].cKind != 'R') {
    rows[item].nValue = pList->GetCheck(item) ? 1 : 0;
    return;
  }
  // The flag keeps changes made by this loop from entering the method again. With row 0 ticked,
  // ticking row 2 clears all 'R' rows and then sets row 2. Unticking the ticked row sets it again,
  // so one stays chosen.
  isUpdatingChecks = true;
  for (int i = 0; i < n; ++i)
    if (rows[i].cKind == 'R') {
      rows[i].nValue = 0;
      pList->SetCheck(i, false);
    }
  rows[item].nValue = 1;
  pList->SetCheck(item, true);
  isUpdatingChecks = false;
}

void CDialogParam::OpenNestedCycle() {
  if (!isGroup || !pList) return;
  const int index = pList->GetSelectionMark();
  // List row i stands for child cycle i; a row beyond the children opens nothing.
  if (index < 0 || static_cast<size_t>(index) >= childCycles.size()) return;
  CCycle_Auto* child = ChildCycle(static_cast<size_t>(index));
  if (!child) return;
  CDialogParam nested(child, this);
  nested.DoModal();
}

bool CDialogParam::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(LOWORD(wParam));
  const UINT code = HIWORD(wParam);
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  // The row count bounds the id range, so ids past the last row go to the base class. Each change
  // notice counts as a finished edit and recalculates all rows.
  if (id >= kCycleParamEditBase && id < kCycleParamEditBase + n && code == EN_CHANGE) {
    // Typing and leaving the box.
    OnEditFocus(id);
    OnEditKillFocus();
    return true;
  }
  if (id >= kCycleParamComboBase && id < kCycleParamComboBase + n && code == CBN_SELCHANGE) {
    OnComboSelChange();
    return true;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogParam::OnOK() {
  // While an editor has the focus, OK only finishes that edit and the dialog stays open with fresh
  // values; the next OK closes it.
  if (isEditing) {
    Recalculate();
    isEditing = false;
    return;
  }
  if (!isGroup) {
    Recalculate();
    // A row in error keeps the dialog open, so a failed formula is not written back.
    if (isError) return;
  } else {
    // A group has no formulas to calculate; reading the ticks is enough.
    UpdateData(true);
  }
  EndDialog(IDOK);
  // The cast picks the cycle part of the dialog for the assignment. The edited cycle's own rows
  // are written only here, so leaving by Cancel does not change them.
  if (pEditedCycle) *pEditedCycle = static_cast<const CCycle_Auto&>(*this);
}
