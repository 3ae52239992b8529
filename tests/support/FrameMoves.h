#pragma once
// The moves of an operation's frames for the path checker: lines (rapid or
// feed), XY-plane arcs and helices, rapid points, the moves a helix or a
// pendulum entry frame and a machine cycle (its cycles in use, for a group) hold, the travel of a shift of the
// work origin or a rotation, and a subprogram's moves at the place of each
// call. Arcs of other planes are taken as their chords and counted. A frame
// that moves the tool in a way not read here is named in `unread`: never
// dropped silently (MovesOfFrames makes it a test failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Contour.h"
#include "core/NodeList.h"
#include "core/PlaneGeometry.h"
#include "ncout/Cadre.h"
#include "ncout/CycleAuto.h"
#include "ncout/MotionFrames.h"
#include "ncout/SpiralFrame.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "tests/support/PathChecker.h"

namespace pathcheck {

struct FrameMoves {
  std::vector<Move> moves;
  int otherPlane = 0;               // arcs outside the XY plane, taken as chords
  std::vector<std::string> unread;  // frames that move the tool and were not read
};

namespace frames_detail {

// Frames that only set words (speed, feed, coolant, tool, comments, markers).
inline bool MovesNothing(CCadreISO* f) {
  return dynamic_cast<CCadre_F*>(f) || dynamic_cast<CCadre_S*>(f) || dynamic_cast<CCadre_S_F*>(f) ||
         dynamic_cast<CCadre_G04*>(f) || dynamic_cast<CCadre_Comment*>(f) || dynamic_cast<CCadre_M3*>(f) ||
         dynamic_cast<CCadre_M4*>(f) || dynamic_cast<CCadre_M5*>(f) || dynamic_cast<CCadre_M1*>(f) ||
         dynamic_cast<CCadre_M8*>(f) || dynamic_cast<CCadre_M9*>(f) || dynamic_cast<CCadre_M30*>(f) ||
         dynamic_cast<CCadre_T*>(f) || dynamic_cast<CCadre_SP*>(f) || dynamic_cast<CCadre_NameOper*>(f) ||
         dynamic_cast<CCadre_BegOper*>(f) || dynamic_cast<CCadre_EndOper*>(f) || dynamic_cast<CCadre_Head*>(f) ||
         dynamic_cast<CCadre_End*>(f) || dynamic_cast<CCadre_Safe*>(f) || dynamic_cast<CCadre_STOCK_min*>(f) ||
         dynamic_cast<CCadre_STOCK_max*>(f) || dynamic_cast<CCadre_G66*>(f) ||
         dynamic_cast<CCadre_BegSubProgram*>(f) || dynamic_cast<CCadre_EndSubProgram*>(f);
}

class Reader {
 public:
  explicit Reader(double startZ) : at_{0, 0, startZ} {}

  void Frames(const CNodeList& frames) {
    for (CNode* n = frames.Head(); n; n = n->next) Frame(n->As<CCadreISO>());
  }

  void Frame(CCadreISO* f) {
    if (!f) return;
    if (!started && (dynamic_cast<CCadre_LineG01*>(f) || dynamic_cast<CCadre_ArcG02*>(f))) {
      started = true;
      start = {f->X1, f->Y1, f->Z1};
    }
    if (dynamic_cast<CCadre_Point2D*>(f)) {
      Add(MoveKind::Rapid, {f->X2, f->Y2, at_.z});
    } else if (dynamic_cast<CCadre_LineG01*>(f)) {
      Add(f->isRapid ? MoveKind::Rapid : MoveKind::Feed, {f->X2, f->Y2, f->Z2});
    } else if (auto* arc = dynamic_cast<CCadre_ArcG02*>(f)) {
      Move& m = Add(f->isRapid ? MoveKind::Rapid : MoveKind::Feed, {f->X2, f->Y2, f->Z2});
      if (arc->nPlane == 0) {
        m.arc = arc->IsCounterClockwise() ? 1 : -1;
        m.cx = arc->XC;
        m.cy = arc->YC;
      } else {
        ++out.otherPlane;
      }
    } else if (dynamic_cast<CCadre_BegCylinderSpiral*>(f)) {
      // A helix or pendulum entry: the moves it holds.
      for (std::uint32_t i = 0; i < f->children.Count(); ++i) Frame(f->children[i]);
    } else if (auto* cycle = dynamic_cast<CCycle_Auto*>(f)) {
      Cycle(*cycle);
    } else if (dynamic_cast<CCadre_G54*>(f) || dynamic_cast<CCadre_G73*>(f)) {
      // The travel from the last place to the next (none for a rotation in place).
      if (std::fabs(f->X2 - f->X1) + std::fabs(f->Y2 - f->Y1) + std::fabs(f->Z2 - f->Z1) > 1e-9) {
        Add(MoveKind::Rapid, {f->X1, f->Y1, f->Z1});
        Add(MoveKind::Rapid, {f->X2, f->Y2, f->Z2});
      }
    } else if (auto* call = dynamic_cast<CCadre_CallSubProgram*>(f)) {
      Call(*call);
    } else if (dynamic_cast<CSubProgram*>(f)) {
      out.unread.push_back("a subprogram block in the frame list");
    } else if (!MovesNothing(f)) {
      out.unread.push_back(std::string("frame ") + typeid(*f).name() + " kind '" + f->kind + "'");
    }
  }

  FrameMoves out;
  bool started = false;  // `start` holds the start of the first line or arc
  Point start;

 private:
  Move& Add(MoveKind kind, Point to) {
    Move m;
    m.kind = kind;
    m.to = to;
    m.from = known_ ? at_ : Point{to.x, to.y, at_.z};
    known_ = true;
    at_ = to;
    out.moves.push_back(m);
    return out.moves.back();
  }

  // A machine cycle: the moves it holds (of a group, those of its cycles in
  // use). A cycle that machines a volume with no moves, or whose moves leave
  // out some of the places it is repeated at, is left to the controller.
  void Cycle(CCycle_Auto& cycle) {
    if (cycle.isGroup) {
      for (size_t i = 0; i < cycle.childCycles.size(); ++i)
        if (CCycle_Auto* child = cycle.ChildCycle(i); child && child->isEnabled) Cycle(*child);
      return;
    }
    if (cycle.MotionCount() == 0) {
      if (cycle.MachinesVolume()) out.unread.push_back("a cycle that machines a volume by no moves of its own");
      return;
    }
    for (std::uint32_t i = 0; i < cycle.MotionCount(); ++i) Frame(cycle.MotionAt(i));
    if (cycle.pProfile && PlaceLeftOut(*cycle.pProfile, cycle))
      out.unread.push_back("a cycle repeated at places its moves leave out");
  }

  // Is a place of the profile farther from every move's end (by more than
  // 0.01) than the profile's base is?
  static bool PlaceLeftOut(const CYCLE_PROFILE& profile, const CCycle_Auto& cycle) {
    if (!profile.outer || profile.points.IsEmpty()) return false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    profile.outer->GetBox(x0, x1, y0, y1);
    auto nearest = [&](double dx, double dy) {
      double best = std::numeric_limits<double>::infinity();
      for (std::uint32_t i = 0; i < cycle.MotionCount(); ++i)
        if (const CCadreISO* m = cycle.MotionAt(i))
          best = std::min(best, std::hypot(std::max({x0 + dx - m->X2, 0.0, m->X2 - x1 - dx}),
                                           std::max({y0 + dy - m->Y2, 0.0, m->Y2 - y1 - dy})));
      return best;
    };
    const double base = nearest(0, 0);
    for (CNode* n = profile.points.Head(); n; n = n->next)
      if (const PROFILE_POINT* p = n->As<PROFILE_POINT>())
        if (nearest(p->x - profile.baseX, p->y - profile.baseY) > base + 0.01) return true;
    return false;
  }

  // The subprogram's moves shifted to the place, then turned about where
  // its first line or arc starts there.
  void Call(const CCadre_CallSubProgram& call) {
    if (!call.pSubProgram) {
      out.unread.push_back("a call of no subprogram");
      return;
    }
    Reader body(at_.z);
    body.Frames(call.pSubProgram->output);
    out.otherPlane += body.out.otherPlane;
    out.unread.insert(out.unread.end(), body.out.unread.begin(), body.out.unread.end());
    if (body.out.moves.empty()) return;
    const double c = std::cos(call.dPlaceAngle), s = std::sin(call.dPlaceAngle);
    const bool turn = std::fabs(call.dPlaceAngle) > 1e-9;
    const Point first = body.started ? body.start : body.out.moves.front().from;
    const double px = first.x + call.dPlaceX, py = first.y + call.dPlaceY;
    auto place = [&](double& x, double& y) {
      x += call.dPlaceX;
      y += call.dPlaceY;
      if (turn) RotatePoint2D(px, py, x, y, c, s);
    };
    for (size_t i = 0; i < body.out.moves.size(); ++i) {
      Move m = body.out.moves[i];
      place(m.to.x, m.to.y);
      m.to.z += call.dPlaceZ;
      if (m.arc) place(m.cx, m.cy);
      Move& added = Add(m.kind, m.to);
      added.arc = m.arc;
      added.cx = m.cx;
      added.cy = m.cy;
    }
  }

  Point at_;
  bool known_ = false;
};

}  // namespace frames_detail

inline FrameMoves ReadFrameMoves(const CNodeList& frames, double startZ = 1e4) {
  frames_detail::Reader reader(startZ);
  reader.Frames(frames);
  return reader.out;
}

// The moves for a test: a frame that moves the tool and cannot be read fails
// the test.
inline std::vector<Move> MovesOfFrames(const CNodeList& frames, double startZ = 1e4, int* otherPlane = nullptr) {
  FrameMoves read = ReadFrameMoves(frames, startZ);
  for (const std::string& what : read.unread) ADD_FAILURE() << "path checker: not read: " << what;
  if (otherPlane) *otherPlane = read.otherPlane;
  return std::move(read.moves);
}

}  // namespace pathcheck
