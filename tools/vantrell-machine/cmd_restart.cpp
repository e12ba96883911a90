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
  // The platform id decides which of two lists is read: WININIT.INI renames on the 9x platform,
  // delayed moves on the others. The reboot request and the RunOnce commands are listed on both.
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
      // An empty target marks a file to be deleted, so the entry is printed as a delete with only
      // its source.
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

// CLI11 writes the flag through a reference while parsing, so the variable has to outlive Define;
// RunRestart, which takes no arguments, reads it afterwards.
bool pendingOnly = false;

int RunRestart() {
  if (pendingOnly) return ListPending();
  // Line goes in as the callback that prints the text the work reports; the summary's failure
  // count then decides the exit code.
  platform::RestartSummary summary = platform::PerformRestart(Line);
  std::fflush(stdout);
  return summary.failures == 0 ? kExitOk : kExitFailure;
}

void Define(ToolCommandLine& line) {
  CLI::App* restart =
      line.AddCommand("restart", "perform the work left for the next start of Windows", RunRestart);
  restart->add_flag("--pending", pendingOnly, "list that work without doing it");
  restart->footer(
      "Does what the next start of Windows does: WININIT.INI renames (9x) or delayed moves (NT),\n"
      "then the RunOnce commands; exit code 1 when a step failed.");
}

// Constructed before main runs, so the command is known by the time main sorts the definitions by
// name and calls each one's define.
const CommandRegistration registration("restart", Define);

}  // namespace
}  // namespace vantrell::machinetool
