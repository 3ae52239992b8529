// CSPID: the setup's records in the part document ("Zavek.MILL.SPID",
// "Zavek.MILL.LSC", "Zavek.MILL.TOOLS1" with one record per tool position)
// and the import of another part's tool table.
#include <algorithm>
#include <string>

#include "core/LSC.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "setup/SetupValues.h"
#include "shell/DocumentStore.h"
#include "shell/HostConnection.h"

using zavek::host::ICoordinateSystem;
using zavek::host::IDocument;
using zavek::host::IPart;

namespace {

const char16_t kSpidKey[] = u"Zavek.MILL.SPID";
const char16_t kLscKey[] = u"Zavek.MILL.LSC";
const char16_t kToolsKey[] = u"Zavek.MILL.TOOLS1";

// Record key of one position, counted from 0: i = 3 gives "Zavek.MILL.TOOLS1.T3".
Bstr ToolKey(int i) { return Bstr("Zavek.MILL.TOOLS1.T" + zavek::os::FormatInt(i)); }

Variant IntValue(int32_t i) {
  Variant v;
  v.vt = VT_INT;
  v.intVal = i;
  return v;
}

// Null when the host application is not connected, so callers test the result.
ComPtr<IDocument> ActiveDocument() { return g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr; }

// g_LSC from the host's coordinate system (origin, X and Z; Y = Z x X).
void SetLscFromHost(ICoordinateSystem* cs) {
  double o[3], x[3], z[3];
  cs->GetPlacement(o, x, z);
  // The cross product completes a right-handed system: z = (0,0,1) and x = (1,0,0) give y =
  // (0,1,0).
  const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  g_LSC.SetFromAxes(o[0], o[1], o[2], x, y, z);
  g_LSC.hostObject = cs;
}

// A restored interface pointer alone does not prove that the object still exists, so its id is
// looked up in the top part of the active document. False without a document or part.
bool IsAlive(ICoordinateSystem* cs) {
  ComPtr<IDocument> doc = ActiveDocument();
  ComPtr<IPart> part = doc ? doc->TopPart() : nullptr;
  return part && part->CoordinateSystemById(cs->Id());
}

}  // namespace

// ---------------------------------------------------------------- "Zavek.MILL.SPID"

void CSPID::Save_SPID() {
  CDocumentStore store;
  // Nothing is written when the record cannot be opened, neither the tables nor the tools. The
  // value names below must match those in Load_SPID.
  if (!store.OpenRecordForWrite(Bstr(kSpidKey))) return;
  Variant v = IntValue(SposobBuildSource);
  store.AppendNamedValue(v, Bstr(u"SposobBuildSource"));
  store.AppendText(sFileModelSour, Bstr(u"sFileModelSour"));
  store.AppendText(sRefrModelSour, Bstr(u"sRefrModelSour"));
  v = IntValue(nSposobStock);
  store.AppendNamedValue(v, Bstr(u"nSposobStock"));
  store.AppendBool(isRebuildStock, Bstr(u"isRebuildStock"));
  store.AppendDouble(PripuskZ, Bstr(u"PripuskZ"));
  store.AppendDouble(StepBezie, Bstr(u"StepBezie"));
  store.AppendDouble(SaftyZone.Z0, Bstr(u"SaftyZone.Z0"));
  store.AppendDouble(SaftyZone.Z1, Bstr(u"SaftyZone.Z1"));
  store.AppendBool(isTolerance, Bstr(u"isTolerance"));
  TableStock.Save();
  TableGadgets.Save();
  TableMachine.Save();
  // The tool positions are kept outside this record: SaveTools opens a store of its own.
  SaveTools();
  store.Commit();
}

bool CSPID::Load_SPID() {
  {
    CDocumentStore store;
    if (!store.OpenRecordForRead(Bstr(kSpidKey))) return false;
    auto value = [&store](const char16_t* name) -> const Variant& { return store.ReadNamedValue(Bstr(name)); };
    SposobBuildSource = StoredInt(value(u"SposobBuildSource"));
    sFileModelSour = StoredText(value(u"sFileModelSour"));
    sRefrModelSour = StoredText(value(u"sRefrModelSour"));
    // A stored relative reference takes precedence over the stored file name: the path is rebuilt
    // from the active document's folder, so part and model can be moved together. With no document
    // folder the stored name stays.
    if (!sRefrModelSour.empty()) {
      const std::u16string folder = ActiveDocumentFolderPrefix();
      if (!folder.empty())
        sFileModelSour = Bstr(folder + zavek::os::Utf8ToUtf16(StoredRelativePath(sRefrModelSour)));
    }
    nSposobStock = StoredInt(value(u"nSposobStock"));
    isRebuildStock = StoredStrictFlag(value(u"isRebuildStock"));
    PripuskZ = StoredDouble(value(u"PripuskZ"));
    StepBezie = StoredDouble(value(u"StepBezie"));
    SaftyZone.Z0 = StoredDouble(value(u"SaftyZone.Z0"));
    SaftyZone.Z1 = StoredDouble(value(u"SaftyZone.Z1"));
    isTolerance = StoredStrictFlag(value(u"isTolerance"));
  }
  TableStock.Load();
  TableGadgets.Load();
  TableMachine.Load();
  // The result is not used: a document without a tool record still loads, with its positions left
  // as they were.
  LoadTools();
  // The models come last because LoadStock depends on the source, file name and stock table
  // restored above.
  SavePartModel();
  LoadStock();
  return true;
}

bool CSPID::Delete_SPID() {
  CDocumentStore().DeleteRecord(Bstr(kSpidKey));
  return true;
}

// ---------------------------------------------------------------- "Zavek.MILL.LSC"

void CSPID::Save_LSC_Zavek() {
  CDocumentStore store;
  if (!store.OpenRecordForWrite(Bstr(kLscKey))) return;
  // The flag tells the reader whether an object follows, so a setup without a coordinate system is
  // not taken for a lost link.
  store.AppendBool(static_cast<bool>(pLSC), Bstr(u"isLSC"));
  if (pLSC) {
    Variant object(static_cast<IUnknown*>(pLSC.Get()));
    // Load_LSC_Zavek accepts the object only as VT_DISPATCH, so it is stored through IDispatch
    // whenever it offers that interface.
    if (auto disp = ComPtr<IDispatch>::QueryFrom(pLSC.Get())) object = Variant(disp.Get());
    store.AppendNamedValue(object, Bstr(u"pLSC"));
  }
  store.AppendText(sNamePostProcessor, Bstr(u"sNamePostProcessor"));
  store.Commit();
}

// False only when the record cannot be opened. A lost coordinate system is reported through
// ShowSetupError, and the postprocessor is still loaded.
bool CSPID::Load_LSC_Zavek() {
  CDocumentStore store;
  if (!store.OpenRecordForRead(Bstr(kLscKey))) return false;
  const bool isLSC = StoredStrictFlag(store.ReadNamedValue(Bstr(u"isLSC")));
  pLSC = nullptr;
  if (isLSC) {
    const Variant& object = store.ReadNamedValue(Bstr(u"pLSC"));
    if (object.Type() == VT_DISPATCH) pLSC = ComPtr<ICoordinateSystem>::QueryFrom(object.ToDispatch().Get());
    // The link is accepted when either lookup finds the object: by id in the top part, or else
    // through FindObjectIndex. Both ways the placement is read again from the host, so g_LSC
    // follows changes made since saving.
    if (pLSC && IsAlive(pLSC.Get())) {
      SetLscFromHost(pLSC.Get());
    } else if (pLSC && FindObjectIndex(pLSC.Get(), 85) >= 0) {
      SetLscFromHost(pLSC.Get());
    } else {
      pLSC = nullptr;
      // Only the link is cleared; the origin and axes in g_LSC keep their previous values.
      g_LSC.hostObject = nullptr;
      ShowSetupError(u"Потеряна связь с ЛСК");
    }
  } else {
    g_LSC.hostObject = nullptr;
  }
  // The name must be set before LoadPostProcessor, which searches by it.
  sNamePostProcessor = StoredText(store.ReadNamedValue(Bstr(u"sNamePostProcessor")));
  LoadPostProcessor();
  return true;
}

bool CSPID::Delete_LSC_Zavek() {
  CDocumentStore().DeleteRecord(Bstr(kLscKey));
  return true;
}

// ---------------------------------------------------------------- "Zavek.MILL.TOOLS1"

bool CSPID::SaveTools() {
  CDocumentStore store;
  if (!store.OpenRecordForWrite(Bstr(kToolsKey))) return false;
  // Keeps the count within the array: -1 is stored as 0 and 120 as 100. Only positions below n are
  // written.
  const int n = std::min(std::max(Npositions, 0), kMaxToolPositions);
  store.AppendInt(n, Bstr(u"Npositions"));
  for (int i = 0; i < n; ++i) Tools[i].Save(ToolKey(i));
  store.Commit();
  return true;
}

// Reads the count, then one record per position. Positions at or above the count keep their
// contents, so a caller that needs them empty starts from a new setup, as ImportToolTable does.
bool CSPID::LoadTools(ComPtr<zavek::host::IStorageCollection> storage) {
  std::unique_ptr<CDocumentStore> owned =
      storage ? std::make_unique<CDocumentStore>(storage) : std::make_unique<CDocumentStore>();
  if (!owned->OpenRecordForRead(Bstr(kToolsKey))) return false;
  // A setup holds 100 positions: a larger stored count reads those 100.
  Npositions = std::min(std::max(StoredInt(owned->ReadNamedValue(Bstr(u"Npositions"))), 0), kMaxToolPositions);
  // The count's record is closed before each tool opens its own in the same storage.
  owned.reset();
  for (int i = 0; i < Npositions; ++i) {
    // The storage is passed on so that the tools come from the same document as the count; null
    // again means the active one.
    Tools[i].Load(ToolKey(i), storage);
    Tools[i].nIndex = i;
  }
  return true;
}

// ---------------------------------------------------------------- import

bool CSPID::ImportToolTable(CSPID* target, const Bstr& path) {
  if (!target || path.empty()) return true;
  ComPtr<IDocument> active = ActiveDocument();
  if (active && path.View() == active->PathName()) return false;
  if (!g_Api7Application) return true;
  BusyScope busy;

  // Remembers whether the document was opened here; one that was already open is left open at the
  // end.
  bool opened = false;
  ComPtr<IDocument> doc = g_Api7Application->Documents()->Find(path.Utf16());
  if (!doc) {
    doc = g_Api7Application->Documents()->Open(path.Utf16(), false, true);
    opened = static_cast<bool>(doc);
  }
  bool answer = true;
  if (!doc) {
    SetupMessageBox(u"Не удалось открыть файл", 48);
  } else if (doc->Type() != zavek::host::kDocumentPart) {
    SetupMessageBox(u"Файл не является деталью КОМПАС", 48);
  } else {
    // The positions are read from that document's own storage, whichever
    // document is active.
    g_NoModelRefresh = 1;
    try {
      // Loading goes into a temporary setup, so the target stays untouched when the record is
      // missing or loading throws.
      std::unique_ptr<CSPID> temporary = std::make_unique<CSPID>();
      if (temporary->LoadTools(doc->Storage())) {
        target->Npositions = temporary->Npositions;
        // Copies all 100 positions, not just the imported count, so the target's old tools above
        // the count are replaced by the temporary's empty ones.
        for (int i = 0; i < kMaxToolPositions; ++i) target->Tools[i] = temporary->Tools[i];
      } else {
        answer = false;
        ShowHostError(u"Файл не содержит Таблицу инструментов");
      }
    } catch (...) {
      // An exception must not leave model refresh switched off or the document open, so the
      // clean-up of the normal path is repeated before it is passed on.
      g_NoModelRefresh = 0;
      if (opened) doc->Close(false);
      if (active) active->Activate();
      throw;
    }
    g_NoModelRefresh = 0;
  }
  if (opened) doc->Close(false);
  // Opening or closing the other part may change the active document, so the earlier one is
  // activated last.
  if (active) active->Activate();
  return answer;
}
