// Share locks of file handles across processes.
//
// Share modes across processes (see Files.h for the lock-file layout). Invariants:
//   - a process opens each lock file once and keeps it open while the machine is in use, holding
//     a shared lock on its presence byte so that a sweep never unlinks a lock file a live process
//     holds; it counts, per slot byte, how many of its own handles use the byte, and holds an OFD
//     read lock on the byte exactly while that count is above zero;
//   - checking for conflicts and taking the locks, and checking "denies delete" and then deleting
//     or renaming, happen while the guard byte is locked exclusively (against other processes)
//     and the process's table mutex is held (against its other threads, which share the
//     descriptor and so its locks); conflicts with other processes are asked of the kernel,
//     conflicts with this process's own handles of its counts;
//   - a file's slot is found from its device and inode, so it follows the file through renames;
//     lock files are only removed by a sweep that holds the whole file exclusively, so nobody
//     holds any of it; an opener that finds its new descriptor's file unlinked once it holds the
//     presence byte opens it again;
//   - a forked child starts with no lock file open: the parent's descriptors and counts are not
//     its own.
#include "platform/ShareLocks.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/FileSupport.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

namespace {

// The order puts what the common handles take side by side, so that each takes its bytes with one
// lock call: a reader sharing everything byte 0, a new file open for reading and writing that
// shares reading bytes 0-3.
constexpr off_t kOpenRead = 0, kOpenWrite = 1, kDenyWrite = 2, kDenyDelete = 3;
constexpr off_t kOpenDelete = 4, kDenyRead = 5;
constexpr off_t kGuard = 16;
// Byte 31 of the first slot: no file's locks use it (a slot uses bytes 0-5 and 16).
constexpr off_t kPresence = 31;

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

bool TakeGuard(int fd, off_t base) { return SetLock(fd, F_WRLCK, base + kGuard, 1, true) == 0; }
void ReleaseGuard(int fd, off_t base) { SetLock(fd, F_UNLCK, base + kGuard, 1, false); }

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

// Sets `type` (F_RDLCK or F_UNLCK) on `bytes` of the slot, one call per run of neighbouring bytes.
bool SetRuns(int fd, off_t base, ByteSet bytes, short type) {
  for (off_t b = 0; b < 6;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    off_t end = b;
    while (end < 6 && (bytes & (1u << end))) ++end;
    if (SetLock(fd, type, base + b, end - b, false) != 0) return false;
    b = end;
  }
  return true;
}

}  // namespace

namespace files {

// One lock file, open for the process.
struct LockFile {
  std::string path;
  int fd = -1;
  ~LockFile() {
    if (fd >= 0) Host().close(fd);
  }
};

}  // namespace files

namespace {

// The process's lock files and its own holders of each slot byte.
struct LockTable {
  // Recursive: a move checks its target while it holds the check of its source.
  std::recursive_mutex mutex;
  std::map<std::string, std::shared_ptr<LockFile>> files;
  std::map<std::pair<const LockFile*, off_t>, std::array<unsigned, 6>> holders;
};

// Replaced (never freed) in a forked child, whose copy of the mutex belongs to a parent thread.
LockTable* theTable = new LockTable;
LockTable& Table() { return *theTable; }

// A forked child must not use its parent's descriptors (closing one of them would leave the
// parent's locks to the child, and the child's counts would be the parent's). The table is locked
// across fork so that the child finds it in one piece; the child then closes its copies of the
// descriptors and starts with a table of its own.
void ForgetInheritedLockFiles() {
  for (auto& [path, file] : theTable->files) {
    Host().close(file->fd);
    file->fd = -1;
  }
  theTable = new LockTable;
}

[[maybe_unused]] const int kForkHandlers = pthread_atfork([] { Table().mutex.lock(); },
                                                          [] { Table().mutex.unlock(); },
                                                          [] { ForgetInheritedLockFiles(); });

[[maybe_unused]] const int kResetHook = AddResetHook([] {
  // Handles still holding a lock file keep it open through their reference.
  std::lock_guard<std::recursive_mutex> lock(Table().mutex);
  Table().files.clear();
});

// The process's descriptor of the lock file at `path`, opened (and made, when `create`) on first
// use. Null with `*missing` set when there is no lock file and `create` is false (nobody holds a
// file of it); null without it on host trouble. Called with the table locked.
std::shared_ptr<LockFile> OpenLockFile(const std::string& path, bool create, bool* missing = nullptr) {
  LockTable& table = Table();
  if (missing) *missing = false;
  if (auto it = table.files.find(path); it != table.files.end()) return it->second;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Lock files are the layer's own bookkeeping: their calls go to the host table directly, so
    // injected faults hit only the operations a caller asked for.
    int fd = Host().open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    int error = fd < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error == ENOENT && !create) {
      if (missing) *missing = true;
      return nullptr;
    }
    if (error == ENOENT && create) {
      // The locks folder went away (someone cleaned the machine): make it again.
      Host().mkdir(CurrentMachine().LocksDirectory().c_str(), 0777);
      continue;
    }
    if (error != 0) return nullptr;
    auto file = std::make_shared<LockFile>();
    file->path = path;
    file->fd = fd;
    // Once the presence byte is held no sweep can take the whole file; one that unlinked it
    // before that is seen by the link count.
    if (SetLock(fd, F_RDLCK, kPresence, 1, true) != 0) return nullptr;
    if (!StillNamed(fd)) continue;  // swept meanwhile; `file` closes it
    table.files[path] = file;
    return file;
  }
  return nullptr;
}

// The bytes of a slot that handles of this process hold.
ByteSet HeldHere(const LockFile* file, off_t base) {
  LockTable& table = Table();
  auto it = table.holders.find({file, base});
  if (it == table.holders.end()) return 0;
  ByteSet held = 0;
  for (unsigned b = 0; b < 6; ++b)
    if (it->second[b] > 0) held |= 1u << b;
  return held;
}

// True when a handle of this process or of another holds any byte of `bytes` of the slot.
bool HeldByAnyone(const LockFile& file, off_t base, ByteSet bytes) {
  LockSlot slot;
  slot.base = base;
  return (HeldHere(&file, base) & bytes) != 0 || HeldAny(file.fd, slot, bytes);
}

}  // namespace

namespace files {

bool ShareLock::Acquire(const struct stat& st, DWORD access, DWORD share, bool unnamed) {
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
  LockTable& table = Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  const LockSlot slot = SlotFor(st);
  std::shared_ptr<LockFile> file = OpenLockFile(slot.path, true);
  if (!file) return Fail(ERROR_GEN_FAILURE);
  if (unnamed) {
    if (!SetRuns(file->fd, slot.base, take & ~HeldHere(file.get(), slot.base), F_RDLCK))
      return Fail(ERROR_GEN_FAILURE);
  } else {
    if (!TakeGuard(file->fd, slot.base)) return Fail(ERROR_GEN_FAILURE);
    if (HeldByAnyone(*file, slot.base, check)) {
      ReleaseGuard(file->fd, slot.base);
      return Fail(ERROR_SHARING_VIOLATION);
    }
    // Only the bytes no handle of this process holds yet need a lock call.
    if (!SetRuns(file->fd, slot.base, take & ~HeldHere(file.get(), slot.base), F_RDLCK)) {
      ReleaseGuard(file->fd, slot.base);
      return Fail(ERROR_GEN_FAILURE);
    }
    ReleaseGuard(file->fd, slot.base);
  }
  auto& holders = table.holders[{file.get(), slot.base}];
  for (unsigned b = 0; b < 6; ++b)
    if (take & (1u << b)) ++holders[b];
  file_ = std::move(file);
  base_ = slot.base;
  bytes_ = take;
  return true;
}

void ShareLock::Release() {
  if (!file_) return;
  LockTable& table = Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  auto it = table.holders.find({file_.get(), base_});
  if (it != table.holders.end()) {
    ByteSet last = 0;
    for (unsigned b = 0; b < 6; ++b)
      if ((bytes_ & (1u << b)) && it->second[b] > 0 && --it->second[b] == 0) last |= 1u << b;
    // Dropping locks never makes a conflict, so no guard is needed.
    if (file_->fd >= 0) SetRuns(file_->fd, base_, last, F_UNLCK);
    if (std::all_of(it->second.begin(), it->second.end(), [](unsigned n) { return n == 0; }))
      table.holders.erase(it);
  }
  file_.reset();
  bytes_ = 0;
}

DWORD UnlessInUse(const std::string& hostPath, const std::function<int()>& op) {
  struct stat st;
  if (host::LStat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = op();
    return error ? HostErrorFor(error, hostPath) : ERROR_SUCCESS;
  }
  LockTable& table = Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  const LockSlot slot = SlotFor(st);
  bool missing = false;
  std::shared_ptr<LockFile> file = OpenLockFile(slot.path, false, &missing);
  if (!file && !missing) return ERROR_GEN_FAILURE;
  if (file) {
    if (!TakeGuard(file->fd, slot.base)) return ERROR_GEN_FAILURE;
    if (HeldByAnyone(*file, slot.base, 1u << kDenyDelete)) {
      ReleaseGuard(file->fd, slot.base);
      return ERROR_SHARING_VIOLATION;
    }
  }
  int error = op();
  if (file) ReleaseGuard(file->fd, slot.base);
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
    std::lock_guard<std::recursive_mutex> lock(Table().mutex);
    const LockSlot slot = SlotFor(st);
    std::shared_ptr<LockFile> file = OpenLockFile(slot.path, false);
    if (!file || !TakeGuard(file->fd, slot.base)) continue;
    const bool held = HeldByAnyone(*file, slot.base, 1u << kDenyDelete);
    ReleaseGuard(file->fd, slot.base);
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
