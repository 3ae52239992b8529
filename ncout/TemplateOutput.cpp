/*
 * Turns one frame and its template into program lines. OutputFrameByTemplate picks the line list
 * of the event, passes over lines of other output modes and runs the rest in order: a detail line
 * writes the child frames, another line runs its repeat count, testing its condition on each pass.
 * A pass that holds goes through BuildLineText, which fills the '%' fields in the frame's scope,
 * and WriteLinePass, which numbers the result and appends it or keeps it as memory text. Formulas
 * are evaluated through FieldValue, whose failures reach ModalState through FailLine and end the
 * remaining lines. ModalState also carries the mode, the loop index and the previous line's
 * numbering between calls.
 */
#include "ncout/TemplateOutput.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/Parameters.h"

namespace {

// A condition counts as false below this absolute value: 0.0000005 does not hold, while -1 does.
constexpr double kTolerance = 1e-6;
// One byte less than the text buffers, which leaves room for the terminating zero.
constexpr size_t kMaxLine = kNcTextBufferSize - 1;

// Letters, digits, '_' and '.', by byte.
struct NameChars {
  bool table[256] = {};
  constexpr NameChars() {
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    table[static_cast<unsigned char>('_')] = true;
    table[static_cast<unsigned char>('.')] = true;
  }
};
constexpr NameChars kNameChars;

// The cast matters: where char is signed, a Cyrillic byte of code page 1251 is negative and would
// index before the table.
bool IsNameChar(char c) { return kNameChars.table[static_cast<unsigned char>(c)]; }

// Stops the writing at a template line that cannot be written as it
// stands: the postprocessor's line, the line's format, what failed and why.
void FailLine(const TEMPLATE_LINE& line, const std::string& what, const char* utf8Reason) {
  // The line's format goes into the message as the bytes it has, so the UTF-8 literals around it
  // are converted to code page 1251 piece by piece.
  std::string text = zavek::os::Utf8ToCp1251("Ошибка постпроцессора");
  if (line.nSourceLine > 0) text += zavek::os::Utf8ToCp1251(" в строке ") + zavek::os::FormatInt(line.nSourceLine);
  text += ": '" + line.sFormat + "'\n" + what + " - " + zavek::os::Utf8ToCp1251(utf8Reason) + "\n" +
          zavek::os::Utf8ToCp1251("Программа не сформирована.");
  ModalState.FailOutput(text);
}

// The value of a formula of a line; false, with the writing stopped, when it
// gives no finite number, or for a field (`field`) one that an address word
// cannot hold.
bool FieldValue(const TEMPLATE_LINE& line, CCadreISO* frame, const std::string& formula, double& value,
                bool field = true) {
  // Errors left by an earlier formula are cleared in both places first, otherwise the reason
  // reported below could belong to another line.
  PARAMETERS* scope = frame->pScope;
  if (scope) {
    scope->hasError = false;
    scope->sError.clear();
  }
  ModalState.sEvalError.clear();
  value = 0.0;
  if (!EvaluateInScope(scope, formula, value)) {
    std::string reason;
    // The scope's own message wins over the one in ModalState, and a general text is the last
    // resort. Each is brought to UTF-8 because FailLine converts the reason back.
    if (scope && scope->hasError) reason = zavek::os::Utf16ToUtf8(scope->sError);
    else if (!ModalState.sEvalError.empty()) reason = zavek::os::Cp1251ToUtf8(ModalState.sEvalError);
    else reason = "неизвестная переменная или ошибка в формуле";
    FailLine(line, formula, reason.c_str());
    return false;
  }
  // Has to precede the range test: a NaN compares false with any limit and would pass it.
  if (!std::isfinite(value)) {
    FailLine(line, formula, "значение не является конечным числом");
    return false;
  }
  // Conditions and repeat counts come with `field` false, since they are never printed as a word
  // and may exceed the limit.
  if (field && std::fabs(value) > kMaxNcValue) {
    FailLine(line, formula + " = " + zavek::os::FormatG(value),
             "значение вне допустимого диапазона слова программы");
    return false;
  }
  return true;
}

// These letters end a specifier, so "%5.3f" stops at the 'f'. Other printf letters such as 'd' do
// not end one; the search runs on past them to the next blank.
bool IsSpecLetter(char c) { return c == 'm' || c == 'n' || c == 'f' || c == 's' || c == 't' || c == 'T'; }

// Fills the text up to kMaxLine and drops the rest: with 3 bytes of room, a piece of 5 adds its
// first 3.
void AppendCut(std::string& text, const char* piece) {
  if (text.size() >= kMaxLine) return;
  const size_t length = std::strlen(piece);
  text.append(piece, std::min(length, kMaxLine - text.size()));
}

// Text of a text field's variable: the frame's own texts, then its scope's;
// without such a variable the name itself.
std::string FieldText(CCadreISO* frame, const std::string& name) {
  const std::string* text = frame->FindText(name);
  if (!text && frame->pScope) text = frame->pScope->FindText(name);
  std::string value = text ? *text : name;
  ReplaceLineBreaks(value);
  return value;
}

// The text of one pass of a line; false, with the writing stopped, when a
// field cannot be written.
bool BuildLineText(const TEMPLATE_LINE& line, CCadreISO* frame, std::string& text) {
  // `i` scans the format and `pending` marks where the literal text not yet used begins. For
  // "X%5.3f Y%5.3f" with two names, the first field takes the literal "X" and the second " Y".
  // When the names are used up the scan ends, so a further '%' is copied as plain text.
  text.clear();
  const std::string& format = line.sFormat;
  const size_t size = format.size();
  const size_t nameCount = line.varNames.size();
  size_t nameIndex = 0;
  size_t pending = 0;
  size_t i = 0;
  while (nameIndex < nameCount && i < size) {
    if (format[i] != '%' || i + 1 >= size || format[i + 1] == ' ') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < size && format[j] != ' ' && !IsSpecLetter(format[j])) ++j;
    if (j >= size || format[j] == ' ') {  // no specifier: the '%' is literal text
      ++i;
      continue;
    }
    const char letter = format[j];
    std::string_view specifier(format.data() + i, j + 1 - i);
    // A bare "%m", "%n" or "%f" stands for the line's own format of that letter; "%5.3f" carries
    // its digits and is used as written.
    if (specifier.size() == 2 && (letter == 'm' || letter == 'n' || letter == 'f')) {
      const std::string& standIn = letter == 'm' ? line.sFormatM : letter == 'n' ? line.sFormatN : line.sFormatF;
      if (standIn.empty()) {
        FailLine(line, std::string(specifier), "формат поля не задан (FORMAT)");
        return false;
      }
      specifier = standIn;
    }
    std::string_view literal(format.data() + pending, i - pending);
    // Noted before the blanks are stripped below: outside export this is what later puts a single
    // blank between two words, and only if the second word is printed.
    const bool newWord = !literal.empty() && literal[0] == ' ';
    if (!ModalState.isExport) {
      size_t skip = 0;
      while (skip < literal.size() && (literal[skip] == ' ' || literal[skip] == '\r')) ++skip;
      literal.remove_prefix(skip);
    }
    // Names are matched to fields by order. A '%' taken as literal text never gets here, so it
    // uses up no name.
    const std::string& fullName = line.varNames[nameIndex++];
    std::string cutName;
    if (fullName.size() > kMaxFieldName) cutName.assign(fullName, 0, kMaxFieldName);
    const std::string& name = fullName.size() > kMaxFieldName ? cutName : fullName;

    const char* field = nullptr;
    if (letter == 's' || letter == 't' || letter == 'T') {
      // 's' prints the text unchanged, 't' transliterated, 'T' in upper case. `shown` may point
      // into `value` or `converted`, so both must live until the formatting call.
      const std::string value = FieldText(frame, name);
      char converted[kNcTextBufferSize];
      const char* shown = value.c_str();
      if (letter == 't') shown = TransliterateText(value.c_str(), converted);
      else if (letter == 'T') shown = UpperCaseText(value.c_str(), converted);
      if (!shown) shown = "";  // an empty text
      field = FormatTemplateText(std::string(literal).c_str(), std::string(specifier).c_str(), shown);
    } else {
      double value = 0.0;
      if (!FieldValue(line, frame, name, value)) return false;
      field = FormatTemplateNumber(literal, specifier, value);
    }
    // Null means an unusable specifier and stops the writing. An empty result is valid: nothing is
    // appended, and the literal before the field, such as its address letter, disappears with it.
    if (!field) {
      FailLine(line, std::string(specifier), "неправильный спецификатор формата");
      return false;
    }
    if (field && *field) {
      if (newWord && !text.empty() && text.back() != ' ') AppendCut(text, " ");
      AppendCut(text, field);
    }
    i = j + 1;
    pending = i;
  }
  // Text after the last field; a format without names is copied here whole.
  if (pending < size) AppendCut(text, format.c_str() + pending);
  return true;
}

// Writes one pass of a (non-detail) line.
void WriteLinePass(const TEMPLATE_LINE& line, CCadreISO* frame, CNodeList& lines, int& number) {
  static thread_local std::string text;
  if (!BuildLineText(line, frame, text)) return;
  // A pass without text appends no line, takes no number and leaves isPrevNumbered as it was.
  if (text.empty()) return;
  // A format of just a backslash and 'n' asks for a blank line. Cleared only after the test for
  // empty text, which would otherwise drop it.
  if (line.sFormat.size() == 2 && line.sFormat[0] == '\\' && line.sFormat[1] == 'n') text.clear();
  bool numbered = frame->isInheritNumber ? ModalState.isPrevNumbered : line.isNumbered;
  if (line.isMemory) numbered = false;
  static thread_local std::string out;
  out.clear();
  if (!ModalState.isExport) out += ' ';
  // A counter of -1 means numbering is off, and it then stays at -1.
  if (numbered && number != -1) {
    const char* numberText = FormatFrameNumber(line.sNumberFormat.c_str(), number);
    if (numberText) out += numberText;
    out += ' ';
    ++number;
    // Only the first numbered line sets nFrame, and after the increment: a line numbered 5 leaves
    // 6, which is why CSubProgram::FirstFrameNumber is nFrame - 1.
    if (frame->nFrame == -1) frame->nFrame = number;
  }
  out += text;
  // The text alone may already fill kMaxLine, and the blank and the number came on top.
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  if (line.isMemory) {
    ModalState.sMemory = out;
  } else {
    auto* programLine = new ProgramLine;
    programLine->text = NcLineText(out);
    programLine->pFrame = frame;
    programLine->X = frame->X2;
    programLine->Y = frame->Y2;
    programLine->Z = frame->Z2;
    // The line's position starts as the frame's end point; a coordinate word known to the alphabet
    // replaces it, unless its value is at or above kNoPosition.
    double value = 0.0;
    if (g_Alphabet.GetWord("X", value) && value < kNoPosition) programLine->X = value;
    if (g_Alphabet.GetWord("Y", value) && value < kNoPosition) programLine->Y = value;
    if (g_Alphabet.GetWord("Z", value) && value < kNoPosition) programLine->Z = value;
    lines.Append(programLine);
  }
  ModalState.isPrevNumbered = line.isNumbered;
}

// A line's condition; a condition without a value stops the writing.
bool ConditionHolds(const TEMPLATE_LINE& line, CCadreISO* frame) {
  if (line.sCondition.size() == 1 && line.sCondition[0] == '1') return true;
  double value = 0.0;
  return FieldValue(line, frame, line.sCondition, value, false) && std::fabs(value) >= kTolerance;
}

} // namespace

bool EvaluateInScope(PARAMETERS* scope, const std::string& formula, double& value) {
  const size_t size = formula.size();
  // A single digit needs no scope: '7' - '0' gives 7. A longer number such as "12" goes to the
  // full evaluator.
  if (size == 1 && formula[0] >= '0' && formula[0] <= '9') {
    if (scope) scope->evaluatingTexts.clear();
    value = formula[0] - '0';
    return true;
  }
  // A leading digit or dot marks a number such as ".5", not a name, although both characters are
  // allowed inside names.
  if (size > 0 && scope && !(formula[0] >= '0' && formula[0] <= '9') && formula[0] != '.') {
    bool plain = true;
    for (char c : formula)
      if (!IsNameChar(c)) {
        plain = false;
        break;
      }
    if (plain) {
      // A name the scope does not know is no error yet; it falls through to the evaluator, which
      // decides.
      if (double* address = scope->FindVariable(formula)) {
        scope->evaluatingTexts.clear();
        value = *address;
        return true;
      }
    }
  }
  return EvaluateParameterExpression(scope, &value, formula, true);
}

bool TemplateLineApplies(const TEMPLATE_LINE& line) {
  return line.isMemory || line.sOutput == ModalState.sMode;
}

// A null template counts as detail only, yet TemplateHasDetailLine is false for it, so a true
// result here does not prove that children will be written.
bool TemplateIsDetailOnly(const FRAME_TEMPLATE* frameTemplate) {
  if (!frameTemplate) return true;
  for (const auto& line : frameTemplate->lines)
    if (TemplateLineApplies(*line) && !line->isDetail) return false;
  return true;
}

bool TemplateHasDetailLine(const FRAME_TEMPLATE* frameTemplate) {
  if (!frameTemplate) return false;
  for (const auto& line : frameTemplate->lines)
    if (TemplateLineApplies(*line) && line->isDetail) return true;
  return false;
}

namespace {
// The line's format, variable names, repeat count and detail and memory flags are not part of the
// layout and stay as they are.
void CopyLayout(const TEMPLATE_LINE& from, TEMPLATE_LINE& to) {
  to.isNumbered = from.isNumbered;
  to.sCondition = from.sCondition;
  to.sNumberFormat = from.sNumberFormat;
  to.sOutput = from.sOutput;
  to.sFormatF = from.sFormatF;
  to.sFormatM = from.sFormatM;
  to.sFormatN = from.sFormatN;
}
} // namespace

// Saves only while linesSaved is empty, so a second override does not replace the original values
// with those of the first.
void TemplateSaveAndOverrideLines(FRAME_TEMPLATE& frameTemplate, const TEMPLATE_LINE& line) {
  if (frameTemplate.linesSaved.empty()) {
    for (const auto& l : frameTemplate.lines) {
      auto copy = std::make_unique<TEMPLATE_LINE>();
      CopyLayout(*l, *copy);
      frameTemplate.linesSaved.push_back(std::move(copy));
    }
  }
  const TEMPLATE_LINE given = line;  // the line may be one of this template's own
  for (auto& l : frameTemplate.lines) CopyLayout(given, *l);
}

void TemplateRestoreLines(FRAME_TEMPLATE& frameTemplate) {
  // Lines beyond the shorter list keep their current layout.
  const size_t n = std::min(frameTemplate.lines.size(), frameTemplate.linesSaved.size());
  for (size_t k = 0; k < n; ++k) CopyLayout(*frameTemplate.linesSaved[k], *frameTemplate.lines[k]);
}

bool OutputFrameByTemplate(FRAME_TEMPLATE* frameTemplate, CCadreISO* frame, CNodeList& lines, int& number,
                           char event) {
  if (!frame || !frameTemplate) return false;
  frame->pTemplate = frameTemplate;
  const int countBefore = lines.Count();
  ModalState.isTemplateActive = true;
  const FRAME_TEMPLATE::LineList& list =
      event == '1' ? frameTemplate->linesPoint : event == '2' ? frameTemplate->linesEnd : frameTemplate->lines;
  for (const auto& linePtr : list) {
    const TEMPLATE_LINE& line = *linePtr;
    if (!TemplateLineApplies(line)) continue;
    if (ModalState.IsOutputFailed()) break;
    if (line.isDetail) {
      if (ConditionHolds(line, frame)) {
        number = frame->WriteChildFrames(lines, number);
        // A child written through a template clears the flag when it finishes, so it is raised
        // again for this frame's remaining lines.
        ModalState.isTemplateActive = true;
      }
      continue;
    }
    int count = 1;
    if (!(line.sRepeat.size() == 1 && line.sRepeat[0] == '1')) {
      double repeat = 0.0;
      if (!FieldValue(line, frame, line.sRepeat, repeat, false)) break;
      // Rounds to the nearest count: 2.4 becomes 2.9 and gives 2, 2.5 becomes 3.0 and gives 3, 0.4
      // becomes 0.9 and gives no pass. The cap is applied before the cast, as a huge value would
      // not fit an int.
      repeat += 0.5;
      if (!(repeat >= 1.0)) count = 0;  // below 0.5, failed or not a number
      else count = repeat >= kMaxTemplateRepeat ? kMaxTemplateRepeat : static_cast<int>(repeat);
    }
    for (int k = 1; k <= count; ++k) {
      // Counts from 1 and is set before the condition, which is evaluated anew on each pass.
      ModalState.dLoopIndex = k;
      if (ModalState.IsOutputFailed()) break;
      if (ConditionHolds(line, frame)) WriteLinePass(line, frame, lines, number);
    }
    ModalState.dLoopIndex = 0.0;
  }
  // Includes the lines of child frames but no memory lines, which are not appended. In the "end"
  // mode the earlier count is kept.
  if (ModalState.sMode != "end") frame->nLines = lines.Count() - countBefore;
  ModalState.isTemplateActive = false;
  return true;
}
