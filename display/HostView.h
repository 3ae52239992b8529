#pragma once
// The host objects of the active document's 3D view that the display objects
// use: its reference, the factory of temporary objects and the view.
//
// They are taken from the host application's active document
// (g_Api7Application->ActiveDocument()) at each call, until the command
// dispatcher keeps them as per-action host objects.
#include "platform/host/HostApi.h"

// The reference of the active document, 0 when no document is active.
// ComError(E_POINTER) when the add-in has no host application.
int DisplayActiveDocumentReference();
// The temporary-object factory of the active document's 3D view; null when
// there is no application, no active document or no 3D view.
ComPtr<zavek::host::ITemporaryObjects> DisplayObjectFactory();
// The active document's 3D view; null as above.
ComPtr<zavek::host::IView3D> DisplayView();
// Redraws the active 3D view when there is one; nothing otherwise.
void RefreshDisplayView();
