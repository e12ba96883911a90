// Writing version blocks and resource sections, for the resource tool and for test images.
#include <algorithm>
#include <cctype>

#include "platform/LittleEndian.h"
#include "platform/Resources.h"

namespace vantrell::platform {

namespace {

// Overwrites two bytes already in the string, low byte first, so `at + 1` must lie inside it; Node
// uses it to fill in a length known only afterwards.
void Set16(std::string& out, size_t at, uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Pad4(std::string& out) {
  while (out.size() % 4) out.push_back('\0');
}

void PutUtf16(std::string& out, std::u16string_view text) {
  for (char16_t c : text) Put16(out, c);
  Put16(out, 0);
}

// Writes one node whose value is already encoded; `children` appends the children.
template <typename Children>
void Node(std::string& out, std::string_view key, std::string_view value, size_t valueLength,
          bool text, Children children) {
  // The length field is written as zero here and patched at the end, because it covers the key,
  // the value and the whole subtree, none of which is sized yet.
  const size_t start = out.size();
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(valueLength));
  Put16(out, text ? 1 : 0);
  PutUtf16(out, AnsiToUtf16(key));
  // Alignment is measured from the start of `out`, so the root node must begin at offset 0 for
  // readers to find values at the same 32-bit boundaries.
  Pad4(out);
  out.append(value);
  children();
  Set16(out, start, static_cast<uint32_t>(out.size() - start));
}

// Pads before a child starts, so the gap counts in the parent's length but not in the preceding
// sibling's; ReadNode's callers round a child's end up to reach the next one.
void Child(std::string& out) { Pad4(out); }

}  // namespace

std::string BuildVersionBlock(const VersionBlockSpec& blockInfo) {
  std::string fixed;
  Put32(fixed, 0xFEEF04BD);  // signature
  Put32(fixed, 0x00010000);  // structure version
  Put32(fixed, static_cast<uint32_t>(blockInfo.fileVersion >> 32));
  Put32(fixed, static_cast<uint32_t>(blockInfo.fileVersion));
  Put32(fixed, static_cast<uint32_t>(blockInfo.productVersion >> 32));
  Put32(fixed, static_cast<uint32_t>(blockInfo.productVersion));
  Put32(fixed, blockInfo.fileFlagsMask);
  Put32(fixed, blockInfo.fileFlags);
  Put32(fixed, blockInfo.fileOS);
  Put32(fixed, blockInfo.fileType);
  Put32(fixed, blockInfo.fileSubType);
  Put32(fixed, 0);  // date, never set by resource compilers
  Put32(fixed, 0);

  std::string out;
  Node(out, "VS_VERSION_INFO", fixed, fixed.size(), false, [&] {
    if (!blockInfo.stringTables.empty()) {
      Child(out);
      Node(out, "StringFileInfo", {}, 0, true, [&] {
        for (const VersionStringTable& table : blockInfo.stringTables) {
          Child(out);
          Node(out, table.name, {}, 0, true, [&] {
            for (const auto& [key, text] : table.values) {
              Child(out);
              std::string value;
              const std::u16string wide = AnsiToUtf16(text);
              PutUtf16(value, wide);
              // Text lengths count UTF-16 units with the closing zero, not bytes: "abc" is given
              // as 4 although its value takes 8 bytes.
              Node(out, key, value, wide.size() + 1, true, [] {});
            }
          });
        }
      });
    }
    if (!blockInfo.translations.empty()) {
      Child(out);
      Node(out, "VarFileInfo", {}, 0, true, [&] {
        Child(out);
        std::string value;
        // All translations share one binary value, four bytes each, so its length is in bytes.
        for (uint32_t t : blockInfo.translations) Put32(value, t);
        Node(out, "Translation", value, value.size(), false, [] {});
      });
    }
  });
  return out;
}

// Packs up to four dotted numbers into 16-bit fields from the top down; missing ones stay zero, so
// "1.2" gives 0x0001000200000000. `version` is untouched on failure.
bool ParseVersionNumber(std::string_view text, uint64_t& version) {
  uint64_t result = 0;
  int parts = 0;
  size_t pos = 0;
  for (;;) {
    size_t dot = text.find('.', pos);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view part = text.substr(pos, dot - pos);
    // An empty part rejects "", "1." and "1..2"; five digits at most keep `n` from overflowing
    // before the range check.
    if (part.empty() || part.size() > 5 || ++parts > 4) return false;
    uint32_t n = 0;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > 0xFFFF) return false;
    result |= static_cast<uint64_t>(n) << (16 * (4 - parts));
    if (dot == text.size()) break;
    pos = dot + 1;
  }
  version = result;
  return true;
}

std::string BuildResourceSection(const std::vector<NamedResource>& resources) {
  std::string head("VTRLRES\0", 8);
  Put32(head, 1);
  Put32(head, static_cast<uint32_t>(resources.size()));
  std::string tail;
  // Offsets count from the section start, past the 16-byte header and all entries. As this is a
  // multiple of 16, padding `tail` alone also aligns the data within the section.
  const size_t base = head.size() + resources.size() * 16;
  for (const NamedResource& r : resources) {
    std::string name = r.name;
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    Put16(head, r.type);
    Put16(head, static_cast<uint32_t>(name.size()));
    // Taken before the name is appended, and the data offset after the padding: a single resource
    // "LOGO" has its name at 32 and its data at 36.
    Put32(head, static_cast<uint32_t>(base + tail.size()));
    tail += name;
    Pad4(tail);
    Put32(head, static_cast<uint32_t>(base + tail.size()));
    Put32(head, static_cast<uint32_t>(r.data.size()));
    tail += r.data;
    Pad4(tail);
  }
  return head + tail;
}

}  // namespace vantrell::platform
