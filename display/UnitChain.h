#pragma once
// The ordered path elements of one NC frame (or of a tool, a cycle, a
// subprogram call). The chain owns its elements and deletes them with itself;
// it never copies an element.
#include <cstdint>

#include "core/CheckedArray.h"

class CUnit;

class CUnitChain {
 public:
  CUnitChain() = default;
  ~CUnitChain();
  CUnitChain(const CUnitChain&) = delete;
  CUnitChain& operator=(const CUnitChain&) = delete;

  // Appends the element (taken over); the slots grow to exactly Count + 1
  // when full. Returns the address of the slot that holds it.
  CUnit** Add(CUnit* unit);
  // Null for a negative index; an index not below the number of slots throws
  // Exception "Invalid index of array...".
  CUnit* GetUnit(int index);
  // Deletes every element and makes `slots` empty slots (a frame starting a
  // new chain: one slot for a move). slots <= 0 leaves no slots.
  void Reset(int slots);

  void Highlight();
  void Unhighlight();
  // Display of every element in index order (display/UnitDisplay.cpp).
  void SetColor(std::int32_t color);
  void HidePolylines();
  // Host 2D objects of every element in the style.
  void CreateHostObjects(std::int16_t style);
  void ShowDisplay();
  void HideDisplay();
  void Move(double dx, double dy, double dz);
  // Turns every element by the angle (radians; positive = clockwise in XY)
  // about the start of the first element in the frame's XY plane.
  void Rotate(double angle);
  double Length2D();
  double Length3D();

  CCheckedArray<CUnit*> Units;
  std::int32_t Count = 0;

 private:
  void DeleteUnits();
};
