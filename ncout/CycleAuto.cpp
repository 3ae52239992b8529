/*
 * Keeps a machine cycle's geometry, feature records and motion frames together and lets the cycle
 * act as an NC frame. A composite cycle (isGroup) hands work such as moving, measuring and listing
 * to its child cycles, while a simple one uses its own profile and motions. Profile matching and
 * motion building go through installed hooks, which must be set before cycles are matched or
 * built. Motions have to exist before hole points are collected or path lengths measured. The
 * profile owns its contours and points and the cycle owns its motions, so profiles are copied
 * deeply and assignment discards old motions.
 */
#include "ncout/CycleAuto.h"

#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "display/ModelTess.h"

// ---- profile ---------------------------------------------------------------

namespace {
// Null is accepted, so callers need not check for a missing outer contour or an empty list entry.
void FreeContour(CContour* contour) {
  if (!contour) return;
  contour->Free();
  delete contour;
}
void FreeContourList(CNodeList& list) {
  for (CNode* node = list.Head(); node; node = node->next) FreeContour(node->As<CContour>());
  list.Clear();
}
} // namespace

// The contour must not be the one already held as outer, because Clear frees that one before the
// new pointer is stored.
void CYCLE_PROFILE::InitWithContour(CContour* contour) {
  Clear();
  baseX = baseY = baseZ = baseExtra = baseAngle = 0;
  baseFlag = 0;
  isSingleContour = false;
  outer = contour;
}

void CYCLE_PROFILE::Clear() {
  FreeContour(outer);
  // Reset so that a later Clear, at the latest the one in the destructor, does not free the
  // contour twice.
  outer = nullptr;
  FreeContourList(islands);
  FreeContourList(extraContours);
  for (CNode* node = points.Head(); node; node = node->next) delete node->As<PROFILE_POINT>();
  points.Clear();
  angles.Clear();
}

void CYCLE_PROFILE::Move(double dx, double dy, double dz) {
  if (outer) outer->Move(dx, dy, dz);
  for (CNode* node = islands.Head(); node; node = node->next) node->As<CContour>()->Move(dx, dy, dz);
  for (CNode* node = extraContours.Head(); node; node = node->next) node->As<CContour>()->Move(dx, dy, dz);
}

void CYCLE_PROFILE::CopyFrom(const CYCLE_PROFILE& source) {
  // Without this check Clear would destroy the source before it is read.
  if (&source == this) return;
  Clear();
  if (source.outer) outer = source.outer->Clone();
  for (CNode* node = source.islands.Head(); node; node = node->next)
    if (const CContour* c = node->As<CContour>()) islands.Append(c->Clone());
  for (CNode* node = source.extraContours.Head(); node; node = node->next)
    if (const CContour* c = node->As<CContour>()) extraContours.Append(c->Clone());
  baseX = source.baseX;
  baseY = source.baseY;
  baseZ = source.baseZ;
  baseFlag = 0;
  baseExtra = 0;
  baseAngle = source.baseAngle;
  for (CNode* node = source.points.Head(); node; node = node->next) {
    const PROFILE_POINT* from = node->As<PROFILE_POINT>();
    if (!from) continue;
    auto* point = new PROFILE_POINT;
    point->x = from->x;
    point->y = from->y;
    point->z = from->z;
    points.Append(point);
  }
  for (CNode* node = source.angles.Head(); node; node = node->next) angles.AppendDouble(node->Double());
  isSingleContour = source.isSingleContour;
}

// ---- strategy hooks ----------------------------------------------------------

namespace {
// The static inside the function is made on first use, so hooks can be installed at any moment of
// start-up.
CycleStrategyHooks& Hooks() {
  static CycleStrategyHooks hooks;
  return hooks;
}
}  // namespace

// Replaces all three hooks at once; one left null in the new set returns to its default behaviour.
void SetCycleStrategyHooks(const CycleStrategyHooks& hooks) { Hooks() = hooks; }
const CycleStrategyHooks& GetCycleStrategyHooks() { return Hooks(); }

bool CCycle_Auto::MatchProfile() {
  if (Hooks().matchProfile) return Hooks().matchProfile(*this);
  return sProfileDemands.empty();
}

void CCycle_Auto::MakeTrajectoryRecord() {
  if (Hooks().makeTrajectoryRecord) Hooks().makeTrajectoryRecord(*this);
}

void CCycle_Auto::BuildUnits() {
  if (Hooks().buildUnits) Hooks().buildUnits(*this);
}

// ---- cycle -----------------------------------------------------------------

CCycle_Auto::CCycle_Auto() {
  kind = 'U';
  pTemplate = nullptr;
}

CCycle_Auto::~CCycle_Auto() {
  // The base's child array holds bare pointers and does not delete the frames, so the cycle has
  // to.
  DeleteMotions();
  delete pDisplayModel;
}

CCycle_Auto& CCycle_Auto::operator=(const CYCLE_DEFINITION& source) {
  CYCLE_DEFINITION::operator=(source);
  return *this;
}

CCycle_Auto& CCycle_Auto::operator=(const CCycle_Auto& source) {
  CYCLE_DEFINITION::operator=(source);
  return *this;
}

std::unique_ptr<CYCLE_DEFINITION> CCycle_Auto::NewCycle() const { return std::make_unique<CCycle_Auto>(); }

void CCycle_Auto::OnAssigned(const CYCLE_DEFINITION& source) {
  // The owner is taken over only from a source that is itself a frame; a plain definition leaves
  // pOwner as it was.
  if (const auto* frame = dynamic_cast<const CCadreISO*>(&source)) pOwner = frame->pOwner;
  // A cycle never shares the motions it deletes: they are made again.
  DeleteMotions();
}

// Gives null also for a child that is not a frame cycle, which is why the loops below test each
// result.
CCycle_Auto* CCycle_Auto::ChildCycle(size_t index) const { return dynamic_cast<CCycle_Auto*>(ChildAt(index)); }

void CCycle_Auto::AppendMotion(CCadreISO* frame) {
  if (frame) children.Add(frame);
}

void CCycle_Auto::DeleteMotions() {
  for (std::uint32_t k = 0; k < children.Count(); ++k) delete children[k];
  children.Free();
}

void CCycle_Auto::SetProfile(const CYCLE_PROFILE* profile) {
  if (!profile) {
    pProfile.reset();
    return;
  }
  // The copy is finished before the old profile is released, so the cycle's own profile may be
  // passed in.
  auto copy = std::make_unique<CYCLE_PROFILE>();
  copy->CopyFrom(*profile);
  pProfile = std::move(copy);
}

void CCycle_Auto::SetFeaturePoint(const HOLE_PATTERN& pattern) {
  // Every child gets the point, whether enabled or not.
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i)
      if (CCycle_Auto* child = ChildCycle(i)) child->SetFeaturePoint(pattern);
    return;
  }
  if (!pFeature) AttachFeatureScope(pParentScope);
  delete pFeature->point;
  auto* point = new FEATURE_POINT;
  point->_PT = 71;
  point->_PX = pattern.x;
  point->_PY = pattern.y;
  // The height comes from the cycle's own Z1, not from the pattern, so Z1 must be set before this
  // call.
  point->_PZ = Z1;
  point->_PR = pattern.radius;
  point->_PA = pattern.angleA;
  point->_PB = pattern.angleB;
  point->_PH = pattern.height;
  point->_PN = pattern.holes.Count();
  pFeature->point = point;
}

bool CCycle_Auto::SetContourFeature() {
  // Cleared first so that each early return leaves the cycle marked as not matched.
  isEnabled = false;
  if (!pProfile || !pProfile->outer) return false;
  CContour* c = pProfile->outer;
  // The first island takes precedence; the outer contour serves only when there is none.
  if (CNode* first = pProfile->islands.Head())
    if (first->As<CContour>()) c = first->As<CContour>();
  const CElement* e = c->Count() > 0 ? c->ElementAt(0) : nullptr;
  if (!e) return false;  // a contour without elements gives no feature
  // The level of the outer contour is written into the chosen island, which changes the profile
  // itself. With the outer at -5 and the island at 0, the island becomes -5 and FW_FH is -5 too.
  c->zLevel = pProfile->outer->zLevel;
  isEnabled = true;
  if (!pFeature) AttachFeatureScope(pParentScope);
  delete pFeature->feature;
  auto* feature = new FEATURE_GEOMETRY;
  feature->words[FW_FT] = 61;
  feature->words[FW_FX] = e->sx;
  feature->words[FW_FY] = e->sy;
  feature->words[FW_FZ] = e->sz;
  feature->words[FW_FH] = c->zLevel;
  pFeature->feature = feature;
  return true;
}

namespace {
// Both axes are compared separately, and the first entry that fits keeps its x and y. After (10,
// 20, -5), the point (10.05, 20, -8) only lowers z to -8, while (10.2, 20, -8) becomes a new
// entry.
void MergeHolePoint(CNodeList& list, double x, double y, double z) {
  for (CNode* node = list.Head(); node; node = node->next) {
    PROFILE_POINT* entry = node->As<PROFILE_POINT>();
    if (entry && std::fabs(entry->x - x) < 0.1 && std::fabs(entry->y - y) < 0.1) {
      if (z < entry->z) entry->z = z;
      return;
    }
  }
  auto* point = new PROFILE_POINT;
  point->x = x;
  point->y = y;
  point->z = z;
  list.Append(point);
}
} // namespace

void CCycle_Auto::CollectHolePoints(CNodeList& points) {
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) child->CollectHolePoints(points);
    }
    return;
  }
  // A cycle whose motions have not been built contributes no points, even when its profile has
  // some.
  if (children.Count() == 0 || !pProfile) return;
  MergeHolePoint(points, pProfile->baseX, pProfile->baseY, pProfile->baseZ);
  for (CNode* node = pProfile->points.Head(); node; node = node->next)
    if (const PROFILE_POINT* p = node->As<PROFILE_POINT>()) MergeHolePoint(points, p->x, p->y, p->z);
}

void CCycle_Auto::FillModalValues() {
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) child->FillModalValues();
    }
    return;
  }
  // The cycle takes the modal values before its motions, which then follow in output order.
  CCadreISO::FillModalValues();
  for (std::uint32_t k = 0; k < children.Count(); ++k) children[k]->FillModalValues();
}

void CCycle_Auto::AppendTo(CNodeList& list) {
  if (!isGroup) {
    list.Append(static_cast<CCadreISO*>(this));
    return;
  }
  for (size_t i = 0; i < childCycles.size(); ++i) {
    CCycle_Auto* child = ChildCycle(i);
    if (!child || !child->isEnabled) continue;
    // The list gets the children themselves, which stay owned by the composite cycle. The cast
    // fixes the base class because list entries are read back as CCadreISO pointers.
    list.Append(static_cast<CCadreISO*>(child));
    child->dChild = 1.0;
  }
}

void CCycle_Auto::Move(double dx, double dy, double dz) {
  if (isGroup) {
    // Disabled children are moved too, so they stay in place relative to the others if they are
    // enabled later.
    for (size_t i = 0; i < childCycles.size(); ++i)
      if (CCycle_Auto* child = ChildCycle(i)) child->Move(dx, dy, dz);
    return;
  }
  CCadreISO::Move(dx, dy, dz);
  for (std::uint32_t k = 0; k < children.Count(); ++k) children[k]->Move(dx, dy, dz);
  if (pProfile) pProfile->Move(dx, dy, dz);
}

namespace {
// Takes over the record and deletes it, as NewStatistics hands ownership to its caller.
void AddTotals(PATH_TOTALS& sum, PATH_TOTALS* part) {
  if (!part) return;
  sum.workLength += part->workLength;
  sum.idleLength += part->idleLength;
  sum.workTime += part->workTime;
  sum.idleTime += part->idleTime;
  delete part;
}
} // namespace

PATH_TOTALS* CCycle_Auto::NewStatistics() {
  auto* totals = new PATH_TOTALS();
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) AddTotals(*totals, child->NewStatistics());
    }
    return totals;
  }
  // A cycle without motions has no path to measure, so it is counted as one machine cycle with
  // zero lengths and times.
  if (children.Count() == 0) totals->nCycles = 1;
  for (std::uint32_t k = 0; k < children.Count(); ++k) {
    // The path elements measure the frame, so they are built again before its lengths are read.
    // Two feed moves of 120 and 80 mm give a workLength of 200.
    children[k]->BuildUnits();
    AddTotals(*totals, children[k]->NewStatistics());
  }
  return totals;
}
