/*
 * Remembers the last number written for each address word and answers nearest-cell queries on
 * numeric tables. Words are added in pairs to the lists current and saved, CalculateMetric sets
 * their scales, and FindWord then matches the end of an output text and exchanges the word's
 * value. Lookups by text use an index by last byte, rebuilt on demand when the stamp of current
 * has changed. For tables, BuildArrays must run after the rows are filled, because Lookup and
 * SelectFromTable read the arrays it derives.
 */
#include "postproc/Alphabet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/os/TextCodec.h"
#include "postproc/Parameters.h"
#include "postproc/PostServices.h"

ALPHABET g_Alphabet;
std::vector<SELECT_TABLE*> g_SelectTables;

namespace {
constexpr double kTolerance = 1e-6;
constexpr double kNoValue = 100000.0;
} // namespace

void ADDRESS_WORD_LIST::Touch() {
  static std::atomic<std::uint64_t> lastStamp{0};
  // The first stamp is 1, so 0 remains the mark of a list that was never touched. The atomic
  // counter keeps stamps distinct across threads.
  stamp_ = ++lastStamp;
}

void ALPHABET::BuildIndex() {
  entries_.clear();
  entries_.reserve(current.size());
  // Empty words have no last byte to sort by, so they stay out of the index; FindCurrentWord looks
  // for them separately.
  for (const auto& w : current)
    if (w && !w->word.empty()) entries_.push_back({w.get(), w->word.size()});
  // By last byte, then longest first; the stable sort keeps list order among
  // equally long words.
  std::stable_sort(entries_.begin(), entries_.end(), [](const IndexEntry& a, const IndexEntry& b) {
    // The bytes are compared unsigned to match the bucket numbers below; as signed char, letters
    // above 127 would sort before the others.
    const unsigned char la = static_cast<unsigned char>(a.word->word.back());
    const unsigned char lb = static_cast<unsigned char>(b.word->word.back());
    if (la != lb) return la < lb;
    return a.length > b.length;
  });
  std::uint32_t counts[256] = {};
  for (const IndexEntry& e : entries_) ++counts[static_cast<unsigned char>(e.word->word.back())];
  bucketStart_[0] = 0;
  // Running sums turn counts into start positions: two words ending in X (88) and one in Y (89)
  // give starts 0, 2 and 3 for 88, 89 and 90. The extra last slot closes bucket 255.
  for (int c = 0; c < 256; ++c) bucketStart_[c + 1] = bucketStart_[c] + counts[c];
  indexStamp_ = current.Stamp();
}

void ALPHABET::AddWord(const std::string& wordText) {
  size_t start = 0;
  while (start < wordText.size() && (wordText[start] == ' ' || wordText[start] == '\r' || wordText[start] == '\n'))
    ++start;
  const std::string word = wordText.substr(start);
  // A plain scan suits this place, since each push_back changes the stamp and an index lookup
  // would rebuild the index for every added word.
  for (const auto& w : current)
    if (w->word == word) return;
  current.push_back(std::make_unique<ADDRESS_WORD>(word, 1e10));
  // Both lists grow together, because SaveAndReset and Restore pair the words by position.
  saved.push_back(std::make_unique<ADDRESS_WORD>(word, 1e10));
}

void ALPHABET::SetMetric(const std::string& word, const std::string& expression) {
  // An unknown word is ignored. The new expression affects the scale only at the next
  // CalculateMetric.
  if (ADDRESS_WORD* w = FindCurrentWord(word)) w->metric = expression;
}

ADDRESS_WORD* ALPHABET::FindCurrentWord(std::string_view name) {
  if (name.empty()) {
    for (const auto& w : current)
      if (w->word.empty()) return w.get();
    return nullptr;
  }
  size_t count = 0;
  const IndexEntry* bucket = Bucket(static_cast<unsigned char>(name.back()), count);
  for (size_t k = 0; k < count; ++k) {
    const IndexEntry& e = bucket[k];
    if (e.length < name.size()) break;  // the rest are shorter
    if (e.length == name.size() && std::memcmp(e.word->word.data(), name.data(), name.size()) == 0) return e.word;
  }
  return nullptr;
}

int ALPHABET::CalculateMetric(int n, PARAMETERS* scope) {
  if (!scope) scope = GetPlanScope();
  std::string lastExpression;
  double lastResult = 0.0;
  bool haveLast = false;
  for (const auto& w : current) {
    w->value = kNoValue;
    w->scale = 1.0;
    if (w->metric.empty()) continue;
    double result = 0.0;
    // Neighbouring words with the same expression share one evaluation; words without an
    // expression in between do not break the run.
    if (haveLast && w->metric == lastExpression) {
      result = lastResult;
    } else {
      EvaluateParameterExpression(scope, &result, w->metric, true);
      lastExpression = w->metric;
      lastResult = result;
      haveLast = true;
    }
    // A result of practically zero leaves the scale at 1.0, so it cannot wipe out the numbers
    // multiplied by it in FindWord.
    if (std::fabs(result) > kTolerance) w->scale = result;
  }
  return n;
}

// A current word matches when the text, without its trailing blanks, ends
// with it and the word begins after `start`. The longest match wins, the first
// in list order among equally long ones. `value` gets the word's previous
// value and `scaled` the given one times the word's scale, which the word
// keeps (an 'f' number leaves it without a value: 100000.0).
const char* ALPHABET::FindWord(std::string_view text, int& start, double& value, char letter, double& scaled) {
  size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  if (length == 0) return nullptr;
  size_t count = 0;
  const IndexEntry* bucket = Bucket(static_cast<unsigned char>(text[length - 1]), count);
  ADDRESS_WORD* best = nullptr;
  size_t bestStart = 0;
  for (size_t k = 0; k < count; ++k) {
    const IndexEntry& e = bucket[k];
    if (e.length > length) continue;
    const size_t at = length - e.length;
    // The comparison is signed so that a start of -1 admits a word at position 0; converted to
    // unsigned, -1 would reject every word.
    if (static_cast<long long>(at) <= static_cast<long long>(start)) continue;
    if (std::memcmp(text.data() + at, e.word->word.data(), e.length) != 0) continue;
    best = e.word;
    bestStart = at;
    // The bucket runs from longest to shortest, so the first hit is already the best one.
    break;
  }
  if (!best) return nullptr;
  start = static_cast<int>(bestStart);
  scaled = value * best->scale;
  // The old value must be read before the next line overwrites it. With value 2.5, scale 1000 and
  // a stored 100, the caller gets scaled 2500 and value 100, and the word keeps 2500.
  value = best->value;
  best->value = (letter == 'f') ? kNoValue : scaled;
  return best->word.c_str();
}

// Reads the stored value without changing it; for an unknown name, value is left as it was.
const char* ALPHABET::GetWord(std::string_view name, double& value) {
  ADDRESS_WORD* w = FindCurrentWord(name);
  if (!w) return nullptr;
  value = w->value;
  return w->word.c_str();
}

void ALPHABET::SaveAndReset() {
  for (size_t i = 0; i < current.size() && i < saved.size(); ++i) {
    *saved[i] = *current[i];
    // Only the value is reset; metric and scale stay in force for the output that follows.
    current[i]->value = kNoValue;
  }
}

void ALPHABET::ForgetValues(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (ADDRESS_WORD* w = FindCurrentWord(name)) w->value = kNoValue;
}

void ALPHABET::Restore() {
  // The copies go into the existing objects and saved keeps its own, so the same state can be
  // restored again.
  for (size_t i = 0; i < current.size() && i < saved.size(); ++i) *current[i] = *saved[i];
  current.Touch();  // the texts come back with the values
}

void ALPHABET::Clear() {
  // Clearing also changes the stamp, so the index drops its pointers to the deleted words before
  // its next use.
  current.clear();
  saved.clear();
}

// ---- select tables ---------------------------------------------------------

void SELECT_TABLE::BuildArrays() {
  // Row 0 holds the column keys and the first cell of each later row is its row key. Rows
  // {0,10,20}, {1,5,6}, {2,7} give longest 3, columnKeys {10,20} and dataRows {1,5,6}, {2,7,0}:
  // short rows are filled with zeros.
  columnKeys.clear();
  dataRows.clear();
  dataRowCount = 0;
  longest = 0;
  if (rows.empty()) return;
  for (const auto& row : rows) longest = std::max(longest, row->Count());
  const TABLE_ROW& head = *rows[0];
  for (int k = 0; k + 1 < longest; ++k) columnKeys.push_back(k + 1 < head.Count() ? head.values[k + 1] : 0.0);
  for (size_t r = 1; r < rows.size(); ++r) {
    std::vector<double> data(static_cast<size_t>(longest), 0.0);
    for (int k = 0; k < rows[r]->Count(); ++k) data[k] = rows[r]->values[k];
    dataRows.push_back(std::move(data));
  }
  dataRowCount = static_cast<int>(rows.size()) - 1;
}

// Picks the nearest row key and column key without interpolating. With row keys 1 and 2, column
// keys 10 and 20 and first row {1,5,6}, x 1.4 and y 16 give 6. On a tie the earlier one stays, and
// values beyond the keys take the edge cell.
double SELECT_TABLE::Lookup(double x, double y) const {
  // A table without cells gives 0.
  if (dataRowCount <= 0 || longest < 2) return 0.0;
  size_t bestRow = 0;
  double bestDistance = std::fabs(x - dataRows[0][0]);
  for (size_t r = 1; r < dataRows.size(); ++r) {
    const double d = std::fabs(x - dataRows[r][0]);
    if (d < bestDistance) {
      bestDistance = d;
      bestRow = r;
    }
  }
  size_t bestColumn = 0;
  // With a single data column there is nothing to choose, so y is ignored.
  if (longest >= 3) {
    bestDistance = std::fabs(y - columnKeys[0]);
    for (size_t c = 1; c < columnKeys.size(); ++c) {
      const double d = std::fabs(y - columnKeys[c]);
      if (d < bestDistance) {
        bestDistance = d;
        bestColumn = c;
      }
    }
  }
  // The shift by one skips the row key in cell 0.
  return dataRows[bestRow][bestColumn + 1];
}

namespace {
// Splits at ';' by the statement argument rule: single quotes group, blanks
// around each part are removed, every ';' ends one part.
std::vector<std::string> SplitParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  bool any = false;
  auto finish = [&]() {
    const size_t b = part.find_first_not_of(' ');
    const size_t e = part.find_last_not_of(' ');
    parts.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
    part.clear();
  };
  for (char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      // The quote itself is dropped, so 'a;b' gives the single part a;b.
      continue;
    }
    if (c == ';' && !quoted) {
      finish();
      any = true;
      continue;
    }
    part += c;
  }
  // Once a ';' was seen, the tail counts even when blank: a;b; gives three parts, the last empty.
  // Blank text without ';' gives none.
  if (any || part.find_first_not_of(' ') != std::string::npos) finish();
  return parts;
}
} // namespace

bool SelectFromTable(const std::vector<SELECT_TABLE*>& tables, double* result, const std::string& text,
                     bool topLevel, PARAMETERS* scope) {
  const std::vector<std::string> parts = SplitParts(text);
  if (parts.size() != 3 || !result) return false;
  for (SELECT_TABLE* table : tables) {
    if (!table || !scope) continue;
    // Table names are UTF-16 and the formula text is 8-bit, so the name is converted for an exact
    // comparison. Expressions are evaluated only after the name matches.
    if (zavek::os::Utf16ToCp1251(table->name) != parts[0]) continue;
    double x = 0.0, y = 0.0;
    if (!EvaluateParameterExpression(scope, &x, parts[1], topLevel)) continue;
    if (!EvaluateParameterExpression(scope, &y, parts[2], topLevel)) continue;
    // Lookup gives 0 for a table without cells, which would look like a real cell; skipping it
    // lets a later table of the same name answer.
    if (!table->HasCells()) continue;
    *result = table->Lookup(x, y);
    return true;
  }
  return false;
}
