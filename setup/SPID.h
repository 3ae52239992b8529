#pragma once
// CSPID: the machining setup of the part document. One instance is the setup
// of the document (GetSPID makes it on first use, ReleaseSPID drops it); the
// setup panels hold working copies, which have no work folder.
//
// This is the setup's start: its work folder. Each instance made by GetSPID
// gets a folder of its own under the user's temporary folder,
// ".../TEMP_Zavek_MILL/NC_{GUID}", which holds the exchange files of the
// run (kernel model files of the part and stock, step results, files of
// external programs) and is removed with them when the setup is released.
#include <string>
#include <vector>

#include "platform/com/Bstr.h"

class CPostProcessor;

// ---- operations' view of the setup (begin) --------------------------------
// One tool position of the setup: the values of its tool that the operations
// read. Filled by the setup's tool table.
class ParamTool {
 public:
  struct Variable {
    std::string name;  // 8-bit (code page 1251)
    double value = 0;
  };
  // The correction radius of the tool: its model variable "Rcorr", else half
  // of "d_centr" or of "__D"; 0 when it has none of them.
  double CorrectionRadius() const;
  // The model variable of that exact name, or null.
  double* FindVariable(const std::string& name);

  Bstr sPsevName{u""};  // display name
  Bstr sFileName{u""};  // model file; not empty when the position holds a tool
  bool isFileMissing = false;
  bool isLoaded = false;
  double Wear = 0;
  double CorrectX = 0, CorrectY = 0, CorrectZ = 0;  // CorrectZ: the length correction
  double BaseX = 0, BaseY = 0, BaseZ = 0;
  double Diameter = 0;
  double angle_side = 0;  // degrees
  double TypeValue = 0;   // model variable "TYPE_"
  double ExistsValue = 0; // set to 1.0 by the "_EXIS" query
  std::vector<Variable> variables;
};
// ---- operations' view of the setup (end) ----------------------------------

class CSPID {
 public:
  CSPID() = default;
  ~CSPID() = default;
  // Copies take everything but the work folder: a working copy has none,
  // and assigning a copy back leaves the instance's folder as it was.
  CSPID(const CSPID& other);
  CSPID& operator=(const CSPID& other);

  // Removes the work folders of earlier runs and makes a new one; the path
  // (no trailing separator) goes to folder. The parent is made when missing;
  // a folder that still cannot be made shows "Ошибка создания директории
  // сессии" (the path is set all the same). False on that failure.
  static bool CreateSessionFolder(Bstr& folder);
  // Deletes the work files and then the folder (which stays when something
  // else is left in it).
  static void DeleteSessionFiles(const Bstr& folder);

  // Full path of the work folder of this run; set by GetSPID only.
  Bstr sSessionFolder;

  // ---- operations' view of the setup (begin) ------------------------------
  // The least the operations read; the setup's own parts fill these values.
  // The tool of a position; null for a negative index or one past the end.
  ParamTool* GetToolPosition(int index);
  int GetToolCount() const { return static_cast<int>(tools.size()); }
  // The current postprocessor (not owned here); null when there is none.
  CPostProcessor* GetPostProcessor() const { return pPostProcessor; }

  struct SAFETY_ZONE {
    double Z0 = 0;  // safety plane ("_ZSAF")
    double Z1 = 0;  // retract plane ("_ZTOP")
  };
  SAFETY_ZONE SaftyZone;
  double InitialX = 0, InitialY = 0;  // the initial point
  std::vector<ParamTool> tools;
  CPostProcessor* pPostProcessor = nullptr;
  // ---- operations' view of the setup (end) --------------------------------
};

// The setup of the document, made (with its work folder) on first use.
CSPID* GetSPID();
// Deletes the work files and folder and the setup; the next GetSPID makes a
// new one. Nothing without a setup.
void ReleaseSPID();
// The setup when it exists, without making one.
CSPID* CurrentSPID();
