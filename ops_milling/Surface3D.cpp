#include "ops_milling/Surface3D.h"

#include <algorithm>
#include <cmath>

#include "core/Contour.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/FaceTRNG.h"
#include "operation/EdgeChain.h"
#include "operation/FaceGroups.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbCurve3D.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/Plan.h"
#include "shell/Settings.h"
#include "strategy/IsoParamPasses.h"

CCycle_G700EL::CCycle_G700EL() {
  SetCode(u"G700EL");
  SetTitle(u"Цикл 3D-фрезерования поверхностей по изопараметрическим кривым");
  SetType(u"Elementar");
  sFootnote = u" * - обязательный параметр";
  SetDescription(
      u"Цикл формирует траекторию 3D-фрезерования поверхностей по изопараметрическим кривым. Используется "
      u"параметр поверхности U или V. Необходимо использовать сферическую фрезу.");
  AddParamDouble(u"step", 2.5, u" шаг вдоль главного параметра поверхности, мм*");
  AddParamInt(u"param", 0, u" главный параметр поверхности");
  AddParamChoice(u"первый параметр");
  AddParamChoice(u"второй параметр");
  AddParamInt(u"dir1", 0, u" направление по главному параметру");
  AddParamChoice(u"прямое");
  AddParamChoice(u"обратное");
  AddParamDouble(u"dN", 20.0, u" шаг по нормали к поверхности, мм*");
  AddParamInt(u"nN", 1, u" число повторов по нормали к поверхности");
}

Bstr Surface3DAutoName(double diameter) {
  return Bstr(zavek::os::FormatC("3D-поверхность d%g", diameter));
}

CMill_3DFACE::CMill_3DFACE() {
  nTypeMill = kMill3DFace;
  sNameMill = Bstr(u"3D-обработка поверхности");
  sNameDefault = Bstr(u"3D-обработка поверхности");
  sCycleType = Bstr(u"Milling");
  indCycleElementar = 0;
  Vrezanie = 1.5;
  Nshp = NshpInput = 1000.0;
  Spod = SpodInput = 100.0;
  G700EL.AttachFeatureScope(pParameters);
}

CMill_3DFACE::~CMill_3DFACE() {
  pCycleElementar = nullptr;
  ClearFrames();
}

CMill_3DFACE& CMill_3DFACE::operator=(const CMill_3DFACE& other) {
  if (&other == this) return *this;
  CMill::operator=(other);
  G700EL = other.G700EL;
  G700EL.pParentScope = pParameters;
  return *this;
}

bool CMill_3DFACE::Save(int position) {
  if (!CMill::Save(position)) return false;
  Store.AppendDouble(Vrezanie, Bstr(u"Vrezanie"));
  return true;
}

bool CMill_3DFACE::Load(int position) {
  if (!CMill::Load(position)) return false;
  const Variant& v = Store.ReadNamedValue(Bstr(u"Vrezanie"));
  if (!v.IsEmpty()) Vrezanie = v.ToDouble();
  return true;
}

void CMill_3DFACE::SaveElementarCycles(CDocumentStore& store) { G700EL.Save(store); }

void CMill_3DFACE::LoadElementarCycles(CDocumentStore& store) { G700EL.Load(store); }

namespace {

void Delete(CContour* c) {
  if (!c) return;
  c->Free();
  delete c;
}

bool SamePoint(const double a[3], const MbCartPoint3D& b) {
  return std::fabs(a[0] - b.x) <= 1e-4 && std::fabs(a[1] - b.y) <= 1e-4 && std::fabs(a[2] - b.z) <= 1e-4;
}

}  // namespace

std::vector<const MbFace*> CMill_3DFACE::PickedKernelFaces(MbSolid* part) {
  std::vector<const MbFace*> out;
  if (!part || !pRegion) return out;
  for (CNode* n = pRegion->listFaces.Head(); n; n = n->next) {
    CFaceKey* key = MakeHostFaceKey(n->ComObject());
    if (!key) continue;
    for (size_t i = 0; i < part->GetFacesCount(); ++i) {
      const MbFace* f = part->GetFace(i);
      const MbSurface& s = f->GetSurface();
      MbCartPoint3D lo, hi, mid;
      if (!s.PointOn(s.GetUMin(), s.GetVMin(), lo) || !s.PointOn(s.GetUMax(), s.GetVMax(), hi) ||
          !s.PointOn(s.GetUMid(), s.GetVMid(), mid))
        continue;
      if (SamePoint(key->Low, lo) && SamePoint(key->High, hi) && SamePoint(key->Mid, mid) &&
          std::find(out.begin(), out.end(), f) == out.end()) {
        out.push_back(f);
        break;
      }
    }
    delete key;
  }
  return out;
}

std::vector<const MbFace*> CMill_3DFACE::WorkFaces(MbSolid* part, bool flatEnd, std::vector<MbSolid*>& gougeSheets) {
  std::vector<const MbFace*> faces;
  if (!pRegion || !part) return faces;
  CMathFacade math;
  // The picked faces that can be offset to the tool's reference surface are
  // the work faces; with their neighbours on the part they give the gouge
  // sheets, and alone the machined sheets at the allowance.
  const double d = flatEnd ? 0 : Rcorrect - kSheetGap;
  CNodeList gouge, machined;
  pRegion->CollectWorkFaces(d + kSheetGap);
  pRegion->CreateOffsetShells(gouge, d);
  pRegion->RestoreFacesA();
  faces = PickedKernelFaces(part);
  pRegion->CreateOffsetShells(machined, 0);
  pRegion->RestoreFacesB();
  for (CNode* n = gouge.Head(); n; n = n->next) gougeSheets.push_back(static_cast<MbSolid*>(n->Ptr()));
  gouge.Clear();

  // The machined sheets' parts inside the setup's stock: a sheet wholly
  // outside it has nothing to cut; one lying on the stock's boundary (a
  // face at the stock's top) gives no common part but is kept whole.
  MbSolid* stock = RegionStockSolid();
  std::vector<MbSolid*> inStock;
  bool judged = false;
  for (CNode* n = machined.Head(); n; n = n->next) {
    MbSolid* sheet = static_cast<MbSolid*>(n->Ptr());
    if (!stock) {
      math.DeleteSolid(sheet);
      continue;
    }
    judged = true;
    Bstr text(u"");
    MbSolid* copy = math.CopySolid(sheet);
    MbSolid* common = copy ? math.BooleanIntersection(copy, stock, text, 1) : nullptr;
    if (!common) math.DeleteSolid(copy);
    if (common && common->GetFacesCount() > 0) {
      inStock.push_back(common);
      math.DeleteSolid(sheet);
    } else {
      math.DeleteSolid(common);
      if (math.FacePointInSolid(sheet, stock))
        inStock.push_back(sheet);
      else
        math.DeleteSolid(sheet);
    }
  }
  machined.Clear();
  if (judged) {
    // A work face is cut when its sheet, the face moved out by the
    // allowance, is one of those inside the stock.
    const double allowance = pRegion->Pripusk;
    std::vector<const MbFace*> kept;
    for (const MbFace* face : faces) {
      const MbSurface& surface = face->GetSurface();
      MbCartPoint3D p;
      MbVector3D n;
      if (!surface.PointOn(surface.GetUMid(), surface.GetVMid(), p) ||
          !face->Normal(surface.GetUMid(), surface.GetVMid(), n)) {
        kept.push_back(face);
        continue;
      }
      const double x = p.x + allowance * n.x, y = p.y + allowance * n.y, z = p.z + allowance * n.z;
      bool inside = false;
      for (MbSolid* sheet : inStock)
        for (size_t i = 0; !inside && i < sheet->GetFacesCount(); ++i)
          inside = math.PointOnFaceSurface(sheet->GetFace(i), x, y, z, 1e-3);
      if (inside) kept.push_back(face);
    }
    faces.swap(kept);
  }
  for (MbSolid* sheet : inStock) math.DeleteSolid(sheet);
  return faces;
}

CContour* CMill_3DFACE::BuildSurfacePath(MbSolid* part, const std::vector<const MbFace*>& faces, bool flatEnd,
                                         double allowance, double safeZ, const std::vector<MbSolid*>& gougeSheets) {
  if (!part || faces.empty()) return nullptr;
  G700EL.CalculateParams(false);
  const double step = G700EL.rows[kG700Step].dValue;
  const bool param = G700EL.rows[kG700Param].nValue != 0;
  const bool dir1 = G700EL.rows[kG700Dir1].nValue != 0;
  const double dN = G700EL.rows[kG700dN].dValue;
  const int nN = std::max(1, G700EL.rows[kG700nN].nValue);
  CMathFacade math;
  CContour* path = (new CContour)->Init();
  double ex = 0, ey = 0, ez = 0;
  auto meshOf = [&math](const MbFace* face, std::vector<IsoTriangle>& out) {
    CFaceTRNG* mesh = math.FaceMesh(face);
    double *v = nullptr, *nv = nullptr;
    int length = 0;
    std::int32_t colour = 0;
    double transparency = 0;
    math.MeshToArrays(mesh, v, nv, length, colour, transparency);
    for (int k = 0; k + 8 < length; k += 9)
      out.push_back({{v[k], v[k + 1], v[k + 2]}, {v[k + 3], v[k + 4], v[k + 5]}, {v[k + 6], v[k + 7], v[k + 8]}});
    delete[] v;
    delete[] nv;
    math.FreeMesh(mesh);
  };
  // A straight link whose line of ball centres (for the flat end: the line
  // the radius above its tips) meets no face of the part, and whose line of
  // the points the gouge sheets were offset for (the ball's centres; the
  // flat end's tips, a hair above them) crosses none of those sheets: a
  // chord across a curved face dips under its sheet where the tool would
  // cut the face. The passes check the tool's shape along it against the
  // face and the faces around as well.
  auto crosses = [&math](MbSolid* solid, double p[3], double q[3]) {
    g_LSC.LSCToWorld(p[0], p[1], p[2]);
    g_LSC.LSCToWorld(q[0], q[1], q[2]);
    MbLineSegment3D line(MbCartPoint3D(p[0], p[1], p[2]), MbCartPoint3D(q[0], q[1], q[2]));
    return math.CurveCrossesFaces(&line, solid);
  };
  const double sheetLift = flatEnd ? kSheetGap : Rcorrect;
  auto straightClear = [&](const double a[3], const double b[3]) {
    double p[3] = {a[0], a[1], a[2] + Rcorrect}, q[3] = {b[0], b[1], b[2] + Rcorrect};
    if (crosses(part, p, q)) return false;
    for (MbSolid* sheet : gougeSheets) {
      double s[3] = {a[0], a[1], a[2] + sheetLift}, e[3] = {b[0], b[1], b[2] + sheetLift};
      if (crosses(sheet, s, e)) return false;
    }
    return true;
  };
  for (int layer = nN - 1; layer >= 0; --layer) {
    for (const MbFace* face : faces) {
      // Every other face of the part is kept clear of the tool.
      std::vector<IsoTriangle> obstacles;
      for (size_t i = 0; i < part->GetFacesCount(); ++i)
        if (part->GetFace(i) != face) meshOf(part->GetFace(i), obstacles);
      const MbSurface& surface = face->GetSurface();
      IsoFace iso;
      meshOf(face, iso.mesh);
      iso.u0 = surface.GetUMin(), iso.u1 = surface.GetUMax(), iso.v0 = surface.GetVMin(), iso.v1 = surface.GetVMax();
      iso.point = [&surface](double u, double v, double p[3]) {
        MbCartPoint3D q;
        if (!surface.PointOn(u, v, q)) return false;
        p[0] = q.x, p[1] = q.y, p[2] = q.z;
        return true;
      };
      // Only the face's own domain: a trimmed face (a face with holes, or cut
      // to an outline) is not machined over its surface's whole box.
      iso.onFace = [face](double u, double v) { return face->ContainsParam(u, v); };
      iso.nearSurface = [&math, face](const double p[3], double distance) {
        return math.PointOnFaceSurface(face, p[0], p[1], p[2], distance);
      };
      iso.normal = [face](double u, double v, double n[3]) {
        MbVector3D w;
        if (!face->Normal(u, v, w)) return false;
        n[0] = w.x, n[1] = w.y, n[2] = w.z;
        return true;
      };
      IsoParams p;
      p.step = step;
      p.mainIsU = !param;
      p.reverse = dir1;
      // Faces turned mostly up or down are stepped along the other
      // parameter; faces turned down the other way round.
      double n[3] = {0, 0, 1};
      if (iso.normal(0.5 * (iso.u0 + iso.u1), 0.5 * (iso.v0 + iso.v1), n)) {
        double o[3] = {0, 0, 0}, e[3];
        g_LSC.LSCToWorld(o[0], o[1], o[2]);
        e[0] = o[0] + n[0], e[1] = o[1] + n[1], e[2] = o[2] + n[2];
        g_LSC.WorldToLSC(o[0], o[1], o[2]);
        g_LSC.WorldToLSC(e[0], e[1], e[2]);
        const double nz = e[2] - o[2];
        if (std::fabs(nz) > 0.5) p.mainIsU = !p.mainIsU;
        if (nz < 0) p.reverse = !p.reverse;
      }
      p.toolRadius = Rcorrect;
      p.flatEnd = flatEnd;
      p.allowance = allowance + layer * dN;
      p.accuracy = std::max(g_Settings.ApproxAccuracy, 0.001);
      p.safeZ = safeZ;
      p.approach = Vrezanie;
      p.straightClear = straightClear;
      CContour* passes = IsoParamPasses(iso, p, obstacles);
      if (!passes) continue;
      double sx = 0, sy = 0, sz = 0;
      passes->GetStartPoint3D(sx, sy, sz);
      if (path->Count() > 0) {
        // To the next face through the safety height.
        auto line = [&](double x1, double y1, double z1, double x2, double y2, double z2, bool rapid) {
          CElement* e = (new CElement)->Init(x1, y1, z1, x2, y2, z2, 'L', rapid ? 1 : 0);
          e->markLink = 1;
          path->elements.Append(e);
        };
        const double top = std::max({safeZ, ez, sz});
        line(ex, ey, ez, ex, ey, top, true);
        line(ex, ey, top, sx, sy, top, true);
        line(sx, sy, top, sx, sy, sz + Vrezanie, true);
        line(sx, sy, sz + Vrezanie, sx, sy, sz, false);
      }
      for (CNode* e = passes->elements.Head(); e; e = e->next) path->elements.Append(e->Ptr());
      passes->elements.Clear();
      Delete(passes);
      path->GetEndPoint3D(ex, ey, ez);
    }
  }
  if (path->Count() == 0) {
    Delete(path);
    return nullptr;
  }
  return path;
}

bool CMill_3DFACE::CreateContourPath() {
  if (!CMill::CreateContourPath()) return false;
  ParamTool* tool = MillTool(nToolPosition);
  if (!tool || tool->sPsevName.empty()) {
    ReportMessage(Bstr(u"Инструмент не задан"), true);
    return false;
  }
  // The tool is a ball only when its corner radius is its radius; any other
  // tool is placed as a flat-bottomed one, whose shape holds every end mill
  // of that radius (a ball placement would let a flat end cut into slopes).
  const double* type = tool->FindVariable("TYPE_");
  const bool flat = (type && std::fabs(*type - 41) < 1e-9) || !(tool->CornerR > 0) ||
                    std::fabs(tool->CornerR - tool->Rcorr) > 1e-3;
  if (Rcorrect < 0.001) {
    ReportMessage(Bstr(u"Параметр инструмента Rcorr должен быть больше нуля"), true);
    return false;
  }
  if (isAutoName) sNameMill = Surface3DAutoName(2 * Rcorrect);
  indCycleElementar = 0;
  pCycleElementar = &G700EL;
  CSPID* setup = GetSPID();
  const double safeZ = setup ? setup->SaftyZone.Z0 : 20.0;
  // The passes' spacing: finer than 0.01 mm is no finish but an endless
  // path, wider than the tool leaves ridges of the whole tool between them.
  G700EL.CalculateParams(false);
  const double step = G700EL.rows[kG700Step].dValue;
  if (!(step >= 0.01) || !(step <= 2 * Rcorrect + 1e-9)) {
    ReportMessage(Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC(
                      "Шаг вдоль главного параметра поверхности должен быть от 0.01 до диаметра инструмента "
                      "(%g мм)",
                      2 * Rcorrect))),
                  true);
    return false;
  }
  if (G700EL.rows[kG700nN].nValue > 1 && !(G700EL.rows[kG700dN].dValue >= 0.01)) {
    ReportMessage(Bstr(u"Шаг по нормали к поверхности должен быть не меньше 0.01 мм"), true);
    return false;
  }
  MbSolid* part = RegionPartSolid();
  if (!pRegion || PickedKernelFaces(part).empty()) {
    // Kept, not shown: the panel computes before any face is picked; the
    // plan names the failed operation with this reason.
    sDiagnostic = Bstr(u"Не выбраны поверхности для обработки");
    return false;
  }
  std::vector<MbSolid*> gougeSheets;
  const std::vector<const MbFace*> faces = WorkFaces(part, flat, gougeSheets);
  CContour* path = faces.empty() ? nullptr : BuildSurfacePath(part, faces, flat, pRegion->Pripusk, safeZ, gougeSheets);
  CMathFacade math;
  for (MbSolid* sheet : gougeSheets) math.DeleteSolid(sheet);
  if (!path) {
    sDiagnostic = Bstr(u"Траектория по выбранным поверхностям не построена");
    return false;
  }
  {
    double x = 0, y = 0, z = 0;
    path->GetStartPoint3D(x, y, z);
    BeginOperationFrames(x, y, z + Vrezanie);
    AppendLineFrame(x, y, z + Vrezanie, x, y, z, -1, false, false, false, nullptr);
    PathToFrames(path, listCadres);
    path->GetEndPoint3D(x, y, z);
    EndOperationFrames(x, y, z);
    Delete(path);
  }
  FinishFrames();
  AppendEndOperationFrame();
  return true;
}

namespace {
CMill* MakeSurface3D() { return new CMill_3DFACE(); }
}  // namespace

void RegisterSurface3DOperation() { RegisterTurnClass(kMill3DFace, &MakeSurface3D); }
