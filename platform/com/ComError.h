#pragma once
// The exception that carries a failed HRESULT and its message.
#include <exception>
#include <string>

#include "platform/com/ComBase.h"

class ComError : public std::exception {
 public:
  // Message: the name of the code (see HResultName).
  explicit ComError(HRESULT hr);
  ComError(HRESULT hr, std::string messageUtf8);
  ComError(HRESULT hr, const std::u16string& message);

  HRESULT Error() const noexcept { return hr_; }
  const std::string& MessageUtf8() const noexcept { return message_; }
  std::u16string Message() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  HRESULT hr_;
  std::string message_;
};

// Throws ComError(hr) when hr is a failure; returns hr otherwise.
HRESULT CheckHr(HRESULT hr);
// The same with a message for the exception.
HRESULT CheckHr(HRESULT hr, const std::string& messageUtf8);
