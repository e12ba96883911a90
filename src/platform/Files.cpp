// Opening files and the calls on an open file handle.
#include "platform/Files.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/DriveSpace.h"
#include "platform/FileAttributes.h"
#include "platform/FileHandles.h"
#include "platform/FileSupport.h"
#include "platform/HostCalls.h"

namespace vantrell::platform {

using namespace files;

namespace {

// How CreateFile came by its descriptor.
enum class Opened {
  kFailed,
  kExisting,
  kUnnamed,  // a new file without a name yet: nobody else can open it before it is locked
  kCreated,  // a new file made under its name (a file system without unnamed files)
};

Opened Refused(DWORD code) {
  SetLastError(code);
  return Opened::kFailed;
}

// Opens the existing file or makes a new one, as the disposition asks. A new file is made without
// a name where the file system can, so that it is locked before anyone else can see it; else it
// is created under its name. A file that appears or goes away between the look and the open is
// looked at again; after three such races the answer is a sharing violation. Answers kFailed with
// the last error set.
// `missing` says the lookup of the name has just found nothing, which spares the first look.
Opened OpenOrCreate(const std::string& hostPath, bool missing, int mode, DWORD disposition, DWORD attributes,
                    int* fd) {
  const bool write = mode != O_RDONLY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st;
    int error = attempt == 0 && missing ? ENOENT : host::Stat(hostPath, &st);
    if (error == 0) {
      if (S_ISDIR(st.st_mode)) return Refused(ERROR_ACCESS_DENIED);
      if (disposition == CREATE_NEW) return Refused(ERROR_FILE_EXISTS);
      // Root passes every permission check on the host; the read-only attribute must hold anyway.
      if (write && ReadOnlyMode(st.st_mode)) return Refused(ERROR_ACCESS_DENIED);
      error = host::Open(hostPath, mode, 0, fd);
      if (error == ENOENT) continue;  // deleted meanwhile
      if (error != 0) return Refused(HostErrorFor(error, hostPath));
      return Opened::kExisting;
    }
    if (error != ENOENT) return Refused(HostErrorFor(error, hostPath));
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
      return Refused(attempt == 0 && missing ? ERROR_FILE_NOT_FOUND : NotFound(hostPath));
    mode_t perms = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (write) {
      error = host::OpenUnnamed(ParentOf(hostPath), mode, perms, fd);
      if (error == 0) return Opened::kUnnamed;
      if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
        return Refused(HostErrorFor(error, hostPath));
    }
    error = host::Open(hostPath, mode | O_CREAT | O_EXCL, perms, fd);
    if (error == EEXIST) continue;  // created by someone else meanwhile
    if (error != 0) return Refused(HostErrorFor(error, hostPath));
    return Opened::kCreated;
  }
  return Refused(ERROR_SHARING_VIOLATION);
}

}  // namespace

HANDLE CreateFile(const std::string& fileName, DWORD access, DWORD share, DWORD disposition,
                  DWORD attributes) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WindowsPath parsed;
  std::string hostPath;
  bool missing = false;
  if (!Resolve(fileName, &hostPath, &parsed, &missing)) return INVALID_HANDLE_VALUE;
  if (parsed.components.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);  // a drive or share root
    return INVALID_HANDLE_VALUE;
  }
  const bool write = access & GENERIC_WRITE;
  const int mode = (access & GENERIC_READ) && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;

  for (int attempt = 0; attempt < 3; ++attempt) {
    auto object = std::make_unique<FileObject>();
    object->access = access;
    object->windowsPath = parsed.ToString();
    object->hostPath = hostPath;
    object->space = SpaceOf(parsed);

    // 1. The descriptor.
    Opened opened = OpenOrCreate(hostPath, missing && attempt == 0, mode, disposition, attributes, &object->fd);
    if (opened == Opened::kFailed) return INVALID_HANDLE_VALUE;
    // A file this call made under its name goes again when the handle cannot be given out, unless
    // another handle holds it by then: the file is in that handle's hands, and removing it would
    // take it from a process that believes it made it.
    auto fail = [&](DWORD code) {
      if (opened == Opened::kCreated && code != ERROR_SHARING_VIOLATION) host::Unlink(hostPath);
      SetLastError(code);
      return INVALID_HANDLE_VALUE;
    };

    // 2. The share locks, taken on the file the descriptor holds.
    struct stat st;
    if (int error = host::FStat(object->fd, &st)) return fail(WindowsErrorFromHost(error));
    if (!object->lock.Acquire(st, access, share, opened == Opened::kUnnamed)) return fail(GetLastError());

    // 3. A new file gets its name only now that it is locked; a name taken meanwhile is another
    // process's file, opened as an existing one on the next round.
    if (opened == Opened::kUnnamed) {
      const int error = host::LinkOpenFile(object->fd, hostPath);
      if (error == EEXIST) {
        if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
        continue;
      }
      if (error != 0) return fail(HostErrorFor(error, hostPath));
      opened = Opened::kCreated;
    }

    // 4. The contents and attributes the disposition asks for.
    if (opened == Opened::kCreated) {
      DWORD extra = (attributes & kExtraAttributes) | FILE_ATTRIBUTE_ARCHIVE;
      if (extra != FILE_ATTRIBUTE_ARCHIVE) StoreExtraAttributes(hostPath, extra);
      object->created = true;
    } else if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
      // An empty file has nothing to cut.
      if (int error = st.st_size > 0 ? host::Truncate(object->fd, 0) : 0) {
        SetLastError(WindowsErrorFromHost(error));
        return INVALID_HANDLE_VALUE;
      }
      if (disposition == CREATE_ALWAYS) {
        // CREATE_ALWAYS gives the file the attributes asked for, as a new file gets them.
        StoreExtraAttributes(hostPath, (attributes & kExtraAttributes) | FILE_ATTRIBUTE_ARCHIVE);
        if (attributes & FILE_ATTRIBUTE_READONLY) host::Chmod(hostPath, st.st_mode & ~0222 & 07777);
      }
      object->written = true;
    }

    HANDLE h = RegisterHandle(std::move(object));
    SetLastError(opened == Opened::kExisting && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) {
  if (read) *read = 0;
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  size_t total = 0;
  char* p = static_cast<char*>(buffer);
  // A regular file answers short only at its end; keep reading so callers get whole blocks.
  while (total < toRead) {
    size_t done = 0;
    int error = host::Read(f->fd, p + total, toRead - total, &done);
    if (error != 0) {
      if (read) *read = static_cast<DWORD>(total);
      return Fail(error == EIO ? ERROR_READ_FAULT : WindowsErrorFromHost(error));
    }
    if (done == 0) break;
    total += done;
  }
  if (read) *read = static_cast<DWORD>(total);
  return Succeed();
}

bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) {
  if (written) *written = 0;
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  size_t allowed = toWrite;
  if (f->space.emulated && toWrite > 0) {
    struct stat st;
    int64_t position = 0;
    if (host::FStat(f->fd, &st) != 0 || host::Seek(f->fd, 0, SEEK_CUR, &position) != 0)
      return Fail(ERROR_GEN_FAILURE);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t pos = static_cast<uint64_t>(position);
    uint64_t room = 0;
    if (!FreeBytes(f->space, &room)) return false;
    room += size > pos ? size - pos : 0;
    if (pos > size) room = room > pos - size ? room - (pos - size) : 0;  // the gap is filled too
    if (room < allowed) allowed = static_cast<size_t>(room);
  }
  size_t done = 0;
  int error = allowed ? host::Write(f->fd, buffer, allowed, &done) : 0;
  if (done) f->written = true;
  if (written) *written = static_cast<DWORD>(done);
  if (error != 0) return Fail(WindowsErrorFromHost(error));
  if (allowed < toWrite) return Fail(ERROR_DISK_FULL);
  return Succeed();
}

bool SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    if (int error = host::Seek(f->fd, 0, SEEK_CUR, &base)) return FailHost(error);
  } else if (method == FILE_END) {
    struct stat st;
    if (int error = host::FStat(f->fd, &st)) return FailHost(error);
    base = st.st_size;
  }
  int64_t target = 0;
  // A distance from a damaged header may be anything; past the largest position is no position.
  if (__builtin_add_overflow(base, distance, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  int64_t position = 0;
  if (int error = host::Seek(f->fd, target, SEEK_SET, &position)) return FailHost(error);
  if (newPosition) *newPosition = position;
  return Succeed();
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
  int64_t move = high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                             static_cast<uint32_t>(distance))
                      : static_cast<int64_t>(distance);
  int64_t position = 0;
  if (!SetFilePointerEx(file, move, &position, method)) return INVALID_SET_FILE_POINTER;
  if (high) *high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  return static_cast<DWORD>(position);
}

bool GetFileSizeEx(HANDLE file, int64_t* size) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  struct stat st;
  if (int error = host::FStat(f->fd, &st)) return FailHost(error);
  *size = st.st_size;
  return Succeed();
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  int64_t size = 0;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  return static_cast<DWORD>(size);
}

bool SetEndOfFile(HANDLE file) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  int64_t position = 0;
  struct stat st;
  if (int error = host::Seek(f->fd, 0, SEEK_CUR, &position)) return FailHost(error);
  if (int error = host::FStat(f->fd, &st)) return FailHost(error);
  if (f->space.emulated && position > st.st_size) {
    uint64_t room = 0;
    if (!FreeBytes(f->space, &room)) return false;
    if (static_cast<uint64_t>(position - st.st_size) > room) return Fail(ERROR_DISK_FULL);
  }
  if (int error = host::Truncate(f->fd, position)) return FailHost(error);
  f->written = true;
  return Succeed();
}

bool FlushFileBuffers(HANDLE file) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (int error = host::Sync(f->fd)) return FailHost(error);
  return Succeed();
}

bool GetHandlePath(HANDLE file, std::string* path) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  *path = f->windowsPath;
  return Succeed();
}

bool GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  struct stat st;
  if (int error = host::FStat(f->fd, &st)) return FailHost(error);
  if (creation) *creation = FileTimeFromHostTime(st.st_ctim);
  if (lastAccess) *lastAccess = FileTimeFromHostTime(st.st_atim);
  if (lastWrite) *lastWrite = FileTimeFromHostTime(st.st_mtim);
  return Succeed();
}

bool SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  FileObject* f = LookupFile(file);
  if (!f) return false;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) times[0] = HostTimeFromFileTime(*lastAccess);
  if (lastWrite) times[1] = HostTimeFromFileTime(*lastWrite);
  if (int error = host::SetTimes(f->fd, times)) return FailHost(error);
  // A host file system keeps a narrower range of times than a FILETIME (ext4 none before
  // 13 December 1901) and moves a time outside it to its nearest end without a word. A date that
  // did not stay is refused, as Windows refuses one it cannot hold, rather than kept changed.
  // Between 1980 and January 2038 every host file system keeps the time (FAT from 1980, ext4 of
  // small inodes up to 2038, to two seconds at worst), so only a date outside is looked at again.
  constexpr int64_t k1980 = 315532800, k2038 = 2147483647;
  if (lastWrite && (times[1].tv_sec < k1980 || times[1].tv_sec >= k2038)) {
    struct stat st;
    if (int error = host::FStat(f->fd, &st)) return FailHost(error);
    const int64_t kept = static_cast<int64_t>(st.st_mtim.tv_sec);
    const int64_t asked = static_cast<int64_t>(times[1].tv_sec);
    if (kept - asked > 2 || asked - kept > 2) return Fail(ERROR_INVALID_PARAMETER);
  }
  return Succeed();
}

}  // namespace vantrell::platform
