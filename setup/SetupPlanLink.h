#pragma once
// The plan's view of the machining setup (CPlanSetupLink, shell/Plan.h) over
// CSPID, and the setup's answers to the machining region (part solid, stock
// solid, part model). The shell installs both when the add-in connects.
//
// The setup and coordinate-system panels are RunSpidPanel and RunLscPanel
// (setup/SetupPanels.h); SetSetupPanelRunners replaces them (tests, other
// front ends).
#include "shell/Plan.h"

class CSPID;
class MbModel;
class MbSolid;

class CSetupPlanLink final : public CPlanSetupLink {
 public:
  bool HasLscObject(CSPID& setup) override;
  std::u16string GetStockFileName(CSPID& setup) override;
  void InitDefaultStock(CSPID& setup) override;
  int RunSpidPanel(CSPID& setup) override;
  int RunLscPanel(CSPID& setup) override;
  bool SaveSpid(CSPID& setup) override;
  bool LoadSpid(CSPID& setup) override;
  bool DeleteSpid(CSPID& setup) override;
  bool SaveLsc(CSPID& setup) override;
  bool LoadLsc(CSPID& setup) override;
  bool DeleteLsc(CSPID& setup) override;
  std::u16string SavePartModel(CSPID& setup) override;
  std::u16string LoadStock(CSPID& setup) override;
  void LoadPostProcessor(CSPID& setup) override;
  void InsertLscNode(CSPID& setup, CTreeCtrl* tree) override;
  void InsertStockNode(CSPID& setup, CTreeCtrl* tree) override;
  void UpdateLscNode(CSPID& setup) override;
  HTREEITEM GetLscNode(CSPID& setup) override;
  HTREEITEM GetStockNode(CSPID& setup) override;
  bool IsShown(CSPID& setup, int what) override;
  // Switches the flag; what is switched off is hidden at once (showing
  // waits for the model meshes of the display layer).
  void ToggleDisplay(CSPID& setup, int what) override;
  bool GetStockBox(CSPID& setup, double box[6]) override;
  int GetStockKind(CSPID& setup) override;
  std::u16string GetStockKindName(CSPID& setup) override;
  int GetFixtureCount(CSPID& setup) override;
  ParamTool* GetFixture(CSPID& setup, int index) override;
  std::u16string GetRowText(CSPID& setup, bool fixture, int index, const std::string& member) override;
};

// The one instance the shell installs with SetPlanSetupLink.
CSetupPlanLink& SetupPlanLink();

// Replacements of the setup and coordinate-system panels (1 after OK, 2
// after Cancel); null: the panels themselves.
using SetupPanelRunner = int (*)(CSPID&);
void SetSetupPanelRunners(SetupPanelRunner spidPanel, SetupPanelRunner lscPanel);

// What the machining region reads of the document's setup (null without a
// setup or without the solid); nothing belongs to the caller.
MbSolid* SetupPartSolid();
MbSolid* SetupStockSolid();
MbModel* SetupPartModel();
