#include "core/CoreMessages.h"

#include <utility>

namespace {

CoreMessageHandler& Handler()
{
    static CoreMessageHandler handler;
    return handler;
}

} // namespace

CoreMessageHandler SetCoreMessageHandler(CoreMessageHandler handler)
{
    std::swap(Handler(), handler);
    return handler;
}

void ShowCoreMessage(const std::u16string& text, const std::u16string& caption)
{
    // A copy, so that a handler may replace itself while it runs.
    CoreMessageHandler handler = Handler();
    if (handler)
        handler(text, caption);
}
