/*
 * Maps a command number and the tree selection to a CommandDispatch, then carries out its steps in
 * a fixed order: help, plan action, synchronization, clearing the selection, and the host's
 * completion call. The mapping itself touches no state, so it can be checked without a host. Plan
 * actions share the document, frame and part pointers declared here, which are refreshed before
 * the plan runs. Failures end up as one stored text that stays until ClearCommandFailure empties
 * it.
 */
#include "shell/Dispatcher.h"

#include "core/Exception.h"

#include <exception>
#include <string>

#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/PlanTree.h"

using namespace zavek::host;

ComPtr<IDocument> g_ActiveDocument;
ComPtr<IDocumentFrame> g_ActiveFrame;
ComPtr<IPart> g_TopPart;

namespace {
// Becomes 1 with the first action that passes the document check, and returns to 0 through
// ResetFirstUse or ReleasePlanState.
uint8_t g_firstUseDone = 0;

CommandDispatch Action(int kind, int action, int index, bool commandDone) {
  CommandDispatch d;
  d.runAction = true;
  d.kind = kind;
  d.action = action;
  d.index = index;
  d.commandDone = commandDone;
  return d;
}
}  // namespace

void ResetFirstUse() { g_firstUseDone = 0; }

namespace {
std::u16string& CommandFailureText() {
  static std::u16string text;
  return text;
}
}  // namespace

// Later reports in the same command are ignored, so the root cause survives follow-up errors. An
// empty reason is stored as "?", because an empty text means that no failure occurred.
void ReportCommandFailure(const std::u16string& text) {
  if (CommandFailureText().empty()) CommandFailureText() = text.empty() ? u"?" : text;
}

const std::u16string& CommandFailure() { return CommandFailureText(); }

void ClearCommandFailure() { CommandFailureText().clear(); }

// RunCommand uses this only to choose the wording of its message. A number added to
// DispatchForCommand belongs here too, or a missing selection would be reported as an unknown
// command.
bool IsKnownCommand(unsigned command) {
  if ((command >= 1 && command <= 12) || (command >= 521 && command <= 527) || (command >= 621 && command <= 627))
    return true;
  for (unsigned known : {15u, 21u, 22u, 23u, 30u, 50u, 111u, 116u, 540u, 541u, 640u, 641u, 777u})
    if (command == known) return true;
  return false;
}

CommandDispatch DispatchForCommand(unsigned command, int selected) {
  if (command >= 2 && command <= 9) return Action(static_cast<int>(command) - 1, 1, -1, true);
  // Insertion from the tree's popups: 521..527 above, 621..627 below the selection.
  // An array (type 8) is appended from the toolbar only; 528 and 628 are no commands.
  if (command >= 521 && command <= 729) {
    // Operation i is selected as i + 2. With operation 3 selected (5), command 521 gives index 3,
    // its own place, and 621 gives 4, the place after it. With the stock selected (1), 621 gives
    // 0, the front of the plan, while 521 gives -1 and is refused.
    const int index = command <= 600 ? selected - 2 : selected - 1;
    if (index < 0) return {};
    if (command >= 521 && command <= 527) return Action(static_cast<int>(command) - 520, 1, index, false);
    if (command >= 621 && command <= 627) return Action(static_cast<int>(command) - 620, 1, index, false);
    if (command == 540 || command == 640) return Action(-1, 26, index, false);
    if (command == 541 || command == 641) return Action(-1, 27, index, false);
    return {};
  }
  switch (command) {
    case 1: return Action(-1, 0, -1, true);
    case 10: return Action(-1, 13, -1, true);
    case 11: return Action(-1, 14, -1, true);
    case 12: return Action(-1, 15, -1, true);
    case 15:
      if (selected == 0 || selected == 1000) return Action(-1, 30, -1, false);
      if (selected == 1) return Action(-1, 0, -1, false);
      return Action(-1, 2, selected - 2, false);
    case 21: return Action(-1, 24, -1, false);
    case 22: return Action(-1, 25, -1, false);
    case 23: {
      CommandDispatch d = Action(-1, 22, -1, false);
      d.synchronize = true;
      return d;
    }
    case 30: return Action(-1, 30, -1, true);
    case 50: {
      CommandDispatch d = Action(-1, -1, -1, true);
      d.openHelp = true;
      return d;
    }
    case 111: return Action(-1, 111, -1, false);
    case 116: {
      CommandDispatch d = Action(1, 6, selected - 2, false);
      d.clearSelection = true;
      return d;
    }
    case 777: {
      CommandDispatch d;
      d.synchronize = true;
      return d;
    }
    default: return {};
  }
}

void RunCommand(unsigned command) {
  CPlanTree* tree = CurrentPlanTree();
  // Read before the action runs, because the action may change the tree. The same value later
  // tells ClearSelection which entry to clear.
  const int selected = tree ? tree->SelectedTreeItemToPlanIndex() : -1;
  CommandDispatch d = DispatchForCommand(command, selected);
  if (!d.runAction && !d.openHelp && !d.synchronize) {
    // Nothing to do is never done silently: a number nobody knows, or an
    // insertion into the plan without a place picked in its tree.
    const std::u16string number = zavek::os::Utf8ToUtf16(std::to_string(command));
    const std::u16string text = IsKnownCommand(command)
                                    ? u"Команда " + number + u" не выполнена: не выбрано место в плане обработки"
                                    : u"Неизвестная команда " + number + u": команда не выполнена";
    ShowModuleMessage(text);
    ReportCommandFailure(text);
    return;
  }
  if (d.openHelp) OpenHelp(1);
  if (d.runAction) ExecutePlanAction(d.kind, d.action, d.index);
  if (d.synchronize) SynchronizeWithModel();
  if (d.clearSelection) {
    // The tree is fetched again because the action may have created or replaced it since the first
    // lookup.
    if (CPlanTree* t = CurrentPlanTree()) t->ClearSelection(selected);
  }
  if (d.commandDone && g_Api7Application) g_Api7Application->CommandDone();
}

bool Is3DDocumentActive() {
  if (!g_Api7Application) return false;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) return false;
  const int type = document->Type();
  return type == kDocumentPart || type == kDocumentAssembly;
}

// Each pointer depends on the one before, so without an application or document they all become
// null. ActionBracket(0) is paired with ActionBracket(1) in ReleaseGlobalVariable.
void InitGlobalVariables() {
  g_ActiveDocument = g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
  g_ActiveFrame = g_ActiveDocument ? g_ActiveDocument->Frame(0) : nullptr;
  g_TopPart = g_ActiveDocument ? g_ActiveDocument->TopPart() : nullptr;
  if (g_ActiveDocument) g_ActiveDocument->ActionBracket(0);
}

void ReleaseGlobalVariable() {
  if (g_ActiveDocument) {
    try {
      g_ActiveDocument->ActionBracket(1);
    } catch (...) {
      // A closed document: nothing to end.
    }
  }
  g_TopPart = nullptr;
}

// Does nothing, and records no failure, when no part or assembly is active; the first use then
// stays pending. Exceptions from the plan are shown and recorded here, not passed on to the
// caller.
void ExecutePlanAction(int kind, int action, int index) {
  if (!Is3DDocumentActive()) return;
  if (!g_firstUseDone) {
    // Set before the nested calls, which come back through this function and would otherwise
    // recurse without end. They run before this call's own InitGlobalVariables, so the action
    // brackets do not nest. If the first action is 20 or 21 itself, no preparation is added.
    g_firstUseDone = 1;
    if (action != 20 && action != 21) {
      BusyScope busy;
      ExecutePlanAction(-1, 21, -1);
      ExecutePlanAction(-1, 20, -1);
    }
  }
  try {
    InitGlobalVariables();
    if (CPLAN* plan = GetPlan()) plan->ExecuteAction(kind, action, index);
  } catch (const Exception& e) {
    ShowHostMessage(e.TextString());
    ReportCommandFailure(e.TextString());
  } catch (const std::exception& e) {
    // A failed host call ends the action; the user is told.
    const std::u16string text = u"Действие не выполнено: " + zavek::os::Utf8ToUtf16(e.what());
    ShowModuleMessage(text);
    ReportCommandFailure(text);
  } catch (...) {
    ShowModuleMessage(u"Действие не выполнено");
    ReportCommandFailure(u"Действие не выполнено");
  }
  // Runs after success and failure alike, so that a bracket opened before an exception still gets
  // its closing call.
  try {
    ReleaseGlobalVariable();
  } catch (...) {
  }
}

// The order is 22, 21, 20. If this is also the first use, the call for 22 first triggers the
// preparation, and the whole sequence becomes 21, 20, 22, 21, 20.
void SynchronizeWithModel() {
  if (!CheckHostVersion(false)) return;
  BusyScope busy;
  ExecutePlanAction(-1, 22, -1);
  ExecutePlanAction(-1, 21, -1);
  ExecutePlanAction(-1, 20, -1);
}

// The plan's singletons go before the host interfaces, so the interfaces are still held while the
// tree, setup and plan are released. Clearing the flag makes the next action prepare the tree and
// plan again.
void ReleasePlanState() {
  ResetPostProcessorGlobals();
  ReleasePlanTree();
  ReleaseSPID();
  ReleasePlan();
  g_TopPart = nullptr;
  g_ActiveFrame = nullptr;
  g_ActiveDocument = nullptr;
  g_firstUseDone = 0;
}
