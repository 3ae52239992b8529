#pragma once
// CSPID: the machining setup of the part document: the work folder of the
// run, the NC coordinate system chosen in the part, the stock, the initial
// point, the safety zone, up to 100 tool positions, the three setup tables,
// the kernel solids of the part and of the stock, the display state of the
// setup's objects, the postprocessors available and the current one.
//
// One instance is the setup of the document (GetSPID makes it on first use,
// ReleaseSPID drops it); the setup panels hold working copies, which have no
// work folder; CSPID::ImportToolTable reads another part through a temporary
// one.
//
//   SPID.cpp         data, copy, accessors, postprocessor link, default stock
//   SPIDWork.cpp     work folder, part and stock model files
//   SPIDRecords.cpp  records "Zavek.MILL.SPID", "Zavek.MILL.LSC", "Zavek.MILL.TOOLS1"
//   SPIDTree.cpp     plan-tree nodes and the display toggles
//
// Each instance made by GetSPID gets a work folder of its own under the
// host's temporary folder, ".../TEMP_Zavek_MILL/NC_{GUID}" (mode 0700),
// which holds the exchange files of the run (kernel model files of the part
// and stock, step results, model copies, files of external programs) and is
// removed with them when the setup is released.
#include <cstdint>
#include <memory>
#include <string>

#include "display/Markers.h"
#include "platform/com/Bstr.h"
#include "platform/host/HostApi.h"
#include "platform/ui/WinTypes.h"
#include "setup/ParamTool.h"
#include "setup/PostProcessorsList.h"
#include "setup/TableObj.h"

class CPostProcessor;
class CModelTess;
class MbModel;
class MbSolid;
class CTreeCtrl;

constexpr int kMaxToolPositions = 100;

class CSPID {
 public:
  CSPID();
  ~CSPID();
  // A copy as CopyFrom gives it (no work folder).
  CSPID(const CSPID& other);
  CSPID& operator=(const CSPID& other);
  // Takes the setup's values from the source: coordinate system, the
  // postprocessors and the current one (found by name in this object's own
  // copy of the list), stock, tables, tool positions, initial point and
  // safety zone. Not the work folder, display state, plan-tree handles,
  // error latch, StepBezie, PripuskZ, meshes, solids or indTool.
  void CopyFrom(const CSPID& other);

  // ---- work folder and model files (SPIDWork.cpp)
  // Removes the work folders of earlier runs and makes a new one; the path
  // (no trailing separator) goes to folder. The parent is made when missing;
  // a folder that still cannot be made shows "Ошибка создания директории
  // сессии" (the path is set all the same). False on that failure.
  static bool CreateSessionFolder(Bstr& folder);
  // Deletes the work files and then the folder (which stays when something
  // else is left in it).
  static void DeleteSessionFiles(const Bstr& folder);
  // The part into "Model.c3d" of the work folder, and pPartSolid from it.
  // Returns the text shown to the user when it failed, else empty.
  std::u16string SavePartModel();
  // The stock into "Stock.c3d" of the work folder, and pStockSolid from it.
  // Returns the text shown to the user when it failed, else empty.
  std::u16string LoadStock();

  // ---- records (SPIDRecords.cpp)
  void Save_SPID();
  bool Load_SPID();
  void Save_LSC_Zavek();
  bool Load_LSC_Zavek();
  bool SaveTools();
  // storage null: the active document's.
  bool LoadTools(ComPtr<zavek::host::IStorageCollection> storage = nullptr);
  bool Delete_LSC_Zavek();
  bool Delete_SPID();
  // The tool positions of another part file into target (a working copy).
  static bool ImportToolTable(CSPID* target, const Bstr& path);

  // ---- accessors
  CPostProcessor* GetPostProcessor() const { return pPostProcessor; }
  void SetPostProcessor(CPostProcessor* p) { pPostProcessor = p; }
  CPostProcessor* FindPostProcessor();
  ParamTool* GetToolPosition(int index);
  int GetToolCount() const { return Npositions; }
  ParamTool* GetFixture(int index) { return TableGadgets.ObjectAt(index); }
  void GetStockBox(double& maxX, double& maxY, double& maxZ, double& minX, double& minY, double& minZ);
  // "Прокат", "Поковка", "Вытяжка", "Отливка" (code page 1251); null otherwise.
  const char* GetStockKindName() const;
  // pLSC with a reference for the caller; null when none.
  ComPtr<zavek::host::ICoordinateSystem> GetLSCObject() const { return pLSC; }
  // The NC coordinate system selected in the host document (nothing without one).
  void SelectLSC();
  Bstr GetStockFileName();
  bool HasSetupError() const { return !sSetupError.empty(); }
  // The first error of this setup object: "Ошибка:\n" + text in a message
  // box; later calls show nothing.
  void ShowSetupError(const std::u16string& text);
  // pPostProcessor follows sNamePostProcessor (its file read); without one
  // the message that operations go out in elementary moves.
  void LoadPostProcessor();
  // A setup without a stock body gets the default stock shape around the part.
  void InitDefaultStock();

  // ---- display and plan tree (SPIDTree.cpp)
  // The setup's objects in the 3D view (SetupDisplay.cpp). Each toggle
  // inverts its flag and shows or hides accordingly; showing assumes nothing
  // is shown yet (callers alternate through the toggles).
  void ToggleLSC();
  void ToggleStock();
  void ToggleFixtures();
  void ToggleMachineBase();
  // The coordinate-system marker model "XML/LSK.m3d" of the add-in's folder
  // (NC coordinates) at the NC origin.
  void ShowLscMarker();
  // Stock from a model file (method 0): its mesh in the stock colour and
  // transparency; predefined shape (method 1): the stock table's preview.
  void ShowStock();
  // The tool models' "isRotated" variable follows the spindle (flag 0 or 1)
  // for every position (index < 0) or one; for one position the model file
  // is rewritten and the caller's mesh (when it holds one) replaced by one
  // of the new model. The index after the last position handled.
  int SetToolsRotated(CModelTess*& mesh, int index, int flag);
  // The stock, fixture and machine-base meshes.
  void HideStock();
  void HideLscMarker();
  void HideInitialPoint();
  void InsertLscNode(CTreeCtrl* tree);
  void UpdateLscNode();
  // The tool table of the setup panel (SPIDToolList.cpp): row 0 keeps the
  // list's headers, row p + 1 shows position p as "number | name | wear | dL".
  // The number is marked " *" for a model picked from a file and " !!!" for
  // a missing model; a wear or length correction of 1e-5 or less is left
  // empty. Row currentRow + 1 is selected; currentRow is not changed.
  void FillToolList(zavek::host::IPropertyList& list, int& currentRow);
  void InsertStockNode(CTreeCtrl* tree);
  void UpdateToolsNode();

  // ---- members
  Bstr sSessionFolder{u""};  // set by GetSPID only
  bool isShowLSC = false;
  bool isShowStock = false;
  bool isShowFixtures = false;
  bool isShowMachineBase = false;
  ComPtr<zavek::host::ICoordinateSystem> pLSC;
  int32_t SposobBuildSource = 0;  // 0 model file, 1 predefined shape
  Bstr sFileModelSour{u""};
  Bstr sRefrModelSour{u""};
  HTREEITEM hLscNode = nullptr, hLscPostNode = nullptr, hLscNameNode = nullptr;
  HTREEITEM hStockNode = nullptr, hToolsNode = nullptr;
  HTREEITEM hToolNodes[kMaxToolPositions] = {};
  struct POINT3 {
    double X = 0, Y = 0, Z = 250.0;
  };
  POINT3 InitialPoint;
  Bstr sSetupError{u""};
  int32_t nSposobStock = 0;
  bool isRebuildStock = false;
  double StepBezie = 0.01;
  double PripuskZ = 0.0;
  C3DPointFace_SP InitialPointMarker;
  int32_t Npositions = 10;
  ParamTool Tools[kMaxToolPositions];
  CTableStock TableStock;
  CTableGadgets TableGadgets;
  CTableMachine TableMachine;
  struct SAFETY_ZONE {
    double Z0 = 20.0;   // safety plane ("_ZSAF")
    double Z1 = 100.0;  // upper plane ("_ZTOP"), the Z of the start point
  };
  SAFETY_ZONE SaftyZone;
  bool isTolerance = false;
  CModelTess* pLscMarker = nullptr;
  CModelTess* pStockMesh = nullptr;
  MbModel* pPartModel = nullptr;  // not owned; nothing in the setup sets it
  MbSolid* pPartSolid = nullptr;
  MbSolid* pStockSolid = nullptr;
  CPostProcessorsList PostProcessors;
  CPostProcessor* pPostProcessor = nullptr;  // into PostProcessors (or set from outside)
  Bstr sNamePostProcessor{u""};
  int32_t indTool = -1;

  // ---- operations' view of the setup (begin) ------------------------------
  // The positions seen as a list: push_back puts a tool into the first
  // position in use that holds none (no name, no file), else into a new
  // position after them (nothing past 100); back() is the position it
  // filled last; size() is Npositions.
  class ToolList {
   public:
    explicit ToolList(CSPID* owner) : owner_(owner) {}
    ToolList(const ToolList&) = delete;
    ToolList& operator=(const ToolList&) { return *this; }
    void push_back(const ParamTool& tool);
    ParamTool& back() { return owner_->Tools[last_ >= 0 ? last_ : owner_->Npositions - 1]; }
    ParamTool& operator[](int i) { return owner_->Tools[i]; }
    int size() const { return owner_->Npositions; }
    bool empty() const { return owner_->Npositions <= 0; }
    void clear() { owner_->Npositions = 0; }

   private:
    CSPID* owner_;
    int last_ = -1;
  };
  ToolList tools{this};
  // Former names of InitialPoint.X and .Y.
  double& InitialX = InitialPoint.X;
  double& InitialY = InitialPoint.Y;
  // ---- operations' view of the setup (end) --------------------------------

 private:
  MbModel* pStockModel_ = nullptr;  // the model file's items that pStockSolid may belong to
  void DropPartSolid();
  void DropStockSolid();
};

// The setup of the document, made (with its work folder) on first use.
CSPID* GetSPID();
// Deletes the work files and folder and the setup; the next GetSPID makes a
// new one. Nothing without a setup.
void ReleaseSPID();
// The setup when it exists, without making one.
CSPID* CurrentSPID();

// The plan-tree window's tree control as the setup reaches it (installed by
// the plan tree); without one the tree operations do nothing.
using SetupTreeAccessor = CTreeCtrl* (*)();
using SetupTreeImageIndex = int (*)(int bitmapId);
void SetSetupTreeAccessor(SetupTreeAccessor tree, SetupTreeImageIndex image);

// Whether the machining simulation is playing (reference-variable messages
// stay quiet then); installed by the simulation.
using SimulationPlayingProvider = bool (*)();
void SetSimulationPlayingProvider(SimulationPlayingProvider provider);
bool IsSimulationPlaying();
