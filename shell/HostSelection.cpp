/*
 * Passes selection changes to the active host document. The active document's selection manager is
 * looked up afresh on each call, so nothing is cached when the user switches documents, and
 * without a host or document the calls do nothing.
 */
#include "shell/HostSelection.h"

#include <vector>

#include "core/VariantHelpers.h"
#include "shell/HostConnection.h"

using zavek::host::IDocument;
using zavek::host::ISelectionManager;

ComPtr<ISelectionManager> ActiveSelectionManager() {
  if (!g_Api7Application) return nullptr;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  return document ? ComPtr<ISelectionManager>::QueryFrom(document.Get()) : nullptr;
}

void ClearHostSelection() {
  if (ComPtr<ISelectionManager> selection = ActiveSelectionManager()) selection->UnselectAll();
}

void SelectHostObject(IUnknown* object, bool select) {
  if (!object) return;
  ComPtr<ISelectionManager> selection = ActiveSelectionManager();
  if (!selection) return;
  Variant value;
  value.vt = VT_UNKNOWN;
  // Assigning punkVal copies only the pointer, so the reference the variant holds must be counted
  // by hand.
  value.punkVal = object;
  object->AddRef();
  if (select)
    selection->Select(value);
  else
    selection->Unselect(value);
}

void SelectComObjects(const CNodeList& objects) {
  if (objects.IsEmpty()) return;
  ComPtr<ISelectionManager> selection = ActiveSelectionManager();
  if (!selection) return;
  std::vector<IDispatch*> items;
  // items carries bare pointers; held keeps their references alive until Select has returned.
  std::vector<ComPtr<IDispatch>> held;
  for (CNode* n = objects.Head(); n; n = n->next) {
    ComPtr<IDispatch> item = ComPtr<IDispatch>::QueryFrom(n->ComObject());
    // A node whose object has no IDispatch is skipped; if that drops all of them, Select is not
    // called.
    if (!item) continue;
    items.push_back(item.Get());
    held.push_back(item);
  }
  if (!items.empty()) selection->Select(MakeDispatchArrayVariantOf(items));
}
