#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/InstallSwitches.h"
#include "i18n/cmp_TTranslator.h"

namespace vantrell {
namespace {

TEST(InstallSwitches, SwitchesAndTheirValues) {
  struct Case {
    std::vector<std::string> arguments;
    TInstallSwitches switches;
    int valueOf;  // a switch whose value is checked
    std::string value;
  };
  const Case cases[] = {
      {{"-sD:\\dist", "-c"}, {swSourceDir, swCleanUp}, swSourceDir, "D:\\dist"},
      // What the loader passes for *ASNEW from a self-extracting setup.exe.
      {{"-n", "-c", "-esetup.exe", "-sC:\\CD", "*ASNEW"},
       {swAsNew, swCleanUp, swSelfExtractor, swSourceDir},
       swSelfExtractor,
       "setup.exe"},
      {{"*X", "*QUIET", "*TODISK", "-F"}, {swFloppies}, swFloppies, ""},
      // A star argument whose second character is a switch letter counts as that switch.
      {{"*sC:\\My Build"}, {swSourceDir}, swSourceDir, "C:\\My Build"},
      {{"-sA", "-b", "-SB"}, {swSourceDir, swBuild}, swSourceDir, "B"},  // the last one wins
      {{"-d", "-r", "-e"}, {swDebug, swAfterReboot, swSelfExtractor}, swSelfExtractor, ""},
      {{}, {}, swSourceDir, ""},
  };
  for (const Case& c : cases) {
    const TParsedSwitches parsed = ParseInstallSwitches(c.arguments);
    EXPECT_EQ(parsed.switches, c.switches) << c.arguments.size();
    EXPECT_EQ(parsed.values[static_cast<size_t>(c.valueOf)], c.value);
  }
}

TEST(InstallSwitches, InvalidArgumentsNameThemselves) {
  for (const std::string argument : {"-X", "-", "*", "x", "/s", "-1", "c", ""}) {
    try {
      ParseInstallSwitches({"-c", argument});
      ADD_FAILURE() << argument << " was taken";
    } catch (const IException& e) {
      EXPECT_EQ(e.Message(),
                "Invalid parameter <" + argument +
                    ">. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer "
                    "to floppies), -e (Called by self-extractor), -r (After reboot)");
    }
  }
}

}  // namespace
}  // namespace vantrell
