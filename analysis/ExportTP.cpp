// The document set for the process-planning system.
#include "analysis/ExportTP.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "analysis/Sketch.h"
#include "analysis/Statistics.h"
#include "ncout/Cadre.h"
#include "ncout/ExternalPost.h"
#include "ncout/ModalState.h"
#include "ncout/NcFormat.h"
#include "ncout/Program.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "setup/SPID.h"
#include "shell/Dispatcher.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/UiTextDictionary.h"

// An operation's line as the export templates write it, <operation
// name="..."/>, carries the name as the user typed it: XML's special
// characters in it are escaped, so a name with "<", "&" or a quote keeps the
// document well formed.
std::u16string EscapeExportOperationName(const std::u16string& line) {
  // The pattern ends with the opening quote, so the position just after it is the first character
  // of the name.
  static const std::u16string head = u"<operation name=\"";
  const size_t at = line.find(head);
  if (at == std::u16string::npos || line.find_first_not_of(u" \t") != at) return line;
  const size_t start = at + head.size();
  // The last quote of the line is taken as the closing one, so quotes typed inside the name fall
  // within the escaped range. When the only quote is the opening one, close is start - 1 and the
  // line goes back unchanged.
  const size_t close = line.rfind(u'"');
  if (close == std::u16string::npos || close < start) return line;
  const size_t tail = line.find_first_not_of(u" \t", close + 1);
  if (tail == std::u16string::npos || line.compare(tail, 2, u"/>") != 0 ||
      line.find_first_not_of(u" \t", tail + 2) != std::u16string::npos)
    return line;
  // The name A&B<5 becomes A&amp;B&lt;5. The loop does not recognise text that is already escaped:
  // a second pass would turn &amp; into &amp;amp;, so a line may go through here only once.
  std::u16string out = line.substr(0, start);
  for (size_t i = start; i < close; ++i) {
    switch (line[i]) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += line[i];
    }
  }
  return out + line.substr(close);
}

namespace {

// An empty path means that no override is set. As a function-local static it is constructed on
// first use, whatever the order in which the files' globals are initialised.
std::u16string& ScriptPathOverride() {
  static std::u16string path;
  return path;
}

std::string Utf8(const std::u16string& text) { return zavek::os::Utf16ToUtf8(text); }

std::string WorkFile(const char* name) { return ExchangeFilePath(name); }

// Every line followed by CR LF, as code page 1251 text.
bool WriteLines1251(const std::string& path, const CNodeList& lines, bool xml = false) {
  std::string bytes;
  // The list may hold only ProgramLine nodes, since the result of the cast is used directly.
  for (CNode* node = lines.Head(); node; node = node->next) {
    const Bstr& text = node->As<ProgramLine>()->text;
    std::u16string line(text.c_str() ? text.c_str() : u"", text.length());
    if (xml) line = EscapeExportOperationName(line);
    bytes += zavek::os::Utf16ToCp1251(line);
    bytes += "\r\n";
  }
  // The file of an earlier set is replaced only by the whole new one.
  return zavek::os::WriteFileAtomic(path, bytes);
}

// The setup's own postprocessor back in force.
void RestoreSetupPostProcessor(CSPID* setup, CPostProcessor* own) {
  // Ends the export state that ExportDocuments sets up, and has to run on each path that leaves
  // it. With a null own the setup is left without a postprocessor and no globals are installed.
  ModalState.isExport = false;
  ModalState.ClearMessages();
  if (!setup) return;
  setup->SetPostProcessor(own);
  if (own && own->Read()) own->InstallGlobals();
}

std::u16string Translate(const std::u16string& text) { return TranslateUiText(Bstr(text)).Utf16(); }

ComPtr<zavek::host::IDocument> PartDocument() {
  if (g_ActiveDocument) return g_ActiveDocument;
  return g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
}

}  // namespace

ExportDirectives ParseExportDirectives(const std::string& bytes) {
  // Only the first 1024 bytes are searched, so a directive that starts later or is cut by that
  // limit is not seen. The words are case-sensitive and may stand anywhere and in any order.
  const std::string text = bytes.substr(0, std::min<size_t>(bytes.size(), 1024));
  ExportDirectives d;
  d.updateXml = text.find("UpdateXML") != std::string::npos;
  d.copyModel = text.find("Copy3Dmodel") != std::string::npos;
  d.createSketches = text.find("CreateAllSketches") != std::string::npos;
  d.copyProgram = text.find("CopyProgram") != std::string::npos;
  return d;
}

std::u16string DocumentSetFolder(const std::u16string& target) {
  const size_t slash = target.find_last_of(u"/\\");
  const size_t dot = target.rfind(u'.');
  // A dot counts as the start of an extension only inside the file name and not as its first
  // character. D:/out/part.xml gives D:/out/part, while D:/a.b/part gives D:/a.b/part_ and
  // D:/out/.xml gives D:/out/.xml_. Without a slash, npos + 1 wraps to 0, so a bare .xml is
  // treated the same way. The underscore keeps the folder's name different from the file's.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) || dot == slash + 1)
    return target + u"_";
  return target.substr(0, dot);
}

std::u16string SafeFileStem(const std::u16string& name) {
  std::u16string stem = name;
  for (char16_t& c : stem)
    if (c == u'/' || c == u'\\' || c == 0) c = u'_';
  // An empty name or one made only of dots gets an underscore in front: ".." would otherwise name
  // the parent folder. The search also returns npos for an empty string, which thus becomes "_".
  if (stem.find_first_not_of(u'.') == std::u16string::npos) stem = u"_" + stem;
  return stem;
}

// Setting an empty path brings back the script in the module's folder.
void SetExportScriptPath(const std::u16string& path) { ScriptPathOverride() = path; }

std::u16string ExportScriptPath() {
  if (!ScriptPathOverride().empty()) return ScriptPathOverride();
  const std::u16string folder = GetModuleFolder(g_ModuleHandle);
  if (folder.empty()) return u"";
  return folder + u"/EXPORT/" + kExportScriptName;
}

void ExportUpdateXml(const std::u16string& target, std::u16string& error) {
  // Needs the output work file still in place, so it must run before ExportCopyProgram, which
  // deletes that file.
  if (!zavek::os::CopyFile(WorkFile(kOutputTmp), Utf8(target))) error = kExportUpdateXmlError;
}

void ExportCopyModel(const std::u16string& folder, const std::u16string& modelName, std::u16string& error) {
  ComPtr<zavek::host::IDocument> part = PartDocument();
  const std::u16string source = part ? part->PathName() : u"";
  const std::u16string target = folder + u"/" + SafeFileStem(modelName) + u".m3d";
  if (source.empty() || !zavek::os::CopyFile(Utf8(source), Utf8(target))) error = kExportCopyModelError;
}

void ExportCreateSketches(CPLAN& plan, const std::u16string& folder, const std::u16string& modelName,
                          std::u16string& error) {
  const std::u16string base = folder + u"/Эскиз 0 (" + SafeFileStem(modelName) + u")";
  // An error from an earlier step is kept here, whereas the other steps write theirs over it.
  if (!MakeOperationSketch(plan, {base + u".pdf", base + u".svg"}) && error.empty()) error = kExportCreateFileError;
}

void ExportCopyProgram(const std::u16string& folder, const std::u16string& modelName, std::u16string& error) {
  zavek::os::RemoveFile(WorkFile(kOutputTmp));
  CSPID* setup = GetSPID();
  CPostProcessor* pp = setup ? setup->GetPostProcessor() : nullptr;
  char buffer[512];
  const std::string stem1251 = zavek::os::Utf16ToCp1251(SafeFileStem(modelName));
  const char* latin = TransliterateText(stem1251.c_str(), buffer);
  // A null transliteration falls back to "program". The result is made safe again because it is a
  // new text, not the stem checked before.
  std::u16string stem = SafeFileStem(zavek::os::Cp1251ToUtf16(latin ? latin : "program"));
  const std::u16string extension = pp && !pp->FILE_EXTENSION.empty() ? pp->FILE_EXTENSION : u"nc";
  const std::u16string file = folder + u"/" + stem + u"." + extension;

  // The flags are saved before the program is loaded and built, and put back once its frames are
  // gone. A return added in between would skip the restore.
  CorrectionFlagsBuffer flags;
  SaveCorrectionFlags(flags);
  auto program = std::make_unique<CPROGRAM>();
  program->Load();
  program->BuildFromPlan();
  bool written = false;
  if (pp) {
    // The program as the postprocessor writes it (its own interpreter or its script).
    CProgramTextList lines;
    // A program without lines counts as a failure, and then no file is saved.
    written = program->WriteProgram(&lines, nullptr, nullptr) && lines.Count() > 0 &&
              SaveProgramFile(Utf8(file), &lines);
  } else {
    // Without a postprocessor: the frames' own lines.
    ModalState.ClearMessages();
    CNodeList lines;
    program->OutputFrames(lines);
    written = WriteLines1251(Utf8(file), lines);
    FreeProgramLines(lines);
  }
  program->DeleteOwnFrames();
  program.reset();
  RestoreCorrectionFlags(flags);
  if (!written) error = kExportProgramFileError;
}

// Writes the XML and the files that go with it, and returns the error text untranslated. An empty
// result means success, but also that there was no target, setup or script path; those early exits
// show no message.
std::u16string ExportDocuments(CPLAN& plan, const std::u16string& target) {
  BusyScope busy;
  if (target.empty()) return u"";
  CSPID* setup = GetSPID();
  if (!setup) return u"";
  const std::u16string scriptPath = ExportScriptPath();
  if (scriptPath.empty()) return u"";
  const std::u16string modelName = PlanModelName();
  const std::u16string folder = DocumentSetFolder(target);
  // Remembered before the script takes its place, and may be null.
  CPostProcessor* own = setup->GetPostProcessor();
  std::u16string error;

  // The frames as the script's templates write them.
  CPostProcessor script;
  script.name = kExportScriptName;
  script.path = scriptPath;
  if (!script.Read()) {
    RestoreSetupPostProcessor(setup, own);
    return kExportCreateFileError;
  }
  script.InstallGlobals();
  // Stays set while the frames are built and written, until RestoreSetupPostProcessor clears it.
  ModalState.isExport = true;
  auto program = std::make_unique<CPROGRAM>();
  program->BuildFromPlan();
  ModalState.ClearMessages();
  CNodeList lines;
  program->OutputFrames(lines);

  const std::string targetPath = Utf8(target);
  // Asked once, before anything is written: for a new set WriteLines1251 creates the target, so a
  // later check would take the wrong branch.
  const bool existed = zavek::os::PathExists(targetPath);
  std::string output = targetPath;
  if (existed) {
    // For a merge the new frames go to the input work file and a copy of the present XML to the
    // output one; the target itself is not touched until ExportUpdateXml.
    output = WorkFile(kInputTmp);
    // An existing XML that cannot be read (a folder of that name, one without
    // read permission) is never merged into nor replaced.
    if (!zavek::os::FileExists(targetPath) || !zavek::os::CopyFile(targetPath, WorkFile(kOutputTmp)))
      error = kExportCreateFileError;
  }
  // A new XML is the frames themselves; an existing one merges them through
  // the script, which escapes the names itself.
  if (error.empty() && !WriteLines1251(output, lines, !existed)) error = kExportCreateFileError;
  FreeProgramLines(lines);

  if (!error.empty()) {
    RestoreSetupPostProcessor(setup, own);
  } else if (!existed) {
    // The restore comes before the document steps because ExportCopyProgram writes the NC program
    // with whatever postprocessor the setup holds, which must be its own and not the script.
    RestoreSetupPostProcessor(setup, own);
    zavek::os::MakeFolders(Utf8(folder));
    ExportCopyModel(folder, modelName, error);
    ExportCreateSketches(plan, folder, modelName, error);
    ExportCopyProgram(folder, modelName, error);
  } else {
    // The setup points to a local object only for the length of this run; the restore below must
    // follow before script goes out of scope.
    setup->SetPostProcessor(&script);
    program->RunExternalPostprocessor(nullptr, nullptr, true);
    RestoreSetupPostProcessor(setup, own);
    std::string bytes;
    // This file carries the script's directives; if it cannot be read, the run counts as cancelled
    // and none of the steps below is done.
    if (!zavek::os::ReadFile(WorkFile(kPathTmp), bytes)) {
      error = kExportCancelledError;
    } else {
      const ExportDirectives directives = ParseExportDirectives(bytes);
      zavek::os::MakeFolders(Utf8(folder));
      // The order is fixed here, not by the script: the XML is copied out before ExportCopyProgram
      // removes its work file.
      if (directives.updateXml) ExportUpdateXml(target, error);
      if (directives.copyModel) ExportCopyModel(folder, modelName, error);
      if (directives.createSketches) ExportCreateSketches(plan, folder, modelName, error);
      if (directives.copyProgram) ExportCopyProgram(folder, modelName, error);
    }
  }
  program->DeleteOwnFrames();
  program.reset();

  // Done after success and failure alike, before the message is shown.
  if (ComPtr<zavek::host::IDocument> part = PartDocument())
    if (part->IsOpen()) part->Activate();
  const std::u16string shown = error.empty() ? Translate(kExportDoneText) : Translate(error);
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), shown, Translate(kModuleCaption), 48);
  return error;
}

namespace {
void ExportCurrentPlan() {
  CPLAN* plan = CurrentPlan();
  if (!plan || !g_Api7Application) return;
  const std::u16string modelName = PlanModelName();
  std::optional<std::u16string> target =
      g_Api7Application->ChooseFile(false, u"*.xml", Translate(u"ВЕРТИКАЛЬ 2014 (*.xml)|*.xml|"), u"");
  // Closing the file dialog without a choice ends the command silently, not as a failure.
  if (!target || target->empty()) return;
  // A set that was not made whole fails the command (the user has been shown why).
  std::u16string error = ExportDocuments(*plan, *target);
  while (!error.empty() && (error.back() == u'\n' || error.back() == u' ')) error.pop_back();
  if (!error.empty()) ReportCommandFailure(Translate(error));
}
}  // namespace

void InstallExportService() { GetStatisticsServices().exportDocuments = &ExportCurrentPlan; }

namespace {
// The constant exists for its initialiser, which registers the service during static
// initialisation.
const bool g_exportServiceInstalled = (InstallExportService(), true);
}  // namespace
