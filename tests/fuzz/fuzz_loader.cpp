// The loader's reading of untrusted bytes: the self-extract record at the end of setup.exe, the
// member table of the presetup archive it points to, and the inflate loop over every member's
// byte range. Whatever the input, the loader must end with an error or a result, never a crash,
// a read outside its buffers or a loop that does not end.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/Exception.h"
#include "loader/PresetupReader.h"
#include "loader/PresetupTestArchive.h"
#include "loader/SelfExtractInfo.h"

namespace {

using namespace vantrell;
using testing_loader::MemorySource;
using testing_loader::WithTrailer;

class CountingTarget : public MemberTarget {
 public:
  int32_t Write(const void*, int32_t count) override {
    total += count;
    return count;
  }
  int64_t total = 0;
};

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  using testing_loader::BuildArchive;
  using testing_loader::TestMember;
  const std::string two = BuildArchive({{"C:\\SRC\\install.exe", testing_loader::SampleBytes(5000)},
                                        {"C:\\SRC\\readme.txt", "hello"}});
  const std::string empty = BuildArchive({{"e", ""}});
  seeds.push_back(WithTrailer("MZloader", two, true));
  seeds.push_back(WithTrailer("MZloader", empty, true));
  // Separate files: the input after the record is read as setup.1 itself.
  seeds.push_back(two);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TSelfExtractInfo info;
  if (size >= kSelfExtractInfoSize) {
    info = TSelfExtractInfo::FromBytes(data + size - kSelfExtractInfoSize);
  }
  const int64_t base = IsSelfExtracting(info) ? info.PresetupStart() : 0;
  MemorySource src(bytes);
  try {
    const auto headers = ReadArchiveHeaders(src, base);
    for (const auto& h : headers) {
      CountingTarget out;
      try {
        InflateMember(src, base, h, out, MemberTargetName(h), [](int32_t) {});
      } catch (const Exception&) {
      }
    }
    (void)SumFileSizes(headers);
  } catch (const Exception&) {
  }
  return 0;
}
