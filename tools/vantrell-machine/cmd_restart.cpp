// vantrell-machine restart: does what the next start of Windows does on this machine, or with
// --pending lists what it would do.
#include <cstdio>

#include "Command.h"
#include "platform/Machine.h"
#include "platform/Restart.h"

namespace vantrell::machinetool {
namespace {

void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }

int ListPending() {
  bool nineX = platform::CurrentMachine().Settings().windows.platformId ==
               platform::VER_PLATFORM_WIN32_WINDOWS;
  int count = 0;
  platform::RebootRequest request;
  if (platform::GetRebootRequest(&request)) {
    Line("reboot requested by " + request.program + " at " + request.time);
    ++count;
  }
  if (nineX) {
    for (const auto& r : platform::ReadWininitRenames()) {
      Line("WININIT.INI rename " + r.target + "=" + r.source);
      ++count;
    }
  } else {
    for (const auto& m : platform::PendingDelayedMoves()) {
      if (m.target.empty())
        Line("delayed delete " + m.source);
      else
        Line("delayed move " + m.source + " to " + m.target + (m.replaceExisting ? " (replacing)" : ""));
      ++count;
    }
  }
  for (const auto& c : platform::PendingRunOnceCommands()) {
    Line("RunOnce " + platform::RegistryRootName(c.root) + " " + c.name + ": " + c.command);
    ++count;
  }
  if (count == 0) Line("nothing pending");
  return kExitOk;
}

int RunRestart(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--pending") return ListPending();
  if (!args.empty()) throw UsageError{"unknown argument '" + args[0] + "'"};
  platform::RestartSummary summary = platform::PerformRestart(Line);
  std::fflush(stdout);
  return summary.failures == 0 ? kExitOk : kExitFailure;
}

const CommandRegistration kRestart{Command{
    "restart",
    "restart [--pending]\n"
    "Does what the next start of Windows does: WININIT.INI renames (9x) or delayed moves (NT),\n"
    "then the RunOnce commands; exit code 1 when a step failed. --pending lists that work\n"
    "without doing it.",
    "performs the work left for the next start of Windows",
    RunRestart}};

}  // namespace
}  // namespace vantrell::machinetool
