#pragma once
// The helix of a helical plunge as one frame: its parameters are template
// variables, and the elementary moves of the helix (lead-in arc, helical
// arcs, lead-out arc) are its child frames, which it owns.
#include "ncout/Cadre.h"

class CCadre_BegCylinderSpiral : public CCadreISO {
 public:
  // Centre and start height, diameter, height change (negative for a
  // descent), turns, direction flag (0.0 = clockwise, anything else, NaN
  // included, counter-clockwise), helix angle (degrees), lead-arc radius.
  CCadre_BegCylinderSpiral(double x0, double y0, double z0, double diameter, double height, double turns,
                           double direction, double helixAngle, double arcRadius);
  ~CCadre_BegCylinderSpiral() override;

  void FillModalValues() override;
  void SetOutputValues() override;
  double* FindVariable(const std::string& name) override;
  int GetLineCount() override;
  void BuildUnits() override;
  void CollectUnits(CCountedArray<CUnit*>& array) override;
  int Write(CNodeList& lines, int number) override;
  void HighlightUnits() override;
  void UnhighlightUnits() override;
  void Move(double dx, double dy, double dz) override;
  void DeleteMotions() override;
  PATH_TOTALS* NewStatistics() override;
  void SampleMotion2D(CCountedArray<CountedPoint>& samples) override;
  void SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) override;
  void SamplePoints(CCountedArray<CountedPoint3D*>& points) override;
  int BeginSimulation(ISimulationEngine* engine) override;
  void SimulateStep(const CountedPoint3D*, int) override {}

  // Appends a move of the helix (taken over).
  void AddChild(CCadreISO* frame) { children.AddPtr(frame); }

  double X0, Y0, Z0;
  double dDiameter;
  double dHeight;
  double dTurns;
  double dDir;
  double dDirIso;
  double dHelixAngle;
  double dArcMode;
  double dArcRadius;
  double outX0;
};

// True when the postprocessor writes helices as their elementary moves only
// (its "SpiralCyl" template consists of detail lines): the path builder then
// makes no spiral frame.
bool SpiralWrittenAsMoves();
