/*
 * Holds path elements by raw pointer in the first Count slots of Units and passes each display,
 * move and measuring call on to them in index order. Add fills or grows the slots, and Reset
 * empties the chain before it is filled again. Empty slots are skipped in those loops, so a null
 * element is harmless there.
 */
#include "display/UnitChain.h"

#include <cmath>

#include "display/Unit.h"

CUnitChain::~CUnitChain() {
  DeleteUnits();
  Units.Free();
}

// Sets Count to 0 but keeps the slots, so a second call finds nothing to delete.
void CUnitChain::DeleteUnits() {
  for (int i = 0; i < Count; ++i) {
    CUnit** slot = Units.At(i);
    delete *slot;
    *slot = nullptr;
  }
  Count = 0;
}

CUnit** CUnitChain::Add(CUnit* unit) {
  // After Reset(1) the first Add fills the existing slot and the second grows the array to 2.
  // Growing moves the pointers to a new array, so a slot address returned earlier no longer
  // belongs to the chain.
  if (Count >= Units.Size()) {
    CCheckedArray<CUnit*> grown;
    grown.Create(Count + 1);
    for (int i = 0; i < Count; ++i) *grown.At(i) = *Units.At(i);
    Units = std::move(grown);
  }
  CUnit** slot = Units.At(Count);
  *slot = unit;
  ++Count;
  return slot;
}

CUnit* CUnitChain::GetUnit(int index) {
  if (index < 0) return nullptr;
  return *Units.At(index);
}

void CUnitChain::Reset(int slots) {
  DeleteUnits();
  if (slots > 0) Units.Create(slots);
  else Units.Free();
}

// Sets only the flag; the colour changes at the next SetColor.
void CUnitChain::Highlight() {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->Highlighted = true;
}

void CUnitChain::Unhighlight() {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->Highlighted = false;
}

void CUnitChain::SetColor(std::int32_t color) {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->SetColor(color);
}

void CUnitChain::CreateHostObjects(std::int16_t style) {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->CreateHostObject(style);
}

void CUnitChain::HidePolylines() {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->HidePolyline();
}

void CUnitChain::ShowDisplay() {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->ShowDisplay();
}

void CUnitChain::HideDisplay() {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->HideDisplay();
}

void CUnitChain::Move(double dx, double dy, double dz) {
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->Move(dx, dy, dz);
}

void CUnitChain::Rotate(double angle) {
  if (Count <= 0) return;
  const CUnit* first = *Units.At(0);
  if (!first) return;
  // The pivot is copied before the loop because turning the first element may change its Start.
  double px = first->Start.x, py = first->Start.y;
  if (first->Kind == 'A') {
    switch (static_cast<const CArcUnit*>(first)->PlaneIndex) {
      case 0: px = first->Start.x; py = first->Start.z; break;
      case 1: px = first->Start.x; py = first->Start.y; break;
      case 2: px = first->Start.y; py = first->Start.z; break;
      default: break;
    }
  }
  const double c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) u->Rotate(px, py, c, s);
}

double CUnitChain::Length2D() {
  double sum = 0.0;
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) sum += u->Length2D();
  return sum;
}

double CUnitChain::Length3D() {
  double sum = 0.0;
  // An arc adds the same value as in Length2D; only lines can make the two sums differ.
  for (int i = 0; i < Count; ++i)
    if (CUnit* u = *Units.At(i)) sum += u->Length3D();
  return sum;
}
