#pragma once
// The NC program panel: opened by the plan's NC program action on the
// assembled program, it writes the program (the add-in's own interpreter of
// a version "18" postprocessor, or the postprocessor run as a Python script),
// shows the NC program, the intermediate code and the postprocessor's
// messages, lets the user change the units and the output encoding (the
// program is written again) and save the program or the intermediate code.
// OK hands the panel's program record (units, encoding) back to the caller.
#include <string>
#include <vector>

#include "ncout/Program.h"
#include "operation/BasePanel.h"

// A host panel list as a list of program texts (CPROGRAM::WriteProgram,
// SaveProgramFile). A null list is empty and takes nothing.
class CHostProgramList : public IProgramTextList {
 public:
  explicit CHostProgramList(zavek::host::IPropertyList* list) : list_(list) {}
  int Count() const override;
  std::u16string Text(int index) const override;
  void Add(const std::u16string& text) override;
  void Clear() override;
  void SetAll(const std::vector<std::u16string>& texts) override;

 private:
  zavek::host::IPropertyList* list_;  // not owned
};

// Texts of the panel.
inline constexpr char16_t kProgramPanelTab[] = u"Генерация управляющей программы ЗАВЕК";
inline constexpr char16_t kProgramPanelCaption[] = u"Управляющая программа";
inline constexpr char16_t kIntermediateCodeItem[] = u"Промежуточный код";
inline constexpr char16_t kNoPostprocessorName[] = u"(не задана)";
inline constexpr char16_t kProgramNotWrittenText[] = u"Управляющая программа не сформирована";
inline constexpr char16_t kProgramFileNotSavedText[] =
    u"Управляющая программа не сформирована: файл программы не записан";
constexpr int kProgramPanelBitmap = 1009;

class CPanelPROGRAM : public CBasePanel3D, public CPROGRAM {
 public:
  // A working copy of the caller's program (frames shared).
  explicit CPanelPROGRAM(CPROGRAM* program);
  // Deletes the frames the assembly made and the motions read from "path.tmp".
  ~CPanelPROGRAM() override;

  // OK: the working copy goes back to the caller and its unit code becomes
  // the output state's; cancel: the caller's record is left as it was;
  // help: topic 1. Ignored once OK was accepted.
  int OnButtonClick(int buttonId) override;
  // Units: the program is written again in the new units. View: the
  // intermediate code or the NC program is shown. Encoding: the
  // postprocessor runs again on the same intermediate code.
  int OnControlValueChanged(zavek::host::IPropertyControl* control) override;
  // The save buttons: a file dialog, then the list into the chosen file.
  int OnControlButton(zavek::host::IPropertyControl* control, int buttonId) override;
  int OnControlHelp(int helpTopic) override { return OpenControlHelp(helpTopic); }
  // Builds the panel and writes the program.
  bool OnInitPanel() override;
  // The 3D view is redrawn after the panel.
  void NotifyPlan() override;

  ComPtr<zavek::host::IPropertyCombo> pUnitsCombo;
  ComPtr<zavek::host::IPropertyCombo> pViewCombo;   // hosts from 17 on
  ComPtr<zavek::host::IPropertyList> pIntermediateList;
  ComPtr<zavek::host::IPropertyControl> pSaveIntermediate;
  ComPtr<zavek::host::IPropertyControl> pSaveProgram;
  ComPtr<zavek::host::IPropertyList> pProgramList;
  ComPtr<zavek::host::IPropertyList> pMessagesList;
  ComPtr<zavek::host::IPropertyCombo> pCodingCombo;  // when the postprocessor names encodings
  CPROGRAM* pCaller = nullptr;                        // not owned

 private:
  // Writes the program into the lists (rewrite: after a change of units).
  void WriteProgramText(bool rewrite);
  // The postprocessor again on "input.tmp" (a change of encoding).
  void RunPostprocessorAgain();
  // A file dialog for the list, then SaveProgramFile.
  void SaveListToFile(zavek::host::IPropertyList* list, const std::u16string& extension);
  // The last writing was the add-in's own (no "input.tmp" was written for it).
  bool ownOutput_ = false;
  // The program list holds a program that was written in full; the save
  // button writes nothing otherwise.
  bool programWritten_ = false;
};

// Runs the NC program panel on the program: 1 after OK (the program then
// holds the panel's units and encoding), otherwise the program's record is
// unchanged. The frames the assembly made are deleted with the panel.
int RunProgramPanel(CPROGRAM& program);

// Writes the rows of a panel list into the program file (SaveProgramFile:
// the postprocessor's encoding, CR LF lines, the file replaced whole or not
// at all). False, with a host message, when it cannot be written.
bool SaveProgramList(const std::u16string& path, zavek::host::IPropertyList* list);

// The default name of a saved program: the active document's file name up to
// its first '.', in Latin letters ("" without a file name).
std::u16string DefaultProgramFileName();
