// The machine tool's subcommands. Each cmd_*.cpp file registers its commands with a static
// CommandRegistration, so a new command is a new file and main.cpp never changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantrell::machinetool {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command ran and failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

struct Command {
  std::string name;     // first word on the command line: "init", "reg", ...
  std::string usage;    // e.g. "reg query KEY"; one line per form, '\n' between them
  std::string summary;  // one line for the overview
  // Runs with the words after the command name; returns an exit code. May throw: main prints the
  // message and returns kExitFailure.
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& Commands();

struct CommandRegistration {
  explicit CommandRegistration(Command command) { Commands().push_back(std::move(command)); }
};

// Raised by a command for a wrong command line; main prints the message and the command's usage.
struct UsageError {
  std::string message;
};

}  // namespace vantrell::machinetool
