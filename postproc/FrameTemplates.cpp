/*
 * Translates frame kind names to table indexes and back through one name array, and deep-copies
 * templates so that a clone can be changed without touching its source.
 */
#include "postproc/FrameTemplates.h"

FrameTemplateTable g_FrameTemplates;
std::vector<std::shared_ptr<FRAME_TEMPLATE>> g_CycleTemplates;

namespace {
// Indexed by FrameKind, so a new kind needs its name at the same position here.
const char* const kKindNames[FK_Count] = {
    "Head", "Safe", "Comm", "NameOper", "BegOper", "EndOper", "T", "S", "F", "SF",
    "G96", "G97", "G40", "G41", "G42", "G00", "G00", "G01", "G02", "G03",
    "G04", "G28", "SP", "M01", "M03", "M04", "M05", "M08", "M09", "M30",
    "Offset", "Rotate", "CallSubProg", "BegSubProg", "EndSubProg", "SpiralCyl", "End", "Doc1"};

void CopyList(const FRAME_TEMPLATE::LineList& from, FRAME_TEMPLATE::LineList& to) {
  // The target is emptied first, so both arguments must be different lists; Clone passes the lists
  // of a fresh template.
  to.clear();
  for (const auto& line : from) to.push_back(std::make_unique<TEMPLATE_LINE>(*line));
}
} // namespace

int FrameKindFromName(const std::string& name) {
  for (int i = 0; i < FK_Count; ++i)
    if (name == kKindNames[i]) return i;
  return -1;
}

const char* FrameKindName(int kind) {
  return kind >= 0 && kind < FK_Count ? kKindNames[kind] : "";
}

void FRAME_TEMPLATE::Clear() {
  lines.clear();
  linesPoint.clear();
  linesContour.clear();
  linesEnd.clear();
  linesSaved.clear();
}

std::unique_ptr<FRAME_TEMPLATE> FRAME_TEMPLATE::Clone() const {
  auto copy = std::make_unique<FRAME_TEMPLATE>();
  CopyList(lines, copy->lines);
  CopyList(linesPoint, copy->linesPoint);
  CopyList(linesContour, copy->linesContour);
  CopyList(linesEnd, copy->linesEnd);
  CopyList(linesSaved, copy->linesSaved);
  return copy;
}
