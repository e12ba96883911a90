/*
 * Compares Format's output with exact strings for printf-like directives, and checks that bad
 * directives or arguments raise EConvertError. The last test pins fixed-point output of large
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/Exception.h"
#include "framework/Format.h"

namespace vantrell {
namespace {

TEST(Format, FillsDirectivesInOrder) {
  struct Case {
    const char* format;
    std::string expected;
  };
  const Case cases[] = {
      {"Invalid parameter <%s>.", "Invalid parameter <-z>."},
      {"%d%%", "42%"},
      {"[%5s|%-5s]", "[   ab|ab   ]"},
      {"%.3d", "042"},
      {"%x/%X", "ff/FF"},
      {"%.1f", "2.5"},
  };
  // The index ties a call to its table row, because each case needs its own argument list; a row
  // inserted in the middle shifts the pairs below it.
  EXPECT_EQ(Format(cases[0].format, {"-z"}), cases[0].expected);
  EXPECT_EQ(Format(cases[1].format, {42}), cases[1].expected);
  EXPECT_EQ(Format(cases[2].format, {"ab", "ab"}), cases[2].expected);
  EXPECT_EQ(Format(cases[3].format, {42}), cases[3].expected);
  EXPECT_EQ(Format(cases[4].format, {255, 255}), cases[4].expected);
  EXPECT_EQ(Format(cases[5].format, {2.5}), cases[5].expected);
}

TEST(Format, MissingOrMismatchedArgumentRaises) {
  EXPECT_THROW(Format("%s and %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
  // Formats can come from language files: absurd widths are refused, not overflowed.
  EXPECT_THROW(Format("%99999999999999999999999d", {1}), EConvertError);
  EXPECT_THROW(Format("%.99999999999s", {"x"}), EConvertError);
  EXPECT_THROW(Format("%5000s", {"x"}), EConvertError);
  // 4096 is accepted and 5000 above is refused, so the width limit lies between them.
  EXPECT_EQ(Format("%4096s", {"x"}).size(), 4096u);
}

TEST(Format, FixedPointShowsEveryDigitOfLargeValues) {
  // 1e22 is exactly representable as a double, so all 45 decimals must be zeros.
  EXPECT_EQ(Format("%.45f", {-1e22}), "-10000000000000000000000." + std::string(45, '0'));
  EXPECT_EQ(Format("%.3f", {-0.5}), "-0.500");
  // Without a precision, %f shows two decimals, not the six of C's printf, and it takes an integer
  // argument.
  EXPECT_EQ(Format("%f", {1234567}), "1234567.00");
}

}  // namespace
}  // namespace vantrell
