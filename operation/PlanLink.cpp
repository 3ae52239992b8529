/*
 * Holds the two function pointers through which operations reach the plan and its tree window;
 * both getters answer null until an accessor is installed.
 */
#include "operation/PlanLink.h"

namespace {
MillPlanAccessor g_planAccessor = nullptr;
PlanTreeAccessor g_treeAccessor = nullptr;
}  // namespace

void SetMillPlanAccessor(MillPlanAccessor accessor) { g_planAccessor = accessor; }
IMillPlan* GetMillPlan() { return g_planAccessor ? g_planAccessor() : nullptr; }

void SetPlanTreeAccessor(PlanTreeAccessor accessor) { g_treeAccessor = accessor; }
IPlanTreeWindow* GetPlanTreeWindow() { return g_treeAccessor ? g_treeAccessor() : nullptr; }
