// The setup tables: rows, record, predefined stock shapes and deep copies.
#include "setup/TableObj.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/MathFacade.h"
#include "display/ModelTess.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "setup/SetupFolders.h"
#include "setup/SetupValues.h"
#include "shell/DocumentStore.h"

namespace {

// Key of row i's own record: row 2 of "Zavek.MILL.BASE" is "Zavek.MILL.BASE.2". Load and Save both
// build their keys here, so they have to stay in step.
Bstr RowKey(const Bstr& key, int i) { return Bstr(key.Utf8() + "." + zavek::os::FormatInt(i)); }

}  // namespace

// Compares case-sensitively: with the prefix "Stock_", "Stock_0.m3d" and "Stock_0.a3d" match,
// "Stock_0.M3D" does not. The length test comes first because it keeps n - 4 from wrapping below
// zero and the prefix from overlapping the extension.
bool MatchesModelCopyName(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t n = name.size();
  return name[n - 4] == '.' && name[n - 2] == '3' && name[n - 1] == 'd';
}

void DeleteKindCopies(const CTableObj& table, const std::string& folder) {
  // The underscore belongs to the prefix, so the copies of a kind whose name merely begins with
  // the same letters are left alone.
  const std::string prefix = table.sObjKind.Utf8() + "_";
  for (const std::string& name : zavek::os::ListFolder(folder))
    if (MatchesModelCopyName(name, prefix)) {
      const std::string path = zavek::os::JoinPath(folder, name);
      if (zavek::os::FileExists(path)) zavek::os::RemoveFile(path);
    }
}

// ---------------------------------------------------------------- CTableObj

CTableObj::CTableObj() = default;

CTableObj::~CTableObj() {
  ClearRows();
  DeletePreview();
}

// Leaves indObj as it was. Until rows are added again Selected() returns null for it, so a caller
// that refills the table decides what stays selected.
void CTableObj::ClearRows() {
  for (CNode* n = Rows.Head(); n; n = n->next) delete n->As<ParamTool>();
  Rows.Clear();
  nRows = 0;
}

ParamTool* CTableObj::AppendRow() {
  ParamTool* row = new ParamTool();
  // Taken before the count grows, so the first row gets index 0.
  row->nIndex = nRows;
  row->sCatalogDir = sFolder;
  row->sKind = sObjKind;
  Rows.Append(row);
  ++nRows;
  return row;
}

ParamTool* CTableObj::ObjectAt(int index) const {
  if (index < 0 || index >= nRows) return nullptr;
  int i = 0;
  for (CNode* n = Rows.Head(); n; n = n->next, ++i)
    if (i == index) return n->As<ParamTool>();
  return nullptr;
}

// Only the selection and the rows are taken over; the folder, kind, key, page controls and preview
// remain the target's own. The self-assignment test is needed because ClearRows would delete the
// very rows about to be copied.
CTableObj& CTableObj::operator=(const CTableObj& other) {
  if (this == &other) return *this;
  ClearRows();
  indObj = other.indObj;
  for (CNode* n = other.Rows.Head(); n; n = n->next) {
    ParamTool* row = new ParamTool(*n->As<ParamTool>());
    Rows.Append(row);
    ++nRows;
  }
  return *this;
}

bool CTableObj::Load() {
  CDocumentStore store;
  if (!store.OpenRecordForRead(sKey)) return false;
  const int32_t stored = StoredInt(store.ReadNamedValue(Bstr(u"Nobjects")));
  const int32_t selected = StoredInt(store.ReadNamedValue(Bstr(u"indObj")));
  // A negative count is read as an empty table.
  const int32_t count = std::max(stored, 0);
  // Every row is a record of its own: a count beyond the row records the
  // document holds is damage, and then nothing of the table is read.
  for (int32_t i = 0; i < count; ++i)
    if (!store.HasRecord(RowKey(sKey, i))) {
      ReportDamagedRecord(sKey);
      return false;
    }
  // The table changes only from here on, after every row record was found, so both failures above
  // leave the old rows and selection in place.
  indObj = selected;
  ClearRows();
  for (int32_t i = 0; i < count; ++i) {
    ParamTool* row = AppendRow();
    row->Load(RowKey(sKey, i));
    // Set again after the record is read, so the table's kind holds whatever the record brought
    // along.
    row->sKind = sObjKind;
  }
  return true;
}

bool CTableObj::Save() {
  CDocumentStore store;
  if (!store.OpenRecordForWrite(sKey)) return false;
  store.AppendInt(nRows, Bstr(u"Nobjects"));
  Variant selected;
  selected.vt = VT_INT;
  selected.intVal = indObj;
  store.AppendNamedValue(selected, Bstr(u"indObj"));
  // The records are numbered by place in the list and not by nIndex, which gives the unbroken run
  // 0 .. nRows-1 that Load insists on.
  int i = 0;
  for (CNode* n = Rows.Head(); n; n = n->next, ++i) n->As<ParamTool>()->Save(RowKey(sKey, i));
  return store.Commit();
}

bool CTableObj::CheckFilesChanged(bool report) {
  for (int i = 0; i < nRows; ++i)
    if (ParamTool* row = ObjectAt(i)) row->CheckFileChanged(report);
  return false;
}

void CTableObj::LoadPredefined() {
  ClearRows();
  const std::string folder = CatalogPath(sFolder.Utf8(), ".");
  for (const std::string& name : zavek::os::ListFolder(folder)) {
    if (name.empty() || name[0] == '.') continue;
    // Wants a stem and a three-character extension: "Box.m3d" passes, "Box.json" does not.
    if (name.size() <= 4 || name[name.size() - 4] != '.') continue;
    if (!zavek::os::FileExists(zavek::os::JoinPath(folder, name))) continue;
    ParamTool* row = AppendRow();
    row->sFileName = row->sToolName = row->sPsevName = Bstr(name);
  }
}

// Worked example: a box of X -10..30, Y 0..20, Z -5..0 puts the origin at (10, 10, 0) and gives A
// = 40, B = 20, C = H = 5 and D = 40, the larger of the X and Y sides. Variables with other names
// keep their values, and the angles return to zero.
void CTableObj::FitSelectedToBox(double maxX, double maxY, double maxZ, double minX, double minY, double minZ) {
  ParamTool* row = Selected();
  if (!row) return;
  row->CorrectX = (maxX + minX) / 2;
  row->CorrectY = (maxY + minY) / 2;
  row->CorrectZ = maxZ;
  row->AngleX = row->AngleY = row->AngleZ = 0;
  const double a = std::fabs(maxX - minX), b = std::fabs(maxY - minY), c = std::fabs(maxZ - minZ);
  const double d = std::fabs(std::max(maxX - minX, maxY - minY));
  for (int i = 0; i < row->Npv && i < kMaxToolVariables; ++i) {
    ParamToolVariable& v = row->Variables[i];
    if (v.sName == u"A") v.Value = a;
    else if (v.sName == u"B") v.Value = b;
    else if (v.sName == u"C") v.Value = c;
    else if (v.sName == u"D") v.Value = d;
    else if (v.sName == u"H") v.Value = c;
  }
  // The sizes have changed, so the model no longer counts as loaded.
  row->isModelLoaded = false;
}

Bstr CTableObj::GetSelectedModelPath(ComPtr<zavek::host::IDocument>* open) {
  ParamTool* row = Selected();
  if (!row) return Bstr(u"");
  if (open)
    *open = row->LoadModelKeepOpen();
  else
    row->LoadModel();
  return row->sModelPath.IsNull() ? Bstr(u"") : row->sModelPath;
}

void CTableObj::ReloadChangedRows(const CTableObj& other) {
  // Only indexes present in both tables are visited: with 3 and 5 rows, 0 to 2. Rows are compared
  // by address, so a deep copy differs from its source at each of them.
  const int n = std::min(nRows, other.nRows);
  for (int i = 0; i < n; ++i) {
    ParamTool* row = ObjectAt(i);
    if (!row || row == other.ObjectAt(i)) continue;
    row->isFileResolved = false;
    row->isModelLoaded = false;
    row->LoadModel();
  }
}

void CTableObj::DeletePreview() {
  delete pPreview;
  pPreview = nullptr;
}

void CTableObj::HideModels() {
  for (CNode* n = Rows.Head(); n; n = n->next)
    if (CModelTess* mesh = n->As<ParamTool>()->pMesh) mesh->SetInvisible();
}

// ---------------------------------------------------------------- the three tables

CTableStock::CTableStock() {
  sFolder = Bstr(u"\\STOCKS\\");
  sObjKind = Bstr(u"Stock");
  sKey = Bstr(u"Zavek.MILL.STOCKS");
  isPreviewColor = isPreviewTransparent = true;
  hasListButtons = false;
  nTableNo = 1;
}

bool CTableStock::Load() {
  if (!CTableObj::Load()) return false;
  std::vector<std::unique_ptr<ParamTool>> saved;
  // Copies, because LoadPredefined deletes the rows just read.
  for (CNode* n = Rows.Head(); n; n = n->next) saved.push_back(std::make_unique<ParamTool>(*n->As<ParamTool>()));
  const int32_t selected = indObj;
  LoadPredefined();
  indObj = selected;
  // Saved values find their row by file name. With A and B saved and B and C in the folder, the
  // result is B with its saved values and C with defaults; A is dropped.
  for (const auto& s : saved)
    for (CNode* n = Rows.Head(); n; n = n->next) {
      ParamTool* row = n->As<ParamTool>();
      if (row->sFileName != s->sFileName) continue;
      *row = *s;
      break;
    }
  // Each row keeps its own place: its index names its work-folder copy.
  int i = 0;
  for (CNode* n = Rows.Head(); n; n = n->next, ++i) {
    ParamTool* row = n->As<ParamTool>();
    row->nIndex = i;
    row->sCatalogDir = sFolder;
    row->sKind = sObjKind;
    // SelectDefaultShape searches by sToolName for a name with its extension, so the file name has
    // to stand here.
    row->sToolName = row->sFileName;
  }
  return true;
}

void CTableStock::SelectDefaultShape(MbSolid* partSolid) {
  if (!partSolid) return;
  indObj = -1;
  int i = 0;
  for (CNode* n = Rows.Head(); n; n = n->next, ++i)
    if (n->As<ParamTool>()->sToolName == u"Параллелепипед.m3d") {
      indObj = i;
      break;
    }
  ParamTool* row = Selected();
  if (!row) {
    SetupMessageBox(u"Не найден файл Параллелепипед.m3d", 48);
    return;
  }
  BusyScope busy;
  row->nIndex = indObj;
  // Loaded before the fit, which reaches only the variables the row already lists and then clears
  // isModelLoaded again.
  row->LoadModel();
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  CMathFacade().SolidBoxLSC(partSolid, maxX, maxY, maxZ, minX, minY, minZ);
  FitSelectedToBox(maxX, maxY, maxZ, minX, minY, minZ);
}

CTableGadgets::CTableGadgets() {
  sFolder = Bstr(u"\\DEVICES\\");
  sObjKind = Bstr(u"Device");
  sKey = Bstr(u"Zavek.MILL.GADGET");
  hasListButtons = true;
  nTableNo = 2;
}

CTableMachine::CTableMachine() {
  sFolder = Bstr(u"\\MACHINES\\");
  sObjKind = Bstr(u"Base");
  sKey = Bstr(u"Zavek.MILL.BASE");
  hasListButtons = true;
  nTableNo = 3;
}
