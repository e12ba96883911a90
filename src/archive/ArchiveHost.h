// What the archive engine takes from the rooms below it, gathered in one place: the component and
// stream classes of the framework, the application's message pump, the machine's files, and the
// version reader's overwrite decision. The engine calls nothing else below it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/Classes.h"
#include "framework/Component.h"
#include "framework/Forms.h"
#include "framework/Properties.h"
#include "framework/Streams.h"
#include "i18n/exceptions_Vantrell.h"
#include "platform/FileUtils.h"
#include "version/cmp_TVersion.h"

namespace vantrell {

// How the engine opens a file. Every mode shares read and write with other handles, as the
// engine's files are also read by the install run while it works.
enum class TFileOpenMode : uint8_t { fomRead, fomReadWrite, fomCreate };

namespace archive_host {

// A stream on the file, or null when it cannot be opened or created (the caller raises its own
// message).
std::unique_ptr<TStream> OpenFile(const std::string& path, TFileOpenMode mode);
// The archive (or one of its disk files) for reading, read ahead in blocks; null when it cannot be
// opened.
std::unique_ptr<TStream> OpenArchiveForReading(const std::string& path);
// Closes the stream (if any) at the point where the operation is done with it.
void CloseFile(std::unique_ptr<TStream>& stream);
// Reads up to n bytes (fewer at the end of the file). A read that fails raises EVtrlCompress
// with `message` filled with `name`, so every engine failure stays in the engine's error class.
int32_t ReadSome(TStream& stream, void* data, int32_t n, const char* message,
                 const std::string& name);
// The engine's error about a file that could not be opened or created: `message` (one %s) filled
// with `path`, with the reason the system gave for the last call that failed (a folder is named
// as one). Call it straight after the failing call, before anything else sets the last error.
EVtrlCompress FileError(const char* message, const std::string& path);
// The engine's error `message` with the system's reason for the last call that failed (a short
// write on a full disk: "There is not enough space on the disk.").
EVtrlCompress SystemError(const char* message);
// The error of a member whose compressed data zlib refused ("error", as the engine raises it),
// with the member's stored name and zlib's own word on what is wrong as its reason.
EVtrlCompress DamagedMember(const std::string& member, const char* zlibMessage);
// Writes all n bytes or raises the framework's stream write error.
void WriteBuffer(TStream& stream, const void* data, int32_t n);
bool FileExists(const std::string& path);
// The same, telling apart a file that certainly does not exist from one whose existence cannot be
// told (a folder that cannot be read): `known` is false then, and the answer false.
bool FileExists(const std::string& path, bool* known);
// True when both paths name one existing host file, whatever their case or form, also through a
// hard or symbolic link.
bool SameExistingFile(const std::string& a, const std::string& b);
// The file an extraction or copy writes at `path`. When a file is there already the new bytes go
// to a scratch file beside it, which takes the name only in Commit: a failure part-way (a full
// disk, a read error, an abort) leaves the old file as it was. A file that may not be replaced
// (read-only, in use) is refused by Open, as creating over it would be.
class TargetFile {
 public:
  // Null (last error set) when the file cannot be created or the one there not replaced.
  static std::unique_ptr<TargetFile> Open(const std::string& path);
  // Without Commit, removes what it wrote: the scratch file, or the new file under its name.
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  TStream& Stream() { return *stream_; }
  // True when a file was there already (the new bytes go to a scratch file until Commit).
  bool Replaces() const { return !scratch_.empty(); }
  // Closes the file without putting it in place: Commit (later, and on another thread if need
  // be) does that, and without it the destructor still removes it. Stream() is gone afterwards.
  void Close() { stream_.reset(); }
  // Closes the file (when still open) and puts it in place of the old one. False (last error set) when that fails;
  // the old file is then kept.
  bool Commit();

 private:
  TargetFile(std::string path, std::string scratch, std::unique_ptr<TStream> stream);
  std::string path_;
  std::string scratch_;  // empty when writing a new file under its own name
  std::unique_ptr<TStream> stream_;
  bool committed_ = false;
};
// After a write that came back short: true when the disk ran out of space, false when the write
// failed for another reason (a write fault, a removed disk), which no next disk would mend.
bool ShortWriteWasDiskFull();
// Creates the directory with every missing parent; true when it exists afterwards. Within an
// installation run a folder is made once (platform::ForceFolder).
bool ForceDirectories(const std::string& dir);
// Forgets that the run made the folder; true when it was remembered.
bool ForgetFolder(const std::string& dir);
// While one is open, each folder is made once (see platform::MadeFoldersScope).
using FolderRunScope = platform::MadeFoldersScope;
bool DeleteFile(const std::string& path);
// Last-write time of the open file as the platform date-time; false when it cannot be read.
bool GetFileDate(TStream& file, double* date);
// Sets the last-write time; false when it fails or the date lies outside what a file time holds.
bool SetFileDate(TStream& file, double date);
// True for a platform date-time between the years 1601 and 9999.
bool IsFileTimeDate(double date);
// The processors the process may run on (at least 1).
int ProcessorCount();
// Lets the application process pending window messages.
void ProcessMessages();
// The file version text of a file's version resource; empty when it has none.
std::string FileVersionText(const std::string& path);
// The version reader's overwrite decisions (extracting a member / copying a plain file).
TNewerResult IsFileNewer(const std::string& version, const std::string& existing,
                         TOverwriteType overwrite, double date);
TNewerResult IsFileNewerByName(const std::string& source, const std::string& existing,
                               TOverwriteType overwrite);

}  // namespace archive_host

}  // namespace vantrell
