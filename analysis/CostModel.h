#pragma once
// The quick cost estimate of a part and of a batch: six cost sheets (rows of
// named numbers or formulas kept in machine-cycle containers), the tool cost
// table behind "Cins", and the variable scope that chains the sheets, the
// tool table and the plan's variables. The sheets are stored in the part
// document under "Zavek.TURN.C1" ... "Zavek.TURN.C7" (no sheet 4); the first
// sheet also gives the plan its batch size "_NPAR" and preparation time
// "_TPZK".
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "ncout/CycleAuto.h"
#include "postproc/Parameters.h"

class CPLAN;
class CSPID;
class ParamTool;

// A cost sheet: a cycle container of parameter rows that builds no
// trajectory and is never part of an operation or of NC output.
class CCalculateSheet : public CCycle_Auto {
 public:
  void BuildUnits() override {}

 protected:
  // Sets code, title and description, an empty footnote and TYPE "Calculate".
  CCalculateSheet(const std::u16string& code, const std::u16string& title);
  // A real row with its default and, when formula is not null, its formula.
  void AddRow(const char16_t* name, const char16_t* caption, double value, const char16_t* formula = nullptr);
};

class CCalculate_C1 : public CCalculateSheet { public: CCalculate_C1(); };  // source data
class CCalculate_C2 : public CCalculateSheet { public: CCalculate_C2(); };  // material
class CCalculate_C3 : public CCalculateSheet { public: CCalculate_C3(); };  // wages
class CCalculate_C5 : public CCalculateSheet { public: CCalculate_C5(); };  // equipment
class CCalculate_C6 : public CCalculateSheet { public: CCalculate_C6(); };  // shop overheads
class CCalculate_C7 : public CCalculateSheet { public: CCalculate_C7(); };  // totals

// One tool of the tool cost table: a tool position of the setup with a tool.
struct CostToolRow {
  double workTime = 0;     // min
  double price = 0;        // roubles; shown and stored, takes no part in the cost
  double hourlyRate = 0;   // roubles per hour
  double cost = 0;         // roubles
  double lifeShare = 0;    // sum of working time / tool life of the tool's operations
  ParamTool* tool = nullptr;  // not owned
  int position = -1;          // index of the tool position in the setup's tool table
};

// The tool cost table and its total, the value of "Cins".
struct CostToolTable {
  // One row per tool position of the setup whose tool name is not empty, in
  // table order, with the position's price and hourly rate.
  void FillFromSetup(CSPID* setup);
  // "Cins" (exactly): the address of the total, computed first when it is
  // not above g_Tolerance; null for every other name.
  double* FindCins(const std::string& name);

  std::vector<CostToolRow> rows;
  double total = 0;
  bool hasBadInput = false;  // a price or rate typed for it was refused: "Cins" has no value
  CPLAN* plan = nullptr;  // the plan whose operations are summed; not owned
};

// Recomputes every row of the table from the operations of its plan and the
// total. An operation counts for the row of its tool position.
void CostToolTotals(CostToolTable& tools);

// The variable scope of the cost estimate: the sheets (C1, C2, C3, C5, C6,
// C7, first answer wins), "Cins" of the tool table, then the plan's scope.
// While the evaluator's error text is set it answers nothing.
class CALCULATE_PARAMETERS : public OPERATION_PARAMETERS {
 public:
  CALCULATE_PARAMETERS(PARAMETERS* planScope, CostToolTable* toolTable);
  double* FindVariable(const std::string& name) override;
  PARAMETERS* Clone() const override { return nullptr; }

  CostToolTable* tools = nullptr;  // not owned
  CNodeList sheets;                // CCycle_Auto*, not owned, in order C1, C2, C3, C5, C6, C7
};

// The six sheets of one cost estimate, with their scope.
class CostSheets {
 public:
  // Sheets with their defaults; the scope's parent is the plan's scope
  // (none without a plan), its tool table `tools`.
  explicit CostSheets(CPLAN* plan);
  CostSheets(const CostSheets&) = delete;
  CostSheets& operator=(const CostSheets&) = delete;

  static constexpr int kSheetCount = 6;
  // Sheet i in the order C1, C2, C3, C5, C6, C7.
  CCycle_Auto& Sheet(int index);
  // "Zavek.TURN.C1" ... "Zavek.TURN.C7" for sheet i.
  static std::u16string RecordKey(int index);

  // C1, C2, C3 (non-strict), the tool totals, then C5, C6, C7.
  void Calculate();
  // Reads every stored sheet of the active document; a sheet without a
  // record keeps its defaults. False when a record could not be read (no
  // document, a damaged record): the sheets concerned keep what they had.
  bool Load();
  // Writes the sheet records and their rows; a sheet that cannot be written
  // is skipped and the others are still written. False when one failed.
  bool Save();

  CCalculate_C1 c1;
  CCalculate_C2 c2;
  CCalculate_C3 c3;
  CCalculate_C5 c5;
  CCalculate_C6 c6;
  CCalculate_C7 c7;
  CostToolTable tools;
  CALCULATE_PARAMETERS scope;
};

// The batch size and the preparation time of the stored first sheet: each
// row's value is the number at the start of its stored text (a formula is not
// evaluated); the defaults 500 and 30 without a record or a document.
void LoadBatchParams(double& batchSize, double& preparationTime);

// The part's density (g/cm3) and mass (kg) as the host's top part of the
// active document gives them, and the blank mass: the setup's stock volume
// times the density (kg from mm3 and g/cm3). 0 where a value is missing.
double GetPartDensity();
double GetPartMass();
double GetBlankMass();

// Installs the batch parameters, the masses and the density as the plan's
// services and the cost estimate behind the statistics dialog's button
// (done when the add-in is loaded).
void InstallCostServices();
