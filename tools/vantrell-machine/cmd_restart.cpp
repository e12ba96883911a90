// vantrell-machine restart: does what the next start of Windows does on this machine.
#include <cstdio>

#include "Command.h"
#include "platform/Restart.h"

namespace vantrell::machinetool {
namespace {

int RunRestart(const std::vector<std::string>& args) {
  if (!args.empty()) throw UsageError{"restart takes no arguments"};
  platform::RestartSummary summary =
      platform::PerformRestart([](const std::string& line) { std::printf("%s\n", line.c_str()); });
  std::fflush(stdout);
  return summary.failures == 0 ? kExitOk : kExitFailure;
}

const CommandRegistration kRestart{Command{
    "restart", "restart",
    "perform a restart: WININIT.INI renames (9x) or delayed moves (NT), then the RunOnce commands",
    RunRestart}};

}  // namespace
}  // namespace vantrell::machinetool
