#pragma once
// CMill_MASSIV: operation type 8 of the plan, "Массив траекторий". It refers
// to earlier operations of the plan (its linked operations, the sources whose
// toolpaths are repeated) and to the array settings: its own built-in cycle
// G900EL (edited by hand) or an array feature of the part's model tree. Its
// computation checks the sources and brings its region and section lift up
// to date; it makes no moves of its own.
//
// The record is the plain CMill record: the G900EL rows are neither stored
// nor offered as postprocessor variables, so a loaded array shows their
// defaults.
#include <utility>
#include <vector>

#include "ncout/CycleBuiltin.h"
#include "operation/Mill.h"

class CMill_MASSIV : public virtual CMill {
 public:
  CMill_MASSIV();
  ~CMill_MASSIV() override;
  CMill_MASSIV(const CMill_MASSIV&) = delete;
  // The CMill part, then the cycle (which keeps reading this operation's
  // variables); nothing on self-assignment.
  CMill_MASSIV& operator=(const CMill_MASSIV& other);

  // Its panel over a working copy: 1 for OK (the values copied back),
  // otherwise the operation unchanged.
  int Edit() override;
  // The plain CMill record, then the grid of copies.
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  void AppendCycleVariables(void* cycleItem, std::u16string& text) override;
  // Drops sources that left the plan, reports "Не указаны исходные
  // обработки" without sources, sets the section lift to the largest one of
  // the usable sources (excluded, failed or later ones skipped) plus 0.0001
  // and closes the frame list: no header frames and no moves, only the
  // finishing frames and, with isEndOper, the operation-end frame. With a
  // grid of more than one place the usable sources' moves are repeated at
  // every other place of the grid: copies of their frames moved there, or
  // (isSubProg) one subprogram of them called at each place with a shift
  // of the work origin.
  bool CreateContourPath() override;
  // The copies made again for the grid as it is now (a count or a step
  // changed): the sources' frames are copied to the new places, the sources,
  // the region and the section lift stay as the last computation left them.
  // While the sources are no longer those it checked (a source added,
  // removed, moved in the plan, excluded, failed or computed again since),
  // the whole computation runs instead. The result is CreateContourPath's.
  bool RepeatAtPlaces();
  // The one elementary cycle: G900EL (index 0).
  CCycle_Auto* ElementarCycle(int index) override { return index == 0 ? &G900EL : nullptr; }
  // A copy at the grid's third place or later repeats the same source
  // frame's copy at the second place, moved by the difference of the places:
  // the scene moves that copy's models instead of tessellating each copy.
  bool SceneFrameRepeats(int frame, int& earlier, double& dx, double& dy, double& dz) override;

  CCycle_G900EL G900EL;
  // The rectangular grid of places: the sources stand at its first place;
  // counts below 1 count as 1.
  int32_t nCopiesX = 1, nCopiesY = 1;
  double dStepX = 0, dStepY = 0;

  // One source's moves copied to one place: the frames first .. first +
  // count - 1 of the list; earlier, the first frame of the same source's copy
  // at the second place (-1 for that place itself), and the move from there.
  struct CopyRun {
    int first = 0, count = 0, earlier = -1;
    double dx = 0, dy = 0;
  };
  // The runs of the last computation in frame order, valid while the list
  // starts and counts as it did then (empty otherwise).
  const std::vector<CopyRun>& CopyRuns() const { return copyRuns_; }

 private:
  // The grid's other places, row by row.
  std::vector<std::pair<double, double>> CopyPlaces() const;
  void AppendCopies(const CNodeList& sources);
  // Drops the runs when frames were put in among them after the copies were
  // made (a tool-life stop), and notes the list they hold for.
  void CheckCopyRuns();
  bool CopyRunsHold() const;

  // No diagnostic, frames or runs.
  void ClearCopies();
  // The copies, the finishing frames and the runs, from the usable sources
  // found by the last computation.
  bool MakeCopies();
  // The usable sources still stand as the last computation found them.
  bool SourcesHold() const;

  // The sources the last computation checked: the links, and per usable
  // source its plan position and its frame list as it was (head, count).
  // A copy (the panel's working copy) takes them over: they are plan
  // operations, compared again before any use.
  struct CheckedSource {
    CMill* mill = nullptr;
    int position = -1;
    const CNode* head = nullptr;
    int count = 0;
  };
  bool sourcesChecked_ = false;
  std::vector<CMill*> checkedLinks_;
  std::vector<CheckedSource> usable_;

  std::vector<CopyRun> copyRuns_;
  std::vector<const CCadreISO*> runFirsts_;  // the frame at each run's first index when made
  const CNode* runsHead_ = nullptr;
  int runsCount_ = -1;
};

// Registers the toolpath array as operation kind 8 of the plan.
void RegisterMassivOperation();
