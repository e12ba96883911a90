/*
 * Runs the string and rounding helpers through tables of inputs and expected results, with the
 * edge cases beside the ordinary ones. The helpers are plain functions, so no machine or fixture
 * is needed and the tests do not depend on each other. Much of what the tables fix is what happens
 * at the borders: empty text, an empty delimiter, a delimiter at the end, bytes above 127, and
 * numbers that do not fit the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/Strings.h"
#include "system/routines_Strings.h"

namespace vantrell {
namespace {

// An empty path stays empty in both directions; adding a backslash would turn it into the root of
// a drive.
TEST(RoutinesStrings, TrailingBackslash) {
  struct Case {
    const char* path;
    const char* included;
    const char* excluded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"C:", "C:\\", "C:"},
      {"C:\\", "C:\\", "C:"},
      {"C:\\dir", "C:\\dir\\", "C:\\dir"},
      {"C:\\dir\\\\", "C:\\dir\\\\", "C:\\dir\\"},  // only one backslash goes
      {"\\", "\\", ""},
      {"dir/", "dir/\\", "dir/"},  // a slash is not a separator here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IncludeTrailingBackslash(c.path), c.included) << c.path;
    EXPECT_EQ(ExcludeTrailingBackslash(c.path), c.excluded) << c.path;
  }
}

// Fields count from 1. A number outside the text gives an empty string, the same answer as an
// empty field, so callers cannot tell the two apart. An empty delimiter makes the whole text field
// 1.
TEST(RoutinesStrings, NthField) {
  struct Case {
    const char* text;
    int n;
    const char* delimiter;
    const char* field;
  };
  const Case cases[] = {
      {"a;b;c", 1, ";", "a"},
      {"a;b;c", 2, ";", "b"},
      {"a;b;c", 3, ";", "c"},
      {"a;b;c", 4, ";", ""},
      {"a;b;c", 0, ";", ""},
      {"a;b;c", -1, ";", ""},
      {"a;;c", 2, ";", ""},
      {"a;;c", 3, ";", "c"},
      {"a;b;", 3, ";", ""},
      {"", 1, ";", ""},
      {"abc", 1, ";", "abc"},
      {"one, two, three", 2, ", ", "two"},
      {"one, two, three", 3, ", ", "three"},
      {"x::y::z", 2, "::", "y"},
      {"x:::y", 2, "::", ":y"},  // the delimiter is matched leftmost
      {"abc", 1, "", "abc"},
      {"abc", 2, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NthField(c.text, c.n, c.delimiter), c.field)
        << '"' << c.text << "\" n=" << c.n << " delim=\"" << c.delimiter << '"';
  }
}

// A delimiter at the end closes the last field and does not open another: "a;b;" gives two fields
// and ";" one empty field.
TEST(RoutinesStrings, SplitToList) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"", {}},
      {"a;b;", {"a", "b"}},
      {"a;b", {"a", "b"}},
      {"a", {"a"}},
      {";", {""}},
      {";;", {"", ""}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {" a ; b ", {" a ", " b "}},  // fields are not trimmed
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards, even when the text is empty and no field is added.
    std::vector<std::string> list = {"left over"};
    SplitToList(c.text, ";", list);
    EXPECT_EQ(list, c.fields) << '"' << c.text << '"';
  }
  std::vector<std::string> list;
  SplitToList("a, b, ", ", ", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));

  TStringList strings;
  strings.Add("left over");
  SplitToList("x;;y;", ";", strings);
  // Stops here on a wrong count, because the lines below read entries 0 to 2.
  ASSERT_EQ(strings.Count(), 3);
  EXPECT_EQ(strings.Strings(0), "x");
  EXPECT_EQ(strings.Strings(1), "");
  EXPECT_EQ(strings.Strings(2), "y");
  SplitToList("", ";", strings);
  EXPECT_EQ(strings.Count(), 0);
}

// The cut is at the first colon, so later ones stay in the value; without a colon there is no
// value.
TEST(RoutinesStrings, TextAfterColonAndCleanPathSegment) {
  EXPECT_EQ(TextAfterColon("Key:Value:More"), "Value:More");
  EXPECT_EQ(TextAfterColon("NoColon"), "");
  EXPECT_EQ(TextAfterColon("Trailing:"), "");
  EXPECT_EQ(TextAfterColon(":x"), "x");

  // A slash becomes a dash, while the colon, quotes, asterisks, semicolon, angle brackets,
  // question mark, backslash and bar are dropped.
  EXPECT_EQ(CleanPathSegment("My/App: \"Best\" *Edition*; <v1>? C:\\x|y"),
            "My-App Best Edition v1 Cxy");
  EXPECT_EQ(CleanPathSegment("a//b"), "a--b");
  const std::string bytes("\x01\x7f\xe9 .-_", 7);
  EXPECT_EQ(CleanPathSegment(bytes), bytes);  // other bytes pass through untouched
  EXPECT_EQ(CleanPathSegment(""), "");
}

TEST(RoutinesStrings, TrimAndIsBlank) {
  EXPECT_EQ(Trim("  a b\t\r\n"), "a b");
  // The length is given because the text starts with a zero byte, where a plain literal would end
  // at once.
  EXPECT_EQ(Trim(std::string("\0x\x01", 3)), "x");  // every byte up to 32 counts as blank
  EXPECT_EQ(Trim("\xe9"), "\xe9");                   // bytes of the code page above 127 do not
  EXPECT_EQ(Trim(""), "");
  EXPECT_TRUE(IsBlank(" \t "));
  EXPECT_TRUE(IsBlank(""));
  EXPECT_FALSE(IsBlank(" x "));
}

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values off the tie, such as
// 2.5001, round to the nearest.
TEST(RoutinesStrings, RoundingHalvesToEven) {
  struct Case {
    double value;
    int64_t rounded;
  };
  const Case cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0},
                        {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {49.5, 50},
                        {50.5, 50}, {0.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;

  // NaN and infinity give 0, whereas finite values too large for the result stop at the int64_t
  // limits.
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundHalfEven(-1e300), std::numeric_limits<int64_t>::min());

  // The ratio is scaled by the third argument before rounding: 1 / 8 * 100 = 12.5. A zero divisor
  // gives 0 and raises nothing.
  EXPECT_EQ(RoundedRatio(1, 8, 100), 12);  // 12.5 goes to the even neighbour
  EXPECT_EQ(RoundedRatio(3, 8, 100), 38);  // 37.5
  EXPECT_EQ(RoundedRatio(50, 100, 100), 50);
  EXPECT_EQ(RoundedRatio(5, 0, 100), 0);
  EXPECT_EQ(RoundedRatio(0, 0, 100), 0);
  EXPECT_EQ(RoundedRatio(1e308, 1e-308, 100), 0);  // overflow: the division cannot be done
}

}  // namespace
}  // namespace vantrell
