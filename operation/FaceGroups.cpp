/*
 * Splits a region's picked faces into connected groups, finds groups that are moved copies of each
 * other, and sorts the wall faces of recognised features into labelled groups. BuildFaceGroups
 * fills listGroups and measures the groups, but their meshes wait until MatchCopy needs the
 * points; AddCopies then repeats a solid at the moves MatchCopy has stored. Host faces are tied to
 * kernel faces through CFaceKey records, three surface points each, used by CreateGroupShell and
 * RecognizeFeatureGroups. A group owns its points, keys and nested groups, and point comparisons
 * read the global g_Tolerance.
 */
#include "operation/FaceGroups.h"

#include <cmath>

#include "core/Globals.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "operation/EdgeChain.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbSolid.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

namespace {

// The list nodes are untyped, so this fits only lists of CGroupPoint; face, key and nested group
// lists need their own loops in the destructor.
void FreeRecords(CNodeList& list) {
  for (CNode* n = list.Head(); n; n = n->next) delete n->As<CGroupPoint>();
  list.Clear();
}

// Sets the global tolerance for a scope and restores it on every exit.
class ToleranceScope {
 public:
  explicit ToleranceScope(double t) : saved_(g_Tolerance) { g_Tolerance = t; }
  ~ToleranceScope() { g_Tolerance = saved_; }

 private:
  double saved_;
};

bool Within(double a, double b) { return std::fabs(a - b) <= g_Tolerance; }

}  // namespace

ComPtr<IRegionHostFace> HostFaceOf(IUnknown* object) { return ComPtr<IRegionHostFace>::QueryFrom(object); }

CFaceGroup::CFaceGroup() = default;

// Deleting the nested groups runs this destructor for them in turn. The host faces are not deleted
// but lose the reference that listFaces held.
CFaceGroup::~CFaceGroup() {
  FreeRecords(listCopies);
  FreeRecords(listPoints);
  FreeRecords(listNormals);
  for (CNode* n = listNested.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  listNested.Clear();
  listFaces.ReleaseComObjects();
  for (CNode* n = keys_.Head(); n; n = n->next) delete n->As<CFaceKey>();
  keys_.Clear();
}

CNodeList& CFaceGroup::HostFaceKeys() {
  // A flag, not an empty list, records that the host was asked, so a group whose faces give no key
  // is not asked again. Faces added to listFaces after the first call get no key.
  if (!keysMade_) {
    keysMade_ = true;
    for (CNode* n = listFaces.Head(); n; n = n->next)
      if (CFaceKey* key = MakeHostFaceKey(n->ComObject())) keys_.Append(key);
  }
  return keys_;
}

void CFaceGroup::CollectVertices() {
  if (!isMatchable) return;
  for (CNode* n = listFaces.Head(); n; n = n->next) {
    ComPtr<IRegionHostFace> face = HostFaceOf(n->ComObject());
    if (!face) continue;
    std::vector<double> points, normals;
    face->Mesh(points, normals);
    // listPoints and listNormals grow in step, so the n-th normal belongs to the n-th point;
    // MatchCopy walks them together. A point shared by two faces is stored once, with the normal
    // of the face met first, and a missing normal becomes zeros to keep the lists in step.
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
      bool known = false;
      for (CNode* p = listPoints.Head(); p && !known; p = p->next) {
        const CGroupPoint* q = p->As<CGroupPoint>();
        known = Within(q->x, points[i]) && Within(q->y, points[i + 1]) && Within(q->z, points[i + 2]);
      }
      if (known) continue;
      listPoints.Append(new CGroupPoint{points[i], points[i + 1], points[i + 2], 0});
      const bool hasNormal = i + 2 < normals.size();
      listNormals.Append(new CGroupPoint{hasNormal ? normals[i] : 0, hasNormal ? normals[i + 1] : 0,
                                         hasNormal ? normals[i + 2] : 0, 0});
    }
  }
}

void GetHostFacesBox(const CNodeList& faces, double& x1, double& y1, double& z1, double& x2, double& y2,
                     double& z2) {
  // The limits start inverted so that the first face replaces them. When no face answers, they
  // come back unchanged, the lower corner at 1000000 and the upper at -1000000.
  x1 = y1 = z1 = 1000000.0;
  x2 = y2 = z2 = -1000000.0;
  for (CNode* n = faces.Head(); n; n = n->next) {
    ComPtr<IRegionHostFace> face = HostFaceOf(n->ComObject());
    if (!face) continue;
    double b[6];
    face->SurfaceBox(b);
    x1 = std::min(x1, b[0]), y1 = std::min(y1, b[1]), z1 = std::min(z1, b[2]);
    x2 = std::max(x2, b[3]), y2 = std::max(y2, b[4]), z2 = std::max(z2, b[5]);
  }
}

void CFaceGroup::Measure() {
  dArea = 0;
  for (CNode* n = listFaces.Head(); n; n = n->next) {
    ComPtr<IRegionHostFace> face = HostFaceOf(n->ComObject());
    if (face) dArea += face->Area();
  }
  double x2, y2, z2;
  GetHostFacesBox(listFaces, dRefX, dRefY, dRefZ, x2, y2, z2);
}

// Tests run from cheap to costly: face count, area within 0.001, then the meshes. Each success
// appends one move, so a pair should be matched once.
bool CFaceGroup::MatchCopy(CFaceGroup& other, bool) {
  if (!isMatchable || listFaces.Count() != other.listFaces.Count()) return false;
  if (listFaces.Count() == 1) {
    ComPtr<IRegionHostFace> face = HostFaceOf(listFaces.Head()->ComObject());
    // A lone flat face is never accepted as matching, whatever its area.
    if (!face || face->IsPlanar()) return false;
  }
  if (std::fabs(dArea - other.dArea) >= 0.001) return false;
  const double dx = other.dRefX - dRefX, dy = other.dRefY - dRefY, dz = other.dRefZ - dRefZ;
  // Owner type 6 skips the mesh comparison, so there the face count and the area decide.
  if (nOwnerType != 6) {
    for (CFaceGroup* g : {this, &other})
      if (g->verticesPending_) {
        // Clearing the flag first means a group compared with many others is meshed once. Groups
        // that BuildFaceGroups left without the flag have no points and fail the test below.
        g->verticesPending_ = false;
        g->CollectVertices();
      }
    if (listPoints.IsEmpty() || listPoints.Count() != other.listPoints.Count()) return false;
    // Set after the vertices are collected, so merging of mesh points still uses the tolerance in
    // force before, while the comparison uses 0.001; the returns inside the loop restore it too.
    ToleranceScope tolerance(0.001);
    CNode* normal = listNormals.Head();
    for (CNode* p = listPoints.Head(); p; p = p->next, normal = normal ? normal->next : nullptr) {
      const CGroupPoint* a = p->As<CGroupPoint>();
      const CGroupPoint* na = normal ? normal->As<CGroupPoint>() : nullptr;
      bool found = false;
      CNode* otherNormal = other.listNormals.Head();
      for (CNode* q = other.listPoints.Head(); q && !found;
           q = q->next, otherNormal = otherNormal ? otherNormal->next : nullptr) {
        const CGroupPoint* b = q->As<CGroupPoint>();
        // With lower corners at X 10 and 60, dx is 50, and a point at X 12 needs a partner at X 62
        // whose normal agrees as well. The normal is compared unshifted because a move does not
        // turn it. A partner with another normal does not end the search.
        if (!Within(a->x + dx, b->x) || !Within(a->y + dy, b->y) || !Within(a->z + dz, b->z)) continue;
        const CGroupPoint* nb = otherNormal ? otherNormal->As<CGroupPoint>() : nullptr;
        found = na && nb && Within(na->x, nb->x) && Within(na->y, nb->y) && Within(na->z, nb->z);
      }
      if (!found) return false;
    }
  }
  listCopies.Append(new CGroupPoint{dx, dy, dz, 0.0});
  return true;
}

// The solid passed in belongs at this group's own place, since the moves lead from here to the
// matched groups; it is not appended itself. A failed copy is skipped, so fewer solids than moves
// may be added.
void CFaceGroup::AddCopies(MbSolid* solid, CNodeList& list) const {
  CMathFacade math;
  for (CNode* n = listCopies.Head(); n; n = n->next) {
    const CGroupPoint* d = n->As<CGroupPoint>();
    MbSolid* copy = math.CopySolid(solid);
    if (!copy) continue;
    math.MoveItem(copy, d->x, d->y, d->z);
    list.Append(copy);
  }
}

void CFaceGroup::CollectObjects(CNodeList& list) const {
  listFaces.CopyComObjectsTo(list);
  for (CNode* n = listNested.Head(); n; n = n->next) n->As<CFaceGroup>()->CollectObjects(list);
}

// The key borrows the face without adding a reference, so it is valid only while someone else
// holds the face; CollectPartFaceKeys adds a reference for that reason. Ranges 0 to 10 and 0 to 4
// give points at (0, 0), (10, 4) and (5, 2).
CFaceKey* MakeHostFaceKey(IUnknown* object) {
  ComPtr<IRegionHostFace> face = HostFaceOf(object);
  if (!face) return nullptr;
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  face->ParamRanges(u0, u1, v0, v1);
  CFaceKey* key = new CFaceKey();
  face->PointAt(u0, v0, key->Low);
  face->PointAt(u1, v1, key->High);
  face->PointAt(0.5 * (u0 + u1), 0.5 * (v0 + v1), key->Mid);
  key->pFace = object;
  return key;
}

// ---- the region's groups

void CRegion3D::FreeFaceGroups() {
  for (CNode* n = listGroups.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  listGroups.Clear();
}

void CRegion3D::BuildFaceGroups() {
  FreeFaceGroups();
  if (listFaces.IsEmpty()) return;
  // A single face needs no connection test and is not measured; its owner type stays 0.
  if (listFaces.Count() == 1) {
    CFaceGroup* group = new CFaceGroup();
    group->listFaces.AddComObject(ComPtr<IUnknown>(listFaces.Head()->ComObject()));
    listGroups.Append(group);
    return;
  }
  std::vector<IUnknown*> faces;
  std::vector<ComPtr<IRegionHostFace>> definitions;
  for (CNode* n = listFaces.Head(); n; n = n->next) {
    faces.push_back(n->ComObject());
    definitions.push_back(HostFaceOf(n->ComObject()));
  }
  // Each pass grows one group in waves: front holds the faces added last, and the remaining faces
  // are tested against those alone, as earlier waves have already been tried. In a strip A-B-C, A
  // brings in B and then B brings in C. A face without the host interface connects to nothing and
  // ends in a group of its own.
  while (!faces.empty()) {
    CFaceGroup* group = new CFaceGroup();
    group->listFaces.AddComObject(ComPtr<IUnknown>(faces.front()));
    std::vector<ComPtr<IRegionHostFace>> front{definitions.front()};
    faces.erase(faces.begin());
    definitions.erase(definitions.begin());
    while (!faces.empty() && !front.empty()) {
      std::vector<ComPtr<IRegionHostFace>> next;
      for (size_t i = 0; i < faces.size();) {
        bool connected = false;
        for (const auto& f : front)
          connected = connected || (f && definitions[i] && f->IsConnected(definitions[i].Get()));
        if (connected) {
          group->listFaces.AddComObject(ComPtr<IUnknown>(faces[i]));
          next.push_back(definitions[i]);
          // Both vectors lose the same index to stay parallel, and i stays put because the next
          // face has moved into its place.
          faces.erase(faces.begin() + long(i));
          definitions.erase(definitions.begin() + long(i));
        } else {
          ++i;
        }
      }
      front = next;
    }
    // Groups of 100 faces or more, and those of owner type 5, get no area, corner or pending mesh.
    if (group->listFaces.Count() < 100) {
      group->nOwnerType = GetOwnerType();
      if (group->nOwnerType != 5) {
        group->CollectVerticesWhenMatched();
        group->Measure();
      }
    }
    listGroups.Append(group);
  }
}

MbSolid* CRegion3D::CreateGroupShell(int index) {
  CNode* node = listGroups.NodeAt(index);
  if (listGroups.IsEmpty() || !node || index < 0) return nullptr;
  CFaceGroup* group = node->As<CFaceGroup>();
  return CMathFacade().ThickenMatchingFaces(RegionPartSolid(), group->HostFaceKeys(), Pripusk);
}

// Compares the NC heights of two opposite corners of the surface box. z is written before that
// test, so the caller must go by the result and not by z.
bool CRegion3D::GetPlaneFaceZ(double& z) {
  if (listFaces.Count() != 1) return false;
  ComPtr<IRegionHostFace> face = HostFaceOf(listFaces.Head()->ComObject());
  if (!face || !face->IsPlanar()) return false;
  double b[6];
  face->SurfaceBox(b);
  double x1 = b[0], y1 = b[1], z1 = b[2], x2 = b[3], y2 = b[4], z2 = b[5];
  g_LSC.WorldToLSC(x1, y1, z1);
  g_LSC.WorldToLSC(x2, y2, z2);
  z = z1;
  return std::fabs(z1 - z2) < g_Tolerance;
}

// ---- recognised features

std::u16string FeatureGroupLabel(const CFaceGroup& group) {
  switch (group.nKind) {
    case 1: return u" Карман";
    case 2: return u" Паз сквозной";
    case 3: return u" Уклон";
    case 4:
    // Plain and round chamfers share one text. %g drops trailing zeros, so a distance of 2.50
    // shows as 2.5.
    case 41: return zavek::os::Utf8ToUtf16(zavek::os::FormatC(" Фаска %g*%g", group.dDistance, group.dAngle));
    case 5:
    case 51: return u" Скругление";
    case 11: return u" Отверстие глухое";
    case 21: return u" Отверстие сквозное";
    case 22: return u" Внешняя область";
    default: return u" Элемент";
  }
}

void CRegion3D::CollectPartFaceKeys(CNodeList& keys) {
  ComPtr<zavek::host::IDocument> document = g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
  ComPtr<zavek::host::IPart> part = document ? document->TopPart() : nullptr;
  // Without an open part the list stays empty, and RecognizeFeatureGroups then adds no group.
  if (!part) return;
  for (int b = 0; b < part->BodyCount(); ++b)
    for (int id : part->FaceIds(b)) {
      ComPtr<zavek::host::IModelEntity> entity = part->ModelObject(zavek::host::kObjectFace, id);
      if (!entity) continue;
      ComPtr<IUnknown> face = g_Api7Application->TransferInterface(entity.Get(), 2, 0);
      if (!face) face = ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get()));
      CFaceKey* key = MakeHostFaceKey(face.Get());
      if (!key) continue;
      key->pFace = face.Get();
      // The local pointer lets go of the face at the end of the pass, so the key takes a reference
      // of its own, which FreePartFaceKeys gives back. Keys from here must not be freed with a
      // bare delete.
      face->AddRef();
      keys.Append(key);
    }
}

void CRegion3D::FreePartFaceKeys(CNodeList& keys) {
  for (CNode* n = keys.Head(); n; n = n->next) {
    CFaceKey* key = n->As<CFaceKey>();
    if (key->pFace) static_cast<IUnknown*>(key->pFace)->Release();
    delete key;
  }
  keys.Clear();
}

void CRegion3D::RecognizeFeatureGroups(CNodeList& list) {
  MbSolid* part = RegionPartSolid();
  if (!part) return;
  CNodeList chains;
  if (RecognizeFeatureChains(part, chains) <= 0) return;
  CNodeList hostKeys;
  CollectPartFaceKeys(hostKeys);
  for (CNode* n = chains.Head(); n; n = n->next) {
    const CEdgeChain* chain = n->As<CEdgeChain>();
    CFaceGroup* group = new CFaceGroup();
    group->nKind = chain->nKind;
    group->dDistance = chain->dWallDistance;
    group->dAngle = chain->dWallAngle;
    group->dDiameter = chain->dDiameter;
    CNodeList keys;
    chain->CollectFaceKeys(keys);
    // Host faces form the outer loop and the inner one stops at the first match, so a face enters
    // a group once even if several wall keys fit it.
    for (CNode* h = hostKeys.Head(); h; h = h->next) {
      const CFaceKey* hostKey = h->As<CFaceKey>();
      for (CNode* k = keys.Head(); k; k = k->next)
        if (FaceKeysEqual(hostKey, k->As<CFaceKey>())) {
          group->listFaces.AddComObject(ComPtr<IUnknown>(static_cast<IUnknown*>(hostKey->pFace)));
          break;
        }
    }
    for (CNode* k = keys.Head(); k; k = k->next) delete k->As<CFaceKey>();
    keys.Clear();
    if (group->listFaces.IsEmpty()) {
      delete group;
      continue;
    }
    // Groups equal in kind, distance and angle share one entry: a second 2*45 chamfer is nested in
    // the first, while 3*45 starts a new entry. The diameter is not compared, and the search also
    // covers groups the caller had in the list.
    CFaceGroup* like = nullptr;
    for (CNode* g = list.Head(); g && !like; g = g->next) {
      CFaceGroup* other = g->As<CFaceGroup>();
      if (other->nKind == group->nKind && std::fabs(other->dDistance - group->dDistance) < g_Tolerance &&
          std::fabs(other->dAngle - group->dAngle) < g_Tolerance)
        like = other;
    }
    if (like)
      like->listNested.Append(group);
    else
      list.Append(group);
  }
  // Released only now, because the matching above reads the keys for each chain; the groups keep
  // their faces through references of their own.
  FreePartFaceKeys(hostKeys);
  FreeEdgeChains(chains);
}
