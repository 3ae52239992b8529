#pragma once
// One postprocessor file ("*.py3"): its key lines, machine cycles and, for
// version "18", the templates, alphabet and tables of the own output.
//
// Read() loads everything into the object only; InstallGlobals() makes the
// object the postprocessor of the NC output (templates, alphabet, tables,
// the output-state keys and the default texts). Reading a postprocessor for
// display therefore never changes what the output uses.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"
#include "postproc/FrameTemplates.h"

// Default texts of the safe-start, tool-change and G66 frames.
extern std::u16string g_StringInit;              // "G90 G40 G17" at start
extern std::u16string g_StringOffset;            // empty at start
extern std::string g_FormatT;                    // "T%d" at start (8-bit)
extern std::u16string g_CodeSynchronNullSpindel; // "G66" at start

// Deletes the installed frame templates and lets go of the cycle body
// templates (a body stays alive while a cycle refers to it).
void ResetPostProcessorGlobals();

// True when the text is a printf format with exactly one integer conversion
// (%d or %i with flags and width) and nothing else but literal text and "%%".
bool IsSingleIntFormat(const std::string& format);

constexpr size_t kPostProcessorMaxBytes = 50000;

class CPostProcessor {
public:
  CPostProcessor() = default;
  ~CPostProcessor();
  CPostProcessor(const CPostProcessor&) = delete;
  // Copies name, path, the three key texts and the cycles; not the tables,
  // encoding names, templates or alphabet.
  CPostProcessor& operator=(const CPostProcessor& other);

  // Reads the file at `path`; false (with a host error message) when it
  // cannot be opened, the object then unchanged.
  bool Read();
  // Makes this object the postprocessor of the output.
  void InstallGlobals();

  // The postprocessor record of an operation (key: the operation's key and
  // ".PP", see PostProcessorRecordKey) in the active document: the name, the
  // number of cycles, and beneath it one record per cycle with values.
  // Save: false when the record cannot be written (or a cycle's record
  // could not be). Load: false when the document or the record is missing,
  // the object then unchanged; the cycles the object has read their own
  // records, whatever number was stored. A value of the wrong type raises
  // ComError. Defined in PostProcessorRecord.cpp.
  bool Save(const std::u16string& key);
  bool Load(const std::u16string& key);
  // Reads the statement language of versions "17" and "18"; the section
  // starts on line `firstLine` of the file (the template lines keep theirs).
  bool ParseMachineCycles(const std::u16string& section, int firstLine = 1);

  static std::u16string ReadKey(const std::u16string& text, const std::u16string& key);
  static bool IsStatement(std::u16string_view text, size_t pos, std::u16string_view name);
  static bool ReadNamedValue(const std::u16string& argument, const std::u16string& name, std::u16string& value);

  int CountCycles(const std::u16string& type) const;
  CYCLE_DEFINITION* FindCycle(const std::u16string& type, int index) const;
  CYCLE_DEFINITION* FindCycleByName(const std::u16string& code) const;
  bool CanKeepCycle(const CYCLE_DEFINITION*) const { return false; }

  std::u16string name;  // file name without extension
  std::u16string path;  // full path of the file
  std::vector<std::unique_ptr<CYCLE_DEFINITION>> cycles;
  std::vector<std::u16string> encodingNames;
  std::vector<std::unique_ptr<SELECT_TABLE>> tables;
  std::u16string FILE_EXTENSION;
  std::u16string CODE_SYNCHRON_NULLSPINDEL;
  std::u16string FORMAT_T;

  // What the reading found; InstallGlobals() hands it to the output.
  std::string VERSION;
  std::string CODING_CHAR;
  bool USE_PYTHON = false;
  bool EDM_ARTA = false;
  std::u16string sStringInit;   // old versions: the defaults the globals take
  std::u16string sStringOffset;
  std::string sFormatT;
  FrameTemplateTable frameTemplates;
  std::vector<std::shared_ptr<FRAME_TEMPLATE>> cycleTemplates;
  ALPHABET alphabet;

  bool IsStatementVersion() const { return VERSION == "17" || VERSION == "18"; }

private:
  void ClearContents();
  void ReadOldCycleBlocks(const std::u16string& section);
};
