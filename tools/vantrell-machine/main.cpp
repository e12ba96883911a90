// vantrell-machine: inspects and changes a Vantrell machine (the Windows-like directory that the
// library runs on). The commands live in cmd_*.cpp.
#include <algorithm>

#include "Command.h"

namespace vantrell::machinetool {

std::vector<Definition>& Definitions() {
  static std::vector<Definition> definitions;
  return definitions;
}

}  // namespace vantrell::machinetool

int main(int argc, char** argv) {
  using namespace vantrell::machinetool;
  ToolCommandLine line("vantrell-machine",
                       "Inspects and changes the machine in $VANTRELL_MACHINE (default "
                       "~/.vantrell/machine).");
  std::vector<Definition> sorted = Definitions();
  std::sort(sorted.begin(), sorted.end(),
            [](const Definition& a, const Definition& b) { return a.name < b.name; });
  for (const Definition& d : sorted) d.define(line);
  return line.Run(argc, argv);
}
