// The operation panel: the stock controls, the tool list and the chosen
// tool, the machine-cycle list, the feed and spindle modes, the statistics,
// the NC preview and the wire-EDM controls.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/VariantHelpers.h"
#include "display/ModelTess.h"
#include "display/VisualScene.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/Program.h"
#include "ncout/WordFrames.h"
#include "operation/MillPanel.h"
#include "operation/PlanLink.h"
#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/UiTextDictionary.h"

using namespace zavek::host;

namespace {

// Fills the panel's controls from the working copy, the setup and the postprocessor, and derives
// the values they show. Choosing a tool renews the correction radius, then the path, then the NC
// preview, each step using the one before. The spindle speed may depend on that radius and the
// feed on the speed, so ShowSpindleMode can go on to ShowFeedMode. The preview works on output
// state shared through ModalState and g_Alphabet: it resets that state, replays the earlier
// operations and then writes its own frames. Wire EDM has separate controls whose values are
// stored as they change.
void ShowAddinMessage(const std::u16string& text) {
  if (g_Api7Application) g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, 48);
}

// Accepts null, so plan entries can be tested without a check beforehand.
bool IsActive(const CMill* m) { return m && !m->isExclude && !m->HasDiagnostic(); }

// Writes the frames of an operation into a scratch line list and drops the texts.
void WriteFramesQuietly(CMill* operation) {
  // Frames are written for their effect on the shared output state, not for their text.
  // SetOutputValues has to precede Write for each frame, and the collected lines must be freed
  // here because nobody else receives them.
  CNodeList lines;
  for (CNode* node = operation->listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    frame->SetOutputValues();
    frame->Write(lines, -1);
  }
  FreeProgramLines(lines);
}

}  // namespace

// ---------------------------------------------------------------- output replay

void ReplayOperationOutput(CMill* operation) {
  if (!operation) return;
  // Every earlier active operation in plan order, then this one. The walk
  // goes by position, so an operation never replays itself.
  if (IMillPlan* plan = GetMillPlan()) {
    // The index is limited by the plan's length: an operation with index 5 in a plan of 3 replays
    // the three that exist.
    const int count = std::min(operation->nIndexInPlan, plan->GetTurnCount());
    for (int i = 0; i < count; ++i) {
      CMill* earlier = plan->GetTurn(i);
      if (earlier != operation && IsActive(earlier)) WriteFramesQuietly(earlier);
    }
  }
  // The operation itself is written even if it is inactive or there is no plan; only the earlier
  // ones are filtered.
  WriteFramesQuietly(operation);
}

// ---------------------------------------------------------------- stock

void CMillPanel::UpdateStockControls() {
  if (!pEditStockFile) return;
  if (SposobSourceForma == 1) {
    pEditStockFile->SetCaption(u"Файл модели");
    pEditStockFile->SetTip(u"Файл модели исходной формы");
    pEditStockFile->SetHint(u"Файл модели исходной формы");
    pEditStockFile->SetValue(Variant(sFileModelSour));
    pButtonOpenStock->SetVisible(true);
    pButtonDeleteStock->SetVisible(true);
    // Removing the reference makes sense only while a file is set.
    pButtonDeleteStock->SetEnabled(!sFileModelSour.empty());
  } else if (SposobSourceForma == 0) {
    pEditStockFile->SetCaption(u"Предыдущий переход");
    pEditStockFile->SetTip(u"Предыдущий переход");
    pEditStockFile->SetHint(u"Предыдущий переход");
    IMillPlan* plan = GetMillPlan();
    // The search begins one position before this operation; the first operation, or one with no
    // active predecessor, shows the blank's caption instead.
    CMill* previous = plan && nIndexInPlan > 0 ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;
    pEditStockFile->SetValue(Variant(previous ? previous->GetName() : Bstr(u"Заготовка")));
    pButtonOpenStock->SetVisible(false);
    pButtonDeleteStock->SetVisible(false);
  }
}

// ---------------------------------------------------------------- tools

void CMillPanel::FillToolList() {
  if (!pListTools) return;
  pListTools->RemoveAll();
  CSPID* setup = GetSPID();
  if (!setup) return;
  for (int i = 0; i < setup->GetToolCount(); ++i) {
    ParamTool* tool = setup->GetToolPosition(i);
    // Stopping at the first gap keeps row numbers equal to tool positions, which OnListSelect
    // relies on.
    if (!tool) break;
    // A radius of 5 gives "Поз.1 - d10 " followed by the tool's name. A radius of 0.05 gives 0.1,
    // which is not above the limit, so the diameter is left out.
    const double diameter = 2 * tool->CorrectionRadius();
    std::string row = diameter > 0.1 ? zavek::os::FormatC("Поз.%d - d%g ", i + 1, diameter)
                                     : zavek::os::FormatC("Поз.%d - ", i + 1);
    pListTools->AddRow(Bstr(row).Utf16() + tool->sPsevName.Utf16());
  }
}

void CMillPanel::LoadToolModel() {
  ParamTool* tool = MillTool(nToolPosition);
  // The flag keeps a model that is already loaded from being loaded again.
  if (tool && !tool->isModelLoaded) tool->LoadModel();
}

void CMillPanel::OnToolPositionChanged() {
  ParamTool* tool = MillTool(nToolPosition);
  if (tool) {
    std::u16string name = tool->sPsevName.Utf16();
    if (tool->isModelMissing) name += u" (файл не найден)";
    if (pEditToolName) pEditToolName->SetValue(Variant(name));
    if (pEditToolFile) pEditToolFile->SetValue(Variant(tool->sFileName));
    // A radius entered by hand survives a change of tool; only the automatic one follows it.
    if (isAutoRadius) Rcorrect = ToolCorrectionRadius(*tool);
  } else {
    Rcorrect = 0;
  }
  if (pEditRcorrect) pEditRcorrect->SetValue(Variant(Rcorrect));
  LoadToolModel();
  // The new radius must be in place before the path is rebuilt, and the path before the preview,
  // which prints its frames.
  RecalculatePath();
  ShowProgramPreview();
  // Read after the rebuild, so the fields show the values it leaves behind.
  if (pEditSpod) pEditSpod->SetValue(Variant(Spod));
  if (pEditNshp) pEditNshp->SetValue(Variant(Nshp));
  if (tool) {
    // The displayed model belongs to the former tool, so it is discarded.
    delete pToolModel;
    pToolModel = nullptr;
    // The new path may be shorter: with frame 40 selected and 30 frames left, the selection
    // returns to the first.
    if (!listCadres.IsEmpty() && nSelectedFrame > listCadres.Count() - 1) nSelectedFrame = 0;
  }
}

// The same cast as in RecalculatePath, so the scene is given the pointer it was built with.
void CMillPanel::HideOperationDisplay() { HideOperationInScene(static_cast<CSceneOperation*>(WorkingCopy())); }

// ---------------------------------------------------------------- machine cycles

void CMillPanel::FillMachineCycleList() {
  if (!pComboCycles || indShema != 1) return;
  pComboCycles->ClearItems();
  const std::u16string group = sCycleType.Utf16();
  const int n = PostProcessor.CountCycles(group);
  size_t longest = 0;
  for (int k = 0; k < n; ++k) {
    CYCLE_DEFINITION* cycle = PostProcessor.FindCycle(group, k);
    if (!cycle) continue;
    std::u16string row = u" " + cycle->GetCode() + u" - " + cycle->GetTitle();
    longest = std::max(longest, row.size());
    pComboCycles->AddItem(row);
  }
  // An index kept from another cycle group may not exist here: 4 in a group of three falls back to
  // 0.
  if (indCycle > n - 1 || indCycle < 0) indCycle = 0;
  if (n > 0) {
    pComboCycles->SetEnabled(true);
    // The width follows the longest row with some margin: 20 characters give 25, while 60 are held
    // to 50.
    pComboCycles->SetWidth(static_cast<int>(std::min<size_t>(longest + 5, 50)));
    // Checked against the combo rather than n, because definitions that were not found add no row.
    if (indCycle < pComboCycles->ItemCount()) pComboCycles->SetCurrentIndex(indCycle);
  } else {
    pComboCycles->SetEnabled(false);
  }
  pComboCycles->SetTip(u"Список машинных циклов, поддерживаемых постпроцессором");
  pComboCycles->SetHint(u"Список машинных циклов, поддерживаемых постпроцессором");
}

// ---------------------------------------------------------------- feed and spindle

void CMillPanel::ShowFeedMode() {
  // Fields may be absent, so hiding or showing one that was never created does nothing.
  auto show = [](IPropertyEdit* edit, bool shown) {
    if (edit) edit->SetVisible(shown);
  };
  switch (indSpod) {
    case 0:
      // Returns to the feed the user typed, discarding what a computed mode left in Spod.
      Spod = SpodInput;
      if (pEditSpod) {
        pEditSpod->SetValue(Variant(Spod));
        pEditSpod->SetReadOnly(false);
      }
      show(pEditSzzz.Get(), false);
      show(pEditNzzz.Get(), false);
      show(pEditSpodFormula.Get(), false);
      isSpod = false;
      break;
    case 1:
      if (pEditSpod) pEditSpod->SetReadOnly(true);
      show(pEditSzzz.Get(), true);
      show(pEditNzzz.Get(), true);
      show(pEditSpodFormula.Get(), false);
      // For example 4 * 0.05 * 2000 gives a feed of 400. Nshp must be current, which is why
      // ShowSpindleMode calls this method last.
      Spod = nzzz * Szzz * Nshp;
      // The limit applies to the displayed number; Spod itself keeps the full product.
      if (pEditSpod) pEditSpod->SetValue(Variant(std::min(Spod, 10000.0)));
      isSpod = false;
      break;
    case 2:
      if (pEditSpod) pEditSpod->SetReadOnly(true);
      show(pEditSzzz.Get(), false);
      show(pEditNzzz.Get(), false);
      show(pEditSpodFormula.Get(), true);
      isSpod = true;
      // The formula is evaluated before the field is filled, and only the number shown is held
      // between 0 and 10000.
      EvaluateFeedFormula();
      if (pEditSpod) pEditSpod->SetValue(Variant(std::clamp(Spod, 0.0, 10000.0)));
      break;
    default:
      break;
  }
}

void CMillPanel::ShowSpindleMode() {
  auto show = [](IPropertyEdit* edit, bool shown) {
    if (edit) edit->SetVisible(shown);
  };
  switch (indNshp) {
    case 0:
      // As with the feed, the typed speed is kept separately and comes back when mode 0 is chosen.
      Nshp = NshpInput;
      if (pEditNshp) {
        pEditNshp->SetValue(Variant(Nshp));
        pEditNshp->SetReadOnly(false);
      }
      show(pEditVcut.Get(), false);
      show(pEditNshpFormula.Get(), false);
      isNshp = false;
      break;
    case 1:
      if (pEditNshp) pEditNshp->SetReadOnly(true);
      show(pEditVcut.Get(), true);
      show(pEditNshpFormula.Get(), false);
      // The radius is a divisor below, so a missing or tiny one gives speed 0 and a message
      // instead of a huge number.
      if (Rcorrect < 0.1) {
        Nshp = 0;
        ShowAddinMessage(u"Не задан диаметр инструмента.\nВ 3D-модели инструмента отсутствует параметр Rcorr");
      } else {
        // Cutting speed in metres per minute over the circumference in millimetres: 1000 * V / (2
        // * pi * R), shortened to 500 * V / (pi * R). With Vcut 100 and a radius of 5 the speed is
        // about 3183.
        Nshp = Vcut * 500.0 / g_Pi / Rcorrect;
      }
      if (pEditNshp) pEditNshp->SetValue(Variant(std::min(Nshp, 50000.0)));
      isNshp = false;
      break;
    case 2:
      if (pEditNshp) pEditNshp->SetReadOnly(true);
      show(pEditVcut.Get(), false);
      show(pEditNshpFormula.Get(), true);
      isNshp = true;
      EvaluateSpindleFormula();
      if (pEditNshp) pEditNshp->SetValue(Variant(std::clamp(Nshp, 0.0, 50000.0)));
      break;
    default:
      break;
  }
  // The feed in mode 1 contains Nshp, so it is renewed after the speed is settled. ShowFeedMode
  // does not call back, so there is no loop.
  if (indSpod == 1) ShowFeedMode();
}

// ---------------------------------------------------------------- statistics

void CMillPanel::FillStatisticsGrid() {
  if (!pGridStatistics) return;
  // The totals are handed over to this method, which copies the numbers out and then deletes the
  // object.
  PATH_TOTALS* totals = ComputeTotals();
  if (!totals) return;
  // The order of the array is the order of the grid's rows: working, idle and total length, then
  // the same three for time.
  const double values[6] = {totals->workLength, totals->idleLength, totals->workLength + totals->idleLength,
                            totals->workTime,   totals->idleTime,   totals->workTime + totals->idleTime};
  delete totals;
  for (int r = 0; r < 6; ++r)
    pGridStatistics->SetCell(r + 1, 1, Bstr(zavek::os::FormatC("%1.2f", values[r])).Utf16());
}

// ---------------------------------------------------------------- NC preview

void CMillPanel::ShowProgramPreview() {
  if (!pListProgram) return;
  // The reset must come before the replay, or words left by earlier output would influence what
  // the preview prints.
  ResetProgramState();
  g_Alphabet.SaveAndReset();
  // The saved alphabet is restored on leaving the method, also when a host call throws.
  struct RestoreWords {
    ~RestoreWords() { g_Alphabet.Restore(); }
  } restoreWords;

  // The output state the earlier operations leave.
  if (IMillPlan* plan = GetMillPlan()) {
    const int count = std::min(nIndexInPlan, plan->GetTurnCount());
    // Finding the nearest earlier active operation is enough, because ReplayOperationOutput first
    // replays those before it. For index 3 with operation 2 excluded, the loop picks 1, and the
    // replay writes 0 and then 1.
    for (int i = count - 1; i >= 0; --i) {
      CMill* earlier = plan->GetTurn(i);
      if (earlier && earlier != WorkingCopy() && IsActive(earlier)) {
        ReplayOperationOutput(earlier);
        break;
      }
    }
  }

  {
    CPROGRAM program;
    program.Load();
  }
  const char16_t* unitsName = ModalState.nUnits == 0   ? u"Траектория, в мм"
                              : ModalState.nUnits == 1 ? u"Траектория, в дюймах"
                                                       : u"Траектория, в см";
  pListProgram->SetCaption(TranslateUiText(Bstr(unitsName)).Utf16());

  CNodeList lines;
  // Declared after the list, so it is destroyed first and frees the lines while the list still
  // exists.
  struct FreeLines {
    CNodeList& lines;
    ~FreeLines() { FreeProgramLines(lines); }
  } freeLines{lines};
  if (ModalState.VERSION.compare("18") >= 0) {
    CCadre_Head head;
    head.Write(lines, -1);
    CCadre_Safe safe;
    safe.Write(lines, -1);
  }

  // The modal speed and feed are set for this operation before its frames take their modal values
  // from that state.
  ModalState.S = Nshp;
  ModalState.F = Spod;
  // A complete pass before the writing below, so modal values are filled in all frames before the
  // first is printed.
  for (CNode* node = listCadres.Head(); node; node = node->next) node->As<CCadreISO>()->FillModalValues();

  std::vector<Bstr> rows;
  CSPID* setup = GetSPID();
  if (!setup || setup->GetToolCount() <= 0) rows.push_back(Bstr(u"Инструмент не выбран"));
  // Counted before the operation's own lines are added. PreviewRowToFrame subtracts it: with no
  // notice and two lines above, row 2 is the first line of the first frame.
  previewLeadRows_ = static_cast<int>(rows.size()) + lines.Count();
  for (CNode* node = listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    frame->SetOutputValues();
    frame->Write(lines, -1);
  }
  // The notice, if present, is already in rows and stays on top of the program text.
  for (CNode* node = lines.Head(); node; node = node->next)
    if (const ProgramLine* line = node->As<ProgramLine>()) rows.push_back(line->text);
  pListProgram->RemoveAll();
  if (!rows.empty()) pListProgram->SetValue(MakeStringVectorVariant(rows));
}

// ---------------------------------------------------------------- wire EDM

void CMillPanel::BuildEdmControls(IPropertyTab* tab) {
  ComPtr<IPropertyControls> controls = tab->Controls();
  // A missing collection or control raises an error, so the code below can use what it gets
  // without testing it.
  if (!controls) throw ComError(E_POINTER, "a tab of the operation panel has no controls");
  auto add = [&](int kind, const std::u16string& name, const std::u16string& tip) {
    ComPtr<IPropertyControl> control = controls->Add(kind);
    if (!control) throw ComError(E_POINTER, "the host made no control");
    control->SetCaption(name);
    control->SetTip(tip);
    control->SetHint(tip);
    control->SetWidth(7);
    return control;
  };
  pEditSpod = ComPtr<IPropertyEdit>::QueryFrom(add(kControlRealEdit, u"F, мм/мин", u"Подача, F, мм/мин").Get());
  pEditSpod->SetRange(0, 10000);
  // Only the field is limited to the range; Spod keeps its value until the user edits it.
  pEditSpod->SetValue(Variant(std::clamp(Spod, 0.0, 10000.0)));

  pComboEdmGen = ComPtr<IPropertyCombo>::QueryFrom(add(kControlCombo, u"Режим генератора", u"Режим генератора").Get());
  pComboEdmGen->SetListOnly(true);
  pComboEdmGen->AddItem(u"I40");
  pComboEdmGen->AddItem(u"I00");
  // The mode is stored as a real number, and the added 0.1 keeps 0.9999 from being truncated to 0.
  // Values outside the two items select nothing.
  const int gen = static_cast<int>(EDM_Gen + 0.1);
  if (gen >= 0 && gen < 2) pComboEdmGen->SetCurrentIndex(gen);

  pComboEdmT = ComPtr<IPropertyCombo>::QueryFrom(add(kControlCombo, u"Напряжение T", u"Напряжение T").Get());
  pComboEdmT->SetListOnly(true);
  for (int t = 100; t <= 350; t += 50) {
    int index = pComboEdmT->AddItem(Bstr(zavek::os::FormatC("%d", t)).Utf16());
    // Compared with a tolerance because EDM_T is real. A value between the steps, such as 120,
    // leaves the combo without a selection from here.
    if (std::fabs(EDM_T - t) < g_Tolerance) pComboEdmT->SetCurrentIndex(index);
  }
  // The initial value is fitted into the field's range for display, while the operation's own
  // member is not altered.
  auto addEdit = [&](const std::u16string& name, double minimum, double maximum, double value) {
    ComPtr<IPropertyEdit> edit = ComPtr<IPropertyEdit>::QueryFrom(add(kControlRealEdit, name, name).Get());
    edit->SetRange(minimum, maximum);
    edit->SetValue(Variant(std::clamp(value, minimum, maximum)));
    return edit;
  };
  // The host has no spin fields: range-bound real edits stand in for them.
  pSpinEdmQ = addEdit(u"Частота импульсов Q", 1, 90, EDM_Q);
  pSpinEdmD = addEdit(u"Длительность импульсов D", 0.5, 1, EDM_D);
  pEditEdmB = addEdit(u"Скорость перемотки B", 0.5, 14, EDM_B);
  pEditEdmE = addEdit(u"Натяжение проволоки E", 0.05, 2, EDM_E);
  pEditEdmP = addEdit(u"Пауза после кадров P, мсек", 0, 30000, EDM_P);
}

void CMillPanel::OnEdmControlChanged(IPropertyControl* control) {
  // A control that was never created is null and cannot match.
  auto same = [control](IUnknown* member) { return member && IsSameComObject(control, member); };
  if (same(pComboEdmGen.Get())) {
    const std::u16string text = control->Value().ToBstr().Utf16();
    for (int i = 0; i < pComboEdmGen->ItemCount(); ++i)
      if (pComboEdmGen->ItemText(i) == text) EDM_Gen = i;
  } else if (same(pComboEdmT.Get())) {
    double value = 0;
    // Text that does not parse as a number leaves the previous voltage in force.
    if (zavek::os::ParseDouble(control->Value().ToBstr().Utf8(), value)) EDM_T = value;
  } else if (same(pSpinEdmQ.Get())) {
    // Rounds to a whole number with halves going up: 12.4 becomes 12 and 12.5 becomes 13. The
    // result is written back so the field shows what is stored.
    EDM_Q = std::ceil(control->Value().ToDouble() - 0.5 + g_Tolerance);
    pSpinEdmQ->SetValue(Variant(EDM_Q));
  } else if (same(pSpinEdmD.Get())) {
    // Only two durations are possible, so the entry snaps to the nearer one: 0.7 becomes 0.5, and
    // 0.75 becomes 1.
    EDM_D = control->Value().ToDouble() > 0.75 - g_Tolerance ? 1.0 : 0.5;
    pSpinEdmD->SetValue(Variant(EDM_D));
  } else if (same(pEditEdmB.Get())) {
    EDM_B = control->Value().ToDouble();
  } else if (same(pEditEdmE.Get())) {
    EDM_E = control->Value().ToDouble();
  } else if (same(pEditEdmP.Get())) {
    EDM_P = control->Value().ToDouble();
  }
}
