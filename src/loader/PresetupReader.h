// The loader's own small reader of presetup archives: the member count, the member headers and
// each member's zlib data, in the single-file layout of archive/ArchiveLayout.h. It never spans
// disks and does not use the archive engine, so the loader program stays small.
//
// Reading goes through PresetupSource and writing through MemberTarget, so the same code runs
// over the platform's files in the loader and over memory in the fuzz target.
//
// Memory use is fixed whatever the member sizes: compressed data is read in blocks of at most
// 64 KiB and inflated data is written in blocks of 4 KiB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"

namespace vantrell {

// The most members a presetup archive may hold (the message that refuses more says 49, but 50 has
// always been accepted).
inline constexpr int kPresetupMaxFiles = 50;
inline constexpr int kPresetupReadBlock = 65536;
inline constexpr int kPresetupWriteBlock = 4096;

class PresetupSource {
 public:
  virtual ~PresetupSource() = default;
  // False when the position cannot be reached (negative, or the file failed).
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Position() = 0;
  // Bytes read (0 at the end of the file), or a negative number when reading failed.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
};

class MemberTarget {
 public:
  virtual ~MemberTarget() = default;
  // Bytes written; fewer than `count` means the write failed (disk full and the like).
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
};

// Reads the member count, the flag and every header from `base` on, following each header's
// NextHeader. Raises Exception with the loader's messages: a short count ("Could not read the
// number of files ..."), more than 50 members (the MaxFiles message), no flag byte, a header cut
// short ("Cannot read a file header ..."), and no member at all ("There are no files ...").
std::vector<archive_layout::MemberHeader> ReadArchiveHeaders(PresetupSource& archive, int64_t base);

// Inflates one member into `target`, reading exactly base + DataOffset .. base + LastOffset.
// Calls `onWritten` with the byte count after every successful write. Raises Exception with:
//   "error"                         zlib refused the stream, the stream ended before its byte
//                                   range did (data after its end), or the range ended before
//                                   the stream did;
//   "LOADER: Could not read from this disk. ..."  the archive could not be read;
//   "LOADER: Could not write to the file %s. ..."  a short write; %s is `targetName`.
void InflateMember(PresetupSource& archive, int64_t base,
                   const archive_layout::MemberHeader& header, MemberTarget& target,
                   const std::string& targetName, const std::function<void(int32_t)>& onWritten);

// The name a member is extracted under: the part of its stored name after the last backslash,
// slash or colon, so a stored directory part never leads outside the extraction folder.
std::string MemberTargetName(const archive_layout::MemberHeader& header);

// The sum of the members' uncompressed sizes as the loader keeps it, signed 32-bit (wrapping as
// the original arithmetic did on damaged sizes rather than overflowing).
int32_t SumFileSizes(const std::vector<archive_layout::MemberHeader>& headers);

}  // namespace vantrell
