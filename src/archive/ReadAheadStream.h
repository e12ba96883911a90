// A read-only stream over an archive file that reads it in blocks of 64 KiB.
//
// Reading a header table, or a run of small members, is many short reads at positions close
// together; through this stream they become one host read per block, and moving the position
// within what was read costs no host call. Reads of a block or more go to the file directly.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/Streams.h"

namespace vantrell {

class TReadAheadStream : public TStream {
  VANTRELL_CLASS(TReadAheadStream, TStream)

 public:
  // Takes the file stream, at its position 0.
  explicit TReadAheadStream(std::unique_ptr<TStream> file);

  int32_t Read(void* buffer, int32_t count) override;
  // Writes through to the file (the read-ahead is dropped).
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  bool ReadFailed() const override { return file_->ReadFailed(); }

 private:
  // Puts the file at `position_` for a host read or write.
  void PlaceFile();

  std::unique_ptr<TStream> file_;
  std::vector<uint8_t> block_;
  int64_t blockStart_ = 0;   // file offset of block_[0]
  size_t blockLength_ = 0;   // bytes of block_ that hold file data
  int64_t position_ = 0;     // this stream's position
  int64_t filePosition_ = 0; // the file stream's own position
};

}  // namespace vantrell
