/*
 * Turns the text of a language file into string and memo entries in one forward pass.
 * SplitLanguageText cuts text into lines; ParseLanguageLines asks its callback for one line at a
 * time, trims it, sorts it by its first character and by whether a memo is open, and converts the
 * number with TryStrToInt32. The first malformed line goes to Raise, which throws, so a caller
 * gets a whole result or none.
 */
#include "i18n/LanguageFile.h"

#include <limits>

#include "framework/Exception.h"
#include "framework/Format.h"

namespace vantrell {

namespace {

constexpr const char* kMemoEndError =
    "Found the end of memo marker # at line %d. Was not in a memo however";
constexpr const char* kFormatError =
    "The %d'th string (%s) does not have the proper format of GLID;Text";
constexpr const char* kGlidError =
    "The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;";

// A damaged file can hold a line of megabytes (a binary without line breaks); the message quotes
// only its start, which is all a reader needs to find it.
constexpr size_t kMaxQuotedLine = 255;

[[noreturn]] void Raise(const char* format, int32_t index, std::string_view line) {
  std::string quoted(line.substr(0, kMaxQuotedLine));
  if (line.size() > kMaxQuotedLine) quoted += "...";
  throw Exception(Format(format, {index, quoted}));
}

// The text before the first ";", or all of it.
std::string_view FirstField(std::string_view text) {
  // Without a ";" find gives npos, and substr then runs to the end.
  return text.substr(0, text.find(';'));
}

// Folds to upper case: 0xE9 becomes 0xC9, for example.
unsigned char FoldCase1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // Latin-1 lower-case letters, but not the division sign (0xF7) and not 0xFF, which pairs
  // with 0x9F in this code page.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

}  // namespace

// The result points into the argument's memory and must not outlive it. The casts matter where
// char is signed: bytes from 0x80 up would be negative and be trimmed like blanks.
std::string_view TrimLanguageLine(std::string_view line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') --end;
  return line.substr(begin, end - begin);
}

bool TryStrToInt32(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Rejects empty text, blanks alone and a lone sign; value stays untouched on every failure.
  if (i == text.size()) return false;
  // The limit test after each digit keeps this from overflowing, however long the text.
  // "-2147483648" reaches 2147483648 and negates into range; without the sign it passes the loop
  // and fails the test after it.
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // One past the largest positive value is the smallest negative one.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(result);
  return true;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase1252(static_cast<unsigned char>(a[i])) !=
        FoldCase1252(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::vector<std::string> SplitLanguageText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line and shift later line
    // indexes.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

TParsedLanguage ParseLanguageLines(int32_t count,
                                   const std::function<std::string(int32_t)>& line) {
  TParsedLanguage result;
  bool memoOpen = false;
  TParsedLanguageMemo memo;
  for (int32_t index = 0; index < count; ++index) {
    // Must stay alive for the whole iteration, since the views below point into it.
    const std::string raw = line(index);
    const std::string_view t = TrimLanguageLine(raw);
    if (t.empty()) continue;
    // Tested before the open memo check, or the marker would be kept as memo text and the memo
    // would never close.
    if (t == "#") {
      if (!memoOpen) Raise(kMemoEndError, index, t);
      result.memos.push_back(std::move(memo));
      memo = TParsedLanguageMemo();
      memoOpen = false;
      continue;
    }
    if (t.front() == '*') continue;
    if (memoOpen) {
      memo.lines.emplace_back(t);
      continue;
    }
    if (t.front() == '#') {
      const std::string_view glidText = FirstField(t).substr(1);
      if (glidText.empty()) Raise(kFormatError, index, t);
      int32_t glid = 0;
      if (!TryStrToInt32(glidText, glid)) Raise(kGlidError, index, t);
      memo = TParsedLanguageMemo();
      memo.glid = glid;
      memo.lineIndex = index;
      memoOpen = true;
      continue;
    }
    const std::string_view glidText = FirstField(t);
    if (glidText.empty()) Raise(kFormatError, index, t);
    int32_t glid = 0;
    if (!TryStrToInt32(glidText, glid)) Raise(kGlidError, index, t);
    std::string_view text;
    // "12; Hello;note" gives " Hello". Without a ";" the text stays empty and is rejected below;
    // taking the substring anyway would start past the end and throw out_of_range.
    if (glidText.size() < t.size()) text = FirstField(t.substr(glidText.size() + 1));
    if (TrimLanguageLine(text).empty()) Raise(kFormatError, index, t);
    result.strings.push_back({glid, index, std::string(text)});
  }
  // A memo without its end marker is dropped.
  return result;
}

}  // namespace vantrell
