// The commands of vantrell-project, and the project file they work on.
#pragma once

#include <functional>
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

struct TProjectCommand {
  const char* name;
  const char* usage;
  const char* summary;
  std::function<int(const std::vector<std::string>& args)> run;
};

// The command of that name, or null.
const TProjectCommand* FindCommand(const std::string& name);

}  // namespace vantrell::projecttool
