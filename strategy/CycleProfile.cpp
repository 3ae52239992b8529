/*
 * Recognises the shape of a cycle's profile, records its measures as feature words and turns the
 * matching trajectory into motion frames. The recognisers compare the contour's sequence of
 * element types and then its geometry; a match from the table in MatchCycleProfile narrows the
 * cycle's demands to one word, by which BuildTrajectory picks the path. That path is repeated at
 * the profile's places and converted to frames, while a group cycle passes its profile to its
 * children and drops those that do not apply. Feature and trajectory records live in the cycle's
 * feature scope, and the entry points are reached through hooks set at load time.
 */
#include "strategy/CycleProfile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/PlaneGeometry.h"
#include "ncout/ContourFrames.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "operation/Mill.h"
#include "platform/os/TextCodec.h"
#include "postproc/Parameters.h"
#include "setup/SPID.h"
#include "strategy/HoleTrajectory.h"
#include "strategy/PocketTrajectory.h"

namespace {

// One letter per element in contour order, so a rounded rectangle reads "LALALALA" or "ALALALAL"
// depending on where the contour starts. The recognisers compare the whole string and thereby fix
// the number of elements before they index them.
std::string TypeText(const CContour* c) {
  std::string text;
  for (CNode* n = c->elements.Head(); n; n = n->next) text += n->As<CElement>()->type;
  return text;
}

CElement* At(const CContour* c, int i) { return c->ElementAt(i); }

// A new, empty feature record in the cycle's feature scope.
FEATURE_GEOMETRY* NewFeature(CCycle_Auto& cycle) {
  if (!cycle.pFeature) cycle.AttachFeatureScope(cycle.pParentScope);
  // The scope holds one feature record at a time. Pointers to the record of an earlier match are
  // invalid from here on.
  delete cycle.pFeature->feature;
  cycle.pFeature->feature = new FEATURE_GEOMETRY;
  return cycle.pFeature->feature;
}

// The shape a test looks at: the outer contour of a profile without islands,
// or (face) the single island, which takes the outer contour's level.
CContour* ShapeOf(CCycle_Auto& cycle, bool face) {
  CYCLE_PROFILE* p = cycle.pProfile.get();
  if (!p) return nullptr;
  if (!face) return p->islands.Count() == 0 ? p->outer : nullptr;
  if (p->islands.Count() != 1 || !p->outer) return nullptr;
  CContour* island = p->islands.Head()->As<CContour>();
  if (!island) return nullptr;
  // This writes into the shared profile, and the level stays changed even when the shape test that
  // follows fails.
  island->zLevel = p->outer->zLevel;
  return island;
}

// Unit direction of a line element (false for a zero-length line).
bool Direction(const CElement* e, double& ux, double& uy, double& length) {
  const double dx = e->ex - e->sx, dy = e->ey - e->sy;
  length = std::sqrt(dx * dx + dy * dy);
  // A short line has no usable direction and would divide by almost zero. The outputs ux and uy
  // are left unset then, so callers must stop on false.
  if (!(length > kCycleShapeTolerance)) return false;
  ux = dx / length;
  uy = dy / length;
  return true;
}

bool Near(double a, double b) { return std::fabs(a - b) <= kCycleShapeTolerance; }

// The lines (every other element from `first`) of a closed rectangle: equal
// opposite sides, square corners, turning one way; the arcs between them
// (when there are any) quarter circles of one radius.
bool IsRectangle(const CContour* c, int first, bool arcs) {
  double ux[4], uy[4], len[4];
  // With arcs the lines sit at every second index: 0, 2, 4, 6 for first 0, or 1, 3, 5, 7 for first
  // 1.
  const int step = arcs ? 2 : 1;
  for (int k = 0; k < 4; ++k)
    if (!Direction(At(c, first + k * step), ux[k], uy[k], len[k])) return false;
  if (!Near(len[0], len[2]) || !Near(len[1], len[3])) return false;
  double turn = 0;
  for (int k = 0; k < 4; ++k) {
    const int j = (k + 1) % 4;
    const double dot = ux[k] * ux[j] + uy[k] * uy[j];
    const double cross = ux[k] * uy[j] - uy[k] * ux[j];
    // The dot product is the cosine of the corner and so has no unit. Multiplied by the longer
    // side it becomes the distance by which that side's end is out of square, which can be
    // compared with a length tolerance.
    if (std::fabs(dot) * std::max(len[k], len[j]) > kCycleShapeTolerance) return false;
    // The first corner sets the turning sense and the others must share its sign, so both
    // clockwise and counter-clockwise contours pass, but a path that turns back does not.
    if (k == 0) turn = cross;
    else if (cross * turn <= 0) return false;
  }
  if (!arcs) return true;
  const double r = At(c, first == 0 ? 1 : 0)->radius;
  for (int k = 0; k < 4; ++k) {
    // The index wraps because a contour starting with an arc has its last corner at element 0: for
    // first 1 and k 3, (1 + 1 + 6) % 8 = 0.
    CElement* a = At(c, (first + 1 + 2 * k) % 8);
    if (!Near(a->radius, r)) return false;
    // Equal radii alone would also admit a three-quarter arc; the length r * pi / 2 admits a
    // quarter circle only.
    if (!Near(a->Length(), r * g_Pi / 2)) return false;
  }
  return true;
}

// Two parallel lines of one length joined by half circles of one radius.
bool IsSlot(const CContour* c, int firstLine) {
  double ux[2], uy[2], len[2];
  for (int k = 0; k < 2; ++k)
    if (!Direction(At(c, firstLine + 2 * k), ux[k], uy[k], len[k])) return false;
  if (!Near(len[0], len[1])) return false;
  // The sine of the angle between the lines times their length is how far they drift apart from
  // end to end, again a distance to hold against the tolerance.
  if (std::fabs(ux[0] * uy[1] - uy[0] * ux[1]) * len[0] > kCycleShapeTolerance) return false;
  // Going round a closed slot, the two lines are run in opposite directions, so their dot product
  // must not be positive.
  if (ux[0] * ux[1] + uy[0] * uy[1] > 0) return false;
  // The arcs follow the lines: elements 1 and 3 when the first line is 0, elements 2 and 0 when it
  // is 1.
  const CElement* a0 = At(c, (firstLine + 1) % 4);
  const CElement* a1 = At(c, (firstLine + 3) % 4);
  if (!Near(a0->radius, a1->radius)) return false;
  for (const CElement* a : {a0, a1})
    if (!Near(const_cast<CElement*>(a)->Length(), a->radius * g_Pi)) return false;
  return true;
}

// Caps, inner and outer arc of a circular slot (cap radius 0 when no pair
// of opposite arcs has equal radii).
void CircularSlotParts(const CContour* c, double& capRadius, int& inner, int& outer) {
  const double tol = g_Tolerance;
  const double r[4] = {At(c, 0)->radius, At(c, 1)->radius, At(c, 2)->radius, At(c, 3)->radius};
  // The caps are the opposite arcs of equal radius, and of the other two the smaller radius is the
  // inner side. Radii 5, 40, 5, 50 give cap radius 5, inner 1 and outer 3. If both pairs are
  // equal, elements 0 and 2 count as the caps.
  if (std::fabs(r[0] - r[2]) < tol) {
    capRadius = r[0];
    inner = 1;
    outer = 3;
    if (r[1] > r[3]) std::swap(inner, outer);
  } else if (std::fabs(r[1] - r[3]) < tol) {
    capRadius = r[1];
    inner = 0;
    outer = 2;
    if (r[0] > r[2]) std::swap(inner, outer);
  } else {
    capRadius = 0;
    inner = outer = 0;
  }
}

// Reads leading blanks, one sign and digits up to the first other character, so "12 mm" gives 12.
// Text without digits gives 0, which BuildGroupUnits takes as a row switched off.
int ReadInt(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping after each digit keeps value * 10 far inside long long however many digits follow.
    if (value > 2147483647LL) value = 2147483647LL;
  }
  return static_cast<int>(negative ? -value : value);
}

void FreeContour(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

// Builds the trajectory the cycle's kind and matched word ask for.
CContour* BuildTrajectory(CCycle_Auto& cycle) {
  // Kind and word must both match in full. Any other pairing returns null, and BuildSimpleUnits
  // then ends without motions. The caller owns the contour returned.
  const std::u16string& kind = cycle.sTrajectory;
  const std::u16string& word = cycle.sProfileDemands;
  if (kind == u"UNIVERSAL_DRILLING" && word == u"HOLE") return BuildDrillingPath(cycle);
  if (kind == u"POCKET_MILLING") {
    if (word == u"POCKET_RECT") return BuildRectPocketPath(cycle);
    if (word == u"POCKET_CIRC") return BuildCircPocketPath(cycle);
    if (word == u"POCKET_SLOT") return BuildSlotPocketPath(cycle);
    if (word == u"POCKET_CIRCSLOT") return BuildCircSlotPocketPath(cycle);
  }
  return nullptr;
}

void AppendCopies(CContour* target, const CContour* source) {
  // Elements are cloned so that source and target can each be freed on their own, and so that
  // moving the source later leaves the copies where they are.
  for (CNode* n = source->elements.Head(); n; n = n->next) target->elements.Append(n->As<CElement>()->Clone());
}

void BuildSimpleUnits(CCycle_Auto& cycle) {
  // Matching comes first because it decides isEnabled and the matched word, and because
  // MatchCircularSlot moves the base point that is read below.
  cycle.MatchProfile();
  if (!cycle.isEnabled || !cycle.pProfile) return;
  CYCLE_PROFILE& profile = *cycle.pProfile;
  CSPID* setup = GetSPID();
  const double z0 = setup ? setup->SaftyZone.Z0 : 0.0;
  cycle.X1 = cycle.X2 = profile.baseX;
  cycle.Y1 = cycle.Y2 = profile.baseY;
  cycle.Z1 = cycle.Z2 = z0;
  ModalState.X = profile.baseX;
  ModalState.Y = profile.baseY;
  ModalState.Z = z0;

  CContour* path = BuildTrajectory(cycle);
  if (!path) return;
  // This call shifts and turns path in place while it copies it, so path is of no further use
  // afterwards and is freed at once.
  CContour* all = RepeatTrajectoryAtPlaces(path, profile);
  FreeContour(path);

  CNodeList frames;
  ContourToFramesRapid(all, frames);
  bool first = true;
  for (CNode* n = frames.Head(); n; n = n->next) {
    CCadreISO* frame = n->As<CCadreISO>();
    if (first) {
      delete frame;  // the approach from the conversion's placeholder point
      first = false;
      continue;
    }
    cycle.AppendMotion(frame);
  }
  frames.Clear();
  FreeContour(all);
}

void BuildGroupUnits(CCycle_Auto& cycle) {
  const size_t count = cycle.childCycles.size();
  auto rowOn = [&](size_t i) {
    // Children beyond the last row have no switch and count as off.
    return i < static_cast<size_t>(kCycleMaxRows) && ReadInt(cycle.rows[i].sText) != 0;
  };
  // Children to be removed are only collected in the loop. Erasing them at once would shift the
  // indices that tie each child to its row, and the partner search also relies on those.
  std::vector<CYCLE_DEFINITION*> dropped;
  for (size_t i = 0; i < count; ++i) {
    CCycle_Auto* child = cycle.ChildCycle(i);
    if (!child) continue;
    if (i < static_cast<size_t>(kCycleMaxRows)) cycle.rows[i].nValue = ReadInt(cycle.rows[i].sText);
    if (!rowOn(i)) {
      child->isEnabled = false;
      dropped.push_back(child);
      continue;
    }
    // The child needs the group's profile and variables before MatchProfile, which tests the shape
    // and decides whether the child stays.
    child->SetProfile(cycle.pProfile.get());
    child->sOperationVars = cycle.sOperationVars;
    child->pOwner = cycle.pOwner;
    child->dVrez = cycle.dVrez;
    child->dToolRadius = cycle.dToolRadius;
    child->MatchProfile();
    if (!child->isEnabled) {
      dropped.push_back(child);
      continue;
    }
    if (child->isPrepare) {
      // A preparing child is kept only if another child that is switched on, and is not itself a
      // preparing one, has the word this child demands. It is disabled before the search, so
      // without a partner it is dropped in that state.
      child->isEnabled = false;
      bool partner = false;
      for (size_t j = 0; j < count && !partner; ++j) {
        if (j == i || !rowOn(j)) continue;
        CCycle_Auto* other = cycle.ChildCycle(j);
        if (other && !other->isPrepare && other->HasProfileDemand(child->sProfileDemands)) partner = true;
      }
      if (!partner) {
        dropped.push_back(child);
        continue;
      }
      child->nTool = cycle.nTool;
      child->isEnabled = true;
    }
    child->BuildUnits();
  }
  for (CYCLE_DEFINITION* gone : dropped) {
    for (auto it = cycle.childCycles.begin(); it != cycle.childCycles.end(); ++it) {
      if (it->get() == gone) {
        cycle.childCycles.erase(it);
        break;
      }
    }
  }
  // A group left without children has nothing to produce and is switched off as a whole.
  if (cycle.childCycles.empty()) cycle.isEnabled = false;
  for (size_t i = 0; i < cycle.childCycles.size(); ++i)
    if (CCycle_Auto* child = cycle.ChildCycle(i)) child->nTool = cycle.nTool;
}

// Evaluates the TRAJECTORY lines into the record (names it lacks skipped).
void EvaluateLines(CCycle_Auto& cycle, TRAJECTORY* record) {
  for (const std::u16string& line : cycle.trajectoryLines) {
    const std::string text = zavek::os::Utf16ToCp1251(line);
    const char* cursor = text.c_str();
    double* target = TRAJECTORY::ParseAssignment(record, cursor);
    if (!target) continue;
    // The expression is evaluated into a local copy, so a line that fails leaves the field with
    // the value it had.
    double value = *target;
    if (EvaluateParameterExpression(cycle.pFeature.get(), &value, std::string(cursor), true)) *target = value;
  }
}

template <class Record>
Record* NewTrajectoryRecord(CCycle_Auto& cycle) {
  if (!cycle.pFeature) cycle.AttachFeatureScope(cycle.pParentScope);
  delete cycle.pFeature->trajectory;
  // Clearing the pointer between delete and new keeps the scope from holding a dead record if the
  // allocation throws.
  cycle.pFeature->trajectory = nullptr;
  auto* record = new Record;
  cycle.pFeature->trajectory = record;
  // The record is placed in the scope before the lines are evaluated, since the expressions are
  // worked out against that scope.
  EvaluateLines(cycle, record);
  // A working feed that is zero, negative or below 1e-6 counts as not given and is taken from the
  // owning operation. Without an owner it stays as it is.
  if (double* feed = record->FindVariable("_FWRK"))
    if (*feed < 1e-6 && cycle.pOwner) *feed = cycle.pOwner->Spod;
  return record;
}

}  // namespace

// ---- recognisers -----------------------------------------------------------

bool MatchRectangle(CCycle_Auto& cycle, bool face) {
  // Cleared before any test, so every early return leaves the cycle disabled. The other
  // recognisers keep to the same rule.
  cycle.isEnabled = false;
  CContour* shape = ShapeOf(cycle, face);
  if (!shape) return false;
  const std::string types = TypeText(shape);
  // i0 and i1 are two neighbouring sides and ia one corner arc, with -1 for sharp corners. A
  // contour starting with an arc has them all one place later.
  int i0 = 0, i1 = 1, ia = -1;
  if (types == "LLLL") {
    if (!IsRectangle(shape, 0, false)) return false;
  } else if (types == "LALALALA") {
    i1 = 2;
    ia = 1;
    if (!IsRectangle(shape, 0, true)) return false;
  } else if (types == "ALALALAL") {
    i0 = 1;
    i1 = 3;
    ia = 2;
    if (!IsRectangle(shape, 1, true)) return false;
  } else {
    return false;
  }
  const double d = At(shape, i0)->Length(), e = At(shape, i1)->Length();
  const double f = ia < 0 ? 0.0 : At(shape, ia)->radius;
  double c = d < e ? At(shape, i1)->StartTangent() : At(shape, i0)->StartTangent();
  // A side points the same way after half a turn, so a tangent of 3 * pi / 2 is recorded as pi /
  // 2.
  if (c > g_Pi) c -= g_Pi;
  const CYCLE_PROFILE& p = *cycle.pProfile;
  cycle.isEnabled = true;
  FEATURE_GEOMETRY* g = NewFeature(cycle);
  g->words[FW_FT] = face ? kFeatureFaceRect : kFeaturePocketRect;
  g->words[FW_FX] = p.baseX;
  g->words[FW_FY] = p.baseY;
  g->words[FW_FZ] = p.baseZ + shape->zLevel;
  // The straight sides stop where the corner arcs begin, so two radii are added to each. Lines of
  // 80 and 40 with radius 10 give length 100 and width 60.
  g->words[FW_FL] = 2 * f + std::max(d, e);
  g->words[FW_FW] = 2 * f + std::min(d, e);
  g->words[FW_FH] = shape->zLevel;
  g->words[FW_FA] = c;
  g->words[FW_FR] = f;
  return true;
}

bool MatchCircle(CCycle_Auto& cycle, bool face) {
  cycle.isEnabled = false;
  CContour* shape = ShapeOf(cycle, face);
  if (!shape || TypeText(shape) != "C") return false;
  const double r = At(shape, 0)->radius;
  const CYCLE_PROFILE& p = *cycle.pProfile;
  cycle.isEnabled = true;
  FEATURE_GEOMETRY* g = NewFeature(cycle);
  g->words[FW_FT] = face ? kFeatureFaceCirc : kFeaturePocketCirc;
  g->words[FW_FX] = p.baseX;
  g->words[FW_FY] = p.baseY;
  g->words[FW_FZ] = p.baseZ + shape->zLevel;
  g->words[FW_FD] = 2 * r;
  g->words[FW_FR] = r;
  g->words[FW_FH] = shape->zLevel;
  return true;
}

bool MatchSlot(CCycle_Auto& cycle, bool face) {
  cycle.isEnabled = false;
  CContour* shape = ShapeOf(cycle, face);
  if (!shape) return false;
  const std::string types = TypeText(shape);
  // These are the indices for "LALA"; for "ALAL" each role moves to the neighbouring element. The
  // angle is taken from the second line.
  int line = 0, arc0 = 1, arc1 = 3, dirElement = 2;
  if (types == "ALAL") {
    line = 1;
    arc0 = 0;
    arc1 = 2;
    dirElement = 3;
  } else if (types != "LALA") {
    return false;
  }
  if (!IsSlot(shape, line)) return false;
  const double g = At(shape, line)->Length();
  const double r = At(shape, arc0)->radius;
  const double c = At(shape, dirElement)->StartTangent();
  const CElement* a = At(shape, arc0);
  const CElement* b = At(shape, arc1);
  cycle.isEnabled = true;
  FEATURE_GEOMETRY* f = NewFeature(cycle);
  f->words[FW_FT] = face ? kFeatureFaceSlot : kFeaturePocketSlot;
  // The slot's centre is halfway between the centres of its two end arcs, so it does not depend on
  // the profile's base point.
  f->words[FW_FX] = (a->cx + b->cx) / 2;
  f->words[FW_FY] = (a->cy + b->cy) / 2;
  f->words[FW_FZ] = At(shape, 0)->sz + shape->zLevel;
  // The overall length includes both round ends: a straight part of 30 with radius 5 gives 40 by
  // 10.
  f->words[FW_FL] = 2 * r + g;
  f->words[FW_FW] = 2 * r;
  f->words[FW_FR] = r;
  f->words[FW_FH] = shape->zLevel;
  f->words[FW_FA] = c;
  return true;
}

bool MatchCircularSlot(CCycle_Auto& cycle, bool face) {
  cycle.isEnabled = false;
  CContour* shape = ShapeOf(cycle, face);
  if (!shape || TypeText(shape) != "AAAA") return false;
  double m = 0;
  int i = 0, o = 0;
  CircularSlotParts(shape, m, i, o);
  CElement* inner = At(shape, i);
  CElement* outer = At(shape, o);
  double c = VectorAngle(inner->cx, inner->cy, inner->ex, inner->ey);
  // Brings negative angles into the range of a full turn, so -pi / 2 becomes 3 * pi / 2. Values a
  // hair below zero are left, as they would otherwise jump to almost 2 * pi.
  if (c < -g_Tolerance) c += 2 * g_Pi;
  // Arc length divided by radius is the opening angle in radians: 100 along a radius of 50 gives
  // 2. A zero radius gives 0 instead of a division by zero.
  const double span = outer->radius > 0 ? outer->Length() / outer->radius : 0.0;
  double ix = 0, iy = 0, ox = 0, oy = 0;
  inner->MidPoint(ix, iy);
  outer->MidPoint(ox, oy);
  CYCLE_PROFILE& p = *cycle.pProfile;
  // The base point moves to the middle of the slot, halfway between the middles of the inner and
  // outer arc. The change is made in the profile itself, so the path and its repeats use it too.
  p.baseX = (ix + ox) / 2;
  p.baseY = (iy + oy) / 2;
  cycle.isEnabled = true;
  FEATURE_GEOMETRY* f = NewFeature(cycle);
  f->words[FW_FT] = face ? kFeatureFaceCircSlot : kFeaturePocketCircSlot;
  f->words[FW_FX] = p.baseX;
  f->words[FW_FY] = p.baseY;
  f->words[FW_FZ] = p.baseZ + shape->zLevel;
  // The sum of the two radii is the diameter of the centre line: 40 and 50 give 90, a centre line
  // of radius 45.
  f->words[FW_FD] = inner->radius + outer->radius;
  f->words[FW_FW] = 2 * m;
  f->words[FW_FR] = m;
  f->words[FW_FH] = shape->zLevel;
  f->words[FW_FA] = c;
  f->words[FW_FB] = span;
  f->words[FW_ARCX] = inner->cx;
  f->words[FW_ARCY] = inner->cy;
  return true;
}

bool MatchHole(CCycle_Auto& cycle) {
  cycle.isEnabled = false;
  CYCLE_PROFILE* p = cycle.pProfile.get();
  // Two elements beginning with an arc make a hole here; a circle held as one "C" element is left
  // to MatchCircle.
  if (!p || !p->outer || p->outer->Count() != 2) return false;
  const CElement* first = At(p->outer, 0);
  if (first->type != 'A') return false;
  cycle.isEnabled = true;
  FEATURE_GEOMETRY* f = NewFeature(cycle);
  f->words[FW_FT] = kFeatureHole;
  f->words[FW_FX] = p->baseX;
  f->words[FW_FY] = p->baseY;
  f->words[FW_FZ] = p->baseZ;
  f->words[FW_FD] = 2 * first->radius;
  f->words[FW_FH] = p->outer->zLevel;
  return true;
}

bool MatchPlaneRect(CCycle_Auto& cycle) { return MatchRectangle(cycle, false); }

bool MatchCycleProfile(CCycle_Auto& cycle) {
  // A cycle without demands accepts any profile. It keeps its isEnabled as it was and gets no
  // feature record.
  if (cycle.sProfileDemands.empty()) return true;
  if (cycle.HasProfileDemand(u"HOLE") && MatchHole(cycle)) return true;
  struct Test {
    const char16_t* word;
    bool (*accepts)(CCycle_Auto&);
  };
  // The order is the priority when a cycle names several words: the first one whose test succeeds
  // is taken.
  static const Test tests[] = {
      {u"POCKET_RECT", [](CCycle_Auto& c) { return MatchRectangle(c, false); }},
      {u"POCKET_CIRC", [](CCycle_Auto& c) { return MatchCircle(c, false); }},
      {u"POCKET_SLOT", [](CCycle_Auto& c) { return MatchSlot(c, false); }},
      {u"POCKET_CIRCSLOT", [](CCycle_Auto& c) { return MatchCircularSlot(c, false); }},
      {u"FACE_RECT", [](CCycle_Auto& c) { return MatchRectangle(c, true); }},
      {u"FACE_CIRC", [](CCycle_Auto& c) { return MatchCircle(c, true); }},
      {u"FACE_SLOT", [](CCycle_Auto& c) { return MatchSlot(c, true); }},
      {u"PLANE_RECT", [](CCycle_Auto& c) { return MatchPlaneRect(c); }},
      {u"CONTOUR", [](CCycle_Auto& c) { return c.SetContourFeature(); }},
  };
  for (const Test& test : tests) {
    if (!cycle.HasProfileDemand(test.word)) continue;
    if (test.accepts(cycle)) {
      // Narrowing to the matched word is what lets BuildTrajectory compare it as a whole. If
      // nothing matches, the list of demands stays complete.
      cycle.sProfileDemands = test.word;
      return true;
    }
  }
  return false;
}

// ---- trajectory records ------------------------------------------------------

void ReadPocketMillingParams(CCycle_Auto& cycle) { NewTrajectoryRecord<POCKET_MILLING>(cycle); }

void ReadUniversalDrillingParams(CCycle_Auto& cycle) {
  UNIVERSAL_DRILLING* record = NewTrajectoryRecord<UNIVERSAL_DRILLING>(cycle);
  double* q = record->FindVariable("_KOFZ");
  // A factor close to zero is taken as not set: 0 and 0.05 both become 1, while -0.5 is kept.
  if (q && std::fabs(*q) < 0.1) *q = 1;
}

void MakeTrajectoryRecord(CCycle_Auto& cycle) {
  if (cycle.sTrajectory == u"UNIVERSAL_DRILLING") ReadUniversalDrillingParams(cycle);
  else if (cycle.sTrajectory == u"POCKET_MILLING") ReadPocketMillingParams(cycle);
  else if (cycle.sTrajectory == u"CONTOUR_MILLING") cycle.EvaluateTrajectoryParams();
}

// A missing record or name also gives 0, so callers cannot tell it from a stored zero.
double CycleTrajectoryValue(const CCycle_Auto& cycle, const char* name) {
  if (!cycle.pFeature || !cycle.pFeature->trajectory) return 0;
  const double* v = cycle.pFeature->trajectory->FindVariable(name);
  return v ? *v : 0;
}

// ---- motions -----------------------------------------------------------------

void BuildCycleUnits(CCycle_Auto& cycle) {
  // Old motions go first, so that building the same cycle again does not add to them.
  cycle.DeleteMotions();
  if (cycle.isGroup) BuildGroupUnits(cycle);
  else BuildSimpleUnits(cycle);
}

void MoveTrajectory(CContour* path, double dx, double dy, double dz) {
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type == 'S') {
      // The helix data sit in the centre and end fields: only the point moves.
      e->sx += dx;
      e->sy += dy;
      e->sz += dz;
      // For this type ey and ez repeat the point's y and z and must follow it. The field ex
      // belongs to the helix data and is left alone.
      e->ey = e->sy;
      e->ez = e->sz;
    } else {
      e->Move(dx, dy, dz);
    }
  }
}

void RotateTrajectory(CContour* path, double cx, double cy, double c, double s) {
  for (CNode* n = path->elements.Head(); n; n = n->next) {
    CElement* e = n->As<CElement>();
    if (e->type == 'S') {
      RotatePoint2D(cx, cy, e->sx, e->sy, c, s);
      e->ey = e->sy;
    } else {
      e->Rotate(cx, cy, c, s);
    }
  }
}

CContour* RepeatTrajectoryAtPlaces(CContour* path, const CYCLE_PROFILE& profile) {
  CContour* all = (new CContour)->Init();
  // The first copy stays at the base point, so the result holds one run there and one more for
  // each place in points.
  AppendCopies(all, path);
  double ex = 0, ey = 0, ez = 0;
  all->GetEndPoint3D(ex, ey, ez);
  // Where the path's base point stands now: each copy is moved from there
  // to its place, wherever the path itself ends.
  double bx = profile.baseX, by = profile.baseY;
  double current = profile.baseAngle;
  int k = 0;
  for (CNode* n = profile.points.Head(); n; n = n->next, ++k) {
    const PROFILE_POINT* p = n->As<PROFILE_POINT>();
    if (!p) continue;
    // The shift is measured from the previous place, as path itself travels along. From base (0,
    // 0), places (50, 0) and (50, 30) give moves of (50, 0) and then (0, 30).
    MoveTrajectory(path, p->x - bx, p->y - by, 0);
    bx = p->x;
    by = p->y;
    if (!profile.angles.IsEmpty()) {
      // The angles are matched by position; k also counts nodes that were skipped, so the two
      // lists stay aligned. A place without an angle keeps the current one.
      CNode* angleNode = profile.angles.NodeAt(k);
      const double angle = angleNode ? angleNode->Double() : current;
      // Only the difference is turned, because path already stands at the current angle. Two
      // places in a row at the same angle give 0 for the second.
      const double a = current - angle;
      RotateTrajectory(path, p->x, p->y, std::cos(a), std::sin(a));
      current = angle;
    }
    double sx = 0, sy = 0, sz = 0;
    // The start is read after the move and the turn, so the joining line runs from the end of the
    // previous copy to where this one really begins.
    path->GetStartPoint3D(sx, sy, sz);
    all->elements.Append((new CElement)->Init(ex, ey, ez, sx, sy, sz, 'L', 1));
    AppendCopies(all, path);
    all->GetEndPoint3D(ex, ey, ez);
  }
  return all;
}

// Runs during static initialisation, and so passes on plain function addresses, which need no
// set-up of their own.
void InstallCycleStrategies() {
  CycleStrategyHooks hooks;
  hooks.matchProfile = &MatchCycleProfile;
  hooks.buildUnits = &BuildCycleUnits;
  hooks.makeTrajectoryRecord = &MakeTrajectoryRecord;
  SetCycleStrategyHooks(hooks);
}

namespace {
// The cycles match and build through the strategies as soon as the add-in is
// loaded.
const bool g_cycleStrategiesInstalled = (InstallCycleStrategies(), true);
}  // namespace
