// The installation plan: what a run would do on this machine, computed before anything is
// written, from the same inputs the run decides by (the project tree with the groups and folders
// chosen, the file information of the archives, the files already at their destinations).
//
// For each install file that would install: its destination and the action, "new" (nothing
// there), "replace" (the overwrite rule lets the new file win), "keep" (it does not), "ask" (the
// rule asks the person installing), or "replace at restart" (to replace, but the file there is in
// use), with the rule and the versions and dates compared, and whether it is registered as a
// server and counted as shared. Then the INI entries, registry values and links the installer
// kinds would write, the space the new files need on each drive against what is free, and
// whether a restart is needed.
//
// The installation program writes it as JSON when VANTRELL_INSTALL_PLAN names a file ("-":
// standard output), after its dialogs, and ends without installing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantrell {

class TCustomInstall;

inline constexpr char kInstallPlanVariable[] = "VANTRELL_INSTALL_PLAN";

struct TPlannedFile {
  std::string name;         // the install file's component name
  std::string destination;  // full path
  std::string action;       // new, replace, keep, ask, replace at restart
  std::string rule;         // always, never, version, date, versiondate, ask
  std::string version;      // of the file to install
  double date = 0;          // of the file to install (platform date-time)
  std::string existingVersion;
  double existingDate = 0;  // 0 when nothing is there
  int64_t size = 0;
  bool registered = false;
  bool shared = false;
};

struct TPlannedEntry {
  std::string kind;  // ini entry, registry value, shell link
  std::string text;  // file;section;ident=value, root;key;name=value, the link file -> target
};

struct TPlannedDrive {
  std::string drive;  // "C:"
  int64_t needed = 0;
  int64_t free = 0;
};

struct TInstallPlan {
  std::string product;
  std::vector<TPlannedFile> files;
  std::vector<TPlannedEntry> entries;
  std::vector<TPlannedDrive> drives;
  bool restartNeeded = false;
};

// Reads the file information when the run has not yet (as the run would) and computes the plan.
// Raises IEInstall "The destination drive %s of %s does not exist on this machine" for a file
// whose destination drive is missing, and the file information's own errors.
TInstallPlan ComputeInstallPlan(TCustomInstall& install);

nlohmann::ordered_json InstallPlanJson(const TInstallPlan& plan);

}  // namespace vantrell
