#include "common/ToolCommandLine.h"

#include <cstdio>
#include <exception>

namespace vantrell::tools {

namespace {

constexpr char kExitCodes[] =
    "Exit code 0 on success, 1 when the work failed, 2 for a wrong command line.";

// The command the line named: the last one chosen at each level.
CLI::App* Chosen(CLI::App* app) {
  for (std::vector<CLI::App*> chosen = app->get_subcommands(); !chosen.empty();
       chosen = app->get_subcommands())
    app = chosen.back();
  return app;
}

// "vantrell-machine reg export": the program and the commands down to this one.
std::string PathOf(const CLI::App* command) {
  std::string path = command->get_name();
  for (const CLI::App* up = command->get_parent(); up != nullptr; up = up->get_parent())
    path = up->get_name() + " " + path;
  return path;
}

}  // namespace

ToolCommandLine::ToolCommandLine(const std::string& program, const std::string& description)
    : app_(description, program) {
  // Set before any command is added: the commands share the formatter and copy the flags.
  auto formatter = app_.get_formatter();
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("REQUIRED", "");
  formatter->column_width(24);
  app_.set_help_flag("-h,--help", "print this help and exit");
  app_.set_version_flag("--version", VersionLine(program), "print the version and exit");
  app_.footer(kExitCodes);
}

void ToolCommandLine::SetWork(Work work) { work_[&app_] = std::move(work); }

void ToolCommandLine::SetHelpText(const std::string& text) {
  app_.footer(text + "\n" + kExitCodes);
}

CLI::App* ToolCommandLine::AddCommand(const std::string& name, const std::string& summary,
                                      Work work) {
  return AddCommand(&app_, name, summary, std::move(work));
}

CLI::App* ToolCommandLine::AddCommand(CLI::App* parent, const std::string& name,
                                      const std::string& summary, Work work) {
  parent->require_subcommand(1);
  CLI::App* command = parent->add_subcommand(name, summary);
  command->group("Commands");
  // The program's closing text is about the program, not about each command.
  command->footer("");
  if (work) work_[command] = std::move(work);
  return command;
}

int ToolCommandLine::Run(int argc, char** argv) {
  if (argc <= 1) {
    std::fputs(app_.help().c_str(), stderr);
    return kExitUsage;
  }
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // "frob --help" names a command there is none of: that is the mistake, not a call for help.
    const CLI::App* chosen = Chosen(&app_);
    const std::vector<std::string> unknown = app_.remaining(true);
    if (!unknown.empty() && unknown.front()[0] != '-' && chosen->get_require_subcommand_min() > 0)
      return Wrong(chosen, "unknown command '" + unknown.front() + "'");
    // The program's help passes to the command the line named, with the words leading to it.
    std::fputs(app_.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app_.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return Wrong(Chosen(&app_), WhatIsWrong(e));
  }
  return RunWork(Chosen(&app_));
}

// CLI11 checks the words a command needs before the words it does not know, so "show --bogus"
// would read as a missing file; the unknown word is the mistake to report.
std::string ToolCommandLine::WhatIsWrong(const CLI::ParseError& error) {
  const CLI::App* chosen = Chosen(&app_);
  const bool needsCommand = chosen->get_require_subcommand_min() > 0;
  const std::vector<std::string> unknown = app_.remaining(true);
  if (unknown.empty()) {
    if (!needsCommand) return error.what();
    std::string names;
    for (const CLI::App* command : chosen->get_subcommands({}))
      names += (names.empty() ? "" : ", ") + command->get_name();
    return "a command is needed (" + names + ")";
  }
  const std::string& word = unknown.front();
  if (word.size() > 1 && word[0] == '-') return "unknown option " + word.substr(0, word.find('='));
  if (needsCommand) return "unknown command '" + word + "'";
  return "unexpected argument '" + word + "'";
}

int ToolCommandLine::Wrong(const CLI::App* command, const std::string& message) const {
  const std::string path = PathOf(command);
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for its forms.\n", path.c_str(), message.c_str(),
               path.c_str());
  return kExitUsage;
}

int ToolCommandLine::RunWork(CLI::App* command) {
  const auto work = work_.find(command);
  if (work == work_.end()) return Wrong(command, "a command is needed");
  try {
    return work->second();
  } catch (const UsageError& e) {
    return Wrong(command, e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", PathOf(command).c_str(), e.what());
    return kExitFailure;
  }
}

std::string VersionLine(const std::string& program) { return program + " " VANTRELL_VERSION; }

CLI::Option* AddWord(CLI::App* command, const std::string& name, std::string& value,
                     const std::string& description) {
  return AddOptionalWord(command, name, value, description)->required();
}

CLI::Option* AddOptionalWord(CLI::App* command, const std::string& name, std::string& value,
                             const std::string& description) {
  return command->add_option(name, value, description)->type_name("");
}

}  // namespace vantrell::tools
