/*
 * Fills the NC program panel with controls and keeps the chosen units and encoding in a working
 * CPROGRAM copy. OnInitPanel makes the lists before it calls WriteProgramText, because the writing
 * goes into them. Later events arrive in OnControlValueChanged: new units repeat the whole
 * writing, a new encoding repeats only the postprocessor run, and a new view only shows and hides
 * controls. Both writing paths set programWritten_, which OnControlButton tests before it saves
 * the NC program.
 */
#include "shell/ProgramPanel.h"

#include <algorithm>

#include "core/VariantHelpers.h"
#include "ncout/Cadre.h"
#include "ncout/ExternalPost.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "platform/com/ComError.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/Dialog.h"
#include "postproc/Alphabet.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/UiTextDictionary.h"

using namespace zavek::host;

// ---------------------------------------------------------------- host list as program texts

int CHostProgramList::Count() const { return list_ ? list_->RowCount() : 0; }

std::u16string CHostProgramList::Text(int index) const {
  return list_ ? list_->RowText(index) : std::u16string();
}

void CHostProgramList::Add(const std::u16string& text) {
  if (list_) list_->AddRow(text);
}

void CHostProgramList::Clear() {
  if (list_) list_->RemoveAll();
}

// Sends all rows in one SetValue call as a string array instead of one AddRow per line. The list
// is emptied first, so an empty vector leaves it blank and no empty array is passed to the host.
void CHostProgramList::SetAll(const std::vector<std::u16string>& texts) {
  if (!list_) return;
  list_->RemoveAll();
  if (texts.empty()) return;
  std::vector<Bstr> rows;
  rows.reserve(texts.size());
  for (const std::u16string& text : texts) rows.emplace_back(text);
  list_->SetValue(MakeStringVectorVariant(rows));
}

// ---------------------------------------------------------------- helpers

namespace {

constexpr char16_t kSaveCaption[] = u" Сохранить в файл... ";
constexpr char16_t kSaveTip[] = u" Сохранить программу в файл  ";

std::u16string Translated(const char16_t* text) { return TranslateUiText(Bstr(text)).Utf16(); }

void SetTexts(IPropertyControl* control, const std::u16string& caption, const std::u16string& tip) {
  control->SetCaption(caption);
  control->SetHint(tip);
  control->SetTip(tip);
}

// The host returns a general control, which is queried here for the combo interface. A null result
// throws, so callers use the returned pointer without a test of their own.
ComPtr<IPropertyCombo> AddCombo(IPropertyControls* controls, const std::u16string& caption,
                                const std::u16string& tip) {
  ComPtr<IPropertyCombo> combo = ComPtr<IPropertyCombo>::QueryFrom(controls->Add(kControlCombo).Get());
  if (!combo) throw ComError(E_POINTER, "the host made no combo box");
  SetTexts(combo.Get(), caption, tip);
  combo->SetListOnly(true);
  return combo;
}

ComPtr<IPropertyList> AddList(IPropertyControls* controls, const std::u16string& caption,
                              const std::u16string& tip) {
  ComPtr<IPropertyList> list = ComPtr<IPropertyList>::QueryFrom(controls->Add(kControlList).Get());
  if (!list) throw ComError(E_POINTER, "the host made no list");
  SetTexts(list.Get(), caption, tip);
  list->SetCheckBoxes(false);
  list->SetVisible(true);
  return list;
}

// The button gets no texts here: OnInitPanel makes it at a different place for each layout and
// sets the texts afterwards in one common line.
ComPtr<IPropertyControl> AddButton(IPropertyControls* controls) {
  ComPtr<IPropertyControl> button = controls->Add(kControlButton);
  if (!button) throw ComError(E_POINTER, "the host made no button");
  return button;
}

// Null both without a setup and for a setup without a postprocessor, so callers handle the two
// cases as one.
CPostProcessor* SetupPostProcessor() {
  CSPID* setup = GetSPID();
  return setup ? setup->GetPostProcessor() : nullptr;
}

// Sets the busy flag for a file dialog and gives back the value it found
// (the panel that opened the dialog is still running).
class BusyWhileDialog {
 public:
  BusyWhileDialog() : previous_(g_IsBusy) { g_IsBusy = 1; }
  ~BusyWhileDialog() { g_IsBusy = previous_; }
  BusyWhileDialog(const BusyWhileDialog&) = delete;
  BusyWhileDialog& operator=(const BusyWhileDialog&) = delete;

 private:
  uint8_t previous_;
};

}  // namespace

// For "C:\Parts.old\Plate.v2.x" the folder part goes first, leaving "Plate.v2.x", then everything
// from the first dot, leaving "Plate". In the other order the dot in the folder name would cut the
// path too early.
std::u16string DefaultProgramFileName() {
  if (!g_Api7Application) return {};
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) return {};
  std::u16string name = document->PathName();
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  if (name.empty()) return {};
  char buffer[512];
  // TransliterateText takes narrow text, so the name goes to CP1251 and the result comes back to
  // UTF-16. A null result gives an empty name.
  const std::string text = zavek::os::Utf16ToCp1251(name);
  const char* latin = TransliterateText(text.c_str(), buffer);
  return latin ? zavek::os::Cp1251ToUtf16(latin) : std::u16string();
}

// ---------------------------------------------------------------- the panel

CPanelPROGRAM::CPanelPROGRAM(CPROGRAM* program) : pCaller(program) {
  // With a null program the record stays as CPROGRAM constructs it, and OK later has no caller to
  // write to.
  if (program) CPROGRAM::operator=(*program);
}

CPanelPROGRAM::~CPanelPROGRAM() {
  DeleteOwnFrames();
  pCodingCombo = nullptr;
  pMessagesList = nullptr;
  pProgramList = nullptr;
  pSaveProgram = nullptr;
  pSaveIntermediate = nullptr;
  pIntermediateList = nullptr;
  pViewCombo = nullptr;
  pUnitsCombo = nullptr;
}

int CPanelPROGRAM::OnButtonClick(int buttonId) {
  // The cast picks the CPROGRAM part of the panel, so the caller receives the record without any
  // controls. ModalState gets the unit code here even when the user never touched the units combo.
  return ConcreteButtonClick(buttonId, [this] {
    if (pCaller) *pCaller = static_cast<const CPROGRAM&>(*this);
    ModalState.nUnits = nINCH;
    ModalState.dUnits = nINCH;
  });
}

bool CPanelPROGRAM::OnInitPanel() {
  if (!pPropertyManager) throw ComError(E_POINTER, "the panel has no property manager");
  // Chooses between two layouts. From version 17 on, a view combo switches between the two lists
  // and both save buttons are made ahead of them; on earlier hosts both lists stay visible and
  // each save button is made after its own list.
  const bool modern = g_HostMajorVersion >= 17;
  CPostProcessor* post = SetupPostProcessor();

  pPropertyManager->SetCaption(kModuleCaption);
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  ComPtr<IPropertyTab> tab;
  if (tabs) tab = tabs->Add(kProgramPanelTab);
  if (!tab) throw ComError(E_POINTER, "the panel has no tab");
  tab->SetBitmap(kProgramPanelBitmap, g_ModuleHandle);
  ComPtr<IPropertyControls> controls = tab->Controls();
  if (!controls) throw ComError(E_POINTER, "the tab has no controls");

  // Units.
  pUnitsCombo = AddCombo(controls.Get(), u"Ед. измерения", u"Единицы измерения");
  // The order of the items is the unit code: index 0 is millimetres, 1 inches, 2 centimetres.
  // OnControlValueChanged stores the index in nINCH unchanged, so reordering the items would
  // change the units.
  for (const char16_t* unit : {u"мм", u"дюймы", u"см"}) pUnitsCombo->AddItem(unit);
  pUnitsCombo->SetWidth(7);
  pUnitsCombo->SetCurrentIndex(nINCH >= 0 && nINCH <= 2 ? nINCH : -1);

  // The caption of the NC program.
  std::u16string programCaption;
  if (post)
    programCaption = Translated(post->encodingNames.empty() ? u"Программа в кодах системы ЗАВЕК "
                                                             : u"Программа в кодах ") +
                     post->name;
  else
    programCaption = Translated(u"Программа в кодах системы ЗАВЕК ") + Translated(kNoPostprocessorName);

  if (modern) {
    pViewCombo = AddCombo(controls.Get(), u"Кодировка", u"Кодировка программы ЗАВЕК");
    pViewCombo->AddItem(kIntermediateCodeItem);
    // AddItem's result serves as the index to select, so the combo starts on the NC program, in
    // step with the visibility set at the end of this method.
    if (post && !post->name.empty()) pViewCombo->SetCurrentIndex(pViewCombo->AddItem(post->name));
    pSaveIntermediate = AddButton(controls.Get());
    pSaveProgram = AddButton(controls.Get());
  }
  pIntermediateList = AddList(controls.Get(), u"Программа в промежуточном коде",
                              u"Управляющая программа в кодах промежуточного языка");
  if (!modern) pSaveIntermediate = AddButton(controls.Get());
  // One of the two opposite version branches has made the button by now, so the pointer needs no
  // test.
  SetTexts(pSaveIntermediate.Get(), kSaveCaption, kSaveTip);
  controls->Add(kControlSeparator);

  pProgramList = AddList(controls.Get(), programCaption, programCaption);
  if (post && !post->encodingNames.empty()) {
    pCodingCombo = AddCombo(controls.Get(), u"", u"");
    size_t longest = 0;
    for (const std::u16string& name : post->encodingNames) {
      pCodingCombo->AddItem(name);
      longest = std::max(longest, name.size());
    }
    // The width follows the longest name plus 2: names of 7 and 11 characters give 13.
    pCodingCombo->SetWidth(static_cast<int>(longest) + 2);
    const int count = static_cast<int>(post->encodingNames.size());
    // The stored index may not fit this postprocessor's list. With three encodings 0 to 2 are
    // accepted, and an index of 3 selects -1 instead of an item.
    pCodingCombo->SetCurrentIndex(indCODE >= 0 && indCODE < count ? indCODE : -1);
  }
  if (!modern) pSaveProgram = AddButton(controls.Get());
  SetTexts(pSaveProgram.Get(), kSaveCaption, kSaveTip);
  pMessagesList = AddList(controls.Get(), u"Сообщения постпроцессора", u"Сообщения постпроцессора");

  // Runs only after every list exists: CHostProgramList silently drops text meant for a null list.
  WriteProgramText(false);
  if (g_ActiveFrame) g_ActiveFrame->Redraw();
  if (CurrentPlan()) RefreshVisualScene();

  if (modern) {
    // Brings the controls to the state that OnControlValueChanged gives when the NC program is the
    // chosen view.
    pIntermediateList->SetCaption(u"Промежуточн. код");
    if (post) pProgramList->SetCaption(post->name);
    pIntermediateList->SetVisible(false);
    pSaveIntermediate->SetVisible(false);
    pPropertyManager->SetCaption(kProgramPanelCaption);
    if (pCodingCombo) pCodingCombo->SetCaption(u"Внутренняя кодировка");
  }
  SetHelpContext(kHelpTopicProgramPanel);
  return true;
}

void CPanelPROGRAM::WriteProgramText(bool rewrite) {
  CHostProgramList program(pProgramList.Get());
  CHostProgramList messages(pMessagesList.Get());
  CHostProgramList intermediate(pIntermediateList.Get());
  // A program that could not be written again is never left on show in the
  // earlier units, nor the earlier run's messages.
  program.Clear();
  if (rewrite) messages.Clear();
  programWritten_ = WriteProgram(&program, &messages, &intermediate);
  if (!programWritten_) {
    // The reason the user was shown: the operations that failed, or the
    // frame that could not be written.
    std::u16string reason;
    // The separator is added only once there is text before it, so faults A and B become "A; B".
    for (const std::u16string& fault : assemblyFaults) reason += (reason.empty() ? u"" : u"; ") + fault;
    // The output error is consulted only when the assembly left no faults, so a failed operation
    // takes precedence as the reason.
    if (reason.empty() && ModalState.IsOutputFailed()) reason = zavek::os::Cp1251ToUtf16(ModalState.sOutputError);
    // Line breaks become spaces to keep the reported reason on one line.
    for (char16_t& c : reason)
      if (c == u'\n') c = u' ';
    ReportCommandFailure(reason.empty() ? std::u16string(kProgramNotWrittenText)
                                        : kProgramNotWrittenText + std::u16string(u": ") + reason);
  }
  // Updated after each full writing, because RunPostprocessorAgain relies on it to decide whether
  // a script run makes sense.
  ownOutput_ = IsOwnOutput();
  if (ownOutput_ && pViewCombo) pViewCombo->SetEnabled(false);
}

void CPanelPROGRAM::RunPostprocessorAgain() {
  // The own interpreter wrote the program: there is no "input.tmp" of this
  // program for the script, and the encoding index is the script's.
  if (ownOutput_) return;
  CHostProgramList program(pProgramList.Get());
  CHostProgramList messages(pMessagesList.Get());
  program.Clear();
  programWritten_ = RunExternalPostprocessor(&program, &messages);
  // The motions are read back only after a successful run, so a failed one does not supply the
  // path.
  if (programWritten_) ReadPathTmp();
  else ReportCommandFailure(kProgramNotWrittenText);
}

int CPanelPROGRAM::OnControlValueChanged(IPropertyControl* control) {
  if (!control) return 1;
  // Controls are compared by COM identity, since one object can be reached through different
  // interface pointers. The pointer tests come first because the view and encoding combos are not
  // made in every layout.
  if (pUnitsCombo && IsSameComObject(control, pUnitsCombo.Get())) {
    const int code = pUnitsCombo->CurrentIndex();
    // Stops when nothing is selected or the unit is unchanged. Should the SetCurrentIndex call
    // below raise another change event, it ends here, as nINCH already holds the new code.
    if (code < 0 || code == nINCH) return 1;
    // The record, the output state and the alphabet's metric all take the new unit before
    // WriteProgramText, so that the whole program is written in one unit.
    nINCH = code;
    ModalState.nUnits = code;
    ModalState.dUnits = code;
    g_Alphabet.CalculateMetric(code);
    pUnitsCombo->SetCurrentIndex(code);
    WriteProgramText(true);
  } else if (pViewCombo && IsSameComObject(control, pViewCombo.Get())) {
    // The view is recognised by the item's text, not its index. Each list changes visibility
    // together with its save button, and nothing is written again.
    const bool intermediate = pViewCombo->Value().ToBstr().Utf16() == kIntermediateCodeItem;
    if (pIntermediateList) pIntermediateList->SetVisible(intermediate);
    if (pSaveIntermediate) pSaveIntermediate->SetVisible(intermediate);
    if (pProgramList) pProgramList->SetVisible(!intermediate);
    if (pSaveProgram) pSaveProgram->SetVisible(!intermediate);
    if (pCodingCombo) pCodingCombo->SetVisible(!intermediate);
  } else if (pCodingCombo && IsSameComObject(control, pCodingCombo.Get())) {
    const int index = pCodingCombo->CurrentIndex();
    if (index < 0 || index == indCODE) return 1;
    // Stored before the run so that the postprocessor is started with the new index.
    indCODE = index;
    RunPostprocessorAgain();
  }
  return 1;
}

int CPanelPROGRAM::OnControlButton(IPropertyControl* control, int) {
  if (!control) return 1;
  if (pSaveIntermediate && IsSameComObject(control, pSaveIntermediate.Get())) {
    // Saved without the programWritten_ test, which concerns the NC program list.
    SaveListToFile(pIntermediateList.Get(), u"txt");
  } else if (pSaveProgram && IsSameComObject(control, pSaveProgram.Get())) {
    // A program that failed is never saved: an existing file stays as it is.
    if (!programWritten_ || !pProgramList || pProgramList->RowCount() == 0) {
      ShowModuleMessage(kProgramFileNotSavedText);
      ReportCommandFailure(kProgramFileNotSavedText);
      return 1;
    }
    // Lives to the end of this branch, so the busy flag covers the writing of the file as well as
    // the dialog.
    BusyWhileDialog busy;
    CPostProcessor* post = SetupPostProcessor();
    SaveListToFile(pProgramList.Get(), post ? post->FILE_EXTENSION : std::u16string());
  }
  return 1;
}

// The filter pairs a label with a pattern: "txt" gives "*.txt|*.txt|". Cancelling the dialog
// returns before anything is written.
void CPanelPROGRAM::SaveListToFile(IPropertyList* list, const std::u16string& extension) {
  // Without an extension (no postprocessor) the dialog has no filter.
  const std::u16string filter = extension.empty() ? std::u16string()
                                                  : u"*." + extension + u"|*." + extension + u"|";
  CFileDialog dialog(false, extension, DefaultProgramFileName(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                     &g_HostMainWindow);
  if (dialog.DoModal() != IDOK) return;
  if (!SaveProgramList(dialog.GetPathName(), list)) ReportCommandFailure(kProgramFileErrorText);
}

void CPanelPROGRAM::NotifyPlan() {
  if (g_ActiveFrame) g_ActiveFrame->Redraw();
}

// ---------------------------------------------------------------- the run

int RunProgramPanel(CPROGRAM& program) {
  // Declared before the panel and therefore destroyed after it, when the panel's destructor has
  // already deleted the frames that the program shares with it.
  ProgramPanelFramesGuard forget(program);
  CPanelPROGRAM panel(&program);
  return panel.RunPanel();
}
