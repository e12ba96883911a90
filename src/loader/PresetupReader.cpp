// Inflating one member, as a small state machine over two fixed buffers.
//
// States of the loop in InflateMember:
//   filling   the output block has room; input is fetched from the member's byte range whenever
//             the input buffer is empty, then zlib runs;
//   flushing  the output block is full, or the range is used up: what was produced is written;
//   done      a fetch found the range used up and nothing was produced.
// Invariants: the archive position never passes base + LastOffset + 1 through our reads, so a
// member cannot read the next member's header; `ended` is set once zlib has seen the stream's end,
// and from then on any further input in the range is an error. zlib reports the end again and
// again without consuming such input, which would otherwise spin forever.
#include "loader/PresetupReader.h"

#include <zlib.h>

#include <memory>

#include "framework/Exception.h"
#include "framework/Format.h"

namespace vantrell {

namespace al = archive_layout;

namespace {

const char kCountMessage[] =
    "LOADER: Could not read the number of files in the archive from SETUP.1";
const char kTooManyMessage[] =
    "LOADER: Sorry... You can only have 49 files in the PresetupFiles property of the TInstall. If "
    "you want to have more you can modify the MaxFiles constant in the VantrellLoadProgram project "
    "in the Vantrell directory";
const char kFlagMessage[] =
    "LOADER: Could not read the multi-partition flag in the archive file from SETUP.1";
const char kHeaderMessage[] = "LOADER: Cannot read a file header in the archive file from SETUP.1";
const char kNoFilesMessage[] =
    "There are no files in the archieve in SETUP.1. There should at least be your installation "
    "project executable";
const char kReadMessage[] =
    "LOADER: Could not read from this disk. The disk is probably defective. Please use another "
    "disk when you build the distributable files";
const char kWriteMessage[] =
    "LOADER: Could not write to the file %s. This probably means that your disk is full";
const char kZlibMessage[] = "error";

// Reads exactly `count` bytes or reports failure; a failed seek counts as a short read.
bool ReadExactly(PresetupSource& archive, void* buffer, int32_t count) {
  int32_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const int32_t n = archive.Read(p + done, count - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

struct InflateStream {
  z_stream z{};
  bool live = false;
  ~InflateStream() {
    if (live) inflateEnd(&z);
  }
};

}  // namespace

std::vector<al::MemberHeader> ReadArchiveHeaders(PresetupSource& archive, int64_t base) {
  uint8_t prefix[al::kPrefixSize];
  if (!archive.Seek(base) || !ReadExactly(archive, prefix, 4)) throw Exception(kCountMessage);
  const int32_t count = al::GetInt32(prefix);
  if (count > kPresetupMaxFiles) throw Exception(kTooManyMessage);
  if (!ReadExactly(archive, prefix + 4, 1)) throw Exception(kFlagMessage);

  std::vector<al::MemberHeader> headers;
  headers.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  int64_t p = archive.Position();
  uint8_t raw[al::kHeaderSize];
  for (int32_t i = 0; i < count; ++i) {
    if (!archive.Seek(p) || !ReadExactly(archive, raw, al::kHeaderSize)) {
      throw Exception(kHeaderMessage);
    }
    headers.push_back(al::DecodeHeader(raw));
    p = base + headers.back().NextHeader;
  }
  if (headers.empty()) throw Exception(kNoFilesMessage);
  return headers;
}

void InflateMember(PresetupSource& archive, int64_t base, const al::MemberHeader& header,
                   MemberTarget& target, const std::string& targetName,
                   const std::function<void(int32_t)>& onWritten) {
  if (!archive.Seek(base + header.DataOffset)) throw Exception(kReadMessage);

  // Heap buffers keep the loader's stack small; their size never depends on the member.
  auto in = std::make_unique<uint8_t[]>(kPresetupReadBlock);
  auto out = std::make_unique<uint8_t[]>(kPresetupWriteBlock);
  InflateStream s;
  s.z.next_in = in.get();
  s.z.avail_in = 0;
  if (inflateInit(&s.z) < 0) throw Exception(kZlibMessage);
  s.live = true;

  const int64_t limit = base + static_cast<int64_t>(header.LastOffset);
  // A damaged stream can inflate to far more than the member holds; stop at the first block past
  // the stored size instead of filling the user's disk.
  const int64_t sizeLimit = header.FileSize < 0 ? 0 : header.FileSize;
  int64_t total = 0;
  bool ended = false;
  int32_t produced;
  do {
    s.z.next_out = out.get();
    s.z.avail_out = kPresetupWriteBlock;
    produced = 0;
    while (s.z.avail_out > 0) {
      if (s.z.avail_in == 0) {
        const int64_t pos = archive.Position();
        int64_t n = 0;
        if (pos <= limit)
          n = limit < pos + kPresetupReadBlock ? limit - pos + 1 : kPresetupReadBlock;
        const int32_t got = n > 0 ? archive.Read(in.get(), static_cast<int32_t>(n)) : 0;
        if (got < 0) throw Exception(kReadMessage);
        if (got == 0) {
          // The range is used up; a stream that has not reached its end is cut short.
          if (!ended) throw Exception(kZlibMessage);
          produced = kPresetupWriteBlock - static_cast<int32_t>(s.z.avail_out);
          break;
        }
        s.z.next_in = in.get();
        s.z.avail_in = static_cast<uInt>(got);
      }
      if (ended) throw Exception(kZlibMessage);  // data after the end of the stream
      const int r = inflate(&s.z, Z_NO_FLUSH);
      // A stream asking for a preset dictionary would be asked again forever: no writer of ours
      // makes one, so it is as corrupt as any other refusal.
      if (r != Z_OK && r != Z_STREAM_END) throw Exception(kZlibMessage);
      if (r == Z_STREAM_END) ended = true;
      produced = kPresetupWriteBlock;
    }
    if (produced > 0) {
      total += produced;
      if (total > sizeLimit) throw Exception(kZlibMessage);
      const int32_t written = target.Write(out.get(), produced);
      if (written < produced) throw Exception(Format(kWriteMessage, {targetName}));
      if (onWritten) onWritten(written);
    }
  } while (produced > 0);
}

std::string MemberTargetName(const al::MemberHeader& header) {
  const std::string& name = header.FileName;
  const size_t pos = name.find_last_of("\\/:");
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

int32_t SumFileSizes(const std::vector<al::MemberHeader>& headers) {
  uint32_t sum = 0;
  for (const auto& h : headers) sum += static_cast<uint32_t>(h.FileSize);
  return static_cast<int32_t>(sum);
}

}  // namespace vantrell
