#pragma once
// The catalogue dialogs. CCatalogTools (dialog 1201) browses one catalogue
// folder beside the add-in ("TOOLS", "DEVICES" or "MACHINES") as a tree,
// shows the parameters of the chosen model (the rows of its variable table
// for a standard model, its visible variables otherwise), hands back the
// chosen model and fills the caller's variable slots; it also makes
// sub-folders (CNewDirCatalog, dialog 1250), copies model files into the
// catalogue and deletes them.
//
// Tree items carry a number: 0 for the root, a folder's entry number, or a
// model's entry number plus kCatalogModelItem. An entry is the folder path of
// the item relative to the catalogue root, with backslashes ("" for the root,
// "F\" and "F\S\" below it).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/ui/Dialog.h"
#include "setup/ParamTool.h"

constexpr UINT kDialogCatalogTools = 1201;
constexpr UINT kDialogNewDirCatalog = 1250;
constexpr int kCatalogTree = 100;
constexpr int kCatalogList = 200;
constexpr int kCatalogPicture = 300;
constexpr int kCatalogLabel = 400;
constexpr int kCatalogCreateFolder = 500;
constexpr int kCatalogLoadFile = 501;
constexpr int kCatalogDeleteFile = 502;
// Model items are numbered from here on, folders below it.
constexpr int kCatalogModelItem = 1000000;

// Registers dialogs 1201 and 1250 with the ui layer (idempotent).
void RegisterCatalogDialogs();
// Registers the dialogs and installs the tool catalogue as the setup panel's
// catalogue runner.
void InstallCatalogDialogs();
// The catalogue of a kind ("Tool", "Device", "Machine") run modally: true
// after "Выбрать" with folder, name and extension set and the variable slots
// and count filled.
bool RunCatalogTools(const Bstr& kind, Bstr& folder, Bstr& name, Bstr& ext, ParamToolVariable* variables,
                     int32_t* count);

class CCatalogTools : public CDialog {
 public:
  // name: in, the caller's current model (without extension); out, the
  // chosen one. variables: the caller's 30 slots; count: their number.
  CCatalogTools(const Bstr& kind, Bstr* folder, Bstr* name, Bstr* ext, ParamToolVariable* variables,
                int32_t* count, CWnd* parent = nullptr);
  ~CCatalogTools() override;

  // Command handlers (buttons 500, 501, 502).
  void OnCreateFolder();
  void OnLoadFile();
  void OnDeleteFile();
  // Reads the catalogue folder into the tree and selects the caller's model.
  void FillTree();
  // Fills the list with the parameters of the selected model.
  void ShowModelParameters();

  // The catalogue folder on disk (empty for an unknown kind).
  const std::string& CatalogRoot() const { return catalogRoot_; }
  // The folder path of each entry and the list row chosen for it.
  const std::vector<std::u16string>& Entries() const { return entries_; }
  int CurrentEntry() const { return nEntry_; }
  int ShownVariableCount() const { return nVariables_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  bool IsModelItem(HTREEITEM item) const;
  HTREEITEM AddModelItem(const std::u16string& fileName, const std::u16string& entry, HTREEITEM parent);
  int AddEntry(const std::u16string& entry);
  std::string DiskPath(const std::u16string& relative) const;
  void EnableModelControls(bool enable);
  std::u16string CallerModelName() const;

  Bstr* pFolder_;
  Bstr* pName_;
  Bstr* pExt_;
  ParamToolVariable* pVariables_;
  int32_t* pCount_;
  std::u16string columnNames_[kMaxToolVariables];
  std::u16string varNames_[kMaxToolVariables];
  double varValues_[kMaxToolVariables] = {};
  std::u16string varNotes_[kMaxToolVariables];
  int nVariables_ = 0;     // the shown model's variables (the caller's count changes only on "Выбрать")
  bool isStandard_ = false;  // the shown model has a variable table
  CListCtrl* list_ = nullptr;
  CPictureCtrl* picture_ = nullptr;
  CTreeCtrl* tree_ = nullptr;
  std::u16string rootLabel_, kind_, folderName_, standardLabel_, otherLabel_;
  std::string catalogRoot_;
  std::vector<std::u16string> entries_;
  std::vector<int32_t> rows_;
  int32_t nEntry_ = 0;
  int32_t nListSel_ = 0;
  int32_t nColumns_ = 0;
  int32_t nRows_ = 0;
  std::u16string picturePath_;
  HTREEITEM remembered_ = nullptr;
};

// The name of a new catalogue folder (edit 100).
class CNewDirCatalog : public CDialog {
 public:
  explicit CNewDirCatalog(std::u16string* text, CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::u16string* text_;
};
