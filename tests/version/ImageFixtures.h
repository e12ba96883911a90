// Minimal image writers for test fixtures. PeWriter: a DOS header, the PE headers (32- or 64-bit)
// and one ".rsrc" section. ElfWriter: an ELF header and a section table with our resource section.
// Nothing runs; only the structures the resource reader walks are real.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Resources.h"

namespace vantrell::testing {

// Builds small PE and ELF files in memory, so tests can hand the resource reader an image whose
// bytes they control. A list of PeResource entries becomes a resource tree in ResourceSection,
// which Image wraps in headers that point to it; VersionImage does the same for a lone version
// block. ElfWriter instead takes a finished section and writes a name table and section table
// around it. Offsets are computed before the bytes are written, so a change to a size must be made
// in both places.
struct PeResource {
  uint16_t type = 0;
  std::string name;  // "#1" for a numeric id, else a name string
  std::string data;
  uint16_t language = 0x0409;
};

class PeWriter {
 public:
  // A data entry holds an address in the loaded image, so a reader subtracts this and adds
  // kSectionFileOffset: data at section offset 88 has the address 0x1058 and lies at 0x258 in the
  // file.
  static constexpr uint32_t kSectionRva = 0x1000;
  static constexpr uint32_t kSectionFileOffset = 0x200;

  // Appends the low byte first and drops bits above 16, so 0x1234 becomes 34 12.
  static void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  static void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  // Overwrites four existing bytes without a bounds check, so at + 4 must not exceed the size.
  // Tests also use it to damage finished images.
  static void Set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  // The resource directory (three levels: type, name, language) and the data, as it lies in the
  // section at kSectionRva.
  static std::string ResourceSection(const std::vector<PeResource>& resources) {
    // The ordered map gives ascending type ids and the same type order in each loop below, on
    // which the offsets depend. The pointers refer to the caller's vector.
    std::map<uint16_t, std::vector<const PeResource*>> byType;
    for (const PeResource& r : resources) byType[r.type].push_back(&r);
    // Named entries come before id entries within a directory.
    for (auto& [type, list] : byType)
      std::stable_sort(list.begin(), list.end(), [](const PeResource* a, const PeResource* b) {
        // The sort is stable, so within the named and the numeric group the caller's order stays.
        return (a->name[0] != '#') > (b->name[0] != '#');
      });

    const size_t count = resources.size();
    // A directory takes a 16-byte header plus 8 bytes per entry. For one resource "#1", the type
    // directory is at 24, the language directory at 48, the data entry at 72 and the data at 88.
    size_t at = 16 + 8 * byType.size();
    std::map<uint16_t, size_t> typeDirAt;
    for (auto& [type, list] : byType) {
      typeDirAt[type] = at;
      at += 16 + 8 * list.size();
    }
    const size_t langDirsAt = at;
    // Each resource has one language, hence a directory of 16 + 8 bytes.
    at += 24 * count;
    const size_t dataEntriesAt = at;
    at += 16 * count;
    std::string names;
    std::vector<size_t> nameAt(count, 0);
    // Flattens the tree in the order in which the second level is written below, so one index
    // finds a resource's name, language directory and data entry.
    std::vector<const PeResource*> order;
    for (auto& [type, list] : byType)
      for (const PeResource* r : list) order.push_back(r);
    const size_t namesAt = at;
    for (size_t i = 0; i < count; ++i) {
      if (order[i]->name[0] == '#') continue;
      nameAt[i] = namesAt + names.size();
      const std::u16string wide = platform::AnsiToUtf16(order[i]->name);
      // The prefix counts UTF-16 units, not bytes, and no terminator follows: "BITMAP1" is stored
      // as 7 and then 14 bytes.
      Put16(names, static_cast<uint32_t>(wide.size()));
      for (char16_t c : wide) Put16(names, c);
    }
    while (names.size() % 4) names.push_back('\0');
    at += names.size();

    std::string out;
    auto dirHeader = [&](size_t named, size_t ids) {
      Put32(out, 0), Put32(out, 0), Put16(out, 0), Put16(out, 0);
      Put16(out, static_cast<uint32_t>(named)), Put16(out, static_cast<uint32_t>(ids));
    };
    dirHeader(0, byType.size());
    // The high bit in the second word marks a subdirectory; the rest is its offset from the start
    // of the section.
    for (auto& [type, list] : byType) Put32(out, type), Put32(out, 0x80000000u | typeDirAt[type]);
    size_t index = 0;
    for (auto& [type, list] : byType) {
      size_t named = 0;
      for (const PeResource* r : list) named += r->name[0] != '#';
      dirHeader(named, list.size() - named);
      for (const PeResource* r : list) {
        // A numeric name must have digits after the '#', or stoul throws. For a text name the high
        // bit says that the rest is an offset to the string.
        Put32(out, r->name[0] == '#' ? static_cast<uint32_t>(std::stoul(r->name.substr(1)))
                                     : 0x80000000u | static_cast<uint32_t>(nameAt[index]));
        Put32(out, 0x80000000u | static_cast<uint32_t>(langDirsAt + 24 * index));
        ++index;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      dirHeader(0, 1);
      Put32(out, order[i]->language);
      // Without the high bit the offset leads to a data entry, which ends the walk.
      Put32(out, static_cast<uint32_t>(dataEntriesAt + 16 * i));
    }
    std::string blobs;
    for (size_t i = 0; i < count; ++i) {
      // This is the one place that needs a virtual address rather than a section offset. By now
      // `at` is the start of the blobs.
      Put32(out, static_cast<uint32_t>(kSectionRva + at + blobs.size()));
      // The size leaves out the padding added below, so a reader gets back the exact bytes.
      Put32(out, static_cast<uint32_t>(order[i]->data.size()));
      Put32(out, 0), Put32(out, 0);
      blobs += order[i]->data;
      while (blobs.size() % 4) blobs.push_back('\0');
    }
    out += names;
    out += blobs;
    return out;
  }

  // A whole image with the resources.
  static std::string Image(const std::vector<PeResource>& resources, bool wide = false) {
    const std::string rsrc = ResourceSection(resources);
    std::string out(0x40, '\0');
    out[0] = 'M', out[1] = 'Z';
    // The word at 0x3C gives the file position of the PE signature, which follows the DOS header
    // directly.
    Set32(out, 0x3C, 0x40);
    out += std::string("PE\0\0", 4);
    const uint16_t optionalSize = wide ? 240 : 224;
    Put16(out, wide ? 0x8664 : 0x14C);  // machine
    Put16(out, 1);                      // sections
    Put32(out, 0), Put32(out, 0), Put32(out, 0);
    Put16(out, optionalSize);
    Put16(out, 0x0102);  // executable, 32-bit machine
    const size_t optAt = out.size();
    out.append(optionalSize, '\0');
    out[optAt] = static_cast<char>(wide ? 0x0B : 0x0B);
    // The magic is 0x10B for 32-bit and 0x20B for 64-bit, so the high byte tells them apart.
    out[optAt + 1] = static_cast<char>(wide ? 0x02 : 0x01);
    const size_t countAt = optAt + (wide ? 108 : 92);
    const size_t dirAt = optAt + (wide ? 112 : 96);
    Set32(out, countAt, 16);
    // The resource directory is number 2 in the table, at 8 bytes per entry, hence 16 bytes in.
    Set32(out, dirAt + 16, kSectionRva);
    Set32(out, dirAt + 20, static_cast<uint32_t>(rsrc.size()));
    // Rounds up to a multiple of 512: 700 gives 1024. Even with no resources the 16-byte root
    // makes it 512.
    const uint32_t rawSize = static_cast<uint32_t>((rsrc.size() + 0x1FF) & ~size_t{0x1FF});
    out += std::string(".rsrc\0\0\0", 8);
    Put32(out, static_cast<uint32_t>(rsrc.size()));  // virtual size
    Put32(out, kSectionRva);
    Put32(out, rawSize);
    Put32(out, kSectionFileOffset);
    Put32(out, 0), Put32(out, 0), Put16(out, 0), Put16(out, 0);
    Put32(out, 0x40000040);  // initialised data, readable
    // The headers end at 352 or 368 bytes, below 0x200, so this pads and never cuts.
    out.resize(kSectionFileOffset, '\0');
    out += rsrc;
    out.resize(kSectionFileOffset + rawSize, '\0');
    return out;
  }

  // An image whose only resource is the version block.
  static std::string VersionImage(const platform::VersionBlockSpec& blockInfo, bool wide = false) {
    return Image({{16, "#1", platform::BuildVersionBlock(blockInfo)}}, wide);
  }
};

class ElfWriter {
 public:
  // An ELF image (64- or 32-bit, little-endian) whose sections are the name table and, unless
  // `section` is empty, our resource section; `appended` follows the section table.
  static std::string Image(const std::string& section, bool wide = true,
                           const std::string& appended = {}) {
    const size_t headerSize = wide ? 64 : 52;
    const size_t entrySize = wide ? 64 : 40;
    // The explicit length keeps the embedded zeros. ".shstrtab" starts at 1 and our name at 11,
    // the offsets passed to `entry` below.
    const std::string names =
        std::string("\0.shstrtab\0", 11) + platform::kResourceSectionName + std::string(1, '\0');
    std::string out(headerSize, '\0');
    out[0] = 0x7f, out[1] = 'E', out[2] = 'L', out[3] = 'F';
    out[4] = wide ? 2 : 1, out[5] = 1, out[6] = 1;
    const size_t namesAt = out.size();
    out += names;
    while (out.size() % 8) out.push_back('\0');
    const size_t sectionAt = out.size();
    out += section;
    while (out.size() % 8) out.push_back('\0');
    const size_t tableAt = out.size();
    // Entry 0 is the null section and stays zero; the name table is 1 and ours, if present, 2.
    const size_t count = section.empty() ? 2 : 3;
    out.append(entrySize * count, '\0');
    auto put = [&](size_t at, uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto entry = [&](size_t i, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
      const size_t at = tableAt + i * entrySize;
      put(at, name, 4);
      put(at + 4, type, 4);
      // Offset and size are 8 bytes wide in a 64-bit entry and 4 in a 32-bit one, so their
      // positions differ too.
      put(at + (wide ? 0x18 : 0x10), offset, wide ? 8 : 4);
      put(at + (wide ? 0x20 : 0x14), size, wide ? 8 : 4);
    };
    entry(1, 1, 3, namesAt, names.size());                             // SHT_STRTAB
    if (!section.empty()) entry(2, 11, 1, sectionAt, section.size());  // SHT_PROGBITS
    put(wide ? 0x28 : 0x20, tableAt, wide ? 8 : 4);
    put(wide ? 0x3A : 0x2E, entrySize, 2);
    put(wide ? 0x3C : 0x30, count, 2);
    // Tells the reader that section 1 holds the names; without it our section could not be found
    // by name.
    put(wide ? 0x3E : 0x32, 1, 2);
    return out + appended;
  }
};

}  // namespace vantrell::testing
