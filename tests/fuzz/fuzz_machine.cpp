// Fuzz target for the machine's own parsers: machine.ini and Windows paths. A machine.ini either
// loads or is refused with a message naming the file, and is never rewritten; a path either parses
// to a normalised form that parses to itself again, or is refused with a last-error code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/Paths.h"
#include "support/ScratchMachine.h"

using namespace vantrell::platform;

namespace {

vantrell::testing::ScratchMachine& Scratch() {
  static vantrell::testing::ScratchMachine machine;  // one for the whole run, removed at its end
  return machine;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void FuzzIni(std::string text) {
  // Folders named by the input stay inside the scratch directory.
  for (char& c : text)
    if (c == '/' || c == '.') c = '_';
  const std::string dir = Scratch().Directory() + "/ini";
  const std::string ini = dir + "/machine.ini";
  std::filesystem::create_directories(dir + "/drives/c");
  { std::ofstream(ini, std::ios::binary | std::ios::trunc) << text; }
  try {
    Machine m(dir);
    if (!m.Drive('C')) std::abort();
  } catch (const MachineError& e) {
    if (std::string(e.what()).find(ini) == std::string::npos) {
      std::fprintf(stderr, "message does not name the file: %s\n", e.what());
      std::abort();
    }
  }
  if (Slurp(ini) != text) std::abort();
}

void FuzzPath(const std::string& text) {
  std::string full;
  SetLastError(0);
  if (!GetFullPathName(text, &full)) {
    if (GetLastError() == 0) std::abort();
    return;
  }
  std::string again;
  if (!GetFullPathName(full, &again) || again != full) {
    std::fprintf(stderr, "not stable: \"%s\" -> \"%s\" -> \"%s\"\n", text.c_str(), full.c_str(), again.c_str());
    std::abort();
  }
  std::string host;
  ResolvePath(full, &host);
  size_t cut = text.size() / 2;
  MatchesWildcard(text.substr(0, cut), text.substr(cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) FuzzIni(text);
  else FuzzPath(text);
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "\x01[Windows]\nPlatform=9x\nMajor=4\nMinor=10\n[User]\nLanguageId=0x0407\n[Drives]\nA=floppy\n"
      "C=drives/c\n[Capacity]\nA=1457664\nC=0\n[Process]\nCurrentDirectory=C:\\WINDOWS\n; end\n");
  seeds.push_back("\x01[Screen]\nMaximizedWidth=800\n[Drives]\nc=drives/c\n#x\n");
  seeds.push_back(std::string("\x00", 1) + "C:\\Program Files\\App\\..\\.\\readme.TXT");
  seeds.push_back(std::string("\x00", 1) + "\\\\server\\share\\dir\\*.txt");
  seeds.push_back(std::string("\x00", 1) + "/home/me/a/../b/");
  seeds.push_back(std::string("\x00", 1) + "A:file. .");
}
