/*
 * Fills a CLSC from a host coordinate system and keeps a counted reference beside g_LSC, because
 * hostObject itself is a plain pointer.
 */
#include "setup/LscHost.h"

#include "platform/com/ComError.h"

using zavek::host::ICoordinateSystem;

namespace {

// The reference g_LSC holds on its host object.
ComPtr<ICoordinateSystem>& HeldObject() {
  static ComPtr<ICoordinateSystem> held;
  return held;
}

}  // namespace

bool SetLscFromHost(CLSC& lsc, ICoordinateSystem* cs) {
  if (!cs) throw ComError(E_POINTER, "no coordinate system");
  double o[3] = {0, 0, 0}, x[3] = {0, 0, 0}, z[3] = {0, 0, 0};
  cs->GetPlacement(o, x, z);
  // With X = (1, 0, 0) and Z = (0, 0, 1) this gives Y = (0, 1, 0).
  const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  if (&lsc == &g_LSC) HeldObject() = ComPtr<ICoordinateSystem>(cs);
  lsc.hostObject = cs;
  return lsc.SetFromAxes(o[0], o[1], o[2], x, y, z);
}

ComPtr<ICoordinateSystem> LscHostObject() {
  ComPtr<ICoordinateSystem>& held = HeldObject();
  // g_LSC may have been cleared or refilled elsewhere since.
  if (held && g_LSC.hostObject != static_cast<void*>(held.Get())) return nullptr;
  return held;
}

void ReleaseLscHostObject() {
  // hostObject is cleared only while it still points to the held object; a pointer set elsewhere
  // is left alone.
  if (g_LSC.hostObject == static_cast<void*>(HeldObject().Get())) g_LSC.hostObject = nullptr;
  HeldObject() = nullptr;
}
