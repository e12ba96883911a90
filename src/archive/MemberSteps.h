// The steps of extracting one member that the engine's Extract and the parallel extraction of the
// archive tool share, each raising the engine's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/ArchiveHost.h"
#include "archive/cmp_TVtrlCompress.h"

namespace vantrell::member_steps {

// The member's target at `targetPath`, which must not be the archive `archive` itself (also not
// through a link): "Cannot extract the file %s over the compressed file %s", or the file error
// "Cannot create the file %s".
std::unique_ptr<archive_host::TargetFile> OpenTarget(const std::string& targetPath,
                                                     const std::string& archive);
// OpenTarget after making the target's folder `dir` with every missing parent. A folder the run
// remembers as made but which is gone by now is made again before the target is given up.
std::unique_ptr<archive_host::TargetFile> OpenTargetIn(const std::string& dir,
                                                       const std::string& targetPath,
                                                       const std::string& archive);
// Where the member's data starts in its first disk file; a damaged header that points before the
// file raises the corrupt-table message.
int64_t DataStart(int32_t offset, const TFileHeader& header);
// Raises kSizeMismatch's message for the member when it has produced more than its size.
void CheckOutputSize(int64_t produced, const TFileHeader& header);
// The checks of a member inflated into `size` bytes: its size is the header's and its stream
// reached its end (the check value read and right), each failure with its message.
void CheckInflated(int64_t size, const TFileHeader& header, bool complete);
// After the inflating: CheckInflated on what the target holds, then the date is set; the
// target's file is then closed but not yet in place (Commit).
void FinishTarget(archive_host::TargetFile& target, const TFileHeader& header, bool complete);

// Where a member's bytes go when it is only checked: they are counted and dropped.
class TDiscardStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    if (count > 0) size_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t Size() override { return size_; }

 private:
  int64_t size_ = 0;
};
// Puts the finished target in place; raises "Cannot create the file %s" when that fails.
void CommitTarget(archive_host::TargetFile& target, const std::string& targetPath);

}  // namespace vantrell::member_steps
