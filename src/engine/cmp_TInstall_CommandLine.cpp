// The installation executable's command line (see InstallSwitches.h).
#include <cctype>
#include <cstring>
#include <optional>

#include "engine/InstallSwitches.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/Process.h"

namespace vantrell {

namespace {

constexpr const char kInvalidParameter[] =
    "Invalid parameter <%s>. Valid command line parameters are: -b (Build), -d (Debug), -f "
    "(Transfer to floppies), -e (Called by self-extractor), -r (After reboot)";

// The switch a letter stands for, or -1.
int SwitchOfLetter(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // A zero letter must not reach strchr, which would match the list's terminator and give an index
  // one past the last switch.
  const char* at = lower ? std::strchr(kInstallSwitchLetters, lower) : nullptr;
  return at ? static_cast<int>(at - kInstallSwitchLetters) : -1;
}

}  // namespace

// Splits each argument into a prefix, a letter and a value: "-dabc" gives the switch of d with the
// value "abc", and "-d" gives it an empty value. A switch given twice keeps its last value.
TParsedSwitches ParseInstallSwitches(const std::vector<std::string>& arguments) {
  TParsedSwitches parsed;
  for (const std::string& argument : arguments) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '*'))
      throw IException(kInvalidParameter, {argument});
    const int sw = SwitchOfLetter(argument[1]);
    if (sw < 0) {
      if (argument[0] == '-') throw IException(kInvalidParameter, {argument});
      continue;  // one of the loader's own star switches
    }
    parsed.switches.Include(static_cast<TInstallSwitch>(sw));
    parsed.values[static_cast<size_t>(sw)] = argument.substr(2);
  }
  return parsed;
}

namespace {
// Without a value, the process's own command line is used. A list that was set but is empty still
// counts as given and hides it.
std::optional<std::vector<std::string>> givenArguments;
}  // namespace

void SetInstallArguments(std::vector<std::string> arguments) {
  givenArguments = std::move(arguments);
}

void ResetInstallArguments() { givenArguments.reset(); }

std::vector<std::string> InstallCommandLineArguments() {
  if (givenArguments) return *givenArguments;
  std::vector<std::string> arguments = platform::SplitCommandLine(platform::GetCommandLine());
  // The first item is the program itself, not a switch. Erasing from an empty vector would be
  // undefined, hence the test.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace vantrell
