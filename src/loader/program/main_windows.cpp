// VantrellLoadProgram as a Windows program: the setup loader that a distribution ships as
// setup.exe. Its arguments are its command line split as this system's runtime splits one (no
// escape character: a backslash before a double quote is a backslash), not as the C runtime
// splits it for main.
#include <string>
#include <vector>

#include "loader/program/LoaderMain.h"
#include "platform/Process.h"

int main() {
  namespace p = vantrell::platform;
  std::vector<std::string> args = p::SplitCommandLine(p::GetCommandLine());
  if (!args.empty()) args.erase(args.begin());
  return vantrell::VantrellLoadProgramMain(args);
}
