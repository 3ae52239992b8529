// Picked objects to pieces, pieces to chains.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "ops_milling/Contour.h"
#include "shell/Settings.h"

using namespace zavek::host;

namespace {

void ToNC(double p[3]) { g_LSC.WorldToLSC(p[0], p[1], p[2]); }

// A direction of the world in NC coordinates (only the rotation applies).
void DirectionToNC(const double origin[3], double d[3]) {
  // Both ends of the arrow from origin to origin + d are transformed and subtracted, which cancels
  // the translation. The copies a and b leave the caller's origin unchanged.
  double a[3] = {origin[0], origin[1], origin[2]};
  double b[3] = {origin[0] + d[0], origin[1] + d[1], origin[2] + d[2]};
  ToNC(a);
  ToNC(b);
  for (int i = 0; i < 3; ++i) d[i] = b[i] - a[i];
}

CElement* AddLine(CContour& c, const double a[3], const double b[3]) {
  CElement* e = (new CElement)->Init(a[0], a[1], a[2], b[0], b[1], b[2], 'L', 0);
  c.elements.Append(e);
  return e;
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool SameEnd(double x1, double y1, double z1, double x2, double y2, double z2) {
  return Near(x1, x2, g_Tolerance) && Near(y1, y2, g_Tolerance) && Near(z1, z2, g_Tolerance);
}

void StartOf(CContour* c, double p[3]) { c->GetStartPoint3D(p[0], p[1], p[2]); }
void EndOf(CContour* c, double p[3]) { c->GetEndPoint3D(p[0], p[1], p[2]); }

// The lower bound keeps a zero or negative setting from reaching Polyline.
double Accuracy() { return std::max(g_Settings.ApproxAccuracy, 0.001); }

}  // namespace

// Samples the curve and adds a line between neighbouring points. Nothing is added when the object
// is no curve or gives fewer than two whole points, so the target may stay empty.
void CMill_CONTOUR::AppendCurvePolyline(IUnknown* object, CContour& target) {
  ComPtr<IHostCurve> curve = ComPtr<IHostCurve>::QueryFrom(object);
  if (!curve) return;
  std::vector<double> points = curve->Polyline(Accuracy());
  if (points.size() < 6 || points.size() % 3 != 0) return;
  double t0 = 0, t1 = 0;
  curve->ParamRange(t0, t1);
  double first[3], last[3];
  curve->PointAt(t0, first);
  curve->PointAt(t1, last);
  const size_t n = points.size() / 3;
  std::vector<std::array<double, 3>> nc(n);
  for (size_t i = 0; i < n; ++i) {
    nc[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    ToNC(nc[i].data());
  }
  ToNC(first);
  ToNC(last);
  // The outer samples give way to the curve's own end points, the same PointAt values
  // AppendCurveElement uses, so that a polyline meets neighbouring lines and arcs within SameEnd.
  nc.front() = {first[0], first[1], first[2]};
  nc.back() = {last[0], last[1], last[2]};
  for (size_t i = 0; i + 1 < n; ++i) AddLine(target, nc[i].data(), nc[i + 1].data());
}

// Kind 0 gives a line, kinds 1 and 2 an arc if Circle succeeds and the axis lies along an NC axis.
// Other curves fall back to AppendCurvePolyline, which starts again from the object in world
// coordinates.
void CMill_CONTOUR::AppendCurveElement(IUnknown* object, CContour& target) {
  ComPtr<IHostCurve> curve = ComPtr<IHostCurve>::QueryFrom(object);
  if (!curve) return;
  double t0 = 0, t1 = 0;
  curve->ParamRange(t0, t1);
  double s[3], e[3];
  curve->PointAt(t0, s);
  curve->PointAt(t1, e);
  ToNC(s);
  ToNC(e);
  const int kind = curve->CurveKind();
  if ((g_Settings.isVerticalArcsToLines || g_Settings.isAllArcsToLines) && kind != 0 && !Near(s[2], e[2], 1e-4)) {
    AppendCurvePolyline(object, target);
    return;
  }
  if (kind == 0) {
    AddLine(target, s, e);
    return;
  }
  double radius = 0, centre[3], axis[3];
  if ((kind != 1 && kind != 2) || !curve->Circle(radius, centre, axis)) {
    AppendCurvePolyline(object, target);
    return;
  }
  DirectionToNC(centre, axis);
  ToNC(centre);
  // The plane of the arc by its axis; an arc in no plane of the NC axes
  // becomes segments.
  int plane = -1;
  double normal = 0;
  // Plane 0 is tested against the z component, 1 against y and 2 against x. An axis of (0, 0, -1)
  // gives plane 0 and normal -1, hence direction 1 below; a tilted one such as (0, 0.6, 0.8)
  // leaves plane at -1.
  for (int p = 0; p < 3; ++p) {
    const int component = p == 0 ? 2 : (p == 1 ? 1 : 0);
    if (std::fabs(std::fabs(axis[component]) - 1) < 1e-6) {
      plane = p;
      normal = axis[component];
      break;
    }
  }
  if (plane < 0) {
    AppendCurvePolyline(object, target);
    return;
  }
  CElement* element = (new CElement)->Init(s[0], s[1], s[2], e[0], e[1], e[2], kind == 2 ? 'C' : 'A', 0);
  element->cx = centre[0];
  element->cy = centre[1];
  element->cz = centre[2];
  if (plane == 0) element->cz = s[2];
  element->radius = radius;
  element->plane = plane;
  // +1 turns clockwise about the plane's positive normal.
  element->direction = normal > 0 ? -1 : 1;
  target.elements.Append(element);
}

// Replaces picked faces by their edges first, then makes one new contour per edge or sketch. The
// list holds raw pointers, which JoinChains later deletes.
void CMill_CONTOUR::CollectPieces(CNodeList& pieces) {
  std::vector<ComPtr<IUnknown>> work;
  for (CNode* node = Edges.Head(); node; node = node->next) {
    ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(node->ComObject());
    if (!entity) continue;
    if (entity->Type() == kObjectFace) {
      ComPtr<IHostEdgeOwner> face = ComPtr<IHostEdgeOwner>::QueryFrom(node->ComObject());
      if (!face) continue;
      for (auto& edge : face->Edges()) work.emplace_back(static_cast<IUnknown*>(edge.Get()));
    } else {
      work.emplace_back(node->ComObject());
    }
  }
  for (auto& object : work) {
    ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(object.Get());
    if (!entity || (entity->Type() != kObjectEdge && entity->Type() != kObjectSketch)) continue;
    CContour* piece = (new CContour)->Init();
    if (entity->Type() == kObjectSketch) {
      // Every curve of a sketch is one element of a single piece.
      if (ComPtr<IHostEdgeOwner> sketch = ComPtr<IHostEdgeOwner>::QueryFrom(object.Get()))
        for (auto& edge : sketch->Edges()) AppendCurveElement(static_cast<IUnknown*>(edge.Get()), *piece);
    } else {
      AppendCurveElement(object.Get(), *piece);
    }
    // A curve may have added no element, and an empty piece has no ends to join by.
    if (piece->Count() == 0) {
      piece->Free();
      delete piece;
      continue;
    }
    pieces.Append(piece);
  }
}

// Takes the first run and extends it only at its end until no remaining run touches it. With 0-10,
// 20-10 and 20-30, the second is reversed to 10-20 and the third follows, giving 0-30. Used runs
// are deleted; the caller owns the returned contour.
CContour* CMill_CONTOUR::GrowChain(CNodeList& runs) {
  if (runs.IsEmpty()) return nullptr;
  std::vector<CContour*> chain{runs.Head()->As<CContour>()};
  runs.RemoveAt(0);
  for (bool grown = true; grown && !runs.IsEmpty();) {
    grown = false;
    double end[3];
    EndOf(chain.back(), end);
    // Runs that already start at the chain's end are preferred; a run is turned round only if
    // there is none.
    for (int pass = 0; pass < 2 && !grown; ++pass) {
      int index = 0;
      for (CNode* n = runs.Head(); n; n = n->next, ++index) {
        CContour* run = n->As<CContour>();
        double p[3];
        if (pass == 0)
          StartOf(run, p);
        else
          EndOf(run, p);
        if (!SameEnd(p[0], p[1], p[2], end[0], end[1], end[2])) continue;
        if (pass == 1) run->Reverse();
        // The node leaves the list here, so the loop must be left before n->next is read.
        runs.RemoveAt(index);
        chain.push_back(run);
        grown = true;
        break;
      }
    }
  }
  CContour* result = (new CContour)->Init();
  for (CContour* run : chain) {
    result->AppendCopy(run);
    run->Free();
    delete run;
  }
  return result;
}

// Splits the pieces into runs, then repeatedly chooses a starting run and lets GrowChain use up
// what connects to it. GrowChain removes at least the first run each time, which ends the loop.
void CMill_CONTOUR::JoinChains(CNodeList& pieces, CNodeList& chains) {
  CNodeList runs;
  for (CNode* n = pieces.Head(); n; n = n->next) {
    CContour* piece = n->As<CContour>();
    piece->SplitIntoChains(runs, true);
    piece->Free();
    delete piece;
  }
  pieces.Clear();
  while (!runs.IsEmpty()) {
    // A run with a free end goes first, so that an open chain starts there.
    auto isFree = [&runs](CContour* run, bool atStart) {
      double p[3];
      if (atStart)
        StartOf(run, p);
      else
        EndOf(run, p);
      for (CNode* n = runs.Head(); n; n = n->next) {
        CContour* other = n->As<CContour>();
        // A run is not compared with itself, so a lone closed run counts as free at its start.
        if (other == run) continue;
        double a[3], b[3];
        StartOf(other, a);
        EndOf(other, b);
        if (SameEnd(p[0], p[1], p[2], a[0], a[1], a[2]) || SameEnd(p[0], p[1], p[2], b[0], b[1], b[2]))
          return false;
      }
      return true;
    };
    int found = -1;
    bool foundAtEnd = false;
    // A free start anywhere is preferred to a free end, as it needs no reversal. If neither
    // exists, as in a closed loop of several runs, found stays -1 and the first run in the list
    // starts the chain.
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
      int index = 0;
      for (CNode* n = runs.Head(); n; n = n->next, ++index)
        if (isFree(n->As<CContour>(), pass == 0)) {
          found = index;
          foundAtEnd = pass == 1;
          break;
        }
    }
    // Index 0 is already in place. GrowChain cannot extend backwards, so starting in the middle of
    // an open path would break it into two chains.
    if (found > 0) {
      CContour* run = runs.FindNodeByIndex(found)->As<CContour>();
      runs.RemoveAt(found);
      runs.InsertBefore(0, run);
    }
    // A run free only at its end starts the chain from that end.
    if (found >= 0 && foundAtEnd) runs.Head()->As<CContour>()->Reverse();
    chains.Append(GrowChain(runs));
  }
}
