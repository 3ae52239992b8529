/*
 * Builds the exception for a failed HRESULT, keeps its message in UTF-8, and lets CheckHr turn
 * failure codes into throws while success codes such as S_FALSE pass through.
 */
#include "platform/com/ComError.h"

#include "platform/os/TextCodec.h"

ComError::ComError(HRESULT hr) : hr_(hr), message_(HResultName(hr)) {}

ComError::ComError(HRESULT hr, std::string messageUtf8) : hr_(hr), message_(std::move(messageUtf8)) {
  // Also covers the UTF-16 constructor, which delegates here.
  if (message_.empty()) message_ = HResultName(hr);
}

ComError::ComError(HRESULT hr, const std::u16string& message)
    : ComError(hr, zavek::os::Utf16ToUtf8(message)) {}

std::u16string ComError::Message() const { return zavek::os::Utf8ToUtf16(message_); }

HRESULT CheckHr(HRESULT hr) {
  if (FAILED(hr)) throw ComError(hr);
  return hr;
}

HRESULT CheckHr(HRESULT hr, const std::string& messageUtf8) {
  if (FAILED(hr)) throw ComError(hr, messageUtf8);
  return hr;
}
