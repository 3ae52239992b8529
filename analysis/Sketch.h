#pragma once
// The operation sketch of the plan: a drawing (A3 landscape) with the
// picture of the part, the table of the setup's tools (position, full
// designation, corner radius, diameter, Z correction), the part's file name
// and the unspecified-roughness sign.
#include <string>
#include <vector>

#include "platform/com/Bstr.h"

class CPLAN;
namespace zavek::host {
class Drawing;
}

inline constexpr char16_t kEmptyPlanText[] = u"План обработки не содержит переходов";

// A sketch number: FormatAddressValue with no letter and the keep-zero flag
// off, or "-" when the value is not above 0.001 (absolute).
std::u16string SketchNumber(double value);
// The roughness text: "Ra" and the value with a decimal comma, or "Ra3,2"
// without a roughness.
std::u16string SketchRoughnessText(const double* roughness);

// The name of the part file without folder and extension (empty without one).
std::u16string PlanModelName();

// Draws the sketch. Without files the drawing stays open, visible and
// active; with files it is made invisibly, saved under each name (the
// extension picks PDF or SVG), closed, and the add-in's part document is
// active again. False (and nothing drawn) for a plan without operations or
// when the host gives no drawing, or when a file was not written.
bool MakeOperationSketch(CPLAN& plan, const std::vector<std::u16string>& files);

void InstallOperationSketchService();
