// The commands of vantrell-project, and the project file they work on.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/Exception.h"

namespace vantrell::projecttool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A wrong command line: main prints the message and the command's usage, exit code 2.
struct TUsageError {
  std::string message;
};

// The words of a command as the command line read them: its positional words in order, the
// options with a value (repeatable) and the flags that were given.
struct TArgs {
  std::vector<std::string> words;
  std::map<std::string, std::vector<std::string>> values;
  std::set<std::string> flags;

  std::string Value(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second.back();
  }
  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
  // The value of an option the command cannot do without; TUsageError when it is missing.
  std::string Required(const std::string& name) const;
};

// An option of a command: --name, the name of its value in the help (none for a flag), and what
// it is.
struct TOptionSpec {
  const char* name;
  const char* value;
  const char* help;
};

struct TProjectCommand {
  const char* name;
  const char* summary;             // one line in the list of commands
  const char* details;             // the closing text of the command's help
  std::vector<const char*> words;  // the positional words it needs: PROJECT, FOLDER, ...
  std::vector<TOptionSpec> options;
  std::function<int(const TArgs& args)> run;
};

const std::vector<TProjectCommand>& Commands();

}  // namespace vantrell::projecttool
