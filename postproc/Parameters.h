#pragma once
// Variable scopes: every scope answers the names it owns with the address of
// a live double or 8-bit text and hands every other name to its parent.
// Names are 8-bit (code page 1251) texts compared exactly.
#include <string>
#include <vector>

class CYCLE_DEFINITION;

class PARAMETERS {
public:
  explicit PARAMETERS(PARAMETERS* parentScope = nullptr) : parent(parentScope) {}
  virtual ~PARAMETERS();
  PARAMETERS(const PARAMETERS&) = delete;
  PARAMETERS& operator=(const PARAMETERS&) = delete;

  // The address of the double of that name, or null.
  virtual double* FindVariable(const std::string& name) = 0;
  // The address of the 8-bit text of that name, or null.
  virtual std::string* FindText(const std::string& name) = 0;
  // A new scope with the same values (only trajectory records copy), or null.
  virtual PARAMETERS* Clone() const { return nullptr; }

  // The evaluator (see Evaluator.cpp).
  static bool EvalExpression(PARAMETERS* scope, double* result, const std::string& text, bool topLevel);
  // The normalised copy of a text, or false for a syntax error.
  static bool NormalizeExpression(const std::string& text, std::string& out);
  static bool IsNumber(const std::string& text);

  PARAMETERS* parent = nullptr;                 // not owned
  std::vector<std::string> evaluatingTexts;      // texts under evaluation (cyclic check)
  std::u16string sError;                         // text of the last failure in this scope
  bool hasError = false;                         // sError holds a text (null otherwise)

  void SetError(const std::u16string& text) {
    sError = text;
    hasError = true;
  }
};

// The one formula evaluator of the system. The caller presets *result; a
// formula that produces no value leaves it as it was.
bool EvaluateParameterExpression(PARAMETERS* scope, double* result, const std::string& text, bool topLevel);

// The variables of an NC frame that its scope asks first. Frame classes
// implement it (the frame base answers "_X2", "_F", ...).
class FRAME_VARIABLE_OWNER {
public:
  virtual ~FRAME_VARIABLE_OWNER() = default;
  virtual double* FindVariable(const std::string& name) = 0;
};

// Scope of one NC frame: the frame, then the parent chain, then the address
// words of the alphabet.
class CODE_PARAMETERS : public PARAMETERS {
public:
  explicit CODE_PARAMETERS(FRAME_VARIABLE_OWNER* ownerFrame, PARAMETERS* parentScope = nullptr)
      : PARAMETERS(parentScope), owner(ownerFrame) {}
  double* FindFrameVariable(const std::string& name);
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;
  FRAME_VARIABLE_OWNER* owner = nullptr;  // not owned
};

// What an operation answers to its scope (CMill::GetVariable / GetStringVariable).
class OPERATION_VARIABLE_OWNER {
public:
  virtual ~OPERATION_VARIABLE_OWNER() = default;
  virtual double* GetVariable(const std::string& name) = 0;
  virtual std::string* GetStringVariable(const std::string& name) = 0;
};

class OPERATION_PARAMETERS : public PARAMETERS {
public:
  OPERATION_PARAMETERS(OPERATION_VARIABLE_OWNER* ownerOperation, PARAMETERS* parentScope)
      : PARAMETERS(parentScope), owner(ownerOperation) {}
  double* GetOperationVariable(const std::string& name);
  std::string* GetOperationText(const std::string& name);
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;
  OPERATION_VARIABLE_OWNER* owner = nullptr;  // not owned
};

// What the plan answers to its scope (CPLAN::FindVariable / FindText).
class PLAN_VARIABLE_OWNER {
public:
  virtual ~PLAN_VARIABLE_OWNER() = default;
  virtual double* FindVariable(const std::string& name) = 0;
  virtual std::string* FindText(const std::string& name) = 0;
};

class PLAN_PARAMETERS : public PARAMETERS {
public:
  PLAN_PARAMETERS(PLAN_VARIABLE_OWNER* ownerPlan, PARAMETERS* parentScope)
      : PARAMETERS(parentScope), plan(ownerPlan) {}
  double* FindPlanVariable(const std::string& name);
  std::string* FindPlanText(const std::string& name);
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;
  PLAN_VARIABLE_OWNER* plan = nullptr;  // not owned
};

// The machined feature a cycle works on: words 0..18 doubles, 19 the source.
struct FEATURE_GEOMETRY {
  double words[19] = {};
  void* source = nullptr;  // not owned
};
enum FeatureWord {
  FW_FT = 0, FW_FX, FW_FY, FW_FZ, FW_FD, FW_FL, FW_FW, FW_FH, FW_FA, FW_FB, FW_FR, FW_Fd,
  FW_ARCX, FW_ARCY, FW_C_N
};

// One hole point given to a cycle.
struct FEATURE_POINT {
  double _PT = 0, _PX = 0, _PY = 0, _PZ = 0, _PH = 0, _PA = 0, _PB = 0, _PR = 0, _PN = 0;
};

double* FindFeatureVariable(FEATURE_GEOMETRY* feature, const std::string& name);
double* FindPointVariable(FEATURE_POINT* point, const std::string& name);
bool SameFeatureSize(const FEATURE_GEOMETRY& a, const FEATURE_GEOMETRY& b);

// Named numbers of a cycle's elementary trajectory. No parent is asked.
class TRAJECTORY : public PARAMETERS {
public:
  TRAJECTORY(const char* const* names, double* values, int count)
      : names_(names), values_(values), count_(count) {}
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string&) override { return nullptr; }
  // Reads "name =" of one assignment line at the cursor; gives the address
  // of the named number or null and moves the cursor past the '='.
  static double* ParseAssignment(TRAJECTORY* record, const char*& cursor);
  int Count() const { return count_; }
  double* Values() { return values_; }

private:
  const char* const* names_;
  double* values_;
  int count_;
};

class UNIVERSAL_DRILLING : public TRAJECTORY {
public:
  UNIVERSAL_DRILLING();
  PARAMETERS* Clone() const override;
  double v[8] = {};
};
class POCKET_MILLING : public TRAJECTORY {
public:
  POCKET_MILLING();
  PARAMETERS* Clone() const override;
  double v[18] = {};
};
class CONTOUR_MILLING : public TRAJECTORY {
public:
  CONTOUR_MILLING();
  PARAMETERS* Clone() const override;
  double v[12] = {};
};

// Scope of one machine cycle: its rows, feature, trajectory and hole point.
class MANUFACTUR_FEATURE : public PARAMETERS {
public:
  MANUFACTUR_FEATURE(CYCLE_DEFINITION* ownerCycle, PARAMETERS* parentScope)
      : PARAMETERS(parentScope), owner(ownerCycle) {}
  ~MANUFACTUR_FEATURE() override;
  double* FindCycleParam(const std::string& name);
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;

  CYCLE_DEFINITION* owner = nullptr;            // not owned
  FEATURE_GEOMETRY* feature = nullptr;     // owned
  TRAJECTORY* trajectory = nullptr;        // owned
  FEATURE_POINT* point = nullptr;          // owned
};
