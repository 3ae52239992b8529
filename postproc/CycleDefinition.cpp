/*
 * Holds a machine cycle's definition and works out its parameter rows. Rows come from an old text
 * block through ReadDefinition, from the Add... builders, or by assignment from another cycle; a
 * composite cycle's row names then choose the definitions copied into its children.
 * AttachFeatureScope builds the feature through which expressions are evaluated, and GetParamValue
 * gives the value of a single row on demand. CalculateParams clears the evaluated flags before it
 * works through the rows, so lookups made meanwhile do not reuse results of an earlier run.
 * Failures are marked on the row and, in the calculation passes, described in the shared
 * sEvalError text.
 */
#include "postproc/CycleDefinition.h"

#include <cmath>

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "postproc/TextHelpers.h"

namespace {

using postproc_text::Cp;
using postproc_text::From8;
using postproc_text::To8;

// value + 1e-6 truncated toward zero, kept inside the int range.
int TruncatedInt(double value) {
  // The small addition keeps rounding noise from losing a whole unit: 2.9999999 becomes 3.0000009
  // and gives 3, while 2.5 still gives 2.
  const double v = value + 1e-6;
  // The negated comparison also catches NaN, which gives 0; anything at or below the lower limit
  // gives the smallest int. Both limits must be tested before the cast, because converting a
  // double outside the int range is undefined.
  if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int>(v);
}

// A position past the text counts as a boundary, so a word that closes the text needs no separator
// after it.
bool IsBlankOrEnd(const std::u16string& text, size_t at) {
  return at >= text.size() || text[at] == u' ' || text[at] == u'|';
}

// The word at its first occurrence must be followed by the end, a blank or '|'.
bool HoldsWord(const std::u16string& text, const std::u16string& word) {
  // In "CIRCLE|LINE" the word LINE is found at 7 and ends at 11, the end of the text, so it is
  // held. In "LINEAR" the character after the match is A, so it is not.
  const size_t at = text.find(word);
  return at != std::u16string::npos && IsBlankOrEnd(text, at + word.size());
}

} // namespace

CYCLE_DEFINITION::~CYCLE_DEFINITION() = default;

// Assigning a cycle to itself skips the texts, children and trajectory lines, but still runs
// OnAssigned. pFeature is not taken over, because it was built around the source cycle.
CYCLE_DEFINITION& CYCLE_DEFINITION::operator=(const CYCLE_DEFINITION& source) {
  const bool other = &source != this;
  nRows = source.nRows;
  if (other) {
    sTitle = source.sTitle;
    sFootnote = source.sFootnote;
    sDescription = source.sDescription;
    sType = source.sType;
    sCode = source.sCode;
  }
  isGroup = source.isGroup;
  isPrepare = source.isPrepare;
  isPattern = source.isPattern;
  // Only the pointer is taken, so the parent scope must outlive this cycle too. A strict
  // CalculateParams builds this cycle's own feature from it.
  pParentScope = source.pParentScope;
  pBodyTemplate = source.pBodyTemplate;
  // The whole array is copied, not just the first nRows rows, since SetParamFormula can leave a
  // text in the row that is still to be added.
  for (int i = 0; i < kCycleMaxRows; ++i) {
    CycleParamSlot& to = rows[i];
    const CycleParamSlot& from = source.rows[i];
    to.sText = from.sText;
    to.nValue = from.nValue;
    to.dValue = from.dValue;
    to.cKind = from.cKind;
    to.nChoices = from.nChoices;
    to.isError = from.isError;
    if (other) {
      to.sName = from.sName;
      to.sCaption = from.sCaption;
      to.sFormula = from.sFormula;
    }
    for (int k = 0; k < kCycleMaxChoices; ++k) {
      to.sChoices[k] = from.sChoices[k];
      to.nCalcNumbers[k] = from.nCalcNumbers[k];
      to.nOutputNumbers[k] = from.nOutputNumbers[k];
    }
  }
  if (other) {
    sOperationVars = source.sOperationVars;
    sToolDemands = source.sToolDemands;
    sProfileDemands = source.sProfileDemands;
    sTrajectory = source.sTrajectory;
    sPattern = source.sPattern;
    sPostProcessorName = source.sPostProcessorName;
  }
  dVrez = source.dVrez;
  isEnabled = source.isEnabled;
  dTaperAngle = source.dTaperAngle;
  if (other) {
    // Children and trajectory lines are rebuilt as copies; a cycle never
    // shares what it deletes.
    std::vector<std::unique_ptr<CYCLE_DEFINITION>> children;
    for (const auto& child : source.childCycles) {
      // A null child in the source still yields an empty cycle, so child positions stay the same
      // in the copy. Assigning the child copies its own children in turn.
      std::unique_ptr<CYCLE_DEFINITION> copy = NewCycle();
      if (child) *copy = *child;
      children.push_back(std::move(copy));
    }
    childCycles = std::move(children);
    trajectoryLines = source.trajectoryLines;
  }
  // Runs last, so an override finds the definition fields already assigned.
  OnAssigned(source);
  return *this;
}

std::unique_ptr<CYCLE_DEFINITION> CYCLE_DEFINITION::NewCycle() const { return std::make_unique<CYCLE_DEFINITION>(); }

// ---- old definition blocks -------------------------------------------------

namespace {

struct Token {
  std::u16string text;
  // True only when a CR or LF directly follows the token. A blank before the line break, or the
  // end of the text, leaves it false; ReadDefinition uses this to tell a row without a value from
  // one that has it.
  bool endsLine = false;
};

constexpr size_t kMaxTokenLength = 1023;

// Splits at blanks, tabs and line breaks. A token that opens with a quote keeps separators up to
// the closing quote, apart from CR, and characters directly after that quote still join it: "A B"C
// gives A BC. An empty pair of quotes gives an empty token, which can hold the place of a row's
// caption or value.
std::vector<Token> Tokenize(const std::u16string& text) {
  std::vector<Token> tokens;
  Token cur;
  bool inToken = false;
  bool quoted = false;
  auto finish = [&](bool endsLine) {
    cur.endsLine = endsLine;
    tokens.push_back(std::move(cur));
    cur = Token();
    inToken = false;
    quoted = false;
  };
  auto add = [&](char16_t c) {
    // Characters beyond the longest token are dropped.
    if (cur.text.size() < kMaxTokenLength) cur.text += c;
  };
  for (char16_t c : text) {
    if (quoted) {
      if (c == u'"') quoted = false;
      else if (c != u'\r') add(c);
      continue;
    }
    const bool separator = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    if (separator) {
      if (inToken) finish(c == u'\r' || c == u'\n');
      continue;
    }
    if (c == u'"') {
      if (!inToken) {
        inToken = true;
        quoted = true;
      }
      // A quote after the first character ends nothing else; quotes are never kept.
      continue;
    }
    inToken = true;
    add(c);
  }
  if (inToken) finish(false);
  return tokens;
}

// Only the leading letters count: OD gives 'K', OP gives '1', any other word starting with O gives
// 'O'. An unknown or empty token leaves the row's present kind.
char KindFromOldToken(const std::u16string& token, char current) {
  if (token.empty()) return current;
  if (token[0] == u'A') return 'A';
  if (token[0] == u'O') {
    if (token.size() > 1 && token[1] == u'D') return 'K';
    if (token.size() > 1 && token[1] == u'P') return '1';
    return 'O';
  }
  if (token[0] == u'D') return 'D';
  if (token[0] == u'R') return 'R';
  return current;
}

} // namespace

// Runs as a small state machine over the tokens: key says which field the next token fills, step
// which part of a row. The first token goes to the code because key starts at kGcode. Code, title,
// description and type keep their former values when the block does not name them, while the
// demand, trajectory and pattern texts are reset to one blank.
bool CYCLE_DEFINITION::ReadDefinition(const std::u16string& text) {
  nRows = 0;
  sToolDemands = u" ";
  sProfileDemands = u" ";
  sTrajectory = u" ";
  sPattern = u" ";
  enum Key { kNone, kGcode, kName, kComment, kType, kTool, kProfil, kTrajectory, kParameters };
  static const struct {
    const char16_t* word;
    Key key;
  } keywords[] = {{u"NAME", kName},         {u"COMMENT", kComment},         {u"TYPE", kType},
                  {u"TOOL_DEMANDS", kTool}, {u"PROFIL_DEMANDS", kProfil}, {u"TRAJECTORY", kTrajectory},
                  {u"PARAMETERS", kParameters}};
  auto field = [&](Key key) -> std::u16string* {
    switch (key) {
      case kGcode: return &sCode;
      case kName: return &sTitle;
      case kComment: return &sDescription;
      case kType: return &sType;
      case kTool: return &sToolDemands;
      case kProfil: return &sProfileDemands;
      case kTrajectory: return &sTrajectory;
      default: return nullptr;
    }
  };

  Key key = kGcode;
  bool listOpen = false;
  int step = 0;           // position within a parameter row: 0 name, 1 kind, 2 caption, 3 value
  int lastComplete = -1;  // row completed last
  for (const Token& token : Tokenize(text)) {
    // The list words and the keywords are tested before the row parts, so they act as markers even
    // inside a row. Quotes are already gone by then, so quoting such a word does not turn it into
    // plain text.
    if (token.text == u"begin_list") {
      listOpen = true;
      continue;
    }
    if (token.text == u"end_list") {
      listOpen = false;
      continue;
    }
    Key keyword = kNone;
    for (const auto& k : keywords)
      if (token.text == k.word) keyword = k.key;
    if (keyword != kNone) {
      key = keyword;
      // The field first receives the keyword itself and keeps it if no value follows; the next
      // ordinary token overwrites it.
      if (std::u16string* f = field(keyword)) *f = token.text;
      if (keyword == kParameters) step = 0;
      continue;
    }
    if (key == kParameters) {
      if (listOpen) {
        // Choices belong to the row completed last, so a list that opens before the first complete
        // row is ignored.
        if (lastComplete < 0) continue;
        CycleParamSlot& row = rows[lastComplete];
        if (row.nChoices >= kCycleMaxChoices) {
          ShowPostErrorA(zavek::os::Utf8ToCp1251("Переполнение списка для цикла ") + To8(sCode) +
                         zavek::os::Utf8ToCp1251(".\nОшибка постпроцессора"));
          return false;  // the block ends here, as read so far
        }
        row.sChoices[row.nChoices] = token.text;
        // Both numbers start as the 0-based position, so the third choice gets 2 for calculation
        // and for output.
        row.nOutputNumbers[row.nChoices] = row.nChoices;
        row.nCalcNumbers[row.nChoices] = row.nChoices;
        ++row.nChoices;
        continue;
      }
      // Reached with a full table when a second PARAMETERS keyword sets key again; without this
      // test the next line would index past the array.
      if (nRows >= kCycleMaxRows) continue;
      CycleParamSlot& row = rows[nRows];
      // The line Z D "Depth" 5 fills name Z, kind 'D', caption Depth and text 5, and the fourth
      // token completes the row. If the line breaks right after the caption, the row is complete
      // without a value token and the next token is a new name.
      switch (step) {
        case 0:
          row.nChoices = 0;
          for (auto& choice : row.sChoices) choice.clear();
          row.sName = token.text;
          step = 1;
          break;
        case 1:
          row.cKind = KindFromOldToken(token.text, row.cKind);
          step = 2;
          break;
        case 2:
          row.sCaption = token.text;
          if (token.endsLine) {
            lastComplete = nRows++;
            step = 0;
          } else {
            step = 3;
          }
          break;
        default:
          row.sText = token.text;
          lastComplete = nRows++;
          step = 0;
          break;
      }
      if (nRows >= kCycleMaxRows) key = kNone;  // no further rows or choices
      continue;
    }
    if (std::u16string* f = field(key)) {
      *f = token.text;
      // Each field takes one token, so a title of several words must be quoted; further loose
      // words are dropped until the next keyword.
      key = kNone;
    }
  }
  if (sType == u"Threading") sType = u"Threading_Tap_Die";
  return true;
}

// Makes one child per row, looked up by the row's name. A name the postprocessor does not know
// leaves an empty child, so child i always belongs to row i. Without a postprocessor the existing
// children stay.
void CYCLE_DEFINITION::CreateChildCycles() {
  if (!isGroup) return;
  CPostProcessor* post = GetSetupPostProcessor();
  if (!post) return;
  childCycles.clear();
  for (int i = 0; i < nRows && i < kCycleMaxRows; ++i) {
    std::unique_ptr<CYCLE_DEFINITION> child = NewCycle();
    if (CYCLE_DEFINITION* definition = post->FindCycleByName(rows[i].sName)) {
      // A group that lists itself gets an empty child, since copying it would read the child list
      // while it is being built.
      if (definition != this) *child = *definition;
    }
    childCycles.push_back(std::move(child));
  }
  // A single blank is what ReadDefinition leaves for no demands, so it counts as empty here.
  // Otherwise the group's trajectory replaces the one each child brought from its definition.
  if (!sProfileDemands.empty() && sProfileDemands != u" ")
    for (auto& child : childCycles) child->sTrajectory = sTrajectory;
}

// ---- row builders ----------------------------------------------------------

namespace {
// Guards the row about to be added, so 49 is the last index accepted. A refused row leaves nRows
// unchanged.
bool RowAvailable(int nRows) {
  if (nRows >= 0 && nRows < kCycleMaxRows) return true;
  ShowPostErrorA("ind error");
  return false;
}
} // namespace

void CYCLE_DEFINITION::AddParamInt(const std::u16string& name, int value, const std::u16string& caption,
                              const std::u16string&) {
  if (!RowAvailable(nRows)) return;
  CycleParamSlot& row = rows[nRows++];
  row.sName = name;
  row.sCaption = caption;
  row.nValue = value;
  row.cKind = 'i';
  row.sText = From8(zavek::os::FormatInt(value));
}

void CYCLE_DEFINITION::AddParamDouble(const std::u16string& name, double value, const std::u16string& caption,
                                 const std::u16string&) {
  if (!RowAvailable(nRows)) return;
  CycleParamSlot& row = rows[nRows++];
  row.sName = name;
  row.sCaption = caption;
  row.dValue = value;
  // A value above 1e19 marks the row as automatic, so strict calculation skips it and strict
  // lookups give null.
  row.cKind = value > 1e19 ? 'A' : 'd';
  row.sText = From8(zavek::os::FormatG(value));
}

void CYCLE_DEFINITION::AddParamAuto(const std::u16string& name, const std::u16string& caption, const std::u16string&) {
  if (!RowAvailable(nRows)) return;
  CycleParamSlot& row = rows[nRows++];
  row.sName = name;
  row.sCaption = caption;
  row.cKind = 'A';
}

// Writes the text of the row at nRows, the one not yet added. AddParamAuto leaves that text in
// place when it then adds the row, while AddParamInt and AddParamDouble overwrite it.
void CYCLE_DEFINITION::SetParamFormula(const std::u16string& text) {
  if (nRows >= 0 && nRows < kCycleMaxRows) rows[nRows].sText = text;
}

void CYCLE_DEFINITION::AddParamChoice(const std::u16string& text) {
  // Works on the row added last, hence the limits are one higher than in RowAvailable: with 50
  // rows, row 49 can still receive choices. Choices beyond the twentieth are dropped without a
  // message.
  if (nRows < 1 || nRows > kCycleMaxRows) {
    ShowPostErrorA("ind error");
    return;
  }
  CycleParamSlot& row = rows[nRows - 1];
  const int k = row.nChoices;
  if (k >= kCycleMaxChoices) return;
  row.nOutputNumbers[k] = k;
  row.nCalcNumbers[k] = k;
  row.sChoices[k] = text;
  row.nChoices = k + 1;
}

// The first match wins when names repeat. The pointer leads into this cycle's own rows, so it must
// not outlive the cycle.
CycleParamSlot* CYCLE_DEFINITION::FindParam(const std::u16string& name) {
  for (int i = 0; i < nRows && i < kCycleMaxRows; ++i)
    if (rows[i].sName == name) return &rows[i];
  return nullptr;
}

// ---- scope -----------------------------------------------------------------

void CYCLE_DEFINITION::AttachFeatureScope(PARAMETERS* parentScope) {
  // A group builds no feature of its own; each child gets one around itself, with the same parent
  // scope.
  if (isGroup) {
    for (auto& child : childCycles) child->AttachFeatureScope(parentScope);
    return;
  }
  pParentScope = parentScope;
  pFeature = std::make_unique<MANUFACTUR_FEATURE>(this, parentScope);
}

double* CYCLE_DEFINITION::FindVariable(const std::string& name) {
  if (name == "_child") return &dChild;
  return pFeature ? pFeature->FindVariable(name) : nullptr;
}

// Returns a pointer to the row's dValue, which a later lookup or calculation may overwrite, so
// callers should read it at once.
double* CYCLE_DEFINITION::GetParamValue(const std::string& name) {
  CycleParamSlot* row = FindParam(From8(name));
  if (!row) return nullptr;
  const bool choice = row->nChoices > 0;
  if (isStrict && (row->cKind == 'A' || choice)) return nullptr;
  if (choice) {
    // nValue is the 0-based position here, and an empty text means the first choice. With nValue 1
    // the row gives the second item's number: the output number while a template is active,
    // otherwise the calculation number.
    if (row->sText.empty()) row->nValue = 0;
    const int n = row->nChoices > kCycleMaxChoices ? kCycleMaxChoices : row->nChoices;
    if (row->nValue < 0 || row->nValue >= n) {
      row->dValue = 0.0;  // no item chosen
    } else {
      row->dValue = PostModalState().isTemplateActive ? row->nOutputNumbers[row->nValue]
                                                      : row->nCalcNumbers[row->nValue];
    }
    return &row->dValue;
  }
  // A row whose formula failed in this calculation has no value: the rows
  // that use it fail too instead of going on from 0.
  if (row->isEvaluated && row->isError) return nullptr;
  // Evaluates a row when it is first asked for, so an expression may use a row that stands further
  // down. A success is remembered in isEvaluated and not worked out again by later lookups.
  if (!row->isEvaluated) {
    double value = 0.0;
    if (!EvaluateParameterExpression(pFeature.get(), &value, To8(row->sText), false)) {
      row->isError = true;
      return nullptr;
    }
    row->isError = false;
    row->isEvaluated = true;
    row->dValue = value;
    if (row->cKind == 'i') row->nValue = TruncatedInt(value);
  } else if (row->cKind == 'i') {
    row->dValue = row->nValue;
  }
  return &row->dValue;
}

bool CYCLE_DEFINITION::HasProfileDemand(const std::u16string& word) const { return HoldsWord(sProfileDemands, word); }
bool CYCLE_DEFINITION::HasPattern(const std::u16string& word) const { return HoldsWord(sPattern, word); }

bool CYCLE_DEFINITION::DetectPattern() {
  // Every child gets its own flag; a composite cycle is a pattern cycle when
  // any of its children is, wherever that child stands in the group.
  bool anyChild = false;
  for (auto& child : childCycles)
    if (child && child->DetectPattern()) anyChild = true;
  // The flag is set anew from the pattern text and the children, so an earlier value of isPattern
  // does not survive.
  isPattern = HasPattern(u"LINE") || HasPattern(u"CIRCLE") || anyChild;
  return isPattern;
}

// ---- calculation -----------------------------------------------------------

void CYCLE_DEFINITION::CalculateParams(bool strict) {
  if (isGroup) {
    for (auto& child : childCycles)
      if (child) child->CalculateParams(strict);
    return;
  }
  isStrict = strict;
  // Replaces pFeature by one freshly built on the stored parent scope, which must therefore still
  // be alive.
  if (strict) AttachFeatureScope(pParentScope);
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  // All flags are cleared before the first evaluation; otherwise an early row that uses a later
  // one would pick up that row's old result.
  for (int i = 0; i < n; ++i) rows[i].isEvaluated = false;
  std::string& message = PostModalState().sEvalError;
  for (int i = 0; i < n; ++i) {
    CycleParamSlot& row = rows[i];
    // Cleared for each row, so a later row wipes an earlier failure's message. In strict mode the
    // loop stops at the failure, which keeps its message.
    message.clear();
    if (row.nChoices > 0) continue;
    if (strict && row.cKind == 'A') continue;
    // An automatic row is worked out from its formula, other rows from their value text.
    const std::u16string& text = row.cKind == 'A' ? row.sFormula : row.sText;
    double value = 0.0;
    const bool ok = EvaluateParameterExpression(pFeature.get(), &value, To8(text), true);
    if (ok) {
      row.isError = false;
    } else {
      row.isError = true;
      // A nested failure of the cyclic check has written its own opening.
      if (!message.empty()) message += To8(row.sName);
      else message = Cp("Ошибка вычисления ") + To8(row.sName);
    }
    row.dValue = value;
    row.nValue = TruncatedInt(value);
    row.isEvaluated = true;
    // Leaves the loop rather than the method, so that isStrict is still reset below; left set, it
    // would make later lookups refuse automatic and choice rows.
    if (strict && !ok) break;
  }
  isStrict = false;
}

namespace {
// Only spaces count as blank, and an empty text does too; a tab makes the text non-blank.
bool IsBlankText(const std::u16string& text) {
  for (char16_t c : text)
    if (c != u' ') return false;
  return true;
}
} // namespace

void CYCLE_DEFINITION::CheckFormulas() {
  if (isGroup) {
    for (auto& child : childCycles)
      if (child) child->CheckFormulas();
    return;
  }
  std::string& message = PostModalState().sEvalError;
  message.clear();
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) {
    CycleParamSlot& row = rows[i];
    if (row.cKind == 'A' || IsBlankText(row.sText)) continue;
    double value = 0.0;
    bool ok = true;
    if (!row.sFormula.empty()) ok = EvaluateParameterExpression(pFeature.get(), &value, To8(row.sFormula), true);
    if (ok) {
      row.isError = false;
    } else {
      // The heading with the cycle code goes in only while the message is empty; after it each
      // failed row adds a line with its name and formula, and all are shown together at the end.
      if (message.empty()) message = Cp("Ошибка вычисления в цикле ") + To8(sCode) + "\n";
      message += To8(row.sName) + ":  " + To8(row.sFormula) + "\n";
      row.isError = true;
    }
    row.dValue = value;
    row.nValue = TruncatedInt(value);
    // A result of 0 keeps the old text. This also protects rows without a formula, for which value
    // stays 0.
    if (value != 0.0) row.sText = From8(zavek::os::FormatG(value));
  }
  if (!message.empty()) ShowPostMessage(PostMessageKind::Message, From8(message));
}

void CYCLE_DEFINITION::EvaluateTrajectoryParams() {
  if (!pFeature) return;
  TRAJECTORY* record = pFeature->trajectory;
  for (const std::u16string& line : trajectoryLines) {
    // The 8-bit text needs a name of its own because cursor points into it until the expression is
    // evaluated.
    const std::string text = To8(line);
    const char* cursor = text.c_str();
    double* target = TRAJECTORY::ParseAssignment(record, cursor);
    if (!target) continue;
    // The value is evaluated apart and stored afterwards: the line may read
    // the number it assigns.
    double value = *target;
    // A failed line leaves its target as it was. Lines run in order, and each result is stored
    // before the next line is parsed.
    if (EvaluateParameterExpression(pFeature.get(), &value, std::string(cursor), true)) *target = value;
  }
}

// Checks kinds 'O' and 'K' by reading the number in the text, without evaluating expressions or
// using dValue. Rows with choices are never reported.
std::u16string CYCLE_DEFINITION::MissingParamsText() {
  std::u16string names;
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) {
    const CycleParamSlot& row = rows[i];
    if ((row.cKind != 'O' && row.cKind != 'K') || row.nChoices > 0) continue;
    double value = 0.0;
    const std::string text = To8(row.sText);
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    size_t consumed = 0;
    // A text that yields no number counts as 0 and is therefore missing.
    if (!zavek::os::ParseDouble(std::string_view(text).substr(start), value, &consumed) || consumed == 0) value = 0.0;
    // Zero and negative numbers count as missing too: "0.5" passes, "0" and "-5" are listed.
    if (value < 1e-6) {
      if (!names.empty()) names += u", ";
      names += row.sName;
    }
  }
  return names;
}
