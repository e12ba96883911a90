// The command line every tool shares, on CLI11: commands (and commands under commands), options
// as --opt VALUE or --opt=VALUE, "--" before words that start with a dash, --help on the program
// and on each command, --version, and the same exit codes everywhere:
//   0  the work was done (and --help, --version);
//   1  the work failed: "PROGRAM COMMAND: message" on standard error;
//   2  the command line is wrong: what is wrong (an unknown option, a missing or surplus word, a
//      value of the wrong form), and where to read the forms; no command at all prints the help.
//
//   ToolCommandLine line("vantrell-res", "Gives our executables their resources.");
//   CLI::App* show = line.AddCommand("show", "print a file's resources", [&] { return Show(file);
//   }); AddFile(show, "FILE", file, "the file to read"); return line.Run(argc, argv);
//
// The work of a command runs after the whole line was read and checked. It raises UsageError for
// a value it cannot take (exit code 2) and anything else derived from std::exception when it
// fails (exit code 1), or answers the exit code itself.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace vantrell::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A value on the command line that the command cannot take.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The work failed.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ToolCommandLine {
 public:
  using Work = std::function<int()>;

  ToolCommandLine(const std::string& program, const std::string& description);
  ToolCommandLine(const ToolCommandLine&) = delete;
  ToolCommandLine& operator=(const ToolCommandLine&) = delete;

  CLI::App& App() { return app_; }

  // A command of the program, or (with `parent`) one under another command, which then needs one
  // of its own. `work` is empty for a command that only holds others.
  CLI::App* AddCommand(const std::string& name, const std::string& summary, Work work);
  CLI::App* AddCommand(CLI::App* parent, const std::string& name, const std::string& summary,
                       Work work);

  // The work of a program that has no commands.
  void SetWork(Work work);

  // The help's closing text, before the exit codes.
  void SetHelpText(const std::string& text);

  // Reads the line and runs the work of the command it names; answers the exit code.
  int Run(int argc, char** argv);

 private:
  int RunWork(CLI::App* command);
  int Wrong(const CLI::App* command, const std::string& message) const;
  std::string WhatIsWrong(const CLI::ParseError& error);

  CLI::App app_;
  std::map<const CLI::App*, Work> work_;
};

// What --version prints: "vantrell-res 0.1.0". For a program whose command line is not this one.
std::string VersionLine(const std::string& program);

// A word the command needs, under its name in the help (FILE, KEY, ...).
CLI::Option* AddWord(CLI::App* command, const std::string& name, std::string& value,
                     const std::string& description);
// A word the command may be given.
CLI::Option* AddOptionalWord(CLI::App* command, const std::string& name, std::string& value,
                             const std::string& description);

}  // namespace vantrell::tools
