/*
 * Reads and writes records of values kept in a document's storage. For reading, a record is opened
 * and its values are taken in sequence or by name. For writing, values are collected in memory
 * between OpenRecordForWrite and Commit, and the document is not touched until Commit passes them
 * to the host together. A store destroyed with a write still open commits it itself, unless an
 * exception is unwinding the stack. After a successful Commit the same record is open for reading
 * from its first value.
 */
#include "shell/DocumentStore.h"

#include <cmath>
#include <exception>
#include <string>

#include "core/CoreMessages.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "shell/HostConnection.h"

using namespace zavek::host;

// Commit writes records under this section name, and DeleteRecord passes it too. An existing
// record with a different section is switched to this one when it is next committed.
const char16_t CDocumentStore::kSectionName[] = u"5S7R9G.Zavek.Turn.01";

CDocumentStore::CDocumentStore() : m_sectionName(kSectionName), m_uncaught(std::uncaught_exceptions()) {}

// With a storage given here, the host application and its active document are not consulted.
CDocumentStore::CDocumentStore(ComPtr<IStorageCollection> storage)
    : m_sectionName(kSectionName), m_fixedStorage(std::move(storage)), m_uncaught(std::uncaught_exceptions()) {}

// The exception count is compared with the one taken at construction, so a store created while
// another exception is already unwinding can still commit. Nothing may leave a destructor, hence
// the catch-all and the messages in place of a throw.
CDocumentStore::~CDocumentStore() {
  if (!m_writing) return;
  if (std::uncaught_exceptions() > m_uncaught) return;  // unwinding: drop what is pending
  try {
    if (!Commit())
      ShowCoreMessage(u"Не удалось записать данные в документ: " + m_recordKey.Utf16(), kModuleCaption);
  } catch (const ComError& e) {
    ShowCoreMessage(u"Не удалось записать данные в документ: " + m_recordKey.Utf16() + u"\n" + e.Message(),
                    kModuleCaption);
  } catch (...) {
    ShowCoreMessage(u"Не удалось записать данные в документ: " + m_recordKey.Utf16(), kModuleCaption);
  }
}

// The flag covers only a document without storage: false returns null, true throws. A missing
// application or document throws in either case, unless a fixed storage was given.
ComPtr<IStorageCollection> CDocumentStore::ActiveStorage(bool raiseWithoutStorage) const {
  if (m_fixedStorage) return m_fixedStorage;
  if (!g_Api7Application) throw ComError(E_POINTER, "no host application");
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) throw ComError(E_POINTER, "no active document");
  ComPtr<IStorageCollection> storage = document->Storage();
  if (!storage && raiseWithoutStorage) throw ComError(E_POINTER, "the document has no storage");
  return storage;
}

// Uses the item at index 0. Only Commit asks for it to be added, so reading, deleting and probing
// leave a document without an item unchanged.
ComPtr<IStorageItem> CDocumentStore::Item(IStorageCollection* storage, bool add) const {
  if (!storage) return nullptr;
  ComPtr<IStorageItem> item = storage->Item(Variant(0));
  if (!item && add) item = storage->Add();
  return item;
}

bool CDocumentStore::OpenRecordForRead(const Bstr& key) {
  ComPtr<IStorageCollection> storage = ActiveStorage(false);
  ComPtr<IStorageItem> item = Item(storage.Get(), false);
  if (!item) return false;
  m_record = item->Record(Variant(key));
  if (!m_record) return false;
  m_readIndex = 0;
  m_recordKey = key;
  return true;
}

// The storage is captured now, so Commit writes to this document even if another one becomes
// active meanwhile.
bool CDocumentStore::OpenRecordForWrite(const Bstr& key) {
  ComPtr<IStorageCollection> storage = ActiveStorage(false);
  if (!storage) return false;
  // Must come before the assignments below, since it resets m_writeStorage and m_writing. It also
  // drops values appended before this call or left from an uncommitted write.
  DiscardPending();
  m_writeStorage = storage;
  m_writing = true;
  m_readIndex = 0;
  m_recordKey = key;
  return true;
}

// Returns true even when there was nothing to delete.
bool CDocumentStore::DeleteRecord(const Bstr& key) {
  ComPtr<IStorageItem> item = Item(ActiveStorage(false).Get(), false);
  if (item) item->DeleteRecord(key.Utf16(), m_sectionName.Utf16());
  return true;
}

int32_t CDocumentStore::ValueCount() const { return m_record ? m_record->Count() : 0; }

int32_t CDocumentStore::ValuesLeft() const {
  const int32_t count = ValueCount();
  // The read index can pass the end, because ReadNextValue advances it without checking the count.
  // With 3 values, 2 reads leave 1, and after 4 reads the result is 0, not -1.
  return m_readIndex < count ? count - m_readIndex : 0;
}

bool CDocumentStore::HasRecord(const Bstr& key) {
  ComPtr<IStorageItem> item = Item(ActiveStorage(false).Get(), false);
  return item && item->Record(Variant(key));
}

void ReportDamagedRecord(const Bstr& key) {
  const std::u16string text = u"Запись " + key.Utf16() + u" в документе повреждена и не прочитана";
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, kModuleCaption, MB_OK | MB_ICONEXCLAMATION);
  else
    zavek::ui::ShowMessageBox(nullptr, text, kModuleCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The caller must pass an initialized VARIANT, because its old content is cleared first, and it
// owns the result afterwards. The index moves before the host is called, so a read that throws
// still uses up its position.
VARIANT& CDocumentStore::ReadNextValue(VARIANT& out) {
  VariantClear(&out);
  if (!m_record) throw ComError(E_POINTER, "no record open for reading");
  Variant key(m_readIndex++);
  Variant value = m_record->Read(key);
  out = value.Detach();
  return out;
}

// The returned reference points to m_lastValue and changes with the next call. Reading by name
// does not move the sequential position.
const Variant& CDocumentStore::ReadNamedValue(const Bstr& name) {
  m_lastValue.Clear();
  if (!m_record) throw ComError(E_POINTER, "no record open for reading");
  m_lastValue = m_record->Read(Variant(name));
  return m_lastValue;
}

// Empties the caller's variant, so it must not be used for its value afterwards. Values and names
// grow in step, because Commit pairs them by index.
void CDocumentStore::Push(VARIANT& value, const Bstr& name) {
  Variant copy(value);
  VariantClear(&value);
  m_pendingValues.push_back(std::move(copy));
  m_pendingNames.push_back(name);
}

bool CDocumentStore::AppendValue(VARIANT& value) {
  // A single space marks a value without a name. Commit recognizes it and reports such a value by
  // its position, counted from 1.
  Push(value, Bstr(u" "));
  return true;
}

bool CDocumentStore::AppendNamedValue(VARIANT& value, const Bstr& name) {
  Push(value, name);
  return true;
}

void CDocumentStore::AppendInt(int32_t value, const Bstr& name) {
  Variant v(value);
  Push(v, name);
}

void CDocumentStore::AppendDouble(double value, const Bstr& name) {
  Variant v(value);
  Push(v, name);
}

void CDocumentStore::AppendBool(bool value, const Bstr& name) {
  Variant v(value);
  Push(v, name);
}

void CDocumentStore::AppendText(const Bstr& value, const Bstr& name) {
  Variant v(value.IsNull() ? Bstr(u"") : value);
  Push(v, name);
}

namespace {
// An empty value is passed through unconverted, and the typed readers turn it into 0, 0.0, false
// or an empty text. Other types are converted to the requested one.
Variant ReadConverted(CDocumentStore& store, VARTYPE type) {
  Variant v;
  store.ReadNextValue(v);
  if (v.IsEmpty() || v.Type() == type) return v;
  CheckHr(v.ChangeType(type), "stored value of the wrong type");
  return v;
}
}  // namespace

int32_t CDocumentStore::ReadNextInt() {
  Variant v = ReadConverted(*this, VT_I4);
  return v.IsEmpty() ? 0 : v.lVal;
}

double CDocumentStore::ReadNextDouble() {
  Variant v = ReadConverted(*this, VT_R8);
  return v.IsEmpty() ? 0.0 : v.dblVal;
}

bool CDocumentStore::ReadNextBool() {
  Variant v = ReadConverted(*this, VT_BOOL);
  return v.IsEmpty() ? false : v.boolVal != 0;
}

Bstr CDocumentStore::ReadNextText() {
  Variant v = ReadConverted(*this, VT_BSTR);
  return v.IsEmpty() ? Bstr(u"") : Bstr(v.bstrVal, true);
}

void CDocumentStore::DiscardPending() {
  m_pendingValues.clear();
  m_pendingNames.clear();
  m_writeStorage = nullptr;
  m_writing = false;
}

// Clears the pending values only on success. After a false return or an exception the write stays
// open, so the destructor tries again unless DiscardPending or OpenRecordForWrite is called first.
bool CDocumentStore::Commit() {
  if (!m_writing || !m_writeStorage) throw ComError(E_POINTER, "no record open for writing");
  const uint32_t count = static_cast<uint32_t>(m_pendingValues.size());
  // A value that is no finite number is never stored: the document keeps
  // the old record and stays saveable; the user is told which value it was.
  for (uint32_t i = 0; i < count; ++i) {
    const Variant& v = m_pendingValues[i];
    const bool bad = (v.vt == VT_R8 && !std::isfinite(v.dblVal)) || (v.vt == VT_R4 && !std::isfinite(v.fltVal));
    if (!bad) continue;
    std::u16string name = m_pendingNames[i].Utf16();
    if (name == u" ") name = u"№" + zavek::os::Utf8ToUtf16(std::to_string(i + 1));
    ShowModuleMessage(u"Значение " + name + u" записи " + m_recordKey.Utf16() +
                      u" не является конечным числом: запись не сохранена");
    return false;
  }
  SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, count);
  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, count);
  Variant valuesVariant, namesVariant;
  // Each array is attached before the null check, so if only one could be created, its Variant
  // already holds it when the exception is thrown. The raw pointers are still used below to fill
  // the arrays.
  if (values) valuesVariant.AttachArray(values);
  if (names) namesVariant.AttachArray(names);
  if (!values || !names) throw ComError(E_OUTOFMEMORY);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t index = static_cast<int32_t>(i);
    CheckHr(SafeArrayPutElement(values, &index, static_cast<VARIANT*>(&m_pendingValues[i])));
    CheckHr(SafeArrayPutElement(names, &index, m_pendingNames[i].GetBSTR()));
  }

  ComPtr<IStorageItem> item = Item(m_writeStorage.Get(), true);
  if (!item) return false;
  // The old record, when there is one, is rewritten in place: the host
  // replaces all its values at once or changes nothing.
  ComPtr<IStorageRecord> target = item->Record(Variant(m_recordKey));
  // Remembers whether this call added the record. If the write fails, a new record is deleted
  // again so that no empty one remains, while an existing record is never deleted.
  bool created = false;
  if (!target) {
    target = item->AddRecord(m_recordKey.Utf16());
    if (!target) return false;
    created = true;
  }
  bool written = false;
  try {
    if (created || target->Section() != m_sectionName.View()) target->SetSection(u"", m_sectionName.Utf16());
    written = target->Write(m_sectionName.Utf16(), valuesVariant, namesVariant);
  } catch (...) {
    if (created) item->DeleteRecord(m_recordKey.Utf16(), m_sectionName.Utf16());
    throw;
  }
  if (!written) {
    if (created) item->DeleteRecord(m_recordKey.Utf16(), m_sectionName.Utf16());
    return false;
  }
  m_record = target;
  m_readIndex = 0;
  m_pendingValues.clear();
  m_pendingNames.clear();
  m_writeStorage = nullptr;
  m_writing = false;
  return true;
}
