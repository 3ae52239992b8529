// Copies of move and cutting-value frames.
#include "ncout/CadreClone.h"

#include "ncout/MotionFrames.h"

namespace {

// The values the base keeps that a copy carries over.
void CopyBaseValues(const CCadreISO& from, CCadreISO& to) {
  // The end points are left to the constructor of each copy. Frame number, owner, template and
  // scope are not carried over; the scope is owned by its frame, so two frames must not hold the
  // same pointer.
  to.F = from.F;
  to.S = from.S;
  to.isRapid = from.isRapid;
  to.nTool = from.nTool;
  to.nSpindle = from.nSpindle;
  to.M345 = from.M345;
  to.isNoDisplay = from.isNoDisplay;
  to.kind = from.kind;
  to.nMark = from.nMark;
  to.speedFactor = from.speedFactor;
}

CCadreISO* CloneArc(const CCadre_ArcG02& arc) {
  CCadre_ArcG02* copy = nullptr;
  // Both directions arrive here through the same cast, so the direction is asked again to give the
  // copy the right class.
  if (arc.IsCounterClockwise())
    copy = new CCadre_ArcG03(arc.nPlane, arc.XC, arc.YC, arc.ZC, arc.R, arc.X1, arc.Y1, arc.Z1, arc.X2, arc.Y2,
                             arc.Z2, arc.F, arc.isRapid);
  else
    copy = new CCadre_ArcG02(arc.nPlane, arc.XC, arc.YC, arc.ZC, arc.R, arc.X1, arc.Y1, arc.Z1, arc.X2, arc.Y2,
                             arc.Z2, arc.F, arc.isRapid);
  // Taken over before the caller moves the copy; done later, this would overwrite shifted values
  // with unshifted ones.
  copy->signedR = arc.signedR;
  copy->I = arc.I;
  copy->J = arc.J;
  copy->K = arc.K;
  copy->outXC = arc.outXC;
  copy->angle = arc.angle;
  copy->X3 = arc.X3;
  copy->Y3 = arc.Y3;
  copy->Z3 = arc.Z3;
  copy->isMiddleComputed = arc.isMiddleComputed;
  return copy;
}

}  // namespace

CCadreISO* CloneMotionFrame(const CCadreISO& frame, double dx, double dy, double dz) {
  CCadreISO* copy = nullptr;
  // The first cast that fits decides the class of the copy, so a new frame class derived from one
  // of these needs its own branch ahead of its base.
  if (const auto* line = dynamic_cast<const CCadre_LineG01*>(&frame)) {
    copy = new CCadre_LineG01(line->X1, line->Y1, line->Z1, line->X2, line->Y2, line->Z2, line->F, line->isRapid,
                              line->isFullXYZ, line->isNoDisplay);
  } else if (const auto* arc = dynamic_cast<const CCadre_ArcG02*>(&frame)) {
    copy = CloneArc(*arc);
  } else if (const auto* point = dynamic_cast<const CCadre_Point2D*>(&frame)) {
    copy = new CCadre_Point2D(point->X2, point->Y2);
  } else if (dynamic_cast<const CCadre_S_F*>(&frame)) {
    copy = new CCadre_S_F(frame.S, frame.F);
  } else if (dynamic_cast<const CCadre_F*>(&frame)) {
    copy = new CCadre_F(frame.F);
  } else if (dynamic_cast<const CCadre_S*>(&frame)) {
    copy = new CCadre_S(frame.S);
  } else if (const auto* dwell = dynamic_cast<const CCadre_G04*>(&frame)) {
    copy = new CCadre_G04(dwell->dwell);
  }
  if (!copy) return nullptr;
  CopyBaseValues(frame, *copy);
  // The shift comes before BuildUnits so that the path elements are made from the final position:
  // a line ending at X2 = 10 with dx = 5 is built to 15.
  if (dx != 0 || dy != 0 || dz != 0) copy->Move(dx, dy, dz);
  copy->BuildUnits();
  return copy;
}
