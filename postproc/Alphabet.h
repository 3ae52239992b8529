#pragma once
// The control's address words, and the numeric tables that formulas read
// with select_from_table.
#include <memory>
#include <string>
#include <vector>

class PARAMETERS;

struct ADDRESS_WORD {
  ADDRESS_WORD(std::string wordText, double startValue) : word(std::move(wordText)), value(startValue) {}
  std::string word;        // the address as written in the program (8-bit)
  double value;            // last value written (scaled); 1e10 never, 100000.0 reset
  std::string metric;      // METRIC expression, empty when none (8-bit)
  double scale = 1.0;
};

class ALPHABET {
public:
  void AddWord(const std::string& word);
  void SetMetric(const std::string& word, const std::string& expression);
  // Resets all words and computes their scales in the given scope (the plan's
  // scope when null). Gives back n.
  int CalculateMetric(int n, PARAMETERS* scope = nullptr);
  // Finds the address word that ends the text (see the .cpp); null when none.
  const char* FindWord(const std::string& text, int& start, double& value, char letter, double& scaled);
  const char* GetWord(const std::string& name, double& value);
  void SaveAndReset();
  void Restore();
  void Clear();
  // The first current word whose text equals the name (frame scopes).
  ADDRESS_WORD* FindCurrentWord(const std::string& name);

  std::vector<std::unique_ptr<ADDRESS_WORD>> current;
  std::vector<std::unique_ptr<ADDRESS_WORD>> saved;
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
