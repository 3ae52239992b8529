#pragma once
// The NC frame base: one block of the NC program in the making. A frame
// carries the values a postprocessor may print (position, feed, spindle
// speed, tool), its own variable scope for template formulas, the template it
// is written through, and the path elements that show and measure it.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/CountedArray.h"
#include "core/NodeList.h"
#include "display/UnitChain.h"
#include "platform/com/ComBase.h"
#include "postproc/Parameters.h"

struct FRAME_TEMPLATE;
class CMill;
class CUnit;
class ISimulationEngine;

// One line of NC program text with the frame that wrote it and the position
// after it (0 for default text). Kept in a CNodeList that does not own it.
struct ProgramLine {
  Bstr text;
  class CCadreISO* pFrame = nullptr;
  double X = 0, Y = 0, Z = 0;
};

// True when the variable name is exactly the literal.
template <size_t N>
inline bool NameIs(const std::string& name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The wide text of an 8-bit (code page 1251) NC line.
Bstr NcLineText(const std::string& cp1251);

// Frees every ProgramLine of a line list and empties it.
void FreeProgramLines(CNodeList& lines);

// Lengths and times of a frame's moves.
struct PATH_TOTALS {
  double workLength = 0;  // mm of feed moves
  double idleLength = 0;  // mm of rapid moves
  double workTime = 0;    // min
  double idleTime = 0;    // min
  std::int32_t nCycles = 0;
};

// The program settings the frames read. The shell copies its settings here
// whenever they are loaded or changed.
struct NC_FRAME_SETTINGS {
  std::int32_t ArcFormat = 0;          // 0 = R word, otherwise I, J, K words
  double SpindleTime = 0.25;           // s, spindle on or off
  double ToolChangeTime = 10.0;        // s
  std::int32_t ColorFeedPath = 0x780096;
  // Playback and path display.
  double RapidSpeed = 10.0;             // m/min
  double ApproxAccuracy = 0.1;          // mm, chord tolerance of arcs
  std::int32_t ColorRapidPath = 0x0096FF;
  std::int32_t ColorPathMarked = 0xFF0000;  // the third path colour
  std::int32_t ColorCycle = 0xFFC8FF;       // volumes of machine cycles
  std::int32_t ColorHighlight = 0x00FF00;
  std::int32_t isNoRapidArrows = 0;
};
NC_FRAME_SETTINGS& NcFrameSettings();

class CCadreISO : public FRAME_VARIABLE_OWNER {
 public:
  CCadreISO();
  ~CCadreISO() override;
  CCadreISO(const CCadreISO&) = delete;
  CCadreISO& operator=(const CCadreISO&) = delete;

  // Modal pass before writing: takes the speed, feed and spindle state in force.
  virtual void FillModalValues();
  // Output copies of the values the variables read; run just before a write.
  virtual void SetOutputValues();
  // The address of the frame variable of that name, or null.
  double* FindVariable(const std::string& name) override;
  // The address of a text variable of the frame (8-bit), or null.
  virtual std::string* FindText(const std::string& name);
  virtual int GetLineCount();
  virtual void BuildUnits() {}
  virtual void CollectUnits(CCountedArray<CUnit*>& array);
  virtual void AppendTo(CNodeList& list);
  // Appends the frame's ProgramLines to the line list; returns the next
  // running frame number (-1: no numbers are printed).
  virtual int Write(CNodeList& lines, int number);
  virtual void HighlightUnits();
  virtual void UnhighlightUnits();
  // Display meshes of the frame (CFaceTRNG*, new and registered) appended
  // to the list; none in the base.
  virtual void Tessellate(CNodeList&) {}
  // Display of the frame's path elements (ncout/CadreDisplay.cpp): host
  // objects (style 2), the feed-move colour, and visibility.
  virtual void CreateHostObjects();
  virtual void SetUnitsColor();
  virtual void HideUnitPolylines();
  virtual void ShowUnits();
  virtual void HideUnits();
  virtual void Move(double dx, double dy, double dz);
  virtual void DeleteMotions() {}
  // A new record owned by the caller.
  virtual PATH_TOTALS* NewStatistics();
  // Playback sampling (defined in ncout/Sampling.cpp): samples appended to
  // the simulation's arrays (3D and point records are new, owned by the
  // caller); the number of timer steps the frame takes; one timer step.
  virtual void SampleMotion2D(CCountedArray<CountedPoint>& samples);
  virtual void SampleMotion3D(CCountedArray<CountedPoint3D*>& samples);
  virtual void SamplePoints(CCountedArray<CountedPoint3D*>& points);
  virtual int BeginSimulation(ISimulationEngine* engine);
  virtual void SimulateStep(const CountedPoint3D* sample, int step);

  // " N%03d  " with the frame's number (given on the first numbered write),
  // or " " for the running number -1. In the shared text buffer.
  const char* FrameNumberText(int number);
  // Writes every child frame in order (inheriting its numbering); returns the
  // running number after the last.
  int WriteChildFrames(CNodeList& lines, int number);
  void OverrideTemplateLines(const struct TEMPLATE_LINE& line);
  void RestoreTemplateLines();
  // Every child frame's scope gets the parent of this frame's scope.
  void ShareScopeWithChildren();

  double F, S;
  bool isRapid = false;
  std::int32_t nTool = -1;
  std::int32_t nSpindle = 5;
  double outX1, outX2, outZ1, outZ2, outF;
  double M345 = 5.0;
  bool isNoDisplay = false;
  char kind = '0';
  std::int32_t nMark = 0;
  bool isInheritNumber = false;
  double X1, Y1, Z1;
  double X2, Y2, Z2;
  std::int32_t nFrame = -1;
  std::int32_t nFirstLine = -1;
  ComPtr<IUnknown> pListControl;
  CMill* pOwner = nullptr;
  CODE_PARAMETERS* pScope = nullptr;   // owned
  FRAME_TEMPLATE* pTemplate = nullptr; // not owned
  std::int32_t nLines = 0;
  CUnitChain units;
  std::int32_t nSamples = 0;
  CCountedArray<CCadreISO*> children{100};  // the array only; children are owned by composite frames
  double stepFeed = 0, stepRapid = 0;
  double speedFactor = 1.0;

 protected:
  // Writes through the template when there is one (result: the running
  // number after it) and reports true; false when the frame has no template.
  bool WriteByTemplate(FRAME_TEMPLATE* frameTemplate, CNodeList& lines, int& number);
};

// Appends a default-text line of the frame (nothing during an export run).
void AppendOutputLine(CCadreISO* frame, CNodeList& lines, const std::string& text);
