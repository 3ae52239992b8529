/*
 * Swaps texts for replacements held in two parallel vectors, where an index in one belongs to the
 * same index in the other. Searches run from the front, so the earlier of two equal entries wins,
 * and a text without a match comes back as it was. Both vectors must grow and be cleared together,
 * or the indices no longer pair up.
 */
#include "shell/UiTextDictionary.h"

#include "platform/ui/Window.h"

std::vector<Bstr> g_UiTexts;
std::vector<Bstr> g_UiReplacements;

namespace {

bool PassesUnchanged(const Bstr& text) { return text.empty() || text.View() == u" "; }

int ExactIndex(const Bstr& text) {
  for (size_t i = 0; i < g_UiTexts.size(); ++i)
    if (g_UiTexts[i].View() == text.View()) return static_cast<int>(i);
  return -1;
}

}  // namespace

Bstr LookupUiText(const Bstr& text) {
  if (PassesUnchanged(text)) return text;
  int i = ExactIndex(text);
  return i < 0 ? text : g_UiReplacements[static_cast<size_t>(i)];
}

Bstr TranslateUiText(Bstr text) { return LookupUiText(text); }

Bstr ReplaceUiText(Bstr text) {
  if (PassesUnchanged(text)) return text;
  int exact = ExactIndex(text);
  if (exact >= 0) return g_UiReplacements[static_cast<size_t>(exact)];
  std::u16string_view view = text.View();
  for (size_t i = 0; i < g_UiTexts.size(); ++i) {
    std::u16string_view entry = g_UiTexts[i].View();
    // An empty entry would be found at position 0 of every text and hide the entries after it.
    if (entry.empty()) continue;
    size_t pos = view.find(entry);
    if (pos == std::u16string_view::npos) continue;
    std::u16string out(view.substr(0, pos));
    out += g_UiReplacements[i].View();
    out += view.substr(pos + entry.size());
    if (out.size() > 511) {
      size_t cut = 511;
      // If the last unit kept opens a surrogate pair, it is dropped as well, leaving 510 units.
      if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;
      out.resize(cut);
    }
    return Bstr(out);
  }
  return text;
}

void TranslateWindowTexts(CWnd* window) {
  if (!window || !window->GetSafeHwnd()) return;
  auto translate = [](CWnd* w) {
    std::u16string text = w->GetWindowText();
    if (text.size() > 1023) text.resize(1023);
    w->SetWindowText(TranslateUiText(Bstr(text)).Utf16());
  };
  translate(window);
  for (CWnd* child = window->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) translate(child);
}

void AddUiText(const Bstr& text, const Bstr& replacement) {
  g_UiTexts.push_back(text);
  g_UiReplacements.push_back(replacement);
}

void FreeUiTextDictionary() {
  g_UiTexts.clear();
  g_UiReplacements.clear();
}
