#pragma once
// The moves of an operation's frames for the path checker: lines (rapid or
// feed), XY-plane arcs and helices, rapid points. Frames of other planes are
// taken as their chords and counted in `otherPlane`.
#include <vector>

#include "core/NodeList.h"
#include "ncout/Cadre.h"
#include "ncout/MotionFrames.h"
#include "tests/support/PathChecker.h"

namespace pathcheck {

inline std::vector<Move> MovesOfFrames(const CNodeList& frames, double startZ = 1e4, int* otherPlane = nullptr) {
  std::vector<Move> moves;
  Point at{0, 0, startZ};
  bool known = false;
  if (otherPlane) *otherPlane = 0;
  for (CNode* n = frames.Head(); n; n = n->next) {
    CCadreISO* f = n->As<CCadreISO>();
    Move m;
    if (dynamic_cast<CCadre_Point2D*>(f)) {
      m.kind = MoveKind::Rapid;
      m.to = {f->X2, f->Y2, at.z};
    } else if (dynamic_cast<CCadre_LineG01*>(f)) {
      m.kind = f->isRapid ? MoveKind::Rapid : MoveKind::Feed;
      m.to = {f->X2, f->Y2, f->Z2};
    } else if (auto* arc = dynamic_cast<CCadre_ArcG02*>(f)) {
      m.kind = f->isRapid ? MoveKind::Rapid : MoveKind::Feed;
      m.to = {f->X2, f->Y2, f->Z2};
      if (arc->nPlane == 0) {
        m.arc = arc->IsCounterClockwise() ? 1 : -1;
        m.cx = arc->XC;
        m.cy = arc->YC;
      } else if (otherPlane) {
        ++*otherPlane;
      }
    } else {
      continue;
    }
    m.from = known ? at : Point{m.to.x, m.to.y, at.z};
    known = true;
    at = m.to;
    moves.push_back(m);
  }
  return moves;
}

}  // namespace pathcheck
