#pragma once
// What the postprocessor code needs of its neighbours (output state, host
// messages, the plan scope, the setup's current postprocessor), kept behind
// small replaceable hooks until their owners provide them.
#include <functional>
#include <string>

class PARAMETERS;
class CPostProcessor;

// The postprocessor-related fields of the NC output state. The reader sets
// them; the output code reads them.
struct POSTPROC_MODAL_FIELDS {
  std::string VERSION;      // value of the key "VERSION" (8-bit)
  std::string CODING_CHAR;  // value of the key "CODING_CHAR" (8-bit)
  bool USE_PYTHON = false;
  bool EDM_ARTA = false;
  bool isDefaultText = false;
  bool isExport = false;    // an export run is under way
  bool isTemplateActive = false;  // a frame template is being written
  std::string sEvalError;   // messages of the last formula evaluations (8-bit, cp1251)
};
POSTPROC_MODAL_FIELDS& PostModalState();

// Host messages shown by the postprocessor code. The sink receives UTF-16
// texts; tests install their own to record them.
enum class PostMessageKind { Error, Message };
using PostMessageSink = std::function<void(PostMessageKind, const std::u16string&)>;
// Installs a sink and returns the previous one. Without a sink the messages
// go to the core message handler that the host connects.
PostMessageSink SetPostMessageSink(PostMessageSink sink);
void ShowPostMessage(PostMessageKind kind, const std::u16string& text);
void ShowPostError(const std::u16string& text);
// An 8-bit (cp1251) text as a host error message.
void ShowPostErrorA(const std::string& cp1251);

// The plan's scope for METRIC expressions (null without a plan).
using PlanScopeProvider = std::function<PARAMETERS*()>;
void SetPlanScopeProvider(PlanScopeProvider provider);
PARAMETERS* GetPlanScope();

// The setup's current postprocessor (null when there is none).
using SetupPostProcessorProvider = std::function<CPostProcessor*()>;
void SetSetupPostProcessorProvider(SetupPostProcessorProvider provider);
CPostProcessor* GetSetupPostProcessor();
