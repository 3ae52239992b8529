/*
 * Loads a post-processor definition from a text file and makes it the one in force. Read takes the
 * head of the file, decodes it, picks single settings by key and turns the cycle section into
 * cycle objects, through one of two parsers depending on the version. InstallGlobals then copies
 * the result into the program-wide settings, so it belongs after Read. The select tables are
 * shared by bare pointer, so the object has to withdraw them from the global list before it frees
 * them. The cycle lookups walk the cycles in stored order.
 */
#include "postproc/PostProcessor.h"

#include <algorithm>
#include <utility>

#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostServices.h"
#include "postproc/TextHelpers.h"

// These four hold their starting values until InstallGlobals replaces them, which it does only for
// definitions that are not of the statement version.
std::u16string g_StringInit = u"G90 G40 G17";
std::u16string g_StringOffset;
std::string g_FormatT = "T%d";
std::u16string g_CodeSynchronNullSpindel = u"G66";

namespace {

using postproc_text::Cp;
using postproc_text::From8;
using postproc_text::To8;
using postproc_text::WholeInt;

// The first `limit` bytes of a file; false when it cannot be read.
bool ReadFileHead(const std::u16string& path, size_t limit, std::string& bytes) {
  // Read into a local first, so the caller's bytes stay untouched on failure. The whole file is
  // loaded before it is cut to the limit.
  std::string data;
  if (!zavek::os::ReadFile(zavek::os::Utf16ToUtf8(path), data)) return false;
  if (data.size() > limit) data.resize(limit);
  bytes = std::move(data);
  return true;
}

// UTF-8 text of the first bytes: a BOM skipped, CR LF read as LF, a
// multi-byte character cut by the limit dropped.
std::u16string DecodeUtf8Head(std::string bytes) {
  // Walks back over the continuation bytes at the end, so that k stops just behind the lead byte
  // of the last character.
  size_t cut = bytes.size();
  size_t k = cut;
  while (k > 0 && cut - k < 4 && (static_cast<unsigned char>(bytes[k - 1]) & 0xC0) == 0x80) --k;
  if (k > 0) {
    const unsigned char lead = static_cast<unsigned char>(bytes[k - 1]);
    size_t need = 1;
    if ((lead & 0xE0) == 0xC0) need = 2;
    else if ((lead & 0xF0) == 0xE0) need = 3;
    else if ((lead & 0xF8) == 0xF0) need = 4;
    // The bytes present are counted from the lead byte to the end. A lone 0xD0 at the end needs
    // two and has one, so it is dropped; with its second byte present it stays.
    if (need > 1 && cut - (k - 1) < need) bytes.resize(k - 1);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::u16string text = zavek::os::Utf8ToUtf16(bytes);
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR is kept.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += text[i];
  }
  return out;
}

} // namespace

// Accepts a printf format that takes exactly one int: "T%d" and "T%02d" pass, and "%%" counts as
// plain text. "T", "T%s", "T%ld", "%d%d" and "%*d" are refused, because they would use no
// argument, one of another type or more than one.
bool IsSingleIntFormat(const std::string& format) {
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string("-+ 0#").find(format[i]) != std::string::npos) ++i;
    size_t digits = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 3) {
      ++i;
      ++digits;
    }
    // Also refuses a format that ends in the middle of a conversion, such as "T%".
    if (i >= format.size() || (format[i] != 'd' && format[i] != 'i')) return false;
    ++conversions;
  }
  return conversions == 1;
}

void ResetPostProcessorGlobals() {
  for (auto& t : g_FrameTemplates) {
    if (t) t->Clear();
    t.reset();
  }
  g_CycleTemplates.clear();
}

// ---- the object ------------------------------------------------------------

CPostProcessor::~CPostProcessor() { ClearContents(); }

void CPostProcessor::ClearContents() {
  cycles.clear();
  encodingNames.clear();
  // The global list does not own its tables, so this object's entries are taken out while the
  // tables still exist; otherwise it would keep pointers to freed memory. Entries of other objects
  // stay.
  for (const auto& table : tables)
    g_SelectTables.erase(std::remove(g_SelectTables.begin(), g_SelectTables.end(), table.get()),
                         g_SelectTables.end());
  tables.clear();
}

CPostProcessor& CPostProcessor::operator=(const CPostProcessor& other) {
  // Without this test, assigning an object to itself would empty its cycles before they are
  // copied.
  if (&other == this) return *this;
  name = other.name;
  path = other.path;
  CODE_SYNCHRON_NULLSPINDEL = other.CODE_SYNCHRON_NULLSPINDEL;
  FILE_EXTENSION = other.FILE_EXTENSION;
  FORMAT_T = other.FORMAT_T;
  cycles.clear();
  for (const auto& cycle : other.cycles) {
    // Each cycle is copied into an object of its own, so the two post-processors never share one.
    auto copy = std::make_unique<CYCLE_DEFINITION>();
    *copy = *cycle;
    cycles.push_back(std::move(copy));
  }
  return *this;
}

// Takes the first occurrence of the key anywhere in the text, with no regard to what stands around
// it, skips blanks and returns the rest of the line, at most 49 characters. "STRING_INIT  G90 G40"
// gives "G90 G40". A missing key and a key without a value both give an empty text.
std::u16string CPostProcessor::ReadKey(const std::u16string& text, const std::u16string& key) {
  if (key.empty()) return u"";
  size_t pos = text.find(key);
  if (pos == std::u16string::npos) return u"";
  pos += key.size();
  while (pos < text.size() && text[pos] == u' ') ++pos;
  std::u16string value;
  while (pos < text.size() && value.size() < 49 && text[pos] != u'\r' && text[pos] != u'\n') value += text[pos++];
  return value;
}

bool CPostProcessor::Read() {
  const std::u16string openError = u"Ошибка открытия файла постпроцессора";
  std::string bytes;
  if (!ReadFileHead(path, kPostProcessorMaxBytes, bytes)) {
    ShowPostError(openError);
    return false;
  }
  std::u16string text = From8(bytes);
  // The encoding is named inside the file itself, so the text is first decoded as 8-bit, in which
  // the ASCII keys read the same, and decoded again when it turns out to be UTF-8.
  if (ReadKey(text, u"CODING_CHAR") == u"UTF8") {
    if (!ReadFileHead(path, kPostProcessorMaxBytes, bytes)) {
      CODING_CHAR = "UTF8";
      ShowPostError(openError);
      return false;
    }
    text = DecodeUtf8Head(bytes);
  }

  // The old contents go only after the file has been read, so a file that cannot be opened leaves
  // the earlier cycles, tables and templates in place.
  ClearContents();
  alphabet.Clear();
  for (auto& t : frameTemplates) t.reset();
  cycleTemplates.clear();

  VERSION = To8(ReadKey(text, u"VERSION"));
  FILE_EXTENSION = ReadKey(text, u"FILE_EXTENSION");
  CODING_CHAR = To8(ReadKey(text, u"CODING_CHAR"));
  CODE_SYNCHRON_NULLSPINDEL = ReadKey(text, u"CODE_SYNCHRON_NULLSPINDEL");

  const size_t begin = text.find(u"BEGIN_MACHINE_CYCLES");
  const size_t end = text.find(u"END_MACHINE_CYCLES");
  if (begin != std::u16string::npos && end != std::u16string::npos && end > begin) {
    const std::u16string section = text.substr(begin, end - begin);
    // The 1-based file line on which the section starts: two line ends before it give 3. The
    // parser gets it because the section alone no longer tells its place in the file.
    int firstLine = 1;
    for (size_t k = 0; k < begin; ++k)
      if (text[k] == u'\n') ++firstLine;
    if (IsStatementVersion()) ParseMachineCycles(section, firstLine);
    else ReadOldCycleBlocks(section);
  }

  // Numbered from 0 without gaps: the first missing or empty entry ends the list, so with 0, 1 and
  // 3 present only two names are read.
  for (int n = 0;; ++n) {
    const std::u16string value = ReadKey(text, From8("Zavek_CODE_" + zavek::os::FormatInt(n)));
    if (value.empty()) break;
    encodingNames.push_back(value);
  }

  // Each version sets only some of these, so they are cleared first to keep values of an earlier
  // file out.
  USE_PYTHON = false;
  sStringInit.clear();
  sStringOffset.clear();
  sFormatT.clear();
  if (IsStatementVersion()) {
    USE_PYTHON = WholeInt(ReadKey(text, u"USE_PYTHON")) != 0;
  } else {
    FORMAT_T = ReadKey(text, u"FORMAT_T");
    const std::string format = To8(FORMAT_T);
    // FORMAT_T keeps the text as written, while sFormatT receives only a format that passed the
    // check or the default; InstallGlobals hands on sFormatT.
    if (format.empty()) {
      sFormatT = "T%d";
    } else if (IsSingleIntFormat(format)) {
      sFormatT = format;
    } else {
      // The text is used as a printf format: anything but one integer
      // conversion would read arguments that are not there.
      sFormatT = "T%d";
      ShowPostErrorA(Cp("Ошибка постпроцессора.\nНеправильный формат FORMAT_T: ") + format +
                     Cp("\nИспользуется T%d"));
    }
    sStringOffset = ReadKey(text, u"STRING_OFFSET");
    sStringInit = ReadKey(text, u"STRING_INIT");
    if (sStringInit.empty()) sStringInit = u"G90 G40 G17";
  }
  EDM_ARTA = WholeInt(ReadKey(text, u"EDM_ARTA")) != 0;

  for (auto& cycle : cycles) cycle->CreateChildCycles();
  return true;
}

// Alphabet words are copied into new objects, but the select tables are passed as pointers to this
// object's own, so it must live as long as they are in use.
void CPostProcessor::InstallGlobals() {
  ResetPostProcessorGlobals();
  g_FrameTemplates = frameTemplates;
  g_CycleTemplates = cycleTemplates;
  g_Alphabet.Clear();
  for (const auto& word : alphabet.current) g_Alphabet.current.push_back(std::make_unique<ADDRESS_WORD>(*word));
  for (const auto& word : alphabet.saved) g_Alphabet.saved.push_back(std::make_unique<ADDRESS_WORD>(*word));
  g_SelectTables.clear();
  for (const auto& table : tables) g_SelectTables.push_back(table.get());

  POSTPROC_MODAL_FIELDS& state = PostModalState();
  state.VERSION = VERSION;
  state.CODING_CHAR = CODING_CHAR;
  state.USE_PYTHON = USE_PYTHON;
  state.EDM_ARTA = EDM_ARTA;
  state.isDefaultText = false;
  if (!IsStatementVersion()) {
    g_FormatT = sFormatT.empty() ? "T%d" : sFormatT;
    g_StringOffset = sStringOffset;
    // An empty code keeps the global as it is, unlike the format and the initial string, which
    // fall back to fixed defaults.
    if (!CODE_SYNCHRON_NULLSPINDEL.empty()) g_CodeSynchronNullSpindel = CODE_SYNCHRON_NULLSPINDEL;
    g_StringInit = sStringInit.empty() ? u"G90 G40 G17" : sStringInit;
  }
}

void CPostProcessor::ReadOldCycleBlocks(const std::u16string& section) {
  static const std::u16string kBegin = u"BEGIN_CYCLE";
  static const std::u16string kGroup = u"BEGIN_CYCLE_GROUP";
  static const std::u16string kEnd = u"END_CYCLE";
  size_t pos = 0;
  for (;;) {
    const size_t at = section.find(kBegin, pos);
    if (at == std::u16string::npos) break;
    // "BEGIN_CYCLE" is also the start of "BEGIN_CYCLE_GROUP", so the search finds both and this
    // comparison tells them apart.
    const bool group = section.compare(at, kGroup.size(), kGroup) == 0;
    const size_t bodyStart = at + (group ? kGroup.size() : kBegin.size());
    const size_t endAt = section.find(kEnd, bodyStart);
    // A block without an end is dropped and ends the reading; the blocks before it are kept.
    if (endAt == std::u16string::npos) break;
    auto cycle = std::make_unique<CYCLE_DEFINITION>();
    cycle->ReadDefinition(section.substr(bodyStart, endAt - bodyStart));
    cycle->isGroup = group;
    cycle->sPostProcessorName = name;
    cycles.push_back(std::move(cycle));
    pos = endAt + kEnd.size();
  }
}

// A cycle counts when its type contains the given text. FindCycle uses the same test, so indexes
// from 0 to this count minus 1 find a cycle there.
int CPostProcessor::CountCycles(const std::u16string& type) const {
  int n = 0;
  for (const auto& cycle : cycles)
    if (!cycle->sType.empty() && cycle->sType.find(type) != std::u16string::npos) ++n;
  return n;
}

CYCLE_DEFINITION* CPostProcessor::FindCycle(const std::u16string& type, int index) const {
  int n = 0;
  for (const auto& cycle : cycles) {
    if (cycle->sType.empty() || cycle->sType.find(type) == std::u16string::npos) continue;
    // The index counts matching cycles only, not positions in the list; a negative or too large
    // one ends in null.
    if (n++ == index) return cycle.get();
  }
  return nullptr;
}

// Compares the whole code, case included, and returns the first match; the pointer stays owned by
// this object and ends with its cycles.
CYCLE_DEFINITION* CPostProcessor::FindCycleByName(const std::u16string& code) const {
  for (const auto& cycle : cycles)
    if (cycle->sCode == code) return cycle.get();
  return nullptr;
}
