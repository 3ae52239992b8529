#include "postproc/PostProcessorRecord.h"

#include <algorithm>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/os/NumberText.h"
#include "postproc/CycleDefinition.h"
#include "postproc/PostProcessor.h"
#include "postproc/TextHelpers.h"
#include "shell/DocumentStore.h"

std::u16string PostProcessorRecordKey(const std::u16string& operationKey) { return operationKey + u".PP"; }

std::u16string CycleRecordKey(const std::u16string& parentKey, const std::u16string& code) {
  return parentKey + u"." + code;
}

namespace {

using postproc_text::From8;
using postproc_text::To8;

// The data version of the built-in Z-level and G500EL cycle records.
constexpr int kCycleRecordVersion = 171;

int32_t ClampToInt(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, -2147483647LL - 1, 2147483647LL));
}

// The leading whole number of a text (blanks skipped), 0 when there is none.
int32_t LeadingInt(const std::u16string& text) {
  long long value = 0;
  return zavek::os::ParseInt(To8(text), value) ? ClampToInt(value) : 0;
}

bool IsChoiceRow(const CycleParamSlot& row) { return row.nChoices > 0; }

// A stored value text given to a row: the text, and the number its kind reads from it.
void SetRowText(CycleParamSlot& row, const std::u16string& text) {
  row.sText = text;
  row.isEvaluated = false;
  if (IsChoiceRow(row)) row.nValue = LeadingInt(text) - 1;
  else if (row.cKind == 'i') row.nValue = LeadingInt(text);
  else if (row.cKind == 'd') row.dValue = zavek::os::AtoF(To8(text));
}

// A value of the record converted to a 32-bit integer (ComError when it does not convert).
int32_t ToInt(const Variant& value) {
  if (value.IsEmpty()) return 0;
  Variant copy(value);
  CheckHr(copy.ChangeType(VT_I4), "stored value of the wrong type");
  return copy.lVal;
}

bool HasCodePrefix(const std::u16string& code, const char16_t* prefix) { return code.compare(0, 3, prefix) == 0; }

bool IsVersionedCycle(const std::u16string& code) { return HasCodePrefix(code, u"G40") || HasCodePrefix(code, u"G50"); }

// Records written before versions were stored kept the built-in cycles' rows
// in an older order: where each row of today's definition takes its text
// from (-1: the text "1").
const std::vector<int>* OldRowOrder(const std::u16string& code) {
  static const std::vector<int> g400{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  static const std::vector<int> g401{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  static const std::vector<int> g402{-1, 0, 1, -1, 3, -1, 2, -1, 4, 5, 6, 7, 8};
  static const std::vector<int> g500{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 10, 11, 12, 13, 14, 15, 16, 17};
  if (code == u"G400EL") return &g400;
  if (code == u"G401EL") return &g401;
  if (code == u"G402EL") return &g402;
  if (code == u"G500EL") return &g500;
  return nullptr;
}

// Brings a loaded record of a built-in cycle up to the current rows.
void ConvertOldRecord(CYCLE_DEFINITION& cycle) {
  if (cycle.nVersion == 0) {
    if (const std::vector<int>* order = OldRowOrder(cycle.sCode)) {
      std::u16string stored[kCycleMaxRows];
      for (int i = 0; i < kCycleMaxRows; ++i) stored[i] = cycle.rows[i].sText;
      int row = 0;
      for (int from : *order) SetRowText(cycle.rows[row++], from < 0 ? std::u16string(u"1") : stored[from]);
    }
    cycle.nVersion = kCycleRecordVersion;
  }
  if (cycle.nVersion <= kCycleRecordVersion) {
    // The minimum distance of rapid transitions follows the tool diameter.
    int row = -1;
    if (cycle.sCode == u"G400EL" || cycle.sCode == u"G402EL") row = 14;
    else if (cycle.sCode == u"G401EL") row = 12;
    if (row >= 0) {
      cycle.rows[row].sText = u"2*_DIAM";
      cycle.rows[row].isEvaluated = false;
    }
  }
}

} // namespace

// ---- rows part -------------------------------------------------------------

bool CYCLE_ROWS::HasValueText() const {
  for (const CycleParamSlot& row : rows)
    if (!row.sText.empty()) return true;
  return false;
}

bool CYCLE_ROWS::Save(CDocumentStore& store) {
  int32_t count = 0;
  for (CycleParamSlot& row : rows) {
    if (row.sText.empty()) continue;
    if (IsChoiceRow(row)) row.sText = From8(zavek::os::FormatInt(row.nValue + 1));
    ++count;
  }
  store.AppendInt(count);
  for (int i = 0; i < kCycleMaxRows; ++i) {
    if (rows[i].sText.empty()) continue;
    Variant index;
    index.vt = VT_INT;
    index.intVal = i;
    store.AppendValue(index);
    store.AppendText(Bstr(rows[i].sText));
  }
  return true;
}

bool CYCLE_ROWS::Load(CDocumentStore& store) {
  // Everything is read before a row changes: a damaged record changes nothing.
  const int32_t stored = store.ReadNextInt();
  // No more than the rows there are were ever written.
  const int32_t count = std::clamp<int32_t>(stored, 0, kCycleMaxRows);
  std::vector<std::pair<int32_t, std::u16string>> values;
  for (int32_t n = 0; n < count; ++n) {
    const int32_t index = store.ReadNextInt();
    std::u16string text = store.ReadNextText().Utf16();
    values.emplace_back(index, std::move(text));
  }
  for (CycleParamSlot& row : rows) {
    row.sText.clear();
    row.nValue = 0;
    row.dValue = 0.0;
    row.isEvaluated = false;
  }
  for (const auto& value : values) {
    if (value.first < 0 || value.first >= kCycleMaxRows) continue;  // no such row
    SetRowText(rows[value.first], value.second);
  }
  return true;
}

// ---- cycle record ----------------------------------------------------------

bool CYCLE_DEFINITION::Save(CDocumentStore& parent) {
  const Bstr key(CycleRecordKey(parent.recordKey().Utf16(), sCode));
  CDocumentStore store;
  if (!HasValueText()) {
    // Nothing to keep: an older record would bring back values the cycle no longer has.
    store.DeleteRecord(key);
    return false;
  }
  if (!store.OpenRecordForWrite(key)) return false;
  CYCLE_ROWS::Save(store);
  bool childrenWritten = true;
  if (isGroup) {
    Variant count;
    count.vt = VT_INT;
    count.intVal = static_cast<int32_t>(childCycles.size());
    store.AppendNamedValue(count, Bstr(u"Ncycles"));
    for (auto& child : childCycles) {
      const bool hasValues = child->HasValueText();
      if (!child->Save(store) && hasValues) childrenWritten = false;
    }
  }
  if (IsVersionedCycle(sCode)) store.AppendInt(nVersion, Bstr(u"Version"));
  const bool written = store.Commit();
  return written && childrenWritten;
}

bool CYCLE_DEFINITION::Load(CDocumentStore& parent) {
  const Bstr key(CycleRecordKey(parent.recordKey().Utf16(), sCode));
  CDocumentStore store;
  if (!store.OpenRecordForRead(key)) return false;
  CYCLE_ROWS::Load(store);
  if (isGroup) {
    const int32_t stored = ToInt(store.ReadNamedValue(Bstr(u"Ncycles")));
    const size_t count = std::min(static_cast<size_t>(std::max(stored, 0)), childCycles.size());
    for (size_t i = 0; i < count; ++i) childCycles[i]->Load(store);
  }
  if (IsVersionedCycle(sCode)) {
    nVersion = ToInt(store.ReadNamedValue(Bstr(u"Version")));
    ConvertOldRecord(*this);
  }
  return true;
}

// ---- postprocessor record --------------------------------------------------

bool CPostProcessor::Save(const std::u16string& key) {
  CDocumentStore store;
  try {
    if (!store.OpenRecordForWrite(Bstr(key))) return false;
  } catch (const ComError&) {
    return false;  // no active document
  }
  store.AppendText(Bstr(name));
  store.AppendInt(static_cast<int32_t>(cycles.size()));
  bool cyclesWritten = true;
  for (auto& cycle : cycles) {
    const bool hasValues = cycle->HasValueText();
    if (!cycle->Save(store) && hasValues) cyclesWritten = false;
  }
  const bool written = store.Commit();
  return written && cyclesWritten;
}

bool CPostProcessor::Load(const std::u16string& key) {
  CDocumentStore store;
  try {
    if (!store.OpenRecordForRead(Bstr(key))) return false;
  } catch (const ComError&) {
    return false;  // no active document
  }
  std::u16string storedName = store.ReadNextText().Utf16();
  // The count is read (and must be a number) but not used: the cycles that
  // read values are the ones of the current postprocessor file.
  store.ReadNextInt();
  name = std::move(storedName);
  for (auto& cycle : cycles) cycle->Load(store);
  return true;
}
