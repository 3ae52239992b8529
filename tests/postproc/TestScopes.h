#pragma once
// Small scopes and helpers shared by the postprocessor tests.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "postproc/Parameters.h"
#include "postproc/PostServices.h"

// A scope of named doubles and texts.
class MapScope : public PARAMETERS {
public:
  explicit MapScope(std::map<std::string, double> values = {}, PARAMETERS* parentScope = nullptr)
      : PARAMETERS(parentScope), vars(std::move(values)) {}
  double* FindVariable(const std::string& name) override {
    auto it = vars.find(name);
    if (it != vars.end()) return &it->second;
    return parent ? parent->FindVariable(name) : nullptr;
  }
  std::string* FindText(const std::string& name) override {
    auto it = texts.find(name);
    if (it != texts.end()) return &it->second;
    return parent ? parent->FindText(name) : nullptr;
  }
  std::map<std::string, double> vars;
  std::map<std::string, std::string> texts;
};

// Records the host messages while it lives.
class MessageRecorder {
public:
  MessageRecorder() {
    previous_ = SetPostMessageSink([this](PostMessageKind, const std::u16string& text) { messages.push_back(text); });
  }
  ~MessageRecorder() { SetPostMessageSink(previous_); }
  std::vector<std::u16string> messages;

private:
  PostMessageSink previous_;
};
