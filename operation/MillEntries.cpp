// Entries of the tool into the material (straight plunge, helix, pendulum,
// polygonal helix, ramp along a region loop), the feed elements around them,
// and the approach, link and retract frames of an operation.
#include "operation/MillEntries.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "operation/PlungeRecord.h"
#include "postproc/FrameTemplates.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

std::atomic<RegionFirstPassAccessor> s_firstPass{nullptr};  // set by every region node, on any thread

CElement* NewFeedElement(double x, double y, double z, double spindle, double feed) {
  CElement* e = (new CElement)->Init(x, y, z, x, y, z, 'R', 0);
  e->spindle = spindle;
  e->feed = feed;
  return e;
}

CElement* AddLine(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2) {
  CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', 0);
  c->elements.Append(e);
  return e;
}

// An arc in the XY plane; the centre lies at the start level.
CElement* AddArc(CContour* c, double x1, double y1, double z1, double x2, double y2, double z2, double cx,
                 double cy, double r, int direction) {
  CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'A', 0);
  e->cx = cx;
  e->cy = cy;
  e->radius = r;
  e->direction = direction;
  c->elements.Append(e);
  return e;
}

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// The safety heights of the setup (0 without one).
void SafetyHeights(double& z0, double& z1) {
  z0 = z1 = 0;
  if (CSPID* setup = GetSPID()) {
    z0 = setup->SaftyZone.Z0;
    z1 = setup->SaftyZone.Z1;
  }
}

// Chords per turn that keep the deviation from the arc within accuracy a.
int ChordsPerTurn(double r, double a) {
  const double ratio = std::sqrt((2 * r - a) * a) / r;
  if (!(ratio >= -1 && ratio <= 1)) return 10;
  const double s = std::asin(ratio);
  if (!(s > 1e-6)) return 10;
  return static_cast<int>(g_Pi / s + 1e-6);
}

bool HasSpiralTemplate() { return g_FrameTemplates[FK_SpiralCyl] != nullptr; }

}  // namespace

void SetRegionFirstPassAccessor(RegionFirstPassAccessor accessor) { s_firstPass = accessor; }

CContour* RegionFirstPass(CRegionNode* node) {
  const RegionFirstPassAccessor accessor = s_firstPass;
  return node && accessor ? accessor(node) : nullptr;
}

// ---------------------------------------------------------------- feed elements

void ChangeFeed(CMill*, CContour* contour, double spindle, double feed) {
  if (!contour) return;
  double x = 0, y = 0, z = 0;
  if (contour->Count() == 0)
    ShowHostError(u"ChangeFeed: пустой контур");
  else
    contour->GetEndPoint3D(x, y, z);
  contour->elements.Append(NewFeedElement(x, y, z, spindle, feed));
}

void InsertFeed(CMill*, CContour* contour, double spindle, double feed) {
  if (!contour) return;
  double x = 0, y = 0, z = 0;
  if (contour->Count() == 0)
    ShowHostError(u"InsertFeed: пустой контур");
  else
    contour->GetStartPoint3D(x, y, z);
  contour->elements.InsertBefore(0, NewFeedElement(x, y, z, spindle, feed));
}

// ---------------------------------------------------------------- straight entry

CContour* CMill::BuildStraightEntry(double x, double y, double z, double h, const CParamPlungeZ* record) {
  CContour* c = (new CContour)->Init();
  const double e = record ? record->LoweringLength : 0.0;
  const bool ownFeed = record && record->isOwnFeed;
  const bool loweringFeed = record && record->isLoweringFeed;
  CElement* down = AddLine(c, x, y, z + h + e, x, y, z + e);
  if (ownFeed) down->feed = record->Feed;
  if (e > 0.001) {
    CElement* last = AddLine(c, x, y, z + e, x, y, z);
    if (loweringFeed)
      last->feed = record->LoweringFeed;
    else if (ownFeed)
      last->feed = record->Feed;
    else
      return c;
  }
  if (ownFeed || loweringFeed) ChangeFeed(this, c, Nshp, Spod);
  return c;
}

// ---------------------------------------------------------------- helix and ramp

namespace {

// The ramp along the node's first pass loop (see BuildHelixEntry).
CContour* BuildRamp(CMill* op, CRegionNode* node, double zTop, double depth, const CParamPlungeZ& rec, int w) {
  CContour* loop = RegionFirstPass(node);
  if (!loop) return nullptr;
  CElement* approach = nullptr;
  if (loop->Count() > 0 && loop->ElementAt(0)->markDescent) {
    approach = loop->ElementAt(0);
    loop->elements.RemoveAt(0);
  }
  CContour* c = loop->Clone();
  for (CNode* n = c->elements.Head(); n;) {
    CNode* next = n->next;
    CElement* e = n->As<CElement>();
    if (e->markDescent) {
      c->elements.Remove(e);
      delete e;
    }
    n = next;
  }
  // a loop with a rapid move (a lift between cuts) is no way down through
  // the material: no ramp, the caller enters otherwise
  bool rapid = false;
  for (CNode* n = c->elements.Head(); n && !rapid; n = n->next) rapid = n->As<CElement>()->isSour != 0;
  if (rapid) {
    if (approach) loop->elements.InsertBefore(0, approach);
    FreeContour(c);
    return nullptr;
  }
  if (c->Count() == 0) {
    // nothing to ramp along; the approach piece taken from the loop is kept
    if (approach) c->elements.Append(approach);
    return c;
  }
  const bool closed = c->CloseWithLine();
  if (c->Count() == 1 && c->ElementAt(0)->type == 'C') {
    // a full circle: two half arcs, the second from the opposite point back
    CElement* a = c->ElementAt(0);
    a->type = 'A';
    a->ex = 2 * a->cx - a->sx;
    a->ey = 2 * a->cy - a->sy;
    a->direction = w;
    a->ReleaseUnit();
    CElement* b = a->Clone();
    std::swap(b->sx, b->ex);
    std::swap(b->sy, b->ey);
    std::swap(b->sz, b->ez);
    b->direction = w;
    c->elements.Append(b);
  }
  double sx = 0, sy = 0, sz = 0;
  c->GetStartPoint3D(sx, sy, sz);
  c->Move(0, 0, zTop - sz);
  if (approach) approach->Move(0, 0, zTop - sz);

  double total = 0;
  for (CNode* n = c->elements.Head(); n; n = n->next) total += n->As<CElement>()->Length();
  // Without a ramp the approach piece goes back to the front of the loop, so
  // that the caller's other entry finds the loop as it was.
  auto giveUp = [&]() -> CContour* {
    if (approach) {
      approach->Move(0, 0, sz - zTop);
      loop->elements.InsertBefore(0, approach);
    }
    FreeContour(c);
    return nullptr;
  };
  if (!(depth > 1e-6) || !(total > g_Tolerance)) return giveUp();
  double drop = depth / std::ceil(depth / (std::tan(g_Pi * rec.Angle / 180.0) * total));
  if (!closed) drop /= 2;
  if (!(drop >= 0.01)) return giveUp();
  // one lap: element lengths taken while the loop is still flat
  double level = zTop;
  auto descend = [&](CElement* e, double length) {
    e->ReleaseUnit();
    e->sz = level;
    e->cz = level;
    level -= drop * length / total;
    e->ez = level;
  };
  CNodeList lengths;
  for (CNode* n = c->elements.Head(); n; n = n->next) lengths.AppendDouble(n->As<CElement>()->Length());
  {
    CNode* len = lengths.Head();
    for (CNode* n = c->elements.Head(); n; n = n->next, len = len->next) descend(n->As<CElement>(), len->Double());
  }
  if (!closed) {
    // back along the same way
    CNodeList back;
    CNode* len = lengths.Tail();
    for (CNode* n = c->elements.Tail(); n; n = n->prev, len = len->prev) {
      CElement* e = n->As<CElement>()->Clone();
      e->Reverse();
      descend(e, len->Double());
      back.Append(e);
    }
    for (CNode* n = back.Head(); n; n = n->next) c->elements.Append(n->Ptr());
    drop *= 2;
  }
  CContour* lap = c->Clone();
  for (int k = 1; level > zTop - depth + 1e-6; ++k) {
    CContour* copy = lap->Clone();
    copy->Move(0, 0, -k * drop);
    c->AppendCopy(copy);
    FreeContour(copy);
    level -= drop;
  }
  FreeContour(lap);
  if (approach) c->elements.InsertBefore(0, approach);
  if (rec.isOwnFeed) {
    InsertFeed(op, c, op->Nshp, rec.Feed);
    ChangeFeed(op, c, op->Nshp, op->Spod);
  }
  return c;
}

}  // namespace

CContour* CMill::BuildHelixEntry(CRegionNode* node, double x, double y, double zTop, double depth,
                                 const CParamPlungeZ* record, bool addBottomCircle, bool keepPitch) {
  if (!record || record->Angle < 0.5) return nullptr;
  const double R = record->Diameter / 2;
  if (!(R >= 0.1)) return nullptr;
  double u = record->LeadOffset;
  if (record->isHalfCircleLead) u = R / 2;
  const bool tangentLead = !record->isHalfCircleLead && std::fabs(u) > 1e-4;
  const int w = record->Direction == 1 ? 1 : -1;
  const double bottom = zTop - depth;
  if (node && !record->isHelixNotRamp) return BuildRamp(this, node, zTop, depth, *record, w);

  // nothing to descend, or an angle that leaves no helix (90 degrees and more)
  if (!(depth > 1e-6) || !(record->Angle < 90)) return nullptr;
  double pitch = std::tan(g_Pi * record->Angle / 180.0) * 2 * g_Pi * R;
  if (!(pitch > 1e-9) || !std::isfinite(pitch)) return nullptr;

  bool segments = record->isSegments != 0;
  // a stored count outside what the dialog accepts is taken at the nearest bound
  int N = std::clamp(record->SegmentsPerTurn, 2, 100);
  if ((g_Settings.isVerticalArcsToLines || g_Settings.isAllArcsToLines) && !segments) {
    N = ChordsPerTurn(R, g_Settings.ApproxAccuracy);
    segments = true;
  }
  if (!keepPitch) pitch = depth / std::ceil(depth / pitch);
  const bool ownFeed =
      record->isOwnFeed && record->Feed >= 0.1 && std::fabs(record->Feed - Spod) >= 0.1;
  const bool pendulum = segments && N == 2;

  CContour* c = (new CContour)->Init();
  if (!segments) {
    CElement* s = (new CElement)->Init(x, y, zTop, u, y, zTop, 'S', 0);
    s->cx = std::atan(pitch / (2 * g_Pi * R)) * 180.0 / g_Pi;
    s->cy = depth / pitch;
    s->cz = -depth;
    s->radius = R;
    s->direction = record->Direction == 0 ? 1 : 0;
    c->elements.Append(s);
  }
  // lead-in at the top, ending at the helix start (x + R, y)
  if (pendulum)
    AddLine(c, x, y, zTop, x + R, y, zTop);
  else if (record->isHalfCircleLead)
    AddArc(c, x, y, zTop, x + R, y, zTop, x + R / 2, y, R / 2, w);
  else if (tangentLead)
    AddArc(c, x + R - u, y + w * u, zTop, x + R, y, zTop, x + R - u, y, std::fabs(u), u > 0 ? w : -w);

  double H = zTop;
  double px = x + R, py = y;
  if (segments) {
    const double step = 2 * g_Pi / N;
    double t = 0;
    while (H > bottom + 1e-6) {
      t += record->Direction == 1 ? -step : step;
      const double next = std::max(H - pitch / N, bottom);
      const double qx = x + R * std::cos(t), qy = y + R * std::sin(t);
      AddLine(c, px, py, H, qx, qy, next);
      px = qx;
      py = qy;
      H = next;
    }
  } else {
    const double half = zTop - pitch / 2;
    for (int k = 0;; ++k) {
      const double dz = -k * pitch;
      if (zTop - pitch + dz < bottom - 1e-6) {
        // A kept pitch that does not fill the depth: the last turn descends
        // only to the bottom, never below it.
        const double top = zTop + dz, middle = (top + bottom) / 2;
        AddArc(c, x + R, y, top, x - R, y, middle, x, y, R, w)->cz = top;
        AddArc(c, x - R, y, middle, x + R, y, bottom, x, y, R, w)->cz = middle;
        H = bottom;
        break;
      }
      AddArc(c, x + R, y, zTop + dz, x - R, y, half + dz, x, y, R, w)->cz = zTop + dz;
      AddArc(c, x - R, y, half + dz, x + R, y, zTop - pitch + dz, x, y, R, w)->cz = half + dz;
      H = zTop - pitch + dz;
      if (!(H > bottom + 1e-6)) break;
    }
    px = x + R;
    py = y;
  }
  if (addBottomCircle && !HasSpiralTemplate() && record->SegmentsPerTurn > 2) {
    CElement* circle = (new CElement)->Init(px, py, H, px, py, H, 'C', 0);
    circle->cx = x;
    circle->cy = y;
    circle->cz = H;
    circle->radius = R;
    circle->direction = w;
    c->elements.Append(circle);
  }
  // lead-out at the bottom
  if (pendulum)
    AddLine(c, px, py, H, x, y, H);
  else if (record->isHalfCircleLead)
    AddArc(c, px, py, H, x, y, H, x + u, y, u, w);
  else if (tangentLead)
    AddArc(c, px, py, H, px - u, py - w * u, H, px - u, py, std::fabs(u), u > 0 ? w : -w);
  if (!segments) c->elements.Append((new CElement)->Init(x, y, H, x, y, H, '$', 0));
  if (ownFeed) {
    InsertFeed(this, c, Nshp, record->Feed);
    ChangeFeed(this, c, Nshp, Spod);
  }
  return c;
}

// ---------------------------------------------------------------- start, link and end frames

void CMill::BeginOperationFrames(double x, double y, double z) {
  nLinkCadres = 0;
  double z0 = 0, z1 = 0;
  SafetyHeights(z0, z1);
  IMillPlan* plan = GetMillPlan();
  CMill* prev = plan ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;
  if (prev && prev->nToolPosition == nToolPosition) {
    double ex = 0, ey = 0, ez = 0;
    prev->GetEndPoint(ex, ey, ez);
    if (AppendLineFrame(ex, ey, z0, x, y, z0, -1, true, false, false, nullptr)) ++nLinkCadres;
    if (AppendLineFrame(x, y, z0, x, y, z, -1, true, false, false, nullptr)) ++nLinkCadres;
  } else {
    listCadres.Append(new CCadre_Point2D(x, y));
    AppendLineFrame(x, y, z1, x, y, z, -1, true, false, false, nullptr);
  }
  StartX = x;
  StartY = y;
  StartZ = z;
  if (isCooler) listCadres.Append(new CCadre_M8());
}

void CMill::EndOperationFrames(double x, double y, double z) {
  if (isCooler) listCadres.Append(new CCadre_M9());
  // The operation ends here unless it retracts below: the next operation's
  // link starts from this point.
  EndX = x;
  EndY = y;
  EndZ = z;
  IMillPlan* plan = GetMillPlan();
  CMill* next = plan ? plan->NextActiveTurn(nIndexInPlan + 1) : nullptr;
  if (next && next->indPerehod != 2) return;
  double z0 = 0, z1 = 0;
  SafetyHeights(z0, z1);
  const double zr = next && next->nToolPosition == nToolPosition ? z0 : z1;
  if (AppendLineFrame(x, y, z, x, y, zr, -1, true, false, false, nullptr)) EndZ = zr;
}

void CMill::LinkFromPreviousOperation(double x, double y, double z) {
  IMillPlan* plan = GetMillPlan();
  CMill* prev = plan ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;
  if (!prev) return;
  int i = -1, index = 0;
  for (CNode* n = listCadres.Head(); n; n = n->next, ++index)
    if (index >= nHeadCadres && n->As<CCadreISO>()->kind == 'L') {
      i = index;
      break;
    }
  if (i >= 0) {
    for (int k = 0; k < nLinkCadres && i < listCadres.Count(); ++k) {
      delete listCadres.NodeAt(i)->As<CCadreISO>();
      listCadres.RemoveAt(i);
    }
  }
  nLinkCadres = 0;
  if (i < 0) return;
  double ex = 0, ey = 0, ez = 0;
  prev->GetEndPoint(ex, ey, ez);
  double z0 = 0, z1 = 0;
  SafetyHeights(z0, z1);
  auto insert = [&](double x1, double y1, double zz1, double x2, double y2, double zz2) {
    if (InsertLineFrame(i + nLinkCadres, x1, y1, zz1, x2, y2, zz2, -1, true, false, false)) ++nLinkCadres;
  };
  if (indPerehod == 0) {
    insert(ex, ey, ez, x, y, z);
  } else if (indPerehod == 1) {
    insert(ex, ey, ez, ex, ey, z0);
    insert(ex, ey, z0, x, y, z0);
    insert(x, y, z0, x, y, z);
  }
}
