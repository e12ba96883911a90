/*
 * Splits, trims and cleans byte strings, and rounds floating-point values to 64-bit integers. The
 * routines read their input through views and hand back fresh strings, so a result never refers to
 * the caller's buffer. Some build on others: the TStrings form of SplitToList runs the vector form
 * first, IsBlank asks Trim, and RoundedRatio ends in RoundHalfEven.
 */
#include "system/routines_Strings.h"

#include <cmath>
#include <limits>

#include "framework/Strings.h"

namespace vantrell {

std::string IncludeTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '\\') result.push_back('\\');
  return result;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

std::string NthField(std::string_view text, int n, std::string_view delimiter) {
  if (n < 1) return {};
  // An empty delimiter is found at every position without moving start, so the loop below would
  // never advance to a later field.
  if (delimiter.empty()) return n == 1 ? std::string(text) : std::string();
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    const size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) return {};
    start = at + delimiter.size();
  }
  // For field 2 of "a;b;c", start is 2 and end is 3, which gives "b".
  const size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

void SplitToList(std::string_view text, std::string_view delimiter,
                 std::vector<std::string>& list) {
  list.clear();
  if (text.empty()) return;
  // Without this exit an empty delimiter would match at start forever and the loop would not end.
  if (delimiter.empty()) {
    list.emplace_back(text);
    return;
  }
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) {
      // A text that ends in the delimiter has no empty last field.
      if (start < text.size()) list.emplace_back(text.substr(start));
      return;
    }
    list.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

void SplitToList(std::string_view text, std::string_view delimiter, TStrings& list) {
  std::vector<std::string> fields;
  // The fields are copied out before Clear, so a text that views one of the list's own strings is
  // still split correctly.
  SplitToList(text, delimiter, fields);
  list.Clear();
  for (const std::string& field : fields) list.Add(field);
}

std::string TextAfterColon(std::string_view text) {
  const size_t at = text.find(':');
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

std::string Trim(std::string_view text) {
  // The cast keeps bytes above 127 from turning negative, and so being trimmed as blanks, where
  // char is signed.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

std::string CleanPathSegment(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '/':
        result.push_back('-');
        break;
      case '"':
      case '*':
      case ':':
      case ';':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        break;
      default:
        result.push_back(c);
    }
  }
  return result;
}

int64_t RoundHalfEven(double value) {
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (!std::isfinite(value)) return 0;
  // nearbyint rounds halves to even in the default rounding mode, which nothing here changes.
  const double rounded = std::nearbyint(value);
  constexpr double kMax = 9223372036854775807.0;  // 2^63, the first value past int64_t
  if (rounded >= kMax) return std::numeric_limits<int64_t>::max();
  // The test is strict because -2^63 itself fits int64_t and can be cast.
  if (rounded < -kMax) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

int64_t RoundedRatio(double numerator, double denominator, double scale) {
  if (denominator == 0.0) return 0;
  // 1 / 8 with a scale of 100 gives 12.5, which rounds to the even 12.
  const double ratio = numerator / denominator * scale;
  if (!std::isfinite(ratio)) return 0;
  return RoundHalfEven(ratio);
}

}  // namespace vantrell
