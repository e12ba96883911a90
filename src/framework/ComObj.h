// The platform's COM error: what a failing COM call becomes once the framework checks it.
//
// OleCheck raises EOleSysError for a failed result code (FAILED, the sign bit set), with the
// system's text for the code as the message and the code kept in ErrorCode; success codes
// (S_OK, S_FALSE) pass.
#pragma once

#include <string>

#include "framework/Exception.h"
#include "platform/Com.h"

namespace vantrell {

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

class EOleSysError : public EOleError {
 public:
  EOleSysError(std::string message, platform::HRESULT errorCode)
      : EOleError(std::move(message)), errorCode_(errorCode) {}
  platform::HRESULT ErrorCode() const noexcept { return errorCode_; }

 private:
  platform::HRESULT errorCode_;
};

inline void OleCheck(platform::HRESULT result) {
  if (platform::FAILED(result)) throw EOleSysError(platform::ComErrorMessage(result), result);
}

}  // namespace vantrell
