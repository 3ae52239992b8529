#pragma once
// What an operation asks of the plan that holds it and of the plan-tree
// window. The plan (CPLAN) and its tree window implement these interfaces and
// install their accessors when they are created; until then operations work
// as if they stood alone (no neighbours, no plan scope, no tree).
#include "platform/ui/WinTypes.h"

class CMill;
class CTreeCtrl;
class PARAMETERS;

class IMillPlan {
 public:
  virtual ~IMillPlan() = default;
  // Number of operations of the plan.
  virtual int GetTurnCount() = 0;
  // The operation at a plan position; null when the position is negative or past the end.
  virtual CMill* GetTurn(int position) = 0;
  // The nearest operation at or before (after) the position that is neither
  // excluded nor in error; null when there is none or the position lies
  // outside the plan.
  virtual CMill* PrevActiveTurn(int position) = 0;
  virtual CMill* NextActiveTurn(int position) = 0;
  // The operation's position counted over the operations that are neither
  // excluded nor in error; -1 when it is not in the plan.
  virtual int ActiveTurnOrdinal(const CMill* operation) = 0;
  // The plan's PLAN_PARAMETERS scope: the parent of every operation's scope.
  virtual PARAMETERS* GetPlanScope() = 0;
  // The plan option isSTOP: the tool-life check of the frames is on.
  virtual bool IsToolLifeCheck() = 0;
  // The one-time postprocessor notice: true once after the plan armed it
  // (the caller shows the notice), false afterwards.
  virtual bool TakePostProcessorNotice() = 0;
};

class IPlanTreeWindow {
 public:
  virtual ~IPlanTreeWindow() = default;
  // The tree control; null while the window does not exist.
  virtual CTreeCtrl* GetTreeControl() = 0;
  // The index of a bitmap resource in the tree's image list; 0 when it is not there.
  virtual int GetTreeImageIndex(int bitmapId) = 0;
};

// The plan of the active part (created on first use by the accessor the plan
// installs); null while no plan accessor is installed.
using MillPlanAccessor = IMillPlan* (*)();
void SetMillPlanAccessor(MillPlanAccessor accessor);
IMillPlan* GetMillPlan();

// The plan-tree window (created on first use by its accessor); null while none is installed.
using PlanTreeAccessor = IPlanTreeWindow* (*)();
void SetPlanTreeAccessor(PlanTreeAccessor accessor);
IPlanTreeWindow* GetPlanTreeWindow();
