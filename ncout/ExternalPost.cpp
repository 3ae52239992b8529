/*
 * Passes a program through an external postprocessor script by way of files in the session folder,
 * then turns the results back into program text and display motions. The input must already be
 * written when the script runs, because the run itself does not write it. The run removes stale
 * results, starts the interpreter, checks how it ended, and only then loads and checks the output
 * text. Reading the motions is a separate step that attaches them to the frames already held in
 * arCadres, matched by frame number. ModalState supplies the units and the file encoding, and
 * receives the fault when a number in the output is out of range.
 */
#include "ncout/ExternalPost.h"

#include <cmath>
#include <unordered_map>

#include "core/CoreMessages.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/NcFormat.h"
#include "ncout/WordFrames.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/Process.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/Settings.h"

namespace {

void ShowMessageBox(const std::u16string& text) { ShowCoreMessage(text, kModuleCaption); }
void ShowHostMessage(const std::u16string& text) { ShowCoreMessage(text); }

std::u16string Widen(const std::string& text) {
  // The bytes carry no encoding mark, so they are tested: text that is not valid UTF-8 is taken as
  // code page 1251. Plain ASCII reads the same either way.
  return zavek::os::IsValidUtf8(text) ? zavek::os::Utf8ToUtf16(text) : zavek::os::Cp1251ToUtf16(text);
}

size_t LeadingBlanks(const std::u16string_view text) {
  size_t k = 0;
  while (k < text.size() && text[k] == u' ') ++k;
  // Only the space character counts, so a tab stays in the text. For a text of blanks alone this
  // is its full size, and a substr from there gives an empty line.
  return k;
}

// The number right after the first occurrence of the letter; false when the
// letter is absent or no number follows it.
bool WordValue(const std::string& line, char letter, double& value) {
  const size_t at = line.find(letter);
  if (at == std::string::npos) return false;
  // When the letter is the last character, at + 1 equals the line's size, which substr still
  // accepts and answers with an empty view.
  return zavek::os::ParseDouble(std::string_view(line).substr(at + 1), value);
}

} // namespace

// Returns a reference to one static value, so an assignment through it holds for every later run
// in the process.
int& PostprocessorTimeoutMs() {
  static int timeout = kPostprocessorTimeoutMs;
  return timeout;
}

int& ExportTimeoutMs() {
  static int timeout = kExportTimeoutMs;
  return timeout;
}

std::string ExchangeFolder() { return GetSPID()->sSessionFolder.Utf8(); }

std::string ExchangeFilePath(const char* name) { return zavek::os::JoinPath(ExchangeFolder(), name); }

// ---- input.tmp -------------------------------------------------------------------

bool WriteInputTmp(const CNodeList& lines) {
  if (CPROGRAM::IsOwnOutput()) return true;
  std::string bytes;
  for (CNode* node = lines.Head(); node; node = node->next) {
    const Bstr& text = node->As<ProgramLine>()->text;
    // The view points into the record's own text, with an empty literal standing in for a null
    // pointer, so nothing is copied before the conversion.
    const std::u16string_view wide(text.c_str() ? text.c_str() : u"", text.length());
    bytes += zavek::os::Utf16ToCp1251(wide.substr(LeadingBlanks(wide)));
    bytes += "\r\n";
  }
  const std::string path = ExchangeFilePath(kInputTmp);
  if (!zavek::os::WriteFile(path, bytes)) {
    // No half-written or earlier input is left for the script to read.
    zavek::os::RemoveFile(path);
    ShowHostMessage(kInputWriteErrorText);
    return false;
  }
  return true;
}

// ---- the run ------------------------------------------------------------------------

std::vector<std::string> PostprocessorArguments(const std::u16string& scriptPath, bool hasEncodings, int indCODE,
                                                bool exportRun, const std::string& workFolder) {
  // The script sees these by position, and the optional ones shift. An export run passes script,
  // index, folder when encodings are named, but script, folder when they are not.
  std::vector<std::string> args;
  args.push_back(zavek::os::Utf16ToUtf8(scriptPath));
  if (hasEncodings) args.push_back(zavek::os::FormatInt(indCODE));
  if (exportRun) args.push_back(workFolder);
  return args;
}

std::vector<std::string> SplitExchangeLines(const std::string& bytes) {
  // Without a zero byte find gives npos, and substr(0, npos) takes the whole text.
  const size_t end = bytes.find('\0');
  return zavek::os::SplitLines(std::string_view(bytes).substr(0, end));
}

namespace {

bool IsWordLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text at `at` begins with the word (any case) not followed by
// a letter.
bool StartsWord(std::string_view text, size_t at, std::string_view word) {
  // Needs at <= text.size(), since the subtraction is unsigned and would wrap otherwise. The word
  // must be given in lower case, because only the text's letters are folded, by setting bit 0x20.
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((text[at + k] | 0x20) != word[k]) return false;
  return at + word.size() == text.size() || !IsWordLetter(text[at + word.size()]);
}

}  // namespace

// Walks the line once and stops at the first bad word. For "G1 X-nan" the G word passes with 1,
// then X skips its sign, meets "nan" and is reported.
std::string ScriptNumberFault(std::string_view line) {
  int depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the parentheses, so a semicolon inside a comment also ends the scan.
    if (c == ';') break;
    if (c == '(') ++depth;
    // A closing parenthesis without an opening one is ignored. Letting depth go negative would
    // make a later "(" bring it only back to 0, and that comment would be read as words.
    if (c == ')' && depth > 0) --depth;
    // A letter that follows a letter starts no word, so in "SIN30" only S is tried, finds no
    // number after it, and the 30 is not examined.
    if (depth > 0 || !IsWordLetter(c) || (i > 0 && IsWordLetter(line[i - 1]))) continue;
    size_t j = i + 1;
    while (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
    // Several signs may stand in a row and the last one decides: "X+-5" is negative, "X-+5"
    // positive.
    const bool negative = j > i + 1 && line[j - 1] == '-';
    double value = 0;
    if (StartsWord(line, j, "nan")) {
      value = std::nan("");
    } else if (StartsWord(line, j, "inf") || StartsWord(line, j, "infinity")) {
      value = negative ? -HUGE_VAL : HUGE_VAL;
    } else {
      // digits, a point, an exponent
      size_t k = j;
      bool digits = false;
      for (; k < line.size() && (IsDecimalDigit(line[k]) || line[k] == '.'); ++k)
        if (IsDecimalDigit(line[k])) digits = true;
      // A point alone, as in "X.", is not a number, and neither is a letter followed by other
      // text.
      if (!digits) continue;
      if (k + 1 < line.size() && (line[k] == 'e' || line[k] == 'E')) {
        size_t e = k + 1;
        if (e < line.size() && (line[e] == '+' || line[e] == '-')) ++e;
        // The exponent is taken only when a digit follows it. "X1e+3" gives "1e+3", while "X12E+"
        // gives just "12".
        if (e < line.size() && IsDecimalDigit(line[e])) {
          while (e < line.size() && IsDecimalDigit(line[e])) ++e;
          k = e;
        }
      }
      const std::string number(line.substr(j, k - j));
      if (!zavek::os::ParseDouble(number, value)) value = HUGE_VAL;  // beyond the double range
      if (negative) value = -value;
      // A value equal to the limit still passes. The "nan" and "inf" branches skip this test and
      // go straight to the fault.
      if (std::fabs(value) <= kMaxNcValue) continue;
    }
    return WordRangeFaultText(std::string_view(&line[i], 1), value);
  }
  return std::string();
}

bool ReadOutputTmp(IProgramTextList* program, bool* tooLarge, std::uint64_t limitBytes) {
  if (tooLarge) *tooLarge = false;
  if (!program) return false;
  std::string bytes;
  // Emptied before the read, so a failed read cannot leave the previous program on show.
  program->Clear();
  if (!zavek::os::ReadFileUpTo(ExchangeFilePath(kOutputTmp), limitBytes, bytes, tooLarge)) return false;
  std::vector<std::u16string> lines;
  for (const std::string& line : SplitExchangeLines(bytes)) lines.push_back(zavek::os::Cp1251ToUtf16(line));
  program->SetAll(lines);
  return true;
}

void AppendProcessMessages(IProgramTextList* messages, const std::string& text) {
  if (!messages) return;
  messages->Clear();
  constexpr size_t kMaxMessageLines = 10000;
  size_t count = 0;
  for (const std::string& line : zavek::os::SplitLines(text)) {
    if (++count > kMaxMessageLines) break;
    messages->Add(Widen(line));
  }
}

// Returns true only when the script started, ended in time, stayed within the console limit and
// exited with 0, and, if a list is given, its output was read and every number in it passed. With
// a null program the output is not read, and the exit status is the last check.
bool CPROGRAM::RunExternalPostprocessor(IProgramTextList* program, IProgramTextList* messages, bool exportRun) {
  CSPID* setup = GetSPID();
  CPostProcessor* pp = setup->GetPostProcessor();
  if (!pp) {
    ShowMessageBox(kNoPostprocessorText);
    return false;
  }
  const std::string folder = setup->sSessionFolder.Utf8();
  const std::u16string interpreter = SETTINGS::GetPath(g_Settings.PythonPath);

  // Results of an earlier run are never taken for this run's.
  std::vector<const char*> stale = {kPathTmp};
  if (!exportRun) stale.push_back(kOutputTmp);
  for (const char* name : stale) {
    const std::string path = zavek::os::JoinPath(folder, name);
    // The file must also be gone after the removal. Otherwise the run stops before the script
    // starts, since old results could not be told from new ones.
    if (!zavek::os::RemoveFile(path) || zavek::os::PathExists(path)) {
      ShowMessageBox(kStaleFileText + zavek::os::Utf8ToUtf16(path));
      return false;
    }
  }

  zavek::os::ProcessOptions options;
  options.program = ResolveSettingsProgram(g_Settings.PythonPath);
  options.args = PostprocessorArguments(pp->path, !pp->encodingNames.empty(), indCODE, exportRun, folder);
  // Running in the session folder lets the script open the exchange files by their bare names.
  options.workingFolder = folder;
  options.timeoutMs = exportRun ? ExportTimeoutMs() : PostprocessorTimeoutMs();
  // A script that floods its console costs the host no more than the kept
  // part; all of it (up to the limit) is in the console file.
  const std::string consolePath = zavek::os::JoinPath(folder, kConsoleTmp);
  options.keepBytes = kConsoleKeptBytes;
  options.outputFile = consolePath;
  options.outputLimitBytes = kConsoleLimitBytes;
  zavek::os::ProcessResult result;
  if (!options.program.empty()) result = zavek::os::RunProcess(options);
  if (!result.started) {
    ShowMessageBox(kCannotStartText + interpreter);
    return false;
  }
  if (result.timedOut) {
    ShowHostMessage(kTimeoutText);
    return false;
  }
  const std::string console = result.out + result.err;
  // Filled before the checks below, so the error text of a failing script still reaches the
  // messages list. Standard output comes first and the error stream after it, not in the order
  // they were written. An export run leaves the list as it was.
  if (!exportRun) AppendProcessMessages(messages, console);
  // Tested ahead of the exit status, so a script stopped for flooding gets its own message instead
  // of an error code.
  if (result.outputLimited) {
    if (program) program->Clear();
    ShowHostMessage(kConsoleFloodText + zavek::os::Utf8ToUtf16(consolePath));
    return false;
  }
  if (result.signalled || result.exitStatus != 0) {
    // A script that failed may have left half a program: none is shown.
    if (program) program->Clear();
    std::u16string text = kScriptFailedText;
    // The sign tells the two endings apart: signal 9 shows as "-9", exit status 3 as "3".
    text += zavek::os::Utf8ToUtf16(result.signalled ? "-" + zavek::os::FormatInt(result.signal)
                                                    : zavek::os::FormatInt(result.exitStatus));
    ShowHostMessage(text);
    return false;
  }
  bool tooLarge = false;
  if (program && !ReadOutputTmp(program, &tooLarge)) {
    ShowHostMessage(tooLarge ? kOutputTooLargeText + zavek::os::Utf8ToUtf16(ExchangeFilePath(kOutputTmp))
                             : std::u16string(kNoOutputText));
    return false;
  }
  if (program) {
    // Numbers no machine can take fail the program as they fail the own
    // output: nothing of it is shown.
    for (int i = 0; i < program->Count(); ++i) {
      // Converted back to 8-bit text, the form the number check works on.
      const std::string fault = ScriptNumberFault(zavek::os::Utf16ToCp1251(program->Text(i)));
      if (fault.empty()) continue;
      program->Clear();
      // Kept as the output's fault: the messages and the panel name it.
      ModalState.sOutputError.clear();
      ModalState.FailOutput(fault);
      ShowMessageBox(zavek::os::Cp1251ToUtf16(fault));
      return false;
    }
  }
  return true;
}

// ---- path.tmp ---------------------------------------------------------------------

double PathUnitFactor(int units) {
  // ReadPathTmp multiplies each parsed coordinate by this, so X2.5 under code 2 becomes 25. Codes
  // other than 1 and 2 leave the values as written.
  if (units == 1) return 25.40038;
  if (units == 2) return 10.0;
  return 1.0;
}

// Rebuilds the display motions from the script's path file. Earlier motions are released first, so
// an unreadable file leaves none. The frames must already be in arCadres with their numbers, since
// lines are matched to them by the N word.
void CPROGRAM::ReadPathTmp() {
  ReleasePathMotions();
  std::string bytes;
  if (!zavek::os::ReadFile(ExchangeFilePath(kPathTmp), bytes)) return;
  const double factor = PathUnitFactor(ModalState.nUnits);

  // The first frame of each number.
  std::unordered_map<int, std::uint32_t> byNumber;
  // emplace keeps an existing entry, so when frames share a number the first one receives the
  // motions.
  for (std::uint32_t i = 0; i < arCadres.Count(); ++i)
    if (arCadres[i]) byNumber.emplace(arCadres[i]->nFrame, i);

  // These live outside the loop because words are modal: a coordinate missing from a line keeps
  // its last value. px, py and pz hold the point where the next motion starts.
  double x = 0, y = 0, z = 0, f = 0;
  double px = 0, py = 0, pz = 0;
  long long previousNumber = -1;
  CCadreISO* current = nullptr;
  std::uint32_t currentIndex = 0;
  for (const std::string& line : SplitExchangeLines(bytes)) {
    const size_t n = line.find('N');
    if (n == std::string::npos) continue;
    long long number = 0;
    zavek::os::ParseInt(std::string_view(line).substr(n + 1), number);
    // Consecutive lines with one number add to the same frame. A changed number looks up its frame
    // again and drops the motions that frame held.
    if (number != previousNumber) {
      previousNumber = number;
      current = nullptr;
      // The range is checked before the cast to the map's int key. Lines whose number is out of
      // range or unknown are skipped until the number changes.
      auto it = number > 0 && number <= 0x7fffffff ? byNumber.find(static_cast<int>(number)) : byNumber.end();
      if (it != byNumber.end()) {
        currentIndex = it->second;
        current = arCadres[currentIndex];
        current->DeleteMotions();
        // X, Z and the feed begin at the frame's own values, which apply when its first line
        // leaves those words out.
        x = px = current->X1;
        z = pz = current->Z1;
        f = current->F;
      }
    }
    if (!current) continue;
    double value = 0;
    if (WordValue(line, 'X', value)) x = value * factor;
    if (WordValue(line, 'Y', value)) y = value * factor;
    if (WordValue(line, 'Z', value)) z = value * factor;
    if (WordValue(line, 'F', value)) f = value * factor;

    CCadreISO* motion = nullptr;
    const size_t g04 = line.find("G04");
    // The first match wins, so the order matters: "N10 G01 X5 F200" is a line with feed 200 (at
    // factor 1), and only "N10 F200" reaches the F case. Codes are matched as text, so "G1" is not
    // taken for "G01".
    if (line.find("G00") != std::string::npos) {
      motion = new CCadre_LineG01(px, py, pz, x, y, z, f, true, false, false);
    } else if (line.find("G01") != std::string::npos) {
      motion = new CCadre_LineG01(px, py, pz, x, y, z, f, false, false, false);
    } else if (line.find("G66") != std::string::npos) {
      motion = new CCadre_G66();
    } else if (g04 != std::string::npos && line.find('P', g04) != std::string::npos) {
      motion = new CCadre_G04(zavek::os::AtoF(std::string_view(line).substr(line.find('P', g04) + 1)));
    } else if (line.find('F') != std::string::npos) {
      motion = new CCadre_F(zavek::os::AtoF(std::string_view(line).substr(line.find('F') + 1)));
    } else if (line.find('S') != std::string::npos) {
      motion = new CCadre_S(zavek::os::AtoF(std::string_view(line).substr(line.find('S') + 1)));
    }
    if (motion) {
      current->children.AddPtr(motion);
      // Both lists are appended together, one parent for each motion, so that a motion's frame can
      // be found by its position.
      arPathCadres.AddPtr(motion);
      arPathParents.AddPtr(current);
      // Each motion overwrites the end point, so the frame ends where its last motion does. The
      // following frame's start is moved there too, which keeps the path joined and gives that
      // frame its starting values when its own lines come.
      current->X2 = x;
      current->Y2 = y;
      current->Z2 = z;
      if (currentIndex + 1 < arCadres.Count()) {
        CCadreISO* next = arCadres[currentIndex + 1];
        next->X1 = x;
        next->Y1 = y;
        next->Z1 = z;
        next->BuildUnits();
      }
    }
    // Done even when the line made no motion: one holding only coordinates still moves the start
    // of the next motion.
    px = x;
    py = y;
    pz = z;
  }
}

// ---- program file -------------------------------------------------------------------

bool SaveProgramFile(const std::string& path, const IProgramTextList* list) {
  if (!list) return false;
  // Just these two spellings select UTF-8; "Utf8", for example, gives code page 1251.
  const bool utf8 = ModalState.CODING_CHAR == "UTF8" || ModalState.CODING_CHAR == "utf8";
  std::string bytes;
  for (int i = 0; i < list->Count(); ++i) {
    // Held in a local because body is a view into it and must not outlive the string.
    const std::u16string text = list->Text(i);
    const std::u16string_view body = std::u16string_view(text).substr(LeadingBlanks(text));
    bytes += utf8 ? zavek::os::Utf16ToUtf8(body) : zavek::os::Utf16ToCp1251(body);
    bytes += "\r\n";
  }
  if (!zavek::os::WriteFileAtomic(path, bytes)) {
    ShowHostMessage(kProgramFileErrorText);
    return false;
  }
  return true;
}
