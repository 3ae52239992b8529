#pragma once
// An operation of a stored plan whose kind this build has no class for. It
// keeps the operation's records exactly as they were read ("Zavek.MILL.Mill.%d"
// and every sub-record under that key) and writes them back at whatever plan
// position the operation holds when the plan is saved, so that opening and
// saving a plan never loses an operation it cannot compute. It computes
// nothing and cannot be edited.
#include <string>
#include <vector>

#include "operation/Mill.h"
#include "platform/com/Variant.h"

class CStoredTurn : public CMill {
 public:
  explicit CStoredTurn(int kind);

  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  bool RemoveRecord(int position) override;
  bool CreateContourPath() override;

  struct StoredRecord {
    std::u16string suffix;  // the key after "Zavek.MILL.Mill.%d" ("" or ".ELM", ".RGN", ...)
    std::vector<Variant> values;
    std::vector<std::u16string> names;
  };
  const std::vector<StoredRecord>& records() const { return records_; }
  // What the operation's editing and computing say instead of the kind
  // being unavailable (an operation whose record is damaged); empty for that.
  std::u16string unavailableText;

 private:
  std::vector<StoredRecord> records_;
};

// The keys of the active document's records that belong to the operation
// record key (the key itself and the keys under it, "<key>.<...>").
std::vector<std::u16string> OperationRecordFamily(const std::u16string& key);
