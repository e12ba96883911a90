// The archive engine's reading of untrusted bytes: the input is an archive file; LoadHeaders reads
// its table and every member is extracted. Whatever the input, the engine must end with an
// EVtrlCompress or a result, never a crash, a read outside a buffer or a loop that does not end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "support/ScratchMachine.h"

// Every input gets a fresh machine, which costs more than the input itself: fewer replayed
// mutations keep the test quick.
extern const long VantrellFuzzRuns = 2000;

namespace {

using namespace vantrell;

void WriteThrough(const std::string& path, const std::string& bytes) {
  platform::UniqueHandle h(
      platform::CreateFile(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS));
  platform::DWORD written = 0;
  if (h && !bytes.empty())
    platform::WriteFile(h.Get(), bytes.data(), static_cast<platform::DWORD>(bytes.size()), &written);
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  vantrell::testing::ScratchMachine machine;
  machine.WriteFile("C:\\seed\\text.txt", std::string(3000, 'a') + "tail of the text");
  machine.WriteFile("C:\\seed\\empty.dat", "");
  std::string noise(700, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + (i >> 3));
  machine.WriteFile("C:\\seed\\noise.bin", noise);
  for (const auto& files : std::vector<std::vector<std::string>>{
           {"C:\\seed\\text.txt", "C:\\seed\\empty.dat", "C:\\seed\\noise.bin"},
           {"C:\\seed\\noise.bin"},
           {}}) {
    TVtrlCompress writer(nullptr);
    writer.SetCompressedFile("C:\\seed\\seed.1");
    writer.SetFilesToProcess(files);
    writer.Compress(false, 3);
    seeds.push_back(machine.ReadFile("C:\\seed\\seed.1"));
  }
  // The same members in the multi-disk layout (one disk file).
  platform::CreateDirectory("C:\\seed\\disks");
  TVtrlCompress copier(nullptr);
  copier.SetCompressedFile("C:\\seed\\seed.1");
  copier.CopyToDisks("C:\\seed\\disks", "seed.1");
  seeds.push_back(machine.ReadFile("C:\\seed\\disks\\seed.1"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A machine of its own for every input, removed with everything the input left on it.
  vantrell::testing::ScratchMachine machine;
  platform::CreateDirectory("C:\\fuzz");
  platform::CreateDirectory("C:\\fuzz\\out");
  WriteThrough("C:\\fuzz\\in.1", std::string(reinterpret_cast<const char*>(data), size));
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\fuzz\\in.1");
  engine.SetExtractDirectory("C:\\fuzz\\out");
  try {
    engine.LoadHeaders();
  } catch (const EVtrlCompress&) {
    return 0;
  }
  for (int32_t i = 0; i < engine.Headers().Count(); ++i) {
    const std::string name = engine.Headers().GetFileHeaders(i).FileName;
    // A fixed target name: the stored name is untrusted and only the member's data is of interest.
    engine.SetDestinationName("member.bin");
    engine.SetFilesToProcess({name});
    try {
      engine.Extract();
    } catch (const EVtrlCompress&) {
    }
    platform::DeleteFile("C:\\fuzz\\out\\member.bin");
    engine.SetCompressedFile("C:\\fuzz\\in.1");
  }
  return 0;
}
