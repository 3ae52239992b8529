#pragma once
// The control's address words, and the numeric tables that formulas read
// with select_from_table.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PARAMETERS;

struct ADDRESS_WORD {
  ADDRESS_WORD(std::string wordText, double startValue) : word(std::move(wordText)), value(startValue) {}
  std::string word;        // the address as written in the program (8-bit)
  double value;            // last value written (scaled); 1e10 never, 100000.0 reset
  std::string metric;      // METRIC expression, empty when none (8-bit)
  double scale = 1.0;
};

// A list of owned address words that can be read like a vector. Every change
// of the list (not of the words' values) gives it a new stamp, unique in the
// process, so that the alphabet knows when its word index must be rebuilt.
// The texts of the words are never changed in place.
class ADDRESS_WORD_LIST {
public:
  using Item = std::unique_ptr<ADDRESS_WORD>;
  using const_iterator = std::vector<Item>::const_iterator;

  ADDRESS_WORD_LIST() = default;
  ADDRESS_WORD_LIST(ADDRESS_WORD_LIST&& other) noexcept : words_(std::move(other.words_)) {
    Touch();
    other.Touch();
  }
  ADDRESS_WORD_LIST& operator=(ADDRESS_WORD_LIST&& other) noexcept {
    words_ = std::move(other.words_);
    Touch();
    other.Touch();
    return *this;
  }
  ADDRESS_WORD_LIST(const ADDRESS_WORD_LIST&) = delete;
  ADDRESS_WORD_LIST& operator=(const ADDRESS_WORD_LIST&) = delete;

  size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  const Item& operator[](size_t i) const { return words_[i]; }
  const Item& front() const { return words_.front(); }
  const Item& back() const { return words_.back(); }
  const_iterator begin() const { return words_.begin(); }
  const_iterator end() const { return words_.end(); }
  void push_back(Item word) {
    words_.push_back(std::move(word));
    Touch();
  }
  void reserve(size_t n) { words_.reserve(n); }
  void clear() {
    words_.clear();
    Touch();
  }
  std::uint64_t Stamp() const { return stamp_; }
  // Marks the list changed.
  void Touch();

private:
  std::vector<Item> words_;
  std::uint64_t stamp_ = 0;
};

class ALPHABET {
public:
  void AddWord(const std::string& word);
  void SetMetric(const std::string& word, const std::string& expression);
  // Resets all words and computes their scales in the given scope (the plan's
  // scope when null). Gives back n.
  int CalculateMetric(int n, PARAMETERS* scope = nullptr);
  // Finds the address word that ends the text (see the .cpp); null when none.
  const char* FindWord(std::string_view text, int& start, double& value, char letter, double& scaled);
  const char* GetWord(std::string_view name, double& value);
  void SaveAndReset();
  // The named current words lose their last value: the next 'm' number of
  // each is written whatever its value.
  void ForgetValues(std::initializer_list<std::string_view> names);
  void Restore();
  void Clear();
  // The first current word whose text equals the name (frame scopes).
  ADDRESS_WORD* FindCurrentWord(std::string_view name);

  ADDRESS_WORD_LIST current;
  ADDRESS_WORD_LIST saved;

private:
  // The current words by their last byte: for each byte the words that end
  // with it, longest first and in list order among equally long ones.
  struct IndexEntry {
    ADDRESS_WORD* word;
    size_t length;
  };
  void BuildIndex();
  const IndexEntry* Bucket(unsigned char last, size_t& count) {
    if (indexStamp_ != current.Stamp()) BuildIndex();
    count = static_cast<size_t>(bucketStart_[last + 1] - bucketStart_[last]);
    return entries_.data() + bucketStart_[last];
  }

  std::vector<IndexEntry> entries_;
  std::uint32_t bucketStart_[257] = {};
  std::uint64_t indexStamp_ = 0;  // no list has stamp 0 once touched; an untouched list is empty
};

// The alphabet of the postprocessor that is installed for output.
extern ALPHABET g_Alphabet;

struct TABLE_ROW {
  explicit TABLE_ROW(int n) : values(n > 0 ? static_cast<size_t>(n) : 0, 0.0) {}
  int Count() const { return static_cast<int>(values.size()); }
  std::vector<double> values;
};

class SELECT_TABLE {
public:
  void BuildArrays();
  double Lookup(double x, double y) const;
  bool HasCells() const { return dataRowCount > 0 && longest >= 2; }

  std::u16string name;
  std::u16string secondText;
  std::vector<std::u16string> columnNames;
  std::vector<std::unique_ptr<TABLE_ROW>> rows;
  std::vector<double> columnKeys;
  std::vector<std::vector<double>> dataRows;
  int dataRowCount = 0;
  int longest = 0;
};

// The tables of the postprocessor installed for output (not owned).
extern std::vector<SELECT_TABLE*> g_SelectTables;

// select_from_table(name; row value; column value): true with the nearest cell.
bool SelectFromTable(const std::vector<SELECT_TABLE*>& tables, double* result, const std::string& text,
                     bool topLevel, PARAMETERS* scope);
