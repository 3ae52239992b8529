// The statement language of the machine-cycle section (versions "17" and
// "18"): statements are cut out of the text first, then carried out in order.
#include <string_view>
#include <vector>

#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"
#include "postproc/TextHelpers.h"

namespace {

using postproc_text::Cp;
using postproc_text::To8;
using postproc_text::WholeInt;

// The arguments are already split, trimmed and freed of their grouping quotes, so the second pass
// works without the raw text.
struct STATEMENT {
  std::u16string name;
  std::vector<std::u16string> args;
  int line = 0;  // in the postprocessor file
};

// The first match wins and only the name's own characters are compared, so a longer name must
// stand before its prefix. With CYCLE ahead of CYCLE_GROUP, a group would be read as a plain
// cycle.
const char16_t* const kStatementNames[] = {
    u"CYCLE_GROUP", u"CYCLE_PREPARE", u"CYCLE",     u"COMMENT",   u"FEATURE",   u"TRAJECTORY",
    u"PATTERN",     u"TOOL",          u"PARAM",     u"value",     u"ALPHABET",  u"METRIC",
    u"FORMAT",      u"CODE",          u"PRINT_CONTOUR", u"PRINT_PNT", u"PRINT_CNT", u"PRINT_END",
    u"PRINT_TBL",   u"PRINT_MEM",     u"PRINT",     u"FORMULA",   u"TABLE",     u"COLUMN_NAMES",
    u"ROW"};

std::u16string TrimBlanks(const std::u16string& text, bool keepLeading) {
  size_t b = 0;
  if (!keepLeading)
    while (b < text.size() && text[b] == u' ') ++b;
  size_t e = text.size();
  while (e > b && text[e - 1] == u' ') --e;
  return text.substr(b, e - b);
}

// Splits an argument text: single quotes group, commas end arguments.
std::vector<std::u16string> SplitArguments(const std::u16string& text, bool keepFirstLeading) {
  // A quoted part replaces the unquoted text around it: Drill 'x,y' gives x,y. Several quoted
  // parts of one argument are joined, and a comma at the very end adds an empty last argument.
  // Blank text gives no arguments, not a single empty one.
  std::vector<std::u16string> args;
  if (text.find_first_not_of(u' ') == std::u16string::npos) return args;
  std::u16string plain, quotedText;
  bool inQuote = false, hadQuote = false;
  auto finish = [&]() {
    // Only the first argument can keep its leading blanks; trailing blanks are cut in either case,
    // even from quoted text.
    const bool keep = keepFirstLeading && args.empty();
    args.push_back(TrimBlanks(hadQuote ? quotedText : plain, keep));
    plain.clear();
    quotedText.clear();
    hadQuote = false;
  };
  for (char16_t c : text) {
    if (inQuote) {
      if (c == u'\'') inQuote = false;
      else quotedText += c;
      continue;
    }
    if (c == u'\'') {
      inQuote = true;
      hadQuote = true;
      continue;
    }
    if (c == u',') {
      finish();
      continue;
    }
    plain += c;  // outside quotes; dropped when the argument has a quoted part
  }
  finish();
  return args;
}

// Inside the arguments, a select_from_table call becomes one argument whose
// parts are separated by ';'.
void ProtectTableCalls(std::u16string& args) {
  // Must run before SplitArguments, which would cut the call at its commas. Characters are swapped
  // one for one, so the length stays: select_from_table('T1',D) becomes select_from_table( T1 ;D).
  // Without a closing parenthesis the swap runs to the end of the text.
  static const std::u16string kCall = u"select_from_table";
  size_t pos = 0;
  while ((pos = args.find(kCall, pos)) != std::u16string::npos) {
    const size_t from = pos + kCall.size();
    const size_t close = args.find(u')', from);
    const size_t stop = close == std::u16string::npos ? args.size() : close;
    for (size_t i = from; i < stop; ++i) {
      if (args[i] == u'\'') args[i] = u' ';
      else if (args[i] == u',') args[i] = u';';
    }
    pos = from;
  }
}

// Next-occurrence tables, so that finding "(" and ");" stays linear.
std::vector<size_t> NextOf(const std::u16string& text, const std::u16string& what) {
  // Filled from the end, so each entry holds the first match at or after its index: "A(B("
  // searched for "(" gives 1, 1, 3, 3, npos. The extra last entry lets a name that ends the text
  // be looked up.
  std::vector<size_t> next(text.size() + 1, std::u16string::npos);
  for (size_t i = text.size(); i-- > 0;)
    next[i] = text.compare(i, what.size(), what) == 0 ? i : next[i + 1];
  return next;
}

// One set lasts for the whole section: FORMAT changes it, and neither CODE nor CYCLE resets it.
// Lines take copies, so a later FORMAT leaves the earlier lines as they were.
struct LINE_DEFAULTS {
  int code = 0;
  bool numbered = true;
  std::string condition = "1";
  std::string numberFormat = "N%3f";
  std::string output = "here";
  std::string formatM = "%5.3m";
  std::string formatN = "%5.3n";
  std::string formatF = "%5.3f";
};

std::unique_ptr<TEMPLATE_LINE> NewLine(const LINE_DEFAULTS& d) {
  auto line = std::make_unique<TEMPLATE_LINE>();
  line->nCode = d.code;
  line->isNumbered = d.numbered;
  line->sCondition = d.condition;
  line->sNumberFormat = d.numberFormat;
  line->sOutput = d.output;
  line->sFormatM = d.formatM;
  line->sFormatN = d.formatN;
  line->sFormatF = d.formatF;
  line->sRepeat = "1";
  return line;
}

void AppendNames(TEMPLATE_LINE& line, const std::vector<std::u16string>& args, size_t first) {
  for (size_t i = first; i < args.size(); ++i) line.varNames.push_back(To8(args[i]));
}

void ShowCodeMessage(const char* utf8Head, const std::u16string& code, const char* utf8Tail) {
  ShowPostErrorA(Cp(utf8Head) + To8(code) + Cp(utf8Tail));
}

} // namespace

// The position is tested first, because the unsigned subtraction would wrap beyond the end. No
// word boundary is required: CYCLE also matches at the start of CYCLE_GROUP.
bool CPostProcessor::IsStatement(std::u16string_view text, size_t pos, std::u16string_view name) {
  return pos <= text.size() && text.size() - pos >= name.size() && text.substr(pos, name.size()) == name;
}

bool CPostProcessor::ReadNamedValue(const std::u16string& argument, const std::u16string& key, std::u16string& value) {
  // The key is found anywhere in the argument, so "number" also matches inside "format_number". On
  // false, value is left untouched.
  const size_t at = argument.find(key);
  if (at == std::u16string::npos) return false;
  size_t i = at + key.size();
  auto skip = [&]() {
    while (i < argument.size() && (argument[i] == u' ' || argument[i] == u'\r' || argument[i] == u'\n')) ++i;
  };
  skip();
  if (i >= argument.size() || argument[i] != u'=') return false;
  ++i;
  // A comparison is not an assignment. In "print=code==2" the key "code" is refused here, so the
  // caller goes on to "print" and gets "code==2".
  if (i < argument.size() && argument[i] == u'=') return false;
  skip();
  value = argument.substr(i);
  return true;
}

bool CPostProcessor::ParseMachineCycles(const std::u16string& section, int firstLine) {
  // First pass: statements, each with the file line it starts on.
  std::vector<STATEMENT> statements;
  size_t counted = 0;
  int line = firstLine;
  // Counts on from the previous call instead of from the start, so the positions passed in must
  // never decrease.
  auto lineAt = [&](size_t at) {
    for (; counted < at && counted < section.size(); ++counted)
      if (section[counted] == u'\n') ++line;
    return line;
  };
  // During an export the leading blanks of a statement's first argument are kept, which for PRINT
  // is the format text.
  const bool keepFirstLeading = PostModalState().isExport;
  const std::vector<size_t> nextOpen = NextOf(section, u"(");
  const std::vector<size_t> nextClose = NextOf(section, u");");
  // Starting earlier would find CYCLE inside the section keyword itself. A section of 20
  // characters or fewer yields no statements.
  size_t pos = 20;  // after "BEGIN_MACHINE_CYCLES"
  while (pos < section.size()) {
    // The names in their order, each compared in place (most positions
    // start none of them).
    const char16_t* matched = nullptr;
    for (const char16_t* n : kStatementNames) {
      if (n[0] == section[pos] && IsStatement(section, pos, n)) {
        matched = n;
        break;
      }
    }
    if (!matched) {
      ++pos;
      continue;
    }
    const std::u16string stName(matched);
    const size_t after = pos + stName.size();
    const size_t open = after <= section.size() ? nextOpen[after] : std::u16string::npos;
    const size_t close = after <= section.size() ? nextClose[after] : std::u16string::npos;
    // Skips a name with no complete argument list after it, including empty parentheses: "CODE();"
    // is dropped, while "CODE( );" becomes a statement without arguments. The search then resumes
    // right behind the name.
    if (open == std::u16string::npos || close == std::u16string::npos || close <= open + 1) {
      pos = after;
      continue;
    }
    std::u16string argText = section.substr(open + 1, close - open - 1);
    const size_t argLength = argText.size();
    ProtectTableCalls(argText);
    statements.push_back({stName, SplitArguments(argText, keepFirstLeading), lineAt(pos)});
    // When the parenthesis directly follows the name, this is the last argument character, so
    // names within the arguments are not taken for statements.
    pos = after + argLength;
  }

  // Second pass.
  const bool v18 = VERSION == "18";
  // At most one of cycle, tmpl and table is set, and it receives the statements that follow. The
  // raw pointers survive growth of the vectors, since those move only the unique_ptrs and not the
  // objects.
  CYCLE_DEFINITION* cycle = nullptr;
  std::shared_ptr<FRAME_TEMPLATE> tmpl;
  SELECT_TABLE* table = nullptr;
  CycleParamSlot* row = nullptr;
  CYCLE_DEFINITION* rowCycle = nullptr;
  LINE_DEFAULTS defaults;

  for (const STATEMENT& st : statements) {
    const std::u16string& s = st.name;
    const std::vector<std::u16string>& a = st.args;
    const size_t n = a.size();

    if (s == u"CYCLE" || s == u"CYCLE_PREPARE" || s == u"CYCLE_GROUP") {
      tmpl.reset();
      table = nullptr;
      // A value statement belongs to the PARAM rows of its own cycle.
      row = nullptr;
      rowCycle = nullptr;
      auto created = std::make_unique<CYCLE_DEFINITION>();
      created->sPostProcessorName = name;
      created->isPrepare = s == u"CYCLE_PREPARE";
      created->isGroup = s == u"CYCLE_GROUP";
      if (n >= 3) {
        created->SetCode(a[0]);
        created->SetTitle(a[1]);
        created->SetType(a[2]);
      } else {
        // The cycle is still added and becomes current, so the PARAM statements that follow do not
        // land in the cycle before it.
        ShowPostError(u"Ошибка постпроцессора.\nФункция " + s + u" должна содержать минимум 3 значения");
      }
      cycle = created.get();
      cycles.push_back(std::move(created));
      continue;
    }

    if (v18) {
      if (s == u"ALPHABET") {
        for (const auto& arg : a) alphabet.AddWord(To8(arg));
      } else if (s == u"METRIC") {
        // The first argument is also paired with itself: METRIC(X,Y) makes the calls (X,X) and
        // (Y,X).
        if (n >= 1)
          for (const auto& arg : a) alphabet.SetMetric(To8(arg), To8(a[0]));
      } else if (s == u"FORMAT") {
        // The order of the tests matters: "format_number" must come before "number", or
        // "format_number=N%4f" would switch numbering off, its value not starting with 1.
        for (const auto& arg : a) {
          std::u16string value;
          if (arg.compare(0, 3, u"%m=") == 0) defaults.formatM = To8(arg.substr(3));
          else if (arg.compare(0, 3, u"%n=") == 0) defaults.formatN = To8(arg.substr(3));
          else if (arg.compare(0, 3, u"%f=") == 0) defaults.formatF = To8(arg.substr(3));
          else if (ReadNamedValue(arg, u"code", value)) defaults.code = WholeInt(value);
          else if (ReadNamedValue(arg, u"format_number", value)) defaults.numberFormat = To8(value);
          else if (ReadNamedValue(arg, u"output", value)) defaults.output = To8(value);
          else if (ReadNamedValue(arg, u"number", value)) defaults.numbered = !value.empty() && value[0] == u'1';
          else if (ReadNamedValue(arg, u"print", value)) defaults.condition = To8(value);
        }
        // Leaves the current cycle, template or table open, so FORMAT may stand between the PRINT
        // lines of one body.
        continue;
      } else if (s == u"CODE") {
        cycle = nullptr;
        table = nullptr;
        if (n == 0) continue;
        const int kind = FrameKindFromName(To8(a[0]));
        // With an unknown frame name nothing is left open, so its PRINT lines are ignored instead
        // of joining the previous template.
        if (kind < 0) {
          tmpl.reset();
          continue;
        }
        tmpl = std::make_shared<FRAME_TEMPLATE>();
        frameTemplates[kind] = tmpl;
        // Both slots share one object, so lines added later show up in both.
        if (kind == FK_G00_Point) frameTemplates[FK_G00] = tmpl;
        continue;
      } else if (s == u"TABLE") {
        tmpl.reset();
        cycle = nullptr;
        auto created = std::make_unique<SELECT_TABLE>();
        // With any other argument count the table stays unnamed but is still opened and takes the
        // rows that follow.
        if (n == 2) {
          created->name = a[0];
          created->secondText = a[1];
        }
        table = created.get();
        tables.push_back(std::move(created));
        continue;
      }
    }

    // An open template consumes each statement that gets here; those not listed below are dropped.
    if (tmpl) {
      if (n >= 1 && (s == u"PRINT" || s == u"PRINT_MEM" || s == u"PRINT_TBL" || s == u"PRINT_CNT" ||
                     s == u"FORMULA")) {
        if (s == u"PRINT_TBL" && n < 2) continue;  // needs a count and a format
        auto line = NewLine(defaults);
        line->nSourceLine = st.line;
        if (s == u"PRINT" || s == u"PRINT_MEM") {
          line->sFormat = To8(a[0]);
          line->isMemory = s == u"PRINT_MEM";
          AppendNames(*line, a, 1);
        } else if (s == u"FORMULA") {
          // The result goes through the memory path with a fixed %m: FORMULA('A','B') gives the
          // format "A%m" with the name B.
          line->sFormat = To8(a[0]) + "%m";
          line->isMemory = true;
          AppendNames(*line, a, 1);
        } else if (s == u"PRINT_CNT") {
          line->sFormat = To8(a[0]);
          line->isDetail = true;
        } else {
          // The repeat text replaces the "1" from NewLine, and the format moves to the second
          // argument: PRINT_TBL('5','X%m','X') repeats by "5" with the name X.
          line->sRepeat = To8(a[0]);
          line->sFormat = To8(a[1]);
          AppendNames(*line, a, 2);
        }
        tmpl->lines.push_back(std::move(line));
      }
      continue;
    }

    if (cycle) {
      if (s == u"COMMENT") {
        if (n == 1) cycle->SetDescription(a[0]);
      } else if (s == u"FEATURE") {
        if (n >= 1) cycle->sProfileDemands = a[0];
      } else if (s == u"TRAJECTORY") {
        if (n >= 1) {
          cycle->sTrajectory = a[0];
          for (size_t i = 1; i < n; ++i) cycle->trajectoryLines.push_back(a[i]);
        }
      } else if (s == u"PATTERN") {
        if (n >= 1) cycle->sPattern = a[0];
      } else if (s == u"TOOL") {
        if (n == 1) cycle->sToolDemands = a[0];
      } else if (s == u"PARAM") {
        if (cycle->nRows >= kCycleMaxRows) {
          ShowCodeMessage("Ошибка постпроцессора в цикле ", cycle->sCode,
                          ".\nЦикл может содержать не более 50 параметров");
          // Without a current row, the value statements of the surplus parameter are ignored
          // instead of extending the last accepted row.
          row = nullptr;
          rowCycle = nullptr;
          continue;
        }
        // The row is taken before the arguments are checked, so a PARAM that is too short still
        // uses one up and collects its own values.
        row = &cycle->rows[cycle->nRows++];
        rowCycle = cycle;
        if (n < 3) {
          ShowCodeMessage("Ошибка постпроцессора в цикле ", cycle->sCode,
                          ".\nФункция PARAM должна содержать минимум 3 значения");
          continue;
        }
        row->sName = a[0];
        // A single character is the kind itself, OD and OP map to fixed kinds, and other texts
        // leave the row's default.
        if (a[1].size() == 1) {
          const std::string k = To8(a[1]);
          row->cKind = k.empty() ? row->cKind : k[0];
        } else if (a[1] == u"OD") {
          row->cKind = 'K';
        } else if (a[1] == u"OP") {
          row->cKind = '1';
        }
        row->sCaption = a[2];
        if (n >= 4) row->sText = a[3];
        if (n >= 5) row->sFormula = a[4];
      } else if (s == u"value") {
        if (!row || n < 1) continue;
        const int k = row->nChoices;
        if (k >= kCycleMaxChoices) {
          ShowCodeMessage("Переполнение списка для цикла ", rowCycle ? rowCycle->sCode : u"",
                          ".\nОшибка постпроцессора");
          continue;
        }
        row->sChoices[k] = a[0];
        // Missing numbers fall back to the 0-based position: as third item, value('A',41) gets
        // output number 41 and calculation number 2.
        row->nOutputNumbers[k] = n >= 2 ? WholeInt(a[1]) : k;
        row->nCalcNumbers[k] = n >= 3 ? WholeInt(a[2]) : k;
        row->nChoices = k + 1;
      }
      if (v18 && s.find(u"PRINT") != std::u16string::npos) {
        if (!cycle->pBodyTemplate) {
          // The body is owned jointly by the cycle and cycleTemplates. It is created by the first
          // PRINT-type statement, even one without arguments.
          cycle->pBodyTemplate = std::make_shared<FRAME_TEMPLATE>();
          cycleTemplates.push_back(cycle->pBodyTemplate);
        }
        if (n >= 1) {
          auto line = NewLine(defaults);
          line->nSourceLine = st.line;
          line->sFormat = To8(a[0]);
          AppendNames(*line, a, 1);
          line->isMemory = s == u"PRINT_MEM";
          FRAME_TEMPLATE& body = *cycle->pBodyTemplate;
          // PRINT_TBL and PRINT_CONTOUR match none of these names, so inside a cycle they add no
          // line.
          if (s == u"PRINT" || s == u"PRINT_MEM") body.lines.push_back(std::move(line));
          else if (s == u"PRINT_PNT") body.linesPoint.push_back(std::move(line));
          else if (s == u"PRINT_CNT") body.linesContour.push_back(std::move(line));
          else if (s == u"PRINT_END") body.linesEnd.push_back(std::move(line));
        }
      }
      continue;
    }

    if (table) {
      if (s == u"COLUMN_NAMES") {
        for (const auto& arg : a) table->columnNames.push_back(arg);
      } else if (s == u"ROW" && n >= 1) {
        // Each row is sized by its own argument count, and its cells are stored as numbers only.
        auto tableRow = std::make_unique<TABLE_ROW>(static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) tableRow->values[i] = zavek::os::AtoF(To8(a[i]));
        table->rows.push_back(std::move(tableRow));
      }
    }
  }

  // Choice rows: the stored text is the 1-based position of the chosen item.
  for (auto& c : cycles) {
    for (CycleParamSlot& r : c->rows) {
      if (r.nChoices < 1) continue;
      // PARAM gives a 0-based index: "2" becomes nValue 2 and text "3", the form SetRowText reads
      // back by subtracting 1. Each pass over a row adds 1 to the text, so a cycle must go through
      // here only once.
      r.nValue = WholeInt(r.sText);
      r.sText = zavek::os::Cp1251ToUtf16(zavek::os::FormatInt(static_cast<long long>(r.nValue) + 1));
    }
  }
  for (auto& t : tables) t->BuildArrays();
  // Statement errors were reported as messages and did not stop the parse, so the result is true
  // in every case.
  return true;
}
