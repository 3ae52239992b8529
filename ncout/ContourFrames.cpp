#include "ncout/ContourFrames.h"

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"

namespace {

// The output resolution: the NC text writes coordinates to three decimals.
constexpr double kResolution = 0.001;

double Distance(double x1, double y1, double z1, double x2, double y2, double z2) {
  return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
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

// The last move frame of the list, or null.
const CCadreISO* LastMove(CNodeList& frames) {
  CNode* tail = frames.Tail();
  if (!tail) return nullptr;
  const CCadreISO* last = tail->As<CCadreISO>();
  return last && (last->kind == 'L' || last->kind == 'A') ? last : nullptr;
}

// Where the element's move starts: where the last move ended when that is
// within the resolution of the element's start (an element too short to be
// written was left out before it), else the element's own start.
void MoveStart(const CElement* e, CNodeList& frames, double& x, double& y, double& z) {
  x = e->sx, y = e->sy, z = e->sz;
  if (const CCadreISO* last = LastMove(frames)) {
    if (Distance(last->X2, last->Y2, last->Z2, x, y, z) < kResolution) x = last->X2, y = last->Y2, z = last->Z2;
  }
}

// The length of an arc element's path from (x, y, z) to its end.
double ArcLength(const CElement* e, double x, double y, double z) {
  const double chord = Distance(x, y, z, e->ex, e->ey, e->ez);
  if (!(e->radius > 0) || chord < 1e-9) return chord;
  const double half = std::min(1.0, chord / 2 / e->radius);
  return std::max(chord, 2 * e->radius * std::asin(half));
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
  double sx, sy, sz;
  switch (e->type) {
    case 'L':
      // Shorter than the resolution: left out, the next move starts where
      // this one started.
      MoveStart(e, frames, sx, sy, sz);
      if (Distance(sx, sy, sz, e->ex, e->ey, e->ez) < kResolution) return;
      AppendMove(new CCadre_LineG01(sx, sy, sz, e->ex, e->ey, e->ez, e->feed, e->isSour != 0, false, false), frames);
      break;
    case 'A':
      MoveStart(e, frames, sx, sy, sz);
      if (ArcLength(e, sx, sy, sz) < kResolution) return;
      AppendMove(NewArc(e, sx, sy, sz, e->ex, e->ey, e->ez), frames);
      break;
    case 'C': {
      // Two halves from where the last move ended; a helical turn goes half
      // its rise in each.
      sx = e->sx, sy = e->sy, sz = e->sz;
      if (CNode* tail = frames.Tail()) {
        const CCadreISO* last = tail->As<CCadreISO>();
        sx = last->X2;
        sy = last->Y2;
        sz = last->Z2;
      }
      const double ez = std::fabs(e->ez - e->sz) > 1e-9 ? sz + (e->ez - e->sz) : sz;
      const double ox = 2 * e->cx - sx, oy = 2 * e->cy - sy, oz = (sz + ez) / 2;
      AppendMove(NewArc(e, sx, sy, sz, ox, oy, oz), frames);
      AppendMove(NewArc(e, ox, oy, oz, sx, sy, ez), frames);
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
