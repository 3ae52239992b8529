#pragma once
// Statistics of the plan: the feed and rapid lengths and times of every
// operation (from the frames' PATH_TOTALS through CMill::ComputeTotals),
// their sums per tool position and for the whole plan, the plan's main and
// idle times ("_TOSN", "_TVSP"), and the statistics dialog of the plan's
// statistics action (dialog 1400).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ncout/Cadre.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CMill;
class CPLAN;

constexpr int kDialogStatistics = 1400;

// How an operation takes part in the sums.
enum class TurnTotalsState { Counted, Excluded, Failed };

// The totals of one operation of the plan.
struct TurnTotals {
  int index = 0;              // plan index
  CMill* operation = nullptr;  // not owned
  TurnTotalsState state = TurnTotalsState::Counted;
  PATH_TOTALS totals;  // all zero unless counted; nCycles: machine cycles without a trajectory
};

// The totals of a plan as its frames stand (nothing is recomputed).
struct PlanTotals {
  std::vector<TurnTotals> turns;           // plan order; missing operations are left out
  PATH_TOTALS sum;                         // of the counted operations
  std::map<int, PATH_TOTALS> perTool;      // tool position (nToolPosition) -> sums of its counted operations
};

// Adds b's lengths, times and cycle count to a.
void AddTotals(PATH_TOTALS& a, const PATH_TOTALS& b);

PlanTotals ComputePlanTotals(CPLAN& plan);

// The plan's main time (working plus idle time of every counted operation)
// and idle time, in minutes; both set anew.
void SumOperationTimes(CPLAN& plan, double& mainTime, double& idleTime);

// What the dialog's buttons open; null: the button reports that the service
// is not available.
struct StatisticsServices {
  void (*costEstimate)(CWnd* parent) = nullptr;
  void (*setupSheet)() = nullptr;
  void (*exportDocuments)() = nullptr;
};
StatisticsServices& GetStatisticsServices();

// Registers template 1400 with the ui layer (idempotent).
void RegisterStatisticsDialog();

class CDialogStatistics : public CDialog {
 public:
  explicit CDialogStatistics(CPLAN& plan, CWnd* parent = nullptr);
  ~CDialogStatistics() override = default;

  // Refills the list from a fresh computation of the plan.
  void FillTable();
  void OnElementaryMotions();
  void OnCostEstimate();
  void OnSetupSheet();
  void OnExportDocuments();

  CListCtrl* m_list = nullptr;
  // Whether each operation's output scheme was non-zero at opening.
  std::vector<uint8_t> savedIndShema;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  CPLAN& m_plan;
};

// The plan's statistics action: the dialog over the current plan, with the
// host's main window as parent.
void ShowPlanStatistics();

// Installs the statistics and the plan's time totals in the plan's services.
void InstallStatisticsServices();
