// Gateway: single release of solids, Booleans, truncation, sections into
// own contours, the defect report and solid files.
#include <cmath>
#include <vector>

#include "core/Contour.h"
#include "core/CoreMessages.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "core/SolidGateway.h"
#include "platform/os/Folders.h"

void CMathFacade::DeleteSolid(MbSolid* s) {
  if (!s) return;
  MbRefItem* item = static_cast<MbRefItem*>(s);
  {
    std::lock_guard<std::recursive_mutex> lock(SolidLock());
    if (!g_SolidRegistry.Contains(item)) return;
    g_SolidRegistry.Remove(item);
  }
  delete item;
}

namespace {

void AppendResultText(CMathFacade& gw, Bstr& text, MbResultType code) {
  if (code == rt_NoIntersect || code == rt_Absorbed || code == rt_Success) return;
  text += gw.ResultMessage(code);
}

bool IsFailure(MbResultType code) {
  return code != rt_Success && code != rt_NoIntersect && code != rt_Absorbed;
}

// What a difference of a by b gives back: a itself when they do not meet,
// null on failure (a stays as it was), else the recorded result in a's place.
MbSolid* DifferenceOutcome(CMathFacade& gw, MbSolid* a, MbSolid* r, MbResultType result, Bstr& text, int* code) {
  if (code) *code = result;
  AppendResultText(gw, text, result);
  if (result == rt_NoIntersect) {
    delete r;
    return a;
  }
  if (IsFailure(result)) {
    delete r;
    return nullptr;
  }
  gw.DeleteSolid(a);
  return RecordNewSolid(r);
}

}  // namespace

// A failed kernel Boolean never costs the first operand: it stays as it was
// (and recorded), the result is null and the text says why. Only a result
// that replaces it (success, or nothing left) deletes it.
MbSolid* CMathFacade::BooleanDifference(MbSolid* a, MbSolid* b, Bstr& text, unsigned char, int* code) {
  if (!a || !b) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = BooleanResult(*a, *b, bo_Difference, MbSNameMaker(kNamesBoolean), r);
  return DifferenceOutcome(*this, a, r, c, text, code);
}

MbBooleanAhead* CMathFacade::StartDifference(MbSolid* a, MbSolid* b) {
  if (!a || !b) return nullptr;
  return new MbBooleanAhead(*a, {b}, bo_Difference, MbSNameMaker(kNamesBoolean));
}

MbSolid* CMathFacade::FinishDifference(MbBooleanAhead* ahead, MbSolid* a, Bstr& text, int* code) {
  if (!ahead) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = ahead->Take(r);
  delete ahead;
  return DifferenceOutcome(*this, a, r, c, text, code);
}

MbBooleanAhead* CMathFacade::StartDifferenceOfCopy(MbSolid* a, MbSolid* b) {
  if (!a || !b) return nullptr;
  return new MbBooleanAhead(*a, {b}, bo_Difference, MbSNameMaker(kNamesBoolean), true);
}

bool CMathFacade::ProvesNoIntersect(MbBooleanAhead* ahead) {
  if (!ahead) return false;
  const bool whole = ahead->LeavesFirstWhole();
  delete ahead;
  return whole;
}

bool CMathFacade::PartLikelyOutside(MbSolid* piece, MbSolid* part) {
  return piece && part && ::PartLikelyOutside(*piece, *part);
}

MbSolid* CMathFacade::BooleanIntersection(MbSolid* a, MbSolid* b, Bstr& text, unsigned char, int* code) {
  if (!a || !b) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = BooleanResult(*a, *b, bo_Intersect, MbSNameMaker(kNamesBoolean), r);
  if (code) *code = c;
  AppendResultText(*this, text, c);
  if (IsFailure(c)) {
    delete r;
    return nullptr;
  }
  DeleteSolid(a);
  return RecordNewSolid(r);
}

MbSolid* CMathFacade::BooleanUnion(MbSolid* a, MbSolid* b, Bstr& text, unsigned char, int* code) {
  if (!a || !b) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = BooleanResult(*a, *b, bo_Union, MbSNameMaker(kNamesBoolean), r);
  if (code) *code = c;
  AppendResultText(*this, text, c);
  return RecordNewSolid(r);
}

namespace {
// The solids of a list of tools; false when one of them is missing.
bool ToolSolids(CNodeList& list, std::vector<const MbSolid*>& tools) {
  for (CNode* n = list.Head(); n; n = n->next) {
    const MbSolid* t = static_cast<const MbSolid*>(n->Ptr());
    if (!t) return false;
    tools.push_back(t);
  }
  return true;
}

MbSolid* ListBoolean(CMathFacade& gw, MbSolid* s, CNodeList& list, Bstr& text, MbBooleanOp op, int* code) {
  if (!s) return nullptr;
  std::vector<const MbSolid*> tools;
  if (!ToolSolids(list, tools)) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = BooleanResult(*s, tools, op, MbSNameMaker(kNamesBoolean), r);
  if (code) *code = c;
  AppendResultText(gw, text, c);
  // No tool meets the solid: the difference is the solid itself, as a copy.
  if (!r && c == rt_NoIntersect && op == bo_Difference) r = s->Duplicate();
  return RecordNewSolid(r);
}
}  // namespace

MbBooleanAhead* CMathFacade::StartDifferenceList(MbSolid* s, CNodeList& list) {
  if (!s) return nullptr;
  std::vector<const MbSolid*> tools;
  if (!ToolSolids(list, tools)) return nullptr;
  return new MbBooleanAhead(*s, std::move(tools), bo_Difference, MbSNameMaker(kNamesBoolean));
}

MbSolid* CMathFacade::FinishDifferenceList(MbBooleanAhead* ahead, MbSolid* s, Bstr& text, int* code) {
  if (!ahead) return nullptr;
  MbSolid* r = nullptr;
  MbResultType c = ahead->Take(r);
  delete ahead;
  if (code) *code = c;
  AppendResultText(*this, text, c);
  // No tool meets the solid: the difference is the solid itself, as a copy.
  if (!r && c == rt_NoIntersect && s) r = s->Duplicate();
  return RecordNewSolid(r);
}

MbSolid* CMathFacade::BooleanDifferenceList(MbSolid* s, CNodeList& list, Bstr& text, int* code) {
  return ListBoolean(*this, s, list, text, bo_Difference, code);
}

MbSolid* CMathFacade::BooleanUnionList(MbSolid* s, CNodeList& list, Bstr& text, int* code) {
  return ListBoolean(*this, s, list, text, bo_Union, code);
}

MbSolid* CMathFacade::TruncateSolid(MbSolid* s, MbSolid* cutter, unsigned char orient, int* code) {
  if (!s || !cutter) return nullptr;
  MbSolid* r = nullptr;
  const MbResultType c = ::TruncateSolid(*s, *cutter, orient != 0, MbSNameMaker(kNamesNew), r);
  if (code) *code = c;
  return RecordNewSolid(r);
}

MbSolid* CMathFacade::TruncateSheetAndSolid(MbSolid* sheet, MbSolid* s, MbSolid*& trimmed, int* code) {
  trimmed = nullptr;
  if (!sheet || !s) return nullptr;
  MbSolid* t = nullptr;
  MbSolid* r = nullptr;
  MbResultType pieceCode = rt_Error;
  const MbResultType c = ::TruncateSheetAndSolid(*sheet, *s, MbSNameMaker(kNamesNew), t, r, pieceCode);
  if (code) *code = c;
  trimmed = RecordNewSolid(t);
  if (!trimmed && c == rt_NoIntersect) {
    // A sheet that does not meet the solid stays whole.
    trimmed = CopySolid(sheet);
    return trimmed ? TruncateSolid(s, trimmed, 1) : nullptr;
  }
  return RecordNewSolid(r);
}

// Section --------------------------------------------------------------------

namespace {

void SetCached(CElement* e, const MbCartPoint3D& b, const MbCartPoint3D& en, const MbCartPoint3D& m) {
  e->cacheSx = b.x;
  e->cacheSy = b.y;
  e->cacheEx = en.x;
  e->cacheEy = en.y;
  e->cacheMx = m.x;
  e->cacheMy = m.y;
  e->cached = 1;
}

}  // namespace

namespace {

// The section curves of a solid in a plane as a contour of NC coordinates.
CContour* ContourOfSection(MbSolid* s, const MbPlacement3D& plane, const std::vector<MbSectionCurve>& curves,
                           double z) {
  // The plane's sense against the NC system: arcs keep their turn when the
  // plane faces NC +Z.
  bool flip = Dot3D(plane.GetAxisZ(), LscAxisZ()) < 0;
  std::vector<CElement*> elements;
  for (const MbSectionCurve& c : curves) {
    void* face = const_cast<MbFace*>(s->GetFace(c.faceIndex));
    MbCartPoint3D b = WorldToLsc(c.begin), en = WorldToLsc(c.end), m = WorldToLsc(c.middle);
    if (c.kind == MbSectionCurve::Line) {
      CElement* e = new CElement;
      e->Reset();
      e->Init(b.x, b.y, b.z, en.x, en.y, en.z, 'L', 0);
      e->sourceFace = face;
      SetCached(e, b, en, m);
      if (e->IsDegenerate()) {
        delete e;
        continue;
      }
      elements.push_back(e);
    } else if ((c.kind == MbSectionCurve::Arc || c.kind == MbSectionCurve::Circle) && c.radius > 1e-7) {
      CElement* e = new CElement;
      e->Reset();
      e->Init(b.x, b.y, b.z, en.x, en.y, en.z, 'A', 0);
      MbCartPoint3D ctr = WorldToLsc(c.centre);
      e->cx = ctr.x;
      e->cy = ctr.y;
      e->cz = ctr.z;
      e->radius = c.radius;
      e->sourceFace = face;
      SetCached(e, b, en, m);
      if (c.kind == MbSectionCurve::Circle) {
        e->type = 'C';
        e->direction = 0;
      } else {
        // the way round whose middle lies nearer the curve's: a middle off
        // by more than the tolerance (a plane a hair under the top edge of
        // a fillet) took the other way round the circle, and the section
        // lost or gained the area between the two
        double mx = 0, my = 0, nx = 0, ny = 0;
        e->direction = -1;
        e->MidPoint(mx, my);
        e->direction = 1;
        e->MidPoint(nx, ny);
        e->direction = std::hypot(mx - m.x, my - m.y) <= std::hypot(nx - m.x, ny - m.y) ? -1 : 1;
      }
      elements.push_back(e);
    } else if (c.planar) {
      // A free-form curve fitted by lines and arcs in the plane: each piece
      // taken to NC coordinates at the level z, marked as an approximation.
      for (size_t i = 0; i < c.planar->GetSegmentsCount(); ++i) {
        const MbCurve* seg = c.planar->GetSegment(i);
        auto nc = [&](const MbCartPoint& p) {
          return WorldToLsc(plane.PointToWorld(MbCartPoint3D(p.x, p.y, 0)));
        };
        MbCartPoint3D ps = nc(seg->GetStart()), pe = nc(seg->GetEnd());
        CElement* e = new CElement;
        e->Reset();
        e->Init(ps.x, ps.y, z, pe.x, pe.y, z, 'L', 0);
        if (!seg->IsStraight()) {
          const MbArc* a = static_cast<const MbArc*>(seg);
          MbCartPoint3D pc = nc(a->GetCentre());
          e->type = a->IsClosed() ? 'C' : 'A';
          e->cx = pc.x;
          e->cy = pc.y;
          e->cz = z;
          e->radius = a->GetRadius();
          bool ccw = a->Sense() > 0;
          if (flip) ccw = !ccw;
          e->direction = ccw ? -1 : 1;
        }
        e->markApprox = 1;
        e->sourceFace = face;
        SetCached(e, b, en, m);
        elements.push_back(e);
      }
    }
  }
  if (elements.empty()) return nullptr;
  CContour* out = (new CContour)->Init();
  for (CElement* e : elements) out->elements.Append(e);
  return out;
}

}  // namespace

CContour* CMathFacade::SectionContour(MbSolid* s, MbSolid* sheet, double z) {
  if (!s || !sheet) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(SolidLock());
  if (sheet->GetFacesCount() == 0) return nullptr;
  MbPlacement3D plane;
  if (!PlanarFacePlacement(*sheet->GetFace(0), plane)) return nullptr;
  std::vector<MbSectionCurve> curves;
  if (!SectionCurves(*s, plane, g_SolidGateway.approxAccuracy, curves)) return nullptr;
  return ContourOfSection(s, plane, curves, z);
}

std::vector<CContour*> CMathFacade::SectionContours(const std::vector<SectionQuery>& queries, double accuracy) {
  // The sheets of MakeSectionPlane are made and read by the kernel's threads.
  std::vector<MbSectionTask> tasks(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    const SectionQuery& q = queries[i];
    if (!q.solid) continue;
    tasks[i].solid = q.solid;
    SectionSheetOutline(q.halfSize, q.z, tasks[i].sheetPlace, tasks[i].sheetOutline);
  }
  SectionCurvesOfTasks(tasks, accuracy > 0 ? accuracy : g_SolidGateway.approxAccuracy);
  std::vector<CContour*> out(queries.size(), nullptr);
  for (size_t i = 0; i < queries.size(); ++i) {
    if (!tasks[i].ok) continue;
    out[i] = ContourOfSection(queries[i].solid, tasks[i].plane, tasks[i].curves, queries[i].z);
    // a plane that meets no material gives an empty contour, a failure none
    if (!out[i]) out[i] = (new CContour)->Init();
  }
  return out;
}

std::vector<CMathFacade::LevelFace> CMathFacade::LevelFacesLSC(MbSolid* s, double accuracy) {
  std::vector<LevelFace> out;
  if (!s) return out;
  // the NC plane at height 0: its x, y are the NC x, y at every height
  MbPlacement3D frame;
  std::vector<MbCartPoint> corners;
  SectionSheetOutline(1, 0, frame, corners);
  std::vector<MbLevelFace> faces;
  if (!LevelFaces(*s, frame, accuracy > 0 ? accuracy : g_SolidGateway.approxAccuracy, faces)) return out;
  const bool upward = Dot3D(frame.GetAxisZ(), LscAxisZ()) > 0;
  for (const MbLevelFace& f : faces) {
    const double z = WorldToLsc(frame.PointToWorld(MbCartPoint3D(0, 0, f.height))).z;
    CContour* edges = ContourOfSection(s, frame, f.curves, z);
    if (!edges) continue;
    edges->zLevel = z;
    out.push_back({z, f.along == upward, edges});
  }
  return out;
}

// Defects and files ------------------------------------------------------------------

bool CMathFacade::ReportSolidDefects(MbSolid* s, Bstr& text) {
  if (!s) return false;
  if (!s->GetShell()) {
    text += u" не имеет оболочки\n";
    return true;
  }
  s->MakeChecks(1e-6);  // the checks below, made side by side (kept per solid)
  bool found = false;
  if (s->BoundaryEdgesCount() > 0) {
    text += u" имеет краевые ребра\n";
    found = true;
  }
  if (s->InvalidEdgesCount() > 0) {
    text += u" имеет некорректные ребра\n";
    found = true;
  }
  if (!s->IsClosed()) {
    text += u" не замкнута\n";
    found = true;
  }
  if (HasOverlappingFaces(s)) {
    text += u" имеет самопересечение\n";
    found = true;
  }
  return found;
}

bool CMathFacade::WriteSolidFile(Bstr path, MbSolid* s) {
  if (!s) return false;
  MbModel model;
  model.AddItem(s, -1);
  std::string buffer;
  bool written = WriteModelToBuffer(model, buffer);
  model.DetachItem(s);  // the solid stays the caller's
  std::string file = path.Utf8();
  if (written) written = zavek::os::WriteFileAtomic(file, buffer);
  // Nothing is saved from an unusable buffer (no empty file): the failure
  // is reported like a failed write.
  if (!written) ShowCoreMessage(u"Ошибка при записи файла " + path.Utf16(), u" ");
  return written;
}
