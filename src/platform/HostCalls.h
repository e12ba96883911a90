// The one seam between the machine layer and the host.
//
// Every host call of the layer goes through the table returned by Host() and the wrappers in
// namespace host below; nothing else in the library calls POSIX. That gives two things:
//   - a native back end could replace the table;
//   - tests can make the Nth call of one kind fail the way a Windows machine would (sharing
//     violation, disk full, failed rename, short write) and prove that the failure path reports
//     the right error and leaks nothing.
//
// Fault injection: InjectFault(kind, n, code) makes the n-th call of that kind (counted from the
// injection, 1-based) fail with the Windows error code; the failing call is not passed to the host
// (a short write first writes the given number of bytes). A fault fires once. Wrappers that fail
// by injection report the host code InjectedHostError(code), which WindowsErrorFromHost maps back
// to exactly that code. Other rooms that perform their own failable steps (the registry store's
// commit, process start) ask CheckFault(kind) at the point where the step would fail.
//
// The environment variable VANTRELL_FAULT="kind:n:code[:shortbytes]" (kind as FaultKindName gives
// it, e.g. "write:3:112") arms one fault when the layer first runs in a process (and again after
// ClearFaults), for tests that drive whole programs. When it fires, the layer creates the host
// file named by VANTRELL_FAULT_FIRED (if set), so the test knows the program got that far.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace vantrell::platform {

// What a fault can hit. Rooms add their own kinds before kCount (and a name in FaultKindName).
enum class FaultKind : int {
  kOpen,             // opening or creating a file
  kRead,             // reading file data
  kWrite,            // writing file data (may be short), flushing it to disk
  kSeek,             // moving the file pointer, setting the end of file
  kClose,            // closing a file (the handle is released even so)
  kRename,           // renaming or moving a file or directory
  kDelete,           // deleting a file
  kCreateDirectory,  // creating a directory
  kRemoveDirectory,  // removing a directory
  kSetAttributes,    // changing attributes or permissions
  kSetTime,          // setting file times
  kStat,             // querying a file's metadata, listing a directory
  kDiskSpace,        // querying free space
  kRegistryCommit,   // committing a registry transaction (registry store)
  kProcessStart,     // starting a process (process launcher)
  kCount
};

// "open", "read", "write", "seek", "close", "rename", "delete", "mkdir", "rmdir", "attributes",
// "time", "stat", "diskspace", "registry-commit", "process-start".
const char* FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(const std::string& name);

// Arms a fault: the n-th call (n >= 1) of `kind` from now fails with `code`. For kWrite,
// `shortBytes` >= 0 makes the write put that many bytes (at most what was asked) on disk before it
// fails. A new fault of the same kind replaces the old one.
void InjectFault(FaultKind kind, int n, DWORD code, int64_t shortBytes = -1);
// Disarms every fault and resets the call counters.
void ClearFaults();
// True when an armed fault has fired since it was armed.
bool FaultFired();
// Calls of `kind` seen since the last ClearFaults (whether or not a fault fired).
int FaultCalls(FaultKind kind);

// Counts one call of `kind`; answers the code when this call is the one an armed fault hits.
// Wrappers use it; other rooms call it at their own failable steps.
std::optional<DWORD> CheckFault(FaultKind kind);

// Arms a fault for the lifetime of the object; clears all faults when it ends.
class ScopedFault {
 public:
  ScopedFault(FaultKind kind, int n, DWORD code, int64_t shortBytes = -1) {
    InjectFault(kind, n, code, shortBytes);
  }
  ~ScopedFault() { ClearFaults(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// The host code a wrapper reports for an injected fault: outside the errno range, so the mapping
// back to the Windows code is exact.
inline constexpr int kInjectedHostErrorBase = 0x40000000;
inline constexpr int InjectedHostError(DWORD code) {
  return kInjectedHostErrorBase + static_cast<int>(code);
}

// The table of host functions (POSIX signatures). Tests may swap entries to simulate hosts.
struct HostCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*renameat2_noreplace)(const char* from, const char* to);  // rename that fails on EEXIST
  int (*link)(const char* from, const char* to);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*chmod)(const char* path, mode_t mode);
  int (*utimens)(const char* path, const struct timespec times[2]);
  int (*futimens)(int fd, const struct timespec times[2]);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*statvfs)(const char* path, struct statvfs* st);
  int (*fcntl_lock)(int fd, int command, struct flock* lock);
  ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
  int (*setxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  char* (*getcwd)(char* buffer, size_t size);
  void* (*dlopen)(const char* path, int flags);
  void* (*dlsym)(void* library, const char* name);
  int (*dlclose)(void* library);
  int (*link_open_file)(int fd, const char* to);  // names a file opened with O_TMPFILE
};

HostCalls& Host();

// Wrappers used by the layer: they count the call for fault injection, retry EINTR, and answer 0
// or a host error code (errno value or InjectedHostError) instead of setting errno.
namespace host {

int Open(const std::string& path, int flags, mode_t mode, int* fd);
// Opens a new file without a name in `folder` (O_TMPFILE; flags must ask for writing), counted
// as an open. EOPNOTSUPP, EISDIR or EINVAL when the file system cannot.
int OpenUnnamed(const std::string& folder, int flags, mode_t mode, int* fd);
// Gives such a file the name `path`; EEXIST when the name is taken. Not fault-counted: it
// finishes the create that OpenUnnamed counted.
int LinkOpenFile(int fd, const std::string& path);
// Reads up to `count` bytes; *done is what was read (0 at end of file).
int Read(int fd, void* buffer, size_t count, size_t* done);
int ReadAt(int fd, void* buffer, size_t count, int64_t offset, size_t* done);
// Writes all `count` bytes unless an error stops it; *done is what reached the file either way.
int Write(int fd, const void* buffer, size_t count, size_t* done);
int Seek(int fd, int64_t offset, int whence, int64_t* position);
int Truncate(int fd, int64_t length);
int Sync(int fd);
int Close(int fd);  // the descriptor is released even when an error is reported
int FStat(int fd, struct stat* st);
int Stat(const std::string& path, struct stat* st);
int LStat(const std::string& path, struct stat* st);
int Unlink(const std::string& path);
int Rename(const std::string& from, const std::string& to);
int RenameNoReplace(const std::string& from, const std::string& to);
int MakeDirectory(const std::string& path, mode_t mode);
int RemoveDirectory(const std::string& path);
int Chmod(const std::string& path, mode_t mode);
int SetTimes(const std::string& path, const struct timespec times[2]);
int SetTimes(int fd, const struct timespec times[2]);
// The names in a directory, without "." and "..".
int ListDirectory(const std::string& path, std::vector<std::string>* names);
int StatVfs(const std::string& path, struct statvfs* st);
int Lock(int fd, int command, struct flock* lock);  // fcntl F_OFD_* locking; not fault-counted
// Extended attribute as text; ENODATA when absent.
int GetXattr(const std::string& path, const std::string& name, std::string* value);
int SetXattr(const std::string& path, const std::string& name, const std::string& value);
int ReadLink(const std::string& path, std::string* target);
int GetCwd(std::string* cwd);
// Loads a host shared object into *library; ENOEXEC when the host's loader refuses it (its
// message in *message). Counted as an open.
int LoadLibrary(const std::string& path, void** library, std::string* message);

}  // namespace host

}  // namespace vantrell::platform
