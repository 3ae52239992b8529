#pragma once
// Machine cycles: the parameter rows every cycle carries, and the automatic
// cycle that postprocessors define. This file holds the definition side of a
// cycle (data, copy, reading of old definition blocks, children of composite
// cycles, the value lookups of its scope).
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

// The rows, header texts and flags of every cycle. (The frame part of a
// cycle comes from the frame base class once the frame classes exist.)
class CCadreCycle : public FRAME_VARIABLE_OWNER {
public:
  CCadreCycle() = default;
  ~CCadreCycle() override = default;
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

class CCycle_Auto : public CCadreCycle {
public:
  CCycle_Auto() = default;
  ~CCycle_Auto() override;
  CCycle_Auto(const CCycle_Auto&) = delete;
  CCycle_Auto& operator=(const CCycle_Auto& source);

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
  double* GetParamValue(const std::string& name);  // 8-bit name
  double* FindVariable(const std::string& name) override;
  bool HasProfileDemand(const std::u16string& word) const;
  bool HasPattern(const std::u16string& word) const;

  std::u16string sOperationVars;
  std::u16string sToolDemands;
  std::u16string sProfileDemands;
  std::u16string sTrajectory;
  std::u16string sPattern;
  std::u16string sPostProcessorName;
  double dVrez = 0.0;
  double dToolRadius = 0.0;
  double dTaperAngle = 0.0;
  std::vector<std::unique_ptr<CCycle_Auto>> childCycles;
  std::vector<std::u16string> trajectoryLines;
  bool isEnabled = true;
  bool isStrict = false;
  int nVersion = 171;
  std::shared_ptr<FRAME_TEMPLATE> pBodyTemplate;  // shared with the postprocessor's body templates
  std::unique_ptr<MANUFACTUR_FEATURE> pFeature;
  PARAMETERS* pParentScope = nullptr;             // not owned
  double dChild = 0.0;
};
