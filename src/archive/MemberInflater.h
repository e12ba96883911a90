// Inflating one member's zlib stream block by block: the part the engine's Extract and the
// archive tool's parallel extraction share.
//
// States: filling (the output block has room; input is read from the source whenever none is
// left, up to the read limit), then one of: a full block, the end of the stream (a last, possibly
// short block, `Ended()` true), or the source used up (what was produced; 0 when nothing was).
// Memory is the two fixed buffers whatever the member's size: input is read in blocks of 64 KiB
// and output comes in blocks of 4 KiB.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Streams.h"

namespace vantrell {

class TMemberInflater {
 public:
  static constexpr int32_t kInputBlock = 65536;
  static constexpr int32_t kOutputBlock = 4096;
  // No read limit: the source is read to its end.
  static constexpr int64_t kNoLimit = INT64_MAX;

  // The stream of the member stored as `member` in the archive `archiveName` (both for the
  // messages; the archive's name is read when a message needs it, as it follows a member
  // across disk files, and must outlive the inflater). Raises EVtrlCompress "error" when zlib
  // refuses to start.
  TMemberInflater(std::string member, const std::string& archiveName);
  ~TMemberInflater();
  TMemberInflater(const TMemberInflater&) = delete;
  TMemberInflater& operator=(const TMemberInflater&) = delete;

  // Inflates the next block from `source`, whose reads stop after the byte at `lastByte`.
  // Answers the bytes produced into Block(). Raises the damaged member's error (DamagedMember,
  // ArchiveHost.h) for a stream zlib refuses, and "Cannot read the compressed file %s" (the
  // archive's name) when a read fails.
  int32_t NextBlock(TStream& source, int64_t lastByte);
  const uint8_t* Block() const { return out_.data(); }
  // True once the stream's end was reached; later input in the member's bytes is not its own.
  bool Ended() const { return ended_; }

 private:
  std::string member_;
  const std::string& archiveName_;
  z_stream z_{};
  std::vector<uint8_t> in_, out_;
  bool ended_ = false;
};

}  // namespace vantrell
