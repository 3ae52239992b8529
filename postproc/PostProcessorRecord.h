#pragma once
// Keys of the records an operation's postprocessor copy keeps in the
// document: the postprocessor record beside the operation's record, and one
// record per cycle beneath its parent's record. The record code itself is in
// PostProcessorRecord.cpp (CPostProcessor::Save/Load, CYCLE_ROWS::Save/Load,
// CYCLE_DEFINITION::Save/Load).
#include <string>

// The operation's record key followed by ".PP".
std::u16string PostProcessorRecordKey(const std::u16string& operationKey);
// The parent record's key, "." and the cycle's code.
std::u16string CycleRecordKey(const std::u16string& parentKey, const std::u16string& code);
