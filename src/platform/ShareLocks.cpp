// Share locks of file handles across processes.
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
#include "platform/ShareLocks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

namespace {

constexpr off_t kOpenRead = 0, kOpenWrite = 1, kOpenDelete = 2;
constexpr off_t kDenyRead = 3, kDenyWrite = 4, kDenyDelete = 5;
constexpr off_t kGuard = 16;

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

}  // namespace

namespace files {

bool ShareLock::Acquire(const struct stat& st, DWORD access, DWORD share) {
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

void ShareLock::Release() {
  if (fd_ >= 0) Host().close(fd_);
  fd_ = -1;
}

DWORD UnlessInUse(const std::string& hostPath, const std::function<int()>& op) {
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

bool HeldBelow(const std::string& dir, int depth) {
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

}  // namespace files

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

}  // namespace vantrell::platform
