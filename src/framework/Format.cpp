/*
 * Walks the format once, copying plain characters and replacing every directive but %% with text
 * made from the next argument. Flag, width and precision are read in that order, the type letter
 * then picks the conversion, and padding to the width comes last. A directive that cannot be
 * served raises EConvertError through BadFormat, so the caller never gets a partial result.
 */
#include "framework/Format.h"

#include <cstdio>
#include <vector>

#include "framework/Exception.h"

namespace vantrell {

namespace {

std::string Pad(std::string text, bool left, size_t width) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return left ? text + fill : fill + text;
}

[[noreturn]] void BadFormat(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Formats come from language files too: a width or precision no message needs is a bad format,
// not a reason to overflow or to allocate without bound.
constexpr size_t kMaxWidth = 4096;

// Moves i past the digits it reads and returns 0 when there are none, so "%.f" means precision 0.
// The limit is tested after each digit, which keeps n small enough that the next multiplication
// cannot overflow.
size_t ReadCount(std::string_view format, size_t& i) {
  size_t n = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    n = n * 10 + static_cast<size_t>(format[i++] - '0');
    if (n > kMaxWidth) BadFormat(format);
  }
  return n;
}

}  // namespace

std::string Format(std::string_view format, FormatArgs args) {
  const std::vector<FormatArg> list(args);
  size_t next = 0;
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) BadFormat(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (format[i] == '-') {
      left = true;
      ++i;
    }
    // A leading zero is just another digit of the width, so "%05d" pads with spaces.
    const size_t width = ReadCount(format, i);
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = static_cast<int>(ReadCount(format, i));
    }
    // Must come before the type letter and the argument are read. A "%%" has been dealt with above
    // and uses up no argument.
    if (i >= format.size() || next >= list.size()) BadFormat(format);
    const auto& value = list[next++].Value();
    const char type = format[i];
    std::string piece;
    char buf[64];
    switch (type) {
      case 's':
      case 'S':
        if (!std::holds_alternative<std::string>(value)) BadFormat(format);
        piece = std::get<std::string>(value);
        // Precision caps a string in bytes: "%.3s" turns "abcdef" into "abc".
        if (precision >= 0 && piece.size() > static_cast<size_t>(precision))
          piece.resize(precision);
        break;
      case 'd':
      case 'D':
      case 'u':
      case 'U': {
        if (!std::holds_alternative<int64_t>(value)) BadFormat(format);
        int64_t v = std::get<int64_t>(value);
        // A negative value keeps only its low 32 bits, so -1 prints as 4294967295.
        if ((type == 'u' || type == 'U') && v < 0)
          v = static_cast<int64_t>(static_cast<uint32_t>(v));
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        piece = buf;
        // A precision on an integer gives the minimum number of digits, as the framework has it.
        if (precision > 0) {
          // The sign is set aside so that the zeros go after it: "%.3d" of -7 gives "-007".
          const bool negative = !piece.empty() && piece[0] == '-';
          std::string digits = negative ? piece.substr(1) : piece;
          if (digits.size() < static_cast<size_t>(precision))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
          piece = negative ? "-" + digits : digits;
        }
        break;
      }
      case 'x':
      case 'X': {
        if (!std::holds_alternative<int64_t>(value)) BadFormat(format);
        const auto v = static_cast<unsigned long long>(std::get<int64_t>(value));
        // Negative values are masked to 32 bits here too: -1 gives ffffffff, not sixteen digits.
        std::snprintf(buf, sizeof buf, type == 'x' ? "%llx" : "%llX",
                      std::get<int64_t>(value) < 0 ? v & 0xffffffffull : v);
        piece = buf;
        if (precision > 0 && piece.size() < static_cast<size_t>(precision))
          piece.insert(0, static_cast<size_t>(precision) - piece.size(), '0');
        break;
      }
      case 'f':
      case 'F': {
        double v;
        if (std::holds_alternative<double>(value))
          v = std::get<double>(value);
        else if (std::holds_alternative<int64_t>(value))
          v = static_cast<double>(std::get<int64_t>(value));
        else
          BadFormat(format);
        // Sized by a first call: a large value has more digits than any fixed buffer holds.
        const int digits = precision < 0 ? 2 : precision;
        const int n = std::snprintf(nullptr, 0, "%.*f", digits, v);
        if (n < 0) BadFormat(format);
        // One byte more than the text, for the terminating null that snprintf writes; the last
        // resize cuts it off.
        piece.resize(static_cast<size_t>(n) + 1);
        std::snprintf(piece.data(), piece.size(), "%.*f", digits, v);
        piece.resize(static_cast<size_t>(n));
        break;
      }
      default:
        BadFormat(format);
    }
    out += Pad(std::move(piece), left, width);
  }
  return out;
}

}  // namespace vantrell
