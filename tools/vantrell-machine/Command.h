// The machine tool's commands. Each cmd_*.cpp file registers a function that adds its commands
// to the tool's command line (common/ToolCommandLine.h) with a static CommandRegistration, so a
// new command is a new file and main.cpp never changes.
#pragma once

#include <string>
#include <vector>

#include "common/ToolCommandLine.h"

namespace vantrell::machinetool {

using tools::kExitFailure;
using tools::kExitOk;
using tools::ToolCommandLine;
using tools::UsageError;

// Adds the commands of one file; the command line calls their work after reading the line.
using DefineCommands = void (*)(ToolCommandLine& line);

struct Definition {
  std::string name;  // the first command the function adds: the help lists them by it
  DefineCommands define;
};

std::vector<Definition>& Definitions();

struct CommandRegistration {
  CommandRegistration(std::string name, DefineCommands define) {
    Definitions().push_back({std::move(name), define});
  }
};

}  // namespace vantrell::machinetool
