// Fuzz target for the REGEDIT4 text reader: any input is read or refused without a crash, and
// every value it reads writes back to a line that reads as the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryText.h"

using namespace vantrell::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<RegistryTextChange> changes;
  RegistryTextProblem problem;
  if (!ParseRegistryText(text, &changes, &problem)) {
    if (!changes.empty() || problem.line < 1 || problem.what.empty()) std::abort();
    return 0;
  }
  for (const RegistryTextChange& c : changes) {
    if (c.kind != RegistryTextChange::kValue) continue;
    std::string again =
        "REGEDIT4\r\n\r\n[HKLM\\K]\r\n" + RegistryValueLine(c.name, c.type, c.data) + "\r\n";
    std::vector<RegistryTextChange> back;
    if (!ParseRegistryText(again, &back, &problem) || back.size() != 2 || back[1].name != c.name ||
        back[1].type != c.type || back[1].data != c.data) {
      std::fprintf(stderr, "value does not read back: %s\n", again.c_str());
      std::abort();
    }
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Demo]\r\n\"Name\"=\"a \\\"q\\\" \\\\ b\"\r\n"
      "@=\"default\"\r\n\"Count\"=dword:0000002a\r\n\"Bin\"=hex:01,02,ff\r\n"
      "\"Long\"=hex(2):25,57,49,4e,44,49,52,25,5c,78,25,57,49,4e,44,49,52,25,5c,78,25,57,49,\\\r\n"
      "  4e,44\r\n\"Gone\"=-\r\n\r\n[-HKCU\\Old]\r\n; comment\r\n");
  seeds.push_back("REGEDIT4\n[HKLM]\n\"x\"=hex(1):6f,6e,65,0d,0a\n\"y\"=hex(4):01,00,00,00\n");
}
