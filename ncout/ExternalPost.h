#pragma once
// The exchange with a postprocessor run as a Python script: the program lines
// go to "input.tmp" in the setup's work folder, the interpreter of the
// settings runs the postprocessor file there (argument vector, no shell,
// time limit), and the NC program comes back from "output.tmp", the motions
// for display from "path.tmp" (CPROGRAM::RunExternalPostprocessor and
// CPROGRAM::ReadPathTmp), the console text as the postprocessor's messages.
// The files hold 8-bit text in code page 1251.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/CoreMessages.h"
#include "core/NodeList.h"
#include "ncout/Program.h"

inline constexpr char kInputTmp[] = "input.tmp";
inline constexpr char kOutputTmp[] = "output.tmp";
inline constexpr char kPathTmp[] = "path.tmp";
// Everything the script writes on its console, as it comes (up to the limit).
inline constexpr char kConsoleTmp[] = "console.tmp";

// Milliseconds the run may take: a normal run and an export run. The host
// waits for the script without answering: an export that has not ended in
// two minutes is taken for a script that never ends.
constexpr int kPostprocessorTimeoutMs = 15000;
constexpr int kExportTimeoutMs = 120000;
// The limits in force (the constants unless changed, e.g. by tests).
int& PostprocessorTimeoutMs();
int& ExportTimeoutMs();

// The script's console: bytes kept in memory for the messages (more lines
// than the messages list shows), and the bytes it may write at all before it
// is stopped.
constexpr std::size_t kConsoleKeptBytes = std::size_t(1) << 20;
constexpr std::uint64_t kConsoleLimitBytes = std::uint64_t(32) << 20;

// The setup's work folder (GetSPID) and an exchange file in it.
std::string ExchangeFolder();
std::string ExchangeFilePath(const char* name);

// Writes the program lines (ProgramLine records) to "input.tmp": each
// without its leading blanks, ending in CR LF. Nothing (true) when the own
// interpreter writes the program. False, with a host message and no
// "input.tmp" left behind, when the file cannot be written.
bool WriteInputTmp(const CNodeList& lines);

// The arguments after the interpreter: the postprocessor file, the encoding
// index when the postprocessor names encodings, the work folder in an export
// run.
std::vector<std::string> PostprocessorArguments(const std::u16string& scriptPath, bool hasEncodings, int indCODE,
                                                bool exportRun, const std::string& workFolder);

// Splits the bytes of an exchange file into lines: a line ends at CR, LF or
// CR LF alike, the last line counts even without an end; a zero byte ends
// the text.
std::vector<std::string> SplitExchangeLines(const std::string& bytes);

// The first number of an address word in a line of the script's program
// (8-bit text) that the program cannot hold: "nan", "inf", a number beyond
// the double range or with more digits than a word holds. Words are a
// letter right after a non-letter, followed by the number; comments in
// parentheses and after ';' are skipped. The own output's fault text for it;
// empty when every number can be written.
std::string ScriptNumberFault(std::string_view line);

// The bytes of "output.tmp" the host reads at most: a script that writes more
// costs the host no more than this (the file itself is left as it is).
constexpr std::uint64_t kOutputTmpLimitBytes = std::uint64_t(64) << 20;

// Reads "output.tmp" into the list (replacing its content). False, with the
// list emptied, when the file cannot be read or holds more than limitBytes
// (then *tooLarge is set when given).
bool ReadOutputTmp(IProgramTextList* program, bool* tooLarge = nullptr,
                   std::uint64_t limitBytes = kOutputTmpLimitBytes);

// Replaces the messages list by the lines of the console text (code page
// 1251). Nothing for a null list.
void AppendProcessMessages(IProgramTextList* messages, const std::string& text);

// The factor of the X, Y, Z and F words of "path.tmp" for a unit code.
double PathUnitFactor(int units);

// Writes the items of the list to the program file: UTF-8 when the
// postprocessor's "CODING_CHAR" is "UTF8" or "utf8", else code page 1251;
// each item without its leading blanks, ending in CR LF. The file is
// replaced as a whole or not at all. False (with a host message) on failure;
// nothing for a null list.
bool SaveProgramFile(const std::string& path, const IProgramTextList* list);

// Host message texts of the run.
inline constexpr char16_t kNoPostprocessorText[] = u"Не обнаружен постпроцессор\nНевозможно конвертировать программу";
inline constexpr char16_t kCannotStartText[] = u"Не удалось запустить процесс\n";
inline constexpr char16_t kTimeoutText[] =
    u"Не удалось выполнить постпроцессирование. Возможные причины: неправильный путь к Python либо слишком "
    u"длинная программа ЗАВЕК.";
inline constexpr char16_t kNoOutputText[] =
    u"Не удалось выполнить постпроцессирование. Возможные причины:\nнеправильный путь к Python;\nслишком "
    u"длинная программа ЗАВЕК.";
inline constexpr char16_t kInputWriteErrorText[] = u"Ошибка сохранения программы во временный файл";
inline constexpr char16_t kProgramFileErrorText[] = u"Ошибка сохранения программы в файл";
inline constexpr char16_t kScriptFailedText[] = u"Постпроцессор завершился с ошибкой, код ";
inline constexpr char16_t kConsoleFloodText[] =
    u"Постпроцессор остановлен: он вывел на консоль больше 32 МБ текста. Вывод сохранён в файле ";
inline constexpr char16_t kOutputTooLargeText[] =
    u"Постпроцессор записал программу больше 64 МБ: она не прочитана. Файл ";
inline constexpr char16_t kStaleFileText[] = u"Не удалось удалить файл предыдущего постпроцессирования: ";
// kModuleCaption: core/CoreMessages.h
