// Type library files for tests, written in the format the machine reads (docs/typelib.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Com.h"

namespace vantrell::testing {

struct TypeLibShape {
  platform::GUID guid{0x12345678, 0x9ABC, 0xDEF0, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  platform::LCID lcid = 0;
  platform::SYSKIND syskind = platform::SYS_WIN32;
  uint16_t major = 1;
  uint16_t minor = 0;
  uint16_t flags = 0;
  std::string name = "DemoLib";
  std::string docString = "Demo Type Library";
  uint32_t helpContext = 0;
  std::string helpFile;       // empty: none
  std::string helpStringDll;  // empty: none
  uint32_t typeInfos = 0;     // offsets of (absent) type descriptions before the directory
};

// The bytes of a type library file.
std::string BuildTypeLibImage(const TypeLibShape& shape);

// Byte offsets a test may damage.
inline constexpr size_t kTypeLibHeaderSize = 0x54;
// The segment directory's offset for a shape (after the header, help DLL word and type offsets).
size_t TypeLibDirectoryOffset(const TypeLibShape& shape);

}  // namespace vantrell::testing
