/*
 * Checks the parser that turns the lines of a language file into numbered string entries and
 * memos, along with the number conversion, case folding and line splitting helpers. Input goes in
 * as a vector of lines through a small wrapper, and a second wrapper turns a raised error into its
 * message so that failures can be compared as text. Line indexes count from zero over all lines,
 * including comments and blanks, both in the entries and in the messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Exception.h"
#include "i18n/LanguageFile.h"

namespace vantrell {
namespace {

TParsedLanguage Parse(const std::vector<std::string>& lines) {
  // The parser pulls lines through a callback that returns references into the vector, so the
  // vector has to stay alive and unchanged for the whole call.
  return ParseLanguageLines(static_cast<int32_t>(lines.size()),
                            [&](int32_t i) -> const std::string& { return lines[i]; });
}

// Returns the message of the raised error. The fallback text equals no expected message, so a bad
// line that parses without an error fails its comparison.
std::string ParseError(const std::vector<std::string>& lines) {
  try {
    Parse(lines);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(LanguageFile, StringEntriesKeepBlanksAndDropLaterFields) {
  // Blanks and control characters around the whole line go, but a blank right after the semicolon
  // belongs to the text: "13; world" gives " world". A second semicolon ends the text, so
  // ";ignored" is lost.
  const TParsedLanguage parsed = Parse({"12;Hello", "13; world", "  14;Hello;ignored  ",
                                        "-7;negative", "+8;plus", "\t15;tab\r"});
  ASSERT_EQ(parsed.strings.size(), 6u);
  EXPECT_TRUE(parsed.memos.empty());
  struct Expect {
    int32_t glid;
    int32_t line;
    const char* text;
  };
  const Expect expect[] = {{12, 0, "Hello"}, {13, 1, " world"}, {14, 2, "Hello"},
                           {-7, 3, "negative"}, {8, 4, "plus"}, {15, 5, "tab"}};
  for (size_t i = 0; i < parsed.strings.size(); ++i) {
    EXPECT_EQ(parsed.strings[i].glid, expect[i].glid) << i;
    EXPECT_EQ(parsed.strings[i].lineIndex, expect[i].line) << i;
    EXPECT_EQ(parsed.strings[i].text, expect[i].text) << i;
  }
}

TEST(LanguageFile, MemoSkipsCommentsAndBlanks) {
  // "#20;" at index 2 opens the memo and the lone "#" at index 7 closes it. The comment and the
  // blank line between them are skipped but still counted, which puts "2;two" at index 8.
  const TParsedLanguage parsed =
      Parse({"* header", "1;one", "#20;", "  first line", "* note", "", "second line  ", "#",
             "2;two"});
  ASSERT_EQ(parsed.memos.size(), 1u);
  EXPECT_EQ(parsed.memos[0].glid, 20);
  EXPECT_EQ(parsed.memos[0].lineIndex, 2);
  EXPECT_EQ(parsed.memos[0].lines, (std::vector<std::string>{"first line", "second line"}));
  ASSERT_EQ(parsed.strings.size(), 2u);
  EXPECT_EQ(parsed.strings[1].lineIndex, 8);

  // Inside a memo a "GLID;Text" line is just a line; text after the start marker is ignored.
  const TParsedLanguage inner = Parse({"#21;title", "5;not an entry", "#", "#22", "x", "#"});
  // The text line "5;not an entry" goes to the open memo 21, and "#22" can open a new one only
  // because the "#" before it closed the first.
  ASSERT_EQ(inner.memos.size(), 2u);
  EXPECT_EQ(inner.memos[0].lines, std::vector<std::string>{"5;not an entry"});
  EXPECT_EQ(inner.memos[1].glid, 22);
  EXPECT_TRUE(inner.strings.empty());
}

TEST(LanguageFile, UnclosedMemoIsDropped) {
  // No "#" follows "#30", so the memo is dropped without an error, while the entry read before it
  // stays.
  const TParsedLanguage parsed = Parse({"1;kept", "#30", "lost line", "* comment"});
  EXPECT_TRUE(parsed.memos.empty());
  ASSERT_EQ(parsed.strings.size(), 1u);
  EXPECT_EQ(parsed.strings[0].text, "kept");
}

TEST(LanguageFile, ErrorsNameTheLineAndItsTrimmedText) {
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  };
  // There are two endings: a missing or blank field asks for "GLID;Text", while a number that does
  // not convert adds "or .GLID;". "12 ;Hello" fails the second way, since the blank before the
  // semicolon is not trimmed. The quoted line is trimmed, so "  hello  " appears as "hello".
  const Case cases[] = {
      {{"12"}, "The 0'th string (12) does not have the proper format of GLID;Text"},
      {{"1;a", "12;"}, "The 1'th string (12;) does not have the proper format of GLID;Text"},
      {{"12;   ;x"}, "The 0'th string (12;   ;x) does not have the proper format of GLID;Text"},
      {{";Hello"}, "The 0'th string (;Hello) does not have the proper format of GLID;Text"},
      {{"#;memo"}, "The 0'th string (#;memo) does not have the proper format of GLID;Text"},
      {{"abc;Hello"},
       "The 0'th string (abc;Hello) does not have the proper format of GLID;Text or .GLID;"},
      {{"12 ;Hello"},
       "The 0'th string (12 ;Hello) does not have the proper format of GLID;Text or .GLID;"},
      {{"", "  hello  "},
       "The 1'th string (hello) does not have the proper format of GLID;Text or .GLID;"},
      {{"#x1"}, "The 0'th string (#x1) does not have the proper format of GLID;Text or .GLID;"},
      {{"2147483648;big"},
       "The 0'th string (2147483648;big) does not have the proper format of GLID;Text or .GLID;"},
      {{"1;a", "", "  #  "}, "Found the end of memo marker # at line 2. Was not in a memo however"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.lines), c.message) << c.lines.back();

  // A huge damaged line is quoted by its start only.
  const std::string junk = "x" + std::string(100000, '\x7f');
  // The quote holds the "x" and 254 of the 0x7F characters, 255 in all, and then three dots.
  EXPECT_EQ(ParseError({junk}), "The 0'th string (" + junk.substr(0, 255) +
                                    "...) does not have the proper format of GLID;Text or .GLID;");
}

TEST(LanguageFile, GlidConversion) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Leading blanks are accepted but trailing ones are not, and both ends of the 32-bit range
  // convert while the next value beyond each fails. Hexadecimal forms are refused.
  const Case cases[] = {{"0", true, 0},          {"  42", true, 42},
                        {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX},
                        {"2147483648", false, 0}, {"-2147483649", false, 0},
                        {"99999999999999999999", false, 0}, {"42 ", false, 0},
                        {"4 2", false, 0},       {"", false, 0},
                        {"-", false, 0},         {"0x10", false, 0},
                        {"$10", false, 0}};
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt32(c.text, value), c.ok) << c.text;
    // The value is compared only after a success, so callers should not rely on what a failed
    // conversion leaves in it.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(LanguageFile, CaseFoldingAndLineSplitting) {
  EXPECT_TRUE(AnsiSameText("Could Not Find", "could not find"));
  EXPECT_TRUE(AnsiSameText("\xC4nderung \xC9t\xE9", "\xE4NDERUNG \xE9T\xC9"));  // Ä/ä, É/é
  // These Windows-1252 pairs do not sit 0x20 apart as ASCII letters do: 0x8A pairs with 0x9A, and
  // 0x9F with 0xFF. Folding by one fixed offset would miss them.
  EXPECT_TRUE(AnsiSameText("\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"));
  // 0xD7 and 0xF7 are 0x20 apart like the letters around them, so a plain range check would
  // wrongly fold them. The same goes for "[" and "{" below.
  EXPECT_FALSE(AnsiSameText("\xD7", "\xF7"));  // multiplication and division signs
  EXPECT_FALSE(AnsiSameText("abc", "abcd"));
  EXPECT_FALSE(AnsiSameText("ab[", "ab{"));

  // CR LF, a lone LF and a lone CR each end one line.
  EXPECT_EQ(SplitLanguageText("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // The inner empty line is kept, which keeps line indexes true to the file, but the final line
  // break adds no empty line after "b".
  EXPECT_EQ(SplitLanguageText("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitLanguageText("").empty());
}

}  // namespace
}  // namespace vantrell
