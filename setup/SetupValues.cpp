/*
 * Turns stored Variant values into plain members and gives the setup code small services: folder,
 * formula evaluation, message boxes. The Stored functions test for an absent value first, so only
 * a present one reaches the Variant's own conversion. Without a host application the folder is
 * empty and messages go to the program's own box.
 */
#include "setup/SetupValues.h"

#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "postproc/Parameters.h"
#include "postproc/PostServices.h"
#include "shell/HostConnection.h"

int32_t StoredInt(const Variant& v) { return v.IsEmpty() ? 0 : v.ToInt(); }

double StoredDouble(const Variant& v) { return v.IsEmpty() ? 0.0 : v.ToDouble(); }

Bstr StoredText(const Variant& v) {
  if (v.IsEmpty()) return Bstr(u"");
  Bstr t = v.ToBstr();
  return t.IsNull() ? Bstr(u"") : t;
}

bool StoredFlag(const Variant& v) {
  if (v.IsEmpty()) return false;
  if (v.Type() == VT_BOOL) return v.boolVal != 0;
  return v.ToDouble() != 0.0;
}

bool StoredStrictFlag(const Variant& v) {
  if (v.IsEmpty()) return false;
  if (v.Type() == VT_BOOL) return v.boolVal != 0;
  // The number 1 is false here but true for StoredFlag; -1 is true for both.
  return v.ToInt() == -1;
}

std::string StoredRelativePath(const Bstr& name) {
  std::string path = name.Utf8();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::u16string ActiveDocumentFolderPrefix() {
  if (!g_Api7Application) return std::u16string();
  ComPtr<zavek::host::IDocument> doc = g_Api7Application->ActiveDocument();
  if (!doc) return std::u16string();
  std::u16string folder = doc->Folder();
  // An empty folder stays empty, so a relative name does not become a path from the root.
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

bool EvaluateToolFormula(const Bstr& formula, double& result) {
  std::string text = zavek::os::Utf16ToCp1251(formula.View());
  return EvaluateParameterExpression(GetPlanScope(), &result, text, true);
}

void SetupMessageBox(const std::u16string& text, unsigned style) {
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, style);
  else
    zavek::ui::ShowMessageBox(nullptr, text, kModuleCaption, style);
}

