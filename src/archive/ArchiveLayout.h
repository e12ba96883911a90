// On-disk layout of Vantrell archives, shared by the archive engine and the loader's own reader.
//
// Header-only and free of any other Vantrell room so that the loader can include it without
// linking the engine. All integers are little-endian; offsets are signed 32-bit and relative to the
// archive base (the archive's first byte, which is not byte 0 of the file when the archive sits
// inside a self-extracting program).
//
// Archive prefix, at base + 0 (5 bytes):
//   0  int32  member count
//   4  uint8  multi-partition flag: 0 single-file layout, non-zero (written as 1) multi-disk layout
//
// Member header (176 bytes); the first one always starts at base + 5:
//     0  int32    Number          1-based position of the entry in the list it was added from
//     4  4 fill
//     8  double   FileDate        source's last-write time, days since 30 Dec 1899, local time
//    16  uint8    LastDisk        disk file holding the last data byte (0: single-file archive)
//    17  3 fill
//    20  int32    LastOffset      offset of the last data byte (inclusive) in disk file LastDisk
//    24  1+100    FileName        length byte (0..100) + characters: the stored source path
//   125  3 fill
//   128  int32    NextHeader      offset of the next header; for the last member the offset just
//                                 past its data (single-file) or past the header table (multi-disk)
//   132  int32    FileSize        uncompressed size
//   136  int32    DataOffset      offset of the first data byte in disk file FirstDisk
//   140  int32    CompressedSize  bytes of the member's zlib stream
//   144  uint8    FirstDisk       disk file holding the first data byte (0: single-file archive)
//   145  3 fill
//   148  int32    FileNumber      the caller's number for the member (the engine indexes 0..1999)
//   152  1+20     Version         length byte (0..20) + characters: file version text, may be empty
//   173  3 fill
//
// Member data is one zlib stream (RFC 1950) of exactly CompressedSize bytes, from DataOffset to
// LastOffset inclusive.
//
// Single-file layout: prefix (flag 0), then per member its header followed directly by its data
// (DataOffset = header position + 176); the last NextHeader equals the archive length.
// Multi-disk layout: disk file 1 holds the prefix (flag 1) and all headers back to back
// (header i at 5 + 176 * i), then the data of every member without gaps; each further disk file
// continues the data at offset 0. Disk file n of an archive named F is F with its extension
// replaced by "." and n in decimal (files.1, files.2, ..., files.10).
//
// Fill bytes are zero in headers built by the writers; a header read and written back keeps the
// bytes it had, so MemberHeader carries the raw bytes it was decoded from. Characters after a text
// field's length are not significant and are kept the same way.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantrell::archive_layout {

inline constexpr int kPrefixSize = 5;
inline constexpr int kHeaderSize = 176;
inline constexpr int kMaxNameLength = 100;
inline constexpr int kMaxVersionLength = 20;
// The writer's view of a member: file numbers 0..kFileNumberSlots - 1 are indexed.
inline constexpr int kFileNumberSlots = 2000;

// Field offsets inside a member header.
inline constexpr int kOffNumber = 0;
inline constexpr int kOffFileDate = 8;
inline constexpr int kOffLastDisk = 16;
inline constexpr int kOffLastOffset = 20;
inline constexpr int kOffFileName = 24;
inline constexpr int kOffNextHeader = 128;
inline constexpr int kOffFileSize = 132;
inline constexpr int kOffDataOffset = 136;
inline constexpr int kOffCompressedSize = 140;
inline constexpr int kOffFirstDisk = 144;
inline constexpr int kOffFileNumber = 148;
inline constexpr int kOffVersion = 152;

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

inline int32_t GetInt32(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

inline void PutInt32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline double GetDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline void PutDouble(uint8_t* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A length-prefixed text field. A damaged length byte above the field's capacity is read as the
// capacity, never past the field.
inline std::string GetShortString(const uint8_t* p, int capacity) {
  int n = p[0];
  if (n > capacity) n = capacity;
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(n));
}

// Longer texts are cut to the capacity, as the format holds no more.
inline void PutShortString(uint8_t* p, int capacity, std::string_view text) {
  const size_t n = text.size() > static_cast<size_t>(capacity) ? static_cast<size_t>(capacity)
                                                               : text.size();
  p[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(p + 1, text.data(), n);
}

// One member header in decoded form. `raw` holds the bytes the header was decoded from (all zero
// for a new header); encoding starts from them so fill bytes survive a round trip.
struct MemberHeader {
  int32_t Number = 0;
  double FileDate = 0.0;
  uint8_t LastDisk = 0;
  int32_t LastOffset = 0;
  std::string FileName;
  int32_t NextHeader = 0;
  int32_t FileSize = 0;
  int32_t DataOffset = 0;
  int32_t CompressedSize = 0;
  uint8_t FirstDisk = 0;
  int32_t FileNumber = 0;
  std::string Version;
  HeaderBytes raw{};
};

inline MemberHeader DecodeHeader(const uint8_t* p) {
  MemberHeader h;
  std::memcpy(h.raw.data(), p, kHeaderSize);
  h.Number = GetInt32(p + kOffNumber);
  h.FileDate = GetDouble(p + kOffFileDate);
  h.LastDisk = p[kOffLastDisk];
  h.LastOffset = GetInt32(p + kOffLastOffset);
  h.FileName = GetShortString(p + kOffFileName, kMaxNameLength);
  h.NextHeader = GetInt32(p + kOffNextHeader);
  h.FileSize = GetInt32(p + kOffFileSize);
  h.DataOffset = GetInt32(p + kOffDataOffset);
  h.CompressedSize = GetInt32(p + kOffCompressedSize);
  h.FirstDisk = p[kOffFirstDisk];
  h.FileNumber = GetInt32(p + kOffFileNumber);
  h.Version = GetShortString(p + kOffVersion, kMaxVersionLength);
  return h;
}

inline HeaderBytes EncodeHeader(const MemberHeader& h) {
  HeaderBytes out = h.raw;
  uint8_t* p = out.data();
  PutInt32(p + kOffNumber, h.Number);
  PutDouble(p + kOffFileDate, h.FileDate);
  p[kOffLastDisk] = h.LastDisk;
  PutInt32(p + kOffLastOffset, h.LastOffset);
  PutShortString(p + kOffFileName, kMaxNameLength, h.FileName);
  PutInt32(p + kOffNextHeader, h.NextHeader);
  PutInt32(p + kOffFileSize, h.FileSize);
  PutInt32(p + kOffDataOffset, h.DataOffset);
  PutInt32(p + kOffCompressedSize, h.CompressedSize);
  p[kOffFirstDisk] = h.FirstDisk;
  PutInt32(p + kOffFileNumber, h.FileNumber);
  PutShortString(p + kOffVersion, kMaxVersionLength, h.Version);
  return out;
}

struct Prefix {
  int32_t Count = 0;
  uint8_t MultiPartition = 0;
};

inline Prefix DecodePrefix(const uint8_t* p) { return Prefix{GetInt32(p), p[4]}; }

inline std::array<uint8_t, kPrefixSize> EncodePrefix(int32_t count, uint8_t multiPartition) {
  std::array<uint8_t, kPrefixSize> out{};
  PutInt32(out.data(), count);
  out[4] = multiPartition;
  return out;
}

// Position of header i (0-based) in disk file 1 of a multi-disk archive.
inline constexpr int64_t MultiDiskHeaderPosition(int64_t i) { return kPrefixSize + kHeaderSize * i; }

// Index just past the directory part of a Windows path: after the last backslash, slash or
// colon. The machine's paths accept "/" as a separator too, so a stored name such as
// "x/../../y" must not keep a directory part that leads out of the target directory.
inline size_t FileNameStart(std::string_view path) {
  const size_t pos = path.find_last_of("\\/:");
  return pos == std::string_view::npos ? 0 : pos + 1;
}

// The file-name part of a path (everything after the last backslash, slash or colon).
inline std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(FileNameStart(path)));
}

// The path with its extension (from the last dot of the file-name part) replaced by `ext`, which
// includes its dot; a name without extension gets `ext` appended.
inline std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  const size_t start = FileNameStart(path);
  const size_t dot = path.find_last_of('.');
  std::string out(dot != std::string_view::npos && dot >= start ? path.substr(0, dot) : path);
  out.append(ext);
  return out;
}

// Disk file n of the archive named `archive`: files.1 -> files.<n>.
inline std::string DiskFileName(std::string_view archive, int n) {
  return ReplaceExtension(archive, "." + std::to_string(n));
}

}  // namespace vantrell::archive_layout
