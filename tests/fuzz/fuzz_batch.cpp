// The machine's batch interpreter run on a confined machine that holds an installed program, a
// temporary folder and a network share: the input is the batch text. Whatever it says, it may
// delete and move files of the machine's drives and shares only: the canaries beside the
// machine, in it and in its network folder stay, and the roots of the drive and the share stay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzConfinement.h"
#include "platform/Batch.h"

extern const long VantrellFuzzRuns = 2000;

namespace {

vantrell::fuzzing::ConfinedMachine& Confined() {
  static vantrell::fuzzing::ConfinedMachine machine;
  return machine;
}

// The files a batch finds, put back before every input.
void PlantFiles() {
  vantrell::testing::ScratchMachine& m = Confined().Machine();
  std::error_code ec;
  for (const char* folder : {"/drives/c/APP", "/drives/c/DEST", "/network/SERVER"})
    std::filesystem::remove_all(m.Directory() + folder, ec);
  m.WriteFile("C:\\APP\\app.dll", "library");
  m.WriteFile("C:\\APP\\sub\\b.txt", "text");
  m.WriteFile("C:\\APP\\sub\\c.txt", "more text");
  m.WriteFile("C:\\DEST\\old.dll", "old library");
  std::filesystem::create_directories(m.Directory() + "/network/SERVER/SHARE", ec);
  m.WriteFile("\\\\SERVER\\SHARE\\f.txt", "shared");
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "@ECHO OFF\r\nREM clean-up of an installation\r\nDEL C:\\APP\\app.dll\r\n"
      "ERASE C:\\APP\\sub\\*.txt\r\nDELTREE /Y C:\\APP\\sub\r\n"
      "MOVE /Y C:\\DEST\\old.dll C:\\APP\\app.dll\r\nMOVE C:\\APP\\app.dll C:\\DEST\\\r\n"
      "DEL \"C:\\APP\\sub\\c.txt\"\r\n\r\nDEL \\\\SERVER\\SHARE\\*.*\r\n");
  // Paths that try to leave the machine, or to empty a root.
  seeds.push_back(
      "DEL \\\\..\\..\\*\r\nDEL \\\\SERVER\\..\\*\r\nDELTREE /Y \\\\..\\x\r\nDELTREE /Y C:\\\r\n"
      "DELTREE /Y C:\r\nDELTREE /Y \\\\SERVER\\SHARE\r\nMOVE C:\\APP\\app.dll "
      "\\\\..\\..\\canary.txt\r\n"
      "MOVE C:\\APP\\app.dll C:\\..\\..\\..\\canary.txt\r\nDEL C:\\..\\..\\machine.ini\r\n"
      "ERASE \\\\.\\C:\\*\r\nDEL C:\\APP\\sub\\..\\..\\..\\..\\registry.db\r\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrell::fuzzing::ConfinedMachine& confined = Confined();
  PlantFiles();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vantrell::platform::BatchResult result = vantrell::platform::RunBatchText(
      text, "C:\\WINDOWS\\TEMP\\clean.bat", [](const std::string&) {});
  if (result.completed != (result.exitCode == 0)) std::abort();
  confined.Check();
  const std::string& dir = confined.Machine().Directory();
  for (const char* root : {"/drives/c", "/network/SERVER/SHARE"}) {
    if (!std::filesystem::is_directory(dir + root)) {
      std::fprintf(stderr, "the batch removed the root %s\n", root);
      std::abort();
    }
  }
  return 0;
}
