#pragma once
// CMill_REWORK: operation type 2 of the plan, "Фрезерная доработка". It
// clears the residual material that earlier operations of the plan left: the
// residual pieces of the operations linked to it (its parents) that no
// operation before it has machined already, level by level with the Z-level
// computation. Its record is the Z-level record followed by its own values.
#include <cstdint>

#include "ops_milling/ZLayers.h"

class CMill_REWORK : public virtual CMill_Z_LAYERS, public virtual CMill {
 public:
  CMill_REWORK();
  ~CMill_REWORK() override;
  CMill_REWORK(const CMill_REWORK&) = delete;
  // The Z-level part and the feed direction; nothing on self-assignment.
  CMill_REWORK& operator=(const CMill_REWORK& other);

  int Edit() override;
  // The Z-level record, then "dirPodacha", "Vrezanie" and the plunge record
  // once more.
  bool Save(int position) override;
  bool Load(int position) override;
  // Clears the free residual pieces of the usable parents; false (with the
  // message "Не указаны зоны обработки, содержащие остаточный материал")
  // when the operation has no parent.
  bool CreateContourPath() override;

  // Feed direction: kept in the record and copied, no effect on the path.
  int32_t dirPodacha = 0;
};

// True when an operation placed before the given one in the plan, not
// excluded and without a diagnostic, has machined the residual piece (the
// piece's solid is among its used pieces). False without a plan.
bool IsUsedByPlanOperation(CMill* operation, const void* piece);

// True when the parent's residual pieces count for the operation: the parent
// is another operation placed before it, not excluded, without a diagnostic.
bool IsUsableParent(const CMill* operation, const CMill* parent);

// True when the parent has a residual piece that no operation placed before
// the given one has machined.
bool HasFreeResidualPiece(CMill* operation, CMill* parent);

// Registers the rework as operation kind 2 of the plan.
void RegisterReworkOperation();
