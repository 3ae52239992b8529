#pragma once
// Subprograms: a machining repeated at several places is written once as a
// subprogram block after the main program and reached at each place with a
// shift of the work origin (G54), for rotated copies a rotation about Z (G73),
// and a call. Subprogram numbers come from the output state's counter, which
// every plan calculation resets to 1.
#include "ncout/Cadre.h"

// One subprogram. Open between its constructor and BuildFrames: `held`
// keeps the creator's earlier frames while the creator's list collects the
// repeated ones. Never written itself: only the frames of `output` are.
class CSubProgram : public CCadreISO {
 public:
  // Parks every frame of the creator's list in `held` (the list is emptied)
  // and takes the next subprogram number.
  explicit CSubProgram(CNodeList& list);
  // Deletes the frames of `output`; the frames of `held` are not touched.
  ~CSubProgram() override;

  // Builds the block (header comments, begin frame, the frames `list` now
  // holds, end frame) and gives the parked frames back to `list` in order.
  void BuildFrames(CNodeList& list);
  // nFrame - 1 of the first numbered frame of the block; -1 while none is.
  int FirstFrameNumber() const;

  int Write(CNodeList& lines, int number) override;

  CNodeList output;  // owned frames, in output order
  std::int32_t nNumber;
  CNodeList held;    // not owned
  Bstr name;
};

class CCadre_BegSubProgram : public CCadreISO {
 public:
  explicit CCadre_BegSubProgram(int number);
  double* FindVariable(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  std::int32_t nNumber;
  double dNumber;
};

class CCadre_EndSubProgram : public CCadreISO {
 public:
  // number: the subprogram's, "_P" of the end's template too.
  explicit CCadre_EndSubProgram(int number = 0);
  double* FindVariable(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  double dNumber;
};

// Shift of the work origin; the frame's start and end point are the travel
// from the previous place to this one.
class CCadre_G54 : public CCadreISO {
 public:
  CCadre_G54(double x1, double y1, double z1, double x2, double y2, double z2, double dX, double dY, double dZ);
  double* FindVariable(const std::string& name) override;
  void BuildUnits() override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
  // The direction arrow of a shift longer than 15.
  void Tessellate(CNodeList& meshes) override;
  double dX, dY, dZ;
};

// Rotation of the coordinate system about Z (radians).
class CCadre_G73 : public CCadreISO {
 public:
  CCadre_G73(double x1, double y1, double z1, double x2, double y2, double z2, double angle);
  double* FindVariable(const std::string& name) override;
  void BuildUnits() override;
  int Write(CNodeList& lines, int number) override;
  double dAngle;
};

// Call of a subprogram at one place (a translation and a rotation about Z).
// The subprogram is not owned and must outlive the call.
class CCadre_CallSubProgram : public CCadreISO {
 public:
  CCadre_CallSubProgram(double x, double y, double z, double angle, CSubProgram* subProgram, int callIndex);
  double* FindVariable(const std::string& name) override;
  // Copies of the subprogram's path elements at the place.
  void BuildUnits() override;
  // The meshes of the subprogram's frames, turned and moved to the place.
  void Tessellate(CNodeList& meshes) override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
  void SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) override;
  int BeginSimulation(ISimulationEngine* engine) override;
  // Highlights the program lines of the subprogram frame the tool is at.
  void SimulateStep(const CountedPoint3D* sample, int step) override;

  CSubProgram* pSubProgram;
  std::int32_t nCallIndex;
  double dCount;
  double dSubProgram;
  double dFirstFrame;
  double dPlaceX, dPlaceY, dPlaceZ;
  double dPlaceAngle;

 private:
  ISimulationEngine* engine_ = nullptr;  // of the playback under way
  CNodeList pending_;                    // subprogram frames still ahead
};

// The rotation's value in the default text (degrees): a half turn as it is,
// any other angle with the opposite sign.
double RotationDegrees(double angle);

// Appends a shift, rotation or call frame to an operation's frame list with
// its display elements made: a call copies its subprogram's elements now, so
// the subprogram's block must be built first.
inline void AppendBuilt(CNodeList& frames, CCadreISO* frame) {
  frame->BuildUnits();
  frames.Append(frame);
}
