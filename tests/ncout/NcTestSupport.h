#pragma once
// Helpers of the NC output tests: a clean output state and template table,
// line lists that free themselves, and UTF-8 views of the program lines.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/FrameTemplates.h"
#include "postproc/Parameters.h"
#include "postproc/PostProcessor.h"

inline std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

// Output state, templates and alphabet as after loading with no postprocessor.
inline void ResetOutputWorld() {
  ResetPostProcessorGlobals();
  g_Alphabet.Clear();
  ModalState.ClearMessages();
  ModalState.isExport = false;
  ModalState.VERSION.clear();
  ModalState.isDefaultText = false;
  ResetProgramState();
  NcFrameSettings() = NC_FRAME_SETTINGS();
  g_FormatT = "T%d";
  g_StringOffset.clear();
  g_StringInit = u"G90 G40 G17";
  g_CodeSynchronNullSpindel = u"G66";
}

// A program line list that frees its lines.
struct Lines {
  CNodeList list;
  ~Lines() { FreeProgramLines(list); }
  std::vector<std::string> Utf8() const {
    std::vector<std::string> out;
    for (CNode* n = list.Head(); n; n = n->next) {
      const Bstr& t = n->As<ProgramLine>()->text;
      out.push_back(zavek::os::Utf16ToUtf8(std::u16string(t.c_str(), t.length())));
    }
    return out;
  }
  ProgramLine* At(int i) const { return list.NodeAt(i)->As<ProgramLine>(); }
};

// A scope of named doubles and texts (operation or plan stand-in); "i" reads
// the loop index of a repeated template line as the plan does.
class TestScope : public PARAMETERS {
 public:
  double* FindVariable(const std::string& name) override {
    if (name == "i") return ModalState.dLoopIndex > 0 ? &ModalState.dLoopIndex : nullptr;
    auto it = vars.find(name);
    return it != vars.end() ? &it->second : nullptr;
  }
  std::string* FindText(const std::string& name) override {
    auto it = texts.find(name);
    return it != texts.end() ? &it->second : nullptr;
  }
  std::map<std::string, double> vars;
  std::map<std::string, std::string> texts;
};

// One template line with the given format and names.
inline std::unique_ptr<TEMPLATE_LINE> Line(const std::string& format, std::vector<std::string> names = {}) {
  auto line = std::make_unique<TEMPLATE_LINE>();
  line->sFormat = format;
  line->varNames = std::move(names);
  return line;
}

// Installs a template of the given lines for the frame kind.
inline FRAME_TEMPLATE* InstallTemplate(int kind, std::vector<std::unique_ptr<TEMPLATE_LINE>> lines) {
  auto t = std::make_shared<FRAME_TEMPLATE>();
  for (auto& l : lines) t->lines.push_back(std::move(l));
  g_FrameTemplates[static_cast<size_t>(kind)] = t;
  if (kind == FK_G00) g_FrameTemplates[FK_G00_Point] = t;
  return t.get();
}
