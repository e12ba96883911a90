// vantrell-machine version: the tool's own version information, read from its executable the way
// installation programs read theirs.
#include <cstdio>

#include "Command.h"
#include "version/cmp_TVersion.h"

namespace vantrell::machinetool {
namespace {

int RunVersion(const std::vector<std::string>& args) {
  if (!args.empty()) throw UsageError{"no arguments expected"};
  TVersionResource self(nullptr);
  const TVersionInfo& v = *self.VersionInfo();
  std::printf("FileVersion: %s\nProductVersion: %s\nFileDescription: %s\n", v.FileVersion().c_str(),
              v.ProductVersion().c_str(), v.FileDescription().c_str());
  return kExitOk;
}

const CommandRegistration registration({"version", "version",
                                        "shows the version information of this program",
                                        RunVersion});

}  // namespace
}  // namespace vantrell::machinetool
