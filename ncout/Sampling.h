#pragma once
// Playback of frames in the machining simulation: the simulation does not
// read NC text, it asks every frame for sample points along its path (one per
// 25 ms timer step at the playback speed), tells the frame when its turn
// begins and steps it. The frame operations are CCadreISO's SampleMotion2D,
// SampleMotion3D, SamplePoints, BeginSimulation and SimulateStep.
#include "core/CountedArray.h"

class CCadreISO;
class CCadre_ArcG02;
struct IUnknown;

// Period of the simulation timer (ms).
constexpr double kSimulationStepMs = 25.0;

// What the frames ask of the simulation while it plays them back. The
// simulation (analysis) implements it; every call does nothing while the
// simulation is idle.
class ISimulationEngine {
 public:
  virtual ~ISimulationEngine() = default;
  // Shows the feed, the spindle speed and the tool (-1: none).
  virtual void ShowToolFeedSpeed(double feed, double speed, int tool) = 0;
  // Simulated tool change: the tool of that position becomes the shown tool.
  virtual void ChangeTool(int tool) = 0;
  // Spindle on or off: the engine's spindle flag, the tool models of the
  // setup marked rotating or not for the tool, the 3D view refreshed.
  virtual void SetSpindleRunning(bool running, int tool) = 0;
  // "Цикл не визуализируется" for the current frame.
  virtual void ReportCycleNotSimulated() = 0;
  // Highlights (or clears) `count` lines of the program text from `first`
  // in the list control attached to a frame (pListControl).
  virtual void HighlightProgramLines(IUnknown* listControl, int first, int count, bool highlight) = 0;
};

// Mm per timer step of a feed move (F in mm/min) and of a rapid move (the
// rapid speed in m/min), at the playback speed factor.
double FeedStepLength(double feed, double speedFactor);
double RapidStepLength(double rapidSpeed, double speedFactor);

// Points of an arc frame's first path element, divided so that the chords of
// a whole turn of radius R deviate from the arc by at most the settings'
// chord tolerance; new records appended to `points`. Nothing for a frame
// without path elements.
void ArcSamplePoints(CCadre_ArcG02* arc, CCountedArray<CountedPoint3D*>& points, double R);
// The number of parts of a whole turn of radius R for the chord tolerance h
// (10 when the tolerance does not fit the radius).
int ArcTurnParts(double R, double h);

// Frees the records of a sample or point array made by the frames and
// empties it.
void FreeSamples(CCountedArray<CountedPoint3D*>& samples);
