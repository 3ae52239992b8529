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

constexpr double kTolerance = 1e-6;
constexpr size_t kMaxLine = kNcTextBufferSize - 1;

const std::string& BadSpecifierText() {
  static const std::string text = zavek::os::Utf8ToCp1251("Неправильный спецификатор формата в строке\n");
  return text;
}
const std::string& UnknownVariableText() {
  static const std::string text = zavek::os::Utf8ToCp1251("Неизвестная переменная ");
  return text;
}
const std::string& InLineText() {
  static const std::string text = zavek::os::Utf8ToCp1251(" в строке\n");
  return text;
}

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

bool IsNameChar(char c) { return kNameChars.table[static_cast<unsigned char>(c)]; }

bool IsSpecLetter(char c) { return c == 'm' || c == 'n' || c == 'f' || c == 's' || c == 't' || c == 'T'; }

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

// The text of one pass of a line.
void BuildLineText(const TEMPLATE_LINE& line, CCadreISO* frame, std::string& text) {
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
    if (specifier.size() == 2 && (letter == 'm' || letter == 'n' || letter == 'f')) {
      const std::string& standIn = letter == 'm' ? line.sFormatM : letter == 'n' ? line.sFormatN : line.sFormatF;
      if (standIn.empty()) {
        ModalState.AddMessage(BadSpecifierText() + format);
        i = j + 1;  // stays in the pending literal; the name waits for the next field
        continue;
      }
      specifier = standIn;
    }
    std::string_view literal(format.data() + pending, i - pending);
    const bool newWord = !literal.empty() && literal[0] == ' ';
    if (!ModalState.isExport) {
      size_t skip = 0;
      while (skip < literal.size() && (literal[skip] == ' ' || literal[skip] == '\r')) ++skip;
      literal.remove_prefix(skip);
    }
    const std::string& fullName = line.varNames[nameIndex++];
    std::string cutName;
    if (fullName.size() > kMaxFieldName) cutName.assign(fullName, 0, kMaxFieldName);
    const std::string& name = fullName.size() > kMaxFieldName ? cutName : fullName;

    const char* field = nullptr;
    if (letter == 's' || letter == 't' || letter == 'T') {
      const std::string value = FieldText(frame, name);
      char converted[kNcTextBufferSize];
      const char* shown = value.c_str();
      if (letter == 't') shown = TransliterateText(value.c_str(), converted);
      else if (letter == 'T') shown = UpperCaseText(value.c_str(), converted);
      field = FormatTemplateText(std::string(literal).c_str(), std::string(specifier).c_str(), shown);
    } else {
      double value = 0.0;
      const bool ok = EvaluateInScope(frame->pScope, name, value);
      field = FormatTemplateNumber(literal, specifier, value);
      if (!ok && field)
        ModalState.AddMessage(UnknownVariableText() + name + InLineText() + format);
    }
    if (field && *field) {
      if (newWord && !text.empty() && text.back() != ' ') AppendCut(text, " ");
      AppendCut(text, field);
    }
    i = j + 1;
    pending = i;
  }
  if (pending < size) AppendCut(text, format.c_str() + pending);
}

// Writes one pass of a (non-detail) line.
void WriteLinePass(const TEMPLATE_LINE& line, CCadreISO* frame, CNodeList& lines, int& number) {
  static thread_local std::string text;
  BuildLineText(line, frame, text);
  if (text.empty()) return;
  if (line.sFormat.size() == 2 && line.sFormat[0] == '\\' && line.sFormat[1] == 'n') text.clear();
  bool numbered = frame->isInheritNumber ? ModalState.isPrevNumbered : line.isNumbered;
  if (line.isMemory) numbered = false;
  static thread_local std::string out;
  out.clear();
  if (!ModalState.isExport) out += ' ';
  if (numbered && number != -1) {
    const char* numberText = FormatFrameNumber(line.sNumberFormat.c_str(), number);
    if (numberText) out += numberText;
    out += ' ';
    ++number;
    if (frame->nFrame == -1) frame->nFrame = number;
  }
  out += text;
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
    double value = 0.0;
    if (g_Alphabet.GetWord("X", value) && value < kNoPosition) programLine->X = value;
    if (g_Alphabet.GetWord("Y", value) && value < kNoPosition) programLine->Y = value;
    if (g_Alphabet.GetWord("Z", value) && value < kNoPosition) programLine->Z = value;
    lines.Append(programLine);
  }
  ModalState.isPrevNumbered = line.isNumbered;
}

bool ConditionHolds(PARAMETERS* scope, const std::string& condition) {
  double value = 0.0;
  return EvaluateInScope(scope, condition, value) && std::fabs(value) >= kTolerance;
}

} // namespace

bool EvaluateInScope(PARAMETERS* scope, const std::string& formula, double& value) {
  const size_t size = formula.size();
  if (size == 1 && formula[0] >= '0' && formula[0] <= '9') {
    if (scope) scope->evaluatingTexts.clear();
    value = formula[0] - '0';
    return true;
  }
  if (size > 0 && scope && !(formula[0] >= '0' && formula[0] <= '9') && formula[0] != '.') {
    bool plain = true;
    for (char c : formula)
      if (!IsNameChar(c)) {
        plain = false;
        break;
      }
    if (plain) {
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
    if (line.isDetail) {
      if (ConditionHolds(frame->pScope, line.sCondition)) {
        number = frame->WriteChildFrames(lines, number);
        ModalState.isTemplateActive = true;
      }
      continue;
    }
    int count = 1;
    if (!(line.sRepeat.size() == 1 && line.sRepeat[0] == '1')) {
      double repeat = 0.0;
      EvaluateInScope(frame->pScope, line.sRepeat, repeat);
      repeat += 0.5;
      if (!(repeat >= 1.0)) count = 0;  // below 0.5, failed or not a number
      else count = repeat >= kMaxTemplateRepeat ? kMaxTemplateRepeat : static_cast<int>(repeat);
    }
    for (int k = 1; k <= count; ++k) {
      ModalState.dLoopIndex = k;
      if (ConditionHolds(frame->pScope, line.sCondition)) WriteLinePass(line, frame, lines, number);
    }
    ModalState.dLoopIndex = 0.0;
  }
  if (ModalState.sMode != "end") frame->nLines = lines.Count() - countBefore;
  ModalState.isTemplateActive = false;
  return true;
}
