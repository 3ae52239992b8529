// The rework panel.
#include "ops_milling/ReworkPanel.h"

#include <cstdint>
#include <string>

#include "core/FaceTRNG.h"
#include "core/MathFacade.h"
#include "display/ModelTess.h"
#include "operation/PlanLink.h"
#include "operation/PlungeDialog.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

#include "operation/PanelControls.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;

using panelcontrols::Same;

using panelcontrols::Hide;

}  // namespace

// The panel edits its own CMill_REWORK base, so nothing typed or ticked reaches pEditedMill until
// ApplyWorkingCopy. With a null operation the part keeps the values of the CMill_REWORK
// constructor.
CMillPanel_REWORK::CMillPanel_REWORK(CMill_REWORK* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_REWORK::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

// The models in highlights are owned and deleted here; listCandidates is only emptied, since its
// operations are not owned by the panel.
CMillPanel_REWORK::~CMillPanel_REWORK() {
  RemoveHighlights();
  listCandidates.Clear();
}

void CMillPanel_REWORK::LoadWorkingCopy() {
  if (pEditedMill) CMill_REWORK::operator=(*pEditedMill);
}

void CMillPanel_REWORK::ApplyWorkingCopy() {
  // The cast narrows the panel to its CMill_REWORK part, so CMill_REWORK::operator= copies the
  // operation's values and leaves out the controls, candidates and highlights.
  if (pEditedMill) *pEditedMill = static_cast<const CMill_REWORK&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_REWORK::BuildStrategyControls(IPropertyTab* tab) {
  // The rework has no reference faces, allowance or region of its own.
  Hide(pListFaces.Get());
  Hide(pEditPripusk.Get());
  Hide(pCheckShowRegion.Get());
  Hide(pCheckUseRegion.Get());

  // Rows and candidates are built in step: row i of pListParents stands for node i of
  // listCandidates. OnListItemCheck and HighlightTicked find the operation by that index alone, so
  // the two must be filled together and in the same order.
  listCandidates.Clear();
  if (pTabRegion) {
    pListParents = AddControl<IPropertyList>(pTabRegion.Get(), kControlList, u"Обработки, содержащие остаточный материал",
                                      u"Список обработок, содержащих остаточный материал");
    pListParents->SetCheckBoxes(true);
    IMillPlan* plan = GetMillPlan();
    // The plan is tested in the loop condition, so without a plan the list simply stays empty.
    for (int i = 0; plan && i < plan->GetTurnCount(); ++i) {
      CMill* candidate = plan->GetTurn(i);
      // The edited operation is dropped by address here, because the test below is made with
      // WorkingCopy() and not with pEditedMill.
      if (!candidate || candidate == pEditedMill) continue;
      if (!HasFreeResidualPiece(WorkingCopy(), candidate)) continue;
      listCandidates.Append(candidate);
      // nIndexInPlan counts from 0 and the user sees it from 1. If only the operations at indices
      // 0 and 3 qualify, rows 0 and 1 read "1." and "4.", so a row number is not a plan index.
      const int row = pListParents->AddRow(
          Bstr(zavek::os::FormatC(" %d. %s", candidate->nIndexInPlan + 1, candidate->GetName().Utf8().c_str()))
              .Utf16());
      pListParents->SetRowChecked(row, listLinkedMill.Contains(candidate));
    }
  }

  FillMachineCycleList();
  AddControl<IPropertyControl>(tab, kControlSeparator, u"", u"");
  pEditVrezanie = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод по Z", u"Длина подвода инструмента по оси Z, мм");
  pEditVrezanie->SetRange(-100.0, 100.0);
  pEditVrezanie->SetValue(Variant(Vrezanie));
  pButtonPlunge = AddControl<IPropertyControl>(tab, kControlButton, u" Врезание по Z ", u"Параметры врезания по Z");
}

// The order of the items matters under scheme 0: the item's index is the value of
// indCycleElementar, 0 for the zigzag and 1 for the offset loops. Scheme 1 takes the base panel's
// list, and any other value leaves the combo as it was.
void CMillPanel_REWORK::FillMachineCycleList() {
  if (!pComboCycles) return;
  if (indShema == 0) {
    pComboCycles->ClearItems();
    pComboCycles->SetEnabled(true);
    pComboCycles->AddItem(u"Зигзаг  ");
    pComboCycles->AddItem(u"Эквидистантная");
    // A stored scheme the rework does not offer selects nothing.
    if (indCycleElementar == 0 || indCycleElementar == 1) pComboCycles->SetCurrentIndex(indCycleElementar);
    pComboCycles->SetCaption(u"Схема");
    pComboCycles->SetTip(u"Схема удаления припуска");
    pComboCycles->SetHint(u"Схема удаления припуска");
  } else if (indShema == 1) {
    CMillPanel::FillMachineCycleList();
  }
}

void CMillPanel_REWORK::GetDisplayName() {
  sNameMill = Bstr(u"Фрезерная доработка");
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_REWORK::FillPropertyRows() {
  Hide(pComboShema.Get());
  Hide(pCheckCorrectRadius.Get());
  if (pEditRcorrect) {
    pEditRcorrect->SetEnabled(true);
    pEditRcorrect->SetCaption(u"Радиус коррекции (параметр Rcorr - износ)");
  }
  if (pComboName) {
    pComboName->AddItem(u"Фрезерная доработка");
    pComboName->SetCurrentIndex(0);
  }
  if (pListParents && g_HostMajorVersion > 16) pListParents->SetCaption(u"Родительские обработки");
  SetHelpContext(kHelpTopicOperationPanel);
}

// ---------------------------------------------------------------- highlights

void CMillPanel_REWORK::HighlightPieces(CMill* parent) {
  // Each free piece gets a model of its own, kept in highlights until RemoveHighlights. Calling
  // this twice for one parent without a removal between would stack two models on each piece.
  if (!parent || !parent->pRegion) return;
  CMathFacade math;
  for (CNode* n = parent->pRegion->listLayerPairs.Head(); n; n = n->next) {
    const PairRecord* pair = n->As<PairRecord>();
    if (!pair || !pair->first || IsUsedByPlanOperation(WorkingCopy(), pair->first)) continue;
    // PairRecord holds its members untyped; the first is the residual solid, the same pointer by
    // which IsUsedByPlanOperation recognises a machined piece.
    CFaceTRNG* mesh = math.SolidMesh(static_cast<MbSolid*>(pair->first));
    if (!mesh) continue;
    auto* model = new CModelTess();
    model->SetTriangulation(mesh);
    math.FreeMesh(mesh);
    model->SetColor(static_cast<std::int32_t>(g_Settings.ColorRegion));
    model->SetTransparency(0.5);
    model->ShowAt(0, 0, 0);
    highlights.push_back(model);
  }
}

void CMillPanel_REWORK::HighlightTicked() {
  if (!pListParents) return;
  int row = 0;
  // Reads the check marks of the rows, not listLinkedMill; the row counter advances with the list
  // node to keep the two aligned.
  for (CNode* n = listCandidates.Head(); n; n = n->next, ++row)
    if (row < pListParents->RowCount() && pListParents->RowChecked(row)) HighlightPieces(n->As<CMill>());
}

// The vector is cleared after the deletes, so repeated calls, as from NotifyPlan and then the
// destructor, find nothing left to delete.
void CMillPanel_REWORK::RemoveHighlights() {
  for (CModelTess* model : highlights) delete model;
  highlights.clear();
}

// ---------------------------------------------------------------- events

int CMillPanel_REWORK::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (control && Same(control, pEditVrezanie.Get())) {
    // The value goes into the working copy, and the path is recalculated from it at once.
    Vrezanie = control->Value().ToDouble();
    RecalculatePath();
  }
  return 1;
}

int CMillPanel_REWORK::OnControlButton(IPropertyControl* control, int buttonId) {
  // The rework offers zigzag and offset loops only: another stored scheme
  // has no rows to edit here.
  if (control && Same(control, pButtonCycleParams.Get()) && indShema == 0 &&
      (indCycleElementar < 0 || indCycleElementar > 1))
    return 1;
  CMillPanel::OnControlButton(control, buttonId);
  if (control && Same(control, pButtonPlunge.Get())) {
    // The dialog is given the working copy's own plunge record, and the path is recalculated only
    // when it closes with OK.
    CDialog_PlungeZ dialog(&ParamPlungeZ);
    if (dialog.DoModal() == IDOK) RecalculatePath();
  }
  return 1;
}

int CMillPanel_REWORK::OnListSelect(IPropertyControl* control, int row, bool selected) {
  return CMillPanel::OnListSelect(control, row, selected);
}

int CMillPanel_REWORK::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  CMillPanel::OnListItemCheck(control, row, checked);
  if (!control || !Same(control, pListParents.Get()) || row < 0) return 1;
  // The row is the index into listCandidates. A row with no node behind it changes no link.
  CNode* node = listCandidates.FindNodeByIndex(row);
  CMill* parent = node ? node->As<CMill>() : nullptr;
  if (!parent) return 1;
  if (checked) {
    if (!listLinkedMill.Contains(parent)) listLinkedMill.Append(parent);
    HighlightPieces(parent);
  } else {
    listLinkedMill.Remove(parent);
    // A highlight does not record which parent it came from, so unticking one row deletes them all
    // and draws those of the rows still ticked again.
    RemoveHighlights();
    HighlightTicked();
  }
  Redraw();
  return 1;
}

int CMillPanel_REWORK::RefreshControls(int tab) {
  const int result = CMillPanel::RefreshControls(tab);
  // The old highlights go before the tab is looked at: returning to the region or stock tab does
  // not double them, and every other tab shows none.
  RemoveHighlights();
  if (tab == kTabRegion || tab == kTabStock) HighlightTicked();
  return result;
}

void CMillPanel_REWORK::NotifyPlan() {
  CMillPanel::NotifyPlan();
  RemoveHighlights();
}

bool CMillPanel_REWORK::FilterSelection(IUnknown* candidate) {
  (void)candidate;
  // A rework takes its material from the ticked parents, so no object of the model can be selected
  // for it.
  return false;
}

int CMillPanel_REWORK::OnObjectPicked(IUnknown* picked) {
  (void)picked;
  return 0;
}

// ---------------------------------------------------------------- the edit

int EditReworkOperation(CMill_REWORK* operation) {
  if (!operation) return 0;
  // The panel lives on the stack, so its destructor removes the highlights however the edit ends.
  CMillPanel_REWORK panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
