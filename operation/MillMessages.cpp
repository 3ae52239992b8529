// What an operation reports and shows: its diagnostic text with the message
// box, its items in the plan tree, and the toggles of the plan's tree menu.
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/Controls.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/UiTextDictionary.h"

namespace {

std::u16string Ascii(const std::string& text) { return zavek::os::Utf8ToUtf16(text); }

void SetImage(CTreeCtrl* tree, HTREEITEM item, IPlanTreeWindow* window, int bitmapId) {
  const int index = window->GetTreeImageIndex(bitmapId);
  tree->SetItemImage(item, index, index);
}

}  // namespace

// A computation can report more than once (a warning for each level, then
// one for the whole operation): each report is shown as it comes, and the
// diagnostic text keeps every one, under the heading of the gravest, so that
// an error is never turned into a warning by a later report and no warning
// is lost from the plan tree.
void CMill::ReportMessage(const Bstr& text, bool isError) {
  static constexpr char16_t kErrorHead[] = u"Ошибка:\n";
  static constexpr char16_t kWarningHead[] = u"Предупреждение:\n";
  const std::u16string shown = std::u16string(isError ? kErrorHead : kWarningHead) + text.Utf16();
  // a text set without a heading (the driver's placeholder) is replaced
  std::u16string earlier = sDiagnostic.Utf16();
  bool wasError = false;
  if (earlier.rfind(kErrorHead, 0) == 0) {
    wasError = true;
    earlier.erase(0, std::char_traits<char16_t>::length(kErrorHead));
  } else if (earlier.rfind(kWarningHead, 0) == 0) {
    earlier.erase(0, std::char_traits<char16_t>::length(kWarningHead));
  } else {
    earlier.clear();
  }
  const std::u16string line = text.Utf16();
  // the same report made again adds nothing
  const bool told = (u"\n" + earlier + u"\n").find(u"\n" + line + u"\n") != std::u16string::npos;
  if (earlier.empty()) {
    sDiagnostic = Bstr(shown);
  } else if (told) {
    if (isError && !wasError) sDiagnostic = Bstr(std::u16string(kErrorHead) + earlier);
  } else {
    const bool error = isError || wasError;
    // the error's own text comes first: it is the reason the operation failed
    const std::u16string body =
        isError && !wasError ? line + u"\n" + earlier : earlier + u"\n" + line;
    sDiagnostic = Bstr(std::u16string(error ? kErrorHead : kWarningHead) + body);
  }
  if (!isQuiet) ShowModuleMessage(shown);
}

std::u16string CMill::FailureText() const {
  static constexpr char16_t kErrorHead[] = u"Ошибка:\n";
  static constexpr char16_t kWarningHead[] = u"Предупреждение:";
  if (isExclude || !HasDiagnostic()) return {};
  std::u16string reason = sDiagnostic.Utf16();
  if (reason.rfind(kWarningHead, 0) == 0) return {};  // a warning: the moves are there
  if (reason.rfind(kErrorHead, 0) == 0) reason.erase(0, std::char_traits<char16_t>::length(kErrorHead));
  for (char16_t& c : reason)
    if (c == u'\n' || c == u'\r') c = u' ';
  return reason;
}

Bstr CMill::GetCycleCodeSuffix() const {
  if (indShema == 0) return Bstr(u"");
  const CYCLE_DEFINITION* cycle = PostProcessor.FindCycle(sCycleType.Utf16(), indCycle);
  if (!cycle) return Bstr(u"");
  return Bstr(u", [" + cycle->GetCode() + u"]");
}

void CMill::InsertTreeItems(CTreeCtrl* tree, HTREEITEM after) {
  if (!tree || hItemMill) return;
  IPlanTreeWindow* window = GetPlanTreeWindow();
  const int image = window ? window->GetTreeImageIndex(kTreeImageMill + nTypeMill) : 0;
  hItemMill = tree->InsertItem(sNameMill.Utf16(), image, image, TVI_ROOT, after ? after : TVI_LAST);
  if (!hItemMill) return;
  tree->SetItemData(hItemMill, reinterpret_cast<uintptr_t>(hItemMill));
  if (nTypeMill != kMillMassiv) {
    auto subItem = [&](int bitmapId) {
      const int index = window ? window->GetTreeImageIndex(bitmapId) : 0;
      HTREEITEM item = tree->InsertItem(u" ", index, index, hItemMill, TVI_LAST);
      if (item) tree->SetItemData(item, reinterpret_cast<uintptr_t>(hItemMill));
      return item;
    };
    hItemTool = subItem(kTreeImageTool);
    hItemModes = subItem(kTreeImageModes);
    if (nTypeMill != kMillDrill) hItemCorrect = subItem(kTreeImageCorrect);
  }
  UpdateTreeItems();
}

void CMill::UpdateTreeItems() {
  IPlanTreeWindow* window = GetPlanTreeWindow();
  CTreeCtrl* tree = window ? window->GetTreeControl() : nullptr;
  if (!tree) return;

  const int base = isExclude ? kTreeImageMillExcluded : HasDiagnostic() ? kTreeImageMillError : kTreeImageMill;
  SetImage(tree, hItemMill, window, base + nTypeMill);
  tree->SetItemText(hItemMill, (sNameMill + GetCycleCodeSuffix()).Utf16());
  if (nTypeMill == kMillMassiv) return;

  const bool edm = ModalState.EDM_ARTA;
  ParamTool* tool = MillTool(nToolPosition);
  const std::u16string toolName = tool ? tool->sPsevName.Utf16() : std::u16string();
  if (edm) {
    if (!toolName.empty()) tree->SetItemText(hItemTool, toolName);
  } else {
    const std::u16string prefix =
        nToolPosition < 0 ? std::u16string(u"T  ") : Ascii(zavek::os::FormatC("T%d  ", nToolPosition + 1));
    tree->SetItemText(hItemTool, prefix + (toolName.empty() ? std::u16string(u"(не задано)") : toolName));
  }

  std::u16string modes;
  if (edm) {
    modes = Ascii(zavek::os::FormatC("F%g", Spod));
    if (EDM_Gen == 0)
      modes += u" I40";
    else if (EDM_Gen == 1)
      modes += u" I00";
    const struct {
      const char* format;
      double value;
    } items[] = {{" T%g", EDM_T}, {" Q%g", EDM_Q}, {" D%g", EDM_D}, {" W%g", EDM_W},
                 {" L%g", EDM_L}, {" B%g", EDM_B}, {" E%g", EDM_E}};
    for (const auto& item : items)
      if (item.value > 1e-6) modes += Ascii(zavek::os::FormatC(item.format, item.value));
  } else if (Rcorrect < 0.001) {
    modes = u"(не используются)";
  } else {
    modes = u"S=" + Ascii(zavek::os::FormatC("%g", Nshp)) + u" " + TranslateUiText(Bstr(u"об/мин")).Utf16() +
            u", F=" + Ascii(zavek::os::FormatC("%1.1f", Spod)) + u" " + TranslateUiText(Bstr(u"мм/мин")).Utf16();
  }
  tree->SetItemText(hItemModes, modes);

  if (nTypeMill != kMillDrill) {
    const std::u16string label = TranslateUiText(Bstr(u"Коррекция:")).Utf16();
    const std::u16string radius = isCorrectRadius ? Ascii(zavek::os::FormatC(" r=%g", Rcorrect)) : u" r=0";
    tree->SetItemText(hItemCorrect, label + radius);
  }
}

void CMill::ToggleExclude() {
  isExclude = !isExclude;
  UpdateTreeItems();
}

bool CMill::ToggleShowPath() {
  isShowPath = !isShowPath;
  return isShowPath;
}

void CMill::SetFramesHighlight(bool highlight) {
  for (CNode* node = listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    if (highlight)
      frame->HighlightUnits();
    else
      frame->UnhighlightUnits();
  }
}
