// The framework's base error class and the silent abort.
//
// Every failure of the library is raised as an object of a class derived from Exception, which
// holds one message. EAbort is the silent error: the application's handler of unhandled errors
// and the library's outer handlers swallow it without showing anything.
#pragma once

#include <exception>
#include <string>

#include "framework/Format.h"

namespace vantrell {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  // The framework's second constructor: the format string filled by Format (%s, %d, ...).
  static Exception CreateFmt(std::string_view format, FormatArgs args) {
    return Exception(Format(format, args));
  }
  ~Exception() override = default;

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raised to end an operation without a message (the framework's silent exception).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// Raises the silent abort.
[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace vantrell

namespace vantrell {

// Raised by Format for a directive without a matching argument, and by conversions of text.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vantrell
