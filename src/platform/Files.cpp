// The Windows-style file API over the host.
//
// Share modes across processes (see Files.h for the lock-file layout). Invariants:
//   - every FileObject holds one lock-file descriptor whose OFD read locks say what the handle
//     opened the file for and what it denies to others;
//   - checking for conflicts and taking the locks, and checking "denies delete" and then deleting
//     or renaming, happen while the guard byte is locked exclusively, so two processes never both
//     pass a check that only one of them should;
//   - a file's slot is found from its device and inode, so it follows the file through renames;
//     lock files are kept (one per device) and only removed by a sweep that holds the whole file
//     exclusively, so nobody holds any of it; an opener that finds its lock file unlinked after
//     taking the guard starts again.
#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

namespace vantrell::platform {

namespace {

constexpr off_t kOpenRead = 0, kOpenWrite = 1, kOpenDelete = 2;
constexpr off_t kDenyRead = 3, kDenyWrite = 4, kDenyDelete = 5;
constexpr off_t kGuard = 16;
const char* const kAttributesXattr = "user.vantrell.attributes";
constexpr DWORD kExtraAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}
bool FailHost(int hostError) { return Fail(WindowsErrorFromHost(hostError)); }
bool Succeed() {
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::string ParentOf(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

bool IsDir(const std::string& hostPath) {
  struct stat st;
  return host::Stat(hostPath, &st) == 0 && S_ISDIR(st.st_mode);
}

// ERROR_FILE_NOT_FOUND when the folder exists, else ERROR_PATH_NOT_FOUND, as Windows tells them.
DWORD NotFound(const std::string& hostPath) {
  return IsDir(ParentOf(hostPath)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD HostErrorFor(int error, const std::string& hostPath) {
  if (error == ENOENT) return NotFound(hostPath);
  return WindowsErrorFromHost(error);
}

bool Resolve(const std::string& path, std::string* hostPath, WindowsPath* parsed = nullptr) {
  WindowsPath p;
  if (!ParseWindowsPath(path, &p)) return false;
  if (parsed) *parsed = p;
  return ResolvePath(p, hostPath);
}

// ---- Lock files ----------------------------------------------------------------------------

// Where the share locks of one file live: the lock file of its device (and inode group) and the
// first byte of the file's slot in it.
struct LockSlot {
  std::string path;
  off_t base = 0;
};

// Each file has a slot of kSlotSize bytes at (inode modulo 2^32) * kSlotSize in the lock file
// locks/<device>.<inode / 2^32>, so every file maps to exactly one slot and no lock file is made
// or removed per file.
constexpr off_t kSlotSize = 32;

LockSlot SlotFor(const struct stat& st) {
  const auto ino = static_cast<unsigned long long>(st.st_ino);
  LockSlot slot;
  slot.path = CurrentMachine().LocksDirectory() + "/" + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
              "." + std::to_string(ino >> 32);
  slot.base = static_cast<off_t>(ino & 0xFFFFFFFFull) * kSlotSize;
  return slot;
}

int SetLock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return host::Lock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

// True when another open file description holds a lock on the byte range.
bool Held(int fd, off_t start, off_t length = 1) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (host::Lock(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// True while the lock file behind `fd` still has a name. Lock files are never renamed or linked
// elsewhere, so one that still has a name is the one its path names: a single fstat tells an
// opener whether a sweep of stale lock files unlinked it between its open and its guard.
bool StillNamed(int fd) {
  struct stat mine;
  return Host().fstat(fd, &mine) == 0 && mine.st_nlink > 0;
}

// Opens the lock file of `st` on a descriptor of its own and takes the file's guard. Answers -1
// when there is no lock file and `create` is false (nobody holds the file). Raises nothing; on
// host trouble answers -2.
int OpenGuarded(const struct stat& st, bool create, LockSlot* slot) {
  *slot = SlotFor(st);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Lock files are the layer's own bookkeeping: their calls go to the host table directly, so
    // injected faults hit only the operations a caller asked for.
    int fd = Host().open(slot->path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    int error = fd < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error == ENOENT && !create) return -1;
    if (error == ENOENT && create) {
      // The locks folder went away (someone cleaned the machine): make it again.
      Host().mkdir(CurrentMachine().LocksDirectory().c_str(), 0777);
      continue;
    }
    if (error != 0) return -2;
    if (SetLock(fd, F_WRLCK, slot->base + kGuard, 1, true) != 0) {
      Host().close(fd);
      return -2;
    }
    if (StillNamed(fd)) return fd;
    Host().close(fd);  // swept meanwhile; start again
    if (!create) return -1;
  }
  return -2;
}

void ReleaseGuard(int fd, const LockSlot& slot) { SetLock(fd, F_UNLCK, slot.base + kGuard, 1, false); }

// The bytes 0-5 of a slot as a bit set (bit n = byte n).
using ByteSet = unsigned;

// True when another descriptor holds any byte of `bytes` in the slot. One F_OFD_GETLK over the
// span of the set answers the usual case (nothing held at all); only a lock found on a byte
// outside the set makes the bytes be asked one by one.
bool HeldAny(int fd, const LockSlot& slot, ByteSet bytes) {
  if (bytes == 0) return false;
  const off_t first = __builtin_ctz(bytes), last = 31 - __builtin_clz(bytes);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = slot.base + first;
  fl.l_len = last - first + 1;
  if (host::Lock(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  const off_t from = fl.l_start - slot.base;
  const off_t end = fl.l_len == 0 ? last + 1 : std::min<off_t>(from + fl.l_len, last + 1);
  for (off_t b = std::max<off_t>(from, first); b < end; ++b)
    if (bytes & (1u << b)) return true;
  for (off_t b = first; b <= last; ++b)
    if ((bytes & (1u << b)) && Held(fd, slot.base + b)) return true;
  return false;
}

// Takes shared locks on `bytes` of the slot, one call per run of neighbouring bytes.
bool TakeShared(int fd, const LockSlot& slot, ByteSet bytes) {
  for (off_t b = 0; b < 6;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    off_t end = b;
    while (end < 6 && (bytes & (1u << end))) ++end;
    if (SetLock(fd, F_RDLCK, slot.base + b, end - b, false) != 0) return false;
    b = end;
  }
  return true;
}

class ShareLock {
 public:
  ShareLock() = default;
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;
  ~ShareLock() { Release(); }

  // Takes the locks for a handle with `access` and `share` on the file `st`. Answers false with
  // ERROR_SHARING_VIOLATION when another handle's mode conflicts.
  bool Acquire(const struct stat& st, DWORD access, DWORD share) {
    LockSlot slot;
    int fd = OpenGuarded(st, true, &slot);
    if (fd < 0) return Fail(ERROR_GEN_FAILURE);
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE, del = access & DELETE;
    const bool denyRead = !(share & FILE_SHARE_READ), denyWrite = !(share & FILE_SHARE_WRITE),
               denyDelete = !(share & FILE_SHARE_DELETE);
    // What this handle uses must not be denied by others, and what it denies not be in use.
    const ByteSet check = (read ? 1u << kDenyRead : 0) | (write ? 1u << kDenyWrite : 0) |
                          (del ? 1u << kDenyDelete : 0) | (denyRead ? 1u << kOpenRead : 0) |
                          (denyWrite ? 1u << kOpenWrite : 0) | (denyDelete ? 1u << kOpenDelete : 0);
    const ByteSet take = (read ? 1u << kOpenRead : 0) | (write ? 1u << kOpenWrite : 0) |
                         (del ? 1u << kOpenDelete : 0) | (denyRead ? 1u << kDenyRead : 0) |
                         (denyWrite ? 1u << kDenyWrite : 0) | (denyDelete ? 1u << kDenyDelete : 0);
    if (HeldAny(fd, slot, check)) {
      Host().close(fd);  // closing drops the guard
      return Fail(ERROR_SHARING_VIOLATION);
    }
    if (!TakeShared(fd, slot, take)) {
      Host().close(fd);
      return Fail(ERROR_GEN_FAILURE);
    }
    ReleaseGuard(fd, slot);
    fd_ = fd;
    return true;
  }

  // Closing the descriptor drops every lock it holds; the lock file stays for the next handle.
  void Release() {
    if (fd_ >= 0) Host().close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Runs `op` (a host call answering 0 or an error) on the file `hostPath` unless a handle that
// denies deletion holds it; the check and the operation happen under the file's guard.
template <typename Op>
DWORD UnlessInUse(const std::string& hostPath, Op op) {
  struct stat st;
  if (host::LStat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = op();
    return error ? HostErrorFor(error, hostPath) : ERROR_SUCCESS;
  }
  LockSlot slot;
  int fd = OpenGuarded(st, false, &slot);
  if (fd == -2) return ERROR_GEN_FAILURE;
  if (fd >= 0 && Held(fd, slot.base + kDenyDelete)) {
    Host().close(fd);  // drops the guard too
    return ERROR_SHARING_VIOLATION;
  }
  int error = op();
  if (fd >= 0) Host().close(fd);
  return error ? HostErrorFor(error, hostPath) : ERROR_SUCCESS;
}

// True when a file below the host folder is held by a handle that denies deletion: Windows
// refuses to rename a folder then.
bool HeldBelow(const std::string& dir, int depth = 0) {
  std::vector<std::string> names;
  if (depth > 64 || host::ListDirectory(dir, &names) != 0) return false;
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (Host().lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (HeldBelow(p, depth + 1)) return true;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    LockSlot slot;
    int fd = OpenGuarded(st, false, &slot);
    if (fd < 0) continue;
    bool held = Held(fd, slot.base + kDenyDelete);
    Host().close(fd);  // drops the guard too
    if (held) return true;
  }
  return false;
}

// ---- Attributes ----------------------------------------------------------------------------

// Hidden/system/archive/temporary as stored; files without the attribute count as archived.
DWORD ExtraAttributes(const std::string& hostPath, bool directory) {
  std::string value;
  if (host::GetXattr(hostPath, kAttributesXattr, &value) != 0)
    return directory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  return static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)) & kExtraAttributes;
}

int StoreExtraAttributes(const std::string& hostPath, DWORD bits) {
  return host::SetXattr(hostPath, kAttributesXattr, std::to_string(bits & kExtraAttributes));
}

bool ReadOnlyMode(mode_t mode) { return !(mode & S_IWUSR); }

DWORD AttributesOf(const std::string& hostPath, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  DWORD a = ExtraAttributes(hostPath, dir);
  if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (ReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// ---- Capacity ------------------------------------------------------------------------------

uint64_t BytesUnder(const std::string& dir) {
  uint64_t total = 0;
  std::vector<std::string> names;
  if (host::ListDirectory(dir, &names) != 0) return 0;
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (host::LStat(p, &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) total += BytesUnder(p);
    else if (S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

struct DriveSpace {
  bool emulated = false;
  uint64_t capacity = 0;
  std::string root;  // host folder whose contents count
};

DriveSpace SpaceOf(const WindowsPath& p) {
  DriveSpace s;
  if (p.network) return s;
  Machine& m = CurrentMachine();
  const DriveSetting* d = m.Drive(p.drive);
  if (!d) return s;
  s.capacity = d->capacity ? d->capacity : (d->floppy ? kFloppyCapacity : 0);
  s.emulated = s.capacity != 0;
  s.root = m.DriveRoot(p.drive);
  return s;
}

uint64_t FreeBytes(const DriveSpace& s) {
  uint64_t used = BytesUnder(s.root);
  return used >= s.capacity ? 0 : s.capacity - used;
}

// ---- Handles -------------------------------------------------------------------------------

struct FileObject : HandleObject {
  int fd = -1;
  DWORD access = 0;
  std::string windowsPath;
  std::string hostPath;
  DriveSpace space;
  bool written = false;
  ShareLock lock;

  ~FileObject() override {
    if (written) {
      // Windows marks a changed file for backup.
      std::string value;
      if (host::GetXattr(hostPath, kAttributesXattr, &value) == 0) {
        DWORD bits = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        if (!(bits & FILE_ATTRIBUTE_ARCHIVE)) StoreExtraAttributes(hostPath, bits | FILE_ATTRIBUTE_ARCHIVE);
      }
    }
    if (fd >= 0) host::Close(fd);
  }

  // Closes the descriptor now and answers the host's verdict on it (0 or an error): a close can
  // be where the host reports written data it could not keep.
  int CloseNow() {
    int error = fd >= 0 ? host::Close(fd) : 0;
    fd = -1;
    return error;
  }
};

struct FindObject : HandleObject {
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
};

struct HandleTable {
  std::mutex mutex;
  std::map<HANDLE, std::unique_ptr<HandleObject>> objects;
  HANDLE nextHandle = 4;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The executable hold of this process: outside the handle table so leak checks ignore it.
std::unique_ptr<FileObject>& OwnExecutable() {
  static std::unique_ptr<FileObject> hold;
  return hold;
}

DelayedMoveHook& DelayedMoves() {
  static DelayedMoveHook hook;
  return hook;
}

[[maybe_unused]] const int kResetHook = AddResetHook([] {
  std::map<HANDLE, std::unique_ptr<HandleObject>> closing;
  {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    closing.swap(Handles().objects);
  }
  closing.clear();
  OwnExecutable().reset();
});

template <typename T>
T* Lookup(HANDLE handle) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  auto it = Handles().objects.find(handle);
  if (it == Handles().objects.end()) return nullptr;
  return dynamic_cast<T*>(it->second.get());
}

FileObject* LookupFile(HANDLE handle) {
  FileObject* f = Lookup<FileObject>(handle);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

void FillFindData(const std::string& name, const struct stat& st, DWORD attributes, WIN32_FIND_DATA* d) {
  d->dwFileAttributes = attributes;
  d->ftCreationTime = FileTimeFromHostTime(st.st_ctim);
  d->ftLastAccessTime = FileTimeFromHostTime(st.st_atim);
  d->ftLastWriteTime = FileTimeFromHostTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  d->cFileName = name;
  d->cAlternateFileName.clear();
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The upper-case names of the last folder that temporary names were reserved in, so that a run of
// reservations lists the folder once rather than once per name. The listing is trusted while the
// folder's modification time is the one seen right after our own last reservation.
class TempNameCache {
 public:
  // True when the folder holds `name` in any case.
  bool Exists(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    if (host::Stat(folder, &st) != 0) return false;
    bool fresh = folder == folder_ && st.st_mtim.tv_sec == seen_.tv_sec && st.st_mtim.tv_nsec == seen_.tv_nsec;
    if (!fresh) {
      std::vector<std::string> names;
      if (host::ListDirectory(folder, &names) != 0) return false;
      folder_ = folder;
      seen_ = st.st_mtim;
      upper_.clear();
      for (const std::string& n : names) upper_.insert(Upper(n));
    }
    return upper_.count(Upper(name)) != 0;
  }
  // Records the name just created.
  void Created(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st;
    if (folder != folder_ || host::Stat(folder, &st) != 0) return;
    seen_ = st.st_mtim;
    upper_.insert(Upper(name));
  }

 private:
  std::mutex mutex_;
  std::string folder_;
  struct timespec seen_ {};
  std::set<std::string> upper_;
};

TempNameCache& TempNames() {
  static TempNameCache cache;
  return cache;
}

bool SameDrive(const WindowsPath& a, const WindowsPath& b) {
  if (a.network != b.network) return false;
  if (a.network) return SameFileName(a.server, b.server) && SameFileName(a.share, b.share);
  return a.drive == b.drive;
}

}  // namespace

// ---- Handles -------------------------------------------------------------------------------

HANDLE RegisterHandle(std::unique_ptr<HandleObject> object) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  HANDLE h = Handles().nextHandle;
  Handles().nextHandle += 4;
  Handles().objects.emplace(h, std::move(object));
  return h;
}

HandleObject* LookupHandle(HANDLE handle) {
  HandleObject* o = Lookup<HandleObject>(handle);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

bool CloseHandle(HANDLE handle) {
  std::unique_ptr<HandleObject> object;
  {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    auto it = Handles().objects.find(handle);
    if (it == Handles().objects.end()) return Fail(ERROR_INVALID_HANDLE);
    object = std::move(it->second);
    Handles().objects.erase(it);
  }
  // The handle is gone whatever the close answers, as on Windows; its failure is still told.
  int error = 0;
  if (auto* file = dynamic_cast<FileObject*>(object.get())) error = file->CloseNow();
  object.reset();
  return error == 0 ? Succeed() : Fail(WindowsErrorFromHost(error));
}

size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  return Handles().objects.size();
}

void UniqueHandle::Reset(HANDLE handle) {
  if (handle_ != INVALID_HANDLE_VALUE && handle_ != handle) {
    DWORD saved = GetLastError();
    CloseHandle(handle_);
    SetLastError(saved);
  }
  handle_ = handle;
}

// ---- Files ---------------------------------------------------------------------------------

HANDLE CreateFile(const std::string& fileName, DWORD access, DWORD share, DWORD disposition,
                  DWORD attributes) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WindowsPath parsed;
  std::string hostPath;
  if (!Resolve(fileName, &hostPath, &parsed)) return INVALID_HANDLE_VALUE;
  if (parsed.components.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);  // a drive or share root
    return INVALID_HANDLE_VALUE;
  }
  const bool write = access & GENERIC_WRITE;
  const int mode = (access & GENERIC_READ) && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;

  auto object = std::make_unique<FileObject>();
  object->access = access;
  object->windowsPath = parsed.ToString();
  object->hostPath = hostPath;
  object->space = SpaceOf(parsed);

  bool existed = false;
  bool truncate = false;
  bool created = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st;
    int error = host::Stat(hostPath, &st);
    if (error == 0) {
      if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      if (disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      // Root passes every permission check on the host; the read-only attribute must hold anyway.
      if (write && ReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      error = host::Open(hostPath, mode, 0, &object->fd);
      if (error == ENOENT) continue;  // deleted meanwhile
      if (error != 0) {
        SetLastError(HostErrorFor(error, hostPath));
        return INVALID_HANDLE_VALUE;
      }
      existed = true;
      truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
      break;
    }
    if (error != ENOENT) {
      SetLastError(HostErrorFor(error, hostPath));
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      SetLastError(NotFound(hostPath));
      return INVALID_HANDLE_VALUE;
    }
    mode_t perms = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    error = host::Open(hostPath, mode | O_CREAT | O_EXCL, perms, &object->fd);
    if (error == EEXIST) continue;  // created by someone else meanwhile
    if (error != 0) {
      SetLastError(HostErrorFor(error, hostPath));
      return INVALID_HANDLE_VALUE;
    }
    created = true;
    break;
  }
  if (object->fd < 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  int error = host::FStat(object->fd, &st);
  if (error != 0) {
    if (created) host::Unlink(hostPath);
    SetLastError(WindowsErrorFromHost(error));
    return INVALID_HANDLE_VALUE;
  }
  if (!object->lock.Acquire(st, access, share)) {
    DWORD code = GetLastError();
    if (created) host::Unlink(hostPath);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate) {
    error = host::Truncate(object->fd, 0);
    if (error != 0) {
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
  if (created) {
    DWORD extra = (attributes & kExtraAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (extra != FILE_ATTRIBUTE_ARCHIVE) StoreExtraAttributes(hostPath, extra);
  }
  HANDLE h = RegisterHandle(std::move(object));
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return h;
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
    uint64_t room = FreeBytes(f->space) + (size > pos ? size - pos : 0);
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
  if (f->space.emulated && position > st.st_size &&
      static_cast<uint64_t>(position - st.st_size) > FreeBytes(f->space))
    return Fail(ERROR_DISK_FULL);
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
  return Succeed();
}

bool DeleteFile(const std::string& fileName) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return false;
  struct stat st;
  int error = host::LStat(hostPath, &st);
  if (error != 0) return Fail(HostErrorFor(error, hostPath));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  DWORD code = UnlessInUse(hostPath, [&] { return host::Unlink(hostPath); });
  return code == ERROR_SUCCESS ? Succeed() : Fail(code);
}

void SetDelayedMoveHook(DelayedMoveHook hook) { DelayedMoves() = std::move(hook); }
DelayedMoveHook GetDelayedMoveHook() { return DelayedMoves(); }

bool MoveFile(const std::string& existing, const std::string& newName) {
  return MoveFileEx(existing, newName, MOVEFILE_COPY_ALLOWED);
}

bool MoveFileEx(const std::string& existing, const std::string& newName, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    WindowsPath from;
    if (!ParseWindowsPath(existing, &from)) return false;
    WindowsPath to;
    if (!newName.empty() && !ParseWindowsPath(newName, &to)) return false;
    if (!DelayedMoves()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!DelayedMoves()(from.ToString(), newName.empty() ? std::string() : to.ToString())) return false;
    return Succeed();
  }
  WindowsPath fromPath, toPath;
  std::string from, to;
  if (!Resolve(existing, &from, &fromPath)) return false;
  if (newName.empty()) return Fail(ERROR_INVALID_PARAMETER);
  if (!Resolve(newName, &to, &toPath)) return false;
  // The root of a drive or share cannot be moved; refusing it first also spares the walk below
  // for files in use, which on Z: would be the whole host.
  if (fromPath.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  struct stat src;
  if (int error = host::LStat(from, &src)) return Fail(HostErrorFor(error, from));
  if (!IsDir(ParentOf(to))) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat dst;
  bool targetExists = host::LStat(to, &dst) == 0;
  bool sameFile = targetExists && dst.st_ino == src.st_ino && dst.st_dev == src.st_dev;
  // A new name that differs only in case resolves to the file itself; the rename must still give
  // it the case asked for, as it would on Windows.
  if (sameFile && to == from && !toPath.components.empty() &&
      to.compare(to.size() - toPath.components.back().size(), std::string::npos, toPath.components.back()) != 0)
    to = ParentOf(to) + "/" + toPath.components.back();
  if (targetExists && !sameFile) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (ReadOnlyMode(dst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (!SameDrive(fromPath, toPath)) {
    if (!(flags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (S_ISDIR(src.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!CopyFile(existing, newName, !(flags & MOVEFILE_REPLACE_EXISTING))) return false;
    if (!DeleteFile(existing)) {
      // Leave the source where it was, as a failed move does.
      DWORD code = GetLastError();
      DWORD attrs = GetFileAttributes(newName);
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
        SetFileAttributes(newName, attrs & ~FILE_ATTRIBUTE_READONLY);
      DeleteFile(newName);
      return Fail(code);
    }
    return Succeed();
  }
  if (S_ISDIR(src.st_mode) && HeldBelow(from)) return Fail(ERROR_ACCESS_DENIED);
  // The source must not be in use (renaming needs delete access), nor a target being replaced.
  DWORD code = UnlessInUse(from, [&]() -> int {
    if (targetExists && !sameFile) {
      DWORD inner = UnlessInUse(to, [&] { return host::Rename(from, to); });
      return inner == ERROR_SUCCESS ? 0 : InjectedHostError(inner);
    }
    return sameFile ? host::Rename(from, to) : host::RenameNoReplace(from, to);
  });
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Fail(ERROR_ALREADY_EXISTS);
  // One drive letter may span host file systems (Z: does): a file moves there by copying.
  if (code == ERROR_NOT_SAME_DEVICE && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(src.st_mode)) {
    if (!CopyFile(existing, newName, !(flags & MOVEFILE_REPLACE_EXISTING))) return false;
    if (!DeleteFile(existing)) {
      DWORD first = GetLastError();
      Host().unlink(to.c_str());
      return Fail(first);
    }
    return Succeed();
  }
  return code == ERROR_SUCCESS ? Succeed() : Fail(code);
}

bool CopyFile(const std::string& existing, const std::string& newName, bool failIfExists) {
  std::string fromHost, toHost;
  if (!Resolve(existing, &fromHost) || !Resolve(newName, &toHost)) return false;
  struct stat src;
  if (int error = host::Stat(fromHost, &src)) return Fail(HostErrorFor(error, fromHost));
  if (S_ISDIR(src.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat dst;
  if (host::Stat(toHost, &dst) == 0) {
    if (dst.st_ino == src.st_ino && dst.st_dev == src.st_dev) return Fail(ERROR_SHARING_VIOLATION);
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst.st_mode) || ReadOnlyMode(dst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  UniqueHandle in(CreateFile(existing, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!in) return false;
  DWORD sourceAttributes = AttributesOf(fromHost, src);
  UniqueHandle out(CreateFile(newName, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                              sourceAttributes & kExtraAttributes));
  if (!out) return false;
  // Anything that fails from here on removes the partial copy, keeping the first error.
  auto abandon = [&](DWORD code) {
    out.Reset();
    in.Reset();
    Host().unlink(toHost.c_str());
    return Fail(code);
  };
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) return abandon(GetLastError());
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.Get(), buffer.data(), got, &put)) return abandon(GetLastError());
    if (put != got) return abandon(ERROR_DISK_FULL);
  }
  FILETIME lastWrite = FileTimeFromHostTime(src.st_mtim);
  if (!SetFileTime(out.Get(), nullptr, nullptr, &lastWrite)) return abandon(GetLastError());
  out.Reset();
  in.Reset();
  if (sourceAttributes & FILE_ATTRIBUTE_READONLY) {
    struct stat now;
    if (host::Stat(toHost, &now) == 0) host::Chmod(toHost, now.st_mode & ~0222 & 07777);
  }
  return Succeed();
}

bool CreateDirectory(const std::string& path) {
  std::string hostPath;
  WindowsPath parsed;
  if (!Resolve(path, &hostPath, &parsed)) return false;
  if (parsed.components.empty()) return Fail(ERROR_ALREADY_EXISTS);
  int error = host::MakeDirectory(hostPath, 0777);
  if (error == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  if (error != 0) return FailHost(error);
  return Succeed();
}

bool RemoveDirectory(const std::string& path) {
  std::string hostPath;
  WindowsPath parsed;
  if (!Resolve(path, &hostPath, &parsed)) return false;
  if (parsed.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  WindowsPath cwd;
  if (ParseWindowsPath(GetCurrentDirectory(), &cwd) && cwd.ToString().size() == parsed.ToString().size() &&
      SameFileName(cwd.ToString(), parsed.ToString()))
    return Fail(ERROR_SHARING_VIOLATION);
  struct stat st;
  if (int error = host::LStat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  int error = host::RemoveDirectory(hostPath);
  if (error == ENOTEMPTY || error == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
  if (error != 0) return Fail(HostErrorFor(error, hostPath));
  return Succeed();
}

DWORD GetFileAttributes(const std::string& fileName) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) {
    SetLastError(HostErrorFor(error, hostPath));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(ERROR_SUCCESS);
  return AttributesOf(hostPath, st);
}

bool GetFileAttributesEx(const std::string& fileName, WIN32_FIND_DATA* data) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return false;
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  size_t slash = hostPath.find_last_of('/');
  FillFindData(slash == std::string::npos ? hostPath : hostPath.substr(slash + 1), st,
               AttributesOf(hostPath, st), data);
  return Succeed();
}

bool SetFileAttributes(const std::string& fileName, DWORD attributes) {
  std::string hostPath;
  if (!Resolve(fileName, &hostPath)) return false;
  struct stat st;
  if (int error = host::Stat(hostPath, &st)) return Fail(HostErrorFor(error, hostPath));
  DWORD extra = attributes & kExtraAttributes;
  bool dir = S_ISDIR(st.st_mode);
  // Skip the extended attribute when it would only restate the default.
  std::string current;
  bool stored = host::GetXattr(hostPath, kAttributesXattr, &current) == 0;
  if (stored || extra != (dir ? 0 : FILE_ATTRIBUTE_ARCHIVE)) {
    if (int error = StoreExtraAttributes(hostPath, extra)) return FailHost(error);
  }
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (wanted != mode) {
    if (int error = host::Chmod(hostPath, wanted)) return FailHost(error);
  }
  return Succeed();
}

// ---- Finding files -------------------------------------------------------------------------

HANDLE FindFirstFile(const std::string& patternPath, WIN32_FIND_DATA* data) {
  WindowsPath folder;
  std::string pattern;
  if (!ParseWindowsPattern(patternPath, &folder, &pattern)) return INVALID_HANDLE_VALUE;
  std::string hostFolder;
  if (!ResolvePath(folder, &hostFolder)) return INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  int error = host::ListDirectory(hostFolder, &names);
  if (error != 0) {
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : WindowsErrorFromHost(error));
    return INVALID_HANDLE_VALUE;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (char& c : la) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return la != lb ? la < lb : a < b;
  });
  auto find = std::make_unique<FindObject>();
  for (const std::string& name : names) {
    if (!MatchesWildcard(name, pattern)) continue;
    std::string p = (hostFolder == "/" ? "" : hostFolder) + "/" + name;
    struct stat st;
    if (host::Stat(p, &st) != 0 && host::LStat(p, &st) != 0) continue;
    WIN32_FIND_DATA d;
    FillFindData(name, st, AttributesOf(p, st), &d);
    find->entries.push_back(std::move(d));
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  find->next = 1;
  HANDLE h = RegisterHandle(std::move(find));
  SetLastError(ERROR_SUCCESS);
  return h;
}

bool FindNextFile(HANDLE handle, WIN32_FIND_DATA* data) {
  FindObject* find = Lookup<FindObject>(handle);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->entries[find->next++];
  return Succeed();
}

bool FindClose(HANDLE handle) {
  if (!Lookup<FindObject>(handle)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(handle);
}

// ---- Temporary names, disk space, module ---------------------------------------------------

std::string GetTempPath() {
  std::string dir = CurrentMachine().TempDirectory();
  std::string hostPath;
  if (Resolve(dir, &hostPath) && !IsDir(hostPath)) CreateDirectory(dir);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

UINT GetTempFileName(const std::string& path, const std::string& prefix, UINT unique,
                     std::string* tempFileName) {
  std::string folder = path;
  if (folder.empty()) folder = ".";
  WindowsPath parsed;
  std::string hostFolder;
  if (!Resolve(folder, &hostFolder, &parsed)) return 0;
  if (!IsDir(hostFolder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::string base = parsed.ToString();
  if (base.back() != '\\') base += '\\';
  std::string pre = prefix.substr(0, 3);
  if (HasForbiddenCharacters(pre)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto nameOf = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n);
    return pre + hex + ".tmp";
  };
  if (unique != 0) {
    unique &= 0xFFFF;
    if (unique == 0) unique = 1;
    *tempFileName = base + nameOf(unique);
    SetLastError(ERROR_SUCCESS);
    return unique;
  }
  // Start at a number of this process and moment, then walk: an existing file is never answered,
  // because each candidate is created with O_EXCL.
  static std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  UINT start = random() % 0xFFFF + 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT n = (start + i - 1) % 0xFFFF + 1;
    std::string name = nameOf(n);
    std::string hostPath = (hostFolder == "/" ? "" : hostFolder) + "/" + name;
    // A name that differs only in case from an existing file counts as existing too.
    if (TempNames().Exists(hostFolder, name)) continue;
    int fd;
    int error = host::Open(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0666, &fd);
    if (error == EEXIST) continue;
    if (error == 0) {
      host::Close(fd);
      TempNames().Created(hostFolder, name);
      *tempFileName = base + name;
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    SetLastError(HostErrorFor(error, hostPath));
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

bool GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeToCaller, uint64_t* total,
                        uint64_t* totalFree) {
  WindowsPath parsed;
  if (!ParseWindowsPath(path.empty() ? std::string(".") : path, &parsed)) return false;
  if (!parsed.network && !CurrentMachine().Drive(parsed.drive)) return Fail(ERROR_INVALID_DRIVE);
  std::string hostPath;
  if (!ResolvePath(parsed, &hostPath)) return false;
  DriveSpace space = SpaceOf(parsed);
  uint64_t freeBytes, totalBytes;
  if (space.emulated) {
    freeBytes = FreeBytes(space);
    totalBytes = space.capacity;
  } else {
    // The nearest existing folder stands for the path.
    while (!IsDir(hostPath) && hostPath != "/") hostPath = ParentOf(hostPath);
    struct statvfs vfs;
    if (int error = host::StatVfs(hostPath, &vfs)) return FailHost(error);
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  }
  if (freeToCaller) *freeToCaller = freeBytes;
  if (total) *total = totalBytes;
  if (totalFree) *totalFree = freeBytes;
  return Succeed();
}

bool GetDiskFreeSpace(const std::string& rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                      DWORD* freeClusters, DWORD* totalClusters) {
  uint64_t freeBytes = 0, totalBytes = 0;
  if (!GetDiskFreeSpaceEx(rootPath, &freeBytes, &totalBytes, nullptr)) return false;
  WindowsPath parsed;
  ParseWindowsPath(rootPath.empty() ? std::string(".") : rootPath, &parsed);
  // Emulated drives use one-sector clusters so that the byte counts stay exact.
  const DWORD spc = SpaceOf(parsed).emulated ? 1 : 8;
  const uint64_t cluster = uint64_t{spc} * 512;
  if (sectorsPerCluster) *sectorsPerCluster = spc;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<uint64_t>(freeBytes / cluster, 0xFFFFFFFFu));
  if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<uint64_t>(totalBytes / cluster, 0xFFFFFFFFu));
  return Succeed();
}

size_t RemoveStaleLockFiles() {
  const std::string dir = CurrentMachine().LocksDirectory();
  std::vector<std::string> names;
  if (host::ListDirectory(dir, &names) != 0) return 0;
  size_t removed = 0;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    int fd = Host().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) continue;
    // An exclusive lock on the whole file is granted only while nobody holds any byte of it, not
    // even a guard; an opener that had the file open then finds it unlinked and starts again.
    if (SetLock(fd, F_WRLCK, 0, 0, false) == 0 && StillNamed(fd) && Host().unlink(path.c_str()) == 0) ++removed;
    Host().close(fd);
  }
  return removed;
}

std::string GetModuleFileName() {
  std::string exe;
  if (host::ReadLink("/proc/self/exe", &exe) != 0) return "";
  return WindowsPathFromHost(exe);
}

void HoldOwnExecutable() {
  if (OwnExecutable()) return;
  std::string exe;
  if (host::ReadLink("/proc/self/exe", &exe) != 0) return;
  auto hold = std::make_unique<FileObject>();
  hold->access = GENERIC_READ;
  hold->hostPath = exe;
  if (host::Open(exe, O_RDONLY, 0, &hold->fd) != 0) return;
  struct stat st;
  if (host::FStat(hold->fd, &st) != 0) return;
  DWORD saved = GetLastError();
  // Another process writing our executable is no reason to fail; we just do not hold it then.
  if (hold->lock.Acquire(st, GENERIC_READ, FILE_SHARE_READ)) OwnExecutable() = std::move(hold);
  SetLastError(saved);
}

}  // namespace vantrell::platform
