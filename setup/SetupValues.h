#pragma once
// Small helpers the setup's records and model files share: conversions of
// stored values, the active document's folder, tool formulas, messages of
// the setup and the busy flag.
#include <cstdint>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "shell/HostConnection.h"  // BusyScope

// Stored values converted to the member's type: an absent value gives 0,
// false or ""; a value that does not convert raises ComError.
int32_t StoredInt(const Variant& v);
double StoredDouble(const Variant& v);
Bstr StoredText(const Variant& v);
// True for any non-zero value.
bool StoredFlag(const Variant& v);
// A VT_BOOL is true when not zero; any other type only when it converts to
// VARIANT_TRUE (-1).
bool StoredStrictFlag(const Variant& v);

// The path of a file named relative to the active document's folder
// (Windows separators of stored names become '/'); empty without a document.
std::u16string ActiveDocumentFolderPrefix();
// A stored relative name with '/' separators.
std::string StoredRelativePath(const Bstr& name);

// Evaluates a tool formula in the plan's scope (a top-level evaluation);
// true with the value in result.
bool EvaluateToolFormula(const Bstr& formula, double& result);

// A message box of the host application, caption "Модуль ЗАВЕК", with the
// style (48 warning, 64 information).
void SetupMessageBox(const std::u16string& text, unsigned style = 48);

