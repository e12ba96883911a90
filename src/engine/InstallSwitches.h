// The switches of the installation executable's command line.
//
//   -b  build from BUILD.INF          -r  resume after a restart
//   -f  transfer to floppies          -s  directory of the distributable files (-sC:\CD)
//   -d  debug (needs -s)              -c  clean up the executable's folder at the end
//   -e  started by the self-extractor -n  clear the unfinished list of the old record
//       (-esetup.exe: its file name)
//
// The loader passes its own star switches (*QUIET, *ASNEW, *TODISK) on to the installation
// executable, so an argument starting with "*" is skipped unless its second character is a
// switch letter, in which case it counts as that switch (*sC:\CD is -sC:\CD).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/InstallComponentLink.h"

namespace vantrell {

// TInstallSwitch and TInstallSwitches are declared with the model's link to the install
// component (model/InstallComponentLink.h), which the model reads them through.
inline constexpr int kInstallSwitchCount = 8;

// For each switch, the text that followed its letter on the command line.
using TParameterContentArray = std::array<std::string, kInstallSwitchCount>;

// The switch letter of each switch, in value order: "bfderscn".
inline constexpr char kInstallSwitchLetters[] = "bfderscn";

struct TParsedSwitches {
  TInstallSwitches switches;
  TParameterContentArray values;
};

// Reads the arguments (without the program's own name), first to last; a repeated switch keeps
// its last value. Raises IException "Invalid parameter <%s>. Valid command line parameters are:
// ..." (the argument) for an argument shorter than two characters, one that starts with neither
// "-" nor "*", and a "-" argument whose second character is no switch letter (letter case is
// ignored).
TParsedSwitches ParseInstallSwitches(const std::vector<std::string>& arguments);

// The installation executable's own arguments: its command line split as the runtime splits it,
// without argument 0, unless SetInstallArguments gave others.
std::vector<std::string> InstallCommandLineArguments();
// Makes InstallCommandLineArguments answer `arguments` (a program hosting the install component
// with a command line of its own, and tests); ResetInstallArguments goes back to the program's.
void SetInstallArguments(std::vector<std::string> arguments);
void ResetInstallArguments();

}  // namespace vantrell
