// The self-extract info: the fixed 56-byte record at the very end of every setup.exe the build
// makes. Shared by the loader and the install engine, so it depends on nothing but the C++ library.
//
// Layout (little-endian, at file size - 56; nothing follows it):
//    0  uint8     marker length, 14
//    1  15 bytes  marker: "SELFEXTRACTING" or "NOTSELFEXTRACT", then a zero byte
//   16  int32     presetup start: absolute offset of the embedded presetup archive's first byte
//   20  int32     presetup last:  absolute offset of its last byte (inclusive)
//   24  int32     main start:     absolute offset of the embedded main archive's first byte
//   28  int32     main last:      absolute offset of its last byte (inclusive)
//   32  24 bytes  reserved, zero
// The four offsets are 0 in a separate-files distribution, and the main pair is 0 when no main
// archive was embedded. Offsets inside either archive are relative to its first byte, so an
// archive reads the same from its own file (base 0) and from inside setup.exe (base = start).
//
// Who reads what: the loader the marker and presetup start (each member header bounds its own
// data); the engine running from a self-extracting setup.exe main start; the floppy transfer
// presetup start and last and main start. Main last is written for completeness only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantrell {

inline constexpr int kSelfExtractInfoSize = 56;
inline constexpr std::string_view kSelfExtractingMarker = "SELFEXTRACTING";
inline constexpr std::string_view kNotSelfExtractMarker = "NOTSELFEXTRACT";

// The record as it lies in the file. The accessors decode the fields; Make* builds a record the
// way the writers do (all zero first, then the fields).
struct TSelfExtractInfo {
  static constexpr int kOffMarker = 0;
  static constexpr int kMarkerField = 16;  // length byte + 15 characters
  static constexpr int kOffPresetupStart = 16;
  static constexpr int kOffPresetupLast = 20;
  static constexpr int kOffMainStart = 24;
  static constexpr int kOffMainLast = 28;

  std::array<uint8_t, kSelfExtractInfoSize> bytes{};

  int32_t PresetupStart() const { return Get(kOffPresetupStart); }
  int32_t PresetupLast() const { return Get(kOffPresetupLast); }
  int32_t MainStart() const { return Get(kOffMainStart); }
  int32_t MainLast() const { return Get(kOffMainLast); }
  void SetPresetupStart(int32_t v) { Put(kOffPresetupStart, v); }
  void SetPresetupLast(int32_t v) { Put(kOffPresetupLast, v); }
  void SetMainStart(int32_t v) { Put(kOffMainStart, v); }
  void SetMainLast(int32_t v) { Put(kOffMainLast, v); }

  // A zeroed record carrying `marker` (at most 15 characters) after its length byte.
  static TSelfExtractInfo WithMarker(std::string_view marker) {
    TSelfExtractInfo r;
    const size_t n = marker.size() < kMarkerField - 1 ? marker.size() : kMarkerField - 1;
    r.bytes[kOffMarker] = static_cast<uint8_t>(n);
    std::memcpy(r.bytes.data() + kOffMarker + 1, marker.data(), n);
    return r;
  }

  static TSelfExtractInfo FromBytes(const uint8_t* p) {
    TSelfExtractInfo r;
    std::memcpy(r.bytes.data(), p, kSelfExtractInfoSize);
    return r;
  }

 private:
  int32_t Get(int off) const {
    const uint8_t* p = bytes.data() + off;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
  }
  void Put(int off, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// True exactly when the record's marker is the length byte 14 followed by "SELFEXTRACTING",
// byte for byte. The length byte is compared too, so a record whose length byte says 13 never
// matches even if the characters do; all zeros, "NOTSELFEXTRACT" and anything else mean the
// presetup archive is the separate file setup.1.
inline bool IsSelfExtracting(const TSelfExtractInfo& info) {
  const uint8_t len = info.bytes[0];
  return len == kSelfExtractingMarker.size() &&
         std::memcmp(info.bytes.data() + 1, kSelfExtractingMarker.data(), len) == 0;
}

}  // namespace vantrell
