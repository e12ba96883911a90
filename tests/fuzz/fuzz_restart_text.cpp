// Fuzz target for the texts run at restart: batch files and WININIT.INI. A batch either completes
// or stops at a line with exit code 1 and a message, never touching anything outside the machine;
// a WININIT.INI text parses to entries, and an entry written into it reads back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Batch.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "platform/Restart.h"
#include "support/ScratchMachine.h"

using namespace vantrell::platform;

namespace {

// A machine without the Z: drive that shows the host root: a fuzzed batch line may name any
// path, and every one of them must land inside the scratch directory.
vantrell::testing::ScratchMachine& Scratch() {
  static vantrell::testing::ScratchMachine machine;  // one for the whole run, removed at its end
  static const bool confined = [] {
    machine.WriteMachineIni(
        "[Windows]\nPlatform=NT\nMajor=5\nMinor=0\n[Drives]\nA=floppy\nC=drives/c\n"
        "[Process]\nCurrentDirectory=C:\\\n");
    std::string host;
    return !ResolvePath("/tmp", &host) && !ResolvePath("Z:\\", &host);
  }();
  if (!confined) {
    std::fprintf(stderr, "the scratch machine still reaches the host's files\n");
    std::abort();
  }
  return machine;
}

void FuzzBatch(const std::string& text) {
  // A few files and folders for the commands to find, laid anew each time.
  Scratch().WriteFile("C:\\APP\\a.txt", "a");
  Scratch().WriteFile("C:\\APP\\b b.txt", "b");
  Scratch().WriteFile("C:\\APP\\SUB\\c.dll", "c");
  Scratch().WriteFile("C:\\OLD\\d.tmp", "d");
  int reports = 0;
  BatchResult r = RunBatchText(text, "C:\\FUZZ.BAT", [&](const std::string&) { ++reports; });
  const bool stoppedWell = !r.completed && r.exitCode == 1 && !r.message.empty();
  const bool completedWell = r.completed && r.exitCode == 0 && r.stoppedAtLine == 0;
  if (!stoppedWell && !completedWell) {
    std::fprintf(stderr, "inconsistent batch result: completed=%d exit=%d line=%d\n", r.completed,
                 r.exitCode, r.stoppedAtLine);
    std::abort();
  }
}

void FuzzWininit(const std::string& text) {
  ParseWininitRenames(text);
  const std::string windows = CurrentMachine().WindowsDirectory();
  Scratch().WriteFile(windows + "\\WININIT.INI", text);
  ReadWininitRenames();
  if (!WriteWininitRename("C:\\APP\\NEW.DLL", "C:\\APP\\NEW.TMP")) return;
  std::vector<WininitRename> after = ReadWininitRenames();
  const bool found = std::any_of(after.begin(), after.end(), [](const WininitRename& e) {
    return e.target == "C:\\APP\\NEW.DLL" && e.source == "C:\\APP\\NEW.TMP";
  });
  if (!found) {
    std::fprintf(stderr, "written entry does not read back\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) FuzzBatch(text);
  else FuzzWininit(text);
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "\x01@ECHO OFF\r\nREM cleanup\r\nERASE C:\\APP\\a.txt\r\nDEL C:\\APP\\*.tmp\r\n"
      "MOVE /Y C:\\APP\\b b.txt C:\\OLD\r\nMOVE \"C:\\OLD\\d.tmp\" \"C:\\APP\\SUB\"\r\n"
      "DELTREE /Y C:\\OLD\r\n\r\n@del C:\\FUZZ.BAT\r\n");
  seeds.push_back("\x01" "DELTREE C:\\APP\r\nDELTREE /Y C:\r\nDELTREE /Y C:\\APP\\S?B\r\nCOPY a b\r\n");
  seeds.push_back(std::string("\x00", 1) +
                  "[Settings]\r\nx=1\r\n[Rename]\r\nNUL=C:\\APP\\a.txt\r\nC:\\APP\\SUB\\c.dll=C:\\OLD\\d.tmp\r\n"
                  "; note\r\n[rename]\r\nC:\\NEW.DLL=C:\\APP\\NEW.TMP\r\n");
  seeds.push_back(std::string("\x00", 1) + "[Rename]\nc:\\app\\new.dll = c:\\x\n[Other]\n");
}

// Every input writes files on the machine: the replay stays a quick test with fewer of them.
extern const long VantrellFuzzRuns = 2000;
