#include "archive/MemberSteps.h"

#include "platform/Errors.h"

namespace vantrell::member_steps {

namespace {

constexpr const char* kSizeMismatch =
    "The decompressed file's size does not match with the actual size of the file.  The file is %s";

}  // namespace

std::unique_ptr<archive_host::TargetFile> OpenTarget(const std::string& targetPath,
                                                     const std::string& archive) {
  // Writing the target over the disk file being read would destroy the archive (and the failed
  // member would then be removed with it). Another name may reach the same file (a hard or
  // symbolic link), so the files are compared, not the names; only a target that is there can
  // be the archive, so a new one (nearly every one) is not compared. Either way nothing has
  // touched the archive yet: a file that is there gets its new bytes in a scratch file.
  const auto overArchive = [&] {
    return EVtrlCompress("Cannot extract the file %s over the compressed file %s", {targetPath, archive});
  };
  std::unique_ptr<archive_host::TargetFile> target = archive_host::TargetFile::Open(targetPath);
  if (!target) {
    const platform::DWORD error = platform::GetLastError();
    if (error != platform::ERROR_FILE_NOT_FOUND && archive_host::SameExistingFile(targetPath, archive))
      throw overArchive();
    platform::SetLastError(error);
    throw archive_host::FileError("Cannot create the file %s", targetPath);
  }
  if (target->Replaces() && archive_host::SameExistingFile(targetPath, archive)) throw overArchive();
  return target;
}

std::unique_ptr<archive_host::TargetFile> OpenTargetIn(const std::string& dir,
                                                       const std::string& targetPath,
                                                       const std::string& archive) {
  if (dir.empty()) return OpenTarget(targetPath, archive);
  archive_host::ForceDirectories(dir);
  try {
    return OpenTarget(targetPath, archive);
  } catch (const EVtrlCompress&) {
    if (!archive_host::ForgetFolder(dir)) throw;
  }
  archive_host::ForceDirectories(dir);
  return OpenTarget(targetPath, archive);
}

int64_t DataStart(int32_t offset, const TFileHeader& header) {
  const int64_t start = static_cast<int64_t>(offset) + header.DataOffset;
  // A damaged header can point before the file; say so instead of failing the seek.
  if (start < 0)
    throw EVtrlCompress(
        "Could not read the file headers for the compressed file. The Archive file could "
        "possible be corrupt");
  return start;
}

void CheckOutputSize(int64_t produced, const TFileHeader& header) {
  // A stream that yields more than the header's size is damaged (or made to fill the disk); it
  // is stopped here rather than after it has written without bound.
  if (produced > header.FileSize) throw EVtrlCompress(kSizeMismatch, {header.FileName});
}

void CheckInflated(int64_t size, const TFileHeader& header, bool complete) {
  if (size != header.FileSize) throw EVtrlCompress(kSizeMismatch, {header.FileName});
  // The right number of bytes from a stream that never reached its end (its check value missing
  // or unread) is still not a verified member.
  if (!complete)
    throw EVtrlCompress("The compressed data of %s ends before its stream is complete",
                        {header.FileName});
}

void FinishTarget(archive_host::TargetFile& target, const TFileHeader& header, bool complete) {
  CheckInflated(target.Stream().Size(), header, complete);
  if (!archive_host::SetFileDate(target.Stream(), header.FileDate))
    throw EVtrlCompress("Cannot set the date of the file just extracted.");
  target.Close();
}

void CommitTarget(archive_host::TargetFile& target, const std::string& targetPath) {
  // Only a complete, dated member takes the place of the file that was there.
  if (!target.Commit()) throw archive_host::FileError("Cannot create the file %s", targetPath);
}

}  // namespace vantrell::member_steps
