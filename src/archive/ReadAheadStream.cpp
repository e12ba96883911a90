/*
 * Serves short reads from one block held in memory and keeps two positions, the caller's and the
 * file's. Seeking normally moves only the caller's. Reads that miss the block, and writes, first
 * bring the file there through PlaceFile.
 */
#include "archive/ReadAheadStream.h"

#include <algorithm>
#include <cstring>

namespace vantrell {

namespace {

constexpr int32_t kBlock = 65536;

}  // namespace

TReadAheadStream::TReadAheadStream(std::unique_ptr<TStream> file) : file_(std::move(file)), block_(kBlock) {}

void TReadAheadStream::PlaceFile() {
  if (filePosition_ != position_) filePosition_ = file_->Seek(position_, soBeginning);
}

int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // With the block holding bytes 0 to 65535 and the position at 65530, a read of 10 copies 6,
    // refills at 65536 and copies 4.
    if (position_ >= blockStart_ && position_ < blockStart_ + static_cast<int64_t>(blockLength_)) {
      const size_t at = static_cast<size_t>(position_ - blockStart_);
      const int32_t n = static_cast<int32_t>(std::min<size_t>(blockLength_ - at, static_cast<size_t>(count - done)));
      std::memcpy(out + done, block_.data() + at, static_cast<size_t>(n));
      position_ += n;
      done += n;
      continue;
    }
    PlaceFile();
    // Fills the caller's buffer directly and leaves the block valid; a short read is returned
    // without a retry.
    if (count - done >= kBlock) {
      const int32_t n = std::max<int32_t>(0, file_->Read(out + done, count - done));
      filePosition_ += n;
      position_ += n;
      return done + n;
    }
    const int32_t n = std::max<int32_t>(0, file_->Read(block_.data(), kBlock));
    filePosition_ += n;
    blockStart_ = position_;
    blockLength_ = static_cast<size_t>(n);
    // End of file or a failed read; looping on would never advance.
    if (n == 0) break;
  }
  return done;
}

int32_t TReadAheadStream::Write(const void* buffer, int32_t count) {
  // The block may hold bytes this write replaces.
  blockLength_ = 0;
  PlaceFile();
  const int32_t n = std::max<int32_t>(0, file_->Write(buffer, count));
  filePosition_ += n;
  position_ += n;
  return n;
}

int64_t TReadAheadStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = origin == soBeginning ? offset : origin == soCurrent ? position_ + offset : Size() + offset;
  // The file stream refuses a position before the start with its own error.
  if (target < 0) return file_->Seek(target, soBeginning);
  position_ = target;
  return position_;
}

int64_t TReadAheadStream::Size() { return file_->Size(); }

}  // namespace vantrell
