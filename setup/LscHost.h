#pragma once
// The NC coordinate system read from the host: the core's CLSC knows nothing
// of the host, so filling it from a local coordinate system of the part
// lives here.
#include "core/LSC.h"
#include "platform/host/HostApi.h"

// Reads the origin and the axes of the host's coordinate system into lsc
// (Y = Z x X of the host's X and Z) and calls CLSC::SetFromAxes; answers its
// result (false for axes that are not independent: the record is then not
// valid). The object becomes lsc.hostObject; for g_LSC the setup keeps one
// reference to it until the next call or ReleaseLscHostObject (the old one
// loses its reference). ComError(E_POINTER) for a null object.
bool SetLscFromHost(CLSC& lsc, zavek::host::ICoordinateSystem* cs);
// g_LSC's host object with a reference for the caller; null when none.
ComPtr<zavek::host::ICoordinateSystem> LscHostObject();
// Lets go of g_LSC's host object (library unload).
void ReleaseLscHostObject();
