// Deleting, moving and copying files, and making and removing directories.
#include <sys/stat.h>

#include <vector>

#include "platform/FileAttributes.h"
#include "platform/FileSupport.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/ShareLocks.h"

namespace vantrell::platform {

using namespace files;

namespace {

DelayedMoveHook& DelayedMoves() {
  static DelayedMoveHook hook;
  return hook;
}

bool SameDrive(const WindowsPath& a, const WindowsPath& b) {
  if (a.network != b.network) return false;
  if (a.network) return SameFileName(a.server, b.server) && SameFileName(a.share, b.share);
  return a.drive == b.drive;
}

}  // namespace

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

namespace {

// Moves a file by copying it and deleting the source. When the source cannot go, the copy goes
// again (by its host path: it is ours, whatever its attributes) and the source stays where it
// was, as a failed move leaves it.
bool MoveByCopy(const std::string& existing, const std::string& newName, const std::string& newHostPath,
                DWORD flags) {
  if (!CopyFile(existing, newName, !(flags & MOVEFILE_REPLACE_EXISTING))) return false;
  if (DeleteFile(existing)) return Succeed();
  DWORD code = GetLastError();
  Host().unlink(newHostPath.c_str());
  return Fail(code);
}

}  // namespace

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
    return MoveByCopy(existing, newName, to, flags);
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
  if (code == ERROR_SUCCESS && S_ISDIR(src.st_mode)) ForgetMadeFolders();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Fail(ERROR_ALREADY_EXISTS);
  // One drive letter may span host file systems (Z: does): a file moves there by copying.
  if (code == ERROR_NOT_SAME_DEVICE && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(src.st_mode)) {
    return MoveByCopy(existing, newName, to, flags);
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
  if (error == 0) ForgetMadeFolders();
  if (error == ENOTEMPTY || error == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
  if (error != 0) return Fail(HostErrorFor(error, hostPath));
  return Succeed();
}

}  // namespace vantrell::platform
