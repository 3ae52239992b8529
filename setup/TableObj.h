#pragma once
// The setup's tables of objects taken from host model files: predefined
// stock shapes (CTableStock), fixtures (CTableGadgets) and machine-base
// parts (CTableMachine). Each is a list of owned ParamTool rows with a
// selected row, the catalogue folder its rows come from, the kind given to
// them and the store key of its record.
//
// Record sKey: "Nobjects" (VT_I4), "indObj" (VT_INT); row i is the record
// "<sKey>.<i>" written by ParamTool::Save.
#include <cstdint>
#include <string>

#include "core/NodeList.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"
#include "setup/ParamTool.h"

class CModelTess;

class CTableObj {
 public:
  CTableObj();
  virtual ~CTableObj();
  CTableObj(const CTableObj&) = delete;
  // Deep copy: new rows copied from the other's; their display objects stay
  // with the source rows.
  CTableObj& operator=(const CTableObj& other);

  // Reads the table's record and its rows; false (rows untouched) when the
  // record is missing.
  virtual bool Load();
  virtual void SetPageTitles() {}
  // Writes the record and one record per row; false when the record cannot
  // be opened for writing.
  bool Save();

  // The row at the index; null outside 0 .. nRows-1.
  ParamTool* ObjectAt(int index) const;
  // The selected row; null when indObj is not a row.
  ParamTool* Selected() const { return ObjectAt(indObj); }
  // Destroys every row.
  void ClearRows();
  // Appends a new row owned by the table (its index, folder and kind set).
  ParamTool* AppendRow();
  // The rows replaced by one row per model file of the catalogue folder.
  void LoadPredefined();
  // Places the selected shape on the box (NC coordinates): its origin at the
  // centre of the top face, the variables A, B, C, D, H sized to the box.
  void FitSelectedToBox(double maxX, double maxY, double maxZ, double minX, double minY, double minZ);
  // sModelPath of the selected row after ParamTool::LoadModel; "" without a
  // valid selection.
  Bstr GetSelectedModelPath();
  // For every index below both tables' counts whose row is not the other's
  // row object: the row's model is resolved and loaded again.
  void ReloadChangedRows(const CTableObj& other);
  // Deletes the preview mesh.
  void DeletePreview();
  // Makes every row's mesh invisible (it stays built).
  void HideModels();
  // Every row's model in the view: a row with a mesh is made visible, the
  // others get one at their place and angles (rows without a model skipped).
  void BuildModels();
  // The selected row's model as the table's preview (NC coordinates), in
  // the stock colour / transparency when the table's flags say so, at the
  // row's angles and place. Nothing without a selection.
  void ShowSelectedPreview();

  ComPtr<IUnknown> controls[11];  // the controls of the table's page
  int32_t nRows = 0;
  CNodeList Rows;  // owned ParamTool*
  bool isPageEnabled = true;
  int32_t indObj = -1;
  Bstr sFolder{u""};
  Bstr sObjKind{u""};
  Bstr sKey{u""};
  CModelTess* pPreview = nullptr;
  bool isPreviewColor = false;
  bool isPreviewTransparent = false;
  bool hasListButtons = false;
  int32_t nTableNo = 0;
};

class CTableStock : public CTableObj {
 public:
  CTableStock();
  // As CTableObj::Load, then the rows follow the catalogue folder: one row
  // per file, each taking the saved values of the saved row of its file.
  bool Load() override;
  // Selects "Параллелепипед.m3d" and fits it around the part's solid (NC
  // box); nothing without a solid.
  void SelectDefaultShape(class MbSolid* partSolid);
};

class CTableGadgets : public CTableObj {
 public:
  CTableGadgets();
};

class CTableMachine : public CTableObj {
 public:
  CTableMachine();
};

// Deletes the work-folder copies of the table's models: every file of the
// folder named "<kind>_*.?3d".
void DeleteKindCopies(const CTableObj& table, const std::string& folder);
// True for a name "<prefix>*.?3d".
bool MatchesModelCopyName(const std::string& name, const std::string& prefix);
