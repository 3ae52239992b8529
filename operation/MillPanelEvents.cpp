// The operation panel: the host's notifications, the refresh of a tab when it
// opens, the accordion of the tabs, picks in the 3D view and the clean-up.
#include <cmath>
#include <optional>
#include <string>

#include "core/Globals.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "display/VisualScene.h"
#include "ncout/Cadre.h"
#include "ncout/DialogParam.h"
#include "operation/MillPanel.h"
#include "operation/PanelControls.h"
#include "operation/PlanLink.h"
#include "operation/PlungeDialog.h"
#include "operation/Region3D.h"
#include "setup/SPID.h"
#include "platform/os/TextCodec.h"
#include "postproc/Parameters.h"
#include "shell/HostConnection.h"
#include "shell/HostSelection.h"

using namespace zavek::host;

namespace {

using panelcontrols::Same;

// Turns the host's notifications about controls, lists, tabs and picks into changes of the
// operation's working state, then redisplays what depends on them. A control is recognised by
// comparing it with the panel's own control pointers; its value goes into a member, and
// RecalculatePath follows where the path depends on it. Tab notifications pass through
// OnTabChanged, which keeps one tab open and hands over to RefreshControls. Picked faces toggle in
// the region, whose recalculation waits on a timer. nPanelTab remembers the tab being left, while
// g_TabChangeEnabled and isCollapsing keep the panel's own folding of tabs from starting another
// refresh.
bool Ticked(IPropertyControl* control) { return control->Value().ToBool(); }

// The index of the combo's item whose text is the control's value; -1 when none is.
int ChosenIndex(IPropertyCombo* combo) {
  // The choice is found by its text, so of two items with equal text the first one is reported.
  const std::u16string text = combo->Value().ToBstr().Utf16();
  for (int i = 0; i < combo->ItemCount(); ++i)
    if (combo->ItemText(i) == text) return i;
  // Callers take -1 as no choice and leave their member and the path as they were.
  return -1;
}

// Without a connected application the message is dropped silently, so no caller may depend on the
// user having seen it.
void ShowAddinMessage(const std::u16string& text) {
  if (g_Api7Application) g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, 48);
}

}  // namespace

void CMillPanel::Redraw() { RefreshDisplayView(); }

// Translates the host's tab index into the panel's own number, which counts from 1. The two need
// not agree, so the tab is identified by COM identity; 0 means that it was not found.
int CMillPanel::TabNumberOfHostIndex(int hostIndex) {
  if (!pPropertyManager) return 0;
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  if (!tabs) return 0;
  ComPtr<IPropertyTab> tab = tabs->Item(Variant(hostIndex));
  if (!tab) return 0;
  for (int n = 1; n <= kMillPanelTabCount; ++n)
    if (TabAt(n) && IsSameComObject(tab.Get(), TabAt(n))) return n;
  return 0;
}

// ---------------------------------------------------------------- recomputation

void CMillPanel::RecalculatePath() {
  // The path comes first because the scene is built from the working copy whose path this call
  // renews.
  CreateContourPath();
  GetVisualScene()->Build(static_cast<CSceneOperation*>(WorkingCopy()));
  if (pCheckShowStock && pCheckShowStock->Checked()) pRegion->ShowStock();
}

void CMillPanel::RefreshStockDisplay() {
  BusyScope busy;
  CSPID* setup = GetSPID();
  // The stock is hidden before the flag is considered, so an unticked box leaves it hidden.
  if (setup) setup->HideStock();
  IMillPlan* plan = GetMillPlan();
  // True when no active operation precedes this one. The search starts one position back: index 3
  // asks from position 2, while index 0 or a missing plan counts as first without asking.
  const bool firstActive = !plan || nIndexInPlan <= 0 || !plan->PrevActiveTurn(nIndexInPlan - 1);
  // The setup's stock has no display model of its own yet: its flag records
  // that the stock is the one to show.
  if (setup && pCheckShowStock && pCheckShowStock->Checked() && SposobSourceForma == 0 && firstActive)
    setup->isShowStock = true;
  Redraw();
}

// ---------------------------------------------------------------- bar buttons and help

int CMillPanel::OnButtonClick(int buttonId) {
  // Applying the working copy is passed as a callback, so ConcreteButtonClick decides whether and
  // when it runs.
  return ConcreteButtonClick(buttonId, [this] { ApplyWorkingCopy(); });
}

int CMillPanel::OnControlHelp(int helpTopic) { return OpenControlHelp(helpTopic); }

// ---------------------------------------------------------------- values

int CMillPanel::OnControlValueChanged(IPropertyControl* control) {
  if (!control) return 1;
  // Wire EDM has its own set of controls, so the milling tests below are skipped entirely; the
  // feed is handled here because both modes share pEditSpod.
  if (IsEdmMode()) {
    OnEdmControlChanged(control);
    if (Same(control, pEditSpod.Get())) Spod = SpodInput = control->Value().ToDouble();
    return 1;
  }
  if (Same(control, pEditPripusk.Get())) {
    const double v = control->Value().ToDouble();
    // The lower bound is loosened by g_Tolerance so that a zero with a rounding error still
    // passes.
    if (v > -g_Tolerance && v < 500) {
      pRegion->Pripusk = v;
      // The region has to be recomputed with the new allowance before it is shown, or the old
      // shape would be drawn.
      pRegion->RaschetRegion();
      if (pCheckShowRegion->Checked()) pRegion->ShowRegion();
      Redraw();
    } else {
      ShowAddinMessage(u"Припуск должен быть от 0 до 500");
      // The edit goes back to the allowance the region keeps.
      pEditPripusk->SetValue(Variant(pRegion->Pripusk));
    }
  }
  if (Same(control, pCheckShowRegion.Get())) {
    if (Ticked(control))
      pRegion->ShowRegion();
    else
      pRegion->HideRegion();
    Redraw();
  }
  if (Same(control, pCheckUseRegion.Get())) isUseRegion = Ticked(control);
  if (Same(control, pCheckShowStock.Get())) {
    if (Ticked(control))
      pRegion->ShowStock();
    else
      pRegion->HideStock();
    Redraw();
  }
  if (Same(control, pComboShema.Get())) {
    const int index = ChosenIndex(pComboShema.Get());
    if (index >= 0) {
      // indShema must be set before the list is filled, since FillMachineCycleList reads it and
      // does nothing unless it is 1.
      indShema = index;
      if (pCheckSubProg) pCheckSubProg->SetEnabled(indShema != 1);
      FillMachineCycleList();
      RecalculatePath();
      if (isAutoName) GetDisplayName();
    }
  }
  if (Same(control, pComboCycles.Get())) {
    const int index = ChosenIndex(pComboCycles.Get());
    if (index >= 0) {
      // The two schemes keep separate indices, so switching from one to the other and back finds
      // the earlier choice again.
      if (indShema == 0)
        indCycleElementar = index;
      else if (indShema == 1)
        indCycle = index;
      RecalculatePath();
      if (isAutoName) GetDisplayName();
      if (isAutoTool) GetAutoRadius();
    }
  }
  if (Same(control, pComboPerehod.Get())) {
    const int index = ChosenIndex(pComboPerehod.Get());
    if (index >= 0) {
      indPerehod = index;
      RecalculatePath();
    }
  }
  if (Same(control, pCheckSubProg.Get())) {
    isSubProg = Ticked(control);
    RecalculatePath();
  }
  // SpodInput keeps the typed feed apart from Spod, which the other feed modes overwrite;
  // ShowFeedMode restores it when mode 0 is chosen again.
  if (Same(control, pEditSpod.Get())) Spod = SpodInput = control->Value().ToDouble();
  if (Same(control, pComboSpodMode.Get())) {
    const int index = ChosenIndex(pComboSpodMode.Get());
    if (index >= 0) {
      indSpod = index;
      ShowFeedMode();
    }
  }
  if (Same(control, pEditSpodFormula.Get())) {
    sSpod = zavek::os::Utf16ToCp1251(control->Value().ToBstr().View());
    EvaluateFeedFormula();
    pEditSpod->SetValue(Variant(Spod));
  }
  if (Same(control, pEditSzzz.Get()) || Same(control, pEditNzzz.Get())) {
    if (Same(control, pEditSzzz.Get()))
      Szzz = control->Value().ToDouble();
    else
      nzzz = control->Value().ToInt();
    // In feed mode 1 both fields are factors of the feed, and ShowFeedMode multiplies them again.
    ShowFeedMode();
  }
  if (Same(control, pEditNshp.Get())) Nshp = NshpInput = control->Value().ToDouble();
  if (Same(control, pComboNshpMode.Get())) {
    const int index = ChosenIndex(pComboNshpMode.Get());
    if (index >= 0) {
      indNshp = index;
      // ShowSpindleMode also renews the feed when that is derived from the spindle speed.
      ShowSpindleMode();
    }
  }
  if (Same(control, pEditNshpFormula.Get())) {
    sNshp = zavek::os::Utf16ToCp1251(control->Value().ToBstr().View());
    EvaluateSpindleFormula();
    pEditNshp->SetValue(Variant(Nshp));
  }
  if (Same(control, pEditVcut.Get())) {
    Vcut = control->Value().ToDouble();
    ShowSpindleMode();
  }
  if (Same(control, pCheckCooler.Get())) isCooler = Ticked(control);
  if (Same(control, pCheckM01end.Get())) isM01end = Ticked(control);
  if (Same(control, pEditRcorrect.Get())) {
    const double old = Rcorrect;
    Rcorrect = control->Value().ToDouble();
    // Rebuilding the path is skipped for a negligible change: going from 5 to 5.00005 stores the
    // new radius but keeps the path.
    if (std::fabs(Rcorrect - old) > 0.0001) RecalculatePath();
  }
  if (Same(control, pCheckCorrectRadius.Get())) {
    isCorrectRadius = Ticked(control);
    pEditRcorrect->SetEnabled(isCorrectRadius);
    pCheckAutoRadius->SetEnabled(isCorrectRadius);
    pComboDirRcorrect->SetEnabled(isCorrectRadius);
    RecalculatePath();
  }
  if (Same(control, pCheckAutoRadius.Get())) {
    isAutoRadius = Ticked(control);
    pEditRcorrect->SetReadOnly(isAutoRadius);
    // The former radius is kept for the comparison below, because either branch may replace it.
    const double old = Rcorrect;
    if (isAutoRadius) {
      // If the position holds no tool, the radius stays as it was and is simply written back to
      // the field.
      if (ParamTool* tool = MillTool(nToolPosition)) Rcorrect = ToolCorrectionRadius(*tool);
      pEditRcorrect->SetValue(Variant(Rcorrect));
    } else {
      Rcorrect = pEditRcorrect->Value().ToDouble();
    }
    if (std::fabs(Rcorrect - old) > 0.0001) RecalculatePath();
  }
  if (Same(control, pEditCorrectLz.Get())) {
    CorrectLz = control->Value().ToDouble();
    RecalculatePath();
  }
  if (Same(control, pCheckCorrectLz.Get())) {
    isCorrectLz = Ticked(control);
    pEditToolLength->SetEnabled(isCorrectLz);
    RecalculatePath();
  }
  if (Same(control, pCheckAutoName.Get())) {
    isAutoName = Ticked(control);
    pComboName->SetEnabled(!isAutoName);
    if (isAutoName) GetDisplayName();
  }
  if (Same(control, pComboName.Get())) sNameMill = control->Value().ToBstr();
  return 1;
}

// ---------------------------------------------------------------- buttons inside controls

int CMillPanel::OnControlButton(IPropertyControl* control, int buttonId) {
  if (!control) return 1;
  if (Same(control, pListFaces.Get()) && buttonId == kButtonClearList) {
    // This also clears the host's selection and recomputes the region, so neither is repeated
    // here.
    ClearRegionFaces(*pRegion);
    pFacesButtons->SetButtonEnabled(kButtonClearList, false);
  }
  if (Same(control, pButtonsSourceForm.Get())) {
    if (buttonId == kButtonPreviousResult)
      SposobSourceForma = 0;
    else if (buttonId == kButtonOpenModel)
      SposobSourceForma = 1;
    UpdateStockControls();
    // The region is recomputed for the new source, and the stock display made for the former one
    // is dropped before ShowStock is asked for another.
    pRegion->RaschetRegion();
    pRegion->DeleteStockDisplay();
    if (pCheckShowRegion->Checked()) pRegion->ShowRegion();
    if (pCheckShowStock->Checked()) pRegion->ShowStock();
    Redraw();
  }
  if (Same(control, pButtonOpenStock.Get()) && buttonId == kButtonOpenModel && g_Api7Application) {
    std::optional<std::u16string> path =
        g_Api7Application->ChooseFile(true, u"*.m3d,*.a3d", u"Модели (*.m3d)|*.m3d|", u"");
    // No path or an empty one leaves the present stock file untouched.
    if (path && !path->empty()) {
      // The document being machined may not serve as its own stock file. The names are compared as
      // exact text.
      if (*path == ActiveDocument3D()->FileName()) {
        ShowHostMessage(u"Файл открыт в текущем окне");
      } else {
        sFileModelSour = Bstr(*path);
        UpdateStockControls();
        RefreshStockDisplay();
      }
    }
  }
  if (Same(control, pButtonDeleteStock.Get())) {
    if (AskHostYesNo(u"Вы действительно хотите удалить ссылку на файл исходной формы?", u"Да", u"Отмена")) {
      sFileModelSour = Bstr(u"");
      UpdateStockControls();
      RefreshStockDisplay();
    }
  }
  // The dialog opens only if the button matches, and the path is rebuilt only if the dialog was
  // accepted.
  if (Same(control, pButtonCycleParams.Get()) && EditCycleParams()) RecalculatePath();
  if (Same(control, pButtonDopParam.Get())) {
    CDialog_DopParam dialog(WorkingCopy());
    dialog.DoModal();
  }
  if (Same(control, pButtonsSpindle.Get()) &&
      (buttonId == kButtonSpindleLeft || buttonId == kButtonSpindleRight))
    isM04 = buttonId == kButtonSpindleLeft;
  return 1;
}

namespace {

// The scope a machine cycle is edited in: the words of the feature and the
// point the cycle will be given when it is written (the operation's first
// feature, zeros when it has none yet) above the operation's variables. The
// dialog's strict recalculation makes the cycle a fresh feature scope under
// this one, so rows such as a depth of "_FH" evaluate instead of failing.
class CycleDialogScope : public PARAMETERS {
 public:
  CycleDialogScope(CMill& operation, PARAMETERS* operationScope) : PARAMETERS(operationScope) {
    // The feature is filled first; its coordinates are then copied to the point, so both sources
    // give the same position.
    operation.FirstCycleFeature(feature);
    point._PX = feature.words[FW_FX];
    point._PY = feature.words[FW_FY];
    point._PZ = feature.words[FW_FZ];
    point._PH = feature.words[FW_FH];
  }
  // The nearest scope wins: feature, then point, then the operation. A feature variable therefore
  // hides an operation variable of the same name. Texts have no local source and go straight to
  // the parent.
  double* FindVariable(const std::string& name) override {
    if (double* value = FindFeatureVariable(&feature, name)) return value;
    if (double* value = FindPointVariable(&point, name)) return value;
    return parent ? parent->FindVariable(name) : nullptr;
  }
  std::string* FindText(const std::string& name) override { return parent ? parent->FindText(name) : nullptr; }

 private:
  // Both are members because lookups pass their addresses on; a pointer obtained through
  // FindVariable must not be used after the dialog's scope is gone.
  FEATURE_GEOMETRY feature;
  FEATURE_POINT point;
};

}  // namespace

// Returns true only when the dialog was accepted, which is the caller's signal to rebuild the
// path. A missing cycle counts as not accepted.
bool CMillPanel::EditCycleParams() {
  CMill* operation = WorkingCopy();
  // The scope the cycles evaluate in reads this working copy's variables.
  if (operation->pParameters) operation->pParameters->owner = operation;
  if (indShema != 0) {
    // A machine cycle of the operation's postprocessor: edited on a cycle
    // copy and written back into the postprocessor's definition on OK.
    CYCLE_DEFINITION* model = PostProcessor.FindCycle(sCycleType.Utf16(), indCycle);
    if (!model) return false;
    CycleDialogScope scope(*operation, operation->pParameters);
    CCycle_Auto cycle;
    // Working on a copy means that a cancelled dialog leaves the postprocessor's definition as it
    // was.
    cycle = *model;
    cycle.AttachFeatureScope(&scope);
    const int answer = cycle.EditParams();
    // The definition keeps the operation's scope, not the dialog's.
    cycle.AttachFeatureScope(operation->pParameters);
    // The write-back comes after the scope was switched, since the dialog's scope is a local
    // object and a definition still pointing to it would dangle after the return. Only the
    // CYCLE_DEFINITION part of the copy is assigned.
    if (answer != 1) return false;
    *model = static_cast<const CYCLE_DEFINITION&>(cycle);
    return true;
  }
  // An elementary cycle belongs to the operation, so it is edited in place and evaluates directly
  // in the operation's scope.
  CCycle_Auto* cycle = ElementarCycle(indCycleElementar);
  if (!cycle) return false;
  cycle->AttachFeatureScope(operation->pParameters);
  return cycle->EditParams() == 1;
}

// ---------------------------------------------------------------- lists

int CMillPanel::PreviewRowToFrame(int row) {
  // The rows above the operation's lines belong to no frame of it.
  row -= previewLeadRows_;
  if (row < 0) return nSelectedFrame;
  int count = 0;
  int index = 0;
  // A row beyond the last frame's lines matches nothing and keeps the present selection.
  int found = nSelectedFrame;
  for (CNode* node = listCadres.Head(); node; node = node->next, ++index) {
    const int lines = node->As<CCadreISO>()->GetLineCount();
    // Frames may write several lines. With three lead rows and frames of 1, 2 and 1 lines, row 5
    // becomes 2; the first frame covers 0, the second 1 to 2, so the result is index 1. A frame
    // without lines can never match.
    if (row >= count && row < count + lines) {
      found = index;
      break;
    }
    count += lines;
  }
  // The upper limit is applied before the lower one: an empty list gives last = -1, which the
  // second test lifts to 0.
  const int last = listCadres.Count() - 1;
  if (found > last) found = last;
  if (found < 0) found = 0;
  return found;
}

int CMillPanel::OnListSelect(IPropertyControl* control, int row, bool selected) {
  // Deselection is ignored, so a change of row acts once, for the row gained.
  if (!control || !selected) return 1;
  if (Same(control, pListProgram.Get()) && row >= 0) {
    ParamTool* tool = MillTool(nToolPosition);
    if (!tool || tool->isModelMissing || tool->sFileName.empty() || listCadres.IsEmpty()) return 1;
    nSelectedFrame = PreviewRowToFrame(row);
    CNode* node = listCadres.FindNodeByIndex(nSelectedFrame);
    const CCadreISO* frame = node ? node->As<CCadreISO>() : nullptr;
    // Without a tool model the selected frame is still remembered, but nothing moves.
    if (frame && pToolModel) {
      pToolModel->MoveTo(frame->X2, frame->Y2, frame->Z2);
      Redraw();
    }
  }
  if (Same(control, pListTools.Get()) && row >= 0) {
    // The row serves directly as the tool position, which relies on FillToolList adding its rows
    // in position order without gaps.
    nToolPosition = row;
    OnToolPositionChanged();
  }
  return 1;
}

int CMillPanel::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  if (!control || !Same(control, pListResidual.Get()) || row < 0) return 1;
  CNode* node = listResidualOps.FindNodeByIndex(row);
  CMill* other = node ? node->As<CMill>() : nullptr;
  if (!other) return 1;
  if (checked) {
    // The membership test keeps an operation from being linked twice, so one removal is enough to
    // unlink it.
    if (!listLinkedMill.Contains(other)) listLinkedMill.Append(other);
  } else {
    listLinkedMill.Remove(other);
  }
  pRegion->RaschetRegion();
  if (pCheckShowRegion->Checked()) pRegion->ShowRegion();
  pRegion->DeleteStockDisplay();
  if (pCheckShowStock->Checked()) pRegion->ShowStock();
  Redraw();
  return 1;
}

// ---------------------------------------------------------------- tabs

int CMillPanel::RefreshControls(int tab) {
  // nActiveTab is 0 only until the first refresh, so this initial folding happens once.
  // isCollapsing stops the notifications it raises from refreshing again.
  if (nActiveTab == 0 && g_HostMajorVersion >= 17) {
    isCollapsing = 1;
    for (int n = 2; n <= kMillPanelTabCount; ++n)
      if (TabAt(n)) TabAt(n)->SetExpanded(false);
    if (TabAt(1)) TabAt(1)->SetExpanded(true);
    isCollapsing = 0;
  }
  nActiveTab = tab;
  // The pointer is cleared with the object because OnListSelect tests it before moving the model.
  auto dropToolModel = [this] {
    delete pToolModel;
    pToolModel = nullptr;
  };
  CSPID* setup = GetSPID();
  switch (tab) {
    case kTabRegion:
    case kTabStock:
      if (tab == kTabRegion) {
        // The region's objects are the host's selection again.
        ClearHostSelection();
        if (pRegion->indSposob == 1)
          pRegion->HighlightFeatures();
        else
          pRegion->HighlightFaces();
      }
      if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
      dropToolModel();
      if (setup) setup->HideInitialPoint();
      HideOperationDisplay();
      break;
    case kTabTool:
      // nPanelTab still names the tab being left. Coming from a lower-numbered tab the path is
      // rebuilt; coming from a later one the existing path is used.
      if (nPanelTab < kTabTool) RecalculatePath();
      LoadToolModel();
      if (pListTools && nToolPosition >= 0 && nToolPosition < pListTools->RowCount())
        pListTools->SetSelectedRow(nToolPosition);
      ShowProgramPreview();
      break;
    case kTabStrategy:
      dropToolModel();
      if (nPanelTab < kTabTool) RecalculatePath();
      break;
    case kTabModes:
      dropToolModel();
      // Values given by formula may change with the path, so it is rebuilt before the two fields
      // are refreshed.
      if (indSpod == 2 || indNshp == 2) {
        RecalculatePath();
        if (pEditSpod) pEditSpod->SetValue(Variant(Spod));
        if (pEditNshp) pEditNshp->SetValue(Variant(Nshp));
      }
      break;
    case kTabCorrection:
      dropToolModel();
      RecalculatePath();
      if (pEditRcorrect) pEditRcorrect->SetValue(Variant(Rcorrect));
      break;
    case kTabProperties:
      dropToolModel();
      // The statistics below are totals of the path and need it up to date.
      RecalculatePath();
      FillStatisticsGrid();
      if (pComboName) {
        for (int i = 0; i < pComboName->ItemCount(); ++i)
          if (pComboName->ItemText(i) == sNameMill.Utf16()) pComboName->SetCurrentIndex(i);
        // The text is set even if no item matched, so a name typed by the user still appears.
        pComboName->SetValue(Variant(sNameMill));
      }
      if (isAutoName) GetDisplayName();
      break;
    default:
      break;
  }
  // Set last, because the cases above compare against the previous tab.
  nPanelTab = tab;
  return 1;
}

int CMillPanel::OnTabChanged(int tab) {
  // Expanding or folding a tab below can bring the host back here; such nested calls return at
  // once.
  if (!g_TabChangeEnabled) return 1;
  g_TabChangeEnabled = false;
  // Restores the flag even if a host call throws; otherwise tab changes would stay ignored.
  struct Enable {
    ~Enable() { g_TabChangeEnabled = true; }
  } enable;
  int t = 0;
  for (int n = 1; n <= kMillPanelTabCount; ++n) {
    IPropertyTab* item = TabAt(n);
    // The tab that changed is found by comparing with the remembered states. If tab 1 was open and
    // the user opens tab 3, tab 3 differs, t becomes 3 and tab 1 is folded below.
    if (item && static_cast<uint8_t>(item->Expanded()) != isTabExpanded[n - 1]) t = n;
  }
  if (t == 0) {
    // With no visible difference the host's index decides, and the first tab is the fallback.
    t = TabNumberOfHostIndex(tab);
    if (t == 0) t = 1;
  }
  IPropertyTab* opened = TabAt(t);
  if (opened && opened->Expanded())
    for (int n = 1; n <= kMillPanelTabCount; ++n)
      if (n != t && TabAt(n)) TabAt(n)->SetExpanded(false);
  // Remembered after the folding, so the next notification is compared with the final layout.
  for (int n = 1; n <= kMillPanelTabCount; ++n)
    if (TabAt(n)) isTabExpanded[n - 1] = TabAt(n)->Expanded() ? 1 : 0;
  g_TabChangeEnabled = true;
  if (!isCollapsing) RefreshControls(t);
  return 1;
}

// ---------------------------------------------------------------- picks

bool CMillPanel::FilterSelection(IUnknown* candidate) {
  // Once the panel has a result the filter no longer restricts anything.
  if (nResult != 0) return true;
  if (nActiveTab != kTabRegion) return false;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  return entity && entity->Type() == kObjectFace;
}

int CMillPanel::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0) return 1;
  if (nActiveTab != kTabRegion || !picked) return 0;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(picked);
  if (!entity || entity->Type() != kObjectFace) return 0;
  // The face is converted to the interface form the region's list holds; without the application
  // the entity itself is used.
  ComPtr<IUnknown> face = g_Api7Application ? g_Api7Application->TransferInterface(entity.Get(), 2, 0)
                                            : ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get()));
  if (!face) return 0;
  ToggleRegionFace(*pRegion, face.Get());
  // The recalculation is delayed and restarted by further picks, so a quick series of faces costs
  // one computation.
  ScheduleRegionRefresh();
  pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
  return 3;
}

// ---------------------------------------------------------------- end of the run

void CMillPanel::NotifyPlan() {
  // The timer holds a bare pointer to this panel, so a pending refresh must be cancelled before
  // the panel goes away.
  CancelRegionRefresh();
  CSPID* setup = GetSPID();
  // Puts the setup's stock back if it was visible when the panel started.
  if (setup && isStockShownAtStart && !setup->isShowStock) setup->isShowStock = true;
}
