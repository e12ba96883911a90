// vantrell-machine version: the tool's own version information, read from its executable the way
// installation programs read theirs.
#include <cstdio>

#include "Command.h"
#include "version/cmp_TVersion.h"

namespace vantrell::machinetool {
namespace {

int RunVersion() {
  TVersionResource self(nullptr);
  const TVersionInfo& v = *self.VersionInfo();
  std::printf("FileVersion: %s\nProductVersion: %s\nFileDescription: %s\n", v.FileVersion().c_str(),
              v.ProductVersion().c_str(), v.FileDescription().c_str());
  return kExitOk;
}

void Define(ToolCommandLine& line) {
  line.AddCommand("version", "show the version information of this program", RunVersion);
}

const CommandRegistration registration("version", Define);

}  // namespace
}  // namespace vantrell::machinetool
