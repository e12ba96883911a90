// Builds presetup archives in memory for the loader's tests, fuzz seeds and benchmark: the
// single-file layout, one zlib stream per member, written straight from the layout header so the
// loader's reader is checked against the format rather than against another reader.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"
#include "loader/PresetupReader.h"
#include "loader/SelfExtractInfo.h"

namespace vantrell::testing_loader {

struct TestMember {
  TestMember(std::string n, std::string d, double when = 36526.5)
      : name(std::move(n)), data(std::move(d)), date(when) {}
  std::string name;  // stored FileName, e.g. C:\SRC\install.exe
  std::string data;
  double date = 36526.5;  // 1 Jan 2000, noon
  std::string trailing;   // extra bytes placed inside the member's range after its zlib stream
  int cut = 0;            // bytes removed from the end of its zlib stream (still inside its range)
};

inline std::string Deflate(const std::string& data, int level = 9) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(n);
  return out;
}

// The archive bytes; `count` overrides the member count written in the prefix when >= -1000.
inline std::string BuildArchive(const std::vector<TestMember>& members, int count = -10000) {
  namespace al = archive_layout;
  const auto prefix =
      al::EncodePrefix(count > -1000 ? count : static_cast<int32_t>(members.size()), 0);
  std::string out(reinterpret_cast<const char*>(prefix.data()), prefix.size());
  int32_t number = 0;
  for (const auto& m : members) {
    std::string stream = Deflate(m.data);
    stream.resize(stream.size() - std::min<size_t>(stream.size(), static_cast<size_t>(m.cut)));
    stream += m.trailing;
    al::MemberHeader h;
    h.Number = ++number;
    h.FileNumber = number - 1;
    h.FileDate = m.date;
    h.FileName = m.name;
    h.FileSize = static_cast<int32_t>(m.data.size());
    h.DataOffset = static_cast<int32_t>(out.size()) + al::kHeaderSize;
    h.CompressedSize = static_cast<int32_t>(stream.size());
    h.LastOffset = h.DataOffset + h.CompressedSize - 1;
    h.NextHeader = h.LastOffset + 1;
    const auto bytes = al::EncodeHeader(h);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out += stream;
  }
  return out;
}

// A setup.exe made of `loader` and the 56-byte record at its end, with `archive` between them
// when self-extracting (the record pointing at it), as the distribution build lays them out.
inline std::string WithTrailer(const std::string& loader, const std::string& archive, bool self) {
  TSelfExtractInfo info = TSelfExtractInfo::WithMarker(self ? "SELFEXTRACTING" : "NOTSELFEXTRACT");
  if (self) {
    info.SetPresetupStart(static_cast<int32_t>(loader.size()));
    info.SetPresetupLast(static_cast<int32_t>(loader.size() + archive.size()) - 1);
  }
  return loader + (self ? archive : std::string()) +
         std::string(reinterpret_cast<const char*>(info.bytes.data()), info.bytes.size());
}

// Deterministic bytes that compress a little, like program files do.
inline std::string SampleBytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 7 == 0) ? (x >> 16) : ('a' + (i / 13) % 26));
  }
  return s;
}

class MemorySource : public PresetupSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Seek(int64_t position) override {
    if (position < 0) return false;
    pos_ = position;
    return true;
  }
  int64_t Position() override { return pos_; }
  int32_t Read(void* buffer, int32_t count) override {
    ++reads;
    maxRead = std::max(maxRead, count);
    if (pos_ >= static_cast<int64_t>(bytes_.size()) || count <= 0) return 0;
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int reads = 0;
  int32_t maxRead = 0;

 private:
  std::string bytes_;
  int64_t pos_ = 0;
};

class MemoryTarget : public MemberTarget {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back(count);
    const int32_t n = std::min(count, room);
    data.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
    room -= n;
    return n;
  }
  std::string data;
  std::vector<int32_t> writes;
  int32_t room = 0x7fffffff;
};

}  // namespace vantrell::testing_loader
