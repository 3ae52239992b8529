/*
 * Shows a host property panel in which the user chooses a coordinate system of the part and a
 * postprocessor. The panel is itself a CSPID copied from the caller's setup, so changes stay in
 * that copy until they are committed. The system comes either from a pick in the model or from a
 * name typed into the edit, and both ways set pLSC. OK first tries the axes on a scratch CLSC; the
 * callback given to ConcreteButtonClick then copies the setup back and fills g_LSC.
 */
#include "setup/LscPanel.h"

#include <memory>

#include "core/LSC.h"
#include "platform/com/ComError.h"
#include "postproc/PostProcessor.h"
#include "setup/LscHost.h"
#include "setup/SetupPanels.h"
#include "setup/SetupValues.h"
#include "shell/HostConnection.h"
#include "shell/PlanTree.h"

using namespace zavek::host;

namespace {

constexpr int kHelpTopicLscPanel = 70001;
constexpr int kLscTabBitmap = 1030;

ComPtr<ICoordinateSystem> AsCoordinateSystem(IUnknown* object) {
  return object ? ComPtr<ICoordinateSystem>::QueryFrom(object) : nullptr;
}

ComPtr<IPart> ActivePart() {
  if (!g_Api7Application) return nullptr;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  return document ? document->TopPart() : nullptr;
}

// The host returns a general control, from which the wanted interface is queried. A failed query
// throws here, so OnInitPanel can use the result without testing it.
template <class T>
ComPtr<T> AddControl(IPropertyTab* tab, int kind) {
  ComPtr<IPropertyControl> control = tab->Controls()->Add(kind);
  ComPtr<T> typed = ComPtr<T>::QueryFrom(control.Get());
  if (!typed) throw ComError(E_POINTER, "the host made no control of that kind");
  return typed;
}

void Name(IPropertyControl* control, const std::u16string& text) {
  control->SetName(text);
  control->SetCaption(text);
  control->SetTip(text);
  control->SetHint(text);
}

}  // namespace

CPanel_LSC::CPanel_LSC(CSPID* setup) : pCaller(setup) {
  if (!setup) throw ComError(E_POINTER, "no setup for the coordinate-system panel");
  CSPID::operator=(*setup);
}

CPanel_LSC::~CPanel_LSC() {
  pPostList = nullptr;
  pNameEdit = nullptr;
}

// Gives an empty string when no system is chosen, which makes ShowCurrentName clear the edit.
std::u16string CPanel_LSC::CurrentLscName() const { return pLSC ? pLSC->Name() : std::u16string(); }

void CPanel_LSC::ShowCurrentName() {
  if (pNameEdit) pNameEdit->SetValue(Variant(CurrentLscName()));
}

bool CPanel_LSC::OnInitPanel() {
  const bool newHost = g_HostMajorVersion >= 17;
  pPropertyManager->SetCaption(u"Система координат ЗАВЕК");
  ComPtr<IPropertyTabs> tabs = pPropertyManager->Tabs();
  if (!tabs) throw ComError(E_POINTER, "the panel has no tabs");
  if (ComPtr<IPropertyTab> first = tabs->Item(Variant())) first->SetVisible(false);
  ComPtr<IPropertyTab> tab = tabs->Add(u"Система координат");
  if (!tab) throw ComError(E_POINTER, "the host made no tab");
  tab->SetBitmap(kLscTabBitmap, g_ModuleHandle);
  tab->SetVisible(true);
  tab->SetExpanded(true);

  pNameEdit = AddControl<IPropertyEdit>(tab.Get(), kControlTextEdit);
  Name(pNameEdit.Get(), u"Система координат ЗАВЕК");
  pNameEdit->SetHelpTopic(kHelpTopicLscPanel);
  pNameEdit->SetValue(Variant(u""));

  tab->Controls()->Add(kControlSeparator);

  pPostList = AddControl<IPropertyCombo>(tab.Get(), kControlCombo);
  Name(pPostList.Get(), u"Система ЗАВЕК (постпроцессор)");
  pPostList->SetHelpTopic(kHelpTopicLscPanel);
  pPostList->SetListOnly(true);
  for (int i = 0; i < PostProcessors.Count(); ++i) pPostList->AddItem(PostProcessors.NameAt(i).Utf16());
  // A stored name that is no postprocessor of the folder chooses no item.
  int current = -1;
  for (int i = 0; i < pPostList->ItemCount(); ++i)
    if (pPostList->ItemText(i) == sNamePostProcessor.View()) {
      current = i;
      break;
    }
  pPostList->SetCurrentIndex(current);

  if (pRequest) pRequest->SetPrompt(u"Укажите систему координат ЗАВЕК");
  ShowCurrentName();

  // From host version 17 on, only names and captions are replaced; the tips and hints keep the
  // longer wording that Name gave them.
  if (newHost) {
    pNameEdit->SetName(u"Система координат");
    pNameEdit->SetCaption(u"Система координат");
    pPostList->SetName(u"Система ЗАВЕК");
    pPostList->SetCaption(u"Система ЗАВЕК");
    pPropertyManager->SetCaption(u"Система координат ЗАВЕК\nВыбор системы ЗАВЕК (постпроцессора)");
  }
  return true;
}

void CPanel_LSC::CheckChosenPostProcessor() {
  // A name that is not found and a postprocessor that cannot be read both end as a null
  // pPostProcessor with the same warning. The chosen name itself is kept.
  pPostProcessor = PostProcessors.Find(sNamePostProcessor);
  if (pPostProcessor && !pPostProcessor->Read()) pPostProcessor = nullptr;
  if (!pPostProcessor)
    SetupMessageBox(u"Не обнаружен постпроцессор " + sNamePostProcessor.Utf16() +
                        u"\nВсе обработки будут приняты в элементарных перемещениях",
                    48);
}

int CPanel_LSC::OnControlValueChanged(IPropertyControl* control) {
  if (!control) throw ComError(E_POINTER, "a notification without a control");
  if (pNameEdit && IsSameComObject(control, pNameEdit.Get())) {
    // The typed text is compared exactly with the names of the active part's systems, and the
    // first match is taken. Without a part or a match, the edit goes back to the name of the
    // system still chosen.
    Variant value = pNameEdit->Value();
    const std::u16string text = value.ToBstr().Utf16();
    ComPtr<ICoordinateSystem> found;
    if (ComPtr<IPart> part = ActivePart()) {
      const int count = part->CoordinateSystemCount();
      for (int i = 0; i < count && !found; ++i) {
        ComPtr<ICoordinateSystem> cs = part->CoordinateSystem(i);
        if (cs && cs->Name() == text) found = cs;
      }
    }
    if (!found) {
      ShowDebugText(u"Не обнаружена ЛСК с именем \"" + text + u"\"");
      ShowCurrentName();
      return 1;
    }
    pLSC = found;
    ShowCurrentName();
  } else if (pPostList && IsSameComObject(control, pPostList.Get())) {
    sNamePostProcessor = Bstr(pPostList->Value().ToBstr());
    CheckChosenPostProcessor();
  }
  return 1;
}

int CPanel_LSC::OnQueryEnabled(int buttonId, int, int* enabled) {
  // Only OK depends on the panel's state: it is disabled while pLSC is null.
  if (enabled) *enabled = buttonId == kPanelButtonOk ? (pLSC ? 1 : 0) : 1;
  return 1;
}

int CPanel_LSC::OnButtonClick(int buttonId) {
  if (nResult == 1) return 1;
  if (buttonId == kPanelButtonOk) {
    if (!pLSC) return 1;  // OK needs a coordinate system
    // A system whose axes are not independent is refused (with the core's
    // message) before anything is committed; the panel stays open.
    CLSC check;
    // Since check is not g_LSC, this trial leaves g_LSC and its held reference as they were.
    if (!SetLscFromHost(check, pLSC.Get())) return 1;
  }
  return ConcreteButtonClick(buttonId, [this] {
    *pCaller = static_cast<const CSPID&>(*this);
    // For OK the same system has just passed the trial above, so the result is not tested again.
    SetLscFromHost(g_LSC, pLSC.Get());
  });
}

bool CPanel_LSC::FilterSelection(IUnknown* candidate) {
  // Once nResult is set the filter accepts everything, which has no effect because OnObjectPicked
  // then ignores the pick.
  if (nResult != 0) return true;
  return static_cast<bool>(AsCoordinateSystem(candidate));
}

int CPanel_LSC::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0 || !picked) return 1;
  ComPtr<ICoordinateSystem> cs = AsCoordinateSystem(picked);
  if (!cs) return 1;
  // The same object may be reached through different interface pointers, so COM identity is
  // compared and not the pointers. Picking A and then B chooses B; picking B again clears the
  // choice, and with it the OK button.
  if (pLSC && IsSameComObject(cs.Get(), pLSC.Get())) {
    // The chosen system picked again: dropped.
    pLSC = nullptr;
    ShowCurrentName();
    return 1;
  }
  pLSC = cs;
  ShowCurrentName();
  return 1;
}

void CPanel_LSC::NotifyPlan() { GetPlanTree()->ShowControl(); }

// ---------------------------------------------------------------- runs

int RunLscPanel(CSPID& setup) {
  std::unique_ptr<CPanel_LSC> panel = std::make_unique<CPanel_LSC>(&setup);
  return panel->RunPanel();
}

int RunLscPanel() { return RunLscPanel(*GetSPID()); }
