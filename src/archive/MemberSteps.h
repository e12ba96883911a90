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
// Where the member's data starts in its first disk file; a damaged header that points before the
// file raises the corrupt-table message.
int64_t DataStart(int32_t offset, const TFileHeader& header);
// Raises kSizeMismatch's message for the member when it has produced more than its size.
void CheckOutputSize(int64_t produced, const TFileHeader& header);
// After the inflating: the size and the complete stream are checked and the date is set, each
// failure with its message; the target's file is then closed but not yet in place (Commit).
void FinishTarget(archive_host::TargetFile& target, const TFileHeader& header, bool complete);
// Puts the finished target in place; raises "Cannot create the file %s" when that fails.
void CommitTarget(archive_host::TargetFile& target, const std::string& targetPath);

}  // namespace vantrell::member_steps
