/*
 * Checks the loader's text and number rules by calling them directly, with no program launched.
 * The command line tests follow one path: the argument list gives a launch switch and a forwarded
 * text, which join the loader's name, directory and mode in one parameter string. Tokens splits
 * that string again, so quoting is judged by its effect as well as by its exact characters. The
 * rest covers the self-extract record, the window geometry and the progress count.
 */
#include <gtest/gtest.h>

#include "loader/LoaderCommandLine.h"
#include "loader/ProgressWindow.h"
#include "loader/SelfExtractInfo.h"

namespace vantrell {
namespace {

using Args = std::vector<std::string>;

// Splits a parameter text the way the runtime does: blanks separate, a double quote toggles
// quoting and is dropped.
Args Tokens(const std::string& text) {
  Args out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : text) {
    // A quote joins the text around it instead of ending a token, so -s"C:\CD" and "-sC:\CD" both
    // come out as -sC:\CD. Setting any here keeps an empty pair of quotes as an empty argument.
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      // Without any, the leading blank of a built parameter text and each doubled blank would add
      // an empty token.
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

// A switch must be the whole first argument, in any letter case: *QUIETLY fails, and so does
// *ASNEW behind /x. Of *ASNEW followed by *TODISK only the first counts.
TEST(LoaderSwitches, OnlyTheFirstArgumentWithOneStarCounts) {
  struct Case {
    Args args;
    bool quiet, asNew, toDisk;
  } cases[] = {
      {{}, false, false, false},
      {{""}, false, false, false},
      {{"*QUIET"}, true, false, false},
      {{"*Quiet"}, true, false, false},
      {{"*quiet", "x"}, true, false, false},
      {{"**QUIET"}, false, false, false},
      {{"QUIET"}, false, false, false},
      {{"-QUIET"}, false, false, false},
      {{"*QUIETLY"}, false, false, false},
      {{"*"}, false, false, false},
      {{"*ASNEW", "*TODISK"}, false, true, false},
      {{"/x", "*ASNEW"}, false, false, false},
      {{"*todisk"}, false, false, true},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(IsQuietSwitch(c.args), c.quiet) << what;
    EXPECT_EQ(IsAsNewSwitch(c.args), c.asNew) << what;
    EXPECT_EQ(IsToDiskSwitch(c.args), c.toDisk) << what;
  }
}

// The to-disk text is the same in both modes: it names the loader with -e even for separate files,
// and quotes only the path after -s. In the other rows -e needs the self-extracting mode and the
// quotes go round the whole option.
TEST(LaunchParameters, EveryRowGivesItsExactText) {
  const std::string L = "setup.exe", D = "C:\\CD";
  const LoaderMode separate = LoaderMode::kSeparateFiles, self = LoaderMode::kSelfExtracting;
  const struct {
    std::string forwarded;
    LoaderMode mode;
    LaunchSwitch launchSwitch;
    std::string text;
  } cases[] = {
      {" *TODISK", separate, LaunchSwitch::kToDisk, " -c -f \"-esetup.exe\" -s\"C:\\CD\" *TODISK"},
      {" *TODISK", self, LaunchSwitch::kToDisk, " -c -f \"-esetup.exe\" -s\"C:\\CD\" *TODISK"},
      {" *ASNEW", self, LaunchSwitch::kAsNew, " -n -c \"-esetup.exe\" \"-sC:\\CD\" *ASNEW"},
      {"", self, LaunchSwitch::kNone, " -c \"-esetup.exe\" \"-sC:\\CD\""},
      {" *ASNEW /x", separate, LaunchSwitch::kAsNew, " -n -c \"-sC:\\CD\" *ASNEW /x"},
      {"", separate, LaunchSwitch::kNone, " -c \"-sC:\\CD\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildLaunchParameters(L, D, c.forwarded, c.mode, c.launchSwitch), c.text);
}

TEST(LaunchParameters, ExamplesSplitIntoTheExpectedTokens) {
  const std::string exe = "C:\\CD\\setup.exe";
  const LoaderMode separate = LoaderMode::kSeparateFiles, self = LoaderMode::kSelfExtracting;
  struct Case {
    Args args;
    LoaderMode mode;
    Args tokens;
  } cases[] = {
      {{}, separate, {"-c", "-sC:\\CD"}},
      {{"*ASNEW", "/x"}, separate, {"-n", "-c", "-sC:\\CD", "*ASNEW", "/x"}},
      {{}, self, {"-c", "-esetup.exe", "-sC:\\CD"}},
      {{"*ASNEW"}, self, {"-n", "-c", "-esetup.exe", "-sC:\\CD", "*ASNEW"}},
      {{"*TODISK"}, self, {"-c", "-f", "-esetup.exe", "-sC:\\CD", "*TODISK"}},
      {{"*TODISK"}, separate, {"-c", "-f", "-esetup.exe", "-sC:\\CD", "*TODISK"}},
      {{"*QUIET"}, separate, {"-c", "-sC:\\CD", "*QUIET"}},
      {{"C:\\My Files"}, separate, {"-c", "-sC:\\CD", "C:\\My", "Files"}},
  };
  for (const auto& c : cases) {
    // Runs the whole chain from raw arguments to finished text. Forwarded arguments are joined
    // without quotes, so C:\My Files splits into two tokens.
    const std::string text =
        BuildLaunchParameters(LoaderFileName(exe), LoaderDirectory(exe), ForwardedArguments(c.args),
                              c.mode, LaunchSwitchOf(c.args));
    EXPECT_EQ(Tokens(text), c.tokens) << text;
  }
}

TEST(LaunchParameters, LoaderPathPieces) {
  EXPECT_EQ(LoaderFileName("C:\\CD\\setup.exe"), "setup.exe");
  EXPECT_EQ(LoaderDirectory("C:\\CD\\setup.exe"), "C:\\CD");
  EXPECT_EQ(LoaderDirectory("C:\\setup.exe"), "C:");
  EXPECT_EQ(LoaderDirectory("A:setup.exe"), "A:");
  EXPECT_EQ(LoaderFileName("A:setup.exe"), "setup.exe");
  // A loader in a root directory, separate files, no arguments: the text ends at the quote.
  EXPECT_EQ(
      BuildLaunchParameters("setup.exe", LoaderDirectory("C:\\setup.exe"), ForwardedArguments({}),
                            LoaderMode::kSeparateFiles, LaunchSwitch::kNone),
      " -c \"-sC:\"");
  // One blank goes before each argument, even an empty one, which leaves two blanks in the middle.
  EXPECT_EQ(ForwardedArguments({"a", "", "b"}), " a  b");
}

TEST(SelfExtractRecord, OnlyTheExactMarkerMeansSelfExtracting) {
  // A lengthByte of -1 keeps byte 0 as WithMarker left it. Other values replace it and leave the
  // letters alone, so 13 and 15 show that the length counts too.
  auto with = [](std::string_view marker, int lengthByte) {
    TSelfExtractInfo r = TSelfExtractInfo::WithMarker(marker);
    if (lengthByte >= 0) r.bytes[0] = static_cast<uint8_t>(lengthByte);
    return r;
  };
  EXPECT_TRUE(IsSelfExtracting(with("SELFEXTRACTING", -1)));
  EXPECT_FALSE(IsSelfExtracting(TSelfExtractInfo{}));
  EXPECT_FALSE(IsSelfExtracting(with("NOTSELFEXTRACT", -1)));
  EXPECT_FALSE(IsSelfExtracting(with("selfextracting", -1)));
  EXPECT_FALSE(IsSelfExtracting(with("SELFEXTRACTIN", -1)));
  EXPECT_FALSE(IsSelfExtracting(with("SELFEXTRACTING", 13)));
  EXPECT_FALSE(IsSelfExtracting(with("SELFEXTRACTING", 15)));
  TSelfExtractInfo r = with("SELFEXTRACTING", -1);
  // 123456 is 0x0001E240, stored low byte first from offset 16, hence 0x40 and 0xE2 below.
  r.SetPresetupStart(123456);
  r.SetMainLast(-2);
  EXPECT_EQ(r.bytes[16], 0x40);
  EXPECT_EQ(r.bytes[17], 0xE2);
  EXPECT_EQ(r.PresetupStart(), 123456);
  EXPECT_EQ(r.MainLast(), -2);
  // The length byte and 14 letters fill bytes 0 to 14, so byte 15 is a gap before the first field
  // and must stay zero.
  EXPECT_EQ(r.bytes[15], 0);
}

TEST(SetupWindow, GeometryRoundsHalvesToEven) {
  // Left = max/2 - 200: 631 gives 115.5 -> 116, 633 gives 116.5 -> 116.
  EXPECT_EQ(SetupWindowRect(631, 480).left, 116);
  EXPECT_EQ(SetupWindowRect(633, 480).left, 116);
  EXPECT_EQ(SetupWindowRect(1024, 768), (LoaderRect{312, 339, 400, 90}));
  EXPECT_EQ(SetupWindowRect(1024, 741).top, 326);                      // 325.5
  EXPECT_EQ(SetupWindowRect(1024, 743).top, 326);                      // 326.5
  // The tops fit (height - 20)/2 for the bar and (height - 32)/2 for the logo, with halves going
  // to the even neighbour.
  EXPECT_EQ(ProgressBarRect(398, 63), (LoaderRect{52, 22, 336, 20}));  // 21.5 -> 22
  EXPECT_EQ(ProgressBarRect(398, 61).top, 20);                         // 20.5 -> 20
  EXPECT_EQ(LogoTop(63), 16);                                          // 15.5 -> 16
  EXPECT_EQ(LogoTop(65), 16);                                          // 16.5 -> 16
}

TEST(SetupWindow, ProgressPositionsAndTheMissingBar) {
  EXPECT_EQ(ProgressPosition(0, 0), 0);
  EXPECT_EQ(ProgressPosition(100, 0), 0);
  EXPECT_EQ(ProgressPosition(1, 8), 12);  // 12.5
  EXPECT_EQ(ProgressPosition(3, 8), 38);  // 37.5
  EXPECT_EQ(ProgressPosition(10, 10), 100);

  LoaderProgress p;
  p.SetBytesTotal(8);
  p.UpdateProgress(4);
  EXPECT_EQ(p.BytesWritten(), 0);  // no bar: nothing at all happens
  std::vector<int32_t> positions;
  p.SetBar([&](int32_t pos) { positions.push_back(pos); });
  // The 4 bytes reported before the bar was set are left out of the sum, or the first position
  // would be 62 for 5 of 8. Now 1 of 8 gives 12, 3 of 8 gives 38, and an update of 0 bytes still
  // calls the bar.
  p.UpdateProgress(1);
  p.UpdateProgress(2);
  p.UpdateProgress(0);
  EXPECT_EQ(positions, (std::vector<int32_t>{12, 38, 38}));
}

}  // namespace
}  // namespace vantrell
