#pragma once
// The one way the geometry core reports something to the user: a message sink
// that the host connects. Core code never calls a UI itself. Until a handler
// is set, messages go nowhere.
#include <functional>
#include <string>

// The caption of the module's message boxes.
inline constexpr char16_t kModuleCaption[] = u"Модуль ЗАВЕК";

using CoreMessageHandler = std::function<void(const std::u16string& text, const std::u16string& caption)>;

// Installs the handler (an empty one disconnects) and returns the previous one.
CoreMessageHandler SetCoreMessageHandler(CoreMessageHandler handler);

// Passes the message to the handler, if any.
void ShowCoreMessage(const std::u16string& text, const std::u16string& caption = std::u16string());
