#pragma once
// Text descriptions of frame kinds and cycle bodies that a version "18"
// postprocessor gives: a template is a set of line lists, each line a
// format with its variable names, condition and repeat count.
#include <array>
#include <memory>
#include <string>
#include <vector>

struct TEMPLATE_LINE {
  int nCode = 0;
  bool isNumbered = true;
  bool isMemory = false;
  bool isDetail = false;
  std::string sCondition = "1";
  std::string sNumberFormat = "N%3f";
  std::string sOutput = "here";
  std::string sFormatM = "%5.3m";
  std::string sFormatN = "%5.3n";
  std::string sFormatF = "%5.3f";
  std::string sFormat;
  std::vector<std::string> varNames;  // one name or formula per specifier
  std::string sRepeat = "1";
  int nSourceLine = 0;  // line of its statement in the postprocessor file, 0 when not known
};

struct FRAME_TEMPLATE {
  using LineList = std::vector<std::unique_ptr<TEMPLATE_LINE>>;
  LineList lines;         // event '0'
  LineList linesPoint;    // event '1': further points of a cycle
  LineList linesContour;  // contour lines of a cycle body
  LineList linesEnd;      // event '2': the end of a cycle
  LineList linesSaved;    // copies kept by SaveAndOverrideLines

  void Clear();
  // Deep copy of every list.
  std::unique_ptr<FRAME_TEMPLATE> Clone() const;
};

// The standard frame kinds, in table order. The two G00 entries share one
// template.
enum FrameKind {
  FK_Head, FK_Safe, FK_Comm, FK_NameOper, FK_BegOper, FK_EndOper, FK_T, FK_S, FK_F, FK_SF,
  FK_G96, FK_G97, FK_G40, FK_G41, FK_G42, FK_G00_Point, FK_G00, FK_G01, FK_G02, FK_G03,
  FK_G04, FK_G28, FK_SP, FK_M01, FK_M03, FK_M04, FK_M05, FK_M08, FK_M09, FK_M30,
  FK_Offset, FK_Rotate, FK_CallSubProg, FK_BegSubProg, FK_EndSubProg, FK_SpiralCyl, FK_End,
  FK_Doc1,
  FK_Count
};
static_assert(FK_Count == 38, "38 frame kinds");

// The kind name of a CODE statement ("G01") -> the first entry it fills, or
// -1 for a name that is no kind. "G00" gives FK_G00_Point (and fills FK_G00).
int FrameKindFromName(const std::string& name);
const char* FrameKindName(int kind);

using FrameTemplateTable = std::array<std::shared_ptr<FRAME_TEMPLATE>, FK_Count>;

// Templates of the postprocessor installed for output; null = default text.
extern FrameTemplateTable g_FrameTemplates;
// Body templates of its cycles (each also shared by the cycles using it).
extern std::vector<std::shared_ptr<FRAME_TEMPLATE>> g_CycleTemplates;
