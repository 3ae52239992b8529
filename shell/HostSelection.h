#pragma once
// The selection of the active host document: the model objects the user
// sees picked (reference faces, features, the NC coordinate system). The
// add-in selects and unselects them as its lists change.
#include "core/NodeList.h"
#include "platform/com/ComBase.h"
#include "platform/host/HostApi.h"

// The selection manager of the active document; null without one.
ComPtr<zavek::host::ISelectionManager> ActiveSelectionManager();
// Nothing is selected in the active document any more.
void ClearHostSelection();
// One host object selected (select) or unselected; nothing for null.
void SelectHostObject(IUnknown* object, bool select);
// The host objects of the list (CNodeList::AddComObject nodes) selected in
// one array; nothing for an empty list.
void SelectComObjects(const CNodeList& objects);
