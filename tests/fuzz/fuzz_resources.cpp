// Fuzz target: the resource readers of PE images and of our ELF resource section. The first byte
// chooses whether the rest is a whole image or the contents of our section inside a valid ELF file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "version/ImageFixtures.h"

namespace {

void Exercise(const std::string& image) {
  using namespace vantrell::platform;
  BufferSource src(image);
  DetectImageKind(src);
  std::string data;
  // The block comes out of the image, so it can never be longer than the whole image.
  if (ReadImageVersionBlock(src, data) && data.size() > image.size()) __builtin_trap();
  ReadImageResource(src, 2, "BITMAP1", data);
  ReadImageResource(src, 10, "#7", data);
  ReadTypedResource(src, ResourceType::Bitmap, "BITMAP1", data);
  ReadTypedResource(src, ResourceType::Icon, "MAINICON", data);
  // Reading each listed entry by its own type and name also looks up names that an input has
  // altered.
  for (const ResourceEntry& e : ListImageResources(src)) {
    if (e.size > image.size()) __builtin_trap();
    ReadImageResource(src, e.type, e.name, data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bit 1 matters only when bit 0 is set: 1 and 3 wrap the section with the flag off and on, while
  // 0 and 2 both pass the bytes unwrapped.
  if (data[0] & 1) {
    Exercise(vantrell::testing::ElfWriter::Image(rest, (data[0] & 2) != 0, "trailer"));
  } else {
    Exercise(rest);
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  using namespace vantrell::platform;
  using vantrell::testing::ElfWriter;
  using vantrell::testing::PeWriter;
  VersionBlockSpec blockInfo;
  blockInfo.stringTables = {{"040904E4", {{"CompanyName", "Vantrell"}}}};
  const std::string block = BuildVersionBlock(blockInfo);
  const std::string section =
      BuildResourceSection({{16, "1", block}, {2, "BITMAP1", "BM"}, {3, "MAINICON", "ico"}});
  // The selector is a char because a "\0" literal would append nothing, leaving the image's own
  // first byte to be taken as the selector.
  seeds.push_back('\0' +
                  PeWriter::Image({{16, "#1", block}, {2, "BITMAP1", "BM"}, {10, "#7", "x"}}));
  seeds.push_back('\0' + PeWriter::Image({{16, "#1", block}}, true));
  std::string dib(40, '\0');
  // A 40-byte bitmap header with 4 bits per pixel: its 16 colours take 64 of the 80 bytes that
  // follow, leaving 16 for pixels.
  dib[0] = 40, dib[14] = 4;
  dib += std::string(80, 'p');
  // An icon group of one entry: a 6-byte header, given an explicit length because of its zeros,
  // then 14 bytes. The last two, \x02 and the '\0' added below, form the id 2 that matches icon
  // "#2".
  const std::string group = std::string("\0\0\1\0\1\0", 6) + std::string(12, '\x10') + "\x02";
  seeds.push_back('\0' + PeWriter::Image({{2, "BITMAP1", dib},
                                          {3, "#2", std::string(40, 'i')},
                                          {14, "MAINICON", group + '\0'}}));
  seeds.push_back('\0' + ElfWriter::Image(section));
  seeds.push_back('\0' + ElfWriter::Image(section, false, std::string(56, '\0')));
  seeds.push_back('\1' + section);
  seeds.push_back('\3' + section);
}
