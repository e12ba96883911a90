// Fuzz target: queries of a version information block (the bytes of a file's VS_VERSIONINFO).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Resources.h"

// The input is viewed in place without a copy or a terminating null, so the query has to take its
// bounds from the view's length alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  // Besides well-formed paths, the list has a branch without a leaf, doubled separators and a step
  // below a leaf, so the walk also meets paths it cannot finish.
  static const char* const paths[] = {"\\",
                                      "\\VarFileInfo\\Translation",
                                      "\\StringFileInfo\\040904E4\\CompanyName",
                                      "\\StringFileInfo\\040904B0\\FileDescription",
                                      "\\StringFileInfo\\040904E4\\OLESelfRegister",
                                      "\\StringFileInfo",
                                      "\\\\x\\\\",
                                      "\\StringFileInfo\\040904E4\\ProductVersion\\Deeper"};
  std::string value;
  for (const char* path : paths) {
    // The size counts only after a successful query, because value is reused and may still hold an
    // earlier path's result. With empty input the limit is 64.
    if (vantrell::platform::VerQueryValue(block, path, value) && value.size() > size * 2 + 64)
      __builtin_trap();  // a value can never be larger than what holds it
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  using namespace vantrell::platform;
  VersionBlockSpec blockInfo;
  blockInfo.fileVersion = 0x0001000200030004ull;
  blockInfo.stringTables = {{"040904E4", {{"CompanyName", "Vantrell"}, {"OLESelfRegister", ""}}},
                       {"040904B0", {{"FileDescription", "Unicode \xA9"}}}};
  // The low word is the language and the high word the code page, so 0x04E40409 belongs to the
  // table named 040904E4.
  blockInfo.translations = {0x04E40409, 0x04B00409};
  seeds.push_back(BuildVersionBlock(blockInfo));
  // A default spec adds a block with no tables or translations as a second starting point.
  seeds.push_back(BuildVersionBlock(VersionBlockSpec{}));
}
