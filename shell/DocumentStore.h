#pragma once
// The one way into the storage of the active host document: one named record
// in the section "5S7R9G.Zavek.Turn.01", read by position or by name, written
// whole at once.
//
// Writing: OpenRecordForWrite(key), append the values in the record's order,
// then Commit(). Until Commit the document keeps the old record untouched;
// Commit replaces it in one step and reports failure (false or ComError). A
// store destroyed with values it has not committed commits them itself,
// unless an exception is unwinding (the pending values are then dropped); a
// failure there is reported through the core's message sink, never thrown.
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/host/HostApi.h"

// Tells the user that the record of the key is damaged (a count in it does
// not match what the document holds) and was not read.
void ReportDamagedRecord(const Bstr& key);

class CDocumentStore {
 public:
  // The storage of the host's active document (g_Api7Application).
  CDocumentStore();
  // A given storage collection (tests, or a document other than the active one).
  explicit CDocumentStore(ComPtr<zavek::host::IStorageCollection> storage);
  ~CDocumentStore();
  CDocumentStore(const CDocumentStore&) = delete;
  CDocumentStore& operator=(const CDocumentStore&) = delete;

  // Opens the record for reading: false when the document has no storage or
  // no such record (readIndex then unchanged). ComError(E_POINTER) without an
  // application or active document.
  bool OpenRecordForRead(const Bstr& key);
  // Starts a new record for the key (the old one stays until Commit). False
  // when the document has no storage. ComError(E_POINTER) without an
  // application or active document. Drops values pending from before.
  bool OpenRecordForWrite(const Bstr& key);
  // Deletes the record of the key; true in every case.
  bool DeleteRecord(const Bstr& key);

  // The value at the next position (cleared first; empty when the record has none).
  VARIANT& ReadNextValue(VARIANT& out);
  // The value of a name into lastValue (empty when the record has none).
  const Variant& ReadNamedValue(const Bstr& name);

  // Appends a value without a name (" "); clears the caller's VARIANT.
  bool AppendValue(VARIANT& value);
  // Appends a named value; clears the caller's VARIANT.
  bool AppendNamedValue(VARIANT& value, const Bstr& name);
  // Typed appends (positional unless a name is given). Flags are VT_BOOL.
  void AppendInt(int32_t value, const Bstr& name = Bstr(u" "));
  void AppendDouble(double value, const Bstr& name = Bstr(u" "));
  void AppendBool(bool value, const Bstr& name = Bstr(u" "));
  void AppendText(const Bstr& value, const Bstr& name = Bstr(u" "));

  // Typed positional reads: a value of the type as it is, else converted
  // (ComError when it does not convert); an empty value gives 0, false, "".
  int32_t ReadNextInt();
  double ReadNextDouble();
  bool ReadNextBool();
  Bstr ReadNextText();

  // Writes the pending values as the whole record of the open key, replacing
  // the old record in one step. True when written. Without a key opened for
  // writing: ComError(E_POINTER). Host failures: false or ComError; the
  // document then keeps the old record and the values stay pending.
  bool Commit();
  // Drops the pending values (nothing is written for them).
  void DiscardPending();
  bool HasPendingWrite() const { return m_writing; }

  // The number of values of the record open for reading (0 without one):
  // the bound of every count a record holds.
  int32_t ValueCount() const;
  // The values of that record not read yet by position.
  int32_t ValuesLeft() const;
  // True when the document holds a record of the key (the open record stays).
  bool HasRecord(const Bstr& key);

  // Members in the order of the record (read-only access).
  const ComPtr<zavek::host::IStorageRecord>& record() const { return m_record; }
  int32_t readIndex() const { return m_readIndex; }
  const Bstr& recordKey() const { return m_recordKey; }
  const Variant& lastValue() const { return m_lastValue; }

  static const char16_t kSectionName[];

 private:
  ComPtr<zavek::host::IStorageCollection> ActiveStorage(bool raiseWithoutStorage) const;
  ComPtr<zavek::host::IStorageItem> Item(zavek::host::IStorageCollection* storage, bool add) const;
  void Push(VARIANT& value, const Bstr& name);

  ComPtr<zavek::host::IStorageRecord> m_record;
  Bstr m_sectionName;
  Variant m_lastValue;
  int32_t m_readIndex = 0;
  Bstr m_recordKey;
  std::vector<Variant> m_pendingValues;
  std::vector<Bstr> m_pendingNames;

  ComPtr<zavek::host::IStorageCollection> m_fixedStorage;  // set by the second constructor
  ComPtr<zavek::host::IStorageCollection> m_writeStorage;  // storage of the record being written
  bool m_writing = false;
  int m_uncaught = 0;
};
