// The operation's record in the part document ("Zavek.MILL.Mill.%d" with its
// ".ELM", ".RGN" and ".PP" sub-records), the binding to a postprocessor and
// the export of a model-file stock into the work folder.
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessorRecord.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"

#include <algorithm>
#include <vector>

using namespace zavek::host;

namespace {

Bstr Text8(const std::string& cp1251) { return Bstr(zavek::os::Cp1251ToUtf16(cp1251)); }

// Without a connected API7 application the text goes to the module's own message box, and the
// flags are not used there.
void ShowMessage(const std::u16string& text, UINT flags) {
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, flags);
  else
    ShowModuleMessage(text);
}

}  // namespace

// The result tells whether the main record could be opened for writing. The sub-records are saved
// under keys built from the same key, so one position names the whole set.
bool CMill::Save(int position) {
  const std::u16string key = MillRecordKey(position);
  if (!Store.OpenRecordForWrite(Bstr(key))) return false;

  // The working feed and spindle values go back to the entered ones. The record also stores the
  // entered numbers, under "Spod" and "Nshp", so Load can fill both members of each pair from one
  // value.
  Spod = SpodInput;
  Nshp = NshpInput;

  // The order of these calls is part of the format: MissingRecordValue compares the names by
  // position with kBaseLayout. A value added before "Nind" has to appear at the same place in that
  // table, otherwise the comparison stops at the first difference and a cut record passes as a
  // sparse one. Values after "Nind" are not compared.
  CDocumentStore& s = Store;
  s.AppendBool(isUseRegion, Bstr(u"isUseRegion"));
  s.AppendBool(isAutoName, Bstr(u"isAutoName"));
  s.AppendText(sNameMill, Bstr(u"sNameMill"));
  s.AppendBool(isExclude, Bstr(u"isExclude"));
  s.AppendInt(SposobSourceForma, Bstr(u"SposobSourceForma"));
  s.AppendText(sFileModelSour, Bstr(u"sFileModelSour"));
  s.AppendText(sRefrModelSour, Bstr(u"sRefrModelSour"));
  s.AppendInt(indShema, Bstr(u"indShema"));
  s.AppendInt(indCycle, Bstr(u"indCycle"));
  s.AppendInt(indCycleElementar, Bstr(u"indCycleElementar"));
  s.AppendBool(indNapr, Bstr(u"indNapr"));
  s.AppendBool(isShowPath, Bstr(u"isShowPath"));
  s.AppendInt(indPerehod, Bstr(u"indPerehod"));
  s.AppendBool(isSubProg, Bstr(u"isSubProg"));
  s.AppendBool(isBegOper, Bstr(u"isBegOper"));
  s.AppendBool(isEndOper, Bstr(u"isEndOper"));
  s.AppendBool(isAutoTool, Bstr(u"isAutoTool"));
  s.AppendInt(nToolPosition, Bstr(u"nToolPosition"));
  s.AppendBool(isM01, Bstr(u"isM01"));
  s.AppendDouble(SpodInput, Bstr(u"Spod"));
  s.AppendBool(isSpod, Bstr(u"isSpod"));
  s.AppendInt(indSpod, Bstr(u"indSpod"));
  s.AppendDouble(Szzz, Bstr(u"Szzz"));
  s.AppendInt(nzzz, Bstr(u"nzzz"));
  s.AppendText(Text8(sSpod), Bstr(u"sSpod"));
  s.AppendDouble(NshpInput, Bstr(u"Nshp"));
  s.AppendBool(isNshp, Bstr(u"isNshp"));
  s.AppendInt(indNshp, Bstr(u"indNshp"));
  s.AppendDouble(Vcut, Bstr(u"Vcut"));
  s.AppendText(Text8(sNshp), Bstr(u"sNshp"));
  s.AppendBool(isM04, Bstr(u"isM04"));
  s.AppendBool(isCooler, Bstr(u"isCooler"));
  s.AppendBool(isM01end, Bstr(u"isM01end"));
  s.AppendDouble(TT, Bstr(u"TT"));
  SaveEdm(s);
  s.AppendBool(isCorrectRadius, Bstr(u"isCorrectRadius"));
  // Marks the record as one that holds "isAutoRadius". Load reads that value only when this mark
  // is true, so a record without it leaves the member as it was.
  s.AppendBool(true, Bstr(u"isExistAutoRadius"));
  s.AppendBool(isAutoRadius, Bstr(u"isAutoRadius"));
  s.AppendDouble(Rcorrect, Bstr(u"Rcorrect"));
  s.AppendInt(PlaneCorrect, Bstr(u"PlaneCorrect"));
  s.AppendInt(DirRcorrect, Bstr(u"DirRcorrect"));
  s.AppendBool(isCorrectLx, Bstr(u"isCorrectLx"));
  s.AppendBool(isCorrectLy, Bstr(u"isCorrectLy"));
  s.AppendBool(isCorrectLz, Bstr(u"isCorrectLz"));
  s.AppendDouble(CorrectLz, Bstr(u"CorrectLz"));
  // "Nind" closes the block that the completeness check covers. The links follow as "p0", "p1" and
  // so on, so with two links the record gets Nind = 2, p0 and p1.
  s.AppendInt(listLinkedMill.Count(), Bstr(u"Nind"));
  int index = 0;
  for (CNode* node = listLinkedMill.Head(); node; node = node->next, ++index) {
    const CMill* linked = node->As<CMill>();
    // A link is stored as a plan position, so nIndexInPlan has to be current when Save runs. A
    // node without an operation is stored as -1, for which the plan answers null on loading.
    s.AppendInt(linked ? linked->nIndexInPlan : -1, Bstr(zavek::os::FormatC("p%d", index)));
  }

  CDocumentStore elementary;  // written when it is released, at the end of Save
  if (elementary.OpenRecordForWrite(Bstr(key + u".ELM"))) SaveElementarCycles(elementary);
  if (pRegion) pRegion->Save(key + u".RGN");
  PostProcessor.Save(PostProcessorRecordKey(key));

  // The code is kept beside indCycle because an index alone points to another cycle once the
  // postprocessor's list is reordered. Load uses it to find the cycle again.
  if (CYCLE_DEFINITION* cycle = PostProcessor.FindCycle(sCycleType.Utf16(), indCycle))
    s.AppendText(Bstr(cycle->GetCode()), Bstr(u"sGkode"));
  return true;
}

namespace {

// The base values in the order the writer puts them down (the wire-EDM
// block, "EDM_..." values, comes after "TT"; "isExistAutoRadius" and
// "isAutoRadius" came later).
const char16_t* const kBaseLayout[] = {
    u"isUseRegion", u"isAutoName",  u"sNameMill",  u"isExclude", u"SposobSourceForma", u"sFileModelSour",
    u"sRefrModelSour", u"indShema", u"indCycle",   u"indCycleElementar", u"indNapr", u"isShowPath",
    u"indPerehod", u"isSubProg",   u"isBegOper",  u"isEndOper", u"isAutoTool",  u"nToolPosition",
    u"isM01",      u"Spod",        u"isSpod",     u"indSpod",   u"Szzz",        u"nzzz",
    u"sSpod",      u"Nshp",        u"isNshp",     u"indNshp",   u"Vcut",        u"sNshp",
    u"isM04",      u"isCooler",    u"isM01end",   u"TT",        u"isCorrectRadius", u"isExistAutoRadius",
    u"isAutoRadius", u"Rcorrect",  u"PlaneCorrect", u"DirRcorrect", u"isCorrectLx", u"isCorrectLy",
    u"isCorrectLz", u"CorrectLz",  u"Nind"};

// A record written whole starts with the base values in the writer's order
// and holds them up to "Nind". A record whose values follow that order from
// its first one but stop before "Nind" was cut short; the first value it
// lacks is answered. Sparse records of other writers (values by name in any
// order) are no such prefix and read as they are.
std::u16string MissingRecordValue(zavek::host::IStorageRecord* record) {
  if (!record) return std::u16string();
  const int count = record->Count();
  const size_t layout = sizeof kBaseLayout / sizeof kBaseLayout[0];
  // Counts the layout names matched so far, and so is also the index of the next expected one. A
  // record that holds just "isUseRegion" and "isAutoName" ends the loop with next = 2, and
  // "sNameMill" is answered.
  size_t next = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = record->NameAt(i);
    if (next == layout) return std::u16string();  // past "Nind": whole
    if (name == kBaseLayout[next]) {
      ++next;
      if (next == layout) return std::u16string();
      continue;
    }
    // EDM values are accepted only while "TT" is the last matched name. They do not advance next,
    // so the block may have any length, and a record cut inside it is reported as lacking
    // "isCorrectRadius". The test next > 0 keeps the index next - 1 inside the table.
    const bool edm = name.compare(0, 4, u"EDM_") == 0 && next > 0 && std::u16string(kBaseLayout[next - 1]) == u"TT";
    // A record written before "isExistAutoRadius" was added also ends here: after
    // "isCorrectRadius" it holds "Rcorrect", which differs from the layout, so it is read by name.
    if (!edm) return std::u16string();  // not the writer's order: not a cut record
  }
  // The values ran out before "Nind". A record with no values at all is not reported as cut.
  return count > 0 ? kBaseLayout[next] : std::u16string();
}

}  // namespace

// Returns false when the record cannot be opened, with recordProblem empty, or when it was cut
// short, with recordProblem naming the first lacking value. In both cases the operation's
// parameters are still untouched, since they are assigned only after the check. The later steps
// depend on the earlier ones: the tool radius needs nToolPosition, and the cycle search needs the
// postprocessor settled first.
bool CMill::Load(int position) {
  const std::u16string key = MillRecordKey(position);
  recordProblem.clear();
  if (!Store.OpenRecordForRead(Bstr(key))) return false;
  // A record cut short would read as defaults (no spindle speed, no
  // coolant, another approach height): it is not read at all.
  const std::u16string missing = MissingRecordValue(Store.record().Get());
  if (!missing.empty()) {
    recordProblem = u"нет значения " + missing + u" (значений в записи: " +
                    zavek::os::Utf8ToUtf16(std::to_string(Store.ValueCount())) + u")";
    return false;
  }

  CDocumentStore& s = Store;
  // Values are fetched by name, so the order of the reads below need not follow the writer's
  // order.
  auto value = [&s](const char16_t* name) -> Variant { return s.ReadNamedValue(Bstr(name)); };
  isUseRegion = value(u"isUseRegion").ToBool();
  isAutoName = value(u"isAutoName").ToBool();
  sNameMill = value(u"sNameMill").ToBstr();
  isExclude = value(u"isExclude").ToBool();
  SposobSourceForma = value(u"SposobSourceForma").ToInt();
  sFileModelSour = value(u"sFileModelSour").ToBstr();
  sRefrModelSour = value(u"sRefrModelSour").ToBstr();
  indShema = value(u"indShema").ToInt();
  indCycle = value(u"indCycle").ToInt();
  indCycleElementar = value(u"indCycleElementar").ToInt();
  indNapr = value(u"indNapr").ToBool();
  isShowPath = value(u"isShowPath").ToBool();
  indPerehod = value(u"indPerehod").ToInt();
  isSubProg = value(u"isSubProg").ToBool();
  isBegOper = value(u"isBegOper").ToBool();
  isEndOper = value(u"isEndOper").ToBool();
  isAutoTool = value(u"isAutoTool").ToBool();
  nToolPosition = value(u"nToolPosition").ToInt();
  isM01 = value(u"isM01").ToBool();
  Spod = SpodInput = value(u"Spod").ToDouble();
  isSpod = value(u"isSpod").ToBool();
  indSpod = value(u"indSpod").ToInt();
  // The flag overrides the stored mode: with isSpod true, a stored indSpod of 0 becomes 2. The
  // spindle pair isNshp and indNshp below follows the same rule.
  if (isSpod) indSpod = 2;
  Szzz = value(u"Szzz").ToDouble();
  nzzz = value(u"nzzz").ToInt();
  sSpod = zavek::os::Utf16ToCp1251(value(u"sSpod").ToBstr().View());
  // An empty formula is replaced by a "TOOL." name, the form that GetVariable looks up in the
  // operation's tool.
  if (sSpod.empty()) sSpod = "TOOL.FEED";
  Nshp = NshpInput = value(u"Nshp").ToDouble();
  isNshp = value(u"isNshp").ToBool();
  indNshp = value(u"indNshp").ToInt();
  if (isNshp) indNshp = 2;
  Vcut = value(u"Vcut").ToDouble();
  sNshp = zavek::os::Utf16ToCp1251(value(u"sNshp").ToBstr().View());
  if (sNshp.empty()) sNshp = "TOOL.SPIN";
  isM04 = value(u"isM04").ToBool();
  isCooler = value(u"isCooler").ToBool();
  isM01end = value(u"isM01end").ToBool();
  TT = value(u"TT").ToDouble();
  // A value below 1e-6 counts as not given, so a stored 0 comes back as 45 for drilling and 60 for
  // the other types.
  if (TT < 1e-6) TT = nTypeMill == kMillDrill ? 45.0 : 60.0;
  LoadEdm(s);
  isCorrectRadius = value(u"isCorrectRadius").ToBool();
  if (value(u"isExistAutoRadius").ToBool()) isAutoRadius = value(u"isAutoRadius").ToBool();
  Rcorrect = value(u"Rcorrect").ToDouble();
  PlaneCorrect = value(u"PlaneCorrect").ToInt();
  DirRcorrect = value(u"DirRcorrect").ToInt();
  isCorrectLx = value(u"isCorrectLx").ToBool();
  isCorrectLy = value(u"isCorrectLy").ToBool();
  isCorrectLz = value(u"isCorrectLz").ToBool();
  CorrectLz = value(u"CorrectLz").ToDouble();

  // Linked operations by plan position. A damaged record cannot make the
  // loop run past the values the record holds, and a position it lacks
  // links nothing (it would otherwise read as position 0).
  listLinkedMill.Clear();
  const int linkCount = value(u"Nind").ToInt();
  const int valueCount = s.record() ? s.record()->Count() : 0;
  IMillPlan* plan = GetMillPlan();
  for (int i = 0; i < linkCount && i < valueCount; ++i) {
    Variant stored = s.ReadNamedValue(Bstr(zavek::os::FormatC("p%d", i)));
    if (stored.IsEmpty()) continue;
    // The link is resolved through the plan as it stands now, so an operation the plan does not
    // yet hold at that position is skipped. A position stored twice is linked once.
    CMill* linked = plan ? plan->GetTurn(stored.ToInt()) : nullptr;
    if (linked && !listLinkedMill.Contains(linked)) listLinkedMill.Append(linked);
  }

  {
    CDocumentStore elementary;
    if (elementary.OpenRecordForRead(Bstr(key + u".ELM"))) LoadElementarCycles(elementary);
  }
  if (pRegion) pRegion->Load(key + u".RGN");

  // With automatic radius the tool decides: the radius just read is replaced by the one of the
  // tool at nToolPosition. When there is no such tool, the stored radius stays.
  if (isAutoRadius)
    if (ParamTool* tool = MillTool(nToolPosition)) Rcorrect = ToolCorrectionRadius(*tool);

  ExportSourceForm(position);

  CSPID* setup = GetSPID();
  CPostProcessor* current = setup ? setup->GetPostProcessor() : nullptr;
  // The setup's postprocessor is taken first, which also sets isElementaryOnly, and the
  // operation's own record is then loaded over that copy. If the stored name differs from the
  // current one, the second call sees the change, drops a cycle scheme to elementary moves and
  // takes the current postprocessor. With equal names the stored data stays.
  SetPostProcessorData(current);
  PostProcessor.Load(PostProcessorRecordKey(key));
  if (!current || current->name != PostProcessor.name) SetPostProcessorData(current);

  // Tested only now because SetPostProcessorData may have set indShema to 0, in which case there
  // is no cycle left to look for.
  if (indShema != 0) {
    const std::u16string type = sCycleType.Utf16();
    if (CYCLE_DEFINITION* cycle = PostProcessor.FindCycle(type, indCycle)) {
      const std::u16string code = value(u"sGkode").ToBstr().Utf16();
      // The cycle at the stored index is no longer the saved one, so the cycles of the same type
      // are searched by code. If the saved cycle moved from index 2 to 3, indCycle becomes 3.
      // Without a match the index stays as it is.
      if (code != cycle->GetCode()) {
        const int count = PostProcessor.CountCycles(type);
        for (int j = 0; j < count; ++j) {
          CYCLE_DEFINITION* other = PostProcessor.FindCycle(type, j);
          if (other && other->GetCode() == code) {
            indCycle = j;
            break;
          }
        }
      }
    }
  }
  return true;
}

bool CMill::RemoveRecord(int position) { return Store.DeleteRecord(Bstr(MillRecordKey(position))); }

// Makes the given postprocessor the operation's own copy and decides whether only elementary moves
// are possible, which holds when it is null or has no cycles. Null leaves the operation's own copy
// unchanged.
void CMill::SetPostProcessorData(const CPostProcessor* postProcessor) {
  isElementaryOnly = false;
  if (!postProcessor) {
    isElementaryOnly = true;
    return;
  }
  if (postProcessor->cycles.empty()) isElementaryOnly = true;
  // The operation's own copy may be passed in to refresh isElementaryOnly; there is nothing to
  // copy then.
  if (postProcessor == &PostProcessor) return;
  // An empty own name means that none was taken before, so the first assignment does not count as
  // a change. The scheme and cycle are reset whether or not the message appears; the plan gives
  // the notice once, so a series of operations does not repeat it.
  if (!PostProcessor.name.empty() && PostProcessor.name != postProcessor->name && indShema != 0) {
    IMillPlan* plan = GetMillPlan();
    if (plan && plan->TakePostProcessorNotice())
      ShowMessage(u"Постпроцессор был изменен.\nОбработки приняты в элементарных перемещениях", MB_ICONINFORMATION);
    indShema = 0;
    indCycle = 0;
  }
  PostProcessor = *postProcessor;
}

// Runs only for SposobSourceForma 1, the model file as the stock. Problems with the file are shown
// as messages and do not make Load fail. The position goes into the file name, so the operation at
// position 3 writes SF_3.c3d in the session folder.
void CMill::ExportSourceForm(int position) {
  if (SposobSourceForma != 1) return;
  const std::u16string file = sFileModelSour.Utf16();
  if (!zavek::os::FileExists(zavek::os::Utf16ToUtf8(file))) {
    ShowMessage(u"Не найден файл исходной формы\n" + file, MB_ICONEXCLAMATION);
    return;
  }
  ComPtr<IDocuments> documents = g_Api7Application ? g_Api7Application->Documents() : nullptr;
  ComPtr<IDocument> document = documents ? documents->Open(file, false, true) : nullptr;
  if (!document || document->Type() != kDocumentPart) {
    // A document of another type was still opened by this method, so it has to be closed before
    // leaving.
    if (document) document->Close(false);
    ShowMessage(u"Не удалось открыть файл исходной формы\n" + file, MB_ICONEXCLAMATION);
    return;
  }
  CSPID* setup = GetSPID();
  const std::string folder = setup ? setup->sSessionFolder.Utf8() : std::string();
  const std::string target = zavek::os::JoinPath(folder, zavek::os::FormatC("SF_%d.c3d", position));
  bool saved = false;
  // An exception from the host must not leave the document open: it is closed here and the
  // exception goes on to the caller.
  try {
    // Without a setup the folder is empty. The save is then not attempted and the failure message
    // below is shown.
    saved = !folder.empty() && document->SaveInAdditionalFormat(zavek::os::Utf8ToUtf16(target), kFormatKernelModel);
  } catch (...) {
    document->Close(false);
    throw;
  }
  if (!saved) ShowMessage(u"Не удалось сохранить файл исходной формы в формат *.c3d\n", MB_ICONEXCLAMATION);
  document->Close(false);
}
