#pragma once
// The computed frames of a plan's operations kept in the document, so that
// opening a document does not compute again what nothing has changed since it
// was saved. Each operation's frames are written as a record
// "Zavek.MILL.Path.<position>" with a digest of what its computation reads:
// every other record of the document (the plan, the operations, the setup;
// the program panel's own record left out), the part's bodies and the
// settings; and the NC state the operation starts from and leaves. On opening
// the plan takes an operation's stored frames when the digest and the start
// state are the ones it would compute from, and computes it otherwise.
//
// Only operations whose frames are all plain moves and words (lines, arcs,
// feeds, speeds, tool change, spindle, stops, operation marks, comments) and
// whose computation reported nothing are stored.
#include <cstdint>
#include <string>

class CMill;

// The NC state around an operation's computation.
struct MillPathState {
  double X = 0, Y = 0, Z = 0, S = 0, F = 0, dFrameCounter = 0, dLoopIndex = 0;
  std::int32_t nTool = 0, nSpindle = 0, nSubProgram = 0;
  bool isLastRapid = false, isPrevNumbered = false, isTemplateActive = false;
  std::string sMode, sMemory, sEvalError;

  static MillPathState Take();
  void Apply() const;
  bool operator==(const MillPathState& o) const;
};

// What an operation's last computation started from and left; valid only
// after a computation that may be stored.
struct MillPathSnapshot {
  bool valid = false;
  MillPathState entry, exit;
};

class MillPathStore {
 public:
  // The digest of the active document's inputs to the plan's computation.
  static std::uint64_t DocumentDigest();
  // The part's bodies alone (a part of DocumentDigest): the host may change
  // them without the plan computing.
  static std::uint64_t GeometryDigest();

  // While set (a plan being opened), operations take their stored frames
  // when these are valid for the digest.
  static void BeginRestore(std::uint64_t digest);
  static void EndRestore();
  static bool Restoring();

  // The frames of the operation at the position from the document when they
  // are valid (its frames, times and the NC state then as computed); false
  // leaves the operation untouched.
  static bool Restore(CMill& operation, int position);
  // Writes the operation's frames at the position with the digest; an
  // operation that cannot be stored has its record removed. False when
  // nothing was written.
  static bool Store(const CMill& operation, int position, std::uint64_t digest);
  // Removes the records of positions from `first` on.
  static void RemoveFrom(int first);

  // The frames of an operation as bytes and back (false: a frame that
  // cannot be stored; nothing appended on failure).
  static bool EncodeFrames(const CMill& operation, std::string& out);
  static bool DecodeFrames(CMill& operation, const std::string& bytes);
};

// "Zavek.MILL.Path.<position>"
std::u16string MillPathRecordKey(int position);
