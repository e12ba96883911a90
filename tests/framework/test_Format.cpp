#include "framework/Format.h"

#include <gtest/gtest.h>

#include "framework/Exception.h"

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
}

}  // namespace
}  // namespace vantrell
