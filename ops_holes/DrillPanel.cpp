/*
 * Runs the property panel of a drill operation on a working copy. The panel is itself a
 * CMill_DRILL: it takes over the edited operation's values, the controls change its own fields,
 * and ApplyWorkingCopy assigns them back. A control event first updates fields, faces or links,
 * then recomputes the region if the holes changed, and after that the path. Group ticks are
 * derived from the region's face list, so FillGroupList has to run after a change to that list.
 * EditDrillOperation creates the panel and runs it.
 */
#include "ops_holes/DrillPanel.h"

#include <algorithm>

#include "operation/PanelControls.h"
#include "operation/Region3D.h"
#include "ops_holes/HoleRecognition.h"
#include "operation/PlanLink.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

using namespace zavek::host;
using panelcontrols::AddControl;
using panelcontrols::Same;

namespace {

// Finds the choice by comparing the combo's text with its items, trailing spaces included. Text
// that matches no item gives -1, which callers must test before using it as an index; of equal
// items the first wins.
int ChosenIndex(IPropertyCombo* combo) {
  const std::u16string text = combo->Value().ToBstr().Utf16();
  for (int i = 0; i < combo->ItemCount(); ++i)
    if (combo->ItemText(i) == text) return i;
  return -1;
}

}  // namespace

CMillPanel_DRILL::CMillPanel_DRILL(CMill_DRILL* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    // The qualified call assigns the operation's part alone and leaves the panel's controls,
    // groups and pre-drill entries as they are.
    CMill_DRILL::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_DRILL::~CMillPanel_DRILL() = default;

void CMillPanel_DRILL::LoadWorkingCopy() {
  if (pEditedMill) CMill_DRILL::operator=(*pEditedMill);
}

void CMillPanel_DRILL::ApplyWorkingCopy() {
  // The cast selects the operation's own assignment. The edited object is written in place, so
  // pointers the plan or other operations hold to it stay good.
  if (pEditedMill) *pEditedMill = static_cast<const CMill_DRILL&>(*this);
}

void CMillPanel_DRILL::BuildStrategyControls(IPropertyTab* tab) {
  FillMachineCycleList();
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  pComboDepth = AddControl<IPropertyCombo>(tab, kControlCombo, u"Глубина", u"Глубина отверстий");
  pComboDepth->SetListOnly(true);
  // The order is the meaning of indDepth: 0 takes the model's depth, 1 a fixed distance, 2 goes
  // through. BuildRemovalSolids tests for 1 and 2, so an item inserted here would shift them.
  for (const char16_t* item : {u"По модели   ", u"На расстояние ", u"Через все "}) pComboDepth->AddItem(item);
  if (indDepth < 0 || indDepth > 2) indDepth = 0;
  pComboDepth->SetCurrentIndex(indDepth);
  pEditDepth = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Значение глубины, мм", u"Значение глубины, мм");
  pEditDepth->SetRange(0.01, 500.0);
  // The clamp serves the control's range, not the field: a Depth of 0 is shown as 0.01 and is not
  // changed by this line.
  pEditDepth->SetValue(Variant(std::clamp(Depth, 0.01, 500.0)));
  pEditDepth->SetEnabled(indDepth == 1);
  pListGroups = AddControl<IPropertyList>(tab, kControlList, u"Распознанные отверстия на детали",
                                          u"Распознанные отверстия на детали");
  pListGroups->SetCheckBoxes(true);
  pCheckRecognizeAll = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Распознавать все отверстия",
                                                     u"Распознавать все отверстия");
  pCheckRecognizeAll->SetChecked(isRecognizeAll);
  pListPreDrill = AddControl<IPropertyList>(tab, kControlList, u"Точки засверливания",
                                            u"Точки засверливания для последующих обработок закрытых карманов");
  pListPreDrill->SetCheckBoxes(true);
  // The groups must be found before FillGroupList shows them, and both list controls must exist by
  // now, since the fill methods return at once without theirs.
  RecognizeGroups();
  FillGroupList();
  FillPreDrillList();
  pEditDmill = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"D спирали фрезерования",
                                         u"Диаметр спирали фрезерования, мм");
  pEditDmill->SetRange(0.1, 500.0);
  pEditDmill->SetValue(Variant(std::clamp(Dmill, 0.1, 500.0)));
  pCheckSort = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Сортировать отверстия", u"Сортировать отверстия");
  pCheckSort->SetChecked(isSort);
  pEditVrezanie = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод", u"Длина подвода инструмента, мм");
  pEditVrezanie->SetRange(-100.0, 100.0);
  pEditVrezanie->SetValue(Variant(std::clamp(Vrezanie, -100.0, 100.0)));
  pEditPerebeg = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Перебег", u"Длина перебега инструмента, мм");
  pEditPerebeg->SetRange(-100.0, 100.0);
  pEditPerebeg->SetValue(Variant(std::clamp(Perebeg, -100.0, 100.0)));
}

void CMillPanel_DRILL::FillMachineCycleList() {
  if (!pComboCycles) return;
  // A non-zero indShema means the cycles are not the built-in ones, and the base fills the combo
  // instead.
  if (indShema != 0) {
    CMillPanel::FillMachineCycleList();
    return;
  }
  // The items must keep the order of ElementarCycle, because their position is used as
  // indCycleElementar. The first three drill and the last three mill, as IsMilled expects.
  pComboCycles->ClearItems();
  pComboCycles->SetEnabled(true);
  for (const char16_t* item : {u"Центрование ", u"Однопроходное сверление ", u"Цикл многопроходного сверления ",
                               u"Однопроходное фрезерование по спирали ",
                               u"Цикл многопроходного фрезерования по спирали ", u"Цикл фрезерования круглого кармана "})
    pComboCycles->AddItem(item);
  if (indCycleElementar >= 0 && indCycleElementar <= 5) pComboCycles->SetCurrentIndex(indCycleElementar);
  pComboCycles->SetTip(u"Список циклов в элементарных движениях");
  pComboCycles->SetHint(u"Список циклов в элементарных движениях");
}

void CMillPanel_DRILL::GetDisplayName() {
  // Sets the operation's name as well as the combo, so a name entered before is replaced.
  sNameMill = Bstr(u"Отверстия");
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_DRILL::FillPropertyRows() {
  if (pCheckCorrectRadius) pCheckCorrectRadius->SetVisible(false);
  if (pComboName) {
    pComboName->AddItem(u"Отверстия");
    pComboName->AddItem(u"Сверление отверстий");
    pComboName->SetCurrentIndex(0);
  }
  SetHelpContext(kHelpTopicOperationPanel);
}

// ---------------------------------------------------------------- hole groups and pre-drill points

void CMillPanel_DRILL::RecognizeGroups() {
  // Cleared before the checks, so that without a host, document or part the list ends up empty and
  // does not show the groups of an earlier part.
  groups.clear();
  if (!g_Api7Application) return;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  if (part) groups = RecognizeHoleGroups(PartRoundFaces(part.Get()), isSort);
}

void CMillPanel_DRILL::SyncGroupTicks(bool flags) {
  ComPtr<IPart> part = g_Api7Application && g_Api7Application->ActiveDocument()
                           ? g_Api7Application->ActiveDocument()->TopPart()
                           : nullptr;
  std::vector<ComPtr<IUnknown>> tickedFaces;
  for (CHoleGroup& g : groups) {
    // A group is ticked when all its faces are in the region's list: with two faces and one listed
    // it stays unticked. The test for an empty group is needed because the loop below would
    // otherwise leave it ticked.
    g.isChecked = part && !g.faceIds.empty();
    for (int id : g.faceIds) {
      ComPtr<IModelEntity> face = part ? part->ModelObject(kObjectFace, id) : nullptr;
      g.isChecked = g.isChecked && face && pRegion->listFaces.FindComObject(face);
    }
    // The part needs no check here, since a group cannot be ticked without one.
    if (g.isChecked)
      for (int id : g.faceIds) tickedFaces.emplace_back(static_cast<IUnknown*>(part->ModelObject(kObjectFace, id).Get()));
  }
  // Without flags the call just brings the ticks up to date and leaves the stored flags alone.
  if (!flags) return;
  // The same-size flags: one per reference face, set with every hole taken
  // for the faces of ticked groups.
  CNodeList kept;
  // The new flags are built from the face list itself, so their number fits it whatever the old
  // list held. With isRecognizeAll off they all become 0.
  for (CNode* n = pRegion->listFaces.Head(); n; n = n->next) {
    bool set = false;
    if (isRecognizeAll)
      for (const ComPtr<IUnknown>& face : tickedFaces) set = set || IsSameComObject(face.Get(), n->ComObject());
    kept.AppendChar(set ? 1 : 0);
  }
  sameSizeFlags.Clear();
  for (CNode* n = kept.Head(); n; n = n->next) sameSizeFlags.AppendChar(n->Char());
}

void CMillPanel_DRILL::FillGroupList(bool resync) {
  if (!pListGroups) return;
  // The rows show isChecked, so it has to be brought up to date before they are filled.
  SyncGroupTicks(resync);
  pListGroups->RemoveAll();
  for (size_t i = 0; i < groups.size(); ++i) {
    pListGroups->AddRow(HoleGroupText(groups[i]));
    pListGroups->SetRowChecked(static_cast<int>(i), groups[i].isChecked);
  }
  // With isRecognizeAll every hole is taken, so the ticks can be seen but not changed.
  pListGroups->SetEnabled(!isRecognizeAll);
}

void CMillPanel_DRILL::FillPreDrillList() {
  preDrillEntries.clear();
  if (!pListPreDrill) return;
  pListPreDrill->RemoveAll();
  IMillPlan* plan = GetMillPlan();
  if (!plan) return;
  // Operations after this one's place in the plan.
  const int from = pEditedMill && plan->GetTurn(pEditedMill->nIndexInPlan) == pEditedMill
                       ? pEditedMill->nIndexInPlan + 1
                       : nIndexInPlan;
  // For an edited operation at place 3 the list starts at 4; one that is not in the plan uses the
  // copy's own index, and the lower bound covers a negative one.
  for (int i = std::max(from, 0); i < plan->GetTurnCount(); ++i) {
    CMill* other = plan->GetTurn(i);
    if (!other || other == pEditedMill) continue;
    const size_t points = PreDrillPoints(other).size();
    // An operation without points gets no row, but a link to it stays in linkedOperations.
    if (points == 0) continue;
    const int row = pListPreDrill->AddRow(
        Bstr(u" ").Utf16() + other->sNameMill.Utf16() +
        zavek::os::Utf8ToUtf16(zavek::os::FormatC("  %d т.", static_cast<int>(points))));
    pListPreDrill->SetRowChecked(row, linkedOperations.Contains(other));
    // Filled in step with the rows, so that a row number finds its operation in OnListItemCheck.
    preDrillEntries.push_back(other);
  }
}

int CMillPanel_DRILL::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  const int result = CMillPanel::OnListItemCheck(control, row, checked);
  if (!control || row < 0) return result;
  if (Same(control, pListGroups.Get()) && row < static_cast<int>(groups.size())) {
    ComPtr<IPart> part = g_Api7Application && g_Api7Application->ActiveDocument()
                             ? g_Api7Application->ActiveDocument()->TopPart()
                             : nullptr;
    // The click counts as handled, with faces and flags unchanged.
    if (!part) return 1;
    for (int id : groups[static_cast<size_t>(row)].faceIds) {
      ComPtr<IModelEntity> face = part->ModelObject(kObjectFace, id);
      if (!face) continue;
      // In a partly listed group some faces are present already; testing each one avoids adding it
      // twice or removing what is not there.
      const bool listed = pRegion->listFaces.FindComObject(face) != nullptr;
      if (checked && !listed) pRegion->listFaces.AddComObject(face);
      if (!checked && listed) pRegion->listFaces.RemoveComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(face.Get())));
    }
    // The order matters: the view, ticks and flags follow the changed face list first, then the
    // region is computed, and the path comes last because it works on the holes of that region.
    FillRegionFaceList(*pRegion);
    FillGroupList(true);
    if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
    pRegion->RaschetRegion();
    if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
    RecalculatePath();
    Redraw();
    return 1;
  }
  if (Same(control, pListPreDrill.Get()) && row < static_cast<int>(preDrillEntries.size())) {
    CMill* other = preDrillEntries[static_cast<size_t>(row)];
    // The test keeps each operation in the list once, so unticking leaves no second entry behind.
    if (checked && !linkedOperations.Contains(other)) linkedOperations.Append(other);
    if (!checked) linkedOperations.Remove(other);
    // A link changes no reference face, so the path is recalculated without the region.
    RecalculatePath();
    Redraw();
    return 1;
  }
  return result;
}

int CMillPanel_DRILL::OnControlButton(IPropertyControl* control, int buttonId) {
  const int result = CMillPanel::OnControlButton(control, buttonId);
  if (control && Same(control, pListFaces.Get()) && buttonId == kButtonClearList) {
    // Flags without faces would be paired with whatever faces are picked next.
    sameSizeFlags.Clear();
    FillGroupList(true);
  }
  return result;
}

int CMillPanel_DRILL::RefreshControls(int tab) {
  const int result = CMillPanel::RefreshControls(tab);
  if (tab == kTabStrategy) {
    // The lists depend on the region's faces and on points computed by other operations, both of
    // which can change while another tab is open.
    FillGroupList();
    FillPreDrillList();
  }
  return result;
}

void CMillPanel_DRILL::NotifyPlan() {
  CMillPanel::NotifyPlan();
  // The groups hold face ids and the entries hold pointers the panel does not own, so neither is
  // kept past this notice. With both empty, a click on an old row fails the size test in
  // OnListItemCheck.
  groups.clear();
  preDrillEntries.clear();
}

int CMillPanel_DRILL::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (!control) return 1;
  // The two flags gather what has to be recomputed, so that it is done once at the end; a new
  // region brings a new path with it.
  bool region = false, path = false;
  if (Same(control, pComboDepth.Get())) {
    const int index = ChosenIndex(pComboDepth.Get());
    // Text that is no item of the combo leaves the depth mode as it was.
    if (index < 0) return 1;
    indDepth = index;
    pEditDepth->SetEnabled(indDepth == 1);
    region = true;
  } else if (Same(control, pEditDepth.Get())) {
    // The removal solids are cut to this depth, so the region has to be rebuilt and not just the
    // path.
    Depth = control->Value().ToDouble();
    region = true;
  } else if (Same(control, pCheckRecognizeAll.Get())) {
    isRecognizeAll = control->Value().ToBool();
    if (isRecognizeAll) {
      // Adds the missing hole faces to the list; FillGroupList below then rebuilds the ticks and
      // flags from the completed list.
      RefreshHoleFaces(*this);
    } else {
      // The faces of the ticked groups stay the reference faces.
      std::vector<bool> ticked;
      // The ticks are copied before the face list they were derived from is emptied, because the
      // list is rebuilt from them.
      for (const CHoleGroup& g : groups) ticked.push_back(g.isChecked);
      ClearRegionFaces(*pRegion);
      sameSizeFlags.Clear();
      ComPtr<IPart> part = g_Api7Application && g_Api7Application->ActiveDocument()
                               ? g_Api7Application->ActiveDocument()->TopPart()
                               : nullptr;
      for (size_t i = 0; part && i < groups.size(); ++i)
        if (ticked[i])
          for (int id : groups[i].faceIds) {
            ComPtr<IModelEntity> face = part->ModelObject(kObjectFace, id);
            if (face && !pRegion->listFaces.FindComObject(face)) {
              pRegion->listFaces.AddComObject(face);
              // The flag stays 0 because a set one would let RefreshHoleFaces bring back other
              // faces of the same size after a load, though recognition of all holes is off.
              sameSizeFlags.AppendChar(0);
            }
          }
    }
    FillRegionFaceList(*pRegion);
    FillGroupList(true);
    region = true;
  } else if (Same(control, pEditDmill.Get())) {
    Dmill = control->Value().ToDouble();
  } else if (Same(control, pCheckSort.Get())) {
    isSort = control->Value().ToBool();
    // Sorting changes the order of the holes, not the material they remove, so the region stays.
    path = true;
  } else if (Same(control, pEditVrezanie.Get())) {
    Vrezanie = control->Value().ToDouble();
    path = true;
  } else if (Same(control, pEditPerebeg.Get())) {
    Perebeg = control->Value().ToDouble();
    path = true;
  }
  if (region) {
    // Comes before RecalculatePath, which would otherwise work on the holes of the old region.
    pRegion->RaschetRegion();
    if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
    path = true;
  }
  if (path) RecalculatePath();
  Redraw();
  return 1;
}

bool CMillPanel_DRILL::FilterSelection(IUnknown* candidate) {
  // Once the panel has a result, nothing is filtered any more; OnObjectPicked ignores picks in the
  // same state.
  if (nResult != 0) return true;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  if (!entity || entity->Type() != kObjectFace) return false;
  RoundFaceData face;
  double d, second;
  // These are the same two tests Load applies to stored faces, so a face accepted here is not
  // dropped there while its geometry stays the same.
  return ReadRoundFaceOf(candidate, face) && HoleFaceParameters(face, d, second);
}

int CMillPanel_DRILL::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0) return 1;
  // The base decides whether a pick adds or removes a face, so the change is read from the count:
  // 3 before and 5 after means two new flags.
  const int before = pRegion ? pRegion->listFaces.Count() : 0;
  const int result = CMillPanel::OnObjectPicked(picked);
  const int after = pRegion ? pRegion->listFaces.Count() : 0;
  // A new face comes with a cleared flag; a face picked again left the list,
  // and the flags follow the faces that remain.
  if (after > before) {
    for (int i = before; i < after; ++i) sameSizeFlags.AppendChar(0);
  } else if (after < before) {
    CNodeList kept;
    int i = 0;
    for (CNode* n = sameSizeFlags.Head(); n && i < after; n = n->next, ++i) kept.AppendChar(n->Char());
    sameSizeFlags.Clear();
    for (CNode* n = kept.Head(); n; n = n->next) sameSizeFlags.AppendChar(n->Char());
  }
  // The steps above keep the number of flags right; where the group list exists, this call then
  // sets them all anew from the ticks.
  if (after != before) FillGroupList(true);
  return result;
}

int EditDrillOperation(CMill_DRILL* operation) {
  if (!operation) return 0;
  // The panel and its working copy last only for this call, so edits that were not applied are
  // lost on return.
  CMillPanel_DRILL panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
