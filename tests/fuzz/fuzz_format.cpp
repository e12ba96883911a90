// Fuzz target for Format with format texts from outside (translations carry them): any text either
// formats or raises EConvertError, never reading past its arguments or growing without bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Exception.h"
#include "framework/Format.h"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string format(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: Format(format, {}); break;
      case 1: Format(format, {"text", 42}); break;
      case 2: Format(format, {-2147483647 - 1, 3.14159, "x"}); break;
      default: Format(format, {1e300, -0.5, 4294967295u, std::string(300, 'w')}); break;
    }
  } catch (const EConvertError&) {
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back("\x01" "File \"%s\" has %d bytes (%5.1f%%)");
  seeds.push_back("\x02%-12d|%x|%X|%.3f|%10s");
  seeds.push_back("\x03%f %.0f %u %-300s");
  seeds.push_back(std::string("\x00", 1) + "100%% done, %s missing");
}
