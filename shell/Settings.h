#pragma once
// Program-wide settings of the add-in: g_Settings, its settings file
// "Zavek_Mill_17.cfg" (2132 bytes, version 173) and the settings dialog 1501.
#include <cstdint>
#include <string>

#include "platform/ui/Dialog.h"

struct SETTINGS {
  SETTINGS();

  int32_t SettingsVersion;
  COLORREF ColorStock;
  COLORREF ColorRegionStock;
  COLORREF ColorRegion;
  COLORREF ColorFeedPath;
  COLORREF ColorRapidPath;
  COLORREF ColorPathAux;
  COLORREF ColorPathMarked;
  COLORREF ColorPath;
  COLORREF ColorHighlight;
  COLORREF ColorMesh;
  COLORREF ColorListBack;
  double StockTransparency;
  double RegionTransparency;
  double ApproxAccuracy;
  int32_t isVerticalArcsToLines;
  int32_t isAllArcsToLines;
  int32_t ArcFormat;
  double ArrowLength;
  int32_t isNoRapidArrows;
  double RapidSpeed;
  double ToolChangeTime;
  double SpindleTime;
  // Program names or paths, zero-terminated; the units after the terminator are zero.
  char16_t PythonPath[512];
  char16_t EditorPath[512];
  double ChamferWidthLimit;
  int32_t isTestVisualization;
  int32_t isSolidVisualization;
  // Cell size (mm) of the simulation's stock grid; not stored in the file.
  double SimulationCell;

  // Sets a path field (at most 511 units, the rest zero-filled); false when cut.
  static bool SetPath(char16_t (&field)[512], const std::u16string& value);
  static std::u16string GetPath(const char16_t (&field)[512]);
};

extern SETTINGS g_Settings;

constexpr int32_t kSettingsVersion = 173;
constexpr size_t kSettingsFileSize = 2132;
inline constexpr char kSettingsFileName[] = "Zavek_Mill_17.cfg";

// The file's bytes for a record, and the record of a file's bytes. ParseSettings
// checks size, version and every value; on failure it returns false with a
// reason and leaves `out` untouched.
std::string SerializeSettings(const SETTINGS& settings);
bool ParseSettings(const std::string& bytes, SETTINGS& out, std::string* reason = nullptr);
// The first value check that fails ("" when all pass), in the dialog's order
// and with its messages.
std::u16string FirstSettingsProblem(const SETTINGS& settings);

// The settings file: the host's settings folder and the file name (the user's
// settings folder without a host).
std::string SettingsFilePath();

enum class SettingsLoad { Loaded, Missing, Unreadable, Refused };
// Reads the file into g_Settings. A missing file changes nothing silently; an
// unreadable, short, damaged or wrong-version file, or one with values out of
// range, is reported through the core's message sink and g_Settings keeps
// every value it had.
SettingsLoad LoadSettings(std::string* reason = nullptr);
// Writes g_Settings to the file atomically; false (with a reason) on failure.
bool SaveSettings(std::string* reason = nullptr);

// The program to run for a settings path: a path with a '/' as it stands, a
// bare name ("python3") searched in PATH. Empty when not found or not executable.
std::string ResolveSettingsProgram(const char16_t (&field)[512]);

class CDialogSettings : public CDialog {
 public:
  explicit CDialogSettings(CWnd* parent = nullptr);

  void OnAllArcsClicked();
  void OnBrowsePython();
  void OnBrowseEditor();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void Browse(int editId);
  SETTINGS m_before;  // g_Settings as the dialog found it
};
