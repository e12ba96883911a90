// One member's zlib stream, cut into the blocks the archive writer writes: a full block of 64 KiB
// each time the output fills, then the stream's end. Compress drives one deflater per member on
// its own thread, and the deflate-ahead workers drive theirs the same way, so both produce the
// same bytes in the same blocks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vantrell {

// A source whose size differs from the one its header was built with.
inline constexpr char kSourceChanged[] = "The file %s changed while it was being added";

class TMemberDeflater {
 public:
  static constexpr int32_t kBlockSize = 65536;
  // A finished block of output; `duringInput` is true for the blocks that fill while input comes
  // (the writer reports progress after each of those), false for those of the stream's end.
  using TEmit = std::function<void(const uint8_t* data, int32_t n, bool duringInput)>;

  // Starts a stream at this zlib level (window 15, memory level 8, default strategy). Raises
  // EVtrlCompress "error" when zlib cannot start it.
  explicit TMemberDeflater(int zlibLevel);
  ~TMemberDeflater();
  TMemberDeflater(const TMemberDeflater&) = delete;
  TMemberDeflater& operator=(const TMemberDeflater&) = delete;

  // Deflates n > 0 input bytes; each block that fills goes to `emit`. Raises EVtrlCompress
  // "error" when zlib refuses the call.
  void Feed(const uint8_t* data, int32_t n, const TEmit& emit);
  // Ends the stream; each block that fills goes to `emit`, the partial last one stays for Tail.
  void Finish(const TEmit& emit);
  // After Finish: the last block, shorter than a full one (possibly empty).
  const uint8_t* TailData() const { return out_.data(); }
  int32_t TailSize() const { return kBlockSize - static_cast<int32_t>(z_.avail_out); }

 private:
  void Run(int flush, const TEmit& emit);

  z_stream z_{};
  std::vector<uint8_t> out_;
};

}  // namespace vantrell
