#pragma once
// CMill_THREAD: operation type 7 of the plan, "Нарезание резьбы". The user
// picks the cylindrical (or conical) faces to be threaded: hole faces for an
// internal thread, shaft and boss faces for an external one. Each thread axis
// is cut with a tap in one pass or in several, or milled along a helix with a
// thread mill (three built-in elementary cycles), or handed to the
// postprocessor's tapping cycle.
#include <vector>

#include "core/NodeList.h"
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"
#include "platform/host/FaceSurface.h"

class CContour;

// The built-in cycles of the thread operation: single-pass tapping,
// multi-pass tapping and helical thread milling. They make no frames of
// their own; the operation reads their rows.
#define ZAVEK_THREAD_CYCLE(Name)  \
  class Name : public CCycle_Auto { \
   public:                          \
    Name();                         \
    void BuildUnits() override {}   \
  };
ZAVEK_THREAD_CYCLE(CCycle_G300EL)
ZAVEK_THREAD_CYCLE(CCycle_G301EL)
ZAVEK_THREAD_CYCLE(CCycle_G302EL)
#undef ZAVEK_THREAD_CYCLE

// The pitches the thread operation makes a path for, in mm.
constexpr double kMinThreadPitch = 0.01;
constexpr double kMaxThreadPitch = 50.0;

class CMill_THREAD : public virtual CMill {
 public:
  CMill_THREAD();
  ~CMill_THREAD() override;
  CMill_THREAD(const CMill_THREAD&) = delete;
  // The base, then the thread values and the three cycles; nothing on
  // self-assignment.
  CMill_THREAD& operator=(const CMill_THREAD& other);

  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  bool CreateContourPath() override;
  void AppendCycleVariables(void* cycleItem, std::u16string& text) override;
  double* GetVariable(const std::string& name) override;
  void UpdatePlungeFeed() override { Fver = Spod; }
  CCycle_Auto* ElementarCycle(int index) override;
  // The first thread position as the tapping cycle gets it.
  bool FirstCycleFeature(FEATURE_GEOMETRY& feature) override;

  // A face the operation can thread: a cylinder or a cone whose axis is the
  // NC Z axis, with the material outside its axis for an internal thread
  // (a hole) and inside it for an external one (a shaft).
  bool IsSupportFace(IUnknown* face) const;
  bool IsSupportFace(const zavek::host::RoundFaceData& face) const;

  // Appends one CCylinderHole (owned by the list) per thread axis of the
  // reference faces: x, y, top, diameter, length; coaxial faces merge.
  void CollectThreadPositions(CNodeList& list) const;
  // The tool's diameter from its "D", "d" or "__D" parameter; 0 without a
  // tool; reports the missing parameter.
  double ThreadToolDiameter();

  // ---- fields
  bool isVnutr = true;
  double Diametr = 0;
  double Step = 1.5;
  int32_t Nzahod = 1;
  double Perebeg = 0;
  double dNzahod = 1.0;  // "_NTHR"
  CCycle_G300EL G300EL;
  CCycle_G301EL G301EL;
  CCycle_G302EL G302EL;
  CParamPlungeZ helixRecord;  // of the thread-milling cycle, filled per computation

 private:
  void MachineCycles();
};

// Moves every CCylinderHole* of source into result in nearest-neighbour
// order: the first one first, then always the nearest remaining one in XY
// (the earlier one among equally near).
void OrderThreadPositions(CNodeList& source, CNodeList& result);

// The number of tapping passes of the multi-pass cycle: the length divided
// by the pass depth, rounded to the nearest whole number (at least one).
int ThreadPassCount(double length, double passDepth);

// One helix of the thread about (x, y) with radius r from zTop down to
// zBottom, rising by lead per turn (a right-hand thread turns clockwise when
// seen from above while going down), starting at the polar angle start.
// Made of arcs of at most half a turn, or of segments per turn straight
// moves; the last piece ends exactly at zBottom. A new contour.
CContour* BuildThreadHelix(double x, double y, double r, double zTop, double zBottom, double lead, bool rightHand,
                           double start, bool bySegments, int segments);

// Registers the thread-making operation as operation kind 7 of the plan.
void RegisterThreadOperation();
