/*
 * Carries an operation through loading and saving as raw records, reading nothing out of them but
 * its name. Load collects the records under one plan position into records_, each with its suffix
 * after the position's key. Save puts those suffixes behind the key of the position it is given,
 * so an operation can be loaded at one position and saved at another. Load has to come first: with
 * records_ empty, Save only deletes what the position holds.
 */
#include "shell/PlanStoredTurn.h"

#include "platform/host/HostApi.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"

using namespace zavek::host;

namespace {

ComPtr<IStorageItem> ActiveStorageItem() {
  if (!g_Api7Application) return nullptr;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  ComPtr<IStorageCollection> storage = document ? document->Storage() : nullptr;
  return storage ? storage->Item(Variant(0)) : nullptr;
}

bool BelongsTo(const std::u16string& candidate, const std::u16string& key) {
  // A plain prefix test would take "Mill.10" for a record of "Mill.1". The next character must be
  // a dot, as in "Mill.1.ELM", or the key must end there.
  if (candidate.compare(0, key.size(), key) != 0) return false;
  return candidate.size() == key.size() || candidate[key.size()] == u'.';
}

std::u16string UnavailableText(int kind) {
  return u"Обработка \"" + TurnKindName(kind) + u"\" в этой версии модуля недоступна";
}

}  // namespace

std::vector<std::u16string> OperationRecordFamily(const std::u16string& key) {
  std::vector<std::u16string> out;
  ComPtr<IStorageItem> item = ActiveStorageItem();
  if (!item) return out;
  // The matching keys are copied out, so Save and RemoveRecord can delete records while they walk
  // the list.
  for (const std::u16string& k : item->Keys())
    if (BelongsTo(k, key)) out.push_back(k);
  return out;
}

CStoredTurn::CStoredTurn(int kind) {
  nTypeMill = kind;
  isExclude = true;  // never computed
}

int CStoredTurn::Edit() {
  ShowHostMessage(u"Ошибка:\n" + (unavailableText.empty() ? UnavailableText(nTypeMill) : unavailableText));
  return 0;
}

bool CStoredTurn::Load(int position) {
  records_.clear();
  const std::u16string key = MillRecordKey(position);
  CDocumentStore main;
  // The main record must open, or the load fails with records_ already emptied. A sub-record that
  // does not open is skipped.
  if (!main.OpenRecordForRead(Bstr(key))) return false;
  for (const std::u16string& k : OperationRecordFamily(key)) {
    CDocumentStore store;
    if (!store.OpenRecordForRead(Bstr(k)) || !store.record()) continue;
    StoredRecord record;
    record.suffix = k.substr(key.size());
    const int count = store.record()->Count();
    for (int i = 0; i < count; ++i) {
      record.values.push_back(store.record()->Read(Variant(i)));
      record.names.push_back(store.record()->NameAt(i));
    }
    records_.push_back(std::move(record));
  }
  for (const StoredRecord& r : records_) {
    if (!r.suffix.empty()) continue;
    for (size_t i = 0; i < r.names.size(); ++i) {
      if (r.names[i] == u"sNameMill") sNameMill = r.values[i].ToBstr();
    }
  }
  return true;
}

bool CStoredTurn::Save(int position) {
  const std::u16string key = MillRecordKey(position);
  // Records another operation left at this position and this one lacks go.
  for (const std::u16string& k : OperationRecordFamily(key)) {
    const std::u16string suffix = k.substr(key.size());
    bool kept = false;
    for (const StoredRecord& r : records_) kept = kept || r.suffix == suffix;
    if (!kept) Store.DeleteRecord(Bstr(k));
  }
  bool ok = true;
  for (const StoredRecord& r : records_) {
    CDocumentStore store;
    if (!store.OpenRecordForWrite(Bstr(key + r.suffix))) return false;
    for (size_t i = 0; i < r.values.size(); ++i) {
      Variant value(r.values[i]);
      store.AppendNamedValue(value, Bstr(r.names[i]));
    }
    // Commit stands before ok so that it still runs after an earlier commit has failed.
    ok = store.Commit() && ok;
  }
  return ok;
}

bool CStoredTurn::RemoveRecord(int position) {
  for (const std::u16string& k : OperationRecordFamily(MillRecordKey(position))) Store.DeleteRecord(Bstr(k));
  return true;
}

bool CStoredTurn::CreateContourPath() {
  ClearFrames();
  sDiagnostic = Bstr(unavailableText.empty() ? UnavailableText(nTypeMill) : unavailableText);
  return false;
}
