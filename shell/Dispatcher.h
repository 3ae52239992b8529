#pragma once
// The command dispatcher: menu, toolbar and plan-tree commands become plan
// actions (operation kind, action number, index), and every plan action runs
// through one entry, ExecutePlanAction, which refreshes the per-action host
// interfaces, runs CPLAN::ExecuteAction and catches failures.
#include <string>

#include "platform/host/HostApi.h"

// Per-action host interfaces: refreshed by InitGlobalVariables before each
// action and (but for the document and its frame) released after it.
extern ComPtr<zavek::host::IDocument> g_ActiveDocument;
extern ComPtr<zavek::host::IDocumentFrame> g_ActiveFrame;  // its redraw refreshes the 3D view
extern ComPtr<zavek::host::IPart> g_TopPart;

// What a command does: the plan action it becomes and the steps around it.
struct CommandDispatch {
  bool runAction = false;
  int kind = -1, action = -1, index = -1;
  bool openHelp = false;        // OpenHelp(1) before the action
  bool synchronize = false;     // SynchronizeWithModel after the action (or alone)
  bool commandDone = false;     // the host's "command done" after the action
  bool clearSelection = false;  // CPlanTree::ClearSelection with `selected` after the action
};
// The table of commands; selected is the plan index of the tree's selection
// (1000 root, 0 coordinate system, 1 stock, i + 2 operation i, -1 none).
CommandDispatch DispatchForCommand(unsigned command, int selected);
// The command numbers of the menu, toolbar and plan tree.
bool IsKnownCommand(unsigned command);

// Runs a command that passed the document checks of LIBRARYENTRY. A
// command number the add-in does not know is reported to the user.
void RunCommand(unsigned command);

// The outcome of the command under way. A command that could not do what it
// was asked (the user has been shown why) records the reason; the host
// program reads it after LIBRARYENTRY (export LibraryCommandFailure). The
// first reason of a command is kept.
void ReportCommandFailure(const std::u16string& text);
const std::u16string& CommandFailure();
void ClearCommandFailure();

// The library action entry.
void ExecutePlanAction(int kind, int action, int index);
// Releases and re-reads everything from the document (commands 23 and 777).
void SynchronizeWithModel();
// The host has an active part or assembly document.
bool Is3DDocumentActive();
void InitGlobalVariables();
void ReleaseGlobalVariable();
// Forgets the first use (the next action opens the tree and reads the plan
// first); run when the add-in is unloaded and by tests.
void ResetFirstUse();
// Releases every singleton of the plan and the per-action interfaces (unload).
void ReleasePlanState();
