/*
 * Keeps one global settings record, stores it as a fixed-offset binary file and lets the user edit
 * it in a dialog. Loading goes from file bytes through ParseSettings, which fills a copy and
 * replaces g_Settings once every check has passed; saving turns g_Settings into bytes and writes
 * them in one atomic step. The dialog works on g_Settings directly, so it takes a copy on opening
 * and puts that back on cancel, on a refused value or on a failed save. A connected host decides
 * the folder; without one the user's settings folder is used.
 */
#include "shell/Settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/CoreMessages.h"
#include "platform/com/ComError.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"
#include "shell/Resources.h"

SETTINGS g_Settings;

// Fields that the file does not carry, such as the colours, start from these values and survive a
// load, because ParseSettings begins with a copy of the current record. The defaults lie within
// the limits of FirstSettingsProblem, for example SpindleTime 0.25 against a minimum of 0.1, and
// should stay there, or a file saved from them would be refused on the next load.
SETTINGS::SETTINGS() {
  SettingsVersion = kSettingsVersion;
  ColorStock = 0xBEC8AA;
  ColorRegionStock = 0xBEC8AA;
  ColorRegion = 0xFF9664;
  ColorFeedPath = 0x780096;
  ColorRapidPath = 0x0096FF;
  ColorPathAux = 0xFF0000;
  ColorPathMarked = 0xFFFF00;
  ColorPath = 0xFFC8FF;
  ColorHighlight = 0x00FF00;
  ColorMesh = 0xBEC8AA;
  ColorListBack = 0xFAFAFA;
  StockTransparency = 50.0;
  RegionTransparency = 50.0;
  ApproxAccuracy = 0.1;
  isVerticalArcsToLines = 0;
  isAllArcsToLines = 0;
  ArcFormat = 0;
  ArrowLength = 5.0;
  isNoRapidArrows = 0;
  RapidSpeed = 10.0;
  ToolChangeTime = 10.0;
  SpindleTime = 0.25;
  // On this platform the interpreter is "python3" found in PATH when it is
  // first run, and the editor the system's default text editor.
  SetPath(PythonPath, u"python3");
  SetPath(EditorPath, u"editor");
  ChamferWidthLimit = 5.0;
  isTestVisualization = 1;
  isSolidVisualization = 0;
  SimulationCell = 0.1;
}

// Clearing the whole field first removes the tail of a longer earlier path and supplies the
// terminator. With 600 units given, 511 are copied, unit 511 stays zero and the result is false.
bool SETTINGS::SetPath(char16_t (&field)[512], const std::u16string& value) {
  std::memset(field, 0, sizeof(field));
  size_t n = std::min<size_t>(value.size(), 511);
  std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n), field);
  return n == value.size();
}

// The bound of 512 keeps the scan inside the field even when it holds no terminator; the result is
// then all 512 units.
std::u16string SETTINGS::GetPath(const char16_t (&field)[512]) {
  size_t n = 0;
  while (n < 512 && field[n]) ++n;
  return std::u16string(field, n);
}

// ---------------------------------------------------------------- file format

namespace {

// Writes the lowest byte first whatever the byte order of the machine: 173 is 0xAD and becomes AD
// 00 00 00. The caller must have sized the string to hold at + 4 bytes.
void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // The cast through unsigned char matters where char is signed: a byte of 0xAD would otherwise
  // widen to 0xFFFFFFAD and set all the higher bits of the result.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + static_cast<size_t>(i)])) << (8 * i);
  return v;
}
void PutI32(std::string& b, size_t at, int32_t v) { PutU32(b, at, static_cast<uint32_t>(v)); }
int32_t GetI32(const std::string& b, size_t at) { return static_cast<int32_t>(GetU32(b, at)); }
// The bit pattern is copied with memcpy, since reading a double through an integer pointer is
// undefined. Low half first, then high half, gives one little-endian 8-byte number.
void PutF64(std::string& b, size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutU32(b, at, static_cast<uint32_t>(bits));
  PutU32(b, at + 4, static_cast<uint32_t>(bits >> 32));
}
double GetF64(const std::string& b, size_t at) {
  uint64_t bits = GetU32(b, at) | (static_cast<uint64_t>(GetU32(b, at + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
void PutPath(std::string& b, size_t at, const char16_t (&field)[512]) {
  // Written whole; the units after the terminator are zero.
  bool ended = false;
  for (size_t i = 0; i < 512; ++i) {
    char16_t c = ended ? 0 : field[i];
    if (c == 0) ended = true;
    b[at + 2 * i] = static_cast<char>(c & 0xFF);
    b[at + 2 * i + 1] = static_cast<char>(c >> 8);
  }
}
// False when the field has no terminator within its 512 units.
bool GetPath(const std::string& b, size_t at, char16_t (&field)[512]) {
  // Units after the first zero in the file are ignored and stay zero in the field. When no zero is
  // found the field ends up full and unterminated, so the caller has to discard it.
  std::memset(field, 0, sizeof(field));
  for (size_t i = 0; i < 512; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<unsigned char>(b[at + 2 * i]) |
                                       (static_cast<unsigned char>(b[at + 2 * i + 1]) << 8));
    if (c == 0) return true;
    field[i] = c;
  }
  return false;
}

bool IsFlag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

// The offsets are packed without padding and are repeated in ParseSettings. Moving, adding or
// resizing a field means changing both functions and kSettingsFileSize together, and a new
// kSettingsVersion so that files of the earlier layout are turned away.
std::string SerializeSettings(const SETTINGS& s) {
  std::string b(kSettingsFileSize, '\0');
  PutI32(b, 0, s.SettingsVersion);
  PutF64(b, 4, s.StockTransparency);
  PutF64(b, 12, s.RegionTransparency);
  PutF64(b, 20, s.ApproxAccuracy);
  PutI32(b, 28, s.isVerticalArcsToLines);
  PutI32(b, 32, s.isAllArcsToLines);
  PutI32(b, 36, s.ArcFormat);
  PutF64(b, 40, s.ArrowLength);
  PutI32(b, 48, s.isNoRapidArrows);
  PutF64(b, 52, s.RapidSpeed);
  PutF64(b, 60, s.ToolChangeTime);
  PutF64(b, 68, s.SpindleTime);
  // A path takes 512 units of 2 bytes, 1024 in all: 76 + 1024 = 1100 for the editor and 1100 +
  // 1024 = 2124 for the first flag. The last flag at 2128 ends at 2132, the file size.
  PutPath(b, 76, s.PythonPath);
  PutPath(b, 1100, s.EditorPath);
  PutI32(b, 2124, s.isTestVisualization);
  PutI32(b, 2128, s.isSolidVisualization);
  return b;
}

// Each test is written as !(value >= limit) instead of value < limit so that a NaN, for which
// every comparison is false, fails too. Transparency may be 1 but not 100. OnOK repeats these
// limits and texts, so a change here belongs there as well.
std::u16string FirstSettingsProblem(const SETTINGS& s) {
  if (!(s.ApproxAccuracy >= 0.001)) return u"Точность аппроксимации  должна быть >= 0.001";
  if (!(s.StockTransparency >= 1) || !(s.RegionTransparency >= 1)) return u"Прозрачность должна быть >= 1%";
  if (!(s.StockTransparency < 100) || !(s.RegionTransparency < 100)) return u"Прозрачность должна быть < 100%";
  if (!(s.RapidSpeed >= 0.5)) return u"Скорость быстрых перемещений должна быть >= 0.5 м/мин";
  if (!(s.SpindleTime >= 0.1)) return u"Длительность вкл./выкл. шпинделя должна быть >= 0.1 сек";
  if (!(s.ToolChangeTime >= 0.1)) return u"Длительность смены инструментальной позиции должна быть >= 0.1 сек";
  return {};
}

bool ParseSettings(const std::string& bytes, SETTINGS& out, std::string* reason) {
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  // The version occupies the first four bytes, so they must exist before it is read.
  if (bytes.size() < 4) return fail("the file is too short");
  int32_t version = GetI32(bytes, 0);
  // Testing the version ahead of the size gives a file of another version the fitting reason, even
  // when its length differs too. The fixed offsets below may be read only after both tests.
  if (version != kSettingsVersion) return fail("the file has version " + std::to_string(version) + ", not 173");
  if (bytes.size() != kSettingsFileSize)
    return fail("the file has " + std::to_string(bytes.size()) + " bytes, not 2132");
  SETTINGS s = out;  // colours, the chamfer limit and the stock grid cell are not in the file
  s.SettingsVersion = version;
  s.StockTransparency = GetF64(bytes, 4);
  s.RegionTransparency = GetF64(bytes, 12);
  s.ApproxAccuracy = GetF64(bytes, 20);
  s.isVerticalArcsToLines = GetI32(bytes, 28);
  s.isAllArcsToLines = GetI32(bytes, 32);
  s.ArcFormat = GetI32(bytes, 36);
  s.ArrowLength = GetF64(bytes, 40);
  s.isNoRapidArrows = GetI32(bytes, 48);
  s.RapidSpeed = GetF64(bytes, 52);
  s.ToolChangeTime = GetF64(bytes, 60);
  s.SpindleTime = GetF64(bytes, 68);
  if (!GetPath(bytes, 76, s.PythonPath)) return fail("the Python path has no end");
  if (!GetPath(bytes, 1100, s.EditorPath)) return fail("the editor path has no end");
  s.isTestVisualization = GetI32(bytes, 2124);
  s.isSolidVisualization = GetI32(bytes, 2128);

  // Infinity would pass the lower limits checked next, for example RapidSpeed >= 0.5, so
  // non-finite numbers are refused here first.
  for (double v : {s.StockTransparency, s.RegionTransparency, s.ApproxAccuracy, s.ArrowLength, s.RapidSpeed,
                   s.ToolChangeTime, s.SpindleTime})
    if (!std::isfinite(v)) return fail("a number is not finite");
  std::u16string problem = FirstSettingsProblem(s);
  if (!problem.empty()) return fail(zavek::os::Utf16ToUtf8(problem));
  if (!(s.ArrowLength >= 0)) return fail("the arrow length is negative");
  if (!IsFlag(s.isVerticalArcsToLines) || !IsFlag(s.isAllArcsToLines) || !IsFlag(s.isNoRapidArrows) ||
      !IsFlag(s.isTestVisualization) || !IsFlag(s.isSolidVisualization))
    return fail("a flag is neither 0 nor 1");
  // The value is used as the index of the dialog's list 203, which has two entries: 0 is the arc
  // radius R, 1 the arc centre I J.
  if (s.ArcFormat != 0 && s.ArcFormat != 1) return fail("the arc format is neither 0 nor 1");
  out = s;
  return true;
}

// ---------------------------------------------------------------- load and save

std::string SettingsFilePath() {
  std::string folder;
  // With a host connected its answer is final: if it throws, the path is empty and the user's
  // folder is not tried instead. LoadSettings treats an empty path as a missing file, SaveSettings
  // as a failure.
  if (g_Api7Application) {
    try {
      folder = zavek::os::Utf16ToUtf8(g_Api7Application->HostFolder(zavek::host::kFolderSettings));
    } catch (const ComError&) {
      return {};  // the host has no settings folder to give
    }
  } else
    folder = zavek::os::UserSettingsFolder();
  if (folder.empty()) return {};
  return zavek::os::JoinPath(folder, kSettingsFileName);
}

SettingsLoad LoadSettings(std::string* reason) {
  std::string path = SettingsFilePath();
  if (path.empty() || !zavek::os::PathExists(path)) {
    if (reason) *reason = "no settings file";
    return SettingsLoad::Missing;
  }
  std::string bytes, error;
  if (!zavek::os::ReadFile(path, bytes, &error)) {
    if (reason) *reason = error;
    ShowCoreMessage(u"Файл настроек не прочитан: " + zavek::os::Utf8ToUtf16(path) + u"\n" +
                        zavek::os::Utf8ToUtf16(error),
                    kModuleCaption);
    return SettingsLoad::Unreadable;
  }
  std::string why;
  // Parsing straight into g_Settings is possible because ParseSettings assigns its output only
  // after the last check, so a refused file leaves the earlier settings in force.
  if (!ParseSettings(bytes, g_Settings, &why)) {
    if (reason) *reason = why;
    ShowCoreMessage(u"Файл настроек не принят, действуют прежние настройки: " + zavek::os::Utf8ToUtf16(path) +
                        u"\n" + zavek::os::Utf8ToUtf16(why),
                    kModuleCaption);
    return SettingsLoad::Refused;
  }
  return SettingsLoad::Loaded;
}

bool SaveSettings(std::string* reason) {
  std::string path = SettingsFilePath();
  if (path.empty()) {
    if (reason) *reason = "the settings folder cannot be had";
    return false;
  }
  std::string error;
  if (!zavek::os::WriteFileAtomic(path, SerializeSettings(g_Settings), &error)) {
    if (reason) *reason = error;
    return false;
  }
  return true;
}

std::string ResolveSettingsProgram(const char16_t (&field)[512]) {
  std::string program = zavek::os::Utf16ToUtf8(SETTINGS::GetPath(field));
  if (program.empty()) return {};
  auto runnable = [](const std::string& p) { return zavek::os::IsRunnableFile(p); };
  // A name with a slash bypasses PATH; a relative one such as "./tool" therefore depends on the
  // current directory of the process.
  if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  // The fixed list stands in only when PATH is not set at all; a PATH that is set but empty finds
  // nothing. With the list, "python3" is tried as /usr/local/bin/python3, /usr/bin/python3 and
  // /bin/python3, and the first runnable one wins.
  std::string paths = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The last entry has no colon after it, so its end is the string's size and start then becomes
  // size + 1, which ends the loop. The <= also admits start == size after a trailing colon, where
  // the entry is empty and skipped.
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string dir = paths.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {  // relative PATH entries are not searched
      std::string candidate = dir + "/" + program;
      if (runnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// ---------------------------------------------------------------- dialog

CDialogSettings::CDialogSettings(CWnd* parent) : CDialog(kDialogSettings, parent) {
  RegisterAddinDialogs();
  MapCommand(202, [this] { OnAllArcsClicked(); });
  MapCommand(601, [this] { OnBrowsePython(); });
  MapCommand(701, [this] { OnBrowseEditor(); });
}

bool CDialogSettings::OnInitDialog() {
  // The copy must be taken before anything in the dialog can write to g_Settings, as it is what
  // OnOK and OnCancel restore.
  m_before = g_Settings;
  CDialog::OnInitDialog();
  // The two paths are not part of DoDataExchange: they are shown here and read back in OnOK.
  SetDlgItemText(600, SETTINGS::GetPath(g_Settings.PythonPath));
  SetDlgItemText(700, SETTINGS::GetPath(g_Settings.EditorPath));
  std::u16string temp, settings;
  if (g_Api7Application) {
    try {
      temp = g_Api7Application->HostFolder(zavek::host::kFolderTemporary);
      settings = g_Api7Application->HostFolder(zavek::host::kFolderSettings);
    } catch (const ComError&) {
      // shown empty
    }
  } else {
    temp = zavek::os::Utf8ToUtf16(zavek::os::UserTempFolder());
    settings = zavek::os::Utf8ToUtf16(zavek::os::UserSettingsFolder());
  }
  SetDlgItemText(800, temp);
  SetDlgItemText(900, settings);
  if (auto* list = Control<CComboBox>(203)) {
    list->ResetContent();
    // The order of these strings defines the meaning of ArcFormat. The selection is set by hand
    // because the first exchange ran while the list was still empty.
    list->AddString(u" через радиус дуги R");
    list->AddString(u" через центр дуги I J");
    list->SetCurSel(g_Settings.ArcFormat);
  }
  // Brings the dependent controls into line with the box as the first exchange left it, without
  // waiting for a click.
  OnAllArcsClicked();
  return true;
}

// Runs in both directions. When saving it writes each field directly into g_Settings, so an
// exchange that fails part of the way may leave some fields already changed; OnOK undoes that from
// m_before.
void CDialogSettings::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, 100, g_Settings.StockTransparency);
  DDX_Text(pDX, 101, g_Settings.RegionTransparency);
  DDX_Text(pDX, 200, g_Settings.ApproxAccuracy);
  DDX_Check(pDX, 201, g_Settings.isVerticalArcsToLines);
  DDX_Check(pDX, 202, g_Settings.isAllArcsToLines);
  // The list is filled in OnInitDialog, after the first exchange.
  if (pDX->m_bSaveAndValidate || (Control<CComboBox>(203) && Control<CComboBox>(203)->GetCount() > 0))
    DDX_CBIndex(pDX, 203, g_Settings.ArcFormat);
  DDX_Text(pDX, 204, g_Settings.ArrowLength);
  DDX_Check(pDX, 205, g_Settings.isNoRapidArrows);
  DDX_Text(pDX, 300, g_Settings.RapidSpeed);
  DDX_Text(pDX, 301, g_Settings.SpindleTime);
  DDX_Text(pDX, 302, g_Settings.ToolChangeTime);
  DDX_Check(pDX, 1000, g_Settings.isTestVisualization);
  DDX_Check(pDX, 1100, g_Settings.isSolidVisualization);
}

// While box 202 turns all arcs into lines, the choices for vertical arcs and the arc format have
// no use, so their controls are disabled. If the box does not exist they stay enabled.
void CDialogSettings::OnAllArcsClicked() {
  auto* all = Control<CButton>(202);
  bool enable = !all || all->GetCheck() == 0;
  for (int id : {201, 203, 206})
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
}

void CDialogSettings::Browse(int editId) {
  // Programs here have no ".exe": no default extension is added.
  CFileDialog dialog(true, u"", u"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, u"exe-файл (*.exe)|*.exe|", this);
  if (dialog.DoModal() != IDOK) return;
  std::u16string path = dialog.GetPathName();
  // The cut matches what SetPath can store, 511 units and a terminator.
  if (path.size() > 511) path.resize(511);
  if (g_Api7Application) {
    ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
    if (document && !path.empty() && document->PathName() == path) {
      ShowHostMessage(u"Файл открыт в текущем окне");
      return;
    }
  }
  SetDlgItemText(editId, path);
}

void CDialogSettings::OnBrowsePython() { Browse(600); }
void CDialogSettings::OnBrowseEditor() { Browse(700); }

void CDialogSettings::OnOK() {
  // The checks below run even if this exchange fails, so one press of OK can report several
  // problems, while FirstSettingsProblem stops at the first.
  bool exchanged = UpdateData(true);
  bool refused = !exchanged;
  struct Check {
    bool failed;
    const char16_t* message;
  };
  const SETTINGS& s = g_Settings;
  // The conditions are evaluated as the table is built, so it has to come after UpdateData. A
  // stock transparency of 0 together with a rapid speed of 0.2 shows two messages.
  const Check checks[] = {
      {!(s.ApproxAccuracy >= 0.001), u"Точность аппроксимации  должна быть >= 0.001"},
      {!(s.StockTransparency >= 1) || !(s.RegionTransparency >= 1), u"Прозрачность должна быть >= 1%"},
      {!(s.StockTransparency < 100) || !(s.RegionTransparency < 100), u"Прозрачность должна быть < 100%"},
      {!(s.RapidSpeed >= 0.5), u"Скорость быстрых перемещений должна быть >= 0.5 м/мин"},
      {!(s.SpindleTime >= 0.1), u"Длительность вкл./выкл. шпинделя должна быть >= 0.1 сек"},
      {!(s.ToolChangeTime >= 0.1), u"Длительность смены инструментальной позиции должна быть >= 0.1 сек"},
  };
  for (const Check& c : checks)
    if (c.failed) {
      ShowHostError(c.message);
      refused = true;
    }
  if (refused) {
    // The values from before the dialog come back; the controls keep what was typed.
    g_Settings = m_before;
    return;
  }
  SETTINGS::SetPath(g_Settings.PythonPath, GetDlgItemText(600));
  SETTINGS::SetPath(g_Settings.EditorPath, GetDlgItemText(700));
  std::string reason;
  if (!SaveSettings(&reason)) {
    // Going back to the old record keeps memory in agreement with the file that could not be
    // replaced. The dialog stays open for another try.
    g_Settings = m_before;
    ShowHostError(u"Настройки не сохранены: " + zavek::os::Utf8ToUtf16(SettingsFilePath()) + u"\n" +
                  zavek::os::Utf8ToUtf16(reason));
    return;
  }
  EndDialog(IDOK);
}

void CDialogSettings::OnCancel() {
  g_Settings = m_before;
  CDialog::OnCancel();
}
