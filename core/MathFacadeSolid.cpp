// Gateway: solid placement and measurement, construction and analysis.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CoreMessages.h"
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "core/SolidConverter.h"
#include "platform/kernel/MbEdges.h"

// Shared helpers -------------------------------------------------------------

MbMatrix3D LscIntoMatrix(const CLSC& lsc) {
  // The matrix is read off the mapping itself: the image of the origin is the shift, and the image
  // of each unit vector less that shift is a column. If WorldToLSC only takes 5 from x, the shift
  // is (-5, 0, 0), unit X lands at -4, and column 0 is (1, 0, 0). This holds only while the
  // mapping is affine.
  double b[3] = {0, 0, 0};
  lsc.WorldToLSC(b[0], b[1], b[2]);
  MbMatrix3D m;
  for (int j = 0; j < 3; ++j) {
    // The point is set up afresh for each axis because WorldToLSC overwrites its arguments.
    double p[3] = {0, 0, 0};
    p[j] = 1.0;
    lsc.WorldToLSC(p[0], p[1], p[2]);
    for (int i = 0; i < 3; ++i) m.SetEl(i, j, p[i] - b[i]);
  }
  for (int i = 0; i < 3; ++i) m.SetEl(i, 3, b[i]);
  return m;
}

// Built like LscIntoMatrix but from LSCToWorld, so it maps the opposite way: coordinates in lsc
// become world coordinates.
MbMatrix3D LscFromMatrix(const CLSC& lsc) {
  double b[3] = {0, 0, 0};
  lsc.LSCToWorld(b[0], b[1], b[2]);
  MbMatrix3D m;
  for (int j = 0; j < 3; ++j) {
    double p[3] = {0, 0, 0};
    p[j] = 1.0;
    lsc.LSCToWorld(p[0], p[1], p[2]);
    for (int i = 0; i < 3; ++i) m.SetEl(i, j, p[i] - b[i]);
  }
  for (int i = 0; i < 3; ++i) m.SetEl(i, 3, b[i]);
  return m;
}

MbCartPoint3D LscToWorld(double x, double y, double z) {
  // The arguments are copies, so the mapping in place does not reach the caller's values. The
  // system used is the current g_LSC, and results go stale when it changes.
  g_LSC.LSCToWorld(x, y, z);
  return MbCartPoint3D(x, y, z);
}

MbCartPoint3D WorldToLsc(const MbCartPoint3D& p) {
  double x = p.x, y = p.y, z = p.z;
  g_LSC.WorldToLSC(x, y, z);
  return MbCartPoint3D(x, y, z);
}

// Subtracting the image of the origin removes the shift and leaves a pure direction.
MbVector3D LscAxisZ() { return Normalized3D(LscToWorld(0, 0, 1) - LscToWorld(0, 0, 0)); }

// Null passes straight through, so a kernel result can be wrapped without a check. A solid must be
// recorded once only: functions that call another recording function return its result as it is.
MbSolid* RecordNewSolid(MbSolid* s) {
  if (!s) return s;
  std::lock_guard<std::recursive_mutex> lock(CMathFacade::SolidLock());
  // The cast fixes which address is stored. IsRecordedSolid casts the same way, as the base part
  // of an object need not lie at the address of the object.
  g_SolidRegistry.Append(static_cast<MbRefItem*>(s));
  return s;
}

bool IsRecordedSolid(const MbSolid* s) {
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lock(CMathFacade::SolidLock());
  return g_SolidRegistry.Contains(static_cast<const MbRefItem*>(s));
}

// Placement and measurement ----------------------------------------------------

void CMathFacade::MoveItem(MbItem* item, double dx, double dy, double dz) {
  if (item) item->Move(MbVector3D(dx, dy, dz));
}

namespace {
void RotateAboutNcAxis(MbItem* item, double ax, double ay, double az, double angle) {
  if (!item) return;
  // The axis runs from the origin of the NC system through the world image of a point 100 along
  // one of its axes. The 100 only gives the direction; the angle does not depend on it.
  MbCartPoint3D p1(g_LSC.ox, g_LSC.oy, g_LSC.oz);
  MbCartPoint3D p2 = LscToWorld(ax, ay, az);
  item->Rotate(MbAxis3D(p1, p2), angle);
}
}  // namespace

void CMathFacade::RotateItemLSCX(MbItem* item, double angle) { RotateAboutNcAxis(item, 100, 0, 0, angle); }
void CMathFacade::RotateItemLSCY(MbItem* item, double angle) { RotateAboutNcAxis(item, 0, 100, 0, angle); }
void CMathFacade::RotateItemLSCZ(MbItem* item, double angle) { RotateAboutNcAxis(item, 0, 0, 100, angle); }

void CMathFacade::RotateItemVertical(MbItem* item, double x, double y, double angle) {
  if (!item) return;
  // This axis is parallel to NC Z but passes through (x, y) of the NC system, where RotateItemLSCZ
  // turns about the origin.
  item->Rotate(MbAxis3D(LscToWorld(x, y, 0), LscToWorld(x, y, 100)), angle);
}

void CMathFacade::TransformFromLSC(MbItem* item, const CLSC& lsc) {
  // The item's coordinates are read as if given in lsc and become world coordinates, so an item
  // built at the world origin ends up at the origin of lsc.
  if (item) item->Transform(LscFromMatrix(lsc));
}

// The six values are written only when a box was found. With no solid or an empty box they keep
// what the caller put in, so they need a starting value. The maxima come before the minima in the
// argument list.
void CMathFacade::SolidBoxLSC(MbSolid* s, double& maxX, double& maxY, double& maxZ, double& minX, double& minY,
                              double& minZ) {
  if (!s) {
    ShowCoreMessage(u"Не обнаружено тело детали");
    return;
  }
  MbMatrix3D into = LscIntoMatrix(g_LSC);
  MbCube box;
  s->AddYourGabaritTo(box, &into);
  if (box.IsEmpty()) return;
  maxX = box.pmax.x;
  maxY = box.pmax.y;
  maxZ = box.pmax.z;
  minX = box.pmin.x;
  minY = box.pmin.y;
  minZ = box.pmin.z;
}

void CMathFacade::SolidSizeLSC(MbSolid* s, double& size) {
  if (!s) return;
  MbMatrix3D into = LscIntoMatrix(g_LSC);
  MbCube box;
  s->AddYourGabaritTo(box, &into);
  if (box.IsEmpty()) return;
  // The largest of the three extents along the NC axes: a box of 10 x 4 x 25 gives 25. Without a
  // box the size is not touched.
  double v = box.pmax.x - box.pmin.x;
  v = std::max(v, box.pmax.y - box.pmin.y);
  v = std::max(v, box.pmax.z - box.pmin.z);
  size = v;
}

int CMathFacade::FaceCount(MbSolid* s) { return s ? static_cast<int>(s->GetFacesCount()) : 0; }

const MbFace* CMathFacade::FaceAt(MbSolid* s, int index) {
  // A negative index would turn into a huge number in the cast to size_t, so it is stopped first.
  if (!s || index < 0) return nullptr;
  return s->GetFace(static_cast<size_t>(index));
}

// Tells whether the first face of a, judged at one point, lies off the faces of b or faces another
// way. A failed evaluation also answers true; false needs a proven match.
bool CMathFacade::FirstFaceOffSolid(MbSolid* a, MbSolid* b) {
  if (!a || !b || a->GetFacesCount() == 0) return false;
  const MbFace* fa = a->GetFace(0);
  const MbSurface& sa = fa->GetSurface();
  double u = sa.GetUMid(), v = sa.GetVMid();
  // The middle is pulled back into the bounds where the surface has them, so that the point and
  // the normal are taken within its range.
  if (sa.HasUBounds()) u = std::min(std::max(u, sa.GetUMin()), sa.GetUMax());
  if (sa.HasVBounds()) v = std::min(std::max(v, sa.GetVMin()), sa.GetVMax());
  MbVector3D n1;
  MbCartPoint3D p;
  if (!fa->Normal(u, v, n1) || !sa.PointOn(u, v, p)) return true;
  for (size_t i = 0; i < b->GetFacesCount(); ++i) {
    const MbFace* fb = b->GetFace(i);
    const MbSurface& sb = fb->GetSurface();
    // The first face of b whose surface passes within 1e-6 of the point decides alone; the faces
    // after it are not looked at.
    if (sb.DistanceToPoint(p) >= 1e-6) continue;
    double ub = sb.GetUMid(), vb = sb.GetVMid();
    MbVector3D n2;
    if (!sb.NearPointProjection(p, ub, vb) || !fb->Normal(ub, vb, n2)) return true;
    // The length of the difference of the normals: for unit normals it is 0 when they agree and 2
    // when they are opposite, so touching faces that look at each other count as off.
    return Length3D(n1 + n2 * -1.0) >= 1e-6;
  }
  return true;
}

// Construction -------------------------------------------------------------------

MbSolid* CMathFacade::CopySolid(MbSolid* s) {
  if (!s) return nullptr;
  const MbFaceShell* shell = s->GetShell();
  if (!shell) return nullptr;
  // The copy is built from the shell alone, so the colour has to be carried over by hand.
  MbSolid* c = MbSolid::FromShell(shell, MbSNameMaker(kNamesNew));
  if (c) c->SetColor(s->GetColor());
  return RecordNewSolid(c);
}

namespace {
// On a null entry the output is left partly filled, so callers give up on false and do not use it.
bool CollectSolids(CNodeList& list, std::vector<const MbSolid*>& out) {
  for (CNode* n = list.Head(); n; n = n->next) {
    const MbSolid* s = static_cast<const MbSolid*>(n->Ptr());
    if (!s) return false;
    out.push_back(s);
  }
  return true;
}
}  // namespace

MbSolid* CMathFacade::MergeSolidFaces(CNodeList& solids) {
  std::vector<const MbSolid*> v;
  if (!CollectSolids(solids, v) || v.empty()) return nullptr;
  return RecordNewSolid(MergeSolidsFaces(v, MbSNameMaker(kNamesNew)));
}

void CMathFacade::DetachSolidParts(MbSolid* s, CNodeList& parts) {
  if (!s) return;
  std::vector<MbSolid*> found;
  // The parts are new solids, each recorded before it goes into the list. The solid s is not
  // deleted here and stays with its owner.
  DetachParts(*s, MbSNameMaker(kNamesNew), found);
  for (MbSolid* p : found) parts.Append(RecordNewSolid(p));
}

MbSolid* CMathFacade::CutSolidByFace(MbSolid* a, MbSolid* b) {
  if (!a || !b || b->GetFacesCount() == 0) return nullptr;
  MbSolid* r = nullptr;
  // Only the first face of b cuts, and always with side 1; CutSolidByFaces goes through them all
  // and chooses the side.
  CutSolidBySurface(*a, *b->GetFace(0), 1, MbSNameMaker(kNamesCut), r);
  return RecordNewSolid(r);
}

MbSolid* CMathFacade::CutSolidByFaces(MbSolid* a, MbSolid* b) {
  if (!a || !b) return nullptr;
  const MbSolid* s = a;
  MbSolid* own = nullptr;  // the current solid when it is ours
  bool cut = false;
  for (size_t i = 0; i < b->GetFacesCount(); ++i) {
    const MbFace* f = b->GetFace(i);
    bool present = false;
    // The test is against the current solid and not against a, so a surface that an earlier cut
    // brought in is not cut along again.
    for (size_t j = 0; j < s->GetFacesCount() && !present; ++j) present = s->GetFace(j)->IsSameSurface(*f, 1e-6);
    if (present) continue;
    MbSolid* piece = nullptr;
    CutSolidBySurface(*s, *f, 1, MbSNameMaker(kNamesCut), piece);
    // Side 1 is kept when its box diagonal is more than half that of the current solid, otherwise
    // side -1 is taken. With a diagonal of 100, a piece of 60 stays and one of 50 is dropped for
    // the other side. The size is judged by the box, not by the volume.
    if (piece && piece->GetBox().GetDiagonal() > 0.5 * s->GetBox().GetDiagonal()) {
      cut = true;
    } else {
      delete piece;
      piece = nullptr;
      CutSolidBySurface(*s, *f, -1, MbSNameMaker(kNamesCut), piece);
      cut = true;
    }
    if (piece) {
      // The old intermediate goes only now, because s pointed to it while the piece was cut. The
      // solid a is never held in own, so it is not deleted.
      delete own;
      own = piece;
      s = own;
    }
  }
  // No cut was tried at all, as every face of b already has its surface in a: the answer is null,
  // not a copy.
  if (!cut) {
    delete own;
    return nullptr;
  }
  if (!own) {
    // Cuts were tried but none gave a piece: the solid stays whole.
    MbSolid* copy = a->Duplicate();
    return RecordNewSolid(copy);
  }
  // Intermediates are not in the registry, so one that is not returned must be deleted here.
  if (own->GetFacesCount() == 0) {
    delete own;
    return nullptr;
  }
  return RecordNewSolid(own);
}

namespace {
MbSolid* Thicken(MbSolid* s, const std::vector<const MbFace*>& faces, double t1, double t2) {
  MbSolid* r = nullptr;
  ThickenFaces(*s, faces, t1, t2, MbSNameMaker(kNamesNew), r);
  return RecordNewSolid(r);
}

std::vector<const MbFace*> AllFaces(const MbSolid& s) {
  std::vector<const MbFace*> f;
  for (size_t i = 0; i < s.GetFacesCount(); ++i) f.push_back(s.GetFace(i));
  return f;
}

// All faces of the solid thickened. The kernel's offset of a whole solid can
// crash the process on ordinary parts (a post standing against a ridge), so
// it runs in the solid converter; in this process only where there is no
// converter program.
MbSolid* ThickenWhole(MbSolid* s, double t1, double t2, Bstr* failure) {
  MbSolid* r = nullptr;
  std::string reason;
  SolidOffsetRun run = RunSolidOffset(*s, t1, t2, r, reason);
  // The converter's solid is not recorded yet, so that is done here. The one from Thicken below is
  // already recorded and is returned as it is.
  if (run == SolidOffsetRun::kDone) return RecordNewSolid(r);
  if (run == SolidOffsetRun::kNoConverter) r = Thicken(s, AllFaces(*s), t1, t2);
  if (r) return r;
  // The text is written only on failure and only if the caller asked for it. A crash and the
  // unlisted outcomes carry the reason the run gave back.
  if (failure) {
    if (run == SolidOffsetRun::kNoConverter || run == SolidOffsetRun::kNoSolid)
      *failure = Bstr(u"Не удалось построить эквидистанту тела детали");
    else if (run == SolidOffsetRun::kCrashed)
      *failure = Bstr(u"Построение эквидистанты тела детали завершилось аварийно (сигнал ") + Bstr(reason) + Bstr(u")");
    else if (run == SolidOffsetRun::kTimedOut)
      *failure = Bstr(u"Построение эквидистанты тела детали не завершилось за отведённое время");
    else
      *failure = Bstr(u"Не удалось построить эквидистанту тела детали (") + Bstr(reason) + Bstr(u")");
  }
  return nullptr;
}
}  // namespace

MbSolid* CMathFacade::ThickenSolidSide(MbSolid* s, double t, bool firstSide) {
  if (!s) return nullptr;
  // One of the two distances is always zero, so the material grows to one side of the faces only.
  return firstSide ? ThickenWhole(s, t, 0, nullptr) : ThickenWhole(s, 0, t, nullptr);
}

MbSolid* CMathFacade::ThickenSolid(MbSolid* s, double x, Bstr* failure) {
  if (!s) return nullptr;
  // The sign chooses the side: x = 2 gives the distances 2 and 0, x = -2 gives 0 and 2.
  return x > 0 ? ThickenWhole(s, x, 0, failure) : ThickenWhole(s, 0, std::fabs(x), failure);
}

MbSolid* CMathFacade::ThickenMatchingFaces(MbSolid* s, CNodeList& keys, double t) {
  if (!s) return nullptr;
  // A face key begins with nine doubles: the surface points at the low
  // corner, the high corner and the middle of the face's parameter ranges.
  // A face is taken once, however many keys it matches.
  std::vector<const MbFace*> faces;
  for (size_t i = 0; i < s->GetFacesCount(); ++i) {
    const MbFace* f = s->GetFace(i);
    const MbSurface& sf = f->GetSurface();
    MbCartPoint3D lo, hi, mid;
    // A face with a point that cannot be evaluated has nothing to compare with the keys and is
    // passed over, not treated as an error.
    if (!sf.PointOn(sf.GetUMin(), sf.GetVMin(), lo) || !sf.PointOn(sf.GetUMax(), sf.GetVMax(), hi) ||
        !sf.PointOn(sf.GetUMid(), sf.GetVMid(), mid))
      continue;
    const double mine[9] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, mid.x, mid.y, mid.z};
    for (CNode* n = keys.Head(); n; n = n->next) {
      const double* key = static_cast<const double*>(n->Ptr());
      if (!key) continue;
      bool same = true;
      // Each of the nine coordinates must agree on its own, and the first that differs ends the
      // comparison.
      for (int k = 0; k < 9 && same; ++k) same = std::fabs(key[k] - mine[k]) < g_Tolerance;
      if (same) {
        faces.push_back(f);
        break;
      }
    }
  }
  // the faces moved out by t along their normals, as one sheet
  if (faces.empty()) return nullptr;
  // OffsetFacesSheet gets all the matching faces in one call, in the order they have in the solid,
  // not in the order of the keys.
  return RecordNewSolid(OffsetFacesSheet(faces, t));
}

MbSolid* CMathFacade::MakeSheetFromCurves(CNodeList& list, bool curves) {
  if (list.IsEmpty()) return nullptr;
  MbSolid* sheet = nullptr;
  // The list carries untyped pointers, and this flag alone says what they are: space curves when
  // true, edges when false. A wrong flag makes the casts below read the wrong type.
  if (curves) {
    std::vector<const MbCurve3D*> c;
    for (CNode* n = list.Head(); n; n = n->next) c.push_back(static_cast<const MbCurve3D*>(n->Ptr()));
    SheetFromCurves(c, MbSNameMaker(kNamesNew), sheet);
  } else {
    // edges of a solid, in the order they run round
    std::vector<const MbCurveEdge*> e;
    for (CNode* n = list.Head(); n; n = n->next) e.push_back(static_cast<const MbCurveEdge*>(n->Ptr()));
    sheet = CapSheetFromEdges(e);
  }
  // A sheet without faces counts as a failure. Deleting null does nothing, so both cases share the
  // branch.
  if (!sheet || sheet->GetFacesCount() == 0) {
    delete sheet;
    return nullptr;
  }
  const MbFace* f = sheet->GetFace(0);
  const MbSurface& sf = f->GetSurface();
  MbVector3D n;
  if (f->Normal(sf.GetUMid(), sf.GetVMid(), n)) {
    double cosA = Dot3D(Normalized3D(n), LscAxisZ());
    // The sheet is turned over when its first face looks more than 90 degrees away from NC Z; at
    // exactly 90 it stays. The cosine is clamped because rounding can take it just below -1, where
    // acos gives no number, the comparison fails and a sheet facing down would stay that way.
    if (std::acos(std::max(-1.0, std::min(1.0, cosA))) > g_Pi / 2) sheet->Reverse();
  }
  return RecordNewSolid(sheet);
}

MbSolid* CMathFacade::UniteTwoSolids(MbSolid* a, MbSolid* b) {
  if (!a || !b) return nullptr;
  MbSolid* r = nullptr;
  ::UniteSolids({a, b}, MbSNameMaker(kNamesNew), r);
  return RecordNewSolid(r);
}

MbSolid* CMathFacade::UniteSolids(CNodeList& solids) {
  std::vector<const MbSolid*> v;
  if (!CollectSolids(solids, v) || v.empty()) return nullptr;
  // A single solid is copied, so the result is a separate solid here as well and can be deleted
  // without touching the input. CopySolid only reads it, which is why the const can be cast away.
  if (v.size() == 1) return CopySolid(const_cast<MbSolid*>(v[0]));
  MbSolid* r = nullptr;
  ::UniteSolids(v, MbSNameMaker(kNamesNew), r);
  return RecordNewSolid(r);
}

void SectionSheetOutline(double a, double z, MbPlacement3D& place, std::vector<MbCartPoint>& corners) {
  // Three corners of a square of side 2a around the NC origin, at height z, are enough to fix the
  // plane.
  MbCartPoint3D w0 = LscToWorld(-a, -a, z), w1 = LscToWorld(a, -a, z), w2 = LscToWorld(a, a, z);
  place = MbPlacement3D::ThroughPoints(w0, w1, w2);
  MbCartPoint3D l0 = place.PointToLocal(w0), l1 = place.PointToLocal(w1), l2 = place.PointToLocal(w2);
  // The fourth corner takes its x from the first and its y from the third, which needs local axes
  // along the sides of the square. With a = 10, a placement starting at w0 and its X towards w1,
  // the corners are (0, 0), (20, 0), (20, 20) and (0, 20).
  corners = {MbCartPoint(l0.x, l0.y), MbCartPoint(l1.x, l1.y), MbCartPoint(l2.x, l2.y), MbCartPoint(l0.x, l2.y)};
}

MbSolid* CMathFacade::MakeSectionPlane(double a, double z) {
  MbPlacement3D place;
  std::vector<MbCartPoint> p;
  SectionSheetOutline(a, z, place, p);
  MbContour c;
  // The remainder closes the outline: the last segment runs from corner 3 back to corner 0. The
  // corners must therefore come in order round the square.
  for (size_t i = 0; i < p.size(); ++i) c.AddSegment(new MbLineSegment(p[i], p[(i + 1) % p.size()]));
  return RecordNewSolid(MakePlanarSheet(place, c, MbSNameMaker(kNamesNew)));
}

MbSolid* CMathFacade::JoinedPlanarSheet(MbSolid* sheet) {
  return sheet ? RecordNewSolid(::JoinedPlanarSheet(*sheet, MbSNameMaker(kNamesNew))) : nullptr;
}

MbSolid* CMathFacade::GrowPlanarSheet(MbSolid* sheet, double distance) {
  return sheet ? RecordNewSolid(::GrowPlanarSheet(*sheet, distance, MbSNameMaker(kNamesNew))) : nullptr;
}

MbSolid* CMathFacade::ColumnOverSheet(MbSolid* sheet, double height) {
  return sheet ? RecordNewSolid(::ColumnOverSheet(*sheet, height, MbSNameMaker(kNamesNew))) : nullptr;
}

MbSolid* CMathFacade::ShadowUnderSolid(MbSolid* s, double floorZ, bool* failed, std::vector<SpacePoint>* under,
                                       size_t most) {
  // Both outputs are reset before the first return, so the caller never sees values from an
  // earlier call.
  if (failed) *failed = false;
  if (under) under->clear();
  if (!s) return nullptr;
  // The zeros matter: SolidBoxLSC writes nothing when the box is empty.
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  SolidBoxLSC(s, maxX, maxY, maxZ, minX, minY, minZ);
  // A solid that does not rise above the floor gives no shadow. This is no failure, and the flag
  // stays false.
  if (!(maxZ > floorZ)) return nullptr;
  const MbVector3D up = LscAxisZ();
  const MbCartPoint3D base = LscToWorld(0, 0, floorZ);
  // The kernel wants the floor as a distance along the up direction from the world origin, while
  // floorZ counts from the NC origin. With that origin 50 up along the axis, a floorZ of 10
  // becomes 60.
  const double floor = base.x * up.x + base.y * up.y + base.z * up.z;
  std::vector<MbCartPoint3D> points;
  // The height passed on reaches one unit above the top of the solid: a top at 30 over a floor at
  // 10 gives 21.
  MbSolid* shadow =
      RecordNewSolid(ShadowUnderFaces(*s, up, floor, maxZ - floorZ + 1.0, MbSNameMaker(kNamesNew), failed,
                                      under ? &points : nullptr, most));
  // The points are handed over even when no shadow solid came back.
  if (under)
    for (const MbCartPoint3D& p : points) under->push_back({p.x, p.y, p.z});
  return shadow;
}

MbSolid* CMathFacade::ColumnsOverSolid(MbSolid* s, double lowZ, double highZ, int maxFaces, bool* failed) {
  if (failed) *failed = false;
  // Written as a negation so that a height that is not a number is refused as well as an empty or
  // reversed range.
  if (!s || !(highZ > lowZ)) return nullptr;
  const MbVector3D up = LscAxisZ();
  const MbCartPoint3D a = LscToWorld(0, 0, lowZ), b = LscToWorld(0, 0, highZ);
  // Both heights are turned into distances from the world origin along up, as in ShadowUnderSolid.
  const double low = a.x * up.x + a.y * up.y + a.z * up.z, high = b.x * up.x + b.y * up.y + b.z * up.z;
  return RecordNewSolid(ColumnsThroughFaces(*s, up, low, high, maxFaces, MbSNameMaker(kNamesNew), failed));
}

MbOpenStockAhead* CMathFacade::StartOpenStock(MbSolid* part, MbSolid* stock, double lowZ, double highZ, int maxFaces,
                                              double halfSize, double floorZ) {
  if (!part || !stock || !(highZ > lowZ)) return nullptr;
  const MbVector3D up = LscAxisZ();
  const MbCartPoint3D a = LscToWorld(0, 0, lowZ), b = LscToWorld(0, 0, highZ);
  const double low = a.x * up.x + a.y * up.y + a.z * up.z, high = b.x * up.x + b.y * up.y + b.z * up.z;
  MbPlacement3D place;
  std::vector<MbCartPoint> corners;
  SectionSheetOutline(halfSize, floorZ, place, corners);
  // The corners go on as a bare pointer without a count, so their number is checked first.
  if (corners.size() != 4) return nullptr;
  // The caller owns this object until it gives it to TakeOpenStock, which deletes it. It is not in
  // the solid registry.
  return new MbOpenStockAhead(*part, *stock, up, low, high, maxFaces, place, corners.data(), MbSNameMaker(kNamesNew),
                              MbSNameMaker(kNamesBoolean));
}

void CMathFacade::TakeOpenStock(MbOpenStockAhead* ahead, MbSolid*& open, MbSolid*& trimmed) {
  // The outputs are cleared first, so they are null also when there is nothing to take.
  open = trimmed = nullptr;
  if (!ahead) return;
  ahead->Take(open, trimmed);
  // The pointer is dead after this call, so each object can be taken once. The two solids no
  // longer depend on it and enter the registry only now.
  delete ahead;
  open = RecordNewSolid(open);
  trimmed = RecordNewSolid(trimmed);
}

// Analysis -----------------------------------------------------------------------

namespace {
// Levels closer than 0.001 count as one; the same limit is used below to match levels with flat
// faces.
bool HasValueNear(const std::vector<double>& values, double v) {
  for (double x : values)
    if (std::fabs(x - v) < 0.001) return true;
  return false;
}
}  // namespace

void CMathFacade::CollectFaceLevels(MbSolid* a, MbSolid* b, CNodeList& levels) {
  if (!a) return;
  MbMatrix3D into = LscIntoMatrix(g_LSC);
  std::vector<double> values;
  // Levels already in the list count as known, so calls for several solids can share one list
  // without doubling values.
  for (CNode* n = levels.Head(); n; n = n->next) values.push_back(n->Double());
  for (size_t i = 0; i < a->GetFacesCount(); ++i) {
    MbCube box;
    a->GetFace(i)->AddYourGabaritTo(box, &into);
    if (box.IsEmpty()) continue;
    // Each face gives the top and the bottom of its box in the NC system; a flat level face gives
    // the same value twice and is entered once.
    for (double v : {box.pmax.z, box.pmin.z}) {
      if (!HasValueNear(values, v)) {
        values.push_back(v);
        levels.AppendDouble(v);
      }
    }
  }
  // Exchange sort from the top down.
  for (CNode* p = levels.Head(); p; p = p->next)
    for (CNode* q = p->next; q; q = q->next)
      if (q->Double() > p->Double()) {
        // The values change places and the nodes stay where they are. The removal below relies on
        // the order reached here.
        double t = p->Double();
        p->SetDouble(q->Double());
        q->SetDouble(t);
      }
  // Without b all the levels are kept. With it, the inner levels that match no flat face of b are
  // taken out.
  if (!b) return;
  std::vector<double> flats;
  const MbVector3D up = LscAxisZ();
  for (size_t i = 0; i < b->GetFacesCount(); ++i) {
    // a face whose vertices lie apart in height is no flat face: its exact
    // box (slow to make for a free-form face) is not needed
    const MbFace* face = b->GetFace(i);
    if (FaceVertexSpread(*face, up) >= 0.001) continue;
    MbCube box;
    face->AddYourGabaritTo(box, &into);
    if (box.IsEmpty() || box.pmax.z - box.pmin.z >= 0.001) continue;
    if (!HasValueNear(flats, box.pmax.z)) flats.push_back(box.pmax.z);
  }
  std::vector<CNode*> marked;
  for (CNode* n = levels.Head(); n; n = n->next) {
    // The highest and the lowest level stay whatever b looks like. With levels 30, 20, 10, 0 and
    // one flat face at 20, only 10 goes.
    if (n == levels.Head() || n == levels.Tail()) continue;
    auto it = std::find_if(flats.begin(), flats.end(), [&](double f) { return std::fabs(f - n->Double()) < 0.001; });
    if (it != flats.end()) {
      // A flat height is used up by its first match, so it can keep one level only.
      flats.erase(it);
    } else {
      // Nodes are only noted here, because removing one during the walk would pull it from under
      // the loop.
      marked.push_back(n);
    }
  }
  for (CNode* n : marked) {
    // The index is counted anew for each node, as every removal shifts the ones behind it.
    int index = 0;
    for (CNode* k = levels.Head(); k && k != n; k = k->next) ++index;
    levels.RemoveAt(index);
  }
}

int CMathFacade::BoundaryEdgeCount(MbSolid* s) {
  if (!s || !s->GetShell()) return 0;
  return static_cast<int>(s->GetShell()->BoundaryEdgesCount());
}

double CMathFacade::SurfaceParamStep(const MbSurface* s, double tolerance, bool alongU) {
  if (!s) return 0.0;
  // The step where the surface is flattest (where the triangulation for the
  // tolerance has its longest edges): the largest step over a 5 x 5 grid.
  double best = 0.0;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      // The samples lie at the quarters of each range: 0, 2, 4, 6 and 8 for a range from 0 to 8.
      // The ends are included, and alongU only chooses the direction of the step, not the grid.
      double u = s->GetUMin() + (s->GetUMax() - s->GetUMin()) * i / 4.0;
      double v = s->GetVMin() + (s->GetVMax() - s->GetVMin()) * j / 4.0;
      best = std::max(best, s->DeviationStep(alongU, u, v, tolerance));
    }
  }
  return best;
}

bool CMathFacade::SolidsIntersect(MbSolid* a, MbSolid* b, bool touch) {
  if (!a || !b) return false;
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  // The colons call the kernel's function and not this method. The flag touch is passed on;
  // SolidsCross is the same test with it fixed to false.
  return ::SolidsIntersect(*a, *b, touch);
}

bool CMathFacade::SolidsCross(MbSolid* a, MbSolid* b) {
  if (!a || !b) return false;
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  return ::SolidsIntersect(*a, *b, false);
}

bool CMathFacade::HasOverlappingFaces(MbSolid* s) { return s && s->HasOverlappingFaces(1e-6); }
