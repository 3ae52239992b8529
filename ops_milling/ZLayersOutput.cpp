// Congruent layers of the Z-level computation and the output of the layers'
// paths as frames, repeated through subprograms where layers are copies of
// one another; the hand-over of the layers' display and residual data.
#include <cmath>
#include <new>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/SubProgram.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "ops_milling/ZLayerRecord.h"
#include "ops_milling/ZLayers.h"
#include "platform/kernel/MbSolid.h"
#include "strategy/RegionContour.h"

namespace {

CContour* C(CNode* n) { return n ? n->As<CContour>() : nullptr; }

struct Pt {
  double x = 0, y = 0, z = 0;
};

// Gives one point per element, its start, so an index into the list is also an element index.
// MatchLoops relies on this when it passes a found index to StartAt.
std::vector<Pt> StartPoints(const CContour* c) {
  std::vector<Pt> points;
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    points.push_back({e->sx, e->sy, e->sz});
  }
  return points;
}

// Tries to lay loop D of the earlier layer onto loop C of the new one turned
// by t; D is made to start (and run) as C does when the points agree.
bool MatchLoops(CContour* c, CContour* d, double t) {
  std::vector<Pt> cp = StartPoints(c);
  // Equal, non-zero counts are what allow the indexing by k into both lists and the reads of cp[0]
  // below.
  if (cp.empty() || cp.size() != size_t(d->Count())) return false;
  double dx0 = 0, dy0 = 0;
  d->GetStartPointUnchecked(dx0, dy0);
  // D's point that C's start falls on: D turned by t about it and laid on
  // C's start must give C's points, in D's order or against it.
  const std::vector<Pt> dp = StartPoints(d);
  const size_t n = dp.size();
  int start = -1;
  for (size_t i = 0; i < n && start < 0; ++i) {
    for (int sense : {1, -1}) {
      bool all = true;
      for (size_t k = 0; k < n && all; ++k) {
        // Adding n keeps the index from going negative when D is walked backwards. With n = 4, i =
        // 1 and sense = -1, k = 0..3 visits points 1, 0, 3, 2.
        const Pt& q = dp[(i + n + sense * static_cast<long>(k) % static_cast<long>(n)) % n];
        const double rx = q.x - dp[i].x, ry = q.y - dp[i].y;
        const double r = std::hypot(rx, ry);
        // The turn is subtracted from the point's direction angle: a point at (10, 0) from the
        // pivot with t = pi/2 lands at (0, -10). A point on the pivot has no direction, so 0
        // stands in and r cancels it.
        const double a = (r > g_Tolerance ? VectorAngle(0, 0, rx, ry) : 0.0) - t;
        all = SamePoint2D(cp[0].x + r * std::cos(a), cp[0].y + r * std::sin(a), cp[k].x, cp[k].y);
      }
      if (all) {
        start = int(i);
        break;
      }
    }
  }
  if (start < 0) return false;
  // The candidate start: D's point that falls on C's start, with D turned
  // about its own original start; keep D's geometry and restart it there.
  CContour* trial = d->Clone();
  // All trials run on the clone, so a failed angle leaves D as it was and IsLayerCopy can try the
  // next one on it.
  region_contour::StartAt(trial, start);
  // Transform about D's original start, so that the point found stays put.
  auto place = [&](const CContour* contour) {
    std::vector<Pt> points = StartPoints(contour);
    for (Pt& p : points) {
      const double rx = p.x - dx0, ry = p.y - dy0;
      const double r = std::hypot(rx, ry);
      const double a = (r > g_Tolerance ? VectorAngle(0, 0, rx, ry) : 0.0) - t;
      p.x = r * std::cos(a);
      p.y = r * std::sin(a);
    }
    // Shift so that the first point lies on C's start.
    if (!points.empty()) {
      // The shift cancels whatever centre the turn used, so only the angle matters for the result.
      // Heights are not shifted, and the 3D comparison below therefore needs equal z.
      const double sx = cp[0].x - points[0].x, sy = cp[0].y - points[0].y;
      for (Pt& p : points) p.x += sx, p.y += sy;
    }
    return points;
  };
  std::vector<Pt> tp = place(trial);
  // The search accepts either direction without recording which one fitted; the second point tells
  // whether the trial has to be reversed. A loop of one point has no direction to check.
  if (cp.size() > 1 && !SamePoint2D(tp[1].x, tp[1].y, cp[1].x, cp[1].y)) {
    trial->Reverse();
    tp = place(trial);
  }
  bool same = tp.size() == cp.size();
  for (size_t i = 0; same && i < cp.size(); ++i)
    same = SamePoint3D(tp[i].x, tp[i].y, tp[i].z, cp[i].x, cp[i].y, cp[i].z);
  // Equal vertices do not prove equal loops, because a line and an arc can join the same two
  // points. The element data has to agree as well.
  same = same && trial->SameIsSourFlags(c) && trial->SameRadiiAndDirs(c);
  if (same) {
    // D takes the order and direction of the trial.
    d->DeleteElements();
    d->AppendCopy(trial);
  }
  trial->Free();
  delete trial;
  return same;
}

// Chains copies of the layer's level contours into one contour for the radius and centre tests.
// The caller owns the result and releases it with FreeMerged.
CContour* MergedLevels(ZLayer* layer) {
  CContour* merged = (new CContour)->Init();
  for (CNode* n = layer->levelContours.Head(); n; n = n->next) merged->AppendCopy(C(n));
  return merged;
}

void FreeMerged(CContour* c) {
  c->Free();
  delete c;
}

// Makes the same RotatePoint2D call, with cosine and sine of the angle, as HandOver does, so
// frames and handed-over data turn the same way. A sign change must be made in both.
void RotateClockwise(double cx, double cy, double& x, double& y, double a) {
  RotatePoint2D(cx, cy, x, y, std::cos(a), std::sin(a));
}

}  // namespace

// More than a query: on success the placement of the newer layer is appended to the earlier
// layer's copies, and matched loops of the earlier layer may be restarted or reversed. The newer
// layer is only read. A null layer or one without levels is never a copy.
bool IsLayerCopy(ZLayer* newer, ZLayer* earlier) {
  if (!newer || !earlier) return false;
  const int count = newer->levelContours.Count();
  if (count == 0 || count != earlier->levelContours.Count()) return false;
  for (CNode *n = newer->levelContours.Head(), *e = earlier->levelContours.Head(); n && e; n = n->next, e = e->next) {
    if (C(n)->Count() == 0 || C(e)->Count() == 0) return false;
    double x = 0, y = 0, zn = 0, ze = 0;
    C(n)->GetStartPoint3D(x, y, zn);
    C(e)->GetStartPoint3D(x, y, ze);
    // Levels are compared in list order and must start at the same height, because the copy
    // recorded below gets only a shift in the plane and an angle; its dz is not set here.
    if (std::fabs(zn - ze) >= g_Tolerance) return false;
  }

  CContour* mergedN = MergedLevels(newer);
  CContour* mergedE = MergedLevels(earlier);
  double radiusN = 0, radiusE = 0;
  // The return value is used as the layer's orientation and the out parameter as its radius. The
  // difference of the two orientations is the first turn tried on the loops.
  const double orientN = mergedN->GetCircleRadius(radiusN);
  const double orientE = mergedE->GetCircleRadius(radiusE);
  bool circles = true;
  for (CContour* m : {mergedN, mergedE})
    for (CNode* n = m->elements.Head(); n; n = n->next) circles = circles && n->As<CElement>()->type == 'C';
  double cNx = 0, cNy = 0, cEx = 0, cEy = 0;
  if (mergedN->Count() > 0) {
    cNx = mergedN->ElementAt(0)->cx, cNy = mergedN->ElementAt(0)->cy;
    cEx = mergedE->ElementAt(0)->cx, cEy = mergedE->ElementAt(0)->cy;
  }
  FreeMerged(mergedN);
  FreeMerged(mergedE);

  // A circle looks the same at every turn, so centres alone give the placement and the angle keeps
  // its default. Centres (10, 0) earlier and (60, 20) newer give a shift of (50, 20) with pivot
  // (10, 0).
  if (circles && radiusN > 0.1 && radiusE > 0.1 && std::fabs(radiusN - radiusE) < g_Tolerance) {
    ZLayerCopy copy;
    copy.dx = cNx - cEx;
    copy.dy = cNy - cEy;
    copy.pivotX = cEx;
    copy.pivotY = cEy;
    earlier->copies.push_back(copy);
    return true;
  }

  // Loops of the same levels in pairs.
  std::vector<std::pair<CContour*, CContour*>> pairs;
  for (CNode *n = newer->levelContours.Head(), *e = earlier->levelContours.Head(); n && e; n = n->next, e = e->next) {
    // Loops are paired by their position in the lists, so the same loops stored in another order
    // are not recognised as a copy.
    if (C(n)->children.Count() != C(e)->children.Count()) return false;
    for (CNode *a = C(n)->children.Head(), *b = C(e)->children.Head(); a && b; a = a->next, b = b->next) {
      if (C(a)->Count() != C(b)->Count() || C(a)->Count() == 0) return false;
      pairs.push_back({C(a), C(b)});
    }
  }
  // Without a pair of loops there is nothing to take the shift and the pivot from.
  if (pairs.empty()) return false;

  const double t0 = orientE - orientN;
  double t = t0;
  bool first = true;
  double u = 0, v = 0, pivotX = 0, pivotY = 0;
  for (auto& [c, d] : pairs) {
    // With t0 = 0.5 the turns tried are 0.5, -0.5, -3.64 and 3.64. After a match t holds the angle
    // that fitted, so the next pair tries it first.
    const double tries[4] = {t, -t0, -t0 - g_Pi, t0 + g_Pi};
    bool matched = false;
    for (double candidate : tries) {
      if (MatchLoops(c, d, candidate)) {
        t = candidate;
        matched = true;
        break;
      }
    }
    if (!matched) return false;
    if (first) {
      // The shift lays the earlier layer's first loop start onto the new one's.
      double cx = 0, cy = 0, dx = 0, dy = 0;
      // Read only after MatchLoops, which has moved D's start to the vertex matching C's start;
      // before that the two starts need not correspond.
      c->GetStartPointUnchecked(cx, cy);
      d->GetStartPointUnchecked(dx, dy);
      u = cx - dx;
      v = cy - dy;
      pivotX = dx;
      pivotY = dy;
      first = false;
    }
  }
  // Keep the angle in (-pi, pi].
  while (t > g_Pi) t -= 2 * g_Pi;
  while (t <= -g_Pi) t += 2 * g_Pi;
  ZLayerCopy copy;
  copy.dx = u;
  copy.dy = v;
  // A turn of 3.64 has become -2.64 by now. One within tolerance is stored as exactly 0, which
  // OutputLayers writes as a plain shift without G73 frames.
  copy.angle = std::fabs(t) < g_Tolerance ? 0.0 : t;
  copy.pivotX = pivotX;
  copy.pivotY = pivotY;
  earlier->copies.push_back(copy);
  return true;
}

// Shortens the links between copies by going to the nearest remaining shift each time, with the
// first entry kept in place. Shifts of 0, 100, 10, 50 along X become 0, 10, 50, 100. Fewer than
// three copies leave nothing to choose.
void OrderLayerCopies(ZLayer* layer) {
  if (!layer || layer->copies.size() < 3) return;
  std::vector<ZLayerCopy> rest(layer->copies.begin() + 1, layer->copies.end());
  std::vector<ZLayerCopy> ordered{layer->copies.front()};
  while (!rest.empty()) {
    // This reference may be used only before the push_back below, which can move the vector's
    // storage.
    const ZLayerCopy& last = ordered.back();
    double best = 1000000.0;
    size_t chosen = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
      const double d = Distance2D(last.dx, last.dy, rest[i].dx, rest[i].dy);
      if (d < best) {
        best = d;
        chosen = i;
      }
    }
    ordered.push_back(rest[chosen]);
    rest.erase(rest.begin() + long(chosen));
  }
  layer->copies = ordered;
}

// With isSubProg each layer's path becomes a subprogram, called once per entry in the layer's
// copies; otherwise the path is written where it lies and copies are not read. lastX and lastY
// carry the tool's place from one path to the next.
void CMill_Z_LAYERS::OutputLayers(const ZLevelParams& p, CNodeList& layers) {
  if (isSubProg && !isQuiet) {
    int count = 0;
    if (IMillPlan* plan = GetMillPlan())
      for (int i = 0; i < nIndexInPlan; ++i)
        if (CMill* other = plan->GetTurn(i)) count += other->listSubPrograms.Count();
    // Numbering continues after the subprograms of the turns before this one in the plan: if they
    // hold 2 and 3, this operation starts at 6.
    ModalState.nSubProgram = 1 + count;
  }
  const double h = RetractZ;
  double lastX = 0, lastY = 0;
  if (!layers.IsEmpty()) {
    double x = 0, y = 0, z = 0;
    layers.Head()->As<ZLayer>()->path->GetStartPoint3D(x, y, z);
    // Has to come before the loop, which shifts the paths to the origin when subprograms are used.
    BeginOperationFrames(x, y, z);
    lastX = x;
    lastY = y;
  }
  bool firstLayer = true;
  for (CNode* n = layers.Head(); n; n = n->next) {
    ZLayer* layer = n->As<ZLayer>();
    CContour* path = layer->path;
    CSubProgram* sub = nullptr;
    if (isSubProg) {
      sub = new CSubProgram(listCadres);
      sub->name = sNameMill;
      listSubPrograms.Append(sub);
    }
    double x0 = 0, y0 = 0, z0 = 0, xe = 0, ye = 0, ze = 0;
    // Both ends are taken before the path is shifted, since the calls and links below need them at
    // the layer's real place.
    path->GetStartPoint3D(x0, y0, z0);
    path->GetEndPoint3D(xe, ye, ze);
    if (sub) {
      // The subprogram runs relative to its start: with a start at (30, 40), the point (35, 40)
      // becomes (5, 0). Z is kept, and the path stays shifted afterwards.
      path->Move(-x0, -y0, 0);
      if (p.bottomAllowance > 0.001) listCadres.Append(new CCadre_S_F(Nshp, Spod));
      listCadres.Append(new CCadre_Point2D(0, 0));
    } else {
      if (!firstLayer && p.bottomAllowance > 0.001) listCadres.Append(new CCadre_S_F(Nshp, Spod));
      // For the first layer the last position is its own start, so this link has no length there.
      AppendLineFrame(lastX, lastY, h, x0, y0, h, -1, true, false, false, nullptr);
      lastX = xe;
      lastY = ye;
    }
    PathToFrames(path, listCadres);
    if (sub) {
      sub->BuildFrames(listCadres);
      for (const ZLayerCopy& copy : layer->copies) {
        double cx = x0 + copy.dx, cy = y0 + copy.dy;
        const double cz = copy.dz;
        double endX = xe + copy.dx, endY = ye + copy.dy;
        if (std::fabs(copy.angle) < g_Tolerance) {
          AppendBuilt(listCadres, new CCadre_G54(lastX, lastY, h, cx, cy, h, cx, cy, cz));
          AppendBuilt(listCadres, new CCadre_CallSubProgram(cx, cy, cz, 0, sub, 0));
        } else {
          // The copy is shifted first and then turned, so the pivot shifts along: pivot (10, 0)
          // with shift (50, 20) turns about (60, 20).
          const double px = copy.dx + copy.pivotX, py = copy.dy + copy.pivotY;
          RotateClockwise(px, py, cx, cy, copy.angle);
          RotateClockwise(px, py, endX, endY, copy.angle);
          AppendBuilt(listCadres, new CCadre_G54(lastX, lastY, h, cx, cy, h, cx, cy, cz));
          AppendBuilt(listCadres, new CCadre_G73(cx, cy, h, cx, cy, h, copy.angle));
          AppendBuilt(listCadres, new CCadre_CallSubProgram(cx, cy, cz, copy.angle, sub, 0));
          // Sets the angle back to 0 so that the turn does not carry over to the next copy.
          AppendBuilt(listCadres, new CCadre_G73(cx, cy, h, cx, cy, h, 0));
        }
        lastX = endX;
        lastY = endY;
      }
    }
    firstLayer = false;
  }
  // Puts the origin back to 0, 0, 0 after the copies' shifts, before the closing moves, which use
  // unshifted coordinates.
  if (isSubProg) AppendBuilt(listCadres, new CCadre_G54(lastX, lastY, h, lastX, lastY, h, 0, 0, 0));
  if (!layers.IsEmpty()) EndOperationFrames(lastX, lastY, h);
}

// Without copies the layer's contours and residual pairs themselves pass to the region, and the
// layer's lists are cleared so that they are not held twice. With copies, each placement adds its
// own moved points, contours and solids.
void CMill_Z_LAYERS::HandOver(CNodeList& layers, bool withCopies) {
  CMathFacade math;
  auto addWorkPoint = [this](const RegionPointRecord& point) {
    void* memory = NewWorkRecord(sizeof(RegionPointRecord));
    new (memory) RegionPointRecord(point);
  };
  for (CNode* n = layers.Head(); n; n = n->next) {
    ZLayer* layer = n->As<ZLayer>();
    if (!withCopies) {
      for (const RegionPointRecord& point : layer->workPoints) addWorkPoint(point);
      pRegion->listLayerContours.AppendList(layer->displayContours);
      layer->displayContours.Clear();
      pRegion->listLayerPairs.AppendList(layer->residual);
      layer->residual.Clear();
      continue;
    }
    bool firstCopy = true;
    for (const ZLayerCopy& copy : layer->copies) {
      const double px = copy.dx + copy.pivotX, py = copy.dy + copy.pivotY;
      const double c = std::cos(copy.angle), s = std::sin(copy.angle);
      // The record is taken by value, so every placement starts from the unmoved point.
      for (RegionPointRecord point : layer->workPoints) {
        point.x += copy.dx;
        point.y += copy.dy;
        RotatePoint2D(px, py, point.x, point.y, c, s);
        addWorkPoint(point);
      }
      for (CNode* d = layer->displayContours.Head(); d; d = d->next) {
        CContour* contour = firstCopy ? C(d) : C(d)->Clone();
        contour->Move(copy.dx, copy.dy, 0);
        if (std::fabs(copy.angle) >= g_Tolerance) contour->Rotate(px, py, c, s);
        pRegion->listLayerContours.Append(contour);
      }
      for (CNode* r = layer->residual.Head(); r; r = r->next) {
        PairRecord* source = r->As<PairRecord>();
        MbSolid* solid = math.CopySolid(static_cast<MbSolid*>(source->first));
        if (!solid) continue;
        // The solid is turned before it is moved, hence the unshifted pivot; the contours above
        // are moved first and need px, py.
        if (std::fabs(copy.angle) >= g_Tolerance)
          math.RotateItemVertical(solid, copy.pivotX, copy.pivotY, -copy.angle);
        double wx = copy.dx, wy = copy.dy, wz = 0, ox = 0, oy = 0, oz = 0;
        g_LSC.LSCToWorld(wx, wy, wz);
        g_LSC.LSCToWorld(ox, oy, oz);
        // Subtracting the converted origin leaves a pure displacement: with the local origin at
        // (100, 0, 0) and parallel axes, a shift of (50, 20) gives (150, 20) - (100, 0) = (50,
        // 20).
        math.MoveItem(solid, wx - ox, wy - oy, wz - oz);
        auto* pair = new PairRecord;
        pair->first = solid;
        pair->second = math.CopySolid(static_cast<MbSolid*>(source->second));
        pRegion->listLayerPairs.Append(pair);
      }
      firstCopy = false;
    }
    layer->displayContours.Clear();  // the first copy took the contours themselves
  }
}
