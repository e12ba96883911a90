// vantrell-machine: inspects and changes a Vantrell machine (the Windows-like directory that the
// library runs on). The subcommands live in cmd_*.cpp.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Command.h"

namespace vantrell::machinetool {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

namespace {

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: vantrell-machine COMMAND [ARGS...]\n"
               "Inspects and changes the machine in $VANTRELL_MACHINE (default ~/.vantrell/machine).\n"
               "Exit code 0 on success, 1 when the command failed, 2 for a wrong command line.\n"
               "\nCommands:\n");
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  int width = 0;
  for (const Command& c : sorted) width = std::max(width, static_cast<int>(c.name.size()));
  for (const Command& c : sorted)
    std::fprintf(out, "  %-*s  %s\n", width, c.name.c_str(), c.summary.c_str());
  std::fprintf(out, "\nRun 'vantrell-machine COMMAND --help' for the forms of one command.\n");
}

}  // namespace

}  // namespace vantrell::machinetool

int main(int argc, char** argv) {
  using namespace vantrell::machinetool;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  for (const Command& command : Commands()) {
    if (command.name != args[0]) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
      std::printf("Usage:\n  vantrell-machine %s\n%s\n", command.usage.c_str(),
                  command.summary.c_str());
      return kExitOk;
    }
    try {
      return command.run(rest);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "vantrell-machine %s: %s\nUsage:\n  vantrell-machine %s\n",
                   command.name.c_str(), e.message.c_str(), command.usage.c_str());
      return kExitUsage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vantrell-machine %s: %s\n", command.name.c_str(), e.what());
      return kExitFailure;
    }
  }
  std::fprintf(stderr, "vantrell-machine: unknown command '%s'\n", args[0].c_str());
  PrintHelp(stderr);
  return kExitUsage;
}
