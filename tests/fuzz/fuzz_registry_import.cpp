// The registry import (`vantrell-machine reg import`) applied to the store of a confined machine:
// the input is REGEDIT4 text. An import is all or nothing: when it fails, every root reads as it
// did before; when it succeeds, the roots export to text that reads again. Nothing outside the
// machine changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzConfinement.h"
#include "platform/Machine.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryText.h"

extern const long VantrellFuzzRuns = 1500;

namespace {

using namespace vantrell::platform;

vantrell::fuzzing::ConfinedMachine& Confined() {
  static vantrell::fuzzing::ConfinedMachine machine;
  return machine;
}

// Every root as text, one text each.
std::vector<std::string> Snapshot() {
  static const std::pair<HKEY, const char*> roots[] = {
      {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
      {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
      {HKEY_USERS, "HKEY_USERS"},
      {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};
  std::vector<std::string> all;
  for (const auto& [root, name] : roots) {
    std::string text, failedAt;
    if (LONG rc = ExportRegistryText(root, name, &text, &failedAt)) {
      std::fprintf(stderr, "cannot export %s: %d at %s\n", name, static_cast<int>(rc),
                   failedAt.c_str());
      std::abort();
    }
    all.push_back(text);
  }
  return all;
}

// Back to an empty store for the next input: the store's files go, the machine's settings stay.
void FreshRegistry() {
  ResetPlatformState();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Confined().Machine().Directory(), ec))
    if (e.path().filename().string().rfind("registry.db", 0) == 0)
      std::filesystem::remove(e.path(), ec);
  CurrentMachine();
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Demo]\r\n\"Name\"=\"a \\\"q\\\" b\"\r\n"
      "@=\"default\"\r\n\"Count\"=dword:0000002a\r\n\"Bin\"=hex:01,02,ff\r\n"
      "\"Path\"=hex(2):25,57,49,4e,44,49,52,25,00\r\n\"Gone\"=-\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Demo\\Sub]\r\n\"x\"=\"y\"\r\n\r\n[-HKCU\\Software\\Old]\r\n");
  std::string many = "REGEDIT4\r\n\r\n";
  for (int i = 0; i < 30; ++i)
    many += "[HKLM\\Software\\Many\\K" + std::to_string(i) + "]\r\n\"v\"=dword:0000000" +
            std::to_string(i % 10) + "\r\n";
  seeds.push_back(many);
  // A delete of a root, which must fail as a whole after the keys before it.
  seeds.push_back(
      "REGEDIT4\r\n\r\n[HKLM\\Software\\First]\r\n\"a\"=\"b\"\r\n[-HKEY_LOCAL_MACHINE]\r\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrell::fuzzing::ConfinedMachine& confined = Confined();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<RegistryTextChange> changes;
  RegistryTextProblem problem;
  if (!ParseRegistryText(text, &changes, &problem)) return 0;
  FreshRegistry();
  const std::vector<std::string> before = Snapshot();
  std::string failedAt;
  if (ApplyRegistryText(changes, &failedAt) != ERROR_SUCCESS) {
    if (Snapshot() != before) {
      std::fprintf(stderr, "a failed import (at %s) changed the registry\n", failedAt.c_str());
      std::abort();
    }
  } else {
    for (const std::string& root : Snapshot()) {
      std::vector<RegistryTextChange> again;
      if (!ParseRegistryText(root, &again, &problem)) {
        std::fprintf(stderr, "the exported registry does not read (line %d: %s)\n%s\n",
                     problem.line, problem.what.c_str(), root.c_str());
        std::abort();
      }
    }
  }
  confined.Check();
  return 0;
}
