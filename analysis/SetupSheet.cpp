// The setup sheet drawing and the drawing building blocks.
#include "analysis/SetupSheet.h"

#include <algorithm>
#include <cstring>

#include "analysis/Statistics.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/NcFormat.h"
#include "operation/Mill.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"

using zavek::host::Drawing;
using zavek::host::DrawingPicture;
using zavek::host::DrawingTable;

namespace {

std::u16string Text(const std::string& utf8) { return zavek::os::Utf8ToUtf16(utf8); }

// The part document the add-in works on: its own, else the active one.
ComPtr<zavek::host::IPart> PartOfPlan() {
  if (g_TopPart) return g_TopPart;
  if (!g_Api7Application) return nullptr;
  ComPtr<zavek::host::IDocument> active = g_Api7Application->ActiveDocument();
  return active ? active->TopPart() : nullptr;
}

// An installed service decides alone, even if it returns 0; the part's "density" property is read
// only without one. Text that is not a number counts as 0, and the masses computed from it are
// then 0 too.
double PartDensity(zavek::host::IPart* part) {
  if (GetPlanServices().partDensity) return GetPlanServices().partDensity();
  double density = 0;
  if (part && !zavek::os::ParseDouble(zavek::os::Utf16ToUtf8(part->Property("density")), density)) density = 0;
  return density;
}

}  // namespace

DrawingPicture MakePartPicture() {
  ComPtr<zavek::host::IPart> part = PartOfPlan();
  std::vector<TopoDS_Shape> bodies;
  if (part)
    for (int i = 0; i < part->BodyCount(); ++i) bodies.push_back(part->Body(i));
  double origin[3] = {g_LSC.ox, g_LSC.oy, g_LSC.oz};
  double axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
  // The axes of g_LSC are used only if the fourth element of both is positive; otherwise the
  // picture keeps the default X and Z directions. The origin comes from g_LSC in either case.
  if (g_LSC.X[3] > 0 && g_LSC.Z[3] > 0)
    for (int k = 0; k < 3; ++k) {
      axisX[k] = g_LSC.X[k];
      axisZ[k] = g_LSC.Z[k];
    }
  return zavek::host::MakeModelPicture(bodies, origin, axisX, axisZ, 0);
}

void WriteSheetCell(DrawingTable& table, int row, int column, const std::u16string& text, int alignment) {
  table.SetText(row, column, text, alignment);
}

void AddSheetText(Drawing& drawing, double x, double y, const std::u16string& text) {
  zavek::host::DrawingText t;
  t.x = x;
  t.y = y;
  t.text = text;
  drawing.texts.push_back(t);
}

bool IsSheetOperation(CMill* operation) {
  return operation && !operation->isExclude && !operation->HasDiagnostic();
}

std::u16string SheetToolText(ParamTool* tool) {
  if (!tool) return u"";
  std::u16string text = tool->sPsevName.Utf16();
  // A correction radius of 5 gives a diameter of 10, which is added to the name; one of 0.04 gives
  // 0.08 and leaves the name alone. Blanks at the end of the formatted value are trimmed before it
  // is appended.
  const double diameter = 2 * tool->Rcorr;
  if (diameter > 0.1) {
    std::string value = FormatAddressValue(" d", diameter, false);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    text += Text(value);
  }
  return text;
}

ComPtr<zavek::host::IDocument> DrawSetupSheet(CPLAN& plan) {
  BusyScope busy;
  if (!g_Api7Application) return nullptr;
  // Part and picture are fetched before the drawing is created, because PartOfPlan may fall back
  // on the active document, which the new sheet replaces.
  ComPtr<zavek::host::IPart> part = PartOfPlan();
  DrawingPicture picture = MakePartPicture();
  // The masses while the part's document is still the active one: the new
  // sheet becomes the active document.
  const double density = PartDensity(part.Get());
  const double partMass =
      GetPlanServices().partMass ? GetPlanServices().partMass() : 0.0;
  CMathFacade math;
  CSPID* setup = GetSPID();
  // A volume of 1000000 with density 7.8 gives 7.8, printed as kilograms. The blank below is
  // weighed with the same density, that of the part.
  const double partVolumeMass = setup && setup->pPartSolid ? math.SolidVolume(setup->pPartSolid) * density / 1000000.0 : 0;
  const double blankMass = setup && setup->pStockSolid ? math.SolidVolume(setup->pStockSolid) * density / 1000000.0 : 0;
  ComPtr<zavek::host::IDocuments> documents = g_Api7Application->Documents();
  ComPtr<zavek::host::IDocument> document = documents ? documents->Add(zavek::host::kDocumentDrawing, true) : nullptr;
  Drawing* drawing = zavek::host::DrawingOf(document.Get());
  // Without drawing data to fill, the host's document is returned as it is, which may be null.
  if (!drawing) return document;
  drawing->SetFormat(Drawing::Format::A4Portrait);
  if (part) drawing->titleBlock[2] = part->Property("designation");

  // The table's height: the header, one row per operation, an empty row and the total.
  int rows = 2;
  // Counts with the same test that selects operations for the table below; if the two differed,
  // the rows would no longer match the operations.
  for (int i = 0; i < plan.GetTurnCount(); ++i)
    if (IsSheetOperation(plan.GetTurn(i))) ++rows;
  // Three operations give rows = 5 and H = 60. The table then has row 0 for the header, 1 to 3 for
  // the operations, 4 empty and 5 for the total.
  const double H = 8.0 * rows + 20.0;

  // The picture across the sheet, its lower edge never below the table's top.
  if (!picture.Empty()) {
    // Scales the picture to a width of 175; the lower bound on the width avoids a division by zero
    // for a picture without extent.
    picture.scale = 175.0 / std::max(picture.Width(), 1e-9);
    double h = picture.Height() * picture.scale;
    // Too tall a picture is shrunk to the space above the table. With H = 60 that is 215: a 100 by
    // 150 picture is first scaled by 1.75 to a height of 262.5, then down to 215 high and about
    // 143 wide, its lower edge at 60.
    if (h > 275.0 - H) {
      picture.scale *= (275.0 - H) / h;
      h = 275.0 - H;
    }
    picture.x = 23.0;
    picture.y = std::max(275.0 - h, H);
    drawing->pictures.push_back(picture);
  }

  // Texts: the name, the masses, the material.
  AddSheetText(*drawing, 100.0, 283.0, part ? part->Property("name") : u"");
  AddSheetText(*drawing, 23.0, H + 2.5, Text(zavek::os::FormatC("Масса детали %1.2f кг ", GetPlanServices().partMass ? partMass : partVolumeMass)));
  AddSheetText(*drawing, 130.0, H + 2.5, Text(zavek::os::FormatC("Масса заготовки %1.2f кг", blankMass)));
  AddSheetText(*drawing, 23.0, H + 10.0, part ? part->Property("material") : u"");

  // The operations table: 50 narrow columns merged into five cells.
  DrawingTable table(1, 50, 8.0, 3.7);
  table.x = 20.0;
  table.y = H;
  // The merges are made on row 0 before the other rows are inserted. The writes below address
  // cells 0 to 4 in every row, so they count on the inserted rows having the same five cells.
  table.MergeCells(0, 0, 1);
  table.MergeCells(0, 1, 31);
  table.MergeCells(0, 2, 7);
  table.MergeCells(0, 3, 8);
  table.MergeCells(0, 4, 8);
  // Adds rows new rows to the one that exists, so valid indices run from 0 to rows and the total
  // goes into row number rows.
  for (int r = 0; r < rows; ++r) table.InsertRowAfter(r);
  const char16_t* headers[] = {u"T", u"Инструмент", u"n, об/мин", u"s, мм/мин", u"t, мин"};
  for (int c = 0; c < 5; ++c) WriteSheetCell(table, 0, c, headers[c], 1);
  double total = 0;
  int row = 1;
  for (int i = 0; i < plan.GetTurnCount(); ++i) {
    CMill* operation = plan.GetTurn(i);
    if (!IsSheetOperation(operation)) continue;
    PATH_TOTALS* totals = operation->ComputeTotals();
    const double t = totals->idleTime + totals->workTime;
    // The totals belong to the caller, so they are deleted here, after the time has been taken
    // from them.
    delete totals;
    // Tool positions count from 0 in the plan and are printed from 1; the lookup for the next cell
    // uses the unshifted number.
    WriteSheetCell(table, row, 0, Text(zavek::os::FormatC("%d", operation->nToolPosition + 1)), 1);
    WriteSheetCell(table, row, 1, SheetToolText(setup ? setup->GetToolPosition(operation->nToolPosition) : nullptr), 0);
    WriteSheetCell(table, row, 2, Text(zavek::os::FormatC("%1.0f", operation->Nshp)), 1);
    WriteSheetCell(table, row, 3, Text(zavek::os::FormatC("%1.1f", operation->Spod)), 1);
    WriteSheetCell(table, row, 4, Text(zavek::os::FormatC("%1.2f", t)), 1);
    // Adds the unrounded times, so the total can differ from the sum of the printed ones: two
    // operations of 0.004 min each show 0.00, but the total shows 0.01.
    total += t;
    ++row;
  }
  WriteSheetCell(table, rows, 3, kSetupSheetTotalLabel, 2);
  WriteSheetCell(table, rows, 4, Text(zavek::os::FormatC("%1.2f", total)), 1);
  // This merge follows the two writes above, which address the row by the same cell numbers as the
  // operation rows.
  table.MergeCells(rows, 0, 3);
  drawing->tables.push_back(std::move(table));
  return document;
}

namespace {
// Adapts DrawSetupSheet to the service's form without arguments. Nothing happens without a current
// plan, and the returned document is not kept here.
void SetupSheetOfCurrentPlan() {
  if (CPLAN* plan = CurrentPlan()) DrawSetupSheet(*plan);
}
}  // namespace

void InstallSetupSheetService() { GetStatisticsServices().setupSheet = &SetupSheetOfCurrentPlan; }

namespace {
const bool g_setupSheetServiceInstalled = (InstallSetupSheetService(), true);
}  // namespace
