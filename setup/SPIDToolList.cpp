// CSPID: the tool table of the setup panel, one row per tool position.
#include <cmath>
#include <string>

#include "platform/host/HostApi.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "shell/UiTextDictionary.h"

namespace {

std::u16string Text(const std::string& utf8) { return zavek::os::Utf8ToUtf16(utf8); }

std::u16string Translated(std::u16string text) { return TranslateUiText(Bstr(text)).Utf16(); }

std::u16string DropOneTrailingBlank(std::u16string text) {
  if (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

// A correction of 1e-5 or less is no correction: its cell stays empty.
std::u16string CorrectionCell(double value) {
  return std::fabs(value) > 1e-5 ? Text(zavek::os::FormatG(value)) : std::u16string();
}

std::u16string ToolListName(const std::u16string& name) {
  const std::u16string whole = Translated(name);
  if (whole != name) return whole;
  // No translation of the whole name: the head before "(" is translated and
  // the parenthesised tail kept as it stands.
  const size_t open = name.find(u'(');
  if (open == std::u16string::npos) return Translated(DropOneTrailingBlank(name));
  return Translated(DropOneTrailingBlank(name.substr(0, open))) + u" (" + name.substr(open + 1);
}

}  // namespace

void CSPID::FillToolList(zavek::host::IPropertyList& list, int& currentRow) {
  // Row 0 holds the headers the panel wrote; the position rows follow it.
  const std::u16string header = list.RowCount() > 0 ? list.RowText(0) : std::u16string();
  list.RemoveAll();
  list.AddRow(header);
  for (int p = 0; p < Npositions && p < kMaxToolPositions; ++p) {
    const ParamTool& tool = Tools[p];
    std::u16string number = Text(zavek::os::FormatInt(p + 1));
    if (tool.isModelMissing)
      number += u" !!!";
    else if (!tool.isFromCatalog)
      number += u" *";
    list.AddRow(number + u" | " + ToolListName(tool.sPsevName.Utf16()) + u" | " + CorrectionCell(tool.Wear) + u" | " +
                CorrectionCell(tool.CorrectZ));
  }
  const int row = currentRow + 1;
  list.SetSelectedRow(row >= 1 && row < list.RowCount() ? row : -1);
}
