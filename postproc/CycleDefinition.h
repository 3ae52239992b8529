#pragma once
// Machine cycle definitions: the parameter rows every cycle carries and the
// texts, flags, children and scope of a cycle, as the postprocessor reader
// makes them and the postprocessor keeps them. The cycle as an NC frame
// (CCadreCycle, CCycle_Auto and the built-in cycles in ncout/) derives from
// CYCLE_DEFINITION and adds its frame part, profile, motions and output.
// The calculation of the rows (values, strict checks, formulas, trajectory
// assignments, obligatory rows) is part of the definition.
#include <memory>
#include <string>
#include <vector>

#include "postproc/FrameTemplates.h"
#include "postproc/Parameters.h"

class CDocumentStore;

constexpr int kCycleMaxRows = 50;
constexpr int kCycleMaxChoices = 20;

struct CycleParamSlot {
  std::u16string sText;      // value text; for a choice row the 1-based chosen position
  int nValue = 0;
  double dValue = 0.0;
  char cKind = 's';
  std::u16string sName;
  std::u16string sCaption;
  std::u16string sFormula;
  std::u16string sChoices[kCycleMaxChoices];
  int nCalcNumbers[kCycleMaxChoices] = {};
  int nOutputNumbers[kCycleMaxChoices] = {};
  int nChoices = 0;
  bool isError = false;
  bool isEvaluated = false;
};

// The rows, header texts and flags of every cycle.
class CYCLE_ROWS {
public:
  CYCLE_ROWS() = default;
  virtual ~CYCLE_ROWS() = default;
  // The names of the obligatory rows without a value, joined by ", ".
  virtual std::u16string MissingParamsText() { return u""; }

  // The rows part of a cycle record, in a record the caller has open: the
  // number of rows with a value text, then index and text of each (a choice
  // row's text becomes its 1-based position first). Load reads it back into
  // the row texts and numbers; every other row is emptied. A stored value of
  // the wrong type raises ComError and leaves the rows as they were.
  // Defined in PostProcessorRecord.cpp.
  bool Save(CDocumentStore& store);
  bool Load(CDocumentStore& store);
  // Some row has a value text (only then does a cycle write a record).
  bool HasValueText() const;

  CycleParamSlot rows[kCycleMaxRows];
  int nRows = 0;
  std::u16string sTitle;
  std::u16string sFootnote;
  std::u16string sDescription;
  std::u16string sType;
  std::u16string sCode;
  bool isGroup = false;
  bool isPrepare = false;
  bool isPattern = false;
};

class CYCLE_DEFINITION : public CYCLE_ROWS {
public:
  CYCLE_DEFINITION() = default;
  ~CYCLE_DEFINITION() override;
  CYCLE_DEFINITION(const CYCLE_DEFINITION&) = delete;
  // A copy of the definition and the parameters: rows, texts (shared), flags,
  // tool values, new copies of the children (made by NewCycle) and of the
  // trajectory lines. Scope, profile and frame state stay this cycle's own.
  CYCLE_DEFINITION& operator=(const CYCLE_DEFINITION& source);

  // A new empty cycle of the kind this cycle's children are (a frame cycle
  // makes frame cycles).
  virtual std::unique_ptr<CYCLE_DEFINITION> NewCycle() const;

  // Header access.
  std::u16string GetCode() const { return sCode; }
  std::u16string GetTitle() const { return sTitle; }
  std::u16string GetType() const { return sType; }
  std::u16string GetPattern() const { return sPattern; }
  void SetCode(const std::u16string& text) { sCode = text; }
  void SetTitle(const std::u16string& text) { sTitle = text; }
  void SetType(const std::u16string& text) { sType = text; }
  void SetDescription(const std::u16string& text) { sDescription = text; }

  // Old-format definition block ("G81 NAME ... PARAMETERS ..."). False when
  // the block was cut short by a choice-list overflow.
  bool ReadDefinition(const std::u16string& text);
  // Children of a composite cycle, from the setup's current postprocessor.
  void CreateChildCycles();

  // The cycle's own record beneath the parent's open record (key: the
  // parent's key, "." and the code): the rows part, a composite cycle's
  // "Ncycles" and children, the "Version" of G40x/G50x cycles. Save gives
  // false when no row has a value text (any older record of the key is then
  // removed) or when the record could not be written. Load gives false when
  // the record is missing (the cycle keeps its values) and converts records
  // of older versions of the built-in cycles. Defined in PostProcessorRecord.cpp.
  bool Save(CDocumentStore& parent);
  bool Load(CDocumentStore& parent);

  // Row builders of the built-in cycles; each works on row nRows.
  void AddParamInt(const std::u16string& name, int value, const std::u16string& caption,
                   const std::u16string& further = u"");
  void AddParamDouble(const std::u16string& name, double value, const std::u16string& caption,
                      const std::u16string& further = u"");
  void AddParamAuto(const std::u16string& name, const std::u16string& caption,
                    const std::u16string& further = u"");
  void SetParamFormula(const std::u16string& text);
  void AddParamChoice(const std::u16string& text);
  CycleParamSlot* FindParam(const std::u16string& name);

  // Scope and lookups.
  void AttachFeatureScope(PARAMETERS* parentScope);
  // The value of one row as the cycle's scope asks for it (8-bit name):
  // choice rows give their chosen number, other rows are evaluated once per
  // calculation. Null for no such row, a failed row, and in strict mode for
  // automatic and choice rows.
  double* GetParamValue(const std::string& name);
  // "_child", then the feature scope's names.
  double* FindVariable(const std::string& name);
  bool HasProfileDemand(const std::u16string& word) const;
  bool HasPattern(const std::u16string& word) const;
  // Children first (each gets its own flag); true when the cycle names LINE
  // or CIRCLE in its pattern or any child is a pattern cycle.
  bool DetectPattern();

  // Calculation of the rows. CalculateParams evaluates every row (strict:
  // fresh feature scope, automatic rows skipped, stop at the first failure);
  // the message of the last row looked at is left in the output state's
  // sEvalError. CheckFormulas applies the rows' formulas to their texts and
  // shows the failures in one message. EvaluateTrajectoryParams evaluates the
  // trajectory assignment lines into the feature scope's trajectory record.
  void CalculateParams(bool strict);
  void CheckFormulas();
  void EvaluateTrajectoryParams();
  std::u16string MissingParamsText() override;

  // The children as the cycle holds them (null past the end).
  CYCLE_DEFINITION* ChildAt(size_t index) const {
    return index < childCycles.size() ? childCycles[index].get() : nullptr;
  }

  std::u16string sOperationVars;
  std::u16string sToolDemands;
  std::u16string sProfileDemands;
  std::u16string sTrajectory;
  std::u16string sPattern;
  std::u16string sPostProcessorName;
  double dVrez = 0.0;
  double dToolRadius = 0.0;
  double dTaperAngle = 0.0;
  std::vector<std::unique_ptr<CYCLE_DEFINITION>> childCycles;
  std::vector<std::u16string> trajectoryLines;
  bool isEnabled = true;
  bool isStrict = false;
  int nVersion = 171;
  std::shared_ptr<FRAME_TEMPLATE> pBodyTemplate;  // shared with the postprocessor's body templates
  std::unique_ptr<MANUFACTUR_FEATURE> pFeature;
  PARAMETERS* pParentScope = nullptr;             // not owned
  double dChild = 0.0;

protected:
  // Runs at the end of every assignment, for the frame part of a cycle.
  virtual void OnAssigned(const CYCLE_DEFINITION& source) { (void)source; }
};
