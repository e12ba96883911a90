/*
 * Turns callers' paths into host paths and host errors into last-error codes. A file call
 * typically starts with Resolve, sends a host failure through HostErrorFor or FailHost, and ends
 * in Fail or Succeed.
 */
#include "platform/FileSupport.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/HostCalls.h"

namespace vantrell::platform::files {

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
  // "/a/b" gives "/a". For "/a" the cut would leave an empty string, hence the root case.
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

bool IsDir(const std::string& hostPath) {
  struct stat st;
  return host::Stat(hostPath, &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD NotFound(const std::string& hostPath) {
  return IsDir(ParentOf(hostPath)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD HostErrorFor(int error, const std::string& hostPath) {
  if (error == ENOENT) return NotFound(hostPath);
  return WindowsErrorFromHost(error);
}

bool Resolve(const std::string& path, std::string* hostPath, WindowsPath* parsed) {
  bool missing = false;
  // The missing flag is dropped, so such callers learn of an absent file from their own host call.
  return Resolve(path, hostPath, parsed, &missing);
}

bool Resolve(const std::string& path, std::string* hostPath, WindowsPath* parsed, bool* missing) {
  WindowsPath p;
  if (!ParseWindowsPath(path, &p)) return false;
  // Filled before resolving, so it is set even when ResolvePath fails.
  if (parsed) *parsed = p;
  return ResolvePath(p, hostPath, missing);
}

}  // namespace vantrell::platform::files
