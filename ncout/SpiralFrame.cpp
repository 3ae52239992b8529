/*
 * Presents a helix as a single frame whose geometry lives in child frames. The frame's own fields
 * feed the template variables or the default BEG/END text, while path elements, highlighting,
 * statistics, samples and simulation are passed on to the children in their stored order, and
 * their counts and totals are summed. Sampling leaves its sum in nSamples, and BeginSimulation
 * builds its step count from the children's own counts, so the children must be sampled before it.
 */
#include "ncout/SpiralFrame.h"

#include <cmath>

#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/Sampling.h"
#include "ncout/TemplateOutput.h"
#include "postproc/FrameTemplates.h"

namespace {
FRAME_TEMPLATE* SpiralTemplate() { return g_FrameTemplates[FK_SpiralCyl].get(); }
} // namespace

bool SpiralWrittenAsMoves() {
  FRAME_TEMPLATE* t = SpiralTemplate();
  // With no template the answer is false, so a spiral frame is used and Write produces its default
  // text.
  return t && TemplateIsDetailOnly(t);
}

CCadre_BegCylinderSpiral::CCadre_BegCylinderSpiral(double x0, double y0, double z0, double diameter,
                                                   double height, double turns, double direction,
                                                   double helixAngle, double arcRadius)
    : X0(x0),
      Y0(y0),
      Z0(z0),
      dDiameter(diameter),
      dHeight(height),
      dTurns(turns),
      dHelixAngle(helixAngle),
      dArcRadius(arcRadius),
      outX0(X1) {
  // The direction is kept twice, as a sign and as the number of the arc word: 2 as in G02, 3 as in
  // G03.
  if (direction == 0.0) {
    dDir = 1.0;
    dDirIso = 2.0;
  } else {
    dDir = -1.0;
    dDirIso = 3.0;
  }
  // Mode 0 means no lead arc, 1 a radius of a quarter of the diameter, 2 another radius. For
  // diameter 20, radius 5 gives 1 and radius 4 gives 2.
  if (std::fabs(arcRadius) < 1e-6)
    dArcMode = 0.0;
  else if (std::fabs(arcRadius - diameter * 0.25) < 1e-6)
    dArcMode = 1.0;
  else
    dArcMode = 2.0;
  // The frame ends on the axis at the final height: Z0 0 with height -5 gives Z2 -5.
  X2 = x0;
  Y2 = y0;
  Z2 = z0 + height;
  kind = '$';
  pTemplate = SpiralTemplate();
}

CCadre_BegCylinderSpiral::~CCadre_BegCylinderSpiral() {
  for (std::uint32_t k = 0; k < children.Count(); ++k) delete children[k];
  children.Free();
}

// The call is pasted behind child->, so its arguments are evaluated anew for each child, and null
// entries are skipped. The macro ends in an open if, so use it as a statement of its own with no
// else after it.
#define ZAVEK_EACH_CHILD(call)                                   \
  for (std::uint32_t k = 0; k < children.Count(); ++k)           \
    if (CCadreISO* child = children[k]) child->call

void CCadre_BegCylinderSpiral::FillModalValues() {
  CCadreISO::FillModalValues();
  ZAVEK_EACH_CHILD(FillModalValues());
}

void CCadre_BegCylinderSpiral::SetOutputValues() {
  CCadreISO::SetOutputValues();
  outX0 = X0;
}

double* CCadre_BegCylinderSpiral::FindVariable(const std::string& name) {
  // _X0 is served from outX0, which SetOutputValues refreshes from X0, so that call must come
  // after a Move and before the template reads the variable. The other names give the live fields,
  // and unknown ones go to the base class.
  if (NameIs(name, "_X0")) return &outX0;
  if (NameIs(name, "_Y0")) return &Y0;
  if (NameIs(name, "_Z0")) return &Z0;
  if (NameIs(name, "_D")) return &dDiameter;
  if (NameIs(name, "_H")) return &dHeight;
  if (NameIs(name, "_n")) return &dTurns;
  if (NameIs(name, "_dir")) return &dDir;
  if (NameIs(name, "_dir_iso")) return &dDirIso;
  if (NameIs(name, "_arc")) return &dArcMode;
  if (NameIs(name, "_r")) return &dArcRadius;
  return CCadreISO::FindVariable(name);
}

int CCadre_BegCylinderSpiral::GetLineCount() {
  if (SpiralTemplate()) return nLines;
  // Set before the children are asked, since the flag is shared state; 2 stands for the BEG and
  // END lines.
  ModalState.isDefaultText = true;
  int count = 2;
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) count += child->GetLineCount();
  return count;
}

void CCadre_BegCylinderSpiral::BuildUnits() { ZAVEK_EACH_CHILD(BuildUnits()); }

void CCadre_BegCylinderSpiral::CollectUnits(CCountedArray<CUnit*>& array) { ZAVEK_EACH_CHILD(CollectUnits(array)); }

int CCadre_BegCylinderSpiral::Write(CNodeList& lines, int number) {
  if (WriteByTemplate(SpiralTemplate(), lines, number)) return number;
  std::string text = FrameNumberText(number);
  text += "BEG_SPIRAL_CYLINDER ";
  // Values within 1e-6 of zero get a fixed text, so the word is present for a zero coordinate too.
  text += std::fabs(X0) < 1e-6 ? "X0=0 " : FormatAddressValue("X0=", X0, false);
  text += std::fabs(Y0) < 1e-6 ? "Y0=0 " : FormatAddressValue("Y0=", Y0, false);
  text += std::fabs(Z0) < 1e-6 ? "Z0=0 " : FormatAddressValue("Z0=", Z0, false);
  text += FormatAddressValue("D=", dDiameter, false);
  text += FormatAddressValue("H=", dHeight, false);
  text += FormatAddressValue("nwraps=", dTurns, false);
  text += FormatIntWord("dir=", static_cast<int>(dDir + 1e-6), "%d");
  text += FormatAddressValue("A=", dHelixAngle, false);
  AppendOutputLine(this, lines, text);
  ZAVEK_EACH_CHILD(Write(lines, number + 1));
  text = FrameNumberText(number + 1);
  text += "END_SPIRAL";
  AppendOutputLine(this, lines, text);
  return number + 2;
}

void CCadre_BegCylinderSpiral::HighlightUnits() { ZAVEK_EACH_CHILD(HighlightUnits()); }
void CCadre_BegCylinderSpiral::UnhighlightUnits() { ZAVEK_EACH_CHILD(UnhighlightUnits()); }

void CCadre_BegCylinderSpiral::Move(double dx, double dy, double dz) {
  CCadreISO::Move(dx, dy, dz);
  X0 += dx;
  Y0 += dy;
  Z0 += dz;
  ZAVEK_EACH_CHILD(Move(dx, dy, dz));
}

void CCadre_BegCylinderSpiral::DeleteMotions() { ZAVEK_EACH_CHILD(DeleteMotions()); }

PATH_TOTALS* CCadre_BegCylinderSpiral::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  for (std::uint32_t k = 0; k < children.Count(); ++k) {
    CCadreISO* child = children[k];
    if (!child) continue;
    // Elements are rebuilt before the totals are taken, so the child is measured on its present
    // path. The caller owns the returned totals; the parts are deleted here.
    child->BuildUnits();
    PATH_TOTALS* part = child->NewStatistics();
    totals->workLength += part->workLength;
    totals->idleLength += part->idleLength;
    totals->workTime += part->workTime;
    totals->idleTime += part->idleTime;
    delete part;
  }
  return totals;
}

void CCadre_BegCylinderSpiral::SampleMotion2D(CCountedArray<CountedPoint>& samples) {
  // Children are sampled with the elements and speedFactor they already have. As they append to
  // one array, a child using the base sampling drops a start that equals the previous child's end.
  nSamples = 0;
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) {
      child->SampleMotion2D(samples);
      nSamples += child->nSamples;
    }
}

void CCadre_BegCylinderSpiral::SampleMotion3D(CCountedArray<CountedPoint3D*>& samples) {
  nSamples = 0;
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) {
      // The step length is computed from the child's own fields, so the playback factor must be
      // copied down before sampling.
      child->S = S;
      child->speedFactor = speedFactor;
    }
  ZAVEK_EACH_CHILD(BuildUnits());
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) {
      child->SampleMotion3D(samples);
      nSamples += child->nSamples;
    }
}

void CCadre_BegCylinderSpiral::SamplePoints(CCountedArray<CountedPoint3D*>& points) {
  ZAVEK_EACH_CHILD(SamplePoints(points));
}

int CCadre_BegCylinderSpiral::BeginSimulation(ISimulationEngine* engine) {
  int steps = 0;
  // The children announce themselves at once, when the spiral's turn begins, so the feed and speed
  // shown last are those of the last child that shows any.
  for (std::uint32_t k = 0; k < children.Count(); ++k)
    if (CCadreISO* child = children[k]) steps += child->BeginSimulation(engine);
  return steps;
}

#undef ZAVEK_EACH_CHILD
