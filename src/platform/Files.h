// Windows-style file API of the machine, with the Windows names and semantics.
//
// Every call answers failure (false, INVALID_HANDLE_VALUE, INVALID_FILE_ATTRIBUTES, 0) and leaves
// the Windows code in GetLastError(); success leaves ERROR_SUCCESS unless noted. The one thing that
// raises is a machine that cannot be loaded at all: the first call then raises MachineError
// (Machine.h), since no answer of the file system would be true. Paths are Windows
// paths (Paths.h). Handles are process-wide numbers; CloseHandle releases any handle of the layer
// (files, find handles, and the objects other parts register with RegisterHandle).
//
// Share modes and files in use, across processes: every open file handle takes shared OFD locks
// (fcntl F_OFD_SETLK, owned by the open file description, released by the kernel when the process
// dies) in the file's slot of a lock file of the machine directory: locks/<device>.<inode / 2^32>,
// slot at (inode modulo 2^32) * 32. Bytes 0 and 1 of the slot say "open for read / write", 2 and
// 3 "denies write / delete" (the share flag left out), 4 "open for delete", 5 "denies read". Opening checks the
// opposite bytes for a lock held by anyone else, all under an exclusive lock on byte 16 of the
// slot so that checks and takes are atomic. DeleteFile, MoveFile and replacing a destination
// fail with ERROR_SHARING_VIOLATION while someone holds the "denies delete" byte. Our programs
// hold their own executable open (read sharing only) from the first use of the machine, so it
// cannot be deleted or replaced while they run. Lock files stay while the machine is used (one
// per device, as a rule); RemoveStaleLockFiles removes those nobody holds.
//
// Attributes: read-only is the host write permission (owner write bit); hidden, system, archive
// and temporary live in the extended attribute user.vantrell.attributes. New and written files get
// the archive attribute, as on Windows. FILE_ATTRIBUTE_NORMAL is reported when nothing else is set.
//
// Disk capacity: a drive with a capacity in machine.ini holds no more than that many bytes (the
// sum of the file sizes under its folder); a write that does not fit writes what fits and fails
// with ERROR_DISK_FULL, reporting the bytes written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Paths.h"  // GetCurrentDirectory, SetCurrentDirectory, GetFullPathName

namespace vantrell::platform {

using HANDLE = intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Access.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD DELETE = 0x00010000u;
// Share modes.
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// SetFilePointer.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
// MoveFileEx.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

inline constexpr size_t MAX_PATH = 260;

// ---- Handles -------------------------------------------------------------------------------

// An object behind a handle. Other parts of the layer (processes, for example) derive from it and
// register their objects, so CloseHandle closes them too.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
};
HANDLE RegisterHandle(std::unique_ptr<HandleObject> object);
// The object of a handle, or nullptr (ERROR_INVALID_HANDLE) when the handle is not open.
HandleObject* LookupHandle(HANDLE handle);
// Closes any handle; false with ERROR_INVALID_HANDLE for one that is not open. A file handle is
// released even when the host reports a failed close; then the answer is false with its code.
bool CloseHandle(HANDLE handle);
// Handles open in this process (files, finds, registered objects): tests check for leaks.
size_t OpenHandleCount();

// Owns a handle; closes it when it ends.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return Valid(); }
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes the handle held (keeping the last error of the caller) and takes `handle`.
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---- Files ---------------------------------------------------------------------------------

// Opens or creates a file. `access` is GENERIC_READ and/or GENERIC_WRITE (DELETE also counts as
// access for share checks); `share` the FILE_SHARE_* flags others may still use; `disposition`
// one of CREATE_NEW ... TRUNCATE_EXISTING; `attributes` are given to a file that is created.
// Errors: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (missing folder), ERROR_FILE_EXISTS
// (CREATE_NEW), ERROR_ACCESS_DENIED (read-only file opened for writing, a directory),
// ERROR_SHARING_VIOLATION (conflicting share mode), ERROR_INVALID_NAME, ERROR_NOT_READY,
// ERROR_INVALID_PARAMETER. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and leave
// ERROR_ALREADY_EXISTS, as Windows does.
HANDLE CreateFile(const std::string& fileName, DWORD access, DWORD share, DWORD disposition,
                  DWORD attributes = FILE_ATTRIBUTE_NORMAL);
// Reads up to `toRead` bytes at the file pointer; *read = 0 at the end of the file (success).
// ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED (not opened for reading), ERROR_READ_FAULT.
bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read);
// Writes at the file pointer. On a full drive writes what fits, sets *written to it and fails
// with ERROR_DISK_FULL. ERROR_ACCESS_DENIED when not opened for writing.
bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written);
// Moves the file pointer; the 64-bit position is distance + (*high << 32) when high is given.
// Answers the low 32 bits of the new position (and the high ones in *high), or
// INVALID_SET_FILE_POINTER with ERROR_NEGATIVE_SEEK / ERROR_INVALID_PARAMETER.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
// As SetFilePointer on 64 bits; a target past INT64_MAX fails with ERROR_INVALID_PARAMETER, one
// before the start with ERROR_NEGATIVE_SEEK, the position unchanged either way.
bool SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method);
// Answers the low 32 bits of the size (high bits in *high), INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE file, DWORD* high);
bool GetFileSizeEx(HANDLE file, int64_t* size);
// Cuts or extends the file at the file pointer (extension counts against the drive's capacity).
bool SetEndOfFile(HANDLE file);
bool FlushFileBuffers(HANDLE file);
// The Windows path the handle was opened with (full form).
bool GetHandlePath(HANDLE file, std::string* path);

// File times of an open handle (UTC FILETIME); null pointers are skipped. Creation time is kept
// as the host's change time (read) and cannot be set (ignored). Setting a last-write time the
// host file system cannot keep (it would store another one) fails with ERROR_INVALID_PARAMETER.
bool GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// Deletes a file. ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (read-only file,
// a directory), ERROR_SHARING_VIOLATION (in use).
bool DeleteFile(const std::string& fileName);
// Renames or moves a file or directory; fails with ERROR_ALREADY_EXISTS when the target exists.
bool MoveFile(const std::string& existing, const std::string& newName);
// As MoveFile; MOVEFILE_REPLACE_EXISTING replaces an existing file target (not a directory,
// not a read-only file: ERROR_ACCESS_DENIED; not one in use: ERROR_SHARING_VIOLATION);
// MOVEFILE_COPY_ALLOWED copies and deletes across drives (else ERROR_NOT_SAME_DEVICE);
// MOVEFILE_DELAY_UNTIL_REBOOT hands the move (newName empty = delete) to the delayed-move hook.
// A folder holding a file in use cannot be moved (ERROR_ACCESS_DENIED).
bool MoveFileEx(const std::string& existing, const std::string& newName, DWORD flags);

// Records a move for the next restart. Answers false and sets the last error itself when it cannot
// record it. Without a hook, MOVEFILE_DELAY_UNTIL_REBOOT fails with ERROR_CALL_NOT_IMPLEMENTED.
using DelayedMoveHook = std::function<bool(const std::string& existing, const std::string& newName)>;
void SetDelayedMoveHook(DelayedMoveHook hook);
DelayedMoveHook GetDelayedMoveHook();

// Copies a file with its data, attributes (read-only kept) and last write time. With
// failIfExists: ERROR_FILE_EXISTS when the target exists. A target in use fails with
// ERROR_SHARING_VIOLATION; a read-only target with ERROR_ACCESS_DENIED. A failed copy removes the
// partial target it created and leaves no handle open.
bool CopyFile(const std::string& existing, const std::string& newName, bool failIfExists);

// ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND (missing parent), ERROR_INVALID_NAME.
bool CreateDirectory(const std::string& path);
// ERROR_DIR_NOT_EMPTY, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (a file),
// ERROR_SHARING_VIOLATION (the current directory of this process).
bool RemoveDirectory(const std::string& path);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing.
DWORD GetFileAttributes(const std::string& fileName);
// Attributes, size and times of one file or directory without listing its folder (the Windows
// call with the standard information level; cFileName is the stored name). ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND.
struct WIN32_FIND_DATA;
bool GetFileAttributesEx(const std::string& fileName, WIN32_FIND_DATA* data);
// Sets read-only, hidden, system, archive, temporary (NORMAL = none); other bits are ignored.
bool SetFileAttributes(const std::string& fileName, DWORD attributes);

// ---- Finding files -------------------------------------------------------------------------

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  std::string cFileName;           // the name as stored
  std::string cAlternateFileName;  // empty: the machine keeps no short names
};

// Lists the entries of a folder matching the pattern of the last component (* and ?,
// case-insensitive), in the order of their names (case-insensitive); "." and ".." are not listed.
// No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND for a missing
// folder). FindNextFile answers false with ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATA* data);
bool FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
bool FindClose(HANDLE find);

// ---- Temporary names, disk space, module ---------------------------------------------------

// The temporary directory with a trailing backslash (Machine::TempDirectory); created if missing.
std::string GetTempPath();
// Reserves a unique name in `path`: prefix (first three characters) + hexadecimal digits + ".tmp".
// With unique == 0 the layer picks numbers and creates the file exclusively, never answering an
// existing name; with unique != 0 the name is made from it and nothing is created. Answers the
// number used (0 on failure: ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS when every number is taken)
// and the full name in *tempFileName.
UINT GetTempFileName(const std::string& path, const std::string& prefix, UINT unique,
                     std::string* tempFileName);

// Free space of the drive holding `path` ("C:\" or any path on it): the emulated capacity when the
// drive has one, else the host file system's. Sectors of 512 bytes, 8 per cluster on host drives
// and 1 on drives with a capacity (so their byte counts stay exact); cluster counts above 32 bits
// are capped as old Windows versions did. ERROR_INVALID_DRIVE (no such drive), ERROR_NOT_READY
// (floppy drive without a disk), ERROR_BAD_NETPATH.
bool GetDiskFreeSpace(const std::string& rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                      DWORD* freeClusters, DWORD* totalClusters);
bool GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeToCaller, uint64_t* total,
                        uint64_t* totalFree);

// Removes the lock files that no live handle holds any byte of; answers how many it removed. Safe
// while other processes use the machine.
size_t RemoveStaleLockFiles();

// The Windows path of the running program's executable (from /proc/self/exe).
std::string GetModuleFileName();
// Holds the running executable in use (opened with read sharing only) for the life of the
// process; done on first use of the machine. Safe to call twice.
void HoldOwnExecutable();

}  // namespace vantrell::platform
