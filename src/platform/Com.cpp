// Result codes, the per-thread COM initialisation and identifiers as text. See Com.h.
#include "platform/Com.h"

#include <cstdio>

namespace vantrell::platform {

// Puts COM result codes into words, counts each thread's COM initialisations and converts GUIDs
// between text, fields and bytes. ComErrorMessage tries its own table first, so 0x80070057 gets
// the text listed there; other codes starting with 8007 are unwrapped to their low 16 bits,
// 0x80070005 becoming Windows error 5, and the rest are shown in hexadecimal. The initialisation
// calls share one counter per thread. The GUID functions keep no state, and the parser is built
// from small readers that move a common position forward.
std::string ComErrorMessage(HRESULT hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "The operation completed successfully.";
    case 0x00000001u: return "The operation completed successfully (S_FALSE).";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80004001u: return "Not implemented";
    case 0x80004005u: return "Unspecified error";
    case 0x8007000Eu: return "Ran out of memory";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x80028018u: return "Invalid data read from the type library file.";
    case 0x80028019u: return "Old format or invalid type library.";
    case 0x8002801Cu: return "Error accessing the OLE registry.";
    case 0x8002802Bu: return "Element not found.";
    case 0x80028CA2u: return "Error reading the type library file.";
    case 0x80029C4Au: return "Error loading type library/DLL.";
    case 0x80040200u: return "The server could not register its type library.";
    case 0x80040201u: return "The server could not register its classes.";
    case 0x800401F0u: return "CoInitialize has not been called.";
    default: break;
  }
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u)
    return SysErrorMessage(static_cast<uint32_t>(hr) & 0xFFFFu);
  char text[32];
  std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(hr));
  return text;
}

namespace {
// Being thread_local, it starts at zero in each thread, and one thread's calls never show in
// another's count.
thread_local int comInitializations = 0;
}  // namespace

// The old value is tested and then raised: the first call sees 0 and answers S_OK, a second sees 1
// and answers S_FALSE, leaving 2 to be ended.
HRESULT CoInitialize(void*) { return comInitializations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Without the test an unmatched call would take the count to -1, and the next CoInitialize would
  // answer S_FALSE.
  if (comInitializations > 0) --comInitializations;
}

int ComInitializeCount() { return comInitializations; }

std::string StringFromGUID(const GUID& guid) {
  // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `text[*at]`.
bool ReadHex(std::string_view text, size_t* at, int digits, uint32_t* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i, ++*at) {
    // The end of the text counts as a bad digit, so reading never runs past it. Each digit shifts
    // the value by four bits, so eight is the most that fits.
    int d = *at < text.size() ? HexDigit(text[*at]) : -1;
    if (d < 0) return false;
    *value = (*value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

// Moves the position on only when the character matches.
bool Expect(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

bool GUIDFromString(std::string_view text, GUID* guid) {
  // Exactly 38 characters are required, so nothing can follow the closing brace and no check for
  // leftovers is needed.
  if (text.size() != 38) return false;
  // Filled locally and copied out at the end, so a failed parse leaves the caller's GUID as it
  // was.
  GUID g;
  size_t at = 0;
  uint32_t v = 0;
  if (!Expect(text, &at, '{') || !ReadHex(text, &at, 8, &v)) return false;
  g.Data1 = v;
  if (!Expect(text, &at, '-') || !ReadHex(text, &at, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!Expect(text, &at, '-') || !ReadHex(text, &at, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!Expect(text, &at, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The last hyphen falls inside Data4, after its first two bytes.
    if (i == 2 && !Expect(text, &at, '-')) return false;
    if (!ReadHex(text, &at, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (!Expect(text, &at, '}')) return false;
  *guid = g;
  return true;
}

GUID GUIDFromBytes(const uint8_t b[16]) {
  GUID g;
  // The lowest byte comes first: 30 04 02 00 gives 0x00020430. Assembling by shifts makes the
  // result independent of the machine's own byte order.
  g.Data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

// The exact inverse of GUIDFromBytes. Data4 is copied in order, since single bytes have no byte
// order to turn round.
void GUIDToBytes(const GUID& g, uint8_t b[16]) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(g.Data2);
  b[5] = static_cast<uint8_t>(g.Data2 >> 8);
  b[6] = static_cast<uint8_t>(g.Data3);
  b[7] = static_cast<uint8_t>(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
}

}  // namespace vantrell::platform
