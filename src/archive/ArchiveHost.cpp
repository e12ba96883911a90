// The engine's use of the rooms below it. Opening failures come back as null streams because the
// engine raises its own messages ("Cannot open the file %s"), not the framework's.
#include "archive/ArchiveHost.h"

#include "archive/ReadAheadStream.h"

#include <algorithm>

#include "i18n/exceptions_Vantrell.h"

#include "platform/DateTime.h"
#include "platform/FileIdentity.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Processors.h"

namespace vantrell::archive_host {

bool IsFileTimeDate(double date) {
  constexpr double k1601 = -109205.0;   // 1 January 1601
  constexpr double k10000 = 2958466.0;  // 1 January 10000
  // The upper end is excluded: noon on 31 December 9999, 2958465.5, still passes, while 2958466.0
  // does not. NaN fails because both comparisons with it are false; a negated out-of-range test
  // would let it through.
  return date >= k1601 && date < k10000;  // false for NaN too
}

EVtrlCompress SystemError(const char* message) {
  // Read before the error object is built, since any call made in between could replace the code.
  // When it is ERROR_SUCCESS the message goes out without a reason.
  const platform::DWORD code = platform::GetLastError();
  EVtrlCompress error(message);
  if (code != platform::ERROR_SUCCESS) error.SetReason(platform::SysErrorMessage(code));
  return error;
}

EVtrlCompress FileError(const char* message, const std::string& path) {
  // Saved first because DirectoryExists below may set the last error itself.
  const platform::DWORD code = platform::GetLastError();
  EVtrlCompress error(message, {path});
  // A folder is named as such whatever code the system gave, as that code alone would not tell the
  // user that the path is a folder.
  if (platform::DirectoryExists(path)) return error.SetReason("it is a folder");
  if (code != platform::ERROR_SUCCESS) error.SetReason(platform::SysErrorMessage(code));
  return error;
}

// zlib leaves its message null when it has nothing to say, so a general phrase then fills the
// brackets.
EVtrlCompress DamagedMember(const std::string& member, const char* zlibMessage) {
  EVtrlCompress error("error");
  return error.SetReason("the compressed data of " + member + " is damaged (" +
                         (zlibMessage ? zlibMessage : "the stream cannot be inflated") + ")");
}

std::unique_ptr<TStream> OpenFile(const std::string& path, TFileOpenMode mode) {
  uint16_t fm = fmCreate;
  if (mode == TFileOpenMode::fomRead) fm = fmOpenRead | fmShareDenyNone;
  if (mode == TFileOpenMode::fomReadWrite) fm = fmOpenReadWrite | fmShareDenyNone;
  try {
    return std::make_unique<TFileStream>(path, fm);
  } catch (const EStreamError&) {
    // Only stream errors become null; other exceptions pass through. TargetFile::Open and
    // FileError read the last error after a null result, so nothing added on this path may change
    // it.
    return nullptr;
  }
}

std::unique_ptr<TStream> OpenArchiveForReading(const std::string& path) {
  std::unique_ptr<TStream> file = OpenFile(path, TFileOpenMode::fomRead);
  if (!file) return nullptr;
  return std::make_unique<TReadAheadStream>(std::move(file));
}

void CloseFile(std::unique_ptr<TStream>& stream) {
  stream.reset();
}

int32_t ReadSome(TStream& stream, void* data, int32_t n, const char* message,
                 const std::string& name) {
  try {
    // A negative count is turned into 0, so callers see it as no more data and never have to
    // handle a count below zero.
    return std::max<int32_t>(0, stream.Read(data, n));
  } catch (const EReadError&) {
    throw EVtrlCompress(message, {name});
  }
}

// Unlike ReadSome, this lets the framework's own exception through untranslated.
void WriteBuffer(TStream& stream, const void* data, int32_t n) { stream.WriteBuffer(data, n); }

bool FileExists(const std::string& path) { return platform::FileExists(path); }

bool FileExists(const std::string& path, bool* known) {
  const platform::DWORD attributes = platform::GetFileAttributes(path);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES) {
    *known = true;
    return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  // Only the two "not found" codes prove absence. Access denied, for example, gives `known` false
  // along with the answer false, so a caller must look at `known` before treating the name as
  // free.
  const platform::DWORD error = platform::GetLastError();
  *known = error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
  return false;
}

bool SameExistingFile(const std::string& a, const std::string& b) { return platform::IsSameFile(a, b); }

std::unique_ptr<TargetFile> TargetFile::Open(const std::string& path) {
  // Nearly every target is a new file: made under its name at once, as a created stream makes it
  // (reading and writing, others may read), with one look at the folder instead of two.
  platform::UniqueHandle made(platform::CreateFile(
      path, platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
      platform::CREATE_NEW));
  if (made)
    return std::unique_ptr<TargetFile>(
        new TargetFile(path, std::string(), std::make_unique<TFileStream>(path, std::move(made))));
  // Any failure other than an existing file is final, and its code is left in place for the caller
  // to report.
  if (platform::GetLastError() != platform::ERROR_FILE_EXISTS) return nullptr;
  // The old file must be one that creating over it would be allowed to replace: opening it for
  // writing (without changing it) answers that with the same errors.
  platform::UniqueHandle probe(platform::CreateFile(
      path, platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
      platform::OPEN_EXISTING));
  std::string scratch;
  // The file can vanish between the two calls. `scratch` then stays empty and the file is created
  // directly under its own name, just as for a new target.
  if (!probe) {
    if (platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND) return nullptr;
  } else {
    probe.Reset();
    // The scratch file sits in the target's own folder, so the move in Commit stays on one volume
    // and is a rename rather than a copy.
    const std::string folder = platform::ExtractFilePath(platform::ExpandFileName(path));
    if (!platform::GetTempFileName(folder, "vtx", 0, &scratch)) return nullptr;
  }
  std::unique_ptr<TStream> stream = OpenFile(scratch.empty() ? path : scratch, TFileOpenMode::fomCreate);
  if (!stream) {
    // Deleting the scratch file can overwrite the last error, so the reason the open failed is
    // kept and put back for the caller.
    const platform::DWORD error = platform::GetLastError();
    if (!scratch.empty()) platform::DeleteFile(scratch);
    platform::SetLastError(error);
    return nullptr;
  }
  return std::unique_ptr<TargetFile>(new TargetFile(path, scratch, std::move(stream)));
}

TargetFile::TargetFile(std::string path, std::string scratch, std::unique_ptr<TStream> stream)
    : path_(std::move(path)), scratch_(std::move(scratch)), stream_(std::move(stream)) {}

TargetFile::~TargetFile() {
  if (committed_) return;
  // Closed before the delete, because an open handle can make the deletion fail. After Close the
  // pointer is already null and this does nothing.
  stream_.reset();
  platform::DeleteFile(scratch_.empty() ? path_ : scratch_);
}

// For a new file this merely closes the stream and sets the flag that stops the destructor from
// deleting it. For a replacement the stream must be closed before its scratch file is moved over
// the old one.
bool TargetFile::Commit() {
  stream_.reset();
  if (!scratch_.empty() &&
      !platform::MoveFileEx(scratch_, path_, platform::MOVEFILE_REPLACE_EXISTING))
    return false;  // the destructor removes the scratch file, the old file stays
  committed_ = true;
  return true;
}

// Must directly follow the failed write, since it judges by the last error alone.
bool ShortWriteWasDiskFull() {
  const platform::DWORD error = platform::GetLastError();
  return error == platform::ERROR_DISK_FULL || error == platform::ERROR_HANDLE_DISK_FULL;
}

bool ForceDirectories(const std::string& dir) { return platform::ForceFolder(dir); }

bool ForgetFolder(const std::string& dir) { return platform::ForgetFolder(dir); }

bool DeleteFile(const std::string& path) { return platform::DeleteFile(path); }

bool GetFileDate(TStream& file, double* date) {
  auto* fs = dynamic_cast<TFileStream*>(&file);
  platform::FILETIME written;
  // Only a TFileStream has a handle to ask; for other streams the answer is false and `date` is
  // left untouched.
  if (!fs || !platform::GetFileTime(fs->Handle(), nullptr, nullptr, &written)) return false;
  *date = platform::DateTimeFromFileTime(written);
  return true;
}

bool SetFileDate(TStream& file, double date) {
  auto* fs = dynamic_cast<TFileStream*>(&file);
  // A stored date from a damaged header may be anything; only dates a file time can hold (years
  // 1601 to 9999) are passed on.
  if (!fs || !IsFileTimeDate(date)) return false;
  const platform::FILETIME written = platform::FileTimeFromDateTime(date);
  return platform::SetFileTime(fs->Handle(), nullptr, nullptr, &written);
}

int ProcessorCount() { return platform::ProcessorCount(); }

void ProcessMessages() {
  // Does nothing while there is no Application object.
  if (Application) Application->ProcessMessages();
}

std::string FileVersionText(const std::string& path) {
  // The reader is shared, so each call leaves it pointed at the path last asked about.
  TVersionResource& reader = GlobalVersionResource();
  reader.SetFileName(path);
  return reader.VersionInfo() ? reader.VersionInfo()->FileVersion() : std::string();
}

TNewerResult IsFileNewer(const std::string& version, const std::string& existing,
                         TOverwriteType overwrite, double date) {
  return TVersionResource::IsFileNewer(version, existing, overwrite, date);
}

TNewerResult IsFileNewerByName(const std::string& source, const std::string& existing,
                               TOverwriteType overwrite) {
  return TVersionResource::IsFileNewerByName(source, existing, overwrite);
}

}  // namespace vantrell::archive_host
