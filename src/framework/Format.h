// The framework's format routine: a printf-like formatter over a list of typed arguments, as the
// error classes and the library's messages use it.
//
// Directives: %[-][width][.precision]type with type s (string), d (signed integer), u (unsigned),
// x (hexadecimal, upper case with X), f (fixed, default precision 2), and %% for a percent sign.
// A directive whose argument is missing or of the wrong kind raises EConvertError, as the
// framework's routine does; Format never reads past its arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace vantrell {

class FormatArg {
 public:
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
  FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}

  const std::variant<std::string, int64_t, double>& Value() const { return value_; }

 private:
  std::variant<std::string, int64_t, double> value_;
};

using FormatArgs = std::initializer_list<FormatArg>;

std::string Format(std::string_view format, FormatArgs args);

}  // namespace vantrell
