// Fuzz target for the version room: a file's version block read through TVersionResource, and the
// comparison of version texts taken from files. Reading never raises for the file; comparing is
// consistent both ways round and a text equals itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ScratchMachine.h"
#include "version/ImageFixtures.h"
#include "version/cmp_TVersion.h"

using namespace vantrell;

namespace {

vantrell::testing::ScratchMachine& Scratch() {
  static vantrell::testing::ScratchMachine machine;  // one for the whole run, removed at its end
  return machine;
}

void FuzzFile(const std::string& block, bool wide) {
  Scratch().WriteFile("C:\\FUZZ.EXE", vantrell::testing::PeWriter::Image({{16, "#1", block}}, wide));
  TVersionResource version(nullptr);
  version.SetFileName("C:\\FUZZ.EXE");
  const std::string fileVersion = version.VersionInfo()->FileVersion();
  const std::string productVersion = version.VersionInfo()->ProductVersion();
  TVersionResource::IsFileNewer(productVersion, "C:\\FUZZ.EXE", TOverwriteType::owVersion, 0.0);
  TVersionResource::IsFileNewer("1.0", "C:\\FUZZ.EXE", TOverwriteType::owVersionDate, 0.0);
  TVersionResource::IsFileNewerByName("C:\\FUZZ.EXE", "C:\\FUZZ.EXE", TOverwriteType::owVersion);
}

void FuzzCompare(const std::string& text) {
  const size_t cut = text.find('\0');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? a : text.substr(cut + 1);
  const int ab = TVersionResource::CompareVersions(a, b);
  const int ba = TVersionResource::CompareVersions(b, a);
  const bool consistent = (ab == 0 && ba == 0) || (ab == 1 && ba == 2) || (ab == 2 && ba == 1);
  if (!consistent || TVersionResource::CompareVersions(a, a) != 0) {
    std::fprintf(stderr, "inconsistent comparison of \"%s\" and \"%s\": %d, %d\n", a.c_str(),
                 b.c_str(), ab, ba);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) FuzzFile(rest, (data[0] & 2) != 0);
  else FuzzCompare(rest);
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  platform::VersionBlockSpec blockInfo;
  blockInfo.fileVersion = 0x0001000200030004ull;
  blockInfo.productVersion = 0x0001000200000000ull;
  blockInfo.stringTables = {{"040904E4",
                        {{"CompanyName", "Vantrell"},
                         {"ProductVersion", "1.2 beta"},
                         {"FileDescription", "Demo \xA9"},
                         {"LegalCopyright", ""}}}};
  blockInfo.translations = {0x04E40409};
  seeds.push_back("\x01" + platform::BuildVersionBlock(blockInfo));
  seeds.push_back("\x03" + platform::BuildVersionBlock(platform::VersionBlockSpec{}));
  seeds.push_back(std::string("\x00", 1) + "1.2.10.4" + std::string("\0", 1) + "1.2.9");
  seeds.push_back(std::string("\x00", 1) + "2.0b" + std::string("\0", 1) + "2.0a.1.");
  seeds.push_back(std::string("\x00", 1) + "..01" + std::string("\0", 1) + ".1.");
}

// Every file input writes the machine's files: the replay stays a quick test with fewer of them.
extern const long VantrellFuzzRuns = 1500;
