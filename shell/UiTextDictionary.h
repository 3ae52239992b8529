#pragma once
// One point of translation for every text the add-in shows: a dictionary of
// texts and their replacements. Nothing in the add-in fills it, so every text
// passes unchanged; AddUiText exists for a future source of entries (and tests).
#include <vector>

#include "platform/com/Bstr.h"

class CWnd;

extern std::vector<Bstr> g_UiTexts;
extern std::vector<Bstr> g_UiReplacements;

// The replacement of text, or text itself (empty text and " " unchanged).
Bstr LookupUiText(const Bstr& text);
// LookupUiText for temporaries: the argument is consumed.
Bstr TranslateUiText(Bstr text);
// As TranslateUiText; without an exact entry, the first entry occurring
// inside text is replaced by its replacement. A result longer than 511
// characters is cut there (never inside a surrogate pair).
Bstr ReplaceUiText(Bstr text);
// Passes the window's text and then each direct child's text through
// TranslateUiText and sets the result back.
void TranslateWindowTexts(CWnd* window);
// Appends an entry (entries earlier in the order win).
void AddUiText(const Bstr& text, const Bstr& replacement);
void FreeUiTextDictionary();
