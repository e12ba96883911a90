// The host-call table and its fault-injecting wrappers. Everything the layer asks of the host
// passes here; see HostCalls.h for the fault model.
#include "platform/HostCalls.h"

#include <dlfcn.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/FolderIndex.h"

namespace vantrell::platform {

namespace {

// Carries the layer's requests to the operating system through a replaceable table of functions
// and turns each outcome into 0 or an error number. Many wrappers first pass a fault point, which
// counts the call and may make it fail on purpose; the fault settings and counters are shared by
// the whole process under one mutex. Wrappers that create, remove or rename entries then hold a
// ChangeScope, tell the folder index before the system call and again after it succeeds, so that
// cached names stay in step with the disk.
int HostRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
// Gives a file opened with O_TMPFILE its name; /proc/self/fd is the way to it without the
// privilege that AT_EMPTY_PATH asks for.
int HostLinkOpenFile(int fd, const char* to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is itself a symbolic link, so without AT_SYMLINK_FOLLOW the call would try to
  // link that entry instead of the open file.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
// With flags 0 a symbolic link is followed, so its target gets the times.
int HostUtimens(const char* path, const struct timespec times[2]) {
  return ::utimensat(AT_FDCWD, path, times, 0);
}
// fcntl and open take variable arguments; this function and the next give the table fixed
// signatures to point to.
int HostFcntlLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostStat(const char* path, struct stat* st) { return ::stat(path, st); }
int HostLStat(const char* path, struct stat* st) { return ::lstat(path, st); }
int HostFStat(int fd, struct stat* st) { return ::fstat(fd, st); }
int HostStatVfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }

// Indexed by the numeric value of FaultKind, so the order must follow the enumerators. The
// assertion below catches a wrong count but not two swapped names.
const char* const kKindNames[] = {"open",   "read",       "write",          "seek",
                                  "close",  "rename",     "delete",         "mkdir",
                                  "rmdir",  "attributes", "time",           "stat",
                                  "diskspace", "registry-commit", "process-start"};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == static_cast<size_t>(FaultKind::kCount),
              "every fault kind needs a name");

// One planned failure: n is the number of matching calls left until it fires, and code is the
// Windows error it reports.
struct Fault {
  bool armed = false;
  bool fromEnvironment = false;
  int n = 0;
  DWORD code = 0;
  // Only writes use this. Negative fails the write before any byte goes out; zero or more lets up
  // to that many bytes through first.
  int64_t shortBytes = -1;
};

// The mutex guards all the fields. Both arrays are indexed by FaultKind, so each kind has one
// fault slot and one counter.
struct FaultState {
  std::mutex mutex;
  std::array<Fault, static_cast<size_t>(FaultKind::kCount)> faults{};
  std::array<int, static_cast<size_t>(FaultKind::kCount)> calls{};
  bool fired = false;
  bool environmentRead = false;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// VANTRELL_FAULT arms one fault for programs run by tests.
void ReadEnvironmentFault(FaultState& state) {
  // The caller must hold the state's mutex. The flag is set before parsing, so an unreadable
  // setting is reported once and not at every call.
  if (state.environmentRead) return;
  state.environmentRead = true;
  const char* setting = std::getenv("VANTRELL_FAULT");
  if (!setting || !*setting) return;
  std::string text(setting);
  std::string parts[4];
  int count = 0;
  size_t start = 0;
  // Cuts the text into at most four fields: "write:2:112:10" gives the kind write, the second
  // call, code 112 and 10 bytes. With only three fields count stays 3 and shortBytes becomes -1.
  while (count < 4) {
    size_t colon = text.find(':', start);
    parts[count++] = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  auto kind = FaultKindFromName(parts[0]);
  if (!kind || count < 3) {
    std::fprintf(stderr, "VANTRELL_FAULT: cannot read \"%s\" (want kind:n:code[:shortbytes])\n", setting);
    return;
  }
  Fault& f = state.faults[static_cast<size_t>(*kind)];
  f.armed = true;
  f.fromEnvironment = true;
  f.n = std::atoi(parts[1].c_str());
  // Base 0 accepts hexadecimal as well as decimal, so "0x70" and "112" give the same code.
  f.code = static_cast<DWORD>(std::strtoul(parts[2].c_str(), nullptr, 0));
  f.shortBytes = count == 4 ? std::atoll(parts[3].c_str()) : -1;
}

// A program cannot answer FaultFired to the test that started it, so a fault armed by
// VANTRELL_FAULT says so by creating the host file VANTRELL_FAULT_FIRED names. Straight to the
// host: the file is the test's, not the machine's, and must not count as a call.
void ReportEnvironmentFaultFired() {
  const char* marker = std::getenv("VANTRELL_FAULT_FIRED");
  if (!marker || !*marker) return;
  const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// Like CheckFault, also answering the short-write byte count of the fault that fired.
std::optional<DWORD> CheckFaultShort(FaultKind kind, int64_t* shortBytes) {
  FaultState& state = Faults();
  std::lock_guard<std::mutex> lock(state.mutex);
  ReadEnvironmentFault(state);
  size_t i = static_cast<size_t>(kind);
  // Counted before looking for a fault, so FaultCalls also covers calls made with nothing armed,
  // and the call that is made to fail.
  ++state.calls[i];
  Fault& f = state.faults[i];
  if (!f.armed) return std::nullopt;
  // With n = 3 the first two calls lower it to 2 and 1 and pass; the third reaches 0 and fires.
  if (--f.n > 0) return std::nullopt;
  // A fault fires once; later calls of the kind go through until it is armed again.
  f.armed = false;
  state.fired = true;
  if (f.fromEnvironment) ReportEnvironmentFaultFired();
  if (shortBytes) *shortBytes = f.shortBytes;
  return f.code;
}

// Zero means success to the callers, so a failed call that left errno at 0 is reported as EIO.
int Errno() { return errno ? errno : EIO; }

}  // namespace

const char* FaultKindName(FaultKind kind) {
  size_t i = static_cast<size_t>(kind);
  return i < static_cast<size_t>(FaultKind::kCount) ? kKindNames[i] : "?";
}

std::optional<FaultKind> FaultKindFromName(const std::string& name) {
  for (size_t i = 0; i < static_cast<size_t>(FaultKind::kCount); ++i)
    if (name == kKindNames[i]) return static_cast<FaultKind>(i);
  return std::nullopt;
}

// Replaces whatever was planned for this kind and leaves other kinds and the call counters alone.
// An n below 1 disarms the kind. Marking the environment as read keeps a later call from
// overwriting this fault with the one in VANTRELL_FAULT.
void InjectFault(FaultKind kind, int n, DWORD code, int64_t shortBytes) {
  FaultState& state = Faults();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.environmentRead = true;
  Fault& f = state.faults[static_cast<size_t>(kind)];
  f.armed = n >= 1;
  f.n = n;
  f.code = code;
  f.shortBytes = shortBytes;
  state.fired = false;
}

void ClearFaults() {
  FaultState& state = Faults();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A cleared process reads VANTRELL_FAULT again at its next call, so a test can arm one that way.
  state.environmentRead = false;
  state.faults.fill(Fault{});
  state.calls.fill(0);
  state.fired = false;
}

bool FaultFired() {
  FaultState& state = Faults();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.fired;
}

int FaultCalls(FaultKind kind) {
  FaultState& state = Faults();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls[static_cast<size_t>(kind)];
}

std::optional<DWORD> CheckFault(FaultKind kind) { return CheckFaultShort(kind, nullptr); }

HostCalls& Host() {
  // The entries are positional and must stay in the field order of HostCalls. Callers get a
  // reference to the one table, so replacing an entry affects the whole process.
  static HostCalls calls{
      HostOpen,      ::read,     ::write,    ::pread,         ::lseek,       ::close,
      HostFStat,     HostStat,   HostLStat,  ::ftruncate,     ::fsync,       ::unlink,
      ::rename,      HostRenameNoReplace,    ::link,          ::mkdir,       ::rmdir,
      ::chmod,       HostUtimens, ::futimens, ::opendir,      ::readdir,     ::closedir,
      HostStatVfs,   HostFcntlLock, ::getxattr, ::setxattr,   ::readlink,    ::getcwd,
      ::dlopen,      ::dlsym,    ::dlclose,  HostLinkOpenFile,
  };
  return calls;
}

namespace host {

// Returns from the enclosing wrapper. Where a wrapper also changes the folder index, this stands
// before the ChangeScope, so an injected failure touches neither the disk nor the index.
#define VANTRELL_FAULT_POINT(kind)                                 \
  do {                                                             \
    if (auto injected = CheckFault(kind)) return InjectedHostError(*injected); \
  } while (0)

int Open(const std::string& path, int flags, mode_t mode, int* fd) {
  *fd = -1;
  VANTRELL_FAULT_POINT(FaultKind::kOpen);
  const bool creates = (flags & O_CREAT) != 0;
  // Optional because the scope takes the exclusive gate: only opens that may create a file should
  // make lookups and other changes wait.
  std::optional<folder_index::ChangeScope> changing;
  if (creates) changing.emplace();
  if (creates) folder_index::BeforeChange(path);
  for (;;) {
    int r = Host().open(path.c_str(), flags | O_CLOEXEC, mode);
    if (r >= 0) {
      *fd = r;
      // Also reached when the file already existed; the index keeps names in a set, so adding one
      // twice changes nothing.
      if (creates) folder_index::AfterAdd(path);
      return 0;
    }
    // A signal can interrupt the call before it has done anything, so EINTR means try again; any
    // other error goes to the caller.
    if (errno != EINTR) return Errno();
  }
}

// The new file has no name yet, so no folder index is involved until LinkOpenFile gives it one.
// Counts as an open for faults.
int OpenUnnamed(const std::string& folder, int flags, mode_t mode, int* fd) {
  *fd = -1;
  VANTRELL_FAULT_POINT(FaultKind::kOpen);
  for (;;) {
    int r = Host().open(folder.c_str(), flags | O_TMPFILE | O_CLOEXEC, mode);
    if (r >= 0) {
      *fd = r;
      return 0;
    }
    if (errno != EINTR) return Errno();
  }
}

// Has no fault point, so it is neither counted nor made to fail on purpose. An existing entry at
// the path is not replaced: linkat fails with EEXIST and the index stays as BeforeChange left it.
int LinkOpenFile(int fd, const std::string& path) {
  folder_index::ChangeScope changing;
  folder_index::BeforeChange(path);
  if (Host().link_open_file(fd, path.c_str()) != 0) return Errno();
  folder_index::AfterAdd(path);
  return 0;
}

// Makes one successful read at most, so *done may be less than count; 0 with a return of 0 means
// end of file when count is not zero.
int Read(int fd, void* buffer, size_t count, size_t* done) {
  *done = 0;
  VANTRELL_FAULT_POINT(FaultKind::kRead);
  for (;;) {
    ssize_t r = Host().read(fd, buffer, count);
    if (r >= 0) {
      *done = static_cast<size_t>(r);
      return 0;
    }
    if (errno != EINTR) return Errno();
  }
}

// Reads at the given offset without moving the descriptor's file position, and shares the read
// fault kind with Read.
int ReadAt(int fd, void* buffer, size_t count, int64_t offset, size_t* done) {
  *done = 0;
  VANTRELL_FAULT_POINT(FaultKind::kRead);
  for (;;) {
    ssize_t r = Host().pread(fd, buffer, count, static_cast<off_t>(offset));
    if (r >= 0) {
      *done = static_cast<size_t>(r);
      return 0;
    }
    if (errno != EINTR) return Errno();
  }
}

int Write(int fd, const void* buffer, size_t count, size_t* done) {
  *done = 0;
  int64_t shortBytes = -1;
  auto injected = CheckFaultShort(FaultKind::kWrite, &shortBytes);
  size_t limit = count;
  if (injected) {
    if (shortBytes < 0) return InjectedHostError(*injected);
    // With count 100 and shortBytes 10, ten bytes are really written and then the error is
    // returned with *done at 10. With shortBytes 500 all 100 are written, and the call still
    // reports the error.
    limit = std::min(count, static_cast<size_t>(shortBytes));
  }
  const char* p = static_cast<const char*>(buffer);
  // The system may accept fewer bytes than asked, so the rest is sent again from where it stopped.
  // On failure *done still tells how much went out.
  while (*done < limit) {
    ssize_t r = Host().write(fd, p + *done, limit - *done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    // A write that makes no progress would repeat this loop forever, so it is reported as a full
    // disk.
    if (r == 0) return ENOSPC;
    *done += static_cast<size_t>(r);
  }
  return injected ? InjectedHostError(*injected) : 0;
}

int Seek(int fd, int64_t offset, int whence, int64_t* position) {
  VANTRELL_FAULT_POINT(FaultKind::kSeek);
  off_t r = Host().lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return Errno();
  if (position) *position = r;
  return 0;
}

// Shares the seek fault kind, so a planned seek failure can fire here and these calls add to the
// seek count.
int Truncate(int fd, int64_t length) {
  VANTRELL_FAULT_POINT(FaultKind::kSeek);
  for (;;) {
    if (Host().ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR) return Errno();
  }
}

int Sync(int fd) {
  // Flushing puts data on the disk: it fails where a write would.
  VANTRELL_FAULT_POINT(FaultKind::kWrite);
  for (;;) {
    if (Host().fsync(fd) == 0) return 0;
    if (errno != EINTR) return Errno();
  }
}

int Close(int fd) {
  // The descriptor goes even when a fault is reported: Windows closes the handle either way.
  auto injected = CheckFault(FaultKind::kClose);
  int r = Host().close(fd);
  if (injected) return InjectedHostError(*injected);
  // On Linux the descriptor is already released when close reports EINTR. Trying again could close
  // a descriptor another thread has just been given, so this counts as success.
  return r == 0 || errno == EINTR ? 0 : Errno();
}

int FStat(int fd, struct stat* st) {
  VANTRELL_FAULT_POINT(FaultKind::kStat);
  return Host().fstat(fd, st) == 0 ? 0 : Errno();
}

int Stat(const std::string& path, struct stat* st) {
  VANTRELL_FAULT_POINT(FaultKind::kStat);
  return Host().stat(path.c_str(), st) == 0 ? 0 : Errno();
}

int LStat(const std::string& path, struct stat* st) {
  VANTRELL_FAULT_POINT(FaultKind::kStat);
  return Host().lstat(path.c_str(), st) == 0 ? 0 : Errno();
}

int Unlink(const std::string& path) {
  VANTRELL_FAULT_POINT(FaultKind::kDelete);
  folder_index::ChangeScope changing;
  // Must come before the unlink: afterwards the folder's state has moved on, and a change by
  // another process could no longer be told from this one.
  folder_index::BeforeChange(path);
  if (Host().unlink(path.c_str()) != 0) return Errno();
  folder_index::AfterRemove(path);
  return 0;
}

namespace {

// The folder indexes around a rename: both parents checked before, both updated after, and
// whatever was indexed below a moved folder forgotten.
template <typename Step>
int RenameKeepingIndexes(const std::string& from, const std::string& to, Step step) {
  // One scope covers both folders, and the gate is not recursive, so step must call Host()
  // directly; a wrapper that opens its own ChangeScope would deadlock here.
  folder_index::ChangeScope changing;
  folder_index::BeforeChange(from);
  folder_index::BeforeChange(to);
  int error = step();
  if (error != 0) return error;
  // Removal comes before addition, so renaming an entry to its own name leaves it in the index.
  // Within one folder, the index briefly carries the final state without the new name; the scope
  // keeps lookups from seeing that.
  folder_index::AfterRemove(from);
  folder_index::AfterAdd(to);
  folder_index::ForgetTree(from);
  // An empty folder replaced by the rename may have had an index under this path, which would
  // describe the wrong folder.
  folder_index::ForgetTree(to);
  return 0;
}

}  // namespace

int Rename(const std::string& from, const std::string& to) {
  VANTRELL_FAULT_POINT(FaultKind::kRename);
  return RenameKeepingIndexes(from, to, [&] {
    return Host().rename(from.c_str(), to.c_str()) == 0 ? 0 : Errno();
  });
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  VANTRELL_FAULT_POINT(FaultKind::kRename);
  return RenameKeepingIndexes(from, to, [&] {
    if (Host().renameat2_noreplace(from.c_str(), to.c_str()) == 0) return 0;
    // Only these two errors suggest that the flag is unsupported. Others, such as EEXIST for a
    // taken name, are final. Directories cannot be hard-linked, so for them the fallback ends with
    // the error from link.
    if (errno != EINVAL && errno != ENOSYS) return Errno();
    // File systems without RENAME_NOREPLACE: link + unlink keeps the no-replace promise for files.
    if (Host().link(from.c_str(), to.c_str()) != 0) return Errno();
    if (Host().unlink(from.c_str()) != 0) {
      // The source could not go: take the new name back rather than report a move that left the
      // file under both names.
      int error = Errno();
      // The error was saved beforehand because this call may overwrite errno.
      Host().unlink(to.c_str());
      return error;
    }
    return 0;
  });
}

int MakeDirectory(const std::string& path, mode_t mode) {
  VANTRELL_FAULT_POINT(FaultKind::kCreateDirectory);
  folder_index::ChangeScope changing;
  folder_index::BeforeChange(path);
  if (Host().mkdir(path.c_str(), mode) != 0) return Errno();
  folder_index::AfterAdd(path);
  return 0;
}

int RemoveDirectory(const std::string& path) {
  VANTRELL_FAULT_POINT(FaultKind::kRemoveDirectory);
  folder_index::ChangeScope changing;
  folder_index::BeforeChange(path);
  if (Host().rmdir(path.c_str()) != 0) return Errno();
  folder_index::AfterRemove(path);
  // AfterRemove only takes the name out of the parent's index; the removed folder's own index is
  // stored under its own path and has to go separately.
  folder_index::ForgetTree(path);
  return 0;
}

int Chmod(const std::string& path, mode_t mode) {
  VANTRELL_FAULT_POINT(FaultKind::kSetAttributes);
  return Host().chmod(path.c_str(), mode) == 0 ? 0 : Errno();
}

int SetTimes(const std::string& path, const struct timespec times[2]) {
  VANTRELL_FAULT_POINT(FaultKind::kSetTime);
  return Host().utimens(path.c_str(), times) == 0 ? 0 : Errno();
}

int SetTimes(int fd, const struct timespec times[2]) {
  VANTRELL_FAULT_POINT(FaultKind::kSetTime);
  return Host().futimens(fd, times) == 0 ? 0 : Errno();
}

// Names come back in the order the file system gives them, without "." and "..". The whole listing
// counts as one stat call for faults. When reading fails midway, names holds what was read so far
// and the error is returned.
int ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  VANTRELL_FAULT_POINT(FaultKind::kStat);
  DIR* dir = Host().opendir(path.c_str());
  if (!dir) return Errno();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    struct dirent* entry = Host().readdir(dir);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  // Taken before closedir, which may change errno; it is 0 after a complete listing.
  int error = errno;
  Host().closedir(dir);
  return error;
}

int StatVfs(const std::string& path, struct statvfs* st) {
  VANTRELL_FAULT_POINT(FaultKind::kDiskSpace);
  return Host().statvfs(path.c_str(), st) == 0 ? 0 : Errno();
}

// Has no fault point. A waiting lock command interrupted by a signal starts waiting again.
int Lock(int fd, int command, struct flock* lock) {
  for (;;) {
    if (Host().fcntl_lock(fd, command, lock) == 0) return 0;
    if (errno != EINTR) return Errno();
  }
}

int GetXattr(const std::string& path, const std::string& name, std::string* value) {
  char buffer[64];
  // A value longer than the 64-byte buffer fails with ERANGE; it is not cut short.
  ssize_t r = Host().getxattr(path.c_str(), name.c_str(), buffer, sizeof buffer);
  if (r < 0) return Errno();
  value->assign(buffer, static_cast<size_t>(r));
  return 0;
}

int SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  VANTRELL_FAULT_POINT(FaultKind::kSetAttributes);
  // Flags 0 creates the attribute or replaces its existing value.
  return Host().setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0
                                                                                         : Errno();
}

int ReadLink(const std::string& path, std::string* target) {
  std::string buffer(4096, '\0');
  ssize_t r = Host().readlink(path.c_str(), buffer.data(), buffer.size());
  if (r < 0) return Errno();
  // readlink adds no terminating zero, so its return value is the only source of the length.
  buffer.resize(static_cast<size_t>(r));
  *target = buffer;
  return 0;
}

int GetCwd(std::string* cwd) {
  std::string buffer(4096, '\0');
  if (!Host().getcwd(buffer.data(), buffer.size())) return Errno();
  // Unlike readlink, getcwd ends the path with a zero, so the length is found by looking for it.
  buffer.resize(std::strlen(buffer.c_str()));
  *cwd = buffer;
  return 0;
}

int LoadLibrary(const std::string& path, void** library, std::string* message) {
  *library = nullptr;
  message->clear();
  // Loading counts as an open. An injected failure returns with *library null and an empty
  // message.
  VANTRELL_FAULT_POINT(FaultKind::kOpen);
  *library = Host().dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (*library) return 0;
  const char* text = dlerror();
  *message = text ? text : "";
  // dlopen explains failures as text and promises no errno value, so every real failure gets this
  // one code and the detail goes into message.
  return ENOEXEC;
}

#undef VANTRELL_FAULT_POINT

}  // namespace host

}  // namespace vantrell::platform
