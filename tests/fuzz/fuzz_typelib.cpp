// Fuzz target for type library files: reading never fails other than with one of its codes, and a
// library it accepts registers without leaving a key open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/RegistryStore.h"
#include "support/ScratchMachine.h"
#include "support/TypeLibFixture.h"

using namespace vantrell::platform;

namespace {

vantrell::testing::ScratchMachine& Scratch() {
  static vantrell::testing::ScratchMachine machine;  // one for the whole run, removed at its end
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  ITypeLib lib;
  const HRESULT result = ParseTypeLib(std::string_view(reinterpret_cast<const char*>(data), size), &lib);
  if (result != S_OK && result != TYPE_E_UNSUPFORMAT && result != TYPE_E_INVDATAREAD) {
    std::fprintf(stderr, "unexpected result %08X\n", static_cast<unsigned>(result));
    std::abort();
  }
  if (result == S_OK) {
    RegisterTypeLib(lib, "C:\\fuzz.tlb", nullptr);
    if (OpenRegistryKeyCount() != 0) {
      std::fprintf(stderr, "a registry key was left open\n");
      std::abort();
    }
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  vantrell::testing::TypeLibShape shape;
  seeds.push_back(vantrell::testing::BuildTypeLibImage(shape));
  shape.helpFile = "C:\\Help\\demo.hlp";
  shape.helpStringDll = "help.dll";
  shape.typeInfos = 2;
  shape.syskind = SYS_WIN64;
  seeds.push_back(vantrell::testing::BuildTypeLibImage(shape));
}

// Accepted inputs write the registry: fewer runs keep the replay a quick test.
extern const long VantrellFuzzRuns = 3000;
