/*
 * Resolves a machine path to a host path, takes the device and inode numbers from its status, and
 * compares two such pairs to tell whether two paths reach one file.
 */
#include "platform/FileIdentity.h"

#include "platform/Errors.h"
#include "platform/HostCalls.h"
#include "platform/Paths.h"

namespace vantrell::platform {

bool GetFileIdentity(const std::string& path, FileIdentity* identity) {
  WindowsPath parsed;
  std::string hostPath;
  bool missing = false;
  if (!ParseWindowsPath(path, &parsed) || !ResolvePath(parsed, &hostPath, &missing)) return false;
  if (missing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  struct stat st;
  if (const int error = host::Stat(hostPath, &st); error != 0) {
    SetLastError(WindowsErrorFromHost(error));
    return false;
  }
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  FileIdentity first, second;
  // Stops at the first path without an identity, leaving that path's last error. Two existing but
  // different files answer false with ERROR_SUCCESS.
  return GetFileIdentity(a, &first) && GetFileIdentity(b, &second) && first == second;
}

}  // namespace vantrell::platform
