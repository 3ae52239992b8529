#pragma once
// The setup sheet of the plan (the statistics dialog's "Карта наладки..."):
// a new visible drawing with the picture of the part and the NC coordinate
// system, the part's name, designation, masses and material, and the table
// of the operations (tool, spindle speed, feed, time) closed by the total
// time. Also the drawing building blocks the operation sketch uses.
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/host/Drawing.h"
#include "platform/host/HostApi.h"

class CPLAN;
class CMill;
class ParamTool;

inline constexpr char16_t kSetupSheetTotalLabel[] = u"время обработки, мин";

// The picture of the active part document's bodies, hidden lines removed,
// with the NC coordinate system's symbol; empty without a part.
zavek::host::DrawingPicture MakePartPicture();

// The table cell and the drawing text as both drawings write them.
void WriteSheetCell(zavek::host::DrawingTable& table, int row, int column, const std::u16string& text, int alignment);
void AddSheetText(zavek::host::Drawing& drawing, double x, double y, const std::u16string& text);

// Whether the operation takes part in the sheet (exists, not excluded, no error).
bool IsSheetOperation(CMill* operation);
// The tool cell: the position's name, and " d" with the diameter when twice
// the correction radius exceeds 0.1; empty without a tool.
std::u16string SheetToolText(ParamTool* tool);

// Draws the setup sheet into a new visible drawing, which stays open and
// active; the drawing, or null when the host gives none.
ComPtr<zavek::host::IDocument> DrawSetupSheet(CPLAN& plan);

void InstallSetupSheetService();
