#pragma once
// The NC program of the whole plan: the frames in the order they are written,
// the frames the assembly made itself, and the settings that travel with the
// part for the program and simulation panels (record "Zavek.TURN.CPROGRAM").
// Writing it gives the program lines (the intermediate code); the
// postprocessor turns them into the NC program either through the program's
// own interpreter or by running its file as a Python script
// (ncout/ExternalPost.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/CountedArray.h"
#include "core/NodeList.h"

class CCadreISO;

// A list of program texts as the panels show them (the host's list
// controls): items by index, append, clear, and the whole content at once.
class IProgramTextList {
 public:
  virtual ~IProgramTextList() = default;
  virtual int Count() const = 0;
  virtual std::u16string Text(int index) const = 0;
  virtual void Add(const std::u16string& text) = 0;
  virtual void Clear() = 0;
  virtual void SetAll(const std::vector<std::u16string>& texts) = 0;
};

// The plain list (tests, programs written without a panel).
class CProgramTextList : public IProgramTextList {
 public:
  int Count() const override { return static_cast<int>(items.size()); }
  std::u16string Text(int index) const override {
    return index >= 0 && index < Count() ? items[static_cast<size_t>(index)] : std::u16string();
  }
  void Add(const std::u16string& text) override { items.push_back(text); }
  void Clear() override { items.clear(); }
  void SetAll(const std::vector<std::u16string>& texts) override { items = texts; }
  // The items as UTF-8 texts.
  std::vector<std::string> Utf8() const;
  std::vector<std::u16string> items;
};

inline constexpr char16_t kProgramRecordKey[] = u"Zavek.TURN.CPROGRAM";

class CPROGRAM;
// The assembly of a program from the current plan (CPROGRAM::BuildFromPlan);
// installed by the plan's folder. Null removes it.
using ProgramAssembler = void (*)(CPROGRAM&);
void SetProgramAssembler(ProgramAssembler assembler);
constexpr std::uint16_t kProgramArrayStep = 34464;

class CPROGRAM {
 public:
  CPROGRAM();
  // Frees the arrays; frames are not touched (see DeleteOwnFrames).
  ~CPROGRAM();
  CPROGRAM(const CPROGRAM&) = delete;
  // Shares the frames (pointer arrays copied) and copies the settings.
  CPROGRAM& operator=(const CPROGRAM& other);

  // The record "Zavek.TURN.CPROGRAM" of the active document. Load: false when
  // there is none (the fields keep their values); on success the unit code
  // also becomes the output state's. A value missing from the record, or one
  // that does not convert to its field's type, leaves the field as it was.
  bool Load();
  // False when the record cannot be written.
  bool Save();

  // ---- assembly ------------------------------------------------------------
  // The frames of the whole plan into arCadres and arOwnCadres: the
  // assembly that the plan installs (SetProgramAssembler; the plan and the
  // operations sit above this folder), run on this program. Nothing without
  // an assembler or without a plan. The assembly is BeginAssembly,
  // AppendHeaderFrames with the part name and the stock box of the setup, for
  // every operation its title comments and frames (the frames also to
  // `operationFrames`), then FinishAssembly. Run once per program.
  void BuildFromPlan();

  // Empties arCadres, resets the output state and the address words.
  void BeginAssembly();
  // For version "18" the head, the part name comment and the safe start;
  // else the part name comment, the stock box corners (stockMin/Max: x, y, z;
  // zero without them) and the safe start. The frames go to `programList` and are the
  // program's own.
  void AppendHeaderFrames(CNodeList& programList, const std::u16string& partName, const double* stockMin,
                          const double* stockMax);
  // Completes the program from the frames gathered in `programList`, of
  // which `operationFrames` belong to operations (the others are the
  // program's own): the closing comment, M05 and M30, tool numbers carried
  // forward, arCadres and arOwnCadres filled, the blocks of the subprograms
  // (CSubProgram pointers, in plan order) appended, and for version "18" the
  // End frame; frame scopes without a parent get the plan's scope.
  void FinishAssembly(CNodeList& programList, const CNodeList& operationFrames, const CNodeList& subPrograms);

  // Deletes the frames the assembly made (arOwnCadres) and the motion frames
  // read from "path.tmp" (taken out of their frames first), and empties
  // those arrays. Run by whoever ends the program's life (the panels), before
  // the operations' frames are deleted.
  void DeleteOwnFrames();

  // ---- output ----------------------------------------------------------------
  // Writes every frame of arCadres as ProgramLine records (owned by the
  // caller: FreeProgramLines).
  void OutputFrames(CNodeList& lines);
  // True when the postprocessor's own interpreter writes the program: version
  // "18", "USE_PYTHON" 0 and no frame written as default text.
  static bool IsOwnOutput();
  // The whole writing of the program as the program panel does it: output,
  // "input.tmp", own output or the external run (with "path.tmp"), the
  // messages of the template output. Null lists are skipped. True when a
  // program was produced; false, with the program list emptied and a host
  // message, when the assembly found faults, a frame could not be written
  // or the postprocessor run failed.
  bool WriteProgram(IProgramTextList* program, IProgramTextList* messages, IProgramTextList* intermediate);

  // ---- external run (ncout/ExternalPost.cpp) -----------------------------------
  // Runs the setup's postprocessor file with the Python interpreter of the
  // settings on "input.tmp" of the work folder and reads "output.tmp" into
  // `program` and the console text into `messages` (either may be null).
  // True only when the script ran, ended in time with status 0 and its
  // program was read.
  bool RunExternalPostprocessor(IProgramTextList* program, IProgramTextList* messages, bool exportRun = false);
  // Reads "path.tmp" into motion frames under the frames of arCadres; the
  // motions of an earlier reading are deleted first.
  void ReadPathTmp();

  CCountedArray<CCadreISO*> arCadres{kProgramArrayStep};
  double KoffVelosity = 1000.0;
  double Transparency = 0.0;
  double Accuracy = 0.5;
  bool isToolHide = false;
  bool isPathHide = true;
  std::int32_t indCODE = 0;
  CCountedArray<CCadreISO*> arOwnCadres{kProgramArrayStep};
  std::int32_t nINCH = 0;
  // Why the assembled program must not be written (an operation of the plan
  // that could not be computed, with its reason), one text each; the
  // assembly fills it, WriteProgram refuses to write while it holds any.
  std::vector<std::u16string> assemblyFaults;
  // Motion frames read from "path.tmp" and the frame each was put under.
  CCountedArray<CCadreISO*> arPathCadres{1024};
  CCountedArray<CCadreISO*> arPathParents{1024};

 private:
  void ReleasePathMotions();
};

// A panel that works on a copy of the program deletes the frames it owns
// (arOwnCadres) with itself: while it lives, this guard keeps the list of
// them, and when the run ends, however it ends, the caller's arrays forget
// them.
class ProgramPanelFramesGuard {
 public:
  explicit ProgramPanelFramesGuard(CPROGRAM& program);
  ~ProgramPanelFramesGuard();
  ProgramPanelFramesGuard(const ProgramPanelFramesGuard&) = delete;
  ProgramPanelFramesGuard& operator=(const ProgramPanelFramesGuard&) = delete;

 private:
  CPROGRAM& program_;
  std::vector<CCadreISO*> own_;
};
