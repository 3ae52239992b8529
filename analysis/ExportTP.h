#pragma once
// Export of the plan to the process-planning system (the statistics
// dialog's "Записать в файл..."): an XML file the user picks and, beside it,
// the document-set folder named like that file without its extension,
// holding the part model, the operation sketch (PDF and SVG) and the NC
// program. The XML comes from the export script "EXPORT/VERTIKAL 2014.py3"
// beside the add-in: its frame templates write the lines, and for an
// existing XML file the script, run like a postprocessor, merges them and
// names in "path.tmp" what the add-in does next.
//
// The directive file is read as at most 1024 bytes; each keyword found
// anywhere in it ("UpdateXML", "Copy3Dmodel", "CreateAllSketches",
// "CopyProgram") runs its step once, in that order. Directives take no
// arguments: file names come from the target and the part's name alone, so
// no text of the directive file can place a file outside the document set.
#include <string>

class CPLAN;

inline constexpr char16_t kExportScriptName[] = u"VERTIKAL 2014.py3";
inline constexpr char16_t kExportDoneText[] = u"Комплект документов сформирован";
inline constexpr char16_t kExportCreateFileError[] = u"Ошибка создания файла\n";
inline constexpr char16_t kExportCancelledError[] = u"Отмена записи файла\n";
inline constexpr char16_t kExportUpdateXmlError[] = u"Не удалось обновить xml-файл\n";
inline constexpr char16_t kExportCopyModelError[] = u"Не удалось скопировать файл модели\n";
inline constexpr char16_t kExportCopyProgramError[] = u"Не удалось скопировать управляющую программу\n";
inline constexpr char16_t kExportProgramFileError[] = u"Ошибка создания файла управляющей программы\n";

struct ExportDirectives {
  bool updateXml = false;
  bool copyModel = false;
  bool createSketches = false;
  bool copyProgram = false;
};
// The keywords found in the first 1024 bytes of the directive file's text.
ExportDirectives ParseExportDirectives(const std::string& bytes);

// The target path without its extension (cut at the last '.' of its file name).
std::u16string DocumentSetFolder(const std::u16string& target);

// A file name stem that stays inside a folder: separators become '_', and
// a name of dots only becomes "_".
std::u16string SafeFileStem(const std::u16string& name);

// The export script's file; empty: "EXPORT/VERTIKAL 2014.py3" beside the add-in.
void SetExportScriptPath(const std::u16string& path);
std::u16string ExportScriptPath();

// An operation's line of the export's XML, <operation name="..."/>, with
// XML's special characters of the name escaped; any other line as it is.
std::u16string EscapeExportOperationName(const std::u16string& line);

// Writes the document set for the target XML file and shows the outcome
// ("Комплект документов сформирован" or the last failure's text); the error
// text (empty on success).
std::u16string ExportDocuments(CPLAN& plan, const std::u16string& target);

// The steps of the directives (each sets error to its message on failure).
void ExportUpdateXml(const std::u16string& target, std::u16string& error);
void ExportCopyModel(const std::u16string& folder, const std::u16string& modelName, std::u16string& error);
void ExportCreateSketches(CPLAN& plan, const std::u16string& folder, const std::u16string& modelName,
                          std::u16string& error);
void ExportCopyProgram(const std::u16string& folder, const std::u16string& modelName, std::u16string& error);

void InstallExportService();
