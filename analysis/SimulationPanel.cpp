/*
 * Builds and drives a property panel that plays an NC program. OnInitPanel makes the controls;
 * host events then reach the button, value and list handlers, which create, feed or drop a
 * SimulationEngine. The engine comes and goes, so the handlers test pEngine, while the speed,
 * transparency and selected row live in the panel and its controls. The panel edits its own copy
 * of the program record, which a callback copies to the caller, and OnPanelClosed puts the display
 * back. RunVisualPanel wraps one such session and is registered as a plan service during static
 * initialisation.
 */
#include "analysis/SimulationPanel.h"

#include <optional>
#include <string>
#include <vector>

#include "analysis/ResultModel.h"
#include "display/ModelTess.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "platform/com/ComError.h"
#include "platform/ui/Dialog.h"
#include "setup/SPID.h"
#include "setup/TableObj.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/ProgramPanel.h"

using namespace zavek::host;

namespace {

bool Host17() { return g_HostMajorVersion >= 17; }

// An empty name leaves the control's name and caption untouched, while the hint and tip are set
// even when empty.
void SetTexts(IPropertyControl* control, const std::u16string& name, const std::u16string& tip) {
  if (!name.empty()) {
    control->SetName(name);
    control->SetCaption(name);
  }
  control->SetHint(tip);
  control->SetTip(tip);
}

// Throws rather than returning null, both when the host makes no control and when it lacks
// interface T, so callers use the result unchecked.
template <class T>
ComPtr<T> AddControl(IPropertyControls* controls, int kind, const std::u16string& name, const std::u16string& tip) {
  ComPtr<IPropertyControl> control = controls->Add(kind);
  if (!control) throw ComError(E_POINTER, "the host made no control of the simulation panel");
  ComPtr<T> typed = ComPtr<T>::QueryFrom(control.Get());
  if (!typed) throw ComError(E_NOINTERFACE, "a control of the simulation panel has another kind");
  SetTexts(typed.Get(), name, tip);
  return typed;
}

// The display of a modal value: read-only, 0 or empty.
ComPtr<IPropertyControl> AddDisplay(IPropertyControls* controls, int kind, const std::u16string& name,
                                    const std::u16string& tip, bool zero) {
  ComPtr<IPropertyControl> display = AddControl<IPropertyControl>(controls, kind, name, tip);
  display->SetReadOnly(true);
  if (zero) display->SetValue(Variant(0.0));
  return display;
}

ComPtr<IPropertyControl> AddNumberEdit(IPropertyControls* controls, const std::u16string& name,
                                       const std::u16string& tip, double value, double minimum, double maximum) {
  ComPtr<IPropertyEdit> edit = AddControl<IPropertyEdit>(controls, kControlRealEdit, name, tip);
  edit->SetRange(minimum, maximum);
  edit->SetValue(Variant(value));
  return ComPtr<IPropertyControl>(edit.Get());
}

// Without a control the stored setting stands in for the edit's value.
double NumberOf(IPropertyControl* control, double fallback) {
  return control ? control->Value().ToDouble() : fallback;
}

}  // namespace

// ---------------------------------------------------------------- life

CPanelVISUAL::CPanelVISUAL(CPROGRAM* program) : pCaller(program) {
  // Copies only the CPROGRAM part. With a null program pCaller stays null too, so OK has nothing
  // to write back to.
  if (program) CPROGRAM::operator=(*program);
}

CPanelVISUAL::~CPanelVISUAL() {
  // If Stop throws, DeleteEngine never reaches its own reset, hence the second one below. The
  // exception must not leave the destructor, which would terminate the process.
  try {
    DeleteEngine();
  } catch (const ComError&) {
    // The host's controls are gone: the engine goes without them.
    pEngine.reset();
  }
  // The engine was given this record and a pointer to lineList, so it has to be gone before the
  // frames and lines are freed.
  DeleteOwnFrames();
  FreeProgramLines(lineList);
  // Dropped before Clear, which then empties the vectors without calling RemoveAll on a host
  // control that may no longer exist.
  messages.listControl = nullptr;
  messages.Clear();
  pToolCheck = nullptr;
  pMessagesList = nullptr;
  pTransparencyEdit = nullptr;
  pSpeedEdit = nullptr;
  pTDisplay = nullptr;
  pSDisplay = nullptr;
  pFDisplay = nullptr;
  pButtons = nullptr;
  pProgramList = nullptr;
}

void CPanelVISUAL::DeleteEngine() {
  if (!pEngine) return;
  pEngine->Stop();
  pEngine.reset();
}

// Reuses a live engine and refreshes everything it was given, so it can be called for each row
// chosen. The speed factor and transparency come from the edits; the record's fields are used only
// where an edit is missing.
void CPanelVISUAL::PrepareEngine() {
  if (!pEngine) pEngine = std::make_unique<SimulationEngine>();
  pEngine->SetFrames(*this);
  pEngine->SetLineList(&lineList);
  pEngine->SetSpeedFactor(NumberOf(pSpeedEdit.Get(), KoffVelosity));
  pEngine->SetTransparency(NumberOf(pTransparencyEdit.Get(), Transparency));
  pEngine->BindControls(pProgramList, pButtons, pFDisplay, pSDisplay, pTDisplay, pSpeedEdit, pTransparencyEdit,
                        &messages);
}

// ---------------------------------------------------------------- building

bool CPanelVISUAL::OnInitPanel() {
  if (!pPropertyManager) throw ComError(E_POINTER, "the panel has no property manager");
  const bool modern = Host17();

  if (!pEngine) pEngine = std::make_unique<SimulationEngine>();
  pEngine->SetFrames(*this);
  pEngine->SetSpeedFactor(kVisualPanelBuildSpeed);

  pPropertyManager->SetCaption(kModuleCaption);
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  ComPtr<IPropertyTab> tab;
  if (tabs) tab = tabs->Add(kVisualPanelTab);
  if (!tab) throw ComError(E_POINTER, "the panel has no tab");
  tab->SetBitmap(kVisualPanelBitmap, g_ModuleHandle);
  ComPtr<IPropertyControls> controls = tab->Controls();
  if (!controls) throw ComError(E_POINTER, "the tab has no controls");

  // The groups are lambdas because the two layouts need them in a different order. From version 17
  // the buttons, S and the edits come before the program list; earlier hosts get the list first,
  // then the buttons and S, with the edits after F and T.
  auto addButtons = [&] {
    pButtons = AddControl<IPropertyButtonGroup>(controls.Get(), kControlButtonGroup, u"",
                                                u"Управление процессом визуализации");
    const struct {
      int id, image17;
      const char16_t* tip;
    } buttons[] = {{kVisualButtonStart, 57417, u"Пуск визуализации"},
                   {kVisualButtonPause, 57416, u"Пауза"},
                   {kVisualButtonStop, 57418, u"Стоп"}};
    for (const auto& b : buttons) {
      // From version 17 the picture is image17 with no module handle, and a library name is set
      // after each button. Before that the button's id doubles as the image id in this module:
      // Pause uses 57416 or 10052.
      pButtons->AddButton(b.id, modern ? b.image17 : b.id, b.tip, modern ? nullptr : g_ModuleHandle);
      if (modern) pButtons->SetLibraryName(g_LibraryHostName.Utf16());
    }
    // The export and the comparison show the add-in's own images.
    pButtons->AddButton(kVisualButtonExport, kVisualButtonExport, kVisualExportTip, g_ModuleHandle);
    pButtons->AddButton(kVisualButtonCompare, kVisualButtonCompare, kVisualCompareTip, g_ModuleHandle);
  };
  auto addSDisplay = [&] {
    // From version 17 S is a text control, so it starts with the string "0.0" instead of the
    // number 0.
    pSDisplay = AddDisplay(controls.Get(), modern ? kControlTextEdit : kControlRealEdit, u" S",
                           u"Текущее значение функции главного движения", !modern);
    if (modern) pSDisplay->SetValue(Variant(u"0.0"));
  };
  auto addEdits = [&] {
    pSpeedEdit = AddNumberEdit(controls.Get(), u"Коэфф. скорости", u"Коэффициент скорости", KoffVelosity, 0.1, 10000);
    pTransparencyEdit =
        AddNumberEdit(controls.Get(), u"Прозрачность, %", u"Прозрачность, %", Transparency, 0, 100);
  };

  if (modern) {
    addButtons();
    addSDisplay();
    addEdits();
  }
  pProgramList = AddControl<IPropertyList>(controls.Get(), kControlList, u"Управляющая программа",
                                           u"Управляющая программа");
  pProgramList->SetCheckBoxes(false);

  // The fixtures and machine parts are shown while the panel is open, their
  // meshes ready for the collision test.
  CSPID* setup = CurrentSPID();
  if (setup) {
    CPlanSetupLink& link = GetPlanSetupLink();
    // ToggleDisplay flips the state, so the state found here is remembered first and OnPanelClosed
    // can undo just what was switched on. Both flags default to true: without a setup nothing is
    // marked for hiding.
    fixturesWereShown = link.IsShown(*setup, 2);
    machineWasShown = link.IsShown(*setup, 3);
    if (!fixturesWereShown) link.ToggleDisplay(*setup, 2);
    if (!machineWasShown) link.ToggleDisplay(*setup, 3);
    for (CTableObj* table :
         {static_cast<CTableObj*>(&setup->TableGadgets), static_cast<CTableObj*>(&setup->TableMachine)})
      for (int i = 0; i < table->nRows; ++i) {
        ParamTool* row = table->ObjectAt(i);
        if (row && row->pMesh) row->pMesh->CollectTriangles();
      }
  }
  if (CurrentPlan()) RefreshVisualScene();

  // The program text of the working copy.
  ModalState.isDefaultText = false;
  FreeProgramLines(lineList);
  OutputFrames(lineList);
  pEngine->SetLineList(&lineList);
  std::vector<std::u16string> texts;
  texts.reserve(static_cast<size_t>(lineList.Count()));
  // Every node gives one string, empty where it has no text, so that row i of the list stays node
  // i of lineList.
  for (CNode* node = lineList.Head(); node; node = node->next) {
    const ProgramLine* line = node->As<ProgramLine>();
    texts.emplace_back(line && line->text.c_str() ? std::u16string(line->text.c_str(), line->text.length())
                                                  : std::u16string());
  }
  // The external postprocessor gives the motions of its own program (the
  // list keeps showing the intermediate code).
  AttachPostprocessorMotions(*this, lineList);
  CHostProgramList(pProgramList.Get()).SetAll(texts);
  // The engine made above served only the building. The panel opens without one, so pause, stop,
  // export and comparison ask for a row until a row is chosen or a run is started.
  pEngine.reset();

  if (!modern) {
    addButtons();
    AddControl<IPropertyControl>(controls.Get(), kControlSeparator, u"", u"");
    addSDisplay();
  }
  pFDisplay = AddDisplay(controls.Get(), kControlRealEdit, u"F", u"Текущее значение функции подачи", true);
  pTDisplay = AddDisplay(controls.Get(), kControlIntEdit, u"T", u"Текущее значение функции инструмента", false);
  if (!modern) {
    AddControl<IPropertyControl>(controls.Get(), kControlSeparator, u"", u"");
    addEdits();
  }
  pToolCheck = AddControl<IPropertyCheckBox>(controls.Get(), kControlCheckBox, u"", u"Показывать/скрыть инструмент");
  pToolCheck->SetImages(10123, 10124, g_ModuleHandle);
  pToolCheck->SetChecked(isToolHide);
  pMessagesList = AddControl<IPropertyList>(controls.Get(), kControlList, u"Сообщения", u"Сообщения визуализации");
  pMessagesList->SetCheckBoxes(false);

  pPropertyManager->SetCaption(kVisualPanelHeader);
  // Rows appear only for messages added from here on: Add writes to the control as it stores a
  // message, and earlier ones are not filled in.
  messages.listControl = pMessagesList;
  // Only names and captions change here; the hints and tips given at creation stay.
  if (modern) {
    pProgramList->SetName(u"Программа");
    pProgramList->SetCaption(u"Программа");
    pButtons->SetName(u"Управление");
    pButtons->SetCaption(u"Управление");
    pSDisplay->SetName(u"Режимы");
    pSDisplay->SetCaption(u"Режимы");
    pSpeedEdit->SetName(u"Коэфф. скорости");
    pSpeedEdit->SetCaption(u"Коэфф. скорости");
    pTransparencyEdit->SetName(u"Прозрачн.,%");
    pTransparencyEdit->SetCaption(u"Прозрачн.,%");
    // F and T are hidden rather than left out, so PrepareEngine binds the same set of controls
    // under either layout.
    pFDisplay->SetVisible(false);
    pTDisplay->SetVisible(false);
    pPropertyManager->SetCaption(kVisualPanelCaption17);
  }
  SetHelpContext(kHelpTopicVisualPanel);
  return true;
}

// ---------------------------------------------------------------- handlers

int CPanelVISUAL::OnButtonClick(int buttonId) {
  // The engine was given this record's frames, so it is stopped before the callback below can copy
  // the record to the caller.
  if (nResult != 1 && (buttonId == kPanelButtonOk || buttonId == kPanelButtonCancel)) DeleteEngine();
  return ConcreteButtonClick(buttonId, [this] {
    if (pCaller) *pCaller = static_cast<const CPROGRAM&>(*this);
  });
}

int CPanelVISUAL::OnControlValueChanged(IPropertyControl* control) {
  if (!control) return 1;
  // Interface pointers to one COM object may differ, so identity is compared instead of addresses.
  if (pSpeedEdit && IsSameComObject(control, pSpeedEdit.Get())) {
    // Stored even without an engine, because this field is what OK copies to the caller; a live
    // engine takes the value at once.
    KoffVelosity = control->Value().ToDouble();
    if (pEngine) pEngine->SetSpeedFactor(KoffVelosity);
  } else if (pTransparencyEdit && IsSameComObject(control, pTransparencyEdit.Get())) {
    Transparency = control->Value().ToDouble();
    if (pEngine) pEngine->SetTransparency(Transparency);
  }
  return 1;
}

int CPanelVISUAL::OnListSelect(IPropertyControl* control, int row, bool selected) {
  if (pEngine && pEngine->IsRunning()) return 0;
  if (!selected) {
    // With nothing selected the next new run begins at the first row.
    selectedRow = 0;
  } else if (control && pProgramList && IsSameComObject(control, pProgramList.Get()) && row >= 0) {
    selectedRow = row;
    // Makes an engine if there is none, which is what allows export and comparison before any run.
    PrepareEngine();
    pEngine->GoToFrame(row);
  }
  return 1;
}

int CPanelVISUAL::OnControlButton(IPropertyControl* control, int buttonId) {
  if (!control) return 1;
  if (pButtons && IsSameComObject(control, pButtons.Get())) {
    switch (buttonId) {
      case kVisualButtonStart:
        if (pEngine && pEngine->IsRunning()) {
          pEngine->Resume();
        } else {
          // A new run gets a new engine, not the one left by a row choice or an earlier run.
          DeleteEngine();
          PrepareEngine();
          pEngine->running = true;
          pEngine->GoToFrame(selectedRow);
          pEngine->Start();
          // The chosen row counts for one run: with row 12 selected this run begins at 12, and a
          // later new run at 0 unless a row is chosen again.
          selectedRow = 0;
        }
        if (pSpeedEdit) pSpeedEdit->SetEnabled(false);
        if (pTransparencyEdit) pTransparencyEdit->SetEnabled(false);
        SetExportButtonsEnabled(false);
        // Comes last because in batch mode it returns only when the run stops playing or no more
        // ticks come; the edits and export buttons are locked by then.
        PlayInBatch();
        break;
      case kVisualButtonPause:
        if (pEngine)
          pEngine->Pause();
        else
          ShowChooseRowMessage();
        SetExportButtonsEnabled(true);
        break;
      case kVisualButtonStop:
        // Stop keeps the engine object, which export and comparison need; the next new run
        // replaces it.
        if (pEngine)
          pEngine->Stop();
        else
          ShowChooseRowMessage();
        SetExportButtonsEnabled(true);
        break;
      default: break;
    }
  }
  if (buttonId == kVisualButtonExport) ExportStock();
  if (buttonId == kVisualButtonCompare) CompareStock();
  // A button press in the speed edit passes its value to the engine only; KoffVelosity is set in
  // OnControlValueChanged.
  if (pSpeedEdit && pEngine && IsSameComObject(control, pSpeedEdit.Get()))
    pEngine->SetSpeedFactor(pSpeedEdit->Value().ToDouble());
  return 1;
}

// Outside batch mode this returns at once. The loop tests pEngine on each pass, since a tick may
// end the run, and it also leaves when no timer is active or RunTimers returns 0, so it cannot
// spin without progress.
void CPanelVISUAL::PlayInBatch() {
  ComPtr<IHostTimers> timers = HostTimers();
  if (!timers || !timers->BatchMode()) return;
  // One tick at a time, for as long as this run plays: other timers keep
  // their own pace, and a pause or a stop ends the delivery.
  while (pEngine && pEngine->IsRunning() && !pEngine->IsPaused() && timers->ActiveCount() > 0)
    if (timers->RunTimers(1, 0) == 0) break;
}

void CPanelVISUAL::SetExportButtonsEnabled(bool enabled) {
  if (!pButtons) return;
  // An id is switched only if the group really holds it, which is found by walking the buttons by
  // index.
  for (int id : {kVisualButtonExport, kVisualButtonCompare}) {
    bool present = false;
    for (int i = 0; i < pButtons->ButtonCount(); ++i) present |= pButtons->ButtonId(i) == id;
    if (present) pButtons->SetButtonEnabled(id, enabled);
  }
}

void CPanelVISUAL::ExportStock() {
  if (!pEngine) return ShowChooseRowMessage();
  if (!g_Api7Application) return;
  // An empty optional means no file was chosen and ends the command quietly; only a failed export
  // is reported.
  std::optional<std::u16string> path =
      g_Api7Application->ChooseFile(false, u"*.step", u"STEP AP203, AP203 (*.step)|*.step|", u"");
  // A stock that was not written fails the command (the save has told the
  // user why).
  if (path && !pEngine->ExportResult(*path)) ReportCommandFailure(kResultNotSavedText);
}

void CPanelVISUAL::CompareStock() {
  if (!pEngine) return ShowChooseRowMessage();
  pEngine->CompareWithPart();
}

void CPanelVISUAL::ShowChooseRowMessage() {
  if (pEngine) return;
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), kChooseProgramRowText, kModuleCaption,
                                  MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------- after the process

void CPanelVISUAL::OnPanelClosed() {
  // Does nothing when OK or cancel has already deleted the engine.
  DeleteEngine();
  CSPID* setup = CurrentSPID();
  if (setup) {
    CPlanSetupLink& link = GetPlanSetupLink();
    // The current state is asked again because a toggle would show parts that were hidden while
    // the panel was open.
    if (!fixturesWereShown && link.IsShown(*setup, 2)) link.ToggleDisplay(*setup, 2);
    if (!machineWasShown && link.IsShown(*setup, 3)) link.ToggleDisplay(*setup, 3);
    for (int i = 0; i < setup->tools.size(); ++i) setup->tools[i].isRotated = false;
  }
  if (g_ActiveFrame) g_ActiveFrame->Redraw();
}

// ---------------------------------------------------------------- the run

int RunVisualPanel(CPROGRAM& program) {
  // Declared before the panel so that it is destroyed after it, once the panel's destructor has
  // deleted its own frames.
  ProgramPanelFramesGuard forget(program);
  CPanelVISUAL panel(&program);
  return panel.RunPanel();
}

// Called by the constant below during static initialisation, so GetPlanServices has to work that
// early.
void InstallVisualPanelService() { GetPlanServices().runVisualPanel = &RunVisualPanel; }

namespace {
// The service is there as soon as the add-in is loaded.
const bool g_visualPanelServiceInstalled = (InstallVisualPanelService(), true);
}  // namespace
