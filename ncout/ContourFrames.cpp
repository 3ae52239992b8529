#include "ncout/ContourFrames.h"

#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"

namespace {

bool SameEnds(const CElement* e) {
  return std::fabs(e->sx - e->ex) < 1e-6 && std::fabs(e->sy - e->ey) < 1e-6 && std::fabs(e->sz - e->ez) < 1e-6;
}

CCadreISO* NewArc(const CElement* e, double x1, double y1, double z1, double x2, double y2, double z2) {
  if (e->direction > 0)
    return new CCadre_ArcG02(e->plane, e->cx, e->cy, e->cz, e->radius, x1, y1, z1, x2, y2, z2, e->feed,
                             e->isSour != 0);
  return new CCadre_ArcG03(e->plane, e->cx, e->cy, e->cz, e->radius, x1, y1, z1, x2, y2, z2, e->feed,
                           e->isSour != 0);
}

void AppendMove(CCadreISO* frame, CNodeList& frames) {
  frame->BuildUnits();
  frames.Append(frame);
}

void ContourToFrames(CContour* contour, CNodeList& frames, bool rapid) {
  if (!contour || contour->Count() == 0) return;
  const CElement* first = contour->ElementAt(0);
  if (!first) return;
  const double z = rapid ? 1000.0 : first->sz;
  AppendMove(new CCadre_LineG01(1000.0, 1000.0, z, first->sx, first->sy, first->sz, -1.0, rapid, false, false),
             frames);
  for (int i = 0; i < contour->Count(); ++i) ElementToFrame(contour->ElementAt(i), frames);
}

} // namespace

void ElementToFrame(CElement* e, CNodeList& frames) {
  if (!e) return;
  switch (e->type) {
    case 'L':
      if (SameEnds(e)) return;
      AppendMove(new CCadre_LineG01(e->sx, e->sy, e->sz, e->ex, e->ey, e->ez, e->feed, e->isSour != 0, false,
                                    false),
                 frames);
      break;
    case 'A':
      if (SameEnds(e)) return;
      AppendMove(NewArc(e, e->sx, e->sy, e->sz, e->ex, e->ey, e->ez), frames);
      break;
    case 'C': {
      double sx = e->sx, sy = e->sy, sz = e->sz;
      if (CNode* tail = frames.Tail()) {
        const CCadreISO* last = tail->As<CCadreISO>();
        sx = last->X2;
        sy = last->Y2;
        sz = last->Z2;
      }
      const double ox = 2 * e->cx - sx, oy = 2 * e->cy - sy;
      AppendMove(NewArc(e, sx, sy, sz, ox, oy, sz), frames);
      AppendMove(NewArc(e, ox, oy, sz, sx, sy, sz), frames);
      break;
    }
    case 'F':
      if (std::fabs(ModalState.F - e->feed) > 0.001) frames.Append(static_cast<CCadreISO*>(new CCadre_F(e->feed)));
      break;
    case 'P':
      frames.Append(static_cast<CCadreISO*>(new CCadre_G04(e->radius)));
      break;
    case 'R':
      frames.Append(static_cast<CCadreISO*>(new CCadre_S_F(e->spindle, e->feed)));
      break;
    default:
      break;
  }
}

void ContourToFramesRapid(CContour* contour, CNodeList& frames) { ContourToFrames(contour, frames, true); }
void ContourToFramesFeed(CContour* contour, CNodeList& frames) { ContourToFrames(contour, frames, false); }
