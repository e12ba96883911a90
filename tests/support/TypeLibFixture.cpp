// Writes the parts of a type library file the machine reads: the header, the segment directory and
// the GUID, name and string tables, each table padded to four bytes as compilers write them.
#include "support/TypeLibFixture.h"

#include "platform/LittleEndian.h"

namespace vantrell::testing {

namespace {

using platform::Put16;
using platform::Put32;

void Pad(std::string& table) {
  while (table.size() % 4 != 0) table.push_back('W');
}

// Appends a string entry (16-bit length, characters) and answers its offset; -1 for none.
int32_t AddString(std::string& table, const std::string& text) {
  if (text.empty()) return -1;
  const auto at = static_cast<int32_t>(table.size());
  Put16(table, static_cast<uint32_t>(text.size()));
  table += text;
  Pad(table);
  return at;
}

}  // namespace

size_t TypeLibDirectoryOffset(const TypeLibShape& shape) {
  return kTypeLibHeaderSize + (shape.helpStringDll.empty() ? 0 : 4) + 4 * size_t{shape.typeInfos};
}

std::string BuildTypeLibImage(const TypeLibShape& shape) {
  std::string guids;
  uint8_t bytes[16];
  platform::GUIDToBytes(shape.guid, bytes);
  guids.append(reinterpret_cast<const char*>(bytes), 16);
  Put32(guids, 0xFFFFFFFFu);  // type reference: the library itself
  Put32(guids, 0xFFFFFFFFu);  // no next entry in the hash chain

  std::string names;
  Put32(names, 0xFFFFFFFFu);
  Put32(names, 0xFFFFFFFFu);
  Put32(names, static_cast<uint32_t>(shape.name.size() & 0xFF) | 0x3800u << 16);  // length, hash
  names += shape.name;
  Pad(names);

  std::string strings;
  const int32_t docString = AddString(strings, shape.docString);
  const int32_t helpFile = AddString(strings, shape.helpFile);
  const int32_t helpDll = AddString(strings, shape.helpStringDll);

  const size_t directory = TypeLibDirectoryOffset(shape);
  const size_t tables = directory + 15 * 16;
  const size_t guidAt = tables, nameAt = guidAt + guids.size(), stringAt = nameAt + names.size();

  std::string out;
  Put32(out, 0x5446534Du);  // "MSFT"
  Put32(out, 0x00010002u);
  Put32(out, 0);  // the library's GUID is the first entry of the GUID table
  Put32(out, shape.lcid);
  Put32(out, shape.lcid);
  Put32(out, 0x40u | shape.syskind | (shape.helpFile.empty() ? 0 : 0x10u) |
                 (shape.helpStringDll.empty() ? 0 : 0x100u));
  Put32(out, shape.major | static_cast<uint32_t>(shape.minor) << 16);
  Put32(out, shape.flags);
  Put32(out, shape.typeInfos);
  Put32(out, static_cast<uint32_t>(docString));
  Put32(out, 0);  // help string context
  Put32(out, shape.helpContext);
  Put32(out, 1);  // names in the name table
  Put32(out, static_cast<uint32_t>(shape.name.size()));
  Put32(out, 0);  // the library's name is the first name
  Put32(out, static_cast<uint32_t>(helpFile));
  Put32(out, 0xFFFFFFFFu);  // no custom data
  Put32(out, 0x20);
  Put32(out, 0x80);
  Put32(out, 0xFFFFFFFFu);  // no IDispatch reference
  Put32(out, 0);            // no imports
  if (!shape.helpStringDll.empty()) Put32(out, static_cast<uint32_t>(helpDll));
  for (uint32_t i = 0; i < shape.typeInfos; ++i) Put32(out, 0);
  for (int segment = 0; segment < 15; ++segment) {
    size_t offset = 0, length = 0;
    if (segment == 5) offset = guidAt, length = guids.size();
    if (segment == 7) offset = nameAt, length = names.size();
    if (segment == 8) offset = stringAt, length = strings.size();
    Put32(out, length ? static_cast<uint32_t>(offset) : 0xFFFFFFFFu);
    Put32(out, static_cast<uint32_t>(length));
    Put32(out, 0xFFFFFFFFu);
    Put32(out, 0x0F);
  }
  out += guids;
  out += names;
  out += strings;
  return out;
}

}  // namespace vantrell::testing
