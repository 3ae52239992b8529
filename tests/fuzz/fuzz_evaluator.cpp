// Fuzz target: the formula evaluator with a few variables, a table and a
// cycle whose rows refer to each other.
#include <cstddef>
#include <cstdint>
#include <string>

#include "postproc/Alphabet.h"
#include "postproc/CycleDefinition.h"
#include "postproc/Parameters.h"
#include "postproc/PostServices.h"

namespace {
class FixedScope : public PARAMETERS {
public:
  // FindVariable hands out the addresses of these members, so an expression reads them in place
  // and the scope must outlive each evaluation. Any other name yields null, as does each text
  // lookup.
  double a = 5, b = -3, zero = 0;
  double* FindVariable(const std::string& name) override {
    if (name == "a") return &a;
    if (name == "b") return &b;
    if (name == "zero") return &zero;
    return nullptr;
  }
  std::string* FindText(const std::string&) override { return nullptr; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SELECT_TABLE table;
  // The table is built once per process. It is static because g_SelectTables keeps its bare
  // address across inputs.
  static bool ready = [] {
    table.name = u"T";
    for (int r = 0; r < 3; ++r) {
      auto row = std::make_unique<TABLE_ROW>(3);
      row->values = {double(r), double(r * 2), double(r * 3)};
      table.rows.push_back(std::move(row));
    }
    table.BuildArrays();
    g_SelectTables = {&table};
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FixedScope scope;
  double result = 0.0;
  EvaluateParameterExpression(&scope, &result, text, true);

  CYCLE_DEFINITION cycle;
  cycle.AddParamAuto(u"_A", u"a");
  cycle.rows[0].cKind = 'd';
  // The input becomes the formula of _A, each byte widened to one char16_t without decoding. Since
  // _B is _A*2, evaluating _B+_A reaches the input both directly and through another row.
  cycle.rows[0].sText = std::u16string(text.begin(), text.end());
  cycle.AddParamAuto(u"_B", u"b");
  cycle.rows[1].cKind = 'i';
  cycle.rows[1].sText = u"_A*2";
  cycle.AttachFeatureScope(&scope);
  result = 0.0;
  EvaluateParameterExpression(cycle.pFeature.get(), &result, "_B+_A", true);
  return 0;
}
