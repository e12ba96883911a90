// Reading resources out of PE and ELF images and querying version blocks. Every offset that comes
// from the image is checked against what holds it before it is used, and every walk has a fixed
// bound, because these files come from anywhere (a damaged download, a half-written build).
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/LittleEndian.h"
#include "platform/Resources.h"

namespace vantrell::platform {

bool BufferSource::Read(uint64_t offset, size_t length, std::string& out) const {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  out.assign(bytes_.data() + offset, length);
  return true;
}

namespace {

uint16_t U16(std::string_view b, size_t at) {
  if (at > b.size() || b.size() - at < 2) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t U32(std::string_view b, size_t at) {
  if (at > b.size() || b.size() - at < 4) return 0;
  return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

uint64_t U64(std::string_view b, size_t at) {
  if (at > b.size() || b.size() - at < 8) return 0;
  return static_cast<uint64_t>(U32(b, at)) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool SameKey(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t c = a[i];
    if (c > 0x7F) return false;
    if (AsciiUpper(static_cast<char>(c)) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Code page 1252 in the range 0x80..0x9F; the five unassigned bytes map to the same code point,
// as the Windows conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    out.push_back(c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const auto* hit = std::find(kCp1252High.begin(), kCp1252High.end(), c);
    if (hit != kCp1252High.end()) {
      out.push_back(static_cast<char>(0x80 + (hit - kCp1252High.begin())));
      continue;
    }
    // One '?' per character, also for a surrogate pair.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
    out.push_back('?');
  }
  return out;
}

// --- Version blocks -------------------------------------------------------------------------

namespace {

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, a zero-terminated UTF-16 key,
// padding to 32 bits, the value, padding, the children. All positions are inside `block`.
struct VersionNode {
  std::u16string key;
  size_t valueAt = 0;
  size_t valueBytes = 0;
  bool text = false;
  size_t childrenAt = 0;
  size_t end = 0;
};

size_t Align4(size_t at) { return (at + 3) & ~static_cast<size_t>(3); }

// Reads the node at `at`, whose parent ends at `limit`. A node claiming more than its parent holds
// is damaged and not read at all.
bool ReadNode(std::string_view block, size_t at, size_t limit, VersionNode& node) {
  if (at >= limit || limit - at < 6) return false;
  const size_t length = U16(block, at);
  if (length < 6 || length > limit - at) return false;
  node.end = at + length;
  const size_t valueLength = U16(block, at + 2);
  node.text = U16(block, at + 4) == 1;
  node.key.clear();
  size_t p = at + 6;
  for (;;) {
    if (p + 2 > node.end) return false;  // key without its zero
    const char16_t c = U16(block, p);
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.valueAt = std::min(Align4(p), node.end);
  // Text lengths count characters, but some writers put bytes there: never past the node.
  const size_t claimed = node.text ? valueLength * 2 : valueLength;
  node.valueBytes = std::min(claimed, node.end - node.valueAt);
  node.childrenAt = std::min(Align4(node.valueAt + node.valueBytes), node.end);
  return true;
}

}  // namespace

bool VerQueryValue(std::string_view block, std::string_view subBlock, std::string& value) {
  VersionNode node;
  // The block's own length bounds it; a buffer larger than that (the caller's) is padding.
  if (!ReadNode(block, 0, block.size(), node)) return false;
  bool strings = false;
  bool first = true;
  size_t pos = 0;
  while (pos <= subBlock.size()) {
    size_t next = subBlock.find('\\', pos);
    if (next == std::string_view::npos) next = subBlock.size();
    const std::string_view part = subBlock.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    if (first) strings = SameText(part, "StringFileInfo");
    first = false;
    // Children advance by their own (aligned) length, which is at least 6, so the walk ends.
    bool found = false;
    VersionNode child;
    for (size_t at = node.childrenAt; at < node.end;) {
      if (!ReadNode(block, at, node.end, child)) break;
      if (SameKey(child.key, part)) {
        found = true;
        break;
      }
      at = Align4(child.end);
    }
    if (!found) return false;
    node = child;
  }
  if (strings && !first) {
    std::u16string text;
    for (size_t i = 0; i + 1 < node.valueBytes; i += 2) {
      const char16_t c = U16(block, node.valueAt + i);
      if (c == 0) break;
      text.push_back(c);
    }
    value = Utf16ToAnsi(text);
    return true;
  }
  if (node.valueBytes == 0) return false;
  value.assign(block.substr(node.valueAt, node.valueBytes));
  return true;
}

// --- Images ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kHigh = 0x80000000u;

bool ReadAt(const ByteSource& src, uint64_t offset, size_t length, std::string& out) {
  return src.Read(offset, length, out);
}

// --- PE ---

struct PeSection {
  uint32_t va = 0, virtualSize = 0, rawSize = 0, rawOffset = 0;
};

struct PeImage {
  std::vector<PeSection> sections;
  uint64_t rsrcOffset = 0;  // file offset of the resource directory
  uint64_t rsrcSize = 0;    // bytes of it that lie in the file
  // Directory entries a walk may still visit. Directories may share subdirectories or point back
  // at their parents, so a crafted image could otherwise make a walk take forever.
  size_t budget = 20000;
};

// Maps an RVA to a file offset and the number of bytes of its section that the file holds there.
bool MapRva(const ByteSource& src, const PeImage& pe, uint32_t rva, uint64_t& offset,
            uint64_t& available) {
  for (const PeSection& s : pe.sections) {
    const uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (rva < s.va || rva - static_cast<uint64_t>(s.va) >= span) continue;
    const uint64_t delta = rva - s.va;
    if (delta >= s.rawSize) return false;  // in the zero-filled tail, not in the file
    offset = static_cast<uint64_t>(s.rawOffset) + delta;
    if (offset >= src.Size()) return false;
    available = std::min<uint64_t>(s.rawSize - delta, src.Size() - offset);
    return true;
  }
  return false;
}

bool OpenPe(const ByteSource& src, PeImage& pe) {
  std::string dos;
  if (!ReadAt(src, 0, 64, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint32_t peAt = U32(dos, 0x3C);
  std::string coff;
  if (!ReadAt(src, peAt, 24, coff) || coff.compare(0, 4, std::string("PE\0\0", 4)) != 0)
    return false;
  const uint16_t sectionCount = U16(coff, 6);
  const uint16_t optionalSize = U16(coff, 20);
  std::string opt;
  if (!ReadAt(src, static_cast<uint64_t>(peAt) + 24, optionalSize, opt)) return false;
  size_t countAt = 0, dirAt = 0;
  switch (U16(opt, 0)) {
    case 0x10B:
      countAt = 92, dirAt = 96;
      break;
    case 0x20B:
      countAt = 108, dirAt = 112;
      break;
    default:
      return false;
  }
  if (U32(opt, countAt) <= 2 || opt.size() < dirAt + 3 * 8) return false;
  const uint32_t rsrcRva = U32(opt, dirAt + 16);
  const uint32_t rsrcSize = U32(opt, dirAt + 20);
  if (rsrcRva == 0 || rsrcSize == 0) return false;
  std::string table;
  if (!ReadAt(src, static_cast<uint64_t>(peAt) + 24 + optionalSize, sectionCount * size_t{40},
              table))
    return false;
  for (size_t i = 0; i < sectionCount; ++i) {
    PeSection s;
    s.virtualSize = U32(table, i * 40 + 8);
    s.va = U32(table, i * 40 + 12);
    s.rawSize = U32(table, i * 40 + 16);
    s.rawOffset = U32(table, i * 40 + 20);
    pe.sections.push_back(s);
  }
  uint64_t available = 0;
  if (!MapRva(src, pe, rsrcRva, pe.rsrcOffset, available)) return false;
  pe.rsrcSize = std::min<uint64_t>(available, rsrcSize);
  return true;
}

// Reads `length` bytes at `at` inside the resource directory.
bool ReadRsrc(const ByteSource& src, const PeImage& pe, uint64_t at, size_t length,
              std::string& out) {
  if (at > pe.rsrcSize || length > pe.rsrcSize - at) return false;
  return ReadAt(src, pe.rsrcOffset + at, length, out);
}

struct PeDirEntry {
  uint32_t name = 0;    // id, or kHigh | offset of a name string
  uint32_t target = 0;  // kHigh | offset of a subdirectory, or offset of a data entry
};

// The entries of the directory at `at`; only as many as the directory area holds.
std::vector<PeDirEntry> ReadPeDirectory(const ByteSource& src, PeImage& pe, uint32_t at) {
  std::vector<PeDirEntry> entries;
  std::string head;
  if (!ReadRsrc(src, pe, at, 16, head)) return entries;
  size_t count = static_cast<size_t>(U16(head, 12)) + U16(head, 14);
  const uint64_t room = (pe.rsrcSize - at - 16) / 8;
  count = static_cast<size_t>(std::min<uint64_t>({count, room, pe.budget}));
  pe.budget -= count;
  std::string raw;
  if (!ReadRsrc(src, pe, static_cast<uint64_t>(at) + 16, count * 8, raw)) return entries;
  for (size_t i = 0; i < count; ++i) entries.push_back({U32(raw, i * 8), U32(raw, i * 8 + 4)});
  return entries;
}

std::string PeEntryName(const ByteSource& src, const PeImage& pe, uint32_t name) {
  if (!(name & kHigh)) return "#" + std::to_string(name);
  const uint32_t at = name & ~kHigh;
  std::string len, chars;
  if (!ReadRsrc(src, pe, at, 2, len)) return std::string();
  const size_t n = U16(len, 0);
  if (!ReadRsrc(src, pe, static_cast<uint64_t>(at) + 2, n * 2, chars)) return std::string();
  std::u16string text;
  for (size_t i = 0; i < n; ++i) text.push_back(U16(chars, i * 2));
  return Utf16ToAnsi(text);
}

bool PeNameMatches(const ByteSource& src, const PeImage& pe, uint32_t name, std::string_view want) {
  const std::string have = PeEntryName(src, pe, name);
  if (!(name & kHigh)) {
    // Numeric ids answer to "#16" and "16".
    return SameText(have, want) || SameText(have.substr(1), want);
  }
  return !have.empty() && SameText(have, want);
}

// Follows an entry down to its first data entry (first language), at most two more levels.
bool PeLeaf(const ByteSource& src, PeImage& pe, uint32_t target, int depth, uint64_t& offset,
            uint32_t& size) {
  if (target & kHigh) {
    if (depth >= 2) return false;
    for (const PeDirEntry& e : ReadPeDirectory(src, pe, target & ~kHigh))
      if (PeLeaf(src, pe, e.target, depth + 1, offset, size)) return true;
    return false;
  }
  std::string data;
  if (!ReadRsrc(src, pe, target, 16, data)) return false;
  uint64_t available = 0;
  if (!MapRva(src, pe, U32(data, 0), offset, available)) return false;
  size = U32(data, 4);
  return size <= available;
}

std::vector<ResourceEntry> ListPe(const ByteSource& src) {
  std::vector<ResourceEntry> out;
  PeImage pe;
  if (!OpenPe(src, pe)) return out;
  for (const PeDirEntry& type : ReadPeDirectory(src, pe, 0)) {
    if ((type.name & kHigh) || !(type.target & kHigh)) continue;  // types we know have ids
    for (const PeDirEntry& name : ReadPeDirectory(src, pe, type.target & ~kHigh)) {
      if (out.size() >= kMaxListedResources) return out;
      ResourceEntry entry;
      entry.type = static_cast<uint16_t>(type.name);
      entry.name = PeEntryName(src, pe, name.name);
      if (PeLeaf(src, pe, name.target, 1, entry.offset, entry.size)) out.push_back(entry);
    }
  }
  return out;
}

bool FindPe(const ByteSource& src, uint16_t type, std::string_view name, bool anyName,
            uint64_t& offset, uint32_t& size) {
  PeImage pe;
  if (!OpenPe(src, pe)) return false;
  for (const PeDirEntry& t : ReadPeDirectory(src, pe, 0)) {
    if ((t.name & kHigh) || t.name != type || !(t.target & kHigh)) continue;
    for (const PeDirEntry& n : ReadPeDirectory(src, pe, t.target & ~kHigh)) {
      if (!anyName && !PeNameMatches(src, pe, n.name, name)) continue;
      if (PeLeaf(src, pe, n.target, 1, offset, size)) return true;
      if (!anyName) return false;
    }
    return false;
  }
  return false;
}

// --- ELF ---

bool FindElfSection(const ByteSource& src, uint64_t& offset, uint64_t& size) {
  ElfResourceSection where;
  if (!LocateElfResourceSection(src, where)) return false;
  offset = where.offset;
  size = where.size;
  return true;
}

constexpr std::string_view kSectionMagic("VTRLRES\0", 8);

// The entries of a ".vtrlres" section, offsets relative to the section.
std::vector<ResourceEntry> ParseSection(std::string_view section) {
  std::vector<ResourceEntry> out;
  if (section.size() < 16 || section.substr(0, 8) != kSectionMagic || U32(section, 8) != 1)
    return out;
  const size_t count = std::min<size_t>(U32(section, 12), (section.size() - 16) / 16);
  for (size_t i = 0; i < count && out.size() < kMaxListedResources; ++i) {
    const size_t at = 16 + i * 16;
    const size_t nameLength = U16(section, at + 2);
    const size_t nameAt = U32(section, at + 4);
    const size_t dataAt = U32(section, at + 8);
    const size_t dataSize = U32(section, at + 12);
    if (nameAt > section.size() || nameLength > section.size() - nameAt) continue;
    if (dataAt > section.size() || dataSize > section.size() - dataAt) continue;
    ResourceEntry e;
    e.type = U16(section, at);
    e.name.assign(section.substr(nameAt, nameLength));
    e.offset = dataAt;
    e.size = static_cast<uint32_t>(dataSize);
    out.push_back(std::move(e));
  }
  return out;
}

bool ReadElfSection(const ByteSource& src, std::string& section) {
  uint64_t offset = 0, size = 0;
  return FindElfSection(src, offset, size) &&
         ReadAt(src, offset, static_cast<size_t>(size), section);
}

}  // namespace

bool LocateElfResourceSection(const ByteSource& src, ElfResourceSection& where) {
  std::string ident;
  if (!ReadAt(src, 0, 64, ident) && !ReadAt(src, 0, 52, ident)) return false;
  if (ident.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
      ident[5] != 1)
    return false;  // little-endian only
  const bool wide = ident[4] == 2;
  if (!wide && ident[4] != 1) return false;
  const uint64_t tableAt = wide ? U64(ident, 0x28) : U32(ident, 0x20);
  const size_t entrySize = U16(ident, wide ? 0x3A : 0x2E);
  const size_t count = U16(ident, wide ? 0x3C : 0x30);
  const size_t namesIndex = U16(ident, wide ? 0x3E : 0x32);
  if (entrySize < (wide ? 64u : 40u) || count == 0 || namesIndex >= count) return false;
  std::string table;
  if (!ReadAt(src, tableAt, count * entrySize, table)) return false;
  auto sectionOffset = [&](size_t i) {
    return wide ? U64(table, i * entrySize + 0x18) : U32(table, i * entrySize + 0x10);
  };
  auto sectionSize = [&](size_t i) {
    return wide ? U64(table, i * entrySize + 0x20) : U32(table, i * entrySize + 0x14);
  };
  const uint64_t namesAt = sectionOffset(namesIndex);
  const uint64_t namesSize = sectionSize(namesIndex);
  if (namesAt > src.Size() || namesSize > src.Size() - namesAt) return false;
  std::string names;
  if (!ReadAt(src, namesAt, static_cast<size_t>(namesSize), names)) return false;
  const std::string_view want(kResourceSectionName, sizeof(kResourceSectionName));  // with its zero
  for (size_t i = 0; i < count; ++i) {
    const uint32_t nameAt = U32(table, i * entrySize);
    if (nameAt >= names.size() || names.size() - nameAt < want.size()) continue;
    if (std::string_view(names).substr(nameAt, want.size()) != want) continue;
    if (U32(table, i * entrySize + 4) == 8) return false;  // SHT_NOBITS: nothing in the file
    where.entryAt = tableAt + i * entrySize;
    where.wide = wide;
    where.offset = sectionOffset(i);
    where.size = sectionSize(i);
    return where.offset <= src.Size() && where.size <= src.Size() - where.offset;
  }
  return false;
}

ImageKind DetectImageKind(const ByteSource& image) {
  std::string head;
  if (!image.Read(0, 4, head)) return ImageKind::Unknown;
  if (head.compare(0, 4,
                   "\x7f"
                   "ELF") == 0)
    return ImageKind::Elf;
  if (head[0] == 'M' && head[1] == 'Z') return ImageKind::Pe;
  return ImageKind::Unknown;
}

std::vector<ResourceEntry> ListImageResources(const ByteSource& image) {
  switch (DetectImageKind(image)) {
    case ImageKind::Pe:
      return ListPe(image);
    case ImageKind::Elf: {
      std::string section;
      if (!ReadElfSection(image, section)) return {};
      return ParseSection(section);
    }
    default:
      return {};
  }
}

namespace {

bool ReadResource(const ByteSource& image, uint16_t type, std::string_view name, bool anyName,
                  std::string& data) {
  switch (DetectImageKind(image)) {
    case ImageKind::Pe: {
      uint64_t offset = 0;
      uint32_t size = 0;
      return FindPe(image, type, name, anyName, offset, size) && image.Read(offset, size, data);
    }
    case ImageKind::Elf: {
      std::string section;
      if (!ReadElfSection(image, section)) return false;
      for (const ResourceEntry& e : ParseSection(section)) {
        if (e.type != type || (!anyName && !SameText(e.name, name))) continue;
        data.assign(section, static_cast<size_t>(e.offset), e.size);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

bool ReadImageResource(const ByteSource& image, uint16_t type, std::string_view name,
                       std::string& data) {
  return ReadResource(image, type, name, false, data);
}

namespace {

// A PE bitmap resource is the DIB without the file header; the header's offset of the pixels
// follows from the info header, the colour masks and the palette.
bool BitmapFileFromDib(const std::string& dib, std::string& file) {
  const uint32_t infoSize = U32(dib, 0);
  if (infoSize < 12 || infoSize > dib.size()) return false;
  uint64_t palette = 0;
  uint64_t masks = 0;
  if (infoSize == 12) {  // BITMAPCOREHEADER: three-byte palette entries
    const uint16_t bits = U16(dib, 10);
    palette = bits <= 8 ? (uint64_t{1} << bits) * 3 : 0;
  } else {
    const uint16_t bits = U16(dib, 14);
    const uint32_t compression = U32(dib, 16);
    const uint32_t used = infoSize >= 36 ? U32(dib, 32) : 0;
    palette = 4 * static_cast<uint64_t>(used ? used : (bits <= 8 ? 1u << bits : 0));
    if (infoSize == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (infoSize == 40 && compression == 6) masks = 16;  // BI_ALPHABITFIELDS
  }
  const uint64_t pixelsAt = infoSize + masks + palette;
  if (pixelsAt > dib.size() || dib.size() > 0xFFFFFFFFu - 14) return false;
  file.clear();
  file += "BM";
  Put32(file, static_cast<uint32_t>(14 + dib.size()));
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(14 + pixelsAt));
  file += dib;
  return true;
}

// A PE icon is a group directory (type 14) whose entries name the images (type 3) by id; the
// .ico file has the same entries with the images' offsets in place of the ids.
bool IconFileFromGroup(const ByteSource& image, const std::string& group, std::string& file) {
  if (group.size() < 6 || U16(group, 2) != 1) return false;
  const size_t count = std::min<size_t>(U16(group, 4), (group.size() - 6) / 14);
  std::vector<std::string> images(count);
  for (size_t i = 0; i < count; ++i)
    if (!ReadImageResource(image, 3, "#" + std::to_string(U16(group, 6 + i * 14 + 12)), images[i]))
      return false;
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(count));
  uint64_t at = 6 + 16 * count;
  for (size_t i = 0; i < count; ++i) {
    out.append(group, 6 + i * 14, 8);  // width, height, colours, reserved, planes, bit count
    Put32(out, static_cast<uint32_t>(images[i].size()));
    Put32(out, static_cast<uint32_t>(at));
    at += images[i].size();
  }
  if (at > 0xFFFFFFFFu) return false;
  for (const std::string& img : images) out += img;
  file = std::move(out);
  return true;
}

}  // namespace

bool ReadTypedResource(const ByteSource& image, ResourceType type, std::string_view name,
                       std::string& data) {
  const auto raw = static_cast<uint16_t>(type);
  if (DetectImageKind(image) != ImageKind::Pe) return ReadImageResource(image, raw, name, data);
  std::string stored;
  switch (type) {
    case ResourceType::Bitmap:
      return ReadImageResource(image, raw, name, stored) && BitmapFileFromDib(stored, data);
    case ResourceType::Icon:
      return ReadImageResource(image, 14, name, stored) && IconFileFromGroup(image, stored, data);
    default:
      return ReadImageResource(image, raw, name, data);
  }
}

bool ReadImageVersionBlock(const ByteSource& image, std::string& block) {
  return ReadResource(image, static_cast<uint16_t>(ResourceType::Version), {}, true, block);
}

}  // namespace vantrell::platform
