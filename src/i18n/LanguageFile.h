// The language file format: the line-level parser behind TLanguage::Parse, and the text helpers
// it needs (line trimming, GLID conversion, the ANSI case-insensitive comparison of lookups).
//
// A language file is lines of ANSI text. Each line is trimmed of leading and trailing blanks and
// control characters, then taken as the first kind that fits, in this order:
//   blank        nothing left                         ignored everywhere
//   memo end     exactly "#"                          closes the open memo
//   comment      starts with "*"                      ignored everywhere, also inside a memo
//   memo line    anything else while a memo is open   appended to the memo (trimmed)
//   memo start   "#GLID" or "#GLID;ignored"           opens a memo
//   string       "GLID;Text" or "GLID;Text;ignored"   one entry; blanks after the ";" are kept
// The GLID is a signed 32-bit decimal integer (leading blanks allowed, nothing after the
// digits). A ";" cannot be part of a text. A memo still open at the end is dropped silently.
//
// The parser keeps no state between calls and never reads outside the lines it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

// Entries hold at most this many characters of text; longer texts are cut.
inline constexpr size_t kMaxLanguageText = 255;

struct TParsedLanguageString {
  int32_t glid = 0;
  int32_t lineIndex = 0;
  std::string text;  // not yet cut to kMaxLanguageText
};

struct TParsedLanguageMemo {
  int32_t glid = 0;
  int32_t lineIndex = 0;  // the memo start line
  std::vector<std::string> lines;
};

struct TParsedLanguage {
  std::vector<TParsedLanguageString> strings;  // in line order
  std::vector<TParsedLanguageMemo> memos;      // in the order their end markers were read
};

// Parses `count` lines, line(i) giving line i. Raises the framework's plain Exception, with the
// 0-based line index I and the trimmed line T, for:
//   a "#" outside a memo: "Found the end of memo marker # at line %d. Was not in a memo however"
//   an empty GLID, or a string without text:
//                      "The %d'th string (%s) does not have the proper format of GLID;Text"
//   a GLID that is not a number:
//                      "The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;"
// A line longer than 255 characters is quoted by its first 255 and "...".
TParsedLanguage ParseLanguageLines(int32_t count,
                                   const std::function<std::string(int32_t)>& line);

// The line without leading and trailing blanks and control characters (bytes up to 0x20).
std::string_view TrimLanguageLine(std::string_view line);

// The framework's string-to-integer conversion as the GLIDs use it: optional leading blanks, an
// optional sign, decimal digits, nothing after them, within int32_t. False when it does not fit.
bool TryStrToInt32(std::string_view text, int32_t& value);

// Equality of two ANSI (code page 1252) texts with letter case ignored, as the system's default
// locale compares them: ASCII and Latin-1 letters and the code page's extra letter pairs
// (Š/š, Œ/œ, Ž/ž, Ÿ/ÿ) fold to one case.
bool AnsiSameText(std::string_view a, std::string_view b);

// Splits file text into lines at CR, LF or CR LF, as the framework's line lists read text; a final
// line break does not start another line.
std::vector<std::string> SplitLanguageText(std::string_view text);

}  // namespace vantrell
