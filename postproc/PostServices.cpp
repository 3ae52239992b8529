/*
 * Keeps the replaceable hooks and the shared modal state in function-local statics, so each one
 * exists from its first use, even during the static initialisation of another file. The setters
 * replace a hook; the getters call it anew on each request and store no result. Error texts of
 * both encodings end up in ShowPostMessage.
 */
#include "postproc/PostServices.h"

#include "core/CoreMessages.h"
#include "platform/os/TextCodec.h"

namespace {
PostMessageSink& Sink() {
  static PostMessageSink sink;
  return sink;
}
PlanScopeProvider& PlanProvider() {
  static PlanScopeProvider provider;
  return provider;
}
SetupPostProcessorProvider& SetupProvider() {
  static SetupPostProcessorProvider provider;
  return provider;
}
} // namespace

POSTPROC_MODAL_FIELDS& PostModalState() {
  static POSTPROC_MODAL_FIELDS state;
  return state;
}

PostMessageSink SetPostMessageSink(PostMessageSink sink) {
  PostMessageSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void ShowPostMessage(PostMessageKind kind, const std::u16string& text) {
  // Without a sink the kind is dropped, because the core handler is given the text alone.
  if (Sink()) {
    Sink()(kind, text);
    return;
  }
  ShowCoreMessage(text);
}

void ShowPostError(const std::u16string& text) { ShowPostMessage(PostMessageKind::Error, text); }

void ShowPostErrorA(const std::string& cp1251) {
  ShowPostMessage(PostMessageKind::Error, zavek::os::Cp1251ToUtf16(cp1251));
}

void SetPlanScopeProvider(PlanScopeProvider provider) { PlanProvider() = std::move(provider); }
PARAMETERS* GetPlanScope() { return PlanProvider() ? PlanProvider()() : nullptr; }

void SetSetupPostProcessorProvider(SetupPostProcessorProvider provider) {
  SetupProvider() = std::move(provider);
}
CPostProcessor* GetSetupPostProcessor() { return SetupProvider() ? SetupProvider()() : nullptr; }
