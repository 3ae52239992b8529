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
  // Every row's model file looked at again (ParamTool::CheckFileChanged);
  // always false.
  bool CheckFilesChanged(bool report);
  // Places the selected shape on the box (NC coordinates): its origin at the
  // centre of the top face, the variables A, B, C, D, H sized to the box.
  void FitSelectedToBox(double maxX, double maxY, double maxZ, double minX, double minY, double minZ);
  // sModelPath of the selected row after ParamTool::LoadModel; "" without a
  // valid selection. With `open`, the row's document where the load opened
  // it now, still open (ParamTool::LoadModelKeepOpen).
  Bstr GetSelectedModelPath(ComPtr<zavek::host::IDocument>* open = nullptr);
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

  // ---- the table's page of the setup panel (TablePage.cpp). Controls:
  // 0 the list, 1 its button bar, 2 the variable grid, 3..5 the offsets
  // X, Y, Z, 6..8 the rotations about X, Y, Z.
  // The controls, in that order, on the panel's tab; the page titles last.
  void BuildPage(zavek::host::IPropertyTab* tab, const std::u16string& iconText);
  void ShowControls();
  void HideControls();
  // The list's selection (1 when it was this table's list).
  int ShowRow(zavek::host::IPropertyControl* control, int item, bool selected);
  // A value of one of the page's controls changed (1 when handled): a
  // placement field, or the grid's current row (the r-th shown variable).
  // The changed row's mesh is deleted for the display to build it again.
  int OnControlChanged(zavek::host::IPropertyControl* control);
  // A button of the list's bar (1 when handled; 0 for another control or
  // when nothing was added).
  int OnButton(zavek::host::IPropertyControl* control, int buttonId);
  // A model file picked by the user as a new row; false when none was added.
  bool AddFromFile();
  void RefreshList();

  ComPtr<IUnknown> controls[11];  // the controls of the table's page
  bool isListEvents = true;       // list selections count (cleared around own refills)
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

// True when the two controls are different objects.
bool IsOtherControl(IUnknown* a, IUnknown* b);

class CTableStock : public CTableObj {
 public:
  CTableStock();
  // As CTableObj::Load, then the rows follow the catalogue folder: one row
  // per file, each taking the saved values of the saved row of its file.
  bool Load() override;
  void SetPageTitles() override;
  // Selects "Параллелепипед.m3d" and fits it around the part's solid (NC
  // box); nothing without a solid.
  void SelectDefaultShape(class MbSolid* partSolid);
};

class CTableGadgets : public CTableObj {
 public:
  CTableGadgets();
  void SetPageTitles() override;
};

class CTableMachine : public CTableObj {
 public:
  CTableMachine();
  void SetPageTitles() override;
};

// Deletes the work-folder copies of the table's models: every file of the
// folder named "<kind>_*.?3d".
void DeleteKindCopies(const CTableObj& table, const std::string& folder);
// True for a name "<prefix>*.?3d".
bool MatchesModelCopyName(const std::string& name, const std::string& prefix);
