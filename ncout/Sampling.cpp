/*
 * Turns the path elements of frames into points, for playback, for the coloured display and for
 * arcs with a chord tolerance. Both motion samplers work in two passes: the elements are divided
 * into a local raw array, then points that repeat their predecessor are dropped and the rest
 * appended to the caller's array, which may already hold earlier frames. nSamples records how many
 * points the frame added, and BeginSimulation returns it, so sampling has to come first. Points in
 * pointer arrays are heap records that the caller releases with FreeSamples.
 */
#include "ncout/Sampling.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "display/Unit.h"
#include "ncout/Cadre.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"

namespace {

constexpr double kSampleTolerance = 1e-6;

bool SamePlanePoint(const CountedPoint& a, const CountedPoint& b) {
  return std::fabs(a.x - b.x) < kSampleTolerance && std::fabs(a.y - b.y) < kSampleTolerance;
}

bool SameSpacePoint(const CountedPoint3D& a, const CountedPoint3D& b) {
  return std::fabs(a.x - b.x) < kSampleTolerance && std::fabs(a.y - b.y) < kSampleTolerance &&
         std::fabs(a.z - b.z) < kSampleTolerance;
}

// The step of one element of the frame, kept in the frame's step fields.
double ElementStep(CCadreISO* frame, const CUnit* unit, double rapidShare) {
  // The share shortens rapid steps only: SampleMotion3D passes 0.25 and so gets four times finer
  // rapid moves than SampleMotion2D.
  if (unit->Rapid) {
    frame->stepRapid = RapidStepLength(NcFrameSettings().RapidSpeed, frame->speedFactor) * rapidShare;
    return frame->stepRapid;
  }
  frame->stepFeed = FeedStepLength(frame->F, frame->speedFactor);
  return frame->stepFeed;
}

// The colour of a display point of the frame's element.
std::int32_t PointColour(const CCadreISO* frame, const CUnit* unit, std::int32_t given) {
  const NC_FRAME_SETTINGS& settings = NcFrameSettings();
  // Marks above 12 keep the given colour, which is 0 for line ends and the point's own tag for
  // arcs.
  if (frame->nMark <= 10) return unit->Rapid ? settings.ColorRapidPath : settings.ColorFeedPath;
  if (frame->nMark == 11) return settings.ColorPathMarked;
  if (frame->nMark == 12) return 255;
  return given;
}

void AppendNewPoint(CCountedArray<CountedPoint3D*>& points, const CountedPoint3D& p) {
  points.AddPtr(new CountedPoint3D(p));
}

} // namespace

double FeedStepLength(double feed, double speedFactor) {
  // F 600 at factor 1 gives 600 * 25 / 60 / 1000 = 0.25 mm.
  return feed * speedFactor * kSimulationStepMs / 60.0 / 1000.0;
}

double RapidStepLength(double rapidSpeed, double speedFactor) {
  // Metres to millimetres and milliseconds to seconds cancel out, so there is no division by 1000:
  // 12 m/min gives 5 mm.
  return rapidSpeed * speedFactor * kSimulationStepMs / 60.0;
}

void FreeSamples(CCountedArray<CountedPoint3D*>& samples) {
  for (std::uint32_t i = 0; i < samples.Count(); ++i) delete samples[i];
  samples.Free();
}

void CCadreISO::SampleMotion2D(CCountedArray<CountedPoint>& samples) {
  CCountedArray<CountedPoint> raw(64);
  for (int i = 0; i < units.Count; ++i) {
    CUnit* unit = units.GetUnit(i);
    if (!unit) continue;
    double step = ElementStep(this, unit, 1.0);
    // A step never exceeds the element: a 0.1 mm line with a 0.25 mm step is divided by 0.1.
    step = std::min(step, unit->Length2D());
    unit->Discretize2D(raw, step, false);
  }
  nSamples = 0;
  // This pointer goes into the array that AddPoint may grow. It is read for the first raw point
  // alone, before anything is appended; after that haveLast takes over.
  const CountedPoint* previous = samples.Count() ? &samples[samples.Count() - 1] : nullptr;
  CountedPoint last{};
  bool haveLast = false;
  for (std::uint32_t k = 0; k < raw.Count(); ++k) {
    const CountedPoint p = raw[k];
    if (haveLast ? SamePlanePoint(p, last) : (previous && SamePlanePoint(p, *previous))) {
      last = p;
      haveLast = true;
      continue;
    }
    last = p;
    haveLast = true;
    samples.AddPoint(p);
    ++nSamples;
  }
}

void CCadreISO::SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) {
  CCountedArray<CountedPoint3D> raw(64);
  for (int i = 0; i < units.Count; ++i) {
    CUnit* unit = units.GetUnit(i);
    if (!unit) continue;
    double step = ElementStep(this, unit, 0.25);
    step = std::min(step, unit->Length3D());
    unit->Discretize3D(raw, step, false);
  }
  nSamples = 0;
  // Joins this frame to the one before: a start equal to the last stored point is not added again.
  const CountedPoint3D* previous = samples.Count() ? samples[samples.Count() - 1] : nullptr;
  CountedPoint3D last{};
  bool haveLast = false;
  for (std::uint32_t k = 0; k < raw.Count(); ++k) {
    const CountedPoint3D p = raw[k];
    const bool duplicate = haveLast ? SameSpacePoint(p, last) : (previous && SameSpacePoint(p, *previous));
    last = p;
    haveLast = true;
    if (duplicate) continue;
    AppendNewPoint(samples, p);
    ++nSamples;
  }
}

void CCadreISO::SamplePoints(CCountedArray<CountedPoint3D*>& points) {
  for (int i = 0; i < units.Count; ++i) {
    CUnit* unit = units.GetUnit(i);
    if (!unit) continue;
    if (unit->Kind == 'L') {
      for (const UnitPoint* end : {&unit->Start, &unit->End}) {
        CountedPoint3D p;
        p.x = end->x;
        p.y = end->y;
        p.z = end->z;
        p.tag = PointColour(this, unit, 0);
        AppendNewPoint(points, p);
      }
    } else if (unit->Kind == 'A') {
      const double radius = static_cast<const CArcUnit*>(unit)->Radius;
      CCountedArray<CountedPoint3D> raw(32);
      // The step follows the radius: 20 gives 2 mm, 0.8 gives 0.2 mm.
      unit->Discretize3D(raw, radius > 1.0 ? radius * 0.1 : radius * 0.25, false);
      for (std::uint32_t k = 0; k < raw.Count(); ++k) {
        CountedPoint3D p = raw[k];
        p.tag = PointColour(this, unit, p.tag);
        AppendNewPoint(points, p);
      }
    }
  }
}

int CCadreISO::BeginSimulation(ISimulationEngine* engine) {
  // Without an engine nothing is shown, but the caller still gets the step count.
  if (!engine) return nSamples;
  // The frames whose turn shows something: tool change, spindle, moves, dwell.
  if (dynamic_cast<CCadre_T*>(this)) {
    engine->ShowToolFeedSpeed(F, S, nTool);
    engine->ChangeTool(nTool);
  } else if (dynamic_cast<CCadre_M3*>(this) || dynamic_cast<CCadre_M4*>(this)) {
    engine->SetSpindleRunning(true, nTool);
    engine->ShowToolFeedSpeed(F, S, nTool);
  } else if (dynamic_cast<CCadre_M5*>(this)) {
    engine->SetSpindleRunning(false, nTool);
    engine->ShowToolFeedSpeed(F, S, -1);
  } else if (dynamic_cast<CCadre_G04*>(this) || dynamic_cast<CCadre_LineG01*>(this) ||
             dynamic_cast<CCadre_ArcG02*>(this)) {
    engine->ShowToolFeedSpeed(F, S, nTool);
  }
  return nSamples;
}

void CCadreISO::SimulateStep(const CountedPoint3D*, int) {}

int ArcTurnParts(double R, double h) {
  // Written as a negation so that NaN is caught as well as zero and negative radii.
  if (!(R > 0)) return 10;
  // Half the chord whose height is h, over R, is the sine of half the chord's angle. R 10 and h
  // 0.01 give 0.0447, and pi / 0.0447 is about 70.2, so 70 parts. An h above 2R is clamped to 0
  // and ends in the default 10.
  const double b = std::sqrt(std::max(0.0, (2 * R - h) * h)) / R;
  if (!(b >= -1.0 && b <= 1.0)) return 10;
  const double a = std::asin(b);
  if (!(a > 1e-6)) return 10;
  return static_cast<int>(g_Pi / a + 1e-6);
}

void ArcSamplePoints(CCadre_ArcG02* arc, CCountedArray<CountedPoint3D*>& points, double R) {
  if (!arc || arc->units.Count <= 0) return;
  const int n = ArcTurnParts(R, NcFrameSettings().ApproxAccuracy);
  // Every block the arc is written as; each after the first starts where the
  // one before ended.
  for (int i = 0; i < arc->units.Count; ++i) {
    CUnit* unit = arc->units.GetUnit(i);
    if (!unit) continue;
    CCountedArray<CountedPoint3D> raw(32);
    // The step is an arc length. n is at least 2, because asin yields at most pi / 2, so the
    // division holds.
    unit->Discretize3D(raw, 2 * g_Pi * R / n, false);
    for (std::uint32_t k = (i > 0 && points.Count() > 0) ? 1 : 0; k < raw.Count(); ++k) AppendNewPoint(points, raw[k]);
  }
}
