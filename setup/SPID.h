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
#include "platform/com/Bstr.h"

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
};

// The setup of the document, made (with its work folder) on first use.
CSPID* GetSPID();
// Deletes the work files and folder and the setup; the next GetSPID makes a
// new one. Nothing without a setup.
void ReleaseSPID();
// The setup when it exists, without making one.
CSPID* CurrentSPID();
