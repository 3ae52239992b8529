/*
 * Turns the chosen hole faces into removal solids and hole records, gathers pre-drill points from
 * later operations, and stores and restores the settings. Load brings back the values and face
 * flags, while ResolveLinks turns stored plan indices into pointers and so needs the linked
 * operations to be in the plan already. BuildRemovalSolids leaves its holes in recognizedHoles and
 * RaschetDopRegion leaves the merged points in preDrillHoles; CreateContourPath reaches
 * ElementaryPath through PostRaschet. sameSizeFlags runs parallel to the region's face list, so
 * code that changes one has to keep the other in step.
 */
#include "ops_holes/Drill.h"

#include <algorithm>
#include <cmath>

#include "core/CylinderHole.h"
#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/PlaneGeometry.h"
#include "operation/PlanLink.h"
#include "ncout/NcFormat.h"
#include "operation/FaceGroups.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "ops_holes/DrillPanel.h"
#include "ops_holes/HoleOrder.h"
#include "ops_holes/HoleRecognition.h"
#include "platform/host/HostApi.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"

using namespace zavek::host;

CMill_DRILL::CMill_DRILL() {
  nTypeMill = kMillDrill;
  sNameMill = Bstr(u"Отверстия");
  sNameDefault = Bstr(u"Отверстия");
  sCycleType = Bstr(u"Drilling");
  isUseRegion = true;
  indCycleElementar = 0;
  Vrezanie = 1.5;
  Nshp = NshpInput = 500.0;
  Spod = SpodInput = 50.0;
  for (int i = 0; i < 6; ++i) ElementarCycle(i)->AttachFeatureScope(pParameters);
}

CMill_DRILL::~CMill_DRILL() {
  // The six cycles are members and die after this body but before the virtual base, so the base is
  // left no pointer that could lead to one of them.
  pCycleElementar = nullptr;
  ClearFrames();
  // The two hole lists own their records and must free them; linkedOperations points to operations
  // that belong to others, so clearing it is enough.
  FreeHoles(recognizedHoles);
  FreeHoles(preDrillHoles);
  sameSizeFlags.Clear();
  linkedOperations.Clear();
}

// The index is the one held in indCycleElementar: 0 to 2 drill, 3 to 5 mill, which is the split
// IsMilled tests. The result is the member itself, so a change through the pointer changes this
// operation; an index outside 0 to 5 gives null.
CCycle_Auto* CMill_DRILL::ElementarCycle(int index) {
  switch (index) {
    case 0: return &G800EL;
    case 1: return &G801EL;
    case 2: return &G802EL;
    case 3: return &G803EL;
    case 4: return &G804EL;
    case 5: return &G805EL;
    default: return nullptr;
  }
}

// Copies settings, not results: recognizedHoles, preDrillHoles and toolDiameter stay as they are.
// The two hole lists own their records, so copying their pointers would free each record twice.
CMill_DRILL& CMill_DRILL::operator=(const CMill_DRILL& other) {
  if (&other == this) return *this;
  sameSizeFlags.Clear();
  for (CNode* n = other.sameSizeFlags.Head(); n; n = n->next) sameSizeFlags.AppendChar(n->Char());
  linkedOperations.Clear();
  for (CNode* n = other.linkedOperations.Head(); n; n = n->next) linkedOperations.Append(n->Ptr());
  isRecognizeAll = other.isRecognizeAll;
  isSort = other.isSort;
  Dmill = other.Dmill;
  Perebeg = other.Perebeg;
  G800EL = other.G800EL;
  G801EL = other.G801EL;
  G802EL = other.G802EL;
  G803EL = other.G803EL;
  G804EL = other.G804EL;
  G805EL = other.G805EL;
  // The copies read this operation's variables, not the source's.
  for (int i = 0; i < 6; ++i) ElementarCycle(i)->pParentScope = pParameters;
  CMill::operator=(other);
  indDepth = other.indDepth;
  Depth = other.Depth;
  Vrezanie = other.Vrezanie;
  return *this;
}

int CMill_DRILL::Edit() { return EditDrillOperation(this); }

// ---------------------------------------------------------------- record

bool CMill_DRILL::Save(int position) {
  if (!CMill::Save(position)) return false;
  CDocumentStore& s = Store;
  version = 181;
  s.AppendInt(version, Bstr(u"version"));
  // Written beside indDepth because Load lets a true isDepth win: a record whose boolean is set
  // reads as a fixed depth whatever indDepth says.
  s.AppendBool(indDepth == 1, Bstr(u"isDepth"));
  s.AppendInt(indDepth, Bstr(u"indDepth"));
  s.AppendDouble(Depth, Bstr(u"Depth"));
  s.AppendBool(isRecognizeAll, Bstr(u"isRecognizeAll"));
  s.AppendBool(isSort, Bstr(u"isSort"));
  s.AppendDouble(Dmill, Bstr(u"Dmill"));
  s.AppendDouble(Vrezanie, Bstr(u"Vrezanie"));
  s.AppendDouble(Perebeg, Bstr(u"Perebeg"));
  int i = 0;
  // Flags are named b0, b1 and so on in face order. Their number is not stored, since Load takes
  // it from the region's face list.
  for (CNode* n = sameSizeFlags.Head(); n; n = n->next, ++i)
    s.AppendBool(n->Char() != 0, Bstr(zavek::os::FormatC("b%d", i)));
  s.AppendInt(linkedOperations.Count(), Bstr(u"NN"));
  IMillPlan* plan = GetMillPlan();
  i = 0;
  for (CNode* n = linkedOperations.Head(); n; n = n->next, ++i) {
    CMill* linked = n->As<CMill>();
    // A link is stored as a plan index, so an operation that the plan does not hold at its own
    // index cannot be written. Its number is skipped with it: of three links with the second one
    // stale, the record holds NN = 3, p0 and p2, and ResolveLinks passes over the gap.
    if (!plan || !linked || plan->GetTurn(linked->nIndexInPlan) != linked) continue;
    s.AppendInt(linked->nIndexInPlan, Bstr(zavek::os::FormatC("p%d", i)));
  }
  return true;
}

bool CMill_DRILL::Load(int position) {
  // The base goes first because the number of flags read below is the face count of the region as
  // it stands after this call.
  if (!CMill::Load(position)) return false;
  CDocumentStore& s = Store;
  auto value = [&s](const char16_t* name) -> Variant { return s.ReadNamedValue(Bstr(name)); };
  const bool isDepth = value(u"isDepth").ToBool();
  indDepth = value(u"indDepth").ToInt();
  if (isDepth) indDepth = 1;
  if (indDepth < 0 || indDepth > 2) indDepth = 0;
  Depth = value(u"Depth").ToDouble();
  isRecognizeAll = value(u"isRecognizeAll").ToBool();
  // An absent isSort means sorting is on, and an absent Dmill leaves the field's present value;
  // the plain conversions used for the other values could not tell absent from false or 0.
  Variant sort = value(u"isSort");
  isSort = sort.IsEmpty() ? true : sort.ToBool();
  Variant dmill = value(u"Dmill");
  if (!dmill.IsEmpty()) Dmill = dmill.ToDouble();
  Vrezanie = value(u"Vrezanie").ToDouble();
  Perebeg = value(u"Perebeg").ToDouble();
  sameSizeFlags.Clear();
  const int faces = pRegion ? pRegion->listFaces.Count() : 0;
  for (int i = 0; i < faces; ++i)
    sameSizeFlags.AppendChar(value(zavek::os::Utf8ToUtf16(zavek::os::FormatC("b%d", i)).c_str()).ToBool() ? 1 : 0);
  // Faces that are no hole faces any more leave with their flags.
  if (pRegion) {
    // Faces to drop are gathered here and removed after the walk, so that the list does not change
    // under the loop. Flags move in step with the faces: with flags 1, 0, 1 and the second face no
    // longer a hole, 1, 1 remains.
    std::vector<IUnknown*> dropped;
    int i = 0;
    CNode* flag = sameSizeFlags.Head();
    CNodeList keptFlags;
    for (CNode* n = pRegion->listFaces.Head(); n; n = n->next, ++i) {
      RoundFaceData face;
      double d, second;
      const bool hole = ReadRoundFaceOf(n->ComObject(), face) && HoleFaceParameters(face, d, second);
      if (!hole) dropped.push_back(n->ComObject());
      else keptFlags.AppendChar(flag ? flag->Char() : 0);
      if (flag) flag = flag->next;
    }
    for (IUnknown* face : dropped) pRegion->listFaces.RemoveComObject(ComPtr<IUnknown>(face));
    sameSizeFlags.Clear();
    for (CNode* n = keptFlags.Head(); n; n = n->next) sameSizeFlags.AppendChar(n->Char());
  }
  // Comes last because it appends faces together with their flags, which keeps the pairing only if
  // both lists already match.
  RefreshHoleFaces(*this);
  return true;
}

void CMill_DRILL::SaveElementarCycles(CDocumentStore& store) {
  for (int i = 0; i < 6; ++i) ElementarCycle(i)->Save(store);
}

void CMill_DRILL::LoadElementarCycles(CDocumentStore& store) {
  for (int i = 0; i < 6; ++i) ElementarCycle(i)->Load(store);
}

// Call it once the plan holds its operations: an index for which GetTurn gives null is dropped.
// Without a record the present links stay untouched.
void CMill_DRILL::ResolveLinks() {
  CDocumentStore s;
  if (!s.OpenRecordForRead(Bstr(MillRecordKey(nIndexInPlan)))) return;
  version = s.ReadNamedValue(Bstr(u"version")).ToInt();
  int count = s.ReadNamedValue(Bstr(version <= 180 ? u"Nind" : u"NN")).ToInt();
  // Each link takes a value of its own in the record, so the number of values is a ceiling that
  // keeps a wrong count from running the loop on.
  count = std::min(count, s.ValueCount());
  linkedOperations.Clear();
  IMillPlan* plan = GetMillPlan();
  for (int i = 0; i < count; ++i) {
    Variant stored = s.ReadNamedValue(Bstr(zavek::os::FormatC("p%d", i)));
    if (stored.IsEmpty()) continue;
    CMill* linked = plan ? plan->GetTurn(stored.ToInt()) : nullptr;
    // A link to itself would make the operation wait for its own points, and a repeated link would
    // list the same operation twice.
    if (linked && linked != this && !linkedOperations.Contains(linked)) linkedOperations.Append(linked);
  }
}

// ---------------------------------------------------------------- variables

void CMill_DRILL::AppendCycleVariables(void*, std::u16string& text) {
  auto add = [&text](const char* name, double value) {
    const char* formatted = FormatAddressValue(name, value, false);
    // Going through unsigned char keeps a byte above 127 from being sign-extended when it is
    // widened to 16 bits.
    for (const char* c = formatted; *c; ++c) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  };
  add("_Rmill=", Rcorrect);
  CSPID* setup = GetSPID();
  add("_Zsafe=", setup ? setup->SaftyZone.Z0 : 0.0);
  add("_L1=", Vrezanie);
}

// ---------------------------------------------------------------- faces and region

void RefreshHoleFaces(CMill_DRILL& op) {
  CRegion3D* region = op.pRegion;
  if (!region) return;
  bool anyFlag = false;
  for (CNode* n = op.sameSizeFlags.Head(); n; n = n->next) anyFlag = anyFlag || n->Char() != 0;
  // Without the take-all setting, faces are added by the size of a flagged face, so with no flag
  // set there is nothing to look for.
  if (!op.isRecognizeAll && !anyFlag) return;
  struct Size {
    double d, second;
    bool flagged;
  };
  std::vector<Size> sizes;
  CNode* flag = op.sameSizeFlags.Head();
  // The sizes are read before a face is added, so they are those of the reference faces on entry.
  // A face that cannot be read gives no size, but its flag is still stepped over to keep the
  // pairing.
  for (CNode* n = region->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    double d = 0, second = 0;
    if (ReadRoundFaceOf(n->ComObject(), face) && HoleFaceParameters(face, d, second))
      sizes.push_back({d, second, flag && flag->Char() != 0});
    if (flag) flag = flag->next;
  }
  if (!g_Api7Application) return;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  if (!part) return;
  for (const RoundFaceData& face : PartRoundFaces(part.Get())) {
    double d, second;
    if (!HoleFaceParameters(face, d, second)) continue;
    ComPtr<IModelEntity> object = part->ModelObject(kObjectFace, face.faceId);
    // Faces already listed are passed over, so a repeated call adds nothing twice.
    if (!object || region->listFaces.FindComObject(object)) continue;
    bool take = op.isRecognizeAll;
    for (const Size& s : sizes)
      take = take || (s.flagged && std::fabs(s.d - d) < g_Tolerance && std::fabs(s.second - second) < g_Tolerance);
    if (!take) continue;
    region->listFaces.AddComObject(object);
    // Goes with the face added just above: one flag per face, or later flags would be read for the
    // wrong faces.
    op.sameSizeFlags.AppendChar(1);
  }
}

void CMill_DRILL::BuildRemovalSolids(CNodeList& list) {
  // Done before the early return, so that holes of the previous computation do not remain when
  // there is no region.
  FreeHoles(recognizedHoles);
  if (!pRegion) return;
  std::vector<RoundFaceData> faces;
  for (CNode* n = pRegion->listFaces.Head(); n; n = n->next) {
    RoundFaceData face;
    if (ReadRoundFaceOf(n->ComObject(), face)) faces.push_back(face);
  }
  CNodeList holes;
  HoleRecordsFromFaces(faces, IsMilled(), holes);
  CMathFacade math;
  MbSolid* stock = GetMillStockSolid(this);
  for (CNode* n = holes.Head(); n; n = n->next) {
    const CCylinderHole* h = n->As<CCylinderHole>();
    // g is how far the cylinder reaches below the hole's top. A hole 20 deep gives 20 in mode 0,
    // the value of Depth in mode 1, and 520 in mode 2.
    double g = indDepth == 1 ? Depth : h->depth;
    if (indDepth == 2) g += 500;
    // A drilled hole is as wide as the tool; a radius under 0.001 counts as no tool, and the
    // hole's own diameter is used.
    double d = Rcorrect < 0.001 ? h->diameter : 2 * Rcorrect;
    // A milled hole leaves the region's allowance on its wall.
    if (IsMilled()) d = h->diameter - 2 * pRegion->Pripusk;
    // An allowance of half the hole's diameter or more leaves nothing to mill. The hole then gives
    // no solid, but its record still reaches recognizedHoles.
    if (!(d > 0)) continue;
    // The cylinder ends 500 above the hole's top to catch stock lying over it: with the top at 0
    // and g = 20 it runs from -20 to 500.
    MbSolid* cylinder = math.MakeCylinderSolid(h->x, h->y, h->z - g, d, g + 500);
    if (!cylinder) continue;
    math.TransformFromLSC(cylinder, g_LSC);
    MbSolid* piece = nullptr;
    if (stock && math.SolidsCross(cylinder, stock)) {
      Bstr text(u"");
      piece = math.BooleanIntersection(cylinder, stock, text, 1);
    }
    math.DeleteSolid(cylinder);
    if (!piece) continue;
    // The hole starts at the stock's surface above it: no rapid move may go
    // below that, and a fixed depth counts from there.
    double maxX = 0, maxY = 0, maxZ = h->z, minX = 0, minY = 0, minZ = 0;
    math.SolidBoxLSC(piece, maxX, maxY, maxZ, minX, minY, minZ);
    CCylinderHole* record = n->As<CCylinderHole>();
    // Raising the top keeps the bottom: a hole at z 0 and 20 deep under a stock surface at 5
    // becomes z 5 and 25 deep, still ending at -20.
    if (maxZ > record->z + g_Tolerance) {
      record->depth += maxZ - record->z;
      record->z = maxZ;
      if (indDepth == 1 && Depth > 0) {
        // In mode 1 the depth is measured from the raised top, so the solid is made anew: with
        // Depth 10 and the surface at 5 it ends at -5. If it cannot be made, the first piece and
        // the longer depth stay.
        if (MbSolid* fixed = math.MakeCylinderSolid(h->x, h->y, maxZ - Depth, d, Depth)) {
          math.TransformFromLSC(fixed, g_LSC);
          math.DeleteSolid(piece);
          piece = fixed;
          record->depth = Depth;
        }
      }
    }
    list.Append(piece);
  }
  math.DeleteSolid(stock);
  // Ownership of the records passes to recognizedHoles; clearing the local list then drops its
  // nodes, not the records.
  recognizedHoles.AppendList(holes);
  holes.Clear();
}

void CMill_DRILL::RaschetDopRegion() {
  toolDiameter = 0;
  if (ParamTool* tool = MillTool(nToolPosition)) {
    const double r = ToolCorrectionRadius(*tool);
    if (r > 0) {
      toolDiameter = 2 * r;
      Rcorrect = r;
    } else if (!tool->sFileName.empty()) {
      // A tool model without a correction radius gives its diameter.
      for (const char* name : {"D", "d", "__D"}) {
        // The first of the three names that has a positive value wins, in the order they are
        // listed.
        if (const double* v = tool->FindVariable(name); v && *v > 0) {
          toolDiameter = *v;
          Rcorrect = *v / 2;
          break;
        }
      }
      if (toolDiameter <= 0) ReportMessage(Bstr(u"Инструмент не содержит параметра D или d для диаметра"), true);
    }
  }
  // Reached without a usable tool, this falls back on the radius already set: Rcorrect 5 gives a
  // diameter of 10.
  if (toolDiameter <= 0 && Rcorrect > 0) toolDiameter = 2 * Rcorrect;

  // Pre-drill holes: links to operations no longer in the plan or placed
  // before this one are dropped; an operation without points now (excluded,
  // failed, not yet computed) keeps its link but gives nothing; the points of
  // the others are merged and each is drilled from the stock's surface above
  // it.
  FreeHoles(preDrillHoles);
  CMathFacade math;
  if (pRegion) {
    pRegion->DeleteExtraDisplay();
    for (CNode* n = pRegion->listExtraPieces.Head(); n; n = n->next) math.DeleteSolid(n->As<MbSolid>());
    pRegion->listExtraPieces.Clear();
  }
  IMillPlan* plan = GetMillPlan();
  std::vector<PreDrillPoint> merged;
  CNodeList kept;
  for (CNode* n = linkedOperations.Head(); n; n = n->next) {
    CMill* linked = n->As<CMill>();
    if (!plan || !linked || plan->GetTurn(linked->nIndexInPlan) != linked || linked->nIndexInPlan <= nIndexInPlan)
      continue;
    kept.Append(linked);
    const std::vector<PreDrillPoint> points = PreDrillPoints(linked);
    for (const PreDrillPoint& p : points) {
      // Two operations that plunge at the same x and y, one to -10 and one to -15, share a single
      // hole down to -15.
      auto same = std::find_if(merged.begin(), merged.end(),
                               [&p](const PreDrillPoint& q) { return SamePoint2D(p.x, p.y, q.x, q.y); });
      if (same == merged.end()) merged.push_back(p);
      else same->z = std::min(same->z, p.z);
    }
  }
  linkedOperations.Clear();
  for (CNode* n = kept.Head(); n; n = n->next) linkedOperations.Append(n->Ptr());
  kept.Clear();
  // Leaves before the stock solid is fetched, since that solid has to be deleted at the end of the
  // method.
  if (merged.empty()) return;
  // When milling, the tool's centre runs on a spiral of diameter Dmill, so the opening is wider by
  // that much: a 10 mm tool on a 10 mm spiral opens 20 mm.
  const double d = toolDiameter + (IsMilled() ? Dmill : 0.0);
  MbSolid* stock = GetMillStockSolid(this);
  // Each cylinder stands on its point, as tall as the part's (and the
  // stock's) largest extent; the material it takes from the stock is the
  // region's pre-drill solid, shown with its pieces.
  double height = 500.0;
  if (MbSolid* part = RegionPartSolid()) math.SolidSizeLSC(part, height);
  if (stock) {
    double stockSize = 0;
    math.SolidSizeLSC(stock, stockSize);
    height = std::max(height, stockSize);
  }
  for (const PreDrillPoint& p : merged) {
    // Only a piece cut from the stock can raise top. Without a stock or a diameter it stays at the
    // point, and the test further down makes no hole.
    double top = p.z;
    if (stock && d > 0) {
      MbSolid* cylinder = math.MakeCylinderSolid(p.x, p.y, p.z, d, height);
      if (cylinder) {
        math.TransformFromLSC(cylinder, g_LSC);
        if (math.SolidsCross(cylinder, stock)) {
          Bstr text(u"");
          if (MbSolid* piece = math.BooleanIntersection(cylinder, stock, text, 1)) {
            double maxX = 0, maxY = 0, maxZ = top, minX = 0, minY = 0, minZ = 0;
            math.SolidBoxLSC(piece, maxX, maxY, maxZ, minX, minY, minZ);
            // The box is that of the whole piece, taken before it is split, so the hole starts at
            // the highest part and spans any gap between parts.
            top = std::max(top, maxZ);
            CNodeList parts;
            // Exactly one set of solids is kept: several parts replace the piece, while a single
            // part is deleted in favour of the piece itself. Without a region to own them, both
            // are deleted.
            math.DetachSolidParts(piece, parts);
            if (parts.Count() > 1) {
              math.DeleteSolid(piece);
              if (pRegion) pRegion->listExtraPieces.AppendList(parts);
              else for (CNode* n = parts.Head(); n; n = n->next) math.DeleteSolid(n->As<MbSolid>());
            } else {
              for (CNode* n = parts.Head(); n; n = n->next) math.DeleteSolid(n->As<MbSolid>());
              if (pRegion) pRegion->listExtraPieces.Append(piece);
              else math.DeleteSolid(piece);
            }
            parts.Clear();
          }
        }
        math.DeleteSolid(cylinder);
      }
    }
    if (!(top > p.z + g_Tolerance)) continue;  // no material above the point
    auto* hole = new CCylinderHole;
    hole->x = p.x;
    hole->y = p.y;
    hole->z = top;
    hole->diameter = d;
    // A point at -15 under a surface at 0 gives a hole with z 0 and depth 15.
    hole->depth = top - p.z;
    preDrillHoles.Append(hole);
  }
  math.DeleteSolid(stock);
}

std::vector<PreDrillPoint> PreDrillPoints(const CMill* operation) {
  std::vector<PreDrillPoint> points;
  if (!operation || operation->nTypeMill != kMillZLayers || operation->isExclude || operation->HasDiagnostic())
    return points;
  for (CNode* n = operation->listWorkRecords.Head(); n; n = n->next) {
    // The cast relies on the type test above: the records are read as RegionPointRecord for
    // kMillZLayers operations alone.
    const auto* record = static_cast<const RegionPointRecord*>(n->Ptr());
    if (!record) continue;
    auto same = std::find_if(points.begin(), points.end(), [record](const PreDrillPoint& q) {
      return SamePoint2D(record->x, record->y, q.x, q.y);
    });
    if (same == points.end()) points.push_back({record->x, record->y, record->z});
    else same->z = std::min(same->z, record->z);
  }
  return points;
}

bool CMill_DRILL::CreateContourPath() {
  if (!CMill::CreateContourPath()) return false;
  // Linked operations stand later in the plan, so in a quiet run their points may not be ready;
  // the path is then left out here, and NeedsPostRaschet returns the number of links. The end
  // frame follows in either case.
  if (!(linkedOperations.Count() > 0 && isQuiet)) PostRaschet(isQuiet);
  AppendEndOperationFrame();
  return true;
}

bool CMill_DRILL::PostRaschet(bool deferred) { return ElementaryPath(deferred); }

// ---------------------------------------------------------------- registration

namespace {
CMill* MakeDrill() { return new CMill_DRILL(); }
}  // namespace

// Ties the type number to the factory, so that a drill operation can be created from its type
// alone.
void RegisterDrillOperation() { RegisterTurnClass(kMillDrill, &MakeDrill); }
