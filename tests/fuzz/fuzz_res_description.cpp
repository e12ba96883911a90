// The resource tool's description parser (`vantrell-res build`), with the resource files it names
// read from a confined machine: any text is read or refused with a message naming the line,
// what it reads builds into a section, and only the files it names are read, nothing written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzConfinement.h"
#include "platform/Files.h"
#include "platform/ResourceDescription.h"
#include "platform/Resources.h"

namespace {

using namespace vantrell::platform;

// Built on the first call from either the seeds or the target, so files the seeds write stay in
// place for later inputs.
vantrell::fuzzing::ConfinedMachine& Confined() {
  static vantrell::fuzzing::ConfinedMachine machine;
  return machine;
}

// Kept apart from ResourceDescriptionError because its message is only the path that would not
// open, which the target's check on how messages begin would reject.
struct CannotRead : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadThrough(const std::string& path) {
  UniqueHandle file(CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file) throw CannotRead(path);
  std::string data;
  char buffer[4096];
  // A failed read ends the loop just as the end of the file does, and the bytes gathered so far
  // are returned. For the 300-byte data.bin the first pass appends 300 and the second gets 0.
  for (DWORD got = 0; ReadFile(file.Get(), buffer, sizeof buffer, &got) && got > 0;)
    data.append(buffer, got);
  return data;
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  // The relative names in the first seed need these files under C:\d; the target does not write
  // them itself.
  Confined().Machine().WriteFile("C:\\d\\logo.bmp", "BM not really a bitmap");
  Confined().Machine().WriteFile("C:\\d\\data.bin", std::string(300, '\x01'));
  seeds.push_back(
      "# the loader's resources\n[Version]\nFileVersion=1.2.3.4\nProductVersion=1.2\n"
      "FileOS=0x40004\nFileType=1\nFileSubType=0\nFileFlags=0\nFileFlagsMask=0x3F\n"
      "Translation=040904E4 040704B0\n\n[StringFileInfo 040904E4]\nCompanyName=Vantrell\n"
      "FileDescription=Setup loader\n; comment\n[StringFileInfo 040704B0]\nProductName=Lader\n"
      "[Resources]\nBITMAP1=bitmap logo.bmp\nBLOB=data data.bin\nMAINICON=icon ..\\d\\logo.bmp\n");
  seeds.push_back(
      "[Version]\nFileVersion=65535.65535.65535.65535\n[Resources]\nX=data /etc/passwd\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrell::fuzzing::ConfinedMachine& confined = Confined();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    ResourceDescription d = ParseResourceDescription(text, "C:\\d\\res.ini", "C:\\d", ReadThrough);
    std::vector<NamedResource> all;
    if (d.hasVersion) {
      std::string block = BuildVersionBlock(d.version);
      // A version block stores its own length in 16 bits, so 65535 bytes is the most it can state;
      // a longer block is left out and the other resources are still built.
      if (block.size() <= 0xFFFF) all.push_back({16, "1", std::move(block)});
    }
    for (NamedResource& r : d.resources) all.push_back(std::move(r));
    (void)BuildResourceSection(all);
  } catch (const ResourceDescriptionError& e) {
    if (std::string(e.what()).rfind("C:\\d\\res.ini", 0) != 0) {
      std::fprintf(stderr, "message does not name the description: %s\n", e.what());
      std::abort();
    }
  } catch (const CannotRead&) {
  }
  // Refused inputs are checked too, since both handlers fall through to here.
  confined.Check();
  return 0;
}
