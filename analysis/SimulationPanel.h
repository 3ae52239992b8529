#pragma once
// The simulation panel: the plan's visualisation actions run it on the NC
// program of the whole plan. It lists the program text, lets the user put
// the tool at a program row, start, pause and stop the playback, set the
// speed factor and the stock transparency, and lists the messages of the run.
// It works on a copy of the program record and writes it back on OK; the
// engine (SimulationEngine) is made when it is needed and deleted on OK or
// cancel.
//
// Without an interactive event loop (the host's timers in batch mode) a
// start plays the run to its end (or to a collision) before the handler
// returns, so scripted runs see the finished playback.
#include <memory>

#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "core/NodeList.h"
#include "ncout/Program.h"
#include "operation/BasePanel.h"

// Texts and resources of the panel.
inline constexpr char16_t kVisualPanelTab[] = u"Визуализация фрезерной обработки";
inline constexpr char16_t kVisualPanelHeader[] = u"Визуализация обработки";
inline constexpr char16_t kVisualPanelCaption17[] = u"Визуализация обработки (в промежуточном коде)";
inline constexpr char16_t kChooseProgramRowText[] = u"Выберите сначала кадр программы в списке \"Программа ЗАВЕК\"";
constexpr int kVisualPanelBitmap = 1011;
// Buttons of the button group: start, pause, stop, then the export of the
// simulated stock and its comparison with the part (usable between runs).
constexpr int kVisualButtonStart = 10051;
constexpr int kVisualButtonPause = 10052;
constexpr int kVisualButtonStop = 10053;
constexpr int kVisualButtonExport = 10160;
constexpr int kVisualButtonCompare = 10161;
inline constexpr char16_t kVisualExportTip[] = u"Сохранить заготовку после обработки в файл STEP";
inline constexpr char16_t kVisualCompareTip[] = u"Сравнить заготовку после обработки с деталью";
// Initial speed factor of the engine that only positions the tool while the
// panel is built.
constexpr double kVisualPanelBuildSpeed = 1000000.0;

class CPanelVISUAL : public CBasePanel3D, public CPROGRAM {
 public:
  // A working copy of the caller's record (frames shared); no engine yet.
  explicit CPanelVISUAL(CPROGRAM* program);
  // Deletes the frames the assembly made and the motions read from
  // "path.tmp", the line list, the messages and the engine.
  ~CPanelVISUAL() override;

  // OK: the engine is stopped and deleted, the caller's record = the working
  // copy; cancel: the engine is stopped and deleted; help: topic 1. Ignored
  // once OK was accepted.
  int OnButtonClick(int buttonId) override;
  // Speed edit: KoffVelosity (and the engine's factor); transparency edit:
  // Transparency (and the engine's).
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  // Start, pause and stop of the button group; export and comparison (with
  // an engine: after a run or a row chosen).
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  // A program row: the tool is put at it. Refused (0) while a run is on.
  int OnListSelect(zavek::host::IPropertyControl* control, int row, bool selected) override;
  int OnControlHelp(int helpTopic) override { return OpenControlHelp(helpTopic); }
  // Builds the controls and writes the program text into the program list.
  bool OnInitPanel() override;
  // After the process: OnPanelClosed.
  void NotifyPlan() override { OnPanelClosed(); }
  // Fixtures and machine parts hidden again as they were, tools unrotated,
  // the view redrawn.
  void OnPanelClosed();

  SimulationEngine* Engine() const { return pEngine.get(); }
  int SelectedRow() const { return selectedRow; }

  ComPtr<zavek::host::IPropertyList> pProgramList;
  ComPtr<zavek::host::IPropertyButtonGroup> pButtons;
  ComPtr<zavek::host::IPropertyControl> pFDisplay, pSDisplay, pTDisplay;
  ComPtr<zavek::host::IPropertyControl> pSpeedEdit, pTransparencyEdit;
  ComPtr<zavek::host::IPropertyList> pMessagesList;
  ComPtr<zavek::host::IPropertyCheckBox> pToolCheck;
  CPROGRAM* pCaller = nullptr;  // not owned
  SimulationMessages messages;
  CNodeList lineList;  // ProgramLine records of the working copy, owned

 private:
  // An engine bound to the panel's frames, lines, values and controls.
  void PrepareEngine();
  void DeleteEngine();
  // In batch mode the ticks of the run are delivered at once.
  void PlayInBatch();
  void SetExportButtonsEnabled(bool enabled);
  // The stock into a file the user chooses; the stock against the part.
  void ExportStock();
  void CompareStock();
  void ShowChooseRowMessage();

  std::unique_ptr<SimulationEngine> pEngine;
  int selectedRow = 0;
  bool fixturesWereShown = true;
  bool machineWasShown = true;
};

// When the postprocessor's own interpreter does not write the program, the
// postprocessor runs on the program's lines and the motions of its path file
// are attached to the program's frames (CPROGRAM::ReadPathTmp).
void AttachPostprocessorMotions(CPROGRAM& program, const CNodeList& lines);

// Runs the simulation panel on the program: 1 after OK (the program then
// holds the panel's speed factor and transparency), 2 after cancel, 0 when
// the panel could not be built. The frames the assembly made are deleted
// with the panel; the program's arrays forget them.
int RunVisualPanel(CPROGRAM& program);

// Installs RunVisualPanel as the plan's visualisation service. Done when the
// add-in is loaded; repeating it changes nothing.
void InstallVisualPanelService();
