// The machine layer's resource reading: version blocks and named resources of PE images and of
// our ELF resource section, and what damaged images do.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/Resources.h"
#include "version/ImageFixtures.h"

namespace vantrell {
namespace {

using platform::BufferSource;
using testing::ElfWriter;
using testing::PeWriter;

platform::VersionBlockSpec SampleSpec() {
  platform::VersionBlockSpec blockInfo;
  blockInfo.fileVersion = 0x0001000200030004ull;
  blockInfo.productVersion = 0x0005000600070008ull;
  blockInfo.fileType = 2;
  blockInfo.stringTables = {
      {"040904E4",
       {{"CompanyName", "Vantrell Test \xA9 \x80"},
        {"FileDescription", "Sample"},
        {"OLESelfRegister", ""}}},
      {"040904B0", {{"CompanyName", "Unicode table"}}},
  };
  blockInfo.translations = {0x04E40409};
  return blockInfo;
}

uint32_t FixedWord(const std::string& fixed, int index) {
  uint32_t v = 0;
  std::memcpy(&v, fixed.data() + 4 * index, 4);
  return v;
}

TEST(VersionBlock, QueriesAnswerLikeTheWindowsCall) {
  const std::string block = platform::BuildVersionBlock(SampleSpec());
  std::string value;
  ASSERT_TRUE(platform::VerQueryValue(block, "\\", value));
  ASSERT_EQ(value.size(), 52u);
  EXPECT_EQ(FixedWord(value, 0), 0xFEEF04BDu);
  EXPECT_EQ(FixedWord(value, 2), 0x00010002u);
  EXPECT_EQ(FixedWord(value, 3), 0x00030004u);
  EXPECT_EQ(FixedWord(value, 9), 2u);

  ASSERT_TRUE(platform::VerQueryValue(block, "\\VarFileInfo\\Translation", value));
  EXPECT_EQ(value, std::string("\x09\x04\xE4\x04", 4));

  // Text comes back as ANSI, keys and table names compare case-insensitively.
  ASSERT_TRUE(platform::VerQueryValue(block, "\\StringFileInfo\\040904e4\\companyname", value));
  EXPECT_EQ(value, "Vantrell Test \xA9 \x80");
  ASSERT_TRUE(platform::VerQueryValue(block, "\\StringFileInfo\\040904B0\\CompanyName", value));
  EXPECT_EQ(value, "Unicode table");
  // An entry whose text is empty exists (how self-registering servers are recognised).
  value = "x";
  ASSERT_TRUE(platform::VerQueryValue(block, "\\StringFileInfo\\040904E4\\OLESelfRegister", value));
  EXPECT_EQ(value, "");

  for (const char* missing :
       {"\\StringFileInfo\\040904E4\\ProductName", "\\StringFileInfo\\040704E4\\CompanyName",
        "\\Nothing", "\\StringFileInfo\\040904E4\\CompanyName\\Deeper"})
    EXPECT_FALSE(platform::VerQueryValue(block, missing, value)) << missing;
}

TEST(VersionBlock, DamagedBlocksAnswerNothingAndStayInside) {
  const std::string block = platform::BuildVersionBlock(SampleSpec());
  std::string value;
  // Every truncation: the root's length no longer fits, so nothing is found.
  for (size_t n = 0; n < block.size(); ++n) {
    const std::string cut = block.substr(0, n);
    EXPECT_FALSE(platform::VerQueryValue(cut, "\\", value)) << n;
    EXPECT_FALSE(platform::VerQueryValue(cut, "\\StringFileInfo\\040904E4\\CompanyName", value));
  }
  // A child whose length runs past its parent is not read; one with length 0 ends the walk.
  for (uint16_t bad : {0xFFFF, 0x0000, 0x0003}) {
    std::string broken = block;
    const size_t sfi = 92;  // first child of the root: after 6 + 32 key bytes + pad + 52 value
    ASSERT_EQ(broken[sfi + 6], 'S');
    broken[sfi] = static_cast<char>(bad & 0xFF);
    broken[sfi + 1] = static_cast<char>(bad >> 8);
    EXPECT_FALSE(platform::VerQueryValue(broken, "\\StringFileInfo\\040904E4\\CompanyName", value));
    EXPECT_TRUE(platform::VerQueryValue(broken, "\\", value));
  }
}

TEST(PeResources, VersionBlockAndNamedResourcesOfBothWidths) {
  for (bool wide : {false, true}) {
    const std::string block = platform::BuildVersionBlock(SampleSpec());
    const std::string image = PeWriter::Image({{16, "#1", block},
                                               {2, "BITMAP1", "bitmap bytes"},
                                               {10, "#7", "data seven"},
                                               {10, "LANG_ENGLISH", "strings"}},
                                              wide);
    BufferSource src(image);
    EXPECT_EQ(platform::DetectImageKind(src), platform::ImageKind::Pe);
    std::string got;
    ASSERT_TRUE(platform::ReadImageVersionBlock(src, got)) << wide;
    EXPECT_EQ(got, block);
    ASSERT_TRUE(platform::ReadImageResource(src, 2, "bitmap1", got));
    EXPECT_EQ(got, "bitmap bytes");
    ASSERT_TRUE(platform::ReadImageResource(src, 10, "#7", got));
    EXPECT_EQ(got, "data seven");
    ASSERT_TRUE(platform::ReadImageResource(src, 10, "7", got));
    EXPECT_FALSE(platform::ReadImageResource(src, 3, "BITMAP1", got));
    EXPECT_FALSE(platform::ReadImageResource(src, 10, "#8", got));

    std::set<std::string> names;
    for (const auto& e : platform::ListImageResources(src))
      names.insert(std::to_string(e.type) + ":" + e.name);
    EXPECT_EQ(names, (std::set<std::string>{"16:#1", "2:BITMAP1", "10:#7", "10:LANG_ENGLISH"}));
  }
}

TEST(PeResources, NoResourcesOrNotAnImage) {
  std::string got;
  for (const std::string& bytes :
       {std::string(), std::string("MZ"), std::string(4096, '\0'), PeWriter::Image({})}) {
    BufferSource src(bytes);
    EXPECT_FALSE(platform::ReadImageVersionBlock(src, got));
    EXPECT_TRUE(platform::ListImageResources(src).empty());
  }
}

TEST(PeResources, DamagedImagesNeverReadOutside) {
  const std::string image = PeWriter::VersionImage(SampleSpec());
  std::string got;
  // Every truncation either still finds the whole block or finds nothing.
  const std::string block = platform::BuildVersionBlock(SampleSpec());
  for (size_t n = 0; n < image.size(); n += 3) {
    const std::string cut = image.substr(0, n);
    BufferSource src(cut);
    got.clear();
    if (platform::ReadImageVersionBlock(src, got)) {
      EXPECT_EQ(got, block) << n;
    }
  }
  // A directory entry that points back at the root: the walk ends.
  std::string loop = image;
  const size_t typeTarget = PeWriter::kSectionFileOffset + 16 + 4;
  PeWriter::Set32(loop, typeTarget, 0x80000000u);  // the type's subdirectory is the root again
  BufferSource src(loop);
  EXPECT_FALSE(platform::ReadImageVersionBlock(src, got));
  platform::ListImageResources(src);
  // A data entry whose size runs past the file.
  std::string big = image;
  const size_t dataEntry = PeWriter::kSectionFileOffset + 16 + 8 + 16 + 8 + 16 + 8 + 4;
  PeWriter::Set32(big, dataEntry, 0x7FFFFFFF);
  BufferSource bigSrc(big);
  EXPECT_FALSE(platform::ReadImageVersionBlock(bigSrc, got));
}

std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(VANTRELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PE file keeps a bitmap without its file header and an icon as a group over separate images;
// read by kind, both come back as the files they were made from.
TEST(PeResources, BitmapsAndIconsComeBackAsFiles) {
  const std::string bmp = SourceFile("resources/default.bmp");
  const std::string ico = SourceFile("resources/default.ico");
  ASSERT_GT(bmp.size(), 54u);
  ASSERT_GT(ico.size(), 22u);
  // An 8-bit bitmap with a full palette: the pixels start after 256 colours.
  std::string dib8(40, '\0');
  PeWriter::Set32(dib8, 0, 40);
  dib8[14] = 8;
  dib8 += std::string(1024 + 16, 'p');
  std::string group = ico.substr(0, 6);
  group += ico.substr(6, 12) + std::string("\x05\x00", 2);  // the image is icon #5
  const std::string image = PeWriter::Image(
      {{2, "BITMAP1", bmp.substr(14)},
       {2, "PALETTED", dib8},
       {2, "BROKEN", std::string("\xff\xff\xff\x7f", 4)},
       {3, "#5", ico.substr(22)},
       {14, "MAINICON", group},
       {14, "LOST", ico.substr(0, 6) + ico.substr(6, 12) + std::string("\x09\x00", 2)}});
  BufferSource src(image);
  std::string got;
  ASSERT_TRUE(platform::ReadTypedResource(src, platform::ResourceType::Bitmap, "BITMAP1", got));
  EXPECT_EQ(got, bmp);
  ASSERT_TRUE(platform::ReadTypedResource(src, platform::ResourceType::Bitmap, "PALETTED", got));
  EXPECT_EQ(got.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(got[10]) | static_cast<uint8_t>(got[11]) << 8, 14 + 40 + 1024);
  ASSERT_TRUE(platform::ReadTypedResource(src, platform::ResourceType::Icon, "mainicon", got));
  EXPECT_EQ(got, ico);
  // A header claiming more than the resource holds, a group naming a missing image.
  EXPECT_FALSE(platform::ReadTypedResource(src, platform::ResourceType::Bitmap, "BROKEN", got));
  EXPECT_FALSE(platform::ReadTypedResource(src, platform::ResourceType::Icon, "LOST", got));

  // Our own section keeps the files whole already.
  const std::string elf = ElfWriter::Image(platform::BuildResourceSection({{2, "BITMAP1", bmp}}));
  BufferSource elfSrc(elf);
  ASSERT_TRUE(platform::ReadTypedResource(elfSrc, platform::ResourceType::Bitmap, "BITMAP1", got));
  EXPECT_EQ(got, bmp);
}

TEST(ElfResources, SectionFoundThroughTheTableAlsoWithDataAppended) {
  const std::string block = platform::BuildVersionBlock(SampleSpec());
  const std::string section = platform::BuildResourceSection(
      {{16, "1", block}, {2, "Bitmap1", "BM..."}, {3, "MAINICON", std::string("\0\0\1\0", 4)}});
  // An appended archive and a 56-byte trailer must not hide the section.
  const std::string appended = std::string(5000, 'A') + std::string(56, '\0');
  for (bool wide : {true, false}) {
    for (const std::string& tail : {std::string(), appended}) {
      const std::string image = ElfWriter::Image(section, wide, tail);
      BufferSource src(image);
      EXPECT_EQ(platform::DetectImageKind(src), platform::ImageKind::Elf);
      std::string got;
      ASSERT_TRUE(platform::ReadImageVersionBlock(src, got));
      EXPECT_EQ(got, block);
      ASSERT_TRUE(platform::ReadImageResource(src, 2, "BITMAP1", got));
      EXPECT_EQ(got, "BM...");
      ASSERT_TRUE(platform::ReadImageResource(src, 3, "mainicon", got));
      EXPECT_EQ(got.size(), 4u);
      const auto list = platform::ListImageResources(src);
      ASSERT_EQ(list.size(), 3u);
      EXPECT_EQ(list[1].name, "BITMAP1");
    }
  }
  const std::string bare = ElfWriter::Image(std::string());
  BufferSource none(bare);
  std::string got;
  EXPECT_FALSE(platform::ReadImageVersionBlock(none, got));
}

TEST(ElfResources, DamagedSectionsAndTables) {
  const std::string section = platform::BuildResourceSection({{16, "1", "block"}, {10, "D", "x"}});
  const std::string image = ElfWriter::Image(section);
  std::string got;
  for (size_t n = 0; n < image.size(); ++n) {
    const std::string cut = image.substr(0, n);
    BufferSource src(cut);
    if (platform::ReadImageVersionBlock(src, got)) {
      EXPECT_EQ(got, "block");
    }
    platform::ListImageResources(src);
  }
  // Entries pointing outside the section are skipped, a huge count is bounded by the section.
  std::string bad = section;
  PeWriter::Set32(bad, 12, 0xFFFFFFFF);
  PeWriter::Set32(bad, 16 + 8, 0xFFFFFF00);  // data offset of the first entry
  const std::string badImage = ElfWriter::Image(bad);
  BufferSource src(badImage);
  EXPECT_FALSE(platform::ReadImageVersionBlock(src, got));
  ASSERT_TRUE(platform::ReadImageResource(src, 10, "d", got));
  EXPECT_EQ(got, "x");
}

TEST(VersionNumbers, Parse) {
  uint64_t v = 0;
  ASSERT_TRUE(platform::ParseVersionNumber("1.2.3.4", v));
  EXPECT_EQ(v, 0x0001000200030004ull);
  ASSERT_TRUE(platform::ParseVersionNumber("0.1", v));
  EXPECT_EQ(v, 0x0000000100000000ull);
  for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.x", "1."})
    EXPECT_FALSE(platform::ParseVersionNumber(bad, v)) << bad;
}

}  // namespace
}  // namespace vantrell
