// A reader of built distributions written for the tests from the file formats alone: it shares no
// code with the archive engine, the loader's reader or the build (no ArchiveLayout.h, no
// SelfExtractInfo.h), so a fault in their common layout code cannot hide in a round trip. It
// checks what the formats promise, strictly, and throws FormatError naming what is wrong.
//
//   archive prefix   int32 count, uint8 multi-disk flag (0 here: a single-file archive)
//   member header    176 bytes: 0 number, 8 date (double), 16 last disk, 20 last offset,
//                    24 name (length byte + 100), 128 next header, 132 size, 136 data offset,
//                    140 compressed size, 144 first disk, 148 file number, 152 version (1 + 20)
//   member data      one zlib stream right after its header
//   trailer          the last 56 bytes of setup.exe: length 14 + marker, four int32 offsets at
//                    16, 20, 24, 28, zeros elsewhere
//   filelist.lst     int32 count, then 80-byte records: size, 4 zeros, date, name (40), version (24)
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell::testing::distribution {

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void Require(bool condition, const std::string& what) {
  if (!condition) throw FormatError(what);
}

inline int32_t Le32(std::string_view b, size_t at) {
  Require(at + 4 <= b.size(), "int32 at " + std::to_string(at) + " lies past the end");
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return static_cast<int32_t>(v);
}

inline double LeDouble(std::string_view b, size_t at) {
  Require(at + 8 <= b.size(), "double past the end");
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

inline std::string Inflate(std::string_view stream, size_t expectedSize) {
  std::string out(expectedSize, '\0');
  z_stream z{};
  Require(inflateInit(&z) == Z_OK, "inflateInit");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out, consumed = z.total_in;
  inflateEnd(&z);
  Require(rc == Z_STREAM_END, "member stream does not end where its size says (zlib " +
                                  std::to_string(rc) + ")");
  Require(produced == expectedSize, "member inflates to another size");
  Require(consumed == stream.size(), "member stream is shorter than its compressed size");
  return out;
}

struct Member {
  int32_t number = 0;
  double date = 0;
  std::string name;  // as stored: the source path
  int32_t size = 0;
  int32_t fileNumber = 0;
  std::string version;
  std::string data;  // inflated
  std::string BaseName() const { return name.substr(name.find_last_of("\\:") + 1); }
};

// The members of the single-file archive that starts at `base` and spans `length` bytes (the
// whole rest of `bytes` when length is npos).
inline std::vector<Member> ReadArchive(std::string_view bytes, size_t base = 0,
                                       size_t length = std::string_view::npos) {
  Require(base <= bytes.size(), "archive base past the end");
  std::string_view a = bytes.substr(base, length);
  Require(a.size() >= 5, "archive shorter than its prefix");
  const int32_t count = Le32(a, 0);
  Require(count >= 0, "negative member count");
  Require(a[4] == 0, "not a single-file archive");
  std::vector<Member> members;
  size_t at = 5;
  for (int32_t i = 0; i < count; ++i) {
    Require(at + 176 <= a.size(), "header " + std::to_string(i + 1) + " cut short");
    std::string_view h = a.substr(at, 176);
    Member m;
    m.number = Le32(h, 0);
    m.date = LeDouble(h, 8);
    const auto nameLength = static_cast<unsigned char>(h[24]);
    Require(nameLength <= 100, "name length over 100");
    m.name = std::string(h.substr(25, nameLength));
    const int32_t next = Le32(h, 128);
    m.size = Le32(h, 132);
    const int32_t dataOffset = Le32(h, 136);
    const int32_t compressed = Le32(h, 140);
    Require(h[16] == 0 && h[144] == 0, "disk numbers in a single-file archive");
    m.fileNumber = Le32(h, 148);
    const auto versionLength = static_cast<unsigned char>(h[152]);
    Require(versionLength <= 20, "version length over 20");
    m.version = std::string(h.substr(153, versionLength));
    Require(dataOffset == static_cast<int32_t>(at + 176), m.name + ": data not after its header");
    Require(compressed >= 0 && m.size >= 0, m.name + ": negative size");
    Require(next == dataOffset + compressed, m.name + ": next header not after its data");
    Require(Le32(h, 20) == next - 1, m.name + ": last offset is not the data's last byte");
    Require(static_cast<size_t>(next) <= a.size(), m.name + ": data past the archive's end");
    m.data = Inflate(a.substr(dataOffset, compressed), static_cast<size_t>(m.size));
    members.push_back(std::move(m));
    at = static_cast<size_t>(next);
  }
  Require(at == a.size(), "archive length is not the end of its last member (" +
                              std::to_string(at) + " of " + std::to_string(a.size()) + ")");
  return members;
}

struct Trailer {
  std::string marker;
  int32_t presetupStart = 0, presetupLast = 0, mainStart = 0, mainLast = 0;
  bool SelfExtracting() const { return marker == "SELFEXTRACTING"; }
};

inline Trailer ReadTrailer(std::string_view exe) {
  Require(exe.size() >= 56, "setup.exe shorter than its trailer");
  std::string_view t = exe.substr(exe.size() - 56);
  Require(t[0] == 14, "marker length is not 14");
  Trailer r;
  r.marker = std::string(t.substr(1, 14));
  Require(r.marker == "SELFEXTRACTING" || r.marker == "NOTSELFEXTRACT", "unknown marker");
  Require(t[15] == 0, "marker not zero-terminated");
  r.presetupStart = Le32(t, 16);
  r.presetupLast = Le32(t, 20);
  r.mainStart = Le32(t, 24);
  r.mainLast = Le32(t, 28);
  for (size_t i = 32; i < 56; ++i) Require(t[i] == 0, "reserved byte not zero");
  const auto recordAt = static_cast<int64_t>(exe.size() - 56);
  if (!r.SelfExtracting()) {
    Require(r.presetupStart == 0 && r.presetupLast == 0 && r.mainStart == 0 && r.mainLast == 0,
            "offsets in a separate-files trailer");
  } else {
    Require(r.presetupStart > 0 && r.presetupLast >= r.presetupStart, "presetup bounds");
    const int64_t afterPresetup = int64_t{r.presetupLast} + 1;
    if (r.mainStart == 0) {
      Require(r.mainLast == 0 && afterPresetup == recordAt, "presetup part does not end at the record");
    } else {
      Require(r.mainStart == afterPresetup && r.mainLast >= r.mainStart &&
                  int64_t{r.mainLast} + 1 == recordAt,
              "main part does not lie between the presetup part and the record");
    }
  }
  return r;
}

struct FileRecord {
  int32_t size = 0;
  double date = 0;
  std::string name, version;
};

inline std::vector<FileRecord> ReadFileList(std::string_view b) {
  const int32_t count = Le32(b, 0);
  Require(count >= 0, "negative record count");
  Require(b.size() == 4 + size_t(count) * 80, "file size is not 4 + 80 x count");
  std::vector<FileRecord> records;
  for (int32_t i = 0; i < count; ++i) {
    std::string_view r = b.substr(4 + size_t(i) * 80, 80);
    FileRecord f;
    f.size = Le32(r, 0);
    Require(Le32(r, 4) == 0, "unused field not zero");
    f.date = LeDouble(r, 8);
    const size_t nameEnd = r.substr(16, 40).find('\0');
    Require(nameEnd != std::string_view::npos, "name not zero-terminated");
    f.name = std::string(r.substr(16, nameEnd));
    const size_t versionEnd = r.substr(56, 24).find('\0');
    Require(versionEnd != std::string_view::npos && versionEnd <= 20, "version not terminated");
    f.version = std::string(r.substr(56, versionEnd));
    records.push_back(std::move(f));
  }
  return records;
}

}  // namespace vantrell::testing::distribution
