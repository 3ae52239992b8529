#pragma once
// The host's property-manager panels: the panel model behind the interfaces
// of HostApi.h (property manager, tabs, controls, the 3D document's request),
// the panel processes, and the panel as a modal target of the UI driver.
// Host-side: the add-in sees only HostApi.h.
//
// How the UI driver addresses a running panel (ModalTarget keys; the job
// script's `panel set|pick|press` steps and the tests' ModalScript):
//   "1", "2", "8" (or "ok", "cancel", "help")   a button of the panel's bar
//   <control>                a control by its name, else its caption, else
//                            its tip; when several match, the shown ones; a
//                            tab caption may qualify it: "<tab>/<control>"
//   "#<tab>.<index>"         a control by its tab's index and its own index
//   <tab caption>            a tab: set "1"/"0" expands or collapses it, a
//                            press expands it
//   "<control>/<id>"         press: the button of that id in a button group
//                            or a list's button bar
//   "<control>/?"            press: a help request on the control
//   "@pick"                  set: pick the face with that stable id in the
//                            document's 3D view ("edge <id>", "vertex <id>",
//                            "feature <body id>": that model object)
//   "@group"                 set: tick the row of the list of recognised
//                            features (tip "Распознанные группы элементов на
//                            детали") named by the feature or by its index
// Values: edits their number (locale-free, ',' taken as '.') or text, check
// boxes "1"/"0", combos an item text (or "#<index>"; editable combos any
// text), lists a row text or index to choose it, "+<row>" / "-<row>" to tick
// or clear its check box, button groups a button id to press it.
// Input the panel cannot take (unknown, hidden, disabled or read-only
// controls, values outside a range, faces the panel refuses) throws
// ui::UiError and changes nothing.
#include <string>

#include "platform/host/HostApi.h"

namespace zavek::host {

// ---- what HostApplication forwards to
ComPtr<IPropertyManager> NewPropertyManager();
void BeginPanelProcessImpl(PanelProcessParam& param, IPropertyManagerNotify* sink);
bool EndPanelProcessImpl(PanelProcessParam& param);
void StopCurrentProcessImpl(int done);
// The older generation's 3D document of a part document (one per document);
// null for other objects.
ComPtr<IUnknown> Document3DOf(IUnknown* document);
// The model object of a document's face (IPart::ModelObject); null when the
// document's part has no face of that id.
ComPtr<IModelEntity> FaceEntity(IDocument* document, int faceId);

// ---- host-side state (the program and the tests)
// Panel processes running now (begun and not ended).
int RunningPanelProcesses();
// The answer of the last pick callback the host called (0 before any).
int LastPickAnswer();
// A text listing of a panel: its caption, tabs and controls with their
// kinds, texts, states and values, one line each (UTF-8).
std::string DumpPanel(IPropertyManager* manager);
// Back to no processes and no requests (Host().Reset calls it).
void ResetPanels();

} // namespace zavek::host
