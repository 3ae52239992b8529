// The operation sketch drawing.
#include "analysis/Sketch.h"

#include <algorithm>
#include <cmath>

#include "analysis/SetupSheet.h"
#include "ncout/NcFormat.h"
#include "platform/host/Drawing.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/UiTextDictionary.h"

using zavek::host::Drawing;
using zavek::host::DrawingTable;

namespace {

constexpr char kSketchFont[] = "GOST Type AU";

std::u16string Translate(const char16_t* text) { return TranslateUiText(Bstr(text)).Utf16(); }

void WriteSketchCell(DrawingTable& table, int row, int column, const std::u16string& text, int alignment) {
  WriteSheetCell(table, row, column, text, alignment);
}

// The font goes to the last entry of drawing.texts, so AddSheetText has to append its text there
// before this line runs.
void AddSketchText(Drawing& drawing, double x, double y, const std::u16string& text) {
  AddSheetText(drawing, x, y, text);
  drawing.texts.back().font = kSketchFont;
}

void SetSketchColumnSize(DrawingTable& table, int column, double width, double height) {
  table.SetCellSize(0, column, width, height);
}

// The add-in's own g_ActiveDocument wins over the host's active document; the result is null when
// neither exists, so callers test it.
ComPtr<zavek::host::IDocument> PlanDocument() {
  if (g_ActiveDocument) return g_ActiveDocument;
  return g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
}

}  // namespace

// The test is on the absolute value: a correction of -0.5 is written as a number, while 0.001 and
// -0.001 both give the dash.
std::u16string SketchNumber(double value) {
  if (std::fabs(value) <= 0.001) return u"-";
  return zavek::os::Utf8ToUtf16(FormatAddressValue("", value, false));
}

// Three cases: a null pointer gives the default sign, a value within 0.001 of zero gives an empty
// text, and 6.3 becomes "Ra6,3".
std::u16string SketchRoughnessText(const double* roughness) {
  if (!roughness) return u"Ra3,2";
  if (std::fabs(*roughness) <= 0.001) return u"";
  std::string text = FormatAddressValue("Ra", *roughness, false);
  PointToComma(text);
  return zavek::os::Utf8ToUtf16(text);
}

std::u16string PlanModelName() {
  ComPtr<zavek::host::IDocument> document = PlanDocument();
  if (!document) return u"";
  // A document with an empty path is named by Name() instead, and the folder and extension are cut
  // from either in the same way.
  std::u16string path = document->PathName().empty() ? document->Name() : document->PathName();
  const size_t slash = path.find_last_of(u"/\\");
  if (slash != std::u16string::npos) path = path.substr(slash + 1);
  const size_t dot = path.rfind(u'.');
  // Only the last extension is cut, so "flange.v2.prt" gives "flange.v2"; a dot in first place is
  // kept, as cutting there would leave nothing.
  if (dot != std::u16string::npos && dot > 0) path = path.substr(0, dot);
  return path;
}

bool MakeOperationSketch(CPLAN& plan, const std::vector<std::u16string>& files) {
  if (plan.GetTurnCount() == 0) {
    ShowHostError(kEmptyPlanText);
    return false;
  }
  // The name and the part are read before the drawing is created, because PlanDocument can fall
  // back to the host's active document, which the new drawing may become.
  const std::u16string modelName = PlanModelName();
  BusyScope busy;
  if (!g_Api7Application) return false;
  ComPtr<zavek::host::IDocument> partDocument = PlanDocument();
  ComPtr<zavek::host::IPart> part = partDocument ? partDocument->TopPart() : nullptr;
  zavek::host::DrawingPicture picture = MakePartPicture();
  ComPtr<zavek::host::IDocuments> documents = g_Api7Application->Documents();
  ComPtr<zavek::host::IDocument> document =
      documents ? documents->Add(zavek::host::kDocumentDrawing, files.empty()) : nullptr;
  Drawing* drawing = zavek::host::DrawingOf(document.Get());
  if (!drawing) return false;
  drawing->SetFormat(Drawing::Format::A3Landscape);

  // The tools that have a model and a name.
  CSPID* setup = GetSPID();
  // Holds tool positions, not pointers or row numbers: with models only at positions 0 and 2, the
  // rows are numbered 1 and 3, as in the setup.
  std::vector<int> tools;
  if (setup)
    for (int j = 0; j < setup->GetToolCount(); ++j) {
      ParamTool* tool = setup->GetToolPosition(j);
      if (!tool) continue;
      tool->LoadModel();
      if (!tool->isModelMissing && !tool->sPsevName.Utf16().empty()) tools.push_back(j);
    }
  const int n = static_cast<int>(tools.size());

  DrawingTable table(1, 5, 10.0, 50.0);
  // Right of the picture, its last row on the title block.
  table.x = 220.0;
  // The table grows upwards with the tools: for three of them y is 60, and the header and three
  // rows of 10 reach down to 20.
  table.y = 10.0 * n + 30.0;
  // The widths add up to 180, so from x = 220 the table ends at 400 on the 420 wide sheet.
  const double widths[5] = {10.0, 110.0, 20.0, 20.0, 20.0};
  for (int c = 0; c < 5; ++c) SetSketchColumnSize(table, c, widths[c], 10.0);
  WriteSketchCell(table, 0, 0, u"ПИ", 1);
  WriteSketchCell(table, 0, 1, Translate(u"Инструмент"), 1);
  WriteSketchCell(table, 0, 2, Translate(u"r"), 1);
  WriteSketchCell(table, 0, 3, Translate(u"D"), 1);
  WriteSketchCell(table, 0, 4, Translate(u"Wz"), 1);
  int k = 1;
  for (int j : tools) {
    ParamTool* tool = setup->GetToolPosition(j);
    table.InsertRowAfter(k - 1);
    // Called for its effect on sFullName, which is read below; where that stays empty, sPsevName
    // is written, and the filter above has made sure it has text.
    tool->GetFullDesignation();
    WriteSketchCell(table, k, 0, zavek::os::Utf8ToUtf16(zavek::os::FormatC("%d", j + 1)), 1);
    WriteSketchCell(table, k, 1, tool->sFullName.Utf16().empty() ? tool->sPsevName.Utf16() : tool->sFullName.Utf16(), 0);
    WriteSketchCell(table, k, 2, SketchNumber(tool->CornerR), 1);
    // A tool without a diameter is shown with twice its Rcorr: 4 gives 8. If both are zero,
    // SketchNumber writes the dash.
    WriteSketchCell(table, k, 3, SketchNumber(tool->Diameter > 0.001 ? tool->Diameter : 2 * tool->Rcorr), 1);
    WriteSketchCell(table, k, 4, SketchNumber(tool->CorrectZ), 1);
    ++k;
  }
  drawing->tables.push_back(std::move(table));

  // The picture in the box left of the table, its top at 245.
  if (!picture.Empty()) {
    // The smaller ratio keeps the proportions inside 200 x 217: a 100 x 50 picture gets min(2,
    // 4.34) = 2, and y becomes 245 - 100 = 145. The 1e-9 floor avoids division by zero for a flat
    // picture.
    picture.scale = std::min(200.0 / std::max(picture.Width(), 1e-9), 217.0 / std::max(picture.Height(), 1e-9));
    picture.x = 10.0;
    picture.y = 245.0 - picture.Height() * picture.scale;
    drawing->pictures.push_back(picture);
  }
  AddSketchText(*drawing, 10.0, 252.0, modelName);

  double roughness = 0;
  bool hasRoughness = false;
  // A missing part or a property that does not parse leaves the flag false and yields the default
  // sign; a parsed zero yields an empty text instead.
  if (part) hasRoughness = zavek::os::ParseDouble(zavek::os::Utf16ToUtf8(part->Property("roughness")), roughness);
  drawing->roughness.shown = true;
  drawing->roughness.x = 350.0;
  drawing->roughness.y = 270.0;
  drawing->roughness.text = SketchRoughnessText(hasRoughness ? &roughness : nullptr);

  if (files.empty()) {
    document->Activate();
    return true;
  }
  bool written = true;
  // A failed save does not stop the others: each name is tried, and one failure is enough to
  // return false.
  for (const std::u16string& file : files)
    if (!document->SaveAs(file)) written = false;
  document->Close(false);
  if (partDocument && partDocument->IsOpen()) partDocument->Activate();
  return written;
}

namespace {
void SketchOfCurrentPlan() {
  if (CPLAN* plan = CurrentPlan()) MakeOperationSketch(*plan, {});
}
}  // namespace

void InstallOperationSketchService() { GetPlanServices().makeOperationSketch = &SketchOfCurrentPlan; }

namespace {
const bool g_sketchServiceInstalled = (InstallOperationSketchService(), true);
}  // namespace
