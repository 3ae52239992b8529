/*
 * Wraps the geometry kernel in null-guarded calls and turns the program's element contours into
 * kernel contours and back. A CContour goes in through ToMbContour, is queried or changed as an
 * MbContour, and a kernel contour comes back as elements through FromMbContour. Conversions and
 * copies are noted in pointer registries, from which the release methods delete them in bulk. The
 * contour registry belongs to the calling thread, while the solid registry is shared and is
 * appended to under SolidLock, so contours should be released on the thread that recorded them.
 */
#include "core/MathFacade.h"

#include <cmath>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/PlaneGeometry.h"
#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/os/WorkerPool.h"

CPointerRegistry g_SolidRegistry;
thread_local CPointerRegistry g_ContourRegistry;
CPointerRegistry g_MeshRegistry;

namespace {
// Meshes are handled as void pointers, so ReleaseAll can free them only through this function,
// which SetMeshDeleter installs.
CMathFacade::MeshDeleter s_meshDeleter = nullptr;
// A kept thread leaving a run forgets the contours it recorded in it, as a
// thread made for the run forgot them when it ended: a ReleaseAllContours in
// a later run on the thread must not free what this one handed out.
const zavek::os::WorkerPool::Leaving s_forgetRunContours([] { g_ContourRegistry.Clear(); });

// Indexed by result code minus 1: code 1 gives the first text, code 58 the last. The order is
// therefore fixed; codes 33 and 39 share one text, and neither entry may be dropped as a
// duplicate. With an entry missing, the array would still compile, later codes would show the
// wrong text and code 58 would yield null.
const char16_t* const kResultTexts[58] = {
    u"Пустой результат.",
    u"Слишком много осей.",
    u"Не хватает осей.",
    u"Слишком много контуров.",
    u"Есть \"звезда\".",
    u"Самопересечение контура.",
    u"Самопересечение в продолжении контура.",
    u"Пересечение контуров.",
    u"Образующий контур не пересекает тела.",
    u"Образующий контур не пересекает сечения.",
    u"Фрагмент не найден в библиотеке.",
    u"Должен быть замкнут.",
    u"Должен быть разомкнут.",
    u"Пересечение с осью.",
    u"Вырожденная ось.",
    u"Тело состоит из отдельных частей.",
    u"Ошибочная кривая.",
    u"Ошибочный контур.",
    u"Ошибочная поверхность.",
    u"Ошибочное тело.",
    u"Ошибочный параметр.",
    u"Неправильно задана толщина.",
    u"Не последовательное расположение сечений вдоль кривой.",
    u"Объект самопересекается.",
    u"Объекты не пересекаются.",
    u"Невозможно построить эквидистанту с данными параметрами.",
    u"Ошибка в булевой операции.",
    u"Ребра не найдены.",
    u"Ошибка при подготовке операции.",
    u"Ошибка при создании фаски ребра.",
    u"Ошибка при создании скругления ребра.",
    u"Созданы фаски не на всех ребрах.",
    u"Скруглены не все ребра.",
    u"Ошибка при создании поверхности фаски ребра.",
    u"Ошибка при создании поверхности скругления ребра.",
    u"Слишком большие катеты фаски.",
    u"Слишком большой радиус скругления.",
    u"Фаски построены не для всех ребер.",
    u"Скруглены не все ребра.",
    u"Ошибка резки поверхностью.",
    u"Ошибка при создании тонкостенного тела.",
    u"Слишком большая толщина стенки при создании тонкостенного тела.",
    u"Ошибочная грань.",
    u"Неизвестная ошибка постановки ребра жесткости.",
    u"Неизвестная ошибка уклона граней тела.",
    u"В выбранном направлении отсутствует поверхность.",
    u"Локальное тело поглощает результат.",
    u"Неизвестная ошибка.",
    u"Нет сообщений.",
    u"Объекты пересекаются.",
    u"Ненадлежащий тип кривой.",
    u"Преобразование текста выполнить невозможно.",
    u"Контур не разбивает ни одну из граней или совпадает с кромкой грани.",
    u"Контур не пересекает выбранное множество граней или совпадает с кромкой грани.",
    u"Для данной операции в эскизе должна быть только одна точка.",
    u"Эскиз с одной точкой может использоваться только для крайнего сечения.",
    u"Построение тонкой стенки невозможно, если одно из сечений представляет собой точку.",
    u"Ошибочная топология.",
};

MbCartPoint P(double x, double y) { return MbCartPoint(x, y); }
}  // namespace

// ------------------------------------------------------------------ registries

void CMathFacade::ReleaseAll() {
  // Deleting an object leaves its node intact, so reading n->next afterwards is valid. Solids go
  // through their MbRefItem base, the type under which RecordSolid stored them.
  for (CNode* n = g_SolidRegistry.Head(); n; n = n->next) delete n->As<MbRefItem>();
  // Reaches the contours of the calling thread only, since the registry is thread_local.
  for (CNode* n = g_ContourRegistry.Head(); n; n = n->next) delete n->As<MbContour>();
  if (s_meshDeleter)
    for (CNode* n = g_MeshRegistry.Head(); n; n = n->next)
      if (n->Ptr()) s_meshDeleter(n->Ptr());
  // The nodes still point at the deleted objects; without clearing, the next release would delete
  // them a second time.
  g_SolidRegistry.Clear();
  g_ContourRegistry.Clear();
  g_MeshRegistry.Clear();
}

void CMathFacade::ReleaseAllContours() {
  for (CNode* n = g_ContourRegistry.Head(); n; n = n->next) delete n->As<MbContour>();
  g_ContourRegistry.Clear();
}

// Takes the contour out of the registry before deleting it, so that a later ReleaseAllContours
// does not free it again. Only the calling thread's registry is searched: a contour recorded on
// another thread would stay listed there after its deletion.
void CMathFacade::ReleaseContour(MbContour* c) {
  if (!c) return;
  g_ContourRegistry.Remove(c);
  delete c;
}

void CMathFacade::RecordContour(MbContour* c) {
  if (c) g_ContourRegistry.Append(c);
}

void CMathFacade::RecordSolid(MbRefItem* s) {
  if (!s) return;
  // The solid registry is shared by the threads, unlike the contour registry, so appending needs
  // the lock. The mutex is recursive, so a thread that already holds SolidLock for a query can
  // still record a solid.
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  g_SolidRegistry.Append(s);
}

std::recursive_mutex& CMathFacade::SolidLock() {
  // Constructed on the first call, which the language makes safe between threads and independent
  // of the order of static initialisation across source files.
  static std::recursive_mutex lock;
  return lock;
}

void CMathFacade::SetMeshDeleter(MeshDeleter d) { s_meshDeleter = d; }

// The copy is a separate recorded object: releasing the source does not release it.
MbContour* CMathFacade::DuplicateContour(MbContour* c) {
  if (!c) return nullptr;
  MbContour* d = c->Duplicate();
  RecordContour(d);
  return d;
}

// Leaves the registries alone, so it suits only items that are not recorded; a recorded solid
// deleted here would be deleted again by ReleaseAll.
void CMathFacade::DeleteItem(MbRefItem* item) { delete item; }

const char16_t* CMathFacade::ResultMessage(int code) {
  if (code < 1 || code > 58) return u"";
  return kResultTexts[code - 1];
}

// ------------------------------------------------------------------ conversion

MbContour* CMathFacade::ToMbContour(CContour* c, unsigned char orient) {
  if (!c) return nullptr;
  MbContour* k = new MbContour();
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e) continue;
    switch (e->type) {
      case 'L':
        k->AddSegment(new MbLineSegment(P(e->sx, e->sy), P(e->ex, e->ey)));
        break;
      case 'A':
        // The sign changes because element and kernel count the sense of an arc oppositely;
        // FromMbContour changes it back, so a round trip keeps the direction.
        k->AddSegment(new MbArc(P(e->cx, e->cy), e->radius, P(e->sx, e->sy), P(e->ex, e->ey), -e->direction));
        break;
      case 'C': {
        // A full circle is built from centre and radius alone; the element's start point is not
        // passed on. The sense is then set by reversal: direction 1 turns the circle round,
        // direction -1 keeps it as built, matching the negated sense of the arcs.
        MbArc* a = new MbArc(P(e->cx, e->cy), e->radius);
        if (e->direction > 0) a->Inverse();
        k->AddSegment(a);
        break;
      }
      default:
        break;
    }
  }
  // With a positive tolerance an orientation of 0 is reversed as well as a negative one. After a
  // reversal the segments run opposite to the element list, so segment indices no longer match
  // element positions.
  if (orient && k->Orientation() < g_Tolerance) k->Inverse();
  RecordContour(k);
  // Links the elements to their latest conversion. The release methods here do not reset this
  // link, so it must not be followed once the kernel contour has been released. Converting again
  // replaces the link, while the earlier result stays recorded.
  c->kernelContour = k;
  return k;
}

CContour* CMathFacade::FromMbContour(MbContour* k, double z) {
  // An empty kernel contour gives null rather than an empty CContour, so callers need to test the
  // result.
  if (!k || k->GetSegmentsCount() == 0) return nullptr;
  CContour* c = (new CContour)->Init();
  for (size_t i = 0; i < k->GetSegmentsCount(); ++i) {
    const MbCurve* s = k->GetSegment(i);
    CElement* e = new CElement;
    // Each segment starts as a line at height z; the branch below then overwrites the type and
    // adds the arc data.
    e->Init(s->GetStart().x, s->GetStart().y, z, s->GetEnd().x, s->GetEnd().y, z, 'L', 0);
    if (!s->IsStraight()) {
      // The cast is unchecked: a segment that is not straight must be an MbArc, so contours
      // holding other curve kinds must not be passed in.
      const MbArc* a = static_cast<const MbArc*>(s);
      // The curvature at the middle parameter tells the sense: positive gives direction -1,
      // otherwise 1, the inverse of the sign change in ToMbContour.
      e->direction = a->Curvature(a->GetTMid()) > 0 ? -1 : 1;
      e->cx = a->GetCentre().x;
      e->cy = a->GetCentre().y;
      e->cz = z;
      // A radius of 1e-7 or less is replaced by the distance from the centre to the start point:
      // centre (0, 0) and start (3, 4) give 5.
      e->radius = a->GetRadius() > 1e-7 ? a->GetRadius()
                                        : Distance2D(e->cx, e->cy, e->sx, e->sy);
      e->type = a->IsClosed() ? 'C' : 'A';
    }
    c->elements.Append(e);
  }
  return c;
}

namespace {
MbCartPoint3D P3(double x, double y, double z) { return MbCartPoint3D(x, y, z); }
}  // namespace

MbContour3D* CMathFacade::ToMbContour3D(CContour* c) {
  if (!c) return nullptr;
  MbContour3D* k = new MbContour3D();
  for (CNode* n = c->elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    if (!e) continue;
    if (e->type == 'L') {
      k->AddSegment(new MbLineSegment3D(P3(e->sx, e->sy, e->sz), P3(e->ex, e->ey, e->ez)));
    } else if (e->type == 'A' || e->type == 'C') {
      // Unlike ToMbContour, circles share the arc constructor here, so their start and end points
      // are handed over too.
      k->AddSegment(new MbArc3D(P3(e->cx, e->cy, e->cz), P3(e->sx, e->sy, e->sz), P3(e->ex, e->ey, e->ez),
                                -e->direction));
    }
  }
  // Uses a fixed 1e-6 rather than g_Tolerance. Skipped element types can also cause the message,
  // since they leave a gap between their neighbours.
  if (!k->CheckConnection(1e-6)) ShowCoreMessage(u"!CheckConnection");
  return k;
}

MbCurve3D* CMathFacade::ElementCurve3D(const CElement* e) {
  if (!e) return nullptr;
  if (e->type == 'L') return new MbLineSegment3D(P3(e->sx, e->sy, e->sz), P3(e->ex, e->ey, e->ez));
  // Full circles give null here, although ToMbContour3D accepts them.
  if (e->type != 'A') return nullptr;
  MbVector3D normal;
  switch (e->plane) {
    case 0: normal = MbVector3D(0, 0, 1); break;
    case 1: normal = MbVector3D(0, 1, 0); break;
    case 2: normal = MbVector3D(1, 0, 0); break;
    // An unknown plane index returns before anything is allocated.
    default: return nullptr;
  }
  return new MbArc3D(P3(e->cx, e->cy, e->cz), P3(e->sx, e->sy, e->sz), P3(e->ex, e->ey, e->ez), -e->direction,
                     normal);
}

// ------------------------------------------------------------------ tests

bool CMathFacade::IsContourClosed(MbContour* c) { return c && c->IsClosed(); }

bool CMathFacade::IsClosedConnected(MbContour* c) {
  return c && c->IsClosed() && c->CheckConnection(MbPrecision::Point);
}

// True means defective. A null contour gives false, the same answer as a usable one, so callers
// must test for null themselves.
bool CMathFacade::TestContourShape(MbContour* c) { return c && c->IsDefective(g_Tolerance, true); }

// False does not prove a clockwise contour: an area within the tolerance and a null pointer give
// it too.
bool CMathFacade::IsContourPositive(MbContour* c) { return c && c->OrientedArea() > g_Tolerance; }

bool CMathFacade::ContoursNear(MbContour* a, MbContour* b, double d, bool mode) {
  return a && b && a->IsNear(*b, d, g_Tolerance, mode);
}

bool CMathFacade::PointInContour(MbContour* c, double x, double y) {
  // A point on the boundary is not inside: it gives false here and true in PointOnContour. Both
  // use the kernel's point precision instead of g_Tolerance.
  return c && c->PointClassification(P(x, y), MbPrecision::Point) == mbInside;
}

bool CMathFacade::PointOnContour(MbContour* c, double x, double y) {
  return c && c->PointClassification(P(x, y), MbPrecision::Point) == mbOn;
}

bool CMathFacade::ContourInContour(MbContour* a, MbContour* b, bool flag) {
  if (!a || !b) return false;
  int r = a->ContourInside(*b, g_Tolerance);
  return flag ? r == 1 : r >= 0;
}

bool CMathFacade::ContoursEqual(MbContour* a, MbContour* b) { return a && b && a->IsSame(*b, g_Tolerance); }

int CMathFacade::ClassifyPoint(MbContour* c, double x, double y) {
  if (!c) return -2;
  // The kernel's enum value is passed on unchanged, so callers depend on its numbers; -2 lies
  // outside them and keeps null distinct from a point outside.
  return static_cast<int>(c->PointClassification(P(x, y), MbPrecision::Point));
}

// ------------------------------------------------------------------ measures

double CMathFacade::DistanceToContour(MbContour* c, double x, double y) {
  // The 0 for a null or empty contour looks the same as a point lying on the contour, so callers
  // must rule those cases out first.
  if (!c || c->IsEmpty()) return 0;
  return c->DistanceToPoint(P(x, y));
}

double CMathFacade::ContoursDistance(MbContour* a, MbContour* b) {
  if (!a || !b) return 0;
  return a->DistanceToContour(*b, g_Tolerance);
}

void CMathFacade::PointAtParam(MbContour* c, double t, double& x, double& y) {
  if (!c || c->IsEmpty()) return;
  MbCartPoint p;
  c->PointOn(t, p);
  x = p.x;
  y = p.y;
}

double CMathFacade::NearestParam(MbContour* c, double x, double y) { return c ? c->NearestParam(P(x, y)) : 0; }
double CMathFacade::ParamMin(MbContour* c) { return c ? c->GetTMin() : 0; }
double CMathFacade::ParamMax(MbContour* c) { return c ? c->GetTMax() : 0; }
double CMathFacade::ParamMid(MbContour* c) { return c ? c->GetTMid() : 0; }
double CMathFacade::ContourLength(MbContour* c) { return c ? c->Length() : 0; }

void CMathFacade::ContourBox(MbContour* c, double& minX, double& maxX, double& minY, double& maxY) {
  if (!c) return;
  MbRect r;
  // The call extends the rectangle it is given, so it needs a fresh one; a reused rectangle would
  // also cover the earlier box.
  c->AddYourGabaritTo(r);
  minX = r.left;
  maxX = r.right;
  minY = r.bottom;
  maxY = r.top;
}

void CMathFacade::ContourCentroid(MbContour* c, double& x, double& y) {
  if (!c) return;
  double v[mbIntegralCount];
  c->IntegralValues(v);
  x = v[mbCentreX];
  y = v[mbCentreY];
}

double CMathFacade::ContourIntegralValue(MbContour* c) {
  if (!c) return 0;
  double v[mbIntegralCount];
  c->IntegralValues(v);
  return v[mbAxisAngle];
}

double CMathFacade::FirstSegmentRadius(MbContour* c) {
  if (!c || c->IsEmpty()) return 0;
  const MbCurve* s = c->GetSegment(0);
  return s->IsStraight() ? 0 : static_cast<const MbArc*>(s)->GetRadius();
}

void CMathFacade::FirstSegmentCentre(MbContour* c, double& x, double& y) {
  if (!c || c->IsEmpty()) return;
  const MbCurve* s = c->GetSegment(0);
  if (s->IsStraight()) return;
  x = static_cast<const MbArc*>(s)->GetCentre().x;
  y = static_cast<const MbArc*>(s)->GetCentre().y;
}

// ------------------------------------------------------------------ changes

void CMathFacade::ReverseContour(MbContour* c) {
  if (c) c->Inverse();
}

void CMathFacade::SetContourStart(MbContour* c, double t) {
  if (c) c->SetStartParam(t);
}

// Changes the radius about the same centre and does not move neighbouring segments, so joints stay
// closed only on a single-circle contour. A negative dr shrinks: radius 5 with dr -2 becomes 3.
// Nothing here keeps the radius positive, so dr must be greater than minus the radius.
void CMathFacade::GrowFirstSegment(MbContour* c, double dr) {
  if (!c || c->IsEmpty()) return;
  MbCurve* s = c->SetSegment(0);
  if (s->IsStraight()) return;
  MbArc* a = static_cast<MbArc*>(s);
  a->SetRadius(a->GetRadius() + dr);
  // The segment was changed behind the contour's back; values the contour cached for the old
  // radius would otherwise stay in use.
  c->InvalidateCache();
}

MbContour* CMathFacade::RoundContourCorners(MbContour* c, double r, double, double) {
  if (c) c->FilletCorners(r, g_Tolerance);
  // The null is returned after success too, so callers must keep using c and not overwrite their
  // pointer with the result.
  return nullptr;
}

MbContour* CMathFacade::RebuildContour(MbContour* c) {
  if (!c) return nullptr;
  // The copy must be made before c is released, because it is read from c. Afterwards the caller's
  // old pointer is dead and only the result may be used.
  MbContour* r = c->Rebuilt(g_Tolerance);
  ReleaseContour(c);
  RecordContour(r);
  return r;
}

// ------------------------------------------------------------------ spatial, points

double CMathFacade::CurveParamMid3D(MbCurve3D* c) { return c ? c->GetTMid() : 0; }

void CMathFacade::CurvePointAtParam3D(MbCurve3D* c, double t, double& x, double& y, double& z) {
  if (!c) return;
  MbCartPoint3D p;
  c->PointOn(t, p);
  x = p.x;
  y = p.y;
  z = p.z;
}

bool CMathFacade::PointsCoincide(double x1, double y1, double x2, double y2) {
  // The tolerance is a fixed 1e-10 and does not follow g_Tolerance.
  return P(x1, y1).IsSame(P(x2, y2), 1e-10);
}

// No root is taken, so compare the result with the square of a limit: for a distance of 0.1 that
// is 0.01.
double CMathFacade::DistanceSquared3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
}

// The leading :: selects the free function of the same name; without it the member would call
// itself endlessly.
void CMathFacade::RotatePoint2D(double cx, double cy, double& x, double& y, double c, double s) {
  ::RotatePoint2D(cx, cy, x, y, c, s);
}

MbContour* CMathFacade::MakeCircleContour(double x, double y, double r, int direction) {
  MbArc* a = new MbArc(P(x, y), r);
  // Same rule as for circles in ToMbContour, so a circle made here and a converted one with the
  // same direction run the same way.
  if (direction > 0) a->Inverse();
  MbContour* k = new MbContour();
  k->AddSegment(a);
  return k;
}

void CMathFacade::SetLSCFromPoints(CLSC& lsc, double x0, double y0, double z0, double x1, double y1, double z1) {
  MbVector3D xa, ya, za;
  // The axis runs from the second point to the first: (0, 0, 10) and (0, 0, 0) give (0, 0, 10).
  // Coinciding points leave no direction and take the other branch.
  if (MbPlacementAxes(MbVector3D(x0 - x1, y0 - y1, z0 - z1), xa, ya, za)) {
    const double cols[3][3] = {{xa.x, xa.y, xa.z}, {ya.x, ya.y, ya.z}, {za.x, za.y, za.z}};
    // Stores the axes as the columns of a row-by-row matrix: the z component of the second axis (k
    // = 1, i = 2) goes to M[7].
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) lsc.M[i * 3 + k] = cols[k][i];
  } else {
    for (double& m : lsc.M) m = 0;  // no axis: the inverse refuses the record
  }
  lsc.ox = x0;
  lsc.oy = y0;
  lsc.oz = z0;
  // Must come last, since the inverse is derived from the values just stored; run earlier, it
  // would belong to the previous contents of the record.
  lsc.CalcInverse();
}
