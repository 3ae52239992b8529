// CSPID: data, copy, accessors, the postprocessor link, the error latch and
// the default stock; the setup singleton.
#include "setup/SPID.h"

#include <string>

#include "core/MathFacade.h"
#include "core/SolidGateway.h"
#include "display/ModelTess.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SetupValues.h"

namespace {

// Owned here: GetSPID creates it and ReleaseSPID deletes it.
CSPID* g_SPID = nullptr;
SimulationPlayingProvider g_SimulationPlaying = nullptr;

}  // namespace

void SetSimulationPlayingProvider(SimulationPlayingProvider provider) { g_SimulationPlaying = provider; }
// Without an installed provider the answer is false.
bool IsSimulationPlaying() { return g_SimulationPlaying && g_SimulationPlaying(); }

// ---------------------------------------------------------------- life cycle

CSPID::CSPID() {
  for (int i = 0; i < kMaxToolPositions; ++i) Tools[i].nIndex = i;
}

// Delegating to the default constructor first gives the copy null solids and meshes of its own. A
// memberwise copy would share those pointers, and both destructors would release them.
CSPID::CSPID(const CSPID& other) : CSPID() { CopyFrom(other); }

// Releases the solids and meshes, null ones included. pPostProcessor is not deleted, since it
// normally points into PostProcessors, which frees its own entries.
CSPID::~CSPID() {
  DropPartSolid();
  DropStockSolid();
  delete pLscMarker;
  delete pStockMesh;
}

CSPID& CSPID::operator=(const CSPID& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void CSPID::CopyFrom(const CSPID& o) {
  pLSC = o.pLSC;
  sNamePostProcessor = o.sNamePostProcessor;
  PostProcessors = o.PostProcessors;
  // The list assignment has just made new entries, so the source's pointer would refer to the
  // other setup's list. The name and list must be copied before this search, which gives null when
  // the name is not in the list.
  pPostProcessor = PostProcessors.Find(sNamePostProcessor);
  SposobBuildSource = o.SposobBuildSource;
  sFileModelSour = o.sFileModelSour;
  sRefrModelSour = o.sRefrModelSour;
  isRebuildStock = o.isRebuildStock;
  nSposobStock = o.nSposobStock;
  TableStock = o.TableStock;
  TableGadgets = o.TableGadgets;
  TableMachine = o.TableMachine;
  isTolerance = o.isTolerance;
  Npositions = o.Npositions;
  // Copies all 100 positions, including those at or above Npositions.
  for (int i = 0; i < kMaxToolPositions; ++i) Tools[i] = o.Tools[i];
  InitialPoint = o.InitialPoint;
  SaftyZone = o.SaftyZone;
}

// ---------------------------------------------------------------- accessors

ParamTool* CSPID::GetToolPosition(int index) {
  // Npositions is a public field, so the array size is checked as well as the count in use.
  if (index < 0 || index >= Npositions || index >= kMaxToolPositions) return nullptr;
  return &Tools[index];
}

CPostProcessor* CSPID::FindPostProcessor() { return PostProcessors.Find(sNamePostProcessor); }

void CSPID::GetStockBox(double& maxX, double& maxY, double& maxZ, double& minX, double& minY, double& minZ) {
  CMathFacade().SolidBoxLSC(pStockSolid, maxX, maxY, maxZ, minX, minY, minZ);
}

// The names are converted once and kept in a static array, so the returned pointer stays valid
// after the call.
const char* CSPID::GetStockKindName() const {
  static const std::string kNames[] = {zavek::os::Utf8ToCp1251("Прокат"), zavek::os::Utf8ToCp1251("Поковка"),
                                       zavek::os::Utf8ToCp1251("Вытяжка"), zavek::os::Utf8ToCp1251("Отливка")};
  if (nSposobStock < 0 || nSposobStock > 3) return nullptr;
  return kNames[nSposobStock].c_str();
}

Bstr CSPID::GetStockFileName() {
  if (SposobBuildSource == 0) return sFileModelSour;
  if (SposobBuildSource == 1) return TableStock.GetSelectedModelPath();
  return Bstr(u"");
}

void CSPID::ShowSetupError(const std::u16string& text) {
  // The stored text serves as the latch and is set before the message box opens, so an error
  // raised meanwhile shows no second box.
  if (!sSetupError.empty()) return;
  sSetupError = Bstr(u"Ошибка:\n" + text);
  SetupMessageBox(sSetupError.Utf16(), 48);
}

// ---------------------------------------------------------------- postprocessor and default stock

void CSPID::LoadPostProcessor() {
  pPostProcessor = PostProcessors.Find(sNamePostProcessor);
  if (pPostProcessor) {
    // The globals are installed only after a successful read. A file that cannot be read is
    // treated like a missing one: null pointer and the message below.
    if (pPostProcessor->Read())
      pPostProcessor->InstallGlobals();
    else
      pPostProcessor = nullptr;
  }
  if (!pPostProcessor)
    SetupMessageBox(u"Не обнаружен постпроцессор " + sNamePostProcessor.Utf16() +
                        u"\nВсе обработки будут приняты в элементарных перемещениях",
                    48);
}

void CSPID::InitDefaultStock() {
  if (pStockSolid) return;
  // The order matters: SavePartModel provides pPartSolid, the default shape is chosen from that
  // solid, and LoadStock then builds the stock from the chosen shape.
  SavePartModel();
  SposobBuildSource = 1;
  TableStock.LoadPredefined();
  TableStock.SelectDefaultShape(pPartSolid);
  LoadStock();
}

// ---------------------------------------------------------------- operations' view

void CSPID::ToolList::push_back(const ParamTool& tool) {
  if (owner_->Npositions < 0) owner_->Npositions = 0;
  // The first position in use that holds no tool yet (a new setup has ten
  // empty ones), else a new position after them.
  int at = 0;
  // With ten positions and tools in 0 to 2, the search stops at 3 and Npositions stays 10. With
  // all ten filled it stops at 10 and the count becomes 11.
  while (at < owner_->Npositions &&
         (!owner_->Tools[at].sToolName.empty() || !owner_->Tools[at].sFileName.empty()))
    ++at;
  if (at >= kMaxToolPositions) return;
  ParamTool& position = owner_->Tools[at];
  position = tool;
  // The assignment above also copied the source's index, so the position's own number is put back.
  position.nIndex = at;
  if (at >= owner_->Npositions) owner_->Npositions = at + 1;
  last_ = at;
}

// ---------------------------------------------------------------- the singleton

CSPID* GetSPID() {
  if (!g_SPID) {
    g_SPID = new CSPID();
    CSPID::CreateSessionFolder(g_SPID->sSessionFolder);
    // The kernel gateway's exchange files go to the setup's work folder.
    g_SolidGateway.workFolder = [] { return g_SPID ? g_SPID->sSessionFolder.Utf8() : std::string(); };
  }
  return g_SPID;
}

CSPID* CurrentSPID() { return g_SPID; }

void ReleaseSPID() {
  if (!g_SPID) return;
  // Goes before the delete because the folder path is stored in the setup itself.
  CSPID::DeleteSessionFiles(g_SPID->sSessionFolder);
  delete g_SPID;
  g_SPID = nullptr;
}
