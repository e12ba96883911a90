// Rewriting the resource section of one of our executables in memory: the installation program
// of a project is a copy of the generic one with the project's form added to its resources.
#include <cstring>

#include "platform/Resources.h"

namespace vantrell::platform {

namespace {

void Store(std::string& image, uint64_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool ReplaceElfResourceSection(std::string_view image, std::string_view section,
                               std::string& result) {
  const BufferSource source(image);
  ElfResourceSection where;
  if (!LocateElfResourceSection(source, where)) return false;
  std::string out(image);
  out.resize((out.size() + 15) & ~static_cast<size_t>(15), '\0');
  const uint64_t at = out.size();
  out.append(section);
  // sh_offset and sh_size: 8 bytes each at 0x18 and 0x20 (64-bit), 4 at 0x10 and 0x14 (32-bit).
  if (where.wide) {
    Store(out, where.entryAt + 0x18, at, 8);
    Store(out, where.entryAt + 0x20, section.size(), 8);
  } else {
    if (out.size() > UINT32_MAX) return false;
    Store(out, where.entryAt + 0x10, at, 4);
    Store(out, where.entryAt + 0x14, section.size(), 4);
  }
  result = std::move(out);
  return true;
}

std::vector<NamedResource> ReadElfResources(std::string_view image) {
  const BufferSource source(image);
  std::vector<NamedResource> out;
  if (DetectImageKind(source) != ImageKind::Elf) return out;
  for (const ResourceEntry& entry : ListImageResources(source)) {
    NamedResource r;
    r.type = entry.type;
    r.name = entry.name;
    if (!ReadImageResource(source, entry.type, entry.name, r.data)) continue;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vantrell::platform
