#pragma once
// ParamTool: the record behind every object of the setup that comes from a
// host model file: each tool position of CSPID and every row of the three
// setup tables (stock shapes, fixtures, machine-base parts). It holds the
// names and file references of the model, the cost-estimate values, the
// placement, up to 30 model variables with their formulas, the tool sizes
// derived from them, and the display objects built from the model.
//
//   ParamTool.cpp       the record, its copy and its storage in the document
//   ParamToolModel.cpp  the model file: work-folder copy, opening it in the
//                       host, exchanging variables, designations
//
// Display objects (pUnits, pMesh) belong to the row that holds them: a copy
// of a row starts without them, and assigning a row drops the target's own.
#include <cstdint>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/host/HostApi.h"

class CUnitChain;
class CModelTess;

// The empty text the fields of a record start with, one text shared by
// all of them (a record holds about a hundred; a setup has over a hundred
// records).
const Bstr& EmptyToolText();

// One model variable of a row.
struct ParamToolVariable {
  Bstr sName = EmptyToolText();
  // The note as the model gives it (not stored). Last character '*': a
  // reference variable (never written into the model); '%': hidden (not
  // shown, never written). A part between the last '{' and the last '}'
  // holds a formula.
  Bstr sNote = EmptyToolText();
  double Value = 0;
  Bstr Form = EmptyToolText();  // formula text; empty for a plain value
  bool isFormValid = false;  // the formula evaluated when the row was last loaded
  double ValueD = 0;         // fallback of a formula that does not evaluate

  bool IsReference() const;  // note ends with '*'
  bool IsHidden() const;     // note ends with '%'
};

constexpr int kMaxToolVariables = 30;

// Set while tool rows are read without reopening their models (a moved tool
// row of the setup panel, the import of another part's tool table).
extern uint8_t g_NoModelRefresh;

// The plan's tool record layout (CPLAN::VersionTool): from 18 on the variable
// values are named "n", "v", "f" + slot; below 18 "sName", "Value", "Form".
// The plan installs an accessor to its member; without one the setup keeps
// its own value (18).
using VersionToolAccessor = int32_t* (*)();
void SetVersionToolAccessor(VersionToolAccessor accessor);
int32_t& VersionTool();

// A new text "\TOOLS\".
Bstr ToolsCatalogDir();

class ParamTool {
 public:
  ParamTool();
  ParamTool(const ParamTool& other);
  ParamTool& operator=(const ParamTool& other);
  virtual ~ParamTool();

  // Every default of a new row. Display objects the row holds are deleted.
  virtual void Reset();
  // Deletes pUnits (the setup panel rebuilds a row's display).
  void ReleaseUnits();
  // Same names and isFromCatalog, and the values of slots 0 .. Npv-1 within
  // 1e-4 slot by slot.
  bool IsSameAs(const ParamTool& other) const;

  // ---- storage (ParamTool.cpp). The record of the key in the document
  // store; storage null: the active document's.
  void Save(const Bstr& key, ComPtr<zavek::host::IStorageCollection> storage = nullptr);
  // False when the record is missing (the row unchanged). A value that does
  // not convert raises ComError.
  bool Load(const Bstr& key, ComPtr<zavek::host::IStorageCollection> storage = nullptr);
  // Derived sizes from the variables as a stored row gives them.
  void DeriveSizesFromVariables();

  // ---- model file (ParamToolModel.cpp)
  // Opens the model once (copy into the work folder, variables both ways).
  void LoadModel();
  // The same, for a caller that reads the model next: where the model is
  // opened now, its document (saved where the row changed it) is handed
  // over still open, for the caller to close; null where it was loaded
  // before, is not a catalogue model, or could not be opened or saved.
  ComPtr<zavek::host::IDocument> LoadModelKeepOpen();
  // sModelPath: the work-folder copy "<kind>_<index+1>.m3d" of a catalogue
  // model, or the picked file itself.
  void ResolveModelFile(int index);
  void ReadModelVariables(zavek::host::IPart* part);
  void WriteModelVariables(zavek::host::IPart* part);
  void ReadFileModel();
  // A tool row's model file looked at again: a missing file is reported and
  // marks the row; a file written since the row last looked is read again
  // (reported with the flag) and true is answered. Rows of other catalogues
  // than the tools' answer false.
  bool CheckFileChanged(bool report);
  void ApplyVariablesToModel();
  bool ChooseTableRow();
  void GetGostDesignation();
  void GetFullDesignation();
  // The catalogue file of a catalogue row (add-in folder + sCatalogDir +
  // sFileName); empty when the name leaves the catalogue folder.
  std::string CatalogFilePath() const;
  // The slot of that name (first match), or null.
  ParamToolVariable* FindSlot(const Bstr& name);

  bool isFromCatalog;
  Bstr sToolName;
  Bstr sPsevName;   // display name
  Bstr sFileName;   // relative to the catalogue folder, or a full path for a picked file
  Bstr sRefrName;   // a picked file below the document's folder: the rest of its path
  Bstr sModelPath;  // the file actually opened
  Bstr sTableRow;
  Bstr sMark;
  Bstr sGOST;
  Bstr sFullName;
  Bstr sExt;
  double ToolPrice;
  double ToolNorm;
  int32_t nTimeFileHigh;
  int32_t nTimeFileLow;
  Bstr sCatalogDir;  // "\TOOLS\", "\STOCKS\", "\DEVICES\", "\MACHINES\"
  Bstr sKind;        // "Tool", "Stock", "Device", "Base"
  int32_t Position;
  int32_t nIndex;
  double Wear;
  double CorrectX, CorrectY, CorrectZ;
  double AngleX, AngleY, AngleZ;  // degrees
  int32_t M34;
  CUnitChain* pUnits;
  bool isModelMissing;
  double ExistValue;
  ParamToolVariable Variables[kMaxToolVariables];
  int32_t Npv;
  bool isFileResolved;
  bool isModelLoaded;
  double CornerR;
  double Diameter;
  double Rcorr;
  double d_centr;
  double angle_side;
  double nType;
  bool hasVariableTable;
  bool isRotated;
  CModelTess* pMesh;

  // ---- operations' view of the setup (begin) ------------------------------
  // A model variable as the operations add and read it (8-bit name).
  struct Variable {
    std::string name;  // code page 1251
    double value = 0;
  };
  // The variable slots seen as a list: push_back fills the next free slot
  // (nothing past 30), size() is Npv.
  class VariableList {
   public:
    explicit VariableList(ParamTool* owner) : owner_(owner) {}
    VariableList(const VariableList&) = delete;
    VariableList& operator=(const VariableList&) { return *this; }  // the slots are copied with the row
    void push_back(const Variable& v);
    int size() const { return owner_->Npv; }
    bool empty() const { return owner_->Npv == 0; }
    void clear() { owner_->Npv = 0; }

   private:
    ParamTool* owner_;
  };
  VariableList variables{this};
  // The correction radius of the tool: its model variable "Rcorr", else half
  // of "d_centr" or of "__D"; 0 when it has none of them.
  double CorrectionRadius() const;
  // The value of the model variable of that exact name (8-bit), or null.
  double* FindVariable(const std::string& name);
  // Former names of nType and ExistValue.
  double& TypeValue = nType;
  double& ExistsValue = ExistValue;
  double BaseX = 0, BaseY = 0, BaseZ = 0;
  // ---- operations' view of the setup (end) --------------------------------

 private:
  void CopyValues(const ParamTool& other);
  void DeleteDisplay();
  ComPtr<zavek::host::IDocument> LoadModelDocument(bool keepOpen);
};
