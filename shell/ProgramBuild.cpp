#include "shell/ProgramBuild.h"

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/NodeList.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/Program.h"
#include "ncout/SubProgram.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "platform/com/ComError.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostServices.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/ProgramPanel.h"

namespace {

std::u16string Number(double value) { return zavek::os::Utf8ToUtf16(zavek::os::FormatG(value)); }

}  // namespace

void CheckSafetyPlanes(const CSPID& setup, const double* stockBox, std::vector<std::u16string>& faults) {
  const struct {
    const char16_t* name;
    double z;
  } planes[] = {{u"Плоскость безопасности", setup.SaftyZone.Z0}, {u"Плоскость отвода", setup.SaftyZone.Z1}};
  for (const auto& plane : planes) {
    if (!std::isfinite(plane.z) || std::fabs(plane.z) > kMaxPlaneZ) {
      faults.push_back(std::u16string(plane.name) + u": Z " + Number(plane.z) + u" вне допустимого диапазона (от -" +
                       Number(kMaxPlaneZ) + u" до " + Number(kMaxPlaneZ) + u")");
    } else if (stockBox && std::isfinite(stockBox[5]) && plane.z < stockBox[5]) {
      faults.push_back(std::u16string(plane.name) + u": Z " + Number(plane.z) + u" ниже верха заготовки (Z " +
                       Number(stockBox[5]) + u"), ускоренные перемещения пройдут через материал");
    }
  }
}

std::u16string ActivePartName() {
  if (!g_Api7Application) throw ComError(E_POINTER, "no host application");
  ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
  if (!document) throw ComError(E_POINTER, "no active document");
  ComPtr<zavek::host::IPart> part = document->TopPart();
  if (!part) throw ComError(E_POINTER, "the active document has no part");
  return part->Property("name");
}

void BuildProgramFromPlan(CPROGRAM& program, IMillPlan* plan) {
  if (!plan) return;
  // Everything asked of the host and the setup comes first.
  const std::u16string partName = ActivePartName();
  double box[6] = {};
  CSPID* setup = GetSPID();
  const bool haveBox = setup && GetPlanSetupLink().GetStockBox(*setup, box);

  program.BeginAssembly();
  CNodeList programList;       // every frame in output order
  CNodeList operationFrames;   // the frames of the operations among them
  CNodeList subPrograms;       // CSubProgram*, plan order
  try {
    const bool boxFrames = haveBox && ModalState.VERSION != "18";
    program.AppendHeaderFrames(programList, partName, boxFrames ? box : nullptr, boxFrames ? box + 3 : nullptr);
    const int count = plan->GetTurnCount();
    for (int i = 0; i < count; ++i) {
      CMill* operation = plan->GetTurn(i);
      if (!operation) continue;
      operation->MakeFramesFromPath();
      operation->AppendTitleComments(programList);
      // An excluded operation says so and writes nothing: frames left from an
      // earlier calculation never reach the program.
      if (operation->isExclude) continue;
      CNodeList frames;
      operation->CollectFrames(frames);
      for (CNode* node = frames.Head(); node; node = node->next) {
        programList.Append(node->As<CCadreISO>());
        operationFrames.Append(node->As<CCadreISO>());
      }
      for (CNode* node = operation->listSubPrograms.Head(); node; node = node->next)
        subPrograms.Append(node->As<CSubProgram>());
    }
  } catch (...) {
    // The frames made here belong to nobody yet; the operations keep theirs.
    std::unordered_set<const CCadreISO*> ofOperations;
    for (CNode* own = operationFrames.Head(); own; own = own->next) ofOperations.insert(own->As<CCadreISO>());
    for (CNode* node = programList.Head(); node; node = node->next) {
      CCadreISO* frame = node->As<CCadreISO>();
      if (!ofOperations.count(frame)) delete frame;
    }
    throw;
  }
  program.FinishAssembly(programList, operationFrames, subPrograms);

  // Planes the tool would rapid through the stock at, and operations that
  // could not be computed: the program must not be written with them.
  program.assemblyFaults.clear();
  if (setup) CheckSafetyPlanes(*setup, haveBox ? box : nullptr, program.assemblyFaults);
  const int count = plan->GetTurnCount();
  for (int i = 0; i < count; ++i) {
    CMill* operation = plan->GetTurn(i);
    if (!operation) continue;
    const std::u16string reason = operation->FailureText();
    if (reason.empty()) continue;
    program.assemblyFaults.push_back(u"Операция «" + operation->sNameMill.Utf16() + u"» не рассчитана: " + reason);
  }
}

void BuildProgramFromCurrentPlan(CPROGRAM& program) { BuildProgramFromPlan(program, CurrentPlan()); }

namespace {

PARAMETERS* CurrentPlanScope() {
  CPLAN* plan = CurrentPlan();
  return plan ? plan->GetPlanScope() : nullptr;
}

}  // namespace

void InstallProgramServices() {
  SetProgramAssembler(&BuildProgramFromCurrentPlan);
  PlanServices& services = GetPlanServices();
  services.buildProgram = [](CPROGRAM& program) { program.BuildFromPlan(); };
  services.runProgramPanel = &RunProgramPanel;
  // The End frame and the frames without a parent scope read the plan's
  // variables through this scope (CPROGRAM::FinishAssembly).
  SetPlanScopeProvider(&CurrentPlanScope);
}

namespace {
// The services are there as soon as the add-in is loaded.
const bool g_programServicesInstalled = (InstallProgramServices(), true);
}  // namespace
