// The formula evaluator: a conditional, logical operators and comparisons at
// the top level of a formula, and below them arithmetic with groups,
// one-argument functions and ^ * / + -.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/Parameters.h"
#include "postproc/PostServices.h"

namespace {

// One tolerance serves three uses: numbers closer than this compare as equal, a divisor smaller in
// magnitude counts as zero, and sqrt refuses an argument below it. Changing it for one use shifts
// the others.
constexpr double kTolerance = 1e-6;
constexpr int kMaxGroups = 100;
// Nesting of groups and top-level parts; deeper formulas are refused as a
// syntax error instead of exhausting the stack.
constexpr int kMaxDepth = 200;

const char16_t kSyntaxError[] = u"синтаксическая ошибка";
const char16_t kDivisionByZero[] = u"деление на ноль";
const char16_t kSqrtNegative[] = u"аргумент sqrt отрицательная величина";
const char16_t kLogNotPositive[] = u"аргумент log не положительная величина";
const char16_t kAsinOutOfRange[] = u"аргумент asin вне отрезка [-1, 1]";
const char16_t kNotFinite[] = u"результат не является конечным числом";
const char kCyclicDependencyUtf8[] = "Циклическая зависимость ";

void SetScopeError(PARAMETERS* scope, const char16_t* text) {
  if (scope) scope->SetError(text);
}

// EvalTop and EvalArithmetic write *result only when they have a value, so the caller's preset
// survives a failure and an empty formula. EvalTop takes the text by value because it trims its
// own copy.
bool EvalTop(PARAMETERS* scope, double* result, std::string text, int depth);
bool EvalArithmetic(PARAMETERS* scope, double* result, const std::string& text, int depth);

// An empty name is a plain group such as "(2+3)", whose value passes through unchanged. A name not
// listed here fails without setting an error text.
bool ApplyFunction(PARAMETERS* scope, const std::string& name, double arg, double& out) {
  if (name.empty()) out = arg;
  else if (name == "sin") out = std::sin(arg);
  else if (name == "cos") out = std::cos(arg);
  else if (name == "tan") out = std::tan(arg);
  else if (name == "asin") {
    if (!(std::fabs(arg) <= 1.0)) {
      SetScopeError(scope, kAsinOutOfRange);
      return false;
    }
    out = std::asin(arg);
  }
  else if (name == "atan") out = std::atan(arg);
  else if (name == "sqrt") {
    if (arg < kTolerance) {
      SetScopeError(scope, kSqrtNegative);
      return false;
    }
    out = std::sqrt(arg);
  } else if (name == "log") {
    if (!(arg > 0.0)) {
      SetScopeError(scope, kLogNotPositive);
      return false;
    }
    out = std::log(arg);
  }
  else if (name == "exp") out = std::exp(arg);
  else if (name == "abs") out = std::fabs(arg);
  else if (name == "floor") out = std::floor(arg);
  else if (name == "ceil") out = std::ceil(arg);
  else if (name == "inv") out = (arg == 0.0) ? 1.0 : 0.0;
  else return false;
  if (!std::isfinite(out)) {
    SetScopeError(scope, kNotFinite);
    return false;
  }
  return true;
}

bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }

// One level of arithmetic.
bool EvalArithmetic(PARAMETERS* scope, double* result, const std::string& text, int depth) {
  if (depth > kMaxDepth) {
    SetScopeError(scope, kSyntaxError);
    return false;
  }
  std::string norm;
  // The steps below work on norm, where blanks are gone and a run of signs has shrunk to one. It
  // cannot hold a '$' either, so a '$' in rewritten is always a group marker.
  if (!PARAMETERS::NormalizeExpression(text, norm)) {
    SetScopeError(scope, kSyntaxError);
    return false;
  }

  // Groups become "$k".
  std::vector<double> groups;
  // For "2*sin(x+1)" the inner "x+1" is evaluated by a recursive call, its value becomes groups[0]
  // and rewritten ends as "2*sin$0". Deeper parentheses only change level here; the recursive call
  // resolves them.
  std::string rewritten;
  rewritten.reserve(norm.size());
  int level = 0;
  size_t groupStart = 0;
  size_t i = 0;
  for (; i < norm.size(); ++i) {
    const char c = norm[i];
    if (c == '(') {
      if (level == 0) {
        if (static_cast<int>(groups.size()) >= kMaxGroups) break;
        groupStart = i;
      }
      ++level;
    } else if (c == ')') {
      if (level == 0) {
        SetScopeError(scope, kSyntaxError);
        return false;
      }
      if (--level == 0) {
        double value = 0.0;
        if (!EvalArithmetic(scope, &value, norm.substr(groupStart + 1, i - groupStart - 1), depth + 1))
          return false;
        rewritten += '$';
        rewritten += std::to_string(groups.size());
        groups.push_back(value);
      }
    } else if (level == 0) {
      rewritten += c;
    }
  }
  if (i < norm.size()) {
    rewritten.append(norm, i, std::string::npos);  // beyond the 100th group
  } else if (level > 0) {
    SetScopeError(scope, kSyntaxError);
    return false;
  }

  // Leading sign.
  size_t pos = 0;
  bool negate = false;
  // Normalisation leaves at most one sign here. takePiece applies it to the first operand before
  // an operator runs, so "-2^2" is computed as (-2)^2 and gives 4.
  if (!rewritten.empty() && (rewritten[0] == '-' || rewritten[0] == '+')) {
    negate = rewritten[0] == '-';
    pos = 1;
  }

  std::vector<double> values;
  std::vector<char> ops;
  std::string piece;
  auto takePiece = [&]() -> bool {
    if (piece.empty()) return true;
    double v = 0.0;
    const size_t dollar = piece.find('$');
    if (dollar != std::string::npos) {
      const std::string fname = piece.substr(0, dollar);
      size_t k = dollar + 1;
      size_t index = 0;
      bool digits = false;
      // Stopping once index exceeds the number of groups keeps a long run of digits from
      // overflowing; the range test below then refuses it.
      while (k < piece.size() && piece[k] >= '0' && piece[k] <= '9' && index <= groups.size()) {
        index = index * 10 + static_cast<size_t>(piece[k] - '0');
        digits = true;
        ++k;
      }
      if (!digits || index >= groups.size()) return false;
      if (!ApplyFunction(scope, fname, groups[index], v)) return false;
    } else if (PARAMETERS::IsNumber(piece)) {
      v = zavek::os::AtoF(piece);
    } else {
      double* address = scope ? scope->FindVariable(piece) : nullptr;
      if (!address) return false;
      v = *address;
    }
    if (values.empty() && negate) v = -v;
    values.push_back(v);
    piece.clear();
    return true;
  };
  for (; pos < rewritten.size(); ++pos) {
    const char c = rewritten[pos];
    if (IsOperator(c)) {
      if (!takePiece()) return false;
      ops.push_back(c);
    } else {
      piece += c;
    }
  }
  if (!takePiece()) return false;
  // This also makes an empty group count as 0: for "()" the inner call succeeds and leaves the
  // preset 0.0 in value.
  if (values.empty()) return true;  // no operand: the result stays as set
  if (ops.size() + 1 != values.size()) return false;

  // '^' first, left to right.
  std::vector<double> v2{values[0]};
  std::vector<char> o2;
  // Each pass folds its own operators into the last kept value and hands the others on, so the
  // operator list stays one shorter than the value list. "1+2*3^2" becomes v2 {1, 2, 9} with o2
  // {+, *}, then v3 {1, 18} with o3 {+}, and the sum is 19. Folding leftwards makes "2^3^2" equal
  // to 8^2 = 64.
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k] == '^') {
      v2.back() = std::pow(v2.back(), values[k + 1]);
    } else {
      o2.push_back(ops[k]);
      v2.push_back(values[k + 1]);
    }
  }
  // '*' and '/'.
  std::vector<double> v3{v2[0]};
  std::vector<char> o3;
  for (size_t k = 0; k < o2.size(); ++k) {
    if (o2[k] == '*') {
      v3.back() *= v2[k + 1];
    } else if (o2[k] == '/') {
      if (std::fabs(v2[k + 1]) < kTolerance) {
        SetScopeError(scope, kDivisionByZero);
        return false;
      }
      v3.back() /= v2[k + 1];
    } else {
      o3.push_back(o2[k]);
      v3.push_back(v2[k + 1]);
    }
  }
  // '+' and '-'.
  double sum = v3[0];
  for (size_t k = 0; k < o3.size(); ++k) sum = (o3[k] == '+') ? sum + v3[k + 1] : sum - v3[k + 1];
  // An overflow, or a variable that holds no number, gives no value.
  if (!std::isfinite(sum)) {
    SetScopeError(scope, kNotFinite);
    return false;
  }
  *result = sum;
  return true;
}

// Index of the ')' matching the '(' at index 0, or npos.
size_t MatchingParen(const std::string& text) {
  // For "(a)+(b)" the match is at index 2, so EvalTop keeps the parentheses; for "(a>1)" it is the
  // last index and EvalTop strips them. Without that stripping a bracketed comparison would go as
  // a group to EvalArithmetic, which knows no comparisons.
  int level = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++level;
    else if (text[i] == ')' && --level == 0) return i;
  }
  return std::string::npos;
}

bool EvalTop(PARAMETERS* scope, double* result, std::string text, int depth) {
  if (depth > kMaxDepth) {
    SetScopeError(scope, kSyntaxError);
    return false;
  }
  // Trim blanks.
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  const size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  // One enclosing pair of parentheses.
  if (!text.empty() && text[0] == '(' && MatchingParen(text) == text.size() - 1)
    text = text.substr(1, text.size() - 2);

  // Conditional.
  const size_t q = text.find('?');
  if (q != std::string::npos) {
    const std::string cond = text.substr(0, q);
    const size_t colon = text.find(':', q + 1);
    const std::string thenPart = text.substr(q + 1, colon == std::string::npos ? std::string::npos : colon - q - 1);
    double c = 0.0, t = 0.0, e = 0.0;
    if (!EvalTop(scope, &c, cond, depth + 1)) return false;
    // Both parts are evaluated whatever the condition gives, so an error in the part not taken,
    // such as a division by zero, fails the whole formula.
    if (!EvalTop(scope, &t, thenPart, depth + 1)) return false;
    if (colon == std::string::npos) {
      // Without an else-part a false condition yields no value: the call fails without a text and
      // the caller's preset stays.
      if (c == 0.0) return false;
      *result = t;
      return true;
    }
    if (!EvalTop(scope, &e, text.substr(colon + 1), depth + 1)) return false;
    *result = (c == 0.0) ? e : t;
    return true;
  }

  // Logical.
  const size_t andPos = text.find("&&");
  const size_t orPos = text.find("||");
  if (andPos != std::string::npos || orPos != std::string::npos) {
    // Whichever operator stands first splits the text and the whole rest becomes the right side:
    // "0&&0||1" is computed as 0&&(0||1) and gives 0. Both sides are evaluated even when the left
    // one already decides.
    const bool isAnd = orPos == std::string::npos || (andPos != std::string::npos && andPos < orPos);
    const size_t at = isAnd ? andPos : orPos;
    double l = 0.0, r = 0.0;
    if (!EvalTop(scope, &l, text.substr(0, at), depth + 1)) return false;
    if (!EvalTop(scope, &r, text.substr(at + 2), depth + 1)) return false;
    *result = isAnd ? ((l != 0.0 && r != 0.0) ? 1.0 : 0.0) : ((l != 0.0 || r != 0.0) ? 1.0 : 0.0);
    return true;
  }

  // Comparison.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool nextEq = i + 1 < text.size() && text[i + 1] == '=';
    std::string op;
    if (c == '=' && nextEq) op = "==";
    else if (c == '!' && nextEq) op = "!=";
    else if (c == '>') op = nextEq ? ">=" : ">";
    else if (c == '<') op = nextEq ? "<=" : "<";
    if (op.empty()) continue;
    double l = 0.0, r = 0.0;
    if (!EvalArithmetic(scope, &l, text.substr(0, i), depth + 1)) return false;
    if (!EvalArithmetic(scope, &r, text.substr(i + op.size()), depth + 1)) return false;
    const double t = kTolerance;
    bool holds = false;
    // With the tolerance, 1.0000005 against 1 satisfies "==", ">=" and "<=" but not ">", which
    // asks for a difference above 1e-6.
    if (op == "==") holds = std::fabs(l - r) < t;
    else if (op == "!=") holds = std::fabs(l - r) > t;
    else if (op == ">=") holds = l > r - t;
    else if (op == "<=") holds = l < r + t;
    else if (op == ">") holds = l > r + t;
    else holds = l < r - t;
    *result = holds ? 1.0 : 0.0;
    return true;
  }

  return EvalArithmetic(scope, result, text, depth);
}

} // namespace

// Exponents are not accepted, so "1e5" is looked up as a variable name. The empty text passes, but
// takePiece sorts out empty pieces before asking.
bool PARAMETERS::IsNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int dots = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (++dots > 1) return false;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

bool PARAMETERS::NormalizeExpression(const std::string& text, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r')) ++i;
  // At most one flag is set, and it describes the last character written, which is why out.back()
  // can be rewritten below. "a--b" becomes "a+b" and "a+-b" becomes "a-b". "2*-3" is refused
  // because op is still set, while "2*(-3)" passes because '(' clears the flags.
  bool plus = false, minus = false, op = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$') return false;
    if (c == ' ') continue;
    if (c == '+') {
      if (plus || minus) continue;
      if (op) return false;
      out += c;
      plus = true;
    } else if (c == '-') {
      if (op) return false;
      if (plus) {
        out.back() = '-';
        plus = false;
        minus = true;
      } else if (minus) {
        out.back() = '+';
        minus = false;
        plus = true;
      } else {
        out += c;
        minus = true;
      }
    } else if (c == '*' || c == '/' || c == '^') {
      if (plus || minus || op) return false;
      out += c;
      op = true;
    } else {
      out += c;
      plus = minus = op = false;
    }
  }
  return !(plus || minus || op);
}

bool PARAMETERS::EvalExpression(PARAMETERS* scope, double* result, const std::string& text, bool topLevel) {
  if (!result) return false;
  return topLevel ? EvalTop(scope, result, text, 0) : EvalArithmetic(scope, result, text, 0);
}

// topLevel marks the start of a new chain of evaluations here and does not choose the grammar:
// EvalExpression is called with true in both cases.
bool EvaluateParameterExpression(PARAMETERS* scope, double* result, const std::string& formula, bool topLevel) {
  if (!result) return false;
  std::string text = formula;  // the caller's text is never changed
  const size_t call = text.find("select_from_table");
  if (call != std::string::npos) {
    const size_t open = text.find('(', call);
    // The arguments end at the first ')', so they cannot contain parentheses themselves, and only
    // the first call in the text is replaced. If the table gives no value, the text goes on
    // unchanged.
    const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open);
    if (open != std::string::npos && close != std::string::npos && close > open + 1) {
      double value = 0.0;
      if (SelectFromTable(g_SelectTables, &value, text.substr(open + 1, close - open - 1), topLevel, scope))
        text.replace(call, close + 1 - call, zavek::os::FormatFixed(value, 7));
    }
  }

  if (scope) {
    if (topLevel) {
      scope->evaluatingTexts.clear();
    } else {
      // A nested evaluation that meets a text still in progress would recurse without end. If
      // "B+1" leads to "A+1" and that leads back to "B+1", the third call finds its text in the
      // list and fails.
      for (const std::string& t : scope->evaluatingTexts) {
        if (t == text) {
          PostModalState().sEvalError = zavek::os::Utf8ToCp1251(kCyclicDependencyUtf8);
          return false;
        }
      }
    }
    scope->evaluatingTexts.push_back(text);
  }
  // The outcome is kept until the entry is removed, because a failed evaluation must give up its
  // entry too; otherwise a later nested call with the same text would be reported as cyclic.
  const bool ok = PARAMETERS::EvalExpression(scope, result, text, true);
  if (scope) {
    // Remove the entry added above (the last equal one).
    for (size_t k = scope->evaluatingTexts.size(); k-- > 0;) {
      // Searching copes with a nested topLevel call that has cleared the list in the meantime:
      // then nothing matches and nothing is erased.
      if (scope->evaluatingTexts[k] == text) {
        scope->evaluatingTexts.erase(scope->evaluatingTexts.begin() + static_cast<long>(k));
        break;
      }
    }
  }
  return ok;
}
