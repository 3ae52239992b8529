// ParamTool: the model file of a row. Catalogue models are never opened in
// place: each is copied into the setup's work folder as "<kind>_<n>.m3d" and
// the copy is opened invisibly; the row's variables and the model's are
// exchanged through the host.
#include <cmath>
#include <string>
#include <vector>

#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "setup/SetupFolders.h"
#include "setup/SetupValues.h"
#include "shell/HostConnection.h"

using zavek::host::IDocument;
using zavek::host::IPart;
using zavek::host::IVariable;
using zavek::host::IVariableTable;

namespace {

// Exchanges a row's variables with its model file through the host. ResolveModelFile settles which
// file to open; the model is then opened invisibly, takes the row's values, is rebuilt and is read
// back, so the row ends up with what the model computed. LoadModelDocument does this for catalogue
// rows, while a picked file is only read on loading and takes values through
// ApplyVariablesToModel. The flags isFileResolved, isModelLoaded and isModelMissing turn repeated
// loads into quick returns, and CheckFileChanged clears them when the file has a new write time.
bool IsModelDocument(IDocument* doc) {
  const int type = doc->Type();
  return type == zavek::host::kDocumentPart || type == zavek::host::kDocumentAssembly;
}

// A missing host connection, an empty path and a failed open all give null, so callers test only
// the document.
ComPtr<IDocument> OpenInvisible(const Bstr& path, bool readOnly) {
  if (!g_Api7Application || path.empty()) return nullptr;
  return g_Api7Application->Documents()->Open(path.Utf16(), false, readOnly);
}

void EndModalWork() {
  if (g_Api7Application) g_Api7Application->EnableTaskAccess(1);
}

// Belongs between setting variables and reading them back; otherwise values that the model derives
// from others would still be the old ones.
void Rebuild(IPart* part, IDocument* doc) {
  part->Rebuild();
  doc->Rebuild();
}

// The formula of a note: after the last '{' (without the character right
// after it) up to the last '}', leading spaces dropped; false without one.
bool FormulaOfNote(const Bstr& note, Bstr& formula) {
  // In code page 1251 each character is one byte, so the offsets below count characters.
  std::string text = zavek::os::Utf16ToCp1251(note.View());
  const size_t open = text.rfind('{');
  const size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close <= open) return false;
  // The character right after the brace is skipped: "D{=2*r}" has '{' at 1 and '}' at 6, so the
  // text from 3 to 6 gives "2*r".
  size_t from = open + 2;
  // For "{}" the start would lie past the closing brace and the length would wrap around as an
  // unsigned number; clamping gives an empty formula instead.
  if (from > close) from = close;
  std::string f = text.substr(from, close - from);
  size_t first = f.find_first_not_of(' ');
  f = first == std::string::npos ? std::string() : f.substr(first);
  formula = Bstr(zavek::os::Cp1251ToUtf16(f));
  return true;
}

bool NoteEndsWith(const std::u16string& note, char16_t c) { return !note.empty() && note.back() == c; }

}  // namespace

std::string ParamTool::CatalogFilePath() const { return CatalogPath(sCatalogDir.Utf8(), sFileName.Utf8()); }

bool ParamTool::CheckFileChanged(bool report) {
  if (sCatalogDir != ToolsCatalogDir() || sToolName.empty()) return false;
  std::string path;
  if (isFromCatalog) {
    path = CatalogFilePath();
  } else {
    if (!sRefrName.empty() && g_Api7Application)
      if (ComPtr<IDocument> active = g_Api7Application->ActiveDocument())
        sFileName = Bstr(active->Folder() + u"/" + sRefrName.Utf16());
    path = sFileName.Utf8();
  }
  long long ticks = 0;
  if (path.empty() || !zavek::os::FileWriteTime(path, ticks)) {
    SetupMessageBox(u"Не найден файл:\n" + zavek::os::Utf8ToUtf16(path.empty() ? sFileName.Utf8() : path), 48);
    isModelMissing = true;
    return false;
  }
  // Must be cleared before LoadModel, which returns at once for a row marked missing.
  isModelMissing = false;
  // The 64-bit time is kept as two 32-bit halves because the record stores integers of that size.
  // A time of 0x100000005 gives high 1 and low 5; going through unsigned keeps the shift free of
  // sign bits.
  const auto high = static_cast<int32_t>(static_cast<unsigned long long>(ticks) >> 32);
  const auto low = static_cast<int32_t>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu);
  if (high == nTimeFileHigh && low == nTimeFileLow) return false;
  // The model is read again from the changed file (a catalogue model is
  // copied into the work folder anew).
  isModelLoaded = false;
  // Both flags have to go: isModelLoaded alone would let the model be read again, but from the old
  // work copy.
  isFileResolved = false;
  LoadModel();
  if (report) SetupMessageBox(u"Файл\n" + sFileName.Utf16() + u"\nбыл изменен", 64);
  // The next check compares against this time. It reaches the document only when the row is saved.
  nTimeFileHigh = high;
  nTimeFileLow = low;
  return true;
}

void ParamTool::ResolveModelFile(int index) {
  if (sToolName.empty()) return;
  if (!isFromCatalog) {
    // A picked file is not copied; the path points at the user's own file, so a later
    // ApplyVariablesToModel works on that file itself.
    sModelPath = sFileName;
    return;
  }
  if (isModelMissing) {
    SetupMessageBox(u"Не найден файл\n" + sFileName.Utf16(), 48);
    return;
  }
  const std::string source = CatalogFilePath();
  const std::string folder = GetSPID()->sSessionFolder.Utf8();
  // Kind and index alone make the name, so rows of one kind need different indexes or they would
  // share one work copy. Kind "Tool" with index 0 gives "Tool_1.m3d".
  const std::string target = zavek::os::JoinPath(
      folder, zavek::os::FormatC("%s_%d.m3d", sKind.Utf8().c_str(), index + 1));
  if (!source.empty() && !folder.empty() && zavek::os::FileExists(source) && zavek::os::CopyFile(source, target)) {
    isModelMissing = false;
    sModelPath = Bstr(target);
  } else {
    SetupMessageBox(u"Не найден файл\n" + sFileName.Utf16(), 48);
    // Once marked, the row is no longer opened by LoadModel until the flag is cleared, which also
    // keeps the message from coming up on each load.
    isModelMissing = true;
  }
}

void ParamTool::LoadModel() { LoadModelDocument(false); }

ComPtr<IDocument> ParamTool::LoadModelKeepOpen() { return LoadModelDocument(true); }

ComPtr<IDocument> ParamTool::LoadModelDocument(bool keepOpen) {
  if (isModelLoaded || isModelMissing) return nullptr;
  // The file is resolved once, since another pass would copy the catalogue file over the work copy
  // and lose the values saved in it.
  if (!isFileResolved) {
    ResolveModelFile(nIndex);
    isFileResolved = true;
  }
  if (sModelPath.empty()) return nullptr;
  // For a picked file loading goes one way: the model's variables replace the row's and nothing is
  // written to the file.
  if (!isFromCatalog) {
    ReadFileModel();
    isModelLoaded = true;
    return nullptr;
  }
  ComPtr<IDocument> doc = OpenInvisible(sModelPath, false);
  if (!doc) {
    EndModalWork();
    return nullptr;
  }
  ComPtr<IPart> part = IsModelDocument(doc.Get()) ? doc->TopPart() : nullptr;
  if (!part) {
    doc->Close(true);
    return nullptr;
  }

  ComPtr<IVariableTable> table = part->VariableTable();
  std::vector<std::u16string> columns;
  hasVariableTable = table && table->RowCount() > 0;
  if (hasVariableTable)
    for (int c = 0; c < table->ColumnCount(); ++c) columns.push_back(table->ColumnName(c));
  auto isColumn = [&columns](const std::u16string& name) {
    for (const std::u16string& c : columns)
      if (c == name) return true;
    return false;
  };

  // The row's values into the model; a variable already at its value is
  // left alone, so that a model the row does not change is neither rebuilt
  // nor saved (the copy in the work folder is the catalogue's, stored rebuilt).
  bool changed = false;
  auto assign = [&changed](IVariable* var, double value) {
    // The comparison is exact, so even a tiny difference is written and leads to a rebuild and a
    // save.
    if (var->Value() == value) return;
    var->SetValue(value);
    changed = true;
  };
  bool chooseRow = false;
  const int count = part->VariableCount();
  for (int i = 0; i < count; ++i) {
    ComPtr<IVariable> var = part->Variable(i);
    if (!var) continue;
    const std::u16string name = var->Name();
    ParamToolVariable* slot = FindSlot(Bstr(name));
    if (!slot) {
      // The row has no value for this table column, as with a new row that has no slots yet, so a
      // whole table row is chosen below to supply it.
      if (isColumn(name)) chooseRow = true;
      continue;
    }
    // Table columns and variables with a formula take the row's value whatever their note says;
    // the '*' and '%' marks hold back only the plain ones.
    if (isColumn(name) || !slot->Form.empty()) {
      assign(var.Get(), slot->Value);
    } else {
      const std::u16string note = var->Note();
      if (!NoteEndsWith(note, u'*') && !NoteEndsWith(note, u'%')) assign(var.Get(), slot->Value);
    }
  }

  // A row of the variable table that matches the row's values best.
  if (chooseRow && hasVariableTable) {
    int best = 0, bestCount = 0;
    for (int r = 0; r < table->RowCount(); ++r) {
      std::vector<double> values = table->RowValues(r);
      int matches = 0;
      for (size_t c = 0; c < columns.size() && c < values.size(); ++c)
        if (ParamToolVariable* slot = FindSlot(Bstr(columns[c])))
          if (std::fabs(values[c] - slot->Value) < 1e-6) ++matches;
      // The strict comparison keeps the first of equally good rows, and row 0 when nothing
      // matches. With D 10 and L 50 in the slots, rows (10, 40) and (10, 50) score 1 and 2, so the
      // second is taken.
      if (matches > bestCount) {
        best = r;
        bestCount = matches;
      }
    }
    std::vector<double> values = table->RowValues(best);
    // Writes the whole chosen row, including columns the row had other values for, so the model
    // gets one consistent table row.
    for (size_t c = 0; c < columns.size() && c < values.size(); ++c)
      if (ComPtr<IVariable> var = part->VariableByName(columns[c])) assign(var.Get(), values[c]);
  }

  // The document may count as modified without any assignment here, and that state is rebuilt and
  // saved as well.
  const bool save = changed || doc->Modified();
  if (save) Rebuild(part.Get(), doc.Get());
  isModelLoaded = true;
  // Reads after the rebuild and while the document is still open, so the slots receive the
  // computed values.
  ReadModelVariables(part.Get());
  // Handed over or closed, the work copy is saved where the row changed it:
  // it is the row's model file from now on.
  if (keepOpen && (!save || doc->Save())) return doc;
  // Also reached when the document was to be handed over but could not be saved; it is closed
  // here, so a caller that gets null has nothing to close.
  doc->Close(save);
  return nullptr;
}

void ParamTool::ReadModelVariables(IPart* part) {
  if (!part) return;
  // Slots are refilled in the model's order, so a slot number or pointer taken before this call
  // may mean another variable afterwards. Variables past the thirtieth are not read.
  Npv = std::min(std::max(part->VariableCount(), 0), kMaxToolVariables);
  bool radius = false;
  for (int i = 0; i < Npv; ++i) {
    ParamToolVariable& slot = Variables[i];
    ComPtr<IVariable> var = part->Variable(i);
    if (!var) continue;
    slot.sName = Bstr(var->Name());
    slot.sNote = Bstr(var->Note());
    slot.Value = var->Value();
    const double v = slot.Value;
    if (slot.sName == u"Rcorr") {
      Rcorr = v;
      Diameter = 2 * v;
      radius = true;
    } else if (slot.sName == u"d_centr") {
      d_centr = v;
      Diameter = v;
      Rcorr = v / 2;
      radius = true;
    } else if (slot.sName == u"angle_side") {
      angle_side = v;
    } else if (slot.sName == u"r") {
      CornerR = v;
    } else if (slot.sName == u"isRotated") {
      isRotated = std::fabs(v) > 1e-6;
    } else if (slot.sName == u"TYPE_") {
      // The type is a whole number held in a double; the fraction is cut off, so 2.9 gives 2.
      nType = std::trunc(v);
    }
    Bstr formula;
    // A note without a formula leaves the slot's Form alone, so one that came from the stored
    // record survives.
    if (FormulaOfNote(slot.sNote, formula)) slot.Form = formula;
  }
  if (radius) {
    Diameter = 2 * Rcorr;
    return;
  }
  // Reached only without "Rcorr" and "d_centr": "__D" 16 then gives Diameter 16 and Rcorr 8.
  for (int i = 0; i < Npv; ++i)
    if (Variables[i].sName == u"__D") {
      Diameter = Variables[i].Value;
      Rcorr = Diameter / 2;
      return;
    }
}

void ParamTool::WriteModelVariables(IPart* part) {
  if (!part) return;
  Npv = std::min(std::max(part->VariableCount(), 0), kMaxToolVariables);
  for (int i = 0; i < Npv; ++i) {
    ComPtr<IVariable> var = part->Variable(i);
    if (!var) continue;
    const std::u16string name = var->Name();
    const std::u16string note = var->Note();
    for (int k = 0; k < Npv; ++k) {
      const ParamToolVariable& slot = Variables[k];
      // Slots are matched by name, not by number, because the row's order need not be the model's.
      if (slot.sName.View() != name) continue;
      if (NoteEndsWith(note, u'*')) {
        // A reference variable is not written; the user is told only when the row differs by more
        // than 0.001, and not while a simulation plays, where the message box would interrupt it.
        if (std::fabs(var->Value() - slot.Value) > 0.001 && !IsSimulationPlaying())
          SetupMessageBox(u"Значения справочных переменных изменить нельзя", 64);
        continue;
      }
      if (NoteEndsWith(note, u'%')) continue;
      double value = slot.Value;
      if (!slot.Form.empty()) {
        double result = slot.Value;
        // A formula that does not evaluate gives way to the slot's fallback ValueD, not to its
        // last Value.
        value = EvaluateToolFormula(slot.Form, result) ? result : slot.ValueD;
      }
      var->SetValue(value);
    }
  }
}

void ParamTool::ReadFileModel() {
  if (isModelMissing || sModelPath.empty()) return;
  // Opened read-only and closed without saving, since only the variables are wanted from it.
  ComPtr<IDocument> doc = OpenInvisible(sModelPath, true);
  if (!doc) {
    EndModalWork();
    return;
  }
  if (IsModelDocument(doc.Get()))
    if (ComPtr<IPart> part = doc->TopPart()) {
      ComPtr<IVariableTable> table = part->VariableTable();
      hasVariableTable = table && table->RowCount() > 0;
      ReadModelVariables(part.Get());
    }
  doc->Close(false);
}

void ParamTool::ApplyVariablesToModel() {
  if (Npv == 0 || isModelMissing || sModelPath.empty()) return;
  ComPtr<IDocument> doc = OpenInvisible(sModelPath, false);
  // Unlike LoadModel, which gives up quietly, this raises ComError, so callers must be ready for
  // an exception.
  if (!doc) throw ComError(E_FAIL, "the model cannot be opened: " + sModelPath.Utf8());
  if (IsModelDocument(doc.Get()))
    if (ComPtr<IPart> part = doc->TopPart()) {
      // The order matters: write, rebuild, then read back, so that the row shows the values and
      // sizes the rebuilt model really has.
      WriteModelVariables(part.Get());
      Rebuild(part.Get(), doc.Get());
      ReadModelVariables(part.Get());
    }
  doc->Close(true);
}

// Works on sModelPath as it stands and does not resolve it, so the model file must have been
// resolved before. True only when a row was chosen and applied; otherwise the document is closed
// unsaved and the names stay.
bool ParamTool::ChooseTableRow() {
  ComPtr<IDocument> doc = OpenInvisible(sModelPath, false);
  if (!doc) return false;
  ComPtr<IPart> part = IsModelDocument(doc.Get()) ? doc->TopPart() : nullptr;
  ComPtr<IVariableTable> table = part ? part->VariableTable() : nullptr;
  if (!table || table->RowCount() < 1) {
    if (part) SetupMessageBox(u"Модель не содержит таблицу переменных", 48);
    doc->Close(false);
    return false;
  }
  const int row = table->ChooseRow();
  // A negative row means that none was chosen.
  if (row >= 0 && table->ApplyRow(row)) {
    sTableRow = Bstr(table->RowDesignation(row));
    // Built from sToolName and not from the previous display name, so a second choice replaces the
    // suffix instead of adding one: "X" with row "5" becomes "X (5)".
    sPsevName = Bstr(sToolName.Utf16() + u" (" + sTableRow.Utf16() + u")");
    Rebuild(part.Get(), doc.Get());
    ReadModelVariables(part.Get());
    doc->Close(true);
    return true;
  }
  doc->Close(false);
  return false;
}

void ParamTool::GetGostDesignation() {
  if (!sGOST.empty()) return;
  LoadModel();
  const std::u16string name = sPsevName.Utf16();
  const size_t at = name.find(u"ГОСТ");
  if (at == std::u16string::npos) return;
  // Skips the four letters of the word found. For "X ГОСТ 123 (5)" the word is at 2, the number
  // runs from 7 to the space at 10, and the result is "ГОСТ 123".
  size_t from = at + 4;
  while (from < name.size() && name[from] == u' ') ++from;
  const size_t to = name.find(u' ', from);
  const std::u16string word = name.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from);
  if (word.empty()) return;
  sGOST = Bstr(u"ГОСТ " + word);
}

// Computed once and then kept; a later change of sMark or sPsevName shows only after sFullName has
// been emptied.
void ParamTool::GetFullDesignation() {
  if (!sFullName.empty()) return;
  LoadModel();
  const std::u16string name = sPsevName.Utf16();
  const size_t at = name.find(u"ГОСТ");
  if (at != std::u16string::npos && !sMark.empty()) {
    if (sGOST.empty()) GetGostDesignation();
    // The mark goes in before the standard: "X ГОСТ 123" with mark "M5" gives "X M5 ГОСТ 123".
    // Text after the standard's number, such as a table row suffix, is dropped.
    sFullName = Bstr(name.substr(0, at) + sMark.Utf16() + u" " + sGOST.Utf16());
  } else {
    sFullName = sPsevName;
  }
}
